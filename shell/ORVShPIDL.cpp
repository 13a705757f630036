/*
 * Loads the shell library once and keeps its item-ID-list entry points, the desktop folder, the
 * desktop's own list and the shell allocator in one module state, which starts itself on first
 * use. The helpers use those entry points when present and otherwise fall back to the allocator or
 * to raw byte work. They compare, bind, parse, name, measure, walk, allocate, free and copy item
 * ID lists, and they convert STRRET results to text. TORVShellPIDLS is a growable array that keeps
 * its own copy of every list placed in it and frees them as it shrinks.
 */
#include "shell/ORVShPIDL.h"

#include "foundation/ORVClass.h"
#include "platform/system/Exceptions.h"
#include "platform/system/Modules.h"
#include "platform/runtime/Streams.h"

namespace {

// A single instance, reached through RawState; Started gates lazy start-up.
struct TShellState {
  bool Started = false;
  HMODULE Shell32 = nullptr;
  TShellFunctionTable Functions;
  ComPtr<IShellFolder> Desktop;
  PItemIDList DesktopList = nullptr;
  ComPtr<IMalloc> Malloc;

  // The order matters: the desktop list must go back through Malloc while Malloc is still held,
  // and the library is freed only after the table of its function pointers is cleared. Resetting
  // Started lets a later call start afresh.
  void Finalize() {
    Desktop.Reset();
    // The desktop list came from the allocator at start; it goes back with the module.
    if (DesktopList && Malloc) Malloc->Free(DesktopList);
    DesktopList = nullptr;
    Malloc.Reset();
    if (Shell32) FreeLibrary(Shell32);
    Shell32 = nullptr;
    Functions = TShellFunctionTable{};
    Started = false;
  }
};

// The module's state lives until ORVShPIDLFinalize or the end of the process. It is never
// destroyed by an exit handler, since the objects it refers to may be gone by then.
TShellState& RawState() {
  static auto* state = new TShellState;
  return *state;
}

// Every public accessor goes through here, so any of them may run the start-up and rethrow its
// failure on first use.
TShellState& State() {
  TShellState& s = RawState();
  if (!s.Started) ORVShPIDLInitialize();
  return s;
}

// MAKEINTRESOURCEA puts the ordinal in pointer form for GetProcAddress; a missing entry leaves the
// field nullptr.
template <class F>
void LoadEntry(HMODULE module, WORD ordinal, F& entry) {
  entry = reinterpret_cast<F>(GetProcAddress(module, MAKEINTRESOURCEA(ordinal)));
}

}  // namespace

// If the library fails to load, every entry point stays nullptr but start-up still continues, and
// the helpers then use their fallbacks.
void ORVShPIDLInitialize() {
  TShellState& s = RawState();
  if (s.Started) return;
  s.Shell32 = LoadLibraryW(QStringLiteral("shell32.dll"));
  if (s.Shell32) {
    TShellFunctionTable& f = s.Functions;
    LoadEntry(s.Shell32, 18, f.ILClone);
    LoadEntry(s.Shell32, 19, f.ILCloneFirst);
    LoadEntry(s.Shell32, 25, f.ILCombine);
    LoadEntry(s.Shell32, 153, f.ILGetNext);
    LoadEntry(s.Shell32, 16, f.ILFindLastID);
    LoadEntry(s.Shell32, 21, f.ILIsEqual);
    LoadEntry(s.Shell32, 17, f.ILRemoveLastID);
    LoadEntry(s.Shell32, 152, f.ILGetSize);
    LoadEntry(s.Shell32, 155, f.ILFree);
  }
  // OleCheck throws on a failed HRESULT; Started is then left false, so the next State call
  // retries the whole start-up.
  try {
    OleCheck(SHGetDesktopFolder(s.Desktop.Put()));
    OleCheck(SHGetSpecialFolderLocation(nullptr, CSIDL_DESKTOP, &s.DesktopList));
    OleCheck(SHGetMalloc(s.Malloc.Put()));
  } catch (...) {
    // The allocator is fetched last, so it may not exist yet; the list is freed directly and
    // nulled so that Finalize does not free it a second time.
    if (s.DesktopList) CoTaskMemFree(s.DesktopList);
    s.DesktopList = nullptr;
    s.Finalize();
    throw;
  }
  s.Started = true;
}

void ORVShPIDLFinalize() { RawState().Finalize(); }

const TShellFunctionTable& ShellFunctionTable() { return State().Functions; }

ComPtr<IShellFolder> DesktopFolder() { return State().Desktop; }

LPCITEMIDLIST DesktopPidl() { return State().DesktopList; }

IMalloc* ShellMalloc() { return State().Malloc.Get(); }

// Both nil counts as equal, and exactly one nil as unequal. Without ILIsEqual, the desktop's
// CompareIDs on column 0 is used, where a result of zero means equal.
bool PidlsEqual(LPCITEMIDLIST List1, LPCITEMIDLIST List2) {
  if (!List1 && !List2) return true;
  if (!List1 || !List2) return false;
  const TShellFunctionTable& f = ShellFunctionTable();
  if (f.ILIsEqual) return f.ILIsEqual(List1, List2) != FALSE;
  return DesktopFolder()->CompareIDs(0, List1, List2) == 0;
}

// A nil list and a failed bind both give the desktop, so the result is never null but a failure
// cannot be told apart from the desktop.
ComPtr<IShellFolder> GetPidlFolder(LPCITEMIDLIST AbsoluteList) {
  ComPtr<IShellFolder> desktop = DesktopFolder();
  if (!AbsoluteList) return desktop;
  ComPtr<IShellFolder> folder;
  desktop->BindToObject(AbsoluteList, nullptr, IID_IShellFolder, folder.PutVoid());
  return folder ? folder : desktop;
}

// The out value is reset first, so it is null whenever the result is false.
bool BindToFolder(IShellFolder* ParentFolder, LPCITEMIDLIST RelativeList, ComPtr<IShellFolder>& Folder) {
  Folder.Reset();
  if (!ParentFolder) return false;
  ParentFolder->BindToObject(RelativeList, nullptr, IID_IShellFolder, Folder.PutVoid());
  return static_cast<bool>(Folder);
}

// On the parent it tries, in order, a bind, a UI object and then a view object; only if all fail
// does it bind from the desktop. The result can still be null.
ComPtr<IShellDetails> GetShellDetails(IShellFolder* ParentFolder, LPCITEMIDLIST List, HWND OwnerWindow) {
  ComPtr<IShellDetails> details;
  if (ParentFolder) {
    if (FAILED(ParentFolder->BindToObject(List, nullptr, IID_IShellDetails, details.PutVoid()))) {
      if (FAILED(ParentFolder->GetUIObjectOf(OwnerWindow, 1, &List, IID_IShellDetails, nullptr, details.PutVoid())))
        ParentFolder->CreateViewObject(OwnerWindow, IID_IShellDetails, details.PutVoid());
    }
  }
  if (!details) DesktopFolder()->BindToObject(List, nullptr, IID_IShellDetails, details.PutVoid());
  return details;
}

// The eaten count starts at the full text length. A failed parse frees any partial list, and a
// success that yields no list still returns false.
bool TryParseDisplayName(const QString& Text, IShellFolder* Folder, PItemIDList& List) {
  List = nullptr;
  ComPtr<IShellFolder> folder = Folder ? ComPtr<IShellFolder>(Folder) : DesktopFolder();
  ULONG eaten = static_cast<ULONG>(Text.size());
  ULONG attributes = 0;
  const HRESULT hr = folder->ParseDisplayName(nullptr, nullptr, reinterpret_cast<LPCWSTR>(Text.utf16()), &eaten,
                                              &List, &attributes);
  if (FAILED(hr)) {
    FreePidl(List);
    List = nullptr;
    return false;
  }
  return List != nullptr;
}

PItemIDList PathToPidl(const QString& Path, IShellFolder* Folder) {
  PItemIDList list = nullptr;
  return TryParseDisplayName(Path, Folder, list) ? list : nullptr;
}

// The name is taken from the desktop folder, so the list must be absolute; the STRRET is freed
// after conversion.
QString PidlToParsingName(LPCITEMIDLIST AbsoluteList) {
  STRRET sr{};
  if (FAILED(DesktopFolder()->GetDisplayNameOf(AbsoluteList, SHGDN_FORPARSING, &sr))) return QString();
  QString text = StrRetToText(AbsoluteList, sr);
  FreeStrRet(sr);
  return text;
}

QString PidlToPath(LPCITEMIDLIST AbsoluteList) {
  // The platform's own path limit: a path is never cut short.
  std::vector<WCHAR> buffer(MAX_PATH + 1, 0);
  // Items with no file-system path give an empty string.
  if (!SHGetPathFromIDListW(AbsoluteList, buffer.data())) return QString();
  return QString::fromUtf16(buffer.data());
}

// Sums each ID's size plus 2 bytes for the zero terminator. For example, IDs of 20 and 14 bytes
// give 2+20+14=36. A nil list gives 0 and an empty list gives 2.
int32_t PidlSize(LPCITEMIDLIST List) {
  if (!List) return 0;
  int32_t size = 2;
  for (const BYTE* p = reinterpret_cast<const BYTE*>(List); ILReadCb(p) != 0; p += ILReadCb(p)) size += ILReadCb(p);
  return size;
}

// On the terminator, whose size is 0, it returns the same pointer, so callers must test for a zero
// size themselves.
LPCITEMIDLIST NextPidl(LPCITEMIDLIST List) {
  if (!List) return nullptr;
  return reinterpret_cast<LPCITEMIDLIST>(reinterpret_cast<const BYTE*>(List) + ILReadCb(List));
}

// Returns nil for a nil or empty list.
LPCITEMIDLIST LastPidl(LPCITEMIDLIST List) {
  LPCITEMIDLIST last = nullptr;
  for (LPCITEMIDLIST p = List; p && ILReadCb(p) != 0; p = NextPidl(p)) last = p;
  return last;
}

// Copies the bytes before the last ID. With IDs of 20 and 14 bytes, the last ID sits at offset 20,
// so 22 bytes are allocated and hold the first ID plus the terminator. A one-ID or nil list yields
// a 2-byte empty list.
PItemIDList CopyParentPidl(LPCITEMIDLIST List) {
  if (!ShellMalloc()) return nullptr;
  LPCITEMIDLIST last = LastPidl(List);
  const int32_t before =
      last ? static_cast<int32_t>(reinterpret_cast<const BYTE*>(last) - reinterpret_cast<const BYTE*>(List)) : 0;
  PItemIDList copy = AllocPidl(before + 2);
  if (copy && before > 0) std::memcpy(copy, List, static_cast<size_t>(before));
  // AllocPidl zero-fills, so the terminator is in place.
  return copy;
}

// A size of zero or less, or a missing allocator, gives nil.
PItemIDList AllocPidl(int32_t Size) {
  if (Size <= 0) return nullptr;
  IMalloc* malloc = ShellMalloc();
  if (!malloc) return nullptr;
  void* p = malloc->Alloc(static_cast<size_t>(Size));
  if (p) std::memset(p, 0, static_cast<size_t>(Size));
  return static_cast<PItemIDList>(p);
}

// ILFree is preferred; otherwise the list goes back to the shell allocator.
void FreePidl(PItemIDList List) {
  if (!List) return;
  const TShellFunctionTable& f = ShellFunctionTable();
  if (f.ILFree)
    f.ILFree(List);
  else if (IMalloc* malloc = ShellMalloc())
    malloc->Free(List);
}

// HighestIndex is inclusive, and each slot is nulled after freeing.
void FreePidlArray(PItemIDList* Array, int32_t HighestIndex) {
  if (!Array) return;
  for (int32_t i = 0; i <= HighestIndex; ++i) {
    FreePidl(Array[i]);
    Array[i] = nullptr;
  }
}

PItemIDList ClonePidlOrNil(LPCITEMIDLIST List) {
  if (!List) return nullptr;
  const TShellFunctionTable& f = ShellFunctionTable();
  if (f.ILClone) return f.ILClone(List);
  // Without the entry point, a copy of the bytes is the same thing.
  const int32_t size = PidlSize(List);
  PItemIDList copy = AllocPidl(size);
  if (copy) std::memcpy(copy, List, static_cast<size_t>(size));
  return copy;
}

// Writes the raw bytes including the terminator. Every real list is at least 2 bytes, so only nil
// fails the size test. A short write returns false.
bool SavePidlToStream(LPCITEMIDLIST List, TStream* Stream) {
  const int32_t size = PidlSize(List);
  if (size < 1 || !Stream) return false;
  return Stream->Write(List, size) == size;
}

// The list is passed in the path parameter, and SHGFI_PIDL is always added so the shell reads it
// as a list.
uintptr_t PidlFileInfo(LPCITEMIDLIST List, UINT Flags, SHFILEINFOW& Info, DWORD FileAttributes) {
  return SHGetFileInfoW(reinterpret_cast<LPCWSTR>(List), FileAttributes, &Info, 692, Flags | SHGFI_PIDL);
}

QString StrRetToText(LPCITEMIDLIST List, const STRRET& StrRet) {
  QString text;
  switch (StrRet.uType) {
    case STRRET_WSTR:
      if (StrRet.pOleStr) text = QString::fromUtf16(StrRet.pOleStr);
      break;
    case STRRET_OFFSET:
      if (List) {
        // The text lies inside the first ID. With cb 20 and offset 4, at most 15 bytes are read,
        // stopping earlier at a zero byte.
        const int cb = ILReadCb(List);
        // An offset at or past the end of the ID leaves nothing to read.
        const int length = cb - static_cast<int>(StrRet.uOffset) - 1;
        if (StrRet.uOffset < static_cast<UINT>(cb) && length > 0) {
          const char* start = reinterpret_cast<const char*>(List) + StrRet.uOffset;
          text = QString::fromUtf8(start, static_cast<qsizetype>(strnlen(start, static_cast<size_t>(length))));
        }
      }
      break;
    case STRRET_CSTR:
      // Bounded by the buffer's size, so an unterminated buffer is still read safely.
      text = QString::fromUtf8(StrRet.cStr, static_cast<qsizetype>(strnlen(StrRet.cStr, sizeof(StrRet.cStr))));
      break;
    default:
      break;
  }
  // Dates come with invisible direction marks that arrive as "?" after conversion.
  if (text.size() > 1 && text.at(0) == QLatin1Char('?') && text.at(1).unicode() >= '0' && text.at(1).unicode() <= '9')
    text.remove(QLatin1Char('?'));
  return text;
}

// Only the wide form owns memory; nulling it makes a second call harmless.
void FreeStrRet(STRRET& StrRet) {
  if (StrRet.uType == STRRET_WSTR && StrRet.pOleStr) {
    CoTaskMemFree(StrRet.pOleStr);
    StrRet.pOleStr = nullptr;
  }
}

PItemIDList RootFolderToPidl(const QString& Text) {
  // A path goes by path; ":" never occurs in a root folder's name either.
  if (Text.contains(QLatin1Char('/')) || Text.contains(QLatin1Char(':'))) return nullptr;
  // The index found is cast straight to TORVSystemFolder, so the root-name order must match that
  // enum; a negative index means no match.
  const int index = FindRootFolderName(Text);
  if (index < 0) return nullptr;
  return SystemFolderToPidl(static_cast<TORVSystemFolder>(index));
}

// Values outside the root range give nil; the caller frees a non-nil result.
PItemIDList SystemFolderToPidl(TORVSystemFolder Folder) {
  if (static_cast<int>(Folder) < 0 || static_cast<int>(Folder) >= ORVRootFolderCount) return nullptr;
  PItemIDList list = nullptr;
  if (FAILED(SHGetSpecialFolderLocation(nullptr, ORVSystemFolderIds[static_cast<size_t>(Folder)], &list))) {
    FreePidl(list);
    return nullptr;
  }
  return list;
}

// ---------------------------------------------------------------------------------------

TORVShellPIDLS::~TORVShellPIDLS() { SetCount(0); }

// Returns the stored list itself, or nil when out of range; the array keeps ownership.
PItemIDList TORVShellPIDLS::GetItem(int32_t Index) const {
  if (Index < 0 || Index >= FCount) return nullptr;
  return FItems[static_cast<size_t>(Index)];
}

// An out-of-range index is ignored. A nil aItem frees the slot and leaves it nil.
void TORVShellPIDLS::SetItem(int32_t Ind, LPCITEMIDLIST aItem) {
  if (Ind < 0 || Ind >= FCount) return;
  // Copy before freeing: the caller may pass the entry we hold.
  PItemIDList copy = ClonePidlOrNil(aItem);
  FreePidl(FItems[static_cast<size_t>(Ind)]);
  FItems[static_cast<size_t>(Ind)] = copy;
}

// A negative value is treated as 0. Shrinking frees the trailing lists, and growing adds nil
// slots, so FCount always equals FItems.size().
void TORVShellPIDLS::SetCount(int32_t Value) {
  if (Value < 0) Value = 0;
  while (FCount > Value) {
    FreePidl(FItems[static_cast<size_t>(FCount - 1)]);
    FItems.pop_back();
    --FCount;
  }
  if (Value > FCount) {
    FItems.resize(static_cast<size_t>(Value), nullptr);
    FCount = Value;
  }
}

// The array stores its own copy, so the caller keeps ownership of aItem; a nil aItem adds a nil
// entry.
void TORVShellPIDLS::Add(LPCITEMIDLIST aItem) {
  PItemIDList copy = ClonePidlOrNil(aItem);
  FItems.push_back(copy);
  ++FCount;
}
