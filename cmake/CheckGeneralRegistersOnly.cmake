# SPDX-License-Identifier: BSD-2-Clause-Patent
# Fails when any instruction of any EFI image under FOLDER uses a SIMD or
# floating-point register (xmm, ymm, zmm, mm, st) or is an x87, MMX or SSE
# state instruction. Firmware may leave SSE off (CR4.OSFXSR clear), and there
# the first such instruction raises #UD.
#   cmake -DFOLDER=<UEFI build tree> -P CheckGeneralRegistersOnly.cmake
cmake_minimum_required(VERSION 3.25)
find_program(OBJDUMP llvm-objdump REQUIRED)
file(GLOB_RECURSE images ${FOLDER}/*.efi)
if(NOT images)
  message(FATAL_ERROR "no EFI image under ${FOLDER}")
endif()

# A line of the disassembly is "<offset>:<tab><mnemonic><tab><operands>".
# Every mnemonic that starts with f is an x87 instruction (or fxsave and
# fxrstor, which save that state); emms, ldmxcsr and stmxcsr touch MMX and
# SSE state.
set(register "%([xyz]?mm[0-9]+|st[\\(\n,])")
set(mnemonic "\t(f[a-z0-9]*|emms|v?ldmxcsr|v?stmxcsr)[\t\n]")
set(failures "")
foreach(image IN LISTS images)
  execute_process(COMMAND ${OBJDUMP} --disassemble --no-show-raw-insn ${image}
                  OUTPUT_VARIABLE listing RESULT_VARIABLE rc ERROR_VARIABLE error)
  if(NOT rc EQUAL 0)
    string(APPEND failures "${image}: llvm-objdump failed: ${error}\n")
    continue()
  endif()
  string(REGEX MATCHALL "[^\n]*(${register}|${mnemonic})[^\n]*" found "${listing}")
  list(LENGTH found count)
  if(count GREATER 0)
    list(SUBLIST found 0 3 first)
    list(JOIN first "\n    " first)
    file(RELATIVE_PATH name ${FOLDER} ${image})
    string(APPEND failures "${name}: ${count} instructions with SIMD or x87 state, such as\n    ${first}\n")
  endif()
endforeach()
if(failures)
  message(FATAL_ERROR "${failures}")
endif()
list(LENGTH images count)
message(STATUS "${count} images use general-purpose registers only")
