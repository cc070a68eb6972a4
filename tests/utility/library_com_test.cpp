// The library's own COM start: counted only when it succeeded, ended only on its own thread; and
// cameras whose path does not fit a caller's buffer.
#include <gtest/gtest.h>

#include <objbase.h>

#include <thread>

#include "qel_utility.h"
#include "utility_world.h"

using namespace utility_test;

namespace {

class LibraryComTest : public UtilityTest {};

TEST_F(LibraryComTest, FailedStartIsNotCountedOrEnded) {
  auto camera = Plug(L"5678", L"7&7e570001&0&0000");
  HRESULT again = E_FAIL;
  int32_t created = 99;
  std::thread t([&] {
    // A multithreaded caller: the library's apartment-threaded start fails here.
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    created = QEL_CreateDeviceObject();
    QEL_DestoryDeviceObject();
    // Still initialised once: the library did not end the caller's COM.
    again = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    CoUninitialize();
    CoUninitialize();
  });
  t.join();
  EXPECT_EQ(created, 0);
  EXPECT_EQ(again, S_FALSE);
}

TEST_F(LibraryComTest, StartIsEndedOnlyOnItsOwnThread) {
  auto camera = Plug(L"5678", L"7&7e570001&0&0000");
  HANDLE created = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE destroyed = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HRESULT afterForeignDestroy = E_FAIL, afterOwnDestroy = E_FAIL;
  std::thread owner([&] {
    ASSERT_EQ(QEL_CreateDeviceObject(), 0);
    SetEvent(created);
    WaitForSingleObject(destroyed, 30000);
    // Another thread destroyed the pool: this thread's COM stays started.
    afterForeignDestroy = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (SUCCEEDED(afterForeignDestroy)) CoUninitialize();
    // The next destroy here ends it.
    QEL_DestoryDeviceObject();
    afterOwnDestroy = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (SUCCEEDED(afterOwnDestroy)) CoUninitialize();
  });
  std::thread other([&] {
    WaitForSingleObject(created, 30000);
    QEL_DestoryDeviceObject();
    SetEvent(destroyed);
  });
  other.join();
  owner.join();
  CloseHandle(created);
  CloseHandle(destroyed);
  EXPECT_EQ(afterForeignDestroy, S_FALSE);
  EXPECT_EQ(afterOwnDestroy, S_OK);
}

TEST_F(LibraryComTest, PathTooLongForTheCallersBufferGetsNoSlot) {
  auto shortPath = Plug(L"5678", L"7&7e570001&0&0000");
  // 78 + 182 = 260 characters of device path; its interface key name (71 + 182) still fits.
  const std::wstring instance = L"7&" + std::wstring(180, L'a');
  SimCamera longPath(L"5679", instance, L"usbvideo", L"");
  if (!longPath.Plugged()) GTEST_SKIP() << "the registry refused the long key name";
  ASSERT_GE(longPath.Path().size(), 260u);
  ASSERT_EQ(QEL_CreateDeviceObject(), 0);
  EXPECT_EQ(QEL_HowManyQELDevices(), 1);
  int32_t vid = 0, pid = 0;
  ASSERT_EQ(QEL_GetVIDPIDByIdx(&vid, &pid, 0), 0);
  EXPECT_EQ(pid, 0x5678);
}

}  // namespace
