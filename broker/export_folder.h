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

// How many names the folder may take: the first one, then "<name>.1" and on, each tried when the
// ones before are refused (planted by someone else, or changed since).
inline constexpr int kExportFolderNames = 8;

class ExportFolder {
 public:
  // The owner and access list of an open folder (or of the folder at path); null when they
  // cannot be read.
  using SecurityReader =
      std::function<SecurityDescriptorPtr(HANDLE folder, const std::wstring& path)>;
  // Whether the volume of the path keeps the access lists of its files and folders.
  using VolumeReader = std::function<bool(const std::wstring& path)>;

  explicit ExportFolder(std::wstring path);
  // For tests: where the folder's security and the volume's kind are read from.
  void SetSecurityReader(SecurityReader reader) { m_readSecurity = std::move(reader); }
  void SetVolumeReader(VolumeReader reader) {
    m_readVolume = std::move(reader);
    m_volumeKeepsAccessLists = -1;
  }
  // The folder in use, or the first name while none was taken yet.
  const std::wstring& Path() const { return m_path; }

  // True when the folder may hold the export: made now with its access list, or found with one
  // that lets only SYSTEM and the Administrators write, and held open. A name whose folder is not
  // trusted (or is no plain folder) is never used: the next name is taken, made fresh. On a
  // volume that keeps no access lists the folder is used unprotected, with a trace line. False,
  // with the reason in problem, when no name gives a trusted folder.
  bool CheckBeforeUse(std::wstring& problem);

 private:
  bool Open(const std::wstring& path, std::wstring& problem);
  bool HasTrustedSecurity(HANDLE folder, const std::wstring& path, std::wstring& problem) const;
  bool VolumeKeepsAccessLists();

  std::wstring m_base;
  std::wstring m_path;
  int m_nameIndex = 0;
  SecurityReader m_readSecurity;
  VolumeReader m_readVolume;
  UniqueHandle m_folder;
  int m_volumeKeepsAccessLists = -1;  // unknown until needed
};

// True when the volume that holds path says it keeps access lists (FILE_PERSISTENT_ACLS) and a
// probe folder made beside path with the export folder's access list reads back with it. A probe
// that cannot be made or read counts as keeping them.
bool VolumeKeepsAccessListsOf(const std::wstring& path);

// True when the descriptor's access list is the export folder's own: protected, full control for
// SYSTEM and the Administrators, no entry for anybody else. The owner is not looked at.
bool HasExportFolderAccessList(PSECURITY_DESCRIPTOR descriptor);
