// What every stand-in for a system COM server shares: it takes over one class's InprocServer32 key,
// answers that class itself (wrapping the system's object) and passes every other class through to
// the system module. Each stand-in DLL defines `kStandInServer` and `NewStandInFactory` once.
#pragma once

#include <windows.h>
#include <unknwn.h>

#include <string>

namespace qel::standin {

struct StandInServer {
  CLSID clsid;                   // the class the stand-in answers itself
  const wchar_t* serverKey;      // its InprocServer32 key, under HKEY_CLASSES_ROOT
  const wchar_t* originalValue;  // where registration keeps the server it replaced
  const wchar_t* systemFile;     // the system module, in the system folder
};

// Defined by the stand-in DLL.
extern const StandInServer kStandInServer;
// The class factory for kStandInServer.clsid, with one reference.
IClassFactory* NewStandInFactory();

// Every COM object and server lock of the module counts itself here while it lives.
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
// The system module the stand-in wraps.
std::wstring SystemServerPath();
// This module or another copy of it (another build folder's): never a pass-through target, which
// would answer twice or recurse.
bool IsStandInPath(const std::wstring& path);
// The server value registration remembered, or empty.
std::wstring RememberedOriginalServer();

// DllGetClassObject of the module the stand-in wraps, loaded on first use and kept loaded for the
// life of the process: objects it handed out may outlive our own.
using GetClassObjectFn = HRESULT(WINAPI*)(REFCLSID, REFIID, void**);
GetClassObjectFn OriginalGetClassObject();

}  // namespace qel::standin
