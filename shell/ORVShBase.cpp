#include "shell/ORVShBase.h"

#include <QCollator>
#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "platform/controls/Forms.h"
#include "platform/shell/ShellReader.h"
#include "platform/system/Halves.h"
#include "platform/system/Messages.h"
#include "platform/system/SysUtils.h"
#include "platform/runtime/TypInfo.h"
#include "shell/ORVShPIDL.h"

DWORD EnumOptionsToFlags(TORVShellEnumOptions Options) {
  DWORD flags = 0;
  if (Options.Contains(eoFolders)) flags |= SHCONTF_FOLDERS;
  if (Options.Contains(eoNonFolders)) flags |= SHCONTF_NONFOLDERS;
  if (Options.Contains(eoIncludeHidden)) flags |= SHCONTF_INCLUDEHIDDEN;
  return flags;
}

namespace {

// One collator per thread: building one is far dearer than a comparison.
QCollator& UserCollator() {
  thread_local QCollator collator = [] {
    QCollator c(QLocale::system());
    c.setCaseSensitivity(Qt::CaseInsensitive);
    return c;
  }();
  return collator;
}

// The C locale collates by code point, where case would count: there the texts are
// compared case-folded.
bool PlainCollation() {
  thread_local const bool plain = QLocale::system().language() == QLocale::C;
  return plain;
}

// Loops over many items fetch the ones this far ahead: they lie all over the heap.
constexpr size_t kFetchAhead = 8;

// The collation keys of many texts, a large batch on two threads, each with its own
// collator (see UserCollator).
std::vector<std::optional<QCollatorSortKey>> SortKeysOf(const std::vector<QString>& Texts) {
  std::vector<std::optional<QCollatorSortKey>> keys(Texts.size());
  RunInHalves(Texts.size(), 4096, [&](size_t from, size_t to) {
    for (size_t i = from; i < to; ++i) keys[i].emplace(AnsiSortKey(Texts[i]));
  });
  return keys;
}

// Sorts with Less; a large vector is sorted in two halves at once, which are then merged.
// Comparing collation keys is what a sort of many names spends its time on.
template <class T, class Less>
void SortOnTwoThreads(std::vector<T>& V, const Less& less) {
  const bool split = RunInHalves(V.size(), 8192, [&](size_t from, size_t to) {
    std::sort(V.begin() + static_cast<ptrdiff_t>(from), V.begin() + static_cast<ptrdiff_t>(to), less);
  });
  if (split) std::inplace_merge(V.begin(), V.begin() + static_cast<ptrdiff_t>(V.size() / 2), V.end(), less);
}

}  // namespace

int AnsiCompareText(const QString& S1, const QString& S2) {
  if (PlainCollation()) return QString::compare(S1.toCaseFolded(), S2.toCaseFolded(), Qt::CaseSensitive);
  return UserCollator().compare(S1, S2);
}

QCollatorSortKey AnsiSortKey(const QString& S) {
  return UserCollator().sortKey(PlainCollation() ? S.toCaseFolded() : S);
}

// ---------------------------------------------------------------------------------------
// Items

TORVCustomShellItem::TORVCustomShellItem(TORVCustomShellController* aController)
    : FController(aController) {}

TORVShellDummyItems* TORVCustomShellItem::GetItems() const {
  // Always empty and without state: one serves every item.
  static TORVShellDummyItems dummy;
  return &dummy;
}

TORVCustomShellItem::~TORVCustomShellItem() {
  if (FCold && FCold->FOwnedCustomData) delete FCold->FCustomData;
  // Freed as the controller frees lists, without asking it: an item may outlive the
  // controller that made it (a view freeing its items after the folder component).
  FreePidl(FAbsoluteID.load(std::memory_order_acquire));
  FreePidl(FRelativeID);
}

LPCITEMIDLIST TORVCustomShellItem::MakeAbsoluteID() const {
  if (!FParentID || !FRelativeID) return nullptr;
  const auto& f = ShellFunctionTable();
  PItemIDList made = f.ILCombine ? f.ILCombine(FParentID.get(), FRelativeID) : ILCombine(FParentID.get(), FRelativeID);
  PItemIDList none = nullptr;
  if (FAbsoluteID.compare_exchange_strong(none, made, std::memory_order_acq_rel)) return made;
  FreePidl(made);  // another thread made it first
  return none;
}

void TORVCustomShellItem::SetAbsoluteID(PItemIDList aID) {
  FreePidl(FAbsoluteID.exchange(aID, std::memory_order_acq_rel));
}

const TORVCustomShellItemCheckedEvent& TORVCustomShellItem::GetOnCheckItem() const {
  static const TORVCustomShellItemCheckedEvent none;
  return FCold ? FCold->FOnCheckItem : none;
}

bool TORVCustomShellItem::QueryDetailEx(int32_t, QString& Text) {
  Text.clear();
  return false;
}

void TORVCustomShellItem::SetChecked(bool Value) {
  if (Value == FChecked) return;
  FChecked = Value;
  if (FCold && FCold->FOnCheckItem) FCold->FOnCheckItem(this, Value);
}

void TORVCustomShellItem::Delete() {
  if (FController) FController->DeleteItem(this);
}

QString TORVCustomShellItem::GetDetailsEx(int32_t ColID) {
  if (FCold && FCold->FDetailsEx)
    for (const auto& [id, text] : *FCold->FDetailsEx)
      if (id == ColID) return text;
  QString text;
  if (!QueryDetailEx(ColID, text)) return QString();
  auto& details = Cold().FDetailsEx;
  if (!details) details = std::make_unique<std::vector<std::pair<int32_t, QString>>>();
  details->emplace_back(ColID, text);
  return text;
}

QString TORVCustomShellItem::GetDetailItem(TORVShellItemDetailsColumn ItemType) {
  auto date = [](TDateTime v, QString (*format)(TDateTime)) { return v > 0 ? format(v) : QString(); };
  switch (ItemType) {
    case cdName: return GetDisplayName();
    case cdTypeName: return GetTypeName();
    case cdSize: return GetIsFile() ? QString::number(GetFileSize()) : QString();
    case cdAttributes: return GetFileAttributesStr();
    case cdWriteDate: return date(GetModifiedDate(), DateToStr);
    case cdWriteTime: return date(GetModifiedDate(), ShortTimeToStr);
    case cdWriteDateTime: return date(GetModifiedDate(), DateTimeToStr);
    case cdCreateDate: return date(GetCreationDate(), DateToStr);
    case cdCreateTime: return date(GetCreationDate(), ShortTimeToStr);
    case cdCreateDateTime: return date(GetCreationDate(), DateTimeToStr);
    case cdAccessDate: return date(GetAccessDate(), DateToStr);
    case cdAccessTime: return date(GetAccessDate(), ShortTimeToStr);
    case cdAccessDateTime: return date(GetAccessDate(), DateTimeToStr);
    case cdCustom: return QString();
  }
  return QString();
}

void TORVCustomShellItem::Assign(TORVCustomShellItem* aSource) {
  if (!aSource || aSource == this) return;
  auto clone = [](LPCITEMIDLIST p) -> PItemIDList {
    if (!p) return nullptr;
    const UINT n = ILGetSize(p);
    auto* c = static_cast<PItemIDList>(CoTaskMemAlloc(n));
    if (c) std::memcpy(c, p, n);
    return c;
  };
  PItemIDList abs = clone(aSource->GetAbsoluteID());
  PItemIDList rel = clone(aSource->FRelativeID);
  SetAbsoluteID(abs);
  FreePidl(FRelativeID);
  FRelativeID = rel;
  FParentID = aSource->FParentID;
  FDisplayName = aSource->FDisplayName;
  FExtDisplayName = aSource->FExtDisplayName;
  FPath = aSource->FPath;
  FDWFileAttributes = aSource->FDWFileAttributes;
  FFileAttributes = aSource->FFileAttributes;
  FFileProperties = aSource->FFileProperties;
  FFileCapabilities = aSource->FFileCapabilities;
  FFileSize = aSource->FFileSize;
  FModifiedDate = aSource->FModifiedDate;
  FAccessDate = aSource->FAccessDate;
  FCreationDate = aSource->FCreationDate;
  FIconIndex = aSource->FIconIndex;
  FOpenIconIndex = aSource->FOpenIconIndex;
  FOverlayIconIndex = aSource->FOverlayIconIndex;
  FIsNamespaceRoot = aSource->FIsNamespaceRoot;
  FIsFile = aSource->FIsFile;
  FIsFileFolder = aSource->FIsFileFolder;
  FIsFileSystem = aSource->FIsFileSystem;
  FIsLink = aSource->FIsLink;
  FIsFolder = aSource->FIsFolder;
  // The custom data and the check event stay this item's own; the loaded values are copied,
  // and each icon object owns its own image.
  if (const TColdData* from = aSource->FCold.get()) {
    TColdData& to = Cold();
    to.FShortFileName = from->FShortFileName;
    to.FTypeName = from->FTypeName;
    to.FExtension = from->FExtension;
    to.FFileAttributesStr = from->FFileAttributesStr;
    to.FDriveType = from->FDriveType;
    auto copyIcon = [](const std::unique_ptr<TIcon>& from, std::unique_ptr<TIcon>& to) {
      if (!from) {
        to.reset();
        return;
      }
      if (!to) to = std::make_unique<TIcon>();
      to->Assign(from.get());
    };
    copyIcon(from->FLargeIcon, to.FLargeIcon);
    copyIcon(from->FLargeOpenIcon, to.FLargeOpenIcon);
    copyIcon(from->FSmallIcon, to.FSmallIcon);
    copyIcon(from->FSmallOpenIcon, to.FSmallOpenIcon);
    if (from->FDetails) {
      if (!to.FDetails) to.FDetails = std::make_unique<TStringList>();
      to.FDetails->Assign(from->FDetails.get());
    } else {
      to.FDetails.reset();
    }
    if (from->FDetailsEx)
      to.FDetailsEx = std::make_unique<std::vector<std::pair<int32_t, QString>>>(*from->FDetailsEx);
    else
      to.FDetailsEx.reset();
  } else if (FCold) {
    TColdData& to = *FCold;
    to.FShortFileName.clear();
    to.FTypeName.clear();
    to.FExtension.clear();
    to.FFileAttributesStr.clear();
    to.FDriveType = -1;
    to.FLargeIcon.reset();
    to.FLargeOpenIcon.reset();
    to.FSmallIcon.reset();
    to.FSmallOpenIcon.reset();
    to.FDetails.reset();
    to.FDetailsEx.reset();
  }
  FData = aSource->FData;
  FChecked = aSource->FChecked;
  FLevel = aSource->FLevel;
}

// ---------------------------------------------------------------------------------------
// Item lists

TORVCustomShellItem* TORVShellItemsList::GetItem(int32_t Index) const {
  if (Index < 0 || Index >= GetCount())
    throw EListError(QStringLiteral("List index out of bounds (%1)").arg(Index));
  return FList[static_cast<size_t>(Index)];
}

TORVCustomShellItem* TORVShellItemsList::Add(TORVCustomShellItem* aItem) {
  FList.push_back(aItem);
  return aItem;
}

void TORVShellItemsList::Insert(int32_t aIndex, TORVCustomShellItem* aItem) {
  if (aIndex < 0 || aIndex > GetCount())
    throw EListError(QStringLiteral("List index out of bounds (%1)").arg(aIndex));
  FList.insert(FList.begin() + aIndex, aItem);
}

void TORVShellItemsList::Clear() {
  FList.clear();
  ItemsMoved();
}

void TORVShellItemsList::Delete(int32_t aIndex) {
  TORVCustomShellItem* item = GetItem(aIndex);
  if (item && item->GetOnCheckItem()) item->SetOnCheckItem(nullptr);
  FList.erase(FList.begin() + aIndex);
}

void TORVShellItemsList::Delete(TORVCustomShellItem* AItem) {
  auto it = std::find(FList.begin(), FList.end(), AItem);
  if (it != FList.end()) FList.erase(it);
}

void TORVShellItems::Clear() {
  // Emptied first: an item's destructor must not find itself in the list.
  std::vector<TORVCustomShellItem*> items;
  items.swap(FList);
  ItemsMoved();
  for (TORVCustomShellItem* item : items) delete item;
}

void TORVShellItems::Delete(int32_t aIndex) {
  TORVCustomShellItem* item = GetItem(aIndex);
  FList.erase(FList.begin() + aIndex);
  delete item;
}

void TORVShellItemsList::QuickSort(const std::function<int(TORVCustomShellItem*, TORVCustomShellItem*)>& Compare) {
  QuickSortVector(FList, Compare);
}

namespace {

int CompareFoldersFirst(TORVCustomShellItem* A, TORVCustomShellItem* B) {
  const bool a = A->GetIsFileFolder(), b = B->GetIsFileFolder();
  if (a && !b) return -1;
  if (!a && b) return 1;
  if (a && b) return AnsiCompareText(A->GetDisplayName(), B->GetDisplayName());
  return 0;
}

QString DetailText(TORVCustomShellItem* Item, int Index) {
  TStringList* d = Item->GetDetails();
  return d && Index < d->GetCount() ? d->Get(Index) : QString();
}

}  // namespace

void TORVShellItemsList::SortByAbsoluteID() {
  QuickSortVector(FList, [](TORVCustomShellItem* A, TORVCustomShellItem* B) {
    return A->GetController()->ID_Compare(A->GetAbsoluteID(), B->GetAbsoluteID(), nullptr);
  });
}

void TORVShellItemsList::SortByRelativeID() {
  QuickSortVector(FList, [](TORVCustomShellItem* A, TORVCustomShellItem* B) {
    return A->GetController()->ID_Compare(A->GetRelativeID(), B->GetRelativeID(), A->GetAbsoluteID());
  });
}

namespace {

// Frees what a sort kept; on a worker when it is much (freeing a key per item takes long).
template <class T>
void FreeLater(T& Kept) {
  if (Kept.size() < 10000) {
    T().swap(Kept);
    return;
  }
  auto old = std::make_shared<T>(std::move(Kept));
  Kept = T();
  ShellReader::Run([old]() mutable { old.reset(); });
}

// The keys of names as SortByName makes, compares and keeps them.
struct TCollatedNameKeys {
  using TKey = QCollatorSortKey;
  static std::vector<std::optional<TKey>> Make(const std::vector<QString>& Names) { return SortKeysOf(Names); }
  static int Compare(const TKey& A, const TKey& B) { return A.compare(B); }
};
// With the C locale: the case-folded names, compared by code unit (as AnsiCompareText
// does there). A name with nothing to fold is its own key and shares its characters.
struct TPlainNameKeys {
  using TKey = QString;
  static std::vector<std::optional<TKey>> Make(const std::vector<QString>& Names) {
    std::vector<std::optional<TKey>> keys(Names.size());
    RunInHalves(Names.size(), 4096, [&](size_t from, size_t to) {
      for (size_t i = from; i < to; ++i) keys[i].emplace(Names[i].toCaseFolded());
    });
    return keys;
  }
  static int Compare(const TKey& A, const TKey& B) { return QString::compare(A, B, Qt::CaseSensitive); }
};

// Sorts List by name, folders first. With Keep, the keys made are kept in NameKeys, and
// what an earlier sort left in NameOrder and NameKeys (the same items in the same order,
// and more after them) is not keyed again: only the items that came since are keyed and
// sorted, then merged in place from the back (each one's place found by binary search,
// the others moved over in runs), so that no second copy of the list is made.
template <class TKeys>
void SortListByName(std::vector<TORVCustomShellItem*>& List,
                    std::vector<std::pair<TORVCustomShellItem*, QString>>& NameOrder,
                    std::vector<TORVNameKey<typename TKeys::TKey>>& NameKeys, bool Keep) {
  using TKey = typename TKeys::TKey;
  size_t sorted = 0;
  if (Keep && !NameKeys.empty() && NameKeys.size() == NameOrder.size() && NameOrder.size() <= List.size()) {
    sorted = NameOrder.size();
    for (size_t i = 0; i < sorted; ++i)
      if (NameOrder[i].first != List[i]) {
        sorted = 0;
        break;
      }
  }
  if (sorted == List.size()) return;
  if (sorted == 0) {
    FreeLater(NameOrder);
    FreeLater(NameKeys);
  }
  // The keys are made once per item instead of once per comparison; the names are read
  // here, the keys made from them on two threads when there are many.
  std::vector<QString> names;
  names.reserve(List.size() - sorted);
  for (size_t i = sorted; i < List.size(); ++i) {
    if (i + kFetchAhead < List.size()) __builtin_prefetch(List[i + kFetchAhead]);
    names.push_back(List[i]->GetDisplayName());
  }
  std::vector<std::optional<TKey>> keys = TKeys::Make(names);
  struct TKeyed {
    uint32_t Index;
    bool Folder;
    TKey Key;
  };
  std::vector<TKeyed> keyed;
  keyed.reserve(names.size());
  for (size_t i = 0; i < names.size(); ++i)
    keyed.push_back(TKeyed{static_cast<uint32_t>(sorted + i), List[sorted + i]->GetIsFileFolder(), std::move(*keys[i])});
  keys.clear();
  auto less = [](bool folderA, const TKey& a, bool folderB, const TKey& b) {
    if (folderA != folderB) return folderA;
    return TKeys::Compare(a, b) < 0;
  };
  SortOnTwoThreads(keyed, [&](const TKeyed& A, const TKeyed& B) { return less(A.Folder, A.Key, B.Folder, B.Key); });
  const size_t fresh = keyed.size(), total = sorted + fresh;
  std::vector<TORVCustomShellItem*> freshItems(fresh);
  for (size_t j = 0; j < fresh; ++j) freshItems[j] = List[keyed[j].Index];
  // Room at the end for the new ones (the keys' places hold copies of a key meanwhile: a
  // key is shared, not copied).
  if (NameOrder.capacity() < total) NameOrder.reserve(std::max(total, List.capacity()));
  NameOrder.resize(total);
  if (Keep) {
    if (NameKeys.capacity() < total) NameKeys.reserve(std::max(total, List.capacity()));
    while (NameKeys.size() < total) NameKeys.push_back(TORVNameKey<TKey>{false, keyed.front().Key});
  }
  // From the back: the old ones after the last new one move up, then it takes its place.
  // Old ones come first among equals. Each place is searched for from the last one found,
  // in steps that double, then by halves: few keys are read, and near each other.
  auto goesBefore = [&](const TKeyed& x, const TORVNameKey<TKey>& y) { return less(x.Folder, x.Key, y.Folder, y.Key); };
  size_t old = sorted, to = total;
  for (size_t j = fresh; j-- > 0;) {
    TKeyed& k = keyed[j];
    size_t at = old;
    if (old > 0 && goesBefore(k, NameKeys[old - 1])) {
      size_t above = old - 1, below = 0;  // NameKeys[above] goes after k; those before `below` do not
      for (size_t step = 1; step <= above; step *= 2) {
        const size_t probe = above - step;
        if (!goesBefore(k, NameKeys[probe])) {
          below = probe + 1;
          break;
        }
        above = probe;
      }
      at = size_t(std::upper_bound(NameKeys.begin() + ptrdiff_t(below), NameKeys.begin() + ptrdiff_t(above), k,
                                   goesBefore) -
                  NameKeys.begin());
    }
    if (at < old) {
      std::move_backward(List.begin() + ptrdiff_t(at), List.begin() + ptrdiff_t(old), List.begin() + ptrdiff_t(to));
      std::move_backward(NameOrder.begin() + ptrdiff_t(at), NameOrder.begin() + ptrdiff_t(old),
                         NameOrder.begin() + ptrdiff_t(to));
      std::move_backward(NameKeys.begin() + ptrdiff_t(at), NameKeys.begin() + ptrdiff_t(old),
                         NameKeys.begin() + ptrdiff_t(to));
      to -= old - at;
      old = at;
    }
    --to;
    List[to] = freshItems[j];
    NameOrder[to] = {freshItems[j], std::move(names[k.Index - sorted])};
    if (Keep) NameKeys[to] = TORVNameKey<TKey>{k.Folder, std::move(k.Key)};
  }
}

}  // namespace

void TORVShellItemsList::KeepNameKeys(bool Value) {
  FKeepNameKeys = Value;
  if (Value) return;
  FreeLater(FNameKeys);
  FreeLater(FPlainNameKeys);
}

void TORVShellItemsList::SortByName() {
  if (FList.size() < 2) return;
  if (PlainCollation())
    SortListByName<TPlainNameKeys>(FList, FNameOrder, FPlainNameKeys, FKeepNameKeys);
  else
    SortListByName<TCollatedNameKeys>(FList, FNameOrder, FNameKeys, FKeepNameKeys);
}

void TORVShellItemsList::SortByDetails(TORVShellItemDetailsColumn aColumn) {
  FDetailsColumn = aColumn;
  const int column = static_cast<int>(aColumn);
  QuickSortVector(FList, [column](TORVCustomShellItem* A, TORVCustomShellItem* B) {
    const int r = CompareFoldersFirst(A, B);
    return r != 0 ? r : AnsiCompareText(DetailText(A, column), DetailText(B, column));
  });
}

void TORVShellItemsList::SortByDetailsEx(TORVShellItemDetailsColumn aColumn) {
  FDetailsColumn = aColumn;
  const int column = static_cast<int>(aColumn);
  QuickSortVector(FList, [column](TORVCustomShellItem* A, TORVCustomShellItem* B) {
    return AnsiCompareText(DetailText(A, column), DetailText(B, column));
  });
}

namespace {

// What one item brings to a sort, read once per item instead of once per comparison; the
// name's collation key is made only when a tie needs it.
struct TSortRecord {
  TORVCustomShellItem* Item;
  bool Folder;
  std::optional<QCollatorSortKey> Text;
  mutable std::optional<QCollatorSortKey> Name;
  const QCollatorSortKey& NameKey() const {
    if (!Name) Name.emplace(AnsiSortKey(Item->GetDisplayName()));
    return *Name;
  }
};

template <class Fill, class Compare>
void SortByRecords(std::vector<TORVCustomShellItem*>& List, Fill fill, Compare compare) {
  if (List.size() < 2) return;
  std::vector<TSortRecord> records;
  records.reserve(List.size());
  for (TORVCustomShellItem* item : List) {
    TSortRecord r{item, item->GetIsFileFolder(), std::nullopt, std::nullopt};
    fill(r);
    records.push_back(std::move(r));
  }
  QuickSortVector(records, compare);
  for (size_t i = 0; i < records.size(); ++i) List[i] = records[i].Item;
}

// Folders before everything else; then the texts, then the names.
int CompareTextRecords(const TSortRecord& A, const TSortRecord& B) {
  if (A.Folder && !B.Folder) return -1;
  if (B.Folder && !A.Folder) return 1;
  const int r = A.Text->compare(*B.Text);
  return r != 0 ? r : A.NameKey().compare(B.NameKey());
}

// A sort by one number per item: folders first, then the numbers as Before orders them,
// then the names. The numbers are sorted as plain records; only the items whose numbers
// tie get their names' collation keys (on two threads when there are many), and each run
// of ties is then put in the order of its names.
template <class Number, class Read, class Before>
void SortByNumber(std::vector<TORVCustomShellItem*>& List,
                  const std::vector<std::pair<TORVCustomShellItem*, QString>>& NameOrder, Read read, Before before) {
  if (List.size() < 2) return;
  struct TRecord {
    Number Value;
    uint32_t Index;
    bool Folder;
  };
  std::vector<TRecord> records(List.size());
  // Still in the order of the names (see FNameOrder)? Then ties keep their places.
  bool byName = NameOrder.size() == List.size();
  for (size_t i = 0; i < List.size(); ++i) {
    if (i + kFetchAhead < List.size()) __builtin_prefetch(List[i + kFetchAhead]);
    records[i] = TRecord{read(List[i]), static_cast<uint32_t>(i), List[i]->GetIsFileFolder()};
    if (byName) {
      const QString name = List[i]->GetDisplayName();
      byName = NameOrder[i].first == List[i] && name.constData() == NameOrder[i].second.constData() &&
               name.size() == NameOrder[i].second.size();
    }
  }
  auto first = [&](const TRecord& A, const TRecord& B) {
    if (A.Folder != B.Folder) return A.Folder;
    return before(A.Value, B.Value);
  };
  if (byName) {
    std::sort(records.begin(), records.end(), [&](const TRecord& A, const TRecord& B) {
      if (first(A, B)) return true;
      if (first(B, A)) return false;
      return A.Index < B.Index;
    });
  } else {
    std::sort(records.begin(), records.end(), first);
    // The runs of ties, and the names of their items.
    std::vector<std::pair<size_t, size_t>> runs;
    std::vector<uint32_t> tied;
    std::vector<QString> names;
    for (size_t from = 0; from < records.size();) {
      size_t to = from + 1;
      while (to < records.size() && !first(records[from], records[to])) ++to;
      if (to - from > 1) {
        runs.emplace_back(from, to);
        for (size_t k = from; k < to; ++k) {
          tied.push_back(records[k].Index);
          names.push_back(List[records[k].Index]->GetDisplayName());
        }
      }
      from = to;
    }
    const std::vector<std::optional<QCollatorSortKey>> keys = SortKeysOf(names);
    std::vector<const QCollatorSortKey*> keyOf(List.size(), nullptr);
    for (size_t k = 0; k < tied.size(); ++k) keyOf[tied[k]] = &*keys[k];
    for (const auto& [from, to] : runs)
      std::sort(records.begin() + static_cast<ptrdiff_t>(from), records.begin() + static_cast<ptrdiff_t>(to),
                [&](const TRecord& A, const TRecord& B) { return keyOf[A.Index]->compare(*keyOf[B.Index]) < 0; });
  }
  std::vector<TORVCustomShellItem*> sorted(List.size());
  for (size_t i = 0; i < records.size(); ++i) sorted[i] = List[records[i].Index];
  List.swap(sorted);
}

// Newest first; a date that is not a number after all others.
bool NewerThan(TDateTime A, TDateTime B) {
  if (std::isnan(B)) return !std::isnan(A);
  return A > B;
}

// Items read their find data one at a time when asked; a sort by size or date asks them
// all, so they read it together first (one folder opened once, two threads).
void LoadFileDataOf(const std::vector<TORVCustomShellItem*>& List) {
  if (List.size() < 2) return;
  if (TORVCustomShellController* controller = List.front()->GetController()) controller->ID_LoadFileData(List);
}

}  // namespace

void TORVShellItemsList::SortByExtension() {
  SortByRecords(FList, [](TSortRecord& r) { r.Text.emplace(AnsiSortKey(r.Item->GetExtension())); }, CompareTextRecords);
}

void TORVShellItemsList::SortByTypeName() {
  SortByRecords(FList, [](TSortRecord& r) { r.Text.emplace(AnsiSortKey(r.Item->GetTypeName())); }, CompareTextRecords);
}

void TORVShellItemsList::SortByAttributes() {
  LoadFileDataOf(FList);
  SortByRecords(FList, [](TSortRecord& r) { r.Text.emplace(AnsiSortKey(r.Item->GetFileAttributesStr())); },
                CompareTextRecords);
}

void TORVShellItemsList::SortByFileSize() {
  LoadFileDataOf(FList);
  SortByNumber<int64_t>(
      FList, FNameOrder, [](TORVCustomShellItem* Item) { return Item->GetFileSize(); },
      [](int64_t A, int64_t B) { return A < B; });
}

void TORVShellItemsList::SortByModifiedDate() {
  LoadFileDataOf(FList);
  SortByNumber<TDateTime>(FList, FNameOrder, [](TORVCustomShellItem* Item) { return Item->GetModifiedDate(); },
                          NewerThan);
}

void TORVShellItemsList::SortByAccessDate() {
  LoadFileDataOf(FList);
  SortByNumber<TDateTime>(FList, FNameOrder, [](TORVCustomShellItem* Item) { return Item->GetAccessDate(); },
                          NewerThan);
}

void TORVShellItemsList::SortByCreationDate() {
  LoadFileDataOf(FList);
  SortByNumber<TDateTime>(FList, FNameOrder, [](TORVCustomShellItem* Item) { return Item->GetCreationDate(); },
                          NewerThan);
}

void TORVShellItemsList::ItemsMoved() {
  FreeLater(FNameOrder);
  FreeLater(FNameKeys);
  FreeLater(FPlainNameKeys);
}

TORVShellItemsList::TItemsOrder TORVShellItemsList::RelativeIDOrder() {
  return [](TORVCustomShellItem* A, TORVCustomShellItem* B) {
    return A->GetController()->ID_Compare(A->GetRelativeID(), B->GetRelativeID(), A->GetAbsoluteID()) < 0;
  };
}

TORVShellItemsList::TItemsOrder TORVShellItemsList::OrderOf(TORVShellItemDetailsColumn aColumn) {
  // Folders first; then the column's value; ties by name.
  auto by = [](auto compare) -> TItemsOrder {
    return [compare](TORVCustomShellItem* A, TORVCustomShellItem* B) {
      const bool a = A->GetIsFileFolder(), b = B->GetIsFileFolder();
      if (a != b) return a;
      const int r = compare(A, B);
      if (r != 0) return r < 0;
      return AnsiCompareText(A->GetDisplayName(), B->GetDisplayName()) < 0;
    };
  };
  auto text = [by](QString (TORVCustomShellItem::*get)()) {
    return by([get](TORVCustomShellItem* A, TORVCustomShellItem* B) { return AnsiCompareText((A->*get)(), (B->*get)()); });
  };
  auto newer = [by](TDateTime (TORVCustomShellItem::*get)()) {
    return by([get](TORVCustomShellItem* A, TORVCustomShellItem* B) {
      const TDateTime a = (A->*get)(), b = (B->*get)();
      return NewerThan(a, b) ? -1 : NewerThan(b, a) ? 1 : 0;
    });
  };
  switch (aColumn) {
    case cdName: return by([](TORVCustomShellItem*, TORVCustomShellItem*) { return 0; });
    case cdTypeName: return text(&TORVCustomShellItem::GetTypeName);
    case cdAttributes: return text(&TORVCustomShellItem::GetFileAttributesStr);
    case cdSize:
      return by([](TORVCustomShellItem* A, TORVCustomShellItem* B) {
        const int64_t a = A->GetFileSize(), b = B->GetFileSize();
        return a < b ? -1 : a > b ? 1 : 0;
      });
    case cdWriteDate:
    case cdWriteTime:
    case cdWriteDateTime: return newer(&TORVCustomShellItem::GetModifiedDate);
    case cdCreateDate:
    case cdCreateTime:
    case cdCreateDateTime: return newer(&TORVCustomShellItem::GetCreationDate);
    case cdAccessDate:
    case cdAccessTime:
    case cdAccessDateTime: return newer(&TORVCustomShellItem::GetAccessDate);
    default: return {};
  }
}

void TORVShellItemsList::SortByDetails(int32_t Index) {
  if (FList.size() < 2) return;
  // The texts of one shell column, one per item, collected with interfaces obtained once.
  std::vector<std::pair<QString, TORVCustomShellItem*>> data;
  data.reserve(FList.size());
  ComPtr<IShellFolder2> folder2;
  ComPtr<IShellDetails> details;
  bool mapped = false;
  SHCOLUMNID scid{};
  for (TORVCustomShellItem* item : FList) {
    ComPtr<IShellFolder> parent = item->GetParentShellFolderIntf();
    if (!folder2 && !details) {
      if (parent) folder2 = parent.As<IShellFolder2>();
      if (folder2)
        mapped = SUCCEEDED(folder2->MapColumnToSCID(static_cast<UINT>(Index), &scid));
      else if (item->GetController())
        details = GetShellDetails(parent.Get(), item->GetAbsoluteID(), nullptr);
      if (!folder2 && !details) break;
    }
    if (folder2 && mapped) {
      VARIANT v;
      VariantInit(&v);
      if (SUCCEEDED(folder2->GetDetailsEx(item->GetRelativeID(), &scid, &v))) {
        QString text;
        if (v.vt == VT_I8) {
          text = QString::number(v.llVal);
        } else if (v.vt == VT_UI8) {
          text = QString::number(v.ullVal);
        } else {
          VARIANT s;
          VariantInit(&s);
          if (SUCCEEDED(VariantChangeType(&s, &v, 0, VT_BSTR)) && s.bstrVal) text = QString::fromUtf16(s.bstrVal);
          VariantClear(&s);
        }
        VariantClear(&v);
        data.emplace_back(text, item);
        continue;
      }
      VariantClear(&v);
    }
    SHELLDETAILS sd{};
    HRESULT hr = E_FAIL;
    if (folder2) hr = folder2->GetDetailsOf(item->GetRelativeID(), static_cast<UINT>(Index), &sd);
    if (FAILED(hr)) {
      if (!details) details = GetShellDetails(parent.Get(), item->GetAbsoluteID(), nullptr);
      if (details) hr = details->GetDetailsOf(item->GetRelativeID(), static_cast<UINT>(Index), &sd);
    }
    QString text;
    if (SUCCEEDED(hr)) {
      text = StrRetToText(item->GetRelativeID(), sd.str);
      FreeStrRet(sd.str);
    }
    data.emplace_back(text, item);
  }
  if (data.size() != FList.size()) return;  // collection stopped early: the order stays
  QuickSortVector(data, [](const auto& A, const auto& B) { return AnsiCompareText(A.first, B.first); });
  for (size_t i = 0; i < data.size(); ++i) FList[i] = data[i].second;
}

// ---------------------------------------------------------------------------------------
// Components and the controller base

const TClassInfo& TORVShellComponent::StaticClassInfo() {
  static const TClassInfo info = TClassBuilder<TORVShellComponent, TComponent>("TORVShellComponent")
                                     .Property("About", &TORVShellComponent::GetAbout, &TORVShellComponent::SetAbout)
                                     .Stored(false);
  return info;
}

const TClassInfo& TORVShellBaseDialog::StaticClassInfo() {
  static const TClassInfo info =
      TClassBuilder<TORVShellBaseDialog, TORVShellComponent>("TORVShellBaseDialog")
          .Property("OwnerHandle", &TORVShellBaseDialog::GetOwnerHandle, &TORVShellBaseDialog::SetOwnerHandle, pwNone);
  return info;
}

HWND DialogOwnerWindow(const TORVShellBaseDialog* aDialog, HWND aHWND) {
  if (aHWND || !aDialog || aDialog->GetComponentState().Contains(csDesigning)) return aHWND;
  switch (aDialog->GetOwnerHandle()) {
    case pwApplication: return Application()->GetHandle();
    case pwOwnerForm:
      if (auto* form = dynamic_cast<const TCustomForm*>(aDialog->GetOwner())) return form->GetHandle();
      return nullptr;
    default: return nullptr;
  }
}

TORVCustomShellController::TORVCustomShellController(TComponent* AOwner) : TORVShellComponent(AOwner) {}

TORVCustomShellController::~TORVCustomShellController() {
  // Views are not told: they unregister themselves when they go.
  FViews.clear();
  FActiveFolder.reset();
}

const TClassInfo& TORVCustomShellController::StaticClassInfo() {
  static const TClassInfo info =
      TClassBuilder<TORVCustomShellController, TORVShellComponent>("TORVCustomShellController");
  return info;
}

void TORVCustomShellController::RegisterView(TObject* aView) {
  if (!aView || std::find(FViews.begin(), FViews.end(), aView) != FViews.end()) return;
  if (Supports<IORVShellView>(aView)) FViews.push_back(aView);
}

void TORVCustomShellController::UnRegisterView(TObject* aView) {
  auto it = std::find(FViews.begin(), FViews.end(), aView);
  if (it != FViews.end()) FViews.erase(it);
}

TObject* TORVCustomShellController::GetView(int32_t Index) const {
  if (Index < 0 || Index >= GetViewCount()) throw EListError(QStringLiteral("List index out of bounds (%1)").arg(Index));
  return FViews[static_cast<size_t>(Index)];
}

void TORVCustomShellController::SetActiveFolder(TORVCustomShellItem* Value) {
  if (Value) ChDir(Value->GetAbsoluteID());
}

void TORVCustomShellController::NotifyActiveFolderChanged() {
  const size_t count = FViews.size();
  for (size_t i = 0; i < count && i < FViews.size(); ++i) {
    IORVShellView* view = Supports<IORVShellView>(FViews[i]);
    if (!view) continue;
    // Lets the views repaint before a long refill. The waits for the new folder share one
    // budget however often the window repaints meanwhile.
    ShellReader::WaitWithinBudget([](int) { ProcessPendingMessages(); });
    view->BeginUpdate();
    try {
      view->ActiveFolderChanged();
    } catch (...) {
      view->EndUpdate();
      throw;
    }
    view->EndUpdate();
  }
  DoChange();
}

template <class F>
void TORVCustomShellController::ForEachView(F f) {
  for (size_t i = 0; i < FViews.size(); ++i)
    if (IORVShellView* view = Supports<IORVShellView>(FViews[i])) f(view);
}

void TORVCustomShellController::BroadcastFileChange(LPCITEMIDLIST aPIDL) {
  ForEachView([&](IORVShellView* v) { v->DoFileChange(aPIDL); });
}
void TORVCustomShellController::BroadcastFileCreate(LPCITEMIDLIST aPIDL) {
  ForEachView([&](IORVShellView* v) { v->DoFileCreate(aPIDL); });
}
void TORVCustomShellController::BroadcastFileDelete(LPCITEMIDLIST aPIDL1, LPCITEMIDLIST aPIDL2) {
  ForEachView([&](IORVShellView* v) { v->DoFileDelete(aPIDL1, aPIDL2); });
}
void TORVCustomShellController::BroadcastFileRename(LPCITEMIDLIST aPIDL1, LPCITEMIDLIST aPIDL2) {
  ForEachView([&](IORVShellView* v) { v->DoFileRename(aPIDL1, aPIDL2); });
}
void TORVCustomShellController::BroadcastFolderChange(LPCITEMIDLIST aPIDL) {
  ForEachView([&](IORVShellView* v) { v->DoFolderChange(aPIDL); });
}
void TORVCustomShellController::BroadcastFolderCreate(LPCITEMIDLIST aPIDL) {
  ForEachView([&](IORVShellView* v) { v->DoFolderCreate(aPIDL); });
}
void TORVCustomShellController::BroadcastFolderDelete(LPCITEMIDLIST aPIDL) {
  ForEachView([&](IORVShellView* v) { v->DoFolderDelete(aPIDL); });
}
void TORVCustomShellController::BroadcastFolderRename(LPCITEMIDLIST aPIDL1, LPCITEMIDLIST aPIDL2) {
  ForEachView([&](IORVShellView* v) { v->DoFolderRename(aPIDL1, aPIDL2); });
}

void TORVCustomShellController::BroadcastParentChange(LPCITEMIDLIST aPIDL) {
  TPidlOwner parent(CopyParentPidl(aPIDL));
  ForEachView([&](IORVShellView* v) { v->DoFolderChange(parent.Get()); });
}

void TORVCustomShellController::ChDir(LPCITEMIDLIST) { NotifyActiveFolderChanged(); }

void TORVCustomShellController::ChDir(const QString&) { NotifyActiveFolderChanged(); }
