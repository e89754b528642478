# SPDX-License-Identifier: BSD-2-Clause-Patent
# A board's hooks cannot be misspelled. C++ cannot list a struct's members,
# so the build reads them from clang's AST of the board (clang is the UEFI
# build's compiler, so every tree has it): a member whose name ends in Hook,
# or is within two letters of a hook's name, and is none of the five hooks
# is an error naming it (it would compile and never be called). That each of the five has its operation's signature is
# checked in the language, by policy/Board.h.
#
# usb_policy_check_board_hooks(<configuration target> <board header>)
# Makes <configuration target> depend on the check of <board header>, with
# the target's compile definitions (a board may depend on them), which runs
# again whenever the board or a header it includes changes.
include_guard(GLOBAL)

if(USB_POLICY_UEFI_TARGET)
  set(USB_POLICY_CLANGXX ${CMAKE_CXX_COMPILER})
else()
  find_program(USB_POLICY_CLANGXX NAMES clang++ clang++-14 REQUIRED
               DOC "clang++, whose AST of a board lists its members for the hook check")
endif()

function(usb_policy_check_board_hooks TARGET BOARD)
  set(stamp ${CMAKE_CURRENT_BINARY_DIR}/${TARGET}.hooks)
  add_custom_command(OUTPUT ${stamp}
      COMMAND ${CMAKE_COMMAND} -DCLANGXX=${USB_POLICY_CLANGXX} -DROOT=${USB_POLICY_ROOT} -DBOARD=${BOARD}
              "-DDEFINITIONS=$<JOIN:$<TARGET_PROPERTY:${TARGET},COMPILE_DEFINITIONS>,|>"
              -DSTAMP=${stamp} -P ${USB_POLICY_ROOT}/cmake/CheckBoardHooks.cmake
      DEPENDS ${BOARD} ${USB_POLICY_ROOT}/cmake/CheckBoardHooks.cmake
      DEPFILE ${stamp}.d
      COMMENT "Checking the hooks of ${BOARD}"
      VERBATIM)
  add_custom_target(${TARGET}_hooks DEPENDS ${stamp})
  add_dependencies(${TARGET} ${TARGET}_hooks)
endfunction()
