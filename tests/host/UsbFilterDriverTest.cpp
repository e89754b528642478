// SPDX-License-Identifier: BSD-2-Clause-Patent
// The filter's driver binding over the small USB world of UsbFixture.h,
// with the simulated firmware's driver model: what Supported, Start and
// Stop do, a forced bind from the shell, the bus driver taking a held
// handle away, a record that arrives late, the names the shell shows, and
// every firmware call the filter makes failed in turn.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "UsbFilterDriver.h"
#include "UsbFixture.h"
#include "filter/DecisionLog.h"
#include "filter/FilterDriver.h"
#include "filter/UsbDecision.h"
#include "uefi/ComponentName2.h"
#include "uefi/DriverBinding.h"

namespace {

using namespace UsbFilter;
using namespace UsbFilterTest;
using UsbWorld::PolicyScript;
using UsbWorld::UsbTopology;

class FilterDriver : public testing::Test, public Driver {
 protected:
  void SetUp() override {
    ASSERT_EQ(EFI_SUCCESS, Enter());
    ASSERT_NE(nullptr, Binding);
    ASSERT_NE(nullptr, Names);
    World.InstallClassDriver();
  }
};

// ---- The entry ----

// With or without a record: the filter refuses without one, so it must be
// there before anything is connected.
TEST(FilterEntry, InstallsItsBindingWhetherOrNotARecordExists) {
  for (const bool Record : {true, false}) {
    SCOPED_TRACE(Record ? "with a record" : "without a record");
    Driver D;
    if (!Record) D.World.WithdrawRecord();
    ASSERT_EQ(EFI_SUCCESS, D.Enter());
    ASSERT_NE(nullptr, D.Binding);
    ASSERT_NE(nullptr, D.Names);
    EXPECT_EQ(0xFFFFFFF0u, D.Binding->Version);
    EXPECT_EQ(D.World.ImageHandle(), D.Binding->ImageHandle);
    EXPECT_EQ(D.World.ImageHandle(), D.Binding->DriverBindingHandle);
    EXPECT_EQ(1u, D.World.Firmware.Calls(Sim::Call::InstallMultipleProtocolInterfaces));
    EXPECT_EQ(2u, D.World.Firmware.OpenEvents()) << "the record notification and the log's ReadyToBoot";
  }
}

// Every call of the entry, failed in turn and then made to warn: an error
// leaves nothing installed and no event open; a warning did the work. The
// one exception is the decision log's ReadyToBoot notification: without
// it the filter still enforces, and logs, every decision.
TEST(FilterEntry, UnwindsEveryFailureAndKeepsWhatAWarningInstalled) {
  std::vector<std::pair<Sim::Call, unsigned>> Calls;
  {
    Driver Clean;
    ASSERT_EQ(EFI_SUCCESS, Clean.Enter());
    Calls = Clean.World.Firmware.CallLog();
  }
  ASSERT_FALSE(Calls.empty());
  std::set<Sim::Call> Services;
  for (const auto &Entry : Calls) Services.insert(Entry.first);
  for (Sim::Call Expected : {Sim::Call::CreateEventEx, Sim::Call::CreateEvent, Sim::Call::RegisterProtocolNotify,
                             Sim::Call::InstallMultipleProtocolInterfaces}) {
    EXPECT_EQ(1u, Services.count(Expected)) << "the entry calls " << Sim::CallName(Expected);
  }
  for (const auto &[Which, Nth] : Calls) {
    if (!Sim::CanFail(Which)) continue;
    SCOPED_TRACE(std::string(Sim::CallName(Which)) + " #" + std::to_string(Nth));
    const bool ReadyToBoot = Which == Sim::Call::CreateEventEx;
    {
      Driver D;
      D.World.Firmware.Fail(Which, EFI_DEVICE_ERROR, Nth);
      if (ReadyToBoot) {
        EXPECT_EQ(EFI_SUCCESS, D.Enter());
        EXPECT_NE(nullptr, D.Binding);
        EXPECT_EQ(1u, D.World.Firmware.OpenEvents()) << "the record notification";
      } else {
        EXPECT_EQ(EFI_DEVICE_ERROR, D.Enter());
        EXPECT_EQ(nullptr, D.Binding);
        EXPECT_EQ(nullptr, D.Names);
        EXPECT_EQ(0u, D.World.Firmware.OpenEvents()) << "nothing left that points into the image";
      }
      EXPECT_EQ(0u, D.World.Firmware.PoolBlocks());
    }
    {
      Driver D;
      D.World.Firmware.Warn(Which, EFI_WARN_DELETE_FAILURE, Nth);
      EXPECT_EQ(EFI_SUCCESS, D.Enter());
      EXPECT_NE(nullptr, D.Binding);
      EXPECT_NE(nullptr, D.Names);
      EXPECT_EQ(2u, D.World.Firmware.OpenEvents());
    }
  }
}

TEST_F(FilterDriver, NamesItself) {
  CHAR16 *Name = nullptr;
  ASSERT_EQ(EFI_SUCCESS, Names->GetDriverName(Names, const_cast<CHAR8 *>("en"), &Name));
  EXPECT_EQ(std::u16string(u"USB Policy Filter"), std::u16string(Name));
  EXPECT_EQ(EFI_SUCCESS, Names->GetDriverName(Names, const_cast<CHAR8 *>("en-US"), &Name));
  EXPECT_EQ(EFI_UNSUPPORTED, Names->GetDriverName(Names, const_cast<CHAR8 *>("fr"), &Name));
  EXPECT_EQ(EFI_UNSUPPORTED, Names->GetDriverName(Names, const_cast<CHAR8 *>("eng"), &Name));
  EXPECT_EQ(std::string("en"), std::string(Names->SupportedLanguages));
}

// ---- Supported and Start ----

// Supported asks the policy nothing and leaves every handle as it was: yes
// for what the filter may decide about, no for anything else.
TEST_F(FilterDriver, SupportedIsCheapAndChangesNothing) {
  RefuseStickAndEhci(World.Script);
  VOID *Interface = nullptr;
  ASSERT_EQ(EFI_SUCCESS, World.OpenProtocol(AudioControl, &gEfiUsbIoProtocolGuid, &Interface, World.OtherDriver(),
                                            AudioControl, EFI_OPEN_PROTOCOL_BY_DRIVER));
  EFI_HANDLE Unreadable = World.AddController(0x1F, 3);
  World.PciOf(Unreadable).ReadStatus = EFI_DEVICE_ERROR;
  const struct {
    EFI_HANDLE Handle;
    EFI_STATUS Status;
  } Cases[] = {
      {Xhci, EFI_SUCCESS},
      {Ehci, EFI_SUCCESS},
      {Stick, EFI_SUCCESS},
      {Keyboard, EFI_SUCCESS},
      {Unreadable, EFI_SUCCESS},
      {Sata, EFI_UNSUPPORTED},
      {World.AddHandle(), EFI_UNSUPPORTED},
      {AudioControl, EFI_ACCESS_DENIED},  // held by another driver
  };
  for (const auto &C : Cases) {
    const auto Before = World.OpensOn(C.Handle).size();
    EXPECT_EQ(UsbWorld::StatusText(C.Status), UsbWorld::StatusText(Binding->Supported(Binding, C.Handle, nullptr)));
    EXPECT_EQ(Before, World.OpensOn(C.Handle).size());
  }
  EXPECT_TRUE(World.Script.Asked.empty());
  EXPECT_EQ(0u, World.Firmware.PoolBlocks());
}

// Start decides once: it holds exactly the one protocol of what is refused,
// with a record of its own, and closes again what is allowed.
TEST_F(FilterDriver, StartHoldsWhatIsRefusedAndOnlyThat) {
  RefuseStickAndEhci(World.Script);
  EFI_HANDLE Unreadable = World.AddController(0x1F, 3);
  World.PciOf(Unreadable).ReadStatus = EFI_DEVICE_ERROR;
  for (EFI_HANDLE Handle : {Stick, Ehci, Unreadable}) {
    ASSERT_EQ(EFI_SUCCESS, Connect(Handle));
    UINTN ByDriver = 0;
    for (const Sim::Open &Open : World.OpensOn(Handle)) {
      ByDriver += (Open.Attributes & EFI_OPEN_PROTOCOL_BY_DRIVER) != 0 ? 1 : 0;
    }
    EXPECT_TRUE(Held(Handle));
    EXPECT_EQ(1u, ByDriver);
  }
  EXPECT_EQ(3u, World.Firmware.PoolBlocks()) << "one record per held handle";
  for (EFI_HANDLE Handle : {Keyboard, Xhci, Sata}) {
    Connect(Handle);
    EXPECT_FALSE(Held(Handle));
  }
  EXPECT_TRUE(BoundByClassDriver(Keyboard));
  EXPECT_EQ(3u, World.Firmware.PoolBlocks());
  EXPECT_EQ(EFI_ACCESS_DENIED, Binding->Start(Binding, Keyboard, nullptr)) << "held by the class driver";
}

TEST_F(FilterDriver, NamesWhatItHoldsAndWhy) {
  World.Script.Port = [](UINT16, const Path6 &P) { return P[0] == 0x02 && P[1] == 0xFF ? Listed(0) : Unlisted(); };
  World.Script.Device = [](UINT16, UINT16, UINT16, UINT8 Class, UINT8, UINT8) {
    return Class == 0x08 ? Listed(0) : Unlisted();
  };
  World.Script.Controller = [](UINT16 Id) { return Id == 0xE8 ? Listed(0) : Unlisted(); };
  ASSERT_EQ(EFI_SUCCESS, Connect(Stick));
  ASSERT_EQ(EFI_SUCCESS, Connect(Keyboard));
  ASSERT_EQ(EFI_SUCCESS, Connect(Ehci));
  EXPECT_EQ("USB interface refused: its device policy has Flag 0", ControllerName(Stick));
  EXPECT_EQ("USB interface refused: a hub port on its path has policy 0", ControllerName(Keyboard, "en-US"));
  EXPECT_EQ("USB host controller refused: the host controller's policy has Flag 0", ControllerName(Ehci));
  EXPECT_EQ("EFI_UNSUPPORTED", ControllerName(AudioControl));  // not held
  EXPECT_EQ("EFI_UNSUPPORTED", ControllerName(Stick, "de"));
  EXPECT_TRUE(World.OpensOn(AudioControl).empty());
  CHAR16 *Name = nullptr;
  EXPECT_EQ(EFI_UNSUPPORTED, Names->GetControllerName(Names, Stick, Keyboard, const_cast<CHAR8 *>("en"), &Name));
  EXPECT_EQ(EFI_INVALID_PARAMETER, Names->GetControllerName(Names, Stick, nullptr, nullptr, &Name));
  // The name is the decision that was acted on: asking it decides nothing.
  World.Script.Asked.clear();
  ControllerName(Stick);
  EXPECT_TRUE(World.Script.Asked.empty());
}

// With no memory for its record, Start holds the refused handle all the
// same, and says why.
TEST_F(FilterDriver, WithoutMemoryForItsRecordStartStillHolds) {
  RefuseStickAndEhci(World.Script);
  World.Firmware.Fail(Sim::Call::AllocatePool, EFI_OUT_OF_RESOURCES);
  ASSERT_EQ(EFI_SUCCESS, Connect(Keyboard));
  EXPECT_TRUE(Held(Keyboard)) << "undecided: refused";
  EXPECT_FALSE(BoundByClassDriver(Keyboard));
  EXPECT_EQ("USB interface refused: the firmware gave no memory to decide", ControllerName(Keyboard));
  EXPECT_EQ(EFI_ACCESS_DENIED, Disconnect(Keyboard));
  const EFI_TPL Old = World.Firmware.RaiseTpl(TPL_CALLBACK);
  EXPECT_EQ(EFI_SUCCESS, Disconnect(Keyboard));
  World.Firmware.RestoreTpl(Old);
  EXPECT_FALSE(Held(Keyboard));
}

// ---- Stop ----

struct StopCase {
  const char *Name;
  EFI_HANDLE UsbTopology::*Handle;
  std::function<void(Driver &, EFI_HANDLE)> Before;  // what has changed since Start
  EFI_TPL Tpl;                                       // Stop is asked at
  bool LetsGo;
};

const StopCase StopCases[] = {
    {"the shell asks, the device is there and refused", &UsbTopology::Stick, [](Driver &, EFI_HANDLE) {},
     TPL_APPLICATION, false},
    {"the bus driver asks, from its notification", &UsbTopology::Stick, [](Driver &, EFI_HANDLE) {}, TPL_CALLBACK,
     true},
    {"... or with the level raised further", &UsbTopology::Stick, [](Driver &, EFI_HANDLE) {}, TPL_NOTIFY, true},
    {"the device no longer answers", &UsbTopology::Stick,
     [](Driver &D, EFI_HANDLE H) { D.World.UsbOf(H).Present = false; }, TPL_APPLICATION, true},
    {"the policy now allows it", &UsbTopology::Stick,
     [](Driver &D, EFI_HANDLE) { D.World.Script.Port = [](UINT16, const Path6 &) { return Unlisted(); }; },
     TPL_APPLICATION, true},
    {"its device path is gone", &UsbTopology::Stick,
     [](Driver &D, EFI_HANDLE H) { D.World.Uninstall(H, gEfiDevicePathProtocolGuid); }, TPL_APPLICATION, true},
    {"a refused controller, there", &UsbTopology::Xhci, [](Driver &, EFI_HANDLE) {}, TPL_APPLICATION, false},
    {"a refused controller that reads 0xFFFF", &UsbTopology::Xhci,
     [](Driver &D, EFI_HANDLE H) { D.World.PciOf(H).VendorId = 0xFFFF; }, TPL_APPLICATION, true},
};

TEST(FilterStop, DeclinesWhileTheHandleIsThereAndRefused) {
  for (const StopCase &C : StopCases) {
    SCOPED_TRACE(C.Name);
    Driver D;
    ASSERT_EQ(EFI_SUCCESS, D.Enter());
    D.World.Script.Port = [](UINT16, const Path6 &P) { return P[0] == 0x00 && P[1] == 0xFF ? Listed(0) : Unlisted(); };
    if (C.Handle == &UsbTopology::Xhci)
      D.World.Script.Controller = [](UINT16 Id) { return Id == 0xA0 ? Listed(0) : Unlisted(); };
    EFI_HANDLE Handle = D.*C.Handle;
    ASSERT_EQ(EFI_SUCCESS, D.Connect(Handle));
    ASSERT_TRUE(D.Held(Handle));
    C.Before(D, Handle);
    const EFI_TPL Old = D.World.Firmware.RaiseTpl(C.Tpl);
    const EFI_STATUS Status = D.Disconnect(Handle);
    D.World.Firmware.RestoreTpl(Old);
    EXPECT_EQ(C.LetsGo ? EFI_SUCCESS : EFI_ACCESS_DENIED, Status) << UsbWorld::StatusText(Status);
    EXPECT_EQ(!C.LetsGo, D.Held(Handle));
    EXPECT_EQ(C.LetsGo ? 0u : 1u, D.World.Firmware.PoolBlocks()) << "a record for what is held, none else";
  }
}

// The two commands of the forced bind: the shell's disconnect fails, and
// its connect naming the class driver finds the handle held. The control:
// the same commands on an allowed interface hand it to the class driver.
TEST_F(FilterDriver, AForcedBindFindsTheRefusedHandleHeld) {
  RefuseStickAndEhci(World.Script);
  ASSERT_EQ(EFI_SUCCESS, Connect(Stick));
  EXPECT_NE(EFI_SUCCESS, Disconnect(Stick));
  EXPECT_NE(EFI_SUCCESS, Connect(Stick, World.OtherDriver()));
  EXPECT_TRUE(Held(Stick));
  EXPECT_FALSE(BoundByClassDriver(Stick));

  ASSERT_EQ(EFI_SUCCESS, Connect(AudioControl));
  ASSERT_TRUE(BoundByClassDriver(AudioControl));
  EXPECT_EQ(EFI_SUCCESS, Disconnect(AudioControl));
  EXPECT_EQ(EFI_SUCCESS, Connect(AudioControl, World.OtherDriver()));
  EXPECT_TRUE(BoundByClassDriver(AudioControl));
}

// The bus driver takes a held interface away on hot-unplug: the
// uninstallation goes through, the handle is gone, and so is the record.
TEST_F(FilterDriver, LetsTheBusDriverTakeAHeldInterfaceAway) {
  RefuseStickAndEhci(World.Script);
  ASSERT_EQ(EFI_SUCCESS, Connect(Stick));
  ASSERT_EQ(1u, World.Firmware.PoolBlocks());
  EXPECT_EQ(EFI_SUCCESS, World.Unplug(Stick));
  EXPECT_FALSE(World.Firmware.HandleExists(Stick));
  EXPECT_EQ(0u, World.Firmware.PoolBlocks());
  // Plugged in again: a new handle, decided again.
  EFI_HANDLE Again = World.AddInterface(Xhci, {0x00}, 0, 0x46F4, 0x0001, 0x08, 0x06, 0x50);
  EXPECT_EQ(EFI_SUCCESS, Connect(Again));
  EXPECT_TRUE(Held(Again));
}

// The device is unplugged while Start reads its descriptors: the bus
// driver's removal comes from a notification, which waits until Start is
// done, and then takes the held handle away with its record.
struct Removal {
  UsbWorld::World *World;
  EFI_HANDLE Interface;
};

VOID EFIAPI RemoveNow(EFI_EVENT, VOID *Context) {
  auto *Job = static_cast<Removal *>(Context);
  Job->World->Unplug(Job->Interface);
}

TEST_F(FilterDriver, AnUnplugDuringStartWaitsForIt) {
  RefuseStickAndEhci(World.Script);
  Removal Pending = {&World, Stick};
  EFI_EVENT Event = nullptr;
  ASSERT_EQ(EFI_SUCCESS, World.Firmware.CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, RemoveNow, &Pending, &Event));
  World.UsbOf(Stick).WhileReading = [&] {
    World.UsbOf(Stick).WhileReading = nullptr;
    World.Firmware.SignalEvent(Event);
  };
  Connect(Stick);
  EXPECT_FALSE(World.Firmware.HandleExists(Stick));
  EXPECT_EQ(0u, World.Firmware.PoolBlocks()) << "no record of a handle that is gone";
}

// ---- A record that comes late ----

// Without a record every USB host controller is held; once one is
// installed the filter lets go of those and connects them again, so that
// the policy decides.
TEST(FilterRecord, ArrivingLateReconnectsWhatWasHeldForWantOfOne) {
  Driver D;
  D.World.WithdrawRecord();
  ASSERT_EQ(EFI_SUCCESS, D.Enter());
  D.World.InstallClassDriver();
  for (EFI_HANDLE Handle : {D.Xhci, D.Ehci, D.Stick}) ASSERT_EQ(EFI_SUCCESS, D.Connect(Handle));
  EXPECT_EQ("USB host controller refused: no USB policy", D.ControllerName(D.Xhci));
  EXPECT_EQ("USB interface refused: no USB policy", D.ControllerName(D.Stick));
  RefuseStickAndEhci(D.World.Script);
  D.World.PublishRecord();
  EXPECT_FALSE(D.Held(D.Xhci)) << "allowed now";
  EXPECT_TRUE(D.Held(D.Ehci));
  EXPECT_EQ("USB host controller refused: the host controller's policy has Flag 0", D.ControllerName(D.Ehci));
  EXPECT_TRUE(D.Held(D.Stick));
  EXPECT_EQ("USB interface refused: its port's policy is 0", D.ControllerName(D.Stick));
  EXPECT_EQ(2u, D.World.Firmware.PoolBlocks());
}

// A record that answers nothing (its slots NULL) cannot make the
// notification go round for ever: what it holds again, it holds.
TEST(FilterRecord, ARecordThatAnswersNothingKeepsTheHold) {
  Driver D;
  D.World.WithdrawRecord();
  ASSERT_EQ(EFI_SUCCESS, D.Enter());
  ASSERT_EQ(EFI_SUCCESS, D.Connect(D.Xhci));
  D.World.Record = {};
  D.World.Firmware.AddProtocol(gUsbPolicyProtocolGuid, &D.World.Record);
  EXPECT_TRUE(D.Held(D.Xhci));
  EXPECT_EQ("USB host controller refused: the USB policy record lacks the operation", D.ControllerName(D.Xhci));
  EXPECT_EQ(1u, D.World.Firmware.PoolBlocks());
}

// ---- Every firmware call failed in turn ----

// What the variable store holds of the decision log: the log as it stands,
// its header alone marked truncated, or nothing; never an older copy.
void ExpectPublishedLogCurrent(const Driver &D) {
  const Sim::Variable *Copy =
      D.World.Firmware.FindVariable(USB_POLICY_DECISION_LOG_VARIABLE_NAME, gUsbPolicyVendorGuid);
  if (Copy == nullptr) return;
  EXPECT_EQ(USB_POLICY_DECISION_LOG_ATTRIBUTES, Copy->Attributes);
  const DecisionLog &Log = CurrentDecisionLog();
  const std::vector<UINT8> Whole(Log.Bytes(), Log.Bytes() + Log.Size());
  if (Copy->Data == Whole) return;
  ASSERT_EQ(sizeof(USB_POLICY_DECISION_LOG_HEADER), Copy->Data.size()) << "neither the log nor its header";
  USB_POLICY_DECISION_LOG_HEADER Header;
  std::memcpy(&Header, Copy->Data.data(), sizeof Header);
  EXPECT_EQ(USB_POLICY_DECISION_LOG_TRUNCATED, Header.Flags);
  EXPECT_EQ(0u, Header.Published);
  EXPECT_EQ(Log.Recorded(), Header.Recorded) << "the counts of now";
  EXPECT_EQ(Log.Dropped(), Header.Dropped);
}

// A scenario that reaches every path of the binding: the entry without a
// record; a connect of each handle; the record arriving; names; the
// shell's disconnect of a refused interface; its hot-unplug; the bus
// driver's disconnect of the rest; ReadyToBoot. Run once for its calls,
// then with each call failed, and then made to warn; the decision log's
// copy is checked before and after ReadyToBoot.
void Scenario(Driver &D) {
  if (D.Enter() != EFI_SUCCESS) return;
  D.World.InstallClassDriver();
  for (EFI_HANDLE Handle : {D.Xhci, D.Ehci, D.Sata, D.Stick, D.Hub, D.Keyboard, D.AudioControl, D.AudioStream}) {
    D.Connect(Handle);
  }
  RefuseStickAndEhci(D.World.Script);
  D.World.Script.Device = [](UINT16, UINT16, UINT16, UINT8 Class, UINT8 SubClass, UINT8) {
    return Class == 0x01 && SubClass == 0x02 ? Listed(0) : Unlisted();
  };
  D.World.PublishRecord();
  for (EFI_HANDLE Handle : {D.Stick, D.Keyboard, D.AudioStream, D.Ehci}) {
    D.Connect(Handle);
    D.ControllerName(Handle);
  }
  D.Disconnect(D.Stick);
  D.World.Unplug(D.Stick);
  const EFI_TPL Old = D.World.Firmware.RaiseTpl(TPL_CALLBACK);
  for (EFI_HANDLE Handle : {D.Keyboard, D.AudioStream, D.Ehci}) D.Disconnect(Handle);
  D.World.Firmware.RestoreTpl(Old);
  ExpectPublishedLogCurrent(D);
  D.World.Firmware.SignalGroup(gEfiEventReadyToBootGuid);
  ExpectPublishedLogCurrent(D);
}

TEST(FilterFaults, EveryFailedCallEndsDefined) {
  std::vector<std::pair<Sim::Call, unsigned>> Calls;
  {
    Driver Clean;
    Clean.World.WithdrawRecord();
    Scenario(Clean);
    Calls = Clean.World.Firmware.CallLog();
    // The clean run ends with nothing held and nothing left over.
    for (EFI_HANDLE Handle : {Clean.Keyboard, Clean.AudioStream, Clean.Ehci}) EXPECT_FALSE(Clean.Held(Handle));
    EXPECT_EQ(0u, Clean.World.Firmware.PoolBlocks());
  }
  std::set<Sim::Call> Services;
  for (const auto &Entry : Calls) Services.insert(Entry.first);
  for (Sim::Call Expected :
       {Sim::Call::CreateEvent, Sim::Call::RegisterProtocolNotify, Sim::Call::InstallMultipleProtocolInterfaces,
        Sim::Call::OpenProtocol, Sim::Call::CloseProtocol, Sim::Call::LocateProtocol, Sim::Call::LocateDevicePath,
        Sim::Call::AllocatePool, Sim::Call::FreePool, Sim::Call::ConnectController, Sim::Call::RaiseTPL,
        Sim::Call::RestoreTPL, Sim::Call::CreateEventEx, Sim::Call::SetVariable}) {
    EXPECT_EQ(1u, Services.count(Expected)) << "the scenario reaches " << Sim::CallName(Expected);
  }
  for (const bool Warning : {false, true}) {
    for (const auto &[Which, Nth] : Calls) {
      if (!Sim::CanFail(Which)) continue;
      SCOPED_TRACE(std::string(Sim::CallName(Which)) + " #" + std::to_string(Nth) + (Warning ? " warns" : " fails"));
      Driver D;
      D.World.WithdrawRecord();
      if (Warning) {
        D.World.Firmware.Warn(Which, EFI_WARN_DELETE_FAILURE, Nth);
      } else {
        D.World.Firmware.Fail(Which, EFI_DEVICE_ERROR, Nth);
      }
      Scenario(D);
      // Whatever failed: what is no USB host controller is not held,
      // every record belongs to a handle held, and pool memory goes back
      // (but for a FreePool that failed). (A failed call may leave a
      // handle held that the policy allows: refusing is what the filter
      // does when it cannot decide.)
      // (A CloseProtocol that fails leaves its open in place, whatever the
      // caller does.)
      if (Which != Sim::Call::CloseProtocol) {
        EXPECT_FALSE(D.Held(D.Sata));
      }
      UINTN HeldHandles = 0;
      for (EFI_HANDLE Handle : {D.Xhci, D.Ehci, D.Hub, D.Keyboard, D.AudioControl, D.AudioStream}) {
        HeldHandles += D.Held(Handle) ? 1 : 0;
      }
      if (D.World.Firmware.HandleExists(D.Stick)) HeldHandles += D.Held(D.Stick) ? 1 : 0;
      const UINTN Leaked = !Warning && Which == Sim::Call::FreePool ? 1 : 0;
      EXPECT_LE(D.World.Firmware.PoolBlocks(), HeldHandles + Leaked);
    }
  }
}

}  // namespace
