# SPDX-License-Identifier: BSD-2-Clause-Patent
# Writes the public header as the package and the release of a board's build
# ship it: the source header with the entry counts and the board's name of
# the driver image they ship, read from that image's board descriptor, so
# that another producer of the record sizes its tables to that board.
#   cmake -DIMAGE=<driver image> -DHEADER=<include/Protocol/UsbPolicy.h> -DOUTPUT=<file>
#         -P StagePackageHeader.cmake
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/BoardDescriptor.cmake)
usb_policy_read_descriptor(${IMAGE} image)
file(READ ${HEADER} text)
set(replacements "COUNTS_BOARD|\"${image_BOARD}\"")
usb_policy_table_names(tables)
foreach(table IN LISTS tables)
  list(APPEND replacements "${table}_COUNT|${image_${table}_COUNT}")
endforeach()
foreach(pair IN LISTS replacements)
  string(REPLACE "|" ";" pair "${pair}")
  list(GET pair 0 macro)
  list(GET pair 1 value)
  string(REGEX MATCHALL "\n#define USB_POLICY_${macro} [^\n]*" found "${text}")
  list(LENGTH found count)
  if(NOT count EQUAL 1)
    message(FATAL_ERROR "${HEADER}: expected one definition of USB_POLICY_${macro}, found ${count}")
  endif()
  string(REGEX REPLACE "\n#define USB_POLICY_${macro} [^\n]*" "\n#define USB_POLICY_${macro} ${value}" text "${text}")
endforeach()
file(WRITE ${OUTPUT}.new "${text}")
file(COPY_FILE ${OUTPUT}.new ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.new)
