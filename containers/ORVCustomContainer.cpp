/*
 * Implements the item containers: little-endian stream helpers, a list item that carries a common
 * header, the owning item list, and the container component that raises Changed after each edit.
 * TORVItemList holds raw item pointers, and each item keeps a back pointer FList to the list that
 * holds it. Add, Insert, Remove and Clear keep the pointer and the list in step, and an item's
 * destructor takes it out of its list. Loads read every item into a vector of new items first;
 * Adopt replaces the list only after all were read, so a failing load leaves the container's items
 * as they were.
 */
#include "containers/ORVCustomContainer.h"

#include <QFileInfo>
#include <algorithm>
#include <array>
#include <cstring>

#include "platform/runtime/Filer.h"

using namespace ORVItemFlags;

namespace {

const QString kBadFormat = QStringLiteral("Invalid stream format");

// Bytes left from the position to the end, clamped to 0 when the position is past the end; sized
// reads use it to refuse a length before allocating.
int64_t Remaining(TStream* Stream) { return std::max<int64_t>(0, Stream->GetSize() - Stream->GetPosition()); }

// A description in the one-byte-length form: UTF-8, cut after at most 255 bytes at a
// character boundary (a longer one is not representable).
QByteArray DescriptionBytes(const QString& Text) {
  QByteArray b = Text.toUtf8();
  if (b.size() <= 255) return b;
  // Starts at index 255, the first byte past the limit, and steps back over UTF-8 continuation
  // bytes (10xxxxxx), so the cut lands before a lead byte. Example: a three-byte character at
  // bytes 253..255 gives n = 253, and 253 bytes are kept.
  qsizetype n = 255;
  while (n > 0 && (static_cast<uint8_t>(b[n]) & 0xC0) == 0x80) --n;
  return b.left(n);
}

}  // namespace

QByteArray ContainerMagic(TORVListItemClassType Type) {
  // Indexed by the enum value; icImageListItem (5) uses the same magic as icImageList (0). Each
  // name is 8 characters, which matches the length byte 08h.
  static const std::array<const char*, 6> names{"ORVIML30", "ORVBML30", "ORVWVL30", "ORVSLL30", "ORVGLL50", "ORVIML30"};
  // Any value outside icImageList..icImageListItem, icInvalid included, gives the single length
  // byte 0.
  if (Type < icImageList || Type >= icInvalid) return QByteArray(1, '\0');
  QByteArray m(1, '\x08');
  m.append(names[static_cast<size_t>(Type)]);
  return m;
}

QString ContainerFileError(const QString& FileName, const QString& ClassName) {
  return QStringLiteral("Cannot open file \"%1\": %2").arg(FileName, ClassName);
}

int32_t ORVReadInt32(TStream* Stream) {
  uint8_t b[4];
  Stream->ReadBuffer(b, 4);
  // Least significant byte first: the bytes 01 00 00 80 give 0x80000001, which is negative as an
  // int32_t.
  return static_cast<int32_t>(static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
                              (static_cast<uint32_t>(b[2]) << 16) | (static_cast<uint32_t>(b[3]) << 24));
}

void ORVWriteInt32(TStream* Stream, int32_t Value) {
  // The mirror of ORVReadInt32. Example: -1 is written as FF FF FF FF.
  const auto v = static_cast<uint32_t>(Value);
  const uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                        static_cast<uint8_t>(v >> 24)};
  Stream->WriteBuffer(b, 4);
}

uint8_t ORVReadByte(TStream* Stream) {
  uint8_t b = 0;
  Stream->ReadBuffer(&b, 1);
  return b;
}

void ORVWriteByte(TStream* Stream, uint8_t Value) { Stream->WriteBuffer(&Value, 1); }

QByteArray ORVReadSizedBytes(TStream* Stream) {
  const int32_t n = ORVReadInt32(Stream);
  // A negative length, or one larger than what is left in the stream, is refused before the buffer
  // is made, so a corrupt length cannot force a huge allocation.
  if (n < 0 || n > Remaining(Stream)) throw EReadError(QStringLiteral("Stream read error"));
  QByteArray bytes(n, Qt::Uninitialized);
  Stream->ReadBuffer(bytes.data(), n);
  return bytes;
}

void ORVWriteSizedBytes(TStream* Stream, const QByteArray& Bytes) {
  ORVWriteInt32(Stream, static_cast<int32_t>(Bytes.size()));
  Stream->WriteBuffer(Bytes.constData(), Bytes.size());
}

QByteArray ORVReadRest(TStream* Stream) {
  const int64_t n = Remaining(Stream);
  // The rest is limited to INT32_MAX bytes before the byte array is sized.
  if (n > INT32_MAX) throw EReadError(QStringLiteral("Stream read error"));
  QByteArray bytes(static_cast<qsizetype>(n), Qt::Uninitialized);
  Stream->ReadBuffer(bytes.data(), n);
  return bytes;
}

// ---------------------------------------------------------------------------------------
// TORVListItem

TORVListItem::TORVListItem(TComponent* AOwner) : TORVCustomComponent(AOwner) {}

TORVListItem::~TORVListItem() {
  // Clear and Remove set FList to null before an item is deleted, so an item freed by its list
  // does not call back into that list here.
  if (FList) FList->Remove(this);
}

const TClassInfo& TORVListItem::StaticClassInfo() {
  static const TClassInfo info = TClassBuilder<TORVListItem, TComponent>("TORVListItem");
  return info;
}

void TORVListItem::SetDescription(const QString& Value) {
  // Each setter compares first, so Changed fires only on a real change.
  if (Value == FDescription) return;
  FDescription = Value;
  Changed();
}

void TORVListItem::SetIdent(uint16_t Value) {
  if (Value == FIdent) return;
  FIdent = Value;
  Changed();
}

void TORVListItem::SetCompressed(bool Value) {
  if (Value == FCompressed) return;
  FCompressed = Value;
  Changed();
}

int TORVListItem::GetListIndex() const { return FList ? FList->IndexOf(this) : -1; }

TComponent* TORVListItem::GetListOwner() const { return FList ? FList->GetOwner() : nullptr; }

// Derived from the item's state. The description bit is set only for a non-empty text, and the
// identifier bit only for a non-zero value. Example: a compressed item described "a" with
// identifier 0 gives 0x03.
uint8_t TORVListItem::GetHeaderFlags() const {
  uint8_t f = 0;
  if (FCompressed) f |= ifCompressed;
  if (!FDescription.isEmpty()) f |= ifDescription;
  if (FIdent != 0) f |= ifIdent;
  return f;
}

// The field order (flags, description length byte and bytes, 32-bit identifier) must match
// ReadHeader, or the payload that follows is read from the wrong offset.
uint8_t TORVListItem::WriteHeader(TStream* Stream) {
  const uint8_t f = GetHeaderFlags();
  ORVWriteByte(Stream, f);
  if (f & ifDescription) {
    // A description longer than 255 UTF-8 bytes is written cut to fit the one-byte length.
    const QByteArray d = DescriptionBytes(FDescription);
    ORVWriteByte(Stream, static_cast<uint8_t>(d.size()));
    Stream->WriteBuffer(d.constData(), d.size());
  }
  if (f & ifIdent) ORVWriteInt32(Stream, FIdent);
  return f;
}

uint8_t TORVListItem::ReadHeader(TStream* Stream) {
  const uint8_t f = ORVReadByte(Stream);
  // The values are read into locals and stored only after every read returned, so an exception
  // during the reads leaves the item's header fields as they were.
  QString description;
  uint16_t ident = 0;
  if (f & ifDescription) {
    const uint8_t n = ORVReadByte(Stream);
    // The length is a single byte, so at most 255 bytes are read.
    QByteArray d(n, Qt::Uninitialized);
    Stream->ReadBuffer(d.data(), n);
    description = QString::fromUtf8(d);
  }
  // The identifier is stored in 32 bits but is a 16-bit value.
  if (f & ifIdent) ident = static_cast<uint16_t>(ORVReadInt32(Stream));
  FDescription = description;
  FIdent = ident;
  FCompressed = (f & ifCompressed) != 0;
  // The full flags byte is returned so that item classes can act on the other bits, such as ifData
  // or the pixel-format bits, when they read their payload.
  return f;
}

// The base item has no payload. Item classes override these methods and read or write the header
// first.
void TORVListItem::ReadData(TStream* Stream) { ReadHeader(Stream); }
void TORVListItem::WriteData(TStream* Stream) { WriteHeader(Stream); }

void TORVListItem::Changed() {
  TORVCustomComponent::Changed();
  // The item is forwarded only when it is not updating, it sits in a list, and that list was built
  // with RouteChanges. The list's owner must also be a TORVCustomComponent with an OnChange
  // handler, which then receives the item as sender.
  if (IsUpdating() || !FList || !FList->GetRouteChanges()) return;
  if (auto* owner = dynamic_cast<TORVCustomComponent*>(FList->GetOwner()))
    if (owner->GetOnChange()) owner->GetOnChange()(this);
}

void TORVListItem::SetParentComponent(TComponent* Value) {
  auto* host = dynamic_cast<IORVItemHost*>(Value);
  if (!host) return;
  const TClassInfo* cls = host->ItemList().GetListClass();
  // The item joins only a host whose list class it inherits from; any other parent is ignored.
  if (cls && ClassInfo()->InheritsFrom(cls)) host->AdoptStreamedItem(this);
}

void TORVListItem::DefineProperties(TFiler* Filer) {
  TORVCustomComponent::DefineProperties(Filer);
  // Round-trips through a temporary byte stream. The reader feeds the stored bytes to ReadData,
  // and the writer returns what WriteData produced.
  Filer->DefineBinaryProperty(
      QStringLiteral("Internal"),
      [this](const QByteArray& Data) {
        TBytesStream s(Data);
        ReadData(&s);
      },
      [this]() {
        TBytesStream s;
        WriteData(&s);
        return s.Bytes();
      },
      true);
}

// ---------------------------------------------------------------------------------------
// TORVItemList

TORVItemList::TORVItemList(TComponent* Owner, bool RouteChanges) : FOwner(Owner), FRouteChanges(RouteChanges) {}

// Frees every item the list still holds.
TORVItemList::~TORVItemList() { Clear(); }

void TORVItemList::CheckIndex(int Index, int Limit) const {
  // Limit is exclusive. Insert passes Count() + 1 so that the end of the list is a valid position.
  if (Index < 0 || Index >= Limit) throw EListError(QStringLiteral("List index out of bounds (%1)").arg(Index));
}

TORVListItem* TORVItemList::Get(int Index) const {
  CheckIndex(Index, Count());
  return FItems[static_cast<size_t>(Index)];
}

TORVListItem* TORVItemList::ByName(const QString& Name) const {
  for (TORVListItem* item : FItems)
    if (item->GetDescription() == Name) return item;
  return nullptr;
}

int TORVItemList::IndexOf(const TORVListItem* Item) const {
  auto it = std::find(FItems.begin(), FItems.end(), Item);
  return it == FItems.end() ? -1 : static_cast<int>(it - FItems.begin());
}

std::unique_ptr<TORVListItem> TORVItemList::NewItem() const {
  if (!FListClass || !FListClass->Create)
    throw EComponentError(QStringLiteral("%1 has no item class").arg(FOwner ? FOwner->ClassName() : QString()));
  // The component's owner is the list's owner. The unique_ptr<TComponent> holds the object while
  // its type is checked, so an object of a class that is not a list item is freed before the
  // throw.
  std::unique_ptr<TComponent> c(FListClass->Create(FOwner));
  auto* item = dynamic_cast<TORVListItem*>(c.get());
  if (!item) throw EComponentError(QStringLiteral("%1 is not a list item class").arg(FListClass->Name));
  c.release();
  return std::unique_ptr<TORVListItem>(item);
}

int TORVItemList::Add(TORVListItem* Item) {
  std::unique_ptr<TORVListItem> fresh;
  if (!Item) {
    fresh = NewItem();
    Item = fresh.get();
  } else if (Item->FList == this) {
    // An item already in this list is not added twice; its current index is returned.
    return IndexOf(Item);
  } else if (Item->FList) {
    Item->FList->Remove(Item);
  }
  FItems.push_back(Item);
  Item->FList = this;
  // Released only after push_back succeeded, so a new item is freed if the push throws.
  fresh.release();
  return Count() - 1;
}

void TORVItemList::Insert(int Index, TORVListItem* Item) {
  CheckIndex(Index, Count() + 1);
  std::unique_ptr<TORVListItem> fresh;
  if (!Item) {
    fresh = NewItem();
    Item = fresh.get();
  } else if (Item->FList) {
    Item->FList->Remove(Item);
    // The item may have been in this very list, and removing it shrinks Count. Example: in a list
    // of 3, inserting at 3 an item that sits at 0 leaves 2 items, so Index becomes 2.
    Index = std::min(Index, Count());
  }
  FItems.insert(FItems.begin() + Index, Item);
  Item->FList = this;
  fresh.release();
}

void TORVItemList::Delete(int Index) {
  TORVListItem* item = Get(Index);
  // Removing first clears the back pointer, so the destructor does not search the list again.
  Remove(item);
  delete item;
}

void TORVItemList::Clear() {
  std::vector<TORVListItem*> items;
  // The vector is swapped out and every back pointer is cleared before any delete. The list is
  // therefore already empty, and no destructor calls Remove on it.
  items.swap(FItems);
  for (TORVListItem* item : items) item->FList = nullptr;
  for (TORVListItem* item : items) delete item;
}

void TORVItemList::Move(int OldIndex, int NewIndex) {
  if (OldIndex == NewIndex) return;
  CheckIndex(OldIndex, Count());
  CheckIndex(NewIndex, Count());
  TORVListItem* item = FItems[static_cast<size_t>(OldIndex)];
  FItems.erase(FItems.begin() + OldIndex);
  // The insert happens after the erase, so NewIndex is the item's final position. Example: [a,b,c]
  // with Move(0,2) gives [b,c,a].
  FItems.insert(FItems.begin() + NewIndex, item);
}

void TORVItemList::AddCopiesOf(const TORVItemList& Source) {
  const int n = Source.Count();  // fixed first: Source is never this list
  for (int i = 0; i < n; ++i) {
    // Each copy is of this list's own item class, filled through Assign from the source item.
    std::unique_ptr<TORVListItem> item = NewItem();
    item->Assign(Source.Get(i));
    Add(item.release());
  }
}

void TORVItemList::Remove(TORVListItem* Item) {
  auto it = std::find(FItems.begin(), FItems.end(), Item);
  if (it != FItems.end()) FItems.erase(it);
  // Null, and items not held here, are tolerated. The back pointer is cleared only when it points
  // to this list.
  if (Item && Item->FList == this) Item->FList = nullptr;
}

void TORVItemList::ForEach(const std::function<void(TORVListItem*)>& Proc) const {
  // The loop runs over a copy, so Proc may add or remove items without disturbing the iteration.
  const std::vector<TORVListItem*> items = FItems;
  for (TORVListItem* item : items) Proc(item);
}

void TORVItemList::WriteItems(TStream* Stream, bool Indexed) const {
  const int32_t count = Count();
  ORVWriteInt32(Stream, count);
  if (!Indexed || count == 0) {
    for (TORVListItem* item : FItems) item->WriteData(Stream);
    return;
  }
  // Indexed form: count*4 bytes are reserved for the table, the items are written while their
  // start positions are recorded, and then the table is filled in and the position is returned to
  // the end. Example: after the 9-byte magic and the count at 9..12, a two-item table takes 13..20
  // and the first item starts at 21.
  const int64_t table = Stream->GetPosition();
  Stream->Seek(static_cast<int64_t>(count) * 4, soFromCurrent);
  std::vector<int32_t> positions;
  positions.reserve(FItems.size());
  for (TORVListItem* item : FItems) {
    // The positions are absolute stream positions stored in 32 bits.
    positions.push_back(static_cast<int32_t>(Stream->GetPosition()));
    item->WriteData(Stream);
  }
  const int64_t end = Stream->GetPosition();
  Stream->SetPosition(table);
  for (int32_t p : positions) ORVWriteInt32(Stream, p);
  Stream->SetPosition(end);
}

std::vector<std::unique_ptr<TORVListItem>> TORVItemList::ReadItems(TStream* Stream, bool Indexed) const {
  const int32_t count = ORVReadInt32(Stream);
  // Every item takes at least its flags byte (and an index entry): a count that the rest of
  // the stream cannot hold is refused before any item is made.
  const int64_t perItem = Indexed ? 5 : 1;
  // Example: an indexed count of 1000 needs at least 5000 bytes left in the stream.
  if (count < 0 || static_cast<int64_t>(count) * perItem > Remaining(Stream)) throw EReadError(kBadFormat);
  // The table is skipped and its positions are not used; the items are read in sequence.
  if (Indexed) Stream->Seek(static_cast<int64_t>(count) * 4, soFromCurrent);
  std::vector<std::unique_ptr<TORVListItem>> items;
  items.reserve(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    std::unique_ptr<TORVListItem> item = NewItem();
    // Each item is read between BeginUpdate and EndUpdate(false). It is not yet in any list, and
    // if ReadData throws, the unique_ptrs free every item made so far.
    item->BeginUpdate();
    item->ReadData(Stream);
    item->EndUpdate(false);
    items.push_back(std::move(item));
  }
  return items;
}

void TORVItemList::Adopt(std::vector<std::unique_ptr<TORVListItem>> Items) {
  // The current items are deleted before the new ones take their place.
  Clear();
  FItems.reserve(Items.size());
  for (auto& item : Items) {
    item->FList = this;
    FItems.push_back(item.release());
  }
}

void TORVItemList::SaveToFile(const QString& FileName) const {
  // The magic comes first, then the indexed form.
  TFileStream file(FileName, fmCreate);
  const QByteArray magic = ContainerMagic(FListType);
  file.WriteBuffer(magic.constData(), magic.size());
  WriteItems(&file, true);
}

std::vector<std::unique_ptr<TORVListItem>> TORVItemList::ReadFile(const QString& FileName) const {
  TFileStream file(FileName, fmOpenRead | fmShareDenyWrite);
  const QByteArray magic = ContainerMagic(FListType);
  QByteArray head(magic.size(), '\0');
  // A file that is too short or that has another kind's magic fails before any item is read.
  if (file.Read(head.data(), head.size()) != head.size() || head != magic)
    throw Exception(ContainerFileError(FileName, FOwner ? FOwner->ClassName() : QString()));
  return ReadItems(&file, true);
}

// ---------------------------------------------------------------------------------------
// TORVCustomContainer

TORVCustomContainer::TORVCustomContainer(TComponent* AOwner) : TORVBaseController(AOwner), FList(this, true) {
  // The defaults here are the base item class and the generic kind; SetItemClass replaces them.
  FList.SetListClass(&TORVListItem::StaticClassInfo());
  FList.SetListType(icGeneric);
}

TORVCustomContainer::~TORVCustomContainer() {
  BeginUpdate();
  FList.Clear();
}

const TClassInfo& TORVCustomContainer::StaticClassInfo() {
  static const TClassInfo info = TClassBuilder<TORVCustomContainer, TORVBaseController>("TORVCustomContainer");
  return info;
}

void TORVCustomContainer::SetItemClass(const TClassInfo* ListClass, TORVListItemClassType ListType) {
  FList.SetListClass(ListClass);
  FList.SetListType(ListType);
}

void TORVCustomContainer::SetFilePrefix(TORVPathPrefix Value) {
  if (Value == FPrefix) return;
  FPrefix = Value;
  Changed();
}

void TORVCustomContainer::SetSource(TORVContainerSource Value) {
  if (Value == FSource) return;
  // Outside loading, every item's FreeData runs before the source changes. While the component is
  // loading, the items are left untouched.
  if (!GetComponentState().Contains(csLoading)) FList.ForEach([](TORVListItem* item) { item->FreeData(); });
  FSource = Value;
  Changed();
}

int TORVCustomContainer::Add(TORVListItem* aValue) {
  // Each list edit is followed by Changed on the container.
  const int index = FList.Add(aValue);
  Changed();
  return index;
}

void TORVCustomContainer::Insert(int Index, TORVListItem* aValue) {
  FList.Insert(Index, aValue);
  Changed();
}

void TORVCustomContainer::AddList(TORVCustomContainer* aValue) {
  // Null and this container itself are ignored, which keeps AddCopiesOf's rule that its source is
  // never the same list.
  if (!aValue || aValue == this) return;
  FList.AddCopiesOf(aValue->FList);
  Changed();
}

void TORVCustomContainer::Delete(int Index) {
  FList.Delete(Index);
  Changed();
}

void TORVCustomContainer::Clear() {
  FList.Clear();
  Changed();
}

void TORVCustomContainer::Move(int OldIndex, int NewIndex) {
  if (OldIndex == NewIndex) return;
  FList.Move(OldIndex, NewIndex);
  Changed();
}

void TORVCustomContainer::Assign(TPersistent* Source) {
  auto* other = dynamic_cast<TORVCustomContainer*>(Source);
  // A container is accepted when either class inherits from the other. Only the items and the
  // default-compressed flag are taken over.
  if (other && (other->InheritsFrom(ClassInfo()) || InheritsFrom(other->ClassInfo()))) {
    if (other == this) return;
    // Clear and AddList each call Changed. The update bracket groups them, and the catch ends it
    // before rethrowing, so BeginUpdate and EndUpdate stay paired.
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
  TORVBaseController::Assign(Source);
}

// Streams use the form with no index table, and no magic is written; LoadFromStream reads the same
// form.
void TORVCustomContainer::SaveToStream(TStream* Stream) { FList.WriteItems(Stream, false); }

void TORVCustomContainer::LoadFromStream(TStream* Stream) {
  // The read finishes before BeginUpdate, so a failure leaves the current items in place.
  auto items = FList.ReadItems(Stream, false);
  BeginUpdate();
  FList.Adopt(std::move(items));
  EndUpdate(true);
}

void TORVCustomContainer::SaveToFile(const QString& FileName) { FList.SaveToFile(FileName); }

void TORVCustomContainer::LoadFromFile(const QString& FileName) {
  auto items = FList.ReadFile(FileName);
  BeginUpdate();
  FList.Adopt(std::move(items));
  EndUpdate(true);
}

void TORVCustomContainer::GetChildren(const std::function<void(TComponent*)>& Proc, TComponent* Root) {
  // Reports every item; Root is not consulted.
  FList.ForEach([&Proc](TORVListItem* item) { Proc(item); });
}

void TORVCustomContainer::AdoptStreamedItem(TORVListItem* Item) {
  // Ownership moves to the container when another component owns the item. It is then appended
  // through Add, which raises Changed.
  if (Item->GetOwner() != this) InsertComponent(Item);
  Add(Item);
}
