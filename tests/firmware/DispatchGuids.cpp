// SPDX-License-Identifier: BSD-2-Clause-Patent
// The GUIDs that only the dispatch test's firmware uses, each defined once,
// in the form of uefi/Guids.cpp: the build reads the dependency expressions'
// GUIDs from both (cmake/Edk2Guids.cmake).
#include "tests/firmware/DispatchMarker.h"

extern "C" {
EFI_GUID gDispatchMarkerProtocolGuid = DISPATCH_MARKER_PROTOCOL_GUID;
}
