// The sample host's command line:
//   simhost list
//   simhost formats "<name>"
//   simhost capture "<name>" [--format <index>|<W>x<H>[ <FOURCC>]] [--fps <F>] [--seconds <N>]
//                            [--save-frame <file>] [--avi <file>]
#pragma once

#include <string>
#include <vector>

namespace simhost {

enum class Command { List, Formats, Capture };

struct FormatChoice {
  bool given = false;
  bool byIndex = false;
  int index = -1;
  int width = 0, height = 0;
  std::wstring fourcc;  // upper case; empty = any subtype of that size
};

struct Options {
  Command command = Command::List;
  std::wstring device;
  FormatChoice format;
  double fps = 0;        // 0 = the format's own frame interval
  double seconds = 2.0;
  std::wstring saveFrame;
  std::wstring avi;
};

// Parses args (without the program name). On failure returns false and sets *error.
bool ParseOptions(const std::vector<std::wstring>& args, Options* out, std::wstring* error);
// "3" -> index 3; "640x480", "640x480 YUY2", "640x480:mjpg" -> size and subtype.
bool ParseFormatChoice(const std::wstring& text, FormatChoice* out);

const wchar_t* UsageText();

}  // namespace simhost
