// Arbitrary bytes as a bitmap file. Loading either gives a bitmap of sensible size or
// raises EInvalidGraphic; a loaded bitmap is drawn, saved, and the saved file loads again
// with the same size and pixels, and saves into the same bytes from then on.
#include <algorithm>
#include <cstdint>

#include "fuzz/FuzzSupport.h"
#include "platform/controls/Graphics.h"

using fuzzsupport::Check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 20) return 0;
  TBitmap b;
  try {
    b.LoadFromBytes(QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
  } catch (const EInvalidGraphic&) {
    return 0;
  }
  Check(!b.Empty() && b.GetWidth() > 0 && b.GetHeight() > 0);
  TBitmap canvas;
  canvas.SetSize(8, 8);
  canvas.GetCanvas()->Draw(0, 0, &b);
  const QByteArray saved = b.SaveToBytes();
  TBitmap again;
  again.LoadFromBytes(saved);
  Check(again.GetWidth() == b.GetWidth() && again.GetHeight() == b.GetHeight());
  // The same picture; its bytes may differ (a two-colour black and white table is written
  // in its usual order), but once written by the library they stay as they are.
  for (int32_t y = 0; y < std::min(b.GetHeight(), 64); ++y)
    for (int32_t x = 0; x < std::min(b.GetWidth(), 64); ++x) Check(again.GetPixel(x, y) == b.GetPixel(x, y));
  TBitmap third;
  third.LoadFromBytes(again.SaveToBytes());
  Check(third.SaveToBytes() == again.SaveToBytes());
  return 0;
}
