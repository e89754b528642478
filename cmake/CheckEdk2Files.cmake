# SPDX-License-Identifier: BSD-2-Clause-Patent
# Checks the EDK2 package files against the sources they describe.
#   cmake -DROOT=<tree> -DSTAGED=<staged package folder> -P CheckEdk2Files.cmake
cmake_minimum_required(VERSION 3.25)
set(failures "")
set(USB_POLICY_ROOT_DIR ${ROOT})
include(${CMAKE_CURRENT_LIST_DIR}/Guids.cmake)

# The staged package declares each GUID of the table's Protocols and Guids
# with the table's value, in that section, with the header that carries it.
file(READ ${STAGED}/UsbPolicyPkg.dec dec)
usb_policy_guid_names(all_names)
foreach(name IN LISTS all_names)
  usb_policy_guid_field(${name} SECTION section)
  if(section STREQUAL "-")
    continue()
  endif()
  usb_policy_guid_numbers(${name} expected)
  string(REGEX MATCH "\\[${section}\\][^[]*[ \n]${name} *= *\\{[^}]*\\{[^}]*\\} *\\}" declared "${dec}")
  string(REGEX MATCH "${name} *= *\\{.*" declared "${declared}")
  string(REGEX MATCHALL "0x[0-9a-fA-F]+" hex "${declared}")
  set(actual "")
  foreach(one IN LISTS hex)
    math(EXPR value "${one}")
    list(APPEND actual ${value})
  endforeach()
  if(NOT actual STREQUAL expected)
    string(APPEND failures "UsbPolicyPkg.dec: ${name} is not declared in [${section}] with the value of uefi/Guids.txt\n")
  endif()
  usb_policy_guid_field(${name} MACRO macro)
  string(REGEX REPLACE ":.*" "" header "${macro}")
  if(NOT EXISTS ${STAGED}/Include/${header})
    string(APPEND failures "staged package lacks Include/${header}, which declares ${name}\n")
  endif()
endforeach()
if(NOT dec MATCHES "\\[Includes\\][ \n]+Include\n")
  string(APPEND failures "UsbPolicyPkg.dec: [Includes] does not name Include\n")
endif()

# Every binary module: what EDK2 needs to put each into a firmware volume
# with its dependency expression.
foreach(entry "UsbPolicyDxe|gTaggedAllocatorProtocolGuid AND gEfiVariableArchProtocolGuid|gUsbPolicyProtocolGuid +## PRODUCES"
              "UsbPolicyFilterDxe|TRUE|gEfiDriverBindingProtocolGuid +## PRODUCES"
              "QemuPlatformDxe|gEfiVariableArchProtocolGuid AND gEfiVariableWriteArchProtocolGuid|gTaggedAllocatorProtocolGuid +## PRODUCES")
  string(REPLACE "|" ";" parts "${entry}")
  list(GET parts 0 module)
  list(GET parts 1 depex)
  list(GET parts 2 produces)
  file(READ ${ROOT}/edk2/UsbPolicyPkg/${module}/${module}.inf inf)
  foreach(pattern "BASE_NAME += ${module}\n" "MODULE_TYPE += DXE_DRIVER\n"
                  "FILE_GUID += [0-9a-f]+-[0-9a-f]+-[0-9a-f]+-[0-9a-f]+-[0-9a-f]+\n"
                  "\\[Binaries.X64\\][ \n]+PE32\\|${module}.efi\\|\\*\n +DXE_DEPEX\\|${module}.depex\\|\\*\n"
                  "\\[Depex\\][ \n]+${depex}\n" "UsbPolicyPkg/UsbPolicyPkg.dec" "${produces}")
    if(NOT inf MATCHES "${pattern}")
      string(APPEND failures "${module}.inf: nothing matches '${pattern}'\n")
    endif()
  endforeach()
  # Every GUID the module names is one the project's table gives.
  string(REGEX MATCHALL "g[A-Za-z0-9]+Guid" names "${inf}")
  list(REMOVE_DUPLICATES names)
  foreach(name IN LISTS names)
    if(NOT name IN_LIST all_names)
      string(APPEND failures "${module}.inf: ${name} is not in uefi/Guids.txt\n")
    endif()
  endforeach()
endforeach()

# The staged package holds what the files name.
foreach(file UsbPolicyPkg.dec LICENSE Include/Protocol/UsbPolicy.h Include/Protocol/TaggedAllocator.h
             UsbPolicyDxe/UsbPolicyDxe.inf UsbPolicyDxe/UsbPolicyDxe.efi UsbPolicyDxe/UsbPolicyDxe.depex
             UsbPolicyFilterDxe/UsbPolicyFilterDxe.inf UsbPolicyFilterDxe/UsbPolicyFilterDxe.efi
             UsbPolicyFilterDxe/UsbPolicyFilterDxe.depex
             QemuPlatformDxe/QemuPlatformDxe.inf QemuPlatformDxe/QemuPlatformDxe.efi
             QemuPlatformDxe/QemuPlatformDxe.depex)
  if(NOT EXISTS ${STAGED}/${file})
    string(APPEND failures "staged package lacks ${file}\n")
  endif()
endforeach()

if(failures)
  message(FATAL_ERROR "EDK2 package check failed:\n${failures}")
endif()
message(STATUS "EDK2 package files agree with the sources")
