#include "builder_stand_in.h"

#include "sim_record.h"
#include "test_process.h"

namespace capture_test {
namespace {

constexpr wchar_t kServerKey[] = L"CLSID\\{BF87B6E1-8C27-11d0-B3F0-00AA003761C5}\\InprocServer32";

using RegFn = HRESULT(WINAPI*)();

// Calls a named no-argument export of the loaded DLL. A missing export gives E_FAIL instead of a
// call through null, so ok() turns false when registration cannot even be tried.
HRESULT Call(HMODULE dll, const char* name) {
  auto fn = reinterpret_cast<RegFn>(reinterpret_cast<void*>(GetProcAddress(dll, name)));
  return fn ? fn() : E_FAIL;
}

std::wstring StandInPath() { return ExecutableFolder() + L"simcapgraph.dll"; }

}  // namespace

std::wstring BuilderServer() {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, kServerKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return {};
  wchar_t buf[1024] = {};
  // One wchar_t is held back from the size, so a value that fills the buffer without its own
  // terminator still ends at the zeroed last element.
  DWORD size = sizeof(buf) - sizeof(wchar_t), type = 0;
  const LONG rc =
      RegQueryValueExW(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(buf), &size);
  RegCloseKey(key);
  return rc == ERROR_SUCCESS ? std::wstring(buf) : std::wstring();
}

BuilderStandIn::BuilderStandIn() {
  // Compared before DllRegisterServer changes the key, so the result shows who owned it
  // beforehand.
  m_wasInstalled = CompareStringOrdinal(BuilderServer().c_str(), -1, StandInPath().c_str(), -1,
                                        TRUE) == CSTR_EQUAL;
  m_dll = LoadLibraryW(StandInPath().c_str());
  m_ok = m_dll && SUCCEEDED(Call(m_dll, "DllRegisterServer"));
  ClearRecord();
}

BuilderStandIn::~BuilderStandIn() {
  if (m_dll && !m_wasInstalled) Call(m_dll, "DllUnregisterServer");
  // The DLL stays loaded: COM may still hold builders from it until the process ends.
}

std::wstring BuilderStandIn::RecordPath() const {
  return SimPrefixFolder() + L"\\simcapgraph.record";
}

std::string BuilderStandIn::Record() const { return ReadWholeFile(RecordPath()); }

void BuilderStandIn::ClearRecord() const { DeleteFileW(RecordPath().c_str()); }

}  // namespace capture_test
