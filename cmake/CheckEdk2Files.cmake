# SPDX-License-Identifier: BSD-2-Clause-Patent
# Checks the EDK2 package files against the sources they describe.
#   cmake -DROOT=<tree> -DSTAGED=<staged package folder> -P CheckEdk2Files.cmake
set(failures "")
set(USB_POLICY_ROOT_DIR ${ROOT})
include(${CMAKE_CURRENT_LIST_DIR}/Edk2Guids.cmake)

file(READ ${ROOT}/edk2/UsbPolicyPkg/UsbPolicyPkg.dec dec)
file(READ ${ROOT}/uefi/Guids.cpp guids_file)
# The package declares each GUID with the value the project defines for it.
foreach(name gUsbPolicyProtocolGuid gTaggedAllocatorProtocolGuid gSystemSetupVariableGuid)
  project_guid(${name} expected)
  string(REGEX MATCH "${name} *= *\\{[^}]*\\{[^}]*\\} *\\}" declared "${dec}")
  guid_numbers("${declared}" actual)
  if(NOT actual STREQUAL expected)
    string(APPEND failures "UsbPolicyPkg.dec: ${name} is not the value uefi/Guids.cpp gives it\n")
  endif()
endforeach()
if(NOT dec MATCHES "## Include/Protocol/TaggedAllocator.h\n")
  string(APPEND failures "UsbPolicyPkg.dec: does not name the public Include/Protocol/TaggedAllocator.h\n")
endif()
if(NOT dec MATCHES "\\[Includes\\][ \n]+Include\n")
  string(APPEND failures "UsbPolicyPkg.dec: [Includes] does not name Include\n")
endif()

# Every binary module: what EDK2 needs to put each into a firmware volume
# with its dependency expression.
foreach(entry "UsbPolicyDxe|gTaggedAllocatorProtocolGuid AND gEfiVariableArchProtocolGuid|gUsbPolicyProtocolGuid +## PRODUCES"
              "UsbPolicyFilterDxe|gUsbPolicyProtocolGuid|gEfiDriverBindingProtocolGuid +## PRODUCES"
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
  # Every GUID the module names is one the project defines.
  string(REGEX MATCHALL "g[A-Za-z0-9]+Guid" names "${inf}")
  list(REMOVE_DUPLICATES names)
  foreach(name IN LISTS names)
    string(REGEX MATCH "EFI_GUID ${name} = " defined "${guids_file}")
    if(NOT defined)
      string(APPEND failures "${module}.inf: ${name} is not defined in uefi/Guids.cpp\n")
    endif()
  endforeach()
endforeach()

# The staged package holds what the files name.
foreach(file UsbPolicyPkg.dec Include/Protocol/UsbPolicy.h Include/Protocol/TaggedAllocator.h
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
