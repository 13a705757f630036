// The drawable list base, the bitmap list and the string and wave lists.
#include <algorithm>

#include "containers/ORVCont.h"
#include "platform/runtime/Filer.h"

using namespace ORVItemFlags;

namespace {

// Registers class T with the class registry at most once per T: the function-local static runs
// RegisterClass only on the first call, and C++ makes that one-time initialization thread-safe.
template <class T>
void RegisterOnce() {
  // The comma expression calls RegisterClass and then yields true, so done exists only to force
  // that single call.
  static const bool done = (RegisterClass<T>(), true);
  (void)done;
}

// Throws EInvalidGraphicOperation unless 0 <= Value < Count; with Count 3, both -1 and 3 throw,
// and with Count 0 every value throws.
void CheckImageIndex(int Value, int Count) {
  if (Value < 0 || Value >= Count)
    throw EInvalidGraphicOperation(QStringLiteral("List index out of bounds (%1)").arg(Value));
}

}  // namespace

// ---------------------------------------------------------------------------------------
// TORVCustomImageList

TORVCustomImageList::TORVCustomImageList(TComponent* AOwner) : TCustomImageList(AOwner), FList(this, false) {}

// The destroying flag is set before the items are cleared so that Change, which checks this flag,
// raises no OnChange during teardown.
TORVCustomImageList::~TORVCustomImageList() {
  SetComponentStateFlag(csDestroying, true);
  FList.Clear();
}

const TClassInfo& TORVCustomImageList::StaticClassInfo() {
  using C = TORVCustomImageList;
  // Built once on first use; Stored(false) follows About, so About is not written to streams,
  // while OnChange is published normally.
  static const TClassInfo info = TClassBuilder<C, TComponent>("TORVCustomImageList")
                                     .Property("About", &C::GetAbout, &C::SetAbout)
                                     .Stored(false)
                                     .Property("OnChange", &C::GetOnChange, &C::SetOnChange);
  return info;
}

// Answers IID_IORVComponent with this object seen as IORVComponent and passes every other id to
// the base class.
void* TORVCustomImageList::GetInterface(REFIID riid) {
  if (riid == IID_IORVComponent) return static_cast<IORVComponent*>(this);
  return TCustomImageList::GetInterface(riid);
}

// Sets which item class FList creates and which type tag it uses; each concrete list calls this
// from its constructor.
void TORVCustomImageList::SetItemClass(const TClassInfo* ListClass, TORVListItemClassType ListType) {
  FList.SetListClass(ListClass);
  FList.SetListType(ListType);
}

// Updates nest: each BeginUpdate must be matched by an EndUpdate before Change can reach listeners
// again.
void TORVCustomImageList::BeginUpdate() { ++FUpdateCount; }

// The counter is clamped at zero, and Change fires only when the outermost update ends with aValue
// true; Begin, Begin, End(true), End(true) gives a single Change after the second End.
void TORVCustomImageList::EndUpdate(bool aValue) {
  if (FUpdateCount > 0) --FUpdateCount;
  if (FUpdateCount == 0 && aValue) Change();
}

// Suppressed while updating or destroying; otherwise calls FOnChange only if one is assigned.
void TORVCustomImageList::Change() {
  if (IsUpdating() || GetComponentState().Contains(csDestroying)) return;
  if (FOnChange) FOnChange(this);
}

// An unchanged value returns early, so no Change is raised for it.
void TORVCustomImageList::SetFilePrefix(TORVPathPrefix Value) {
  if (Value == FPrefix) return;
  FPrefix = Value;
  Change();
}

void TORVCustomImageList::SetSource(TORVContainerSource Value) {
  if (Value == FSource) return;
  // Switching source drops each item's loaded data, except while loading from a stream, where the
  // data just read must be kept.
  if (!GetComponentState().Contains(csLoading)) FList.ForEach([](TORVListItem* item) { item->FreeData(); });
  FSource = Value;
  Change();
}

// An unchanged value returns before the bounds check; otherwise, with 4 items, the value 4 throws
// and 3 is accepted. Setting the index raises no Change.
void TORVCustomImageList::SetIndex(int32_t Value) {
  if (Value == FIndex) return;
  CheckImageIndex(Value, GetCount());
  FIndex = Value;
}

// Returns the position FList gave the new item, after listeners have been notified.
int TORVCustomImageList::Add(TORVListItem* aValue) {
  const int index = FList.Add(aValue);
  Change();
  return index;
}

void TORVCustomImageList::Insert(int Index, TORVListItem* aValue) {
  FList.Insert(Index, aValue);
  Change();
}

// A null list or this list itself is ignored; otherwise copies of the other list's items are
// appended and the source is left as it was.
void TORVCustomImageList::AddList(TORVCustomImageList* aValue) {
  if (!aValue || aValue == this) return;
  FList.AddCopiesOf(aValue->FList);
  Change();
}

void TORVCustomImageList::Delete(int Index) {
  FList.Delete(Index);
  Change();
}

void TORVCustomImageList::Clear() {
  FList.Clear();
  Change();
}

// Moving an item onto its own index returns without a Change.
void TORVCustomImageList::Move(int OldIndex, int NewIndex) {
  if (OldIndex == NewIndex) return;
  FList.Move(OldIndex, NewIndex);
  Change();
}

// Accepts another list when either class inherits from the other. The work runs inside an update
// so listeners see one Change. On an exception, EndUpdate(true) still runs before the rethrow,
// which keeps the counter balanced and reports the partial state. Any other source goes to the
// base class.
void TORVCustomImageList::Assign(TPersistent* Source) {
  auto* other = dynamic_cast<TORVCustomImageList*>(Source);
  if (other && (other->InheritsFrom(ClassInfo()) || InheritsFrom(other->ClassInfo()))) {
    // Without this check, Clear would empty this list and then AddList would have nothing left to
    // copy.
    if (other == this) return;
    BeginUpdate();
    try {
      Clear();
      FDefault = other->FDefault;
      AddList(other);
    } catch (...) {
      EndUpdate(true);
      throw;
    }
    EndUpdate(true);
    return;
  }
  TCustomImageList::Assign(Source);
}

void TORVCustomImageList::WriteList(TStream* Stream, bool Indexed) { FList.WriteItems(Stream, Indexed); }

// All items are read before BeginUpdate, so a failing read throws before the list changes.
// Adopting them inside an update yields exactly one Change.
void TORVCustomImageList::ReadList(TStream* Stream, bool Indexed) {
  auto items = FList.ReadItems(Stream, Indexed);
  BeginUpdate();
  FList.Adopt(std::move(items));
  EndUpdate(true);
}

void TORVCustomImageList::SaveToFile(const QString& FileName) { FList.SaveToFile(FileName); }

// Follows the same order as ReadList: the file is read fully first, then the items are adopted
// under a single Change.
void TORVCustomImageList::LoadFromFile(const QString& FileName) {
  auto items = FList.ReadFile(FileName);
  BeginUpdate();
  FList.Adopt(std::move(items));
  EndUpdate(true);
}

// Reports each item to Proc so the streaming system treats the items as child components; Root is
// not used.
void TORVCustomImageList::GetChildren(const std::function<void(TComponent*)>& Proc, TComponent* Root) {
  FList.ForEach([&Proc](TORVListItem* item) { Proc(item); });
}

// A streamed item is made a component of this list if it is not already, then added, which raises
// a Change.
void TORVCustomImageList::AdoptStreamedItem(TORVListItem* Item) {
  if (Item->GetOwner() != this) InsertComponent(Item);
  Add(Item);
}

// FDesignInfo packs the design position as Left in the low 16 bits and Top in the high 16 bits;
// each half is written only when it is nonzero.
void TORVCustomImageList::DefineProperties(TFiler* Filer) {
  TCustomImageList::DefineProperties(Filer);
  // The platform image list's own images are not stored: the items carry the pictures.
  Filer->DefineProperty(
      QStringLiteral("Left"),
      [this](TReader& R) {
        // Reading Left replaces only the low half: 0x00200010 with 5 read becomes 0x00200005. The
        // writer sends that half as an int16, so 0xFFFF is written as -1.
        FDesignInfo = static_cast<int32_t>((static_cast<uint32_t>(FDesignInfo) & 0xFFFF0000u) |
                                           (static_cast<uint32_t>(R.ReadInteger()) & 0xFFFFu));
      },
      [this](TWriter& W) { W.WriteInteger(static_cast<int16_t>(FDesignInfo & 0xFFFF)); }, (FDesignInfo & 0xFFFF) != 0);
  Filer->DefineProperty(
      QStringLiteral("Top"),
      [this](TReader& R) {
        // Reading Top keeps the low half and shifts the value read into the high half: 0x00200005
        // with 3 read becomes 0x00030005.
        FDesignInfo = static_cast<int32_t>((static_cast<uint32_t>(FDesignInfo) & 0xFFFFu) |
                                           (static_cast<uint32_t>(R.ReadInteger()) << 16));
      },
      [this](TWriter& W) { W.WriteInteger(static_cast<int16_t>(static_cast<uint32_t>(FDesignInfo) >> 16)); },
      (static_cast<uint32_t>(FDesignInfo) >> 16) != 0);
}

// ---------------------------------------------------------------------------------------
// TORVBitmapListItem

TORVBitmapListItem::TORVBitmapListItem(TComponent* AOwner)
    : TORVListItem(AOwner), FBitmap(std::make_unique<TBitmap>()) {}

TORVBitmapListItem::~TORVBitmapListItem() = default;

const TClassInfo& TORVBitmapListItem::StaticClassInfo() {
  using C = TORVBitmapListItem;
  // Bitmap, Ident and Description are not stored as properties, since the picture travels through
  // WriteData. Compressed defaults to false and PixelFormat to spfDefault.
  static const TClassInfo info = TClassBuilder<C, TORVListItem>("TORVBitmapListItem")
                                     .Property("Bitmap", &C::GetBitmap, &C::SetBitmap)
                                     .Stored(false)
                                     .Property("Compressed", &C::GetCompressed, &C::SetCompressed, false)
                                     .Property("Ident", &C::GetIdent, &C::SetIdent)
                                     .Stored(false)
                                     .Property("Description", &C::GetDescription, &C::SetDescription)
                                     .Stored(false)
                                     .Property("PixelFormat", &C::GetPixelFormat, &C::SetPixelFormat, spfDefault);
  return info;
}

// Copies the given bitmap into the owned one rather than taking ownership of it; null installs a
// fresh empty bitmap. Changed runs in every case, even for identical content.
void TORVBitmapListItem::SetBitmap(TBitmap* Value) {
  if (Value)
    FBitmap->Assign(Value);
  else
    FBitmap = std::make_unique<TBitmap>();
  Changed();
}

void TORVBitmapListItem::SetPixelFormat(TORVSavePixelFormat Value) {
  if (Value == FPixelFormat) return;
  FPixelFormat = Value;
  Changed();
}

// True when there is no bitmap or the bitmap has no content.
bool TORVBitmapListItem::GetEmpty() const { return !FBitmap || FBitmap->Empty(); }

// Combines the base flags with the pixel-format bits. ifData is set only when the bitmap has
// content, which tells ReadData whether a payload follows.
uint8_t TORVBitmapListItem::GetHeaderFlags() const {
  uint8_t f = TORVListItem::GetHeaderFlags() | SavePixelFlag(FPixelFormat);
  if (!GetEmpty()) f |= ifData;
  return f;
}

// The header goes first, and the payload is written only when the header carries ifData, matching
// what ReadData expects.
void TORVBitmapListItem::WriteData(TStream* Stream) {
  const uint8_t f = WriteHeader(Stream);
  if (f & ifData) WriteBitmapPayload(Stream, FBitmap.get(), SavePixelColors(FPixelFormat), GetCompressed());
}

// The pixel format is recovered from the header flags. The new bitmap replaces the old one only
// after its payload has been read, so a throwing read keeps the previous picture.
void TORVBitmapListItem::ReadData(TStream* Stream) {
  const uint8_t f = ReadHeader(Stream);
  FPixelFormat = SavePixelFromFlags(f);
  if (f & ifData) {
    auto bmp = std::make_unique<TBitmap>();
    ReadBitmapPayload(Stream, bmp.get(), GetCompressed());
    FBitmap = std::move(bmp);
  } else {
    FBitmap = std::make_unique<TBitmap>();
  }
  Changed();
}

// Replaces the picture with an empty bitmap without calling Changed.
void TORVBitmapListItem::FreeData() {
  FBitmap = std::make_unique<TBitmap>();
}

// Copies are batched into one update; the pixel format is assigned directly, so SetPixelFormat's
// Changed is not triggered separately.
void TORVBitmapListItem::Assign(TPersistent* Source) {
  if (auto* b = dynamic_cast<TORVBitmapListItem*>(Source)) {
    BeginUpdate();
    SetCompressed(b->GetCompressed());
    SetDescription(b->GetDescription());
    SetIdent(b->GetIdent());
    FBitmap->Assign(b->FBitmap.get());
    FPixelFormat = b->FPixelFormat;
    EndUpdate(true);
    return;
  }
  TORVListItem::Assign(Source);
}

// ---------------------------------------------------------------------------------------
// TORVBitmapList

TORVBitmapList::TORVBitmapList(TComponent* AOwner) : TORVCustomImageList(AOwner) {
  // The item class is registered so streams can create bitmap items, and it is then set as this
  // list's item class with tag icBitmap.
  RegisterOnce<TORVBitmapListItem>();
  SetItemClass(&TORVBitmapListItem::StaticClassInfo(), icBitmap);
}

const TClassInfo& TORVBitmapList::StaticClassInfo() {
  using C = TORVBitmapList;
  static const TClassInfo info =
      TClassBuilder<C, TORVCustomImageList>("TORVBitmapList")
          .Property("DefaultCompressed", &C::GetDefaultCompressed, &C::SetDefaultCompressed, false)
          .Property("DefaultPixelFormat", &C::GetDefaultPixelFormat, &C::SetDefaultPixelFormat, spfDefault);
  return info;
}

TBitmap* TORVBitmapList::GetCurrentItem() const {
  // Returns nullptr when the index is out of range, for example -1.
  if (GetIndex() < 0 || GetIndex() >= GetCount()) return nullptr;
  return GetItems(GetIndex())->GetBitmap();
}

// This range-checked lookup backs Dimensions, Palette, TransparentColor and GetColorAtPoint.
TBitmap* TORVBitmapList::BitmapOf(int index) const {
  if (index < 0 || index >= GetCount()) return nullptr;
  return GetItems(index)->GetBitmap();
}

// There is no range check here, so the index must refer to an existing item.
TCanvas* TORVBitmapList::BmpCanvas(int index) { return GetItems(index)->GetBitmap()->GetCanvas(); }

TRect TORVBitmapList::ItemRect(int index, int) {
  TBitmap* b = GetItems(index)->GetBitmap();
  return TRect{0, 0, b->GetWidth(), b->GetHeight()};
}

// tp 0 gives the width and tp 1 the height; any other tp, or an index out of range, gives 0.
int32_t TORVBitmapList::Dimensions(int index, uint8_t tp) {
  TBitmap* b = BitmapOf(index);
  if (!b) return 0;
  return tp == 0 ? b->GetWidth() : tp == 1 ? b->GetHeight() : 0;
}

int32_t TORVBitmapList::ItemCount(int index) {
  if (index < 0 || index >= GetCount()) return 0;
  // Each bitmap item holds at most one picture, so the result is 1 when it has content and 0
  // otherwise.
  return GetItems(index)->GetEmpty() ? 0 : 1;
}

bool TORVBitmapList::IsValidItem(int index, int) {
  return index >= 0 && index < GetCount() && !GetItems(index)->GetEmpty();
}

// A null target is ignored; the index is not range-checked.
void TORVBitmapList::GetBitmapItem(int index, int, TBitmap* tb) {
  if (tb) tb->Assign(GetItems(index)->GetBitmap());
}

HPALETTE TORVBitmapList::Palette(int index) {
  TBitmap* b = BitmapOf(index);
  return b ? b->GetPalette() : nullptr;
}

// Out-of-range indexes fall back to clWhite; GetColorAtPoint below does the same.
TColor TORVBitmapList::TransparentColor(int index, int) {
  TBitmap* b = BitmapOf(index);
  return b ? b->GetTransparentColor() : clWhite;
}

TColor TORVBitmapList::GetColorAtPoint(TPoint aPoint, int index, int) {
  TBitmap* b = BitmapOf(index);
  return b ? b->GetPixel(aPoint.X, aPoint.Y) : clWhite;
}

// The target takes the bitmap's own size: a 16x16 bitmap at (10,5) fills {10,5,26,21}. Transparent
// colour and flags are both 0, and the painted rect is discarded.
void TORVBitmapList::Draw(TCanvas* Canvas, int32_t X, int32_t Y, int, int Index) {
  TBitmap* b = GetItems(Index)->GetBitmap();
  TRect painted;
  DrawBitmap(Canvas, TRect{X, Y, X + b->GetWidth(), Y + b->GetHeight()}, b, painted, 0, 0);
}

// Uses the bitmap's transparent colour and the caller's flags, and returns the rect that
// DrawBitmap reports as painted.
TRect TORVBitmapList::DrawExt(TCanvas* Canvas, const TRect& target, uint16_t flags, int, int Index) {
  TBitmap* b = GetItems(Index)->GetBitmap();
  TRect painted;
  DrawBitmap(Canvas, target, b, painted, b->GetTransparentColor(), flags);
  return painted;
}

void TORVBitmapList::ClipDraw(TCanvas* Canvas, const TRect& target, uint16_t flags, int32_t pos, TColor transColor, int,
                              int index) {
  // The caller's transparent colour and pos are passed straight through to ClipDrawBitmap.
  ClipDrawBitmap(Canvas, target, GetItems(index)->GetBitmap(), transColor, pos, flags);
}

// ---------------------------------------------------------------------------------------
// String and wave items

TORVStringListItem::TORVStringListItem(TComponent* AOwner)
    : TORVListItem(AOwner), FStrList(std::make_unique<TStringList>()) {}

TORVStringListItem::~TORVStringListItem() = default;

const TClassInfo& TORVStringListItem::StaticClassInfo() {
  using C = TORVStringListItem;
  // Items is not stored as a property, since its lines travel through WriteData. Description
  // defaults to empty and Ident to 0.
  static const TClassInfo info = TClassBuilder<C, TORVListItem>("TORVStringListItem")
                                     .Property("Items", &C::GetItems, &C::SetItems)
                                     .Stored(false)
                                     .Property("Description", &C::GetDescription, &C::SetDescription, QString())
                                     .Property("Ident", &C::GetIdent, &C::SetIdent, 0);
  return info;
}

// Copies the lines rather than keeping the given list, then calls Changed.
void TORVStringListItem::SetItems(TStrings* Value) {
  FStrList->Assign(Value);
  Changed();
}

uint8_t TORVStringListItem::GetHeaderFlags() const {
  uint8_t f = TORVListItem::GetHeaderFlags();
  // ifData is set only when there is at least one line, so an empty list writes just the header.
  if (FStrList->GetCount() > 0) f |= ifData;
  return f;
}

void TORVStringListItem::WriteData(TStream* Stream) {
  const uint8_t f = WriteHeader(Stream);
  if (f & ifData) WriteTextPayload(Stream, FStrList.get(), GetCompressed());
}

// Lines are read into a local list and assigned afterwards, so a failed read keeps the current
// lines. Without ifData the list is cleared.
void TORVStringListItem::ReadData(TStream* Stream) {
  const uint8_t f = ReadHeader(Stream);
  if (f & ifData) {
    TStringList lines;
    ReadTextPayload(Stream, &lines, GetCompressed());
    FStrList->Assign(&lines);
  } else {
    FStrList->Clear();
  }
  Changed();
}

void TORVStringListItem::Assign(TPersistent* Source) {
  // A plain TStrings source replaces only the lines and leaves the description, ident and
  // compression as they are.
  if (auto* s = dynamic_cast<TStrings*>(Source)) {
    SetItems(s);
    return;
  }
  if (auto* o = dynamic_cast<TORVStringListItem*>(Source)) {
    BeginUpdate();
    SetCompressed(o->GetCompressed());
    SetDescription(o->GetDescription());
    SetIdent(o->GetIdent());
    FStrList->Assign(o->FStrList.get());
    EndUpdate(true);
    return;
  }
  TORVListItem::Assign(Source);
}

// The wave is created with this item passed to its constructor.
TORVWaveListItem::TORVWaveListItem(TComponent* AOwner) : TORVListItem(AOwner), FWave(std::make_unique<TORVWave>(this)) {}

TORVWaveListItem::~TORVWaveListItem() = default;

const TClassInfo& TORVWaveListItem::StaticClassInfo() {
  using C = TORVWaveListItem;
  static const TClassInfo info = TClassBuilder<C, TORVListItem>("TORVWaveListItem")
                                     .Property("Wave", &C::GetWave, &C::SetWave)
                                     .Stored(false)
                                     .Property("Description", &C::GetDescription, &C::SetDescription, QString())
                                     .Property("Ident", &C::GetIdent, &C::SetIdent, 0);
  return info;
}

uint8_t TORVWaveListItem::GetHeaderFlags() const {
  uint8_t f = TORVListItem::GetHeaderFlags();
  // ifData is set only when the wave holds data.
  if (!FWave->GetEmpty()) f |= ifData;
  return f;
}

void TORVWaveListItem::WriteData(TStream* Stream) {
  const uint8_t f = WriteHeader(Stream);
  // The Compressed setting selects the stream format, and ReadData chooses the matching loader
  // from the same setting, so both sides must agree on it.
  if (!(f & ifData)) return;
  if (GetCompressed())
    FWave->SaveCompressedToStream(Stream);
  else
    FWave->SaveToStreamEx(Stream);
}

void TORVWaveListItem::ReadData(TStream* Stream) {
  const uint8_t f = ReadHeader(Stream);
  // Without ifData the wave is freed; Changed runs in both cases.
  if (f & ifData) {
    if (GetCompressed())
      FWave->LoadCompressedFromStream(Stream);
    else
      FWave->LoadFromStreamEx(Stream);
  } else {
    FWave->FreeWave();
  }
  Changed();
}

void TORVWaveListItem::Assign(TPersistent* Source) {
  // Ident, description and compression are copied before the wave, all inside one update.
  if (auto* o = dynamic_cast<TORVWaveListItem*>(Source)) {
    BeginUpdate();
    SetIdent(o->GetIdent());
    SetDescription(o->GetDescription());
    SetCompressed(o->GetCompressed());
    FWave->Assign(o->FWave.get());
    EndUpdate(true);
    return;
  }
  TORVListItem::Assign(Source);
}

// ---------------------------------------------------------------------------------------
// String and wave lists

TORVStringList::TORVStringList(TComponent* AOwner) : TORVCustomContainer(AOwner) {
  // Registers the item class once and sets string items with tag icStringList as this container's
  // item class.
  RegisterOnce<TORVStringListItem>();
  SetItemClass(&TORVStringListItem::StaticClassInfo(), icStringList);
}

const TClassInfo& TORVStringList::StaticClassInfo() {
  using C = TORVStringList;
  // DefaultCompressed is the only property added here, with a default of false.
  static const TClassInfo info = TClassBuilder<C, TORVCustomContainer>("TORVStringList")
                                     .Property("DefaultCompressed", &C::GetDefaultCompressed, &C::SetDefaultCompressed, false);
  return info;
}

TORVWaveList::TORVWaveList(TComponent* AOwner) : TORVCustomContainer(AOwner) {
  // Registers the item class once and sets wave items with tag icWave as this container's item
  // class.
  RegisterOnce<TORVWaveListItem>();
  SetItemClass(&TORVWaveListItem::StaticClassInfo(), icWave);
}

const TClassInfo& TORVWaveList::StaticClassInfo() {
  using C = TORVWaveList;
  static const TClassInfo info = TClassBuilder<C, TORVCustomContainer>("TORVWaveList")
                                     .Property("DefaultCompressed", &C::GetDefaultCompressed, &C::SetDefaultCompressed, false);
  return info;
}
