# SPDX-License-Identifier: BSD-2-Clause-Patent
# Warnings on and treated as errors in every build of our sources.
set(USB_POLICY_WARNINGS -Wall -Wextra -Wpedantic -Werror -Wshadow -Wcast-qual -Wmissing-declarations)
set(USB_POLICY_C_WARNINGS -Wall -Wextra -Wpedantic -Werror -Wshadow)
# GCC 12 at -O3 (CMake's Release) reports -Wrestrict and -Wstringop-overflow
# inside libstdc++'s own inlined std::string and std::vector code, for
# copies that cannot overlap or overflow (false positives of that release,
# fixed in later ones). They stay warnings there, not errors, so that a
# Release build with Debian 12's compiler builds; every other warning is
# still an error.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12
   AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  list(APPEND USB_POLICY_WARNINGS -Wno-error=restrict -Wno-error=stringop-overflow)
endif()
