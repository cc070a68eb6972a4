/*
 * Splits a UTF-8 record file into lines at CRLF and widens each line to UTF-16. It also picks out
 * the values of the lines that start with a key and an equals sign. Tests pass the result of
 * RecordLines to RecordValues to read one key's values in file order.
 */
#include "record_file.h"

#include <windows.h>

#include "test_process.h"

std::vector<std::wstring> RecordLines(const std::wstring& file) {
  const std::string text = ReadWholeFile(file);
  std::vector<std::wstring> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find("\r\n", start);
    // A last line without CRLF runs to the end of the text; after a final CRLF, start equals the
    // size, so no empty line is added.
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    // UTF-8 never needs more UTF-16 units than it has bytes, so the byte count bounds the buffer
    // and the resize trims it to what was converted.
    std::wstring wide(line.size(), L'\0');
    wide.resize(static_cast<size_t>(MultiByteToWideChar(CP_UTF8, 0, line.data(),
                                                        static_cast<int>(line.size()), wide.data(),
                                                        static_cast<int>(wide.size()))));
    lines.push_back(wide);
    start = end + 2;
  }
  return lines;
}

std::vector<std::wstring> RecordValues(const std::vector<std::wstring>& lines,
                                       const std::wstring& key) {
  std::vector<std::wstring> values;
  for (const std::wstring& line : lines)
    if (line.compare(0, key.size() + 1, key + L"=") == 0)
      values.push_back(line.substr(key.size() + 1));
  return values;
}
