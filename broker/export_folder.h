// The folder that holds the export file: made by the broker under a fresh name nobody can guess,
// so that only SYSTEM and the Administrators group may write into it, held open while the broker
// runs, and checked before every use, so no unelevated program of the same user can plant or
// replace the file that the elevated broker imports. Its path is recorded where only
// administrators may write, so a broker started after one that ended without its restore finds
// the export again.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

#include "export_file.h"
#include "unique_handle.h"

// The temporary folder, where the export folder is made.
std::wstring DefaultExportParentPath();

// HKLM key and value that hold the path of the export folder in use.
inline constexpr wchar_t kExportFolderRecordKey[] = L"SOFTWARE\\QEL\\QELRegistryTool";
inline constexpr wchar_t kExportFolderRecordValue[] = L"ExportFolder";
// The export folder's name: this, a dot and 32 random hexadecimal digits.
inline constexpr wchar_t kExportFolderNamePrefix[] = L"QELRegistryTool";

class ExportFolder {
 public:
  // The owner and access list of an open folder or file (path names it, for trace lines and
  // tests); null when they cannot be read.
  using SecurityReader =
      std::function<SecurityDescriptorPtr(HANDLE object, const std::wstring& path)>;
  // Whether the volume of the path keeps the access lists of its files and folders.
  using VolumeReader = std::function<bool(const std::wstring& path)>;

  // Folders are made in parent; recordKey (under HKLM) keeps the one in use.
  explicit ExportFolder(std::wstring parent, std::wstring recordKey = kExportFolderRecordKey);
  // For tests: where the security and the volume's kind are read from.
  void SetSecurityReader(SecurityReader reader) { m_readSecurity = std::move(reader); }
  void SetVolumeReader(VolumeReader reader) {
    m_readVolume = std::move(reader);
    m_volumeKeepsAccessLists = -1;
  }
  // The folder in use, empty while none is taken.
  const std::wstring& Path() const { return m_path; }

  // True when the folder may hold the export now. The first call takes the recorded folder when
  // it lies in the parent, is a plain folder and only SYSTEM and the Administrators own it and
  // may change it; else it makes a fresh one with that access list and records it. A recorded
  // folder whose security cannot be read now is neither taken nor replaced: the call fails and
  // the next one tries again. Once taken, the folder stays the export's for the keeper's life:
  // a later check that fails refuses that one use and changes nothing. On a volume that keeps no
  // access lists the folder is used unprotected, with a trace line.
  bool CheckBeforeUse(std::wstring& problem);

  // Opens name in the folder taken, as HeldExportFile does, its owner and access judged as the
  // folder's own: only SYSTEM and the Administrators (not judged on a volume without access
  // lists).
  HeldExportFile::OpenResult OpenFile(const std::wstring& name, HeldExportFile::Purpose purpose,
                                      HeldExportFile& file, std::wstring& problem) const;
  // Whether a file of that name is in the folder taken.
  bool HasFile(const std::wstring& name) const;
  // Whether a file of that name is in the folder taken and holds at least one byte.
  bool HasFileWithData(const std::wstring& name) const;
  // Makes an empty file of that name in the folder taken, new or not at all, owned by the
  // Administrators group with a protected access list that gives only SYSTEM and the
  // Administrators any right. The owner is named rather than left to the token's default owner,
  // which under the "object creator" owner policy is the user; a program that then overwrites the
  // file in place keeps that owner and that list. False, with the reason in problem, when it
  // cannot be made.
  bool MakeFile(const std::wstring& name, std::wstring& problem) const;
  // Removes the file of that name from the folder taken; true when none is left.
  bool RemoveFile(const std::wstring& name) const;
  // The path the registry editor is given for name: the folder's own final path as the system
  // resolved it when the folder was taken, with no link of anyone in it.
  std::wstring EditorPath(const std::wstring& name) const;
  HANDLE Handle() const { return m_folder.Get(); }

 private:
  enum class Verdict { Trusted, Untrusted, Unreadable };
  Verdict Judge(HANDLE folder, const std::wstring& path, std::wstring& problem) const;
  bool TakeRecorded(std::wstring& problem, bool& retryLater);
  bool MakeFresh(std::wstring& problem);
  bool Hold(UniqueHandle folder, const std::wstring& path);
  bool VolumeKeepsAccessLists() const;

  std::wstring m_parent;
  std::wstring m_recordKey;
  std::wstring m_path;
  std::wstring m_finalPath;
  SecurityReader m_readSecurity;
  VolumeReader m_readVolume;
  UniqueHandle m_folder;
  mutable int m_volumeKeepsAccessLists = -1;  // unknown until needed
};

// True when the volume that holds path says it keeps access lists (FILE_PERSISTENT_ACLS) and a
// probe folder made beside path with the export folder's access list reads back with it. A probe
// that cannot be made or read counts as keeping them.
bool VolumeKeepsAccessListsOf(const std::wstring& path);

// True when the descriptor's access list is the export folder's own: protected, full control for
// SYSTEM and the Administrators, no entry for anybody else. The owner is not looked at.
bool HasExportFolderAccessList(PSECURITY_DESCRIPTOR descriptor);
