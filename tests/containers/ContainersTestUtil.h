// Small builders shared by the container tests.
#pragma once

#include <QByteArray>
#include <QFile>
#include <cstdint>

#include "platform/controls/Graphics.h"

namespace ctest {

// Appends v as two little-endian bytes; Put32 does the same with four.
inline void Put16(QByteArray& b, uint16_t v) {
  b.append(static_cast<char>(v & 0xFF));
  b.append(static_cast<char>(v >> 8));
}
inline void Put32(QByteArray& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.append(static_cast<char>((v >> (8 * i)) & 0xFF));
}
inline int32_t Int32At(const QByteArray& b, qsizetype at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(b[at + i]);
  return static_cast<int32_t>(v);
}
// Reads two little-endian bytes as an unsigned value, so 0x18 0x00 gives 24.
inline uint16_t Int16At(const QByteArray& b, qsizetype at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(b[at]) | (static_cast<uint8_t>(b[at + 1]) << 8));
}

// A RIFF WAVE image of PCM samples.
inline QByteArray Wave(uint16_t channels = 2, uint32_t rate = 44100, uint16_t bits = 16, int frames = 64,
                       uint16_t formatTag = 1) {
  // The defaults give 64 × 2 × 16 / 8 = 256 data bytes, filled with a repeating pattern so that
  // copies can be compared.
  QByteArray data(frames * channels * bits / 8, '\0');
  for (int i = 0; i < data.size(); ++i) data[i] = static_cast<char>((i * 37) & 0xFF);
  QByteArray w("RIFF");
  // The RIFF size counts everything after this field: the 36 header bytes that follow it plus the
  // data.
  Put32(w, static_cast<uint32_t>(36 + data.size()));
  w.append("WAVEfmt ");
  Put32(w, 16);
  Put16(w, formatTag);
  Put16(w, channels);
  Put32(w, rate);
  // Byte rate and block align follow from the format; with the defaults they are 176400 and 4.
  Put32(w, rate * channels * bits / 8);
  Put16(w, static_cast<uint16_t>(channels * bits / 8));
  Put16(w, bits);
  w.append("data");
  Put32(w, static_cast<uint32_t>(data.size()));
  w.append(data);
  return w;
}

inline QByteArray FileBytes(const QString& path) {
  QFile f(path);
  // An unreadable file gives empty bytes and no test failure.
  if (!f.open(QIODevice::ReadOnly)) return {};
  return f.readAll();
}

// A bitmap whose pixel (x, y) has a colour made from x, y and a seed.
inline void Pattern(TBitmap& b, int w, int h, int seed = 0) {
  // The low byte comes from x × 16 plus the seed, the next from y × 16 and the third from the seed
  // × 40, each kept to 8 bits; with seed 3, pixel (1, 2) gets 19, 32 and 120.
  b.SetSize(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      b.SetPixel(x, y, static_cast<TColor>(((x * 16 + seed) & 0xFF) | (((y * 16) & 0xFF) << 8) | (((seed * 40) & 0xFF) << 16)));
}

inline bool SamePixels(const TBitmap& a, const TBitmap& b) {
  // Bitmaps of different sizes never match; otherwise every pixel is compared.
  if (a.GetWidth() != b.GetWidth() || a.GetHeight() != b.GetHeight()) return false;
  for (int y = 0; y < a.GetHeight(); ++y)
    for (int x = 0; x < a.GetWidth(); ++x)
      if (a.GetPixel(x, y) != b.GetPixel(x, y)) return false;
  return true;
}

}  // namespace ctest
