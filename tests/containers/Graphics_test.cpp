// The platform's bitmaps and canvases as the lists use them: BMP files, device-independent
// bits, raster operations, monochrome conversions, stretching and clipping.
#include <gtest/gtest.h>

#include "platform/controls/Graphics.h"
#include "platform/runtime/Streams.h"
#include "tests/containers/ContainersTestUtil.h"

using namespace ctest;

TEST(Bitmap, BmpRoundTripKeepsPixelsForEachForm) {
  struct Case {
    const char* Name;
    TPixelFormat Format;
    bool Mono;
    int Bits;
  };
  // The mono case sets one white pixel before conversion, so the monochrome bitmap holds both
  // colours.
  for (const Case& k : {Case{"24", pfDevice, false, 24}, Case{"32", pf32bit, false, 32}, Case{"mono", pf1bit, true, 1}}) {
    TBitmap b;
    Pattern(b, 7, 5, 3);
    if (k.Mono) {
      b.SetPixel(0, 0, clWhite);
      b.SetMonochrome(true);
    } else {
      b.SetPixelFormat(k.Format);
    }
    const QByteArray bytes = b.SaveToBytes();
    EXPECT_EQ(bytes.left(2), QByteArray("BM")) << k.Name;
    // In a BMP file, offset 28 holds the bits per pixel and offset 2 the file size.
    EXPECT_EQ(Int16At(bytes, 28), k.Bits) << k.Name;
    EXPECT_EQ(Int32At(bytes, 2), bytes.size()) << k.Name;
    TBitmap back;
    back.LoadFromBytes(bytes);
    EXPECT_TRUE(SamePixels(b, back)) << k.Name;
    EXPECT_EQ(back.GetMonochrome(), k.Mono) << k.Name;
  }
}

TEST(Bitmap, ReadsPalettedAndTopDownFiles) {
  // A 3 x 2 4-bit file, top-down, with a three-entry colour table.
  QByteArray f("BM");
  Put32(f, 0);
  Put32(f, 0);
  // The pixel data start after the 14-byte file header, the 40-byte info header and three 4-byte
  // table entries, at offset 66.
  Put32(f, 14 + 40 + 12);
  Put32(f, 40);
  Put32(f, 3);
  // A negative height marks the rows as stored top-down.
  Put32(f, static_cast<uint32_t>(-2));
  Put16(f, 1);
  Put16(f, 4);
  Put32(f, 0);
  Put32(f, 8);
  Put32(f, 0);
  Put32(f, 0);
  Put32(f, 3);
  Put32(f, 0);
  f.append(QByteArray::fromHex("0000ff00" "00ff0000" "ff000000"));  // red, green, blue
  // Each row holds three 4-bit indices, high nibble first, padded to four bytes: row 0 is 0, 1, 2
  // and row 1 is 2, 1, 0.
  f.append(QByteArray::fromHex("0120 0000" "2100 0000"));
  TBitmap b;
  b.LoadFromBytes(f);
  ASSERT_EQ(b.GetWidth(), 3);
  ASSERT_EQ(b.GetHeight(), 2);
  EXPECT_EQ(b.GetPixel(0, 0), clRed);
  EXPECT_EQ(b.GetPixel(1, 0), clLime);
  EXPECT_EQ(b.GetPixel(2, 0), clBlue);
  EXPECT_EQ(b.GetPixel(0, 1), clBlue);
  EXPECT_EQ(b.GetPixel(1, 1), clLime);
  EXPECT_NE(b.GetPalette(), nullptr);
  EXPECT_EQ(b.GetPixelFormat(), pf4bit);
}

TEST(Bitmap, RejectsWhatIsNoBitmapAndKeepsItsPixels) {
  TBitmap good;
  Pattern(good, 4, 4);
  const QByteArray bytes = good.SaveToBytes();
  QByteArray hugeWidth = bytes;
  // Bytes 18 and 19 are the low half of the width field.
  hugeWidth[18] = '\xFF';
  hugeWidth[19] = '\xFF';
  QByteArray badDepth = bytes;
  // Offset 28 is the bit depth, and 7 is not a valid depth.
  badDepth[28] = 7;
  for (const QByteArray& bad : {QByteArray(), QByteArray("BM"), QByteArray("not a bitmap at all, no"), bytes.left(bytes.size() - 5),
                                hugeWidth, badDepth, bytes.left(30)}) {
    TBitmap b;
    Pattern(b, 2, 2, 9);
    TBitmap before;
    before.Assign(&b);
    EXPECT_THROW(b.LoadFromBytes(bad), EInvalidGraphic);
    // A failed load leaves the pixels as they were.
    EXPECT_TRUE(SamePixels(b, before));
  }
}

TEST(Bitmap, DIBitsPickTheNearestColourOfTheTable) {
  TBitmap b;
  b.SetSize(3, 1);
  b.SetPixel(0, 0, clBlack);
  b.SetPixel(1, 0, 0x101010);
  b.SetPixel(2, 0, 0xF0F0F0);
  QByteArray pixels;
  std::vector<RGBQUAD> table;
  // At one bit each pixel takes the nearer of black and white, so 0x101010 goes to black and
  // 0xF0F0F0 to white; packed from the high bit, 0 0 1 gives 0x20.
  ASSERT_TRUE(GetDIBits(b, 1, pixels, table));
  ASSERT_EQ(table.size(), 2u);
  EXPECT_EQ(table[1].rgbRed, 255);
  EXPECT_EQ(static_cast<uint8_t>(pixels[0]), 0x20);  // 0 0 1
  // Few colours fit an 8-bit table exactly.
  ASSERT_TRUE(GetDIBits(b, 8, pixels, table));
  EXPECT_EQ(table.size(), 256u);
  // Three one-byte indices are padded to a four-byte row.
  EXPECT_EQ(pixels.size(), 4);
  EXPECT_NE(pixels[1], pixels[2]);
  EXPECT_NE(pixels[0], pixels[1]);
  TBitmap empty;
  // An empty bitmap yields no bits.
  EXPECT_FALSE(GetDIBits(empty, 8, pixels, table));
}

TEST(Canvas, RasterOperationsCombineSourceAndDestination) {
  struct Case {
    DWORD Rop;
    TColor Expected;
  };
  // Source 0x00F0F0, destination 0x0F0FF0.
  for (const Case& k : {Case{SRCCOPY, 0x00F0F0}, Case{SRCAND, 0x0000F0}, Case{SRCPAINT, 0x0FFFF0},
                        Case{SRCINVERT, 0x0FFF00}, Case{NOTSRCCOPY, 0xFF0F0F}}) {
    TBitmap src, dst;
    src.SetSize(2, 2);
    src.Fill(0x00F0F0);
    dst.SetSize(2, 2);
    dst.Fill(0x0F0FF0);
    dst.GetCanvas()->SetCopyMode(k.Rop);
    dst.GetCanvas()->CopyRect(TRect{0, 0, 2, 2}, src.GetCanvas(), TRect{0, 0, 2, 2});
    EXPECT_EQ(dst.GetPixel(1, 1), k.Expected) << std::hex << k.Rop;
  }
}

TEST(Canvas, MonochromeConversionsFollowBackgroundAndTextColours) {
  TBitmap mono;
  mono.SetSize(2, 1);
  mono.SetMonochrome(true);
  mono.SetPixel(0, 0, clWhite);
  mono.SetPixel(1, 0, clBlack);
  TBitmap colour;
  colour.SetSize(2, 1);
  colour.GetCanvas()->SetBkColor(clRed);
  colour.GetCanvas()->SetTextColor(clBlue);
  // Copying monochrome into colour, white pixels take the destination's background colour and
  // black ones its text colour.
  colour.GetCanvas()->CopyRect(TRect{0, 0, 2, 1}, mono.GetCanvas(), TRect{0, 0, 2, 1});
  EXPECT_EQ(colour.GetPixel(0, 0), clRed);
  EXPECT_EQ(colour.GetPixel(1, 0), clBlue);
  // Colour into monochrome: the source's background colour becomes white.
  colour.GetCanvas()->SetBkColor(clBlue);
  mono.GetCanvas()->CopyRect(TRect{0, 0, 2, 1}, colour.GetCanvas(), TRect{0, 0, 2, 1});
  EXPECT_EQ(mono.GetPixel(0, 0), clBlack);
  EXPECT_EQ(mono.GetPixel(1, 0), clWhite);
  // Turning a bitmap monochrome keeps white and blackens the rest.
  TBitmap b;
  b.SetSize(2, 1);
  b.SetPixel(0, 0, clYellow);
  // Yellow turns black, and the untouched pixel stays white, which is its colour after SetSize as
  // the assertion shows.
  b.SetMonochrome(true);
  EXPECT_EQ(b.GetPixel(0, 0), clBlack);
  EXPECT_EQ(b.GetPixel(1, 0), clWhite);
}

TEST(Canvas, StretchDropsPixelsAndClippingConfinesDrawing) {
  TBitmap src;
  src.SetSize(4, 1);
  const TColor cols[4] = {clRed, clLime, clBlue, clYellow};
  for (int x = 0; x < 4; ++x) src.SetPixel(x, 0, cols[x]);
  TBitmap dst;
  dst.SetSize(8, 2);
  dst.Fill(clBlack);
  // Shrinking 4 pixels to 2 keeps source columns 0 and 2.
  dst.GetCanvas()->CopyRect(TRect{0, 0, 2, 1}, src.GetCanvas(), TRect{0, 0, 4, 1});
  EXPECT_EQ(dst.GetPixel(0, 0), clRed);
  EXPECT_EQ(dst.GetPixel(1, 0), clBlue);
  // Widening 4 pixels to 8 doubles each column, so columns 2 and 3 both come from lime.
  dst.GetCanvas()->CopyRect(TRect{0, 1, 8, 2}, src.GetCanvas(), TRect{0, 0, 4, 1});
  EXPECT_EQ(dst.GetPixel(2, 1), clLime);
  EXPECT_EQ(dst.GetPixel(3, 1), clLime);
  const TRect clip{4, 0, 6, 2};
  dst.Fill(clBlack);
  // The fill covers the whole row, but only columns 4 and 5, inside the clip, change; passing
  // nullptr removes the clip.
  dst.GetCanvas()->SelectClipRect(&clip);
  dst.GetCanvas()->GetBrush()->SetColor(clWhite);
  dst.GetCanvas()->FillRect(TRect{0, 0, 8, 2});
  dst.GetCanvas()->SelectClipRect(nullptr);
  EXPECT_EQ(dst.GetPixel(3, 0), clBlack);
  EXPECT_EQ(dst.GetPixel(4, 0), clWhite);
  EXPECT_EQ(dst.GetPixel(5, 1), clWhite);
  EXPECT_EQ(dst.GetPixel(6, 1), clBlack);
}

TEST(Canvas, BrushCopyReplacesTheGivenColour) {
  TBitmap src;
  src.SetSize(2, 1);
  src.SetPixel(0, 0, clFuchsia);
  src.SetPixel(1, 0, clGreen);
  TBitmap dst;
  dst.SetSize(2, 1);
  dst.GetCanvas()->GetBrush()->SetColor(clNavy);
  // Fuchsia pixels are replaced by the destination's brush colour, and other pixels are copied as
  // they are.
  dst.GetCanvas()->BrushCopy(TRect{0, 0, 2, 1}, &src, TRect{0, 0, 2, 1}, clFuchsia);
  EXPECT_EQ(dst.GetPixel(0, 0), clNavy);
  EXPECT_EQ(dst.GetPixel(1, 0), clGreen);
}

TEST(Bitmap, ZeroWideStripKeepsItsHeightAndGrows) {
  TBitmap b;
  // A zero width makes the bitmap empty but keeps its height, and setting a width later keeps the
  // 16 rows.
  b.SetSize(0, 16);
  EXPECT_TRUE(b.Empty());
  EXPECT_EQ(b.GetHeight(), 16);
  b.SetWidth(64);
  EXPECT_EQ(b.GetWidth(), 64);
  EXPECT_EQ(b.GetHeight(), 16);
  EXPECT_EQ(b.GetTransparentColor(), static_cast<TColor>(0x02FFFFFF));
}

// Found by fuzzing: pixels in colours the file's table lacks, from a 1-bit file whose table
// holds one colour and pixels naming the entry it leaves out (they read black), and from a
// run-length coded 4-bit file. Saved and read again, every pixel keeps its colour.
class BitmapTables : public ::testing::TestWithParam<const char*> {};

TEST_P(BitmapTables, PixelsInColoursTheTableLacksKeepTheirColour) {
  TBitmap b;
  // Loads the parameter, saves it and loads the saved bytes, then requires the same size and the
  // same colour at every pixel; the first mismatch stops the test and reports its coordinates.
  b.LoadFromBytes(QByteArray::fromBase64(GetParam()));
  TBitmap again;
  again.LoadFromBytes(b.SaveToBytes());
  ASSERT_EQ(again.GetWidth(), b.GetWidth());
  ASSERT_EQ(again.GetHeight(), b.GetHeight());
  for (int32_t y = 0; y < b.GetHeight(); ++y)
    for (int32_t x = 0; x < b.GetWidth(); ++x) ASSERT_EQ(again.GetPixel(x, y), b.GetPixel(x, y)) << x << "," << y;
}

// Each value is a complete bitmap file in base64, which the test decodes before loading.
INSTANTIATE_TEST_SUITE_P(
    Found, BitmapTables,
    ::testing::Values("Qk1KAAAABQAAAD4AAAAoAAAAlQAAAAMAAAABAAEAAAAAACwAAAAAAAAAAAAGAAEAAAAf/////////yAADAAAAAAAAAAAAAYAAAD////"
                      "///4BBAAAAAAAPABrAAAAAAAAJgAAAAAAAAAA////AABg0AABVncA/////////wAAAAD//37/AQ==",
                      "Qk1yAAYAAAAAADYAAAAoAAAABQAAAAMAAAABAAQAAgAAADw7AAAAAQABAAAAAAAAAAAAAAAAAAABAAAACQD///9fAAD///////////////"
                      "8y//////////8y//////////////////////////////////////////8AAADIDA=="));
