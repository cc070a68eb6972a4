// Work of one thread that must not run inside itself. The broker's window thread holds its lock
// across the shell's execute call, which may dispatch sent messages (the thread is a
// single-threaded apartment): a device change arriving there would lock the same mutex again.
// Such work is queued instead and run, in order, as soon as the outer work has returned.
#pragma once

#include <deque>
#include <functional>
#include <utility>

class ReentryGate {
 public:
  ReentryGate() = default;
  ReentryGate(const ReentryGate&) = delete;
  ReentryGate& operator=(const ReentryGate&) = delete;

  // Runs work now, then everything queued meanwhile; true. Inside another Run on this gate the
  // work is only queued, false. Only ever called from one thread.
  bool Run(std::function<void()> work) {
    if (m_inside) {
      m_queued.push_back(std::move(work));
      return false;
    }
    InsideScope inside(m_inside);
    work();
    while (!m_queued.empty()) {
      std::function<void()> next = std::move(m_queued.front());
      m_queued.pop_front();
      next();
    }
    return true;
  }
  bool Inside() const { return m_inside; }

 private:
  // Leaves the gate open again also when the work throws; what was queued then stays queued for
  // the next Run.
  struct InsideScope {
    explicit InsideScope(bool& flag) : m_flag(flag) { m_flag = true; }
    ~InsideScope() { m_flag = false; }
    bool& m_flag;
  };

  bool m_inside = false;
  std::deque<std::function<void()>> m_queued;
};
