// Names the pipe tests and their helper programs agree on.
#pragma once

inline constexpr const wchar_t kServerReadyEvent[] = L"Local\\QelPipeTestServerReady";
inline constexpr const wchar_t kServerQuitEvent[] = L"Local\\QelPipeTestServerQuit";
