// The filter module's class factories make each of the six pages by its class identifier, with
// its title and a size from its dialog in the module's resources.
#include <windows.h>
#include <ocidl.h>

#include <gtest/gtest.h>

#include "build_identity.h"
#include "com_ptr.h"
#include "module_folder.h"

namespace tandro::test {
namespace {

using qel::dshow::ComPtr;
using GetClassObjectFn = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);

TEST(PageFactory, TheModuleMakesEveryPageByItsClassIdentifier) {
  ASSERT_HRESULT_SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
  {
    const std::wstring path = ModuleFolder(GetModuleHandleW(nullptr)) + L"tandro.ax";
    HMODULE module = LoadLibraryW(path.c_str());
    ASSERT_NE(nullptr, module) << "tandro.ax beside the tests";
    auto getClassObject = reinterpret_cast<GetClassObjectFn>(
        reinterpret_cast<void*>(GetProcAddress(module, "DllGetClassObject")));
    ASSERT_NE(nullptr, getClassObject);
    const struct {
      const CLSID* clsid;
      const wchar_t* title;
    } pages[] = {{&CLSID_ProcAmpPropertyPage, L"Video Proc Amp"},
                 {&CLSID_CameraControlPropertyPage, L"Camera Control"},
                 {&CLSID_PinPropertyPage, L"Stream Format"},
                 {&CLSID_FilterPropertyPage, L"Filter Settings"},
                 {&CLSID_EffectPropertyPage, L"Effect Settings"},
                 {&CLSID_SnapshotPropertyPage, L"Snapshot Settings"}};
    for (const auto& page : pages) {
      ComPtr<IClassFactory> factory;
      ASSERT_HRESULT_SUCCEEDED(getClassObject(*page.clsid, IID_IClassFactory, factory.PutVoid()))
          << page.title;
      ComPtr<IPropertyPage> made;
      ASSERT_HRESULT_SUCCEEDED(factory->CreateInstance(nullptr, IID_IPropertyPage, made.PutVoid()))
          << page.title;
      PROPPAGEINFO info = {};
      ASSERT_HRESULT_SUCCEEDED(made->GetPageInfo(&info));
      EXPECT_STREQ(page.title, info.pszTitle);
      EXPECT_GT(info.size.cx, 100) << page.title;
      EXPECT_GT(info.size.cy, 50) << page.title;
      CoTaskMemFree(info.pszTitle);
    }
    // COM may still hold the module's objects: it stays loaded.
  }
  CoUninitialize();
}

}  // namespace
}  // namespace tandro::test
