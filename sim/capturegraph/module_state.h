// Module-wide state of the capture graph builder stand-in: live objects (for DllCanUnloadNow), this
// module's own path, the builder it passes through to, and the record file of what it was asked.
#pragma once

#include <windows.h>

#include <string>

namespace qel::simcapgraph {

// CLSID_CaptureGraphBuilder2's server key, under HKEY_CLASSES_ROOT.
inline constexpr wchar_t kBuilderServerKey[] =
    L"CLSID\\{BF87B6E1-8C27-11d0-B3F0-00AA003761C5}\\InprocServer32";
// Where DllRegisterServer keeps the server it replaced.
inline constexpr wchar_t kOriginalServerValue[] = L"QelSimCapGraphOriginal";

void AddModuleRef();
void ReleaseModuleRef();
long ModuleRefCount();

class ModuleRef {
 public:
  ModuleRef() { AddModuleRef(); }
  ~ModuleRef() { ReleaseModuleRef(); }
  ModuleRef(const ModuleRef&) = delete;
  ModuleRef& operator=(const ModuleRef&) = delete;
};

// Full path of this DLL, from its own module handle.
std::wstring OwnModulePath();
// Wine's builder module in the system folder.
std::wstring SystemBuilderPath();
// This module or another copy of it (another build folder's): never a pass-through target.
bool IsStandInPath(const std::wstring& path);
// The server value DllRegisterServer remembered, or empty.
std::wstring RememberedOriginalServer();

// DllGetClassObject of the builder this module stands in for, loaded on first use and kept loaded:
// objects it handed out may outlive our own.
using GetClassObjectFn = HRESULT(WINAPI*)(REFCLSID, REFIID, void**);
GetClassObjectFn OriginalGetClassObject();

// "simcapgraph.record" beside this DLL: one "key=value" line per call that the stand-in answers
// itself, for the tests to read.
std::wstring RecordFilePath();
void Record(const std::wstring& key, const std::wstring& value);

}  // namespace qel::simcapgraph
