/*
 * Implements the fixture that register and control tests share. SetUp resets a simulated device at
 * its path, then creates the camera and opens the device's shared state. The journal and call log
 * are read from absolute counts, or marks, taken before an action. Requests, Accesses and Calls
 * turn what happened after a mark into entries or text, Peek reads the register array directly,
 * and RunRegisterSequences drives the port under the cross-process lock.
 */
#include "register_camera.h"

#include <cstdio>

#include "register_access.h"
#include "register_port_mutex.h"

namespace tandro::test {

using namespace qel::sim;

void RegisterCamera::SetUp() {
  path = qel::sim::test::DevicePath(kSimPid3Mp, 71);
  qel::sim::test::ResetDevice(path);
  camera = qel::sim::test::CreateCamera(path.c_str());
  ASSERT_TRUE(camera);
  ASSERT_HRESULT_SUCCEEDED(device.Open(path));
}

// The counts keep rising while the arrays wrap, so each index is taken modulo the buffer size.
std::vector<SimJournalEntry> RegisterCamera::Requests(uint32_t mark) {
  std::vector<SimJournalEntry> out;
  for (uint32_t i = mark; i < State()->journalCount; ++i)
    out.push_back(State()->journal[i % kSimJournalSize]);
  return out;
}

std::vector<std::string> RegisterCamera::Accesses(uint32_t mark) {
  std::vector<std::string> out;
  char text[32];
  for (const SimJournalEntry& e : Requests(mark)) {
    const bool ok = e.hresult >= 0;
    switch (static_cast<SimPortOp>(e.op)) {
      case SimPortOp::SetAddress:
        // A successful address step is left out, so only the write or read it led to shows up.
        if (ok) continue;
        std::snprintf(text, sizeof(text), "!a %04X", e.address);
        break;
      case SimPortOp::SetValue:
        if (ok)
          std::snprintf(text, sizeof(text), "w %04X=%04X", e.address, e.value);
        else
          std::snprintf(text, sizeof(text), "!w %04X", e.address);
        break;
      case SimPortOp::GetValue:
        if (ok)
          std::snprintf(text, sizeof(text), "r %04X=%04X", e.address, e.value);
        else
          std::snprintf(text, sizeof(text), "!r %04X", e.address);
        break;
    }
    out.push_back(text);
  }
  return out;
}

std::vector<std::string> RegisterCamera::Calls(uint32_t mark, bool setsOnly) {
  std::vector<std::string> out;
  // Each op value picks its label here, and any value of 4 or more prints as "?".
  static const char* kOps[] = {"?", "range", "get", "set"};
  for (uint32_t i = mark; i < State()->callCount; ++i) {
    const SimControlCall& c = State()->calls[i % kSimCallLogSize];
    if (setsOnly && c.op != static_cast<uint8_t>(SimControlOp::Set)) continue;
    char text[96];
    const char* iface =
        c.iface == static_cast<uint8_t>(SimControlIface::ProcAmp) ? "procamp" : "camera";
    if (c.op == static_cast<uint8_t>(SimControlOp::Set))
      std::snprintf(text, sizeof(text), "set %s %u value=%d flags=%d", iface, c.property, c.value,
                    c.flags);
    else
      std::snprintf(text, sizeof(text), "%s %s %u", kOps[c.op < 4 ? c.op : 0], iface, c.property);
    out.push_back(text);
  }
  return out;
}

uint16_t RegisterCamera::Peek(uint16_t bank, uint16_t address) {
  // The bank-select register is always read from bank 0, whatever bank is asked for.
  return address == BankSelectRegister ? State()->registers[0][address]
                                       : State()->registers[bank][address];
}

int RunRegisterSequences(IBaseFilter* camera, uint16_t bank, int count) {
  int mismatches = 0;
  RegisterPort port(camera);
  for (int i = 0; i < count; ++i) {
    RegisterPortLock lock;
    // If the lock cannot be taken, the whole run counts as mismatched.
    if (!lock.Held()) return count;
    const uint16_t address = static_cast<uint16_t>(0x0100 + (i % 16));
    // For bank 2 and i=5, 0x2005 is written to address 0x0105, and a read that comes back
    // different counts as one mismatch.
    const uint16_t value = static_cast<uint16_t>((bank << 12) | i);
    uint16_t read = 0;
    if (FAILED(port.SelectBank(bank)) || FAILED(port.Write(address, value)) ||
        FAILED(port.Read(address, &read)) || read != value)
      ++mismatches;
  }
  return mismatches;
}

}  // namespace tandro::test
