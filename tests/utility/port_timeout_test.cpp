// Another caller holding the register port past the wait (a batch file with delays holds it for
// its whole run, so its bank selects never interleave with anyone's accesses): the waiting
// caller's result says it timed out after one wait, and a trace line says so.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "debug_output_reader.h"
#include "qel_utility.h"
#include "register_port_mutex.h"
#include "utility_world.h"

using namespace utility_test;

namespace {

constexpr int32_t kTimedOut = static_cast<int32_t>(HRESULT_FROM_WIN32(WAIT_TIMEOUT));

// The port held by another thread (a caller of its own) for the scope.
class PortHeldElsewhere {
 public:
  PortHeldElsewhere()
      : m_thread([this] {
          RegisterPortLock lock;
          m_held = lock.Held();
          m_taken = true;
          while (!m_release) Sleep(20);
        }) {
    while (!m_taken) Sleep(10);
  }
  ~PortHeldElsewhere() {
    m_release = true;
    m_thread.join();
  }
  bool Held() const { return m_held; }

 private:
  std::atomic<bool> m_held{false}, m_taken{false}, m_release{false};
  std::thread m_thread;
};

class PortTimeoutTest : public PluggedCameraTest {};

// A batch file on a port held elsewhere waits once, whatever lock gives the time-out: the bank
// select's (held to the end of the file) or a line's own before any bank select.
TEST_F(PortTimeoutTest, ARegisterReadAndABatchFileSayTheyTimedOut) {
  DebugOutputReader reader;
  ASSERT_TRUE(reader.Started());
  PortHeldElsewhere other;
  ASSERT_TRUE(other.Held());
  uint32_t value = 0;
  EXPECT_EQ(QEL_GetPropertyValue(0x207, &value), kTimedOut);
  const struct {
    const char* name;
    const char* text;
  } cases[] = {{"banked.txt", "D160 2\n0207 11\n0208 22\n"},
               {"unbanked.txt", "F100 1\nF101 2\nF102 3\n"},
               {"late_bank.txt", "F100 1\nF101 2\nD160 2\n0207 11\n"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::wstring path = WriteTempFile(c.name, c.text);
    camera->Mark();
    const DWORD start = GetTickCount();
    EXPECT_EQ(QEL_KestrunFileByIdx(path.c_str(), 0), kTimedOut);
    // One wait for the whole file, not one per line.
    EXPECT_LT(GetTickCount() - start, 11000u);
    EXPECT_TRUE(camera->Writes().empty()) << "a line went to the port it did not hold";
    EXPECT_TRUE(reader.Traced(std::string(c.name) + ": the register port timed out"));
  }
}

}  // namespace
