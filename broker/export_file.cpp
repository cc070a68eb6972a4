#include "export_file.h"

#include <aclapi.h>

#include <memory>

namespace {

std::vector<BYTE> CopySid(PSID sid) {
  if (!sid || !IsValidSid(sid)) return {};
  const BYTE* bytes = static_cast<const BYTE*>(sid);
  return std::vector<BYTE>(bytes, bytes + GetLengthSid(sid));
}

std::vector<BYTE> WellKnownSid(WELL_KNOWN_SID_TYPE type) {
  std::vector<BYTE> sid(SECURITY_MAX_SID_SIZE);
  DWORD size = static_cast<DWORD>(sid.size());
  if (!CreateWellKnownSid(type, nullptr, sid.data(), &size)) return {};
  sid.resize(size);
  return sid;
}

std::vector<BYTE> TokenSid(TOKEN_INFORMATION_CLASS kind) {
  HANDLE raw = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw)) return {};
  UniqueHandle token(raw);
  DWORD size = 0;
  GetTokenInformation(token.Get(), kind, nullptr, 0, &size);
  if (size == 0) return {};
  std::vector<BYTE> buffer(size);
  if (!GetTokenInformation(token.Get(), kind, buffer.data(), size, &size)) return {};
  if (kind == TokenUser) return CopySid(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid);
  return CopySid(reinterpret_cast<TOKEN_OWNER*>(buffer.data())->Owner);
}

// Rights that change what the file holds, where it lies or who may do so; for a folder, adding a
// file is FILE_WRITE_DATA, adding a folder FILE_APPEND_DATA.
constexpr ACCESS_MASK kChangingRights = FILE_WRITE_DATA | FILE_APPEND_DATA | DELETE | WRITE_DAC |
                                        WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL | MAXIMUM_ALLOWED;
constexpr ACCESS_MASK kFolderChangingRights = kChangingRights | FILE_DELETE_CHILD;

}  // namespace

TrustedAccounts::TrustedAccounts() {
  for (auto sid : {WellKnownSid(WinLocalSystemSid), WellKnownSid(WinBuiltinAdministratorsSid),
                   TokenSid(TokenUser), TokenSid(TokenOwner)})
    if (!sid.empty()) m_sids.push_back(std::move(sid));
}

TrustedAccounts TrustedAccounts::AdministratorsAndSystem() {
  std::vector<std::vector<BYTE>> sids;
  for (auto sid : {WellKnownSid(WinLocalSystemSid), WellKnownSid(WinBuiltinAdministratorsSid)})
    if (!sid.empty()) sids.push_back(std::move(sid));
  return TrustedAccounts(std::move(sids));
}

bool TrustedAccounts::Contains(PSID sid) const {
  if (!sid || !IsValidSid(sid)) return false;
  for (const auto& trusted : m_sids)
    if (EqualSid(const_cast<BYTE*>(trusted.data()), sid)) return true;
  return false;
}

namespace {

bool IsTrustedSecurity(PSECURITY_DESCRIPTOR descriptor, const TrustedAccounts& trusted,
                       ACCESS_MASK changingRights, bool inheritOnlyCounts, std::wstring& problem) {
  PSID owner = nullptr;
  BOOL defaulted = FALSE;
  if (!GetSecurityDescriptorOwner(descriptor, &owner, &defaulted) || !trusted.Contains(owner)) {
    problem = L"its owner is not trusted";
    return false;
  }
  BOOL present = FALSE;
  PACL dacl = nullptr;
  if (!GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted) || !present || !dacl) {
    problem = L"it has no access list";
    return false;
  }
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    void* raw = nullptr;
    if (!GetAce(dacl, i, &raw)) {
      problem = L"its access list cannot be read";
      return false;
    }
    const auto* header = static_cast<const ACE_HEADER*>(raw);
    if ((header->AceFlags & INHERIT_ONLY_ACE) && !inheritOnlyCounts) continue;
    if (header->AceType == ACCESS_DENIED_ACE_TYPE || header->AceType == SYSTEM_AUDIT_ACE_TYPE)
      continue;
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) {
      // Object and callback entries grant on conditions this check does not
      // follow.
      problem = L"its access list has entries of an unknown kind";
      return false;
    }
    const auto* ace = static_cast<const ACCESS_ALLOWED_ACE*>(raw);
    if ((ace->Mask & changingRights) && !trusted.Contains(const_cast<DWORD*>(&ace->SidStart))) {
      problem = L"others may change it";
      return false;
    }
  }
  return true;
}

}  // namespace

bool IsTrustedFileSecurity(PSECURITY_DESCRIPTOR descriptor, const TrustedAccounts& trusted,
                           std::wstring& problem) {
  return IsTrustedSecurity(descriptor, trusted, kChangingRights, false, problem);
}

bool IsTrustedFolderSecurity(PSECURITY_DESCRIPTOR descriptor, const TrustedAccounts& trusted,
                             std::wstring& problem) {
  return IsTrustedSecurity(descriptor, trusted, kFolderChangingRights, true, problem);
}

HeldExportFile::OpenResult HeldExportFile::Open(const std::wstring& path, Purpose purpose,
                                                std::wstring& problem) {
  Close();
  m_bytes.clear();
  const DWORD access = GENERIC_READ | READ_CONTROL | (purpose == Purpose::Publish ? DELETE : 0);
  // Read sharing only: while held, no other handle can write, delete or rename
  // the file.
  UniqueHandle file(CreateFileW(path.c_str(), access, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return OpenResult::Missing;
    problem = error == ERROR_SHARING_VIOLATION
                  ? L"it is in use by another program"
                  : L"it cannot be opened (" + std::to_wstring(error) + L")";
    return OpenResult::Refused;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (GetFileType(file.Get()) != FILE_TYPE_DISK || !GetFileInformationByHandle(file.Get(), &info) ||
      (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))) {
    problem = L"it is not a plain file";
    return OpenResult::Refused;
  }
  if (info.nNumberOfLinks != 1) {
    problem = L"it has " + std::to_wstring(info.nNumberOfLinks) + L" links";
    return OpenResult::Refused;
  }
  PSECURITY_DESCRIPTOR raw = nullptr;
  const DWORD status = GetSecurityInfo(file.Get(), SE_FILE_OBJECT,
                                       OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                       nullptr, nullptr, nullptr, nullptr, &raw);
  SecurityDescriptorPtr descriptor(raw);
  if (status != ERROR_SUCCESS) {
    problem = L"its security cannot be read (" + std::to_wstring(status) + L")";
    return OpenResult::Refused;
  }
  if (!IsTrustedFileSecurity(descriptor.get(), TrustedAccounts(), problem))
    return OpenResult::Refused;
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file.Get(), &size) || size.QuadPart > kMaxExportFileBytes) {
    problem = L"it is larger than " + std::to_wstring(kMaxExportFileBytes) + L" bytes";
    return OpenResult::Refused;
  }
  std::string bytes(static_cast<size_t>(size.QuadPart), '\0');
  DWORD done = 0;
  for (size_t at = 0; at < bytes.size(); at += done) {
    if (!ReadFile(file.Get(), &bytes[at], static_cast<DWORD>(bytes.size() - at), &done, nullptr) ||
        done == 0) {
      problem = L"it cannot be read";
      return OpenResult::Refused;
    }
  }
  m_file = std::move(file);
  m_bytes = std::move(bytes);
  return OpenResult::Opened;
}

bool HeldExportFile::RenameTo(const std::wstring& target) {
  if (!m_file) return false;
  const size_t nameBytes = target.size() * sizeof(wchar_t);
  std::vector<BYTE> buffer(sizeof(FILE_RENAME_INFO) + nameBytes);
  auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  rename->ReplaceIfExists = TRUE;
  rename->RootDirectory = nullptr;
  rename->FileNameLength = static_cast<DWORD>(nameBytes);
  memcpy(rename->FileName, target.data(), nameBytes);
  return SetFileInformationByHandle(m_file.Get(), FileRenameInfo, rename,
                                    static_cast<DWORD>(buffer.size())) != FALSE;
}

bool HeldExportFile::Delete() {
  if (!m_file) return false;
  FILE_DISPOSITION_INFO disposition{TRUE};
  return SetFileInformationByHandle(m_file.Get(), FileDispositionInfo, &disposition,
                                    sizeof(disposition)) != FALSE;
}
