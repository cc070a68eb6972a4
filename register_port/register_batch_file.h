// Register batch files: the register file of the filter builds and the utility library's batch
// files. A text file of 8-bit characters, one register write per line: an address and a value in
// hexadecimal (each may carry a 0x prefix) separated by white space; anything after the second
// number is ignored. A line that yields fewer than two numbers (blank, comment, one number) writes
// nothing. Lines end with LF or CR LF; a last line without an end still counts. Addresses and
// values are cut to their low 16 bits.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct RegisterWrite {
  uint16_t address;
  uint16_t value;
  bool operator==(const RegisterWrite& o) const { return address == o.address && value == o.value; }
};

// The writes of one line: true and *write set when the line holds two numbers.
bool ParseRegisterBatchLine(std::string_view line, RegisterWrite* write);

// Every write of a file's text, in file order.
std::vector<RegisterWrite> ParseRegisterBatchText(std::string_view text);

// Reads and parses the file at path: true when it was read (an empty list is then a file without
// writes), false when it could not be opened or read.
bool ReadRegisterBatchFile(const std::wstring& path, std::vector<RegisterWrite>* writes);
