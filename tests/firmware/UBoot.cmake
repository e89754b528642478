# SPDX-License-Identifier: BSD-2-Clause-Patent
# On-target tests on a second UEFI implementation: Debian's U-Boot
# (u-boot-qemu), driven over its serial console by run-uboot.sh, which starts
# each image with U-Boot's own loader (bootefi). Included by CMakeLists.txt in
# both builds, after Platform.cmake.

if(USB_POLICY_UEFI_TARGET)
  # What the drivers started by bootefi left behind, and the driver that
  # poisons an unloaded driver's pages (ResidentCheck.cpp says how).
  usb_policy_uefi_objects(policy_resident_app SOURCES ResidentCheck.cpp)
  usb_policy_efi_image(PolicyResident SUBSYSTEM efi_application ENTRY ResidentCheckMain
      LIBRARIES policy_resident_app policy_test_app_common)
  usb_policy_efi_image(PolicyPoison SUBSYSTEM efi_boot_service_driver ENTRY PoisonFreeMemoryMain
      LIBRARIES policy_resident_app policy_test_app_common)
  return()
endif()

set(uboot_runner ${CMAKE_CURRENT_SOURCE_DIR}/run-uboot.sh)
set(uboot_apps ${USB_POLICY_UEFI_BINARY_DIR}/tests/firmware)
set(uboot_platform_driver ${USB_POLICY_UEFI_BINARY_DIR}/tools/QemuPlatformDxe.efi)
set(uboot_policy_driver ${USB_POLICY_UEFI_BINARY_DIR}/UsbPolicyDxe.efi)

function(uboot_test NAME)
  add_test(NAME firmware.uboot.${NAME} COMMAND ${ARGN})
  set_tests_properties(firmware.uboot.${NAME} PROPERTIES TIMEOUT 180 LABELS "firmware;uboot")
endfunction()

# The drivers started by bootefi in both orders. Allocator first: both stay
# resident. Policy driver first: its entry returns EFI_OUT_OF_RESOURCES (9)
# and U-Boot unloads it; PolicyPoison.efi, started before and after it, fills
# the pages it had with breakpoints; then come the allocator and the policy
# driver again. PolicyResident.efi checks the one record and exits boot
# services, which would run a notification left behind into the breakpoints.
uboot_test(drivers-allocator-first ${uboot_runner} resident
    ${uboot_platform_driver} ${uboot_policy_driver} ${uboot_apps}/PolicyResident.efi)
uboot_test(drivers-policy-first ${uboot_runner} resident ${uboot_apps}/PolicyPoison.efi ${uboot_policy_driver}=9
    ${uboot_apps}/PolicyPoison.efi ${uboot_platform_driver} ${uboot_policy_driver} ${uboot_apps}/PolicyResident.efi)

# The scenario programs, each loading the embedded driver itself.
foreach(scenario IN LISTS USB_POLICY_SCENARIOS)
  uboot_test(${scenario} ${uboot_runner} ${scenario} ${uboot_apps}/PolicyTest-${scenario}.efi)
endforeach()

# The demo, in EDK2's shell from the platform build (platform_dir of
# Platform.cmake) started by bootefi, checked as on OVMF.
uboot_test(shell-demo ${CMAKE_CURRENT_SOURCE_DIR}/check-demo.sh ${CMAKE_BINARY_DIR} --uboot ${platform_dir}/stock/Shell.efi)
set_tests_properties(firmware.uboot.shell-demo PROPERTIES FIXTURES_REQUIRED platform-stock LABELS "firmware;uboot;platform")
