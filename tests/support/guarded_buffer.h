// A test buffer between two inaccessible pages, so that any read or write past either end
// faults; for Windows (VirtualAlloc) and native (mmap) builds alike. Bytes between the buffer and
// a guard page (needed to place it at a chosen alignment) hold a canary that Intact() checks.
#pragma once

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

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
    const size_t page = PageSize();
    const size_t body = ((size + 16 + page - 1) / page) * page;
    m_mapped = body + 2 * page;
    m_base = static_cast<uint8_t*>(Map(m_mapped));
    if (m_base == nullptr) throw std::runtime_error("cannot map a guarded buffer");
    Protect(m_base, page);
    Protect(m_base + page + body, page);
    m_bodyStart = m_base + page;
    m_bodyEnd = m_bodyStart + body;
    m_data = edge == Edge::kHead ? m_bodyStart + (offset & 15) : m_bodyEnd - size;
    std::memset(m_bodyStart, kCanary, body);
  }
  ~GuardedBuffer() { Unmap(m_base, m_mapped); }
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
#ifdef _WIN32
  static size_t PageSize() {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwPageSize;
  }
  static void* Map(size_t n) {
    return VirtualAlloc(nullptr, n, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
  }
  static void Protect(void* p, size_t n) {
    DWORD old = 0;
    if (!VirtualProtect(p, n, PAGE_NOACCESS, &old)) throw std::runtime_error("VirtualProtect");
  }
  static void Unmap(void* p, size_t) { VirtualFree(p, 0, MEM_RELEASE); }
#else
  static size_t PageSize() { return static_cast<size_t>(sysconf(_SC_PAGESIZE)); }
  static void* Map(size_t n) {
    void* p = mmap(nullptr, n, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
  }
  static void Protect(void* p, size_t n) {
    if (mprotect(p, n, PROT_NONE) != 0) throw std::runtime_error("mprotect");
  }
  static void Unmap(void* p, size_t n) { munmap(p, n); }
#endif

  size_t m_size;
  size_t m_mapped = 0;
  uint8_t* m_base = nullptr;
  uint8_t* m_bodyStart = nullptr;
  uint8_t* m_bodyEnd = nullptr;
  uint8_t* m_data = nullptr;
};
