// The broker's INI file: the list of watched cameras and the filters' stored property values.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "broker_contract.h"

inline constexpr const wchar_t kToolSection[] = L"QELRegistryTool";
inline constexpr const wchar_t kTandroSection[] = L"Tandro";
inline constexpr const wchar_t kTandro2Section[] = L"Tandro2";
inline constexpr const wchar_t kNotStoredText[] = L"-1000";
inline constexpr int kIniValueChars = 260;

// The INI path for a program path: the file name's extension becomes ".ini" (appended when the
// name has none); folders are left as they are, and the result never names the program itself.
std::wstring IniPathFromProgramPath(const std::wstring& programPath);
// The INI path of this running program.
std::wstring GetIniFilePath();

// A key of section QELRegistryTool, "-1000" when missing, and with a trace line when its value
// is longer than kIniValueChars - 1 characters.
std::wstring ReadToolSetting(const std::wstring& iniPath, const wchar_t* key);
// The non-empty fields between commas, in order.
std::vector<std::wstring> SplitCommaList(const std::wstring& text);

// Decimal conversion of a stored value: leading blanks, an optional sign, digits up to the first
// other character; no digits gives 0; values beyond 32 bits are clamped.
int32_t ParseStoredValue(const std::wstring& text);
int32_t ReadStoredValue(const std::wstring& iniPath, const wchar_t* section, const wchar_t* key);
void WriteStoredValue(const std::wstring& iniPath, const wchar_t* section, const wchar_t* key,
                      int32_t value);

// The watched cameras, paired by position. A position without both a VID and a PID, or with a
// text too long for the block's fields, is left out with a trace line.
struct CameraList {
  std::vector<std::wstring> vids;
  std::vector<std::wstring> pids;
};
CameraList PairCameraLists(std::vector<std::wstring> vids, std::vector<std::wstring> pids);
CameraList ReadCameraList(const std::wstring& iniPath);

// The four transfers between the INI file and the block; a missing block makes them no-ops with
// a trace line.
void LoadTandroValues(const std::wstring& iniPath, QELRegistryToolParam* block);
void LoadTandro2Values(const std::wstring& iniPath, QELRegistryToolParam* block);
void SaveTandroValues(const std::wstring& iniPath, const QELRegistryToolParam* block);
void SaveTandro2Values(const std::wstring& iniPath, const QELRegistryToolParam* block);
