// The VGA build's register files, wake and power-down sequences on the simulated VGA sensor
// camera: what each writes, in order, per power-up and capture size, and what a failure leaves.
#include <windows.h>

#include "vga_sensor_camera.h"

#include "debug_output_reader.h"
#include "register_access.h"
#include "test_process.h"
#include "vga_register_files.h"

namespace tandro::test {
namespace {

using Strings = std::vector<std::string>;

void WriteText(const std::wstring& path, const std::string& text) {
  HANDLE f = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  DWORD n = 0;
  WriteFile(f, text.data(), static_cast<DWORD>(text.size()), &n, nullptr);
  CloseHandle(f);
}

const Strings kWake = {"w D160=0000", "r F007=0103", "w F007=0113", "w D160=0002", "r 0207=0061",
                       "w 0207=00E1"};

class VgaRegisterFiles : public VgaSensorCamera {
 protected:
  void SetUp() override {
    VgaSensorCamera::SetUp();
    if (HasFatalFailure()) return;
    vgaFile = Write(L"set_VGA.txt", "0xF100 0x11\n\nF101 22 trailing\n");
    qvgaFile = Write(L"set_QVGA.txt", "F200 3\n");
  }
  std::wstring Write(const wchar_t* name, const std::string& text) {
    std::wstring p = folder.Path() + name;
    WriteText(p, text);
    return p;
  }
  Strings Apply(const CaptureFormat& format, HRESULT* hr = nullptr) {
    const uint32_t mark = JournalMark();
    HRESULT r = ApplyVgaRegisterFiles(camera.Get(), vgaFile, format, &applied);
    if (hr) *hr = r;
    return Accesses(mark);
  }
  static Strings Join(std::initializer_list<Strings> parts) {
    Strings out;
    for (const Strings& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
  }

  TempFolder folder;
  std::wstring vgaFile, qvgaFile;
  int32_t applied = -1;
};

const CaptureFormat kVga{640, 480, MEDIASUBTYPE_YUY2};
const CaptureFormat kQvga{320, 240, MEDIASUBTYPE_YUY2};
const CaptureFormat kCif{352, 288, MEDIASUBTYPE_YUY2};

TEST_F(VgaRegisterFiles, TheFileOncePerPowerUpThenTheWakeSequence) {
  HRESULT hr = E_FAIL;
  EXPECT_EQ(Strings({"w D160=0000", "r F433=0000", "w F100=0011", "w F101=0022", "w D160=0000",
                     "w F433=0002"}),
            Apply(kCif, &hr));
  EXPECT_EQ(S_OK, hr);
  EXPECT_EQ(1, applied);
  EXPECT_EQ(Join({{"w D160=0000", "r F433=0002"}, kWake}), Apply(kCif, &hr));
  EXPECT_EQ(S_OK, hr);
  EXPECT_EQ(0, applied);
  // A camera the 3 MP build set up (marker 1) is set up again.
  device.PowerCycle();
  State()->registers[0][0xF433] = 1;
  Apply(kCif);
  EXPECT_EQ(1, applied);
  EXPECT_EQ(2, Peek(0, 0xF433));
}

TEST_F(VgaRegisterFiles, At640x480TheModeRegisterIsClearedBeforeTheMarkerIsRead) {
  EXPECT_EQ(Strings({"w D160=0000", "w F6A0=0000", "w D160=0000", "r F433=0000", "w F100=0011",
                     "w F101=0022", "w D160=0000", "w F433=0002"}),
            Apply(kVga));
  EXPECT_EQ(Join({{"w D160=0000", "w F6A0=0000", "w D160=0000", "r F433=0002"}, kWake}), Apply(kVga));
}

TEST_F(VgaRegisterFiles, At320x240AClockBitThatIsClearGetsTheSensorClockFixAfterTheFile) {
  State()->registers[1][0xD158] = 0x0000;
  EXPECT_EQ(Strings({"w D160=0001", "r D158=0000", "w D160=0000", "r F433=0000", "w F100=0011",
                     "w F101=0022", "w D160=0000", "w F433=0002", "w D160=0003", "w 0011=000F"}),
            Apply(kQvga));
  EXPECT_EQ(0x0F, Peek(3, 0x11));
  // Then the 320-pixel file, in bank 0 whatever the fix left selected.
  const uint32_t mark = JournalMark();
  EXPECT_EQ(S_OK, ApplySizeRegisterFile(camera.Get(), qvgaFile));
  EXPECT_EQ(Strings({"w D160=0000", "w F200=0003"}), Accesses(mark));
  EXPECT_EQ(3, Peek(0, 0xF200));
  EXPECT_EQ(0, Peek(3, 0xF200));

  // With the clock bit set, no fix.
  device.PowerCycle();
  EXPECT_EQ(Strings({"w D160=0001", "r D158=0001", "w D160=0000", "r F433=0000", "w F100=0011",
                     "w F101=0022", "w D160=0000", "w F433=0002"}),
            Apply(kQvga));
}

TEST_F(VgaRegisterFiles, WithoutTheFileNothingRunsAndTheFlagStays) {
  vgaFile = folder.Path() + L"missing_VGA.txt";
  HRESULT hr = E_FAIL;
  EXPECT_EQ(Strings{}, Apply(kVga, &hr));
  EXPECT_EQ(S_FALSE, hr);
  EXPECT_EQ(-1, applied);
  vgaFile = folder.Path();  // a folder
  EXPECT_EQ(Strings{}, Apply(kVga, &hr));
  EXPECT_EQ(S_FALSE, hr);
  EXPECT_EQ(S_FALSE, ApplySizeRegisterFile(camera.Get(), folder.Path() + L"none_QVGA.txt"));
}

// Every line of a file is sent, a line the camera refuses included; the marker is written only
// after a file that took whole, so a camera that refused part of its set-up gets the file again at
// the next Run instead of the wake. A marker that cannot be read counts as not applied.
TEST_F(VgaRegisterFiles, TheMarkerIsWrittenOnlyAfterEveryLineOfTheFile) {
  vgaFile = Write(L"refused_VGA.txt", "F100 1\nF1FF 5\nF101 2\n");
  const Strings refusedLine = Strings(kRegisterTries, "!w F1FF");
  const Strings fileLines = Join({{"w F100=0001"}, refusedLine, {"w F101=0002"}});
  State()->refusedAddress = 0xF1FF;
  State()->refusedAddressFailures = qel::sim::kAllRequests;
  State()->readFailures = kRegisterTries;  // the marker read, every try of it
  HRESULT hr = S_OK;
  EXPECT_EQ(Join({{"w D160=0000"}, Strings(kRegisterTries, "!r F433"), fileLines}),
            Apply(kCif, &hr));
  EXPECT_TRUE(FAILED(hr));
  EXPECT_EQ(1, applied) << "the file ran";
  EXPECT_EQ(0, Peek(0, 0xF433));
  EXPECT_EQ(2, Peek(0, 0xF101)) << "the line after the refused one was written";

  // The next Run: the marker still unwritten, the file again, again unmarked.
  applied = -1;
  EXPECT_EQ(Join({{"w D160=0000", "r F433=0000"}, fileLines}), Apply(kCif, &hr));
  EXPECT_TRUE(FAILED(hr));
  EXPECT_EQ(1, applied);
  EXPECT_EQ(0, Peek(0, 0xF433));

  // The size files too send every line.
  const std::wstring qvga = Write(L"refused_QVGA.txt", "F200 3\nF1FF 1\nF201 4\n");
  uint32_t mark = JournalMark();
  EXPECT_TRUE(FAILED(ApplySizeRegisterFile(camera.Get(), qvga)));
  EXPECT_EQ(Join({{"w D160=0000", "w F200=0003"}, refusedLine, {"w F201=0004"}}), Accesses(mark));
  const std::wstring qqvga = Write(L"refused_QQVGA.txt", "F1FF 7\nF202 5\n");
  mark = JournalMark();
  EXPECT_TRUE(FAILED(ApplySizeRegisterFile(camera.Get(), qqvga)));
  EXPECT_EQ(Join({{"w D160=0000"}, refusedLine, {"w F202=0005"}}), Accesses(mark));

  // Once the camera takes every line, the file is marked and the next Run wakes the sensor.
  State()->refusedAddressFailures = 0;
  EXPECT_EQ(Join({{"w D160=0000", "r F433=0000", "w F100=0001", "w F1FF=0005", "w F101=0002",
                   "w D160=0000", "w F433=0002"}}),
            Apply(kCif, &hr));
  EXPECT_EQ(S_OK, hr);
  EXPECT_EQ(2, Peek(0, 0xF433));
  EXPECT_EQ(Join({{"w D160=0000", "r F433=0002"}, kWake}), Apply(kCif, &hr));
  EXPECT_EQ(0, applied);
}

// A refused line does not keep the sensor clock fix from following the file.
TEST_F(VgaRegisterFiles, TheClockFixFollowsAFileWithARefusedLine) {
  vgaFile = Write(L"refused_VGA.txt", "F100 1\nF1FF 5\n");
  State()->registers[1][0xD158] = 0x0000;
  State()->refusedAddress = 0xF1FF;
  State()->refusedAddressFailures = qel::sim::kAllRequests;
  EXPECT_EQ(Join({{"w D160=0001", "r D158=0000", "w D160=0000", "r F433=0000", "w F100=0001"},
                  Strings(kRegisterTries, "!w F1FF"),
                  {"w D160=0003", "w 0011=000F"}}),
            Apply(kQvga));
  State()->refusedAddressFailures = 0;
  EXPECT_EQ(0x0F, Peek(3, 0x11));
}

// A camera that refuses the format step still gets its file, its marker and, at the next Run, its
// wake: the refusal is traced and reported, and ends nothing.
TEST_F(VgaRegisterFiles, TheSetUpGoesOnPastARefusedFormatStep) {
  struct Case {
    CaptureFormat format;
    uint32_t refused;
    Strings formatStep;
    const char* trace;
  } cases[] = {{kQvga, 0xD158, Join({{"w D160=0001"}, Strings(kRegisterTries, "!r D158")}),
                "VGA set-up: 0xD158 read failed"},
               {kVga, 0xF6A0, Join({{"w D160=0000"}, Strings(kRegisterTries, "!w F6A0")}),
                "VGA set-up: 0xF6A0 write failed"}};
  DebugOutputReader trace;
  ASSERT_TRUE(trace.Started());
  const Strings file = {"w D160=0000", "r F433=0000", "w F100=0011",
                        "w F101=0022", "w D160=0000", "w F433=0002"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.refused);
    device.PowerCycle();
    State()->registers[1][0xD158] = 0x0000;  // a clock fix would be due, were the bit known
    State()->refusedAddress = c.refused;
    State()->refusedAddressFailures = qel::sim::kAllRequests;
    HRESULT hr = S_OK;
    EXPECT_EQ(Join({c.formatStep, file}), Apply(c.format, &hr)) << "no clock fix without the read";
    EXPECT_TRUE(trace.Traced(c.trace));
    EXPECT_TRUE(FAILED(hr));
    EXPECT_EQ(1, applied);
    EXPECT_EQ(Join({c.formatStep, {"w D160=0000", "r F433=0002"}, kWake}), Apply(c.format, &hr));
    EXPECT_TRUE(FAILED(hr));
    EXPECT_EQ(0, applied);
    State()->refusedAddressFailures = 0;
  }
}

// A camera that refuses its bank select keeps whatever bank the last sequence left selected: the
// wake's bank 2, the clock fix's bank 3. No line of a file and no marker may follow into it, in
// any size's path; the set-up runs as built once the camera takes the select again.
TEST_F(VgaRegisterFiles, ARefusedBankSelectSendsNoLineAndNoMarker) {
  const Strings refusedSelect = Strings(kRegisterTries, "!w D160");
  auto refuseSelect = [&](bool on) {
    State()->refusedAddress = BankSelectRegister;
    State()->refusedAddressFailures = on ? qel::sim::kAllRequests : 0;
  };
  auto expectNoFileIn = [&](uint16_t bank) {
    for (uint16_t address : {0xF100, 0xF101, 0xF200}) EXPECT_EQ(0, Peek(bank, address)) << address;
  };

  // After a wake, with bank 2 selected: the marker read, the file and the marker all need bank 0.
  Apply(kCif);
  Apply(kCif);
  ASSERT_EQ(0, applied) << "the second Run woke the sensor";
  ASSERT_EQ(2, Peek(0, BankSelectRegister)) << "the wake left bank 2";
  struct Case {
    const char* name;
    CaptureFormat format;
    Strings accesses;
  } cases[] = {{"352x288", kCif, refusedSelect},
               {"640x480", kVga, Join({refusedSelect, refusedSelect})},
               {"320x240", kQvga, Join({refusedSelect, refusedSelect})}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    refuseSelect(true);
    HRESULT hr = S_OK;
    EXPECT_EQ(c.accesses, Apply(c.format, &hr));
    refuseSelect(false);
    EXPECT_TRUE(FAILED(hr));
    EXPECT_EQ(0, applied) << "neither the file nor the wake ran";
    EXPECT_EQ(2, Peek(0, 0xF433)) << "the marker changed";
    EXPECT_EQ(0, Peek(2, 0xF433));
    expectNoFileIn(2);
  }

  // A fresh camera: nothing of the file, no marker, and the next Run still sets it up.
  device.PowerCycle();
  State()->registers[1][0xD158] = 0x0000;
  refuseSelect(true);
  HRESULT hr = S_OK;
  EXPECT_EQ(Join({refusedSelect, refusedSelect}), Apply(kQvga, &hr));
  refuseSelect(false);
  EXPECT_TRUE(FAILED(hr));
  EXPECT_EQ(0, Peek(0, 0xF433));
  EXPECT_EQ(0, Peek(3, 0x11)) << "a clock fix without its file";
  for (uint16_t bank = 0; bank < 4; ++bank) expectNoFileIn(bank);

  // After the clock fix, with bank 3 selected: the 320-pixel file goes nowhere.
  EXPECT_EQ(Strings({"w D160=0001", "r D158=0000", "w D160=0000", "r F433=0000", "w F100=0011",
                     "w F101=0022", "w D160=0000", "w F433=0002", "w D160=0003", "w 0011=000F"}),
            Apply(kQvga));
  ASSERT_EQ(3, Peek(0, BankSelectRegister)) << "the clock fix left bank 3";
  refuseSelect(true);
  uint32_t mark = JournalMark();
  hr = ApplySizeRegisterFile(camera.Get(), qvgaFile);
  refuseSelect(false);
  EXPECT_TRUE(FAILED(hr));
  EXPECT_EQ(refusedSelect, Accesses(mark));
  EXPECT_EQ(0, Peek(3, 0xF200)) << "the line went into the sensor's bank";
  EXPECT_EQ(0, Peek(0, 0xF200));
  // Taken again, the file goes to bank 0 as built.
  mark = JournalMark();
  EXPECT_EQ(S_OK, ApplySizeRegisterFile(camera.Get(), qvgaFile));
  EXPECT_EQ(Strings({"w D160=0000", "w F200=0003"}), Accesses(mark));
  EXPECT_EQ(3, Peek(0, 0xF200));
}

// A wake that fails part way is no fresh file: the first frames of the stream stay black, and the
// steps after the refused one are still tried.
TEST_F(VgaRegisterFiles, AFailedWakeLeavesTheFileNotApplied) {
  Apply(kCif);
  ASSERT_EQ(1, applied);
  State()->refusedAddress = 0xF007;
  State()->refusedAddressFailures = qel::sim::kAllRequests;
  HRESULT hr = S_OK;
  const Strings accesses = Apply(kCif, &hr);
  State()->refusedAddressFailures = 0;
  EXPECT_EQ(Join({{"w D160=0000", "r F433=0002", "w D160=0000"},
                  Strings(kRegisterTries, "!r F007"),
                  {"w D160=0002", "r 0207=0061", "w 0207=00E1"}}),
            accesses);
  EXPECT_TRUE(FAILED(hr));
  EXPECT_EQ(0, applied);
}

TEST_F(VgaRegisterFiles, PowerDownClearsAndSetsItsBitsAndLeavesTheMarker) {
  Apply(kCif);
  const uint32_t mark = JournalMark();
  EXPECT_EQ(S_OK, PowerDownSensor(camera.Get()));
  EXPECT_EQ(Strings({"w D160=0000", "r F010=00F3", "w F010=0063", "w D160=0002", "r 0207=0061",
                     "w 0207=00F1", "w 0626=0002", "w D160=0000", "r F007=0103", "w F007=0103"}),
            Accesses(mark));
  EXPECT_EQ(2, Peek(0, 0xF433));
  // A register that cannot be read is not written back.
  State()->readFailures = qel::sim::kAllRequests;
  const uint32_t failing = JournalMark();
  PowerDownSensor(camera.Get());
  State()->readFailures = 0;
  Strings writes;
  for (const std::string& a : Accesses(failing))
    if (a[0] == 'w' && a.rfind("w D160=", 0) != 0) writes.push_back(a);
  EXPECT_EQ(Strings({"w 0626=0002"}), writes);
}

// Stop asks the bound camera itself whether it is still there: one that has gone refuses the
// first bank select and is sent nothing after it.
TEST_F(VgaRegisterFiles, ACameraThatRefusesTheFirstAccessGetsNoOtherAtPowerDown) {
  Apply(kCif);
  State()->plugged = 0;
  const uint32_t mark = JournalMark();
  EXPECT_TRUE(FAILED(PowerDownSensor(camera.Get())));
  State()->plugged = 1;
  // The tries of one refused address step, nothing else.
  const Strings accesses = Accesses(mark);
  EXPECT_EQ(static_cast<size_t>(kRegisterTries), accesses.size());
  for (const std::string& a : accesses) EXPECT_EQ(0u, a.rfind("!a ", 0)) << a;
  EXPECT_EQ(2, Peek(0, 0xF433));
}

}  // namespace
}  // namespace tandro::test
