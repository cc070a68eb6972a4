// The device list the stand-in enumerator gives applications.
#include <windows.h>
#include <strmif.h>
#include <uuids.h>
#include "com_ptr.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "device_list.h"
#include "probe_ids.h"
#include "sim_device.h"
#include "simworld_env.h"

using qel::dshow::ComPtr;
using namespace simworld;

namespace {

// The CLSID of every simulated device is the probe filter's, so binding its moniker creates that
// filter.
SimDeviceId Device(const wchar_t* pid, const wchar_t* name, const wchar_t* instance) {
  SimDeviceId id;
  id.pid = pid;
  id.friendlyName = name;
  id.instance = instance;
  id.clsid = kProbeFilterClsidText;
  return id;
}

class DevEnumTest : public ::testing::Test {
 protected:
  // Unplugging first means that a device left plugged by an earlier failed test does not change
  // what this test lists.
  void SetUp() override {
    a = Device(L"5678", L"Sim Camera A", L"7&1a2b3c4d&0&0000");
    b = Device(L"5679", L"Sim Camera B", L"7&1a2b3c4e&0&0000");
    UnplugSimDevice(a);
    UnplugSimDevice(b);
  }
  void TearDown() override {
    UnplugSimDevice(a);
    UnplugSimDevice(b);
  }
  static std::vector<ListedDevice> Video() { return ListCategory(CLSID_VideoInputDeviceCategory); }
  SimDeviceId a, b;
};

TEST_F(DevEnumTest, CreatingTheEnumeratorLoadsTheStandIn) {
  ComPtr<ICreateDevEnum> devEnum;
  ASSERT_EQ(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER,
                             IID_ICreateDevEnum, devEnum.PutVoid()),
            S_OK);
  EXPECT_NE(GetModuleHandleW(L"simdevenum.dll"), nullptr);
  EXPECT_EQ(DevEnumServerDefault(), ExeFolder() + L"simdevenum.dll");
}

TEST_F(DevEnumTest, PluggedDeviceIsListedWithItsBag) {
  ASSERT_TRUE(PlugSimDevice(a));
  auto list = Video();
  const ListedDevice* d = FindByName(list, L"Sim Camera A");
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->devicePath, SimDevicePath(a));
  EXPECT_EQ(d->clsid, kProbeFilterClsidText);
  // The display name is "@device:pnp:" followed by the device path.
  EXPECT_EQ(d->displayName, L"@device:pnp:" + SimDevicePath(a));
}

TEST_F(DevEnumTest, ListFollowsPlugAndUnplug) {
  EXPECT_EQ(FindByName(Video(), L"Sim Camera A"), nullptr);
  ASSERT_TRUE(PlugSimDevice(a));
  EXPECT_NE(FindByName(Video(), L"Sim Camera A"), nullptr);
  ASSERT_TRUE(UnplugSimDevice(a));
  EXPECT_EQ(FindByName(Video(), L"Sim Camera A"), nullptr);
  // Plugging again after an unplug must list the device again.
  ASSERT_TRUE(PlugSimDevice(a));
  EXPECT_NE(FindByName(Video(), L"Sim Camera A"), nullptr);
}

TEST_F(DevEnumTest, InactiveInterfaceIsNotListed) {
  ASSERT_TRUE(PlugSimDevice(a));
  // With the interface marked inactive and its key still present, the device is hidden until it is
  // made active again.
  ASSERT_TRUE(SetSimDeviceActive(a, false));
  EXPECT_EQ(FindByName(Video(), L"Sim Camera A"), nullptr);
  ASSERT_TRUE(SetSimDeviceActive(a, true));
  EXPECT_NE(FindByName(Video(), L"Sim Camera A"), nullptr);
}

// An interface key that comes back while its device is gone (a registry import of an unplugged
// camera's key) names no present device: not listed, as on Windows.
TEST_F(DevEnumTest, AnInterfaceKeyWithoutItsDeviceIsNotListed) {
  ASSERT_TRUE(PlugSimDevice(a));
  HKEY enumKey = nullptr;
  // The parent of the device's enum key is the path up to its last backslash; the instance's
  // subkey is then deleted from it, so the device key is gone while the interface key stays.
  const std::wstring parent = SimEnumKeyPath(a).substr(0, SimEnumKeyPath(a).rfind(L'\\'));
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, parent.c_str(), 0, KEY_ALL_ACCESS, &enumKey),
            ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteTreeW(enumKey, a.instance.c_str()), ERROR_SUCCESS);
  RegCloseKey(enumKey);
  EXPECT_TRUE(IsSimDeviceActive(a)) << "the interface key should still be there";
  EXPECT_EQ(FindByName(Video(), L"Sim Camera A"), nullptr);
  // Plugging again restores the device key, and the device is listed again.
  ASSERT_TRUE(PlugSimDevice(a));
  EXPECT_NE(FindByName(Video(), L"Sim Camera A"), nullptr);
}

TEST_F(DevEnumTest, TwoDevicesHaveDistinctStableDisplayNames) {
  ASSERT_TRUE(PlugSimDevice(a));
  ASSERT_TRUE(PlugSimDevice(b));
  auto first = Video();
  const ListedDevice* da = FindByName(first, L"Sim Camera A");
  const ListedDevice* db = FindByName(first, L"Sim Camera B");
  ASSERT_NE(da, nullptr);
  ASSERT_NE(db, nullptr);
  EXPECT_NE(da->displayName, db->displayName);
  EXPECT_EQ(db->devicePath, SimDevicePath(b));

  // Unplugging the other device and listing again does not change a device's name.
  ASSERT_TRUE(UnplugSimDevice(b));
  auto second = Video();
  const ListedDevice* again = FindByName(second, L"Sim Camera A");
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->displayName, da->displayName);
  // A moniker from a later enumeration must compare equal to, and hash the same as, the earlier
  // moniker for the same device, and must differ from the other device's moniker.
  EXPECT_EQ(again->moniker->IsEqual(da->moniker.Get()), S_OK);
  EXPECT_EQ(again->moniker->IsEqual(db->moniker.Get()), S_FALSE);
  DWORD h1 = 0, h2 = 0;
  ASSERT_EQ(again->moniker->Hash(&h1), S_OK);
  ASSERT_EQ(da->moniker->Hash(&h2), S_OK);
  EXPECT_EQ(h1, h2);
}

// The probe filter, registered through IFilterMapper2 and not as a device, has no DevicePath.
// Plugging a adds exactly one entry beside it.
TEST_F(DevEnumTest, RegisteredVirtualCameraStaysListedBesideSimulatedOnes) {
  auto before = Video();
  const ListedDevice* probe = FindByName(before, kProbeFilterName);
  ASSERT_NE(probe, nullptr) << "the filter registered through IFilterMapper2 is missing";
  EXPECT_EQ(probe->clsid, kProbeFilterClsidText);
  EXPECT_TRUE(probe->devicePath.empty());

  ASSERT_TRUE(PlugSimDevice(a));
  auto after = Video();
  EXPECT_NE(FindByName(after, L"Sim Camera A"), nullptr);
  EXPECT_NE(FindByName(after, kProbeFilterName), nullptr);
  EXPECT_EQ(after.size(), before.size() + 1);
}

// The simulated device comes first, and every entry after it must match Wine's list at the same
// position shifted by one.
TEST_F(DevEnumTest, EverythingWineListsForVideoIsListedInWinesOrder) {
  ASSERT_TRUE(PlugSimDevice(a));
  auto wine = ListCategoryWine(CLSID_VideoInputDeviceCategory);
  auto ours = Video();
  ASSERT_EQ(ours.size(), wine.size() + 1);
  EXPECT_EQ(ours[0].friendlyName, L"Sim Camera A");  // device interfaces come first
  for (size_t i = 0; i < wine.size(); ++i)
    EXPECT_EQ(ours[i + 1].displayName, wine[i].displayName) << i;
}

// CDEF_DEVMON_FILTER limits the list to filters registered through the mapper, and
// CDEF_DEVMON_PNP_DEVICE to device interfaces; the simulated camera must appear only under the
// second.
TEST_F(DevEnumTest, SelectiveFlagsWithoutPnpLeaveSimulatedDevicesOut) {
  ASSERT_TRUE(PlugSimDevice(a));
  EXPECT_EQ(FindByName(ListCategory(CLSID_VideoInputDeviceCategory, CDEF_DEVMON_FILTER),
                       L"Sim Camera A"),
            nullptr);
  EXPECT_NE(FindByName(ListCategory(CLSID_VideoInputDeviceCategory, CDEF_DEVMON_PNP_DEVICE),
                       L"Sim Camera A"),
            nullptr);
}

struct CategoryCase {
  const char* name;
  const CLSID* category;
};

// Inheriting DevEnumTest gives each category case the same unplug in SetUp and TearDown.
class PassThroughTest : public DevEnumTest, public ::testing::WithParamInterface<CategoryCase> {};

// With device a plugged, each category other than video must still match Wine's list entry for
// entry and must not contain the simulated camera.
TEST_P(PassThroughTest, OtherCategoriesAreWinesUnchanged) {
  ASSERT_TRUE(PlugSimDevice(a));
  auto wine = ListCategoryWine(*GetParam().category);
  auto ours = ListCategory(*GetParam().category);
  ASSERT_EQ(ours.size(), wine.size());
  for (size_t i = 0; i < wine.size(); ++i) EXPECT_EQ(ours[i].displayName, wine[i].displayName);
  EXPECT_EQ(FindByName(ours, L"Sim Camera A"), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Categories, PassThroughTest,
    ::testing::Values(CategoryCase{"LegacyFilters", &CLSID_LegacyAmFilterCategory},
                      CategoryCase{"VideoCompressors", &CLSID_VideoCompressorCategory},
                      CategoryCase{"AudioRenderers", &CLSID_AudioRendererCategory},
                      CategoryCase{"AudioInput", &CLSID_AudioInputDeviceCategory}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DevEnumTest, BindingCreatesTheFilterLoadedWithTheDevicesBag) {
  ASSERT_TRUE(PlugSimDevice(a));
  auto list = Video();
  const ListedDevice* d = FindByName(list, L"Sim Camera A");
  ASSERT_NE(d, nullptr);
  ComPtr<IBaseFilter> filter;
  // Binding creates the filter from the CLSID in the bag; the probe filter is expected to report
  // as its name the device path it was loaded with.
  ASSERT_EQ(d->moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, filter.PutVoid()), S_OK);
  CLSID clsid{};
  ASSERT_EQ(filter->GetClassID(&clsid), S_OK);
  EXPECT_EQ(clsid, kProbeFilterClsid);
  FILTER_INFO info{};
  ASSERT_EQ(filter->QueryFilterInfo(&info), S_OK);
  EXPECT_EQ(std::wstring(info.achName), SimDevicePath(a));
}

TEST_F(DevEnumTest, BindingAFilterWhoseClassIsNotRegisteredFails) {
  // A CLSID that no class is registered under makes binding fail with REGDB_E_CLASSNOTREG and
  // leaves the output pointer null.
  a.clsid = L"{00000000-1111-2222-3333-444444444444}";
  ASSERT_TRUE(PlugSimDevice(a));
  auto list = Video();
  const ListedDevice* d = FindByName(list, L"Sim Camera A");
  ASSERT_NE(d, nullptr);
  ComPtr<IBaseFilter> filter;
  EXPECT_EQ(d->moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, filter.PutVoid()),
            REGDB_E_CLASSNOTREG);
  EXPECT_EQ(filter.Get(), nullptr);
}

TEST_F(DevEnumTest, BagReadsTheRegistryAtEachCall) {
  ASSERT_TRUE(PlugSimDevice(a));
  auto list = Video();
  const ListedDevice* d = FindByName(list, L"Sim Camera A");
  ASSERT_NE(d, nullptr);
  HRESULT hr = S_OK;
  // A value that is not in the bag must make the read fail.
  BagString(d->moniker.Get(), L"NoSuchValue", &hr);
  EXPECT_TRUE(FAILED(hr));
  ASSERT_TRUE(UnplugSimDevice(a));
  // The moniker was taken before the unplug, so a read that fails now shows that the bag goes back
  // to the registry at each call.
  BagString(d->moniker.Get(), L"FriendlyName", &hr);
  EXPECT_TRUE(FAILED(hr)) << "a gone device's bag still reads";
}

TEST_F(DevEnumTest, EnumeratorCloneSkipAndReset) {
  ASSERT_TRUE(PlugSimDevice(a));
  ASSERT_TRUE(PlugSimDevice(b));
  ComPtr<ICreateDevEnum> devEnum;
  ASSERT_EQ(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER,
                             IID_ICreateDevEnum, devEnum.PutVoid()),
            S_OK);
  ComPtr<IEnumMoniker> e;
  ASSERT_EQ(devEnum->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, e.Put(), 0), S_OK);
  size_t total = Video().size();
  // At least devices a and b plus the registered probe filter.
  ASSERT_GE(total, 3u);
  ComPtr<IMoniker> m[2];
  ULONG got = 0;
  ASSERT_EQ(e->Next(1, m[0].Put(), &got), S_OK);
  ComPtr<IEnumMoniker> clone;
  // The clone is made after one Next, so its first Next returns the second moniker.
  ASSERT_EQ(e->Clone(clone.Put()), S_OK);
  ASSERT_EQ(clone->Next(1, m[1].Put(), &got), S_OK);
  EXPECT_EQ(m[1]->IsEqual(m[0].Get()), S_FALSE) << "a clone starts where its original stood";
  // From position 1, skipping total elements passes the end, which gives S_FALSE; a following Next
  // returns nothing and sets got to 0.
  EXPECT_EQ(e->Skip(static_cast<ULONG>(total)), S_FALSE);
  IMoniker* none = nullptr;
  EXPECT_EQ(e->Next(1, &none, &got), S_FALSE);
  EXPECT_EQ(got, 0u);
  ASSERT_EQ(e->Reset(), S_OK);
  ComPtr<IMoniker> firstAgain;
  ASSERT_EQ(e->Next(1, firstAgain.Put(), &got), S_OK);
  EXPECT_EQ(firstAgain->IsEqual(m[0].Get()), S_OK);
}

}  // namespace
