/*
 * Checks and holds export files by handle. TrustedAccounts gathers the SIDs whose files are
 * accepted, and IsTrustedSecurity tests a descriptor's owner and DACL against them. OpenInFolder
 * and CreateInFolder reach one name only relative to an open folder handle, through NtCreateFile.
 * HeldExportFile::Open uses that open without write or delete sharing, refuses anything but a
 * single-link plain disk file that the caller's judge accepts, and reads its bytes through the
 * same handle. IsReachedBy, RenameTo and Delete act only while that handle is held, so Open must
 * succeed first; Close drops both held handles.
 */
#include "export_file.h"

#include <aclapi.h>
#include <winternl.h>

#include <memory>

namespace {

constexpr NTSTATUS kStatusObjectNameInvalid = static_cast<NTSTATUS>(0xC0000033);
constexpr NTSTATUS kStatusObjectNameNotFound = static_cast<NTSTATUS>(0xC0000034);
constexpr NTSTATUS kStatusObjectPathNotFound = static_cast<NTSTATUS>(0xC000003A);
constexpr NTSTATUS kStatusSharingViolation = static_cast<NTSTATUS>(0xC0000043);
constexpr NTSTATUS kStatusFileIsADirectory = static_cast<NTSTATUS>(0xC00000BA);
constexpr int kFileRenameInformation = 10;

// Copies the SID into owned bytes so it outlives the token buffer it points into; a null or
// invalid SID gives an empty vector, which callers skip.
std::vector<BYTE> CopySid(PSID sid) {
  if (!sid || !IsValidSid(sid)) return {};
  const BYTE* bytes = static_cast<const BYTE*>(sid);
  return std::vector<BYTE>(bytes, bytes + GetLengthSid(sid));
}

// The buffer is sized for the largest possible SID, then shrunk to the size CreateWellKnownSid
// reports.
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
  // This first call only asks for the size and fails by design for lack of a buffer, so only size
  // is checked.
  GetTokenInformation(token.Get(), kind, nullptr, 0, &size);
  if (size == 0) return {};
  std::vector<BYTE> buffer(size);
  if (!GetTokenInformation(token.Get(), kind, buffer.data(), size, &size)) return {};
  // Any kind other than TokenUser is read as TOKEN_OWNER, so only those two kinds give meaningful
  // results.
  if (kind == TokenUser) return CopySid(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid);
  return CopySid(reinterpret_cast<TOKEN_OWNER*>(buffer.data())->Owner);
}

// Rights that change what the file holds, where it lies or who may do so; for a folder, adding a
// file is FILE_WRITE_DATA, adding a folder FILE_APPEND_DATA.
constexpr ACCESS_MASK kChangingRights = FILE_WRITE_DATA | FILE_APPEND_DATA | DELETE | WRITE_DAC |
                                        WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL | MAXIMUM_ALLOWED;
// FILE_DELETE_CHILD on a folder lets its holder delete any entry in it, whatever the entry's own
// access list says.
constexpr ACCESS_MASK kFolderChangingRights = kChangingRights | FILE_DELETE_CHILD;

}  // namespace

// Accounts that cannot be resolved are dropped; if all four fail the list is empty and Contains
// rejects every SID.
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

// A linear search with EqualSid; a null or malformed SID is never trusted.
bool TrustedAccounts::Contains(PSID sid) const {
  if (!sid || !IsValidSid(sid)) return false;
  for (const auto& trusted : m_sids)
    if (EqualSid(const_cast<BYTE*>(trusted.data()), sid)) return true;
  return false;
}

namespace {

// Owner first, then every ACE: deny and audit entries are skipped since they grant nothing,
// allowed entries must hold none of changingRights or belong to a trusted SID, and any other type
// refuses. Example: Everyone with FILE_READ_DATA passes; Users with FILE_APPEND_DATA fails with
// "others may change it".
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
  // A DACL that is present but null grants everyone everything, so present alone is not enough.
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
    // For a file, inherit-only entries do not apply to the file itself; for a folder they are
    // counted.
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
    // SidStart is the first DWORD of the SID, which is stored inline right after the mask.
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

namespace {

// Shared body of OpenInFolder and CreateInFolder; file is reset first so a failure never leaves an
// earlier handle in it.
NTSTATUS CallInFolder(HANDLE folder, const std::wstring& name, PSECURITY_DESCRIPTOR descriptor,
                      ACCESS_MASK access, ULONG share, ULONG disposition, ULONG options,
                      UniqueHandle& file) {
  file.Reset();
  // UNICODE_STRING lengths are USHORT byte counts, so a name over 0xFFFE bytes is refused before
  // the cast could truncate it.
  const size_t bytes = name.size() * sizeof(wchar_t);
  // A name only: a separator would reach into another folder.
  if (!folder || name.empty() || bytes > 0xFFFE ||
      name.find_first_of(L"\\/:") != std::wstring::npos)
    return kStatusObjectNameInvalid;
  UNICODE_STRING objectName{static_cast<USHORT>(bytes), static_cast<USHORT>(bytes),
                            const_cast<wchar_t*>(name.c_str())};
  OBJECT_ATTRIBUTES attributes;
  // The folder handle is the root the name resolves under; the descriptor only takes effect when
  // the call creates the file.
  InitializeObjectAttributes(&attributes, &objectName, OBJ_CASE_INSENSITIVE, folder, descriptor);
  IO_STATUS_BLOCK io{};
  HANDLE raw = nullptr;
  // SYNCHRONIZE with FILE_SYNCHRONOUS_IO_NONALERT makes the handle usable by plain synchronous
  // ReadFile and SetFileInformationByHandle calls.
  const NTSTATUS status =
      NtCreateFile(&raw, access | SYNCHRONIZE, &attributes, &io, nullptr, FILE_ATTRIBUTE_NORMAL,
                   share, disposition, options | FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0);
  if (NT_SUCCESS(status)) file.Reset(raw);
  return status;
}

}  // namespace

NTSTATUS OpenInFolder(HANDLE folder, const std::wstring& name, ACCESS_MASK access, ULONG share,
                      ULONG options, UniqueHandle& file) {
  return CallInFolder(folder, name, nullptr, access, share, FILE_OPEN, options, file);
}

NTSTATUS CreateInFolder(HANDLE folder, const std::wstring& name, PSECURITY_DESCRIPTOR descriptor,
                        ACCESS_MASK access, ULONG share, ULONG options, UniqueHandle& file) {
  return CallInFolder(folder, name, descriptor, access, share, FILE_CREATE, options, file);
}

namespace {

// The index joins the two halves: high 0x1 and low 0x2 give 0x100000002.
bool ReadFileId(HANDLE file, FileId& id, BY_HANDLE_FILE_INFORMATION* infoOut = nullptr) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(file, &info)) return false;
  id.volume = info.dwVolumeSerialNumber;
  id.index = (static_cast<ULONGLONG>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  if (infoOut) *infoOut = info;
  return true;
}

}  // namespace

HeldExportFile::OpenResult HeldExportFile::Open(HANDLE folder, const std::wstring& name,
                                                Purpose purpose, const SecurityJudge& judge,
                                                std::wstring& problem) {
  // Earlier state is cleared first, so a refused or missing file leaves the object closed with no
  // bytes.
  Close();
  m_bytes.clear();
  // DELETE is requested only for Publish, since RenameTo and Delete act through this handle.
  const ACCESS_MASK access =
      GENERIC_READ | READ_CONTROL | (purpose == Purpose::Publish ? DELETE : 0);
  // Read sharing only: while held, no other handle can write, delete or rename
  // the file. A reparse point is opened as itself, never followed.
  UniqueHandle file;
  const NTSTATUS status = OpenInFolder(folder, name, access, FILE_SHARE_READ,
                                       FILE_NON_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT, file);
  if (!NT_SUCCESS(status)) {
    // A missing file is not a problem, so problem is left untouched.
    if (status == kStatusObjectNameNotFound || status == kStatusObjectPathNotFound)
      return OpenResult::Missing;
    problem =
        status == kStatusSharingViolation ? L"it is in use by another program"
        : status == kStatusFileIsADirectory
            ? L"it is not a plain file"
            : L"it cannot be opened (" + std::to_wstring(RtlNtStatusToDosError(status)) + L")";
    return OpenResult::Refused;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  FileId id;
  // FILE_NON_DIRECTORY_FILE already keeps folders out, but a reparse point opened as itself must
  // be refused here; GetFileType refuses devices and pipes.
  if (GetFileType(file.Get()) != FILE_TYPE_DISK || !ReadFileId(file.Get(), id, &info) ||
      (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))) {
    problem = L"it is not a plain file";
    return OpenResult::Refused;
  }
  // A second hard link is another name, perhaps in a folder with other access, that reaches the
  // same content.
  if (info.nNumberOfLinks != 1) {
    problem = L"it has " + std::to_wstring(info.nNumberOfLinks) + L" links";
    return OpenResult::Refused;
  }
  // The judge runs on the held handle after the identity checks, so what it approves is what gets
  // read.
  if (!judge(file.Get(), problem)) return OpenResult::Refused;
  LARGE_INTEGER size{};
  // The size limit is checked before the buffer is allocated.
  if (!GetFileSizeEx(file.Get(), &size) || size.QuadPart > kMaxExportFileBytes) {
    problem = L"it is larger than " + std::to_wstring(kMaxExportFileBytes) + L" bytes";
    return OpenResult::Refused;
  }
  std::string bytes(static_cast<size_t>(size.QuadPart), '\0');
  DWORD done = 0;
  // Reads until the buffer is full; done == 0 before the end means the file came up short, which
  // refuses it. The buffer is at most kMaxExportFileBytes, so the DWORD cast holds.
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

// Any earlier path handle is dropped first, so a false result never leaves a stale one held.
bool HeldExportFile::IsReachedBy(const std::wstring& path) {
  m_byPath.Reset();
  if (!m_file) return false;
  // A reparse point at path is opened as itself, not followed, so its id differs from the held
  // file's and the match fails.
  UniqueHandle byPath(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  FileId held, reached;
  // An equal volume serial and index mean that path reaches the held file itself.
  if (!byPath || !ReadFileId(m_file.Get(), held) || !ReadFileId(byPath.Get(), reached) ||
      !(held == reached))
    return false;
  m_byPath = std::move(byPath);
  return true;
}

// On failure returns false with the last error set from the NT status.
bool HeldExportFile::RenameTo(HANDLE folder, const std::wstring& name) {
  if (!m_file || !folder) return false;
  // The layout of FILE_RENAME_INFORMATION. The name is given relative to the folder's handle,
  // straight to the system: the Win32 call would make a path of it first.
  const size_t nameBytes = name.size() * sizeof(wchar_t);
  // FILE_RENAME_INFO already holds one WCHAR of FileName, so the buffer fits the name with room to
  // spare.
  std::vector<BYTE> buffer(sizeof(FILE_RENAME_INFO) + nameBytes);
  auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  rename->ReplaceIfExists = TRUE;
  rename->RootDirectory = folder;
  rename->FileNameLength = static_cast<DWORD>(nameBytes);
  memcpy(rename->FileName, name.data(), nameBytes);
  IO_STATUS_BLOCK io{};
  const NTSTATUS status =
      NtSetInformationFile(m_file.Get(), &io, rename, static_cast<ULONG>(buffer.size()),
                           static_cast<FILE_INFORMATION_CLASS>(kFileRenameInformation));
  // The status is translated so callers can read GetLastError as after any Win32 failure.
  if (!NT_SUCCESS(status)) SetLastError(RtlNtStatusToDosError(status));
  return NT_SUCCESS(status);
}

bool HeldExportFile::Delete() {
  if (!m_file) return false;
  // Marks the file for deletion; it disappears once the last handle to it closes, m_byPath
  // included. This needs the DELETE access that only Publish requests.
  FILE_DISPOSITION_INFO disposition{TRUE};
  return SetFileInformationByHandle(m_file.Get(), FileDispositionInfo, &disposition,
                                    sizeof(disposition)) != FALSE;
}
