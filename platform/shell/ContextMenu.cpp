// The context menu of some children of one folder: the file manager's everyday verbs.
#include "platform/shell/ContextMenu.h"

#include <sys/stat.h>

#include <QDir>
#include <QFileInfo>
#include <QInputDialog>
#include <QStringList>
#include <cstring>
#include <vector>

#include "platform/shell/FileOperations.h"
#include "platform/shell/ShellClipboard.h"
#include "platform/shell/ShellExecute.h"
#include "platform/shell/ShellFolders.h"
#include "platform/shell/ShellNamespace.h"
#include "platform/shell/ShellUi.h"

namespace {

// One row per command. Offset plus idCmdFirst gives the menu id. Verb is the name InvokeCommand
// matches and GetCommandString returns. Text is the menu label with its & accelerator, and Help is
// the status text.
struct TVerb {
  UINT Offset;
  const char* Verb;
  const char16_t* Text;
  const char* Help;
};

constexpr TVerb kVerbs[] = {
    {kCmdOpen, "open", u"&Open", "Opens the selected items."},
    {kCmdOpenAs, "openas", u"Open &With...", "Chooses the program that opens the selected item."},
    {kCmdCut, "cut", u"Cu&t", "Moves the selected items to the clipboard."},
    {kCmdCopy, "copy", u"&Copy", "Copies the selected items to the clipboard."},
    {kCmdRename, "rename", u"Rena&me", "Renames the selected item."},
    {kCmdPaste, "paste", u"&Paste", "Puts the items on the clipboard into the selected folder."},
    {kCmdDelete, "delete", u"&Delete", "Moves the selected items to the Trash."},
    {kCmdNewFolder, "newfolder", u"New &Folder", "Creates a folder in the selected folder."},
    {kCmdProperties, "properties", u"P&roperties", "Shows the properties of the selected items."},
    {kCmdCopyAsPath, "copyaspath", u"Copy as &Path", "Copies the paths of the selected items as text."},
};

// Linear search. An offset that is in no row, such as 2 or 19, gives null, which every caller
// turns into E_INVALIDARG.
const TVerb* VerbByOffset(UINT offset) {
  for (const TVerb& v : kVerbs)
    if (v.Offset == offset) return &v;
  return nullptr;
}

// Compared with qstricmp, so "Open" and "OPEN" both select the open row.
const TVerb* VerbByName(const char* name) {
  for (const TVerb& v : kVerbs)
    if (qstricmp(v.Verb, name) == 0) return &v;
  return nullptr;
}

// A double-zero-ended list of paths for the file operations.
std::u16string PathList(const QList<QByteArray>& paths) {
  // Each path is followed by one zero unit and the whole list by another. The paths "a" and "b"
  // therefore give a\0b\0\0, and the file operations read up to the empty entry.
  std::u16string list;
  for (const QByteArray& p : paths) {
    list += PathBytesToText(p).toStdU16String();
    list += u'\0';
  }
  list += u'\0';
  return list;
}

class TShellContextMenu final : public TComObject<IContextMenu2> {
 public:
  // Each child id is cloned, and the clone is owned here until the destructor frees it.
  // Attributes, path and applet are read once, so later commands act on this snapshot.
  TShellContextMenu(TNsFolder* folder, UINT count, LPCITEMIDLIST* children) : FFolder(folder) {
    for (UINT k = 0; k < count; ++k) {
      TItem item;
      item.Id = ILClone(children[k]);
      ULONG attrs = SFGAO_FOLDER | SFGAO_FILESYSTEM | SFGAO_CANRENAME | SFGAO_CANDELETE | SFGAO_CANCOPY | SFGAO_CANMOVE;
      LPCITEMIDLIST one = children[k];
      // Asks for just these bits. If the query fails, the item keeps no attributes, and the menu
      // greys out cut, copy and delete for every item.
      if (SUCCEEDED(folder->GetAttributesOf(1, &one, &attrs))) item.Attributes = attrs;
      else item.Attributes = 0;
      // An item outside the file system keeps an empty Path. AllHavePaths then hides all the file
      // verbs.
      folder->PathOf(children[k], item.Path);
      item.Applet = ControlPanelAppletOf(children[k]);
      FItems.push_back(std::move(item));
    }
  }
  ~TShellContextMenu() override {
    for (TItem& i : FItems) ILFree(i.Id);
  }

  HRESULT QueryContextMenu(HMENU menu, UINT indexMenu, UINT idCmdFirst, UINT idCmdLast, UINT uFlags) override {
    if (!menu) return E_INVALIDARG;
    // Remembered at menu time so that Rename can leave the work to a caller that edits names in
    // place.
    FCallerRenames = (uFlags & CMF_CANRENAME) != 0;
    UINT position = indexMenu;
    UINT used = 0;
    bool separatorDue = false;
    // Inserts one command at the running position. A command whose id would pass idCmdLast is
    // skipped without notice. A pending separator goes in only if something already follows
    // indexMenu, so the menu never opens with one.
    auto add = [&](UINT offset, bool enabled = true) {
      if (idCmdFirst + offset > idCmdLast) return;
      const TVerb* v = VerbByOffset(offset);
      if (separatorDue && position > indexMenu) InsertMenuW(menu, position++, MF_BYPOSITION | MF_SEPARATOR, 0, nullptr);
      separatorDue = false;
      InsertMenuW(menu, position++, MF_BYPOSITION | MF_STRING | (enabled ? 0 : MF_GRAYED), idCmdFirst + offset,
                  reinterpret_cast<LPCWSTR>(v->Text));
      // used tracks the highest offset plus one, not a count. Adding properties (23) makes it 24
      // even when the commands with lower offsets were skipped.
      used = std::max(used, offset + 1);
    };
    // Only marks a break. The separator is inserted by the next add, so a section left empty
    // produces none.
    auto section = [&] { separatorDue = true; };
    const bool single = FItems.size() == 1;
    const bool allFiles = AllHavePaths();
    // single is false for an empty list, so FItems[0] is read only when there is exactly one item.
    const bool folder = single && (FItems[0].Attributes & SFGAO_FOLDER) && !FItems[0].Path.isEmpty();
    // A code of zero tells the caller that no command was added.
    if (FItems.empty()) return MAKE_HRESULT(0, 0, 0);
    if (!(uFlags & CMF_NOVERBS)) {
      add(kCmdOpen);
      if (!(uFlags & CMF_NODEFAULT)) SetMenuDefaultItem(menu, idCmdFirst + kCmdOpen, FALSE);
      // With CMF_DEFAULTONLY only open is added. used is then 1, or 0 if open's id did not fit.
      if (uFlags & CMF_DEFAULTONLY) return MAKE_HRESULT(0, 0, used);
      if (single && allFiles && !folder) add(kCmdOpenAs);
    }
    // Reached when CMF_NOVERBS and CMF_DEFAULTONLY are both set, in which case nothing is added.
    if (uFlags & CMF_DEFAULTONLY) return MAKE_HRESULT(0, 0, used);
    // Every file verb needs all selected items to have a path. An applet or virtual item gets only
    // open.
    if (allFiles) {
      section();
      add(kCmdCut, AllHave(SFGAO_CANMOVE));
      add(kCmdCopy, AllHave(SFGAO_CANCOPY));
      // Paste and New Folder need one folder with a path, which is the target of both.
      if (folder) add(kCmdPaste, ShellClipboard::HasFiles());
      if (uFlags & CMF_EXTENDEDVERBS) add(kCmdCopyAsPath);
      section();
      add(kCmdDelete, AllHave(SFGAO_CANDELETE));
      if ((uFlags & CMF_CANRENAME) && single) add(kCmdRename, AllHave(SFGAO_CANRENAME));
      if (folder) {
        section();
        add(kCmdNewFolder);
      }
      section();
      add(kCmdProperties);
    }
    // For one folder with every section, used is 24. If copy as path was added it is 31.
    return MAKE_HRESULT(0, 0, used);
  }

  HRESULT InvokeCommand(CMINVOKECOMMANDINFO* ici) override {
    if (!ici) return E_INVALIDARG;
    // Values below 0x10000 are command offsets packed into the pointer; anything else is a verb
    // name. Both 21 and "delete" select delete.
    const uintptr_t raw = reinterpret_cast<uintptr_t>(ici->lpVerb);
    const TVerb* verb = raw < 0x10000 ? VerbByOffset(static_cast<UINT>(raw)) : VerbByName(ici->lpVerb);
    if (!verb || FItems.empty()) return E_INVALIDARG;
    // The owner window and the no-UI flag are kept in members, which the helpers below read
    // instead of taking parameters.
    FOwner = ici->hwnd;
    FNoUi = (ici->fMask & CMIC_MASK_FLAG_NO_UI) != 0;
    switch (verb->Offset) {
      case kCmdOpen: return Open(QString());
      case kCmdOpenAs: return Open(QStringLiteral("openas"));
      case kCmdProperties: return Properties();
      case kCmdCut: return ToClipboard(true);
      case kCmdCopy: return ToClipboard(false);
      case kCmdPaste: return Paste();
      // With Shift held the items are removed without going to the Trash.
      case kCmdDelete: return Delete((ici->fMask & CMIC_MASK_SHIFT_DOWN) != 0);
      case kCmdRename: return Rename();
      case kCmdNewFolder: return NewFolder();
      case kCmdCopyAsPath: return CopyAsPath();
      default: return E_INVALIDARG;
    }
  }

  // idCmd is an offset here, not a menu id. A validate request only checks that the offset exists.
  // Both the narrow and the wide paths copy at most cchMax-1 characters and always terminate, so
  // cchMax 4 with "properties" gives "pro".
  HRESULT GetCommandString(UINT_PTR idCmd, UINT uType, UINT*, LPSTR pszName, UINT cchMax) override {
    const TVerb* v = VerbByOffset(static_cast<UINT>(idCmd));
    if (!v) return E_INVALIDARG;
    if (uType == GCS_VALIDATEA || uType == GCS_VALIDATEW) return S_OK;
    if (!pszName || cchMax == 0) return E_INVALIDARG;
    const char* text = (uType == GCS_HELPTEXTA || uType == GCS_HELPTEXTW) ? v->Help : v->Verb;
    if (uType == GCS_VERBW || uType == GCS_HELPTEXTW) {
      // For the wide types, pszName is a WCHAR buffer of cchMax units.
      auto* w = reinterpret_cast<WCHAR*>(pszName);
      UINT n = 0;
      // Verbs and help texts are ASCII, so widening each byte gives the right characters.
      for (; text[n] && n + 1 < cchMax; ++n) w[n] = static_cast<WCHAR>(text[n]);
      w[n] = 0;
    } else {
      std::strncpy(pszName, text, cchMax - 1);
      pszName[cchMax - 1] = 0;
    }
    return S_OK;
  }

  HRESULT HandleMenuMsg(UINT, WPARAM, LPARAM) override { return S_OK; }  // nothing is drawn by the owner

 private:
  struct TItem {
    PItemIDList Id = nullptr;
    ULONG Attributes = 0;
    QByteArray Path;
    const TControlPanelApplet* Applet = nullptr;
  };

  // False for an empty list, so file verbs never apply to nothing.
  bool AllHavePaths() const {
    for (const TItem& i : FItems)
      if (i.Path.isEmpty()) return false;
    return !FItems.empty();
  }
  // True for an empty list. Callers rule that case out beforehand.
  bool AllHave(ULONG bits) const {
    for (const TItem& i : FItems)
      if ((i.Attributes & bits) != bits) return false;
    return true;
  }
  QList<QByteArray> Paths() const {
    QList<QByteArray> paths;
    for (const TItem& i : FItems)
      if (!i.Path.isEmpty()) paths << i.Path;
    return paths;
  }
  QWidget* Owner() const { return WidgetOfHWnd(FOwner); }
  // Without UI, deletes ask for no confirmation, show no progress and report errors in no dialog.
  FILEOP_FLAGS UiFlags() const { return FNoUi ? FILEOP_FLAGS(FOF_NOCONFIRMATION | FOF_SILENT | FOF_NOERRORUI) : 0; }

  // Runs the shell on each item in turn, and one failed launch does not stop the others. An item
  // with neither a path nor an applet ends the call with E_FAIL, after the earlier items have
  // already been opened.
  HRESULT Open(const QString& verb) {
    bool all = true;
    for (const TItem& i : FItems) {
      SHELLEXECUTEINFOW info{};
      info.cbSize = sizeof(info);
      info.fMask = FNoUi ? SEE_MASK_FLAG_NO_UI : 0;
      info.hwnd = FOwner;
      info.nShow = SW_SHOWNORMAL;
      const std::u16string v = verb.toStdU16String();
      info.lpVerb = verb.isEmpty() ? nullptr : reinterpret_cast<LPCWSTR>(v.c_str());
      const std::u16string path = PathBytesToText(i.Path).toStdU16String();
      // Owns an applet's absolute list until ShellExecuteExW has used it, and frees it also on the
      // early return.
      std::unique_ptr<ITEMIDLIST, void (*)(PItemIDList)> absolute(nullptr, ILFree);
      if (!i.Path.isEmpty()) {
        info.lpFile = reinterpret_cast<LPCWSTR>(path.c_str());
      } else if (i.Applet) {
        absolute.reset(ShellPathToPidl(QByteArray("controlpanel:///") + i.Applet->Id));
        if (!absolute) return E_FAIL;
        info.fMask |= SEE_MASK_IDLIST;
        info.lpIDList = absolute.get();
      } else {
        return E_FAIL;
      }
      if (!ShellExecuteExW(&info)) all = false;
      // openas acts on the first item only.
      if (verb == QLatin1String("openas")) break;  // one chooser at a time
    }
    // Reports the last error code when any launch failed.
    return all ? S_OK : HRESULT_FROM_WIN32(GetLastError());
  }

  HRESULT Properties() {
    QStringList paths;
    for (const QByteArray& p : Paths()) paths << PathBytesToText(p);
    return ShellUi::ShowProperties(Owner(), paths) ? S_OK : E_FAIL;
  }

  // Puts the paths on the clipboard and, when the folder's own list can be found, an id-list array
  // of the children relative to it. If the folder's list cannot be found, only the paths go. cut
  // marks the files to be moved by the next paste.
  HRESULT ToClipboard(bool cut) {
    if (!AllHavePaths()) return E_FAIL;
    QByteArray ids;
    if (PItemIDList self = SelfList()) {
      std::vector<LPCITEMIDLIST> children;
      for (const TItem& i : FItems) children.push_back(i.Id);
      ids = ShellClipboard::MakeIdListArray(self, children);
      ILFree(self);
    }
    return ShellClipboard::SetFiles(Paths(), cut, ids) ? S_OK : E_FAIL;
  }

  HRESULT CopyAsPath() {
    QStringList quoted;
    // Each path goes in double quotes, one per line: /a b and /c become "/a b" and "/c" on two
    // lines.
    for (const QByteArray& p : Paths()) quoted << QLatin1Char('"') + PathBytesToText(p) + QLatin1Char('"');
    ShellClipboard::SetText(quoted.join(QLatin1Char('\n')));
    return S_OK;
  }

  HRESULT Paste() {
    if (FItems.size() != 1 || FItems[0].Path.isEmpty()) return E_FAIL;
    QList<QByteArray> sources;
    bool cut = false;
    if (!ShellClipboard::GetFiles(sources, cut)) return E_FAIL;
    const QByteArray target = FItems[0].Path;
    // Pasting into the folder the items came from makes copies beside them.
    bool sameFolder = false;
    for (const QByteArray& s : sources)
      if (s.left(s.lastIndexOf('/')) == target || (s.lastIndexOf('/') == 0 && target == "/")) sameFolder = true;
    // A cut pasted into its own folder succeeds without touching the files or the clipboard.
    if (cut && sameFolder) return S_OK;  // moving onto themselves: nothing to do
    const std::u16string from = PathList(sources);
    const std::u16string to = PathList({target});
    SHFILEOPSTRUCTW op{};
    op.hwnd = FOwner;
    op.wFunc = cut ? FO_MOVE : FO_COPY;
    op.pFrom = reinterpret_cast<LPCWSTR>(from.c_str());
    op.pTo = reinterpret_cast<LPCWSTR>(to.c_str());
    // Unattended, a taken name makes a new one: nothing is replaced without asking.
    op.fFlags = (FNoUi ? FILEOP_FLAGS(FOF_SILENT | FOF_NOERRORUI | FOF_RENAMEONCOLLISION) : 0) |
                (sameFolder ? FOF_RENAMEONCOLLISION : 0);
    // In the same folder, copies take new names even when UI is allowed, so a copy never offers to
    // replace its own source.
    const int r = SHFileOperationW(&op);
    if (r != 0) return HRESULT_FROM_WIN32(DWORD(r));
    // A user cancel returns ERROR_CANCELLED, and a cut clipboard is then kept.
    if (op.fAnyOperationsAborted) return HRESULT_FROM_WIN32(ERROR_CANCELLED);
    if (cut) ShellClipboard::Clear();  // the files are no longer where the clipboard says
    return S_OK;
  }

  HRESULT Delete(bool permanently) {
    if (!AllHavePaths()) return E_FAIL;
    const std::u16string from = PathList(Paths());
    SHFILEOPSTRUCTW op{};
    op.hwnd = FOwner;
    op.wFunc = FO_DELETE;
    op.pFrom = reinterpret_cast<LPCWSTR>(from.c_str());
    // FOF_ALLOWUNDO is what sends the items to the Trash, so permanent deletion leaves it out.
    op.fFlags = UiFlags() | (permanently ? 0 : FOF_ALLOWUNDO);
    const int r = SHFileOperationW(&op);
    if (r != 0) return HRESULT_FROM_WIN32(DWORD(r));
    return op.fAnyOperationsAborted ? HRESULT_FROM_WIN32(ERROR_CANCELLED) : S_OK;
  }

  HRESULT Rename() {
    // A caller that said it renames (CMF_CANRENAME) opens its own editor in place; others
    // are asked here, with a window only.
    if (FCallerRenames) return S_OK;
    // Renaming here needs a dialog and a single item. Without UI, or with several items, it fails.
    if (FItems.size() != 1 || FNoUi) return E_FAIL;
    const QString old = QFileInfo(PathBytesToText(FItems[0].Path)).fileName();
    bool ok = false;
    const QString name = QInputDialog::getText(Owner(), QStringLiteral("Rename"), QStringLiteral("New name:"),
                                               QLineEdit::Normal, old, &ok);
    // Both Cancel and an unchanged name return cancelled, and SetNameOf is not called.
    if (!ok || name == old) return HRESULT_FROM_WIN32(ERROR_CANCELLED);
    PItemIDList renamed = nullptr;
    const std::u16string text = name.toStdU16String();
    const HRESULT hr = FFolder->SetNameOf(FOwner, FItems[0].Id, reinterpret_cast<LPCWSTR>(text.c_str()), 0, &renamed);
    // The new id list is freed at once, so this menu's item keeps its old id and path.
    ILFree(renamed);
    return hr;
  }

  HRESULT NewFolder() {
    if (FItems.size() != 1 || FItems[0].Path.isEmpty()) return E_FAIL;
    // Tries "New Folder", then "New Folder (2)", and so on up to "(999)". mkdir itself settles
    // which name is free, so two callers never get the same folder. Any error other than EEXIST
    // stops the search.
    const QByteArray base = FItems[0].Path + (FItems[0].Path.endsWith('/') ? "" : "/") + "New Folder";
    for (int i = 1; i < 1000; ++i) {
      const QByteArray candidate = i == 1 ? base : base + " (" + QByteArray::number(i) + ")";
      if (mkdir(candidate.constData(), 0777) == 0) return S_OK;
      if (errno != EEXIST) return HRESULT_FROM_WIN32(Win32ErrorFromErrno(errno));
    }
    // Every name up to "(999)" was already taken.
    return HRESULT_FROM_WIN32(ERROR_ALREADY_EXISTS);
  }

  // The folder's own absolute list, for the item ID form on the clipboard.
  PItemIDList SelfList() const {
    QByteArray self;
    // Null on failure. The caller must ILFree a non-null result.
    if (FAILED(FFolder->PathOf(reinterpret_cast<LPCITEMIDLIST>("\0\0"), self))) return nullptr;
    return ShellPathToPidl(self);
  }

  // Keeps a reference to the folder for Rename and SelfList.
  ComPtr<TNsFolder> FFolder;
  std::vector<TItem> FItems;
  HWND FOwner = nullptr;
  bool FNoUi = false;
  bool FCallerRenames = false;
};

}  // namespace

// Fails on a null output pointer, a missing folder or array, or no children. Each child must be
// exactly one id followed by the terminator, so every item is a direct child. *ppv is cleared
// before any check.
HRESULT CreateShellContextMenu(TNsFolder* folder, UINT count, LPCITEMIDLIST* children, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (!folder || count == 0 || !children) return E_INVALIDARG;
  for (UINT k = 0; k < count; ++k)
    if (!children[k] || ILReadCb(children[k]) == 0 || ILReadCb(ILGetNext(children[k])) != 0) return E_INVALIDARG;
  auto menu = MakeCom<TShellContextMenu>(folder, count, children);
  return menu->QueryInterface(riid, ppv);
}
