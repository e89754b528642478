# SPDX-License-Identifier: BSD-2-Clause-Patent
# The USB filter's on-target cases (UsbFilterTest.cpp, run-usb-cases.sh):
# real QEMU USB devices decided by UsbPolicyFilterDxe over the test board
# tests/boards/UsbFilterCases.h, on Debian's OVMF (loaded by hand) and on the
# hardened platform build (dispatched from its volume); the platform build
# of the default board (the companion of an allowed EHCI); a hardened
# platform build whose policy driver fails to start; the policy source
# tests/board/sources/QemuFrontPanel.toml, on Debian's OVMF and the hardened
# platform build; and an allow-list generated from a scan of a machine, on
# Debian's OVMF and the platform build. Included by CMakeLists.txt in both
# builds, after Platform.cmake.

if(USB_POLICY_UEFI_TARGET)
  # The test board's policy driver, built as its own image.
  usb_policy_configuration(usb_policy_usb_cases BOARD ${USB_POLICY_ROOT}/tests/boards/UsbFilterCases.h)
  usb_policy_efi_image(UsbPolicyDxe-usb-cases SUBSYSTEM efi_boot_service_driver ENTRY PolicyEntryPoint
      LIBRARIES usb_policy_usb_cases)
  set(image_source ${CMAKE_CURRENT_BINARY_DIR}/UsbCasesDriverImage.cpp)
  add_custom_command(OUTPUT ${image_source}
      COMMAND ${CMAKE_COMMAND} -DINPUT=$<TARGET_FILE:UsbPolicyDxe-usb-cases> -DOUTPUT=${image_source}
              -DSYMBOL=gUsbCasesDriverImage -P ${USB_POLICY_ROOT}/cmake/EmbedFile.cmake
      DEPENDS UsbPolicyDxe-usb-cases ${USB_POLICY_ROOT}/cmake/EmbedFile.cmake
      VERBATIM)
  usb_policy_uefi_objects(usb_cases_driver_image SOURCES ${image_source})
  # The policy source's, as the build makes any source board's.
  usb_policy_configuration(usb_policy_front_panel BOARD ${USB_POLICY_ROOT}/tests/board/sources/QemuFrontPanel.toml)
  usb_policy_efi_image(UsbPolicyDxe-front-panel SUBSYSTEM efi_boot_service_driver ENTRY PolicyEntryPoint
      LIBRARIES usb_policy_front_panel)

  # One program per boot and firmware: UsbFilterTest-<stock|platform>-<boot>.efi
  # (boots 1, 2 and 5 to 7 on both, 3 and 4 on the platform builds only).
  foreach(run "stock|1|1 2 5 6 7" "platform|0|1 2 3 4 5 6 7")
    string(REPLACE "|" ";" parts "${run}")
    list(GET parts 0 firmware)
    list(GET parts 1 load)
    list(GET parts 2 boots)
    string(REPLACE " " ";" boots "${boots}")
    foreach(boot IN LISTS boots)
      usb_policy_uefi_objects(usb_filter_test_${firmware}_${boot} SOURCES UsbFilterTest.cpp
          DEFINITIONS USB_FILTER_BOOT=${boot} USB_FILTER_LOAD=${load} ${USB_POLICY_FILTER_DEFINITIONS})
      target_include_directories(usb_filter_test_${firmware}_${boot} PRIVATE ${USB_POLICY_ROOT}/tests)
      usb_policy_efi_image(UsbFilterTest-${firmware}-${boot} SUBSYSTEM efi_application ENTRY UsbFilterTestMain
          LIBRARIES usb_filter_test_${firmware}_${boot} usb_cases_driver_image deployment_test_common
                    policy_test_app_common)
    endforeach()
  endforeach()

  # The package the platform build puts in its volume: ours, with the test
  # board's policy driver in place of the configured one (the same INF and
  # depex).
  set(usb_cases_package ${CMAKE_CURRENT_BINARY_DIR}/edk2-usb-cases/UsbPolicyPkg)
  add_custom_target(usb_cases_package ALL
      COMMAND ${CMAKE_COMMAND} -E copy_directory ${CMAKE_BINARY_DIR}/edk2/UsbPolicyPkg ${usb_cases_package}
      COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:UsbPolicyDxe-usb-cases>
              ${usb_cases_package}/UsbPolicyDxe/UsbPolicyDxe.efi
      DEPENDS edk2_package UsbPolicyDxe-usb-cases
      VERBATIM)
  # And the same with the policy source's driver.
  set(front_panel_package ${CMAKE_CURRENT_BINARY_DIR}/edk2-front-panel/UsbPolicyPkg)
  add_custom_target(front_panel_package ALL
      COMMAND ${CMAKE_COMMAND} -E copy_directory ${CMAKE_BINARY_DIR}/edk2/UsbPolicyPkg ${front_panel_package}
      COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:UsbPolicyDxe-front-panel>
              ${front_panel_package}/UsbPolicyDxe/UsbPolicyDxe.efi
      DEPENDS edk2_package UsbPolicyDxe-front-panel
      VERBATIM)

  # The test package that takes the place of the QEMU support: a tagged
  # allocator that refuses every block, so that the policy driver fails.
  usb_policy_uefi_objects(refusing_allocator_objects SOURCES RefusingAllocatorDxe.cpp)
  usb_policy_efi_image(RefusingAllocatorDxe SUBSYSTEM efi_boot_service_driver ENTRY RefusingAllocatorEntryPoint
      LIBRARIES refusing_allocator_objects)
  set(filter_test_source ${CMAKE_CURRENT_SOURCE_DIR}/edk2/UsbFilterTestPkg)
  set(filter_test_package ${CMAKE_CURRENT_BINARY_DIR}/edk2/UsbFilterTestPkg)
  set(filter_test_configured ${CMAKE_CURRENT_BINARY_DIR}/edk2-configured/UsbFilterTestPkg)
  configure_file(${filter_test_source}/UsbFilterTestPkg.dec ${filter_test_configured}/UsbFilterTestPkg.dec @ONLY)
  configure_file(${filter_test_source}/RefusingAllocatorDxe/RefusingAllocatorDxe.inf
                 ${filter_test_configured}/RefusingAllocatorDxe/RefusingAllocatorDxe.inf @ONLY)
  set(refusing_depex ${filter_test_package}/RefusingAllocatorDxe/RefusingAllocatorDxe.depex)
  add_custom_command(OUTPUT ${refusing_depex}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${filter_test_package}/RefusingAllocatorDxe
      COMMAND ${CMAKE_COMMAND} -DROOT=${USB_POLICY_ROOT}
              -DINF=${filter_test_source}/RefusingAllocatorDxe/RefusingAllocatorDxe.inf -DOUTPUT=${refusing_depex}
              -P ${USB_POLICY_ROOT}/cmake/WriteDepex.cmake
      DEPENDS ${filter_test_source}/RefusingAllocatorDxe/RefusingAllocatorDxe.inf
              ${USB_POLICY_ROOT}/cmake/WriteDepex.cmake ${USB_POLICY_ROOT}/cmake/Guids.cmake
              ${USB_POLICY_ROOT}/uefi/Guids.txt
      VERBATIM)
  add_custom_target(filter_test_package ALL
      COMMAND ${CMAKE_COMMAND} -E make_directory ${filter_test_package}/RefusingAllocatorDxe
      COMMAND ${CMAKE_COMMAND} -E copy_if_different ${filter_test_configured}/UsbFilterTestPkg.dec
              ${filter_test_package}/
      COMMAND ${CMAKE_COMMAND} -E copy_if_different
              ${filter_test_configured}/RefusingAllocatorDxe/RefusingAllocatorDxe.inf
              $<TARGET_FILE:RefusingAllocatorDxe> ${filter_test_package}/RefusingAllocatorDxe/
      DEPENDS RefusingAllocatorDxe ${refusing_depex}
      VERBATIM)
  return()
endif()

set(usb_cases_runner ${CMAKE_CURRENT_SOURCE_DIR}/run-usb-cases.sh)
add_test(NAME firmware.usb-filter COMMAND ${usb_cases_runner} ${USB_POLICY_UEFI_BINARY_DIR} stock)
set_tests_properties(firmware.usb-filter PROPERTIES TIMEOUT 900 LABELS firmware)

# The hardened platform build of the test package: the filter dispatched by
# its depex, and deciding at the boot manager's first connect.
add_test(NAME firmware.platform-build.hardened-usb
    COMMAND ${platform_script} --profile hardened
            --package ${USB_POLICY_UEFI_BINARY_DIR}/tests/firmware/edk2-usb-cases/UsbPolicyPkg
            --out ${platform_dir}/hardened-usb)
set_tests_properties(firmware.platform-build.hardened-usb PROPERTIES
    FIXTURES_SETUP platform-hardened-usb TIMEOUT 5400 LABELS "firmware;platform")
run_on_platform(firmware.hardened.usb-filter hardened-usb ${usb_cases_runner} ${USB_POLICY_UEFI_BINARY_DIR} platform)
set_tests_properties(firmware.hardened.usb-filter PROPERTIES TIMEOUT 900)

# The platform build of the default board (the stock variant, which the
# shell demo boots too): its board allows the EHCI, whose UHCI companion
# then serves full-speed devices, as the filter's rule for companions says.
run_on_platform(firmware.platform.usb-filter-companion stock
    ${usb_cases_runner} ${USB_POLICY_UEFI_BINARY_DIR} platform-default)
set_tests_properties(firmware.platform.usb-filter-companion PROPERTIES TIMEOUT 600)

# The hardened platform build with the test package whose allocator refuses
# every block: the policy driver fails to start, and the filter, dispatched
# all the same, holds every USB host controller.
add_test(NAME firmware.platform-build.hardened-usb-no-record
    COMMAND ${platform_script} --profile hardened
            --package ${USB_POLICY_UEFI_BINARY_DIR}/tests/firmware/edk2-usb-cases/UsbPolicyPkg
            --test-package ${USB_POLICY_UEFI_BINARY_DIR}/tests/firmware/edk2/UsbFilterTestPkg
            --out ${platform_dir}/hardened-usb-no-record)
set_tests_properties(firmware.platform-build.hardened-usb-no-record PROPERTIES
    FIXTURES_SETUP platform-hardened-usb-no-record TIMEOUT 5400 LABELS "firmware;platform")
run_on_platform(firmware.hardened.usb-filter-no-record hardened-usb-no-record
    ${usb_cases_runner} ${USB_POLICY_UEFI_BINARY_DIR} platform-no-record)
set_tests_properties(firmware.hardened.usb-filter-no-record PROPERTIES TIMEOUT 600)

# scripts/run.sh --usb: the scan, the mapping and the device tree agree.
add_test(NAME firmware.usb-demo COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/check-usb-demo.sh ${CMAKE_BINARY_DIR})
set_tests_properties(firmware.usb-demo PROPERTIES TIMEOUT 300 LABELS firmware)
add_test(NAME firmware.platform.usb-demo
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/check-usb-demo.sh ${CMAKE_BINARY_DIR} --platform)
set_tests_properties(firmware.platform.usb-demo PROPERTIES
    FIXTURES_REQUIRED platform-stock TIMEOUT 300 LABELS "firmware;platform")

# The policy source QemuFrontPanel.toml on real devices: its driver loaded
# by hand on Debian's OVMF, and dispatched from the volume of a hardened
# platform build (boots 5 and 6 on each).
add_test(NAME firmware.usb-front-panel COMMAND ${usb_cases_runner} ${USB_POLICY_UEFI_BINARY_DIR} front-panel)
set_tests_properties(firmware.usb-front-panel PROPERTIES TIMEOUT 600 LABELS firmware)
add_test(NAME firmware.platform-build.hardened-front-panel
    COMMAND ${platform_script} --profile hardened
            --package ${USB_POLICY_UEFI_BINARY_DIR}/tests/firmware/edk2-front-panel/UsbPolicyPkg
            --out ${platform_dir}/hardened-front-panel)
set_tests_properties(firmware.platform-build.hardened-front-panel PROPERTIES
    FIXTURES_SETUP platform-hardened-front-panel TIMEOUT 5400 LABELS "firmware;platform")
run_on_platform(firmware.hardened.usb-front-panel hardened-front-panel
    ${usb_cases_runner} ${USB_POLICY_UEFI_BINARY_DIR} platform-front-panel)
set_tests_properties(firmware.hardened.usb-front-panel PROPERTIES TIMEOUT 600)

# An allow-list from a real scan: the shell saves usbpolicy -sfo scan of a
# machine, usbpolicy-board generates a source from it, and a UEFI tree
# builds that source's driver and a package holding it
# (AllowListFromScan.cmake). The machine with one more device is then booted
# on Debian's OVMF, the driver loaded by hand, and on a platform build of the
# package (boot 7). The platform build waits for the scan, so it is no
# firmware.platform-build.* test, which scripts/test.sh runs first.
set(allow_list ${CMAKE_CURRENT_BINARY_DIR}/allow-list)
add_test(NAME firmware.usb-allow-list.scan
    COMMAND ${CMAKE_COMMAND} -DROOT=${USB_POLICY_ROOT} -DUEFI=${USB_POLICY_UEFI_BINARY_DIR}
            -DCOMPILER=$<TARGET_FILE:usbpolicy-board> -DINSPECT=$<TARGET_FILE:usbpolicy-inspect>
            -DSCOPE=${USB_POLICY_FILTER_SCOPE} -DGENERATOR=${CMAKE_GENERATOR} -DOUT=${allow_list}
            -P ${CMAKE_CURRENT_SOURCE_DIR}/AllowListFromScan.cmake)
set_tests_properties(firmware.usb-allow-list.scan PROPERTIES
    FIXTURES_SETUP usb-allow-list TIMEOUT 600 LABELS firmware)
add_test(NAME firmware.usb-allow-list COMMAND ${usb_cases_runner} ${USB_POLICY_UEFI_BINARY_DIR} allow-list ${allow_list})
set_tests_properties(firmware.usb-allow-list PROPERTIES FIXTURES_REQUIRED usb-allow-list TIMEOUT 600 LABELS firmware)
add_test(NAME firmware.usb-allow-list.platform-build
    COMMAND ${platform_script} --profile stock --package ${allow_list}/UsbPolicyPkg --out ${platform_dir}/usb-allow-list)
set_tests_properties(firmware.usb-allow-list.platform-build PROPERTIES
    FIXTURES_REQUIRED usb-allow-list FIXTURES_SETUP platform-usb-allow-list TIMEOUT 5400 LABELS "firmware;platform")
run_on_platform(firmware.platform.usb-allow-list usb-allow-list
    ${usb_cases_runner} ${USB_POLICY_UEFI_BINARY_DIR} platform-allow-list)
set_tests_properties(firmware.platform.usb-allow-list PROPERTIES TIMEOUT 600)
