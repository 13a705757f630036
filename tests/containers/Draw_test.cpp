// The bitmap drawing routines, flag by flag, checked pixel by pixel.
#include <gtest/gtest.h>

#include "containers/ORVCont.h"
#include "tests/containers/ContainersTestUtil.h"

using namespace ctest;

namespace {

// A 4 x 2 picture: left half red, right half blue, with a green corner pixel at (0, 1)
// that serves as the transparent colour.
void Picture(TBitmap& b) {
  b.SetSize(4, 2);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) b.SetPixel(x, y, x < 2 ? clRed : clBlue);
  // Three of the four left-half pixels stay red, which is the red count of an unscaled draw.
  b.SetPixel(0, 1, clLime);
}

struct Canvas {
  TBitmap Bmp;
  // The white fill lets untouched pixels be counted as white.
  explicit Canvas(int w = 12, int h = 8) {
    Bmp.SetSize(w, h);
    Bmp.Fill(clWhite);
  }
  TCanvas* C() { return Bmp.GetCanvas(); }
  TColor At(int x, int y) const { return Bmp.GetPixel(x, y); }
  int Count(TColor c) const {
    int n = 0;
    for (int y = 0; y < Bmp.GetHeight(); ++y)
      for (int x = 0; x < Bmp.GetWidth(); ++x) n += Bmp.GetPixel(x, y) == c;
    return n;
  }
};

}  // namespace

TEST(DrawBitmap, PlacementByFlags) {
  TBitmap pic;
  Picture(pic);
  struct Case {
    const char* Name;
    uint16_t Flags;
    TRect Target;
    TRect Painted;
    int Red;  // red pixels drawn
  };
  // Centring places the picture at half the leftover space, truncated: a 9 × 7 target gives (9 −
  // 4) / 2 = 2 and (7 − 2) / 2 = 2, and a 1 × 1 target gives −1 and 0, so the column at −1 falls
  // off the canvas and two red pixels remain. Stretching scales each pixel to 2 × 3 in an 8 × 6
  // target. A kept side makes the other side follow the aspect ratio, and with both kept the
  // height decides: 5 rows give 10 columns.
  const std::vector<Case> cases = {
      {"plain", 0, {1, 1, 11, 7}, {1, 1, 5, 3}, 3},
      {"centre", dbCenter, {0, 0, 9, 7}, {2, 2, 6, 4}, 3},
      {"centre in a smaller target", dbCenter, {0, 0, 1, 1}, {-1, 0, 3, 2}, 2},
      {"stretch", dbStretch, {0, 0, 8, 6}, {0, 0, 8, 6}, 4 * 6 - 2 * 3},
      {"stretch, height follows width", dbStretch | dbKeepHeight, {0, 0, 8, 8}, {0, 0, 8, 4}, 4 * 4 - 2 * 2},
      {"stretch, width follows height", dbStretch | dbKeepWidth, {0, 0, 12, 4}, {0, 0, 8, 4}, 4 * 4 - 2 * 2},
      {"stretch keeping both", dbStretch | dbKeepWidth | dbKeepHeight, {0, 0, 12, 5}, {0, 0, 10, 5}, 5 * 5 - 3 * 2},
      {"stretch wins over centre", dbStretch | dbCenter, {0, 0, 8, 6}, {0, 0, 8, 6}, 4 * 6 - 2 * 3},
  };
  for (const Case& k : cases) {
    Canvas c;
    // Starting from a filled rectangle shows that DrawBitmap overwrites it.
    TRect painted{9, 9, 9, 9};
    DrawBitmap(c.C(), k.Target, &pic, painted, clNone, k.Flags);
    EXPECT_EQ(painted, k.Painted) << k.Name;
    EXPECT_EQ(c.Count(clRed), k.Red) << k.Name;
  }
}

TEST(DrawBitmap, EmptyTargetDrawsNothing) {
  TBitmap pic;
  Picture(pic);
  Canvas c;
  TRect painted{1, 1, 2, 2};
  // A zero-wide target resets the painted rectangle to empty and leaves all 96 pixels white.
  DrawBitmap(c.C(), TRect{3, 3, 3, 8}, &pic, painted, clNone, dbTile);
  EXPECT_EQ(painted, TRect{});
  EXPECT_EQ(c.Count(clWhite), 12 * 8);
}

TEST(DrawBitmap, TilesCoverTheTargetAndBeyondUnlessClipped) {
  TBitmap pic;
  Picture(pic);
  Canvas c;
  TRect painted;
  DrawBitmap(c.C(), TRect{0, 0, 6, 3}, &pic, painted, clNone, dbTile);
  // The painted rectangle reports the target, even though whole tiles are drawn past it.
  EXPECT_EQ(painted, (TRect{0, 0, 6, 3}));
  // Columns 0..2 and rows 0..2 of tiles: the picture repeats every 4 x 2 pixels.
  EXPECT_EQ(c.At(4, 0), clRed);
  EXPECT_EQ(c.At(6, 0), clBlue);
  EXPECT_EQ(c.At(8, 2), clRed);
  // Tile row 1 starts at y 2, so (4, 3) is the lime corner of the tile placed at (4, 2).
  EXPECT_EQ(c.At(4, 3), clLime);
  EXPECT_EQ(c.At(11, 5), clBlue);
  EXPECT_EQ(c.At(0, 6), clWhite);  // past the last row of tiles

  Canvas clipped;
  // With dbClip the tiles are confined to the target, and the clip rectangle is removed
  // afterwards.
  ClipDrawBitmap(clipped.C(), TRect{0, 0, 6, 3}, &pic, clNone, 0, dbTile | dbClip);
  EXPECT_EQ(clipped.At(2, 2), clBlue);
  EXPECT_EQ(clipped.At(5, 2), clRed);
  EXPECT_EQ(clipped.At(6, 0), clWhite);
  EXPECT_EQ(clipped.At(0, 3), clWhite);
  EXPECT_FALSE(clipped.C()->HasClipRect());
}

TEST(DrawBitmap, ClipRectangleMovesByPos) {
  TBitmap pic;
  Picture(pic);
  Canvas c;
  // The clip is the target moved 2 right and 1 down: only its overlap with the picture.
  ClipDrawBitmap(c.C(), TRect{0, 0, 4, 2}, &pic, clNone, (1 << 16) | 2, dbClip);
  EXPECT_EQ(c.At(1, 1), clWhite);
  EXPECT_EQ(c.At(2, 0), clWhite);
  EXPECT_EQ(c.At(2, 1), clBlue);
  EXPECT_EQ(c.At(3, 1), clBlue);
  // Without the clip flag Pos is ignored.
  Canvas d;
  ClipDrawBitmap(d.C(), TRect{0, 0, 4, 2}, &pic, clNone, (1 << 16) | 2, 0);
  EXPECT_EQ(d.At(0, 0), clRed);
}

TEST(DrawBitmap, TransparentColourLeavesThosePixelsOut) {
  TBitmap pic;
  Picture(pic);
  Canvas c;
  c.Bmp.Fill(clYellow);
  TRect painted;
  DrawBitmap(c.C(), TRect{0, 0, 4, 2}, &pic, painted, clLime, dbTransparent);
  EXPECT_EQ(c.At(0, 1), clYellow);
  EXPECT_EQ(c.At(0, 0), clRed);
  EXPECT_EQ(c.At(3, 1), clBlue);
  // clNone turns the transparency off.
  DrawBitmap(c.C(), TRect{0, 0, 4, 2}, &pic, painted, clNone, dbTransparent);
  EXPECT_EQ(c.At(0, 1), clLime);
  // A palette-relative colour compares by its RGB value.
  c.Bmp.Fill(clYellow);
  DrawBitmap(c.C(), TRect{0, 0, 4, 2}, &pic, painted, pic.GetTransparentColor(), dbTransparent | dbPalette);
  EXPECT_EQ(c.At(0, 1), clYellow);
}

TEST(DrawBitmap, BrushCopyPaintsTheTransparentColourWithValue) {
  TBitmap pic;
  Picture(pic);
  Canvas c;
  TRect painted;
  // Pixels of the transparent colour are painted in the given colour, and the canvas brush is left
  // set to that colour.
  DrawBitmap(c.C(), TRect{0, 0, 4, 2}, &pic, painted, clNavy, dbBrushCopy | dbTransparent);
  EXPECT_EQ(c.At(0, 1), clNavy);
  EXPECT_EQ(c.At(1, 1), clRed);
  EXPECT_EQ(c.C()->GetBrush()->GetColor(), clNavy);
}

TEST(DrawBitmap, MaskCanvasKeepsTheBackgroundWhereTheMaskIsWhite) {
  TBitmap image, mask;
  image.SetSize(2, 1);
  image.SetPixel(0, 0, clBlack);
  image.SetPixel(1, 0, clRed);
  mask.SetSize(2, 1);
  mask.SetMonochrome(true);
  mask.SetPixel(0, 0, clWhite);
  mask.SetPixel(1, 0, clBlack);
  Canvas c(2, 1);
  c.Bmp.Fill(clGreen);
  c.C()->SetBkColor(clBlue);  // the routine sets white and black itself
  TRect painted;
  // The mask decides each pixel: where the mask is white the destination stays, and where it is
  // black the image pixel is taken.
  DrawBitmapExt(c.C(), TRect{0, 0, 2, 1}, image.GetCanvas(), painted, mask.GetCanvas(), nullptr, 0, dbMask,
                TRect{0, 0, 2, 1});
  EXPECT_EQ(c.At(0, 0), clGreen);
  EXPECT_EQ(c.At(1, 0), clRed);
  EXPECT_EQ(c.C()->GetBkColor(), clBlue);
}

TEST(DrawBitmap, ImageAndMaskPair) {
  TBitmap pic, image, mask;
  Picture(pic);
  // The mask comes out monochrome, white where the picture has the transparent colour and black
  // elsewhere, and the image has those pixels blackened.
  MakeImageAndMask(&pic, clLime, &image, &mask);
  EXPECT_TRUE(mask.GetMonochrome());
  EXPECT_EQ(mask.GetPixel(0, 1), clWhite);
  EXPECT_EQ(mask.GetPixel(0, 0), clBlack);
  EXPECT_EQ(image.GetPixel(0, 1), clBlack);
  EXPECT_EQ(image.GetPixel(3, 0), clBlue);
}
