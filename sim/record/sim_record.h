// The record that a stand-in for an outside program keeps of how it was called: UTF-8 lines
// "key=value" appended to a file, read back by the tests.
#pragma once

#include <string>

// The folder of the running program, with its trailing backslash.
std::wstring SimOwnFolder();

// %ProgramData%\QelSim of this Wine prefix, created when missing (no trailing backslash): where
// the simulated world keeps what belongs to one prefix. Files beside the build's programs are
// shared by every prefix that runs them at the same time.
std::wstring SimPrefixFolder();

// The command line's text after the program's own name (quoted or not) and the blank after it.
std::wstring SimParameterText(const std::wstring& commandLine);

// Appends "key=value" and a line end to the file, creating it when missing.
void SimRecordLine(const std::wstring& file, const std::wstring& key, const std::wstring& value);
