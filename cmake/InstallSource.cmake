# SPDX-License-Identifier: BSD-2-Clause-Patent
# Installs the project's sources into <prefix>/source, so that a release
# holds what a board needs: the board mechanism, the policy source compiler
# and its lint, the tools, the docs and the build itself. The files are
# those git tracks or, in a tree unpacked from a release (which has no git
# history), those its MANIFEST lists; source/MANIFEST lists them again.
# Run by cmake --install (see Install.cmake) with ROOT set.
# An install script runs with the old policies: a list keeps its empty
# elements only under the new one.
cmake_policy(PUSH)
cmake_policy(SET CMP0007 NEW)
if(EXISTS ${ROOT}/.git)
  execute_process(COMMAND git -C ${ROOT} ls-files RESULT_VARIABLE failed OUTPUT_VARIABLE listed)
  if(failed)
    message(FATAL_ERROR "cannot list the sources of ${ROOT}")
  endif()
  string(REPLACE "\n" ";" files "${listed}")
elseif(EXISTS ${ROOT}/MANIFEST)
  file(STRINGS ${ROOT}/MANIFEST files)
else()
  message(FATAL_ERROR "${ROOT} is neither a git checkout nor a tree from a release (no MANIFEST)")
endif()
list(FILTER files EXCLUDE REGEX "^(MANIFEST)?$")
list(SORT files)
set(destination "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/source")
set(kept "")
foreach(file IN LISTS files)
  # A file deleted but not yet committed is no source.
  if(NOT EXISTS ${ROOT}/${file})
    continue()
  endif()
  cmake_path(GET file PARENT_PATH folder)
  file(INSTALL ${ROOT}/${file} DESTINATION ${destination}/${folder} USE_SOURCE_PERMISSIONS MESSAGE_NEVER)
  string(APPEND kept "${file}\n")
endforeach()
file(WRITE ${destination}/MANIFEST "${kept}")
cmake_policy(POP)
