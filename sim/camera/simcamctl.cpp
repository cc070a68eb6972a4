// simcamctl: reads and steers a simulated camera's shared state from the command line.
//   simcamctl [--device <path> | --pid <hex>] <command> [arguments]
// Commands:
//   create [--model 3mp|vga|vga-sensor]   create the state (or set the model of an existing one)
//   status                     model, identity, plug state, power cycles, faults, counters, and
//                              who has the capture and the still pin connected (captureHolder,
//                              stillHolder: "free" or "pid <n> <program>"; the ...Pid lines 0
//                              when free)
//   plug | unplug              set the plug state
//   power-cycle                registers, port and controls back to power-on values
//   fault mjpeg <none|wrong-size|truncated|progressive|arithmetic> [frames|all]
//   fault still <none|wrong-size|truncated|progressive|arithmetic> [stills|all]
//                              the same faults in MJPEG stills only
//   fault still-lost <count|all|none>
//                              triggered stills that never come, once no still is left to spoil
//   fault register <count|all|none> [hresult]
//   fault value <count|all|none>  the next value and read steps fail (address steps pass)
//   fault read <count|all|none>   the next read steps fail (address and value steps pass)
//   fault address <address> <count|all|none>
//                              the next value and read steps of that register fail, in any bank
//   fault kscontrol <on|off>   the driver offers no IKsControl (on) or offers it again (off)
//   fault streamcontrol <on|off>  the capture pin offers no IAMStreamControl (on) or offers it (off)
//   fault format <on|off>      the capture pin refuses every SetFormat (on) or takes them (off)
//   fault control <procamp|cameracontrol> <property> <getrange|get|set> <count|all|none> [hresult]
//                              the next calls of one property fail
//   control <procamp|cameracontrol> <property> [supported=0|1] [min=] [max=] [step=] [default=]
//           [caps=] [flags=]   what one property offers (decimal; flags are its power-on flags)
//   extension-unit <node>      move the extension unit to another topology node
//   journal [count]            the latest register accesses, oldest first
//   calls [count]              the latest control calls, oldest first
//   peek <bank> <address>      a register's value, without a port access
//   poke <bank> <address> <value>
// Numbers are hexadecimal for addresses, values and hresults, decimal for counts. Exit code 0 on
// success, 1 on a usage error, 2 when the state cannot be opened.
#include "sim_camera_state.h"
#include "sim_controls.h"
#include "sim_pattern.h"
#include "sim_pin_hold.h"

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>
#include <vector>

namespace {

using namespace qel::sim;

int Usage() {
  std::fwprintf(stderr,
                L"usage: simcamctl [--device <path> | --pid <hex>] <create|status|plug|unplug|power-cycle|"
                L"fault|control|extension-unit|journal|calls|peek|poke> [arguments]\n");
  return 1;
}

unsigned long Hex(const std::wstring& s) { return std::wcstoul(s.c_str(), nullptr, 16); }

const wchar_t* OpName(uint8_t op) {
  switch (static_cast<SimPortOp>(op)) {
    case SimPortOp::SetAddress: return L"set-address";
    case SimPortOp::SetValue: return L"set-value";
    case SimPortOp::GetValue: return L"get-value";
  }
  return L"?";
}

const wchar_t* FaultName(uint32_t f) {
  switch (static_cast<MjpegFault>(f)) {
    case MjpegFault::None: return L"none";
    case MjpegFault::WrongSize: return L"wrong-size";
    case MjpegFault::Truncated: return L"truncated";
    case MjpegFault::Progressive: return L"progressive";
    case MjpegFault::Arithmetic: return L"arithmetic";
  }
  return L"?";
}

uint32_t Count(const std::wstring& s) {
  return s == L"all" ? kAllRequests : static_cast<uint32_t>(std::wcstoul(s.c_str(), nullptr, 10));
}

int Status(SimCameraState* s) {
  std::wprintf(L"model=%ls\nvid=%04x\npid=%04x\nplugged=%u\npowerCycles=%u\n",
               s->model == static_cast<uint32_t>(SimModel::Vga)         ? L"vga"
               : s->model == static_cast<uint32_t>(SimModel::VgaSensor) ? L"vga-sensor"
                                                                        : L"3mp",
               s->vid, s->pid,
               s->plugged, s->powerCycles);
  std::wprintf(L"mjpegFault=%ls\nmjpegFaultFrames=%u\nregisterFailures=%u\nregisterFailHresult=%08x\n",
               FaultName(s->mjpegFault), s->mjpegFaultFrames, s->registerFailures,
               static_cast<unsigned>(s->registerFailHresult));
  std::wprintf(L"stillFault=%ls\nstillFaultFrames=%u\nstillsLost=%u\n", FaultName(s->stillFault),
               s->stillFaultFrames, s->stillsLost);
  std::wprintf(L"bank=%u\njournalCount=%u\ncallCount=%u\nframeCounter=%u\nstillCounter=%u\n"
               L"stillTriggers=%u\nframesDelivered=%u\nframesDropped=%u\nfilterInstances=%u\n",
               s->registers[0][BankSelectRegister], s->journalCount, s->callCount, s->frameCounter,
               s->stillCounter, s->stillTriggers, s->framesDelivered, s->framesDropped, s->filterInstances);
  const wchar_t* kPins[kSimPinCount] = {L"capture", L"still"};
  for (int p = 0; p < kSimPinCount; ++p) {
    const SimPinHolder& h = s->pinHolders[p];
    std::wprintf(L"%lsHolder=%ls\n%lsHolderPid=%u\n", kPins[p], SimHolderText(h).c_str(), kPins[p],
                 SimHolderAlive(h) ? h.pid : 0u);
  }
  return 0;
}

int Journal(SimCameraState* s, uint32_t want) {
  uint32_t total = s->journalCount, kept = total < kSimJournalSize ? total : kSimJournalSize;
  uint32_t n = want < kept ? want : kept;
  for (uint32_t i = total - n; i < total; ++i) {
    const SimJournalEntry& e = s->journal[i % kSimJournalSize];
    std::wprintf(L"%u %ls bank=%u address=%04x value=%04x hr=%08x pid=%u tid=%u\n", e.seq, OpName(e.op),
                 e.bank, e.address, e.value, static_cast<unsigned>(e.hresult), e.process, e.thread);
  }
  return 0;
}

int Calls(SimCameraState* s, uint32_t want) {
  uint32_t total = s->callCount, kept = total < kSimCallLogSize ? total : kSimCallLogSize;
  uint32_t n = want < kept ? want : kept;
  static const wchar_t* kOps[] = {L"?", L"get-range", L"get", L"set"};
  for (uint32_t i = total - n; i < total; ++i) {
    const SimControlCall& c = s->calls[i % kSimCallLogSize];
    std::wprintf(L"%u %ls %ls property=%u value=%d flags=%d hr=%08x\n", c.seq,
                 c.iface == static_cast<uint8_t>(SimControlIface::ProcAmp) ? L"procamp" : L"cameracontrol",
                 kOps[c.op < 4 ? c.op : 0], c.property, c.value, c.flags, static_cast<unsigned>(c.hresult));
  }
  return 0;
}

// The config named by "<procamp|cameracontrol> <property>"; null on a bad name or number.
SimControlConfig* ConfigArg(SimCameraState* s, const std::wstring& iface, const std::wstring& property) {
  if (property.empty()) return nullptr;
  const long p = std::wcstol(property.c_str(), nullptr, 10);
  if (iface == L"procamp") return ControlConfig(s, SimControlIface::ProcAmp, p);
  if (iface == L"cameracontrol") return ControlConfig(s, SimControlIface::CameraControl, p);
  return nullptr;
}

int Control(SimControlConfig* c, const std::vector<std::wstring>& settings) {
  for (const std::wstring& kv : settings) {
    const size_t eq = kv.find(L'=');
    if (eq == std::wstring::npos) return Usage();
    const std::wstring key = kv.substr(0, eq);
    const int32_t v = static_cast<int32_t>(std::wcstol(kv.c_str() + eq + 1, nullptr, 10));
    if (key == L"supported") c->supported = v;
    else if (key == L"min") c->min = v;
    else if (key == L"max") c->max = v;
    else if (key == L"step") c->step = v;
    else if (key == L"default") c->def = v;
    else if (key == L"caps") c->caps = v;
    else if (key == L"flags") c->defaultFlags = v;
    else return Usage();
  }
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  std::vector<std::wstring> args(argv + 1, argv + argc);
  std::wstring path = kDefaultDevicePath;
  size_t i = 0;
  while (i < args.size() && args[i].rfind(L"--", 0) == 0) {
    if (args[i] == L"--device" && i + 1 < args.size()) {
      path = args[i + 1];
      i += 2;
    } else if (args[i] == L"--pid" && i + 1 < args.size()) {
      wchar_t buf[256];
      const unsigned pid = static_cast<unsigned>(Hex(args[i + 1]));
      // The VGA sensor camera has a vendor id of its own.
      const unsigned vid = ModelForPid(pid) == SimModel::VgaSensor ? kSimVidVgaSensor : kSimVid;
      std::swprintf(buf, 256, L"\\\\?\\usb#vid_%04x&pid_%04x&mi_00#7&1a2b3c4d&0&0000#%ls\\global", vid,
                    pid, kVideoInterfaceClassText);
      path = buf;
      i += 2;
    } else {
      return Usage();
    }
  }
  if (i >= args.size()) return Usage();
  const std::wstring cmd = args[i++];
  auto arg = [&](size_t k) { return i + k < args.size() ? args[i + k] : std::wstring(); };

  SimModel model = SimModel(0);
  if (cmd == L"create" && arg(0) == L"--model") {
    if (arg(1) == L"vga") model = SimModel::Vga;
    else if (arg(1) == L"vga-sensor") model = SimModel::VgaSensor;
    else if (arg(1) == L"3mp") model = SimModel::ThreeMp;
    else return Usage();
  }
  SimCameraDevice device;
  if (FAILED(device.Open(path, model))) {
    std::fwprintf(stderr, L"simcamctl: cannot open the state of %ls\n", path.c_str());
    return 2;
  }
  SimCameraState* s = device.State();

  if (cmd == L"power-cycle") {
    device.PowerCycle();
    return 0;
  }
  SimStateLock lock(&device);
  if (cmd == L"create" || cmd == L"status") return Status(s);
  if (cmd == L"plug" || cmd == L"unplug") {
    if (cmd == L"unplug" && s->plugged) ++s->unplugCount;
    s->plugged = cmd == L"plug" ? 1 : 0;
    return 0;
  }
  if (cmd == L"fault" && (arg(0) == L"mjpeg" || arg(0) == L"still")) {
    static const wchar_t* kNames[] = {L"none", L"wrong-size", L"truncated", L"progressive", L"arithmetic"};
    uint32_t& fault = arg(0) == L"mjpeg" ? s->mjpegFault : s->stillFault;
    uint32_t& frames = arg(0) == L"mjpeg" ? s->mjpegFaultFrames : s->stillFaultFrames;
    for (uint32_t f = 0; f < 5; ++f)
      if (arg(1) == kNames[f]) {
        fault = f;
        frames = f == 0 ? 0 : (arg(2).empty() ? kAllRequests : Count(arg(2)));
        return 0;
      }
    return Usage();
  }
  if (cmd == L"fault" && arg(0) == L"still-lost") {
    if (arg(1).empty()) return Usage();
    s->stillsLost = arg(1) == L"none" ? 0 : Count(arg(1));
    return 0;
  }
  if (cmd == L"fault" && arg(0) == L"register") {
    if (arg(1).empty()) return Usage();
    s->registerFailures = arg(1) == L"none" ? 0 : Count(arg(1));
    if (!arg(2).empty()) s->registerFailHresult = static_cast<int32_t>(Hex(arg(2)));
    return 0;
  }
  if (cmd == L"fault" && arg(0) == L"value") {
    if (arg(1).empty()) return Usage();
    s->valueFailures = arg(1) == L"none" ? 0 : Count(arg(1));
    return 0;
  }
  if (cmd == L"fault" && arg(0) == L"read") {
    if (arg(1).empty()) return Usage();
    s->readFailures = arg(1) == L"none" ? 0 : Count(arg(1));
    return 0;
  }
  if (cmd == L"fault" && arg(0) == L"address") {
    if (arg(1).empty() || arg(2).empty()) return Usage();
    s->refusedAddress = static_cast<uint32_t>(Hex(arg(1)));
    s->refusedAddressFailures = arg(2) == L"none" ? 0 : Count(arg(2));
    return 0;
  }
  if (cmd == L"fault" && arg(0) == L"format") {
    if (arg(1) != L"on" && arg(1) != L"off") return Usage();
    s->refuseFormats = arg(1) == L"on" ? 1 : 0;
    return 0;
  }
  if (cmd == L"fault" && arg(0) == L"kscontrol") {
    if (arg(1) != L"on" && arg(1) != L"off") return Usage();
    s->noKsControl = arg(1) == L"on" ? 1 : 0;
    return 0;
  }
  if (cmd == L"fault" && arg(0) == L"streamcontrol") {
    if (arg(1) != L"on" && arg(1) != L"off") return Usage();
    s->noStreamControl = arg(1) == L"on" ? 1 : 0;
    return 0;
  }
  if (cmd == L"fault" && arg(0) == L"control") {
    SimControlConfig* c = ConfigArg(s, arg(1), arg(2));
    if (!c || arg(4).empty()) return Usage();
    uint32_t* count = arg(3) == L"getrange" ? &c->failGetRange
                      : arg(3) == L"get"    ? &c->failGet
                      : arg(3) == L"set"    ? &c->failSet
                                            : nullptr;
    if (!count) return Usage();
    *count = arg(4) == L"none" ? 0 : Count(arg(4));
    if (!arg(5).empty()) c->failHresult = static_cast<int32_t>(Hex(arg(5)));
    return 0;
  }
  if (cmd == L"control") {
    SimControlConfig* c = ConfigArg(s, arg(0), arg(1));
    if (!c) return Usage();
    return Control(c, std::vector<std::wstring>(args.begin() + static_cast<std::ptrdiff_t>(i + 2), args.end()));
  }
  if (cmd == L"extension-unit") {
    if (arg(0).empty()) return Usage();
    s->extensionUnitNode = static_cast<uint32_t>(std::wcstoul(arg(0).c_str(), nullptr, 10));
    return 0;
  }
  if (cmd == L"journal") return Journal(s, arg(0).empty() ? kSimJournalSize : Count(arg(0)));
  if (cmd == L"calls") return Calls(s, arg(0).empty() ? kSimCallLogSize : Count(arg(0)));
  if (cmd == L"peek" || cmd == L"poke") {
    unsigned long bank = Hex(arg(0)), address = Hex(arg(1));
    if (arg(1).empty() || bank >= kSimBanks || address > 0xFFFF) return Usage();
    uint16_t& reg = address == BankSelectRegister ? s->registers[0][address] : s->registers[bank][address];
    if (cmd == L"peek") {
      std::wprintf(L"%04x\n", reg);
      return 0;
    }
    if (arg(2).empty()) return Usage();
    reg = static_cast<uint16_t>(Hex(arg(2)));
    return 0;
  }
  return Usage();
}
