// A 16-byte-aligned byte buffer that frees itself; empty after a failed allocation.
#pragma once

#include <malloc.h>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace qel::utility {

class AlignedBuffer {
 public:
  // Replaces the contents with size zeroed bytes; false (and empty) when they cannot be had.
  bool Allocate(size_t size);
  void Reset() {
    data_.reset();
    size_ = 0;
  }
  uint8_t* Data() const { return data_.get(); }
  size_t Size() const { return size_; }
  explicit operator bool() const { return data_ != nullptr; }

 private:
  struct Free {
    void operator()(uint8_t* p) const { _aligned_free(p); }
  };
  std::unique_ptr<uint8_t, Free> data_;
  size_t size_ = 0;
};

}  // namespace qel::utility
