// The item IDs of this system's namespace (docs/namespace.md gives the byte layout).
//
// Every ID is self-contained: it names its object relative to its parent folder only, so
// lists can be copied, stored in shortcut files and put on the clipboard as they are. IDs
// may come from outside the process, so every reader goes through ReadShellId, which
// checks one ID against its own `cb` and never looks past it.
#pragma once

#include <memory>
#include <string_view>

#include "platform/shell/ShellApi.h"

namespace ShellIds {

constexpr BYTE kSignature = 0x4F;
constexpr size_t kHeaderSize = 5;  // cb, signature, type, flags

enum TIdType : BYTE {
  itRoot = 1,        // a virtual folder under the desktop; flags hold which one
  itDrive = 2,       // a mounted file system; data is its mount point
  itFsEntry = 3,     // a file-system entry; data is its raw name
  itTrashEntry = 4,  // an entry of Trash/files; data is its stored name
  itApplet = 5,      // a Control Panel applet; data is its identifier
};

enum TRootKind : BYTE { rkComputer = 1, rkHome = 2, rkTrash = 3, rkControlPanel = 4 };
constexpr BYTE kRootCount = 4;

enum TEntryFlag : BYTE {
  efFolder = 0x01,
  efLink = 0x02,  // a symbolic link, or a file the desktop treats as a shortcut
};

struct TIdView {
  BYTE Type = 0;
  BYTE Flags = 0;
  std::string_view Data;

  bool IsFolder() const { return (Flags & efFolder) != 0; }
};

// Checks the first ID of `pidl` and describes it. False for the terminator and for any ID
// that is not of this system's format.
bool ReadShellId(LPCITEMIDLIST pidl, TIdView& view);
// The same, but only for an ID of the given type.
bool ReadShellId(LPCITEMIDLIST pidl, BYTE type, TIdView& view);

// New one-ID lists (nullptr only when memory runs out).
PItemIDList MakeShellId(BYTE type, BYTE flags, std::string_view data);
inline PItemIDList MakeRootId(TRootKind kind) { return MakeShellId(itRoot, kind, {}); }

// Whether a name may stand as one file-system component: not empty, not "." or "..", no
// "/" and no NUL, and no longer than the file system allows.
bool IsValidComponent(std::string_view name);
// Whether `path` is absolute and already in its lexical normal form ("/" or "/a/b").
bool IsNormalAbsolutePath(std::string_view path);

// Whether a non-folder entry counts as a shortcut by its name (.desktop, .lnk).
bool IsLinkFileName(std::string_view name);

}  // namespace ShellIds

struct TPidlFree {
  void operator()(ITEMIDLIST* p) const { ILFree(p); }
};
// Owner of a task-allocated item ID list.
using TPidlPtr = std::unique_ptr<ITEMIDLIST, TPidlFree>;
