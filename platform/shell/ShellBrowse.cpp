// The browse-for-folder dialog: a tree of the namespace under a root, made on demand, that
// tells its caller's callback about initialisation, selection changes and failed typing.
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <string>

#include "platform/shell/ShellDialogs.h"
#include "platform/shell/ShellDialogsUi.h"
#include "platform/shell/ShellNamespace.h"

namespace {

// Shows a modal dialog whose tree lists shell namespace objects under the caller's root, loads
// each folder's children only when it is first expanded, and returns the chosen absolute item ID
// list. TBrowseWindow keeps each node's absolute list as bytes in item data, next to a loaded flag
// and the node's SFGAO attributes, and every selection, validation and acceptance decision reads
// them back from there. The caller's callback gets messages through a window handle allocated for
// the dialog, and its own requests for status text, OK enabling and selection come back through
// that handle to Message. SHBrowseForFolderW builds the window, queues Initialize for when the
// modal loop runs, and after acceptance copies out the result with its display name and icon
// index.
constexpr int kPidlRole = Qt::UserRole;
constexpr int kLoadedRole = Qt::UserRole + 1;
// The selection change that a selection made during initialisation brings.
constexpr UINT kDeferredChange = WM_USER + 200;

// Copies the list with the size ILGetSize reports; a null list gives an empty array, which
// TakeResult reads as no result.
QByteArray PidlBytes(LPCITEMIDLIST pidl) {
  return QByteArray(reinterpret_cast<const char*>(pidl), pidl ? qsizetype(ILGetSize(pidl)) : 0);
}

// The pointer lives only as long as the array is alive and unchanged, which is why callers hold a
// local QByteArray (such as absBytes in Load) while they use it.
LPCITEMIDLIST BytesPidl(const QByteArray& bytes) { return reinterpret_cast<LPCITEMIDLIST>(bytes.constData()); }

// For STRRET_WSTR the string is freed here, so sr must not be read again after this call;
// STRRET_OFFSET text lies inside pidl itself, and any other type is read from cStr.
QString StrRetText(LPCITEMIDLIST pidl, STRRET& sr) {
  switch (sr.uType) {
    case STRRET_WSTR: {
      const QString t = sr.pOleStr ? QString::fromUtf16(sr.pOleStr) : QString();
      CoTaskMemFree(sr.pOleStr);
      return t;
    }
    case STRRET_OFFSET: return QString::fromUtf8(reinterpret_cast<const char*>(pidl) + sr.uOffset);
    default: return QString::fromUtf8(sr.cStr);
  }
}

// Returns an empty string on any failure; callers take a name starting with '/' to be a
// file-system path.
QString ParsingName(LPCITEMIDLIST abs) {
  ComPtr<IShellFolder> desktop;
  if (FAILED(SHGetDesktopFolder(desktop.Put()))) return QString();
  STRRET sr{};
  if (FAILED(desktop->GetDisplayNameOf(abs, SHGDN_FORPARSING, &sr))) return QString();
  return StrRetText(abs, sr);
}

// A null or empty list gives the desktop folder itself instead of binding; a failed bind gives an
// empty ComPtr.
ComPtr<IShellFolder> FolderOf(LPCITEMIDLIST abs) {
  ComPtr<IShellFolder> desktop;
  if (FAILED(SHGetDesktopFolder(desktop.Put()))) return {};
  if (!abs || ILReadCb(abs) == 0) return desktop;
  ComPtr<IShellFolder> folder;
  if (FAILED(desktop->BindToObject(abs, nullptr, IID_IShellFolder, folder.PutVoid()))) return {};
  return folder;
}

// Counts IDs up to the zero-length terminator, so a null list and the empty list both give 0.
int CountIds(LPCITEMIDLIST pidl) {
  int n = 0;
  for (LPCITEMIDLIST p = pidl; p && ILReadCb(p) != 0; p = ILGetNext(p)) ++n;
  return n;
}

// The first n IDs of a list, as a new list.
PItemIDList Prefix(LPCITEMIDLIST pidl, int n) {
  // Drops IDs from the end until n remain; when n is at least the count the clone is unchanged.
  // Example: a list of 3 IDs with n = 1 loses its last two IDs. The caller frees the result with
  // ILFree.
  PItemIDList copy = ILClone(pidl);
  while (copy && CountIds(copy) > n) ILRemoveLastID(copy);
  return copy;
}

// FInfo points to the caller's structure for the dialog's whole life; only SHBrowseForFolderW
// writes into it.
class TBrowseWindow : public QDialog {
 public:
  TBrowseWindow(BROWSEINFOW* bi) : QDialog(ShellDialogsUi::OwnerWidget(bi->hwndOwner)), FInfo(bi) {
    setObjectName(QStringLiteral("ShellBrowseDialog"));
    setWindowTitle(QStringLiteral("Browse for Folder"));
    const UINT flags = bi->ulFlags;
    auto* instruction = new QLabel(bi->lpszTitle ? QString::fromUtf16(bi->lpszTitle) : QString());
    instruction->setObjectName(QStringLiteral("Instruction"));
    instruction->setWordWrap(true);
    instruction->setVisible(!instruction->text().isEmpty());
    FStatus = new QLabel;
    FStatus->setObjectName(QStringLiteral("Status"));
    FStatus->setWordWrap(true);
    // The status row shows only with BIF_STATUSTEXT, though MakeNewFolder shows it for its own
    // error messages.
    FStatus->setVisible(flags & BIF_STATUSTEXT);
    FTree = new QTreeWidget;
    FTree->setObjectName(QStringLiteral("Folders"));
    FTree->setHeaderHidden(true);
    FTree->setMinimumSize(QSize(320, 260));
    FEdit = new QLineEdit(this);  // owned also when no row shows it
    FEdit->setObjectName(QStringLiteral("Folder"));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    FOk = buttons->button(QDialogButtonBox::Ok);
    // The Make New Folder button exists only for the new dialog style and only when
    // BIF_NONEWFOLDERBUTTON is not set.
    if ((flags & BIF_NEWDIALOGSTYLE) && !(flags & BIF_NONEWFOLDERBUTTON)) {
      QPushButton* make = buttons->addButton(QStringLiteral("&Make New Folder"), QDialogButtonBox::ActionRole);
      make->setObjectName(QStringLiteral("MakeNewFolder"));
      connect(make, &QPushButton::clicked, this, [this] { MakeNewFolder(); });
    }
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(instruction);
    layout->addWidget(FStatus);
    layout->addWidget(FTree, 1);
    if (flags & BIF_EDITBOX) {
      auto* row = new QHBoxLayout;
      auto* label = new QLabel(QStringLiteral("F&older:"));
      label->setBuddy(FEdit);
      row->addWidget(label);
      row->addWidget(FEdit, 1);
      layout->addLayout(row);
    } else {
      // FEdit stays alive while hidden, so AddRoot and SelectionChanged can set its text without
      // checking; TryAccept reads it only with BIF_EDITBOX.
      FEdit->hide();
    }
    layout->addWidget(buttons);
    // The old dialog style keeps a fixed size.
    if (!(flags & BIF_NEWDIALOGSTYLE)) layout->setSizeConstraint(QLayout::SetFixedSize);

    // OK goes through TryAccept rather than straight to accept, so typed text and the acceptance
    // rules are checked first.
    connect(buttons, &QDialogButtonBox::accepted, this, [this] { TryAccept(); });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(FTree, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* item) { Load(item); });
    connect(FTree, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) { SelectionChanged(item); });

    // FHandle is the handle passed to the callback. It is made before AddRoot, because expanding
    // the root reaches Load, which passes FHandle to EnumObjects.
    FHandle = AllocateWidgetHWnd(this, [this](TMessage& m) { Message(m); });
    AddRoot();
  }

  // After this the callback's copy of the handle is stale.
  ~TBrowseWindow() override { DeallocateHWnd(FHandle); }

  // The callback's first message comes once the dialog is up; then the selection it set,
  // if any, reaches it as a change.
  void Initialize() {
    // While set, SelectionChanged only records that the callback moved the selection, instead of
    // calling back into a callback that is still handling BFFM_INITIALIZED.
    FInitializing = true;
    Call(BFFM_INITIALIZED, 0);
    FInitializing = false;
    // Posted, so that it comes after what the callback posted while initialising (its
    // status text would otherwise overwrite the one the change brings).
    if (FSelectionMoved) PostMessageW(FHandle, kDeferredChange, 0, 0);
  }

  // The result: the chosen list (new) or nullptr.
  PItemIDList TakeResult() { return FResult.isEmpty() ? nullptr : ILClone(BytesPidl(FResult)); }

 private:
  // Returns 0 when there is no callback, which TryAccept reads as a validation failure that closes
  // the dialog.
  int Call(UINT msg, LPARAM param) {
    if (!FInfo->lpfn) return 0;
    return FInfo->lpfn(FHandle, msg, param, FInfo->lParam);
  }

  void Message(TMessage& m) {
    // Unknown messages and failed selections all report 0.
    m.Result = 0;
    switch (m.Msg) {
      case BFFM_SETSTATUSTEXTW:
        FStatus->setText(m.LParam ? QString::fromUtf16(reinterpret_cast<LPCWSTR>(m.LParam)) : QString());
        break;
      case BFFM_ENABLEOK: FOk->setEnabled(m.LParam != 0); break;
      case BFFM_SETSELECTIONW:
        if (!m.LParam) break;
        // A nonzero WParam means LParam is a path string; zero means it is an absolute ID list.
        if (m.WParam) {
          m.Result = SelectPath(QString::fromUtf16(reinterpret_cast<LPCWSTR>(m.LParam))) ? 1 : 0;
        } else {
          m.Result = SelectPidl(reinterpret_cast<LPCITEMIDLIST>(m.LParam)) ? 1 : 0;
        }
        break;
      // Posted only by Initialize; it reports the item current at that moment as a change.
      case kDeferredChange: SelectionChanged(FTree->currentItem()); break;
      default: break;
    }
  }

  // Builds one node for an absolute list: SHGFI_ATTR_SPECIFIED asks only for the four attributes
  // set in dwAttributes, and the answer is stored under Qt::UserRole + 2 for Load, Acceptable and
  // the sort. If SHGetFileInfoW fails, the zeroed info gives an empty name and no attributes.
  QTreeWidgetItem* MakeItem(LPCITEMIDLIST abs) {
    SHFILEINFOW info{};
    const UINT what = SHGFI_PIDL | SHGFI_DISPLAYNAME | SHGFI_ICON | SHGFI_SMALLICON | SHGFI_ATTRIBUTES;
    info.dwAttributes = SFGAO_FOLDER | SFGAO_FILESYSTEM | SFGAO_HASSUBFOLDER | SFGAO_FILESYSANCESTOR;
    SHGetFileInfoW(reinterpret_cast<LPCWSTR>(abs), 0, &info, sizeof(info), what | SHGFI_ATTR_SPECIFIED);
    auto* item = new QTreeWidgetItem;
    item->setText(0, QString::fromUtf16(info.szDisplayName));
    if (info.hIcon) {
      item->setIcon(0, QIconFromHICON(info.hIcon));
      // The icon handle is destroyed right after conversion, so the item never holds it.
      DestroyIcon(info.hIcon);
    }
    item->setData(0, kPidlRole, PidlBytes(abs));
    item->setData(0, kLoadedRole, false);
    item->setData(0, Qt::UserRole + 2, static_cast<uint>(info.dwAttributes));
    const bool folder = info.dwAttributes & SFGAO_FOLDER;
    // Folders get an expand arrow before their children are known; Load hides it again if none
    // turn up.
    if (folder) item->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
    return item;
  }

  void AddRoot() {
    // Two zero bytes form the empty list, which FolderOf binds as the desktop; it stands in when
    // pidlRoot is null.
    static const BYTE kDesktop[2] = {0, 0};
    QTreeWidgetItem* root = MakeItem(FInfo->pidlRoot ? FInfo->pidlRoot : reinterpret_cast<LPCITEMIDLIST>(kDesktop));
    FTree->addTopLevelItem(root);
    root->setExpanded(true);
    // Signals are blocked so this first selection does not send BFFM_SELCHANGED ahead of
    // BFFM_INITIALIZED; OK and the edit text are set by hand instead.
    FTree->blockSignals(true);
    FTree->setCurrentItem(root);
    FTree->blockSignals(false);
    FOk->setEnabled(Acceptable(root));
    FEdit->setText(root->text(0));
  }

  // Runs at most once per item; the flag is set before enumerating, so a failed enumeration is not
  // retried on the next expansion.
  void Load(QTreeWidgetItem* item) {
    if (item->data(0, kLoadedRole).toBool()) return;
    item->setData(0, kLoadedRole, true);
    const QByteArray absBytes = item->data(0, kPidlRole).toByteArray();
    ComPtr<IShellFolder> folder = FolderOf(BytesPidl(absBytes));
    ComPtr<IEnumIDList> list;
    DWORD what = SHCONTF_FOLDERS;
    if (FInfo->ulFlags & BIF_BROWSEINCLUDEFILES) what |= SHCONTF_NONFOLDERS;
    // On failure the item is left childless and its arrow is hidden.
    if (!folder || FAILED(folder->EnumObjects(FHandle, what, list.Put())) || !list) {
      item->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicatorWhenChildless);
      return;
    }
    std::vector<QTreeWidgetItem*> children;
    PItemIDList rel = nullptr;
    ULONG fetched = 0;
    // Next yields each child relative to the folder; ILCombine makes it absolute, the form
    // MakeItem and all item data use.
    while (list->Next(1, &rel, &fetched) == S_OK && fetched == 1) {
      PItemIDList abs = ILCombine(BytesPidl(absBytes), rel);
      ILFree(rel);
      if (!abs) continue;
      QTreeWidgetItem* child = MakeItem(abs);
      ILFree(abs);
      const uint attributes = child->data(0, Qt::UserRole + 2).toUInt();
      // With BIF_RETURNONLYFSDIRS, objects that neither lie in the file system nor contain
      // file-system objects are dropped from the tree.
      if ((FInfo->ulFlags & BIF_RETURNONLYFSDIRS) && !(attributes & (SFGAO_FILESYSTEM | SFGAO_FILESYSANCESTOR))) {
        delete child;
        continue;
      }
      children.push_back(child);
    }
    // Folders come before non-folders; the comparator is true only when a is a folder and b is
    // not, so the stable sort keeps enumeration order within each group.
    std::stable_sort(children.begin(), children.end(), [](QTreeWidgetItem* a, QTreeWidgetItem* b) {
      const bool fa = a->data(0, Qt::UserRole + 2).toUInt() & SFGAO_FOLDER;
      const bool fb = b->data(0, Qt::UserRole + 2).toUInt() & SFGAO_FOLDER;
      return fa != fb ? fa : false;
    });
    for (QTreeWidgetItem* c : children) item->addChild(c);
    item->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicatorWhenChildless);
  }

  bool Acceptable(QTreeWidgetItem* item) const { return item && Acceptable(item->data(0, Qt::UserRole + 2).toUInt()); }

  // The first matching flag decides. Example: with BIF_RETURNONLYFSDIRS, a node with only
  // SFGAO_FILESYSANCESTOR is shown in the tree but cannot be accepted.
  bool Acceptable(uint a) const {
    const UINT flags = FInfo->ulFlags;
    if (flags & BIF_RETURNONLYFSDIRS) return a & SFGAO_FILESYSTEM;
    if (flags & BIF_RETURNFSANCESTORS) return a & (SFGAO_FILESYSANCESTOR | SFGAO_FILESYSTEM);
    if (flags & (BIF_BROWSEFORCOMPUTER | BIF_BROWSEFORPRINTER)) return false;  // none here
    return true;
  }

  // The pointer sent with BFFM_SELCHANGED is valid only during the call, since it points into the
  // local abs array.
  void SelectionChanged(QTreeWidgetItem* item) {
    if (!item) return;
    if (FInitializing) {
      FSelectionMoved = true;
      return;
    }
    FOk->setEnabled(Acceptable(item));
    FEdit->setText(item->text(0));
    const QByteArray abs = item->data(0, kPidlRole).toByteArray();
    Call(BFFM_SELCHANGED, reinterpret_cast<LPARAM>(abs.constData()));
  }

  // Walks down from the root one ID at a time, loading each level and matching the target's prefix
  // of that length against the children. Example: root depth 1, target depth 3: the first ID must
  // equal the root, then prefixes of length 2 and 3 must be found among successive children. It
  // fails if the target is not under the root or a level is missing, for example because Load
  // filtered it out.
  bool SelectPidl(LPCITEMIDLIST target) {
    QTreeWidgetItem* node = FTree->topLevelItem(0);
    if (!node) return false;
    const int rootDepth = CountIds(BytesPidl(node->data(0, kPidlRole).toByteArray()));
    const int depth = CountIds(target);
    if (depth < rootDepth) return false;
    {
      PItemIDList head = Prefix(target, rootDepth);
      const bool under = ILIsEqual(head, BytesPidl(node->data(0, kPidlRole).toByteArray()));
      ILFree(head);
      if (!under) return false;
    }
    for (int level = rootDepth + 1; level <= depth; ++level) {
      Load(node);
      PItemIDList head = Prefix(target, level);
      QTreeWidgetItem* next = nullptr;
      for (int i = 0; i < node->childCount() && !next; ++i)
        if (ILIsEqual(head, BytesPidl(node->child(i)->data(0, kPidlRole).toByteArray()))) next = node->child(i);
      ILFree(head);
      if (!next) return false;
      node->setExpanded(true);
      node = next;
    }
    // This emits currentItemChanged, so SelectionChanged runs, or is deferred during
    // initialisation.
    FTree->setCurrentItem(node);
    FTree->scrollToItem(node);
    return true;
  }

  // Parses the path through the desktop into an absolute list, then uses the same walk as
  // SelectPidl.
  bool SelectPath(const QString& path) {
    ComPtr<IShellFolder> desktop;
    if (FAILED(SHGetDesktopFolder(desktop.Put()))) return false;
    const std::u16string text = path.toStdU16String();
    PItemIDList pidl = nullptr;
    if (FAILED(desktop->ParseDisplayName(FHandle, nullptr, text.c_str(), nullptr, &pidl, nullptr)) || !pidl) return false;
    const bool ok = SelectPidl(pidl);
    ILFree(pidl);
    return ok;
  }

  void TryAccept() {
    QTreeWidgetItem* item = FTree->currentItem();
    // The typed text counts only when it differs from the current node's name, which AddRoot and
    // SelectionChanged put into the edit.
    if ((FInfo->ulFlags & BIF_EDITBOX) && item && FEdit->text() != item->text(0)) {
      // What was typed: a path, or a name inside the selected folder.
      const QString typed = FEdit->text().trimmed();
      QString path = typed;
      // A leading '~' is replaced by the home directory.
      if (path.startsWith(QLatin1Char('~'))) path = QDir::homePath() + path.mid(1);
      // Relative names are resolved against the selected folder's parsing name, only when that is
      // a file-system path; otherwise path becomes empty and parsing is skipped. Example: selected
      // "/home/u" and typed "docs" give "/home/u/docs".
      if (!path.startsWith(QLatin1Char('/'))) {
        const QString base = ParsingName(BytesPidl(item->data(0, kPidlRole).toByteArray()));
        path = base.startsWith(QLatin1Char('/')) ? QDir(base).absoluteFilePath(path) : QString();
      }
      PItemIDList pidl = nullptr;
      ComPtr<IShellFolder> desktop;
      const std::u16string text = path.toStdU16String();
      if (!typed.isEmpty() && !path.isEmpty() && SUCCEEDED(SHGetDesktopFolder(desktop.Put())) &&
          SUCCEEDED(desktop->ParseDisplayName(FHandle, nullptr, text.c_str(), nullptr, &pidl, nullptr)) && pidl) {
        const QByteArray chosen = PidlBytes(pidl);
        ILFree(pidl);
        if (TypedAcceptable(BytesPidl(chosen))) {
          FResult = chosen;
          accept();
          return;
        }
      }
      // With BIF_VALIDATE the callback sees the typed text: nonzero keeps the dialog open, zero
      // closes it as cancelled. Without the flag, the selected node is accepted instead.
      if (FInfo->ulFlags & BIF_VALIDATE) {
        const std::u16string typedText = typed.toStdU16String();
        if (Call(BFFM_VALIDATEFAILEDW, reinterpret_cast<LPARAM>(typedText.c_str())) != 0) return;
        reject();
        return;
      }
    }
    // An unacceptable selection leaves the dialog open with nothing done.
    if (!item || !Acceptable(item)) return;
    FResult = item->data(0, kPidlRole).toByteArray();
    accept();
  }

  // What was typed obeys the rules of a node that was clicked: it lies under the root, it is
  // one of the objects the tree would show (a folder unless files are shown too), and its
  // kind is one the flags accept.
  bool TypedAcceptable(LPCITEMIDLIST abs) const {
    const QTreeWidgetItem* root = FTree->topLevelItem(0);
    if (!root) return false;
    const QByteArray rootBytes = root->data(0, kPidlRole).toByteArray();
    const int rootDepth = CountIds(BytesPidl(rootBytes));
    // Same under-the-root test as SelectPidl, comparing the target's prefix of root length with
    // the root's list.
    if (CountIds(abs) < rootDepth) return false;
    PItemIDList head = Prefix(abs, rootDepth);
    const bool under = head && ILIsEqual(head, BytesPidl(rootBytes));
    ILFree(head);
    if (!under) return false;
    SHFILEINFOW info{};
    info.dwAttributes = SFGAO_FOLDER | SFGAO_FILESYSTEM | SFGAO_FILESYSANCESTOR;
    if (!SHGetFileInfoW(reinterpret_cast<LPCWSTR>(abs), 0, &info, sizeof(info),
                        SHGFI_PIDL | SHGFI_ATTRIBUTES | SHGFI_ATTR_SPECIFIED))
      return false;
    const uint a = static_cast<uint>(info.dwAttributes);
    // A file can be accepted only when BIF_BROWSEINCLUDEFILES lets the tree show files.
    if (!(a & SFGAO_FOLDER) && !(FInfo->ulFlags & BIF_BROWSEINCLUDEFILES)) return false;
    return Acceptable(a);
  }

  // A folder can be made only where the selection's parsing name is a file-system path.
  void MakeNewFolder() {
    QTreeWidgetItem* item = FTree->currentItem();
    if (!item) return;
    const QString base = ParsingName(BytesPidl(item->data(0, kPidlRole).toByteArray()));
    if (!base.startsWith(QLatin1Char('/'))) {
      FStatus->setText(QStringLiteral("A new folder cannot be made here."));
      FStatus->show();
      return;
    }
    QDir dir(base);
    QString name = QStringLiteral("New Folder");
    // Takes the first free name: "New Folder", then "New Folder (2)", "New Folder (3)" and so on.
    for (int n = 2; dir.exists(name); ++n) name = QStringLiteral("New Folder (%1)").arg(n);
    if (!dir.mkdir(name)) {
      FStatus->setText(QStringLiteral("The folder \"%1\" could not be made in %2.").arg(name, base));
      FStatus->show();
      return;
    }
    // The children are discarded and the flag reset so Load enumerates again and the new folder
    // appears.
    item->setData(0, kLoadedRole, false);
    qDeleteAll(item->takeChildren());
    Load(item);
    item->setExpanded(true);
    // Selecting it tells the callback through SelectionChanged.
    SelectPath(dir.absoluteFilePath(name));
  }

  BROWSEINFOW* FInfo;
  QLabel* FStatus;
  QTreeWidget* FTree;
  QLineEdit* FEdit;
  QPushButton* FOk;
  HWND FHandle = nullptr;
  // Bytes of the accepted absolute list; empty until TryAccept accepts.
  QByteArray FResult;
  bool FInitializing = false;
  // Set only while FInitializing; tells Initialize to post kDeferredChange.
  bool FSelectionMoved = false;
};

}  // namespace

PItemIDList SHBrowseForFolderW(BROWSEINFOW* bi) {
  // A null structure returns nullptr without showing anything.
  if (!bi) return nullptr;
  TBrowseWindow window(bi);
  // Queued, so BFFM_INITIALIZED arrives once the modal loop is running and the dialog is up.
  QTimer::singleShot(0, &window, [&window] { window.Initialize(); });
  const int answer = ShellDialogsUi::ExecModal(&window);
  if (answer != QDialog::Accepted) return nullptr;
  PItemIDList result = window.TakeResult();
  if (result) {
    SHFILEINFOW info{};
    SHGetFileInfoW(reinterpret_cast<LPCWSTR>(result), 0, &info, sizeof(info),
                   SHGFI_PIDL | SHGFI_DISPLAYNAME | SHGFI_SYSICONINDEX);
    if (bi->pszDisplayName) {
      const QString name = QString::fromUtf16(info.szDisplayName);
      // The name is cut to MAX_PATH - 1 UTF-16 units plus a terminator, so pszDisplayName must
      // hold MAX_PATH characters.
      const std::u16string text = name.left(MAX_PATH - 1).toStdU16String();
      std::copy(text.begin(), text.end(), bi->pszDisplayName);
      bi->pszDisplayName[text.size()] = 0;
    }
    bi->iImage = info.iIcon;
  }
  // The caller owns the returned list; nullptr means cancelled.
  return result;
}
