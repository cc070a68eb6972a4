// What the register and control tests share: a simulated camera of its own per test, created as
// the device list binds it, its shared state, and its journal and call log read as text.
#pragma once

#include "simcamera_support.h"

#include <string>
#include <vector>

namespace tandro::test {

using qel::dshow::ComPtr;
using qel::sim::SimCameraState;

class RegisterCamera : public ::testing::Test {
 protected:
  void SetUp() override;

  SimCameraState* State() { return device.State(); }
  // Marks to read the journal and the call log from.
  uint32_t JournalMark() { return State()->journalCount; }
  uint32_t CallMark() { return State()->callCount; }
  // The journal's successful accesses since the mark: "w D160=0000" for a value written (address,
  // value), "r F433=0001" for a value read; with failures, "!a F010" for a failed address step and
  // "!w F010" / "!r F010" for a failed value or read step.
  std::vector<std::string> Accesses(uint32_t mark);
  // The requests since the mark, as the journal holds them.
  std::vector<qel::sim::SimJournalEntry> Requests(uint32_t mark);
  // The control calls since the mark: "set procamp 7 value=4600 flags=1", "get ...", "range ...".
  std::vector<std::string> Calls(uint32_t mark, bool setsOnly = false);
  uint16_t Peek(uint16_t bank, uint16_t address);

  qel::sim::test::ComApartment com;
  std::wstring path;
  ComPtr<IBaseFilter> camera;
  qel::sim::SimCameraDevice device;
};

// Runs count locked sequences on the camera's port: select the bank, write a register of it, read
// it back. Returns how many reads did not return what was written (another caller got between).
int RunRegisterSequences(IBaseFilter* camera, uint16_t bank, int count);

}  // namespace tandro::test
