# SPDX-License-Identifier: BSD-2-Clause-Patent
# Boards written as policy sources (.toml): the configuration compiles one
# into its board header before anything needs the header, so that every
# product follows from it as from a header board.
#
# usb_policy_board_header(<board file> <variable>)
# Sets <variable> to the header the build includes for the board: the file
# itself for a C++ header; for a source, the header usbpolicy-board compiles
# it into, <build tree>/generated/board/<hash of the source's path>/<board>.h
# (under generated/, which the debug information records relative to the
# tree, so that two builds of the same source give the same bytes). The lint
# runs with the compilation: an error stops the configuration with its line
# and reason, warnings are printed. An edited source configures again.
#
# The compiler is a host program. The UEFI tree has only the cross compiler,
# and the host tree has built nothing yet when it is configured, so it is
# built here, once per tree, as a project of its own with the host's C++
# compiler (in <build tree>/board-compiler); a tree given
# USB_POLICY_BOARD_COMPILER (the host tree passes its own to its UEFI tree)
# uses that one.
include_guard(GLOBAL)

set(USB_POLICY_BOARD_COMPILER "" CACHE FILEPATH
    "usbpolicy-board to compile policy sources with (empty: build one in this tree)")

function(usb_policy_board_compiler VARIABLE)
  if(USB_POLICY_BOARD_COMPILER)
    if(NOT EXISTS ${USB_POLICY_BOARD_COMPILER})
      message(FATAL_ERROR "USB_POLICY_BOARD_COMPILER: no such program: ${USB_POLICY_BOARD_COMPILER}")
    endif()
    # A rebuilt compiler may write another header: configure again then.
    set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${USB_POLICY_BOARD_COMPILER})
    set_property(GLOBAL PROPERTY USB_POLICY_BOARD_COMPILER_PROGRAM ${USB_POLICY_BOARD_COMPILER})
    set(${VARIABLE} ${USB_POLICY_BOARD_COMPILER} PARENT_SCOPE)
    return()
  endif()
  set(folder ${CMAKE_BINARY_DIR}/board-compiler)
  # This tree's C++ compiler builds it for the host: in the UEFI tree that
  # is clang, whose target flags stay with the toolchain file.
  set(compiler ${CMAKE_CXX_COMPILER})
  if(NOT EXISTS ${folder}/CMakeCache.txt)
    execute_process(COMMAND ${CMAKE_COMMAND} -S ${USB_POLICY_ROOT}/tools/board -B ${folder} -G ${CMAKE_GENERATOR}
                            -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=${compiler}
                            -DUSB_POLICY_VERSION=${PROJECT_VERSION}
                    RESULT_VARIABLE failed OUTPUT_VARIABLE log ERROR_VARIABLE log)
    if(failed)
      file(REMOVE_RECURSE ${folder})
      message(FATAL_ERROR "configuring the policy source compiler in ${folder} failed (it needs Debian's "
                          "libtomlplusplus-dev):\n${log}")
    endif()
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${folder} RESULT_VARIABLE failed OUTPUT_VARIABLE log
                  ERROR_VARIABLE log)
  if(failed)
    message(FATAL_ERROR "building the policy source compiler in ${folder} failed:\n${log}")
  endif()
  # Its sources change what it writes: the configuration runs again then.
  file(GLOB sources ${USB_POLICY_ROOT}/tools/board/*.cpp ${USB_POLICY_ROOT}/tools/board/*.h
       ${USB_POLICY_ROOT}/tools/lint/TableLint.*)
  set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${sources})
  set_property(GLOBAL PROPERTY USB_POLICY_BOARD_COMPILER_PROGRAM ${folder}/usbpolicy-board)
  set(${VARIABLE} ${folder}/usbpolicy-board PARENT_SCOPE)
endfunction()

function(usb_policy_board_header BOARD VARIABLE)
  cmake_path(ABSOLUTE_PATH BOARD NORMALIZE)
  cmake_path(GET BOARD EXTENSION LAST_ONLY extension)
  if(NOT extension STREQUAL ".toml")
    set(${VARIABLE} ${BOARD} PARENT_SCOPE)
    return()
  endif()
  if(NOT EXISTS ${BOARD})
    message(FATAL_ERROR "no such board file: ${BOARD}")
  endif()
  # Once per source and configuration run: several configurations may
  # build the same board.
  string(SHA1 hash "${BOARD}")
  string(SUBSTRING ${hash} 0 12 hash)
  get_property(known GLOBAL PROPERTY USB_POLICY_BOARD_HEADER_${hash})
  if(known)
    set(${VARIABLE} ${known} PARENT_SCOPE)
    return()
  endif()
  usb_policy_board_compiler(compiler)
  set(folder ${CMAKE_BINARY_DIR}/generated/board/${hash})
  file(MAKE_DIRECTORY ${folder})
  set(scope 0)
  if(DEFINED USB_POLICY_FILTER_SCOPE)
    set(scope ${USB_POLICY_FILTER_SCOPE})
  endif()
  # Lint findings are errors where table lint findings are.
  set(werror "")
  if(USB_POLICY_LINT_AS_ERRORS)
    set(werror --werror)
  endif()
  execute_process(COMMAND ${compiler} compile ${BOARD} --into ${folder} --filter-scope ${scope} ${werror}
                  RESULT_VARIABLE failed OUTPUT_VARIABLE header ERROR_VARIABLE findings
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${BOARD})
  if(failed)
    message(FATAL_ERROR "the policy source ${BOARD} does not compile:\n${findings}")
  endif()
  if(findings)
    message(WARNING "the policy source's lint:\n${findings}")
  endif()
  set_property(GLOBAL PROPERTY USB_POLICY_BOARD_HEADER_${hash} ${header})
  set(${VARIABLE} ${header} PARENT_SCOPE)
endfunction()
