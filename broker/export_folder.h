// The folder that holds the export file: made by the broker so that only SYSTEM and the
// Administrators group may write into it, held open while the broker runs, and checked before
// every use, so no unelevated program of the same user can plant or replace the file that the
// elevated broker imports.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

#include "export_file.h"
#include "unique_handle.h"

// <temporary folder>\QELRegistryTool
std::wstring DefaultExportFolderPath();

class ExportFolder {
 public:
  // The owner and access list of an open folder (or of the folder at path); null when they
  // cannot be read.
  using SecurityReader =
      std::function<SecurityDescriptorPtr(HANDLE folder, const std::wstring& path)>;

  explicit ExportFolder(std::wstring path);
  // For tests: where the folder's security is read from.
  void SetSecurityReader(SecurityReader reader) { m_readSecurity = std::move(reader); }
  const std::wstring& Path() const { return m_path; }

  // True when the folder may hold the export: made now with its access list, or found with one
  // that lets only SYSTEM and the Administrators write, and held open. On a volume that keeps no
  // access lists at all (a fresh folder does not keep the one it is given) the folder is used
  // unprotected, with a trace line. False, with the reason in problem, for a folder that others
  // may change, a link or a file in its place.
  bool CheckBeforeUse(std::wstring& problem);

 private:
  bool Open(std::wstring& problem);
  bool HasTrustedSecurity(HANDLE folder, std::wstring& problem) const;
  bool VolumeKeepsAccessLists();

  std::wstring m_path;
  SecurityReader m_readSecurity;
  UniqueHandle m_folder;
  int m_volumeKeepsAccessLists = -1;  // unknown until needed
};
