// The two register paths as the camera's journal sees them: extension-unit retries and failures,
// the vendor property set, a driver without register access, and two threads on two cameras.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

#include "qel_utility.h"
#include "register_port_mutex.h"
#include "utility_world.h"

using namespace utility_test;
using qel::sim::SimPortOp;

namespace {

int Count(const std::vector<qel::sim::SimJournalEntry>& j, SimPortOp op, bool ok) {
  int n = 0;
  for (const auto& e : j) n += e.op == static_cast<uint8_t>(op) && (e.hresult == 0) == ok;
  return n;
}

class RegisterPathTest : public UtilityTest,
                         public ::testing::WithParamInterface<const wchar_t*> {};

TEST_P(RegisterPathTest, WriteAndReadRoundTrip) {
  auto a = Plug(L"5678", L"7&7e570001&0&0000", GetParam());
  ASSERT_EQ(QEL_CreateDeviceObject(), 0);
  a->Mark();
  EXPECT_EQ(QEL_SetPropertyValue(0x0207, 0xA5), 0);
  uint32_t value = 0;
  EXPECT_EQ(QEL_GetPropertyValue(0x0207, &value), 0);
  EXPECT_EQ(value, 0xA5u);
  EXPECT_EQ(a->Register(2, 0x0207), 0xA5);
  const auto j = a->Journal();
  ASSERT_EQ(j.size(), 4u);
  EXPECT_EQ(j[0].op, static_cast<uint8_t>(SimPortOp::SetAddress));
  EXPECT_EQ(j[1].op, static_cast<uint8_t>(SimPortOp::SetValue));
  EXPECT_EQ(j[2].op, static_cast<uint8_t>(SimPortOp::SetAddress));
  EXPECT_EQ(j[3].op, static_cast<uint8_t>(SimPortOp::GetValue));
}

TEST_P(RegisterPathTest, TwoThreadsOnTwoCamerasNeverInterleave) {
  auto a = Plug(L"5678", L"7&7e570001&0&0000", GetParam());
  auto b = Plug(L"5679", L"7&7e570002&0&0000", GetParam());
  ASSERT_EQ(QEL_CreateDeviceObject(), 0);
  ASSERT_EQ(QEL_HowManyQELDevices(), 2);
  a->Mark();
  b->Mark();
  constexpr int kWrites = 60;
  auto run = [](int index) {
    for (int i = 0; i < kWrites; ++i)
      QEL_SetPropertyValueByIdx(0x0300 + static_cast<uint32_t>(i), 0x1000u * (index + 1) + i, index);
  };
  std::thread t0(run, 0), t1(run, 1);
  t0.join();
  t1.join();
  // Each camera sees only its own thread's pairs, each address followed by its own value.
  for (SimCamera* c : {a.get(), b.get()}) {
    const auto j = c->Journal();
    ASSERT_EQ(j.size(), 2u * kWrites);
    for (size_t i = 0; i + 1 < j.size(); i += 2) {
      EXPECT_EQ(j[i].op, static_cast<uint8_t>(SimPortOp::SetAddress));
      EXPECT_EQ(j[i + 1].op, static_cast<uint8_t>(SimPortOp::SetValue));
      EXPECT_EQ(j[i].address, j[i + 1].address);
      EXPECT_EQ(j[i].thread, j[i + 1].thread);
    }
  }
  for (int i = 0; i < kWrites; ++i) {
    EXPECT_EQ(a->Register(2, static_cast<uint16_t>(0x300 + i)), 0x1000 + i);
    EXPECT_EQ(b->Register(2, static_cast<uint16_t>(0x300 + i)), 0x2000 + i);
  }
}

INSTANTIATE_TEST_SUITE_P(Drivers, RegisterPathTest,
                         ::testing::Values(L"usbvideo", L"usbqel"));

class ExtensionUnitTest : public UtilityTest {};

TEST_F(ExtensionUnitTest, AddressPhaseFailingTenTimesSendsNoValue) {
  auto a = Plug(L"5678", L"7&7e570001&0&0000");
  ASSERT_EQ(QEL_CreateDeviceObject(), 0);
  a->State()->registerFailures = 10;
  a->Mark();
  EXPECT_EQ(QEL_SetPropertyValue(0x0207, 0x11), kFault);
  const auto j = a->Journal();
  EXPECT_EQ(j.size(), 10u);
  EXPECT_EQ(Count(j, SimPortOp::SetAddress, false), 10);
  EXPECT_EQ(Count(j, SimPortOp::SetValue, true), 0);
  EXPECT_EQ(a->Register(2, 0x0207), 0);
}

TEST_F(ExtensionUnitTest, ValuePhaseFailingNineTimesThenSucceeds) {
  auto a = Plug(L"5678", L"7&7e570001&0&0000");
  ASSERT_EQ(QEL_CreateDeviceObject(), 0);
  a->State()->valueFailures = 9;
  a->Mark();
  EXPECT_EQ(QEL_SetPropertyValue(0x0207, 0x22), 0);
  const auto j = a->Journal();
  EXPECT_EQ(Count(j, SimPortOp::SetValue, false), 9);
  EXPECT_EQ(Count(j, SimPortOp::SetValue, true), 1);
  // Every try of the value names its address again: a value alone would be taken for one.
  EXPECT_EQ(Count(j, SimPortOp::SetAddress, true), 10);
  EXPECT_EQ(a->Register(2, 0x0207), 0x22);
}

TEST_F(ExtensionUnitTest, FailedGetReportsAllOnes) {
  auto a = Plug(L"5678", L"7&7e570001&0&0000");
  ASSERT_EQ(QEL_CreateDeviceObject(), 0);
  a->State()->valueFailures = qel::sim::kAllRequests;
  uint32_t value = 0;
  EXPECT_EQ(QEL_GetPropertyValue(0x0213, &value), kFault);
  EXPECT_EQ(value, 0xFFFFFFFFu);
  a->State()->valueFailures = 0;
}

TEST_F(ExtensionUnitTest, VendorReadFailureLeavesTheValue) {
  auto a = Plug(L"5678", L"7&7e570001&0&0000", L"usbqel");
  ASSERT_EQ(QEL_CreateDeviceObject(), 0);
  a->State()->registerFailures = 1;
  uint32_t value = 0x77;
  EXPECT_EQ(QEL_GetPropertyValue(0x0213, &value), kFault);
  EXPECT_EQ(value, 0x77u);
}

// The library's own request: a 64-byte buffer with the 32-bit word; a refused read step is not
// tried again (the filter's primitive, with its 2-byte word and retries, is not this one).
TEST_F(ExtensionUnitTest, SixtyFourByteRequestsAndReadsNotRetried) {
  auto a = Plug(L"5678", L"7&7e570001&0&0000");
  ASSERT_EQ(QEL_CreateDeviceObject(), 0);
  a->Mark();
  EXPECT_EQ(QEL_SetPropertyValue(0x0207, 0x5A), 0);
  uint32_t value = 0;
  EXPECT_EQ(QEL_GetPropertyValue(0x0207, &value), 0);
  EXPECT_EQ(value, 0x5Au);
  a->State()->readFailures = 1;
  EXPECT_EQ(QEL_GetPropertyValue(0x0207, &value), kFault);
  EXPECT_EQ(value, 0xFFFFFFFFu);
  a->State()->readFailures = 0;
  const auto j = a->Journal();
  ASSERT_EQ(j.size(), 6u) << "a refused read was tried again";
  EXPECT_EQ(Count(j, SimPortOp::GetValue, false), 1);
  for (const auto& e : j) EXPECT_EQ(e.dataLength, 64u) << "request " << e.seq;
}

// Another caller works in bank 0 the whole time, each of its bank selects and accesses under the
// port lock as the filter does them; every access of the library's sequences still reaches the
// bank the sequence selected.
TEST_F(ExtensionUnitTest, AnotherCallersBankNeverSplitsASequence) {
  auto a = Plug(L"5678", L"7&7e570001&0&0000");
  ASSERT_EQ(QEL_CreateDeviceObject(), 0);
  const std::wstring batch = WriteTempFile("bank1.txt", "D160 1\nD153 5\nD153 6\n");
  const struct {
    const char* name;
    std::function<void()> run;
    uint16_t address, bank;
  } cases[] = {
      {"CaptureOV3640After", [] { QEL_CaptureOV3640After(); }, 0xD153, 1},
      {"IsQELDeviceRunning", [] { QEL_IsQELDeviceRunning(); }, 0x0622, 2},
      {"a batch file selecting bank 1", [&] { QEL_KestrunFile(batch.c_str()); }, 0xD153, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    a->Mark();
    std::atomic<bool> stop{false};
    std::thread bankZero([&] {
      while (!stop) {
        RegisterPortLock lock;
        QEL_SetPropertyValue(0xD160, 0);
        QEL_SetPropertyValue(0xF010, 0x11);
      }
    });
    int accesses = 0, elsewhere = 0;
    // Read after every run: the journal is a ring that the other caller fills quickly.
    for (int i = 0; i < 150; ++i) {
      a->Mark();
      c.run();
      for (const auto& e : a->Journal()) {
        if (e.address != c.address || e.op == static_cast<uint8_t>(SimPortOp::SetAddress) ||
            e.thread != GetCurrentThreadId())
          continue;
        ++accesses;
        elsewhere += e.bank != c.bank;
      }
    }
    stop = true;
    bankZero.join();
    EXPECT_GE(accesses, 150);
    EXPECT_EQ(elsewhere, 0) << "of " << accesses << " accesses, outside bank " << c.bank;
  }
}

TEST_F(ExtensionUnitTest, OtherDriverReportsOneWithoutATransfer) {
  auto a = Plug(L"5678", L"7&7e570001&0&0000", L"another");
  ASSERT_EQ(QEL_CreateDeviceObject(), 0);
  a->Mark();
  uint32_t value = 0x77;
  EXPECT_EQ(QEL_GetPropertyValue(0x0213, &value), 1);
  EXPECT_EQ(value, 0x77u);
  EXPECT_EQ(QEL_SetPropertyValue(0x0207, 1), 1);
  EXPECT_TRUE(a->Journal().empty());
}

}  // namespace
