# SPDX-License-Identifier: BSD-2-Clause-Patent
# A board from a real scan, as docs/integrating.md walks an integrator
# through it: the shell saves usbpolicy -sfo scan of the allow-list machine
# (run-usb-cases.sh scan), usbpolicy-board generates a starting source from
# it, which must lint clean, and a UEFI tree configured for that source
# builds its driver, whose tables the inspector reads back. Leaves in OUT:
# scan.txt, QemuScanned.toml, UsbPolicyDxe.efi and UsbPolicyPkg (the staged
# package with that driver in place of the configured one), for the boots
# that check what the source decides.
#   cmake -DROOT=<tree> -DUEFI=<uefi build folder> -DCOMPILER=<usbpolicy-board>
#         -DINSPECT=<usbpolicy-inspect> -DSCOPE=<filter scope> -DGENERATOR=<CMake generator>
#         -DOUT=<folder> -P AllowListFromScan.cmake
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE ${OUT})
file(MAKE_DIRECTORY ${OUT})

execute_process(COMMAND ${ROOT}/tests/firmware/run-usb-cases.sh ${UEFI} scan ${OUT} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the scan boot failed")
endif()

set(source ${OUT}/QemuScanned.toml)
execute_process(COMMAND ${COMPILER} generate ${OUT}/scan.txt --board QemuScanned -o ${source}
                RESULT_VARIABLE rc OUTPUT_VARIABLE log ERROR_VARIABLE log)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "usbpolicy-board generate failed (${rc}):\n${log}")
endif()
file(READ ${source} text)
message(STATUS "the source generated from the scan:\n${text}")
# What the generator writes passes its own lint, warnings included.
execute_process(COMMAND ${COMPILER} lint --werror --filter-scope ${SCOPE} ${source}
                RESULT_VARIABLE rc OUTPUT_VARIABLE log ERROR_VARIABLE log)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the generated source does not lint clean (${rc}):\n${log}")
endif()

# Built as any source board is: -DUSB_POLICY_BOARD=<source>.
execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${ROOT} -B ${OUT}/uefi -G ${GENERATOR}
          -DCMAKE_TOOLCHAIN_FILE=${ROOT}/cmake/UefiToolchain.cmake -DCMAKE_BUILD_TYPE=Release
          -DUSB_POLICY_BOARD=${source} -DUSB_POLICY_BOARD_COMPILER=${COMPILER} -DUSB_POLICY_FILTER_SCOPE=${SCOPE}
  RESULT_VARIABLE rc OUTPUT_VARIABLE log ERROR_VARIABLE log)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "configuring a build for the generated source failed:\n${log}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${OUT}/uefi --target UsbPolicyDxe
                RESULT_VARIABLE rc OUTPUT_VARIABLE log ERROR_VARIABLE log)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "building the generated source's driver failed:\n${log}")
endif()
file(COPY_FILE ${OUT}/uefi/UsbPolicyDxe.efi ${OUT}/UsbPolicyDxe.efi)

# The image is the generated board's, and its tables read back.
execute_process(COMMAND ${INSPECT} --quiet -sfo dump ${OUT}/UsbPolicyDxe.efi
                RESULT_VARIABLE rc OUTPUT_VARIABLE dump ERROR_VARIABLE error)
if(NOT rc EQUAL 0 OR NOT dump MATCHES "\nConfiguration,\"QemuScanned\"")
  message(FATAL_ERROR "the inspector does not read board QemuScanned out of the image (${rc}):\n${dump}${error}")
endif()
message(STATUS "its tables, read out of the image:\n${dump}")

file(COPY ${UEFI}/edk2/UsbPolicyPkg DESTINATION ${OUT})
file(COPY_FILE ${OUT}/UsbPolicyDxe.efi ${OUT}/UsbPolicyPkg/UsbPolicyDxe/UsbPolicyDxe.efi)
