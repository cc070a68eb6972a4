/*
 * Collects OutputDebugString messages through the shared DBWIN buffer and its two named events, on
 * a background thread, keeping each message with its sender's process id. The constructor starts
 * the thread only when it created the mapping itself and every handle and the view exist; the
 * destructor signals m_stop and joins before unmapping. WaitForLines, Lines and Traced copy the
 * collected list under m_mutex.
 */
#include "debug_output_reader.h"

#include <chrono>
#include <cstring>

namespace {
constexpr DWORD kBufferSize = 4096;
}

DebugOutputReader::DebugOutputReader() {
  m_buffer.Reset(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kBufferSize,
                                    L"DBWIN_BUFFER"));
  // ERROR_ALREADY_EXISTS means another listener owns the buffer; the reader then stays idle and
  // collects nothing.
  if (!m_buffer || GetLastError() == ERROR_ALREADY_EXISTS) return;
  m_bufferReady.Reset(CreateEventW(nullptr, FALSE, FALSE, L"DBWIN_BUFFER_READY"));
  m_dataReady.Reset(CreateEventW(nullptr, FALSE, FALSE, L"DBWIN_DATA_READY"));
  m_stop.Reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  m_view = MapViewOfFile(m_buffer.Get(), FILE_MAP_READ, 0, 0, kBufferSize);
  if (!m_bufferReady || !m_dataReady || !m_stop || !m_view) return;
  m_started = true;
  m_thread = std::thread([this] { Run(); });
}

DebugOutputReader::~DebugOutputReader() {
  if (m_thread.joinable()) {
    SetEvent(m_stop.Get());
    m_thread.join();
  }
  if (m_view) UnmapViewOfFile(m_view);
}

void DebugOutputReader::Run() {
  HANDLE waits[2] = {m_dataReady.Get(), m_stop.Get()};
  // Signalling buffer-ready lets a writer fill the buffer; it is signalled again after each
  // message is copied out.
  SetEvent(m_bufferReady.Get());
  for (;;) {
    // m_stop wakes the wait with WAIT_OBJECT_0 + 1, which ends the loop, as does any wait failure.
    if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0) return;
    const char* data = static_cast<const char*>(m_view);
    DebugLine line;
    // Each message is a process id followed by text; strnlen keeps the copy within the mapped
    // buffer even without a terminator.
    std::memcpy(&line.pid, data, sizeof(DWORD));
    line.text.assign(data + sizeof(DWORD), strnlen(data + sizeof(DWORD), kBufferSize - sizeof(DWORD)));
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_lines.push_back(std::move(line));
    }
    m_arrived.notify_all();
    SetEvent(m_bufferReady.Get());
  }
}

std::vector<DebugLine> DebugOutputReader::WaitForLines(size_t count, DWORD timeoutMs) {
  std::unique_lock<std::mutex> lock(m_mutex);
  // Returns whatever has arrived, which can be fewer than count when the timeout passes first.
  m_arrived.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                     [&] { return m_lines.size() >= count; });
  return m_lines;
}

std::vector<DebugLine> DebugOutputReader::Lines() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_lines;
}

bool DebugOutputReader::Traced(const std::string& text) {
  // Polls 40 times at 25 ms, about one second, for a message from this process that contains text.
  for (int i = 0; i < 40; ++i) {
    for (const DebugLine& l : Lines())
      if (l.pid == GetCurrentProcessId() && l.text.find(text) != std::string::npos) return true;
    Sleep(25);
  }
  return false;
}
