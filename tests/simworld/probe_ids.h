// A small filter that stands for a virtual camera registered with regsvr32: registered under the
// video input category through IFilterMapper2, and, bound through a device moniker, it reports the
// DevicePath its IPersistPropertyBag::Load read (as its filter name) so tests see what Load got.
#pragma once

#include <windows.h>

namespace simworld {

// {3B0E6F52-9A1C-4D7E-8B25-6C4F1A9D2E70}
inline constexpr CLSID kProbeFilterClsid = {
    0x3b0e6f52, 0x9a1c, 0x4d7e, {0x8b, 0x25, 0x6c, 0x4f, 0x1a, 0x9d, 0x2e, 0x70}};
inline constexpr wchar_t kProbeFilterClsidText[] = L"{3B0E6F52-9A1C-4D7E-8B25-6C4F1A9D2E70}";
inline constexpr wchar_t kProbeFilterName[] = L"Qel Probe Virtual Camera";
inline constexpr wchar_t kProbeModule[] = L"simworld_probe.dll";
// The filter name of a probe that was created without Load.
inline constexpr wchar_t kProbeNotLoaded[] = L"(not loaded)";

}  // namespace simworld
