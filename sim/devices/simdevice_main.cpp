// simdevice.exe plug|unplug|activate|deactivate|status [--vid V] [--pid P] [--instance I]
//                 [--name N] [--clsid C]
// simdevice.exe announce|resume     the device-change or resume broadcast that Windows sends
#include <cstdio>
#include <cwchar>
#include <string>

#include "sim_device.h"

namespace {

// Exit code 2 marks bad usage, apart from 1 for a failed operation.
int Usage() {
  std::fwprintf(stderr,
                L"usage: simdevice plug|unplug|activate|deactivate|status|announce|resume [--vid V] [--pid P] "
                L"[--instance I] [--name N] [--clsid C]\n");
  return 2;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return Usage();
  const std::wstring verb = argv[1];
  SimDeviceId id;
  // Options come in flag-value pairs; a flag without a value, or an unknown flag, prints usage.
  for (int i = 2; i < argc; i += 2) {
    if (i + 1 >= argc) return Usage();
    const std::wstring option = argv[i];
    const std::wstring value = argv[i + 1];
    if (option == L"--vid") id.vid = value;
    else if (option == L"--pid") id.pid = value;
    else if (option == L"--instance") id.instance = value;
    else if (option == L"--name") id.friendlyName = value;
    else if (option == L"--clsid") id.clsid = value;
    else return Usage();
  }
  // Options are parsed and checked before any verb runs, so announce and resume still reject bad
  // ones though they ignore the id.
  if (verb == L"announce") {
    AnnounceDeviceChange();
    return 0;
  }
  if (verb == L"resume") {
    AnnounceResume();
    return 0;
  }
  if (verb == L"plug") return PlugSimDevice(id) ? 0 : 1;
  if (verb == L"unplug") return UnplugSimDevice(id) ? 0 : 1;
  if (verb == L"activate") return SetSimDeviceActive(id, true) ? 0 : 1;
  if (verb == L"deactivate") return SetSimDeviceActive(id, false) ? 0 : 1;
  // status always exits 0 and prints both states as 1 or 0, e.g. plugged=1 active=0 for a
  // deactivated device.
  if (verb == L"status") {
    const bool plugged = IsSimDevicePlugged(id);
    std::wprintf(L"plugged=%d active=%d\n", plugged ? 1 : 0, IsSimDeviceActive(id) ? 1 : 0);
    return 0;
  }
  // An unknown verb is a usage error.
  return Usage();
}
