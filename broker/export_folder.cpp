#include "export_folder.h"

#include <aclapi.h>
#include <ntsecapi.h>
#include <sddl.h>
#include <winternl.h>

#include "export_file.h"
#include "trace_log.h"

namespace {

// Protected (nothing inherited from the user's temporary folder): SYSTEM and the Administrators
// have full control of the folder and of what it holds; nobody else has any right.
constexpr wchar_t kExportFolderAccess[] = L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";
// The owner is named, not left to the token's default owner: under the "object creator" owner
// policy that would be the user, whose unelevated programs could then change the folder's
// access. An elevated token, and SYSTEM's, holds the Administrators group as a possible owner.
constexpr wchar_t kExportFolderSecurity[] = L"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";
// A file the broker makes in the folder, for the same reason owned by the Administrators.
constexpr wchar_t kExportFileSecurity[] = L"O:BAD:P(A;;FA;;;SY)(A;;FA;;;BA)";
constexpr int kFreshNameAttempts = 4;

SecurityDescriptorPtr ReadSecurity(HANDLE folder, const std::wstring&) {
  PSECURITY_DESCRIPTOR raw = nullptr;
  if (GetSecurityInfo(folder, SE_FILE_OBJECT,
                      OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, nullptr, nullptr,
                      nullptr, nullptr, &raw) != ERROR_SUCCESS)
    return nullptr;
  return SecurityDescriptorPtr(raw);
}

SecurityDescriptorPtr DescriptorOf(const wchar_t* text) {
  PSECURITY_DESCRIPTOR raw = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(text, SDDL_REVISION_1, &raw, nullptr))
    return nullptr;
  return SecurityDescriptorPtr(raw);
}

SecurityDescriptorPtr ExportFolderDescriptor() { return DescriptorOf(kExportFolderAccess); }

// Made new or not at all: a name someone else took first fails with ERROR_ALREADY_EXISTS.
bool CreateProtectedFolder(const std::wstring& path) {
  SecurityDescriptorPtr descriptor = DescriptorOf(kExportFolderSecurity);
  if (!descriptor) return false;
  SECURITY_ATTRIBUTES attributes{sizeof(attributes), descriptor.get(), FALSE};
  return CreateDirectoryW(path.c_str(), &attributes) != FALSE;
}

// 32 hexadecimal digits from the system's random source; empty when it fails.
std::wstring RandomNamePart() {
  unsigned char bytes[16];
  if (!RtlGenRandom(bytes, sizeof(bytes))) return std::wstring();
  static const wchar_t kDigits[] = L"0123456789abcdef";
  std::wstring text;
  for (unsigned char b : bytes) {
    text += kDigits[b >> 4];
    text += kDigits[b & 15];
  }
  return text;
}

// The path the system resolved for the open folder, "\\?\" taken off where the rest is a
// path of its own.
std::wstring FinalPathOf(HANDLE folder) {
  std::wstring path(MAX_PATH, L'\0');
  DWORD length = GetFinalPathNameByHandleW(folder, path.data(), static_cast<DWORD>(path.size()),
                                           FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  if (length >= path.size()) {
    path.resize(length + 1);
    length = GetFinalPathNameByHandleW(folder, path.data(), static_cast<DWORD>(path.size()),
                                       FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  }
  if (length == 0 || length >= path.size()) return std::wstring();
  path.resize(length);
  if (path.compare(0, 8, L"\\\\?\\UNC\\") == 0) return L"\\" + path.substr(7);
  if (path.compare(0, 4, L"\\\\?\\") == 0 && path.size() >= 6 && path[5] == L':')
    return path.substr(4);
  return path;
}

std::wstring ReadRecord(const std::wstring& key) {
  wchar_t value[1024] = {};
  DWORD size = sizeof(value) - sizeof(wchar_t);
  if (RegGetValueW(HKEY_LOCAL_MACHINE, key.c_str(), kExportFolderRecordValue, RRF_RT_REG_SZ,
                   nullptr, value, &size) != ERROR_SUCCESS)
    return std::wstring();
  return value;
}

bool WriteRecord(const std::wstring& key, const std::wstring& path) {
  HKEY raw = nullptr;
  // HKLM's software key lets only administrators write what is made under it.
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &raw,
                      nullptr) != ERROR_SUCCESS)
    return false;
  const LSTATUS status = RegSetValueExW(raw, kExportFolderRecordValue, 0, REG_SZ,
                                        reinterpret_cast<const BYTE*>(path.c_str()),
                                        static_cast<DWORD>((path.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(raw);
  return status == ERROR_SUCCESS;
}

// Held without delete sharing: while open, the folder can be neither renamed nor removed.
UniqueHandle OpenFolder(const std::wstring& path) {
  return UniqueHandle(CreateFileW(path.c_str(), READ_CONTROL | FILE_LIST_DIRECTORY | FILE_TRAVERSE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                                  nullptr));
}

bool IsPlainFolder(HANDLE folder) {
  BY_HANDLE_FILE_INFORMATION info{};
  return GetFileInformationByHandle(folder, &info) &&
         (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
         !(info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

}  // namespace

std::wstring DefaultExportParentPath() {
  std::wstring folder(MAX_PATH + 1, L'\0');
  DWORD length = GetTempPathW(static_cast<DWORD>(folder.size()), folder.data());
  if (length >= folder.size()) {
    folder.resize(length + 1);
    length = GetTempPathW(static_cast<DWORD>(folder.size()), folder.data());
  }
  if (length == 0 || length >= folder.size()) return std::wstring();
  folder.resize(length);
  while (folder.size() > 3 && folder.back() == L'\\') folder.pop_back();
  return folder;
}

namespace {

// The folder that holds path, opened only to make the probe in.
UniqueHandle OpenParentOf(const std::wstring& path, size_t slash) {
  // A drive's root keeps its backslash: "C:" alone is the drive's current folder.
  const std::wstring parent = path.substr(0, slash == 2 && path[1] == L':' ? 3 : slash);
  return UniqueHandle(CreateFileW(parent.c_str(), FILE_TRAVERSE | SYNCHRONIZE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
}

// Makes a folder beside path with the export folder's descriptor, reads its access list back and
// removes it. The probe is made and opened in one step and held without delete sharing, so no
// other program can put a folder of its own choosing in its place before it is read. A probe that
// cannot be made or read tells nothing: the volume then counts as keeping access lists, so the
// real folder is checked.
bool ProbeKeepsAccessLists(const std::wstring& path) {
  const size_t slash = path.find_last_of(L'\\');
  if (slash == std::wstring::npos || slash == 0) return true;
  const std::wstring name = path.substr(slash + 1) + L".probe." +
                            std::to_wstring(GetCurrentProcessId()) + L"." +
                            std::to_wstring(GetTickCount64());
  if (name.size() * sizeof(wchar_t) > 0xFFFE) return true;
  UniqueHandle parent = OpenParentOf(path, slash);
  SecurityDescriptorPtr descriptor = ExportFolderDescriptor();
  if (!parent || !descriptor) return true;
  UNICODE_STRING objectName{static_cast<USHORT>(name.size() * sizeof(wchar_t)),
                            static_cast<USHORT>(name.size() * sizeof(wchar_t)),
                            const_cast<wchar_t*>(name.c_str())};
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, &objectName, OBJ_CASE_INSENSITIVE, parent.Get(),
                             descriptor.get());
  IO_STATUS_BLOCK io{};
  HANDLE raw = nullptr;
  const NTSTATUS status =
      NtCreateFile(&raw, READ_CONTROL | DELETE | SYNCHRONIZE, &attributes, &io, nullptr,
                   FILE_ATTRIBUTE_NORMAL, FILE_SHARE_READ | FILE_SHARE_WRITE, FILE_CREATE,
                   FILE_DIRECTORY_FILE | FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0);
  if (!NT_SUCCESS(status)) return true;
  UniqueHandle probe(raw);
  SecurityDescriptorPtr readBack = ReadSecurity(probe.Get(), name);
  FILE_DISPOSITION_INFO disposition{TRUE};
  if (!SetFileInformationByHandle(probe.Get(), FileDispositionInfo, &disposition,
                                  sizeof(disposition))) {
    const DWORD error = GetLastError();
    TraceLog(L"ExportFolder: the probe folder %ls\\%ls cannot be removed (%lu)",
             path.substr(0, slash).c_str(), name.c_str(), error);
  }
  return !readBack || HasExportFolderAccessList(readBack.get());
}

}  // namespace

bool HasExportFolderAccessList(PSECURITY_DESCRIPTOR descriptor) {
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  if (!GetSecurityDescriptorControl(descriptor, &control, &revision) ||
      !(control & SE_DACL_PROTECTED))
    return false;
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  PACL dacl = nullptr;
  if (!GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted) || !present || !dacl)
    return false;
  bool system = false;
  bool administrators = false;
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    void* raw = nullptr;
    if (!GetAce(dacl, i, &raw)) return false;
    const auto* header = static_cast<const ACE_HEADER*>(raw);
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) return false;
    const auto* ace = static_cast<const ACCESS_ALLOWED_ACE*>(raw);
    PSID sid = const_cast<DWORD*>(&ace->SidStart);
    const bool fullControl =
        (ace->Mask & FILE_ALL_ACCESS) == FILE_ALL_ACCESS && !(header->AceFlags & INHERIT_ONLY_ACE);
    if (IsWellKnownSid(sid, WinLocalSystemSid))
      system |= fullControl;
    else if (IsWellKnownSid(sid, WinBuiltinAdministratorsSid))
      administrators |= fullControl;
    else
      return false;
  }
  return system && administrators;
}

bool VolumeKeepsAccessListsOf(const std::wstring& path) {
  wchar_t root[MAX_PATH + 1] = {};
  if (!GetVolumePathNameW(path.c_str(), root, MAX_PATH + 1)) return true;
  DWORD flags = 0;
  // A volume that cannot be asked is taken to keep them: its folders are then checked.
  if (!GetVolumeInformationW(root, nullptr, 0, nullptr, nullptr, &flags, nullptr, 0)) return true;
  // Some volumes claim the flag yet keep no access list a folder is made with: every folder would
  // then look planted and the camera would never be hidden. Only the owner is not judged: an
  // elevated program may own what it makes as its user.
  return (flags & FILE_PERSISTENT_ACLS) != 0 && ProbeKeepsAccessLists(path);
}

ExportFolder::ExportFolder(std::wstring parent, std::wstring recordKey)
    : m_parent(std::move(parent)),
      m_recordKey(std::move(recordKey)),
      m_readSecurity(ReadSecurity),
      m_readVolume(VolumeKeepsAccessListsOf) {}

bool ExportFolder::VolumeKeepsAccessLists() const {
  if (m_volumeKeepsAccessLists < 0) {
    // The probe is made beside where the export folders are made.
    m_volumeKeepsAccessLists = m_readVolume(m_parent + L"\\" + kExportFolderNamePrefix) ? 1 : 0;
    if (!m_volumeKeepsAccessLists)
      TraceLog(
          L"ExportFolder: the volume of %ls keeps no access lists; the folder is not "
          L"protected",
          m_parent.c_str());
  }
  return m_volumeKeepsAccessLists == 1;
}

ExportFolder::Verdict ExportFolder::Judge(HANDLE folder, const std::wstring& path,
                                          std::wstring& problem) const {
  if (!IsPlainFolder(folder)) {
    problem = L"it is not a plain folder";
    return Verdict::Untrusted;
  }
  if (!VolumeKeepsAccessLists()) return Verdict::Trusted;
  SecurityDescriptorPtr descriptor = m_readSecurity(folder, path);
  if (!descriptor) {
    problem = L"its security cannot be read";
    return Verdict::Unreadable;
  }
  return IsTrustedFolderSecurity(descriptor.get(), TrustedAccounts::AdministratorsAndSystem(),
                                 problem)
             ? Verdict::Trusted
             : Verdict::Untrusted;
}

bool ExportFolder::Hold(UniqueHandle folder, const std::wstring& path) {
  std::wstring finalPath = FinalPathOf(folder.Get());
  if (finalPath.empty()) return false;
  m_folder = std::move(folder);
  m_path = path;
  m_finalPath = std::move(finalPath);
  return true;
}

bool ExportFolder::TakeRecorded(std::wstring& problem, bool& retryLater) {
  retryLater = false;
  const std::wstring recorded = ReadRecord(m_recordKey);
  if (recorded.empty()) return false;
  const size_t slash = recorded.find_last_of(L'\\');
  if (slash == std::wstring::npos || _wcsicmp(recorded.substr(0, slash).c_str(), m_parent.c_str()))
    return false;  // another user's, or another temporary folder's: not ours to use
  UniqueHandle folder = OpenFolder(recorded);
  if (!folder) {
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND)
      TraceLog(L"ExportFolder: the recorded %ls cannot be opened (%lu); it is never used",
               recorded.c_str(), error);
    return false;
  }
  switch (Judge(folder.Get(), recorded, problem)) {
    case Verdict::Trusted:
      if (Hold(std::move(folder), recorded)) return true;
      problem = L"its path cannot be read";
      retryLater = true;
      return false;
    case Verdict::Unreadable:
      // It may hold the export the key was hidden on: kept for a later try, never replaced.
      retryLater = true;
      return false;
    case Verdict::Untrusted:
      break;
  }
  TraceLog(L"ExportFolder: the recorded %ls is refused: %ls; it is never used", recorded.c_str(),
           problem.c_str());
  return false;
}

bool ExportFolder::MakeFresh(std::wstring& problem) {
  for (int attempt = 0; attempt < kFreshNameAttempts; ++attempt) {
    const std::wstring random = RandomNamePart();
    if (random.empty()) {
      problem = L"no random name can be made";
      return false;
    }
    const std::wstring path = m_parent + L"\\" + kExportFolderNamePrefix + L"." + random;
    if (!CreateProtectedFolder(path)) {
      const DWORD error = GetLastError();
      if (error == ERROR_ALREADY_EXISTS) continue;
      problem = L"it cannot be made (" + std::to_wstring(error) + L")";
      return false;
    }
    UniqueHandle folder = OpenFolder(path);
    if (!folder || !IsPlainFolder(folder.Get()) || !Hold(std::move(folder), path)) {
      problem = L"the folder made cannot be held";
      RemoveDirectoryW(path.c_str());
      return false;
    }
    if (!WriteRecord(m_recordKey, path))
      TraceLog(L"ExportFolder: %ls cannot be recorded; a later broker will not find it",
               path.c_str());
    return true;
  }
  problem = L"every fresh name was taken";
  return false;
}

bool ExportFolder::CheckBeforeUse(std::wstring& problem) {
  if (m_parent.empty()) {
    problem = L"there is no temporary folder";
    return false;
  }
  if (!m_folder) {
    bool retryLater = false;
    if (!TakeRecorded(problem, retryLater)) {
      if (retryLater) return false;
      if (!MakeFresh(problem)) return false;
    }
  }
  // The folder taken is checked again before each use; a failure refuses this use only.
  return Judge(m_folder.Get(), m_path, problem) == Verdict::Trusted;
}

HeldExportFile::OpenResult ExportFolder::OpenFile(const std::wstring& name,
                                                  HeldExportFile::Purpose purpose,
                                                  HeldExportFile& file,
                                                  std::wstring& problem) const {
  const std::wstring path = m_path + L"\\" + name;
  const auto judge = [this, &path](HANDLE handle, std::wstring& why) {
    if (!VolumeKeepsAccessLists()) return true;
    SecurityDescriptorPtr descriptor = m_readSecurity(handle, path);
    if (!descriptor) {
      why = L"its security cannot be read";
      return false;
    }
    return IsTrustedFileSecurity(descriptor.get(), TrustedAccounts::AdministratorsAndSystem(), why);
  };
  return file.Open(m_folder.Get(), name, purpose, judge, problem);
}

bool ExportFolder::HasFile(const std::wstring& name) const {
  UniqueHandle file;
  return NT_SUCCESS(OpenInFolder(m_folder.Get(), name, FILE_READ_ATTRIBUTES,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 FILE_NON_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT, file));
}

bool ExportFolder::HasFileWithData(const std::wstring& name) const {
  UniqueHandle file;
  LARGE_INTEGER size{};
  return NT_SUCCESS(OpenInFolder(m_folder.Get(), name, FILE_READ_ATTRIBUTES,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 FILE_NON_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT, file)) &&
         GetFileSizeEx(file.Get(), &size) && size.QuadPart > 0;
}

bool ExportFolder::MakeFile(const std::wstring& name, std::wstring& problem) const {
  SecurityDescriptorPtr descriptor = DescriptorOf(kExportFileSecurity);
  if (!descriptor) {
    problem = L"its security cannot be built";
    return false;
  }
  UniqueHandle file;
  const NTSTATUS status =
      CreateInFolder(m_folder.Get(), name, descriptor.get(), FILE_READ_ATTRIBUTES,
                     FILE_SHARE_READ | FILE_SHARE_WRITE, FILE_NON_DIRECTORY_FILE, file);
  if (NT_SUCCESS(status)) return true;
  problem = L"it cannot be made (" + std::to_wstring(RtlNtStatusToDosError(status)) + L")";
  return false;
}

bool ExportFolder::RemoveFile(const std::wstring& name) const {
  UniqueHandle file;
  const NTSTATUS status = OpenInFolder(m_folder.Get(), name, DELETE,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                       FILE_NON_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT, file);
  if (!NT_SUCCESS(status)) return !HasFile(name);
  FILE_DISPOSITION_INFO disposition{TRUE};
  SetFileInformationByHandle(file.Get(), FileDispositionInfo, &disposition, sizeof(disposition));
  file.Reset();
  return !HasFile(name);
}

std::wstring ExportFolder::EditorPath(const std::wstring& name) const {
  return m_finalPath + L"\\" + name;
}
