// A test buffer between two inaccessible pages, so that any read or write past either end
// faults. Bytes between the buffer and a guard page (needed to place it at a chosen alignment)
// hold a canary that Intact() checks.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>

class GuardedBuffer {
 public:
  enum class Edge { kHead, kTail };
  static constexpr uint8_t kCanary = 0xA5;

  // kHead: the buffer starts `offset` (0..15) bytes after the leading guard page, so its address
  // is offset mod 16. kTail: it ends exactly at the trailing guard page (offset ignored).
  GuardedBuffer(size_t size, Edge edge, size_t offset = 0) : m_size(size) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const size_t body = ((size + 16 + page - 1) / page) * page;
    m_mapped = body + 2 * page;
    void* base = mmap(nullptr, m_mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED) throw std::runtime_error("mmap failed");
    m_base = static_cast<uint8_t*>(base);
    mprotect(m_base, page, PROT_NONE);
    mprotect(m_base + page + body, page, PROT_NONE);
    m_bodyStart = m_base + page;
    m_bodyEnd = m_bodyStart + body;
    m_data = edge == Edge::kHead ? m_bodyStart + (offset & 15) : m_bodyEnd - size;
    std::memset(m_bodyStart, kCanary, body);
  }
  ~GuardedBuffer() { munmap(m_base, m_mapped); }
  GuardedBuffer(const GuardedBuffer&) = delete;
  GuardedBuffer& operator=(const GuardedBuffer&) = delete;

  uint8_t* data() { return m_data; }
  const uint8_t* data() const { return m_data; }
  size_t size() const { return m_size; }

  // True when every byte outside the buffer, up to the guard pages, still holds the canary.
  bool Intact() const {
    for (const uint8_t* p = m_bodyStart; p < m_data; ++p) {
      if (*p != kCanary) return false;
    }
    for (const uint8_t* p = m_data + m_size; p < m_bodyEnd; ++p) {
      if (*p != kCanary) return false;
    }
    return true;
  }

 private:
  size_t m_size;
  size_t m_mapped = 0;
  uint8_t* m_base = nullptr;
  uint8_t* m_bodyStart = nullptr;
  uint8_t* m_bodyEnd = nullptr;
  uint8_t* m_data = nullptr;
};
