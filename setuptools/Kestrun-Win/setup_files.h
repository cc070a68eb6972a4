// The files that setup leaves in the batch runner's folder and "-delbin" removes.
#pragma once

#include <string>

// The folder path (a backslash added when it has none) followed by the name of the first file,
// in the file system's order, whose extension is the given one (".bin"), compared without regard
// to ASCII case: "notes.bin.txt" has the extension ".txt". Empty when none has it. Subfolders are
// not searched.
std::wstring FindFileByExtension(const std::wstring& folder, const std::wstring& extension);

// The path of the file of exactly this name in the folder, empty when there is none (or it is a
// folder). Names compare as the file system compares them.
std::wstring FindFileNamed(const std::wstring& folder, const std::wstring& name);

// Finds the first ".bin" file and the production tool "Kerfex.exe", then deletes them in that
// order. A file that is missing or cannot be deleted is skipped silently.
void DeleteSetupFiles(const std::wstring& ownFolder);
