#include "still_trigger.h"

#include <objbase.h>

#include "module_folder.h"
#include "module_state.h"
#include "tandro_filter.h"
#include "trace_log.h"
#include "video_device.h"

namespace tandro {

namespace {

DWORD WINAPI StillTriggerMain(void* param) {
  auto* filter = static_cast<CTandro*>(param);
  HRESULT co = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  StillTriggerThread(filter);
  static_cast<IBaseFilter*>(filter)->Release();
  if (SUCCEEDED(co)) CoUninitialize();
  // The module's code runs until this call returns to the system, so the module's last reference
  // goes with the thread's exit.
  FreeLibraryAndExitThread(OwnModuleHandle(), 0);
  return 0;
}

}  // namespace

HRESULT StartStillTriggerThread(CTandro* filter) {
  HMODULE module = nullptr;
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                          reinterpret_cast<LPCWSTR>(&StillTriggerMain), &module))
    return HRESULT_FROM_WIN32(GetLastError());
  static_cast<IBaseFilter*>(filter)->AddRef();
  HANDLE thread = CreateThread(nullptr, 0, StillTriggerMain, filter, 0, nullptr);
  if (!thread) {
    HRESULT hr = HRESULT_FROM_WIN32(GetLastError());
    static_cast<IBaseFilter*>(filter)->Release();
    FreeLibrary(module);
    return FAILED(hr) ? hr : E_FAIL;
  }
  CloseHandle(thread);
  return S_OK;
}

void StillTriggerThread(CTandro* filter) {
  // Without a still pin a still has nowhere to go: nothing is taken, and the live stream is not
  // held back for one. The VGA build has no still pin of its own and triggers the camera's.
  if (g_pVD && g_pVD->HasStillPin()) {
    const HRESULT hr = g_pVD->TriggerHardwareStill();
    if (FAILED(hr))
      TraceLog(L"Still trigger: the camera refused it (0x%08X)", static_cast<unsigned>(hr));
  }
  filter->StillTriggerRunning = 0;
}

}  // namespace tandro
