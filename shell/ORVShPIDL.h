// Item ID lists: how the library holds, copies, compares, frees, parses and names them,
// and the process-wide shell objects every shell component relies on.
//
// Every list returned here is a new allocation that the receiver frees with FreePidl.
// Lists passed in are never taken over.
#pragma once

#include <QString>
#include <atomic>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "platform/shell/ShellApi.h"
#include "shell/ORVShUtils.h"

class TStream;

using PILClone = PItemIDList (*)(LPCITEMIDLIST);
using PILCloneFirst = PItemIDList (*)(LPCITEMIDLIST);
using PILCombine = PItemIDList (*)(LPCITEMIDLIST, LPCITEMIDLIST);
using PILGetNext = PItemIDList (*)(LPCITEMIDLIST);
using PILFindLastID = PItemIDList (*)(LPCITEMIDLIST);
using PILIsEqual = BOOL (*)(LPCITEMIDLIST, LPCITEMIDLIST);
using PILRemoveLastID = BOOL (*)(PItemIDList);
using PILGetSize = UINT (*)(LPCITEMIDLIST);
using PILFree = void (*)(PItemIDList);

// The shell library's list entry points, loaded by ordinal; an entry is nil when the
// library or the ordinal is missing.
struct TShellFunctionTable {
  PILClone ILClone = nullptr;              // 18
  PILCloneFirst ILCloneFirst = nullptr;    // 19
  PILCombine ILCombine = nullptr;          // 25
  PILGetNext ILGetNext = nullptr;          // 153
  PILFindLastID ILFindLastID = nullptr;    // 16
  PILIsEqual ILIsEqual = nullptr;          // 21
  PILRemoveLastID ILRemoveLastID = nullptr;  // 17
  PILGetSize ILGetSize = nullptr;          // 152
  PILFree ILFree = nullptr;                // 155
};

// Start and end of the module. Start runs by itself before the first use of anything
// below; a failing desktop folder, desktop list or allocator raises EOleSysError.
// Finalize then Initialize starts afresh (tests use it to hide entry points).
void ORVShPIDLInitialize();
void ORVShPIDLFinalize();

const TShellFunctionTable& ShellFunctionTable();
// The process-wide desktop folder (a new reference).
ComPtr<IShellFolder> DesktopFolder();
// The process-wide desktop list: compared against, never freed by its users.
LPCITEMIDLIST DesktopPidl();
// The shell allocator, nullptr before start or after the end.
IMalloc* ShellMalloc();

bool PidlsEqual(LPCITEMIDLIST List1, LPCITEMIDLIST List2);
ComPtr<IShellFolder> GetPidlFolder(LPCITEMIDLIST AbsoluteList);
bool BindToFolder(IShellFolder* ParentFolder, LPCITEMIDLIST RelativeList, ComPtr<IShellFolder>& Folder);
ComPtr<IShellDetails> GetShellDetails(IShellFolder* ParentFolder, LPCITEMIDLIST List, HWND OwnerWindow);
bool TryParseDisplayName(const QString& Text, IShellFolder* Folder, PItemIDList& List);
PItemIDList PathToPidl(const QString& Path, IShellFolder* Folder = nullptr);
QString PidlToParsingName(LPCITEMIDLIST AbsoluteList);
QString PidlToPath(LPCITEMIDLIST AbsoluteList);
int32_t PidlSize(LPCITEMIDLIST List);
LPCITEMIDLIST NextPidl(LPCITEMIDLIST List);
LPCITEMIDLIST LastPidl(LPCITEMIDLIST List);
PItemIDList CopyParentPidl(LPCITEMIDLIST List);
PItemIDList AllocPidl(int32_t Size);
void FreePidl(PItemIDList List);
void FreePidlArray(PItemIDList* Array, int32_t HighestIndex);
PItemIDList ClonePidlOrNil(LPCITEMIDLIST List);
bool SavePidlToStream(LPCITEMIDLIST List, TStream* Stream);
uintptr_t PidlFileInfo(LPCITEMIDLIST List, UINT Flags, SHFILEINFOW& Info, DWORD FileAttributes);
QString StrRetToText(LPCITEMIDLIST List, const STRRET& StrRet);
void FreeStrRet(STRRET& StrRet);
PItemIDList RootFolderToPidl(const QString& Text);
PItemIDList SystemFolderToPidl(TORVSystemFolder Folder);

// Owns a list inside a function, so that no early return or exception leaks it.
class TPidlOwner {
 public:
  TPidlOwner() = default;
  explicit TPidlOwner(PItemIDList List) : FList(List) {}
  TPidlOwner(const TPidlOwner&) = delete;
  TPidlOwner& operator=(const TPidlOwner&) = delete;
  TPidlOwner(TPidlOwner&& o) noexcept : FList(o.Release()) {}
  TPidlOwner& operator=(TPidlOwner&& o) noexcept {
    Reset(o.Release());
    return *this;
  }
  ~TPidlOwner() { FreePidl(FList); }
  PItemIDList Get() const { return FList; }
  PItemIDList Release() { return std::exchange(FList, nullptr); }
  void Reset(PItemIDList List = nullptr) {
    if (List != FList) FreePidl(std::exchange(FList, List));
  }
  PItemIDList* Put() {
    Reset();
    return &FList;
  }
  explicit operator bool() const { return FList != nullptr; }

 private:
  PItemIDList FList = nullptr;
};

// One list shared by many owners (the items of a folder share the folder's ID), held in
// one word; the last owner frees it. Copies share, and may be made and dropped on any
// thread.
class TSharedPidl {
 public:
  TSharedPidl() = default;
  // A shared copy of `List` (empty for null, or when there is no memory for it).
  static TSharedPidl Of(LPCITEMIDLIST List) {
    TSharedPidl shared;
    if (!List) return shared;
    const UINT size = ILGetSize(List);
    void* block = ::operator new(sizeof(TBlock) + size, std::nothrow);
    if (!block) return shared;
    shared.FBlock = new (block) TBlock{};
    std::memcpy(shared.FBlock + 1, List, size);
    return shared;
  }
  TSharedPidl(const TSharedPidl& o) noexcept : FBlock(o.FBlock) {
    if (FBlock) FBlock->Refs.fetch_add(1, std::memory_order_relaxed);
  }
  TSharedPidl(TSharedPidl&& o) noexcept : FBlock(std::exchange(o.FBlock, nullptr)) {}
  TSharedPidl& operator=(TSharedPidl o) noexcept {
    std::swap(FBlock, o.FBlock);
    return *this;
  }
  ~TSharedPidl() {
    if (FBlock && FBlock->Refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
      FBlock->~TBlock();
      ::operator delete(FBlock);
    }
  }
  LPCITEMIDLIST get() const { return FBlock ? reinterpret_cast<LPCITEMIDLIST>(FBlock + 1) : nullptr; }
  explicit operator bool() const { return FBlock != nullptr; }

 private:
  struct TBlock {
    std::atomic<uint32_t> Refs{1};
    uint32_t Unused = 0;  // keeps the list after it at 8 bytes
  };
  TBlock* FBlock = nullptr;
};

// An owning list of item ID lists: each entry is the collection's own copy.
class TORVShellPIDLS {
 public:
  TORVShellPIDLS() = default;
  TORVShellPIDLS(const TORVShellPIDLS&) = delete;
  TORVShellPIDLS& operator=(const TORVShellPIDLS&) = delete;
  ~TORVShellPIDLS();

  int32_t GetCount() const { return FCount; }
  void SetCount(int32_t Value);
  PItemIDList GetItem(int32_t Index) const;
  void SetItem(int32_t Ind, LPCITEMIDLIST aItem);
  // The entries themselves, shared, for platform calls that take an array of lists.
  PItemIDList* GetList() { return FItems.data(); }
  void Add(LPCITEMIDLIST aItem);

 private:
  std::vector<PItemIDList> FItems;
  int32_t FCount = 0;
};
