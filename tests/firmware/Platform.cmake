# SPDX-License-Identifier: BSD-2-Clause-Patent
# On-target tests on the platform build (scripts/platform.sh): the driver
# dispatched from the firmware volume at boot, on the stock and the hardened
# profile, and the scenarios, the shell demo and two deliberately broken
# images on the hardened profile. Included by CMakeLists.txt in both builds.

if(USB_POLICY_UEFI_TARGET)
  # The dispatch test's firmware: the policy driver (the staged UsbPolicyPkg,
  # as integrators add it) with, in place of QemuPlatformDxe, the test-only
  # package UsbPolicyTestPkg (scripts/platform.sh --test-package). Its
  # DispatchAllocatorDxe is a build of QemuPlatformDxe whose depex also waits
  # for the marker protocol, and DispatchMarkerDxe installs the marker and
  # has no depex: the allocator comes only after every architectural
  # protocol, so the policy driver meets it only by waiting for it.
  usb_policy_uefi_objects(dispatch_marker_objects SOURCES DispatchMarkerDxe.cpp)
  usb_policy_efi_image(DispatchMarkerDxe SUBSYSTEM efi_boot_service_driver ENTRY DispatchMarkerEntryPoint
      LIBRARIES dispatch_marker_objects)
  usb_policy_efi_image(DispatchAllocatorDxe SUBSYSTEM efi_boot_service_driver ENTRY QemuPlatformEntryPoint
      LIBRARIES qemu_platform_objects)

  set(test_source ${CMAKE_CURRENT_SOURCE_DIR}/edk2/UsbPolicyTestPkg)
  set(test_package ${CMAKE_CURRENT_BINARY_DIR}/edk2/UsbPolicyTestPkg)
  set(test_configured ${CMAKE_CURRENT_BINARY_DIR}/edk2-configured/UsbPolicyTestPkg)
  # The DEC declares the marker with the value of uefi/Guids.txt; the files
  # carry the project's version as UsbPolicyPkg's do.
  usb_policy_guid_initializer(gDispatchMarkerProtocolGuid DISPATCH_MARKER_PROTOCOL_GUID)
  set(USB_POLICY_VERSION ${PROJECT_VERSION})
  set(USB_POLICY_PACKAGE_VERSION ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR})
  configure_file(${test_source}/UsbPolicyTestPkg.dec ${test_configured}/UsbPolicyTestPkg.dec @ONLY)
  set(test_copies "")
  foreach(module DispatchAllocatorDxe DispatchMarkerDxe)
    configure_file(${test_source}/${module}/${module}.inf ${test_configured}/${module}/${module}.inf @ONLY)
    list(APPEND test_copies COMMAND ${CMAKE_COMMAND} -E make_directory ${test_package}/${module}
         COMMAND ${CMAKE_COMMAND} -E copy_if_different ${test_configured}/${module}/${module}.inf
                 $<TARGET_FILE:${module}> ${test_package}/${module}/)
  endforeach()
  set(allocator_depex ${test_package}/DispatchAllocatorDxe/DispatchAllocatorDxe.depex)
  add_custom_command(OUTPUT ${allocator_depex}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${test_package}/DispatchAllocatorDxe
      COMMAND ${CMAKE_COMMAND} -DROOT=${USB_POLICY_ROOT} -DINF=${test_source}/DispatchAllocatorDxe/DispatchAllocatorDxe.inf
              -DOUTPUT=${allocator_depex} -P ${USB_POLICY_ROOT}/cmake/WriteDepex.cmake
      DEPENDS ${test_source}/DispatchAllocatorDxe/DispatchAllocatorDxe.inf ${USB_POLICY_ROOT}/cmake/WriteDepex.cmake
              ${USB_POLICY_ROOT}/cmake/Guids.cmake ${USB_POLICY_ROOT}/uefi/Guids.txt
      VERBATIM)
  add_custom_target(dispatch_test_package ALL
      COMMAND ${CMAKE_COMMAND} -E make_directory ${test_package}
      COMMAND ${CMAKE_COMMAND} -E copy_if_different ${test_configured}/UsbPolicyTestPkg.dec ${test_package}/
      ${test_copies}
      DEPENDS DispatchAllocatorDxe DispatchMarkerDxe ${allocator_depex}
      VERBATIM)

  # The negative control's package: the staged UsbPolicyPkg with the policy
  # driver's DXE_DEPEX line and file removed, so that its firmware file
  # carries no dependency expression. The dispatch test must fail on it.
  add_custom_target(dispatch_without_depex_package ALL
      COMMAND ${CMAKE_COMMAND} -DSTAGED=${CMAKE_BINARY_DIR}/edk2/UsbPolicyPkg
              -DOUTPUT=${CMAKE_CURRENT_BINARY_DIR}/edk2/without-depex/UsbPolicyPkg
              -P ${CMAKE_CURRENT_SOURCE_DIR}/StageWithoutDepex.cmake
      VERBATIM)
  add_dependencies(dispatch_without_depex_package edk2_package)

  # The dispatch test identifies the images by their INFs' FILE_GUIDs.
  set(guids_header ${CMAKE_CURRENT_BINARY_DIR}/include/DispatchFileGuids.h)
  set(guids_text "// Written by the build from the INFs' FILE_GUIDs.\n")
  foreach(pair "USB_POLICY_DXE_FILE_GUID|${USB_POLICY_ROOT}/edk2/UsbPolicyPkg/UsbPolicyDxe/UsbPolicyDxe.inf"
               "DISPATCH_ALLOCATOR_DXE_FILE_GUID|${test_source}/DispatchAllocatorDxe/DispatchAllocatorDxe.inf"
               "DISPATCH_MARKER_DXE_FILE_GUID|${test_source}/DispatchMarkerDxe/DispatchMarkerDxe.inf")
    string(REPLACE "|" ";" parts "${pair}")
    list(GET parts 0 macro)
    list(GET parts 1 inf)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${inf})
    file(STRINGS ${inf} line REGEX "FILE_GUID *=")
    string(REGEX REPLACE ".*= *([0-9a-fA-F-]+).*" "\\1" guid "${line}")
    string(REPLACE "-" ";" fields "${guid}")
    list(LENGTH fields count)
    if(NOT count EQUAL 5)
      message(FATAL_ERROR "${inf}: no FILE_GUID")
    endif()
    list(GET fields 0 data1)
    list(GET fields 1 data2)
    list(GET fields 2 data3)
    list(GET fields 3 data4)
    list(GET fields 4 data5)
    string(REGEX REPLACE "(..)" ", 0x\\1" bytes "${data4}${data5}")
    string(SUBSTRING "${bytes}" 2 -1 bytes)
    string(APPEND guids_text "#define ${macro} \\\n  { 0x${data1}, 0x${data2}, 0x${data3}, {${bytes} } }\n")
  endforeach()
  file(CONFIGURE OUTPUT ${guids_header} CONTENT "${guids_text}" @ONLY)

  # The programs share the scenario programs' helpers (policy_test_app_common,
  # which knows the driver's configuration); the linker drops the embedded
  # driver image they do not use.
  usb_policy_uefi_objects(policy_dispatch_app SOURCES DispatchTest.cpp)
  target_include_directories(policy_dispatch_app PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/include)
  usb_policy_efi_image(PolicyDispatch SUBSYSTEM efi_application ENTRY DispatchTestMain
      LIBRARIES policy_dispatch_app policy_test_app_common)

  # Two broken builds of the driver image, each embedded in its test program.
  foreach(pair "1|null-write" "2|record-overrun")
    string(REPLACE "|" ";" parts "${pair}")
    list(GET parts 0 number)
    list(GET parts 1 fault)
    usb_policy_configuration(usb_policy_stray_write_${number} BOARD ${USB_POLICY_ROOT}/tests/boards/StrayWrite.h)
    target_compile_definitions(usb_policy_stray_write_${number} PRIVATE USB_POLICY_STRAY_WRITE=${number})
    usb_policy_efi_image(UsbPolicyDxe-${fault} SUBSYSTEM efi_boot_service_driver ENTRY PolicyEntryPoint
        LIBRARIES usb_policy_stray_write_${number})
    set(image_source ${CMAKE_CURRENT_BINARY_DIR}/BrokenImage-${fault}.cpp)
    add_custom_command(OUTPUT ${image_source}
        COMMAND ${CMAKE_COMMAND} -DINPUT=$<TARGET_FILE:UsbPolicyDxe-${fault}> -DOUTPUT=${image_source}
                -DSYMBOL=gBrokenDriverImage -P ${USB_POLICY_ROOT}/cmake/EmbedFile.cmake
        DEPENDS UsbPolicyDxe-${fault} ${USB_POLICY_ROOT}/cmake/EmbedFile.cmake
        VERBATIM)
    usb_policy_uefi_objects(fault_test_app_${number} SOURCES FaultTest.cpp ${image_source}
        DEFINITIONS USB_POLICY_STRAY_WRITE=${number})
    usb_policy_efi_image(FaultTest-${fault} SUBSYSTEM efi_application ENTRY FaultTestMain
        LIBRARIES fault_test_app_${number} policy_test_app_common)
  endforeach()
  return()
endif()

# Host side. Each firmware the tests boot is a fixture: scripts/platform.sh
# builds it (or takes it from the cache) into build/platform/<variant>
# (scripts/test.sh runs these commands as a step of its own first, where
# their progress shows). The variants:
#   stock                    the lines of docs/integrating.md as an integrator adds them (the shell demo)
#   dispatch                 the policy driver with the test package's late allocator
#   dispatch-without-depex   the same with the policy driver's DXE_DEPEX removed
#   hardened-dispatch        dispatch on the hardened profile
#   hardened-bare            the hardened profile without our drivers (loading by hand)
set(platform_script ${USB_POLICY_ROOT}/scripts/platform.sh)
set(staged_package ${USB_POLICY_UEFI_BINARY_DIR}/edk2/UsbPolicyPkg)
set(test_package --test-package ${USB_POLICY_UEFI_BINARY_DIR}/tests/firmware/edk2/UsbPolicyTestPkg)
set(without_depex ${USB_POLICY_UEFI_BINARY_DIR}/tests/firmware/edk2/without-depex/UsbPolicyPkg)
set(platform_dir ${CMAKE_BINARY_DIR}/platform)
foreach(variant "stock|stock|--package;${staged_package}"
                "dispatch|stock|--package;${staged_package};${test_package}"
                "dispatch-without-depex|stock|--package;${without_depex};${test_package}"
                "hardened-dispatch|hardened|--package;${staged_package};${test_package}"
                "hardened-bare|hardened|--no-drivers")
  string(REPLACE "|" ";" parts "${variant}")
  list(GET parts 0 name)
  list(GET parts 1 profile)
  list(SUBLIST parts 2 -1 arguments)
  add_test(NAME firmware.platform-build.${name}
      COMMAND ${platform_script} --profile ${profile} ${arguments} --out ${platform_dir}/${name})
  set_tests_properties(firmware.platform-build.${name} PROPERTIES
      FIXTURES_SETUP platform-${name} TIMEOUT 5400 LABELS "firmware;platform")
endforeach()

# run_on_platform(<test> <variant> <command>...): the command with the
# variant's firmware as OVMF_CODE and OVMF_VARS.
function(run_on_platform NAME VARIANT)
  add_test(NAME ${NAME} COMMAND ${ARGN})
  set_tests_properties(${NAME} PROPERTIES
      ENVIRONMENT "OVMF_CODE=${platform_dir}/${VARIANT}/OVMF_CODE.fd;OVMF_VARS=${platform_dir}/${VARIANT}/OVMF_VARS.fd"
      FIXTURES_REQUIRED platform-${VARIANT} TIMEOUT 300 LABELS "firmware;platform")
endfunction()

set(runner ${CMAKE_CURRENT_SOURCE_DIR}/run-scenario.sh)
set(apps ${USB_POLICY_UEFI_BINARY_DIR}/tests/firmware)

# The driver dispatched at boot, from the volume, by its depex; and without
# the depex the same test must fail, because the driver then starts before
# the allocator exists and does not stay loaded.
run_on_platform(firmware.platform.dispatch dispatch ${runner} ${apps}/PolicyDispatch.efi dispatch)
run_on_platform(firmware.hardened.dispatch hardened-dispatch ${runner} ${apps}/PolicyDispatch.efi dispatch)
run_on_platform(firmware.platform.dispatch-fails-without-depex dispatch-without-depex
    ${CMAKE_COMMAND} -E env "EXPECT_CHECK_FAILED=the policy driver was dispatched and stays loaded"
    ${runner} ${apps}/PolicyDispatch.efi dispatch)
# Linux booted on the platform build, the drivers dispatched with the TPM
# there: the event predicted from the flash image itself.
run_on_platform(firmware.platform.linux stock ${CMAKE_CURRENT_SOURCE_DIR}/run-linux.sh ${CMAKE_BINARY_DIR} platform)
# scripts/run.sh --platform, the demo with nothing loaded by hand.
add_test(NAME firmware.platform.shell-demo COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/check-demo.sh ${CMAKE_BINARY_DIR} --platform)
set_tests_properties(firmware.platform.shell-demo PROPERTIES
    FIXTURES_REQUIRED platform-stock TIMEOUT 300 LABELS "firmware;platform")

# Loading by hand on the hardened profile: the platform without our drivers,
# so that the test programs install what each scenario needs.
foreach(scenario IN LISTS USB_POLICY_SCENARIOS)
  run_on_platform(firmware.hardened.${scenario} hardened-bare
      ${runner} ${apps}/PolicyTest-${scenario}.efi ${scenario})
endforeach()
run_on_platform(firmware.hardened.shell-demo hardened-bare ${CMAKE_CURRENT_SOURCE_DIR}/check-demo.sh ${CMAKE_BINARY_DIR})

# What the profile is for: each broken image must fault at its stray write.
foreach(fault null-write record-overrun)
  run_on_platform(firmware.hardened.catches-${fault} hardened-bare
      ${CMAKE_COMMAND} -E env EXPECT_FAULT=1 ${runner} ${apps}/FaultTest-${fault}.efi ${fault})
endforeach()
