// The simulated camera's device side: the register port protocol and its journal, injected register
// failures, image and camera controls with their call log, power cycles, the control program and
// registration of the module.
#include "simcamera_support.h"

#include "sim_register_port.h"

#include <ks.h>
#include <ksproxy.h>

#include <cstdio>

namespace qel::sim::test {
namespace {

// Each test resets the shared state of the kSimPid3Mp device at its path, then creates a camera
// filter on it and takes the filter's IKsControl for the register port. It also opens the same
// shared state directly, to inject faults and to read the journal, registers and call log.
class Device : public ::testing::Test {
 protected:
  void SetUp() override {
    path = DevicePath(kSimPid3Mp, 60);
    // Resetting before the filter is created is what lets the exact journal counts, call counts
    // and sequence numbers start from zero in each test.
    ResetDevice(path);
    camera = CreateCamera(path.c_str());
    ASSERT_TRUE(camera);
    ASSERT_HRESULT_SUCCEEDED(camera->QueryInterface(IID_IKsControl, ks.PutVoid()));
    ASSERT_HRESULT_SUCCEEDED(state.Open(path));
  }
  // Sends one property request built from a KSP_NODE (the property plus a node id) with a single
  // 16-bit word as the buffer. The defaults address the register control; tests override the set,
  // node or id to build malformed requests.
  HRESULT Request(ULONG flags, uint16_t* word, const GUID& set = kRegisterPropertySet, ULONG node = kRegisterNodeId,
                  ULONG id = kRegisterControlId) {
    KSP_NODE p = {};
    p.Property.Set = set;
    p.Property.Id = id;
    p.Property.Flags = flags;
    p.NodeId = node;
    ULONG returned = 0;
    return ks->KsProperty(&p.Property, sizeof(p), word, sizeof(*word), &returned);
  }
  // A write is two set requests on the same property, the address first and then the value. If the
  // address step fails, the value is never sent.
  HRESULT Write(uint16_t address, uint16_t value) {
    HRESULT hr = Request(kRegisterSetFlags, &address);
    if (FAILED(hr)) return hr;
    return Request(kRegisterSetFlags, &value);
  }
  // A read sets the address and then gets the value. *value is cleared first, so a get that leaves
  // it untouched reads as 0 rather than a stale word.
  HRESULT Read(uint16_t address, uint16_t* value) {
    HRESULT hr = Request(kRegisterSetFlags, &address);
    if (FAILED(hr)) return hr;
    *value = 0;
    return Request(kRegisterGetFlags, value);
  }
  // Stops at kSimJournalSize, so a count larger than the array never reads past its end.
  std::vector<SimJournalEntry> Journal() {
    std::vector<SimJournalEntry> out;
    for (uint32_t i = 0; i < state.State()->journalCount && i < kSimJournalSize; ++i) out.push_back(state.State()->journal[i]);
    return out;
  }

  ComApartment com;
  std::wstring path;
  ComPtr<IBaseFilter> camera;
  ComPtr<IKsControl> ks;
  SimCameraDevice state;
};

// Expects six entries: set-address and set-value for the write, then set-address and get-value for
// each read. Address steps record value 0, while get steps record the word returned.
TEST_F(Device, RegisterPortIsAddressThenValueAndReadsBackTheLastWrite) {
  ASSERT_EQ(S_OK, Write(0xF000, 0x1234));
  uint16_t v = 0;
  ASSERT_EQ(S_OK, Read(0xF000, &v));
  EXPECT_EQ(0x1234, v);
  ASSERT_EQ(S_OK, Read(0xF001, &v));
  EXPECT_EQ(0, v);  // never written

  auto j = Journal();
  ASSERT_EQ(6u, j.size());
  const SimPortOp ops[] = {SimPortOp::SetAddress, SimPortOp::SetValue, SimPortOp::SetAddress,
                           SimPortOp::GetValue,   SimPortOp::SetAddress, SimPortOp::GetValue};
  const uint16_t addresses[] = {0xF000, 0xF000, 0xF000, 0xF000, 0xF001, 0xF001};
  const uint16_t values[] = {0, 0x1234, 0, 0x1234, 0, 0};
  for (size_t i = 0; i < j.size(); ++i) {
    EXPECT_EQ(i + 1, j[i].seq);
    EXPECT_EQ(static_cast<uint8_t>(ops[i]), j[i].op) << i;
    EXPECT_EQ(addresses[i], j[i].address) << i;
    EXPECT_EQ(values[i], j[i].value) << i;
    EXPECT_EQ(S_OK, j[i].hresult);
    EXPECT_EQ(GetCurrentProcessId(), j[i].process);
  }
}

// BankSelectRegister is reachable in every bank. With bank 0 and then bank 3 selected, the same
// address 0xF433 holds 1 and 7 separately, in registers[0] and registers[3].
TEST_F(Device, BanksAreSelectedByD160WhichIsReachedInEveryBank) {
  ASSERT_EQ(S_OK, Write(BankSelectRegister, 0));
  ASSERT_EQ(S_OK, Write(0xF433, 1));
  ASSERT_EQ(S_OK, Write(BankSelectRegister, 3));
  ASSERT_EQ(S_OK, Write(0xF433, 7));
  uint16_t v = 0;
  ASSERT_EQ(S_OK, Read(BankSelectRegister, &v));
  EXPECT_EQ(3, v);
  ASSERT_EQ(S_OK, Read(0xF433, &v));
  EXPECT_EQ(7, v);
  ASSERT_EQ(S_OK, Write(BankSelectRegister, 0));
  ASSERT_EQ(S_OK, Read(0xF433, &v));
  EXPECT_EQ(1, v);
  EXPECT_EQ(1, state.State()->registers[0][0xF433]);
  EXPECT_EQ(7, state.State()->registers[3][0xF433]);
  // The journal names the bank each access ran in.
  auto j = Journal();
  ASSERT_GE(j.size(), 8u);
  // Entries 4 and 5 are the third write, which selects bank 3; entry 6 is the address step of the
  // write that follows.
  EXPECT_EQ(BankSelectRegister, j[5].address);
  EXPECT_EQ(3, j[5].value);
  EXPECT_EQ(0, j[5].bank);  // the selection itself runs in the bank it replaces
  EXPECT_EQ(3, j[6].bank);  // the next access runs in the new bank
  // A bank beyond the camera's fails the access, not the selection.
  ASSERT_EQ(S_OK, Write(BankSelectRegister, 9));
  EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_INVALID_ADDRESS), Write(0x0207, 1));
  ASSERT_EQ(S_OK, Write(BankSelectRegister, 0));
}

// Each request is malformed in one way: an unknown property set, node 2, property id 2, plain SET
// flags, no output buffer, or a property length without the node id.
TEST_F(Device, MalformedRequestsAreRefusedAndJournaled) {
  uint16_t w = 0xF000;
  EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_SET_NOT_FOUND), Request(kRegisterSetFlags, &w, GUID_NULL));
  EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_NOT_FOUND), Request(kRegisterSetFlags, &w, kRegisterPropertySet, 2));
  EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_NOT_FOUND), Request(kRegisterSetFlags, &w, kRegisterPropertySet, 1, 2));
  EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED), Request(KSPROPERTY_TYPE_SET, &w));
  KSP_NODE p = {};
  p.Property.Set = kRegisterPropertySet;
  p.Property.Id = 1;
  p.Property.Flags = kRegisterGetFlags;
  p.NodeId = 1;
  ULONG returned = 0;
  // With no buffer, returned reports the 2 bytes a register word needs.
  EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER), ks->KsProperty(&p.Property, sizeof(p), nullptr, 0, &returned));
  EXPECT_EQ(2u, returned);
  // A length of sizeof(KSPROPERTY) leaves out the node id, so the request is rejected as an
  // invalid argument.
  EXPECT_EQ(E_INVALIDARG, ks->KsProperty(&p.Property, sizeof(KSPROPERTY), &w, 2, &returned));
  auto j = Journal();
  ASSERT_EQ(6u, j.size());
  for (auto& e : j) EXPECT_TRUE(FAILED(e.hresult));
  // All six refusals are journaled with their failing HRESULT, yet no address became pending.
  EXPECT_EQ(0u, state.State()->portAddressPending);  // nothing reached the port
}

// registerFailures counts down by one per request. Each of the first two Writes spends one at its
// address step, and a lone address request spends the third.
TEST_F(Device, InjectedRegisterFailuresFailThatManyRequests) {
  state.State()->registerFailures = 3;
  state.State()->registerFailHresult = static_cast<int32_t>(0x8007001F);
  EXPECT_EQ(static_cast<HRESULT>(0x8007001F), Write(0xF010, 5));  // address step fails
  EXPECT_EQ(static_cast<HRESULT>(0x8007001F), Write(0xF010, 5));
  uint16_t a = 0xF010;
  EXPECT_EQ(static_cast<HRESULT>(0x8007001F), Request(kRegisterSetFlags, &a));
  EXPECT_EQ(0u, state.State()->registerFailures);
  EXPECT_EQ(S_OK, Write(0xF010, 5));
  EXPECT_EQ(5, state.State()->registers[0][0xF010]);
  // kAllRequests is not counted down: every request fails, the count stays as set and the register
  // keeps 5.
  state.State()->registerFailures = kAllRequests;
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(FAILED(Write(0xF010, 6)));
  EXPECT_EQ(kAllRequests, state.State()->registerFailures);
  EXPECT_EQ(5, state.State()->registers[0][0xF010]);
}

// With plugged at 0, both the register port and the control interfaces fail with
// ERROR_DEVICE_NOT_CONNECTED.
TEST_F(Device, UnpluggedDeviceFailsEveryRequestAndControl) {
  state.State()->plugged = 0;
  EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_DEVICE_NOT_CONNECTED), Write(0xF000, 1));
  ComPtr<IAMVideoProcAmp> amp;
  ASSERT_HRESULT_SUCCEEDED(camera.As(&amp));
  long v, f;
  EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_DEVICE_NOT_CONNECTED), amp->Get(VideoProcAmp_Brightness, &v, &f));
}

TEST_F(Device, PowerCycleClearsRegistersAndRestoresControls) {
  ASSERT_EQ(S_OK, Write(0xF433, 1));
  ComPtr<IAMVideoProcAmp> amp;
  ASSERT_HRESULT_SUCCEEDED(camera.As(&amp));
  ASSERT_EQ(S_OK, amp->Set(VideoProcAmp_Brightness, 10, VideoProcAmp_Flags_Manual));
  uint16_t address = 0xF433;
  ASSERT_EQ(S_OK, Request(kRegisterSetFlags, &address));  // a pending address is forgotten too
  const uint32_t before = state.State()->powerCycles;
  // The power cycle goes through the shared state while the filter stays open.
  state.PowerCycle();
  EXPECT_EQ(before + 1, state.State()->powerCycles);
  // v starts at 0xFFFF so that a read leaving it untouched cannot pass as 0.
  uint16_t v = 0xFFFF;
  ASSERT_EQ(S_OK, Read(0xF433, &v));
  EXPECT_EQ(0, v);
  long value = -1, flags = 0;
  ASSERT_EQ(S_OK, amp->Get(VideoProcAmp_Brightness, &value, &flags));
  // Brightness is back to its default 0, as listed in the Controls cases.
  EXPECT_EQ(0, value);
}

// One control: the interface it belongs to, its property id, and its expected range, default and
// capability flags.
struct ControlCase {
  bool procAmp;
  long property;
  long min, max, def, caps;
};
class Controls : public Device, public ::testing::WithParamInterface<ControlCase> {};

// Nine calls run in order: GetRange, Get of the default, Set of max with flag 2, Get, then four
// Sets and a final Get. Max plus step and min minus step are out of range, flag 3 is refused, and
// flag 1 passes only when caps has bit 0. The value read back stays max throughout.
TEST_P(Controls, RangesValuesFlagsAndTheCallLog) {
  const ControlCase c = GetParam();
  ComPtr<IAMVideoProcAmp> amp;
  ComPtr<IAMCameraControl> cam;
  ASSERT_HRESULT_SUCCEEDED(camera.As(&amp));
  ASSERT_HRESULT_SUCCEEDED(camera.As(&cam));
  auto range = [&](long* mn, long* mx, long* st, long* df, long* cp) {
    return c.procAmp ? amp->GetRange(c.property, mn, mx, st, df, cp) : cam->GetRange(c.property, mn, mx, st, df, cp);
  };
  auto set = [&](long v, long f) { return c.procAmp ? amp->Set(c.property, v, f) : cam->Set(c.property, v, f); };
  auto get = [&](long* v, long* f) { return c.procAmp ? amp->Get(c.property, v, f) : cam->Get(c.property, v, f); };
  long mn, mx, st, df, cp;
  ASSERT_EQ(S_OK, range(&mn, &mx, &st, &df, &cp));
  EXPECT_EQ(c.min, mn);
  EXPECT_EQ(c.max, mx);
  EXPECT_EQ(c.def, df);
  EXPECT_EQ(c.caps, cp);
  long v = 0, f = 0;
  ASSERT_EQ(S_OK, get(&v, &f));
  EXPECT_EQ(c.def, v);
  EXPECT_EQ(S_OK, set(mx, 2));
  ASSERT_EQ(S_OK, get(&v, &f));
  EXPECT_EQ(mx, v);
  EXPECT_EQ(2, f);
  EXPECT_EQ(E_INVALIDARG, set(mx + st, 2));
  EXPECT_EQ(E_INVALIDARG, set(mn - st, 2));
  EXPECT_EQ(E_INVALIDARG, set(mn, 3));
  EXPECT_EQ((c.caps & 1) ? S_OK : E_INVALIDARG, set(mn, 1));
  ASSERT_EQ(S_OK, get(&v, &f));
  EXPECT_EQ(mx, v);
  // Every call is in the log, in order.
  const SimCameraState* s = state.State();
  ASSERT_EQ(9u, s->callCount);
  const SimControlOp ops[] = {SimControlOp::GetRange, SimControlOp::Get, SimControlOp::Set,
                              SimControlOp::Get,      SimControlOp::Set, SimControlOp::Set,
                              SimControlOp::Set,      SimControlOp::Set, SimControlOp::Get};
  for (uint32_t i = 0; i < 9; ++i) {
    EXPECT_EQ(static_cast<uint8_t>(ops[i]), s->calls[i].op) << i;
    EXPECT_EQ(static_cast<uint8_t>(c.procAmp ? SimControlIface::ProcAmp : SimControlIface::CameraControl),
              s->calls[i].iface);
    EXPECT_EQ(c.property, s->calls[i].property);
  }
  // calls[5] is the Set of min minus step, so its logged HRESULT must be the failure that was
  // returned.
  EXPECT_EQ(E_INVALIDARG, s->calls[5].hresult);
}

INSTANTIATE_TEST_SUITE_P(
    Properties, Controls,
    ::testing::Values(ControlCase{true, VideoProcAmp_Brightness, -64, 64, 0, 2},
                      ControlCase{true, VideoProcAmp_WhiteBalance, 2800, 6500, 4600, 3},
                      ControlCase{true, VideoProcAmp_Gain, 0, 100, 0, 2},
                      ControlCase{false, CameraControl_Exposure, -13, -1, -6, 3},
                      ControlCase{false, CameraControl_Roll, 0, 3, 0, 2},
                      ControlCase{false, CameraControl_Focus, 0, 255, 0, 3}));

// Iris, id 42 and id -1 are not among the simulated properties, so range, get and set all fail
// with ERROR_NOT_FOUND.
TEST_F(Device, UnsupportedControlsSayPropIdUnsupported) {
  ComPtr<IAMCameraControl> cam;
  ASSERT_HRESULT_SUCCEEDED(camera.As(&cam));
  long a, b, c, d, e;
  EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_NOT_FOUND), cam->GetRange(CameraControl_Iris, &a, &b, &c, &d, &e));
  EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_NOT_FOUND), cam->Get(42, &a, &b));
  ComPtr<IAMVideoProcAmp> amp;
  ASSERT_HRESULT_SUCCEEDED(camera.As(&amp));
  EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_NOT_FOUND), amp->Set(-1, 0, 2));
}

// Runs simcamctl and returns its exit code and output.
int RunControl(const std::wstring& args, std::string* out) {
  // simcamctl.exe is expected beside this test executable; its path is quoted because the folder
  // may contain blanks.
  wchar_t exe[MAX_PATH];
  GetModuleFileNameW(nullptr, exe, MAX_PATH);
  std::wstring dir(exe);
  dir.resize(dir.find_last_of(L'\\') + 1);
  std::wstring cmd = L"\"" + dir + L"simcamctl.exe\" " + args;
  // The pipe is created inheritable so the child can write stdout and stderr into it. The read end
  // is then made non-inheritable so the child does not also hold it open.
  SECURITY_ATTRIBUTES sa = {sizeof(sa), nullptr, TRUE};
  HANDLE rd, wr;
  if (!CreatePipe(&rd, &wr, &sa, 0)) return -1;
  SetHandleInformation(rd, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW si = {};
  si.cb = sizeof(si);
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdOutput = wr;
  si.hStdError = wr;
  si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  PROCESS_INFORMATION pi = {};
  std::vector<wchar_t> line(cmd.begin(), cmd.end());
  line.push_back(0);
  BOOL ok = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr, &si, &pi);
  // Closing the parent's write end at once lets ReadFile see end-of-file when the child exits;
  // otherwise the read loop would never end.
  CloseHandle(wr);
  if (!ok) {
    CloseHandle(rd);
    return -1;
  }
  char buf[4096];
  DWORD n;
  out->clear();
  while (ReadFile(rd, buf, sizeof(buf), &n, nullptr) && n) out->append(buf, n);
  CloseHandle(rd);
  // Waits at most 10 s. A child still running then reports STILL_ACTIVE as its exit code, and 1
  // remains if the query fails.
  WaitForSingleObject(pi.hProcess, 10000);
  DWORD code = 1;
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hProcess);
  CloseHandle(pi.hThread);
  return static_cast<int>(code);
}

// Each command changes the shared state that the test then reads directly: plug state, the MJPEG
// fault and frame count, register failures, a bank-0 peek, journal lines, a power cycle and the
// status text. An unknown command exits with 1.
TEST_F(Device, ControlProgramSteersAndReadsTheSharedState) {
  const std::wstring dev = L"--device \"" + path + L"\" ";
  std::string out;
  ASSERT_EQ(0, RunControl(dev + L"unplug", &out));
  EXPECT_EQ(0u, state.State()->plugged);
  ASSERT_EQ(0, RunControl(dev + L"plug", &out));
  EXPECT_EQ(1u, state.State()->plugged);
  ASSERT_EQ(0, RunControl(dev + L"fault mjpeg truncated 3", &out));
  EXPECT_EQ(static_cast<uint32_t>(MjpegFault::Truncated), state.State()->mjpegFault);
  EXPECT_EQ(3u, state.State()->mjpegFaultFrames);
  // The hex HRESULT given here is the one the next Write must return, ERROR_NOT_READY as an
  // HRESULT.
  ASSERT_EQ(0, RunControl(dev + L"fault register all 80070015", &out));
  EXPECT_EQ(kAllRequests, state.State()->registerFailures);
  EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_NOT_READY), Write(0xF000, 1));
  ASSERT_EQ(0, RunControl(dev + L"fault register none", &out));
  ASSERT_EQ(S_OK, Write(0xF000, 0xBEEF));
  ASSERT_EQ(0, RunControl(dev + L"peek 0 f000", &out));
  // peek prints the word in lower-case hex.
  EXPECT_EQ("beef", out.substr(0, 4));
  ASSERT_EQ(0, RunControl(dev + L"journal 2", &out));
  EXPECT_NE(std::string::npos, out.find("set-address bank=0 address=f000"));
  EXPECT_NE(std::string::npos, out.find("set-value bank=0 address=f000 value=beef hr=00000000"));
  ASSERT_EQ(0, RunControl(dev + L"power-cycle", &out));
  // SetUp reset the counter, so this is the first cycle.
  EXPECT_EQ(1u, state.State()->powerCycles);
  EXPECT_EQ(0, state.State()->registers[0][0xF000]);
  ASSERT_EQ(0, RunControl(dev + L"status", &out));
  EXPECT_NE(std::string::npos, out.find("model=3mp"));
  EXPECT_NE(std::string::npos, out.find("powerCycles=1"));
  // The one filter instance is the fixture's own camera.
  EXPECT_NE(std::string::npos, out.find("filterInstances=1"));
  EXPECT_EQ(1, RunControl(dev + L"frobnicate", &out));
}

// Registering the module lets CoCreateInstance create kSimCameraClsid in process. After
// unregistering, the same call fails with REGDB_E_CLASSNOTREG.
TEST(Registration, RegisteredModuleIsCreatedThroughCom) {
  ComApartment com;
  using DllFn = HRESULT(WINAPI*)();
  auto reg = reinterpret_cast<DllFn>(reinterpret_cast<void*>(GetProcAddress(CameraModule(), "DllRegisterServer")));
  auto unreg = reinterpret_cast<DllFn>(reinterpret_cast<void*>(GetProcAddress(CameraModule(), "DllUnregisterServer")));
  ASSERT_TRUE(reg && unreg);
  ASSERT_HRESULT_SUCCEEDED(reg());
  ComPtr<IBaseFilter> f;
  ASSERT_HRESULT_SUCCEEDED(CoCreateInstance(kSimCameraClsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, f.PutVoid()));
  CLSID id;
  ASSERT_HRESULT_SUCCEEDED(f->GetClassID(&id));
  EXPECT_EQ(kSimCameraClsid, id);
  f.Reset();
  ASSERT_HRESULT_SUCCEEDED(unreg());
  EXPECT_EQ(REGDB_E_CLASSNOTREG,
            CoCreateInstance(kSimCameraClsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, f.PutVoid()));
}

}  // namespace
}  // namespace qel::sim::test
