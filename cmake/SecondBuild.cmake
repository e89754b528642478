# SPDX-License-Identifier: BSD-2-Clause-Patent
# The second build that the reproducibility checks compare against: a fresh
# UEFI build tree in WORK, from SOURCE, for the board BOARD, with everything
# the release holds, by the same CMake generator as the first (the images
# and program databases of subfolders name their objects as the generator
# places them).
#   cmake -DSOURCE=<tree> -DWORK=<scratch folder> -DBOARD=<board file> -DGENERATOR=<generator>
#         -P SecondBuild.cmake
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE ${WORK})
execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${SOURCE} -B ${WORK} -G ${GENERATOR}
          -DCMAKE_TOOLCHAIN_FILE=${SOURCE}/cmake/UefiToolchain.cmake -DCMAKE_BUILD_TYPE=Release
          -DUSB_POLICY_BOARD=${BOARD}
  RESULT_VARIABLE rc OUTPUT_VARIABLE log ERROR_VARIABLE log)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "configuring the second build in ${WORK} failed:\n${log}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${WORK} --target release_files
                RESULT_VARIABLE rc OUTPUT_VARIABLE log ERROR_VARIABLE log)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the second build in ${WORK} failed:\n${log}")
endif()
message(STATUS "second build in ${WORK}")
