// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "filter/FilterDriver.h"

#include "filter/UsbDecision.h"
#include "uefi/ComponentName2.h"
#include "uefi/DriverBinding.h"

namespace {

using namespace UsbFilter;

EFI_BOOT_SERVICES *gBootServices;

Firmware FirmwareOf(const EFI_DRIVER_BINDING_PROTOCOL *Binding) {
  return {gBootServices, Binding->DriverBindingHandle};
}

// The two kinds of handle the filter decides about.
enum class Kind { Other, Interface, Controller };

Kind KindOf(const Firmware &Firmware, EFI_HANDLE Handle) {
  // TEST_PROTOCOL opens nothing: it only says whether the handle carries it.
  if (Firmware.Services->OpenProtocol(Handle, &gEfiUsbIoProtocolGuid, nullptr, Firmware.Agent, Handle,
                                      EFI_OPEN_PROTOCOL_TEST_PROTOCOL) == EFI_SUCCESS) {
    return Kind::Interface;
  }
  if (Firmware.Services->OpenProtocol(Handle, &gEfiPciIoProtocolGuid, nullptr, Firmware.Agent, Handle,
                                      EFI_OPEN_PROTOCOL_TEST_PROTOCOL) == EFI_SUCCESS) {
    return Kind::Controller;
  }
  return Kind::Other;
}

EFI_GUID &ProtocolOf(Kind Which) { return Which == Kind::Interface ? gEfiUsbIoProtocolGuid : gEfiPciIoProtocolGuid; }

// The verdict for a handle of a kind, given its protocol interface. A PCI
// function that is no USB host controller, or whose class code cannot be
// read, is none of the filter's business: it is allowed.
Verdict Decide(const Firmware &Firmware, EFI_HANDLE Handle, Kind Which, VOID *Interface) {
  USB_POLICY_PROTOCOL *Record = LocateRecord(Firmware);
  if (Which == Kind::Interface) {
    return DecideInterface(Firmware, Handle, static_cast<EFI_USB_IO_PROTOCOL *>(Interface), Record).Result;
  }
  const ControllerDecision Decision = DecideController(static_cast<EFI_PCI_IO_PROTOCOL *>(Interface), Record);
  if (Decision.Problem == ControllerProblem::NotUsbHost || Decision.Problem == ControllerProblem::ClassCodeUnreadable) {
    return Verdict::Allowed;
  }
  return Decision.Result;
}

// Opens the handle's protocol BY_DRIVER, as Start holds it, and decides.
// On a refusal the protocol stays open when Keep is set; otherwise it is
// closed again. EFI_SUCCESS means refused.
EFI_STATUS OpenAndDecide(EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller, bool Keep) {
  const Firmware Firmware = FirmwareOf(This);
  const Kind Which = KindOf(Firmware, Controller);
  if (Which == Kind::Other) return EFI_UNSUPPORTED;
  EFI_GUID &Protocol = ProtocolOf(Which);
  VOID *Interface = nullptr;
  // Fails when another driver holds it: an interface that a class driver
  // already runs, a controller its host controller driver runs.
  const EFI_STATUS Opened = Firmware.Services->OpenProtocol(Controller, &Protocol, &Interface, Firmware.Agent,
                                                            Controller, EFI_OPEN_PROTOCOL_BY_DRIVER);
  if (EFI_ERROR(Opened)) return Opened;
  const bool Refused = IsRefused(Decide(Firmware, Controller, Which, Interface));
  if (!Refused || !Keep) Firmware.Services->CloseProtocol(Controller, &Protocol, Firmware.Agent, Controller);
  return Refused ? EFI_SUCCESS : EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI Supported(EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller,
                            EFI_DEVICE_PATH_PROTOCOL *RemainingDevicePath) {
  (void)RemainingDevicePath;  // the filter creates no children
  return OpenAndDecide(This, Controller, false);
}

// Decides again rather than trusting Supported: a hook may answer
// differently now, and an allowed handle must never be held.
EFI_STATUS EFIAPI Start(EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller,
                        EFI_DEVICE_PATH_PROTOCOL *RemainingDevicePath) {
  (void)RemainingDevicePath;
  return OpenAndDecide(This, Controller, true);
}

EFI_STATUS EFIAPI Stop(EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller, UINTN NumberOfChildren,
                       EFI_HANDLE *ChildHandleBuffer) {
  (void)NumberOfChildren;  // none: the filter creates no children
  (void)ChildHandleBuffer;
  const Firmware Firmware = FirmwareOf(This);
  const Kind Which = KindOf(Firmware, Controller);
  if (Which == Kind::Other) return EFI_UNSUPPORTED;
  return Firmware.Services->CloseProtocol(Controller, &ProtocolOf(Which), Firmware.Agent, Controller);
}

EFI_DRIVER_BINDING_PROTOCOL gBinding = {Supported, Start, Stop, FilterVersion, nullptr, nullptr};

// ---- Names, for the shell's drivers and dh ----

CHAR8 gLanguages[] = "en";

// "en", or "en" with a region ("en-US"): the one language the names are in.
bool English(const CHAR8 *Language) {
  return Language[0] == 'e' && Language[1] == 'n' && (Language[2] == 0 || Language[2] == '-');
}

const CHAR16 DriverName[] = u"USB Policy Filter";

const CHAR16 *HeldName(Kind Which, Verdict Result) {
  if (Which == Kind::Controller) {
    switch (Result) {
      case Verdict::ControllerRefused: return u"USB host controller refused by its controller policy (Flag 0)";
      case Verdict::PolicyFailed: return u"USB host controller refused: the policy answered with an error";
      case Verdict::NoPolicy: return u"USB host controller refused: no USB policy";
      case Verdict::NoKeys: return u"USB host controller refused: its PCI location could not be read";
      default: return u"USB host controller held by the USB policy filter";
    }
  }
  switch (Result) {
    case Verdict::ControllerRefused: return u"USB interface refused by its host controller's policy (Flag 0)";
    case Verdict::PortRefused: return u"USB interface refused by its port policy (0)";
    case Verdict::UpstreamPortRefused: return u"USB interface refused: a hub port on its path has policy 0";
    case Verdict::UpstreamHubRefused:
      return u"USB interface refused: a hub on its path is refused by its device policy";
    case Verdict::DeviceRefused: return u"USB interface refused by its device policy (Flag 0)";
    case Verdict::PolicyFailed: return u"USB interface refused: the policy answered with an error";
    case Verdict::NoPolicy: return u"USB interface refused: no USB policy";
    case Verdict::NoKeys: return u"USB interface refused: its keys could not be read";
    case Verdict::Allowed: break;
  }
  return u"USB interface held by the USB policy filter";
}

EFI_STATUS EFIAPI GetDriverName(EFI_COMPONENT_NAME2_PROTOCOL *This, CHAR8 *Language, CHAR16 **Name) {
  (void)This;
  if (Language == nullptr || Name == nullptr) return EFI_INVALID_PARAMETER;
  if (!English(Language)) return EFI_UNSUPPORTED;
  *Name = const_cast<CHAR16 *>(DriverName);
  return EFI_SUCCESS;
}

// The name of a handle the filter holds: why it holds it, decided afresh.
EFI_STATUS EFIAPI GetControllerName(EFI_COMPONENT_NAME2_PROTOCOL *This, EFI_HANDLE Controller, EFI_HANDLE Child,
                                    CHAR8 *Language, CHAR16 **Name) {
  (void)This;
  if (Controller == nullptr || Language == nullptr || Name == nullptr) return EFI_INVALID_PARAMETER;
  if (Child != nullptr) return EFI_UNSUPPORTED;  // it has no children
  if (!English(Language)) return EFI_UNSUPPORTED;
  const Firmware Firmware = FirmwareOf(&gBinding);
  const Kind Which = KindOf(Firmware, Controller);
  if (Which == Kind::Other) return EFI_UNSUPPORTED;
  EFI_GUID &Protocol = ProtocolOf(Which);
  // Held by the filter exactly when opening it BY_DRIVER again says so.
  VOID *Interface = nullptr;
  const EFI_STATUS Held = Firmware.Services->OpenProtocol(Controller, &Protocol, &Interface, Firmware.Agent, Controller,
                                                          EFI_OPEN_PROTOCOL_BY_DRIVER);
  if (Held != EFI_ALREADY_STARTED) {
    if (!EFI_ERROR(Held)) Firmware.Services->CloseProtocol(Controller, &Protocol, Firmware.Agent, Controller);
    return EFI_UNSUPPORTED;
  }
  *Name = const_cast<CHAR16 *>(HeldName(Which, Decide(Firmware, Controller, Which, Interface)));
  return EFI_SUCCESS;
}

EFI_COMPONENT_NAME2_PROTOCOL gNames = {GetDriverName, GetControllerName, gLanguages};

}  // namespace

extern "C" EFI_STATUS EFIAPI UsbPolicyFilterEntryPoint(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  gBootServices = SystemTable->BootServices;
  if (LocateRecord({gBootServices, ImageHandle}) == nullptr) return EFI_NOT_FOUND;
  gBinding.ImageHandle = ImageHandle;
  gBinding.DriverBindingHandle = ImageHandle;
  // A warning from either installation still installed the protocol, so it
  // is no failure: the image must stay loaded while the protocol is there.
  EFI_HANDLE Handle = ImageHandle;
  EFI_STATUS Status =
      gBootServices->InstallProtocolInterface(&Handle, &gEfiDriverBindingProtocolGuid, EFI_NATIVE_INTERFACE, &gBinding);
  if (EFI_ERROR(Status)) return Status;
  Status =
      gBootServices->InstallProtocolInterface(&Handle, &gEfiComponentName2ProtocolGuid, EFI_NATIVE_INTERFACE, &gNames);
  if (EFI_ERROR(Status)) {
    gBootServices->UninstallProtocolInterface(ImageHandle, &gEfiDriverBindingProtocolGuid, &gBinding);
    return Status;
  }
  return EFI_SUCCESS;
}
