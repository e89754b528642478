# SPDX-License-Identifier: BSD-2-Clause-Patent
# UEFI target build: the driver image and the other EFI programs, compiled
# freestanding and linked by lld-link without any runtime library.

# usb_policy_efi_image(<target> SUBSYSTEM <efi_boot_service_driver|efi_application>
#                      ENTRY <symbol> LIBRARIES <object libraries>... [FILE_NAME <name>])
# Links <name>.efi (the name is the target's unless FILE_NAME gives one): PE32+, relocatable, 4 KiB sections, NX_COMPAT, no
# imports, and the same bytes from the same sources (/Brepro: no timestamp).
# Beside it: <name>.map (the linker map), <name>.pdb (the linker's program
# database, which the image's CodeView entry names) and <name>.debug, the
# symbol file for a debugger (see usb_policy_symbol_file).
function(usb_policy_efi_image NAME)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "SUBSYSTEM;ENTRY;FILE_NAME" "LIBRARIES")
  set(file ${NAME})
  if(ARG_FILE_NAME)
    set(file ${ARG_FILE_NAME})
  endif()
  add_executable(${NAME})
  set_target_properties(${NAME} PROPERTIES SUFFIX .efi OUTPUT_NAME ${file})
  target_link_libraries(${NAME} PRIVATE ${ARG_LIBRARIES} usb_policy_guids_uefi)
  # Linked at base 0, as firmware images are: the loader then never tries a
  # preferred address first, and the relocations serve every base. Every
  # address in the map and the symbol file is then the offset in the image.
  # The image version fields carry the project's major and minor version.
  set(options /machine:x64 /subsystem:${ARG_SUBSYSTEM} /entry:${ARG_ENTRY} /nodefaultlib
      /dynamicbase /nxcompat /opt:ref /opt:icf /Brepro /filealign:32 /base:0
      /version:${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR})
  # The CodeView entry holds the file name only, so that the firmware log
  # names the module and no build path reaches the image. With /Brepro its
  # identifier is a hash of the program database, which therefore must not
  # depend on where the tree is: every path the linker is given is relative
  # to the folder it runs in, and /pdbsourcepath stands in for the working
  # folder it records. Ninja runs it in the build tree's top folder, the
  # Makefile generators in the target's own folder.
  set(folder "")
  if(NOT CMAKE_GENERATOR MATCHES "Makefiles")
    file(RELATIVE_PATH folder ${CMAKE_BINARY_DIR} ${CMAKE_CURRENT_BINARY_DIR})
    if(folder)
      string(APPEND folder /)
    endif()
  endif()
  target_link_options(${NAME} PRIVATE ${options}
      /debug /pdb:${folder}${file}.pdb /pdbaltpath:${file}.pdb /pdbsourcepath:. /map:${folder}${file}.map)
  add_custom_command(TARGET ${NAME} POST_BUILD
      COMMAND ${CMAKE_COMMAND} -DIMAGE=$<TARGET_FILE:${NAME}>
              -P ${USB_POLICY_ROOT}/cmake/ReportImage.cmake
      VERBATIM)
  # The symbol file is defined once the folder's CMakeLists has set every
  # property of the libraries.
  cmake_language(EVAL CODE
      "cmake_language(DEFER CALL usb_policy_symbol_file [[${NAME}]] [[${file}]] [[${options}]] [[${ARG_LIBRARIES};usb_policy_guids_uefi]])")
endfunction()

# usb_policy_dwarf_objects(<object library>)
# Defines <object library>_dwarf: the same sources compiled with the same
# flags, plus DWARF debug information (which leaves the generated code as it
# is).
function(usb_policy_dwarf_objects LIBRARY)
  if(TARGET ${LIBRARY}_dwarf)
    return()
  endif()
  get_target_property(sources ${LIBRARY} SOURCES)
  get_target_property(source_folder ${LIBRARY} SOURCE_DIR)
  set(absolute_sources "")
  foreach(source IN LISTS sources)
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${source_folder})
    list(APPEND absolute_sources ${source})
  endforeach()
  add_library(${LIBRARY}_dwarf OBJECT ${absolute_sources})
  foreach(property COMPILE_OPTIONS COMPILE_DEFINITIONS INCLUDE_DIRECTORIES)
    get_target_property(value ${LIBRARY} ${property})
    if(value)
      set_property(TARGET ${LIBRARY}_dwarf PROPERTY ${property} "${value}")
    endif()
  endforeach()
  foreach(source IN LISTS absolute_sources)
    get_source_file_property(value ${source} TARGET_DIRECTORY ${LIBRARY} COMPILE_OPTIONS)
    if(value)
      set_source_files_properties(${source} TARGET_DIRECTORY ${LIBRARY}_dwarf PROPERTIES COMPILE_OPTIONS "${value}")
    endif()
  endforeach()
  # Source paths are recorded relative to the tree's top folder (run gdb
  # there), so that the symbol file does not depend on where the tree is;
  # sources the build writes (the GUID definitions) as under "generated".
  target_compile_options(${LIBRARY}_dwarf PRIVATE -g -gdwarf -fdebug-prefix-map=${USB_POLICY_ROOT}=.
                                                  -fdebug-prefix-map=${CMAKE_BINARY_DIR}/generated=./generated
                                                  -fdebug-compilation-dir=.)
endfunction()

# usb_policy_symbol_file(<image target> <file name> <link options> <object libraries>)
# Links <file name>.debug from the DWARF twins of the image's objects with the
# image's own options, keeping the debug sections: the same code and data at
# the same offsets (the image checks compare them), for gdb's
# add-symbol-file at the address the image was loaded at.
function(usb_policy_symbol_file NAME FILE_NAME OPTIONS LIBRARIES)
  set(twins "")
  foreach(library IN LISTS LIBRARIES)
    usb_policy_dwarf_objects(${library})
    list(APPEND twins ${library}_dwarf)
  endforeach()
  add_executable(${NAME}_symbols)
  set_target_properties(${NAME}_symbols PROPERTIES OUTPUT_NAME ${FILE_NAME} SUFFIX .debug)
  target_link_libraries(${NAME}_symbols PRIVATE ${twins})
  target_link_options(${NAME}_symbols PRIVATE ${OPTIONS} /debug:dwarf)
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

include(${USB_POLICY_ROOT}/filter/Filter.cmake)

add_subdirectory(${USB_POLICY_ROOT}/tools ${CMAKE_BINARY_DIR}/tools)
add_subdirectory(${USB_POLICY_ROOT}/examples ${CMAKE_BINARY_DIR}/examples)
add_subdirectory(${USB_POLICY_ROOT}/tests/firmware ${CMAKE_BINARY_DIR}/tests/firmware)
add_subdirectory(${USB_POLICY_ROOT}/tests/inspect ${CMAKE_BINARY_DIR}/tests/inspect)
if(USB_POLICY_BENCHMARKS)
  add_subdirectory(${USB_POLICY_ROOT}/bench ${CMAKE_BINARY_DIR}/bench)
endif()

# The EDK2 package, staged with the headers, the prebuilt images and their
# dependency expressions so that a platform can copy the folder into its
# workspace as it is. Each depex is written from its INF's [Depex] section.
set(edk2_source ${USB_POLICY_ROOT}/edk2/UsbPolicyPkg)
set(edk2_package ${CMAKE_BINARY_DIR}/edk2/UsbPolicyPkg)
set(edk2_depex_files "")
# The staged DEC and INFs carry the project's version: the INFs all of it,
# the DEC its major and minor numbers (a DEC version is a decimal number).
# The policy driver's INF names the board too, in its version string, which
# the firmware file's version section carries. The DEC's GUID entries come
# from uefi/Guids.txt.
set(USB_POLICY_VERSION ${PROJECT_VERSION})
set(USB_POLICY_PACKAGE_VERSION ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR})
get_target_property(USB_POLICY_BOARD_NAME usb_policy_uefi USB_POLICY_BOARD_NAME)
usb_policy_dec_entries(Protocols USB_POLICY_DEC_PROTOCOLS)
usb_policy_dec_entries(Guids USB_POLICY_DEC_GUIDS)
set(edk2_configured ${CMAKE_BINARY_DIR}/edk2-configured)
configure_file(${edk2_source}/UsbPolicyPkg.dec ${edk2_configured}/UsbPolicyPkg.dec @ONLY)
set(edk2_modules UsbPolicyDxe UsbPolicyFilterDxe QemuPlatformDxe)
set(edk2_module_copies "")
foreach(module IN LISTS edk2_modules)
  configure_file(${edk2_source}/${module}/${module}.inf ${edk2_configured}/${module}/${module}.inf @ONLY)
  set(depex ${edk2_package}/${module}/${module}.depex)
  add_custom_command(OUTPUT ${depex}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${edk2_package}/${module}
      COMMAND ${CMAKE_COMMAND} -DROOT=${USB_POLICY_ROOT} -DINF=${edk2_source}/${module}/${module}.inf
              -DOUTPUT=${depex} -P ${USB_POLICY_ROOT}/cmake/WriteDepex.cmake
      DEPENDS ${edk2_source}/${module}/${module}.inf ${USB_POLICY_ROOT}/cmake/WriteDepex.cmake
              ${USB_POLICY_ROOT}/cmake/Guids.cmake ${USB_POLICY_ROOT}/uefi/Guids.txt
      VERBATIM)
  list(APPEND edk2_depex_files ${depex})
  list(APPEND edk2_module_copies COMMAND ${CMAKE_COMMAND} -E copy_if_different
       ${edk2_configured}/${module}/${module}.inf $<TARGET_FILE:${module}> ${edk2_package}/${module}/)
endforeach()
# The public header with this board's counts (the release ships it too).
set(USB_POLICY_STAGED_HEADER ${edk2_package}/Include/Protocol/UsbPolicy.h)
add_custom_command(OUTPUT ${USB_POLICY_STAGED_HEADER}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${edk2_package}/Include/Protocol
    COMMAND ${CMAKE_COMMAND} -DIMAGE=$<TARGET_FILE:UsbPolicyDxe> -DHEADER=${USB_POLICY_ROOT}/include/Protocol/UsbPolicy.h
            -DOUTPUT=${USB_POLICY_STAGED_HEADER} -P ${USB_POLICY_ROOT}/cmake/StagePackageHeader.cmake
    DEPENDS UsbPolicyDxe ${USB_POLICY_ROOT}/include/Protocol/UsbPolicy.h ${USB_POLICY_ROOT}/cmake/StagePackageHeader.cmake
            ${USB_POLICY_ROOT}/cmake/BoardDescriptor.cmake
    VERBATIM)
add_custom_target(edk2_package ALL
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${edk2_configured}/UsbPolicyPkg.dec ${edk2_package}/
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${USB_POLICY_ROOT}/include/Protocol/TaggedAllocator.h
          ${edk2_package}/Include/Protocol/
  COMMAND ${CMAKE_COMMAND} -E make_directory ${edk2_package}/Include/Guid
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${USB_POLICY_ROOT}/include/Guid/SystemSetupVariable.h
          ${USB_POLICY_ROOT}/include/Guid/UsbPolicyMeasurement.h ${USB_POLICY_ROOT}/include/Guid/UsbPolicyDecisionLog.h
          ${edk2_package}/Include/Guid/
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${USB_POLICY_ROOT}/LICENSE ${edk2_package}/
  ${edk2_module_copies}
  DEPENDS ${edk2_modules} ${edk2_depex_files} ${USB_POLICY_STAGED_HEADER}
  VERBATIM)

# Everything the release holds (cmake/Install.cmake), for a build that makes
# only that (the reproducibility checks' second build).
add_custom_target(release_files DEPENDS UsbPolicyDxe UsbPolicyDxe_symbols UsbPolicyFilterDxe UsbPolicyFilterDxe_symbols
                                        usbpolicy usbpolicy_symbols QemuPlatformDxe
                                        edk2_package)

include(${USB_POLICY_ROOT}/cmake/Install.cmake)
