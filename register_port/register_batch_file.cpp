#include "register_batch_file.h"

#include <windows.h>

#include "unique_handle.h"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// One number as "%x" reads it: white space skipped, an optional sign and 0x prefix, then hex
// digits. Wider numbers keep their low bits (the register is 16 bits wide anyway).
bool ReadHex(std::string_view line, size_t* pos, uint32_t* out) {
  size_t i = *pos;
  while (i < line.size() && IsBlank(line[i])) ++i;
  bool negative = false;
  if (i < line.size() && (line[i] == '+' || line[i] == '-')) negative = line[i++] == '-';
  // "0x" counts as a prefix only before a digit; "0xg" is the number 0 followed by text.
  if (i + 2 < line.size() && line[i] == '0' && (line[i + 1] == 'x' || line[i + 1] == 'X') &&
      HexDigit(line[i + 2]) >= 0)
    i += 2;
  if (i >= line.size() || HexDigit(line[i]) < 0) return false;
  uint32_t v = 0;
  for (; i < line.size() && HexDigit(line[i]) >= 0; ++i)
    v = (v << 4) | static_cast<uint32_t>(HexDigit(line[i]));
  *out = negative ? 0u - v : v;
  *pos = i;
  return true;
}

}  // namespace

bool ParseRegisterBatchLine(std::string_view line, RegisterWrite* write) {
  size_t pos = 0;
  uint32_t address = 0, value = 0;
  if (!ReadHex(line, &pos, &address)) return false;
  // "%x %x": the second number need not be separated by more than what ends the first.
  if (!ReadHex(line, &pos, &value)) return false;
  write->address = static_cast<uint16_t>(address);
  write->value = static_cast<uint16_t>(value);
  return true;
}

std::vector<RegisterWrite> ParseRegisterBatchText(std::string_view text) {
  std::vector<RegisterWrite> writes;
  size_t begin = 0;
  while (begin < text.size()) {
    size_t end = text.find('\n', begin);
    if (end == std::string_view::npos) end = text.size();
    RegisterWrite w{};
    if (ParseRegisterBatchLine(text.substr(begin, end - begin), &w)) writes.push_back(w);
    begin = end + 1;
  }
  return writes;
}

bool ReadRegisterBatchFile(const std::wstring& path, std::vector<RegisterWrite>* writes) {
  UniqueHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return false;
  std::string text;
  char buffer[4096];
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(file.Get(), buffer, sizeof(buffer), &got, nullptr)) return false;
    if (got == 0) break;
    text.append(buffer, got);
  }
  *writes = ParseRegisterBatchText(text);
  return true;
}
