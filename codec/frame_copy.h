// Frame moves that keep large frames out of the caches: a copy of any alignment and length, and
// the black YUY2 fill.
#pragma once

#include <cstddef>
#include <cstdint>

// Copies exactly `length` bytes: ordinary copies up to the first 16-byte-aligned destination byte
// and after the last whole 16-byte unit, non-temporal stores in between, then a store fence.
// Any alignment of either pointer; returns the destination.
void* FastFrameCopy(void* destination, const void* source, size_t length);

// Writes Y = 0, U = V = 127 (the byte pair 0x00, 0x7F) over exactly `length` bytes: whole 64-byte
// units with non-temporal stores, the bytes before the first 16-byte-aligned one and after the
// last unit with ordinary stores, then a store fence. The pattern follows the byte offset from
// `destination`, whatever its alignment.
void FillYuy2Black(void* destination, size_t length);

// Plain byte loops with the same results, for tests.
void* FastFrameCopyReference(void* destination, const void* source, size_t length);
void FillYuy2BlackReference(void* destination, size_t length);
