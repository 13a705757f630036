/*
 * Tests image-list items, image lists and the shared container by their outward behaviour. An item
 * keeps its cells side by side in one horizontal strip bitmap, plus a monochrome mask strip of the
 * same width when masked. The strip grows by AllocBy cells at a time and is capped at a width
 * limit. The helpers build one-colour pictures, fill an item from kCells and read each cell's
 * top-left colour, so most checks compare cell order as colour vectors. Later tests cover drawing
 * styles, the stored byte layout, single-item files, cutting a bitmap file into cells, rejected
 * streams, the list drawing interface and the container's change forwarding.
 */
#include <gtest/gtest.h>

#include "containers/ORVCont.h"
#include "platform/runtime/Filer.h"
#include "tests/containers/ContainersTestUtil.h"
#include "tests/support/TestEnv.h"

using namespace ctest;

namespace {

// A w x h picture of one colour.
std::unique_ptr<TBitmap> Solid(TColor c, int w = 16, int h = 16) {
  // The 16x16 default matches a fresh item's cell size, so Solid(c) can be added without a size
  // error.
  auto b = std::make_unique<TBitmap>();
  b->SetSize(w, h);
  b->Fill(c);
  return b;
}

// The colour of each cell, read at its top-left pixel.
std::vector<TColor> Cells(TORVImageListItem& item) {
  std::vector<TColor> out;
  // Pixel (0,0) of cell i; for a masked cell whose corner is transparent this reads black, not the
  // picture colour.
  for (int i = 0; i < item.GetCount(); ++i) out.push_back(item.GetColorAtPoint(TPoint{0, 0}, i));
  return out;
}

// Five colours, so Fill accepts n from 0 to 5; each Fill starts again at clRed.
const TColor kCells[] = {clRed, clLime, clBlue, clYellow, clAqua};

void Fill(TORVImageListItem& item, int n) {
  for (int i = 0; i < n; ++i) item.Add(Solid(kCells[i]).get(), nullptr);
}

// Counts pixels exactly equal to c; the comparison adds 0 or 1 per pixel.
int CountColour(const TBitmap& b, TColor c) {
  int n = 0;
  for (int y = 0; y < b.GetHeight(); ++y)
    for (int x = 0; x < b.GetWidth(); ++x) n += b.GetPixel(x, y) == c;
  return n;
}

}  // namespace

// Worked growth: the first Add makes room for AllocBy 4 cells, so the strip is 4 * 16 = 64 wide
// with 16 pixels used. The fifth cell overflows the block and adds another 4 cells, giving 128.
// Cell i starts at X = i * 16.
TEST(ImageItem, StripsGrowByAllocByCells) {
  TORVImageListItem item(nullptr);
  EXPECT_EQ(item.GetWidth(), 16);
  EXPECT_EQ(item.GetHeight(), 16);
  EXPECT_EQ(item.GetAllocBy(), 4);
  EXPECT_EQ(item.GetCount(), 0);
  EXPECT_EQ(item.Add(Solid(clRed).get(), nullptr), 0);
  EXPECT_EQ(item.GetImageBitmap()->GetWidth(), 64);
  EXPECT_EQ(item.GetUsed(), 16);
  Fill(item, 4);
  EXPECT_EQ(item.GetCount(), 5);
  EXPECT_EQ(item.GetImageBitmap()->GetWidth(), 128);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(item.GetInfo()[static_cast<size_t>(i)].X, i * 16);
}

// Checks which pictures Add accepts and rejects, that null images add nothing, that an empty cell
// is allowed, and that CreateSize rejects non-positive sizes.
TEST(ImageItem, PictureChecks) {
  TORVImageListItem item(nullptr);
  auto wide = Solid(clRed, 32, 16);
  wide->GetCanvas()->GetBrush()->SetColor(clBlue);
  wide->GetCanvas()->FillRect(TRect{16, 0, 32, 16});
  // A picture twice the cell width is accepted as one cell; pixel (15,15) reads red, so the cell
  // shows the picture's left 16 columns.
  EXPECT_EQ(item.Add(wide.get(), nullptr), 0);
  EXPECT_EQ(item.GetCount(), 1);
  EXPECT_EQ(item.GetColorAtPoint(TPoint{15, 15}, 0), clRed);
  // Height 17, width 20 and width 0 are each refused with "Invalid image size", and nothing is
  // added.
  for (auto [w, h] : {std::pair{16, 17}, std::pair{20, 16}, std::pair{0, 16}}) {
    try {
      item.Add(Solid(clRed, w, h).get(), nullptr);
      ADD_FAILURE() << w << "x" << h;
    } catch (const EInvalidGraphicOperation& e) {
      EXPECT_EQ(e.Message(), QStringLiteral("Invalid image size"));
    }
  }
  EXPECT_EQ(item.Add(nullptr, Solid(clWhite).get()), -1);  // a mask without an image
  EXPECT_EQ(item.AddMasked(nullptr, clRed), -1);
  // Insert and Replace with no image leave the count at 1, unlike Add(nullptr, nullptr) below,
  // which appends an empty cell.
  item.Insert(0, nullptr, nullptr);
  item.Replace(0, nullptr, nullptr);
  EXPECT_EQ(item.GetCount(), 1);
  EXPECT_EQ(item.Add(nullptr, nullptr), 1);  // an empty cell
  EXPECT_THROW(TORVImageListItem::CreateSize(0, 16), EInvalidGraphicOperation);
  EXPECT_THROW(TORVImageListItem::CreateSize(16, -1), EInvalidGraphicOperation);
  auto sized = TORVImageListItem::CreateSize(8, 4);
  EXPECT_EQ(sized->GetWidth(), 8);
  // The strip height follows the cell height given to CreateSize.
  EXPECT_EQ(sized->GetImageBitmap()->GetHeight(), 4);
}

// Checks the width cap: growth, AddImages and an impossible AllocBy must all be refused with no
// change to the item.
TEST(ImageItem, TheStripNeverPassesItsLimit) {
  TORVImageListItem item(nullptr);
  auto pic = Solid(clRed);
  for (int i = 0; i < 2048; ++i) item.Add(pic.get(), nullptr);
  // 2048 cells of 16 pixels fill the strip to 32768, the largest width it reaches.
  EXPECT_EQ(item.GetImageBitmap()->GetWidth(), 32768);
  try {
    item.Add(pic.get(), nullptr);
    FAIL();
  } catch (const EInvalidGraphicOperation& e) {
    EXPECT_EQ(e.Message(), QStringLiteral("Too many images"));
  }
  // The refused Add leaves count and used width untouched.
  EXPECT_EQ(item.GetCount(), 2048);
  EXPECT_EQ(item.GetUsed(), 2048 * 16);
  TORVImageListItem other(nullptr);
  other.Add(pic.get(), nullptr);
  // Appending one more cell from another item hits the same cap and is refused whole.
  EXPECT_THROW(item.AddImages(&other), EInvalidGraphicOperation);
  EXPECT_EQ(item.GetCount(), 2048);

  // A growth step that could never fit (AllocBy read from a file, say) is refused as well.
  TORVImageListItem greedy(nullptr);
  greedy.SetAllocBy(INT32_MAX);
  // The first Add would need INT32_MAX cells of room; it throws, and the item stays empty.
  EXPECT_THROW(greedy.Add(pic.get(), nullptr), EInvalidGraphicOperation);
  EXPECT_EQ(greedy.GetCount(), 0);
  EXPECT_EQ(greedy.GetUsed(), 0);
}

TEST(ImageItem, InsertDeleteAndMoveKeepCellsInOrder) {
  TORVImageListItem item(nullptr);
  Fill(item, 3);
  // Removing lime shifts blue left into slot 1, at X 16, and the used width drops to 32.
  item.Delete(1);
  EXPECT_EQ(Cells(item), (std::vector<TColor>{clRed, clBlue}));
  EXPECT_EQ(item.GetImageRect(1), (TRect{16, 0, 32, 16}));
  EXPECT_EQ(item.GetUsed(), 32);
  item.Delete(2);  // not a cell: nothing
  EXPECT_EQ(item.GetCount(), 2);
  item.Insert(0, Solid(clYellow).get(), nullptr);
  EXPECT_EQ(Cells(item), (std::vector<TColor>{clYellow, clRed, clBlue}));
  item.Insert(7, Solid(clAqua).get(), nullptr);  // past the end: appended
  EXPECT_EQ(Cells(item), (std::vector<TColor>{clYellow, clRed, clBlue, clAqua}));

  TORVImageListItem m(nullptr);
  Fill(m, 3);
  int changes = 0;
  m.SetOnChange([&](TObject*) { ++changes; });
  // Move removes the cell at 0 and reinserts it at 2, so red, lime, blue becomes lime, blue, red,
  // and OnChange fires once for the whole move.
  m.Move(0, 2);
  EXPECT_EQ(Cells(m), (std::vector<TColor>{clLime, clBlue, clRed}));
  EXPECT_EQ(changes, 1);
  m.Move(2, 0);
  EXPECT_EQ(Cells(m), (std::vector<TColor>{clRed, clLime, clBlue}));
  // A source index past the end throws EListError rather than being ignored as Delete is.
  EXPECT_THROW(m.Move(5, 0), EListError);
}

TEST(ImageItem, MasksAndMaskedPairs) {
  TORVImageListItem item(nullptr);
  Fill(item, 2);
  // Turning masking on keeps the existing cells and marks each one as having a mask; the mask
  // strip is monochrome and as wide as the image strip.
  item.SetMasked(true);
  EXPECT_EQ(item.GetCount(), 2);
  for (const TORVImageInfo& i : item.GetInfo()) EXPECT_EQ(i.HasMask, 1);
  EXPECT_TRUE(item.GetImageMaskBitmap()->GetMonochrome());
  EXPECT_EQ(item.GetImageMaskBitmap()->GetWidth(), item.GetImageBitmap()->GetWidth());

  // A picture with a fuchsia border: masked by its colour.
  auto pic = Solid(clFuchsia);
  pic->GetCanvas()->GetBrush()->SetColor(clGreen);
  pic->GetCanvas()->FillRect(TRect{4, 4, 12, 12});
  // Fuchsia pixels become white in the mask, meaning transparent; the green square becomes black,
  // meaning opaque.
  const int i = item.AddMasked(pic.get(), clFuchsia);
  TBitmap mask;
  item.GetMaskBitmap(i, &mask);
  EXPECT_EQ(mask.GetPixel(0, 0), clWhite);
  EXPECT_EQ(mask.GetPixel(5, 5), clBlack);
  EXPECT_EQ(item.GetColorAtPoint(TPoint{0, 0}, i), clBlack);  // transparent pixels are black
  EXPECT_EQ(item.GetColorAtPoint(TPoint{5, 5}, i), clGreen);

  // A cell given no mask is drawn fully opaque.
  item.Replace(0, Solid(clNavy).get(), nullptr);
  EXPECT_EQ(item.GetInfo()[0].HasMask, 0);
  TBitmap canvas;
  canvas.SetSize(16, 16);
  canvas.Fill(clYellow);
  item.SetDrawingStyle(dsTransparent);
  item.Draw(canvas.GetCanvas(), 0, 0, 0);
  EXPECT_EQ(CountColour(canvas, clNavy), 256);
  // Cells that were there before the item became masked stay opaque.
  item.Draw(canvas.GetCanvas(), 0, 0, 1);
  EXPECT_EQ(CountColour(canvas, clLime), 256);
  canvas.Fill(clYellow);
  // The fuchsia border lets yellow show through at (0,0), while the green centre is painted.
  item.Draw(canvas.GetCanvas(), 0, 0, i);
  EXPECT_EQ(canvas.GetPixel(0, 0), clYellow);
  EXPECT_EQ(canvas.GetPixel(5, 5), clGreen);
  // Drawing leaves the canvas copy mode at SRCCOPY.
  EXPECT_EQ(canvas.GetCanvas()->GetCopyMode(), SRCCOPY);

  // Turning masking off empties the mask strip to width 0 and clears HasMask on every cell.
  item.SetMasked(false);
  EXPECT_EQ(item.GetImageMaskBitmap()->GetWidth(), 0);
  for (const TORVImageInfo& info : item.GetInfo()) EXPECT_EQ(info.HasMask, 0);
}

// Checks each drawing style on one masked cell, then the dsSelected checkerboard and the itMask
// image type.
TEST(ImageItem, DrawingStylesAndBlend) {
  auto pic = Solid(clFuchsia, 4, 4);
  // Only cell pixel (1,1) is opaque once fuchsia is masked out; the other 15 are transparent.
  pic->SetPixel(1, 1, clRed);
  struct Case {
    const char* Name;
    TORVDrawingStyle Style;
    TColor BK;
    TColor Blend;
    int Blended;      // pixels of the blend colour
    TColor Corner;    // pixel (0, 0): transparent in the cell
  };
  // Each case draws the cell at (1,1) on a 6x6 yellow canvas, so canvas (1,1) is the cell's
  // transparent corner and canvas (2,2) is its red pixel. The transparent styles and dsNormal
  // without a background leave yellow there; a silver background fills it. dsSelected with a blend
  // colour gives 8 blue pixels of the 16; dsFocus gives 12, covering the corner too.
  const std::vector<Case> cases = {
      {"transparent", dsTransparent, clNone, clNone, 0, clYellow},
      {"normal, no background", dsNormal, clNone, clNone, 0, clYellow},
      {"normal on a background", dsNormal, clSilver, clNone, 0, clSilver},
      {"selected", dsSelected, clSilver, clBlue, 8, clSilver},
      {"focus", dsFocus, clSilver, clBlue, 12, clBlue},
      {"selected without blend colour", dsSelected, clSilver, clNone, 0, clSilver},
  };
  for (const Case& k : cases) {
    TORVImageListItem item(nullptr);
    item.SetWidth(4);
    item.SetHeight(4);
    item.SetMasked(true);
    item.AddMasked(pic.get(), clFuchsia);
    item.SetDrawingStyle(k.Style);
    item.SetBKColor(k.BK);
    item.SetBlendColor(k.Blend);
    TBitmap canvas;
    canvas.SetSize(6, 6);
    canvas.Fill(clYellow);
    item.Draw(canvas.GetCanvas(), 1, 1, 0);
    EXPECT_EQ(CountColour(canvas, clBlue), k.Blended) << k.Name;
    EXPECT_EQ(canvas.GetPixel(1, 1), k.Corner) << k.Name;
    // Canvas (0,0) lies outside the cell and must stay yellow in every style.
    EXPECT_EQ(canvas.GetPixel(0, 0), clYellow) << k.Name;
    // Only unblended cases check that the opaque pixel stays red, since a blend colour may paint
    // over it.
    if (k.Blend == clNone) {
      EXPECT_EQ(canvas.GetPixel(2, 2), clRed) << k.Name;
    }
  }
  // The checkerboard of dsSelected: exactly one of x and y odd.
  TORVImageListItem item(nullptr);
  item.SetWidth(4);
  item.SetHeight(4);
  item.SetMasked(true);
  item.AddMasked(pic.get(), clFuchsia);
  item.SetDrawingStyle(dsSelected);
  item.SetBlendColor(clBlue);
  TBitmap canvas;
  canvas.SetSize(4, 4);
  item.Draw(canvas.GetCanvas(), 0, 0, 0);
  // Worked pattern: (1,0) and (0,1) have exactly one odd coordinate and get blue, while (0,0) and
  // (1,1) do not; that is 8 of the 16 cells, matching the count in the table.
  EXPECT_EQ(canvas.GetPixel(1, 0), clBlue);
  EXPECT_EQ(canvas.GetPixel(0, 1), clBlue);
  EXPECT_NE(canvas.GetPixel(1, 1), clBlue);
  EXPECT_NE(canvas.GetPixel(0, 0), clBlue);
  // itMask draws the mask cell itself.
  item.SetImageType(itMask);
  item.Draw(canvas.GetCanvas(), 0, 0, 0);
  EXPECT_EQ(canvas.GetPixel(0, 0), clWhite);
  // The mask is white at the transparent corner and black at the opaque red pixel.
  EXPECT_EQ(canvas.GetPixel(1, 1), clBlack);
}

TEST(ImageItem, DrawExtAndClipDraw) {
  TORVImageListItem item(nullptr);
  item.SetWidth(2);
  item.SetHeight(2);
  auto pic = Solid(clRed, 2, 2);
  pic->SetPixel(0, 1, clLime);  // the corner colour of an unmasked cell is transparent
  item.Add(Solid(clBlue, 2, 2).get(), nullptr);
  item.Add(pic.get(), nullptr);
  TBitmap canvas;
  canvas.SetSize(6, 6);
  canvas.Fill(clYellow);
  // Stretching doubles the 2x2 cell to 4x4, and DrawExt returns the painted rectangle. The lime
  // pixel at cell (0,1) covers canvas rows 2 and 3 of columns 0 and 1. It is transparent in an
  // unmasked cell, so (0,3) stays yellow while (3,3) is red.
  const TRect painted = item.DrawExt(canvas.GetCanvas(), TRect{0, 0, 4, 4}, dbStretch | dbTransparent, 1);
  EXPECT_EQ(painted, (TRect{0, 0, 4, 4}));
  EXPECT_EQ(canvas.GetPixel(0, 0), clRed);
  EXPECT_EQ(canvas.GetPixel(0, 3), clYellow);
  EXPECT_EQ(canvas.GetPixel(3, 3), clRed);

  item.SetMasked(true);
  // Masking on lime makes the same pixel transparent through the mask instead of the corner rule.
  item.ReplaceMasked(1, pic.get(), clLime);
  canvas.Fill(clYellow);
  // Worked tiling: with 2x2 tiles aligned to the rect origin, canvas (2,1) and (2,3) both land on
  // cell pixel (0,1), the masked lime. Canvas (1,1) and (2,2) land on red pixels.
  item.ClipDraw(canvas.GetCanvas(), TRect{0, 0, 6, 6}, dbTile | dbClip, (1 << 16) | 1, clNone, 1);
  EXPECT_EQ(canvas.GetPixel(0, 0), clYellow);  // outside the moved clip
  EXPECT_EQ(canvas.GetPixel(1, 1), clRed);
  EXPECT_EQ(canvas.GetPixel(2, 1), clYellow);  // the cell's transparent corner, tiled
  EXPECT_EQ(canvas.GetPixel(2, 2), clRed);
  EXPECT_EQ(canvas.GetPixel(2, 3), clYellow);
}

TEST(ImageItem, AddImagesAndInsertImages) {
  TORVImageListItem a(nullptr), b(nullptr);
  Fill(a, 2);
  b.Add(Solid(clBlue).get(), nullptr);
  b.Add(Solid(clYellow).get(), nullptr);
  // Appending b's two cells after a's puts the last one at X 3 * 16 = 48.
  a.AddImages(&b);
  EXPECT_EQ(Cells(a), (std::vector<TColor>{clRed, clLime, clBlue, clYellow}));
  EXPECT_EQ(a.GetInfo()[3].X, 48);
  // b's cells go in before index 1, pushing lime after them; six cells give a used width of 96.
  a.InsertImages(1, &b);
  EXPECT_EQ(Cells(a), (std::vector<TColor>{clRed, clBlue, clYellow, clLime, clBlue, clYellow}));
  EXPECT_EQ(a.GetUsed(), 6 * 16);
  TORVImageListItem empty(nullptr);
  a.AddImages(&empty);
  EXPECT_EQ(a.GetCount(), 6);
  auto other = TORVImageListItem::CreateSize(8, 16);
  other->Add(nullptr, nullptr);
  // A source whose cells are 8 wide cannot join 16-wide cells; both append and insert throw.
  EXPECT_THROW(a.AddImages(other.get()), EInvalidGraphicOperation);
  EXPECT_THROW(a.InsertImages(0, other.get()), EInvalidGraphicOperation);

  // Into a masked item from an unmasked one: masks from each cell's corner colour.
  TORVImageListItem masked(nullptr);
  masked.SetMasked(true);
  auto framed = Solid(clFuchsia);
  framed->SetPixel(3, 3, clRed);
  TORVImageListItem src(nullptr);
  src.Add(framed.get(), nullptr);
  // An unmasked source gets masks from each cell's corner colour, here fuchsia: white at (0,0),
  // black at the red pixel (3,3).
  masked.InsertImages(0, &src);
  TBitmap mask;
  masked.GetMaskBitmap(0, &mask);
  EXPECT_EQ(mask.GetPixel(0, 0), clWhite);
  EXPECT_EQ(mask.GetPixel(3, 3), clBlack);

  TORVImageListItem copy(nullptr);
  a.SetDescription(QStringLiteral("six"));
  a.SetBlendColor(clRed);
  // Assign copies the cells together with description and blend colour.
  copy.Assign(&a);
  EXPECT_EQ(Cells(copy), Cells(a));
  EXPECT_EQ(copy.GetDescription(), QStringLiteral("six"));
  EXPECT_EQ(copy.GetBlendColor(), clRed);
}

// Checks the stored form read field by field: strip sizes, pixel formats and the cut-down strip
// width, then a read back that restores the cells and still grows by AllocBy.
TEST(ImageItem, StoredFormCutsSpareCells) {
  TORVImageListItem item(nullptr);
  Fill(item, 3);
  item.SetMasked(true);
  item.SetPixelFormat(spf8bit);
  // Three cells sit in one AllocBy block of 4 cells, so the live strip is 64 wide before writing.
  ASSERT_EQ(item.GetImageBitmap()->GetWidth(), 64);
  TBytesStream s;
  item.WriteData(&s);
  const QByteArray b = s.Bytes();
  // 0x40 is the same flag that spf8bit gives in the bitmap-list tests.
  EXPECT_EQ(static_cast<uint8_t>(b[0]), 0x40);
  EXPECT_EQ(Int32At(b, 1), 16);  // Height
  EXPECT_EQ(Int32At(b, 5), 16);  // Width
  EXPECT_EQ(Int32At(b, 9), 4);   // AllocBy
  EXPECT_EQ(static_cast<uint8_t>(b[13]), 1);
  EXPECT_EQ(Int32At(b, 14), 3);
  // The image strip is a BMP file whose byte length is the int32 at 18 and which starts at 22; BMP
  // width sits at offset 18 and bit depth at offset 28.
  const QByteArray bmp = b.mid(22, Int32At(b, 18));
  // Only the used 3 * 16 = 48 columns are written, not the 64-wide strip.
  EXPECT_EQ(Int32At(bmp, 18), 48);  // the image strip: three cells exactly
  EXPECT_EQ(Int16At(bmp, 28), 8);
  // The mask BMP follows after its own 4-byte length, stored at 1 bit per pixel.
  const QByteArray mask = b.mid(22 + bmp.size() + 4);
  EXPECT_EQ(Int16At(mask, 28), 1);

  TORVImageListItem back(nullptr);
  s.SetPosition(0);
  back.ReadData(&s);
  EXPECT_EQ(back.GetCount(), 3);
  EXPECT_TRUE(back.GetMasked());
  EXPECT_EQ(back.GetPixelFormat(), spf8bit);
  EXPECT_EQ(Cells(back), Cells(item));
  back.Add(Solid(clAqua).get(), nullptr);
  // The read strip is exactly 48 wide, so one more cell adds a full AllocBy block: 48 + 4 * 16 =
  // 112.
  EXPECT_EQ(back.GetImageBitmap()->GetWidth(), 48 + 64);
}

TEST(ImageItem, OneItemFiles) {
  const QString dir = TestEnv::NewDir();
  TORVImageListItem item(nullptr);
  Fill(item, 2);
  item.SetCompressed(true);
  item.SetDescription(QStringLiteral("two"));
  item.SaveToFile(dir + QStringLiteral("/one.iml"));
  const QByteArray f = FileBytes(dir + QStringLiteral("/one.iml"));
  // A file starts with a length-prefixed magic string, 8 bytes of text after the byte 8, then an
  // int32 item count of 1.
  EXPECT_EQ(f.left(9), QByteArray("\x08ORVIML30"));
  EXPECT_EQ(Int32At(f, 9), 1);
  EXPECT_EQ(Int32At(f, 13), 17);
  EXPECT_EQ(static_cast<uint8_t>(f[17]), 0x03);

  TORVImageListItem back(nullptr);
  back.LoadFromFile(dir + QStringLiteral("/one.iml"));
  EXPECT_EQ(Cells(back), Cells(item));
  EXPECT_EQ(back.GetDescription(), QStringLiteral("two"));

  // Another magic, and a file cut short: the item keeps its cells.
  TORVBitmapList bl(nullptr);
  bl.SaveToFile(dir + QStringLiteral("/b.bml"));
  // The cut file drops the last 10 bytes, so reading runs short.
  TestEnv::WriteFile(dir + QStringLiteral("/cut.iml"), f.left(f.size() - 10));
  for (const QString& name : {QStringLiteral("/b.bml"), QStringLiteral("/cut.iml")}) {
    // A file with the bitmap-list magic and a truncated file are both refused, and the loaded
    // cells stay as they were.
    EXPECT_THROW(back.LoadFromFile(dir + name), Exception);
    EXPECT_EQ(Cells(back), Cells(item));
  }
}

TEST(ImageItem, LoadFromBitmapCutsThePictureIntoCells) {
  const QString dir = TestEnv::NewDir();
  TBitmap strip;
  strip.SetSize(30, 10);
  strip.Fill(clRed);
  strip.GetCanvas()->GetBrush()->SetColor(clBlue);
  strip.GetCanvas()->FillRect(TRect{10, 0, 20, 10});
  // Bottom-left pixel (0,9) of the first cell is lime and sets that cell's transparent colour.
  strip.SetPixel(0, 9, clLime);
  strip.GetCanvas()->FillRect(TRect{0, 0, 0, 0});
  strip.SaveToFile(dir + QStringLiteral("/strip.bmp"));
  TORVImageListItem item(nullptr);
  Fill(item, 1);
  // 30 pixels in 3 cells gives 10x10 cells: red, blue, red. The item's one earlier cell is
  // replaced, and its description becomes the file name.
  EXPECT_TRUE(item.LoadFromBitmap(dir + QStringLiteral("/strip.bmp"), 3, true));
  EXPECT_EQ(item.GetCount(), 3);
  EXPECT_EQ(item.GetWidth(), 10);
  EXPECT_EQ(item.GetHeight(), 10);
  EXPECT_EQ(item.GetDescription(), QStringLiteral("strip.bmp"));
  EXPECT_EQ(item.GetColorAtPoint(TPoint{1, 1}, 1), clBlue);
  TBitmap mask;
  item.GetMaskBitmap(0, &mask);
  EXPECT_EQ(mask.GetPixel(0, 9), clWhite);  // the bottom-left colour is transparent
  EXPECT_EQ(mask.GetPixel(1, 9), clBlack);

  try {
    // 30 columns do not split into 4 equal cells, so the load throws a plain Exception, not a
    // subclass, and the three cells remain.
    item.LoadFromBitmap(dir + QStringLiteral("/strip.bmp"), 4, false);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(typeid(e), typeid(Exception));
  }
  EXPECT_EQ(item.GetCount(), 3);
}

TEST(ImageItem, BadStreamsAreRefused) {
  TORVImageListItem item(nullptr);
  Fill(item, 2);
  TBytesStream s;
  item.WriteData(&s);
  const QByteArray good = s.Bytes();
  // The corruptions change bytes in the layout checked above: the cell count at 14, the low width
  // byte at 5, the count's top byte at 17 (making it huge), and two truncations.
  QByteArray lyingCount = good;
  lyingCount[14] = 9;  // nine cells in a strip of two
  QByteArray zeroWidth = good;
  zeroWidth[5] = 0;
  QByteArray hugeCount = good;
  hugeCount[17] = 0x7F;
  for (const QByteArray& bad : {good.left(good.size() - 1), lyingCount, zeroWidth, hugeCount, good.left(12)}) {
    TORVImageList list(nullptr);
    // The four bytes in front make a list stream holding one item.
    TBytesStream in(QByteArray::fromHex("01000000") + bad);
    EXPECT_THROW(list.LoadFromStream(&in), Exception);
    // Every bad item leaves the list with no items at all.
    EXPECT_EQ(list.GetCount(), 0);
  }
}

TEST(ImageList, DrawingInterface) {
  TORVImageList l(nullptr);
  TORVImageListItem* item = l.GetItems(l.Add(nullptr));
  item->SetWidth(8);
  item->SetHeight(4);
  item->Add(Solid(clRed, 8, 4).get(), nullptr);
  item->Add(Solid(clBlue, 8, 4).get(), nullptr);
  // Dimensions selects width with 0 and height with 1, and answers 0 for an item that does not
  // exist.
  EXPECT_EQ(l.Dimensions(0, 0), 8);
  EXPECT_EQ(l.Dimensions(0, 1), 4);
  EXPECT_EQ(l.Dimensions(1, 0), 0);
  EXPECT_EQ(l.ItemCount(0), 2);
  // An image list reports -1 cells for a missing item.
  EXPECT_EQ(l.ItemCount(1), -1);
  EXPECT_TRUE(l.IsValidItem(0, 1));
  EXPECT_FALSE(l.IsValidItem(0, 2));
  EXPECT_FALSE(l.IsValidItem(1, 0));
  EXPECT_EQ(l.ItemRect(0, 1), (TRect{8, 0, 16, 4}));
  // A missing item gives 0xFFFFFF; item 0 cell 1 gives its corner colour, blue.
  EXPECT_EQ(l.TransparentColor(5, 0), 0xFFFFFF);
  EXPECT_EQ(l.TransparentColor(0, 1), clBlue);
  EXPECT_EQ(l.GetColorAtPoint(TPoint{0, 0}, 3, 0), 0xFFFFFF);
  EXPECT_EQ(l.Palette(4), nullptr);
  EXPECT_FALSE(l.Masked(0));
  EXPECT_EQ(l.BmpCanvas(0), item->GetImageBitmap()->GetCanvas());
  TBitmap b;
  l.GetBitmapItem(0, 1, &b);
  EXPECT_EQ(b.GetWidth(), 8);
  EXPECT_EQ(b.GetPixel(7, 3), clBlue);
  TBitmap canvas;
  canvas.SetSize(8, 4);
  l.Draw(canvas.GetCanvas(), 0, 0, 0, 1);
  EXPECT_EQ(canvas.GetPixel(3, 3), clBlue);
  // Add makes the new item current.
  EXPECT_EQ(l.GetCurrentItem(), item);

  TORVImageList copy(nullptr);
  l.SetDefaultPixelFormat(spf4bit);
  // Assign copies the default pixel format and the items, and sets the index to 0.
  copy.Assign(&l);
  EXPECT_EQ(copy.GetDefaultPixelFormat(), spf4bit);
  ASSERT_EQ(copy.GetCount(), 1);
  EXPECT_EQ(copy.GetItems(0)->GetCount(), 2);
  EXPECT_EQ(copy.GetIndex(), 0);
}

TEST(ImageList, FileAndStoredDescription) {
  RegisterContainerClasses();
  const QString path = TestEnv::NewDir() + QStringLiteral("/l.iml");
  TORVImageList l(nullptr);
  l.SetName(QStringLiteral("Images"));
  TORVImageListItem* item = l.GetItems(l.Add(nullptr));
  Fill(*item, 3);
  item->SetMasked(true);
  // The list file uses the same magic as a single-item file.
  l.SaveToFile(path);
  EXPECT_EQ(FileBytes(path).left(9), QByteArray("\x08ORVIML30"));
  TORVImageList back(nullptr);
  back.LoadFromFile(path);
  ASSERT_EQ(back.GetCount(), 1);
  EXPECT_EQ(Cells(*back.GetItems(0)), Cells(*item));

  // The text form carries the items too, including the mask setting.
  const QString text = WriteComponentToText(&l);
  auto read = ReadComponentFromText(text);
  auto* fromText = dynamic_cast<TORVImageList*>(read.get());
  ASSERT_NE(fromText, nullptr);
  ASSERT_EQ(fromText->GetCount(), 1);
  EXPECT_TRUE(fromText->GetItems(0)->GetMasked());
  EXPECT_EQ(Cells(*fromText->GetItems(0)), Cells(*item));
}

TEST(Container, OwnsOneListOfEachKindAndForwardsTheirChanges) {
  TORVContainer* global = InitializeContainers();
  ASSERT_NE(global, nullptr);
  // A second call returns the same global container rather than making another.
  EXPECT_EQ(InitializeContainers(), global);
  EXPECT_TRUE(global->GetBitmapList()->Empty());
  EXPECT_TRUE(global->GetImageList()->Empty());

  TORVContainer c(nullptr);
  int changes = 0;
  TORVChangeLink link;
  link.SetOnChange([&](TObject*) { ++changes; });
  // Changes in any owned list reach the registered link: two list adds, then an item description
  // change, give 3.
  c.RegisterChanges(&link);
  c.GetStringList()->Add(nullptr);
  c.GetImageList()->Add(nullptr);
  EXPECT_EQ(changes, 2);
  c.GetStringList()->GetItems(0)->SetDescription(QStringLiteral("x"));
  EXPECT_EQ(changes, 3);

  TORVWaveList waves(nullptr);
  waves.Add(nullptr);
  waves.Add(nullptr);
  // SetWaveList copies the two items into the container's own list instead of keeping the pointer.
  c.SetWaveList(&waves);
  EXPECT_EQ(c.GetWaveList()->GetCount(), 2);
  EXPECT_NE(c.GetWaveList(), &waves);
  EXPECT_EQ(global->GetWaveList()->GetCount(), 0);  // only while the form is being edited
  FinalizeContainers();
  // Finalizing clears the global pointer.
  EXPECT_EQ(ORVContainer, nullptr);
}
