# SPDX-License-Identifier: BSD-2-Clause-Patent
# Every script's command line: --help prints its usage (no comment marks)
# and exits 0 without doing anything else; an unknown option, and an option
# whose value is missing, are refused with one line on standard error and
# status 2, before the script does anything. The scripts are found as the
# project keeps them: scripts/*.sh (but the sourced lib.sh),
# tests/*/*.sh and .ci/run.
#   cmake -DSOURCE=<tree> -P CheckScripts.cmake
file(GLOB scripts RELATIVE ${SOURCE} ${SOURCE}/scripts/*.sh ${SOURCE}/tests/*/*.sh ${SOURCE}/.ci/run)
list(REMOVE_ITEM scripts scripts/lib.sh)
# Options that take a value, as "<script>|<option>".
set(value_options "scripts/run.sh|--build-dir" "scripts/release.sh|--build-dir" "scripts/release.sh|--out"
    "scripts/platform.sh|--profile" "scripts/platform.sh|--package" "scripts/platform.sh|--test-package"
    "scripts/platform.sh|--out" "scripts/platform.sh|--jobs")

set(failures "")
# Runs SCRIPT with the arguments that follow, in a scratch folder so that a
# script which ignored them could write nothing into the tree, and bounded
# in time in case it went on to do its work.
function(run_script script)
  set(scratch ${CMAKE_CURRENT_BINARY_DIR}/check-scripts-scratch)
  file(MAKE_DIRECTORY ${scratch})
  execute_process(COMMAND ${SOURCE}/${script} ${ARGN} WORKING_DIRECTORY ${scratch} TIMEOUT 30
                  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
  file(REMOVE_RECURSE ${scratch})
  set(status "${status}" PARENT_SCOPE)
  set(output "${output}" PARENT_SCOPE)
  set(errors "${errors}" PARENT_SCOPE)
endfunction()

# Fails unless the run was refused: status 2, nothing on standard output,
# one line on standard error.
function(expect_refusal script what)
  string(REGEX MATCHALL "\n" newlines "${errors}")
  list(LENGTH newlines lines)
  if(NOT status STREQUAL "2" OR NOT output STREQUAL "" OR NOT lines EQUAL 1)
    string(APPEND failures "${script} ${what}: status '${status}', ${lines} line(s) on stderr "
                           "(wanted status 2 and one line): ${errors}${output}\n")
    set(failures "${failures}" PARENT_SCOPE)
  endif()
endfunction()

foreach(script IN LISTS scripts)
  run_script(${script} --help)
  if(NOT status STREQUAL "0" OR output STREQUAL "" OR NOT errors STREQUAL "" OR output MATCHES "(^|\n)#")
    string(APPEND failures "${script} --help: status '${status}', or no usage on stdout, or comment marks, "
                           "or output on stderr: ${errors}\n")
  endif()
  run_script(${script} --no-such-option)
  expect_refusal(${script} --no-such-option)
endforeach()

foreach(entry IN LISTS value_options)
  string(REPLACE "|" ";" parts "${entry}")
  list(GET parts 0 script)
  list(GET parts 1 option)
  list(FIND scripts ${script} known)
  if(known EQUAL -1)
    string(APPEND failures "${script}: no such script\n")
    continue()
  endif()
  run_script(${script} ${option})
  expect_refusal(${script} "${option} (no value)")
  if(NOT errors MATCHES "${option}")
    string(APPEND failures "${script} ${option} (no value): the message does not name the option: ${errors}\n")
  endif()
endforeach()

if(failures)
  message(FATAL_ERROR "script command lines:\n${failures}")
endif()
list(LENGTH scripts count)
message(STATUS "${count} scripts: --help, unknown options and missing values as they should be")
