# SPDX-License-Identifier: BSD-2-Clause-Patent
# The release layout, for cmake --install (and scripts/release.sh, which
# archives it):
#   UsbPolicyDxe.efi                 the driver
#   UsbPolicyFilterDxe.efi           the filter driver, which applies the policy to the USB stack
#   usbpolicy.efi, usbpolicy.man     the shell tool, built for the same configuration, and its man page
#   edk2/UsbPolicyPkg/               the EDK2 package: DEC, binary INFs, depex files, headers, images
#   include/Protocol/                the public headers
#   debug/                           the map, program database and symbol file of each image
#   qemu-only/QemuPlatformDxe.efi    what OVMF lacks, for QEMU only
#   LICENSE, CHANGELOG.md, README.md what the archive holds (cmake/ReleaseReadme.md.in)
#   source/                          the project's sources and docs (cmake/InstallSource.cmake), to
#                                    author, build, lint and inspect a board from the release alone
#
# The rules belong to the UEFI build tree (build/uefi), whose files they
# install; the host tree's cmake --install runs them there.
if(NOT USB_POLICY_UEFI_TARGET)
  if(USB_POLICY_BUILD_UEFI)
    install(CODE "execute_process(COMMAND \"${CMAKE_COMMAND}\" --install \"${USB_POLICY_UEFI_BINARY_DIR}\"
                                          --prefix \"\${CMAKE_INSTALL_PREFIX}\" RESULT_VARIABLE failed)
                  if(failed)
                    message(FATAL_ERROR \"installing from ${USB_POLICY_UEFI_BINARY_DIR} failed\")
                  endif()")
  else()
    install(CODE "message(FATAL_ERROR \"this tree builds no UEFI images (USB_POLICY_BUILD_UEFI is OFF), so it has \"
                  \"nothing to install: use a tree of the default or the example preset\")")
  endif()
  return()
endif()
set(uefi ${CMAKE_BINARY_DIR})
install(FILES ${uefi}/UsbPolicyDxe.efi ${uefi}/UsbPolicyFilterDxe.efi ${uefi}/tools/usbpolicy.efi ${uefi}/tools/usbpolicy.man DESTINATION .)
install(DIRECTORY ${uefi}/edk2/UsbPolicyPkg DESTINATION edk2)
install(FILES ${uefi}/edk2/UsbPolicyPkg/Include/Protocol/UsbPolicy.h ${USB_POLICY_ROOT}/include/Protocol/TaggedAllocator.h
        DESTINATION include/Protocol)
install(FILES ${USB_POLICY_ROOT}/include/Guid/SystemSetupVariable.h ${USB_POLICY_ROOT}/include/Guid/UsbPolicyMeasurement.h
              ${USB_POLICY_ROOT}/include/Guid/UsbPolicyDecisionLog.h DESTINATION include/Guid)
foreach(image UsbPolicyDxe UsbPolicyFilterDxe tools/usbpolicy)
  install(FILES ${uefi}/${image}.map ${uefi}/${image}.pdb ${uefi}/${image}.debug DESTINATION debug)
endforeach()
install(FILES ${uefi}/tools/QemuPlatformDxe.efi ${USB_POLICY_ROOT}/tools/platform/README.txt DESTINATION qemu-only)
install(FILES ${USB_POLICY_ROOT}/LICENSE ${USB_POLICY_ROOT}/CHANGELOG.md DESTINATION .)
install(FILES ${USB_POLICY_ROOT}/cmake/ReleaseReadme.md.in DESTINATION . RENAME README.md)
# The docs live in source/, beside every file they link to.
install(CODE "set(ROOT \"${USB_POLICY_ROOT}\")
              include(\"${USB_POLICY_ROOT}/cmake/InstallSource.cmake\")")
