// SPDX-License-Identifier: BSD-2-Clause-Patent
// Why the policy driver measures, and not the filter: the driver publishes
// the record and owns what is measured (the tables it publishes or took
// over, read at its own counts, the setup bytes, CombineSubOption, the
// board), it runs once at dispatch, before the boot manager starts
// anything, and its image alone lets a verifier predict the event. The
// filter's build-time settings belong to the same build and travel in this
// image's measurement block.
#include "driver/PolicyMeasure.h"

#include "driver/ServiceContext.h"
#include "policy/Board.h"
#include "policy/PolicyMeasurement.h"

#if !defined(USB_POLICY_MEASURED_FILTER_SCOPE) || !defined(USB_POLICY_MEASURED_FILTER_WITHOUT_POLICY) || \
    !defined(USB_POLICY_MEASURED_DRIVER_VERSION)
#error "the build names the filter's settings and the driver's version for the measurement"
#endif

extern "C" [[gnu::used]] alignas(8) const USB_POLICY_MEASUREMENT_BLOCK UsbPolicyMeasurementBlock = {
    .Signature = USB_POLICY_MEASUREMENT_BLOCK_SIGNATURE,
    .Size = sizeof(USB_POLICY_MEASUREMENT_BLOCK),
    .Revision = USB_POLICY_MEASUREMENT_BLOCK_REVISION,
    .MeasurementVersion = USB_POLICY_MEASUREMENT_VERSION,
    .FilterWithoutPolicy = USB_POLICY_MEASURED_FILTER_WITHOUT_POLICY,
    .Reserved = 0,
    .DriverVersion = USB_POLICY_MEASURED_DRIVER_VERSION,
    .FilterScope = USB_POLICY_MEASURED_FILTER_SCOPE,
    .Reserved1 = {},
};

MEASUREMENT_CONTEXT gMeasurementContext;

namespace {

using namespace UsbPolicy;

// The canonical form of this board's records, every table present: the
// largest it can be. Static, because the firmware's stack is small and the
// form's size depends on the board.
UINT8 gCanonicalForm[LargestCanonicalFormSize(TableCounts)];

// EFI_TCG2_EVENT with our event data after its header, byte-packed: the
// data lies at offset 18, so it is written aligned and copied in.
#pragma pack(push, 1)
struct MeasurementEvent {
  EFI_TCG2_EVENT Tcg;
  UINT8 Data[sizeof(USB_POLICY_MEASUREMENT_EVENT)];
};
#pragma pack(pop)
static_assert(sizeof(MeasurementEvent) == sizeof(EFI_TCG2_EVENT) + sizeof(USB_POLICY_MEASUREMENT_EVENT));

void Extend(EFI_TCG2_PROTOCOL *Tcg2) {
  MEASUREMENT_CONTEXT &Context = gMeasurementContext;
  const MeasuredPolicy Policy = PolicyOf(*Context.Record, UsbPolicyBoardDescriptor, UsbPolicyMeasurementBlock);
  const UINTN Size = WriteCanonicalForm(Policy, gCanonicalForm, sizeof gCanonicalForm);
  MeasurementEvent Event;
  Event.Tcg.Size = sizeof Event;
  Event.Tcg.Header.HeaderSize = sizeof(EFI_TCG2_EVENT_HEADER);
  Event.Tcg.Header.HeaderVersion = EFI_TCG2_EVENT_HEADER_VERSION;
  Event.Tcg.Header.PCRIndex = USB_POLICY_MEASUREMENT_PCR;
  Event.Tcg.Header.EventType = EV_PLATFORM_CONFIG_FLAGS;
  USB_POLICY_MEASUREMENT_EVENT Data;
  WriteMeasurementEvent(Policy, static_cast<UINT32>(Size), Data);
  const UINT8 *DataBytes = reinterpret_cast<const UINT8 *>(&Data);
  for (UINTN Index = 0; Index < sizeof Data; ++Index)
    Event.Data[Index] = DataBytes[Index];
  // The firmware hashes the canonical form for every active bank: the
  // image needs no hash code of its own.
  const EFI_STATUS Status =
      Tcg2->HashLogExtendEvent(Tcg2, 0, reinterpret_cast<EFI_PHYSICAL_ADDRESS>(gCanonicalForm), Size, &Event.Tcg);
  Context.ExtendStatus = Status;
  Context.Measured = !EFI_ERROR(Status);
}

void CloseArrival() {
  MEASUREMENT_CONTEXT &Context = gMeasurementContext;
  if (Context.Tcg2Arrival != nullptr) {
    gServiceContext.BootServices->CloseEvent(Context.Tcg2Arrival);
    Context.Tcg2Arrival = nullptr;
    Context.Registration = nullptr;
  }
}

}  // namespace

void MeasurePolicy(USB_POLICY_PROTOCOL *Record) {
  MEASUREMENT_CONTEXT &Context = gMeasurementContext;
  EFI_BOOT_SERVICES *BootServices = gServiceContext.BootServices;
  Context.Record = Record;
  VOID *Interface = nullptr;
  if (BootServices->LocateProtocol(&gEfiTcg2ProtocolGuid, nullptr, &Interface) == EFI_SUCCESS && Interface != nullptr) {
    Extend(static_cast<EFI_TCG2_PROTOCOL *>(Interface));
    return;
  }
  // No TPM yet. TPL_CALLBACK, the level HashLogExtendEvent may be called
  // at. A warning from either call still did its work.
  if (EFI_ERROR(BootServices->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, Tcg2ArrivalNotify, nullptr,
                                          &Context.Tcg2Arrival))) {
    Context.Tcg2Arrival = nullptr;
    return;
  }
  if (EFI_ERROR(
          BootServices->RegisterProtocolNotify(&gEfiTcg2ProtocolGuid, Context.Tcg2Arrival, &Context.Registration))) {
    CloseArrival();
  }
}

extern "C" VOID EFIAPI Tcg2ArrivalNotify(EFI_EVENT Event, VOID *Context) {
  (void)Event;
  (void)Context;
  MEASUREMENT_CONTEXT &Measurement = gMeasurementContext;
  VOID *Interface = nullptr;
  if (Measurement.Tcg2Arrival == nullptr ||
      gServiceContext.BootServices->LocateProtocol(&gEfiTcg2ProtocolGuid, Measurement.Registration, &Interface) !=
          EFI_SUCCESS ||
      Interface == nullptr) {
    return;
  }
  // Once: the first TPM that appears is the one measured into.
  CloseArrival();
  Extend(static_cast<EFI_TCG2_PROTOCOL *>(Interface));
}
