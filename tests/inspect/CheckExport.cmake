# SPDX-License-Identifier: BSD-2-Clause-Patent
# export, built again: the board file that usbpolicy-inspect writes for an
# image, built into a driver image with the UEFI toolchain, holds the same
# configuration and table bytes as the image it came from (diff prints
# nothing and exits 0). The file keeps the board's name, which is its own.
# With -DAS_SOURCE=ON the export is a policy source (export --source), which
# the build compiles with COMPILER (usbpolicy-board) as any source board.
#   cmake -DSOURCE=<tree> -DINSPECT=<usbpolicy-inspect> -DIMAGE=<driver image> -DWORK=<scratch folder>
#         [-DAS_SOURCE=ON -DCOMPILER=<usbpolicy-board>] -P CheckExport.cmake
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/board)
set(export_options "")
set(extension h)
set(compiler "")
if(AS_SOURCE)
  set(export_options --source)
  set(extension toml)
  set(compiler -DUSB_POLICY_BOARD_COMPILER=${COMPILER})
endif()
execute_process(COMMAND ${INSPECT} --quiet export ${export_options} ${IMAGE} OUTPUT_VARIABLE board
                ERROR_VARIABLE error RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "export of ${IMAGE} failed (${rc}): ${error}")
endif()
# The board's name is the one the image's descriptor gives.
execute_process(COMMAND ${INSPECT} -sfo dump ${IMAGE} OUTPUT_VARIABLE dump RESULT_VARIABLE rc ERROR_QUIET)
if(NOT rc EQUAL 0 OR NOT dump MATCHES "Configuration,\"([^\"]+)\"")
  message(FATAL_ERROR "no board name in the dump of ${IMAGE}:\n${dump}")
endif()
set(board_file ${WORK}/board/${CMAKE_MATCH_1}.${extension})
file(WRITE ${board_file} "${board}")

execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${SOURCE} -B ${WORK}/uefi -G Ninja
          -DCMAKE_TOOLCHAIN_FILE=${SOURCE}/cmake/UefiToolchain.cmake -DCMAKE_BUILD_TYPE=Release
          -DUSB_POLICY_BOARD=${board_file} ${compiler}
  RESULT_VARIABLE rc OUTPUT_VARIABLE log ERROR_VARIABLE log)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "configuring a build for the exported board failed:\n${log}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${WORK}/uefi --target UsbPolicyDxe
                RESULT_VARIABLE rc OUTPUT_VARIABLE log ERROR_VARIABLE log)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "building the exported board ${board_file} failed:\n${log}")
endif()

execute_process(COMMAND ${INSPECT} --quiet diff ${IMAGE} ${WORK}/uefi/UsbPolicyDxe.efi
                OUTPUT_VARIABLE difference ERROR_VARIABLE error RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR NOT difference STREQUAL "")
  message(FATAL_ERROR "the rebuilt export differs from ${IMAGE} (diff status ${rc}):\n${difference}${error}")
endif()
message(STATUS "export of ${IMAGE}, built again from ${board_file}: the same configuration and tables")
