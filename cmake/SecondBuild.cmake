# SPDX-License-Identifier: BSD-2-Clause-Patent
# Included by the reproducibility checks: builds targets again in a fresh
# UEFI build tree from SOURCE, with the build-time configuration TABLES,
# HOOKS and COMBINE, and stops the check if that fails.
function(usb_policy_second_build dir)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -S ${SOURCE} -B ${dir} -G Ninja
            -DCMAKE_TOOLCHAIN_FILE=${SOURCE}/cmake/UefiToolchain.cmake -DCMAKE_BUILD_TYPE=Release
            -DUSB_POLICY_TABLES=${TABLES} -DUSB_POLICY_HOOKS=${HOOKS} -DUSB_POLICY_COMBINE_SUB_OPTION=${COMBINE}
    RESULT_VARIABLE rc OUTPUT_VARIABLE log ERROR_VARIABLE log)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "configuring the second build in ${dir} failed:\n${log}")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${dir} --target ${ARGN}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE log ERROR_VARIABLE log)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "the second build in ${dir} failed:\n${log}")
  endif()
endfunction()
