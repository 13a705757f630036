/*
 * Implements string lists and item collections that share update counting. TStrings builds most
 * operations from a few virtual primitives: Put, Move, Exchange, name=value lookup, text splitting
 * and Assign. TStringList supplies those primitives over a vector of string/object pairs, brackets
 * each change with Changing and Changed, and places strings by binary search when sorted. A
 * collection item joins its collection in its constructor and leaves in its destructor. The
 * collection gives each arrival a new ID, calls Notify on arrivals and departures, and calls
 * Update after changes, which BeginUpdate/EndUpdate defer into one whole-collection report.
 */
#include "platform/runtime/Collections.h"

#include <algorithm>

#include "platform/runtime/TypInfo.h"

namespace {

// Keeps a list in its update state until the scope ends, also when a step raises.
template <class L>
class TUpdateScope {
 public:
  // BeginUpdate here and EndUpdate in the destructor keep the nesting count balanced even when a
  // step in between raises.
  explicit TUpdateScope(L* List) : FList(List) { FList->BeginUpdate(); }
  ~TUpdateScope() { FList->EndUpdate(); }
  TUpdateScope(const TUpdateScope&) = delete;
  TUpdateScope& operator=(const TUpdateScope&) = delete;

 private:
  L* FList;
};

}  // namespace

// ---------------------------------------------------------------------------------------
// TStrings

const TClassInfo& TStrings::StaticClassInfo() {
  static const TClassInfo info = TClassBuilder<TStrings, TPersistent>("TStrings");
  return info;
}

// Limit is exclusive: with Limit 3, indexes 0 to 2 pass, and -1 or 3 raise EListError.
void TStrings::CheckIndex(int Index, int Limit) const {
  if (Index < 0 || Index >= Limit)
    throw EListError(QStringLiteral("List index out of bounds (%1)").arg(Index));
}

// This is the fallback for lists without their own Put. The object pointer read first goes back in
// with the new string, so only the text changes.
void TStrings::Put(int Index, const QString& S) {
  TObject* o = GetObject(Index);
  Delete(Index);
  InsertObject(Index, S, o);
}

int TStrings::Add(const QString& S) {
  const int index = GetCount();
  Insert(index, S);
  return index;
}

// A sorted list that ignores a duplicate returns -1, and then there is no line to attach the
// object to.
int TStrings::AddObject(const QString& S, TObject* AObject) {
  const int index = Add(S);
  if (index >= 0) PutObject(index, AObject);
  return index;
}

void TStrings::InsertObject(int Index, const QString& S, TObject* AObject) {
  Insert(Index, S);
  PutObject(Index, AObject);
}

// One update spans the loop, so a listening list reports once at the end instead of once per line.
void TStrings::AddStrings(const TStrings* Strings) {
  if (!Strings) return;
  TUpdateScope<TStrings> scope(this);
  for (int i = 0; i < Strings->GetCount(); ++i) AddObject(Strings->Get(i), Strings->GetObject(i));
}

int TStrings::IndexOf(const QString& S) const {
  const Qt::CaseSensitivity cs = CompareCaseSensitive() ? Qt::CaseSensitive : Qt::CaseInsensitive;
  for (int i = 0; i < GetCount(); ++i)
    if (Get(i).compare(S, cs) == 0) return i;
  return -1;
}

int TStrings::IndexOfObject(const TObject* AObject) const {
  for (int i = 0; i < GetCount(); ++i)
    if (GetObject(i) == AObject) return i;
  return -1;
}

// Both indexes are checked before anything is written, so a bad index changes nothing.
void TStrings::Exchange(int Index1, int Index2) {
  CheckIndex(Index1, GetCount());
  CheckIndex(Index2, GetCount());
  if (Index1 == Index2) return;
  TUpdateScope<TStrings> scope(this);
  const QString s1 = Get(Index1);
  TObject* o1 = GetObject(Index1);
  Put(Index1, Get(Index2));
  PutObject(Index1, GetObject(Index2));
  Put(Index2, s1);
  PutObject(Index2, o1);
}

// NewIndex counts in the list after the deletion. For a, b, c, Move(0, 2) removes a and inserts it
// at 2, giving b, c, a.
void TStrings::Move(int CurIndex, int NewIndex) {
  if (CurIndex == NewIndex) return;
  CheckIndex(CurIndex, GetCount());
  CheckIndex(NewIndex, GetCount());
  TUpdateScope<TStrings> scope(this);
  const QString s = Get(CurIndex);
  TObject* o = GetObject(CurIndex);
  Delete(CurIndex);
  InsertObject(NewIndex, s, o);
}

// The split is at the first "=". For "a=b=c" the name is "a", and GetValueFromIndex gives "b=c". A
// line without "=" has an empty name and an empty value.
QString TStrings::GetName(int Index) const {
  const QString s = Get(Index);
  const int eq = s.indexOf(QLatin1Char('='));
  return eq < 0 ? QString() : s.left(eq);
}

QString TStrings::GetValueFromIndex(int Index) const {
  const QString s = Get(Index);
  const int eq = s.indexOf(QLatin1Char('='));
  return eq < 0 ? QString() : s.mid(eq + 1);
}

// Only the text left of the first "=" is compared. When case is ignored, "a" matches the line
// "A=1" but never a plain line "a".
int TStrings::IndexOfName(const QString& Name) const {
  const Qt::CaseSensitivity cs = CompareCaseSensitive() ? Qt::CaseSensitive : Qt::CaseInsensitive;
  for (int i = 0; i < GetCount(); ++i) {
    const QString s = Get(i);
    const int eq = s.indexOf(QLatin1Char('='));
    if (eq >= 0 && QStringView(s).left(eq).compare(Name, cs) == 0) return i;
  }
  return -1;
}

QString TStrings::GetValue(const QString& Name) const {
  const int i = IndexOfName(Name);
  return i < 0 ? QString() : GetValueFromIndex(i);
}

// An existing line is rewritten with Name as passed, so its case follows the caller. Clearing a
// missing name does nothing.
void TStrings::SetValue(const QString& Name, const QString& Value) {
  const int i = IndexOfName(Name);
  if (Value.isEmpty()) {
    if (i >= 0) Delete(i);
  } else if (i >= 0) {
    Put(i, Name + QLatin1Char('=') + Value);
  } else {
    Add(Name + QLatin1Char('=') + Value);
  }
}

// Every line ends in "\n", the last one too. "a", "b" gives "a\nb\n", and an empty list gives an
// empty string.
QString TStrings::GetText() const {
  QString text;
  for (int i = 0; i < GetCount(); ++i) {
    text += Get(i);
    text += QLatin1Char('\n');
  }
  return text;
}

// A final break adds no empty line. "a\r\nb\rc\n" and "a\nb\nc" both give a, b, c, while "a\n\nb"
// keeps its empty middle line.
void TStrings::SetText(const QString& Text) {
  QStringList lines;
  int start = 0;
  const int n = static_cast<int>(Text.size());
  for (int i = 0; i < n; ++i) {
    const QChar c = Text.at(i);
    if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
      lines << Text.mid(start, i - start);
      // Skipping the "\n" of a "\r\n" pair makes the pair one break.
      if (c == QLatin1Char('\r') && i + 1 < n && Text.at(i + 1) == QLatin1Char('\n')) ++i;
      start = i + 1;
    }
  }
  // Text after the last break becomes the final line.
  if (start < n) lines << Text.mid(start);
  SetStrings(lines);
}

QStringList TStrings::ToStringList() const {
  QStringList list;
  list.reserve(GetCount());
  for (int i = 0; i < GetCount(); ++i) list << Get(i);
  return list;
}

// Each line goes through Add, so a sorted list ends up in sorted order.
void TStrings::SetStrings(const QStringList& Lines) {
  TUpdateScope<TStrings> scope(this);
  Clear();
  for (const QString& s : Lines) Add(s);
}

// Only the strings are compared, case-sensitively and in order; the object pointers are not.
bool TStrings::Equals(const TStrings* Other) const {
  if (!Other || Other->GetCount() != GetCount()) return false;
  for (int i = 0; i < GetCount(); ++i)
    if (Get(i) != Other->Get(i)) return false;
  return true;
}

// Only the outermost BeginUpdate and EndUpdate reach SetUpdateState. An EndUpdate without a
// matching BeginUpdate is ignored.
void TStrings::BeginUpdate() {
  if (FUpdateCount++ == 0) SetUpdateState(true);
}

void TStrings::EndUpdate() {
  if (FUpdateCount > 0 && --FUpdateCount == 0) SetUpdateState(false);
}

// Assigning a list to itself would clear the source first, so it is skipped. From another
// TStrings, strings and object pointers are copied in one update. Anything else goes to
// TPersistent::Assign.
void TStrings::Assign(TPersistent* Source) {
  if (auto* src = dynamic_cast<TStrings*>(Source)) {
    if (src == this) return;
    TUpdateScope<TStrings> scope(this);
    Clear();
    AddStrings(src);
    return;
  }
  TPersistent::Assign(Source);
}

// ---------------------------------------------------------------------------------------
// TStringList

const TClassInfo& TStringList::StaticClassInfo() {
  static const TClassInfo info = TClassBuilder<TStringList, TStrings>("TStringList");
  return info;
}

TStringList::~TStringList() {
  // No change events from a list that is going away.
  FOnChange = nullptr;
  FOnChanging = nullptr;
  // Each owned object is freed once, and its entry is nulled as it goes.
  if (FOwnsObjects)
    for (TItem& item : FItems) delete std::exchange(item.Object, nullptr);
}

QString TStringList::Get(int Index) const {
  CheckIndex(Index, GetCount());
  return FItems[static_cast<size_t>(Index)].S;
}

// A sorted list refuses writes at a chosen position, as Insert does.
void TStringList::Put(int Index, const QString& S) {
  if (FSorted) throw EListError(QStringLiteral("Operation not allowed on sorted list"));
  CheckIndex(Index, GetCount());
  Changing();
  FItems[static_cast<size_t>(Index)].S = S;
  Changed();
}

TObject* TStringList::GetObject(int Index) const {
  CheckIndex(Index, GetCount());
  return FItems[static_cast<size_t>(Index)].Object;
}

void TStringList::PutObject(int Index, TObject* AObject) {
  CheckIndex(Index, GetCount());
  Changing();
  FItems[static_cast<size_t>(Index)].Object = AObject;
  Changed();
}

// Index may equal the count, which appends.
void TStringList::Insert(int Index, const QString& S) {
  if (FSorted) throw EListError(QStringLiteral("Operation not allowed on sorted list"));
  if (Index < 0 || Index > GetCount())
    throw EListError(QStringLiteral("List index out of bounds (%1)").arg(Index));
  InsertItem(Index, S, nullptr);
}

// Insert and Add share this step, which has no sorted check. Add places the string through its own
// search instead.
void TStringList::InsertItem(int Index, const QString& S, TObject* AObject) {
  Changing();
  FItems.insert(FItems.begin() + Index, TItem{S, AObject});
  Changed();
}

// The entry leaves the vector before its owned object is freed, and Changed comes last, so a
// handler sees the list without it.
void TStringList::Delete(int Index) {
  CheckIndex(Index, GetCount());
  Changing();
  TObject* o = FItems[static_cast<size_t>(Index)].Object;
  FItems.erase(FItems.begin() + Index);
  if (FOwnsObjects) delete o;
  Changed();
}

// An empty list returns without events. Swapping into a local empties the list before any owned
// object is freed.
void TStringList::Clear() {
  if (FItems.empty()) return;
  Changing();
  std::vector<TItem> old;
  old.swap(FItems);
  if (FOwnsObjects)
    for (TItem& item : old) delete item.Object;
  Changed();
}

// When sorted, Find gives the first equal string's position, or the place the string belongs.
// dupAccept inserts before any equal strings: for a, b, b, c, adding "b" inserts at 1.
int TStringList::Add(const QString& S) {
  if (!FSorted) {
    InsertItem(GetCount(), S, nullptr);
    return GetCount() - 1;
  }
  int index = 0;
  if (Find(S, index)) {
    if (FDuplicates == dupIgnore) return -1;
    if (FDuplicates == dupError)
      throw EListError(QStringLiteral("String list does not allow duplicates"));
  }
  InsertItem(index, S, nullptr);
  return index;
}

// On a sorted list, binary search finds the first of equal strings, the same one the linear search
// would find.
int TStringList::IndexOf(const QString& S) const {
  if (!FSorted) return TStrings::IndexOf(S);
  int index = 0;
  return Find(S, index) ? index : -1;
}

int TStringList::CompareStrings(const QString& A, const QString& B) const {
  return A.compare(B, FCaseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive);
}

// The list must be in CompareStrings order. Without a match, lo is the insertion point: for a, c,
// searching "b" ends with lo 1 and returns false.
bool TStringList::Find(const QString& S, int& Index) const {
  int lo = 0, hi = GetCount() - 1;
  bool found = false;
  while (lo <= hi) {
    const int mid = lo + (hi - lo) / 2;
    const int c = CompareStrings(FItems[static_cast<size_t>(mid)].S, S);
    if (c < 0) {
      lo = mid + 1;
    } else {
      hi = mid - 1;
      if (c == 0) found = true;  // keep going left: the first of equal strings
    }
  }
  Index = lo;
  return found;
}

void TStringList::Sort() {
  CustomSort([](TStringList* L, int a, int b) { return L->CompareStrings(L->Get(a), L->Get(b)); });
}

// Fewer than two lines stay as they are, with no change events. The comparer works with indexes
// into FItems, which stays untouched until the permutation is final. For c, a, b the order becomes
// 1, 2, 0, and equal lines keep their relative order.
void TStringList::CustomSort(const std::function<int(TStringList*, int, int)>& Compare) {
  if (FItems.size() < 2) return;
  Changing();
  // The comparer sees indexes into the list, so sort a permutation and apply it.
  std::vector<int> order(FItems.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return Compare(this, a, b) < 0; });
  std::vector<TItem> sorted;
  sorted.reserve(FItems.size());
  for (int i : order) sorted.push_back(FItems[static_cast<size_t>(i)]);
  FItems.swap(sorted);
  Changed();
}

// The list is sorted before FSorted is set. Turning sorting off keeps the current order.
void TStringList::SetSorted(bool Value) {
  if (FSorted == Value) return;
  if (Value) Sort();
  FSorted = Value;
}

// Strings that are equal when case is ignored may now compare differently, so a sorted list is
// sorted again.
void TStringList::SetCaseSensitive(bool Value) {
  if (FCaseSensitive == Value) return;
  FCaseSensitive = Value;
  if (FSorted) Sort();
}

// EndUpdate calls this only once the count is back to zero, so Changed fires one OnChange for the
// whole batch.
void TStringList::SetUpdateState(bool Updating) {
  if (Updating)
    Changing();
  else
    Changed();
}

// Both events stay silent while an update is open.
void TStringList::Changing() {
  if (GetUpdateCount() == 0 && FOnChanging) FOnChanging(this);
}

void TStringList::Changed() {
  if (GetUpdateCount() == 0 && FOnChange) FOnChange(this);
}

// ---------------------------------------------------------------------------------------
// TCollectionItem

const TClassInfo& TCollectionItem::StaticClassInfo() {
  static const TClassInfo info = TClassBuilder<TCollectionItem, TPersistent>("TCollectionItem");
  return info;
}

TCollectionItem::TCollectionItem(TCollection* Collection) { SetCollection(Collection); }

// Leaving in the destructor is what lets a plain delete take an item out of its collection.
TCollectionItem::~TCollectionItem() {
  if (FCollection) FCollection->RemoveItem(this);
}

// A move brings the old collection's cnExtracting and Update, then the new one's cnAdded and
// Update, along with a new ID.
void TCollectionItem::SetCollection(TCollection* Value) {
  if (FCollection == Value) return;
  if (FCollection) FCollection->RemoveItem(this);
  if (Value) Value->InsertItem(this);
}

int TCollectionItem::GetIndex() const { return FCollection ? FCollection->IndexOf(this) : -1; }

// An item outside any collection, or already in place, is left alone. For A, B, C, C.SetIndex(0)
// gives C, A, B; many indexes change, so the whole collection is reported.
void TCollectionItem::SetIndex(int Value) {
  const int cur = GetIndex();
  if (cur < 0 || Value == cur) return;
  auto& items = FCollection->FItems;
  if (Value < 0 || Value >= static_cast<int>(items.size()))
    throw EListError(QStringLiteral("List index out of bounds (%1)").arg(Value));
  items.erase(items.begin() + cur);
  items.insert(items.begin() + Value, this);
  Changed(true);
}

TPersistent* TCollectionItem::GetPersistentOwner() const { return FCollection; }

// The result is the collection's path followed by the index in brackets: path "X" and index 2 give
// "X[2]".
QString TCollectionItem::GetNamePath() const {
  if (!FCollection) return ClassName();
  return QStringLiteral("%1[%2]").arg(FCollection->GetNamePath()).arg(GetIndex());
}

// Assign requires exactly the same class table, and a self-assignment copies nothing. A source of
// any other class goes to TPersistent::Assign.
void TCollectionItem::Assign(TPersistent* Source) {
  if (Source && Source->ClassInfo() == ClassInfo()) {
    if (Source != this) AssignPublishedProperties(this, Source);
    return;
  }
  TPersistent::Assign(Source);
}

// While the collection is updating this call is skipped, since EndUpdate reports the whole
// collection anyway.
void TCollectionItem::Changed(bool AllItems) {
  if (FCollection && FCollection->FUpdateCount == 0) FCollection->Update(AllItems ? nullptr : this);
}

// ---------------------------------------------------------------------------------------
// TCollection

const TClassInfo& TCollection::StaticClassInfo() {
  static const TClassInfo info = TClassBuilder<TCollection, TPersistent>("TCollection");
  return info;
}

// A collection without a factory could never create items, so the constructor raises.
TCollection::TCollection(TCollectionItemFactory ItemFactory, TPersistent* AOwner)
    : FItemFactory(std::move(ItemFactory)), FOwner(AOwner) {
  if (!FItemFactory) throw EListError(QStringLiteral("A collection needs an item class"));
}

// Each delete shrinks the list, because the item's destructor calls RemoveItem. Inside this
// destructor, virtual calls reach TCollection's own empty Notify and Update.
TCollection::~TCollection() {
  // Items go quietly: no Update calls into a half-destroyed owner.
  FUpdateCount = 1;
  while (!FItems.empty()) delete FItems.back();
}

TCollectionItem* TCollection::Add() {
  // The item's constructor puts it into the collection.
  TCollectionItem* item = FItemFactory(this);
  // If the factory built the item outside any collection, or in another one, the item is moved
  // here.
  if (item->FCollection != this) item->SetCollection(this);
  return item;
}

// Index may equal the count. The item is appended and then moved: with three items, Insert(0) puts
// it first and Insert(3) leaves it last.
TCollectionItem* TCollection::Insert(int Index) {
  if (Index < 0 || Index > GetCount())
    throw EListError(QStringLiteral("List index out of bounds (%1)").arg(Index));
  TCollectionItem* item = Add();
  item->SetIndex(Index);
  return item;
}

// cnDeleting comes before the delete. The item's destructor then adds cnExtracting and an Update.
void TCollection::Delete(int Index) {
  TCollectionItem* item = GetItem(Index);
  Notify(item, cnDeleting);
  delete item;
}

// One update spans the loop, so Update runs once at the end, and the catch closes the update
// before the exception propagates. Each item hears cnDeleting, then cnExtracting from its
// destructor.
void TCollection::Clear() {
  if (FItems.empty()) return;
  BeginUpdate();
  try {
    while (!FItems.empty()) {
      Notify(FItems.back(), cnDeleting);
      delete FItems.back();
    }
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

TCollectionItem* TCollection::GetItem(int Index) const {
  if (Index < 0 || Index >= GetCount())
    throw EListError(QStringLiteral("List index out of bounds (%1)").arg(Index));
  return FItems[static_cast<size_t>(Index)];
}

// This is a linear search. IDs are unique within a collection, so at most one item matches.
TCollectionItem* TCollection::FindItemID(int ID) const {
  for (TCollectionItem* item : FItems)
    if (item->FID == ID) return item;
  return nullptr;
}

int TCollection::IndexOf(const TCollectionItem* Item) const {
  auto it = std::find(FItems.begin(), FItems.end(), Item);
  return it == FItems.end() ? -1 : static_cast<int>(it - FItems.begin());
}

void TCollection::BeginUpdate() { ++FUpdateCount; }

// Extra EndUpdate calls are ignored. Closing the outermost update reports the whole collection
// through Changed.
void TCollection::EndUpdate() {
  if (FUpdateCount > 0 && --FUpdateCount == 0) Changed();
}

void TCollection::Changed() {
  if (FUpdateCount == 0) Update(nullptr);
}

// The path is the owner's path, a dot and this class's name, or the class name alone without an
// owner.
QString TCollection::GetNamePath() const {
  return FOwner ? FOwner->GetNamePath() + QStringLiteral(".") + ClassName() : ClassName();
}

// New items come from this collection's factory and copy the source items through their own
// Assign. One update spans the whole copy.
void TCollection::Assign(TPersistent* Source) {
  if (auto* src = dynamic_cast<TCollection*>(Source)) {
    if (src == this) return;
    TUpdateScope<TCollection> scope(this);
    Clear();
    for (TCollectionItem* item : src->FItems) Add()->Assign(item);
    return;
  }
  TPersistent::Assign(Source);
}

// FNextID only grows, so an ID is never handed out twice, even after Clear. cnAdded comes before
// the Update.
void TCollection::InsertItem(TCollectionItem* Item) {
  FItems.push_back(Item);
  Item->FCollection = this;
  Item->FID = FNextID++;
  Notify(Item, cnAdded);
  Changed();
}

// Notify sees the item while it is still listed. Removing an item that is not listed raises no
// error.
void TCollection::RemoveItem(TCollectionItem* Item) {
  Notify(Item, cnExtracting);
  auto it = std::find(FItems.begin(), FItems.end(), Item);
  if (it != FItems.end()) FItems.erase(it);
  Item->FCollection = nullptr;
  Changed();
}
