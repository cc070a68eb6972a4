#include "export_folder.h"

#include <aclapi.h>
#include <sddl.h>
#include <winternl.h>

#include "export_file.h"
#include "trace_log.h"

namespace {

constexpr wchar_t kExportFolderName[] = L"QELRegistryTool";
// Protected (nothing inherited from the user's temporary folder): SYSTEM and the Administrators
// have full control of the folder and of what it holds; nobody else has any right.
constexpr wchar_t kExportFolderSecurity[] = L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";

SecurityDescriptorPtr ReadSecurity(HANDLE folder, const std::wstring&) {
  PSECURITY_DESCRIPTOR raw = nullptr;
  if (GetSecurityInfo(folder, SE_FILE_OBJECT,
                      OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, nullptr, nullptr,
                      nullptr, nullptr, &raw) != ERROR_SUCCESS)
    return nullptr;
  return SecurityDescriptorPtr(raw);
}

SecurityDescriptorPtr ExportFolderDescriptor() {
  PSECURITY_DESCRIPTOR raw = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(kExportFolderSecurity, SDDL_REVISION_1,
                                                            &raw, nullptr))
    return nullptr;
  return SecurityDescriptorPtr(raw);
}

bool CreateProtectedFolder(const std::wstring& path) {
  SecurityDescriptorPtr descriptor = ExportFolderDescriptor();
  if (!descriptor) return false;
  SECURITY_ATTRIBUTES attributes{sizeof(attributes), descriptor.get(), FALSE};
  return CreateDirectoryW(path.c_str(), &attributes) != FALSE;
}

// Held without delete sharing: while open, the folder can be neither renamed nor removed.
UniqueHandle OpenFolder(const std::wstring& path) {
  return UniqueHandle(CreateFileW(
      path.c_str(), READ_CONTROL | FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
}

bool IsPlainFolder(HANDLE folder) {
  BY_HANDLE_FILE_INFORMATION info{};
  return GetFileInformationByHandle(folder, &info) &&
         (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
         !(info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

}  // namespace

std::wstring DefaultExportFolderPath() {
  std::wstring folder(MAX_PATH + 1, L'\0');
  DWORD length = GetTempPathW(static_cast<DWORD>(folder.size()), folder.data());
  if (length >= folder.size()) {
    folder.resize(length + 1);
    length = GetTempPathW(static_cast<DWORD>(folder.size()), folder.data());
  }
  if (length == 0 || length >= folder.size()) return std::wstring();
  folder.resize(length);
  if (folder.back() != L'\\') folder += L'\\';
  return folder + kExportFolderName;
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

ExportFolder::ExportFolder(std::wstring path)
    : m_base(path),
      m_path(std::move(path)),
      m_readSecurity(ReadSecurity),
      m_readVolume(VolumeKeepsAccessListsOf) {}

bool ExportFolder::HasTrustedSecurity(HANDLE folder, const std::wstring& path,
                                      std::wstring& problem) const {
  SecurityDescriptorPtr descriptor = m_readSecurity(folder, path);
  if (!descriptor) {
    problem = L"its security cannot be read";
    return false;
  }
  return IsTrustedFolderSecurity(descriptor.get(), TrustedAccounts::AdministratorsAndSystem(),
                                 problem);
}

bool ExportFolder::VolumeKeepsAccessLists() {
  if (m_volumeKeepsAccessLists < 0) {
    m_volumeKeepsAccessLists = m_readVolume(m_base) ? 1 : 0;
    if (!m_volumeKeepsAccessLists)
      TraceLog(
          L"ExportFolder: the volume of %ls keeps no access lists; the folder is not "
          L"protected",
          m_base.c_str());
  }
  return m_volumeKeepsAccessLists == 1;
}

bool ExportFolder::Open(const std::wstring& path, std::wstring& problem) {
  const bool made = CreateProtectedFolder(path);
  if (!made && GetLastError() != ERROR_ALREADY_EXISTS) {
    problem = L"it cannot be made (" + std::to_wstring(GetLastError()) + L")";
    return false;
  }
  UniqueHandle folder = OpenFolder(path);
  if (!folder) {
    problem = L"it cannot be opened (" + std::to_wstring(GetLastError()) + L")";
    return false;
  }
  if (!IsPlainFolder(folder.Get())) {
    problem = L"it is not a plain folder";
    return false;
  }
  m_folder = std::move(folder);
  return true;
}

bool ExportFolder::CheckBeforeUse(std::wstring& problem) {
  if (m_base.empty()) {
    problem = L"there is no temporary folder";
    return false;
  }
  for (; m_nameIndex < kExportFolderNames; ++m_nameIndex) {
    m_path = m_nameIndex == 0 ? m_base : m_base + L"." + std::to_wstring(m_nameIndex);
    if (m_folder || Open(m_path, problem)) {
      if (!VolumeKeepsAccessLists() || HasTrustedSecurity(m_folder.Get(), m_path, problem))
        return true;
      m_folder.Reset();
    }
    TraceLog(L"ExportFolder: %ls is refused: %ls; it is never used", m_path.c_str(),
             problem.c_str());
  }
  m_path = m_base;
  problem = L"no folder of its names may be trusted";
  return false;
}
