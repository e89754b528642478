# SPDX-License-Identifier: BSD-2-Clause-Patent
# The sources are formatted as .clang-format says (clang-format 14): the
# files git tracks, and no other. A board kept in the tree untracked (as an
# integrator keeps one) is the integrator's file, not one of ours.
#   cmake -DSOURCE=<tree> -P CheckFormat.cmake
cmake_minimum_required(VERSION 3.25)
find_program(CLANG_FORMAT clang-format REQUIRED)
execute_process(COMMAND git -C ${SOURCE} ls-files --cached -- *.c *.cpp *.h
                OUTPUT_VARIABLE files RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cannot list the sources of ${SOURCE} (this check needs a git checkout)")
endif()
string(REPLACE "\n" ";" files "${files}")
list(FILTER files EXCLUDE REGEX "^$")
set(paths "")
foreach(file IN LISTS files)
  if(EXISTS ${SOURCE}/${file})
    list(APPEND paths ${SOURCE}/${file})
  endif()
endforeach()
execute_process(COMMAND ${CLANG_FORMAT} --dry-run --Werror ${paths} RESULT_VARIABLE rc ERROR_VARIABLE report)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "not formatted as .clang-format says (run clang-format -i on the files named):\n${report}")
endif()
list(LENGTH paths count)
message(STATUS "${count} sources formatted")
