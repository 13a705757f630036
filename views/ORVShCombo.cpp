#include "views/ORVShCombo.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QStringConverter>
#include <cerrno>
#include <cstring>
#include <vector>

#include "foundation/ORVClass.h"
#include "platform/controls/Forms.h"
#include "platform/runtime/TypInfo.h"
#include "platform/shell/ShellNamespace.h"
#include "shell/ORVShExceptions.h"
#include "shell/ORVShPIDL.h"

namespace {

// Restores the cursor however the enumeration ends.
struct TWaitCursor {
  TWaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~TWaitCursor() { QApplication::restoreOverrideCursor(); }
};

// Text that stands for bytes that are no UTF-8: the replacement character, or a surrogate
// without its pair that is not one of the U+DC80..U+DCFF escapes of raw bytes.
bool HoldsInvalidText(const QString& Text) {
  for (qsizetype i = 0; i < Text.size(); ++i) {
    const char16_t u = Text.at(i).unicode();
    if (u == 0xFFFD) return true;
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < Text.size() && Text.at(i + 1).isLowSurrogate()) {
      ++i;
      continue;
    }
    if (u >= 0xDC80 && u <= 0xDCFF) continue;
    if (u >= 0xD800 && u <= 0xDFFF) return true;
  }
  return false;
}

bool IsValidUtf8(const QByteArray& Bytes) {
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  const QString text = decoder(Bytes);
  return !decoder.hasError();
}

// "/a//b/./c/../d/" -> "/a/b/d", as the desktop's parser reads a path.
QByteArray NormalPath(const QByteArray& Path) {
  QList<QByteArray> parts;
  for (const QByteArray& part : Path.split('/')) {
    if (part.isEmpty() || part == ".") continue;
    if (part == "..") {
      if (!parts.isEmpty()) parts.removeLast();
      continue;
    }
    parts.append(part);
  }
  QByteArray out;
  for (const QByteArray& part : parts) out += '/' + part;
  return out.isEmpty() ? QByteArray("/") : out;
}

// The home folder of "~" or "~user"; empty when there is no such user.
QByteArray HomeOf(const QString& User) {
  if (User.isEmpty()) return TextToPathBytes(QDir::homePath());
  const QByteArray name = User.toUtf8();
  std::vector<char> buffer(16384);
  passwd pw{};
  passwd* found = nullptr;
  if (getpwnam_r(name.constData(), &pw, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_dir)
    return QByteArray();
  return QByteArray(found->pw_dir);
}

QString Quoted(const QString& Text) {
  // Stray surrogates (bytes that are no UTF-8) cannot be shown; the replacement character stands for them.
  return QStringLiteral("\"%1\"").arg(QString::fromUtf8(Text.toUtf8()));
}

TORVTypedFolder Failure(const QString& Message) {
  TORVTypedFolder r;
  r.Message = Message;
  return r;
}

}  // namespace

TORVTypedFolder ORVResolveTypedFolder(const QString& aTyped, const QString& aBaseFolder) {
  const QString typed = aTyped.trimmed();
  TORVTypedFolder result;
  if (typed.isEmpty()) {
    result.Empty = true;
    return result;
  }
  QByteArray path;
  if (typed.startsWith(QLatin1String("file:"), Qt::CaseInsensitive)) {
    QString rest = typed.mid(5);
    if (!rest.startsWith(QLatin1String("//")))
      return Failure(QStringLiteral("Cannot open %1: a file address starts with \"file:///\".").arg(Quoted(typed)));
    rest = rest.mid(2);
    const qsizetype slash = rest.indexOf(QLatin1Char('/'));
    const QString host = slash < 0 ? rest : rest.left(slash);
    if (!host.isEmpty() && host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) != 0)
      return Failure(QStringLiteral("Cannot open %1: only folders on this computer can be opened.").arg(Quoted(typed)));
    path = QByteArray::fromPercentEncoding(TextToPathBytes(slash < 0 ? QStringLiteral("/") : rest.mid(slash)));
  } else if (typed.startsWith(QLatin1Char('~'))) {
    const qsizetype slash = typed.indexOf(QLatin1Char('/'));
    const QString user = typed.mid(1, slash < 0 ? -1 : slash - 1);
    const QByteArray home = HomeOf(user);
    if (home.isEmpty()) return Failure(QStringLiteral("Cannot open %1: there is no user \"%2\".").arg(Quoted(typed), user));
    path = home + (slash < 0 ? QByteArray() : TextToPathBytes(typed.mid(slash)));
  } else if (typed.startsWith(QLatin1Char('/'))) {
    path = TextToPathBytes(typed);
  } else {
    // A virtual folder's parsing name ("trash:///" ...) is the desktop's to read.
    PItemIDList list = nullptr;
    if (TryParseDisplayName(typed, nullptr, list)) {
      FreePidl(list);
      result.Ok = true;
      result.Text = typed;
      return result;
    }
    if (!aBaseFolder.startsWith(QLatin1Char('/')))
      return Failure(QStringLiteral("Cannot open %1: type a folder's full path, starting with \"/\" or \"~\".")
                         .arg(Quoted(typed)));
    path = TextToPathBytes(aBaseFolder) + '/' + TextToPathBytes(typed);
  }
  if (path.contains('\0'))
    return Failure(QStringLiteral("Cannot open %1: a path holds no zero character.").arg(Quoted(typed)));
  path = NormalPath(path);
  struct stat st {};
  if (stat(path.constData(), &st) != 0) {
    const int error = errno;
    if (error == EACCES)
      return Failure(QStringLiteral("Cannot open %1: permission denied.").arg(Quoted(typed)));
    if (error == ENOENT || error == ENOTDIR) {
      if (!IsValidUtf8(path) || HoldsInvalidText(typed))
        return Failure(QStringLiteral("Cannot open %1: the path holds characters that are not valid UTF-8, and no "
                                      "folder has this name.")
                           .arg(Quoted(typed)));
      return Failure(QStringLiteral("Cannot open %1: the folder does not exist.").arg(Quoted(typed)));
    }
    return Failure(QStringLiteral("Cannot open %1: %2.").arg(Quoted(typed), QString::fromLocal8Bit(strerror(error))));
  }
  if (!S_ISDIR(st.st_mode))
    return Failure(QStringLiteral("Cannot open %1: it is a file, not a folder.").arg(Quoted(typed)));
  if (access(path.constData(), R_OK | X_OK) != 0)
    return Failure(QStringLiteral("Cannot open %1: permission denied.").arg(Quoted(typed)));
  result.Ok = true;
  result.Text = PathBytesToText(path);
  return result;
}

// ---------------------------------------------------------------------------------------
// Entries

const TClassInfo& TORVShellComboItem::StaticClassInfo() {
  static const TClassInfo info = TClassBuilder<TORVShellComboItem, TComboExItem>("TORVShellComboItem");
  return info;
}

TORVShellComboItem::~TORVShellComboItem() { delete FShellItem; }

void TORVShellComboItem::SetShellItem(TORVCustomShellItem* Value) {
  if (Value == FShellItem) return;
  // The entry owns its item: one it is handed instead is the only one it keeps.
  delete FShellItem;
  FShellItem = Value;
  if (!Value) return;
  SetCaption(Value->GetDisplayName());
  SetImageIndex(Value->GetIconIndex());
  // The closed folder's image also while the entry is the chosen one.
  SetSelectedImageIndex(Value->GetIconIndex());
  SetIndent(Value->GetLevel());
  SetOverlayImageIndex(Value->GetOverlayIconIndex());
}

// ---------------------------------------------------------------------------------------
// The combo box

namespace {

}  // namespace

// The folders of one folder being handed over; they are the combo box's until an entry
// takes them, and go with the read.
struct TORVShellComboBox::TRead {
  TPidlOwner Folder;
  TORVShellItemsList Items;
  // The hand-over ended (EndEnumeration came).
  bool Ended = false;
  ~TRead() { TORVShellReads<TRead>::FreeItems(*this); }
};

const TClassInfo& TORVShellComboBox::StaticClassInfo() {
  using C = TORVShellComboBox;
  static const TClassInfo info =
      TClassBuilder<C, TCustomComboBoxEx>("TORVShellComboBox")
          .Property("About", &C::GetAbout, &C::SetAbout)
          .Stored(false)
          .Property("Folder", &C::GetFolder, &C::SetFolder)
          .Property("DroppedWidth", &C::GetDroppedWidth, &C::SetDroppedWidth, 0)
          .Property("Style", &C::GetStyle, &C::SetStyle, csExDropDown)
          .Property("StyleEx", &C::GetStyleEx, &C::SetStyleEx, TComboBoxExStyles{})
          .Property("Enabled", &C::GetEnabled, &C::SetEnabled, true)
          .Property("ItemHeight", &C::GetItemHeight, &C::SetItemHeight, 0)
          .Property("MaxLength", &C::GetMaxLength, &C::SetMaxLength, 0)
          .Property("Hint", &C::GetHint, &C::SetHint, QString())
          .Property("ShowHint", &C::GetShowHint, &C::SetShowHint, false)
          .Property("TabStop", &C::GetTabStop, &C::SetTabStop, true)
          .Property("Text", &C::GetText, &C::SetText, QString())
          .Property("Visible", &C::GetVisible, &C::SetVisible, true)
          .Property("DropDownCount", &C::GetDropDownCount, &C::SetDropDownCount, 8)
          .Property("OnItemSelected", &C::GetOnItemSelected, &C::SetOnItemSelected)
          .Property("OnBeginEdit", &C::GetOnBeginEdit, &C::SetOnBeginEdit)
          .Property("OnChange", &C::GetOnChange, &C::SetOnChange)
          .Property("OnClick", &C::GetOnClick, &C::SetOnClick)
          .Property("OnDblClick", &C::GetOnDblClick, &C::SetOnDblClick)
          .Property("OnDropDown", &C::GetOnDropDown, &C::SetOnDropDown)
          .Property("OnEndEdit", &C::GetOnEndEdit, &C::SetOnEndEdit)
          .Property("OnEnter", &C::GetOnEnter, &C::SetOnEnter)
          .Property("OnExit", &C::GetOnExit, &C::SetOnExit)
          .Property("OnKeyDown", &C::GetOnKeyDown, &C::SetOnKeyDown)
          .Property("OnKeyPress", &C::GetOnKeyPress, &C::SetOnKeyPress)
          .Property("OnKeyUp", &C::GetOnKeyUp, &C::SetOnKeyUp)
          .Property("OnSelect", &C::GetOnSelect, &C::SetOnSelect);
  return info;
}

void ORVShComboInitialize() {
  static const bool done = (RegisterClass<TORVShellComboBox>(), true);
  (void)done;
}

TORVShellComboBox::TORVShellComboBox(TComponent* AOwner) : TCustomComboBoxEx(AOwner) {
  SetStrings(std::make_unique<TORVShellComboStrings>(this));
  SetStyle(csExDropDown);
}

TORVShellComboBox::~TORVShellComboBox() {
  if (FShellFolder) {
    DropReads(true);
    FShellFolder->UnRegisterView(this);
    FShellFolder->RemoveFreeNotification(this);
    FShellFolder = nullptr;
  }
  // The entries free their items while the combo box is whole.
  GetItems()->Clear();
  FShellItems.Clear();
  FReads.Clear();
  DestroyHandle();
}

void* TORVShellComboBox::GetInterface(REFIID riid) {
  if (riid == IID_IORVShellView) return static_cast<IORVShellView*>(this);
  if (riid == IID_IORVComponent) return static_cast<IORVComponent*>(this);
  return TCustomComboBoxEx::GetInterface(riid);
}

void TORVShellComboBox::Notification(TComponent* AComponent, TOperation Operation) {
  TCustomComboBoxEx::Notification(AComponent, Operation);
  if (Operation != opRemove || AComponent != FShellFolder) return;
  // The component is being destroyed (its own parts are gone already): the combo box forgets
  // it, and its reads, without calling it.
  DropReads(false);
  FShellFolder = nullptr;
  ClearEntries();
  if (HandleAllocated()) SendMessageW(GetHandle(), CBEM_SETIMAGELIST, 0, 0);
  Invalidate();
}

TORVCustomShellItem* TORVShellComboBox::ShellItemAt(int32_t Index) const {
  if (Index < 0 || Index >= GetItemsEx()->GetCount()) return nullptr;
  auto* entry = dynamic_cast<TORVShellComboItem*>(GetItemsEx()->GetItems(Index));
  return entry ? entry->GetShellItem() : nullptr;
}

void TORVShellComboBox::PostImageList() {
  if (!FShellFolder || !HandleAllocated() || !FShellFolder->GetSmallFolderImages()) return;
  PostMessageW(GetHandle(), CBEM_SETIMAGELIST, 0,
               reinterpret_cast<LPARAM>(FShellFolder->GetSmallFolderImages()->GetHandle()));
}

void TORVShellComboBox::WndProc(TMessage& Message) {
  if (Message.Msg == CBEM_SETIMAGELIST && Message.LParam != 0) {
    // A posted list arrives later; by then the folder component that owned it may be gone
    // or another one bound. Only the bound component's list is taken.
    const TImageList* images = FShellFolder ? FShellFolder->GetSmallFolderImages() : nullptr;
    if (!images || reinterpret_cast<LPARAM>(images->GetHandle()) != Message.LParam) {
      Message.Result = 0;
      return;
    }
  }
  TCustomComboBoxEx::WndProc(Message);
}

void TORVShellComboBox::SetFolder(TORVShellFolder* Value) {
  if (Value == FShellFolder) return;
  if (FShellFolder) {
    DropReads(true);
    FShellFolder->UnRegisterView(this);
    FShellFolder->RemoveFreeNotification(this);
  }
  ClearEntries();
  // The old component's images go with it; the control must not draw from them any more.
  if (HandleAllocated()) SendMessageW(GetHandle(), CBEM_SETIMAGELIST, 0, 0);
  FShellFolder = Value;
  if (!FShellFolder) {
    Invalidate();
    return;
  }
  FShellFolder->FreeNotification(this);
  FShellFolder->RegisterView(this);
  if (HandleAllocated()) {
    PostImageList();
    ActiveFolderChanged();
  }
}

void TORVShellComboBox::CreateWnd() {
  TCustomComboBoxEx::CreateWnd();
  SendMessageW(GetHandle(), CB_SETDROPPEDWIDTH, static_cast<WPARAM>(FDroppedWidth), 0);
  if (!FShellFolder) return;
  PostImageList();
  ActiveFolderChanged();
}

void TORVShellComboBox::SetDroppedWidth(int32_t Value) {
  FDroppedWidth = std::max(0, Value);
  if (HandleAllocated()) SendMessageW(GetHandle(), CB_SETDROPPEDWIDTH, static_cast<WPARAM>(FDroppedWidth), 0);
}

void TORVShellComboBox::ClearEntries() {
  while (GetItems()->GetCount() > 0) {
    if (HandleAllocated())
      SendMessageW(GetHandle(), CB_DELETESTRING, 0, 0);
    else
      GetItems()->Delete(0);
  }
  GetItems()->Clear();
  FShellItems.Clear();
  SetText(QString());
}

// ---- view protocol

void TORVShellComboBox::BeginUpdate() {
  GetItems()->BeginUpdate();
  GetItemsEx()->BeginUpdate();
}

void TORVShellComboBox::EndUpdate() {
  GetItemsEx()->EndUpdate();
  GetItems()->EndUpdate();
  Application()->ProcessMessages();
  // Choosing nothing and the same entry again makes the text field show the entry.
  const int32_t index = GetItemIndex();
  SetItemIndex(-1);
  SetItemIndex(index);
}

void TORVShellComboBox::DropReads(bool Tell) {
  // What the controller would still hand over never comes (or, unasked, finds no read and
  // is freed as it comes).
  if (Tell && FShellFolder && !FReads.Empty()) FShellFolder->CancelEnumerations(this);
  FReads.Clear();
}

void TORVShellComboBox::BeginEnumeration() { FReads.Begin(FShellFolder); }

void TORVShellComboBox::AddItem(TORVCustomShellItem* aItem) { FReads.Add(FShellFolder, aItem); }

void TORVShellComboBox::EndEnumeration() {
  if (std::unique_ptr<TRead> read = FReads.End(FShellFolder)) ReadArrived(*read);
}

std::unique_ptr<TORVShellComboBox::TRead> TORVShellComboBox::StartRead(LPCITEMIDLIST aFolder) {
  auto read = std::make_unique<TRead>();
  read->Folder.Reset(FShellFolder->ID_Clone(aFolder));
  // Enumerating the folder again ends the controller's earlier hand-over of it.
  FReads.Drop([&](const TRead& r) { return FShellFolder->ID_Equal(r.Folder.Get(), aFolder); });
  {
    TWaitCursor cursor;
    // Folders only and never hidden ones, whatever the folder component shows.
    FReads.Start(read.get(),
                 [&] { FShellFolder->Enumerate(read->Folder.Get(), this, TORVShellEnumOptions{eoFolders}); });
  }
  if (!read->Ended) {
    FReads.Keep(std::move(read));
    return nullptr;
  }
  read->Items.SortByRelativeID();
  return read;
}

void TORVShellComboBox::LoadFolders(int32_t Index) {
  if (!FShellFolder) return;
  std::unique_ptr<TRead> read = StartRead(FShellItems.GetItem(Index)->GetAbsoluteID());
  if (!read) return;
  const int32_t level = FShellItems.GetItem(Index)->GetLevel() + 1;
  int32_t at = Index + 1;
  for (TORVCustomShellItem* item : read->Items.GetList()) {
    item->SetLevel(level);
    FShellItems.Insert(at++, item);
  }
  read->Items.Clear();
}

void TORVShellComboBox::ReadArrived(TRead& Read) {
  if (!FShellFolder) return;
  Read.Items.SortByRelativeID();
  MergeIntoEntries(Read.Folder.Get(), Read.Items);
  // The computer's drives follow it, as when the desktop answers at once.
  LPCITEMIDLIST computer = FShellFolder->GetComboExtID();
  if (!computer || !FShellFolder->ID_Equal(Read.Folder.Get(), FShellFolder->GetNamespaceRootID())) return;
  for (int32_t i = 0; i < GetItemsEx()->GetCount(); ++i) {
    TORVCustomShellItem* item = ShellItemAt(i);
    if (!item || !FShellFolder->ID_Equal(item->GetAbsoluteID(), computer)) continue;
    if (std::unique_ptr<TRead> drives = StartRead(computer)) MergeIntoEntries(drives->Folder.Get(), drives->Items);
    break;
  }
}

void TORVShellComboBox::MergeIntoEntries(LPCITEMIDLIST aFolder, TORVShellItemsList& Items) {
  // Whatever no entry takes is freed however the merge ends.
  struct TLeftovers {
    TORVShellItemsList& List;
    size_t Next = 0;
    ~TLeftovers() {
      for (size_t i = Next; i < List.GetList().size(); ++i) delete List.GetList()[i];
      List.Clear();
    }
  } leftovers{Items};
  TComboExItems* entries = GetItemsEx();
  int32_t parent = -1;
  for (int32_t i = 0; i < entries->GetCount() && parent < 0; ++i)
    if (TORVCustomShellItem* item = ShellItemAt(i); item && FShellFolder->ID_Equal(item->GetAbsoluteID(), aFolder))
      parent = i;
  // The entry went (the entries were made again meanwhile): its folders are not wanted.
  if (parent < 0 || Items.GetCount() == 0) return;
  const int32_t level = ShellItemAt(parent)->GetLevel() + 1;
  auto levelAt = [&](int32_t i) {
    TORVCustomShellItem* item = ShellItemAt(i);
    return item ? item->GetLevel() : level;
  };
  // The entries below the folder's: [parent + 1, End()), one group for each entry one level
  // deeper, with the entries below it.
  auto end = [&] {
    int32_t e = parent + 1;
    while (e < entries->GetCount() && levelAt(e) >= level) ++e;
    return e;
  };
  auto groupEnd = [&](int32_t head) {
    int32_t e = head + 1;
    while (e < entries->GetCount() && levelAt(e) > level) ++e;
    return e;
  };
  auto isFolder = [&](int32_t i, TORVCustomShellItem* item) {
    return levelAt(i) == level && FShellFolder->ID_Equal(ShellItemAt(i)->GetAbsoluteID(), item->GetAbsoluteID());
  };
  const std::vector<TORVCustomShellItem*>& folders = Items.GetList();
  TORVCustomShellItem* current = ShellItemAt(GetItemIndex());
  GetItems()->BeginUpdate();
  entries->BeginUpdate();
  {
    struct TEnd {
      TORVShellComboBox* Self;
      ~TEnd() {
        Self->GetItemsEx()->EndUpdate();
        Self->GetItems()->EndUpdate();
      }
    } updateEnd{this};
    // Entries there already that are none of the folders (a hidden folder on the way to the
    // current one) stay first, where they are when the folders come at once.
    int32_t at = parent + 1;
    while (at < end() && std::none_of(folders.begin(), folders.end(), [&](auto* f) { return isFolder(at, f); }))
      at = groupEnd(at);
    for (; leftovers.Next < folders.size(); ++leftovers.Next) {
      TORVCustomShellItem* folder = folders[leftovers.Next];
      // A folder on the way to the current one has its entry already, with the way below it.
      int32_t there = -1;
      for (int32_t i = at; i < end() && there < 0; i = groupEnd(i))
        if (isFolder(i, folder)) there = i;
      if (there >= 0) {
        delete folder;
        at = groupEnd(there);
        continue;
      }
      folder->SetLevel(level);
      auto* entry = static_cast<TORVShellComboItem*>(entries->Insert(at++));
      entry->SetShellItem(folder);
    }
  }
  // The chosen entry stays chosen where it moved to.
  if (current)
    for (int32_t i = 0; i < entries->GetCount(); ++i)
      if (ShellItemAt(i) == current) {
        if (i != GetItemIndex()) SetItemIndex(i);
        break;
      }
}

void TORVShellComboBox::BuildBaseList() {
  SetItemIndex(-1);
  ClearEntries();
  TORVCustomShellItem* root = FShellFolder->CreateShellItem(FShellFolder->GetNamespaceRootID());
  root->SetLevel(0);
  FShellItems.Add(root);
  LoadFolders(0);
  LPCITEMIDLIST computer = FShellFolder->GetComboExtID();
  for (int32_t i = 0; i < FShellItems.GetCount(); ++i) {
    if (FShellFolder->ID_Equal(FShellItems.GetItem(i)->GetAbsoluteID(), computer)) {
      LoadFolders(i);
      break;
    }
  }
}

void TORVShellComboBox::ActiveFolderChanged() {
  if (!FShellFolder || FActiveLocked || FChangeLocked || !HandleAllocated()) return;
  TORVCustomShellItem* active = FShellFolder->GetActiveFolder();
  if (!active) return;
  int32_t current = -1;
  // The entries are made anew: what earlier reads would still hand over is not wanted.
  DropReads(true);
  {
    GetItems()->BeginUpdate();
    FChangeLocked = true;
    int32_t handed = 0;
    // However the rebuild ends: items no entry took are freed, the guard and the update end.
    struct TEnd {
      TORVShellComboBox* Self;
      int32_t& Handed;
      ~TEnd() {
        std::vector<TORVCustomShellItem*>& items = Self->FShellItems.GetList();
        for (size_t i = static_cast<size_t>(Handed); i < items.size(); ++i) delete items[i];
        Self->FShellItems.Clear();
        Self->GetItems()->EndUpdate();
        Self->FChangeLocked = false;
      }
    } end{this, handed};

    BuildBaseList();

    // The chain from the desktop down to the current folder.
    std::vector<TPidlOwner> chain;
    chain.emplace_back(FShellFolder->ID_Clone(active->GetAbsoluteID()));
    for (;;) {
      TPidlOwner up(FShellFolder->ID_Clone(chain.front().Get()));
      if (!FShellFolder->ID_RemoveLastID(up.Get())) break;
      chain.insert(chain.begin(), std::move(up));
    }

    // The listed part of the chain, from the front.
    int32_t matched = -1;
    size_t n = 0;
    for (; n < chain.size(); ++n) {
      int32_t found = -1;
      for (int32_t i = 0; i < FShellItems.GetCount(); ++i)
        if (FShellFolder->ID_Equal(FShellItems.GetItem(i)->GetAbsoluteID(), chain[n].Get())) {
          found = i;
          break;
        }
      if (found < 0) break;
      matched = found;
    }
    int32_t p = matched >= 0 ? matched + 1 : FShellItems.GetCount();
    int32_t level = matched >= 0 ? FShellItems.GetItem(matched)->GetLevel() + 1 : 0;
    for (size_t k = n; k < chain.size(); ++k) {
      TORVCustomShellItem* item = FShellFolder->CreateShellItem(chain[k].Get());
      item->SetLevel(level++);
      FShellItems.Insert(p++, item);
    }

    GetItemsEx()->BeginUpdate();
    struct TEntriesEnd {
      TComboExItems* Items;
      ~TEntriesEnd() { Items->EndUpdate(); }
    } entriesEnd{GetItemsEx()};
    for (TORVCustomShellItem* item : FShellItems.GetList()) {
      auto* entry = static_cast<TORVShellComboItem*>(GetItemsEx()->Add());
      entry->SetShellItem(item);
      ++handed;
    }
    current = p - 1;
  }
  SetItemIndex(current);
  DoItemSelected(ShellItemAt(current));
  Invalidate();
  Repaint();
}

void TORVShellComboBox::DoItemSelected(TORVCustomShellItem* Item) {
  if (FOnItemSelected) FOnItemSelected(this, Item);
}

// ---- the user's choices

void TORVShellComboBox::Select() {
  TCustomComboBoxEx::Select();
  if (FChangeLocked) return;
  TORVCustomShellItem* item = ShellItemAt(GetItemIndex());
  if (!item) return;
  DoItemSelected(item);
  if (!FShellFolder) return;
  // A copy: pending messages handled during the change may replace the entries.
  TPidlOwner pidl(FShellFolder->ID_Clone(item->GetAbsoluteID()));
  struct TUnlock {
    bool& Flag;
    ~TUnlock() { Flag = false; }
  } unlock{FActiveLocked};
  FActiveLocked = true;
  FShellFolder->ChDir(pidl.Get());
}

void TORVShellComboBox::KeyDown(uint16_t& Key, TShiftState Shift) {
  TCustomComboBoxEx::KeyDown(Key, Shift);
  if (Key == VK_RETURN) ChangeToTypedPath(GetText());
}

void TORVShellComboBox::ChangeToTypedPath(const QString& aText) {
  if (!FShellFolder) return;
  TORVCustomShellItem* active = FShellFolder->GetActiveFolder();
  const TORVTypedFolder typed = ORVResolveTypedFolder(aText, active ? active->GetPath() : QString());
  if (typed.Empty) return;
  auto raise = [](const QString& Message) {
    EORVInvalidFolder error(Message);
    error.SetErrorCode(1);
    throw error;
  };
  if (!typed.Ok) raise(typed.Message);
  PItemIDList list = nullptr;
  if (!TryParseDisplayName(typed.Text, nullptr, list))
    raise(QStringLiteral("Cannot open \"%1\": no folder has this name.").arg(aText.trimmed()));
  TPidlOwner owner(list);
  FShellFolder->ChDir(owner.Get());
}
