/*
 * Turns the command-line words after the program name into an Options value. The first word picks
 * the command. formats and capture need a device name next, and only capture takes further words,
 * each a --name followed by its value. Numbers are checked strictly before use. Options reaches
 * the caller only after every word has parsed; otherwise *error holds a one-line reason.
 */
#include "options.h"

#include <cwchar>
#include <cwctype>

namespace simhost {
namespace {

bool ParsePositiveInt(const std::wstring& s, int* out) {
  // Nine digits at most keeps the value below 10^9, inside int, so wcstol cannot overflow; signs,
  // spaces and empty text fail, but zero passes.
  if (s.empty() || s.size() > 9) return false;
  for (wchar_t c : s)
    if (!std::iswdigit(c)) return false;
  *out = static_cast<int>(std::wcstol(s.c_str(), nullptr, 10));
  return true;
}

bool ParsePositiveNumber(const std::wstring& s, double* out) {
  if (s.empty()) return false;
  wchar_t* end = nullptr;
  double v = std::wcstod(s.c_str(), &end);
  // The whole string must be consumed, and !(v > 0) also rejects NaN as well as zero and
  // negatives.
  if (!end || *end != L'\0' || !(v > 0) || v > 1e6) return false;
  *out = v;
  return true;
}

}  // namespace

const wchar_t* UsageText() {
  return L"usage: simhost list\n"
         L"       simhost formats \"<name>\"\n"
         L"       simhost capture \"<name>\" [--format <index>|<W>x<H>[ <FOURCC>]] [--fps <F>]\n"
         L"                              [--seconds <N>] [--save-frame <file>] [--avi <file>]\n";
}

bool ParseFormatChoice(const std::wstring& text, FormatChoice* out) {
  FormatChoice f;
  f.given = true;
  // A bare number is tried as an index first, so "3" never reaches the size parsing.
  if (ParsePositiveInt(text, &f.index)) {
    f.byIndex = true;
    *out = f;
    return true;
  }
  size_t x = text.find_first_of(L"xX");
  if (x == std::wstring::npos) return false;
  // The subtype separator is searched only after the x, so "640x480:mjpg" splits into 640, 480 and
  // "MJPG".
  size_t sep = text.find_first_of(L" :", x);
  std::wstring w = text.substr(0, x);
  std::wstring h = text.substr(x + 1, sep == std::wstring::npos ? std::wstring::npos : sep - x - 1);
  // Zero is refused here because ParsePositiveInt lets it through.
  if (!ParsePositiveInt(w, &f.width) || !ParsePositiveInt(h, &f.height) || f.width == 0 ||
      f.height == 0)
    return false;
  if (sep != std::wstring::npos) {
    f.fourcc = text.substr(sep + 1);
    for (auto& c : f.fourcc) c = static_cast<wchar_t>(std::towupper(c));
    // A trailing separator such as "640x480 " leaves an empty subtype and fails.
    if (f.fourcc.empty() || f.fourcc.size() > 8) return false;
  }
  *out = f;
  return true;
}

bool ParseOptions(const std::vector<std::wstring>& args, Options* out, std::wstring* error) {
  Options o;
  if (args.empty()) {
    *error = L"no command";
    return false;
  }
  const std::wstring& cmd = args[0];
  size_t next = 1;
  if (cmd == L"list") {
    o.command = Command::List;
  } else if (cmd == L"formats" || cmd == L"capture") {
    o.command = cmd == L"formats" ? Command::Formats : Command::Capture;
    // A missing or empty name, or a word starting with "--", is refused, so "capture --fps 30"
    // does not take the option as the device.
    if (args.size() < 2 || args[1].empty() || args[1].rfind(L"--", 0) == 0) {
      *error = cmd + L" needs a device name";
      return false;
    }
    o.device = args[1];
    next = 2;
  } else {
    *error = L"unknown command " + cmd;
    return false;
  }

  for (size_t i = next; i < args.size(); ++i) {
    const std::wstring& a = args[i];
    bool hasValue = i + 1 < args.size();
    if (o.command != Command::Capture) {
      *error = L"unexpected argument " + a;
      return false;
    }
    if (!hasValue) {
      *error = a + L" needs a value";
      return false;
    }
    const std::wstring& v = args[++i];
    if (a == L"--format") {
      // "640x480 YUY2" may also come as two words.
      std::wstring text = v;
      // A size with no separator followed by a word that is not an option joins with it: "--format
      // 640x480 YUY2" becomes "640x480 YUY2".
      if (text.find_first_of(L"xX") != std::wstring::npos &&
          text.find_first_of(L" :") == std::wstring::npos && i + 1 < args.size() &&
          args[i + 1].rfind(L"--", 0) != 0) {
        text += L" " + args[++i];
      }
      if (!ParseFormatChoice(text, &o.format)) {
        *error = L"bad format " + text;
        return false;
      }
    } else if (a == L"--fps") {
      if (!ParsePositiveNumber(v, &o.fps)) {
        *error = L"bad frame rate " + v;
        return false;
      }
    } else if (a == L"--seconds") {
      // Durations are further capped at one hour.
      if (!ParsePositiveNumber(v, &o.seconds) || o.seconds > 3600) {
        *error = L"bad duration " + v;
        return false;
      }
    } else if (a == L"--save-frame") {
      o.saveFrame = v;
    } else if (a == L"--avi") {
      o.avi = v;
    } else {
      *error = L"unknown option " + a;
      return false;
    }
  }
  *out = o;
  return true;
}

}  // namespace simhost
