// The export file held open while it is checked and used: nobody can write,
// delete or rename it until it is closed, and its content is read through the
// handle that was checked, so what the registry editor imports is what was
// checked.
#pragma once

#include <windows.h>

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

class HeldExportFile {
 public:
  enum class Purpose {
    Read,     // checked and read, kept open while the editor imports it
    Publish,  // as Read, and may then be renamed or deleted through the handle
  };
  enum class OpenResult { Opened, Missing, Refused };

  // Opens the file without write or delete sharing and checks it: a plain file
  // (no folder, no reparse point) with one link, trusted owner and access, at
  // most kMaxExportFileBytes; reads it. Refused, with the reason in problem,
  // when any of that fails (also while someone else has it open for writing).
  OpenResult Open(const std::wstring& path, Purpose purpose, std::wstring& problem);
  bool IsOpen() const { return m_file.Valid(); }
  // The whole content, as read through the held handle.
  const std::string& Bytes() const { return m_bytes; }
  // Renames the held file to target, replacing it; Publish only.
  bool RenameTo(const std::wstring& target);
  // Deletes the held file when it is closed; Publish only.
  bool Delete();
  void Close() { m_file.Reset(); }

 private:
  UniqueHandle m_file;
  std::string m_bytes;
};
