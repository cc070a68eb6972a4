/*
 * Moves the tool's settings between the program's .ini file and the shared block. The file's path
 * comes from the program's own path. Its tool section gives the comma lists of watched VIDs and
 * PIDs, which are paired by position into the camera list. The Tandro and Tandro2 sections each
 * hold ProcAmp and CameraControl integers, which are loaded into or saved from the matching arrays
 * of the block. Every transfer is skipped, with a trace line, when there is no block.
 */
#include "settings_store.h"

#include <windows.h>

#include <cwctype>
#include <limits>

#include "trace_log.h"

namespace {

// The longest VID or PID the block's text fields hold, one character being kept for the
// terminating null.
constexpr size_t kMaxIdTextLength = kIdTextChars - 1;

std::wstring ReadIniText(const std::wstring& iniPath, const wchar_t* section, const wchar_t* key) {
  wchar_t buffer[kIniValueChars] = {};
  // A missing key, or a file that cannot be read, gives kNotStoredText. A longer value is cut to
  // fit the buffer.
  GetPrivateProfileStringW(section, key, kNotStoredText, buffer, kIniValueChars, iniPath.c_str());
  return buffer;
}

void LoadValues(const std::wstring& iniPath, const wchar_t* section, int32_t* procAmp,
                int32_t* cameraControl) {
  // Entry i of each key table is read into entry i of the block's array, so the tables and the
  // arrays must keep one order.
  for (int i = 0; i < kProcAmpValueCount; ++i)
    procAmp[i] = ReadStoredValue(iniPath, section, kProcAmpIniKeys[i]);
  for (int i = 0; i < kCameraControlValueCount; ++i)
    cameraControl[i] = ReadStoredValue(iniPath, section, kCameraControlIniKeys[i]);
}

void SaveValues(const std::wstring& iniPath, const wchar_t* section, const int32_t* procAmp,
                const int32_t* cameraControl) {
  for (int i = 0; i < kProcAmpValueCount; ++i)
    WriteStoredValue(iniPath, section, kProcAmpIniKeys[i], procAmp[i]);
  for (int i = 0; i < kCameraControlValueCount; ++i)
    WriteStoredValue(iniPath, section, kCameraControlIniKeys[i], cameraControl[i]);
}

bool BlockPresent(const void* block, const wchar_t* transfer) {
  if (block) return true;
  TraceLog(L"QELRegistryTool: no shared block, %ls skipped", transfer);
  return false;
}

}  // namespace

std::wstring IniPathFromProgramPath(const std::wstring& programPath) {
  const size_t nameStart = programPath.find_last_of(L"\\/");
  const size_t nameBegin = nameStart == std::wstring::npos ? 0 : nameStart + 1;
  const size_t dot = programPath.rfind(L'.');
  std::wstring stem = programPath;
  // A dot counts only when it lies in the final name. For "C:\a.b\tool" the stem stays whole and
  // gives "C:\a.b\tool.ini", while "C:\x\tool.exe" gives "C:\x\tool.ini".
  if (dot != std::wstring::npos && dot >= nameBegin) {
    // A program already named ".ini" keeps its name whole, so the settings never go into it.
    if (_wcsicmp(programPath.c_str() + dot, L".ini") != 0) stem = programPath.substr(0, dot);
  }
  return stem + L".ini";
}

std::wstring GetIniFilePath() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    // A length equal to the buffer's size means the path was cut. The buffer then doubles from
    // MAX_PATH, and it gives up once it has reached 32768 characters.
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return std::wstring();
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    if (path.size() >= 32768) return std::wstring();
    path.resize(path.size() * 2);
  }
  return IniPathFromProgramPath(path);
}

std::wstring ReadToolSetting(const std::wstring& iniPath, const wchar_t* key) {
  // One character more than a value may hold: a value that fills it was cut, and its cut last
  // entry would match as a part of a longer one.
  wchar_t buffer[kIniValueChars + 1] = {};
  const DWORD length = GetPrivateProfileStringW(kToolSection, key, kNotStoredText, buffer,
                                                kIniValueChars + 1, iniPath.c_str());
  // The returned length excludes the null, so a value of kIniValueChars - 1 characters or fewer is
  // whole.
  if (length < kIniValueChars) return buffer;
  TraceLog(L"%ls: the value of %ls in %ls is longer than %d characters and is refused",
           kToolSection, key, iniPath.c_str(), kIniValueChars - 1);
  return kNotStoredText;
}

// Empty fields are dropped and spaces are kept. "a,,b," gives {"a","b"}, and an empty text gives
// no field.
std::vector<std::wstring> SplitCommaList(const std::wstring& text) {
  std::vector<std::wstring> fields;
  size_t start = 0;
  while (start <= text.size()) {
    size_t comma = text.find(L',', start);
    if (comma == std::wstring::npos) comma = text.size();
    if (comma > start) fields.push_back(text.substr(start, comma - start));
    start = comma + 1;
  }
  return fields;
}

// Skips leading white space, takes one sign, then digits up to the first other character, so
// "12abc" gives 12 and text with no digits gives 0. The magnitude is held at 2^31, so
// "-99999999999" gives INT32_MIN and "99999999999" is cut to INT32_MAX.
int32_t ParseStoredValue(const std::wstring& text) {
  size_t i = 0;
  while (i < text.size() && std::iswspace(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == L'+' || text[i] == L'-')) negative = text[i++] == L'-';
  int64_t value = 0;
  constexpr int64_t kLimit = static_cast<int64_t>(std::numeric_limits<int32_t>::max()) + 1;
  for (; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i) {
    value = value * 10 + (text[i] - L'0');
    if (value > kLimit) value = kLimit;
  }
  if (negative) value = -value;
  if (value > std::numeric_limits<int32_t>::max()) value = std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(value);
}

int32_t ReadStoredValue(const std::wstring& iniPath, const wchar_t* section, const wchar_t* key) {
  return ParseStoredValue(ReadIniText(iniPath, section, key));
}

void WriteStoredValue(const std::wstring& iniPath, const wchar_t* section, const wchar_t* key,
                      int32_t value) {
  wchar_t text[16];
  // Sixteen characters hold the longest form, "-2147483648", with its null.
  swprintf(text, 16, L"%d", static_cast<int>(value));
  WritePrivateProfileStringW(section, key, text, iniPath.c_str());
}

// Pairs by position: with VID "a,b" and PID "1", only a/1 is kept, and PIDs beyond the last VID
// are ignored without a trace line. A pair that is too long is left out whole, and the later
// positions stay paired.
CameraList PairCameraLists(std::vector<std::wstring> vids, std::vector<std::wstring> pids) {
  CameraList list;
  for (size_t i = 0; i < vids.size(); ++i) {
    if (i >= pids.size()) {
      TraceLog(L"QELRegistryTool: VID %ls has no PID at its position, left out", vids[i].c_str());
      continue;
    }
    if (vids[i].size() > kMaxIdTextLength || pids[i].size() > kMaxIdTextLength) {
      TraceLog(L"QELRegistryTool: camera %ls/%ls is longer than %u characters, left out",
               vids[i].c_str(), pids[i].c_str(), static_cast<unsigned>(kMaxIdTextLength));
      continue;
    }
    list.vids.push_back(std::move(vids[i]));
    list.pids.push_back(std::move(pids[i]));
  }
  return list;
}

CameraList ReadCameraList(const std::wstring& iniPath) {
  return PairCameraLists(SplitCommaList(ReadToolSetting(iniPath, L"VID")),
                         SplitCommaList(ReadToolSetting(iniPath, L"PID")));
}

void LoadTandroValues(const std::wstring& iniPath, QELRegistryToolParam* block) {
  if (!BlockPresent(block, L"LoadTandroValues")) return;
  LoadValues(iniPath, kTandroSection, block->TandroProcAmp, block->TandroCameraControl);
}

void LoadTandro2Values(const std::wstring& iniPath, QELRegistryToolParam* block) {
  if (!BlockPresent(block, L"LoadTandro2Values")) return;
  LoadValues(iniPath, kTandro2Section, block->Tandro2ProcAmp, block->Tandro2CameraControl);
}

void SaveTandroValues(const std::wstring& iniPath, const QELRegistryToolParam* block) {
  if (!BlockPresent(block, L"SaveTandroValues")) return;
  SaveValues(iniPath, kTandroSection, block->TandroProcAmp, block->TandroCameraControl);
}

void SaveTandro2Values(const std::wstring& iniPath, const QELRegistryToolParam* block) {
  if (!BlockPresent(block, L"SaveTandro2Values")) return;
  SaveValues(iniPath, kTandro2Section, block->Tandro2ProcAmp, block->Tandro2CameraControl);
}
