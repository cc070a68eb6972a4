// The page-frame program as a capture program's "properties" button uses the pages: the devices
// opened through the device list, the pages made by their registered classes in another process,
// the broker and its INI file real, the simulated camera in place of the hardware.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "build_identity.h"
#include "e2e_fixture.h"
#include "resource.h"
#include "resource_ids.h"
#include "sim_camera_page_ids.h"

namespace {

using Lines = std::vector<std::string>;
using vcam_e2e::kSimCameraName;
using vcam_e2e::kVirtualCameraName;

std::string Narrow(const std::wstring& w) { return std::string(w.begin(), w.end()); }

std::string GuidText(REFGUID g) {
  wchar_t text[40] = {};
  StringFromGUID2(g, text, 40);
  return Narrow(text);
}

// The value of the first "key=value" line of that key; empty when there is none.
std::string PageFrameE2eValue(const Lines& lines, const std::string& key) {
  for (const std::string& line : lines)
    if (line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
  return {};
}
// The values of every "key=value" line of that key, in order.
Lines PageFrameE2eValues(const Lines& lines, const std::string& key) {
  Lines out;
  for (const std::string& line : lines)
    if (line.rfind(key + "=", 0) == 0) out.push_back(line.substr(key.size() + 1));
  return out;
}

class PageFrameE2e : public vcam_e2e::VirtualCameraE2e {
 protected:
  // Runs pageframe.exe on the script; its output lines. A script that fails or hangs fails the test.
  Lines Frame(const Lines& script) {
    const std::wstring path = folder.Path() + L"script.txt";
    std::string text;
    for (const std::string& line : script) text += line + "\n";
    HANDLE f = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD n = 0;
    WriteFile(f, text.data(), static_cast<DWORD>(text.size()), &n, nullptr);
    CloseHandle(f);
    DWORD code = 1;
    const std::string out =
        vcam_e2e::RunProgram(L"pageframe.exe", L"\"" + path + L"\"", &code, 90000);
    Lines lines;
    size_t at = 0;
    while (at < out.size()) {
      size_t end = out.find('\n', at);
      if (end == std::string::npos) end = out.size();
      std::string line = out.substr(at, end - at);
      while (!line.empty() && (line.back() == '\r')) line.pop_back();
      if (!line.empty()) lines.push_back(line);
      at = end + 1;
    }
    EXPECT_EQ(code, 0u) << out;
    return lines;
  }
  static bool Has(const Lines& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }
  static std::string Value(const Lines& lines, const std::string& key) {
    return PageFrameE2eValue(lines, key);
  }
  static Lines Values(const Lines& lines, const std::string& key) {
    return PageFrameE2eValues(lines, key);
  }
  std::wstring Ini() const { return folder.Path() + L"QELRegistryTool.ini"; }
  std::wstring IniValue(const wchar_t* key, const wchar_t* section = L"Tandro") const {
    wchar_t text[32] = {};
    GetPrivateProfileStringW(section, key, L"", text, 32, Ini().c_str());
    return text;
  }
  // Both pages' Default over a camera none of whose registers can be read: neither the power
  // line nor low light has a default then, so neither is sent, stored or written to the camera.
  // The INI section's stored values are read back after the frame closed.
  void ExpectDefaultKeepsUnreadableSettings(const std::string& open, const wchar_t* section,
                                            const std::vector<std::string>& untouched) {
    const std::wstring path = SimDevicePath(camera);
    const long mark = vcam_e2e::SimStatus("journalCount", path);
    ASSERT_EQ(vcam_e2e::SimCamCtl(L"fault read all", nullptr, path), 0u);
    const Lines out = Frame({open, "pages filter", "show 0",
                             "click " + std::to_string(IDC_PROCAMP_DEFAULT), "show 1",
                             "click " + std::to_string(IDC_CAMERA_DEFAULT), "close"});
    ASSERT_EQ(vcam_e2e::SimCamCtl(L"fault read none", nullptr, path), 0u);
    const Lines accesses = vcam_e2e::SimRegisterAccesses(mark, path);
    EXPECT_EQ(IniValue(L"PowerLineFrequencyCurrentValue", section), L"2");
    EXPECT_EQ(IniValue(L"LowLightCompensationCurrentValue", section), L"0");
    for (const std::string& a : accesses)
      for (const std::string& address : untouched)
        EXPECT_NE(a.rfind("w " + address + "=", 0), 0u) << "nothing written to " << address;
    EXPECT_FALSE(accesses.empty())
        << "the getters did try the camera; " << ::testing::PrintToString(out);
  }

  vcam_e2e::Broker broker;
};

TEST_F(PageFrameE2e, SimulatedCameraFilterAndCapturePinShowTheirOwnPage) {
  const std::string object = std::to_string(IDC_SIM_PAGE_OBJECT);
  const std::string format = std::to_string(IDC_SIM_PAGE_FORMAT);
  const Lines out = Frame({"open " + Narrow(kSimCameraName), "pages filter", "show 0",
                           "text " + object, "text " + format, "apply", "close", "pages pin",
                           "show 0", "text " + object, "close"});
  EXPECT_EQ(out, Lines({"pages=1", "page0=Simulated Camera",
                        "text" + object + "=Filter: " + Narrow(kSimCameraName),
                        "text" + format + "=YUY2 160x120, 30 fps", "applied=0", "pages=1",
                        "page0=Simulated Camera", "text" + object + "=Pin: Capture"}));
}

TEST_F(PageFrameE2e, ScriptErrorsNameTheLineAndEndTheRun) {
  const std::wstring path = folder.Path() + L"script.txt";
  HANDLE f = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  const std::string text = "# a comment\nshow 0\napply\n";
  DWORD n = 0;
  WriteFile(f, text.data(), static_cast<DWORD>(text.size()), &n, nullptr);
  CloseHandle(f);
  DWORD code = 0;
  const std::string out = vcam_e2e::RunProgram(L"pageframe.exe", L"\"" + path + L"\"", &code);
  EXPECT_EQ(code, 1u);
  EXPECT_EQ(vcam_e2e::TextField(out, "error"), "2: no such page");
  EXPECT_EQ(out.find("applied="), std::string::npos) << "nothing runs after the failing line";
}

TEST_F(PageFrameE2e, OleCreatePropertyFrameShowsThePages) {
  ASSERT_TRUE(broker.Start(folder.Path()));
  // The virtual camera's two pages embed the library's dialogs; the simulated pin's page its own.
  const Lines out = Frame({"open " + Narrow(kVirtualCameraName), "oleframe filter"});
  ASSERT_FALSE(out.empty());
  EXPECT_NE(out[0], "seen=") << "a frame opened";
  EXPECT_TRUE(Has(out, "seen.text=&Brightness")) << ::testing::PrintToString(out);
  ASSERT_TRUE(broker.Stop());

  const Lines sim = Frame({"open " + Narrow(kSimCameraName), "oleframe pin"});
  EXPECT_TRUE(Has(sim, "seen.text=Pin: Capture")) << ::testing::PrintToString(sim);
  EXPECT_TRUE(Has(sim, "seen.text=Simulated USB Camera")) << ::testing::PrintToString(sim);
}

TEST_F(PageFrameE2e, FilterPagesButtonOpensTheCamerasOwnPage) {
  ASSERT_TRUE(broker.Start(folder.Path()));
  const Lines out = Frame({"open " + Narrow(kVirtualCameraName),
                           "addpage " + GuidText(tandro::CLSID_FilterPropertyPage) + " filter", "show 0",
                           "click " + std::to_string(IDC_DEVICE_PROPERTIES), "close"});
  ASSERT_TRUE(Has(out, "added=0x00000000")) << ::testing::PrintToString(out);
  EXPECT_TRUE(Has(out, "seen.text=Simulated USB Camera")) << ::testing::PrintToString(out);
  EXPECT_TRUE(std::any_of(out.begin(), out.end(), [](const std::string& l) {
    return l.rfind("seen.text=Filter: ", 0) == 0;
  })) << ::testing::PrintToString(out);
  ASSERT_TRUE(broker.Stop());
}

// The snapshot page's "Still Snapshot" triggers the physical camera's still, which reaches the
// capture program's still branch once per click while the capture stream goes on.
TEST_F(PageFrameE2e, StillSnapshotButtonDeliversOneStillPerClick) {
  ASSERT_TRUE(broker.Start(folder.Path()));
  const std::string still = "click " + std::to_string(IDC_STILL_SNAPSHOT);
  const Lines out = Frame({"open " + Narrow(kVirtualCameraName), "render grab", "render still",
                           "run", "wait 1000", "stills 0",
                           "addpage " + GuidText(tandro::CLSID_SnapshotPropertyPage) + " filter",
                           "show 0", still, "stills 1", "wait 1000", "stills 1", still, "stills 2",
                           "frames", "stop", "close"});
  const std::string dump = ::testing::PrintToString(out);
  ASSERT_TRUE(Has(out, "added=0x00000000")) << dump;
  const std::vector<std::string> expected = {"stills=0", "stills=1", "stills=1", "stills=2"};
  std::vector<std::string> counts;
  for (const std::string& l : out)
    if (l.rfind("stills=", 0) == 0) counts.push_back(l);
  EXPECT_EQ(counts, expected) << dump;
  EXPECT_FALSE(Has(out, "frames=0")) << dump;
  ASSERT_TRUE(broker.Stop());
}

// The broker's settings with values in both groups that no test sets through a page.
constexpr char kStoredIni[] =
    "[QELRegistryTool]\r\nVID=1234\r\nPID=5678\r\n[Tandro]\r\n"
    "BrightnessCurrentValue=33\r\nContrastCurrentValue=40\r\nSaturationCurrentValue=70\r\n"
    "RollCurrentValue=2\r\nExposureCurrentValue=-7\r\nExposureAutoCurrentValue=2\r\n";

TEST_F(PageFrameE2e, ClosingAfterChangesSavesBothGroupsAndANewProcessRestoresThem) {
  ASSERT_TRUE(broker.Start(folder.Path(), kStoredIni));
  // The camera at its power-on values, which differ from the stored ones.
  ASSERT_EQ(vcam_e2e::SimCamCtl(L"power-cycle"), 0u);
  const std::string brightness = std::to_string(IDC_BRIGHTNESS_SLIDER);
  const std::string exposure = std::to_string(IDC_EXPOSURE_SLIDER);
  const Lines out = Frame({"open " + Narrow(kVirtualCameraName), "pages filter",
                           "show 0", "slider? " + brightness, "slider " + brightness + " 12",
                           "show 1", "slider? " + exposure, "slider " + exposure + " -9", "close"});
  // Before any Run the pages show what the user stored, not the camera's power-on values.
  EXPECT_TRUE(Has(out, "slider" + brightness + "=-64..64 at 33")) << ::testing::PrintToString(out);
  EXPECT_TRUE(std::any_of(out.begin(), out.end(), [&](const std::string& l) {
    return l.rfind("slider" + exposure + "=", 0) == 0 && l.find(" at -7") != std::string::npos;
  })) << ::testing::PrintToString(out);
  EXPECT_EQ(IniValue(L"BrightnessCurrentValue"), L"12");
  EXPECT_EQ(IniValue(L"ExposureCurrentValue"), L"-9");
  EXPECT_EQ(IniValue(L"ContrastCurrentValue"), L"40") << "a value the pages never changed";
  EXPECT_EQ(IniValue(L"RollCurrentValue"), L"2");

  // Another process, as the next capture program: its Run puts the stored values on the camera.
  ASSERT_EQ(vcam_e2e::SimCamCtl(L"power-cycle"), 0u);
  const long mark = vcam_e2e::SimStatus("callCount");
  Frame({"open " + Narrow(kVirtualCameraName), "render", "run", "wait 1500", "stop"});
  const Lines sets = vcam_e2e::SimControlSets(mark);
  auto has = [&](const std::string& prefix) {
    return std::any_of(sets.begin(), sets.end(),
                       [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
  };
  EXPECT_TRUE(has("set procamp 0 value=12 ")) << ::testing::PrintToString(sets);
  EXPECT_TRUE(has("set camera 4 value=-9 ")) << ::testing::PrintToString(sets);
  ASSERT_TRUE(broker.Stop());
}

TEST_F(PageFrameE2e, PagesNeverShownOrShownBeforeAnyRunLeaveTheStoredValuesAlone) {
  ASSERT_TRUE(broker.Start(folder.Path(), kStoredIni));
  const std::string before = ReadWholeFile(Ini());
  Frame({"open " + Narrow(kVirtualCameraName), "pages filter", "close"});
  EXPECT_EQ(ReadWholeFile(Ini()), before) << "a page never activated saves nothing";

  // Both pages shown and closed, nothing changed, the graph never run: no zeros stored.
  Frame({"open " + Narrow(kVirtualCameraName), "pages filter", "show 0", "show 1",
         "close"});
  for (const auto& [key, value] :
       {std::pair<const wchar_t*, const wchar_t*>{L"BrightnessCurrentValue", L"33"},
        {L"ContrastCurrentValue", L"40"},
        {L"SaturationCurrentValue", L"70"},
        {L"RollCurrentValue", L"2"},
        {L"ExposureCurrentValue", L"-7"},
        {L"ExposureAutoCurrentValue", L"2"}})
    EXPECT_EQ(IniValue(key), value) << key;
  ASSERT_TRUE(broker.Stop());
}

// A camera whose registers cannot be read gives the power line no default: the page's Default
// sends none, and closing the page keeps the user's stored frequency in the INI file.
TEST_F(PageFrameE2e, DefaultWithAnUnreadablePowerLineKeepsTheStoredFrequency) {
  ASSERT_TRUE(broker.Start(folder.Path(),
                           std::string(kStoredIni) + "PowerLineFrequencyCurrentValue=2\r\n"));
  ASSERT_EQ(vcam_e2e::SimCamCtl(L"fault read all"), 0u);
  const long mark = vcam_e2e::SimStatus("journalCount");
  const std::string combo = std::to_string(IDC_POWERLINE);
  const Lines out =
      Frame({"open " + Narrow(kVirtualCameraName), "pages filter", "show 0", "text " + combo,
             "click " + std::to_string(IDC_PROCAMP_DEFAULT), "text " + combo, "close"});
  const Lines accesses = vcam_e2e::SimRegisterAccesses(mark);
  ASSERT_EQ(vcam_e2e::SimCamCtl(L"fault read none"), 0u);
  EXPECT_EQ(Values(out, "text" + combo), Lines({"60 Hz", "60 Hz"}))
      << ::testing::PrintToString(out);
  EXPECT_EQ(IniValue(L"PowerLineFrequencyCurrentValue"), L"2");
  EXPECT_NE(IniValue(L"BrightnessCurrentValue"), L"33") << "Default did reach the other rows";
  for (const std::string& a : accesses)
    EXPECT_NE(a.rfind("w 3C00=", 0), 0u) << "nothing written to the banding register: " << a;
  ASSERT_TRUE(broker.Stop());
}

// Low light and power line with 0xD047 and 0xD675 unreadable: the user's "off" and "60 Hz" stay
// stored, and the camera's low-light and banding registers stay as they were.
TEST_F(PageFrameE2e, DefaultWithUnreadableRegistersKeepsLowLightAndPowerLine) {
  ASSERT_TRUE(broker.Start(folder.Path(), std::string(kStoredIni) +
                                              "PowerLineFrequencyCurrentValue=2\r\n"
                                              "LowLightCompensationCurrentValue=0\r\n"));
  ExpectDefaultKeepsUnreadableSettings("open " + Narrow(kVirtualCameraName), L"Tandro",
                                       {"D047", "3A00", "3A05", "3C00"});
  ASSERT_TRUE(broker.Stop());
}

// The simulated camera's MJPG 1280x720: 15 fps at its shortest interval, 5 fps at its longest.
constexpr char kMjpg720Fastest[] = "MJPG 1280x720, 15 fps";
constexpr char kMjpg720Slowest[] = "MJPG 1280x720, 5 fps";
constexpr char kMjpg720LongestInterval[] = "2000000";

// The Stream Format page's choice through the library's dialog, on the capture pin of the first
// of two virtual-camera objects (the second one's pin is the process's newest): MJPG, 1280 x 720,
// the spin moved to the second interval, applied.
Lines ChooseMjpg720AtSecondInterval() {
  return {"pages pin",
          "show 0",
          "pick " + std::to_string(IDC_FORMAT_NAME) + " MJPG",
          "pick " + std::to_string(IDC_OUTPUT_SIZE) + " 1280 x 720",
          "text " + std::to_string(IDC_FRAME_RATE),
          "spin " + std::to_string(IDC_FRAME_RATE_SPIN) + " 1",
          "text " + std::to_string(IDC_FRAME_RATE),
          "apply",
          "close"};
}

TEST_F(PageFrameE2e, StreamFormatChoiceIsThePinsNextConnectionAndItsFrameRate) {
  ASSERT_TRUE(broker.Start(folder.Path()));
  const std::string vcam = "open " + Narrow(kVirtualCameraName);
  Lines script = {vcam, vcam, "current", "use 0"};
  for (const std::string& line : ChooseMjpg720AtSecondInterval()) script.push_back(line);
  for (const char* line : {"current", "use 1", "current", "use 0", "render grab", "format", "run",
                           "wait 4000", "frames", "stop"})
    script.push_back(line);
  const Lines out = Frame(script);
  const std::string rate = "text" + std::to_string(IDC_FRAME_RATE);
  EXPECT_EQ(Values(out, rate), Lines({"15.000", "5.000"})) << ::testing::PrintToString(out);
  EXPECT_EQ(Value(out, "spin" + std::to_string(IDC_FRAME_RATE_SPIN)), "1");
  EXPECT_EQ(Value(out, "applied"), "1");

  // Before and after the page: the other object's pin keeps its type, the page's own takes the
  // choice with the second interval.
  const Lines current = Values(out, "current");
  ASSERT_EQ(current.size(), 3u) << ::testing::PrintToString(out);
  EXPECT_EQ(current[1], kMjpg720Slowest);
  EXPECT_EQ(Values(out, "current.interval")[1], kMjpg720LongestInterval);
  EXPECT_EQ(current[2], current[0]) << "the other object's pin is untouched";
  EXPECT_NE(current[0].rfind("MJPG 1280x720", 0), 0u) << "the other pin starts elsewhere";

  // The connection follows, and so do the frames: of that size, at that rate (5 a second, never
  // the format's 15).
  EXPECT_EQ(Value(out, "format"), kMjpg720Slowest);
  EXPECT_EQ(Value(out, "format.interval"), kMjpg720LongestInterval);
  const long frames = std::stol("0" + Value(out, "frames"));
  EXPECT_GE(frames, 8) << ::testing::PrintToString(out);
  EXPECT_EQ(Value(out, "frames.good"), Value(out, "frames")) << "every frame a JPEG of 1280x720";
  const double perSecond = std::stod("0" + Value(out, "frames.rate"));
  EXPECT_GT(perSecond, 3.5) << ::testing::PrintToString(out);
  EXPECT_LT(perSecond, 7.0) << ::testing::PrintToString(out);
  ASSERT_TRUE(broker.Stop());
}

TEST_F(PageFrameE2e, StreamFormatPageUntouchedSelectsTheShownFormatAtItsShortestInterval) {
  ASSERT_TRUE(broker.Start(folder.Path()));
  // The pin at MJPG 1280x720 with the long interval; the page shown again and applied unchanged.
  Lines script = {"open " + Narrow(kVirtualCameraName)};
  for (const std::string& line : ChooseMjpg720AtSecondInterval()) script.push_back(line);
  for (const char* line : {"pages pin", "show 0", "apply", "close", "current"})
    script.push_back(line);
  const Lines out = Frame(script);
  EXPECT_EQ(Values(out, "applied"), Lines({"1", "1"})) << "a shown page always applies";
  EXPECT_EQ(Value(out, "current"), kMjpg720Fastest) << ::testing::PrintToString(out);
  ASSERT_TRUE(broker.Stop());
}

TEST_F(PageFrameE2e, StreamFormatChoiceAppliedAfterATabSwitchIsTheOneMadeBeforeIt) {
  ASSERT_TRUE(broker.Start(folder.Path()));
  // The frame shows another page when Apply comes: the Stream Format page's dialog has gone.
  const Lines out = Frame({"open " + Narrow(kVirtualCameraName), "pages pin",
                           "addpage " + GuidText(tandro::CLSID_ProcAmpPropertyPage) + " pin",
                           "show 0", "pick " + std::to_string(IDC_FORMAT_NAME) + " MJPG",
                           "pick " + std::to_string(IDC_OUTPUT_SIZE) + " 1280 x 720",
                           "spin " + std::to_string(IDC_FRAME_RATE_SPIN) + " 1", "show 1", "apply",
                           "close", "current"});
  ASSERT_TRUE(Has(out, "added=0x00000000")) << ::testing::PrintToString(out);
  EXPECT_EQ(Value(out, "current"), kMjpg720Slowest) << ::testing::PrintToString(out);
  EXPECT_EQ(Value(out, "current.interval"), kMjpg720LongestInterval);
  ASSERT_TRUE(broker.Stop());
}

// The pictures of real frames, in out/frames of the build folder, named by build, language and
// object.
std::string FramesFolder() {
  const std::wstring folder = QEL_FRAMES_OUT;
  CreateDirectoryW(folder.substr(0, folder.rfind(L'/')).c_str(), nullptr);
  CreateDirectoryW(folder.c_str(), nullptr);
  return Narrow(folder);
}

std::string Language() {
  wchar_t name[LOCALE_NAME_MAX_LENGTH] = {};
  GetUserDefaultLocaleName(name, LOCALE_NAME_MAX_LENGTH);
  return Narrow(name);
}

// "<w>x<h>" as a size; 0 x 0 when it is none.
SIZE ParseSize(const std::string& text) {
  SIZE size = {0, 0};
  const size_t x = text.find('x');
  if (x == std::string::npos) return size;
  size.cx = std::atol(text.substr(0, x).c_str());
  size.cy = std::atol(text.substr(x + 1).c_str());
  return size;
}

// Pixels a frame may lose when it turns a page's size into dialog units and back.
constexpr LONG kRoundingPixels = 4;

// What a real frame's check found of one tab.
struct TabCheck {
  bool shownWhole;  // every control of the page inside what the frame shows of it
  // The frame gave the page less than its GetPageInfo size: its page area, or the page window
  // (ours take the rectangle the frame passes to Activate and Move, as the harness frame checks).
  // Windows sizes its frame to the largest page's GetPageInfo size and gives the page that, so
  // only a frame that differs from it does this: Wine's, which passes Activate its page dialog's
  // rectangle as that dialog is first made (sized with another font than the frame's own) and
  // never moves the page when it widens the dialog to its tab area (under this machine's Chinese,
  // Japanese and Korean fonts: 496 of 745 pixels).
  bool frameShort;
  std::string note;
};

TabCheck CheckTab(const Lines& out, const std::string& key) {
  const SIZE asked = ParseSize(PageFrameE2eValue(out, key + ".asked"));
  const SIZE given = ParseSize(PageFrameE2eValue(out, key + ".given"));
  const SIZE window = ParseSize(PageFrameE2eValue(out, key + ".window"));
  auto shortOf = [&](SIZE got) {
    return got.cx + kRoundingPixels < asked.cx || got.cy + kRoundingPixels < asked.cy;
  };
  TabCheck tab;
  tab.shownWhole = PageFrameE2eValues(out, key + ".outside").empty();
  tab.frameShort = shortOf(given) || shortOf(window);
  tab.note = key + " \"" + PageFrameE2eValue(out, key) + "\" asks " +
             PageFrameE2eValue(out, key + ".asked") + ", the frame gives its page area " +
             PageFrameE2eValue(out, key + ".given") + " and the page window " +
             PageFrameE2eValue(out, key + ".window");
  return tab;
}

// A real OleCreatePropertyFrame over the object's pages: every tab shown in turn, its page's
// windows inside what the frame shows of it and inside its own size, and its picture showing the
// page's lowest control. A page the frame cuts because the frame gave it less than its
// GetPageInfo size is the frame's doing, not the page's: the test says so and is marked skipped,
// naming the pages, rather than passed. Every other check still holds then.
void ExpectFrameHoldsItsPages(const Lines& out, size_t tabs, const std::string& what) {
  const std::string dump = what + ": " + ::testing::PrintToString(out);
  std::string frameShort;
  for (size_t i = 0; i < tabs; ++i) {
    const std::string key = "frame" + std::to_string(i);
    EXPECT_FALSE(PageFrameE2eValue(out, key).empty()) << "tab " << i << " was shown; " << dump;
    EXPECT_GE(std::atoi(PageFrameE2eValue(out, key + ".checked").c_str()), 10)
        << "the page embeds the library's dialog; " << dump;
    EXPECT_TRUE(PageFrameE2eValues(out, key + ".outsideOwn").empty())
        << "inside the page's own size; " << dump;
    const std::string shot = PageFrameE2eValue(out, key + ".shot");
    EXPECT_FALSE(shot.empty()) << dump;
    const TabCheck tab = CheckTab(out, key);
    if (tab.shownWhole) {
      EXPECT_GT(std::atoi(PageFrameE2eValue(out, key + ".ink").c_str()), 20)
          << "the page's lowest control shows in " << shot << "; " << dump;
    } else if (tab.frameShort) {
      frameShort += "; " + tab.note + " (" + shot + ")";
    } else {
      ADD_FAILURE() << "the frame gave the page all it asks and still cuts it: " << tab.note
                    << "; " << dump;
    }
  }
  EXPECT_TRUE(PageFrameE2eValue(out, "frame" + std::to_string(tabs)).empty()) << dump;
  if (!frameShort.empty()) {
    ::testing::Test::RecordProperty("WineFrameShort", frameShort);
    GTEST_SKIP() << what << ": the frame gave a page less than its GetPageInfo size, which a "
                 << "Windows frame never does (it sizes itself to the largest page's "
                 << "GetPageInfo size): a known Wine frame behaviour, cutting the page"
                 << frameShort;
  }
}

// A stand-in page that puts itself half a page lower than the frame put it: the frame gives it
// all it asks, and cuts it. The check finds it cut (measured against its own size alone it looks
// whole).
TEST_F(PageFrameE2e, RealFrameCheckFindsAPageTheFrameCuts) {
  ASSERT_TRUE(broker.Start(folder.Path()));
  const Lines out = Frame({"open " + Narrow(kVirtualCameraName),
                           "oleframe cut check " + FramesFolder() + " cut-" + Language()});
  const std::string dump = ::testing::PrintToString(out);
  EXPECT_EQ(Value(out, "frame0"), "Cut Page") << dump;
  const TabCheck tab = CheckTab(out, "frame0");
  EXPECT_FALSE(tab.shownWhole) << dump;
  EXPECT_FALSE(tab.frameShort) << dump;
  EXPECT_TRUE(Values(out, "frame0.outsideOwn").empty()) << dump;
  EXPECT_EQ(std::atoi(Value(out, "frame0.ink").c_str()), 0)
      << "its lowest control is cut; " << dump;
}

TEST_F(PageFrameE2e, RealFrameHoldsEveryControlInsideItsPage) {
  ASSERT_TRUE(broker.Start(folder.Path()));
  const std::string shots = FramesFolder(), tag = "tandro-" + Language();
  const Lines out = Frame({"open " + Narrow(kVirtualCameraName),
                           "oleframe filter check " + shots + " " + tag + "-filter"});
  ExpectFrameHoldsItsPages(out, 2, "3 MP filter");
  const Lines pin = Frame(
      {"open " + Narrow(kVirtualCameraName), "oleframe pin check " + shots + " " + tag + "-pin"});
  ExpectFrameHoldsItsPages(pin, 1, "3 MP capture pin");
  const Lines settings =
      Frame({"open " + Narrow(kVirtualCameraName), "oleframe " +
             GuidText(tandro::kIdentity3Mp.filterPropertyPage) + " check " + shots + " " + tag +
             "-settings"});
  ExpectFrameHoldsItsPages(settings, 1, "3 MP Filter Settings page");
  ASSERT_TRUE(broker.Stop());
}

// The page-frame harness sizes each page from its GetPageInfo as a real frame does: there too
// every control of the pages lies inside its page.
Lines HarnessLayoutScript(const std::string& open) {
  return {open,    "pages filter", "show 0", "layout", "show 1", "layout",
          "close", "pages pin",    "show 0", "layout", "close"};
}

TEST_F(PageFrameE2e, HarnessFrameHoldsEveryControlInsideItsPage) {
  ASSERT_TRUE(broker.Start(folder.Path()));
  const Lines out = Frame(HarnessLayoutScript("open " + Narrow(kVirtualCameraName)));
  EXPECT_EQ(Values(out, "layout"), Lines({"ok", "ok", "ok"})) << ::testing::PrintToString(out);
  ASSERT_TRUE(broker.Stop());
}

// The same over the VGA build, whose Stream Format page is the smaller one.
class PageFrameVgaE2e : public PageFrameE2e {
 protected:
  PageFrameVgaE2e() { UseVgaSensorCamera(); }
  void SetUp() override {
    PageFrameE2e::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(vcam_e2e::CallExport(ExecutableFolder() + L"tandro2.ax", "DllRegisterServer"), S_OK);
  }
  void TearDown() override {
    vcam_e2e::CallExport(ExecutableFolder() + L"tandro2.ax", "DllUnregisterServer");
    PageFrameE2e::TearDown();
  }
};

TEST_F(PageFrameVgaE2e, HarnessFrameHoldsEveryControlInsideItsPage) {
  const std::string pid(camera.pid.begin(), camera.pid.end());
  ASSERT_TRUE(broker.Start(folder.Path(), "[QELRegistryTool]\r\nVID=2345\r\nPID=" + pid + "\r\n"));
  const Lines out = Frame(HarnessLayoutScript("open Varo  VGA Camera"));
  EXPECT_EQ(Values(out, "layout"), Lines({"ok", "ok", "ok"})) << ::testing::PrintToString(out);
  ASSERT_TRUE(broker.Stop());
}

// The same over the VGA build, whose low light is night mode in sensor register 0x15 and whose
// banding is sensor register 0xEC.
TEST_F(PageFrameVgaE2e, DefaultWithUnreadableRegistersKeepsLowLightAndPowerLine) {
  const std::string pid(camera.pid.begin(), camera.pid.end());
  ASSERT_TRUE(broker.Start(folder.Path(),
                           "[QELRegistryTool]\r\nVID=2345\r\nPID=" + pid +
                               "\r\n[Tandro2]\r\nBrightnessCurrentValue=33\r\n"
                               "ExposureCurrentValue=-7\r\nExposureAutoCurrentValue=2\r\n"
                               "PowerLineFrequencyCurrentValue=2\r\n"
                               "LowLightCompensationCurrentValue=0\r\n"));
  ExpectDefaultKeepsUnreadableSettings("open Varo  VGA Camera", L"Tandro2",
                                       {"0015", "002D", "002E", "00EC"});
  ASSERT_TRUE(broker.Stop());
}

TEST_F(PageFrameVgaE2e, RealFrameHoldsEveryControlInsideItsPage) {
  const std::string pid(camera.pid.begin(), camera.pid.end());
  ASSERT_TRUE(broker.Start(folder.Path(), "[QELRegistryTool]\r\nVID=2345\r\nPID=" + pid + "\r\n"));
  const std::string vga = "open Varo  VGA Camera";
  const std::string shots = FramesFolder(), tag = "tandro2-" + Language();
  const Lines out = Frame({vga, "oleframe filter check " + shots + " " + tag + "-filter"});
  ExpectFrameHoldsItsPages(out, 2, "VGA filter");
  const Lines pin = Frame({vga, "oleframe pin check " + shots + " " + tag + "-pin"});
  ExpectFrameHoldsItsPages(pin, 1, "VGA capture pin");
  const std::string settingsPage = GuidText(tandro::kIdentityVga.filterPropertyPage);
  const Lines settings = Frame(
      {vga, "oleframe " + settingsPage + " check " + shots + " " + tag + "-settings"});
  ExpectFrameHoldsItsPages(settings, 1, "VGA Filter Settings page");
  ASSERT_TRUE(broker.Stop());
}

}  // namespace
