#include "export_folder.h"

#include <aclapi.h>
#include <sddl.h>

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

bool CreateProtectedFolder(const std::wstring& path) {
  PSECURITY_DESCRIPTOR raw = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(kExportFolderSecurity, SDDL_REVISION_1,
                                                            &raw, nullptr))
    return false;
  SecurityDescriptorPtr descriptor(raw);
  SECURITY_ATTRIBUTES attributes{sizeof(attributes), raw, FALSE};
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

bool VolumeKeepsAccessListsOf(const std::wstring& path) {
  // Wine's volumes claim persistent access lists but keep neither the owner nor the access list a
  // folder is made with, so every folder would look planted and the camera would never be hidden.
  if (GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version")) return false;
  wchar_t root[MAX_PATH + 1] = {};
  if (!GetVolumePathNameW(path.c_str(), root, MAX_PATH + 1)) return true;
  DWORD flags = 0;
  // A volume that cannot be asked is taken to keep them: its folders are then checked.
  if (!GetVolumeInformationW(root, nullptr, 0, nullptr, nullptr, &flags, nullptr, 0)) return true;
  return (flags & FILE_PERSISTENT_ACLS) != 0;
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
