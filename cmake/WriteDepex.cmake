# SPDX-License-Identifier: BSD-2-Clause-Patent
# Writes a binary module's DXE_DEPEX file from its INF's [Depex] section, so
# that the text an integrator reads and the bytes the dispatcher evaluates
# are one definition. EDK2 builds no depex for a binary module: it puts into
# the firmware file only the DXE_DEPEX file that [Binaries] lists.
#   cmake -DROOT=<source tree> -DINF=<module INF> -DOUTPUT=<depex file> -P WriteDepex.cmake
#
# The section is a chain "<GUID name> AND <GUID name> ...", each name one that
# uefi/Guids.txt gives, or TRUE (the module depends on nothing). The output
# is the PI DXE dependency expression in postfix form: PUSH the first GUID,
# then PUSH and AND each further one, END; or TRUE, END.
cmake_minimum_required(VERSION 3.25)
set(USB_POLICY_ROOT_DIR ${ROOT})
include(${CMAKE_CURRENT_LIST_DIR}/Guids.cmake)

set(opcode_push 2)
set(opcode_and 3)
set(opcode_true 6)
set(opcode_end 8)

usb_policy_inf_section(${INF} Depex expression)
if(expression STREQUAL "")
  message(FATAL_ERROR "${INF}: no [Depex] section")
endif()
string(REPLACE " " ";" tokens "${expression}")
list(FILTER tokens EXCLUDE REGEX "^$")

# The bytes, as octal escapes for printf: CMake strings cannot hold a NUL.
set(escapes "")
function(append_byte value)
  math(EXPR high "${value} / 64")
  math(EXPR middle "(${value} / 8) % 8")
  math(EXPR low "${value} % 8")
  set(escapes "${escapes}\\${high}${middle}${low}" PARENT_SCOPE)
endfunction()

# Little-endian EFI_GUID: UINT32, two UINT16, eight bytes.
function(append_guid numbers)
  list(GET numbers 0 data1)
  list(GET numbers 1 data2)
  list(GET numbers 2 data3)
  foreach(shift 0 8 16 24)
    math(EXPR byte "(${data1} >> ${shift}) & 255")
    append_byte(${byte})
  endforeach()
  foreach(word ${data2} ${data3})
    foreach(shift 0 8)
      math(EXPR byte "(${word} >> ${shift}) & 255")
      append_byte(${byte})
    endforeach()
  endforeach()
  list(SUBLIST numbers 3 8 tail)
  foreach(byte IN LISTS tail)
    append_byte(${byte})
  endforeach()
  set(escapes "${escapes}" PARENT_SCOPE)
endfunction()

set(expect guid)
set(operands 0)
if(tokens STREQUAL "TRUE")
  append_byte(${opcode_true})
  set(tokens "")
  set(expect operator)
endif()
foreach(token IN LISTS tokens)
  if(expect STREQUAL guid)
    if(NOT token MATCHES "^g[A-Za-z0-9]+Guid$")
      message(FATAL_ERROR "${INF}: [Depex] '${expression}': '${token}' is not a GUID name")
    endif()
    usb_policy_guid_numbers(${token} numbers)
    append_byte(${opcode_push})
    append_guid("${numbers}")
    math(EXPR operands "${operands} + 1")
    if(operands GREATER 1)
      append_byte(${opcode_and})
    endif()
    set(expect operator)
  elseif(token STREQUAL "AND")
    set(expect guid)
  else()
    message(FATAL_ERROR "${INF}: [Depex] '${expression}': only chains of AND are supported, not '${token}'")
  endif()
endforeach()
if(expect STREQUAL guid)
  message(FATAL_ERROR "${INF}: [Depex] '${expression}' ends without a GUID")
endif()
append_byte(${opcode_end})

execute_process(COMMAND printf "${escapes}" OUTPUT_FILE ${OUTPUT}.tmp RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "could not write ${OUTPUT}")
endif()
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.tmp)
