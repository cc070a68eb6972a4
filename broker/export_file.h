// The export file held open while it is checked and used: nobody can write,
// delete or rename it until it is closed, and its content is read through the
// handle that was checked, so what the registry editor imports is what was
// checked.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "unique_handle.h"

// Export files of one device key are a few kilobytes; anything far larger is
// not ours.
inline constexpr LONGLONG kMaxExportFileBytes = 1 << 20;

struct LocalFreeDeleter {
  void operator()(void* p) const { LocalFree(p); }
};
// A security descriptor the system allocated.
using SecurityDescriptorPtr = std::unique_ptr<void, LocalFreeDeleter>;

// The accounts whose files the broker trusts: SYSTEM, the Administrators group,
// and the user and default owner of the broker's own token.
class TrustedAccounts {
 public:
  TrustedAccounts();
  // SYSTEM and the Administrators group alone: not the user, whose unelevated programs share the
  // user's account.
  static TrustedAccounts AdministratorsAndSystem();
  // For tests: exactly these accounts.
  explicit TrustedAccounts(std::vector<std::vector<BYTE>> sids) : m_sids(std::move(sids)) {}
  bool Contains(PSID sid) const;

 private:
  std::vector<std::vector<BYTE>> m_sids;
};

// True when the descriptor's owner is trusted and its DACL lets nobody else
// change the file's content, name or security; otherwise false with the reason
// in problem. A missing DACL (all access for everyone) is not trusted; ACEs
// that only pass on to children are ignored.
bool IsTrustedFileSecurity(PSECURITY_DESCRIPTOR descriptor, const TrustedAccounts& trusted,
                           std::wstring& problem);
// The same for a folder: nobody else may add, delete or rename what it holds, nor change the
// folder's own name or security. ACEs that only pass on to children count too: they are the
// rights of the files yet to come.
bool IsTrustedFolderSecurity(PSECURITY_DESCRIPTOR descriptor, const TrustedAccounts& trusted,
                             std::wstring& problem);

// The file's identity on its volume: two handles with equal ids are one file.
struct FileId {
  DWORD volume = 0;
  ULONGLONG index = 0;
  bool operator==(const FileId& o) const { return volume == o.volume && index == o.index; }
};

// Opens name in the folder of the handle, never by a path: no link in the folder's path can
// send the open elsewhere. NT status of the open; the handle in file.
NTSTATUS OpenInFolder(HANDLE folder, const std::wstring& name, ACCESS_MASK access, ULONG share,
                      ULONG options, UniqueHandle& file);
// Makes name in the folder of the handle, new or not at all (a name already there fails), with
// the given security descriptor, by the same rules as OpenInFolder.
NTSTATUS CreateInFolder(HANDLE folder, const std::wstring& name, PSECURITY_DESCRIPTOR descriptor,
                        ACCESS_MASK access, ULONG share, ULONG options, UniqueHandle& file);

class HeldExportFile {
 public:
  enum class Purpose {
    Read,     // checked and read, kept open while the editor imports it
    Publish,  // as Read, and may then be renamed or deleted through the handle
  };
  enum class OpenResult { Opened, Missing, Refused };
  // Judges the opened file's owner and access; false with the reason in problem.
  using SecurityJudge = std::function<bool(HANDLE file, std::wstring& problem)>;

  // Opens name in the held folder without write or delete sharing and checks it:
  // a plain file (no folder, no reparse point) with one link, accepted by the judge, at most
  // kMaxExportFileBytes; reads it. Refused, with the reason in problem, when any of that fails
  // (also while someone else has it open for writing).
  OpenResult Open(HANDLE folder, const std::wstring& name, Purpose purpose,
                  const SecurityJudge& judge, std::wstring& problem);
  bool IsOpen() const { return m_file.Valid(); }
  // The whole content, as read through the held handle.
  const std::string& Bytes() const { return m_bytes; }
  // True when path, opened now, is this very file; that open is then held as well until Close,
  // so the path keeps leading to it. Read only.
  bool IsReachedBy(const std::wstring& path);
  // Renames the held file to name in the folder, replacing a file of that name; Publish only.
  bool RenameTo(HANDLE folder, const std::wstring& name);
  // Deletes the held file when it is closed; Publish only.
  bool Delete();
  void Close() {
    m_byPath.Reset();
    m_file.Reset();
  }

 private:
  UniqueHandle m_file;
  UniqueHandle m_byPath;
  std::string m_bytes;
};
