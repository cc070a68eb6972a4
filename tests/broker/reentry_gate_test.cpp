// Work that a message dispatched in the middle of other work would start runs only once that work
// has returned, on the same thread, in order.
#include "reentry_gate.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

namespace {

TEST(ReentryGate, WorkArrivingInsideRunsAfterTheOuterWorkInOrder) {
  ReentryGate gate;
  std::string trail;
  EXPECT_TRUE(gate.Run([&] {
    trail += "outer(";
    EXPECT_FALSE(gate.Run([&] {
      trail += "a(";
      EXPECT_FALSE(gate.Run([&] { trail += "c"; })) << "queued behind b";
      trail += ")";
    }));
    EXPECT_FALSE(gate.Run([&] { trail += "b"; }));
    EXPECT_TRUE(gate.Inside());
    trail += ")";
  }));
  EXPECT_EQ(trail, "outer()a()bc");
  EXPECT_FALSE(gate.Inside());
}

// Work queued behind work that throws is not lost: the next run carries it out.
TEST(ReentryGate, QueuedWorkOutlivesAnOuterWorkThatThrows) {
  ReentryGate gate;
  int queuedRuns = 0;
  EXPECT_THROW(gate.Run([&] {
    gate.Run([&] { ++queuedRuns; });
    throw std::runtime_error("outer failed");
  }),
               std::runtime_error);
  EXPECT_FALSE(gate.Inside());
  EXPECT_EQ(queuedRuns, 0);
  EXPECT_TRUE(gate.Run([] {}));
  EXPECT_EQ(queuedRuns, 1);
}

// The broker's case: its window thread holds the lock across a call that dispatches sent messages
// (as the shell's execute may on a single-threaded apartment), and another thread sends it a
// device change meanwhile. The rescan that the message starts must not take the lock while the
// thread itself holds it; it runs once the lock is free, and the sender is not kept waiting.
class GateWindow {
 public:
  GateWindow() {
    WNDCLASSW cls{};
    cls.lpfnWndProc = Proc;
    cls.hInstance = GetModuleHandleW(nullptr);
    cls.lpszClassName = L"QelReentryGateTest";
    RegisterClassW(&cls);
    m_hwnd = CreateWindowExW(0, cls.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                             cls.hInstance, this);
  }
  ~GateWindow() {
    if (m_hwnd) DestroyWindow(m_hwnd);
  }
  HWND Hwnd() const { return m_hwnd; }

  ReentryGate gate;
  std::mutex lock;
  int rescans = 0;
  bool rescanFoundTheLockHeld = false;

 private:
  static LRESULT CALLBACK Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
      auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* self = reinterpret_cast<GateWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (self && message == WM_DEVICECHANGE) {
      self->gate.Run([self] {
        // try_lock, not lock: without the gate this thread would lock a mutex it holds.
        if (!self->lock.try_lock()) {
          self->rescanFoundTheLockHeld = true;
          return;
        }
        ++self->rescans;
        self->lock.unlock();
      });
      return TRUE;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
  }

  HWND m_hwnd = nullptr;
};

TEST(ReentryGate, ADeviceChangeDispatchedWhileTheLockIsHeldRunsOnceItIsFree) {
  GateWindow window;
  ASSERT_TRUE(window.Hwnd());
  std::atomic<bool> sent{false};
  std::thread sender;
  window.gate.Run([&] {
    std::lock_guard<std::mutex> hold(window.lock);
    sender = std::thread([&] {
      DWORD_PTR result = 0;
      SendMessageTimeoutW(window.Hwnd(), WM_DEVICECHANGE, 7, 0, SMTO_NORMAL, 30000, &result);
      sent = true;
    });
    // The call that dispatches sent messages while the lock is held.
    const ULONGLONG deadline = GetTickCount64() + 30000;
    while (!sent && GetTickCount64() < deadline) {
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_SENDMESSAGE);
      MSG msg;
      PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    }
    EXPECT_TRUE(sent) << "the sender was answered while the lock was held";
    EXPECT_EQ(window.rescans, 0) << "not run inside";
  });
  sender.join();
  EXPECT_FALSE(window.rescanFoundTheLockHeld);
  EXPECT_EQ(window.rescans, 1) << "run once the outer work returned";
}

}  // namespace
