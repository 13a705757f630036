// The item ID list functions of the shell library and its table of entry points.
#include <cstdlib>

#include "platform/system/Modules.h"
#include "platform/shell/ShellApi.h"
#include "platform/shell/ShellDialogs.h"

namespace {

const BYTE* Bytes(LPCITEMIDLIST p) { return reinterpret_cast<const BYTE*>(p); }

// Byte size of the IDs before the terminator.
size_t IdsSize(LPCITEMIDLIST pidl) {
  // Walks the counts with no bound, so the list must end in a zero count. Example: IDs of 6 and 4
  // bytes give 10.
  size_t n = 0;
  for (const BYTE* p = Bytes(pidl);; ) {
    const USHORT cb = ILReadCb(p);
    if (cb == 0) return n;
    n += cb;
    p += cb;
  }
}

// Allocates the IDs plus two bytes and writes the zero terminator at the end, so callers only copy
// IDs into the first idsSize bytes. Returns nullptr when the task allocator fails.
PItemIDList AllocList(size_t idsSize) {
  auto* p = static_cast<BYTE*>(CoTaskMemAlloc(idsSize + 2));
  if (!p) return nullptr;
  p[idsSize] = 0;
  p[idsSize + 1] = 0;
  return reinterpret_cast<PItemIDList>(p);
}

}  // namespace

UINT ILGetSize(LPCITEMIDLIST pidl) {
  if (!pidl) return 0;
  // Adds the two terminator bytes, so IDs of 6 and 4 bytes give 12. An empty list gives 2, and
  // nullptr gives 0.
  return static_cast<UINT>(IdsSize(pidl) + 2);
}

PItemIDList ILClone(LPCITEMIDLIST pidl) {
  if (!pidl) return nullptr;
  const size_t n = IdsSize(pidl);
  PItemIDList r = AllocList(n);
  // Only the IDs are copied; the terminator is already in place from AllocList.
  if (r) std::memcpy(r, pidl, n);
  return r;
}

PItemIDList ILCloneFirst(LPCITEMIDLIST pidl) {
  if (!pidl) return nullptr;
  // The first ID's count is its whole size. On an empty list it is 0, and the result holds only a
  // terminator.
  const size_t n = ILReadCb(pidl);
  PItemIDList r = AllocList(n);
  if (r) std::memcpy(r, pidl, n);
  return r;
}

PItemIDList ILCombine(LPCITEMIDLIST pidl1, LPCITEMIDLIST pidl2) {
  // A missing side makes the result a copy of the other side; with both missing there is nothing
  // to copy.
  if (!pidl1 && !pidl2) return nullptr;
  if (!pidl1) return ILClone(pidl2);
  if (!pidl2) return ILClone(pidl1);
  const size_t n1 = IdsSize(pidl1);
  const size_t n2 = IdsSize(pidl2);
  PItemIDList r = AllocList(n1 + n2);
  if (!r) return nullptr;
  std::memcpy(r, pidl1, n1);
  // pidl2's IDs land where pidl1's terminator stood. Example: 10 and 6 bytes of IDs make an
  // 18-byte list, terminator included.
  std::memcpy(reinterpret_cast<BYTE*>(r) + n1, pidl2, n2);
  return r;
}

PItemIDList ILGetNext(LPCITEMIDLIST pidl) {
  if (!pidl) return nullptr;
  const USHORT cb = ILReadCb(pidl);
  // At the terminator there is no next ID. Otherwise the result may itself be the terminator, when
  // this was the last ID.
  if (cb == 0) return nullptr;
  return reinterpret_cast<PItemIDList>(const_cast<BYTE*>(Bytes(pidl)) + cb);
}

PItemIDList ILFindLastID(LPCITEMIDLIST pidl) {
  if (!pidl) return nullptr;
  const BYTE* last = Bytes(pidl);
  // `last` trails `p` by one ID, so it stops at the final ID. An empty list returns `pidl` itself,
  // its terminator.
  for (const BYTE* p = last; ILReadCb(p) != 0; p += ILReadCb(p)) last = p;
  return reinterpret_cast<PItemIDList>(const_cast<BYTE*>(last));
}

BOOL ILRemoveLastID(PItemIDList pidl) {
  if (!pidl || ILReadCb(pidl) == 0) return FALSE;
  // A zero count written over the last ID turns it into the terminator. The allocation keeps its
  // size, so the list stays valid for ILFree.
  ILWriteCb(ILFindLastID(pidl), 0);
  return TRUE;
}

BOOL ILIsEqual(LPCITEMIDLIST pidl1, LPCITEMIDLIST pidl2) {
  // Two null lists count as equal; one null and one list do not.
  if (!pidl1 || !pidl2) return pidl1 == pidl2 ? TRUE : FALSE;
  const size_t n1 = IdsSize(pidl1);
  // Identical bytes need no folder; this also skips creating the desktop folder for the common
  // case.
  if (n1 == IdsSize(pidl2) && std::memcmp(pidl1, pidl2, n1) == 0) return TRUE;
  // Different bytes may still name the same object (a folder reached through another
  // parent, a name that differs in kind only): the desktop folder decides.
  ComPtr<IShellFolder> desktop;
  if (FAILED(SHGetDesktopFolder(desktop.Put()))) return FALSE;
  // Column 0 is asked for. ShellCompareOrder reads the low 16 bits as a signed short, and zero
  // means the same object.
  const HRESULT hr = desktop->CompareIDs(0, pidl1, pidl2);
  return SUCCEEDED(hr) && ShellCompareOrder(hr) == 0 ? TRUE : FALSE;
}

void ILFree(PItemIDList pidl) { CoTaskMemFree(pidl); }

HRESULT SHGetMalloc(IMalloc** ppMalloc) { return CoGetMalloc(1, ppMalloc); }

void RegisterBuiltinPlatformModules() {
  // Casts each entry point to FARPROC so that functions of different signatures fit one table.
  auto proc = [](auto f) { return reinterpret_cast<FARPROC>(f); };
  // The list functions' ordinals are those given beside their declarations in ShellApi.h.
  RegisterPlatformModule(QStringLiteral("shell32.dll"),
                         {
                             {16, "ILFindLastID", proc(&ILFindLastID)},
                             {17, "ILRemoveLastID", proc(&ILRemoveLastID)},
                             {18, "ILClone", proc(&ILClone)},
                             {19, "ILCloneFirst", proc(&ILCloneFirst)},
                             {21, "ILIsEqual", proc(&ILIsEqual)},
                             {25, "ILCombine", proc(&ILCombine)},
                             {152, "ILGetSize", proc(&ILGetSize)},
                             {153, "ILGetNext", proc(&ILGetNext)},
                             {155, "ILFree", proc(&ILFree)},
                             {2, "SHChangeNotifyRegister", proc(&SHChangeNotifyRegister)},
                             {4, "SHChangeNotifyDeregister", proc(&SHChangeNotifyDeregister)},
                             {644, "SHChangeNotification_Lock", proc(&SHChangeNotification_Lock)},
                             {645, "SHChangeNotification_Unlock", proc(&SHChangeNotification_Unlock)},
                             {0, "SHChangeNotify", proc(&SHChangeNotify)},
                             {0, "SHGetDesktopFolder", proc(&SHGetDesktopFolder)},
                             {0, "SHGetMalloc", proc(&SHGetMalloc)},
                             {0, "SHGetSpecialFolderLocation", proc(&SHGetSpecialFolderLocation)},
                             {0, "SHGetPathFromIDListW", proc(&SHGetPathFromIDListW)},
                             {0, "ShellAboutW", proc(&ShellAboutW)},
                             {0, "SHFormatDrive", proc(&SHFormatDrive)},
                             {0, "SHBrowseForFolderW", proc(&SHBrowseForFolderW)},
                             {0, "ExtractIconExW", proc(&ExtractIconExW)},
                             {59, "RestartDialog", proc(&RestartDialog)},
                             {61, "RunFileDlg", proc(&RunFileDlg)},
                             {62, "PickIconDlg", proc(&PickIconDlg)},
                             {90, "SHFindFiles", proc(&SHFindFiles)},
                             {178, "SHObjectProperties", proc(&SHObjectProperties)},
                         });
}
