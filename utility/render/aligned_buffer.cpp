/*
 * Allocate frees the old block before trying, so a zero size or failed allocation leaves the
 * buffer empty.
 */
#include "aligned_buffer.h"

#include <cstring>

namespace qel::utility {

bool AlignedBuffer::Allocate(size_t size) {
  Reset();
  if (size == 0) return false;
  auto* p = static_cast<uint8_t*>(_aligned_malloc(size, 16));
  if (p == nullptr) return false;
  std::memset(p, 0, size);
  data_.reset(p);
  size_ = size;
  return true;
}

}  // namespace qel::utility
