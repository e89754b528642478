# SPDX-License-Identifier: BSD-2-Clause-Patent
# format.check judges the files git tracks: in a scratch repository with the
# project's .clang-format, an untracked badly formatted board leaves it
# passing, and the same board tracked makes it fail.
#   cmake -DROOT=<tree> -DWORK=<scratch folder> -P CheckFormatUntracked.cmake
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/boards)
file(COPY ${ROOT}/.clang-format DESTINATION ${WORK})
file(WRITE ${WORK}/Tracked.h "#pragma once\n")
file(WRITE ${WORK}/boards/MyBoard.h "#pragma once\nstruct   UsbPolicyBoard{};\n")
function(run)
  execute_process(COMMAND git ${ARGV} WORKING_DIRECTORY ${WORK} RESULT_VARIABLE failed OUTPUT_QUIET ERROR_QUIET)
  if(failed)
    message(FATAL_ERROR "git ${ARGV} failed in ${WORK}")
  endif()
endfunction()
run(init -q)
run(add .clang-format Tracked.h)
execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE=${WORK} -P ${ROOT}/cmake/CheckFormat.cmake RESULT_VARIABLE failed
                OUTPUT_VARIABLE log ERROR_VARIABLE log)
if(failed)
  message(FATAL_ERROR "an untracked board made the format check fail:\n${log}")
endif()
run(add boards/MyBoard.h)
execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE=${WORK} -P ${ROOT}/cmake/CheckFormat.cmake RESULT_VARIABLE failed
                OUTPUT_QUIET ERROR_QUIET)
if(NOT failed)
  message(FATAL_ERROR "the format check passed a tracked file that is not formatted")
endif()
file(REMOVE_RECURSE ${WORK})
