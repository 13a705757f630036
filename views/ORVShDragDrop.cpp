/*
 * Implements the OLE side of dragging shell objects. TORVShellDataObject holds a list of ID lists:
 * the folder first, then each object relative to it. From these it builds, on first request and
 * then caches, a shell ID-list array and a CF_HDROP file list, which GetData copies into new
 * global memory. A four-slot format table ends at the first empty entry; QueryGetData, Count and
 * the enumerator all stop there. TORVShellDropSource ends the drag on Escape or when the left
 * button is released.
 */
#include "views/ORVShDragDrop.h"

#include <cstring>
#include <vector>

#include "platform/shell/ShellClipboard.h"
#include "platform/shell/ShellNamespace.h"
#include "platform/system/ClipboardFormats.h"

void ORVShDragDropInitialize() { ORVShellIDListFormat(); }

CLIPFORMAT ORVShellIDListFormat() {
  // The function-local static registers the format name once, on first call, and every later call
  // returns the same id; the name is widened to UTF-16 for the wide API.
  static const CLIPFORMAT format =
      CLIPFORMAT(RegisterClipboardFormatW(reinterpret_cast<LPCWSTR>(QString::fromLatin1(CFSTR_SHELLIDLIST).utf16())));
  return format;
}

namespace {

// Asks for content by global memory, with no target device and all pages (-1).
constexpr FORMATETC HGlobalFormat(CLIPFORMAT format) { return {format, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL}; }

}  // namespace

// ---- TORVShellDataObject ------------------------------------------------------------------

TORVShellDataObject::TORVShellDataObject(const TORVShellPIDLS* aPIDLS)
    : FFormats{HGlobalFormat(ORVShellIDListFormat()), HGlobalFormat(CF_HDROP), HGlobalFormat(CF_TEXT), {}} {
  if (aPIDLS)
    for (int32_t i = 0; i < aPIDLS->GetCount(); ++i) FPIDLS.Add(aPIDLS->GetItem(i));
}

// Built once; later calls return the cached bytes, so a change to FPIDLS after the first call
// would not show here.
const QByteArray& TORVShellDataObject::PIDLS_Buffer() {
  if (!FPIDLS_Built) {
    // The folder, then each object relative to it; a missing list counts as the empty one.
    std::vector<LPCITEMIDLIST> children;
    for (int32_t i = 1; i < FPIDLS.GetCount(); ++i) children.push_back(FPIDLS.GetItem(i));
    FPIDLS_Buffer = ShellClipboard::MakeIdListArray(FPIDLS.GetItem(0), children);
    FPIDLS_Built = true;
  }
  return FPIDLS_Buffer;
}

const QByteArray& TORVShellDataObject::Paths_Buffer() {
  if (!FPaths_Built) {
    // pFiles = sizeof(DROPFILES) places the list right after the header; fWide = FALSE marks
    // narrow characters.
    const DROPFILES header{sizeof(DROPFILES), 0, 0, FALSE, FALSE};
    FPaths_Buffer = QByteArray(reinterpret_cast<const char*>(&header), sizeof header);
    for (int32_t i = 1; i < FPIDLS.GetCount(); ++i) {
      PItemIDList full = ILCombine(FPIDLS.GetItem(0), FPIDLS.GetItem(i));
      // The path's own bytes: names that are not UTF-8 keep them.
      if (full) FPaths_Buffer += TextToPathBytes(PidlToPath(full));
      FreePidl(full);
      FPaths_Buffer += '\0';
    }
    // A second NUL ends the list: for objects "a" and "b" the bytes are the header, then
    // "a\0b\0\0".
    FPaths_Buffer += '\0';
    FPaths_Built = true;
  }
  return FPaths_Buffer;
}

HRESULT TORVShellDataObject::QueryGetData(const FORMATETC* formatetc) {
  if (!formatetc) return E_INVALIDARG;
  if (formatetc->dwAspect != DVASPECT_CONTENT) return DV_E_FORMATETC;
  HRESULT answer = DV_E_FORMATETC;
  for (const FORMATETC& f : FFormats) {
    // An empty cfFormat ends the table, so slots after it are never compared.
    if (f.cfFormat == 0) break;
    if (f.cfFormat != formatetc->cfFormat) continue;
    if (f.tymed & formatetc->tymed) return S_OK;
    // The format matched but not the medium; keep looking, since a later entry could match both.
    answer = DV_E_TYMED;
  }
  return answer;
}

HRESULT TORVShellDataObject::GetData(const FORMATETC* formatetcIn, STGMEDIUM* medium) {
  if (!medium) return E_INVALIDARG;
  if (HRESULT hr = QueryGetData(formatetcIn); hr != S_OK) return hr;
  *medium = {TYMED_HGLOBAL, nullptr, nullptr};
  const QByteArray* buffer = nullptr;
  if (formatetcIn->cfFormat == ORVShellIDListFormat()) buffer = &PIDLS_Buffer();
  else if (formatetcIn->cfFormat == CF_HDROP) buffer = &Paths_Buffer();
  if (buffer) {
    // A fresh copy on each call, so each caller gets its own block, which it then owns and frees.
    medium->hGlobal = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT | GMEM_DDESHARE, size_t(buffer->size()));
    if (medium->hGlobal) {
      std::memcpy(GlobalLock(medium->hGlobal), buffer->constData(), size_t(buffer->size()));
      GlobalUnlock(medium->hGlobal);
    }
  }
  return medium->hGlobal ? S_OK : E_OUTOFMEMORY;
}

HRESULT TORVShellDataObject::GetDataHere(const FORMATETC*, STGMEDIUM*) { return E_NOTIMPL; }

HRESULT TORVShellDataObject::GetCanonicalFormatEtc(const FORMATETC* formatetcIn, FORMATETC* formatetcOut) {
  if (!formatetcIn || !formatetcOut) return E_INVALIDARG;
  *formatetcOut = *formatetcIn;
  // Clearing the device keeps the one canonical form device-independent.
  formatetcOut->ptd = nullptr;
  return DATA_S_SAMEFORMATETC;
}

HRESULT TORVShellDataObject::SetData(const FORMATETC*, STGMEDIUM*, BOOL) { return E_NOTIMPL; }

HRESULT TORVShellDataObject::EnumFormatEtc(DWORD direction, IEnumFORMATETC** enumerator) {
  if (!enumerator) return E_INVALIDARG;
  *enumerator = nullptr;
  // Only formats for reading are listed; SetData accepts none.
  if (direction != DATADIR_GET) return E_NOTIMPL;
  *enumerator = new TORVShellEnumFormatEtc(FFormats);
  return S_OK;
}

HRESULT TORVShellDataObject::DAdvise(const FORMATETC*, DWORD, IAdviseSink*, DWORD*) {
  return OLE_E_ADVISENOTSUPPORTED;
}

HRESULT TORVShellDataObject::DUnadvise(DWORD) { return OLE_E_ADVISENOTSUPPORTED; }

HRESULT TORVShellDataObject::EnumDAdvise(IEnumSTATDATA** enumAdvise) {
  if (enumAdvise) *enumAdvise = nullptr;
  return OLE_E_ADVISENOTSUPPORTED;
}

// ---- TORVShellEnumFormatEtc ---------------------------------------------------------------

TORVShellEnumFormatEtc::TORVShellEnumFormatEtc(const FORMATETC* aFormats) {
  std::memcpy(FFormats, aFormats, sizeof FFormats);
}

int32_t TORVShellEnumFormatEtc::Count() const {
  int32_t n = 0;
  while (n < 4 && FFormats[n].cfFormat != 0) ++n;
  return n;
}

HRESULT TORVShellEnumFormatEtc::Next(ULONG celt, FORMATETC* elements, ULONG* pceltFetched) {
  ULONG copied = 0;
  if (elements)
    while (copied < celt && FCurrentIndex < Count()) elements[copied++] = FFormats[FCurrentIndex++];
  if (pceltFetched) *pceltFetched = copied;
  // S_FALSE only when nothing was copied, for example at the end or with a null array.
  return copied > 0 ? S_OK : S_FALSE;
}

HRESULT TORVShellEnumFormatEtc::Skip(ULONG celt) {
  // Widened to 64 bits so a huge celt cannot wrap. For example, at index 1 with 3 formats and celt
  // 5, next is 6, so the index is clamped to 3 and S_FALSE is returned.
  const int64_t next = int64_t(FCurrentIndex) + celt;
  if (next < Count()) {
    FCurrentIndex = int32_t(next);
    return S_OK;
  }
  FCurrentIndex = Count();
  return S_FALSE;
}

HRESULT TORVShellEnumFormatEtc::Reset() {
  FCurrentIndex = 0;
  return S_OK;
}

HRESULT TORVShellEnumFormatEtc::Clone(IEnumFORMATETC** enumerator) {
  if (!enumerator) return E_INVALIDARG;
  *enumerator = new TORVShellEnumFormatEtc(FFormats);
  return S_OK;
}

// ---- TORVShellDropSource ------------------------------------------------------------------

HRESULT TORVShellDropSource::QueryContinueDrag(BOOL escapePressed, DWORD keyState) {
  if (escapePressed) return DRAGDROP_S_CANCEL;
  // A drag continues while the left button is held; releasing it drops.
  return keyState & MK_LBUTTON ? S_OK : DRAGDROP_S_DROP;
}

HRESULT TORVShellDropSource::GiveFeedback(DWORD) { return DRAGDROP_S_USEDEFAULTCURSORS; }
