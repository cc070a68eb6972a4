// The simulated camera's register model and steering: presets a register holds before its first
// write, the marker cleared only by a power cycle, the extension unit's place in the topology, a
// driver without IKsControl, and per-property offers and failures, as tests and simcamctl set them.
#include "simcamera_support.h"

#include "ks_topology_info.h"
#include "sim_controls.h"
#include "sim_register_port.h"
#include "test_process.h"

#include <ks.h>
#include <ksproxy.h>

namespace qel::sim::test {
namespace {

// The filter object is created before the shared state is opened. Every test starts from device 61
// after a reset.
class Registers : public ::testing::Test {
 protected:
  void SetUp() override {
    path = DevicePath(kSimPid3Mp, 61);
    ResetDevice(path);
    camera = CreateCamera(path.c_str());
    ASSERT_TRUE(camera);
    ASSERT_HRESULT_SUCCEEDED(state.Open(path));
  }
  // One request on the register property at a node, made through IKsControl. word is both the
  // input and the output, two bytes long. If the filter does not expose IKsControl, the
  // QueryInterface failure is returned instead.
  HRESULT Request(ULONG flags, uint16_t* word, ULONG node = kRegisterNodeId) {
    ComPtr<IKsControl> ks;
    HRESULT hr = camera->QueryInterface(IID_IKsControl, ks.PutVoid());
    if (FAILED(hr)) return hr;
    KSP_NODE p = {};
    p.Property.Set = kRegisterPropertySet;
    p.Property.Id = kRegisterControlId;
    p.Property.Flags = flags;
    p.NodeId = node;
    ULONG returned = 0;
    return ks->KsProperty(&p.Property, sizeof(p), word, sizeof(*word), &returned);
  }
  // A write is two set requests: the address first, then the value. If the address request fails,
  // the value is never sent and that failure is returned.
  HRESULT Write(uint16_t address, uint16_t value, ULONG node = kRegisterNodeId) {
    HRESULT hr = Request(kRegisterSetFlags, &address, node);
    return FAILED(hr) ? hr : Request(kRegisterSetFlags, &value, node);
  }
  // A read sets the address and then gets the value. A failed address request returns 0xEEEE. The
  // get's result is ignored.
  uint16_t Read(uint16_t address, ULONG node = kRegisterNodeId) {
    uint16_t v = 0xEEEE;
    if (FAILED(Request(kRegisterSetFlags, &address, node))) return 0xEEEE;
    Request(kRegisterGetFlags, &v, node);
    return v;
  }
  // Runs simcamctl against this test's device with a 30-second limit and returns its exit code.
  // The printed output is handed back only when out is given.
  int Control(const std::wstring& args, std::string* out = nullptr) {
    DWORD code = 0;
    std::string text = RunProgramAt(ExecutableFolder() + L"simcamctl.exe",
                                    L"--device \"" + path + L"\" " + args, &code, 30000);
    if (out) *out = text;
    return static_cast<int>(code);
  }

  ComApartment com;
  std::wstring path;
  ComPtr<IBaseFilter> camera;
  SimCameraDevice state;
};

TEST_F(Registers, PresetsHoldUntilWrittenAndComeBackWithPower) {
  // Each preset sits in a bank, so that bank is selected before its address is read.
  for (const SimRegisterPreset& p : kSimRegisterPresets) {
    ASSERT_EQ(S_OK, Write(BankSelectRegister, p.bank));
    EXPECT_EQ(p.value, Read(p.address)) << std::hex << p.address;
  }
  ASSERT_EQ(S_OK, Write(BankSelectRegister, 3));
  ASSERT_EQ(S_OK, Write(0x3C00, 0x0000));
  EXPECT_EQ(0x0000, Read(0x3C00)) << "a read returns the last write";
  ASSERT_EQ(S_OK, Write(BankSelectRegister, 0));
  // The marker: bank 0, address 0xF433, set to 1.
  ASSERT_EQ(S_OK, Write(0xF433, 1));
  // Neither a new filter object nor a re-opened state clears the marker; a power cycle does.
  camera = CreateCamera(path.c_str());
  SimCameraDevice again;
  ASSERT_HRESULT_SUCCEEDED(again.Open(path));
  EXPECT_EQ(1, Read(0xF433));
  ASSERT_EQ(0, Control(L"power-cycle"));
  EXPECT_EQ(0, Read(0xF433));
  // Bank 0 was the last bank selected, so bank 3 is selected again. 0x3C00 then reads 0x0004 once
  // more, the value it held before its first write.
  ASSERT_EQ(S_OK, Write(BankSelectRegister, 3));
  EXPECT_EQ(0x0004, Read(0x3C00));
}

TEST_F(Registers, ExtensionUnitAnswersOnlyAtTheNodeTheTopologyLists) {
  ComPtr<IKsTopologyInfo> topology;
  ASSERT_HRESULT_SUCCEEDED(camera->QueryInterface(kIID_IKsTopologyInfo, topology.PutVoid()));
  auto devSpecificNodes = [&] {
    std::vector<DWORD> nodes;
    DWORD count = 0;
    topology->get_NumNodes(&count);
    for (DWORD n = 0; n < count; ++n) {
      GUID type{};
      if (SUCCEEDED(topology->get_NodeType(n, &type)) && IsEqualGUID(type, kKsNodeTypeDevSpecific))
        nodes.push_back(n);
    }
    return nodes;
  };
  // At first the extension unit is the only device-specific node, at node 1. After "extension-unit
  // 4" it is at node 4 only.
  EXPECT_EQ(std::vector<DWORD>({1}), devSpecificNodes());
  ASSERT_EQ(0, Control(L"extension-unit 4"));
  EXPECT_EQ(std::vector<DWORD>({4}), devSpecificNodes());
  // At the old node, the address request already fails with ERROR_NOT_FOUND.
  EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_NOT_FOUND), Write(0xF010, 1, 1));
  EXPECT_EQ(S_OK, Write(0xF010, 7, 4));
  EXPECT_EQ(7, Read(0xF010, 4));
}

TEST_F(Registers, DriverWithoutIKsControlAndJournalOfCallers) {
  // While the kscontrol fault is on, the filter offers no IKsControl; turning the fault off brings
  // it back.
  ASSERT_EQ(0, Control(L"fault kscontrol on"));
  ComPtr<IKsControl> ks;
  EXPECT_EQ(E_NOINTERFACE, camera->QueryInterface(IID_IKsControl, ks.PutVoid()));
  ASSERT_EQ(0, Control(L"fault kscontrol off"));
  ASSERT_EQ(S_OK, Write(0xF010, 0x42));
  std::string out;
  ASSERT_EQ(0, Control(L"journal 1", &out));
  char expected[64];
  // %lu matches DWORD, which is an unsigned long on Windows. The journal must name this process
  // and thread as the caller of the write above.
  std::snprintf(expected, sizeof(expected), "pid=%lu tid=%lu", GetCurrentProcessId(),
                GetCurrentThreadId());
  EXPECT_NE(std::string::npos, out.find(expected)) << out;
}

TEST_F(Registers, PropertyOffersAndFailuresAreSteerable) {
  ComPtr<IAMVideoProcAmp> amp;
  ASSERT_HRESULT_SUCCEEDED(camera.As(&amp));
  // Property 1 is VideoProcAmp_Contrast. simcamctl sets its range, step, default, caps and flags,
  // and GetRange reports them back.
  ASSERT_EQ(0, Control(L"control procamp 1 min=-10 max=10 step=2 default=4 caps=3 flags=1"));
  long mn, mx, st, df, caps, v, f;
  ASSERT_EQ(S_OK, amp->GetRange(VideoProcAmp_Contrast, &mn, &mx, &st, &df, &caps));
  EXPECT_EQ(-10, mn);
  EXPECT_EQ(10, mx);
  EXPECT_EQ(2, st);
  EXPECT_EQ(4, df);
  EXPECT_EQ(3, caps);
  ASSERT_EQ(0, Control(L"power-cycle"));  // the power-on value and flags follow the config
  ASSERT_EQ(S_OK, amp->Get(VideoProcAmp_Contrast, &v, &f));
  EXPECT_EQ(4, v);
  EXPECT_EQ(1, f);
  // 3 lies within -10..10 but is odd, while the steps from -10 by 2 reach only even values.
  EXPECT_EQ(E_INVALIDARG, amp->Set(VideoProcAmp_Contrast, 3, 2)) << "off the step";

  // "get 2 80004005" makes the next two Gets fail with E_FAIL and lets the third succeed. "set
  // all" fails every Set until "set none". "getrange 1" fails one GetRange.
  ASSERT_EQ(0, Control(L"fault control procamp 1 get 2 80004005"));
  EXPECT_EQ(E_FAIL, amp->Get(VideoProcAmp_Contrast, &v, &f));
  EXPECT_EQ(E_FAIL, amp->Get(VideoProcAmp_Contrast, &v, &f));
  EXPECT_EQ(S_OK, amp->Get(VideoProcAmp_Contrast, &v, &f));
  ASSERT_EQ(0, Control(L"fault control procamp 1 set all"));
  EXPECT_EQ(E_FAIL, amp->Set(VideoProcAmp_Contrast, 2, 2));
  EXPECT_EQ(E_FAIL, amp->Set(VideoProcAmp_Contrast, 2, 2));
  ASSERT_EQ(0, Control(L"fault control procamp 1 set none"));
  EXPECT_EQ(S_OK, amp->Set(VideoProcAmp_Contrast, 2, 2));
  ASSERT_EQ(0, Control(L"fault control procamp 1 getrange 1"));
  EXPECT_EQ(E_FAIL, amp->GetRange(VideoProcAmp_Contrast, &mn, &mx, &st, &df, &caps));
  EXPECT_EQ(S_OK, amp->GetRange(VideoProcAmp_Contrast, &mn, &mx, &st, &df, &caps));
  // With supported=0 the property is reported as not found.
  ASSERT_EQ(0, Control(L"control procamp 1 supported=0"));
  EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_NOT_FOUND),
            amp->GetRange(VideoProcAmp_Contrast, &mn, &mx, &st, &df, &caps));

  // Every Set is logged with its flags, refused ones too.
  std::string out;
  // The set lines of the failed Set (80004005) and the successful one (00000000) both record
  // flags=2.
  ASSERT_EQ(0, Control(L"calls 6", &out));
  EXPECT_NE(std::string::npos, out.find("procamp set property=1 value=2 flags=2 hr=80004005"))
      << out;
  EXPECT_NE(std::string::npos, out.find("procamp set property=1 value=2 flags=2 hr=00000000"))
      << out;
  // An unknown property and an unknown fault kind both make simcamctl exit with 1.
  EXPECT_EQ(1, Control(L"control procamp 99 min=1"));
  EXPECT_EQ(1, Control(L"fault control procamp 1 nonsense 1"));
}

}  // namespace
}  // namespace qel::sim::test
