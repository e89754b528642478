# UEFI target build: the driver image and the other EFI programs, compiled
# freestanding and linked by lld-link without any runtime library.

# usb_policy_efi_image(<name> SUBSYSTEM <efi_boot_service_driver|efi_application>
#                      ENTRY <symbol> LIBRARIES <object libraries>...)
# Links <name>.efi: PE32+, relocatable, 4 KiB sections, NX_COMPAT, no
# imports, and the same bytes from the same sources (/Brepro: no timestamp).
function(usb_policy_efi_image NAME)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "SUBSYSTEM;ENTRY" "LIBRARIES")
  add_executable(${NAME})
  set_target_properties(${NAME} PROPERTIES SUFFIX .efi)
  target_link_libraries(${NAME} PRIVATE ${ARG_LIBRARIES} usb_policy_guids_uefi)
  target_link_options(${NAME} PRIVATE
      /machine:x64 /subsystem:${ARG_SUBSYSTEM} /entry:${ARG_ENTRY} /nodefaultlib
      /dynamicbase /nxcompat /opt:ref /opt:icf /Brepro /debug:none /filealign:32
      /map:$<TARGET_FILE_DIR:${NAME}>/${NAME}.map)
  add_custom_command(TARGET ${NAME} POST_BUILD
      COMMAND ${CMAKE_COMMAND} -DIMAGE=$<TARGET_FILE:${NAME}>
              -P ${USB_POLICY_ROOT}/cmake/ReportImage.cmake
      VERBATIM)
endfunction()

usb_policy_configuration(usb_policy_uefi)
usb_policy_efi_image(UsbPolicyDxe SUBSYSTEM efi_boot_service_driver ENTRY PolicyEntryPoint
    LIBRARIES usb_policy_uefi)

# The objects must stand alone: nothing undefined (no runtime), no static
# constructors, the built-in tables read-only.
add_custom_target(check_policy_objects ALL
  COMMAND ${CMAKE_COMMAND} "-DOBJECTS=$<JOIN:$<TARGET_OBJECTS:usb_policy_uefi>;$<TARGET_OBJECTS:usb_policy_guids_uefi>,|>" -DREQUIRE_TABLES=ON
          -P ${CMAKE_CURRENT_LIST_DIR}/CheckFreestandingObjects.cmake
  DEPENDS usb_policy_uefi usb_policy_guids_uefi
  VERBATIM)

add_subdirectory(${USB_POLICY_ROOT}/tools ${CMAKE_BINARY_DIR}/tools)
add_subdirectory(${USB_POLICY_ROOT}/examples ${CMAKE_BINARY_DIR}/examples)
add_subdirectory(${USB_POLICY_ROOT}/tests/firmware ${CMAKE_BINARY_DIR}/tests/firmware)

# The EDK2 package, staged with the header and the prebuilt image so that a
# platform can copy the folder into its workspace as it is.
set(edk2_package ${CMAKE_BINARY_DIR}/edk2/UsbPolicyPkg)
add_custom_target(edk2_package ALL
  COMMAND ${CMAKE_COMMAND} -E make_directory ${edk2_package}/Include/Protocol ${edk2_package}/UsbPolicyDxe
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${USB_POLICY_ROOT}/edk2/UsbPolicyPkg/UsbPolicyPkg.dec ${edk2_package}/
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${USB_POLICY_ROOT}/include/Protocol/UsbPolicy.h
          ${edk2_package}/Include/Protocol/
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${USB_POLICY_ROOT}/edk2/UsbPolicyPkg/UsbPolicyDxe/UsbPolicyDxe.inf
          $<TARGET_FILE:UsbPolicyDxe> ${edk2_package}/UsbPolicyDxe/
  DEPENDS UsbPolicyDxe
  VERBATIM)
