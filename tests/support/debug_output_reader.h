// Reads what processes send with OutputDebugString, through the DBWIN buffer protocol.
#pragma once

#include <windows.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "unique_handle.h"

struct DebugLine {
  DWORD pid;
  std::string text;  // as sent, CR LF included
};

class DebugOutputReader {
 public:
  DebugOutputReader();
  ~DebugOutputReader();
  DebugOutputReader(const DebugOutputReader&) = delete;
  DebugOutputReader& operator=(const DebugOutputReader&) = delete;

  // False when another reader holds the DBWIN objects.
  bool Started() const { return m_started; }
  // Waits until at least count lines arrived; returns what arrived by then.
  std::vector<DebugLine> WaitForLines(size_t count, DWORD timeoutMs);
  std::vector<DebugLine> Lines();
  // True once this process sent a line holding text, waiting up to about a second for it.
  bool Traced(const std::string& text);

 private:
  void Run();

  bool m_started = false;
  UniqueHandle m_buffer, m_bufferReady, m_dataReady, m_stop;
  void* m_view = nullptr;
  std::thread m_thread;
  std::mutex m_mutex;
  std::condition_variable m_arrived;
  std::vector<DebugLine> m_lines;
};
