// Block copy with non-temporal stores, for whole pictures that are written once and not read
// back soon.
#pragma once

#include <cstddef>

// Copies exactly `length` bytes in 64-byte blocks of four 16-byte loads and four non-temporal
// stores, then a store fence. Aligned pointers take aligned loads; otherwise ordinary copies run
// up to the first 16-byte-aligned destination byte and after the last whole block, so any
// alignment and length work and nothing past either buffer is touched. Note the argument order:
// source first.
void StreamingCopySse2(const void* source, void* destination, size_t length);

// A plain byte loop with the same result, for tests.
void StreamingCopyReference(const void* source, void* destination, size_t length);
