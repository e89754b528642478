# SPDX-License-Identifier: BSD-2-Clause-Patent
# GUID values as the project defines them, for the scripts that write or
# check the EDK2 package files. A GUID name resolves through uefi/Guids.cpp,
# where every GUID is defined once as "EFI_GUID <name> = <macro>;", to that
# macro's initializer in one of the headers Guids.cpp includes. Test-only
# GUIDs are defined the same way in the files USB_POLICY_GUID_DEFINITIONS
# names (paths in the tree, searched after uefi/Guids.cpp).
#   include(Edk2Guids.cmake) with USB_POLICY_ROOT_DIR set to the source tree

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

# A GUID macro's numbers in a header (empty when the header lacks it).
function(header_guid file macro out)
  file(READ ${file} text)
  string(REGEX MATCH "#define ${macro}[ \\\\\n]+\\{[^}]*\\{[^}]*\\} *\\}" found "${text}")
  guid_numbers("${found}" numbers)
  set(${out} "${numbers}" PARENT_SCOPE)
endfunction()

# The eleven numbers of the GUID that uefi/Guids.cpp (or a file of
# USB_POLICY_GUID_DEFINITIONS) defines as NAME; a fatal error when none
# defines such a GUID or its macro is in none of the headers that file
# includes.
function(project_guid name out)
  foreach(definitions uefi/Guids.cpp ${USB_POLICY_GUID_DEFINITIONS})
    file(READ ${USB_POLICY_ROOT_DIR}/${definitions} text)
    string(REGEX MATCH "EFI_GUID ${name} = ([A-Z0-9_]+);" found "${text}")
    if(found)
      break()
    endif()
  endforeach()
  if(NOT found)
    message(FATAL_ERROR "uefi/Guids.cpp ${USB_POLICY_GUID_DEFINITIONS} defines no GUID ${name}")
  endif()
  set(macro ${CMAKE_MATCH_1})
  string(REGEX MATCHALL "#include \"[^\"]+\"" includes "${text}")
  foreach(include IN LISTS includes)
    string(REGEX REPLACE "#include \"([^\"]+)\"" "\\1" header "${include}")
    foreach(folder ${USB_POLICY_ROOT_DIR} ${USB_POLICY_ROOT_DIR}/include)
      if(EXISTS ${folder}/${header})
        header_guid(${folder}/${header} ${macro} numbers)
        list(LENGTH numbers count)
        if(count EQUAL 11)
          set(${out} "${numbers}" PARENT_SCOPE)
          return()
        endif()
      endif()
    endforeach()
  endforeach()
  message(FATAL_ERROR "no header that ${definitions} includes defines ${macro} (for ${name})")
endfunction()

# The lines of an INF or DEC section ("[Depex]"), comments and blank lines
# removed, as one space-separated string.
function(inf_section file section out)
  file(STRINGS ${file} lines)
  set(inside OFF)
  set(body "")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "#.*" "" line "${line}")
    string(STRIP "${line}" line)
    if(line MATCHES "^\\[(.*)\\]$")
      string(TOLOWER "${CMAKE_MATCH_1}" name)
      string(TOLOWER "${section}" wanted)
      set(inside OFF)
      if(name STREQUAL wanted)
        set(inside ON)
      endif()
    elseif(inside AND NOT line STREQUAL "")
      string(APPEND body " ${line}")
    endif()
  endforeach()
  string(STRIP "${body}" body)
  set(${out} "${body}" PARENT_SCOPE)
endfunction()
