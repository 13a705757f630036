// OLE drag and drop and data transfer on Qt: data objects, format enumerators, drop sources
// and drop targets, with global memory blocks for the data they hand out.
//
// Data leaves and enters the process as MIME data, so that other programs take part: a data
// object that offers CF_HDROP goes out as text/uri-list (one URI a line, CRLF), the
// x-special/gnome-copied-files and application/x-kde-cutselection forms and the paths as
// text, plus its "Shell IDList Array" under a private MIME type; MIME data from anywhere that
// names local files comes in as a data object offering CF_HDROP (and the item ID array when
// it carries one).
#pragma once

#include <functional>

#include <QByteArray>
#include <QList>

#include "platform/shell/ShellApi.h"

class QMimeData;
class QWidget;

// Global memory: a movable block is its own handle here (no lock counts, nothing moves).
using HGLOBAL = void*;
constexpr UINT GMEM_FIXED = 0x0000;
constexpr UINT GMEM_MOVEABLE = 0x0002;
constexpr UINT GMEM_ZEROINIT = 0x0040;
constexpr UINT GMEM_DDESHARE = 0x2000;
constexpr UINT GHND = GMEM_MOVEABLE | GMEM_ZEROINIT;
HGLOBAL GlobalAlloc(UINT flags, size_t bytes);
void* GlobalLock(HGLOBAL mem);
BOOL GlobalUnlock(HGLOBAL mem);
size_t GlobalSize(HGLOBAL mem);
HGLOBAL GlobalFree(HGLOBAL mem);  // nullptr on success

using CLIPFORMAT = uint16_t;
constexpr CLIPFORMAT CF_TEXT = 1;
constexpr CLIPFORMAT CF_HDROP = 15;
constexpr CLIPFORMAT CF_UNICODETEXT = 13;

constexpr DWORD DVASPECT_CONTENT = 1;
constexpr DWORD DVASPECT_THUMBNAIL = 2;
constexpr DWORD DVASPECT_ICON = 4;
constexpr DWORD DVASPECT_DOCPRINT = 8;

constexpr DWORD TYMED_NULL = 0;
constexpr DWORD TYMED_HGLOBAL = 1;
constexpr DWORD TYMED_FILE = 2;
constexpr DWORD TYMED_ISTREAM = 4;
constexpr DWORD TYMED_ISTORAGE = 8;

constexpr DWORD DATADIR_GET = 1;
constexpr DWORD DATADIR_SET = 2;

constexpr HRESULT DV_E_FORMATETC = static_cast<HRESULT>(0x80040064u);
constexpr HRESULT DV_E_TYMED = static_cast<HRESULT>(0x80040069u);
constexpr HRESULT OLE_E_ADVISENOTSUPPORTED = static_cast<HRESULT>(0x80040003u);
constexpr HRESULT DATA_S_SAMEFORMATETC = 0x00040130;
constexpr HRESULT DRAGDROP_S_DROP = 0x00040100;
constexpr HRESULT DRAGDROP_S_CANCEL = 0x00040101;
constexpr HRESULT DRAGDROP_S_USEDEFAULTCURSORS = 0x00040102;
constexpr HRESULT DRAGDROP_E_NOTREGISTERED = static_cast<HRESULT>(0x80040100u);
constexpr HRESULT DRAGDROP_E_ALREADYREGISTERED = static_cast<HRESULT>(0x80040101u);
constexpr HRESULT DRAGDROP_E_INVALIDHWND = static_cast<HRESULT>(0x80040102u);

constexpr DWORD DROPEFFECT_NONE = 0;
constexpr DWORD DROPEFFECT_COPY = 1;
constexpr DWORD DROPEFFECT_MOVE = 2;
constexpr DWORD DROPEFFECT_LINK = 4;

constexpr DWORD MK_LBUTTON = 0x0001;
constexpr DWORD MK_RBUTTON = 0x0002;
constexpr DWORD MK_SHIFT = 0x0004;
constexpr DWORD MK_CONTROL = 0x0008;
constexpr DWORD MK_MBUTTON = 0x0010;
constexpr DWORD MK_ALT = 0x0020;

struct DVTARGETDEVICE;

struct FORMATETC {
  CLIPFORMAT cfFormat;
  DVTARGETDEVICE* ptd;
  DWORD dwAspect;
  LONG lindex;
  DWORD tymed;
};

struct STGMEDIUM {
  DWORD tymed;
  HGLOBAL hGlobal;
  IUnknown* pUnkForRelease;
};
// Frees what a medium holds (the block, or the release object's reference) and empties it.
void ReleaseStgMedium(STGMEDIUM* medium);

// The platform's DROPFILES header; the names follow it.
#pragma pack(push, 1)
struct DROPFILES {
  DWORD pFiles;  // offset of the first name
  int32_t x;
  int32_t y;
  BOOL fNC;
  BOOL fWide;
};
#pragma pack(pop)
static_assert(sizeof(DROPFILES) == 20);

struct IEnumFORMATETC : IUnknown {
  using Base = IUnknown;
  ORV_DEFINE_IID(0x00000103, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46)
  virtual HRESULT Next(ULONG celt, FORMATETC* elements, ULONG* pceltFetched) = 0;
  virtual HRESULT Skip(ULONG celt) = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT Clone(IEnumFORMATETC** enumerator) = 0;
};
inline constexpr IID IID_IEnumFORMATETC = IEnumFORMATETC::iid;

struct IAdviseSink;
struct IEnumSTATDATA;

struct IDataObject : IUnknown {
  using Base = IUnknown;
  ORV_DEFINE_IID(0x0000010E, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46)
  virtual HRESULT GetData(const FORMATETC* formatetcIn, STGMEDIUM* medium) = 0;
  virtual HRESULT GetDataHere(const FORMATETC* formatetc, STGMEDIUM* medium) = 0;
  virtual HRESULT QueryGetData(const FORMATETC* formatetc) = 0;
  virtual HRESULT GetCanonicalFormatEtc(const FORMATETC* formatetcIn, FORMATETC* formatetcOut) = 0;
  virtual HRESULT SetData(const FORMATETC* formatetc, STGMEDIUM* medium, BOOL release) = 0;
  virtual HRESULT EnumFormatEtc(DWORD direction, IEnumFORMATETC** enumerator) = 0;
  virtual HRESULT DAdvise(const FORMATETC* formatetc, DWORD advf, IAdviseSink* sink, DWORD* connection) = 0;
  virtual HRESULT DUnadvise(DWORD connection) = 0;
  virtual HRESULT EnumDAdvise(IEnumSTATDATA** enumAdvise) = 0;
};
inline constexpr IID IID_IDataObject = IDataObject::iid;

struct IDropSource : IUnknown {
  using Base = IUnknown;
  ORV_DEFINE_IID(0x00000121, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46)
  virtual HRESULT QueryContinueDrag(BOOL escapePressed, DWORD keyState) = 0;
  virtual HRESULT GiveFeedback(DWORD effect) = 0;
};
inline constexpr IID IID_IDropSource = IDropSource::iid;

// The modal drag loop: the data object's files go out as MIME data (see above), from the
// widget under the mouse or `source` when given. S_OK with *effect set to what the target
// did (DROPEFFECT_NONE when it refused), DRAGDROP_S_CANCEL when the drag was cancelled, an
// error when the object offers nothing another program could read. The drag image, when
// set with SetDragImage, travels with the cursor.
HRESULT DoDragDrop(IDataObject* data, IDropSource* source, DWORD okEffects, DWORD* effect);
HRESULT DoDragDropFrom(QWidget* source, IDataObject* data, IDropSource* dropSource, DWORD okEffects, DWORD* effect);
// Lets a caller stand in for the user's hand in the drag loop (tests, automation): while
// set, DoDragDrop hands it the data object and the allowed effects instead of starting a
// drag, and answers what it answers, with the effect it sets.
using TDragLoopHook = std::function<HRESULT(IDataObject* data, DWORD okEffects, DWORD* effect)>;
void SetDragLoopHook(TDragLoopHook hook);
// The picture the next drag shows under the cursor (an empty one clears it), with the
// cursor's place in it.
class QPixmap;
void SetDragImage(const QPixmap& image, int hotX, int hotY);

// A window becomes a drop target: Qt's drag events over it reach `target` with a data object
// over the dragged MIME data, the key state and screen coordinates; the effect it answers
// becomes the drop action. The registration holds a reference until RevokeDragDrop or the
// window goes.
HRESULT RegisterDragDrop(HWND wnd, IDropTarget* target);
HRESULT RevokeDragDrop(HWND wnd);

namespace DragDrop {

// The format number of "Shell IDList Array" (registered on first use).
CLIPFORMAT ShellIdListFormat();

// Reads a CF_HDROP block (DROPFILES and its names, ANSI or wide) into paths. Every offset is
// checked against the size; names must be absolute. The empty names of objects with no path
// are skipped, and the names after them read. False for a block that is malformed or names
// no file.
bool ReadDropFiles(const QByteArray& block, QList<QByteArray>& paths);
// A CF_HDROP block of narrow (UTF-8) names.
QByteArray MakeDropFiles(const QList<QByteArray>& paths);

// The files a data object offers: its CF_HDROP, read as above. False when it offers none.
bool DataObjectFiles(IDataObject* data, QList<QByteArray>& paths);
// The bytes of one format in HGLOBAL form; empty when the object has none.
QByteArray DataObjectBytes(IDataObject* data, CLIPFORMAT format);

// MIME data for what a data object offers (its files in every interoperable form, its item
// ID array); nullptr when it offers no files. The caller owns it.
QMimeData* DataObjectToMime(IDataObject* data, bool cut);
// A data object over MIME data from anywhere: CF_HDROP for the local files it names (only
// those that exist), the item ID array when it carries one. Nil when it names no file.
// `cut` tells whether the source marked the files as cut.
ComPtr<IDataObject> MimeToDataObject(const QMimeData* mime, bool* cut = nullptr);

// Puts a data object on the clipboard (copy or cut) and reads it back.
HRESULT SetClipboard(IDataObject* data, bool cut);
ComPtr<IDataObject> GetClipboard(bool* cut = nullptr);

// The drop target of a file-system folder: it accepts data objects that offer files and
// copies or moves them into the folder with the shell's file operation (collisions ask;
// without a window system, or with `noUi`, nothing is overwritten and the copy takes a new
// name). Ctrl copies, Shift moves, otherwise a drop on the same file system moves and a
// drop from elsewhere copies, within the effects the source allows.
ComPtr<IDropTarget> CreateFolderDropTarget(const QByteArray& folderPath, HWND owner, bool noUi = false);

// The key state (MK_*) of the current mouse buttons and modifiers.
DWORD CurrentKeyState();

}  // namespace DragDrop
