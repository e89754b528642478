// SPDX-License-Identifier: BSD-2-Clause-Patent
// The firmware service context and its two runtime notifications.
#include "DriverFixture.h"
#include "uefi/Guid.h"

namespace {

using UsbPolicyTest::DriverTest;

// Exercises the driver's global service context on simulated firmware, from setup to the switch to
// virtual addresses. Boot supplies the firmware, ServiceContextInit fills gServiceContext and
// registers two events, and the simulator then signals those events so that their notifications
// change the same global. A second ServiceContextInit is refused, so each test, and each round of
// a loop, has to call Boot before initializing again. Expectations read both the global and the
// simulator's log of events, calls and pointer conversions.
class ServiceContext : public DriverTest {};

TEST_F(ServiceContext, InitKeepsTheTablesFindsDxeServicesAndRegistersTwoEvents) {
  Sim::Firmware &F = Boot();
  ASSERT_STATUS(EFI_SUCCESS, ServiceContextInit(F.ImageHandle(), F.SystemTable()));
  const SERVICE_CONTEXT &C = gServiceContext;
  EXPECT_EQ(F.SystemTable(), C.SystemTable);
  EXPECT_EQ(F.SystemTable()->BootServices, C.BootServices);
  EXPECT_EQ(F.SystemTable()->RuntimeServices, C.RuntimeServices);
  EXPECT_EQ(static_cast<void *>(F.DxeServices), C.DxeServicesTable) << "past an entry differing in one byte";
  EXPECT_EQ(&F.StatusCode, C.StatusCodeProtocol);
  EXPECT_EQ(static_cast<void *>(F.CpuIo), static_cast<void *>(C.CpuIoProtocol));
  EXPECT_TRUE(C.Initialized);
  EXPECT_FALSE(C.AtRuntime);
  EXPECT_FALSE(C.GoneVirtual);

  // Stops the test here if the count is wrong, because the next lines index both events.
  ASSERT_EQ(2u, F.Events().size());
  const Sim::Event &Exit = F.Events()[0];
  const Sim::Event &Virtual = F.Events()[1];
  EXPECT_EQ(EVT_SIGNAL_EXIT_BOOT_SERVICES, Exit.Type);
  EXPECT_EQ(UINTN{TPL_NOTIFY}, Exit.NotifyTpl);
  EXPECT_EQ(ExitBootServicesNotify, Exit.Notify);
  EXPECT_EQ(nullptr, Exit.Context);
  EXPECT_EQ(EVT_SIGNAL_VIRTUAL_ADDRESS_CHANGE, Virtual.Type);
  EXPECT_EQ(UINTN{TPL_NOTIFY}, Virtual.NotifyTpl);
  EXPECT_EQ(VirtualAddressChangeNotify, Virtual.Notify);
  // The context must hold the handles in this order; swapped handles would still pass the checks
  // on the events themselves.
  EXPECT_EQ(&F.Events()[0], C.ExitBootServicesEvent);
  EXPECT_EQ(&F.Events()[1], C.VirtualAddressChangeEvent);
}

TEST_F(ServiceContext, TheFirstOfTwoDxeServicesEntriesIsKept) {
  Sim::Firmware &F = Boot({.SecondDxeServicesTable = true});
  ASSERT_STATUS(EFI_SUCCESS, ServiceContextInit(F.ImageHandle(), F.SystemTable()));
  EXPECT_EQ(static_cast<void *>(F.DxeServices), gServiceContext.DxeServicesTable);
}

TEST_F(ServiceContext, SecondInitChangesNothing) {
  Sim::Firmware &F = Boot();
  ASSERT_STATUS(EFI_SUCCESS, ServiceContextInit(F.ImageHandle(), F.SystemTable()));
  const SERVICE_CONTEXT Before = gServiceContext;
  // The copy has the same contents at another address, so a second init that adopted it would
  // change the SystemTable pointer and fail the byte comparison.
  EFI_SYSTEM_TABLE Other = *F.SystemTable();
  EXPECT_STATUS(EFI_ALREADY_STARTED, ServiceContextInit(F.ImageHandle(), &Other));
  EXPECT_EQ(0, std::memcmp(&Before, &gServiceContext, sizeof Before));
  EXPECT_EQ(2u, F.Events().size());
  // Both lookups belong to the first init, one for the status-code protocol and one for the CPU
  // I/O protocol; a refused init must return before it looks up anything.
  EXPECT_EQ(2u, F.Calls(Sim::Call::LocateProtocol));
}

TEST_F(ServiceContext, MissingTablesAndProtocolsAreNoError) {
  Sim::Firmware &F = Boot({.DxeServicesTable = false, .StatusCodeProtocol = false, .CpuIoProtocol = false});
  EXPECT_STATUS(EFI_SUCCESS, ServiceContextInit(F.ImageHandle(), F.SystemTable()));
  EXPECT_EQ(nullptr, gServiceContext.DxeServicesTable);
  EXPECT_EQ(nullptr, gServiceContext.StatusCodeProtocol);
  EXPECT_EQ(nullptr, gServiceContext.CpuIoProtocol);
  // Both events are still registered, since the notifications are needed even with no protocol to
  // convert.
  EXPECT_EQ(2u, F.OpenEvents());
}

TEST_F(ServiceContext, FailedLookupsAndEventsAreNoError) {
  Sim::Firmware &F = Boot();
  F.Fail(Sim::Call::LocateProtocol, EFI_DEVICE_ERROR);
  // With event creation failing too, init still reports success and simply leaves no event open.
  F.Fail(Sim::Call::CreateEvent, EFI_OUT_OF_RESOURCES);
  EXPECT_STATUS(EFI_SUCCESS, ServiceContextInit(F.ImageHandle(), F.SystemTable()));
  EXPECT_EQ(nullptr, gServiceContext.StatusCodeProtocol);
  EXPECT_EQ(nullptr, gServiceContext.CpuIoProtocol);
  EXPECT_EQ(0u, F.OpenEvents());
}

TEST_F(ServiceContext, AWarningFromALookupKeepsWhatItReturned) {
  Sim::Firmware &F = Boot();
  // UEFI warning codes have the top bit clear, so they are not errors. Code that compared the
  // status with EFI_SUCCESS would drop a pointer that the lookup did return.
  F.Warn(Sim::Call::LocateProtocol, EFI_WARN_WRITE_FAILURE, 1);
  F.Warn(Sim::Call::LocateProtocol, EFI_WARN_WRITE_FAILURE, 2);
  EXPECT_STATUS(EFI_SUCCESS, ServiceContextInit(F.ImageHandle(), F.SystemTable()));
  EXPECT_EQ(&F.StatusCode, gServiceContext.StatusCodeProtocol);
  EXPECT_EQ(static_cast<void *>(F.CpuIo), static_cast<void *>(gServiceContext.CpuIoProtocol));
}

TEST_F(ServiceContext, ExitBootServicesOnlySetsAtRuntime) {
  Sim::Firmware &F = Boot();
  ASSERT_STATUS(EFI_SUCCESS, ServiceContextInit(F.ImageHandle(), F.SystemTable()));
  // Starting from a copy of the whole context and changing one field makes the later memcmp catch
  // a write to any other field.
  SERVICE_CONTEXT Expected = gServiceContext;
  Expected.AtRuntime = TRUE;
  F.SignalExitBootServices();
  EXPECT_EQ(0, std::memcmp(&Expected, &gServiceContext, sizeof Expected));
  EXPECT_TRUE(F.Conversions().empty());
}

TEST_F(ServiceContext, VirtualAddressChangeConvertsInOrder) {
  struct {
    const char *Name;
    Sim::Options Settings;
    // Four conversions are the CPU I/O pointer, the function pointer inside the status-code
    // protocol, the pointer to that protocol and the runtime services pointer. Without the
    // status-code protocol the middle two drop out, leaving 2. A null CPU I/O pointer is still
    // passed to the conversion, so the last row also expects 2.
    unsigned Conversions;
  } const Cases[] = {
      {"both protocols", {}, 4},
      {"no status-code protocol", {.StatusCodeProtocol = false}, 2},
      {"neither protocol", {.StatusCodeProtocol = false, .CpuIoProtocol = false}, 2},
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    Sim::Firmware &F = Boot(Case.Settings);
    ASSERT_STATUS(EFI_SUCCESS, ServiceContextInit(F.ImageHandle(), F.SystemTable()));
    // Saved now because the address change overwrites the pointer in the context, and the checks
    // below need the old value.
    EFI_RUNTIME_SERVICES *Runtime = F.SystemTable()->RuntimeServices;
    F.SignalExitBootServices();
    F.SignalVirtualAddressChange();

    const std::vector<Sim::Conversion> &Made = F.Conversions();
    ASSERT_EQ(Case.Conversions, Made.size());
    for (const Sim::Conversion &One : Made) EXPECT_EQ(4u, One.Disposition);
    EXPECT_EQ(reinterpret_cast<VOID **>(&gServiceContext.CpuIoProtocol), Made[0].Address);
    EXPECT_EQ(Case.Settings.CpuIoProtocol ? static_cast<void *>(F.CpuIo) : nullptr, Made[0].Before);
    if (Case.Conversions == 4) {
      // The pointer inside the protocol instance first, then the instance.
      EXPECT_EQ(reinterpret_cast<VOID **>(&F.StatusCode.ReportStatusCode), Made[1].Address);
      // The instance pointer must be converted second: once it holds a virtual address, the
      // notification can no longer follow it to the field inside while the old mapping is in
      // force.
      EXPECT_EQ(reinterpret_cast<VOID **>(&gServiceContext.StatusCodeProtocol), Made[2].Address);
      EXPECT_EQ(&F.StatusCode, Made[2].Before);
    }
    // ConvertPointer is itself a runtime service, so this pointer has to come last; converted
    // earlier, it could not be used to reach the service for the remaining pointers.
    EXPECT_EQ(reinterpret_cast<VOID **>(&gServiceContext.RuntimeServices), Made.back().Address);
    EXPECT_EQ(Runtime, Made.back().Before);
    EXPECT_EQ(reinterpret_cast<UINTN>(Runtime) + Sim::Firmware::VirtualOffset,
              reinterpret_cast<UINTN>(gServiceContext.RuntimeServices));

    // Boot services are gone by this stage and these two pointers are not converted, so they must
    // be cleared rather than left with stale addresses.
    EXPECT_EQ(nullptr, gServiceContext.BootServices);
    EXPECT_EQ(nullptr, gServiceContext.SystemTable);
    EXPECT_TRUE(gServiceContext.AtRuntime);
    EXPECT_TRUE(gServiceContext.GoneVirtual);
  }
}

TEST(GuidEquals, ComparesEveryByte) {
  const EFI_GUID Base = {0x05ad34ba, 0x6f02, 0x4214, {0x95, 0x2e, 0x4d, 0xa0, 0x39, 0x8e, 0x2b, 0xb9}};
  EXPECT_TRUE(GuidEquals(Base, Base));
  for (UINTN Byte = 0; Byte < sizeof(EFI_GUID); ++Byte) {
    EFI_GUID Other = Base;
    // Flips a single bit in one byte per round; sixteen rounds reach all the GUID's fields, so a
    // comparison that skips a field or stops early fails at the byte named in the message.
    reinterpret_cast<UINT8 *>(&Other)[Byte] ^= 0x01;
    EXPECT_FALSE(GuidEquals(Base, Other)) << "byte " << Byte;
  }
}

}  // namespace
