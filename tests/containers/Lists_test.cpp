/*
 * Tests the stored form of bitmap, string and wave lists byte by byte, and checks that bad input
 * leaves a list unchanged. Each list stream starts with an int32 item count; each item then has a
 * flag byte, its optional fields and, when not empty, its payload. A payload is either a 4-byte
 * length and the raw data, or an LZ block stream when compressed. The helpers save a whole list to
 * bytes and add a patterned bitmap item. Later tests cover indexes, the drawing interface, file
 * magics, Assign and the text description.
 */
#include <gtest/gtest.h>

#include "compression/ORVCompress.h"
#include "containers/ORVCont.h"
#include "platform/runtime/Filer.h"
#include "tests/containers/ContainersTestUtil.h"
#include "tests/support/TestEnv.h"

using namespace ctest;

namespace {

// Two overloads are needed because the container and image-list bases are separate types; both
// return what SaveToStream wrote.
QByteArray Saved(TORVCustomContainer& c) {
  TBytesStream s;
  c.SaveToStream(&s);
  return s.Bytes();
}
QByteArray Saved(TORVCustomImageList& c) {
  TBytesStream s;
  c.SaveToStream(&s);
  return s.Bytes();
}

TORVBitmapListItem* AddBitmap(TORVBitmapList& l, int w, int h, int seed = 0) {
  auto* item = l.GetItems(l.Add(nullptr));
  TBitmap b;
  Pattern(b, w, h, seed);
  item->SetBitmap(&b);
  return item;
}

}  // namespace

TEST(BitmapList, EmptyBitmapIsStoredAsItsHeaderAlone) {
  TORVBitmapList l(nullptr);
  l.Add(nullptr);
  l.GetItems(0)->SetPixelFormat(spf8bit);
  // One item, then flag 0x40 from spf8bit, and nothing more: an empty bitmap has no length or
  // data.
  EXPECT_EQ(Saved(l), QByteArray::fromHex("01000000" "40"));
  TORVBitmapList back(nullptr);
  TBytesStream s(Saved(l));
  back.LoadFromStream(&s);
  ASSERT_EQ(back.GetCount(), 1);
  EXPECT_TRUE(back.GetItems(0)->GetEmpty());
  EXPECT_EQ(back.GetItems(0)->GetPixelFormat(), spf8bit);
}

TEST(BitmapList, PixelFormatsChooseTheStoredBmpDepth) {
  struct Case {
    TORVSavePixelFormat Format;
    uint8_t Flag;
    int Bits;
    int TableBytes;
  };
  // Worked sizes for 5x3: each row is padded to 4 bytes, so 1 bit gives 4, 4 bits give 4, 8 bits
  // give 8 and 24 bits give 16. The colour table holds 2, 16 or 256 entries of 4 bytes. spf16bit
  // and spfDefault are both stored as 24-bit with no table.
  for (const Case& k : {Case{spfMono, 0x10, 1, 8}, Case{spf4bit, 0x20, 4, 64}, Case{spf8bit, 0x40, 8, 1024},
                        Case{spf16bit, 0x80, 24, 0}, Case{spfDefault, 0x00, 24, 0}}) {
    TORVBitmapList l(nullptr);
    TORVBitmapListItem* item = AddBitmap(l, 5, 3);
    item->SetPixelFormat(k.Format);
    const QByteArray b = Saved(l);
    // Bit 0x08 marks a stored bitmap and is added to the format flag.
    EXPECT_EQ(static_cast<uint8_t>(b[4]), k.Flag | 0x08) << k.Bits;
    const int32_t len = Int32At(b, 5);
    const QByteArray bmp = b.mid(9);
    ASSERT_EQ(bmp.size(), len);
    EXPECT_EQ(bmp.left(2), QByteArray("BM"));
    EXPECT_EQ(Int16At(bmp, 28), k.Bits) << k.Bits;
    // BMP offset 10 is where pixels start: the 14-byte file header plus the 40-byte info header
    // plus the table. Offset 34 holds the pixel byte count.
    EXPECT_EQ(Int32At(bmp, 10), 14 + 40 + k.TableBytes) << k.Bits;
    const int row = ((5 * k.Bits + 31) / 32) * 4;
    EXPECT_EQ(Int32At(bmp, 34), 3 * row) << k.Bits;
    EXPECT_EQ(len, 14 + 40 + k.TableBytes + 3 * row) << k.Bits;

    TORVBitmapList back(nullptr);
    TBytesStream s(b);
    back.LoadFromStream(&s);
    EXPECT_EQ(back.GetItems(0)->GetPixelFormat(), k.Format);
    EXPECT_EQ(back.GetItems(0)->GetBitmap()->GetWidth(), 5);
    // Only depths of 8 bits or more are compared pixel for pixel.
    if (k.Bits >= 8) {
      EXPECT_TRUE(SamePixels(*back.GetItems(0)->GetBitmap(), *item->GetBitmap())) << k.Bits;
    }
  }
}

TEST(BitmapList, CompressedPayloadIsABlockStream) {
  TORVBitmapList l(nullptr);
  TORVBitmapListItem* item = AddBitmap(l, 16, 16);
  item->SetCompressed(true);
  item->SetDescription(QStringLiteral("pic"));
  item->SetIdent(3);
  const QByteArray b = Saved(l);
  EXPECT_EQ(static_cast<uint8_t>(b[4]), 0x01 | 0x02 | 0x04 | 0x08);
  // The block stream starts after the count, the flag, a length byte and the three letters of
  // "pic", and the 4-byte ident.
  const qsizetype payload = 4 + 1 + 1 + 3 + 4;
  TBytesStream in(b.mid(payload));
  TMemoryStream out;
  DecompressStream(&in, &out, cmLZ);
  // Unpacked, the payload is as long as the bitmap's own saved bytes.
  EXPECT_EQ(out.GetSize(), item->GetBitmap()->SaveToBytes().size());
  TORVBitmapList back(nullptr);
  TBytesStream s(b);
  back.LoadFromStream(&s);
  EXPECT_TRUE(SamePixels(*back.GetItems(0)->GetBitmap(), *item->GetBitmap()));
  EXPECT_EQ(back.GetItems(0)->GetIdent(), 3);
}

TEST(BitmapList, PayloadThatIsNoBitmapLeavesTheListAlone) {
  TORVBitmapList l(nullptr);
  AddBitmap(l, 4, 4);
  QByteArray b = Saved(l);
  TORVBitmapList target(nullptr);
  AddBitmap(target, 2, 2);
  // The three bad forms are a payload 3 bytes short, "XX" in place of the BMP signature at offset
  // 9, and a stream cut inside the length.
  for (QByteArray bad : {b.left(b.size() - 3), QByteArray(b).replace(9, 2, "XX"), b.left(10)}) {
    TBytesStream s(bad);
    EXPECT_THROW(target.LoadFromStream(&s), Exception);
    ASSERT_EQ(target.GetCount(), 1);
    // The target keeps its 2x2 bitmap after each failed load.
    EXPECT_EQ(target.GetItems(0)->GetBitmap()->GetWidth(), 2);
  }
}

TEST(BitmapList, IndexSourceAndDrawingInterface) {
  TORVBitmapList l(nullptr);
  AddBitmap(l, 6, 4);
  AddBitmap(l, 3, 2);
  l.Add(nullptr);
  l.SetIndex(1);
  EXPECT_EQ(l.GetCurrentItem()->GetWidth(), 3);
  try {
    // An out-of-range index throws with the index in the message and leaves index 1 current.
    l.SetIndex(3);
    FAIL();
  } catch (const EInvalidGraphicOperation& e) {
    EXPECT_EQ(e.Message(), QStringLiteral("List index out of bounds (3)"));
  }
  EXPECT_EQ(l.GetIndex(), 1);
  EXPECT_EQ(l.Dimensions(0, 0), 6);
  EXPECT_EQ(l.Dimensions(0, 1), 4);
  // Selector 2 and the missing item 7 both give 0.
  EXPECT_EQ(l.Dimensions(0, 2), 0);
  EXPECT_EQ(l.Dimensions(7, 0), 0);
  EXPECT_EQ(l.ItemCount(0), 1);
  // A bitmap item has one cell, an empty item 0; unlike the image list, a missing item also gives
  // 0.
  EXPECT_EQ(l.ItemCount(2), 0);
  EXPECT_EQ(l.ItemCount(9), 0);
  EXPECT_TRUE(l.IsValidItem(1, 0));
  EXPECT_FALSE(l.IsValidItem(2, 0));
  // The cell index is ignored: the rect is the whole 3x2 bitmap.
  EXPECT_EQ(l.ItemRect(1, 5), (TRect{0, 0, 3, 2}));
  EXPECT_FALSE(l.Masked(0));
  EXPECT_EQ(l.TransparentColor(9, 0), 0xFFFFFF);
  EXPECT_EQ(l.GetColorAtPoint(TPoint{0, 0}, 9, 0), 0xFFFFFF);
  EXPECT_EQ(l.GetColorAtPoint(TPoint{1, 0}, 0, 0), l.GetItems(0)->GetBitmap()->GetPixel(1, 0));
  // ItemRect throws for a missing item, while the other queries above fall back to defaults.
  EXPECT_THROW(l.ItemRect(9, 0), EListError);
  TBitmap copy;
  l.GetBitmapItem(0, 0, &copy);
  EXPECT_TRUE(SamePixels(copy, *l.GetItems(0)->GetBitmap()));

  int changes = 0;
  l.SetOnChange([&](TObject*) { ++changes; });
  // Switching the source to sdFile fires one change and empties the bitmaps.
  l.SetSource(sdFile);
  EXPECT_EQ(changes, 1);
  EXPECT_TRUE(l.GetItems(0)->GetEmpty());
  EXPECT_TRUE(l.GetItems(1)->GetEmpty());
  EXPECT_EQ(l.getORVPackage(), pi_ORV_RTLX);
}

TEST(BitmapList, FilesCarryTheBitmapMagicAndOtherKindsAreRefused) {
  const QString dir = TestEnv::NewDir();
  TORVBitmapList l(nullptr);
  AddBitmap(l, 4, 4, 1);
  AddBitmap(l, 2, 2, 2);
  l.SaveToFile(dir + QStringLiteral("/a.bml"));
  // Bitmap-list files carry their own length-prefixed magic, which is how other kinds are told
  // apart below.
  EXPECT_EQ(FileBytes(dir + QStringLiteral("/a.bml")).left(9), QByteArray("\x08ORVBML30"));
  TORVBitmapList back(nullptr);
  back.LoadFromFile(dir + QStringLiteral("/a.bml"));
  ASSERT_EQ(back.GetCount(), 2);
  EXPECT_TRUE(SamePixels(*back.GetItems(1)->GetBitmap(), *l.GetItems(1)->GetBitmap()));

  TORVStringList s(nullptr);
  s.GetItems(s.Add(nullptr))->GetItems()->Add(QStringLiteral("x"));
  s.SaveToFile(dir + QStringLiteral("/s.sll"));
  // A string-list file is refused by both the bitmap and the wave list; the bitmap list keeps its
  // two items.
  EXPECT_THROW(back.LoadFromFile(dir + QStringLiteral("/s.sll")), Exception);
  EXPECT_EQ(back.GetCount(), 2);
  TORVWaveList w(nullptr);
  EXPECT_THROW(w.LoadFromFile(dir + QStringLiteral("/s.sll")), Exception);
}

TEST(BitmapList, AssignAndStoredDescription) {
  TORVBitmapList l(nullptr);
  l.SetName(QStringLiteral("Bitmaps"));
  l.SetDefaultCompressed(true);
  AddBitmap(l, 3, 3)->SetDescription(QStringLiteral("first"));
  TORVBitmapList copy(nullptr);
  copy.Assign(&l);
  EXPECT_TRUE(copy.GetDefaultCompressed());
  ASSERT_EQ(copy.GetCount(), 1);
  // GetItemByName finds the copied item by its description.
  EXPECT_EQ(copy.GetItemByName(QStringLiteral("first")), copy.GetItems(0));
  EXPECT_TRUE(SamePixels(*copy.GetItems(0)->GetBitmap(), *l.GetItems(0)->GetBitmap()));

  RegisterClass<TORVBitmapList>();
  // The low half of DesignInfo is written as Left = 16 and the high half as Top = 32.
  l.SetDesignInfo(0x00200010);
  const QString text = WriteComponentToText(&l);
  EXPECT_TRUE(text.contains(QStringLiteral("Left = 16"))) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("Top = 32")));
  auto read = ReadComponentFromText(text);
  auto* back = dynamic_cast<TORVBitmapList*>(read.get());
  ASSERT_NE(back, nullptr);
  ASSERT_EQ(back->GetCount(), 1);
  EXPECT_EQ(back->GetItems(0)->GetDescription(), QStringLiteral("first"));
  EXPECT_TRUE(SamePixels(*back->GetItems(0)->GetBitmap(), *l.GetItems(0)->GetBitmap()));
  EXPECT_EQ(back->GetDesignInfo(), 0x00200010);
}

TEST(StringList, TextPayloadPlainAndCompressed) {
  TORVStringList l(nullptr);
  auto* a = l.GetItems(l.Add(nullptr));
  a->GetItems()->SetStrings({QStringLiteral("one"), QStringLiteral("zw\u00f6")});
  auto* empty = l.GetItems(l.Add(nullptr));
  empty->SetIdent(2);
  const QByteArray b = Saved(l);
  // Lines are stored as UTF-8, each ending in CRLF, the last one included.
  const QByteArray text = QByteArray("one\r\nzw\xc3\xb6\r\n");
  QByteArray expected = QByteArray::fromHex("02000000" "08");
  Put32(expected, static_cast<uint32_t>(text.size()));
  // The empty second item stores only flag 0x04 and its int32 ident, 2.
  expected += text + QByteArray::fromHex("04" "02000000");
  EXPECT_EQ(b, expected);

  a->SetCompressed(true);
  const QByteArray packed = Saved(l);
  // Compression adds bit 0x01, and the block stream follows the flag with no length in front.
  EXPECT_EQ(static_cast<uint8_t>(packed[4]), 0x09);
  TBytesStream in(packed.mid(5));
  TMemoryStream out;
  DecompressStream(&in, &out, cmLZ);
  EXPECT_EQ(QByteArray(static_cast<const char*>(out.Memory()), static_cast<int>(out.GetSize())), text);

  for (const QByteArray& form : {b, packed}) {
    TORVStringList back(nullptr);
    TBytesStream s(form);
    back.LoadFromStream(&s);
    ASSERT_EQ(back.GetCount(), 2);
    EXPECT_EQ(back.GetItems(0)->GetItems()->ToStringList(), a->GetItems()->ToStringList());
    EXPECT_TRUE(back.GetItems(1)->GetEmpty());
    EXPECT_EQ(back.GetItems(1)->GetIdent(), 2);
  }
}

TEST(WaveList, EmptyWaveIsHeaderOnlySoTheNextItemReadsRight) {
  TORVWaveList l(nullptr);
  l.Add(nullptr);
  auto* second = l.GetItems(l.Add(nullptr));
  TBytesStream ws(Wave(1, 11025, 8, 20));
  second->GetWave()->LoadFromStream(&ws);
  second->SetDescription(QStringLiteral("beep"));
  const QByteArray b = Saved(l);
  // The empty first item is the single byte 0x00, so the second item's flag is read at offset 5.
  EXPECT_EQ(b.mid(4, 1), QByteArray::fromHex("00"));
  EXPECT_EQ(static_cast<uint8_t>(b[5]), 0x0A);
  for (bool compressed : {false, true}) {
    second->SetCompressed(compressed);
    TORVWaveList back(nullptr);
    TBytesStream s(Saved(l));
    back.LoadFromStream(&s);
    ASSERT_EQ(back.GetCount(), 2);
    EXPECT_TRUE(back.GetItems(0)->GetEmpty());
    EXPECT_EQ(back.GetItemByName(QStringLiteral("beep")), back.GetItems(1));
    EXPECT_EQ(back.GetItems(1)->GetWave()->GetSampleRate(), 11025);
    EXPECT_EQ(back.GetItems(1)->GetWave()->GetSize(), second->GetWave()->GetSize());
  }
  // Wave data that is no RIFF inside a list: the list stays as it was.
  QByteArray bad = Saved(l);
  // Changing the RIFF signature makes the wave invalid; the load throws EORVInvalidWave, and the
  // target keeps its one item.
  bad.replace(bad.indexOf("RIFF"), 4, "RIFX");
  TORVWaveList target(nullptr);
  target.Add(nullptr);
  TBytesStream s(bad);
  EXPECT_THROW(target.LoadFromStream(&s), EORVInvalidWave);
  EXPECT_EQ(target.GetCount(), 1);
}

TEST(StringList, StoredDescriptionsOfStringAndWaveLists) {
  RegisterContainerClasses();
  TORVStringList strings(nullptr);
  strings.SetName(QStringLiteral("Strings"));
  auto* s = strings.GetItems(strings.Add(nullptr));
  s->GetItems()->SetStrings({QStringLiteral("a"), QStringLiteral("b")});
  s->SetDescription(QStringLiteral("ab"));
  auto read = ReadComponentFromText(WriteComponentToText(&strings));
  auto* sb = dynamic_cast<TORVStringList*>(read.get());
  ASSERT_NE(sb, nullptr);
  ASSERT_EQ(sb->GetCount(), 1);
  EXPECT_EQ(sb->GetItemByName(QStringLiteral("ab"))->GetItems()->ToStringList(), (QStringList{"a", "b"}));

  TORVWaveList waves(nullptr);
  waves.SetName(QStringLiteral("Waves"));
  auto* w = waves.GetItems(waves.Add(nullptr));
  TBytesStream ws(Wave(2, 16000, 16, 12));
  w->GetWave()->LoadFromStream(&ws);
  w->SetCompressed(true);
  auto readWaves = ReadComponentFromText(WriteComponentToText(&waves));
  auto* wb = dynamic_cast<TORVWaveList*>(readWaves.get());
  ASSERT_NE(wb, nullptr);
  ASSERT_EQ(wb->GetCount(), 1);
  EXPECT_TRUE(wb->GetItems(0)->GetCompressed());
  EXPECT_EQ(wb->GetItems(0)->GetWave()->GetSampleRate(), 16000);
  EXPECT_EQ(wb->GetItems(0)->GetWave()->GetSize(), w->GetWave()->GetSize());
}

TEST(BitmapList, PayloadRulesForMonochromeAndEmptyBitmaps) {
  TBitmap mono;
  mono.SetSize(9, 2);
  mono.SetMonochrome(true);
  mono.SetPixel(3, 1, clBlack);
  // Compressed, a monochrome bitmap is stored with one bit whatever the pixel format.
  for (bool compressed : {false, true}) {
    TBytesStream s;
    // Writes the monochrome bitmap with a pixel-format argument of 256, once plain and once
    // compressed.
    WriteBitmapPayload(&s, &mono, 256, compressed);
    s.SetPosition(0);
    QByteArray bmp;
    if (compressed) {
      TMemoryStream out;
      DecompressStream(&s, &out, cmLZ);
      bmp = QByteArray(static_cast<const char*>(out.Memory()), static_cast<int>(out.GetSize()));
    } else {
      // A plain payload begins with its 4-byte length, so the BMP starts at 4; a compressed one
      // starts at 0.
      bmp = s.Bytes().mid(4);
    }
    // Plain storage follows the requested 8 bits, while compressed storage keeps the monochrome
    // bitmap at 1 bit.
    EXPECT_EQ(Int16At(bmp, 28), compressed ? 1 : 8);
    TBitmap back;
    s.SetPosition(0);
    ReadBitmapPayload(&s, &back, compressed);
    EXPECT_EQ(back.GetPixel(3, 1), clBlack);
    EXPECT_EQ(back.GetPixel(4, 1), clWhite);
  }
  TBitmap empty;
  try {
    // A bitmap with no size cannot become a DIB file, and the error message says so.
    DIBFileFromBitmap(&empty, 16);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), QStringLiteral("Bitmap image is not valid"));
  }
}
