# UEFI target build: the policy service and driver compiled freestanding.
usb_policy_configuration(usb_policy_uefi)

# The policy objects must stand alone: nothing undefined (no runtime), no
# static constructors, the built-in tables read-only.
add_custom_target(check_policy_objects ALL
  COMMAND ${CMAKE_COMMAND} "-DOBJECTS=$<JOIN:$<TARGET_OBJECTS:usb_policy_uefi>,|>"
          -P ${CMAKE_CURRENT_LIST_DIR}/CheckFreestandingObjects.cmake
  DEPENDS usb_policy_uefi
  COMMAND_EXPAND_LISTS
  VERBATIM)
