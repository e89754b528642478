# SPDX-License-Identifier: BSD-2-Clause-Patent
# Builds the driver image again in a fresh tree, with the same build-time
# configuration, and compares the bytes.
#   cmake -DSOURCE=<tree> -DIMAGE=<built image> -DWORK=<scratch dir>
#         -DTABLES=<tables file> -DHOOKS=<hooks file> -DCOMBINE=<0|1> -P CheckReproducible.cmake
file(REMOVE_RECURSE ${WORK})
include(${CMAKE_CURRENT_LIST_DIR}/SecondBuild.cmake)
usb_policy_second_build(${WORK} UsbPolicyDxe)
file(SHA256 ${IMAGE} first)
file(SHA256 ${WORK}/UsbPolicyDxe.efi second)
if(NOT first STREQUAL second)
  message(FATAL_ERROR "two builds of the same sources differ:\n  ${IMAGE}: ${first}\n  ${WORK}/UsbPolicyDxe.efi: ${second}")
endif()
message(STATUS "reproducible: ${first}")
file(REMOVE_RECURSE ${WORK})
