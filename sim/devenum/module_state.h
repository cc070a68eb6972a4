// Module-wide state of the device enumerator stand-in: the count of live objects and server locks
// (for DllCanUnloadNow), this module's own path, and the Wine enumerator it passes through to.
#pragma once

#include <windows.h>

#include <string>

namespace qel::simdevenum {

// Every COM object of this module counts itself here while it lives.
void AddModuleRef();
void ReleaseModuleRef();
long ModuleRefCount();

// Full path of this DLL, from its own module handle.
std::wstring OwnModulePath();

// Wine's own enumerator in the system folder.
std::wstring SystemDevEnumPath();

// True for this module's path and for any other copy of the stand-in (another build folder's):
// passing through to one of those would list the simulated devices twice, or recurse.
bool IsStandInPath(const std::wstring& path);

// DllGetClassObject of the enumerator this module stands in for (Wine's devenum.dll), loaded on first
// use and kept loaded for the life of the process: objects it handed out may outlive our own.
using GetClassObjectFn = HRESULT(WINAPI*)(REFCLSID, REFIID, void**);
GetClassObjectFn OriginalGetClassObject();

// Ties an object's lifetime to the module count.
class ModuleRef {
 public:
  ModuleRef() { AddModuleRef(); }
  ~ModuleRef() { ReleaseModuleRef(); }
  ModuleRef(const ModuleRef&) = delete;
  ModuleRef& operator=(const ModuleRef&) = delete;
};

}  // namespace qel::simdevenum
