/*
 * Validates and builds the one-ID item lists of this namespace. ReadShellId reads the header
 * within the ID's own cb, then accepts the payload only if it fits its type: root kinds within the
 * known count, drive mount points as normal absolute paths, entry names as single components
 * carrying only the folder and link flags, applet identifiers of lowercase letters, digits and
 * hyphens. MakeShellId writes the same header and ends the list with a two-byte zero terminator.
 */
#include "platform/shell/ShellIds.h"

#include <climits>
#include <cstring>

namespace ShellIds {

namespace {

constexpr size_t kMaxName = NAME_MAX;
// One less than PATH_MAX, leaving room for the terminating NUL when the path is handed to the
// system.
constexpr size_t kMaxPath = PATH_MAX - 1;

bool HasNul(std::string_view s) { return std::memchr(s.data(), 0, s.size()) != nullptr; }

bool IsAppletId(std::string_view id) {
  if (id.empty() || id.size() > 64) return false;
  for (char c : id)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
  return true;
}

}  // namespace

bool IsValidComponent(std::string_view name) {
  if (name.empty() || name.size() > kMaxName || name == "." || name == "..") return false;
  return name.find('/') == std::string_view::npos && !HasNul(name);
}

bool IsNormalAbsolutePath(std::string_view path) {
  if (path.empty() || path[0] != '/' || path.size() > kMaxPath || HasNul(path)) return false;
  if (path.size() == 1) return true;
  if (path.back() == '/') return false;
  // Walks component by component: for "/a/b", pos starts at 1 and takes "a" up to the slash at 2,
  // then "b" up to the end, and stops once pos passes the size; an empty component from "//" fails
  // IsValidComponent.
  size_t pos = 1;
  while (pos <= path.size()) {
    size_t end = path.find('/', pos);
    if (end == std::string_view::npos) end = path.size();
    if (!IsValidComponent(path.substr(pos, end - pos))) return false;
    pos = end + 1;
  }
  return true;
}

bool IsLinkFileName(std::string_view name) {
  auto endsWith = [&](std::string_view suffix) {
    // Strictly longer than the suffix, so a name that is only ".lnk" does not count.
    return name.size() > suffix.size() && name.substr(name.size() - suffix.size()) == suffix;
  };
  return endsWith(".desktop") || endsWith(".lnk");
}

bool ReadShellId(LPCITEMIDLIST pidl, TIdView& view) {
  if (!pidl) return false;
  const auto* b = reinterpret_cast<const BYTE*>(pidl);
  const USHORT cb = ILReadCb(b);
  if (cb < kHeaderSize || b[2] != kSignature) return false;
  view.Type = b[3];
  view.Flags = b[4];
  view.Data = std::string_view(reinterpret_cast<const char*>(b + kHeaderSize), cb - kHeaderSize);
  switch (view.Type) {
    case itRoot: return view.Data.empty() && view.Flags >= 1 && view.Flags <= kRootCount;
    case itDrive: return view.Flags == 0 && IsNormalAbsolutePath(view.Data);
    case itFsEntry:
    case itTrashEntry: return (view.Flags & ~(efFolder | efLink)) == 0 && IsValidComponent(view.Data);
    case itApplet: return view.Flags == 0 && IsAppletId(view.Data);
    default: return false;
  }
}

bool ReadShellId(LPCITEMIDLIST pidl, BYTE type, TIdView& view) {
  return ReadShellId(pidl, view) && view.Type == type;
}

PItemIDList MakeShellId(BYTE type, BYTE flags, std::string_view data) {
  const size_t cb = kHeaderSize + data.size();
  // cb is stored in 16 bits; the allocation adds two bytes for the zero terminator that ends the
  // list.
  if (cb > 0xFFFF) return nullptr;
  auto* b = static_cast<BYTE*>(CoTaskMemAlloc(cb + 2));
  if (!b) return nullptr;
  ILWriteCb(b, static_cast<USHORT>(cb));
  b[2] = kSignature;
  b[3] = type;
  b[4] = flags;
  if (!data.empty()) std::memcpy(b + kHeaderSize, data.data(), data.size());
  b[cb] = 0;
  b[cb + 1] = 0;
  return reinterpret_cast<PItemIDList>(b);
}

}  // namespace ShellIds
