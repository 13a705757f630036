/*
 * Shows a folder's children in an owner-data list view. The view holds no items of its own: a
 * controller fills FShellItems through AddItem, the items that pass FilterItem also go into
 * FItemsCache, and each row is read from that cache through RowToPos, which follows the sort
 * direction. Change notices restart a 500 ms timer, whose tick posts SLM_REFRESHDATA. WndProc then
 * merges the controller's changes into the rows (ApplyListingChanges) or has the folder enumerated
 * again (RefreshData), and the selection, checks, focus and top row are found again afterwards.
 * The platform columns are rebuilt by EnumColumns from the shell folder's details, from the column
 * descriptions or from a fallback set. The list also starts shell drags, takes drops, and carries
 * out the clipboard, rename and shell-menu commands.
 */
#include "views/ORVShList.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHash>
#include <QPainter>
#include <QPalette>
#include <QRegularExpression>
#include <QFileInfo>
#include <QStyle>
#include <QThread>
#include <QStyleOptionHeader>
#include <QWidget>
#include <cmath>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "platform/controls/Forms.h"
#include "platform/controls/IconHandles.h"
#include "platform/runtime/Filer.h"
#include "platform/runtime/Registry.h"
#include "platform/shell/ContextMenu.h"
#include "platform/shell/ShellClipboard.h"
#include "platform/controls/Themes.h"
#include "shell/ORVShExceptions.h"
#include "shell/ORVShPIDL.h"
#include "views/ORVShDragDrop.h"
#include "themes/ORVThemes.h"

namespace {

// The drop target registered for the list's window; it hands every call to the list.
class TORVShellListDropTarget final : public TComObject<IDropTarget> {
 public:
  // FList is not owned; the list revokes its window's registration and drops this object in its
  // destructor.
  explicit TORVShellListDropTarget(TORVShellList* aList) : FList(aList) {}
  HRESULT DragEnter(IDataObject* d, DWORD k, int32_t x, int32_t y, DWORD* e) override {
    return FList->DropTargetDragEnter(d, k, x, y, e);
  }
  HRESULT DragOver(DWORD k, int32_t x, int32_t y, DWORD* e) override { return FList->DropTargetDragOver(k, x, y, e); }
  HRESULT DragLeave() override { return FList->DropTargetDragLeave(); }
  HRESULT Drop(IDataObject* d, DWORD k, int32_t x, int32_t y, DWORD* e) override {
    return FList->DropTargetDrop(d, k, x, y, e);
  }

 private:
  TORVShellList* FList;
};

// A set of names kept across a refresh, when the items that held them are gone. The
// characters of all names share one buffer and the set is an open-addressing table of
// offsets, so a hundred thousand names cost three allocations to make and to free rather
// than one per name, and a look-up compares characters exactly (names that differ only in
// case are different files).
class TNameSet {
 public:
  // FStarts keeps a leading 0 and then one end offset per name, hence Count + 1. FChars is not
  // reserved, because the total length is not known ahead.
  void Reserve(size_t Count) {
    FStarts.reserve(Count + 1);
    FHashes.reserve(Count);
  }
  // Name i spans FStarts[i] to FStarts[i+1] in FChars. For example, adding "ab" and then "c" gives
  // FChars "abc" and FStarts {0, 2, 3}. A duplicate name is stored again. Clearing FTable makes
  // the next Contains rebuild the table, so a run of Adds costs one build.
  void Add(QStringView Name) {
    if (FStarts.empty()) FStarts.push_back(0);
    FChars.insert(FChars.end(), Name.utf16(), Name.utf16() + Name.size());
    FStarts.push_back(FChars.size());
    FHashes.push_back(qHash(Name));
    FTable.clear();
  }
  bool Empty() const { return FHashes.empty(); }
  // The table is built lazily and probed linearly from hash & FMask until a slot holding -1 is
  // reached. The stored hash is compared before the characters, so most non-matching entries are
  // rejected without reading FChars. The loop always ends, because Build keeps at least half of
  // the slots empty.
  bool Contains(QStringView Name) {
    if (FHashes.empty()) return false;
    if (FTable.empty()) Build();
    const size_t hash = qHash(Name);
    for (size_t slot = hash & FMask;; slot = (slot + 1) & FMask) {
      const int32_t i = FTable[slot];
      if (i < 0) return false;
      if (FHashes[static_cast<size_t>(i)] == hash && At(static_cast<size_t>(i)) == Name) return true;
    }
  }

 private:
  QStringView At(size_t I) const {
    return QStringView(FChars.data() + FStarts[I], static_cast<qsizetype>(FStarts[I + 1] - FStarts[I]));
  }
  // The table size is a power of two, at least 16 and at least twice the number of names, so a
  // mask can replace the modulo. For example, 20 names give 16 → 32 → 64 slots and FMask 63.
  void Build() {
    size_t size = 16;
    while (size < FHashes.size() * 2) size *= 2;
    FMask = size - 1;
    FTable.assign(size, -1);
    for (size_t i = 0; i < FHashes.size(); ++i) {
      // Colliding names go to the next free slot, wrapping at the end, the same path that Contains
      // follows.
      size_t slot = FHashes[i] & FMask;
      while (FTable[slot] >= 0) slot = (slot + 1) & FMask;
      FTable[slot] = static_cast<int32_t>(i);
    }
  }
  std::vector<char16_t> FChars;
  std::vector<size_t> FStarts;
  std::vector<size_t> FHashes;
  // Each slot holds an index into FHashes and FStarts, or -1 when empty; being int32_t, the
  // indices limit one set to the int32_t range.
  std::vector<int32_t> FTable;
  size_t FMask = 0;
};

}  // namespace

// What a refresh finds again among the new rows: the selected, checked and focused rows
// and the row at the top, by their names (exactly: names that differ only in case are
// different files here).
struct TORVShellList::TRowMemory {
  // Only names are kept, because the items that held them are replaced by the refresh; Selected is
  // filled in item memory order and Checked from every item, including those the filter hides.
  TNameSet Selected, Checked;
  QString Focused;
  // A separate flag, because Focused by itself cannot tell "no focused row" from a focused row. An
  // empty Top means that no row needs to go back to the top.
  bool HasFocused = false;
  QString Top;
  // Used only to reserve room for the row numbers found again in RestoreRows.
  size_t SelectedCount = 0;
};

#include "platform/controls/Graphics.h"

namespace {

// Storage property numbers of the file-system columns.
constexpr DWORD PID_STG_STORAGETYPE = 4;
constexpr DWORD PID_STG_NAME = 10;
constexpr DWORD PID_STG_SIZE = 12;
constexpr DWORD PID_STG_ATTRIBUTES = 13;
constexpr DWORD PID_STG_WRITETIME = 14;

// Restores the cursor however the enumeration ends.
struct TWaitCursor {
  TWaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~TWaitCursor() { QApplication::restoreOverrideCursor(); }
};

// Holds the selection information back while the selection is rebuilt; the owner raises
// it once afterwards.
struct TSelectionInfoLock {
  // The counter counts nested locks; DoSelectionInfo reports nothing while it is above zero, and
  // the caller calls DoSelectionInfo itself once the lock has gone.
  explicit TSelectionInfoLock(int32_t& C) : Count(C) { ++Count; }
  ~TSelectionInfoLock() { --Count; }
  int32_t& Count;
};

// The key code KeyDown compares against to start a refresh.
constexpr uint16_t VK_F5 = 0x74;

struct TRowsUpdate {
  // Pairs BeginItemsUpdate with EndItemsUpdate in a scope, so an exception thrown while the rows
  // are rebuilt still ends the update.
  explicit TRowsUpdate(TCustomListView* L) : List(L) { List->BeginItemsUpdate(); }
  ~TRowsUpdate() { List->EndItemsUpdate(); }
  TCustomListView* List;
};

// Flags are stored as the strings "1" and "0", which ReadNumber turns back into 1 and 0.
QString BoolText(bool B) { return B ? QStringLiteral("1") : QStringLiteral("0"); }

// A registry number: missing or not a number reads as 0.
int32_t ReadNumber(TRegistry& Reg, const QString& Name) {
  if (!Reg.ValueExists(Name)) return 0;
  bool ok = false;
  int32_t v = 0;
  try {
    // An integer value is read as it is; a string value is trimmed and parsed, so " 42 " reads 42
    // and "abc" leaves ok false and reads 0.
    v = Reg.GetDataType(Name) == rdInteger ? Reg.ReadInteger(Name) : Reg.ReadString(Name).trimmed().toInt(&ok);
    if (Reg.GetDataType(Name) == rdInteger) ok = true;
  } catch (const ERegistryException&) {
    return 0;
  }
  return ok ? v : 0;
}

// Maps 1 to right, 2 to centre and any other number to left. The same mapping serves stored
// alignments and the fmt field of SHELLDETAILS.
TAlignment AlignmentOf(int32_t V) {
  return V == 1 ? taRightJustify : V == 2 ? taCenter : taLeftJustify;
}

// A stored number outside the enumeration yields a name column, so damaged settings still give a
// usable column.
TORVShellItemDetailsColumn DetailsColumnOf(int32_t V) {
  return V >= cdName && V <= cdCustom ? static_cast<TORVShellItemDetailsColumn>(V) : cdName;
}

}  // namespace

// The date and date-time kinds share a caption. cdCustom gets none here, because such a column
// takes its caption from the shell folder.
QString ShellDetailsColumnCaption(TORVShellItemDetailsColumn Column) {
  switch (Column) {
    case cdName: return QStringLiteral("Name");
    case cdTypeName: return QStringLiteral("Type");
    case cdSize: return QStringLiteral("Size");
    case cdAttributes: return QStringLiteral("Attr");
    case cdWriteDate:
    case cdWriteDateTime: return QStringLiteral("Date Modified");
    case cdWriteTime: return QStringLiteral("Time Modified");
    case cdCreateDate:
    case cdCreateDateTime: return QStringLiteral("Create Date");
    case cdCreateTime: return QStringLiteral("Create Time");
    case cdAccessDate:
    case cdAccessDateTime: return QStringLiteral("Last Access Date");
    case cdAccessTime: return QStringLiteral("Last Access Time");
    case cdCustom: return QString();
  }
  return QString();
}

// Turns the wildcard mask into an anchored, case-insensitive regular expression and caches it per
// mask in a static hash, which grows by one entry for each distinct mask. "*" becomes ".*", "?"
// becomes ".", "[set]" becomes a character class ("!" first negates it), and any other character
// is escaped. For example, "*.tx?" becomes \A(?:.*\.tx.)\z and matches "Notes.TXT".
// DotMatchesEverything lets "*" and "?" match line breaks in names too.
bool MatchesMask(const QString& Name, const QString& Mask) {
  static QHash<QString, QRegularExpression> cache;
  auto it = cache.find(Mask);
  if (it == cache.end()) {
    QString pattern = QStringLiteral("\\A(?:");
    for (int i = 0; i < Mask.size(); ++i) {
      const QChar c = Mask[i];
      if (c == QLatin1Char('*')) {
        pattern += QLatin1String(".*");
      } else if (c == QLatin1Char('?')) {
        pattern += QLatin1Char('.');
      } else if (c == QLatin1Char('[')) {
        const int end = Mask.indexOf(QLatin1Char(']'), i + 1);
        // A "[" without a closing "]" is matched as a literal bracket.
        if (end < 0) {
          pattern += QLatin1String("\\[");
          continue;
        }
        QString set = Mask.mid(i + 1, end - i - 1);
        const bool negate = set.startsWith(QLatin1Char('!'));
        if (negate) set.remove(0, 1);
        QString body;
        for (QChar s : set) {
          // Escaping these characters keeps the set's contents literal inside the class; "-" is
          // left as it is, so a range such as "[a-c]" still works. For example, "[!ab]" becomes
          // "[^ab]".
          if (s == QLatin1Char('\\') || s == QLatin1Char(']') || s == QLatin1Char('^') || s == QLatin1Char('['))
            body += QLatin1Char('\\');
          body += s;
        }
        pattern += (negate ? QLatin1String("[^") : QLatin1String("[")) + body + QLatin1Char(']');
        // i is moved to the "]" and the loop's ++i moves past it.
        i = end;
      } else {
        pattern += QRegularExpression::escape(QString(c));
      }
    }
    pattern += QLatin1String(")\\z");
    it = cache.insert(Mask, QRegularExpression(pattern, QRegularExpression::CaseInsensitiveOption |
                                                            QRegularExpression::DotMatchesEverythingOption));
  }
  // A mask whose pattern does not compile matches no name; its invalid expression stays in the
  // cache, so it is not compiled again.
  return it->isValid() && it->match(Name).hasMatch();
}

const TClassInfo& TORVShellListCustomColumn::StaticClassInfo() {
  using C = TORVShellListCustomColumn;
  // Publishes the description's properties with their defaults; whether Width is written depends
  // on WidthStored.
  static const TClassInfo info = TClassBuilder<C, TCollectionItem>("TORVShellListCustomColumn")
                                     .Property("DataType", &C::GetDataType, &C::SetDataType)
                                     .Property("AutoSize", &C::GetAutoSize, &C::SetAutoSize, false)
                                     .Property("Tag", &C::GetTag, &C::SetTag, 0)
                                     .Property("Caption", &C::GetCaption, &C::SetCaption)
                                     .Property("Alignment", &C::GetAlignment, &C::SetAlignment, taLeftJustify)
                                     .Property("MinWidth", &C::GetMinWidth, &C::SetMinWidth, 0)
                                     .Property("MaxWidth", &C::GetMaxWidth, &C::SetMaxWidth, 0)
                                     .Property("Width", &C::GetWidth, &C::SetWidth)
                                     .Stored(&C::WidthStored)
                                     .Property("ImageIndex", &C::GetImageIndex, &C::SetImageIndex, -1)
                                     .Property("Visible", &C::GetVisible, &C::SetVisible, false)
                                     .Property("DefaultColumn", &C::GetDefaultColumn, &C::SetDefaultColumn, true);
  return info;
}

const TClassInfo& TORVShellListCustomColumns::StaticClassInfo() {
  static const TClassInfo info = TClassBuilder<TORVShellListCustomColumns, TCollection>("TORVShellListCustomColumns");
  return info;
}

const TClassInfo& TORVShellList::StaticClassInfo() {
  using C = TORVShellList;
  // Publishes the list's properties. CompressedColor reads and writes through colour identifiers,
  // and the event properties carry the handlers that the list calls.
  static const TClassInfo info =
      TClassBuilder<C, TORVBaseListView>("TORVShellList")
          .Property("Folder", &C::GetFolder, &C::SetFolder)
          .Property("FileFilter", &C::GetFileFilter, &C::SetFileFilter, QString())
          .Property("Filtered", &C::GetFiltered, &C::SetFiltered, false)
          .Property("FilterDirs", &C::GetFilterDirs, &C::SetFilterDirs, false)
          .Property("CompressedColor", &C::GetCompressedColor, &C::SetCompressedColor, 0xFF0000)
          .Idents(ColorToIdentValue, IdentToColorValue)
          .Property("Options", &C::GetOptions, &C::SetOptions)
          .Property("ShowCheckBoxes", &C::GetShowCheckBoxes, &C::SetShowCheckBoxes)
          .Property("SortDirection", &C::GetSortDirection, &C::SetSortDirection)
          .Property("ViewStyle", &C::GetViewStyleProp, &C::SetViewStyle)
          .Property("CustomColumns", &C::GetCustomColumns, &C::SetCustomColumns)
          .Property("StoreSettings", &C::GetStoreSettings, &C::SetStoreSettings, false)
          .Property("RegistryPath", &C::GetRegistryPath, &C::SetRegistryPath, QString())
          .Property("DefaultColumns", &C::GetDefaultColumns, &C::SetDefaultColumns)
          .Property("ShowOverlayIcon", &C::GetShowOverlayIcon, &C::SetShowOverlayIcon, true)
          .Property("AutoContextMenus", &C::GetAutoContextMenus, &C::SetAutoContextMenus)
          .Property("AutoSortSupport", &C::GetAutoSortSupport, &C::SetAutoSortSupport)
          .Property("SuppressDefaultAction", &C::GetSuppressDefaultAction, &C::SetSuppressDefaultAction, false)
          .Property("SuppressFolderNavigation", &C::GetSuppressFolderNavigation, &C::SetSuppressFolderNavigation,
                    false)
          .Property("OnSelectionInfo", &C::GetOnSelectionInfo, &C::SetOnSelectionInfo)
          .Property("OnFilterItem", &C::GetOnFilterItem, &C::SetOnFilterItem)
          .Property("OnItemDblClick", &C::GetOnItemDblClick, &C::SetOnItemDblClick)
          .Property("OnItemSelected", &C::GetOnItemSelected, &C::SetOnItemSelected);
  return info;
}

void ORVShListInitialize() {
  // The function-local static makes repeated calls register the class once.
  static const bool done = (RegisterClass<TORVShellList>(), true);
  (void)done;
}

// ---- row objects

TORVCustomShellItem* TORVShellListItem::GetShellItem() const {
  // fIndex is the cache position stored by OwnerDataFetch, not the row number. The result is null
  // when the item's view is not a TORVShellList or the position is outside the cache.
  auto* list = dynamic_cast<TORVShellList*>(GetListView());
  if (!list || fIndex < 0 || fIndex >= list->FItemsCache.GetCount()) return nullptr;
  return list->FItemsCache.GetItem(fIndex);
}

// ---- column descriptions

void TORVShellListCustomColumn::ColumnChanged() {
  // Every setter ends here, so a change can reach TORVShellListCustomColumns::ColumnChanged, which
  // decides whether the platform columns are rebuilt.
  if (auto* c = dynamic_cast<TORVShellListCustomColumns*>(GetCollection())) c->ColumnChanged();
}

// Changing the data type also replaces the caption with the type's caption and, for cdSize, sets
// right alignment; a caption or alignment of one's own must therefore be set after the data type.
void TORVShellListCustomColumn::SetDataType(TORVShellItemDetailsColumn Value) {
  if (Value == FDataType) return;
  FDataType = Value;
  FCaption = ShellDetailsColumnCaption(Value);
  if (Value == cdSize) FAlignment = taRightJustify;
  ColumnChanged();
}

void TORVShellListCustomColumn::SetAutoSize(bool Value) {
  if (Value == FAutoSize) return;
  FAutoSize = Value;
  ColumnChanged();
}

void TORVShellListCustomColumn::SetCaption(const QString& Value) {
  if (Value == FCaption) return;
  FCaption = Value;
  ColumnChanged();
}

void TORVShellListCustomColumn::SetAlignment(TAlignment Value) {
  if (Value == FAlignment) return;
  FAlignment = Value;
  ColumnChanged();
}

void TORVShellListCustomColumn::SetMinWidth(int32_t Value) {
  if (Value == FMinWidth) return;
  FMinWidth = Value;
  ColumnChanged();
}

void TORVShellListCustomColumn::SetMaxWidth(int32_t Value) {
  if (Value == FMaxWidth) return;
  FMaxWidth = Value;
  ColumnChanged();
}

void TORVShellListCustomColumn::SetWidth(int32_t Value) {
  if (Value == FWidth) return;
  FWidth = Value;
  ColumnChanged();
}

// Unlike the other setters, this one notifies even when the value is unchanged.
void TORVShellListCustomColumn::SetImageIndex(int32_t Value) {
  FImageIndex = Value;
  ColumnChanged();
}

void TORVShellListCustomColumn::SetVisible(bool Value) {
  // A name column is always visible: Value is ignored and a notice is sent on every call.
  if (FDataType == cdName) {
    FVisible = true;
    ColumnChanged();
    return;
  }
  if (Value == FVisible) return;
  FVisible = Value;
  ColumnChanged();
}

void TORVShellListCustomColumn::SetDefaultColumn(bool Value) {
  if (Value == FDefaultColumn) return;
  FDefaultColumn = Value;
  ColumnChanged();
}

// The order matters: SetDataType first, because it overwrites caption and alignment, which the
// next two calls then copy from the source; SetVisible comes after the data type, because a name
// column forces itself visible.
void TORVShellListCustomColumn::Assign(TPersistent* Source) {
  auto* s = dynamic_cast<TORVShellListCustomColumn*>(Source);
  if (!s) {
    TCollectionItem::Assign(Source);
    return;
  }
  SetDataType(s->FDataType);
  SetCaption(s->FCaption);
  SetAlignment(s->FAlignment);
  SetAutoSize(s->FAutoSize);
  SetImageIndex(s->FImageIndex);
  SetMaxWidth(s->FMaxWidth);
  SetMinWidth(s->FMinWidth);
  SetTag(s->FTag);
  SetWidth(s->FWidth);
  SetVisible(s->FVisible);
  SetDefaultColumn(s->FDefaultColumn);
}

QString TORVShellListCustomColumn::GetDisplayName() const {
  // An empty caption falls back to the collection item's default display name.
  return FCaption.isEmpty() ? TCollectionItem::GetDisplayName() : FCaption;
}

QString TORVShellListCustomColumn::GetText(TORVCustomShellItem* aItem) const {
  TStringList* details = aItem ? aItem->GetDetails() : nullptr;
  // The item's details are indexed by the data type's number; a type past the end of the details,
  // or an item without details, gives an empty text.
  if (!details || static_cast<int>(FDataType) >= details->GetCount()) return QString();
  return details->Get(static_cast<int>(FDataType));
}

// Writes under "\Software" + Path, creating the key if needed. The value names start with
// "Column_" and the caption, so two descriptions with the same caption write the same values.
void TORVShellListCustomColumn::WriteToRegistry(const QString& Path) const {
  TRegistry reg;
  if (!reg.OpenKey(QStringLiteral("\\Software") + Path, true)) return;
  const QString base = QStringLiteral("Column_") + FCaption;
  reg.WriteString(base + QStringLiteral("_Alignment"), QString::number(FAlignment));
  reg.WriteString(base + QStringLiteral("_AutoSize"), BoolText(FAutoSize));
  reg.WriteString(base + QStringLiteral("_MaxWidth"), QString::number(FMaxWidth));
  reg.WriteString(base + QStringLiteral("_MinWidth"), QString::number(FMinWidth));
  reg.WriteString(base + QStringLiteral("_Width"), QString::number(FWidth));
  reg.WriteString(base + QStringLiteral("_Visible"), BoolText(FVisible));
}

// A missing key changes nothing, but a missing value reads as 0 or false through ReadNumber. The
// fields are set directly, so no change notice is sent and the platform columns are not rebuilt
// here.
void TORVShellListCustomColumn::ReadFromRegistry(const QString& Path) {
  TRegistry reg;
  if (!reg.OpenKeyReadOnly(QStringLiteral("\\Software") + Path)) return;
  const QString base = QStringLiteral("Column_") + FCaption;
  FAlignment = AlignmentOf(ReadNumber(reg, base + QStringLiteral("_Alignment")));
  FAutoSize = ReadNumber(reg, base + QStringLiteral("_AutoSize")) != 0;
  FMaxWidth = ReadNumber(reg, base + QStringLiteral("_MaxWidth"));
  FMinWidth = ReadNumber(reg, base + QStringLiteral("_MinWidth"));
  FWidth = ReadNumber(reg, base + QStringLiteral("_Width"));
  FVisible = ReadNumber(reg, base + QStringLiteral("_Visible")) != 0;
}

TORVShellListCustomColumns::TORVShellListCustomColumns(TORVShellList* aOwner)
    : TCollection(TCollection::FactoryOf<TORVShellListCustomColumn>(), aOwner), FList(aOwner) {
  // The defaults are made at once, so a new list shows five descriptions before any settings are
  // read.
  CreateDefaultColumns();
}

// Adds Name, Type, Size, Attributes and Date Modified descriptions, with a maximum width of 300,
// visible and marked as defaults. BeginUpdate and EndUpdate hold back the setters' rebuilds
// (ColumnChanged checks GetUpdateCount). Stored widths are read afterwards, when the list keeps
// its settings.
void TORVShellListCustomColumns::CreateDefaultColumns() {
  struct TDefault {
    TORVShellItemDetailsColumn Type;
    int32_t Width;
  };
  static constexpr TDefault defaults[] = {
      {cdName, 180}, {cdTypeName, 150}, {cdSize, 96}, {cdAttributes, 80}, {cdWriteDateTime, 120}};
  // The catch below ends the update before rethrowing, so a failure does not leave the collection
  // locked.
  BeginUpdate();
  try {
    for (const TDefault& d : defaults) {
      TORVShellListCustomColumn* c = AddColumn();
      // A new description is cdName already; the caption of its type is set all the same.
      c->SetDataType(d.Type);
      if (d.Type == cdName) c->SetCaption(ShellDetailsColumnCaption(cdName));
      c->SetMaxWidth(300);
      c->SetVisible(true);
      c->SetDefaultColumn(true);
      c->SetWidth(d.Width);
    }
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
  if (FList && FList->GetStoreSettings()) RestoreAll();
}

// FLockUpdates is a counter of its own, apart from BeginUpdate; only the outermost EndUpdates
// sends the one notice that was held back. For example, two BeginUpdates and a change: the first
// EndUpdates goes from 2 to 1 and sends nothing, the second goes from 1 to 0 and rebuilds once.
// Without an open lock it does nothing.
void TORVShellListCustomColumns::EndUpdates() {
  if (FLockUpdates == 0) return;
  if (FLockUpdates-- == 1 && FColumnChanged) {
    FColumnChanged = false;
    ColumnChanged();
  }
}

// While locked, the change is only remembered. Otherwise the columns are rebuilt only outside a
// collection update, while the list lives, when the descriptions (not the shell's defaults) give
// the columns, and not from inside EnumColumns, which changes descriptions itself.
void TORVShellListCustomColumns::ColumnChanged() {
  if (FLockUpdates > 0) {
    FColumnChanged = true;
    return;
  }
  if (GetUpdateCount() == 0 && FList && !FList->FDestroying && !FList->GetDefaultColumns() && !FList->FBuildingColumns)
    FList->EnumColumns();
}

void TORVShellListCustomColumns::StoreAll() const {
  // Without a registry path nothing is written; RestoreAll below keeps the same rule.
  if (!FList || FList->GetRegistryPath().isEmpty()) return;
  for (int32_t i = 0; i < GetCount(); ++i) GetItems(i)->WriteToRegistry(FList->GetRegistryPath());
}

void TORVShellListCustomColumns::RestoreAll() {
  if (!FList || FList->GetRegistryPath().isEmpty()) return;
  for (int32_t i = 0; i < GetCount(); ++i) GetItems(i)->ReadFromRegistry(FList->GetRegistryPath());
}

// ---- the list

TORVShellList::TORVShellList(TComponent* AOwner) : TORVBaseListView(AOwner) {
  // Owner data: the view keeps only a row count (SetItemsCount) and asks OwnerDataFetch for each
  // row it shows.
  FColumns = std::make_unique<TORVShellListCustomColumns>(this);
  SetOwnerData(true);
  SetMultiSelect(true);
  SetHideSelection(false);
  // Three cells: an empty one, the unchecked box and the checked box.
  const int s = 16;
  // State image 0 is empty, 1 an unchecked box and 2 a checked box; OwnerDataFetch chooses 1 or 2
  // from the item's check.
  for (int k = 0; k < 3; ++k) {
    QPixmap pm(s, s);
    pm.fill(Qt::transparent);
    if (k > 0) {
      QPainter p(&pm);
      p.setRenderHint(QPainter::Antialiasing, false);
      p.fillRect(QRect(2, 2, 12, 12), Qt::white);
      p.setPen(QColor(0x80, 0x80, 0x80));
      p.drawRect(QRect(2, 2, 11, 11));
      if (k == 2) {
        QPen pen(Qt::black);
        pen.setWidth(2);
        p.setPen(pen);
        p.drawPolyline(QPolygon({QPoint(4, 8), QPoint(7, 11), QPoint(12, 4)}));
      }
    }
    FStateImages.emplace_back(pm);
  }
  // Starts disabled. DoFolderChange restarts it, so a burst of change notices leads to one refresh
  // 500 ms after the last notice.
  FRefreshTimer = std::make_unique<TTimer>(nullptr);
  FRefreshTimer->SetEnabled(false);
  FRefreshTimer->SetInterval(500);
  FRefreshTimer->SetOnTimer([this](TObject*) { RefreshTimerTick(); });
  FRowsSoFarTimer = std::make_unique<TTimer>(nullptr);
  FRowsSoFarTimer->SetEnabled(false);
  FRowsSoFarTimer->SetInterval(kRowsSoFarEvery);
  // A one-shot timer: it stops itself and shows the rows still waiting in the cache, so the last
  // rows of a pause in the enumeration do not wait for the next progress call.
  FRowsSoFarTimer->SetOnTimer([this](TObject*) {
    FRowsSoFarTimer->SetEnabled(false);
    if (FItemsCache.GetCount() != GetItemsCount()) ShowRowsSoFar();
  });
  UpdateOverlayIcons();
}

TORVShellList::~TORVShellList() {
  // Set first, so ClearItems, ColumnChanged and DoSelectionInfo skip their work on a list being
  // destroyed.
  FDestroying = true;
  // Expires the weak pointers that a running drag's end guard holds (BeginDrag), so that guard no
  // longer touches this list.
  FAlive.reset();
  if (FOleDropTarget && HandleAllocated()) RevokeDragDrop(GetHandle());
  FOleDropTarget = nullptr;
  FDataObject = nullptr;
  FRefreshTimer.reset();
  FRowsSoFarTimer.reset();
  if (FShellFolder) {
    // Destroyed while its drag runs: the component names no freed source.
    if (FShellFolder->GetDragSource() == this) FShellFolder->SetDragSource(nullptr);
    FShellFolder->UnRegisterView(this);
    FShellFolder->RemoveFreeNotification(this);
    FShellFolder = nullptr;
  }
  // With FDestroying set, ClearItems empties the lists and returns before touching the window.
  ClearItems();
  if (FStoreSettings) {
    try {
      FColumns->StoreAll();
    } catch (const Exception&) {
      // A store that cannot be written loses the widths, never the program.
    }
  }
  DestroyHandle();
  GetColumns()->Clear();
  FColumns.reset();
}

void* TORVShellList::GetInterface(REFIID riid) {
  // The list answers for the three shell view interfaces itself; every other ID goes to the base
  // class.
  if (riid == IID_IORVShellView) return static_cast<IORVShellView*>(this);
  if (riid == IID_IORVShellEdit) return static_cast<IORVShellEdit*>(this);
  if (riid == IID_IORVShellReadView) return static_cast<IORVShellReadView*>(this);
  return TORVBaseListView::GetInterface(riid);
}

void TORVShellList::DefineProperties(TFiler* Filer) {
  TORVBaseListView::DefineProperties(Filer);
  DefineLegacyViewEvents(Filer);
}

void TORVShellList::Notification(TComponent* AComponent, TOperation Operation) {
  TORVBaseListView::Notification(AComponent, Operation);
  // A controller being freed unbinds the list, which then drops its pointer to it.
  if (Operation == opRemove && AComponent == FShellFolder) SetFolder(nullptr);
}

// ---- view protocol

void TORVShellList::BeginUpdate() {
  // EndUpdate undoes these two steps in the reverse order.
  GetColumns()->BeginUpdate();
  BeginItemsUpdate();
}

void TORVShellList::EndUpdate() {
  EndItemsUpdate();
  GetColumns()->EndUpdate();
}

// Every item is kept in FShellItems, and only those that the filter accepts go into FItemsCache.
// The cache is not sorted here; SortItems sorts it later.
void TORVShellList::AddItem(TORVCustomShellItem* aItem) {
  FShellItems.Add(aItem);
  bool accept = true;
  FilterItem(aItem, accept);
  if (accept) FItemsCache.Add(aItem);
}

void TORVShellList::ParentChanged(LPCITEMIDLIST aPIDL) {
  // The notice names a child: removing the last ID gives its folder, which is refreshed if it is
  // the one shown.
  if (!FShellFolder || !aPIDL) return;
  TPidlOwner parent(FShellFolder->ID_Clone(aPIDL));
  FShellFolder->ID_RemoveLastID(parent.Get());
  DoFolderChange(parent.Get());
}

// A change between two folders, such as a move: the list is refreshed if either folder is the one
// shown, the first one checked first.
void TORVShellList::ParentsChanged(LPCITEMIDLIST aPIDL1, LPCITEMIDLIST aPIDL2) {
  if (!FShellFolder || !aPIDL1 || !aPIDL2) return;
  TPidlOwner p1(FShellFolder->ID_Clone(aPIDL1));
  TPidlOwner p2(FShellFolder->ID_Clone(aPIDL2));
  FShellFolder->ID_RemoveLastID(p1.Get());
  FShellFolder->ID_RemoveLastID(p2.Get());
  TORVCustomShellItem* active = FShellFolder->GetActiveFolder();
  if (!active) return;
  if (FShellFolder->ID_Equal(p1.Get(), active->GetAbsoluteID()))
    DoFolderChange(p1.Get());
  else if (FShellFolder->ID_Equal(p2.Get(), active->GetAbsoluteID()))
    DoFolderChange(p2.Get());
}

// Notices about other folders are dropped. Disabling and enabling restarts the interval: three
// notices 100 ms apart give one tick 500 ms after the third.
void TORVShellList::DoFolderChange(LPCITEMIDLIST aPIDL) {
  if (!FShellFolder || !FRefreshTimer) return;
  TORVCustomShellItem* active = FShellFolder->GetActiveFolder();
  if (!active || !FShellFolder->ID_Equal(aPIDL, active->GetAbsoluteID())) return;
  FRefreshTimer->SetEnabled(false);
  FRefreshTimer->SetEnabled(true);
}

void TORVShellList::RefreshTimerTick() {
  // A refresh would close the editor under the user's hands; try again later.
  if (IsEditing()) return;
  // Reached only while no editor is open; during editing the timer stays on and ticks again after
  // another interval.
  FRefreshTimer->SetEnabled(false);
  // The folder's listing has followed the changes that started the timer: the rows are
  // made again from it, without reading the folder again.
  if (HandleAllocated()) PostMessageW(GetHandle(), SLM_REFRESHDATA, 1, 0);
}

// ---- binding and filling

void TORVShellList::SetFolder(TORVShellFolder* Value) {
  // The old controller is left, the rows cleared and the root forgotten before the new one is
  // bound. With no controller the view is left empty.
  if (Value == FShellFolder) return;
  if (FShellFolder) {
    FShellFolder->UnRegisterView(this);
    FShellFolder->RemoveFreeNotification(this);
  }
  ClearItems();
  FShellFolder = Value;
  SetRootPid(nullptr);
  if (!FShellFolder) {
    SetItemsCount(FItemsCache.GetCount());
    Repaint();
    return;
  }
  FShellFolder->FreeNotification(this);
  FShellFolder->RegisterView(this);
  // The drop target can only be registered on an existing window; CreateWnd registers it when the
  // window is made later. A failed registration leaves the list without a target.
  if (FOptions.Contains(loAllowDrop) && !FOleDropTarget && HandleAllocated()) {
    FOleDropTarget = MakeCom<TORVShellListDropTarget>(this);
    if (RegisterDragDrop(GetHandle(), FOleDropTarget.Get()) != S_OK) FOleDropTarget = nullptr;
  }
  SetSmallImages(FShellFolder->GetSmallFolderImages());
  SetLargeImages(FShellFolder->GetLargeFolderImages());
  ActiveFolderChanged();
}

void TORVShellList::CreateWnd() {
  // The window is new: a drop target is registered if drops are allowed, and a bound controller
  // gets the view again and fills it.
  TORVBaseListView::CreateWnd();
  if (FOptions.Contains(loAllowDrop) && !FOleDropTarget) {
    FOleDropTarget = MakeCom<TORVShellListDropTarget>(this);
    if (RegisterDragDrop(GetHandle(), FOleDropTarget.Get()) != S_OK) FOleDropTarget = nullptr;
  }
  if (!FShellFolder) return;
  FShellFolder->RegisterView(this);
  SetSmallImages(FShellFolder->GetSmallFolderImages());
  SetLargeImages(FShellFolder->GetLargeFolderImages());
  ActiveFolderChanged();
}

void TORVShellList::ClearItems() {
  // Clearing the mark makes ApplyListingChanges refuse to apply changes to rows that no longer
  // exist, until an enumeration ends again.
  FListingMark = {};
  FItemsCache.Clear();
  FShellItems.Clear();
  if (FDestroying || !HandleAllocated()) return;
  SetItemsCount(0);
  DoItemSelected(nullptr);
  DoSelectionInfo();
}

void TORVShellList::Clear() {
  // Unlike ClearItems, this keeps the listing mark and sends no selection events; redrawing is
  // turned off around the count change.
  FItemsCache.Clear();
  FShellItems.Clear();
  if (!HandleAllocated()) {
    SetItemsCount(0);
    return;
  }
  SendMessageW(GetHandle(), WM_SETREDRAW, 0, 0);
  SetItemsCount(0);
  SendMessageW(GetHandle(), WM_SETREDRAW, 1, 0);
}

void TORVShellList::ActiveFolderChanged() {
  // The selection is cleared before and after the root changes, the columns are rebuilt, and then
  // the folder is enumerated, all within one column update and one rows update, which the two
  // guards end even on an exception.
  if (!FShellFolder || !HandleAllocated()) return;
  SetSelected(nullptr);
  GetColumns()->BeginUpdate();
  struct TColumnsEnd {
    TCustomListView* L;
    ~TColumnsEnd() { L->GetColumns()->EndUpdate(); }
  } columnsEnd{this};
  TRowsUpdate rows(this);
  TORVCustomShellItem* active = FShellFolder->GetActiveFolder();
  SetRootPid(active ? active->GetAbsoluteID() : nullptr);
  SetSelected(nullptr);
  SetItemFocused(nullptr);
  EnumColumns();
  EnumerateFolder();
  SetItemsCount(FItemsCache.GetCount());
  Repaint();
}

void TORVShellList::EnumerateFolder() {
  // Called on entering a folder and on a refresh; it drops what an earlier read left pending
  // before starting a new one.
  if (!FShellFolder) return;
  TORVCustomShellItem* active = FShellFolder->GetActiveFolder();
  if (!active) return;
  // Names are compared by relative ID in virtual folders and at the namespace root, and by name
  // elsewhere; SortItemsKeeping and RowsOrder both read this flag.
  FFileSystemSort = (active->GetIsFolder() && !active->GetIsFileSystem()) ||
                    FShellFolder->ID_Equal(active->GetAbsoluteID(), FShellFolder->GetNamespaceRootID());
  TRowsUpdate rows(this);
  // Whatever an earlier folder would still hand over is not wanted any more.
  FShellFolder->CancelEnumerations(this);
  if (FReadPending) {
    FReadPending = false;
    FRowsSoFarTimer->SetEnabled(false);
    if (QWidget* w = GetWidget()) w->unsetCursor();
  }
  // A refresh's row memory belongs to the read that is being cancelled; RefreshData sets it again
  // after this call when the new read stays pending.
  FRowMemory.reset();
  FListingMark = {};
  FItemsCache.KeepNameKeys(false);
  SetStatusText(QString());
  // The controller may replace the active folder while it enumerates; the list keeps its own copy.
  TPidlOwner pidl(FShellFolder->ID_Clone(active->GetAbsoluteID()));
  // The enumeration may deliver every item at once, through AddItem and EndEnumeration, or call
  // EnumerationPending and deliver the items later.
  FShellFolder->Enumerate(pidl.Get(), this, FEnumOptions);
}

void TORVShellList::RefreshData() {
  if (!FShellFolder) return;
  // After changes the folder's listing has followed, the rows are made from it; asked for
  // by the program or the user (F5), the folder is read again.
  std::optional<TORVShellController::TShareListings> share;
  // share is held until the method returns, for the whole refill that follows.
  if (FRefreshFromListing)
    share.emplace(*FShellFolder);
  else
    FShellFolder->ReadActiveFolderAgain();
  // What the user sees is recorded by name before the rows are made again, because the items that
  // held it are replaced.
  auto memory = std::make_unique<TRowMemory>();
  {
    TRowsUpdate rows(this);
    TSelectionInfoLock lock(FSelectionInfoLock);
    const std::vector<int32_t> selectedRows = SelectedIndices();
    // Used only to reserve room when the selection is found again.
    memory->SelectedCount = selectedRows.size();
    {
      // The items are read in the order they lie in memory, not in row order: with many
      // rows selected, reading them in row order waits for memory at every row.
      std::vector<TORVCustomShellItem*> items;
      items.reserve(selectedRows.size());
      for (int32_t row : selectedRows)
        if (TORVCustomShellItem* it = RowShellItem(row)) items.push_back(it);
      // std::less gives a total order on pointers, so sorting by address reads the items in memory
      // order.
      std::sort(items.begin(), items.end(), std::less<>());
      memory->Selected.Reserve(items.size());
      for (TORVCustomShellItem* it : items) memory->Selected.Add(it->GetDisplayName());
    }
    for (TORVCustomShellItem* it : FShellItems.GetList())
      if (it->GetChecked()) memory->Checked.Add(it->GetDisplayName());
    if (TORVCustomShellItem* it = RowShellItem(GetFocusedIndex())) {
      memory->Focused = it->GetDisplayName();
      memory->HasFocused = true;
    }
    // The row at the top stays at the top, so the view does not jump while the user reads.
    const int32_t topRow = GetTopIndex();
    // Row 0 at the top needs nothing restored, so only a scrolled view records its top row.
    if (TORVCustomShellItem* it = topRow > 0 ? RowShellItem(topRow) : nullptr) memory->Top = it->GetDisplayName();
    TORVCustomShellItem* active = FShellFolder->GetActiveFolder();
    SetRootPid(active ? active->GetAbsoluteID() : nullptr);
    SetSelected(nullptr);
    SetItemFocused(nullptr);
    EnumerateFolder();
    // The read continues in the background: EndEnumeration shows the rows, restores this memory
    // and reports the selection; returning here skips the DoSelectionInfo below.
    if (FReadPending) {
      // The rows are found again when the folder has been read.
      FRowMemory = std::move(memory);
      return;
    }
    SetItemsCount(FItemsCache.GetCount());
    Repaint();
    RestoreRows(*memory);
  }
  DoSelectionInfo();
}

// Returns the comparison by which SortItemsKeeping sorted the cache, so that binary searches over
// it are valid. The result is empty when the clicked column does not exist, and
// ApplyListingChanges then gives up.
TORVShellItemsList::TItemsOrder TORVShellList::RowsOrder() {
  TListColumns* cols = GetColumns();
  if (FClickedColumn >= cols->GetCount()) return {};
  TORVShellItemDetailsColumn key = cdName;
  if (GetViewStyle() == vsReport)
    if (TORVShellListCustomColumn* d = DescriptionOfColumn(FClickedColumn)) key = d->GetDataType();
  // As SortItemsKeeping sorts.
  if (key == cdName && FFileSystemSort) return TORVShellItemsList::RelativeIDOrder();
  return TORVShellItemsList::OrderOf(key);
}

// The list keeps its own copy, so RootPid stays valid after the controller's item for the folder
// is freed.
void TORVShellList::SetRootPid(LPCITEMIDLIST aPIDL) {
  FRootPidl.Reset(aPIDL ? ClonePidlOrNil(aPIDL) : nullptr);
  RootPid = FRootPidl.Get();
}

bool TORVShellList::ApplyListingChanges() {
  // Changes can only be applied to rows made from a finished read of the folder still shown. In
  // any other case the caller enumerates the folder again.
  if (!FShellFolder || !RootPid || FReadPending || !FListingMark.Valid() || !HandleAllocated()) return false;
  TORVCustomShellItem* active = FShellFolder->GetActiveFolder();
  if (!active || !FShellFolder->ID_Equal(active->GetAbsoluteID(), RootPid)) return false;
  const TORVShellItemsList::TItemsOrder before = RowsOrder();
  if (!before) return false;
  // The children gone (each as it was, to find its row by the order) and come, by their
  // IDs; a child that comes twice or comes and goes counts as its last change, and one that
  // came and went since the rows were made leaves them as they are.
  auto key = [](LPCITEMIDLIST id) { return std::string_view(reinterpret_cast<const char*>(id), ILGetSize(id)); };
  struct THash {
    using is_transparent = void;
    size_t operator()(std::string_view v) const { return std::hash<std::string_view>()(v); }
  };
  using TByKey = std::unordered_map<std::string, std::unique_ptr<TORVCustomShellItem>, THash, std::equal_to<>>;
  TByKey gone, come;
  // A copy, so the list's mark moves on only if the controller could report every change since it.
  ShellReader::TMark mark = FListingMark;
  const bool told = FShellFolder->EnumerateChanges(
      RootPid, FEnumOptions, mark,
      [&](TORVCustomShellItem* item) {
        std::unique_ptr<TORVCustomShellItem> owned(item);
        std::string k(key(item->GetRelativeID()));
        // A departure that follows an arrival cancels it and frees the departing object. A child
        // that was shown, left, came and left again keeps its first departure in gone.
        if (come.erase(k) > 0) return;  // came since: the rows never had it, or gone holds it
        gone.try_emplace(std::move(k), std::move(owned));
      },
      [&](TORVCustomShellItem* item) {
        std::unique_ptr<TORVCustomShellItem> owned(item);
        // A second arrival of the same child replaces the first; the unique_ptr frees the earlier
        // object.
        come[std::string(key(item->GetRelativeID()))] = std::move(owned);
      });
  // The changes since the mark could not be reported; the caller falls back to RefreshData.
  if (!told) return false;
  FListingMark = mark;
  // Nothing changed: the new mark is kept and the rows are left untouched.
  if (gone.empty() && come.empty()) return true;

  // The rows of the children gone are found by the order (the rows are in it), each among
  // the rows that tie with it; the items not found so (not shown, or their details changed
  // since), in one pass over all of them.
  std::vector<TORVCustomShellItem*>& cache = FItemsCache.GetList();
  std::vector<TORVCustomShellItem*>& all = FShellItems.GetList();
  std::unordered_set<TORVCustomShellItem*> doomed;
  std::vector<size_t> doomedAt;
  std::unordered_set<std::string_view, THash, std::equal_to<>> missing;
  for (const auto& [k, was] : gone) {
    // The cache is sorted by before, so equal_range finds the rows that tie with the departed
    // child; it is compared as it was reported, so changed details can put it outside that range.
    auto [lo, hi] = std::equal_range(cache.begin(), cache.end(), was.get(), before);
    auto it = std::find_if(lo, hi, [&, &k = k](TORVCustomShellItem* row) {
      LPCITEMIDLIST id = row->GetRelativeID();
      return id && key(id) == k;
    });
    if (it != hi) {
      doomed.insert(*it);
      doomedAt.push_back(size_t(it - cache.begin()));
    } else {
      // The child is not among the shown rows (filtered out, or its details changed); the scan
      // below finds it among all items.
      missing.insert(k);
    }
  }
  // When every departed child was found by position, the removal pass can walk sorted positions
  // instead of looking each row up in a hash set.
  const bool allPlaced = missing.empty();
  // Runs only when some departed child was not placed. It reads every item once, prefetching eight
  // items ahead to hide memory latency.
  for (size_t i = 0; !missing.empty() && i < all.size(); ++i) {
    if (i + 8 < all.size()) __builtin_prefetch(all[i + 8]);
    LPCITEMIDLIST id = all[i]->GetRelativeID();
    if (id && missing.count(key(id))) doomed.insert(all[i]);
  }
  gone.clear();
  // The new items: every one is kept, those the filter lets through are shown, in order.
  std::vector<TORVCustomShellItem*> shown;
  // Every new item joins FShellItems, which takes it over (hence release); only accepted ones
  // become rows.
  for (auto& [k, item] : come) {
    bool accept = true;
    FilterItem(item.get(), accept);
    all.push_back(item.get());
    if (accept) shown.push_back(item.get());
    item.release();
  }
  // Sorted by the same order as the cache, so each insertion point can be searched from the
  // previous one in the merge below.
  std::sort(shown.begin(), shown.end(), before);

  {
    TRowsUpdate rows(this);
    TSelectionInfoLock lock(FSelectionInfoLock);
    // The rows are positions of the items read through the sort direction.
    const int32_t oldCount = static_cast<int32_t>(cache.size());
    const std::vector<int32_t> selectedRows = SelectedIndices();
    std::vector<char> selected;
    if (!selectedRows.empty()) {
      selected.assign(cache.size(), 0);
      for (int32_t row : selectedRows)
        if (row >= 0 && row < oldCount) selected[static_cast<size_t>(RowToPos(row))] = 1;
    }
    const int32_t focusRow = GetFocusedIndex(), topRow = GetTopIndex();
    TORVCustomShellItem* focused =
        focusRow >= 0 && focusRow < oldCount ? cache[size_t(RowToPos(focusRow))] : nullptr;
    // Row 0 at the top needs no restoring, so only a scrolled top row is remembered.
    TORVCustomShellItem* top = topRow > 0 && topRow < oldCount ? cache[size_t(RowToPos(topRow))] : nullptr;
    // The rows that stay, in order, with their selection.
    if (!doomed.empty()) {
      // The cursor next only moves forward, which holds because i only grows and doomedAt is
      // sorted on the next line before the lambda is first called.
      auto isGone = [&, next = size_t(0)](size_t i) mutable {
        if (!allPlaced) return doomed.count(cache[i]) > 0;
        while (next < doomedAt.size() && doomedAt[next] < i) ++next;
        return next < doomedAt.size() && doomedAt[next] == i;
      };
      std::sort(doomedAt.begin(), doomedAt.end());
      size_t to = 0;
      // Compacts in place, keeping order and carrying each row's selection flag along with it.
      for (size_t i = 0; i < cache.size(); ++i) {
        if (isGone(i)) continue;
        cache[to] = cache[i];
        if (!selected.empty()) selected[to] = selected[i];
        ++to;
      }
      cache.resize(to);
      if (!selected.empty()) selected.resize(to);
    }
    // Each new row goes where the order puts it among them.
    std::vector<char> mergedSelected;
    if (!shown.empty()) {
      std::vector<TORVCustomShellItem*> merged;
      merged.reserve(cache.size() + shown.size());
      if (!selected.empty()) mergedSelected.reserve(cache.size() + shown.size());
      size_t from = 0;
      for (TORVCustomShellItem* item : shown) {
        // upper_bound places a new item after the rows it ties with, searching from the previous
        // insertion point. For example, cache [a, c, e] and shown [b, d]: b goes at 1, giving [a,
        // b]; d goes at 2, giving [a, b, c, d]; then the tail e.
        const size_t at = size_t(std::upper_bound(cache.begin() + ptrdiff_t(from), cache.end(), item, before) -
                                 cache.begin());
        merged.insert(merged.end(), cache.begin() + ptrdiff_t(from), cache.begin() + ptrdiff_t(at));
        merged.push_back(item);
        if (!selected.empty()) {
          mergedSelected.insert(mergedSelected.end(), selected.begin() + ptrdiff_t(from), selected.begin() + ptrdiff_t(at));
          // New rows come in unselected.
          mergedSelected.push_back(0);
        }
        from = at;
      }
      merged.insert(merged.end(), cache.begin() + ptrdiff_t(from), cache.end());
      if (!selected.empty())
        mergedSelected.insert(mergedSelected.end(), selected.begin() + ptrdiff_t(from), selected.end());
      cache.swap(merged);
    } else {
      mergedSelected.swap(selected);
    }
    // The cache's vector was changed directly; ItemsMoved tells the cache about it.
    FItemsCache.ItemsMoved();
    // The items gone leave the owner's list, then the program.
    if (!doomed.empty()) {
      // For a few items, a search per item; for many, one remove_if pass instead of a quadratic
      // run of erases.
      if (doomed.size() <= 16) {
        for (TORVCustomShellItem* it : doomed)
          if (auto at = std::find(all.begin(), all.end(), it); at != all.end()) all.erase(at);
      } else {
        all.erase(std::remove_if(all.begin(), all.end(), [&](TORVCustomShellItem* it) { return doomed.count(it) > 0; }),
                  all.end());
      }
      // Cleared before the delete, so that a new item allocated later at a freed address cannot be
      // mistaken for the focused or top row.
      if (doomed.count(focused)) focused = nullptr;
      if (doomed.count(top)) top = nullptr;
      // The list owns the items in FShellItems; once out of both vectors, the departed ones are
      // freed here.
      for (TORVCustomShellItem* it : doomed) delete it;
    }
    FShellItems.ItemsMoved();

    // The selection and focus are reset before the row count changes, so that no old row numbers
    // are applied to the new rows.
    SetSelected(nullptr);
    SetItemFocused(nullptr);
    SetItemsCount(FItemsCache.GetCount());
    Repaint();
    std::vector<int32_t> reselect;
    int32_t newFocus = -1, newTop = -1;
    // RowToPos is its own inverse: with 5 rows descending, position 1 maps to row 3 and row 3 maps
    // back to position 1.
    for (int32_t pos = 0; pos < FItemsCache.GetCount(); ++pos) {
      const int32_t row = RowToPos(pos);  // the same map both ways
      if (!mergedSelected.empty() && mergedSelected[size_t(pos)]) reselect.push_back(row);
      if (cache[size_t(pos)] == focused) newFocus = row;
      if (top && cache[size_t(pos)] == top) newTop = row;
    }
    // In descending order the rows come out decreasing; SetSelectedRows is given them ascending.
    std::sort(reselect.begin(), reselect.end());
    if (!reselect.empty()) SetSelectedRows(reselect);
    if (newFocus >= 0) SetFocusedIndex(newFocus);
    if (newTop >= 0) SetTopIndex(newTop);
  }
  DoSelectionInfo();
  return true;
}

void TORVShellList::RestoreRows(TRowMemory& m) {
  // Checks are restored over every item, including those the filter hides, just as they were
  // recorded.
  if (!m.Checked.Empty())
    for (TORVCustomShellItem* it : FShellItems.GetList())
      if (m.Checked.Contains(it->GetDisplayName())) it->SetChecked(true);
  // Nothing else to restore: the pass over the rows is skipped.
  if (m.Selected.Empty() && !m.HasFocused && m.Top.isEmpty()) return;
  // One pass over the rows and one change of the selection, however many rows were
  // selected.
  std::vector<int32_t> reselect;
  reselect.reserve(m.SelectedCount);
  int32_t focusRow = -1, newTop = -1;
  const int32_t n = FItemsCache.GetCount();
  // Again in memory order (see above); the rows found are put in order afterwards.
  std::vector<std::pair<TORVCustomShellItem*, int32_t>> rows;
  rows.reserve(static_cast<size_t>(n));
  for (int32_t row = 0; row < n; ++row) rows.emplace_back(RowShellItem(row), row);
  // Sorted by item address, so the names are read in memory order; the row numbers found are
  // sorted back afterwards.
  std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return std::less<>()(a.first, b.first); });
  for (const auto& [item, row] : rows) {
    const QString name = item->GetDisplayName();
    if (m.Selected.Contains(name)) reselect.push_back(row);
    // When several rows share a name, the lowest row takes the focus; the top row below is chosen
    // the same way.
    if (m.HasFocused && name == m.Focused && (focusRow < 0 || row < focusRow)) focusRow = row;
    if (!m.Top.isEmpty() && name == m.Top && (newTop < 0 || row < newTop)) newTop = row;
  }
  std::sort(reselect.begin(), reselect.end());
  if (!reselect.empty()) SetSelectedRows(reselect);
  if (focusRow >= 0) SetFocusedIndex(focusRow);
  // The focused row is kept in view by the view itself; the top row goes back last.
  if (newTop >= 0) SetTopIndex(newTop);
}

// ---- reading the folder

void TORVShellList::EnumerationPending() {
  // From here on, EnumerationProgress may show rows early, and EndEnumeration clears the status,
  // the cursor and this flag.
  FReadPending = true;
  // The rows are sorted as they come: each sort sorts only what came since the last.
  FItemsCache.KeepNameKeys(true);
  SetStatusText(QStringLiteral("Reading\u2026"));
  if (QWidget* w = GetWidget()) w->setCursor(Qt::BusyCursor);
}

void TORVShellList::EnumerationProgress() {
  // A folder being entered shows its rows as they come: the first ones at once, then what
  // has come meanwhile every so often, each time in order (and whenever many came, so that
  // each sort has few to place). A refresh shows the folder once it has been read, with
  // the selection found again (EndEnumeration).
  if (!FReadPending || FRowMemory || !FRowsSoFarTimer) return;
  // Every so often while few are shown; with many, only when many more came.
  const int32_t shown = GetItemsCount(), came = FItemsCache.GetCount() - shown;
  // With the timer running (rows were shown lately), the rows are shown again only when at least
  // max(kRowsSoFarMany, shown / 8) have come; with 8000 shown that is 1000 or kRowsSoFarMany,
  // whichever is larger.
  if (FRowsSoFarTimer->GetEnabled() && came < std::max(kRowsSoFarMany, shown / 8)) return;
  ShowRowsSoFar();
}

void TORVShellList::ShowRowsSoFar() {
  if (!FReadPending || FRowMemory || !HandleAllocated()) return;
  const int32_t shown = GetItemsCount();
  // Once many rows are shown, fewer than an eighth more are not worth a sort; the rows-so-far
  // timer tries again later.
  if (shown >= kRowsSoFarMany && FItemsCache.GetCount() - shown < shown / 8) return;
  // Restarting the timer marks this showing, so that progress calls within the interval wait for
  // more rows.
  FRowsSoFarTimer->SetEnabled(true);
  TRowsUpdate rows(this);
  SortItems();
  SetItemsCount(FItemsCache.GetCount());
  Repaint();
}

void TORVShellList::EnumerationStatus(const QString& aText) { SetStatusText(aText); }

void TORVShellList::EndEnumeration() {
  // The mark is taken even for an enumeration that delivered everything at once, so that later
  // changes can be applied to these rows.
  FListingMark = FShellFolder ? FShellFolder->GetEnumeratedMark() : ShellReader::TMark{};
  SortItems();
  FItemsCache.KeepNameKeys(false);
  // An enumeration that delivered everything at once is finished by its caller, which sets the row
  // count itself.
  if (!FReadPending) return;
  // A folder handed over later: the rows are shown now.
  FReadPending = false;
  FRowsSoFarTimer->SetEnabled(false);
  // Only the texts that the list set itself are cleared; any other status text from the
  // enumeration stays.
  if (GetStatusText() == QStringLiteral("Reading\u2026") || GetStatusText().endsWith(QStringLiteral(" is not answering.")))
    SetStatusText(QString());
  if (QWidget* w = GetWidget()) w->unsetCursor();
  if (!HandleAllocated()) return;
  std::unique_ptr<TRowMemory> memory = std::move(FRowMemory);
  {
    TRowsUpdate rows(this);
    TSelectionInfoLock lock(FSelectionInfoLock);
    SetItemsCount(FItemsCache.GetCount());
    Repaint();
    if (memory) RestoreRows(*memory);
  }
  DoSelectionInfo();
}

// ---- filtering

QString TORVShellList::GetFileFilter() const {
  // Joins the masks with ";" and quotes those that hold a blank, ";" or a quote, doubling the
  // quotes inside. For example, {*.txt, my file.*} gives *.txt;"my file.*".
  QStringList parts;
  for (const QString& m : FFileFilter) {
    if (m.contains(QLatin1Char(' ')) || m.contains(QLatin1Char(';')) || m.contains(QLatin1Char('"'))) {
      QString q = m;
      q.replace(QLatin1String("\""), QLatin1String("\"\""));
      parts << QLatin1Char('"') + q + QLatin1Char('"');
    } else {
      parts << m;
    }
  }
  return parts.join(QLatin1Char(';'));
}

// Parses the text that GetFileFilter writes. For example, *.c "a b";*.h gives the masks *.c, a b
// and *.h. Runs of separators add no empty masks, but a quoted "" adds one, thanks to any.
void TORVShellList::SetFileFilter(const QString& Value) {
  if (Value == GetFileFilter()) return;
  // Split at ";" and, outside double quotes, at blanks; "" inside quotes is one quote.
  QStringList masks;
  QString cur;
  bool quoted = false, any = false;
  for (int i = 0; i < Value.size(); ++i) {
    const QChar c = Value[i];
    if (quoted) {
      if (c == QLatin1Char('"')) {
        if (i + 1 < Value.size() && Value[i + 1] == QLatin1Char('"')) {
          cur += c;
          ++i;
        } else {
          quoted = false;
        }
      } else {
        cur += c;
      }
    } else if (c == QLatin1Char('"')) {
      quoted = true;
      any = true;
    } else if (c == QLatin1Char(';') || c == QLatin1Char(' ')) {
      if (!cur.isEmpty() || any) masks << cur;
      cur.clear();
      any = false;
    } else {
      cur += c;
      any = true;
    }
  }
  if (!cur.isEmpty() || any) masks << cur;
  FFileFilter = masks;
  // While loading, the filter is only stored; it applies on the next fill.
  if (!Loading() && FFiltered) ApplyFilter();
}

void TORVShellList::SetFiltered(bool Value) {
  if (Value == FFiltered) return;
  FFiltered = Value;
  if (!Loading()) ApplyFilter();
}

void TORVShellList::SetFilterDirs(bool Value) {
  if (Value == FFilterDirs) return;
  FFilterDirs = Value;
  if (!Loading() && FFiltered) ApplyFilter();
}

void TORVShellList::FilterItem(TORVCustomShellItem* Item, bool& Accept) {
  // At design time or without filtering, Accept stays as it came and OnFilterItem is not called.
  if (Designing() || !FFiltered) return;
  if (!FFileFilter.isEmpty()) {
    bool match = false;
    // Folders pass unless FilterDirs is set; "*.*" passes any name, even one without a dot.
    if (Item->GetIsFolder() && !FFilterDirs) {
      match = true;
    } else {
      const QString name = Item->GetExtDisplayName();
      for (const QString& m : FFileFilter) {
        if (m == QLatin1String("*.*") || MatchesMask(name, m)) {
          match = true;
          break;
        }
      }
    }
    Accept = match;
  }
  // The handler sees the mask's verdict and may change it; with no masks, it alone decides.
  if (FOnFilterItem) FOnFilterItem(this, Item, Accept);
}

void TORVShellList::ApplyFilter() {
  if (!HandleAllocated()) return;
  TRowsUpdate rows(this);
  TPidlOwner clone;
  // A copy of the selected item's absolute ID, so the one selected row can be found again after
  // the cache is rebuilt; any other selected rows are not restored.
  if (TORVCustomShellItem* sel = RowShellItem(GetSelected() ? GetSelected()->GetIndex() : -1))
    clone.Reset(ClonePidlOrNil(sel->GetAbsoluteID()));
  FItemsCache.Clear();
  for (TORVCustomShellItem* it : FShellItems.GetList()) {
    bool accept = true;
    FilterItem(it, accept);
    if (accept) FItemsCache.Add(it);
  }
  SortItems();
  SetItemsCount(FItemsCache.GetCount());
  Repaint();
  int32_t found = -1;
  if (clone) {
    for (int32_t row = 0; row < FItemsCache.GetCount(); ++row)
      if (PidlsEqual(RowShellItem(row)->GetAbsoluteID(), clone.Get())) {
        found = row;
        break;
      }
  }
  if (found >= 0) {
    MakeRowVisible(found, false);
    SetRowSelected(found, true);
    SetFocusedIndex(found);
  } else {
    SetSelected(nullptr);
  }
}

// ---- rows

int32_t TORVShellList::RowToPos(int32_t Row) const {
  // In descending order row 0 reads the last position: with 10 items, row 0 → 9 and row 9 → 0.
  return FSortDirection == sdAscending ? Row : FItemsCache.GetCount() - 1 - Row;
}

TORVCustomShellItem* TORVShellList::RowShellItem(int32_t Index) const {
  if (Index < 0 || Index >= FItemsCache.GetCount()) return nullptr;
  return FItemsCache.GetItem(RowToPos(Index));
}

bool TORVShellList::OwnerDataFetch(TListItem* Item) {
  TORVBaseListView::OwnerDataFetch(Item);
  // Rows past the cache are left blank; the view can ask for them while the cache and the count
  // differ.
  const int32_t i = Item->GetIndex();
  if (i < 0 || i >= FItemsCache.GetCount()) return true;
  const int32_t p = RowToPos(i);
  TORVCustomShellItem* s = FItemsCache.GetItem(p);
  Item->SetCaption(s->GetDisplayName());
  Item->SetImageIndex(s->GetIconIndex());
  Item->SetOverlayIndex(s->GetOverlayIconIndex());
  // The cache position, for TORVShellListItem::GetShellItem.
  static_cast<TORVShellListItem*>(Item)->fIndex = p;
  Item->SetCut(s->GetIsGhosted());
  // State image 2 is the checked box and 1 the unchecked one; without check boxes no state image
  // is set.
  if (FShowCheckBoxes) Item->SetStateIndex(s->GetChecked() ? 2 : 1);
  if (GetViewStyle() == vsReport && !Designing()) FillSubItems(Item, s);
  return true;
}

int32_t TORVShellList::OwnerDataFind(TItemFind Find, const QString& FindString, const void* FindData,
                                     int32_t StartIndex) {
  TORVBaseListView::OwnerDataFind(Find, FindString, FindData, StartIndex);
  for (int32_t row = std::max(0, StartIndex); row < FItemsCache.GetCount(); ++row) {
    TORVCustomShellItem* s = RowShellItem(row);
    switch (Find) {
      case ifData:
        // Compares the pointer FindData with the item's ID pointer, not the ID's contents.
        if (s->GetAbsoluteID() == FindData) return row;
        break;
      case ifPartialString:
        // Type-ahead looks for the beginning of a name, as users type names.
        if (s->GetDisplayName().startsWith(FindString, Qt::CaseInsensitive)) return row;
        break;
      case ifExactString:
        if (s->GetDisplayName() == FindString) return row;
        break;
      // Any other kind of search finds nothing at once.
      default:
        return -1;
    }
  }
  return -1;
}

bool TORVShellList::OwnerDataStateChange(int32_t StartIndex, int32_t EndIndex, TItemStates OldState,
                                         TItemStates NewState) {
  // The selection information follows from SelectionChanged, once per change.
  return static_cast<bool>(FOnSelectionInfo);
}

void TORVShellList::CustomDrawItem(TListItem* Item, TCustomDrawState& State) {
  if (Designing()) return;
  TORVCustomShellItem* s = static_cast<TORVShellListItem*>(Item)->GetShellItem();
  // Items that report GetIsGhosted are drawn greyed.
  if (s && s->GetIsGhosted()) State.Include(cdsGrayed);
}

void TORVShellList::FillSubItems(TListItem* Item, TORVCustomShellItem* ShellItem) {
  QStringList& sub = Item->GetSubItems();
  // Sub-items are filled once; a row already filled keeps its texts.
  if (!sub.isEmpty()) return;
  TListColumns* cols = GetColumns();
  const int32_t n = cols->GetCount();
  // With the shell's default columns, each tag is a shell column number. A fallback description
  // (ColID < 0) or a negative tag switches to the per-description path.
  bool custom = !FDefaultColumns;
  if (FDefaultColumns) {
    for (int32_t c = 1; c < n; ++c) {
      const int32_t tag = cols->GetItem(c)->GetTag();
      TORVShellListCustomColumn* d = c < FColumns->GetCount() ? FColumns->GetItems(c) : nullptr;
      if ((d && d->GetColID() < 0) || tag < 0) {
        custom = true;
        break;
      }
    }
  }
  if (!custom) {
    std::vector<int32_t> ids;
    for (int32_t c = 1; c < n; ++c) ids.push_back(cols->GetItem(c)->GetTag());
    // All the columns' details are loaded in one call before they are read one by one.
    if (!ids.empty()) ShellItem->LoadDetailsEx(ids);
    for (int32_t id : ids) sub << ShellItem->GetDetailsEx(id);
  } else {
    // Columns with a shell ID are read from the shell folder; the others from the item's own
    // details by data type, and a column without a description stays empty.
    std::vector<int32_t> ids;
    for (int32_t c = 1; c < n; ++c)
      if (TORVShellListCustomColumn* d = DescriptionOfColumn(c))
        if (d->GetColID() > 0) ids.push_back(d->GetColID());
    if (!ids.empty()) ShellItem->LoadDetailsEx(ids);
    for (int32_t c = 1; c < n; ++c) {
      TORVShellListCustomColumn* d = DescriptionOfColumn(c);
      if (!d)
        sub << QString();
      else if (d->GetColID() > 0)
        sub << ShellItem->GetDetailsEx(d->GetColID());
      else
        sub << ShellItem->GetDetailItem(d->GetDataType());
    }
  }
  // One empty text more than there are sub-columns.
  sub << QString();
}

// ---- selection, checks, opening

TORVCustomShellItem* TORVShellList::GetSelectedItem() {
  TListItem* sel = GetSelected();
  return sel ? RowShellItem(sel->GetIndex()) : nullptr;
}

TORVCustomShellItem* TORVShellList::GetSelectedItems(int32_t Index) {
  const int32_t row = SelectedIndex(Index);
  return row < 0 ? nullptr : RowShellItem(row);
}

int32_t TORVShellList::GetCheckedCount() const {
  int32_t n = 0;
  // Counts only the items shown, not those the filter hides.
  for (int32_t i = 0; i < FItemsCache.GetCount(); ++i)
    if (FItemsCache.GetItem(i)->GetChecked()) ++n;
  return n;
}

TORVCustomShellItem* TORVShellList::GetCheckedItem(int32_t Index) const {
  int32_t n = 0;
  for (int32_t i = 0; i < FItemsCache.GetCount(); ++i) {
    TORVCustomShellItem* it = FItemsCache.GetItem(i);
    // The Index-th checked item in cache order, which is the reverse of row order when the sort is
    // descending.
    if (it->GetChecked() && n++ == Index) return it;
  }
  return nullptr;
}

void TORVShellList::CalculateSelectionInfo(int32_t& Count, int64_t& Size) {
  Count = 0;
  Size = 0;
  for (int32_t row : SelectedIndices()) {
    ++Count;
    // Negative sizes count as 0.
    if (TORVCustomShellItem* it = RowShellItem(row)) Size += std::max<int64_t>(0, it->GetFileSize());
  }
}

void TORVShellList::DoSelectionInfo() {
  if (!FOnSelectionInfo || FDestroying || FSelectionInfoLock > 0) return;
  int32_t count = 0;
  int64_t size = 0;
  CalculateSelectionInfo(count, size);
  FOnSelectionInfo(this, count, size);
}

void TORVShellList::DoItemSelected(TORVCustomShellItem* Item) {
  if (FOnItemSelected) FOnItemSelected(this, Item);
}

void TORVShellList::InvertSelection() {
  const int32_t n = GetItemsCount();
  std::vector<bool> was(static_cast<size_t>(n), false);
  // Rows beyond the count are not expected here: SelectedIndices and GetItemsCount describe the
  // same view.
  for (int32_t row : SelectedIndices()) was[static_cast<size_t>(row)] = true;
  std::vector<int32_t> rows;
  for (int32_t row = 0; row < n; ++row)
    if (!was[static_cast<size_t>(row)]) rows.push_back(row);
  // Multi-select is turned on for the change, so SetSelectedRows can set several rows, and then
  // restored.
  const bool multi = GetMultiSelect();
  SetMultiSelect(true);
  SetSelectedRows(rows);
  SetMultiSelect(multi);
}

void TORVShellList::MouseUp(TMouseButton Button, int32_t X, int32_t Y) {
  // Click runs after MouseUp and reads the point recorded here.
  if (Button == mbLeft || Button == mbRight) FClickPoint = QPoint(X, Y);
  TORVBaseListView::MouseUp(Button, X, Y);
}

void TORVShellList::Click() {
  TORVBaseListView::Click();
  TListItem* row = GetItemAt(FClickPoint.x(), FClickPoint.y());
  TORVCustomShellItem* item = row ? RowShellItem(row->GetIndex()) : nullptr;
  if (row && item && FShowCheckBoxes) {
    const QRect icon = row->DisplayRect(drIcon);
    // The state image lies left of the icon: a click left of the icon and within its height
    // toggles the item's check.
    if (FClickPoint.x() <= icon.left() && FClickPoint.y() >= icon.top() && FClickPoint.y() <= icon.bottom()) {
      item->SetChecked(!item->GetChecked());
      Repaint();
    }
  }
  // Called even when the click hit no row, with a null item.
  DoItemSelected(item);
}

void TORVShellList::DblClick() {
  TORVBaseListView::DblClick();
  if (!GetSelected()) return;
  // The handler runs before Open, on the same selected item.
  if (FOnItemDblClick) FOnItemDblClick(this, GetSelectedItem());
  Open();
}

void TORVShellList::Open() {
  if (!FShellFolder) return;
  TORVCustomShellItem* item = GetSelectedItem();
  if (!item) return;
  if (item->GetIsFolder()) {
    // With loUseSuppressFolderNavigation, folders follow FSuppressFolderNavigation; without it
    // they follow FSuppressDefaultAction, like files.
    const bool go = FOptions.Contains(loUseSuppressFolderNavigation) ? !FSuppressFolderNavigation
                                                                      : !FSuppressDefaultAction;
    if (!go) return;
    // The item dies with the refill the navigation causes; navigate by a copy of its list.
    TPidlOwner pidl(ClonePidlOrNil(item->GetAbsoluteID()));
    FShellFolder->ChDir(pidl.Get());
    return;
  }
  if (!FSuppressDefaultAction) FShellFolder->ExecuteDefault(item);
}

void TORVShellList::KeyDown(uint16_t& Key, bool Shift, bool Ctrl) {
  TORVBaseListView::KeyDown(Key, Shift, Ctrl);
  if (Key == VK_F5 && !Shift && !Ctrl) {
    Key = 0;
    // A pending timer refresh is stopped, since the refresh below covers it.
    FRefreshTimer->SetEnabled(false);
    RefreshData();
  }
}

int32_t TORVShellList::EditSelectionLength(TListItem* Item, const QString& Text) {
  TORVCustomShellItem* s = Item ? RowShellItem(Item->GetIndex()) : nullptr;
  // A folder's name is all name; a file's ends before its extension (a leading dot starts
  // a hidden name, not an extension).
  if (!s || s->GetIsFolder()) return static_cast<int32_t>(Text.size());
  // For example, "report.final.txt" selects 12 characters ("report.final"), while ".bashrc" has
  // its dot at 0 and is selected whole.
  const qsizetype dot = Text.lastIndexOf(QLatin1Char('.'));
  return dot > 0 ? static_cast<int32_t>(dot) : static_cast<int32_t>(Text.size());
}

void TORVShellList::ValidateEdit(TListItem* Item, const QString& Text) {
  TORVBaseListView::ValidateEdit(Item, Text);
  TORVCustomShellItem* s = Item ? RowShellItem(Item->GetIndex()) : nullptr;
  // Empty or unchanged text needs no check.
  if (!s || Text.isEmpty() || Text == s->GetDisplayName()) return;
  const QString old = s->GetDisplayName();
  if (Text.contains(QLatin1Char('/')))
    throw EORVException(QStringLiteral("Cannot rename \"%1\" to \"%2\": a name cannot contain \"/\".").arg(old, Text));
  if (Text == QLatin1String(".") || Text == QLatin1String(".."))
    throw EORVException(QStringLiteral("Cannot rename \"%1\" to \"%2\": that name is reserved.").arg(old, Text));
  const QString path = s->GetPath();
  // Only file-system items with a path are checked against the folder's entries.
  if (!s->GetIsFileSystem() || path.isEmpty()) return;
  const QString target = path.left(path.lastIndexOf(QLatin1Char('/')) + 1) + Text;
  // A name that differs only in case names the same entry on a file system that ignores
  // case, and another one elsewhere: taken only when it is another entry.
  const QFileInfo there(target);
  // exists() is false for a link whose target is missing, so isSymLink also counts such a link as
  // taken.
  if ((there.exists() || there.isSymLink()) && QFileInfo(path) != there)
    throw EORVException(
        QStringLiteral("Cannot rename \"%1\" to \"%2\": an entry with that name already exists in this folder.")
            .arg(old, Text));
}

void TORVShellList::SelectRowOfName(const QString& Name) {
  for (int32_t row = 0; row < FItemsCache.GetCount(); ++row) {
    // The first row whose name matches exactly, case included, is selected alone, focused and
    // scrolled into view.
    if (RowShellItem(row)->GetDisplayName() == Name) {
      SetSelectedRows({row});
      SetFocusedIndex(row);
      MakeRowVisible(row, false);
      return;
    }
  }
}

bool TORVShellList::CanEdit(TListItem* Item) {
  if (!TORVBaseListView::CanEdit(Item)) return false;
  // The selected row decides, not Item.
  if (!GetSelected() || !FOptions.Contains(loAllowRename)) return false;
  TORVCustomShellItem* s = GetSelectedItem();
  return s && s->GetCanRename();
}

void TORVShellList::Edit(TListItem* Item, QString& S) {
  TORVBaseListView::Edit(Item, S);
  TORVCustomShellItem* s = Item ? RowShellItem(Item->GetIndex()) : nullptr;
  if (!s || !FShellFolder || S.isEmpty() || S == s->GetDisplayName()) return;
  // The editor may have closed without Enter (the focus went elsewhere): the same checks.
  ValidateEdit(Item, S);
  const QString old = s->GetDisplayName();
  const QString name = S;
  if (!FShellFolder->RenameItem(s, name))
    throw EORVException(QStringLiteral("Cannot rename \"%1\" to \"%2\".").arg(old, name));
  // The rename refilled the rows; the renamed entry stays the selected one.
  SelectRowOfName(name);
}

// ---- options and properties

void TORVShellList::SetOptions(TORVShellListOptions Value) {
  if (Value == FOptions) return;
  const TORVShellListOptions refill{loShowHidden, loShowFolders, loShowNonFolders};
  // The * operator intersects the sets: a refill is needed only when one of the three listing
  // options changes.
  const bool doRefill = ((Value * refill) != (FOptions * refill));
  const bool doRepaint = Value.Contains(loColorCompressed) != FOptions.Contains(loColorCompressed);
  FOptions = Value;
  // The enumeration options are rebuilt from the new options, so they always match them.
  FEnumOptions = TORVShellEnumOptions{};
  if (FOptions.Contains(loShowHidden)) FEnumOptions.Include(eoIncludeHidden);
  if (FOptions.Contains(loShowFolders)) FEnumOptions.Include(eoFolders);
  if (FOptions.Contains(loShowNonFolders)) FEnumOptions.Include(eoNonFolders);
  // Drops are taken while loAllowDrop is set, also when it changes after the window exists.
  if (HandleAllocated() && !Designing()) {
    if (FOptions.Contains(loAllowDrop) && !FOleDropTarget) {
      FOleDropTarget = MakeCom<TORVShellListDropTarget>(this);
      if (RegisterDragDrop(GetHandle(), FOleDropTarget.Get()) != S_OK) FOleDropTarget = nullptr;
    } else if (!FOptions.Contains(loAllowDrop) && FOleDropTarget) {
      RevokeDragDrop(GetHandle());
      FOleDropTarget = nullptr;
    }
  }
  // A refill enumerates the folder again; otherwise a change of compressed colouring needs only a
  // repaint.
  if (doRefill)
    ActiveFolderChanged();
  else if (doRepaint)
    Repaint();
}

void TORVShellList::SetCompressedColor(TColor Value) {
  if (Value == FCompressedColor) return;
  FCompressedColor = Value;
  // The colour shows only with loColorCompressed.
  if (FOptions.Contains(loColorCompressed)) Repaint();
}

void TORVShellList::SetShowCheckBoxes(bool Value) {
  if (Value == FShowCheckBoxes) return;
  FShowCheckBoxes = Value;
  // Without check boxes the view gets no state images, so the boxes vanish.
  SetStateIcons(Value ? FStateImages : std::vector<QIcon>{}, QSize(16, 16));
  Repaint();
}

void TORVShellList::SetShowOverlayIcon(bool Value) {
  if (Value == FShowOverlayIcon) return;
  FShowOverlayIcon = Value;
  UpdateOverlayIcons();
}

void TORVShellList::UpdateOverlayIcons() {
  if (!FShowOverlayIcon) {
    SetOverlayIcons({});
    return;
  }
  // The shell's share overlay (index 0) and link overlay (index 1 on).
  std::vector<QIcon> icons;
  for (int index : {28, 29}) {
    HICON large = 0, small = 0;
    ExtractIconExW(u"SHELL32.DLL", index, &large, &small, 1);
    // The large or small icon is chosen to match the view style, which is why SetViewStyle calls
    // this again.
    icons.push_back(QIconFromHICON(GetViewStyle() == vsIcon ? large : small));
    if (large) DestroyIcon(large);
    if (small) DestroyIcon(small);
  }
  SetOverlayIcons(std::move(icons));
}

void TORVShellList::SetSortDirection(TORVShellSortDirection Value) {
  if (Value == FSortDirection) return;
  FSortDirection = Value;
  // SortColumn leaves a sort column outside the descriptions alone; the direction holds.
  if (GetViewStyle() == vsReport)
    SortColumn(-1);
  else
    Repaint();
}

void TORVShellList::SetViewStyle(TViewStyle Value) {
  if (Value == GetViewStyle()) return;
  TORVBaseListView::SetViewStyle(Value);
  FViewStyle = Value;
  // The sort returns to the first column, since the old index may not exist in the new style.
  FClickedColumn = 0;
  UpdateOverlayIcons();
  if (Designing() || !FShellFolder) return;
  const bool window = HandleAllocated();
  // Redrawing is off while report columns are built; the catch turns it back on before rethrowing.
  if (window) SendMessageW(GetHandle(), WM_SETREDRAW, 0, 0);
  try {
    if (Value == vsReport && FShellItems.GetCount() > 0) EnumColumns();
  } catch (...) {
    if (window) SendMessageW(GetHandle(), WM_SETREDRAW, 1, 0);
    throw;
  }
  if (window) SendMessageW(GetHandle(), WM_SETREDRAW, 1, 0);
}

void TORVShellList::SetDefaultColumns(bool Value) {
  if (Value == FDefaultColumns) return;
  FDefaultColumns = Value;
  // Without a window the columns are rebuilt later, when the folder is shown.
  if (HandleAllocated()) {
    EnumColumns();
    Repaint();
  }
}

// ---- columns

TORVShellListCustomColumn* TORVShellList::ColumnDescription(int32_t Index) {
  while (FColumns->GetCount() <= Index) FColumns->AddColumn()->SetColID(-1);
  // Any descriptions missing up to Index were added with ColID -1 in the line above.
  return FColumns->GetItems(Index);
}

TORVShellListCustomColumn* TORVShellList::DescriptionOfColumn(int32_t PlatformIndex) const {
  // A platform column's tag is the index of its description; a bad index or tag gives null.
  TListColumns* cols = GetColumns();
  if (PlatformIndex < 0 || PlatformIndex >= cols->GetCount()) return nullptr;
  const int32_t tag = cols->GetItem(PlatformIndex)->GetTag();
  if (tag < 0 || tag >= FColumns->GetCount()) return nullptr;
  return FColumns->GetItems(tag);
}

void TORVShellList::AddShellColumn(const SHELLDETAILS& Details, int32_t Index, const SHCOLUMNID& Id) {
  const QString text = StrRetToText(nullptr, Details.str).trimmed();
  // A column without a caption is not added, so the tags may skip shell column numbers.
  if (text.isEmpty()) return;
  TListColumns* cols = GetColumns();
  TListColumn* c = cols->Add();
  c->SetCaption(text);
  c->SetTag(Index);
  c->SetAlignment(AlignmentOf(Details.fmt));
  // The width is given in characters, converted by the width of "X" in the list's font.
  c->SetWidth(Details.cxChar * TextWidth(QStringLiteral("X")));
  TORVShellItemDetailsColumn type;
  // The storage property numbers mean these details only in the storage property set;
  // another set's number 4 (the Trash's original location) is a column of its own.
  const DWORD Pid = Id.fmtid == FMTID_Storage ? Id.pid : 0;
  switch (Pid) {
    case PID_STG_STORAGETYPE: type = cdTypeName; break;
    case PID_STG_NAME: type = cdName; break;
    case PID_STG_SIZE: type = cdSize; break;
    case PID_STG_ATTRIBUTES: type = cdAttributes; break;
    case PID_STG_WRITETIME: type = cdWriteDateTime; break;
    // A column outside the storage set is a name column only when it is the first platform column.
    default: type = cols->GetCount() == 1 ? cdName : cdCustom; break;
  }
  TORVShellListCustomColumn* d = ColumnDescription(Index);
  d->SetDataTypeDirect(type);
  // The description is indexed by the shell column number, the same number as the platform
  // column's tag.
  d->SetColID(Index);
}

void TORVShellList::AddFallbackColumns(int32_t Count) {
  struct TFallback {
    const char* Caption;
    TAlignment Alignment;
    int32_t Chars;
    TORVShellItemDetailsColumn Type;
  };
  static constexpr TFallback fallbacks[] = {{"Name", taLeftJustify, 35, cdName},
                                            {"Size", taRightJustify, 10, cdSize},
                                            {"Type", taLeftJustify, 12, cdTypeName},
                                            {"Modified", taLeftJustify, 16, cdWriteDateTime}};
  TListColumns* cols = GetColumns();
  // At most the four fallbacks exist, whatever Count is.
  for (int32_t k = 0; k < Count && k < 4; ++k) {
    TListColumn* c = cols->Add();
    // The tag is the column's own platform index, and ColID -1 makes FillSubItems read the item's
    // own details.
    const int32_t tag = cols->GetCount() - 1;
    c->SetCaption(QString::fromLatin1(fallbacks[k].Caption));
    c->SetAlignment(fallbacks[k].Alignment);
    c->SetTag(tag);
    c->SetWidth(fallbacks[k].Chars * TextWidth(QStringLiteral("X")));
    TORVShellListCustomColumn* d = ColumnDescription(tag);
    d->SetDataTypeDirect(fallbacks[k].Type);
    d->SetColID(-1);
  }
  // No column header shows an image.
  for (int32_t i = 0; i < cols->GetCount(); ++i) cols->GetItem(i)->SetImageIndex(-1);
}

void TORVShellList::EnumColumns() {
  // The guard stops re-entry from the description changes made below.
  if (!FShellFolder || FBuildingColumns) return;
  TListColumns* cols = GetColumns();
  cols->BeginUpdate();
  FBuildingColumns = true;
  // The flag makes DrawHeaderItem draw nothing while the columns are rebuilt.
  FColumns->SetColumnChanged(true);
  struct TEnd {
    TORVShellList* L;
    ~TEnd() {
      TListColumns* c = L->GetColumns();
      // TEnd runs even on an exception. A single column is stretched to the client width, and the
      // flags are cleared before the update ends, so the new columns are drawn and adjusted.
      if (c->GetCount() == 1) c->GetItem(0)->SetWidth(L->ClientWidth());
      L->FColumns->SetColumnChanged(false);
      L->FBuildingColumns = false;
      c->EndUpdate();
      L->PostAdjustColumns();
    }
  } end{this};
  cols->Clear();
  // The shell's columns are asked for with default columns, or when there are no descriptions to
  // build from.
  const bool shellColumns = FDefaultColumns || FColumns->GetCount() == 0;
  if (shellColumns && RootPid) {
    ComPtr<IShellFolder> folder = GetPidlFolder(RootPid);
    ComPtr<IShellFolder2> folder2;
    if (folder) folder->QueryInterface(IID_IShellFolder2, reinterpret_cast<void**>(folder2.Put()));
    if (folder2) {
      for (UINT i = 0;; ++i) {
        SHELLDETAILS sd{};
        // The shell folder fails past its last column, which ends the loop.
        if (FAILED(folder2->GetDetailsOf(nullptr, i, &sd))) break;
        DWORD state = 0;
        // Columns shown by default are added, and so is any column whose state cannot be read.
        if (FAILED(folder2->GetDefaultColumnState(i, &state)) || (state & SHCOLSTATE_ONBYDEFAULT)) {
          SHCOLUMNID scid{};
          folder2->MapColumnToSCID(i, &scid);
          AddShellColumn(sd, static_cast<int32_t>(i), scid);
        }
        // Each string is freed, whether or not its column was added.
        FreeStrRet(sd.str);
      }
    }
    // With no IShellFolder2 columns, the details object of the folder's parent is asked instead;
    // for the desktop, which has no parent, the desktop's own.
    if (cols->GetCount() == 0 && folder) {
      TPidlOwner parent(ClonePidlOrNil(RootPid));
      ComPtr<IShellDetails> details;
      if (PidlsEqual(RootPid, DesktopPidl())) {
        details = GetShellDetails(DesktopFolder().Get(), nullptr, HandleAllocated() ? GetHandle() : nullptr);
      } else {
        FShellFolder->ID_RemoveLastID(parent.Get());
        ComPtr<IShellFolder> parentFolder = GetPidlFolder(parent.Get());
        if (parentFolder)
          details = GetShellDetails(parentFolder.Get(), LastPidl(RootPid), HandleAllocated() ? GetHandle() : nullptr);
      }
      if (details) {
        for (UINT i = 0;; ++i) {
          SHELLDETAILS sd{};
          if (FAILED(details->GetDetailsOf(nullptr, i, &sd))) break;
          AddShellColumn(sd, static_cast<int32_t>(i), SHCOLUMNID{});
          FreeStrRet(sd.str);
        }
      }
    }
  }
  // Default columns that the shell could not provide fall back to the four standard ones.
  if (FDefaultColumns && cols->GetCount() == 0) AddFallbackColumns(4);
  // Without default columns, the descriptions become the columns, each tagged with its description
  // index; a width, minimum or maximum of 0 leaves the column's own.
  if (cols->GetCount() == 0) {
    for (int32_t i = 0; i < FColumns->GetCount(); ++i) {
      TORVShellListCustomColumn* d = FColumns->GetItems(i);
      TListColumn* c = cols->Add();
      c->SetCaption(d->GetCaption());
      c->SetTag(i);
      c->SetAlignment(d->GetAlignment());
      c->SetAutoSize(d->GetAutoSize());
      if (d->GetMinWidth() > 0) c->SetMinWidth(d->GetMinWidth());
      if (d->GetMaxWidth() > 0) c->SetMaxWidth(d->GetMaxWidth());
      if (d->GetWidth() > 0) c->SetWidth(d->GetWidth());
    }
  }
  // Still nothing: four fallback columns for a file-system folder, one otherwise.
  if (cols->GetCount() == 0 && FShellFolder->GetActiveFolder())
    AddFallbackColumns(FShellFolder->GetActiveFolder()->GetIsFileSystem() ? 4 : 1);
}

void TORVShellList::PostAdjustColumns() {
  // Posted, so the adjustment runs from the message loop after the current change has finished.
  if (HandleAllocated()) PostMessageW(GetHandle(), SLM_ADJUSTCOLUMNS, 0, 0);
}

void TORVShellList::Resize() {
  TORVBaseListView::Resize();
  PostAdjustColumns();
}

void TORVShellList::HeaderWidthChanged(int32_t Index, int32_t Width, bool Tracking) {
  TORVBaseListView::HeaderWidthChanged(Index, Width, Tracking);
  PostAdjustColumns();
}

void TORVShellList::HeaderMouseMove(const QPoint& P) {
  // Hot tracking is drawn only with themes.
  if (!IsThemed()) return;
  const int32_t at = HeaderItemAt(P);
  if (at != FHighlightedHeaderItem) {
    FHighlightedHeaderItem = at;
    InvalidateHeader();
  }
}

void TORVShellList::HeaderMouseLeave() {
  if (FHighlightedHeaderItem >= 0) InvalidateHeader();
  FHighlightedHeaderItem = -1;
}

// Draws a triangle from a light and a shadow line near the right edge, three Q wide; the apex is
// at the top for ascending and at the bottom for descending. For example, a header 20 px high has
// Q = 5.
void TORVShellList::DrawSortIndicatorClassic(QPainter& P, const QRect& R, int Q) const {
  const QPalette pal = GetWidget()->palette();
  const int right = R.right() + 1, bottom = R.bottom() + 1, top = R.top();
  QPen light(pal.color(QPalette::Light), 1), shadow(pal.color(QPalette::Dark), 1);
  if (FSortDirection == sdAscending) {
    P.setPen(light);
    P.drawPolyline(QPolygon({QPoint(right - 2 * Q, top + Q), QPoint(right - Q, bottom - Q - 1),
                             QPoint(right - 3 * Q - 2, bottom - Q - 1)}));
    P.setPen(shadow);
    P.drawLine(QPoint(right - 3 * Q - 1, bottom - Q - 1), QPoint(right - 2 * Q, top + Q - 1));
  } else {
    P.setPen(light);
    P.drawLine(QPoint(right - Q - 1, top + Q), QPoint(right - 2 * Q - 1, bottom - Q));
    P.setPen(shadow);
    P.drawPolyline(QPolygon({QPoint(right - 2 * Q - 2, bottom - Q), QPoint(right - 3 * Q - 1, top + Q),
                             QPoint(right - Q - 1, top + Q)}));
  }
}

bool TORVShellList::DrawHeaderItem(QPainter& Painter, int32_t Index, const QRect& Rect, TOwnerDrawState State) {
  // Nothing is drawn while the columns are being rebuilt.
  if (FColumns->GetColumnChanged()) return true;
  TListColumns* cols = GetColumns();
  if (Index < 0 || Index >= cols->GetCount()) return false;
  TListColumn* col = cols->GetItem(Index);
  const QString text = col->GetCaption().left(255);
  const bool sortItem = Index == FClickedColumn;
  QWidget* header = GetHeaderWidget();
  QRect r = Rect;
  int q;
  const bool themed = IsThemed();
  const TORVThemeMode mode = EffectiveThemeMode();
  std::optional<TPaintDC> dc;
  if (themed) dc.emplace(&Painter);
  auto toRect = [](const QRect& q) { return TRect{q.left(), q.top(), q.right() + 1, q.bottom() + 1}; };
  // Pressed, hot or normal; the sort column in the sorted state.
  const int itemState = State.Contains(odSelected)                                       ? 3
                        : (State.Contains(odHotLight) || Index == FHighlightedHeaderItem) ? 2
                        : sortItem                                                        ? 4
                                                                                          : 1;
  if (themed) {
    TORVThemeServices* themes = ORVThemeServices();
    themes->DrawElement(mode, dc->Handle(), thHeaderRoot, toRect(r));
    themes->DrawElement(mode, dc->Handle(), TThemedElementDetails{teHeader, HP_HEADERITEM, itemState}, toRect(r));
    // For example, a 20 px header gives q = 5, the text's margin on each side; the sort column
    // keeps another 3q free at the right.
    q = r.height() / 4;
    if (sortItem) {
      const int arrowState = FSortDirection == sdAscending ? 1 : 2;
      // Without a theme size, the arrow is half the header's height wide and a quarter high, at
      // least 8 by 4, centred at the top of the item.
      SIZE size{std::max(8, r.height() / 2), std::max(4, r.height() / 4)};
      SIZE themeSize{};
      if (themes->GetThemePartSize(mode, dc->Handle(), teHeader, HP_HEADERSORTARROW, arrowState, themeSize) &&
          themeSize.cx > 0 && themeSize.cy > 0)
        size = themeSize;
      const QRect arrow(r.left() + (r.width() - size.cx) / 2, r.top(), size.cx, size.cy);
      themes->DrawElement(mode, dc->Handle(), TThemedElementDetails{teHeader, HP_HEADERSORTARROW, arrowState},
                          toRect(arrow));
    }
  } else {
    Painter.fillRect(r, header->palette().color(QPalette::Button));
    // A pressed item's contents move 1 px right and 2 px down.
    if (State.Contains(odSelected)) r.adjust(1, 2, 1, 0);
    // Rounded, unlike the themed quarter: a 22 px header gives 5.5, rounded to 6 (5 when themed).
    q = static_cast<int>(std::nearbyint(r.height() / 4.0));
    if (sortItem) DrawSortIndicatorClassic(Painter, r, q);
  }
  QRect tr = r;
  if (sortItem) tr.setRight(tr.right() - 3 * q);
  tr.setLeft(tr.left() + q);
  tr.setRight(tr.right() - q);
  // A header too narrow for its margins gets no text.
  if (tr.left() < tr.right()) {
    Qt::Alignment align = Qt::AlignVCenter;
    align |= col->GetAlignment() == taCenter ? Qt::AlignHCenter
             : col->GetAlignment() == taRightJustify ? Qt::AlignRight
                                                     : Qt::AlignLeft;
    Painter.setFont(GetWidget()->font());
    Painter.setPen(header->palette().color(QPalette::ButtonText));
    // Text that does not fit ends in an ellipsis.
    const QString shown = Painter.fontMetrics().elidedText(text, Qt::ElideRight, tr.width());
    if (themed) {
      const DWORD flags = HeaderTextFlags(col->GetAlignment());
      // The sorted state has no text colour of its own: its text is that of a normal item.
      const int textState = itemState == 4 ? 1 : itemState;
      ORVThemeServices()->DrawThemeText(mode, dc->Handle(), TThemedElementDetails{teHeader, HP_HEADERITEM, textState},
                                        shown, -1, flags, 0, toRect(tr));
    } else {
      Painter.drawText(tr, static_cast<int>(align) | Qt::TextSingleLine, shown);
    }
  }
  return true;
}

DWORD TORVShellList::HeaderTextFlags(TAlignment Alignment) {
  // The same alignment rule as the classic path above, given as DrawText flags.
  const DWORD base = DT_SINGLELINE | DT_VCENTER | DT_NOCLIP | DT_NOPREFIX | DT_END_ELLIPSIS;
  return base | (Alignment == taCenter ? DT_CENTER : Alignment == taRightJustify ? DT_RIGHT : DT_LEFT);
}

// ---- sorting

std::vector<TORVCustomShellItem*> TORVShellList::SelectedItemsOnScreen() const {
  std::vector<TORVCustomShellItem*> items;
  // In row order, as the user sees them.
  for (int32_t row : SelectedIndices())
    if (TORVCustomShellItem* it = RowShellItem(row)) items.push_back(it);
  return items;
}

void TORVShellList::SortItems() { SortItemsKeeping(SelectedItemsOnScreen(), RowShellItem(GetFocusedIndex())); }

void TORVShellList::SortItemsKeeping(const std::vector<TORVCustomShellItem*>& Selected, TORVCustomShellItem* Focused) {
  TListColumns* cols = GetColumns();
  // A clicked column past the columns leaves the order as it is.
  if (FClickedColumn >= cols->GetCount()) return;
  TORVShellItemDetailsColumn key = cdName;
  if (GetViewStyle() == vsReport)
    if (TORVShellListCustomColumn* d = DescriptionOfColumn(FClickedColumn)) key = d->GetDataType();
  switch (key) {
    case cdName:
      if (FFileSystemSort)
        FItemsCache.SortByRelativeID();
      else
        FItemsCache.SortByName();
      break;
    case cdTypeName: FItemsCache.SortByTypeName(); break;
    case cdSize: FItemsCache.SortByFileSize(); break;
    case cdAttributes: FItemsCache.SortByAttributes(); break;
    case cdWriteDate:
    case cdWriteTime:
    case cdWriteDateTime: FItemsCache.SortByModifiedDate(); break;
    case cdCreateDate:
    case cdCreateTime:
    case cdCreateDateTime: FItemsCache.SortByCreationDate(); break;
    case cdAccessDate:
    case cdAccessTime:
    case cdAccessDateTime: FItemsCache.SortByAccessDate(); break;
    // A custom column sorts by its tag, the shell column number.
    case cdCustom: FItemsCache.SortByDetails(static_cast<int32_t>(cols->GetItem(FClickedColumn)->GetTag())); break;
  }
  // With nothing selected or focused there is nothing to find again; the caller repaints.
  if (Selected.empty() && !Focused) return;
  Repaint();
  // The selected items themselves are found again, in one pass and one change of the
  // selection; the view follows the focused row (else the first selected one).
  std::vector<int32_t> rows;
  int32_t focusRow = -1;
  {
    TSelectionInfoLock lock(FSelectionInfoLock);
    std::unordered_set<const TORVCustomShellItem*> wanted(Selected.begin(), Selected.end());
    // During an enumeration the view may show fewer rows than the cache holds; only the shown rows
    // are searched.
    const int32_t count = std::min(FItemsCache.GetCount(), GetItemsCount());
    rows.reserve(Selected.size());
    for (int32_t row = 0; row < count; ++row) {
      TORVCustomShellItem* it = RowShellItem(row);
      if (wanted.count(it)) rows.push_back(row);
      if (it == Focused) focusRow = row;
    }
    SetSelectedRows(rows);
    if (focusRow >= 0) SetFocusedIndex(focusRow);
  }
  DoSelectionInfo();
  // The view follows the focused row when it is selected, else the first selected row, else the
  // focused row.
  const int32_t follow = focusRow >= 0 && IsRowSelected(focusRow) ? focusRow : !rows.empty() ? rows.front() : focusRow;
  if (follow >= 0) MakeRowVisible(follow, false);
}

void TORVShellList::ColClick(TListColumn* Column) {
  TORVBaseListView::ColClick(Column);
  FOldSortDirection = FSortDirection;
  const int32_t index = Column->GetIndex();
  // Clicking the sort column again reverses the order; a new column starts ascending.
  if (index == FClickedColumn)
    SortColumn(FClickedColumn, FSortDirection == sdAscending ? sdDescending : sdAscending);
  else
    SortColumn(index, sdAscending);
}

void TORVShellList::SortColumn(int32_t aIndex, TORVShellSortDirection aDirection) {
  // The index is checked against the descriptions, not the platform columns.
  if (aIndex < 0 || aIndex >= FColumns->GetCount()) return;
  // The selection is read through the order on screen before anything changes, whoever
  // asks for the sort.
  const std::vector<TORVCustomShellItem*> selected = SelectedItemsOnScreen();
  TORVCustomShellItem* focused = RowShellItem(GetFocusedIndex());
  FOldColumn = FClickedColumn;
  FClickedColumn = aIndex;
  // The selection was read before this line, because RowToPos changes with the direction.
  FSortDirection = aDirection;
  SortItemsKeeping(selected, focused);
  Repaint();
  InvalidateHeader();
}

// -1 means the current sort column.
void TORVShellList::SortColumn(int32_t aIndex) { SortColumn(aIndex == -1 ? FClickedColumn : aIndex, FSortDirection); }

// Sorts by the first platform column whose description has this data type; without one, nothing
// changes.
void TORVShellList::SortColumn(TORVShellItemDetailsColumn aColumn, TORVShellSortDirection aDirection) {
  TListColumns* cols = GetColumns();
  for (int32_t i = 0; i < cols->GetCount(); ++i) {
    TORVShellListCustomColumn* d = DescriptionOfColumn(i);
    if (d && d->GetDataType() == aColumn) {
      SortColumn(i, aDirection);
      return;
    }
  }
}

void TORVShellList::SortColumn(TORVShellItemDetailsColumn aColumn) { SortColumn(aColumn, FSortDirection); }

// ---- settings

void TORVShellList::Store(const QString& aPath) {
  // Writes under "\Software" + aPath. With default columns only the platform columns' widths are
  // stored, by index; otherwise every description in full.
  TRegistry reg;
  if (!reg.OpenKey(QStringLiteral("\\Software") + aPath, true)) return;
  reg.WriteString(QStringLiteral("AutoSortSupport"), BoolText(FAutoSortSupport));
  reg.WriteString(QStringLiteral("ViewStyle"), QString::number(GetViewStyle()));
  reg.WriteString(QStringLiteral("DefaultColumns"), BoolText(FDefaultColumns));
  TListColumns* cols = GetColumns();
  if (FDefaultColumns) {
    reg.WriteString(QStringLiteral("Columns_count"), QString::number(cols->GetCount()));
    for (int32_t i = 0; i < cols->GetCount(); ++i)
      reg.WriteString(QStringLiteral("Column_%1").arg(i), QString::number(cols->GetItem(i)->GetWidth()));
    return;
  }
  reg.WriteString(QStringLiteral("Columns_count"), QString::number(FColumns->GetCount()));
  for (int32_t i = 0; i < FColumns->GetCount(); ++i) {
    TORVShellListCustomColumn* d = FColumns->GetItems(i);
    const QString base = QStringLiteral("Column_%1").arg(i);
    reg.WriteString(base + QStringLiteral("_Alignment"), QString::number(d->GetAlignment()));
    reg.WriteString(base + QStringLiteral("_AutoSize"), BoolText(d->GetAutoSize()));
    reg.WriteString(base + QStringLiteral("_Caption"), d->GetCaption());
    reg.WriteString(base + QStringLiteral("_DataType"), QString::number(d->GetDataType()));
    reg.WriteString(base + QStringLiteral("_MaxWidth"), QString::number(d->GetMaxWidth()));
    reg.WriteString(base + QStringLiteral("_MinWidth"), QString::number(d->GetMinWidth()));
    reg.WriteString(base + QStringLiteral("_Width"), QString::number(d->GetWidth()));
  }
}

void TORVShellList::Restore(const QString& aPath) {
  TRegistry reg;
  if (!reg.OpenKeyReadOnly(QStringLiteral("\\Software") + aPath)) return;
  // Missing values read as 0, so a missing key or view style gives vsIcon and clears the flags.
  FAutoSortSupport = ReadNumber(reg, QStringLiteral("AutoSortSupport")) != 0;
  const int32_t style = ReadNumber(reg, QStringLiteral("ViewStyle"));
  SetViewStyle(style >= vsIcon && style <= vsReport ? static_cast<TViewStyle>(style) : vsIcon);
  SetDefaultColumns(ReadNumber(reg, QStringLiteral("DefaultColumns")) != 0);
  // A negative count reads as none.
  const int32_t n = std::max(0, ReadNumber(reg, QStringLiteral("Columns_count")));
  if (!FDefaultColumns) {
    // While FLockUpdates is open, the descriptions' notices are held back.
    FColumns->BeginUpdates();
    try {
      FColumns->Clear();
      for (int32_t i = 0; i < n; ++i) {
        const QString base = QStringLiteral("Column_%1").arg(i);
        TORVShellListCustomColumn* d = FColumns->AddColumn();
        // The data type is set first because it overwrites caption and alignment; the stored
        // values set next win.
        d->SetDataType(DetailsColumnOf(ReadNumber(reg, base + QStringLiteral("_DataType"))));
        d->SetAlignment(AlignmentOf(ReadNumber(reg, base + QStringLiteral("_Alignment"))));
        d->SetAutoSize(ReadNumber(reg, base + QStringLiteral("_AutoSize")) != 0);
        // A caption that is not stored as a string reads as empty.
        d->SetCaption(reg.GetDataType(base + QStringLiteral("_Caption")) == rdString
                          ? reg.ReadString(base + QStringLiteral("_Caption"))
                          : QString());
        d->SetMaxWidth(ReadNumber(reg, base + QStringLiteral("_MaxWidth")));
        d->SetMinWidth(ReadNumber(reg, base + QStringLiteral("_MinWidth")));
        d->SetWidth(ReadNumber(reg, base + QStringLiteral("_Width")));
        d->SetImageIndex(-1);
      }
    } catch (...) {
      FColumns->SetColumnChanged(false);
      FColumns->EndUpdates();
      throw;
    }
    // The rebuild below covers every change made here.
    FColumns->SetColumnChanged(false);
    // With the pending notice cleared above, ending the lock rebuilds nothing; EnumColumns below
    // rebuilds once.
    FColumns->EndUpdates();
  }
  EnumColumns();
  if (FDefaultColumns) {
    TListColumns* cols = GetColumns();
    // The stored widths apply to the first platform columns the shell gave, by index.
    for (int32_t i = 0; i < n && i < cols->GetCount(); ++i)
      cols->GetItem(i)->SetWidth(ReadNumber(reg, QStringLiteral("Column_%1").arg(i)));
  }
}

// ---- messages

void TORVShellList::WndProc(TMessage& Message) {
  switch (Message.Msg) {
    case SLM_REFRESHDATA:
      Message.Result = 1;
      // A posted message has no caller to report to: a failure is the program's to show.
      try {
        // WParam 1 (the timer) first tries to merge the controller's changes; WParam 0 always
        // reads the folder again. The guard below restores the flag on every exit.
        const bool old = std::exchange(FRefreshFromListing, Message.WParam == 1);
        struct TRestore {
          bool& Flag;
          bool Old;
          ~TRestore() { Flag = Old; }
        } restore{FRefreshFromListing, old};
        // A merge that cannot be done falls back to a full refresh.
        if (!FRefreshFromListing || !ApplyListingChanges()) RefreshData();
      } catch (...) {
        Application()->HandleException(this);
      }
      return;
    case SLM_ADJUSTCOLUMNS: {
      Message.Result = 0;
      // Outside report style there are no columns to adjust.
      if (GetViewStyle() != vsReport) return;
      TListColumns* cols = GetColumns();
      for (int32_t i = 0; i < cols->GetCount(); ++i) {
        if (cols->GetItem(i)->GetAutoSize()) {
          // Sent once, whatever the number of auto-size columns.
          SendMessageW(GetHandle(), WM_WINDOWPOSCHANGED, 0, 0);
          break;
        }
      }
      return;
    }
    case WM_CONTEXTMENU:
      if (!FOptions.Contains(loShellMenu) || !FShellFolder) break;
      // WM_CONTEXTMENU carries screen coordinates, which the shell menu takes as they are.
      ShowShellMenu(GET_X_LPARAM(Message.LParam), GET_Y_LPARAM(Message.LParam));
      Message.Result = 0;
      return;
    default:
      // Every other message also goes through PassMenuMessage before the base class handles it.
      PassMenuMessage(Message);
      break;
  }
  TORVBaseListView::WndProc(Message);
}

void TORVShellList::ShowShellMenu(int32_t aX, int32_t aY) {
  const UINT flags = ShellMenuFlags(FOptions.Contains(loAllowRename), FOptions.Contains(loExtendedMenu));
  TORVCustomShellItem* first = GetSelected() ? GetSelectedItem() : nullptr;
  // With no selected item, the shown folder's menu is built from its parent folder and relative
  // ID.
  if (!first) {
    // Nothing selected: the menu of the shown folder itself.
    TORVCustomShellItem* folder = FShellFolder->GetActiveFolder();
    if (folder)
      ShellContextMenu(folder->GetParentShellFolderIntf().Get(), folder->GetRelativeID(), false, flags, GetHandle(), aX, aY);
    return;
  }
  // Relative IDs of every selected row, shown with the first item's parent folder, which is the
  // shown folder.
  std::unique_ptr<TORVShellPIDLS> set = GetSelectedPIDLs(false);
  if (!set) return;
  std::vector<LPCITEMIDLIST> lists;
  for (int32_t i = 0; i < set->GetCount(); ++i) lists.push_back(set->GetItem(i));
  const int32_t chosen =
      ShellContextMenus(first->GetParentShellFolderIntf().Get(), lists, false, flags, GetHandle(), aX, aY);
  // Rename (the shell's command 19) opens the editor on the selected row.
  if (chosen == static_cast<int32_t>(kCmdRename) + 1)
    if (TListItem* row = GetSelected(); row && CanEdit(row)) row->EditCaption();
}

void TORVShellList::BeginDrag(TListItem* Item) {
  TORVBaseListView::BeginDrag(Item);
  // Only one drag at a time: FDataObject stays set until the drag ends.
  if (!FOptions.Contains(loAllowDrag) || !FShellFolder || !Item || FDataObject) return;
  std::unique_ptr<TORVShellPIDLS> set = GetSelectedPIDLs(true);
  // Element 0 is the folder itself, so fewer than two lists means no object to drag.
  if (!set || set->GetCount() < 2) return;
  DWORD allowed = 0;
  // The allowed effects are the OR of the items' attributes; the SDK defines SFGAO_CANCOPY,
  // CANMOVE and CANLINK equal to the matching DROPEFFECT values.
  for (TORVCustomShellItem* item : SelectedItemsOnScreen()) allowed |= item->GetDWFileAttributes();
  FShellFolder->SetDragSource(this);
  FDataObject = MakeCom<TORVShellDataObject>(set.get());
  // The data object has copied the lists, so the set can go.
  set.reset();
  ComPtr<IDropSource> source = MakeCom<TORVShellDropSource>();
  SetDragImage(CreateDragImage(Item->GetIndex()), 0, 0);
  FDropTargetItem.clear();
  // The drag's loop runs the event loop, where the list may be destroyed (its form closed):
  // after it, the list is touched only while it lives.
  const std::weak_ptr<char> alive = FAlive;
  // Clears the drag image in every case; the controller's drag source and the data object are
  // cleared only when the list still lives.
  struct TDragEnd {
    TORVShellList* List;
    const std::weak_ptr<char>& Alive;
    ~TDragEnd() {
      SetDragImage(QPixmap(), 0, 0);
      if (Alive.expired()) return;
      if (List->FShellFolder) List->FShellFolder->SetDragSource(nullptr);
      List->FDataObject = nullptr;
    }
  } end{this, alive};
  // FDataObject also serves the list as a drop target, and DropTargetDragEnter replaces it during
  // a drag over this list; this reference keeps the drag's own object alive.
  ComPtr<IDataObject> data = FDataObject;
  DWORD effect = DROPEFFECT_NONE;
  // Blocks until the drop or cancel; the effect is not read.
  DoDragDropFrom(GetWidget(), data.Get(), source.Get(), allowed, &effect);
}

// ---- edit commands --------------------------------------------------------------------------

namespace {

// platform/shell/ShellExecute.h names its own registry key type, which clashes with the
// registry classes this unit uses; the one entry point is declared here.
}  // namespace
void* ShellExecuteW(HWND hwnd, LPCWSTR operation, LPCWSTR file, LPCWSTR parameters, LPCWSTR directory,
                    int showCommand);
namespace {

// The attribute masks CanCut, CanCopy and CanDelete require of every selected item.
constexpr uint32_t kCanCopy = SFGAO_CANCOPY, kCanMove = SFGAO_CANMOVE, kCanDelete = SFGAO_CANDELETE;

}  // namespace

// Commands apply only to an enabled, focused list bound to a controller.
bool TORVShellList::Editable() { return GetEnabled() && Focused() && FShellFolder; }

// True only when every selected row has all the bits; an empty selection gives false.
bool TORVShellList::AllSelectedHave(uint32_t Attributes) {
  if (!Editable()) return false;
  const std::vector<int32_t> rows = SelectedIndices();
  if (rows.empty()) return false;
  for (int32_t row : rows) {
    TORVCustomShellItem* item = RowShellItem(row);
    if (!item || (item->GetDWFileAttributes() & Attributes) != Attributes) return false;
  }
  return true;
}

bool TORVShellList::CanCut() { return AllSelectedHave(kCanMove); }

bool TORVShellList::CanCopy() { return AllSelectedHave(kCanCopy); }

bool TORVShellList::CanDelete() { return AllSelectedHave(kCanDelete); }

// Files on the clipboard, from here or from another program; the selection is not looked at.
bool TORVShellList::CanPaste() { return Editable() && ShellClipboard::HasFiles(); }

// False while an editor is open, so a second edit does not start.
bool TORVShellList::CanRename() { return GetSelected() && Editable() && CanEdit(GetSelected()) && !IsEditing(); }

// Any selection at all will do, whatever its items' attributes.
bool TORVShellList::CanAccessItem() { return Editable() && GetSelCount() > 0; }

void TORVShellList::CopyToClipboard() {
  TORVCustomShellItem* item = GetSelectedItem();
  // Only the first selected item is checked; the verb is run on the whole selection.
  if (item && item->GetCanCopy()) ExecuteCommand(QStringLiteral("copy"));
}

void TORVShellList::CutToClipboard() {
  TORVCustomShellItem* item = GetSelectedItem();
  if (item && item->GetCanCopy()) ExecuteCommand(QStringLiteral("cut"));
}

void TORVShellList::PasteFromClipboard() {
  if (!FShellFolder || !FShellFolder->GetActiveFolder()) return;
  // Pastes into the selected item or, with none selected, into the shown folder.
  TORVCustomShellItem* target = GetSelected() ? GetSelectedItem() : FShellFolder->GetActiveFolder();
  if (!target || !target->GetCanPaste()) return;
  InvokeShellVerb(GetHandle(), target->GetParentShellFolderIntf().Get(), target->GetRelativeID(), QStringLiteral("paste"));
}

// The result of the verb is not reported.
void TORVShellList::DeleteItems() { ExecuteCommand(QStringLiteral("delete")); }

void TORVShellList::ShowProperties() {
  if (FShellFolder && GetSelected())
    if (TORVCustomShellItem* item = GetSelectedItem()) FShellFolder->ShowPropertySheet(item);
}

void TORVShellList::CopyFileNameAsText() {
  QString text;
  for (TORVCustomShellItem* item : SelectedItemsOnScreen()) {
    const QString name = item->GetDisplayName();
    // The text after the last "/" of each display name, one per line with a trailing line break;
    // "a/b.txt" gives "b.txt\r\n".
    text += name.mid(name.lastIndexOf(QLatin1Char('/')) + 1) + QStringLiteral("\r\n");
  }
  ShellClipboard::SetText(text);
}

void TORVShellList::CopyPathAsText() {
  QString text;
  // One full path per line, with a trailing line break.
  for (TORVCustomShellItem* item : SelectedItemsOnScreen()) text += item->GetPath() + QStringLiteral("\r\n");
  ShellClipboard::SetText(text);
}

bool TORVShellList::NewFolder() {
  // A new folder is not made while an editor is open.
  if (!FShellFolder || IsEditing()) return false;
  const QString path = FShellFolder->NewFolder();
  if (path.isEmpty()) return false;
  // The folder is read again, so its row exists before it is searched for.
  RefreshData();
  // The row of exactly that name: a folder whose name differs only in case is another one.
  for (int32_t row = 0; row < GetItemsCount(); ++row) {
    TORVCustomShellItem* item = RowShellItem(row);
    if (!item || item->GetPath() != path) continue;
    TListItem* listItem = GetItem(row);
    listItem->SetSelected(true);
    listItem->SetFocused(true);
    listItem->MakeVisible(false);
    // The new folder's row is selected, focused, scrolled into view and opened for editing; false
    // when no row has exactly that path.
    listItem->EditCaption();
    return true;
  }
  return false;
}

void TORVShellList::OpenWith() {
  TORVCustomShellItem* item = GetSelected() ? GetSelectedItem() : nullptr;
  if (!item) return;
  // A folder is entered, by a copy of its ID, rather than offered an application.
  if (item->GetIsFolder()) {
    if (FShellFolder) {
      TPidlOwner pidl(ClonePidlOrNil(item->GetAbsoluteID()));
      FShellFolder->ChDir(pidl.Get());
    }
    return;
  }
  // Runs rundll32 with OpenAs_RunDLL and the item's path, with a hidden window.
  const std::u16string params = (QStringLiteral("shell32.dll,OpenAs_RunDLL ") + item->GetPath()).toStdU16String();
  ShellExecuteW(nullptr, u"open", u"rundll32.exe", reinterpret_cast<LPCWSTR>(params.c_str()), u"", SW_HIDE);
}

bool TORVShellList::Rename() {
  const bool can = CanRename();
  // Opens the editor only when CanRename allows it and reports whether it did.
  if (can) GetSelected()->EditCaption();
  return can;
}

void TORVShellList::CopyItems(const QString& Target) {
  TORVCustomShellItem* first = GetSelected() ? GetSelectedItem() : nullptr;
  if (!FShellFolder || !first || !first->GetCanCopy()) return;
  QString source;
  // Each selected path is followed by a NUL character, and so is the target.
  for (TORVCustomShellItem* item : SelectedItemsOnScreen()) source += item->GetPath() + QChar(0);
  FShellFolder->CopyFiles(source, Target + QChar(0));
}

void TORVShellList::MoveItems(const QString& Target) {
  TORVCustomShellItem* first = GetSelected() ? GetSelectedItem() : nullptr;
  // MoveItems checks the first item exactly as CopyItems does.
  if (!FShellFolder || !first || !first->GetCanCopy()) return;
  QString source;
  for (TORVCustomShellItem* item : SelectedItemsOnScreen()) source += item->GetPath() + QChar(0);
  FShellFolder->MoveFiles(source, Target + QChar(0));
}

void TORVShellList::ExecuteCommand(const QString& Verb, bool& Handled) {
  Handled = false;
  TORVCustomShellItem* first = GetSelectedItem();
  if (!first) return;
  // The selection's relative IDs, without the folder element.
  std::unique_ptr<TORVShellPIDLS> set = GetSelectedPIDLs(false);
  if (!set) return;
  std::vector<LPCITEMIDLIST> lists;
  for (int32_t i = 0; i < set->GetCount(); ++i) lists.push_back(set->GetItem(i));
  // The verb runs against the first item's parent folder, which holds every selected row.
  Handled = InvokeShellVerbs(GetHandle(), first->GetParentShellFolderIntf().Get(), lists, Verb);
}

bool TORVShellList::ExecuteCommand(const QString& Verb) {
  bool handled = false;
  ExecuteCommand(Verb, handled);
  return handled;
}

std::unique_ptr<TORVShellPIDLS> TORVShellList::GetSelectedPIDLs(bool aWithFolder) {
  const std::vector<int32_t> rows = SelectedIndices();
  // An empty selection gives null. With aWithFolder, element 0 is the shown folder's absolute ID,
  // when there is one, followed by the rows' relative IDs in row order.
  if (rows.empty()) return nullptr;
  auto set = std::make_unique<TORVShellPIDLS>();
  if (aWithFolder && FShellFolder && FShellFolder->GetActiveFolder())
    set->Add(FShellFolder->GetActiveFolder()->GetAbsoluteID());
  for (int32_t row : rows)
    if (TORVCustomShellItem* item = RowShellItem(row)) set->Add(item->GetRelativeID());
  return set;
}

// ---- the list as a drop target --------------------------------------------------------------

int32_t TORVShellList::RowAtScreen(int32_t aX, int32_t aY) {
  // The rows' own viewport: in report style the header above it is no row.
  const QPoint p = ScreenToClient(QPoint(aX, aY));
  TListItem* item = GetItemAt(p.x(), p.y());
  return item ? item->GetIndex() : -1;
}

ComPtr<IDropTarget> TORVShellList::TargetAtScreen(int32_t aX, int32_t aY) {
  const int32_t row = RowAtScreen(aX, aY);
  // Over a row, that item's drop target; over the background, the shown folder's. A row without an
  // item gives none.
  if (row >= 0)
    if (TORVCustomShellItem* item = RowShellItem(row)) return item->GetDropTargetIntf();
  if (row < 0 && FShellFolder && FShellFolder->GetActiveFolder()) return FShellFolder->GetActiveFolder()->GetDropTargetIntf();
  return nullptr;
}

HRESULT TORVShellList::DropTargetDragEnter(IDataObject* aData, DWORD, int32_t, int32_t, DWORD* aEffect) {
  if (!aEffect) return E_INVALIDARG;
  FDataObject = nullptr;
  // Only data offering a file list in global memory is taken; other data gets no effect, yet S_OK
  // is still returned.
  const FORMATETC files{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
  if (!aData || aData->QueryGetData(&files) != S_OK) *aEffect = DROPEFFECT_NONE;
  else FDataObject = ComPtr<IDataObject>(aData);
  return S_OK;
}

HRESULT TORVShellList::DropTargetDragOver(DWORD aKeyState, int32_t aX, int32_t aY, DWORD* aEffect) {
  if (!aEffect) return E_INVALIDARG;
  if (!FDataObject || !FShellFolder) {
    *aEffect = DROPEFFECT_NONE;
    return S_OK;
  }
  int32_t row = RowAtScreen(aX, aY);
  // Scrolling moves the rows, so the point is tested again.
  if (row >= 0 && AutoScroll(row, ScreenToClient(QPoint(aX, aY)))) row = RowAtScreen(aX, aY);
  // Dropping the list's own rows on its background would put them in the folder they already are
  // in.
  if (row < 0 && FShellFolder->GetDragSource() == this) {
    // Its own rows over its own background: nowhere to go.
    *aEffect = DROPEFFECT_NONE;
    SetDropTargetIndex(-1);
    FDropTargetItem.clear();
    return S_OK;
  }
  HRESULT answer = S_OK;
  // The target can change with the cursor, so each move gives the target under it a whole enter,
  // over and leave.
  if (ComPtr<IDropTarget> target = TargetAtScreen(aX, aY)) {
    target->DragEnter(FDataObject.Get(), aKeyState, aX, aY, aEffect);
    answer = target->DragOver(aKeyState, aX, aY, aEffect);
    target->DragLeave();
  } else {
    *aEffect = DROPEFFECT_NONE;  // what takes nothing shows no effect
  }
  // Only the row under the cursor is highlighted.
  TORVCustomShellItem* item = row >= 0 ? RowShellItem(row) : nullptr;
  // Names are compared case-insensitively; the highlight moves only when the name under the cursor
  // changes.
  if (item && FDropTargetItem.compare(item->GetDisplayName(), Qt::CaseInsensitive) != 0) {
    FDropTargetItem = item->GetDisplayName();
    SetDropTargetIndex(row);
  } else if (!item && !FDropTargetItem.isEmpty()) {
    FDropTargetItem.clear();
    SetDropTargetIndex(-1);
  }
  return answer;
}

bool TORVShellList::AutoScroll(int32_t aRow, const QPoint& aClient) {
  const QRect client = GetClientRect();
  // Edge bands: icon view 30 px at the top and bottom; list view 10 px at the left and 30 px at
  // the right; other styles 30 px at the top and bottom. The pause differs for each style.
  int dx = 0, dy = 0, pause = 30;
  bool anyNext = false;  // at the far edge, the next row in any direction will do
  switch (GetViewStyle()) {
    case vsIcon:
      pause = 100;
      if (aClient.y() < 30) dy = -1;
      else if (aClient.y() > client.height() - 30) dy = 1, anyNext = true;
      break;
    case vsList:
      pause = 400;
      if (aClient.x() < 10) dx = -1;
      else if (aClient.x() > client.width() - 30) dx = 1, anyNext = true;
      break;
    default:
      if (aClient.y() < 30) dy = -1;
      else if (aClient.y() > client.height() - 30) dy = 1;
      break;
  }
  if (dx == 0 && dy == 0) return false;
  int32_t target = RowInDirection(aRow, dx, dy);
  // At the far edge, when no row lies in the direction, the next row will do: in list view past
  // the right band with nothing to the right, row + 1.
  if (target < 0 && anyNext && aRow + 1 < GetItemsCount()) target = aRow + 1;
  if (target < 0) return false;
  MakeRowVisible(target, false);
  // Sleeps on the thread that runs the drag, so each row of scrolling takes at least the pause.
  QThread::msleep(static_cast<unsigned long>(pause));  // paces the scrolling
  return true;
}

HRESULT TORVShellList::DropTargetDragLeave() {
  // The kept data object is dropped, and so is the highlight.
  FDataObject = nullptr;
  if (!FDropTargetItem.isEmpty()) {
    FDropTargetItem.clear();
    SetDropTargetIndex(-1);
  }
  return S_OK;
}

HRESULT TORVShellList::DropTargetDrop(IDataObject* aData, DWORD aKeyState, int32_t aX, int32_t aY, DWORD* aEffect) {
  if (!aEffect) return E_INVALIDARG;
  // Without accepted data or a controller, the drop is refused after the same cleanup as a leave.
  if (!FDataObject || !FShellFolder) {
    DropTargetDragLeave();
    return E_FAIL;
  }
  DropTargetDragLeave();
  // The key state passed on always has the left button set.
  aKeyState |= MK_LBUTTON;
  // Holding Control asks for a copy.
  if (aKeyState & MK_CONTROL) *aEffect = DROPEFFECT_COPY;
  HRESULT answer = S_OK;
  if (ComPtr<IDropTarget> target = TargetAtScreen(aX, aY)) {
    target->DragEnter(aData, aKeyState, aX, aY, aEffect);
    answer = target->Drop(aData, aKeyState, aX, aY, aEffect);
    target->DragLeave();
  } else {
    *aEffect = DROPEFFECT_NONE;  // nothing was done: a moving source must keep its files
  }
  // The folder is read again after every drop handled here, since the drop may have changed its
  // entries.
  PostMessageW(GetHandle(), SLM_REFRESHDATA, 0, 0);
  return answer;
}
