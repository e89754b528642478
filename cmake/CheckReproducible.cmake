# Builds the driver image again in a fresh tree, with the same build-time
# configuration, and compares the bytes.
#   cmake -DSOURCE=<tree> -DIMAGE=<built image> -DWORK=<scratch dir>
#         -DTABLES=<tables file> -DHOOKS=<hooks file> -DCOMBINE=<0|1> -P CheckReproducible.cmake
file(REMOVE_RECURSE ${WORK})
execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${SOURCE} -B ${WORK} -G Ninja
          -DCMAKE_TOOLCHAIN_FILE=${SOURCE}/cmake/UefiToolchain.cmake -DCMAKE_BUILD_TYPE=Release
          -DUSB_POLICY_TABLES=${TABLES} -DUSB_POLICY_HOOKS=${HOOKS} -DUSB_POLICY_COMBINE_SUB_OPTION=${COMBINE}
  RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "configuring the second build failed")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${WORK} --target UsbPolicyDxe RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the second build failed")
endif()
file(SHA256 ${IMAGE} first)
file(SHA256 ${WORK}/UsbPolicyDxe.efi second)
if(NOT first STREQUAL second)
  message(FATAL_ERROR "two builds of the same sources differ:\n  ${IMAGE}: ${first}\n  ${WORK}/UsbPolicyDxe.efi: ${second}")
endif()
message(STATUS "reproducible: ${first}")
file(REMOVE_RECURSE ${WORK})
