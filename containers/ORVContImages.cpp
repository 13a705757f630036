// Image list items (cells in strips) and the image list.
#include <QFileInfo>
#include <QImage>
#include <algorithm>
#include <exception>

#include "containers/ORVCont.h"
#include "platform/runtime/Filer.h"

namespace {

// Messages for the raises below: kInvalidSize for a picture or item of the wrong size, kTooMany
// when a strip would pass MaxStripWidth, and kBadFormat for a stored form that fails its checks.
const QString kInvalidSize = QStringLiteral("Invalid image size");
const QString kTooMany = QStringLiteral("Too many images");
const QString kBadFormat = QStringLiteral("Invalid stream format");

// The function-local static is initialised once per type T, so RegisterClass<T> runs on the first
// call only, however many lists are constructed.
template <class T>
void RegisterOnce() {
  static const bool done = (RegisterClass<T>(), true);
  (void)done;
}

// One bracket of the item's update counter, closed on every path.
class TItemUpdate {
 public:
  // FExceptions is declared last, so it is set before the constructor body calls BeginUpdate.
  TItemUpdate(TORVListItem* Item, bool Notify) : FItem(Item), FNotify(Notify) { FItem->BeginUpdate(); }
  // The notification is passed to EndUpdate only when no exception newer than those in flight at
  // construction is unwinding, so a bracket left by a raise is closed without notifying.
  ~TItemUpdate() { FItem->EndUpdate(FNotify && std::uncaught_exceptions() == FExceptions); }

 private:
  TORVListItem* FItem;
  bool FNotify;
  int FExceptions = std::uncaught_exceptions();
};

}  // namespace

// ---------------------------------------------------------------------------------------
// TORVImageListItem

TORVImageListItem::TORVImageListItem(TComponent* AOwner)
    : TORVListItem(AOwner), FImage(std::make_unique<TBitmap>()), FMask(std::make_unique<TBitmap>()) {
  // A new item has no cells: both strips are 0 wide and FHeight (16) high, and FUsed is 0.
  FImage->SetSize(0, FHeight);
  FMask->SetSize(0, FHeight);
}

TORVImageListItem::~TORVImageListItem() = default;

// Width and height are set on the fields directly; going through SetWidth or SetHeight would Clear
// and fire Changed.
std::unique_ptr<TORVImageListItem> TORVImageListItem::CreateSize(int32_t AWidth, int32_t AHeight) {
  if (AWidth <= 0 || AHeight <= 0) throw EInvalidGraphicOperation(kInvalidSize);
  auto item = std::make_unique<TORVImageListItem>(nullptr);
  item->FWidth = AWidth;
  item->FHeight = AHeight;
  item->FImage->SetSize(0, AHeight);
  item->FMask->SetSize(0, AHeight);
  return item;
}

// The defaults here match the field initialisers. Streaming these properties calls SetWidth and
// SetHeight, which discard all cells.
const TClassInfo& TORVImageListItem::StaticClassInfo() {
  using C = TORVImageListItem;
  static const TClassInfo info = TClassBuilder<C, TORVListItem>("TORVImageListItem")
                                     .Property("AllocBy", &C::GetAllocBy, &C::SetAllocBy, 4)
                                     .Property("Height", &C::GetHeight, &C::SetHeight, 16)
                                     .Property("Width", &C::GetWidth, &C::SetWidth, 16)
                                     .Property("Masked", &C::GetMasked, &C::SetMasked, false)
                                     .Property("Description", &C::GetDescription, &C::SetDescription, QString());
  return info;
}

// Cells laid out at the old width cannot be read at the new one, so every cell is discarded. Zero,
// negative or unchanged values are ignored without a raise.
void TORVImageListItem::SetWidth(int32_t Value) {
  if (Value == FWidth || Value <= 0) return;
  FWidth = Value;
  Clear();
  Changed();
}

// Follows the same rule as SetWidth: any accepted change discards every cell.
void TORVImageListItem::SetHeight(int32_t Value) {
  if (Value == FHeight || Value <= 0) return;
  FHeight = Value;
  Clear();
  Changed();
}

// Switching off drops the mask strip and leaves an empty bitmap in its place. Switching on makes a
// monochrome mask as wide as the image strip.
void TORVImageListItem::SetMasked(bool Value) {
  if (Value == FMasked) return;
  if (!Value) {
    FMask = std::make_unique<TBitmap>();
  } else {
    // Every cell starts fully opaque: its pixels show as they did unmasked.
    FMask = std::make_unique<TBitmap>();
    FMask->SetSize(FImage->GetWidth(), FHeight);
    FMask->SetMonochrome(true);
    FMask->Fill(clBlack);
  }
  // Each cell record is rebuilt: X becomes i*FWidth, HasMask follows Value, and Flag is reset to
  // 0.
  const size_t n = FInfo.size();
  FInfo.assign(n, TORVImageInfo{});
  for (size_t i = 0; i < n; ++i) {
    FInfo[i].X = static_cast<int16_t>(static_cast<int32_t>(i) * FWidth);
    FInfo[i].HasMask = Value ? 1 : 0;
  }
  FMasked = Value;
  Changed();
}

// A null picture passes. Otherwise the height must equal FHeight and the width must be a positive
// multiple of FWidth. With 16x16 cells, 48x16 passes, while 40x16 and 16x15 raise.
void TORVImageListItem::CheckPicture(TBitmap* Picture) const {
  if (!Picture) return;
  if (Picture->GetHeight() != FHeight || Picture->GetWidth() <= 0 || Picture->GetWidth() % FWidth != 0)
    throw EInvalidGraphicOperation(kInvalidSize);
}

void TORVImageListItem::CheckIndex(int Index) const {
  if (Index < 0 || Index >= GetCount()) throw EListError(QStringLiteral("List index out of bounds (%1)").arg(Index));
}

// Reserves one cell at the end of the strips. The sums use 64 bits so they cannot overflow. An
// AllocBy below 1 counts as 1. Example: FWidth 16, AllocBy 4, strip 64 wide, FUsed 64 gives used
// 80, so the strip grows to 128 and FUsed becomes 80. The new record's HasMask is 0 until Replace
// sets it. The raise happens before anything changes, and it comes when either the grown width or
// the used width passes 32768.
void TORVImageListItem::AppendCell() {
  const int64_t used = static_cast<int64_t>(FUsed) + FWidth;
  if (FImage->GetWidth() < used) {
    const int64_t grown = FImage->GetWidth() + static_cast<int64_t>(std::max(FAllocBy, 1)) * FWidth;
    if (grown > MaxStripWidth || used > MaxStripWidth) throw EInvalidGraphicOperation(kTooMany);
    FImage->SetSize(static_cast<int32_t>(grown), FHeight);
    if (FMasked) {
      FMask->SetSize(static_cast<int32_t>(grown), FHeight);
      FMask->SetMonochrome(true);
    }
  }
  // A mask strip read from a stored form may be narrower than the image strip.
  if (FMasked && FMask->GetWidth() < FImage->GetWidth()) {
    FMask->SetSize(FImage->GetWidth(), FHeight);
    FMask->SetMonochrome(true);
  }
  FUsed = static_cast<int32_t>(used);
  TORVImageInfo info;
  info.X = static_cast<int16_t>(GetCount() * FWidth);
  FInfo.push_back(info);
}

// Cells are kept packed, so cell i sits at i*FWidth. Because a cell's offset stays below
// MaxStripWidth, X fits its int16.
void TORVImageListItem::RenumberCells() {
  for (size_t i = 0; i < FInfo.size(); ++i) FInfo[i].X = static_cast<int16_t>(static_cast<int32_t>(i) * FWidth);
}

// Moves a run of pixels inside one strip. Insert uses it to shift cells right and Delete to shift
// them left. A width of 0 or less does nothing, which happens when the run starts at the end.
void TORVImageListItem::CopyCells(TBitmap* Strip, int32_t FromX, int32_t ToX, int32_t Width) {
  if (Width <= 0) return;
  Strip->GetCanvas()->BitBlt(TRect{ToX, 0, ToX + Width, FHeight}, Strip->GetCanvas(), TRect{FromX, 0, FromX + Width, FHeight},
                             SRCCOPY);
}

// With both pictures null, a blank cell is appended and its index returned. The pictures are
// checked before any cell is appended, so a bad size leaves the item unchanged. A null Image with
// a Mask returns -1 once the mask has been checked.
int TORVImageListItem::Add(TBitmap* Image, TBitmap* Mask) {
  if (!Image && !Mask) {
    AppendCell();
    Changed();
    return GetCount() - 1;
  }
  CheckPicture(Image);
  CheckPicture(Mask);
  if (!Image) return -1;
  AppendCell();
  const int index = GetCount() - 1;
  Replace(index, Image, Mask);
  return index;
}

// ReplaceMasked makes the cell's mask from MaskColor when the item is masked.
int TORVImageListItem::AddMasked(TBitmap* Image, TColor MaskColor) {
  if (!Image) return -1;
  CheckPicture(Image);
  AppendCell();
  const int index = GetCount() - 1;
  ReplaceMasked(index, Image, MaskColor);
  return index;
}

// An Index at or past Count becomes Add, with Add's handling of nulls. Otherwise a cell is
// appended and the pixels from Index onward shift right by one cell. Example: 3 cells of 16, Index
// 1 gives FUsed 64 after the append, and the 32 pixels from x16 are copied to x32. The blank
// record then moves to Index, and the records are renumbered before Replace paints the cell.
void TORVImageListItem::Insert(int Index, TBitmap* Image, TBitmap* Mask) {
  if (Index >= GetCount()) {
    Add(Image, Mask);
    return;
  }
  if (!Image) return;
  CheckIndex(Index);
  CheckPicture(Image);
  CheckPicture(Mask);
  AppendCell();
  const int32_t from = Index * FWidth;
  CopyCells(FImage.get(), from, from + FWidth, FUsed - FWidth - from);
  if (FMasked) CopyCells(FMask.get(), from, from + FWidth, FUsed - FWidth - from);
  const TORVImageInfo fresh = FInfo.back();
  FInfo.pop_back();
  FInfo.insert(FInfo.begin() + Index, fresh);
  RenumberCells();
  Replace(Index, Image, Mask);
}

// On a masked item the picture is split into image and mask, with white mask where it has
// MaskColor. On an unmasked item MaskColor is ignored.
void TORVImageListItem::InsertMasked(int Index, TBitmap* Image, TColor MaskColor) {
  if (!Image) return;
  if (FMasked) {
    TBitmap image, mask;
    MakeImageAndMask(Image, MaskColor, &image, &mask);
    Insert(Index, &image, &mask);
  } else {
    Insert(Index, Image, nullptr);
  }
}

// Only the top-left FWidth x FHeight area of each picture is used. On a masked item, a null Mask
// blackens the cell's mask, making it fully opaque, and records HasMask 0.
void TORVImageListItem::Replace(int Index, TBitmap* Image, TBitmap* Mask) {
  if (!Image) return;
  CheckPicture(Image);
  CheckPicture(Mask);
  CheckIndex(Index);
  const int32_t x = Index * FWidth;
  const TRect cell{x, 0, x + FWidth, FHeight};
  FImage->GetCanvas()->BitBlt(cell, Image->GetCanvas(), TRect{0, 0, FWidth, FHeight}, SRCCOPY);
  if (FMasked) {
    FInfo[static_cast<size_t>(Index)].HasMask = Mask ? 1 : 0;
    FMask->SetMonochrome(true);
    if (Mask) {
      FMask->GetCanvas()->BitBlt(cell, Mask->GetCanvas(), TRect{0, 0, FWidth, FHeight}, SRCCOPY);
    } else {
      FMask->GetCanvas()->BitBlt(cell, nullptr, TRect{}, BLACKNESS);
    }
  }
  Changed();
}

// The size is checked before the split pictures are built.
void TORVImageListItem::ReplaceMasked(int Index, TBitmap* Image, TColor MaskColor) {
  if (!Image) return;
  if (FMasked) {
    CheckPicture(Image);
    TBitmap image, mask;
    MakeImageAndMask(Image, MaskColor, &image, &mask);
    Replace(Index, &image, &mask);
  } else {
    Replace(Index, Image, nullptr);
  }
}

// An index out of range is ignored. When the strip has no spare cell, it first grows by AllocBy
// cells if that stays within MaxStripWidth. Example: 4 cells of 16, Index 1 gives from 32, and the
// 32 pixels from x32 are copied to x16, after which FUsed becomes 48.
void TORVImageListItem::Delete(int Index) {
  if (Index < 0 || Index >= GetCount()) return;
  const int64_t grown = FImage->GetWidth() + static_cast<int64_t>(std::max(FAllocBy, 1)) * FWidth;
  if (FImage->GetWidth() <= FUsed && grown <= MaxStripWidth) {
    FImage->SetSize(static_cast<int32_t>(grown), FHeight);
    if (FMasked) {
      FMask->SetSize(static_cast<int32_t>(grown), FHeight);
      FMask->SetMonochrome(true);
    }
  }
  const int32_t from = (Index + 1) * FWidth;
  CopyCells(FImage.get(), from, from - FWidth, FUsed - from);
  if (FMasked) CopyCells(FMask.get(), from, from - FWidth, FUsed - from);
  FInfo.erase(FInfo.begin() + Index);
  RenumberCells();
  FUsed -= FWidth;
  Changed();
}

// NewIndex counts positions after the cell has been removed, and a NewIndex at or past the
// remaining count appends the cell. The mask is carried only when the item is masked and the cell
// has HasMask. A cell without one comes back opaque with HasMask 0, as before. The update bracket
// spans both Delete and Insert.
void TORVImageListItem::Move(int OldIndex, int NewIndex) {
  if (OldIndex == NewIndex) return;
  CheckIndex(OldIndex);
  TBitmap picture, mask;
  GetBitmap(OldIndex, &picture);
  const bool hasMask = FMasked && FInfo[static_cast<size_t>(OldIndex)].HasMask;
  if (hasMask) {
    mask.SetSize(FWidth, FHeight);
    mask.SetMonochrome(true);
    GetMaskBitmap(OldIndex, &mask);
  }
  TItemUpdate update(this, true);
  Delete(OldIndex);
  Insert(NewIndex, &picture, hasMask ? &mask : nullptr);
}

// Copies all of the other item's used strip width in one blit. Null or self does nothing, and a
// different cell size raises. An unmasked source gives opaque mask cells here. Records keep the
// source's HasMask and Flag with X renumbered. Example: 3 + 2 cells of 16 make used 80, and the
// source's x0..32 lands at x48..80.
void TORVImageListItem::AddImages(TORVImageListItem* aValue) {
  if (!aValue || aValue == this) return;
  if (aValue->FWidth != FWidth || aValue->FHeight != FHeight) throw EInvalidGraphicOperation(kInvalidSize);
  if (aValue->GetCount() == 0) return;
  TItemUpdate update(this, true);
  const int32_t used = FUsed + aValue->FUsed;
  if (used > MaxStripWidth) throw EInvalidGraphicOperation(kTooMany);
  if (FImage->GetWidth() < used) FImage->SetSize(used, FHeight);
  if (FMasked && FMask->GetWidth() < used) {
    FMask->SetSize(used, FHeight);
    FMask->SetMonochrome(true);
  }
  const TRect src{0, 0, aValue->FUsed, FHeight};
  const TRect dst{FUsed, 0, used, FHeight};
  FImage->GetCanvas()->BitBlt(dst, aValue->FImage->GetCanvas(), src, SRCCOPY);
  if (FMasked) {
    if (aValue->FMasked)
      FMask->GetCanvas()->BitBlt(dst, aValue->FMask->GetCanvas(), src, SRCCOPY);
    else
      FMask->GetCanvas()->BitBlt(dst, nullptr, TRect{}, BLACKNESS);  // fully opaque
  }
  for (const TORVImageInfo& other : aValue->FInfo) {
    TORVImageInfo info = other;
    info.X = static_cast<int16_t>(GetCount() * FWidth);
    FInfo.push_back(info);
  }
  FUsed = used;
}

// The source cells are inserted from last to first at the same Index, so they end up in their own
// order starting at Index. Example: A,B at Index 1 puts B at 1, then A at 1, which pushes B to 2.
// For an unmasked source in a masked item, each cell's mask is made from its bottom-left pixel
// colour.
void TORVImageListItem::InsertImages(int Index, TORVImageListItem* aValue) {
  if (!aValue || aValue == this) return;
  if (aValue->FWidth != FWidth || aValue->FHeight != FHeight) throw EInvalidGraphicOperation(kInvalidSize);
  if (aValue->GetCount() == 0) return;
  TItemUpdate update(this, true);
  for (int i = aValue->GetCount() - 1; i >= 0; --i) {
    TBitmap picture;
    aValue->GetBitmap(i, &picture);
    if (FMasked && aValue->FMasked) {
      TBitmap mask;
      aValue->GetMaskBitmap(i, &mask);
      Insert(Index, &picture, &mask);
    } else if (FMasked) {
      InsertMasked(Index, &picture, aValue->TransparentColor(i));
    } else {
      Insert(Index, &picture, nullptr);
    }
  }
}

// The bracket does not notify. Callers such as SetWidth fire Changed themselves. FAllocBy, the
// cell size and FMasked are kept.
void TORVImageListItem::Clear() {
  TItemUpdate update(this, false);
  FImage = std::make_unique<TBitmap>();
  FImage->SetSize(0, FHeight);
  FMask = std::make_unique<TBitmap>();
  if (FMasked) {
    FMask->SetSize(0, FHeight);
    FMask->SetMonochrome(true);
  }
  FUsed = 0;
  FInfo.clear();
}

// Image is resized to one cell, and the cell is copied from its record's X. A null Image is
// ignored; a bad index raises EListError.
void TORVImageListItem::GetBitmap(int Index, TBitmap* Image) {
  if (!Image) return;
  CheckIndex(Index);
  Image->SetSize(FWidth, FHeight);
  const int32_t x = FInfo[static_cast<size_t>(Index)].X;
  Image->GetCanvas()->BitBlt(TRect{0, 0, FWidth, FHeight}, FImage->GetCanvas(), TRect{x, 0, x + FWidth, FHeight}, SRCCOPY);
}

// On an unmasked item MaskBmp is left untouched.
void TORVImageListItem::GetMaskBitmap(int Index, TBitmap* MaskBmp) {
  if (!MaskBmp || !FMasked) return;
  CheckIndex(Index);
  MaskBmp->SetSize(FWidth, FHeight);
  const int32_t x = FInfo[static_cast<size_t>(Index)].X;
  MaskBmp->GetCanvas()->BitBlt(TRect{0, 0, FWidth, FHeight}, FMask->GetCanvas(), TRect{x, 0, x + FWidth, FHeight}, SRCCOPY);
}

TRect TORVImageListItem::GetImageRect(int Index) const {
  CheckIndex(Index);
  const int32_t x = FInfo[static_cast<size_t>(Index)].X;
  return TRect{x, 0, x + FWidth, FHeight};
}

// Reads the cell's bottom-left pixel. Example: cell 2 of a 16x16 item reads (32,15).
TColor TORVImageListItem::TransparentColor(int Index) const {
  CheckIndex(Index);
  return FImage->GetPixel(FInfo[static_cast<size_t>(Index)].X, FHeight - 1);
}

// aPoint is taken relative to the cell's top-left corner in the image strip.
TColor TORVImageListItem::GetColorAtPoint(TPoint aPoint, int Index) const {
  CheckIndex(Index);
  return FImage->GetPixel(FInfo[static_cast<size_t>(Index)].X + aPoint.X, aPoint.Y);
}

// TBitmap's loader is tried first, then QImage for other file forms. If QImage fails too, the
// loader's EInvalidGraphic is raised again. Example: a picture 96 wide with Count 6 gives 16-pixel
// cells, while 100 wide with Count 6 raises. All cells, the size and Masked are replaced, and the
// mask is made from the picture's transparent colour. The method either returns true or raises.
bool TORVImageListItem::LoadFromBitmap(const QString& FileName, int Count, bool aMasked) {
  TBitmap picture;
  try {
    picture.LoadFromFile(FileName);
  } catch (const EInvalidGraphic&) {
    // Pictures in other file forms.
    QImage img(FileName);
    if (img.isNull()) throw;
    picture.SetImage(img);
  }
  if (picture.Empty() || Count <= 0 || picture.GetWidth() % Count != 0 ||
      picture.GetWidth() / Count > MaxStripWidth || picture.GetWidth() > MaxStripWidth)
    throw Exception(QStringLiteral("Cannot open file \"%1\"").arg(FileName));
  {
    TItemUpdate update(this, false);
    FInfo.clear();
    FHeight = picture.GetHeight();
    FWidth = picture.GetWidth() / Count;
    FMasked = aMasked;
    FImage = std::make_unique<TBitmap>();
    FMask = std::make_unique<TBitmap>();
    if (aMasked) {
      MakeImageAndMask(&picture, picture.GetTransparentColor(), FImage.get(), FMask.get());
    } else {
      FImage->Assign(&picture);
      FMask->SetSize(0, FHeight);
    }
    FUsed = Count * FWidth;
    for (int i = 0; i < Count; ++i) {
      TORVImageInfo info;
      info.X = static_cast<int16_t>(i * FWidth);
      info.HasMask = aMasked ? 1 : 0;
      FInfo.push_back(info);
    }
    SetDescription(QFileInfo(FileName).fileName());
  }
  Changed();
  return true;
}

// The file holds the container magic, the int32 1, the int32 offset of the data (the position
// after that field), and then WriteData's form.
void TORVImageListItem::SaveToFile(const QString& FileName) {
  TFileStream file(FileName, fmCreate);
  const QByteArray magic = ContainerMagic(icImageListItem);
  file.WriteBuffer(magic.constData(), magic.size());
  ORVWriteInt32(&file, 1);
  ORVWriteInt32(&file, static_cast<int32_t>(file.GetPosition() + 4));
  WriteData(&file);
}

// The two int32 fields are read and skipped. The data is read into a temporary item, so a raise in
// ReadData leaves this item as it was.
void TORVImageListItem::LoadFromFile(const QString& FileName) {
  TFileStream file(FileName, fmOpenRead | fmShareDenyWrite);
  const QByteArray magic = ContainerMagic(icImageListItem);
  QByteArray head(magic.size(), '\0');
  if (file.Read(head.data(), head.size()) != head.size() || head != magic)
    throw Exception(ContainerFileError(FileName, ClassName()));
  ORVReadInt32(&file);
  ORVReadInt32(&file);
  TORVImageListItem fresh(nullptr);
  fresh.ReadData(&file);
  TakeFrom(fresh);
  Changed();
}

// Moves the strips and records and copies the stored settings. FBKColor, FBlendColor,
// FDrawingStyle, FImageType and FShareImages keep this item's values. Other gets fresh empty
// bitmaps and FUsed 0.
void TORVImageListItem::TakeFrom(TORVImageListItem& Other) {
  TItemUpdate update(this, false);
  SetDescription(Other.GetDescription());
  SetIdent(Other.GetIdent());
  SetCompressed(Other.GetCompressed());
  FAllocBy = Other.FAllocBy;
  FHeight = Other.FHeight;
  FWidth = Other.FWidth;
  FUsed = Other.FUsed;
  FPixelFormat = Other.FPixelFormat;
  FMasked = Other.FMasked;
  FImage = std::move(Other.FImage);
  FMask = std::move(Other.FMask);
  FInfo = std::move(Other.FInfo);
  Other.FImage = std::make_unique<TBitmap>();
  Other.FMask = std::make_unique<TBitmap>();
  Other.FUsed = 0;
}

// ReadData turns this bit back into the pixel format with SavePixelFromFlags.
uint8_t TORVImageListItem::GetHeaderFlags() const { return TORVListItem::GetHeaderFlags() | SavePixelFlag(FPixelFormat); }

// The form is: header, height, width, AllocBy, masked byte, cell count, then the image payload and
// (when masked) the mask payload, both only when the count is above 0.
void TORVImageListItem::WriteData(TStream* Stream) {
  WriteHeader(Stream);
  ORVWriteInt32(Stream, FHeight);
  ORVWriteInt32(Stream, FWidth);
  ORVWriteInt32(Stream, FAllocBy);
  ORVWriteByte(Stream, FMasked ? 1 : 0);
  const int32_t n = GetCount();
  ORVWriteInt32(Stream, n);
  if (n == 0) return;
  // Spare cells are not stored.
  FImage->SetWidth(n * FWidth);
  // The pixel format sets the colour count; for example, spf4bit writes 16 colours and spfDefault
  // writes the bitmap's own file form. The mask is always written with 2 colours and is not
  // trimmed.
  WriteBitmapPayload(Stream, FImage.get(), SavePixelColors(FPixelFormat), GetCompressed());
  if (FMasked) WriteBitmapPayload(Stream, FMask.get(), 2, GetCompressed());
}

// Uses the current FWidth, FHeight and FMasked, so these must be set before it runs. The item is
// cleared first, so a raise here leaves it empty. Example: FWidth 16 and n 3 need strips FHeight
// high and 48 to 32768 wide. Records are rebuilt packed, with HasMask following FMasked.
void TORVImageListItem::ReadStrips(TStream* Stream) {
  Clear();
  const int32_t n = ORVReadInt32(Stream);
  if (n < 0 || static_cast<int64_t>(n) * FWidth > MaxStripWidth) throw EReadError(kBadFormat);
  if (n == 0) return;
  auto image = std::make_unique<TBitmap>();
  ReadBitmapPayload(Stream, image.get(), GetCompressed());
  auto mask = std::make_unique<TBitmap>();
  if (FMasked) {
    ReadBitmapPayload(Stream, mask.get(), GetCompressed());
    mask->SetMonochrome(true);
  } else {
    mask->SetSize(0, FHeight);
  }
  // Every cell must lie inside the strips.
  if (image->GetHeight() != FHeight || image->GetWidth() < n * FWidth || image->GetWidth() > MaxStripWidth)
    throw EReadError(kBadFormat);
  if (FMasked && (mask->GetHeight() != FHeight || mask->GetWidth() < n * FWidth || mask->GetWidth() > MaxStripWidth))
    throw EReadError(kBadFormat);
  FImage = std::move(image);
  FMask = std::move(mask);
  FUsed = n * FWidth;
  for (int32_t i = 0; i < n; ++i) {
    TORVImageInfo info;
    info.X = static_cast<int16_t>(i * FWidth);
    info.HasMask = FMasked ? 1 : 0;
    FInfo.push_back(info);
  }
}

// The header fields are read into locals and checked before the item changes. AllocBy is taken as
// stored; AppendCell treats values below 1 as 1.
void TORVImageListItem::ReadData(TStream* Stream) {
  const uint8_t f = ReadHeader(Stream);
  const int32_t height = ORVReadInt32(Stream);
  const int32_t width = ORVReadInt32(Stream);
  const int32_t allocBy = ORVReadInt32(Stream);
  const bool masked = ORVReadByte(Stream) != 0;
  if (height <= 0 || width <= 0 || height > MaxStripWidth || width > MaxStripWidth) throw EReadError(kBadFormat);
  {
    TItemUpdate update(this, false);
    FPixelFormat = SavePixelFromFlags(f);
    FHeight = height;
    FWidth = width;
    FAllocBy = allocBy;
    FMasked = masked;
    ReadStrips(Stream);
  }
  Changed();
}

// A read-only binary property (its writer is null): its data goes through ReadStrips, starting at
// the cell count.
void TORVImageListItem::DefineProperties(TFiler* Filer) {
  TORVListItem::DefineProperties(Filer);
  Filer->DefineBinaryProperty(
      QStringLiteral("Bitmap"),
      [this](const QByteArray& Data) {
        TBytesStream s(Data);
        ReadStrips(&s);
      },
      nullptr, false);
}

// Other sources go to the base Assign, and self-assignment does nothing. The settings are copied
// before Clear, so the cell sizes match and AddImages cannot raise kInvalidSize; the copied Masked
// makes it copy the masks too.
void TORVImageListItem::Assign(TPersistent* Source) {
  auto* o = dynamic_cast<TORVImageListItem*>(Source);
  if (!o) {
    TORVListItem::Assign(Source);
    return;
  }
  if (o == this) return;
  TItemUpdate update(this, true);
  SetCompressed(o->GetCompressed());
  SetDescription(o->GetDescription());
  FPixelFormat = o->FPixelFormat;
  SetIdent(o->GetIdent());
  FAllocBy = o->FAllocBy;
  FBKColor = o->FBKColor;
  FBlendColor = o->FBlendColor;
  FDrawingStyle = o->FDrawingStyle;
  FHeight = o->FHeight;
  FImageType = o->FImageType;
  FMasked = o->FMasked;
  FShareImages = o->FShareImages;
  FWidth = o->FWidth;
  Clear();
  AddImages(o);
}

// The AND with the mask keeps the destination where the mask is white and clears it where black.
// The OR then adds the image, whose masked-out pixels are black, so the destination shows through.
// The copy mode is restored afterwards. Callers check Index.
void TORVImageListItem::MaskedDraw(TCanvas* Canvas, int32_t X, int32_t Y, int Index) {
  const int32_t x = FInfo[static_cast<size_t>(Index)].X;
  const TRect src{x, 0, x + FWidth, FHeight};
  const TRect dst{X, Y, X + FWidth, Y + FHeight};
  const TCopyMode mode = Canvas->GetCopyMode();
  Canvas->SetCopyMode(SRCAND);
  Canvas->CopyRect(dst, FMask->GetCanvas(), src);
  Canvas->SetCopyMode(SRCPAINT);
  Canvas->CopyRect(dst, FImage->GetCanvas(), src);
  Canvas->SetCopyMode(mode);
}

// itMask on a masked item draws the mask strip; on an unmasked item it draws the image. Other
// styles are composed in a temporary bitmap over FBKColor. The blend colour covers the pixels
// where exactly one coordinate is odd for dsSelected (half of them), and the pixels where either
// coordinate is even for dsFocus (three in four). Example: (0,1) blends in both styles; (1,1)
// blends in neither.
void TORVImageListItem::Draw(TCanvas* Canvas, int32_t X, int32_t Y, int Index) {
  if (!Canvas) return;
  CheckIndex(Index);
  const int32_t x = FInfo[static_cast<size_t>(Index)].X;
  const TRect src{x, 0, x + FWidth, FHeight};
  if (!FMasked || FImageType == itMask) {
    TBitmap* strip = FMasked && FImageType == itMask ? FMask.get() : FImage.get();
    Canvas->BitBlt(TRect{X, Y, X + FWidth, Y + FHeight}, strip->GetCanvas(), src, SRCCOPY);
    return;
  }
  if (FDrawingStyle == dsTransparent || (FDrawingStyle == dsNormal && FBKColor == clNone)) {
    MaskedDraw(Canvas, X, Y, Index);
    return;
  }
  TBitmap picture;
  picture.SetSize(FWidth, FHeight);
  if (FBKColor != clNone) picture.Fill(FBKColor);
  MaskedDraw(picture.GetCanvas(), 0, 0, Index);
  if (FBlendColor != clNone && (FDrawingStyle == dsSelected || FDrawingStyle == dsFocus)) {
    for (int py = 0; py < FHeight; ++py)
      for (int px = 0; px < FWidth; ++px) {
        const bool xOdd = px % 2 != 0, yOdd = py % 2 != 0;
        const bool blend = FDrawingStyle == dsSelected ? (xOdd != yOdd) : (!xOdd || !yOdd);
        if (blend) picture.SetPixel(px, py, FBlendColor);
      }
  }
  Canvas->BitBlt(TRect{X, Y, X + FWidth, Y + FHeight}, picture.GetCanvas(), TRect{0, 0, FWidth, FHeight}, SRCCOPY);
}

// A bad Index raises through GetImageRect. An unmasked item passes a Value built from the cell's
// bottom-left pixel, the same pixel that TransparentColor reads.
TRect TORVImageListItem::DrawExt(TCanvas* Canvas, const TRect& target, uint16_t flags, int Index) {
  TRect painted;
  const TRect cell = GetImageRect(Index);
  if (FMasked) {
    DrawBitmapExt(Canvas, target, FImage->GetCanvas(), painted, FMask->GetCanvas(), nullptr, 0, flags | dbMask, cell);
  } else {
    const TColor corner = static_cast<TColor>(static_cast<uint32_t>(FImage->GetPixel(cell.Left, FHeight - 1)) | 0x02000000u);
    DrawBitmapExt(Canvas, target, FImage->GetCanvas(), painted, nullptr, nullptr, corner, flags, cell);
  }
  return painted;
}

// transColor is used only for unmasked items; masked ones draw through the mask strip.
void TORVImageListItem::ClipDraw(TCanvas* Canvas, const TRect& target, uint16_t flags, int32_t pos, TColor transColor,
                                 int index) {
  const TRect cell = GetImageRect(index);
  if (FMasked)
    ClipDrawBitmapExt(Canvas, target, FImage->GetCanvas(), FMask->GetCanvas(), 0, pos, flags | dbMask, cell);
  else
    ClipDrawBitmapExt(Canvas, target, FImage->GetCanvas(), nullptr, transColor, pos, flags, cell);
}

// ---------------------------------------------------------------------------------------
// TORVImageList

TORVImageList::TORVImageList(TComponent* AOwner) : TORVCustomImageList(AOwner) {
  // The item class is registered once per process, then set as this list's item kind.
  RegisterOnce<TORVImageListItem>();
  SetItemClass(&TORVImageListItem::StaticClassInfo(), icImageList);
}

const TClassInfo& TORVImageList::StaticClassInfo() {
  using C = TORVImageList;
  static const TClassInfo info =
      TClassBuilder<C, TORVCustomImageList>("TORVImageList")
          .Property("DefaultCompressed", &C::GetDefaultCompressed, &C::SetDefaultCompressed, false)
          .Property("DefaultPixelFormat", &C::GetDefaultPixelFormat, &C::SetDefaultPixelFormat, spfDefault);
  return info;
}

// Null when the Index property is out of range.
TORVImageListItem* TORVImageList::GetCurrentItem() const {
  if (GetIndex() < 0 || GetIndex() >= GetCount()) return nullptr;
  return GetItems(GetIndex());
}

// Only another TORVImageList takes this path. EndUpdate(true) runs on both the normal and the
// raising path, so the bracket is always closed. Index goes back to 0 when any items were copied.
void TORVImageList::Assign(TPersistent* Source) {
  auto* other = dynamic_cast<TORVImageList*>(Source);
  if (!other) {
    TORVCustomImageList::Assign(Source);
    return;
  }
  if (other == this) return;
  BeginUpdate();
  try {
    Clear();
    AddList(other);
    SetDefaultCompressed(other->GetDefaultCompressed());
    SetDefaultPixelFormat(other->GetDefaultPixelFormat());
    if (GetCount() > 0) SetIndex(0);
  } catch (...) {
    EndUpdate(true);
    throw;
  }
  EndUpdate(true);
}

// The canvas of the item's whole image strip; ItemRect gives a cell's place in it.
TCanvas* TORVImageList::BmpCanvas(int index) { return GetItems(index)->GetImageBitmap()->GetCanvas(); }
TRect TORVImageList::ItemRect(int index, int item) { return GetItems(index)->GetImageRect(item); }

// tp 0 gives the cell width and tp 1 the cell height. Any other tp, or a list index out of range,
// gives 0.
int32_t TORVImageList::Dimensions(int index, uint8_t tp) {
  if (index < 0 || index >= GetCount()) return 0;
  return tp == 0 ? GetItems(index)->GetWidth() : tp == 1 ? GetItems(index)->GetHeight() : 0;
}

// -1 for a list index out of range, which tells it apart from an item with 0 cells.
int32_t TORVImageList::ItemCount(int index) {
  if (index < 0 || index >= GetCount()) return -1;
  return GetItems(index)->GetCount();
}

bool TORVImageList::IsValidItem(int index, int item) {
  return index >= 0 && index < GetCount() && item >= 0 && item < GetItems(index)->GetCount();
}

void TORVImageList::GetBitmapItem(int index, int item, TBitmap* tb) {
  if (tb) GetItems(index)->GetBitmap(item, tb);
}

bool TORVImageList::Masked(int index) { return GetItems(index)->GetMasked(); }

HPALETTE TORVImageList::Palette(int index) {
  if (index < 0 || index >= GetCount()) return nullptr;
  return GetItems(index)->GetImageBitmap()->GetPalette();
}

// clWhite for a list index out of range; a bad item index raises EListError.
TColor TORVImageList::TransparentColor(int index, int item) {
  if (index < 0 || index >= GetCount()) return clWhite;
  return GetItems(index)->TransparentColor(item);
}

TColor TORVImageList::GetColorAtPoint(TPoint aPoint, int index, int item) {
  if (index < 0 || index >= GetCount()) return clWhite;
  return GetItems(index)->GetColorAtPoint(aPoint, item);
}

// ListIndex selects the item and Index the cell within it.
void TORVImageList::Draw(TCanvas* Canvas, int32_t X, int32_t Y, int ListIndex, int Index) {
  GetItems(ListIndex)->Draw(Canvas, X, Y, Index);
}

TRect TORVImageList::DrawExt(TCanvas* Canvas, const TRect& target, uint16_t flags, int ListIndex, int Index) {
  return GetItems(ListIndex)->DrawExt(Canvas, target, flags, Index);
}

void TORVImageList::ClipDraw(TCanvas* Canvas, const TRect& target, uint16_t flags, int32_t pos, TColor transColor,
                             int ListIndex, int index) {
  GetItems(ListIndex)->ClipDraw(Canvas, target, flags, pos, transColor, index);
}
