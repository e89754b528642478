# SPDX-License-Identifier: BSD-2-Clause-Patent
# The driver image of the second build (SecondBuild.cmake) has the same bytes
# as the one built.
#   cmake -DIMAGE=<built image> -DSECOND=<second build tree> -P CheckReproducible.cmake
cmake_minimum_required(VERSION 3.25)
file(SHA256 ${IMAGE} first)
file(SHA256 ${SECOND}/UsbPolicyDxe.efi second)
if(NOT first STREQUAL second)
  message(FATAL_ERROR "two builds of the same sources differ:\n  ${IMAGE}: ${first}\n  ${SECOND}/UsbPolicyDxe.efi: ${second}")
endif()
message(STATUS "reproducible: ${first}")
