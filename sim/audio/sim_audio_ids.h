// Identity of the simulated audio capture source, and where the device list stand-in finds the
// plugged ones: one subkey per device under kSimAudioDevicesKey (HKLM), holding "FriendlyName" and
// "CLSID", which become the device's property bag.
#pragma once

#include <windows.h>

namespace qel::sim {

// {1B8C1192-F051-4F92-B1D6-10720DFD6433}
inline constexpr CLSID kSimAudioClsid = {
    0x1b8c1192, 0xf051, 0x4f92, {0xb1, 0xd6, 0x10, 0x72, 0x0d, 0xfd, 0x64, 0x33}};
inline constexpr wchar_t kSimAudioClsidText[] = L"{1B8C1192-F051-4F92-B1D6-10720DFD6433}";
inline constexpr wchar_t kSimAudioFilterName[] = L"Simulated Microphone";
inline constexpr wchar_t kSimAudioModule[] = L"simaudio.dll";

inline constexpr wchar_t kSimAudioDevicesKey[] = L"SOFTWARE\\QEL\\SimAudioDevices";

// The pin's one format: 16-bit PCM, mono, 44100 samples a second, in 10 ms buffers.
inline constexpr DWORD kSimAudioRate = 44100;
inline constexpr WORD kSimAudioBits = 16;
inline constexpr WORD kSimAudioChannels = 1;
inline constexpr DWORD kSimAudioBufferMs = 10;

}  // namespace qel::sim
