// A module built on the base layer registers its classes and its filter record into the prefix,
// is created through COM from that registration, and unregisters cleanly.
#include "graph_fixture.h"
#include "registration.h"

#include <uuids.h>

#include <string>

namespace qel::dshow::test {
namespace {

using DllFn = HRESULT(WINAPI*)();
using GetClassObjectFn = HRESULT(WINAPI*)(REFCLSID, REFIID, void**);

// Reads a REG_SZ value, or the default value when name is null; the size keeps back one character
// so the zeroed buffer stays terminated, and a failure returns "<missing>" so mismatches print
// readably.
std::wstring ReadString(HKEY root, const std::wstring& path, const wchar_t* name) {
  wchar_t buf[1024] = {};
  DWORD size = sizeof(buf) - sizeof(wchar_t);
  if (RegGetValueW(root, path.c_str(), name, RRF_RT_REG_SZ, nullptr, buf, &size) != ERROR_SUCCESS)
    return L"<missing>";
  return buf;
}

bool KeyExists(HKEY root, const std::wstring& path) {
  HKEY k;
  if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return false;
  RegCloseKey(k);
  return true;
}

// Asks the system device enumerator for the legacy filter category and compares each FriendlyName;
// the enumerator returns S_FALSE when the category is empty, hence the check for S_OK, and
// monikers without a property bag are skipped.
bool ListedInLegacyCategory(const wchar_t* name) {
  ComPtr<ICreateDevEnum> devenum;
  if (FAILED(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER,
                              IID_ICreateDevEnum, devenum.PutVoid())))
    return false;
  ComPtr<IEnumMoniker> e;
  if (devenum->CreateClassEnumerator(CLSID_LegacyAmFilterCategory, e.Put(), 0) != S_OK) return false;
  for (;;) {
    ComPtr<IMoniker> m;
    if (e->Next(1, m.Put(), nullptr) != S_OK) return false;
    ComPtr<IPropertyBag> bag;
    if (FAILED(m->BindToStorage(nullptr, nullptr, IID_IPropertyBag, bag.PutVoid()))) continue;
    VARIANT v;
    VariantInit(&v);
    bool match = SUCCEEDED(bag->Read(L"FriendlyName", &v, nullptr)) && v.vt == VT_BSTR &&
                 std::wstring(v.bstrVal) == name;
    VariantClear(&v);
    if (match) return true;
  }
}

class RegistrationTest : public ::testing::Test {
 protected:
  // Loads the test module by name and resolves its four COM server exports; every test calls these
  // directly.
  void SetUp() override {
    module = LoadLibraryW(L"dshow_testfilter.dll");
    ASSERT_NE(nullptr, module);
    reg = reinterpret_cast<DllFn>(reinterpret_cast<void*>(GetProcAddress(module, "DllRegisterServer")));
    unreg = reinterpret_cast<DllFn>(reinterpret_cast<void*>(GetProcAddress(module, "DllUnregisterServer")));
    canUnload = reinterpret_cast<DllFn>(reinterpret_cast<void*>(GetProcAddress(module, "DllCanUnloadNow")));
    getClass = reinterpret_cast<GetClassObjectFn>(reinterpret_cast<void*>(GetProcAddress(module, "DllGetClassObject")));
    ASSERT_TRUE(reg && unreg && canUnload && getClass);
  }
  void TearDown() override {
    // Unregisters even after a failed test so no registry entries remain.
    if (unreg) unreg();
  }
  ComApartment com;
  HMODULE module = nullptr;
  DllFn reg = nullptr, unreg = nullptr, canUnload = nullptr;
  GetClassObjectFn getClass = nullptr;
};

// The source must be registered as a COM class and as an instance in the legacy filter category;
// the renderer only as a class.
TEST_F(RegistrationTest, RegistersClassesAndFilterRecordAndRemovesThem) {
  const std::wstring src = L"CLSID\\" + GuidText(kClsidTestSource);
  const std::wstring rend = L"CLSID\\" + GuidText(kClsidTestRenderer);
  const std::wstring instance = L"CLSID\\" + GuidText(CLSID_LegacyAmFilterCategory) +
                                L"\\Instance\\" + GuidText(kClsidTestSource);
  ASSERT_HRESULT_SUCCEEDED(reg());

  EXPECT_EQ(L"QEL Test Source", ReadString(HKEY_CLASSES_ROOT, src, nullptr));
  std::wstring server = ReadString(HKEY_CLASSES_ROOT, src + L"\\InprocServer32", nullptr);
  wchar_t path[MAX_PATH];
  GetModuleFileNameW(module, path, MAX_PATH);
  // Paths compare without regard to case; the string is narrowed only for the failure message.
  EXPECT_EQ(0, lstrcmpiW(path, server.c_str())) << std::string(server.begin(), server.end());
  EXPECT_EQ(L"Both", ReadString(HKEY_CLASSES_ROOT, src + L"\\InprocServer32", L"ThreadingModel"));
  EXPECT_EQ(L"Both", ReadString(HKEY_CLASSES_ROOT, rend + L"\\InprocServer32", L"ThreadingModel"));
  EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, instance));
  EXPECT_EQ(L"QEL Test Source", ReadString(HKEY_CLASSES_ROOT, instance, L"FriendlyName"));
  EXPECT_TRUE(ListedInLegacyCategory(L"QEL Test Source"));
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, L"CLSID\\" + GuidText(CLSID_LegacyAmFilterCategory) +
                                                L"\\Instance\\" + GuidText(kClsidTestRenderer)));

  // COM finds the module through what was written.
  ComPtr<IBaseFilter> f;
  ASSERT_HRESULT_SUCCEEDED(CoCreateInstance(kClsidTestSource, nullptr, CLSCTX_INPROC_SERVER,
                                            IID_IBaseFilter, f.PutVoid()));
  CLSID id;
  ASSERT_HRESULT_SUCCEEDED(f->GetClassID(&id));
  EXPECT_EQ(kClsidTestSource, id);
  // A live object from the module keeps DllCanUnloadNow at S_FALSE until it is released.
  EXPECT_EQ(S_FALSE, canUnload());
  f.Reset();
  EXPECT_EQ(S_OK, canUnload());

  ASSERT_HRESULT_SUCCEEDED(unreg());
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, src));
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, rend));
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, instance));
  EXPECT_FALSE(ListedInLegacyCategory(L"QEL Test Source"));
  // A second unregistration finds nothing to remove and still succeeds.
  EXPECT_HRESULT_SUCCEEDED(unreg());
}

// The renderer's factory counts as a live object, refuses aggregation, and keeps the module loaded
// while locked.
TEST_F(RegistrationTest, FactoryCreatesKnownClassesRefusesOthersAndCountsLocks) {
  ComPtr<IClassFactory> cf;
  ASSERT_HRESULT_SUCCEEDED(getClass(kClsidTestRenderer, IID_IClassFactory, cf.PutVoid()));
  EXPECT_EQ(S_FALSE, canUnload());  // the factory itself is a live object
  ComPtr<IBaseFilter> f;
  ASSERT_HRESULT_SUCCEEDED(cf->CreateInstance(nullptr, IID_IBaseFilter, f.PutVoid()));
  ComPtr<IUnknown> inner;
  ComPtr<IUnknown> outer;
  ASSERT_HRESULT_SUCCEEDED(f->QueryInterface(IID_IUnknown, outer.PutVoid()));
  // An outer unknown with IID_IUnknown gets CLASS_E_NOAGGREGATION, while any other interface with
  // an outer gets E_NOINTERFACE, because aggregation may only ask for IUnknown.
  EXPECT_EQ(CLASS_E_NOAGGREGATION, cf->CreateInstance(outer.Get(), IID_IUnknown, inner.PutVoid()));
  EXPECT_EQ(E_NOINTERFACE, cf->CreateInstance(outer.Get(), IID_IBaseFilter, inner.PutVoid()));
  f.Reset();
  outer.Reset();
  // The lock outlives the factory, so the module stays busy after cf is released.
  EXPECT_HRESULT_SUCCEEDED(cf->LockServer(TRUE));
  cf.Reset();
  EXPECT_EQ(S_FALSE, canUnload());
  // LockServer on a fresh factory releases the module lock.
  ASSERT_HRESULT_SUCCEEDED(getClass(kClsidTestRenderer, IID_IClassFactory, cf.PutVoid()));
  cf->LockServer(FALSE);
  cf.Reset();
  EXPECT_EQ(S_OK, canUnload());

  EXPECT_EQ(CLASS_E_CLASSNOTAVAILABLE, getClass(CLSID_NULL, IID_IClassFactory, cf.PutVoid()));
}

// The source can be aggregated: interfaces taken from its inner unknown pass their references and
// IUnknown queries to the outer object.
TEST_F(RegistrationTest, AggregatedSourceAnswersThroughItsOuterUnknown) {
  ComPtr<IClassFactory> cf;
  ASSERT_HRESULT_SUCCEEDED(getClass(kClsidTestSource, IID_IClassFactory, cf.PutVoid()));
  // A trivial outer object: the inner unknown is all it holds.
  struct Outer : IUnknown {
    // Starts at 1 and Release never deletes, because the outer object lives on the stack.
    LONG refs = 1;
    IUnknown* inner = nullptr;
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
      if (riid == IID_IUnknown) {
        *ppv = this;
        AddRef();
        return S_OK;
      }
      // Anything but IUnknown is forwarded to the inner nondelegating unknown; this is how the
      // inner object's interfaces show through the outer.
      return inner->QueryInterface(riid, ppv);
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    STDMETHODIMP_(ULONG) Release() override { return --refs; }
  } outer;
  // The result is the inner unknown, whose reference counts are its own and are not passed on to
  // the outer object.
  ASSERT_HRESULT_SUCCEEDED(cf->CreateInstance(&outer, IID_IUnknown, reinterpret_cast<void**>(&outer.inner)));
  IBaseFilter* f = nullptr;
  ASSERT_HRESULT_SUCCEEDED(outer.inner->QueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&f)));
  // The query ran through the inner unknown, yet the count moved from 1 to 2 on the outer, so the
  // new interface delegates its counting.
  EXPECT_EQ(2, outer.refs);  // the interface's reference went to the outer object
  IUnknown* back = nullptr;
  ASSERT_HRESULT_SUCCEEDED(f->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&back)));
  EXPECT_EQ(static_cast<IUnknown*>(&outer), back);
  back->Release();
  f->Release();
  EXPECT_EQ(1, outer.refs);
  // Dropping the inner unknown and the factory must leave the module free to unload.
  outer.inner->Release();
  cf.Reset();
  EXPECT_EQ(S_OK, canUnload());
}

}  // namespace
}  // namespace qel::dshow::test
