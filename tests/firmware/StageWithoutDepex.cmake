# SPDX-License-Identifier: BSD-2-Clause-Patent
# Copies the staged UsbPolicyPkg without the policy driver's dependency
# expression: no DXE_DEPEX line in UsbPolicyDxe.inf's [Binaries] and no
# UsbPolicyDxe.depex, as if an integrator had lost them. The dispatch test's
# negative control boots a platform built with this copy.
#   cmake -DSTAGED=<staged package> -DOUTPUT=<copy> -P StageWithoutDepex.cmake
file(REMOVE_RECURSE ${OUTPUT})
file(COPY ${STAGED}/ DESTINATION ${OUTPUT})
set(inf ${OUTPUT}/UsbPolicyDxe/UsbPolicyDxe.inf)
file(READ ${inf} text)
string(REGEX REPLACE "\n[ \t]*DXE_DEPEX\\|[^\n]*" "" stripped "${text}")
if(stripped STREQUAL text)
  message(FATAL_ERROR "${STAGED}/UsbPolicyDxe/UsbPolicyDxe.inf lists no DXE_DEPEX file")
endif()
file(WRITE ${inf} "${stripped}")
file(REMOVE ${OUTPUT}/UsbPolicyDxe/UsbPolicyDxe.depex)
