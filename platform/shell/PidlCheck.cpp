#include "platform/shell/PidlCheck.h"

size_t ILCheckSize(const void* data, size_t size) {
  if (!data) return 0;
  const auto* b = static_cast<const BYTE*>(data);
  size_t pos = 0;
  for (;;) {
    if (size - pos < 2) return 0;  // no room for a count or the terminator
    const USHORT cb = ILReadCb(b + pos);
    if (cb == 0) return pos + 2;
    // A count of 1 cannot even hold itself.
    if (cb < 2 || cb > size - pos) return 0;
    pos += cb;
  }
}

PItemIDList ILCloneChecked(const void* data, size_t size) {
  const size_t n = ILCheckSize(data, size);
  if (n == 0) return nullptr;
  void* p = CoTaskMemAlloc(n);
  if (p) std::memcpy(p, data, n);
  return static_cast<PItemIDList>(p);
}
