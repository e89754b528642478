# SPDX-License-Identifier: BSD-2-Clause-Patent
# Authoring a board from the release archive alone: the archive of BUILD is
# unpacked; every relative link of its docs resolves inside it; the docs'
# sample source is written out, released with the archive's own
# scripts/release.sh (which builds the board's UEFI tree and its compiler),
# linted with that compiler, and its image read by an inspector built from
# the archive's sources. release.sh --build-dir on a folder with no tree is
# an error.
#   cmake -DROOT=<tree> -DBUILD=<UEFI build tree> -DWORK=<scratch folder> -P CheckReleaseAuthoring.cmake
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/empty)

function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE failed OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(failed)
    message(FATAL_ERROR "${what} failed:\n${out}")
  endif()
  set(output "${out}" PARENT_SCOPE)
endfunction()

execute_process(COMMAND ${ROOT}/scripts/release.sh --no-build --build-dir ${WORK}/empty
                RESULT_VARIABLE failed OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT failed OR NOT out MATCHES "holds no build tree")
  message(FATAL_ERROR "release.sh --build-dir on a folder without a tree did not refuse it:\n${out}")
endif()

run("the release of ${BUILD}" ${ROOT}/scripts/release.sh --no-build --build-dir ${BUILD} --out ${WORK}/release)
file(GLOB archive ${WORK}/release/*.tar.gz)
file(MAKE_DIRECTORY ${WORK}/unpacked)
run("unpacking ${archive}" ${CMAKE_COMMAND} -E chdir ${WORK}/unpacked ${CMAKE_COMMAND} -E tar xzf ${archive})
file(GLOB top LIST_DIRECTORIES true ${WORK}/unpacked/*)
set(source ${top}/source)

# Every relative link of every Markdown file resolves inside the archive.
file(GLOB_RECURSE documents ${top}/*.md)
set(broken "")
foreach(document IN LISTS documents)
  file(READ ${document} text)
  cmake_path(GET document PARENT_PATH folder)
  string(REGEX MATCHALL "\\]\\([^)]+\\)" links "${text}")
  # Without the brackets, which a CMake list would read as its own.
  string(REPLACE "](" "" links "${links}")
  foreach(link IN LISTS links)
    string(REGEX REPLACE "^([^)#]*).*\\)$" "\\1" target "${link}")
    if(target STREQUAL "" OR target MATCHES "^[a-z]+:")
      continue()
    endif()
    set(path ${folder}/${target})
    cmake_path(NORMAL_PATH path)
    cmake_path(IS_PREFIX top ${path} inside)
    if(NOT inside OR NOT EXISTS ${path})
      file(RELATIVE_PATH shown ${top} ${document})
      string(APPEND broken "\n  ${shown}: ${target}")
    endif()
  endforeach()
endforeach()
if(broken)
  message(FATAL_ERROR "links of the released docs that leave the archive or lead nowhere:${broken}")
endif()

# The integrator's source: the docs' sample, as they show it.
file(STRINGS ${source}/docs/integrating.md lines)
set(sample "")
set(in "")
foreach(line IN LISTS lines)
  if(line STREQUAL "```toml" AND sample STREQUAL "")
    set(in ON)
  elseif(in AND line STREQUAL "```")
    break()
  elseif(in)
    string(APPEND sample "${line}\n")
  endif()
endforeach()
if(NOT sample MATCHES "^board = \"([A-Za-z0-9_-]+)\"")
  message(FATAL_ERROR "the released docs/integrating.md shows no sample source first")
endif()
set(board ${CMAKE_MATCH_1})
file(WRITE ${WORK}/${board}.toml "${sample}")

run("releasing board ${board} from the archive" ${source}/scripts/release.sh --board ${WORK}/${board}.toml
    --build-dir ${WORK}/build-board --out ${WORK}/board-release)
file(GLOB released ${WORK}/board-release/UsbPolicy-*-${board}.tar.gz)
if(NOT released)
  message(FATAL_ERROR "releasing board ${board} from the archive gave no UsbPolicy-*-${board}.tar.gz:\n${output}")
endif()
run("linting ${board}.toml" ${WORK}/build-board/uefi/board-compiler/usbpolicy-board lint ${WORK}/${board}.toml)
if(NOT output MATCHES "board ${board}: 0 errors")
  message(FATAL_ERROR "unexpected lint of ${board}.toml:\n${output}")
endif()

# The inspector, from the archive's sources alone, reads the board's image.
run("configuring the archive's host tree" ${CMAKE_COMMAND} -S ${source} -B ${WORK}/host -G Ninja
    -DCMAKE_BUILD_TYPE=Release -DUSB_POLICY_BUILD_UEFI=OFF)
run("building the archive's inspector" ${CMAKE_COMMAND} --build ${WORK}/host --target usbpolicy-inspect)
run("inspecting ${board}'s image" ${WORK}/host/tools/inspect/usbpolicy-inspect --quiet dump
    ${WORK}/build-board/uefi/UsbPolicyDxe.efi)
if(NOT output MATCHES "board ${board}" OR NOT output MATCHES "ControllerId 0x00A0  Scope \\*  PortPath 04 FF FF FF FF FF  Value 0x00")
  message(FATAL_ERROR "the inspector's dump of ${board}'s image does not show its tables:\n${output}")
endif()
message(STATUS "board ${board} authored, released, linted and inspected from ${archive}")
file(REMOVE_RECURSE ${WORK})
