// What a benchmark's process holds: the heap in use, for bytes per row.
#pragma once

#include <malloc.h>

#include <cstddef>

// Bytes handed out by malloc and not freed, small blocks and mapped ones alike.
inline size_t HeapInUse() {
  const struct mallinfo2 mi = mallinfo2();
  return mi.uordblks + mi.hblkhd;
}
