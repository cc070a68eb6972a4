// Texts between the exports' ANSI arguments and the library's wide texts, in the system's ANSI
// code page.
#pragma once

#include <cstddef>
#include <string>

namespace qel::utility {

// Caller buffers for texts the exports hand out hold this many bytes, the terminator included.
inline constexpr size_t kAnsiTextCapacity = 260;

// length: characters (bytes for ANSI) to convert, or -1 for a terminated text. An empty result for
// a null text or one that converts to nothing.
std::wstring AnsiToWide(const char* text, int length = -1);
std::string WideToAnsi(const wchar_t* text, int length = -1);

// Copies the text as ANSI into buffer (kAnsiTextCapacity bytes), always terminated. False, with
// an empty buffer, when the converted text and its terminator would not fit: texts are refused,
// never cut.
bool CopyAnsiBounded(const std::wstring& text, char* buffer);

}  // namespace qel::utility
