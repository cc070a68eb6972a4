// Reading the stand-ins' record files: UTF-8 lines "key=value".
#pragma once

#include <string>
#include <vector>

std::vector<std::wstring> RecordLines(const std::wstring& file);
// The values of the lines with the key, in file order.
std::vector<std::wstring> RecordValues(const std::vector<std::wstring>& lines,
                                       const std::wstring& key);
