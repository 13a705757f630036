// OLE drag and drop and data transfer over Qt's drag and drop and clipboard.
#include "platform/shell/DragDrop.h"

#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QMimeData>
#include <QPixmap>
#include <QPointer>
#include <QWidget>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sys/stat.h>

#include "platform/shell/FileOperations.h"
#include "platform/shell/ShellClipboard.h"
#include "platform/shell/ShellNamespace.h"
#include "platform/system/ClipboardFormats.h"
#include "platform/system/Messages.h"

// ---- global memory -------------------------------------------------------------------------

namespace {

// A block starts with its size so that GlobalSize can answer.
struct TBlockHeader {
  // The byte count the caller asked for, without the header; GlobalSize returns it.
  size_t Size;
  size_t Pad;  // keeps the data 16-byte aligned
};

// A handle points just past its header, so stepping back one header reaches the start of the
// malloc'd block. This is only meaningful for handles from GlobalAlloc.
TBlockHeader* HeaderOf(HGLOBAL mem) { return static_cast<TBlockHeader*>(mem) - 1; }

}  // namespace

// Header and data come from one allocation, and the caller gets the pointer past the header. Only
// GMEM_ZEROINIT changes anything; the other flags are accepted and ignored. For example,
// GlobalAlloc(0, 10) mallocs sizeof(TBlockHeader) + 10 bytes and records Size = 10.
HGLOBAL GlobalAlloc(UINT flags, size_t bytes) {
  // Requests above 2^40 bytes are refused, so adding the header size cannot wrap around.
  if (bytes > (size_t(1) << 40)) return nullptr;
  auto* h = static_cast<TBlockHeader*>(flags & GMEM_ZEROINIT ? std::calloc(1, sizeof(TBlockHeader) + bytes)
                                                             : std::malloc(sizeof(TBlockHeader) + bytes));
  if (!h) return nullptr;
  h->Size = bytes;
  return h + 1;
}

// Blocks never move, so locking returns the handle itself, and unlocking only reports whether the
// handle is non-null.
void* GlobalLock(HGLOBAL mem) { return mem; }
BOOL GlobalUnlock(HGLOBAL mem) { return mem ? TRUE : FALSE; }
size_t GlobalSize(HGLOBAL mem) { return mem ? HeaderOf(mem)->Size : 0; }

// Always returns null, the Win32 sign of success; a null handle is accepted and ignored.
HGLOBAL GlobalFree(HGLOBAL mem) {
  if (mem) std::free(HeaderOf(mem));
  return nullptr;
}

// A medium with an owner is released through that owner; otherwise only an HGLOBAL block is freed,
// and other storage kinds are just cleared. The medium is zeroed afterwards, so a second call does
// nothing.
void ReleaseStgMedium(STGMEDIUM* medium) {
  if (!medium) return;
  if (medium->pUnkForRelease) medium->pUnkForRelease->Release();
  else if (medium->tymed == TYMED_HGLOBAL) GlobalFree(medium->hGlobal);
  *medium = {};
}

namespace DragDrop {

namespace {

constexpr char kKdeCut[] = "application/x-kde-cutselection";
constexpr char kGnome[] = "x-special/gnome-copied-files";

// Describes content aspect, every index (-1), no target device, and an HGLOBAL medium: the only
// kind of request this file makes or answers.
FORMATETC HGlobalFormat(CLIPFORMAT format) { return {format, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL}; }

// A data object over what came in as MIME data: the files it names and its item ID array.
class TMimeDataObject final : public TComObject<IDataObject> {
 public:
  // `drop` holds a DROPFILES block; `ids` holds a Shell IDList Array and may be empty, in which
  // case that format is not offered.
  TMimeDataObject(QByteArray drop, QByteArray ids) : FDrop(std::move(drop)), FIds(std::move(ids)) {}

  // The request is checked by QueryGetData, then the chosen bytes are copied into a fresh block.
  // pUnkForRelease stays null, so the receiver frees that block through ReleaseStgMedium. The
  // medium is zeroed first, so every failure leaves it empty.
  HRESULT GetData(const FORMATETC* in, STGMEDIUM* medium) override {
    if (!medium) return E_POINTER;
    *medium = {};
    if (HRESULT hr = QueryGetData(in); hr != S_OK) return hr;
    // QueryGetData let through only CF_HDROP or the ID list format, so anything that is not
    // CF_HDROP is the ID list.
    const QByteArray& bytes = in->cfFormat == CF_HDROP ? FDrop : FIds;
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT | GMEM_DDESHARE, size_t(bytes.size()));
    if (!block) return E_OUTOFMEMORY;
    std::memcpy(GlobalLock(block), bytes.constData(), size_t(bytes.size()));
    GlobalUnlock(block);
    medium->tymed = TYMED_HGLOBAL;
    medium->hGlobal = block;
    return S_OK;
  }
  HRESULT GetDataHere(const FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
  // CF_HDROP is always offered, and the ID list only when bytes are held. The tymed is a mask, so
  // a request naming several media succeeds if HGLOBAL is among them.
  HRESULT QueryGetData(const FORMATETC* f) override {
    if (!f) return E_POINTER;
    if (f->dwAspect != DVASPECT_CONTENT) return DV_E_FORMATETC;
    const bool offered = f->cfFormat == CF_HDROP || (f->cfFormat == ShellIdListFormat() && !FIds.isEmpty());
    if (!offered) return DV_E_FORMATETC;
    return f->tymed & TYMED_HGLOBAL ? S_OK : DV_E_TYMED;
  }
  // Every format is reported as its own canonical form, with the target device cleared.
  HRESULT GetCanonicalFormatEtc(const FORMATETC* in, FORMATETC* out) override {
    if (!in || !out) return E_POINTER;
    *out = *in;
    out->ptd = nullptr;
    return DATA_S_SAMEFORMATETC;
  }
  HRESULT SetData(const FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
  // There is no enumeration, so a consumer must probe formats with QueryGetData or GetData.
  HRESULT EnumFormatEtc(DWORD, IEnumFORMATETC** e) override {
    if (e) *e = nullptr;
    return E_NOTIMPL;
  }
  HRESULT DAdvise(const FORMATETC*, DWORD, IAdviseSink*, DWORD*) override { return OLE_E_ADVISENOTSUPPORTED; }
  HRESULT DUnadvise(DWORD) override { return OLE_E_ADVISENOTSUPPORTED; }
  HRESULT EnumDAdvise(IEnumSTATDATA** e) override {
    if (e) *e = nullptr;
    return OLE_E_ADVISENOTSUPPORTED;
  }

 private:
  QByteArray FDrop;
  QByteArray FIds;
};

// Reads four bytes in host order from any alignment. The caller must ensure `at + 4 <= d.size()`.
uint32_t Read32(const QByteArray& d, qsizetype at) {
  uint32_t v;
  std::memcpy(&v, d.constData() + at, 4);
  return v;
}

// Only the copy, move and link bits carry over; any other DROPEFFECT bit is dropped.
Qt::DropActions ToActions(DWORD effects) {
  Qt::DropActions a;
  if (effects & DROPEFFECT_COPY) a |= Qt::CopyAction;
  if (effects & DROPEFFECT_MOVE) a |= Qt::MoveAction;
  if (effects & DROPEFFECT_LINK) a |= Qt::LinkAction;
  return a;
}

DWORD FromActions(Qt::DropActions a) {
  DWORD e = 0;
  if (a & Qt::CopyAction) e |= DROPEFFECT_COPY;
  if (a & Qt::MoveAction) e |= DROPEFFECT_MOVE;
  if (a & Qt::LinkAction) e |= DROPEFFECT_LINK;
  return e;
}

// Reduces a mask to one action, preferring move, then copy, then link. For example, COPY|MOVE
// gives MoveAction and COPY|LINK gives CopyAction.
Qt::DropAction OneAction(DWORD effect) {
  if (effect & DROPEFFECT_MOVE) return Qt::MoveAction;
  if (effect & DROPEFFECT_COPY) return Qt::CopyAction;
  if (effect & DROPEFFECT_LINK) return Qt::LinkAction;
  return Qt::IgnoreAction;
}

// Translates Qt's button and modifier state into the MK_ mask that IDropTarget methods receive.
DWORD KeyState(Qt::MouseButtons buttons, Qt::KeyboardModifiers mods) {
  DWORD k = 0;
  if (buttons & Qt::LeftButton) k |= MK_LBUTTON;
  if (buttons & Qt::RightButton) k |= MK_RBUTTON;
  if (buttons & Qt::MiddleButton) k |= MK_MBUTTON;
  if (mods & Qt::ShiftModifier) k |= MK_SHIFT;
  if (mods & Qt::ControlModifier) k |= MK_CONTROL;
  if (mods & Qt::AltModifier) k |= MK_ALT;
  return k;
}

// Holds the image for the next drag until SetDragImage replaces it; DoDragDropFrom clears it after
// each drag.
QPixmap& DragImage() {
  static QPixmap image;
  return image;
}
QPoint& DragHotSpot() {
  static QPoint hot;
  return hot;
}

// Bridges Qt's drag events over one widget to a registered drop target.
class TDropBridge final : public QObject {
 public:
  // The bridge is a child of the widget, so it is destroyed with it; FTarget keeps a reference on
  // the target until then or until revoked.
  TDropBridge(QWidget* widget, IDropTarget* target) : QObject(widget), FTarget(target) {}
  ComPtr<IDropTarget> FTarget;

 protected:
  // Turns Qt's four drag events into IDropTarget calls and consumes them; all other events pass
  // through to the widget.
  bool eventFilter(QObject*, QEvent* event) override {
    switch (event->type()) {
      case QEvent::DragEnter: {
        auto* e = static_cast<QDragEnterEvent*>(event);
        // The data object is built once at enter and reused by DragMove and Drop. It is null when
        // the MIME data names no existing files, and then every event is refused without reaching
        // the target.
        FData = MimeToDataObject(e->mimeData());
        // The effect goes in as the set Qt permits, and the target narrows it in place.
        DWORD effect = FromActions(e->possibleActions());
        const QPoint p = ScreenPoint(e->position().toPoint());
        if (!FData) effect = DROPEFFECT_NONE;
        else if (FAILED(FTarget->DragEnter(FData.Get(), KeyState(e->buttons(), e->modifiers()), p.x(), p.y(), &effect)))
          effect = DROPEFFECT_NONE;
        Answer(e, effect);
        return true;
      }
      case QEvent::DragMove: {
        auto* e = static_cast<QDragMoveEvent*>(event);
        DWORD effect = FromActions(e->possibleActions());
        const QPoint p = ScreenPoint(e->position().toPoint());
        if (!FData || FAILED(FTarget->DragOver(KeyState(e->buttons(), e->modifiers()), p.x(), p.y(), &effect)))
          effect = DROPEFFECT_NONE;
        Answer(e, effect);
        return true;
      }
      case QEvent::DragLeave:
        // DragLeave is passed on only after a DragEnter that had data, so the target sees balanced
        // enter and leave calls.
        if (FData) FTarget->DragLeave();
        FData = nullptr;
        return true;
      case QEvent::Drop: {
        auto* e = static_cast<QDropEvent*>(event);
        DWORD effect = FromActions(e->possibleActions());
        const QPoint p = ScreenPoint(e->position().toPoint());
        // Moving the data out leaves FData empty after a drop. A drop with no enter on record
        // builds its data object from the event.
        ComPtr<IDataObject> data = std::move(FData);
        if (!data) data = MimeToDataObject(e->mimeData());
        ComPtr<IDropTarget> keep = FTarget;  // the drop may revoke the registration
        if (!data || FAILED(keep->Drop(data.Get(), KeyState(e->buttons(), e->modifiers()), p.x(), p.y(), &effect)))
          effect = DROPEFFECT_NONE;
        Answer(e, effect);
        return true;
      }
      default:
        return false;
    }
  }

 private:
  // IDropTarget expects screen coordinates, while Qt gives positions local to the widget.
  QPoint ScreenPoint(QPoint local) const {
    auto* w = qobject_cast<QWidget*>(parent());
    return w ? w->mapToGlobal(local) : local;
  }
  // The target's answer is intersected with what Qt still allows and reduced to one action. For
  // example, a target answering COPY|MOVE against a source allowing only copy yields CopyAction;
  // an empty intersection ignores the event.
  static void Answer(QDropEvent* e, DWORD effect) {
    const Qt::DropAction action = OneAction(effect & FromActions(e->possibleActions()));
    if (action == Qt::IgnoreAction) {
      e->ignore();
      return;
    }
    e->setDropAction(action);
    e->accept();
  }
  ComPtr<IDataObject> FData;
};

// Registrations keyed by widget. The QPointer turns null once its bridge is destroyed along with
// the widget, which lets RegisterDragDrop tell stale entries from live ones.
std::map<QWidget*, QPointer<TDropBridge>>& Bridges() {
  static std::map<QWidget*, QPointer<TDropBridge>> bridges;
  return bridges;
}

// The drop target of a file-system folder.
class TFolderDropTarget final : public TComObject<IDropTarget> {
 public:
  // `folder` is absolute with no trailing slash except for "/"; CreateFolderDropTarget arranges
  // this. `owner` is passed to the file operation as its window.
  TFolderDropTarget(QByteArray folder, HWND owner, bool noUi) : FFolder(std::move(folder)), FOwner(owner), FNoUi(noUi) {}

  // The dragged paths are cached in FPaths so DragOver can run Choose without reading the data
  // object again.
  HRESULT DragEnter(IDataObject* data, DWORD keyState, int32_t, int32_t, DWORD* effect) override {
    if (!effect) return E_INVALIDARG;
    FPaths.clear();
    FAllowed = *effect;
    if (!data || !DataObjectFiles(data, FPaths)) FPaths.clear();
    *effect = Choose(keyState, FAllowed);
    return S_OK;
  }
  HRESULT DragOver(DWORD keyState, int32_t, int32_t, DWORD* effect) override {
    if (!effect) return E_INVALIDARG;
    FAllowed = *effect;
    *effect = Choose(keyState, FAllowed);
    return S_OK;
  }
  HRESULT DragLeave() override {
    FPaths.clear();
    return S_OK;
  }
  // Paths are read afresh from `data` rather than from FPaths, so a drop works without a prior
  // DragEnter. It fails with E_FAIL when the data names no files.
  HRESULT Drop(IDataObject* data, DWORD keyState, int32_t, int32_t, DWORD* effect) override {
    if (!effect) return E_INVALIDARG;
    QList<QByteArray> paths;
    if (!data || !DataObjectFiles(data, paths)) {
      *effect = DROPEFFECT_NONE;
      return E_FAIL;
    }
    // Choose reads FPaths, so the paths are placed there only for the call.
    FPaths = paths;
    const DWORD chosen = Choose(keyState, *effect);
    FPaths.clear();
    *effect = chosen;
    if (chosen == DROPEFFECT_NONE) return S_OK;
    // Files dropped onto the folder they are in stay where they are.
    QList<QByteArray> sources;
    // For example, moving /a/x and /b/y onto /a keeps only /b/y. If nothing is left, the effect is
    // none and nothing runs.
    for (const QByteArray& p : paths)
      if (chosen != DROPEFFECT_MOVE || ParentOf(p) != FFolder) sources << p;
    if (sources.isEmpty()) {
      *effect = DROPEFFECT_NONE;
      return S_OK;
    }
    const std::u16string from = FileOperations::MakePathList(sources);
    const std::u16string to = FileOperations::MakePathList({FFolder});
    SHFILEOPSTRUCTW op{};
    op.hwnd = FOwner;
    op.wFunc = chosen == DROPEFFECT_MOVE ? FO_MOVE : FO_COPY;
    op.pFrom = reinterpret_cast<LPCWSTR>(from.c_str());
    op.pTo = reinterpret_cast<LPCWSTR>(to.c_str());
    // A copy onto its own folder takes a new name; without a window nothing is overwritten.
    bool intoOwnFolder = false;
    for (const QByteArray& s : sources) intoOwnFolder = intoOwnFolder || ParentOf(s) == FFolder;
    // Only copies can still come from the folder itself, since such moves were filtered out above.
    // Without UI, collisions rename silently and no error dialog is shown.
    op.fFlags = (intoOwnFolder ? FOF_RENAMEONCOLLISION : 0) |
                (NoUi() ? FILEOP_FLAGS(FOF_SILENT | FOF_NOERRORUI | FOF_RENAMEONCOLLISION) : 0);
    // A nonzero result becomes an HRESULT and clears the effect, so the source does not delete
    // anything after a failed move.
    const int r = SHFileOperationW(&op);
    if (r != 0) {
      *effect = DROPEFFECT_NONE;
      return HRESULT_FROM_WIN32(DWORD(r));
    }
    return S_OK;
  }

 private:
  // Also treated as having no UI when there is no QApplication, since no dialogs can be shown
  // then.
  bool NoUi() const { return FNoUi || !qobject_cast<QApplication*>(QCoreApplication::instance()); }

  // For example, "/home/a/f" gives "/home/a", while "/f" and a name without a slash give "/".
  static QByteArray ParentOf(const QByteArray& p) {
    const qsizetype slash = p.lastIndexOf('/');
    return slash <= 0 ? QByteArray("/") : p.left(slash);
  }

  // What a drop would do: nothing for what offers no files, for a folder dropped into itself
  // or below itself; Ctrl copies, Shift moves, Ctrl+Shift links; otherwise a move within one
  // file system and a copy across.
  DWORD Choose(DWORD keyState, DWORD allowed) const {
    if (FPaths.isEmpty()) return DROPEFFECT_NONE;
    // Refuses dragging the folder onto itself or onto a descendant of itself. With folder
    // /home/a/sub, dragging /home/a matches because "/home/a/sub/" starts with "/home/a/".
    // Dragging /home/ab does not match, because "/home/ab/" is not a prefix.
    const QByteArray folderSlash = FFolder.endsWith('/') ? FFolder : FFolder + '/';
    for (const QByteArray& p : FPaths)
      if (p == FFolder || folderSlash.startsWith(p.endsWith('/') ? p : p + '/')) return DROPEFFECT_NONE;
    DWORD wanted;
    if ((keyState & MK_CONTROL) && (keyState & MK_SHIFT)) wanted = DROPEFFECT_LINK;
    else if (keyState & MK_CONTROL) wanted = DROPEFFECT_COPY;
    else if (keyState & MK_SHIFT) wanted = DROPEFFECT_MOVE;
    else wanted = SameDevice() ? DROPEFFECT_MOVE : DROPEFFECT_COPY;
    if (wanted == DROPEFFECT_LINK) wanted = DROPEFFECT_COPY;  // links are not made by a drop here
    // When the wanted effect is not allowed, copy is tried before move.
    if (allowed & wanted) return wanted;
    if (allowed & DROPEFFECT_COPY) return DROPEFFECT_COPY;
    if (allowed & DROPEFFECT_MOVE) return DROPEFFECT_MOVE;
    return DROPEFFECT_NONE;
  }

  // The folder is compared with stat, which follows links, and each source with lstat, which looks
  // at the link itself. Any failure counts as a different device, so the default becomes a copy.
  bool SameDevice() const {
    struct stat target{};
    if (stat(FFolder.constData(), &target) != 0) return false;
    for (const QByteArray& p : FPaths) {
      struct stat s{};
      if (lstat(p.constData(), &s) != 0 || s.st_dev != target.st_dev) return false;
    }
    return true;
  }

  QByteArray FFolder;
  HWND FOwner;
  bool FNoUi;
  DWORD FAllowed = 0;
  QList<QByteArray> FPaths;
};

}  // namespace

// The format is registered once and cached in a static.
CLIPFORMAT ShellIdListFormat() {
  static const CLIPFORMAT format = CLIPFORMAT(RegisterClipboardFormatW(u"Shell IDList Array"));
  return format;
}

// Offset 0 of DROPFILES gives where the names start, and offset 16 is the fWide flag. The result
// is true only when at least one absolute name was read and an empty name appeared.
bool ReadDropFiles(const QByteArray& block, QList<QByteArray>& paths) {
  paths.clear();
  if (block.size() < qsizetype(sizeof(DROPFILES))) return false;
  const uint32_t first = Read32(block, 0);
  const bool wide = Read32(block, 16) != 0;
  // The name offset must lie past the header and inside the block.
  if (first < sizeof(DROPFILES) || first >= uint32_t(block.size())) return false;
  // The names run to the end of the block: an object with no path of its own (the Trash,
  // Computer) is an empty name among them, and the files after it are read too. After an
  // empty name, what does not read as a name is what lies behind the end mark.
  qsizetype at = first;
  bool afterEmpty = false;
  while (at < block.size()) {
    QByteArray name;
    if (wide) {
      std::u16string text;
      bool ended = false;
      // A trailing odd byte is never read; that name then counts as unterminated.
      for (; at + 2 <= block.size(); at += 2) {
        char16_t c;
        std::memcpy(&c, block.constData() + at, 2);
        if (c == 0) {
          ended = true;
          break;
        }
        text += c;
      }
      if (!ended) {
        if (afterEmpty) break;
        return false;
      }
      at += 2;
      name = TextToPathBytes(QString::fromStdU16String(text));
    } else {
      const qsizetype end = block.indexOf('\0', at);
      if (end < 0) {
        if (afterEmpty) break;
        return false;
      }
      name = block.mid(at, end - at);
      at = end + 1;
    }
    if (name.isEmpty()) {
      afterEmpty = true;
      continue;
    }
    // Before any empty name, a relative name is an error. After one, it is taken as trailing bytes
    // and reading stops. For example, "/a\0\0xyz\0" yields [/a] and returns true.
    if (!name.startsWith('/')) {
      if (afterEmpty) break;
      return false;
    }
    paths << name;
  }
  // The end mark: the block ends with an empty name.
  return afterEmpty && !paths.isEmpty();
}

// Writes narrow names at an offset equal to the header size, each terminated by NUL, plus one more
// NUL as the end mark. For example, ["/a","/b"] becomes the header followed by "/a\0/b\0\0", which
// ReadDropFiles reads back.
QByteArray MakeDropFiles(const QList<QByteArray>& paths) {
  DROPFILES header{sizeof(DROPFILES), 0, 0, FALSE, FALSE};
  QByteArray out(reinterpret_cast<const char*>(&header), sizeof header);
  for (const QByteArray& p : paths) {
    out += p;
    out += '\0';
  }
  out += '\0';
  return out;
}

// Copies the whole block, GlobalSize bytes long, and releases the medium. The result is empty when
// the format is missing or the medium is not HGLOBAL.
QByteArray DataObjectBytes(IDataObject* data, CLIPFORMAT format) {
  if (!data) return QByteArray();
  const FORMATETC f = HGlobalFormat(format);
  STGMEDIUM medium{};
  if (data->GetData(&f, &medium) != S_OK) return QByteArray();
  QByteArray bytes;
  if (medium.tymed == TYMED_HGLOBAL && medium.hGlobal) {
    const void* p = GlobalLock(medium.hGlobal);
    bytes = QByteArray(static_cast<const char*>(p), qsizetype(GlobalSize(medium.hGlobal)));
    GlobalUnlock(medium.hGlobal);
  }
  ReleaseStgMedium(&medium);
  return bytes;
}

bool DataObjectFiles(IDataObject* data, QList<QByteArray>& paths) {
  paths.clear();
  return ReadDropFiles(DataObjectBytes(data, CF_HDROP), paths);
}

// Returns a new QMimeData that the caller hands to the clipboard or a QDrag, or null when no files
// are named. The ID list bytes are passed along as they are, possibly empty.
QMimeData* DataObjectToMime(IDataObject* data, bool cut) {
  QList<QByteArray> paths;
  if (!DataObjectFiles(data, paths)) return nullptr;
  QList<QByteArray> named;
  for (const QByteArray& p : paths)
    if (!p.isEmpty()) named << p;
  if (named.isEmpty()) return nullptr;
  return ShellClipboard::MakeFileData(named, cut, DataObjectBytes(data, ShellIdListFormat()));
}

// Keeps only the paths that exist, checked with lstat so dangling links count, and returns null
// when none remain. `cut` is set only on success.
ComPtr<IDataObject> MimeToDataObject(const QMimeData* mime, bool* cut) {
  if (cut) *cut = false;
  QList<QByteArray> paths;
  bool isCut = false;
  if (!ShellClipboard::ReadFileData(mime, paths, isCut)) return nullptr;
  QList<QByteArray> existing;
  for (const QByteArray& p : paths) {
    struct stat s{};
    if (lstat(p.constData(), &s) == 0) existing << p;
  }
  if (existing.isEmpty()) return nullptr;
  if (cut) *cut = isCut;
  QByteArray ids = mime->data(QLatin1String(ShellIDListMimeType));
  // An item ID array that does not read, or names other files than the list, is left out.
  PItemIDList parent = nullptr;
  std::vector<PItemIDList> children;
  if (!ids.isEmpty() && ShellClipboard::ReadIdListArray(ids, parent, children)) {
    // The parsed lists are used only for this check and freed at once. The ID bytes survive only
    // when the number of children equals the number of paths that still exist.
    if (children.size() != size_t(existing.size())) ids.clear();
    ILFree(parent);
    for (PItemIDList c : children) ILFree(c);
  } else {
    ids.clear();
  }
  // Attach takes over the object's initial reference.
  return ComPtr<IDataObject>::Attach(new TMimeDataObject(MakeDropFiles(existing), ids));
}

// A GUI application is required. The clipboard takes ownership of the MIME data.
HRESULT SetClipboard(IDataObject* data, bool cut) {
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return E_FAIL;
  QMimeData* mime = DataObjectToMime(data, cut);
  if (!mime) return DV_E_FORMATETC;
  QGuiApplication::clipboard()->setMimeData(mime);
  return S_OK;
}

ComPtr<IDataObject> GetClipboard(bool* cut) {
  if (cut) *cut = false;
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return nullptr;
  return MimeToDataObject(QGuiApplication::clipboard()->mimeData(), cut);
}

// Relative paths are refused. Trailing slashes are trimmed but "/" is kept; for example,
// "/home/a//" becomes "/home/a".
ComPtr<IDropTarget> CreateFolderDropTarget(const QByteArray& folderPath, HWND owner, bool noUi) {
  if (!folderPath.startsWith('/')) return nullptr;
  QByteArray folder = folderPath;
  while (folder.size() > 1 && folder.endsWith('/')) folder.chop(1);
  return ComPtr<IDropTarget>::Attach(new TFolderDropTarget(folder, owner, noUi));
}

// Returns the live button and modifier state, or 0 without a GUI application.
DWORD CurrentKeyState() {
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return 0;
  return KeyState(QGuiApplication::mouseButtons(), QGuiApplication::queryKeyboardModifiers());
}

}  // namespace DragDrop

using namespace DragDrop;

namespace {
TDragLoopHook& DragLoopHook() {
  static TDragLoopHook hook;
  return hook;
}
}  // namespace

// An empty hook makes DoDragDropFrom use Qt's drag again.
void SetDragLoopHook(TDragLoopHook hook) { DragLoopHook() = std::move(hook); }

// Applies only to the next drag, which clears it when done.
void SetDragImage(const QPixmap& image, int hotX, int hotY) {
  DragImage() = image;
  DragHotSpot() = QPoint(hotX, hotY);
}

// Returns DRAGDROP_S_DROP with one effect bit, or DRAGDROP_S_CANCEL with DROPEFFECT_NONE. An
// installed hook takes over the whole drag.
HRESULT DoDragDropFrom(QWidget* sourceWidget, IDataObject* data, IDropSource* dropSource, DWORD okEffects,
                       DWORD* effect) {
  if (!data || !dropSource || !effect) return E_INVALIDARG;
  *effect = DROPEFFECT_NONE;
  if (DragLoopHook()) {
    // Calling through the static while the hook reassigns it would destroy the function object
    // that is still running.
    const TDragLoopHook hook = DragLoopHook();  // the hook may replace itself
    ComPtr<IDataObject> keepData(data);
    const HRESULT answer = hook(data, okEffects, effect);
    SetDragImage(QPixmap(), 0, 0);
    return answer;
  }
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return E_FAIL;
  QMimeData* mime = DataObjectToMime(data, false);
  if (!mime) return DV_E_FORMATETC;
  // The drag's owner is the source widget, else the widget under the cursor, else the active
  // window, else the application object.
  QObject* owner = sourceWidget ? static_cast<QObject*>(sourceWidget) : QApplication::widgetAt(QCursor::pos());
  if (!owner) owner = QApplication::activeWindow();
  if (!owner) owner = QCoreApplication::instance();
  ComPtr<IDataObject> keepData(data);
  ComPtr<IDropSource> keepSource(dropSource);
  auto* drag = new QDrag(owner);  // the drag deletes itself after exec
  drag->setMimeData(mime);
  if (!DragImage().isNull()) {
    drag->setPixmap(DragImage());
    drag->setHotSpot(DragHotSpot());
  }
  // Only the copy, move and link bits count. With none of them, the drag is cancelled before any
  // exec.
  const DWORD allowed = okEffects & (DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK);
  if (allowed == 0) {
    delete drag;
    return DRAGDROP_S_CANCEL;
  }
  const Qt::DropActions actions = ToActions(allowed);
  // Move is the default when allowed; otherwise it is the first of copy and link that is allowed.
  const Qt::DropAction done = drag->exec(actions, OneAction(allowed & DROPEFFECT_MOVE ? DROPEFFECT_MOVE : allowed));
  SetDragImage(QPixmap(), 0, 0);
  if (done == Qt::IgnoreAction) return DRAGDROP_S_CANCEL;
  *effect = FromActions(done);
  return DRAGDROP_S_DROP;
}

HRESULT DoDragDrop(IDataObject* data, IDropSource* source, DWORD okEffects, DWORD* effect) {
  return DoDragDropFrom(nullptr, data, source, okEffects, effect);
}

// One bridge per widget. An entry whose bridge has already been destroyed is replaced, not
// reported as registered.
HRESULT RegisterDragDrop(HWND wnd, IDropTarget* target) {
  QWidget* widget = WidgetOfHWnd(wnd);
  if (!widget) return DRAGDROP_E_INVALIDHWND;
  if (!target) return E_INVALIDARG;
  auto& bridges = Bridges();
  if (auto it = bridges.find(widget); it != bridges.end()) {
    if (it->second) return DRAGDROP_E_ALREADYREGISTERED;
    bridges.erase(it);
  }
  auto* bridge = new TDropBridge(widget, target);
  widget->installEventFilter(bridge);
  // Qt delivers drag events only to widgets that accept drops.
  widget->setAcceptDrops(true);
  bridges[widget] = bridge;
  return S_OK;
}

// The bridge is deleted later because revoking can happen inside its own eventFilter during Drop,
// which holds its own reference for that reason. Clearing FTarget releases the target at once.
HRESULT RevokeDragDrop(HWND wnd) {
  QWidget* widget = WidgetOfHWnd(wnd);
  if (!widget) return DRAGDROP_E_INVALIDHWND;
  auto& bridges = Bridges();
  auto it = bridges.find(widget);
  if (it == bridges.end()) return DRAGDROP_E_NOTREGISTERED;
  QPointer<TDropBridge> bridge = it->second;
  bridges.erase(it);
  if (!bridge) return DRAGDROP_E_NOTREGISTERED;
  widget->removeEventFilter(bridge);
  widget->setAcceptDrops(false);
  bridge->deleteLater();
  bridge->FTarget = nullptr;
  return S_OK;
}
