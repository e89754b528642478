# Checks the EDK2 package files against the sources they describe.
#   cmake -DROOT=<tree> -DSTAGED=<staged package folder> -P CheckEdk2Files.cmake
set(failures "")

# The numbers of a GUID initializer "{ 0x..., ..., { 0x.., ... } }", as decimals.
function(guid_numbers text out)
  string(REGEX MATCHALL "0x[0-9a-fA-F]+" hex "${text}")
  set(numbers "")
  foreach(one IN LISTS hex)
    math(EXPR value "${one}")
    list(APPEND numbers ${value})
  endforeach()
  set(${out} "${numbers}" PARENT_SCOPE)
endfunction()

# A GUID macro's value in a header, a GUID's value in the DEC.
function(header_guid file macro out)
  file(READ ${file} text)
  string(REGEX MATCH "#define ${macro}[ \\\\\n]+\\{[^}]*\\{[^}]*\\} *\\}" found "${text}")
  guid_numbers("${found}" numbers)
  set(${out} "${numbers}" PARENT_SCOPE)
endfunction()

file(READ ${ROOT}/edk2/UsbPolicyPkg/UsbPolicyPkg.dec dec)
foreach(pair "gUsbPolicyProtocolGuid|include/Protocol/UsbPolicy.h|USB_POLICY_PROTOCOL_GUID"
             "gTaggedAllocatorProtocolGuid|include/Protocol/TaggedAllocator.h|TAGGED_ALLOCATOR_PROTOCOL_GUID"
             "gSystemSetupVariableGuid|uefi/SystemSetup.h|SYSTEM_SETUP_VARIABLE_GUID")
  string(REPLACE "|" ";" parts "${pair}")
  list(GET parts 0 name)
  list(GET parts 1 header)
  list(GET parts 2 macro)
  header_guid(${ROOT}/${header} ${macro} expected)
  string(REGEX MATCH "${name} *= *\\{[^}]*\\{[^}]*\\} *\\}" declared "${dec}")
  guid_numbers("${declared}" actual)
  list(LENGTH expected count)
  if(NOT count EQUAL 11)
    string(APPEND failures "${header}: no GUID ${macro}\n")
  elseif(NOT actual STREQUAL expected)
    string(APPEND failures "UsbPolicyPkg.dec: ${name} is not ${header}'s ${macro}\n")
  endif()
endforeach()
if(NOT dec MATCHES "\\[Includes\\][ \n]+Include\n")
  string(APPEND failures "UsbPolicyPkg.dec: [Includes] does not name Include\n")
endif()

file(READ ${ROOT}/edk2/UsbPolicyPkg/UsbPolicyDxe/UsbPolicyDxe.inf inf)
foreach(pattern "BASE_NAME += UsbPolicyDxe\n" "MODULE_TYPE += DXE_DRIVER\n"
                "FILE_GUID += [0-9a-f]+-[0-9a-f]+-[0-9a-f]+-[0-9a-f]+-[0-9a-f]+\n"
                "\\[Binaries.X64\\][ \n]+PE32\\|UsbPolicyDxe.efi\\|\\*"
                "\\[Depex\\][ \n]+gTaggedAllocatorProtocolGuid AND gEfiVariableArchProtocolGuid"
                "UsbPolicyPkg/UsbPolicyPkg.dec" "gUsbPolicyProtocolGuid +## PRODUCES")
  if(NOT inf MATCHES "${pattern}")
    string(APPEND failures "UsbPolicyDxe.inf: nothing matches '${pattern}'\n")
  endif()
endforeach()

# The staged package holds what the files name.
foreach(file UsbPolicyPkg.dec Include/Protocol/UsbPolicy.h UsbPolicyDxe/UsbPolicyDxe.inf
             UsbPolicyDxe/UsbPolicyDxe.efi)
  if(NOT EXISTS ${STAGED}/${file})
    string(APPEND failures "staged package lacks ${file}\n")
  endif()
endforeach()

if(failures)
  message(FATAL_ERROR "EDK2 package check failed:\n${failures}")
endif()
message(STATUS "EDK2 package files agree with the sources")
