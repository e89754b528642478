# SPDX-License-Identifier: BSD-2-Clause-Patent
# The release archive is reproducible: built from the build tree it releases
# and from the second build (SecondBuild.cmake) of the same sources for the
# same board in another folder, it has the same bytes. (The same source
# folder: clang names each source's anonymous namespace, in the map and the
# symbol file, after a hash of the source's path. The images and program
# databases do not depend on it.)
#   cmake -DSOURCE=<tree> -DBUILD=<build tree> -DSECOND=<second build tree> -DWORK=<scratch folder>
#         -P CheckRelease.cmake
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE ${WORK})
execute_process(COMMAND ${SOURCE}/scripts/release.sh --no-build --build-dir ${BUILD} --out ${WORK}/first
                RESULT_VARIABLE rc OUTPUT_VARIABLE first_log ERROR_VARIABLE first_log)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the release of ${BUILD} failed:\n${first_log}")
endif()

execute_process(COMMAND ${SOURCE}/scripts/release.sh --no-build --build-dir ${SECOND} --out ${WORK}/second
                RESULT_VARIABLE rc OUTPUT_VARIABLE second_log ERROR_VARIABLE second_log)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the release of the second build failed:\n${second_log}")
endif()

file(GLOB first ${WORK}/first/*.tar.gz)
file(GLOB second ${WORK}/second/*.tar.gz)
list(LENGTH first count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "expected one archive in ${WORK}/first, found: ${first}")
endif()
file(SHA256 ${first} first_hash)
file(SHA256 ${second} second_hash)
if(NOT first_hash STREQUAL second_hash)
  message(FATAL_ERROR "two builds of the same sources give different archives:\n  ${first}: ${first_hash}\n"
                      "  ${second}: ${second_hash}\n(compare their contents with diffoscope or tar -xf and cmp)")
endif()
file(READ ${first}.sha256 listed)
string(FIND "${listed}" "${first_hash}" at)
if(at EQUAL -1)
  message(FATAL_ERROR "the checksum file does not hold the archive's SHA-256")
endif()
message(STATUS "release reproducible: ${first_hash}")
file(REMOVE_RECURSE ${WORK})
