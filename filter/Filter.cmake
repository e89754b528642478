# SPDX-License-Identifier: BSD-2-Clause-Patent
# The filter driver, UsbPolicyFilterDxe.efi, and the key derivation and
# decisions it shares with the shell tool's scan. Included by the UEFI build
# (the image, beside the policy driver) and by the host build (a library for
# the tests).
#
# USB_POLICY_FILTER_SCOPE is the scope of the controller and port questions
# the filter asks the policy, and of the device questions no answer scopes
# (see filter/UsbDecision.h): a build-time constant of the filter, 0 unless
# the platform sets it. USB_POLICY_FILTER_WITHOUT_POLICY (refuse, the
# default, or allow) is what the filter does while no record exists.
if(NOT USB_POLICY_FILTER_SCOPE MATCHES "^(0x[0-9a-fA-F]+|[0-9]+)$")
  message(FATAL_ERROR "USB_POLICY_FILTER_SCOPE must be a number, not '${USB_POLICY_FILTER_SCOPE}'")
endif()
math(EXPR filter_scope "${USB_POLICY_FILTER_SCOPE}" OUTPUT_FORMAT HEXADECIMAL)
if(filter_scope GREATER 0xFFFF)
  message(FATAL_ERROR "USB_POLICY_FILTER_SCOPE ${USB_POLICY_FILTER_SCOPE} does not fit GetDevicePolicy's 16-bit scope")
endif()
if(NOT USB_POLICY_FILTER_WITHOUT_POLICY MATCHES "^(refuse|allow)$")
  message(FATAL_ERROR "USB_POLICY_FILTER_WITHOUT_POLICY must be refuse or allow, not '${USB_POLICY_FILTER_WITHOUT_POLICY}'")
endif()
if(USB_POLICY_FILTER_WITHOUT_POLICY STREQUAL "refuse")
  set(filter_refuses 1)
else()
  set(filter_refuses 0)
endif()
set(USB_POLICY_FILTER_DEFINITIONS USB_POLICY_FILTER_SCOPE=${filter_scope}
    USB_POLICY_FILTER_REFUSE_WITHOUT_POLICY=${filter_refuses})
# The key derivation, the decisions, their verdicts and the host
# controllers' port ranges: the tool builds them in too.
set(USB_POLICY_FILTER_SOURCES ${USB_POLICY_ROOT}/filter/UsbKeys.cpp ${USB_POLICY_ROOT}/filter/UsbDecision.cpp
    ${USB_POLICY_ROOT}/filter/Verdicts.cpp ${USB_POLICY_ROOT}/filter/HostPorts.cpp)
# The decision log: the filter's own (the tool reads the format, not this).
set(USB_POLICY_DECISION_LOG_SOURCE ${USB_POLICY_ROOT}/filter/DecisionLog.cpp)

if(USB_POLICY_UEFI_TARGET)
  usb_policy_uefi_objects(usb_policy_filter_uefi
      SOURCES ${USB_POLICY_FILTER_SOURCES} ${USB_POLICY_DECISION_LOG_SOURCE} ${USB_POLICY_ROOT}/filter/FilterDriver.cpp
      DEFINITIONS ${USB_POLICY_FILTER_DEFINITIONS})
  # The firmware's stack is small, and the driver binding runs inside
  # ConnectController: no frame above 512 bytes, as for the policy driver.
  target_compile_options(usb_policy_filter_uefi PRIVATE -Wframe-larger-than=512)
  usb_policy_efi_image(UsbPolicyFilterDxe SUBSYSTEM efi_boot_service_driver ENTRY UsbPolicyFilterEntryPoint
      LIBRARIES usb_policy_filter_uefi)
  # Like the policy driver's: nothing undefined, no static constructors.
  add_custom_target(check_filter_objects ALL
    COMMAND ${CMAKE_COMMAND}
            "-DOBJECTS=$<JOIN:$<TARGET_OBJECTS:usb_policy_filter_uefi>;$<TARGET_OBJECTS:usb_policy_guids_uefi>,|>"
            -P ${USB_POLICY_ROOT}/cmake/CheckFreestandingObjects.cmake
    DEPENDS usb_policy_filter_uefi usb_policy_guids_uefi
    VERBATIM)
else()
  add_library(usb_policy_filter STATIC ${USB_POLICY_FILTER_SOURCES} ${USB_POLICY_DECISION_LOG_SOURCE}
                                       ${USB_POLICY_ROOT}/filter/FilterDriver.cpp)
  target_include_directories(usb_policy_filter PUBLIC ${USB_POLICY_ROOT} ${USB_POLICY_ROOT}/include)
  target_compile_definitions(usb_policy_filter PUBLIC ${USB_POLICY_FILTER_DEFINITIONS})
  target_compile_options(usb_policy_filter PRIVATE ${USB_POLICY_WARNINGS})
  target_link_libraries(usb_policy_filter PUBLIC usb_policy_guids)
endif()
