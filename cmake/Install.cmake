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
  # Nothing installed is built from tests/: every target an installed
  # program links, directly or through others, has its sources outside it.
  # Checked once every folder has defined its targets.
  function(usb_policy_check_installed_links)
    set(pending ${ARGN})
    set(seen "")
    while(pending)
      list(POP_FRONT pending target)
      if(target IN_LIST seen OR NOT TARGET ${target})
        continue()
      endif()
      list(APPEND seen ${target})
      get_target_property(imported ${target} IMPORTED)
      if(imported)
        continue()
      endif()
      get_target_property(folder ${target} SOURCE_DIR)
      get_target_property(sources ${target} SOURCES)
      foreach(source IN LISTS sources)
        if(source MATCHES "^\\$<")
          continue()
        endif()
        cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${folder} NORMALIZE)
        cmake_path(IS_PREFIX USB_POLICY_ROOT_TESTS ${source} NORMALIZE under_tests)
        if(under_tests)
          message(FATAL_ERROR "${target}, which an installed program links, is built from ${source}: "
                              "nothing installed may hold code from tests/")
        endif()
      endforeach()
      foreach(property LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
        get_target_property(libraries ${target} ${property})
        if(libraries)
          list(FILTER libraries EXCLUDE REGEX "^\\$<")
          list(APPEND pending ${libraries})
        endif()
      endforeach()
    endwhile()
  endfunction()
  set(USB_POLICY_ROOT_TESTS ${USB_POLICY_ROOT}/tests)
  cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL usb_policy_check_installed_links usbpolicy-inspect)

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
