// File information for the views: display names and attributes through the namespace.
#include <QString>

#include "platform/ShellApi.h"

namespace {

// Takes the text out of a STRRET. A wide string is freed and its pointer cleared, so a second call
// does not free it again. An inline string is read up to its first zero or the buffer's end. Any
// other form yields empty text.
QString TakeStrRet(STRRET& sr) {
  QString text;
  if (sr.uType == STRRET_WSTR && sr.pOleStr) {
    text = QString::fromUtf16(sr.pOleStr);
    CoTaskMemFree(sr.pOleStr);
    sr.pOleStr = nullptr;
  } else if (sr.uType == STRRET_CSTR) {
    text = QString::fromUtf8(sr.cStr, static_cast<qsizetype>(strnlen(sr.cStr, sizeof(sr.cStr))));
  }
  return text;
}

}  // namespace

// Binds to the folder that holds the last item of an absolute ID list. The outputs are cleared
// first, so callers see null on every failure.
HRESULT SHBindToParent(LPCITEMIDLIST pidl, REFIID riid, void** ppv, LPCITEMIDLIST* ppidlLast) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (ppidlLast) *ppidlLast = nullptr;
  if (!pidl) return E_INVALIDARG;
  ComPtr<IShellFolder> desktop;
  HRESULT hr = SHGetDesktopFolder(desktop.Put());
  if (FAILED(hr)) return hr;
  LPCITEMIDLIST last = ILFindLastID(pidl);
  // An empty list or a single-item list has the desktop as its parent.
  if (ILReadCb(pidl) == 0 || last == pidl) {
    // The desktop itself, or one of its children.
    hr = desktop->QueryInterface(riid, ppv);
  } else {
    // The clone is stripped of its last ID and bound from the desktop, then freed whichever way
    // the bind ends.
    PItemIDList parent = ILClone(pidl);
    if (!parent) return E_OUTOFMEMORY;
    ILRemoveLastID(parent);
    hr = desktop->BindToObject(parent, nullptr, riid, ppv);
    ILFree(parent);
  }
  // The last ID points into the caller's list, not into a copy, so it is valid only as long as
  // that list.
  if (SUCCEEDED(hr) && ppidlLast) *ppidlLast = last;
  return hr;
}

// With SHGFI_PIDL the path argument is an ID list; without it the call returns 0. It returns 1
// when every requested part succeeded.
uintptr_t SHGetFileInfoW(LPCWSTR path, DWORD, SHFILEINFOW* info, UINT cbFileInfo, UINT flags) {
  if (!info || cbFileInfo < sizeof(SHFILEINFOW) || !(flags & SHGFI_PIDL) || !path) return 0;
  auto pidl = reinterpret_cast<LPCITEMIDLIST>(path);
  ComPtr<IShellFolder> parent;
  LPCITEMIDLIST last = nullptr;
  if (FAILED(SHBindToParent(pidl, IID_IShellFolder, parent.PutVoid(), &last))) return 0;
  if (flags & SHGFI_DISPLAYNAME) {
    STRRET sr{};
    if (FAILED(parent->GetDisplayNameOf(last, SHGDN_NORMAL, &sr))) return 0;
    // At most 259 units are copied, leaving room for the terminator in the 260-unit buffer.
    const QString name = TakeStrRet(sr).left(259);
    std::memcpy(info->szDisplayName, name.utf16(), name.size() * sizeof(WCHAR));
    info->szDisplayName[name.size()] = 0;
  }
  if (flags & SHGFI_ATTRIBUTES) {
    // The caller's mask is used with SHGFI_ATTR_SPECIFIED; otherwise every attribute except
    // SFGAO_VALIDATE is asked for.
    ULONG attrs = (flags & SHGFI_ATTR_SPECIFIED) ? info->dwAttributes : 0xFFFFFFFFu & ~SFGAO_VALIDATE;
    if (FAILED(parent->GetAttributesOf(1, &last, &attrs))) return 0;
    info->dwAttributes = attrs;
  }
  return 1;
}
