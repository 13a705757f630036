/*
 * Builds the shell namespace on top of the file system. The desktop root lists Computer, Home,
 * Trash and Control Panel, then the desktop directory's entries. Computer lists one drive per
 * entry of ShellMounts::CurrentDrives, and beneath it sit ordinary file-system folders, the home
 * trash and a fixed table of settings applets. Every object is named by a list of IDs, each
 * carrying a type, kind flags and its name, mount point or applet id. The TNsFolder entry points
 * walk such a list by binding its first ID to a child folder through BindChild and recursing on
 * the rest, so each subclass only answers for its direct children (ChildAttributes,
 * ChildDisplayName, ChildPath, ChildColumn and the like). ParseText turns text back into IDs, and
 * the disk is consulted only for the bits asked for, with a time-bounded worker on mounts that may
 * hang.
 */
#include "platform/shell/ShellFolders.h"

#include "platform/shell/DragDrop.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <stdio.h>
#include <unistd.h>

#include <QCollator>
#include <QDateTime>
#include <QList>
#include <algorithm>
#include <atomic>
#include <climits>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/shell/ContextMenu.h"
#include "platform/shell/ShellMounts.h"
#include "platform/shell/ShellNamespace.h"
#include "platform/shell/ShellReader.h"
#include "platform/shell/ShellText.h"
#include "platform/system/Halves.h"
#include "platform/system/XdgDirs.h"

using namespace ShellIds;
using ShellText::ibEscape;
using ShellText::ibReplace;
using ShellText::SetStrRet;
using ShellText::SetStrRetName;
using ShellColumns::TColumnKind;
using ShellColumns::TColumnValue;

namespace {

// ---------------------------------------------------------------------------------------
// Small helpers.

std::string_view View(const QByteArray& b) { return std::string_view(b.constData(), size_t(b.size())); }

// The slash is added only when dir lacks one: "/" and "etc" give "/etc", "/usr" and "lib" give
// "/usr/lib".
QByteArray JoinPath(const QByteArray& dir, std::string_view name) {
  QByteArray p;
  p.reserve(dir.size() + qsizetype(name.size()) + 1);
  p = dir;
  if (!p.endsWith('/')) p.append('/');
  p.append(name.data(), qsizetype(name.size()));
  return p;
}

// Maps an errno value to its Win32 error and wraps that as an HRESULT.
HRESULT HrFromErrno(int err) { return HRESULT_FROM_WIN32(Win32ErrorFromErrno(err)); }
const HRESULT kNotFound = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);

// Reduces a comparison to -1, 0 or 1, so an order computed by subtraction passes on only its sign.
int Sign(int v) { return v < 0 ? -1 : v > 0 ? 1 : 0; }

// A lookup's errno as the parse result: anything that does not exist is "not found".
HRESULT ParseErrno(int err) { return err == ENOENT || err == ENOTDIR ? kNotFound : HrFromErrno(err); }

// Deleter that lets TDirPtr close the stream on every return path.
struct TDirClose {
  void operator()(DIR* d) const { closedir(d); }
};
using TDirPtr = std::unique_ptr<DIR, TDirClose>;

// Follows links, so a link to a folder counts as a folder; a broken link or failed lookup counts
// as not a folder.
bool StatIsDir(int dirfd, const char* name) {
  struct stat st{};
  return fstatat(dirfd, name, &st, 0) == 0 && S_ISDIR(st.st_mode);
}

// The kind of one directory entry. The type from readdir decides without a stat; only
// links (whose target decides whether they are folders) and file systems that give no
// type need one.
BYTE EntryFlags(int dirfd, const dirent* e) {
  // Plain folders are known from d_type alone. A link costs one stat of its target, and an entry
  // of unknown type costs an lstat plus, for a link, a stat. Every other type, and an entry that
  // vanished, is a non-folder (0).
  switch (e->d_type) {
    case DT_DIR: return efFolder;
    case DT_LNK: return BYTE(efLink | (StatIsDir(dirfd, e->d_name) ? efFolder : 0));
    case DT_UNKNOWN: {
      struct stat st{};
      if (fstatat(dirfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) return 0;
      if (S_ISLNK(st.st_mode)) return BYTE(efLink | (StatIsDir(dirfd, e->d_name) ? efFolder : 0));
      return S_ISDIR(st.st_mode) ? efFolder : 0;
    }
    default: return 0;
  }
}

// The kind of a named object, for IDs made from a parsed text.
HRESULT PathFlags(const QByteArray& path, BYTE& flags, std::string_view name) {
  struct stat st{};
  // lstat looks at the name itself; a missing entry, or a component above it that is not a folder,
  // gives kNotFound through ParseErrno.
  if (lstat(path.constData(), &st) != 0) return ParseErrno(errno);
  flags = 0;
  if (S_ISLNK(st.st_mode)) {
    flags = efLink;
    struct stat target{};
    // A link gains efFolder when its target is a folder; a broken link stays just a link.
    if (stat(path.constData(), &target) == 0 && S_ISDIR(target.st_mode)) flags |= efFolder;
  } else if (S_ISDIR(st.st_mode)) {
    flags = efFolder;
  }
  // A non-folder whose name IsLinkFileName accepts is marked as a link too, as TDirEnum does for
  // listed entries.
  if (!(flags & efFolder) && IsLinkFileName(name)) flags |= efLink;
  return S_OK;
}

// Names starting with a dot are hidden; an empty name is not.
bool IsHiddenName(std::string_view name) { return !name.empty() && name[0] == '.'; }

// Whether a folder holds a visible subfolder. Reading a huge folder of files to the end
// costs more than a wrong guess, so past a budget the answer is yes.
bool HasSubfolder(const QByteArray& path) {
  TDirPtr dir(opendir(path.constData()));
  // An unreadable folder reports no subfolders.
  if (!dir) return false;
  const int fd = dirfd(dir.get());
  int budget = 4096;
  while (const dirent* e = readdir(dir.get())) {
    // The budget counts every entry read, "." and ".." included, so a folder of 10,000 files and
    // no subfolder answers yes on its 4,097th entry.
    if (--budget < 0) return true;
    // Hidden entries, "." and ".." with them, never count as visible subfolders.
    if (e->d_name[0] == '.') continue;
    if (EntryFlags(fd, e) & efFolder) return true;
  }
  return false;
}

// Whether the entry at `path` in `dir` may be renamed, moved or deleted: the folder must
// be writable, and a sticky folder lets only owners remove.
bool CanUnlink(const QByteArray& dir, const QByteArray& path) {
  // Removing or renaming an entry changes its folder, which needs write and search permission
  // there.
  if (access(dir.constData(), W_OK | X_OK) != 0) return false;
  struct stat ds{};
  if (stat(dir.constData(), &ds) != 0) return false;
  // Without the sticky bit that is enough. With it only root, the folder's owner or the entry's
  // owner may remove; lstat checks a link itself, not its target.
  if (!(ds.st_mode & S_ISVTX)) return true;
  const uid_t uid = geteuid();
  if (uid == 0 || ds.st_uid == uid) return true;
  struct stat fs{};
  return lstat(path.constData(), &fs) == 0 && fs.st_uid == uid;
}

bool IsDigit(QChar c) { return c.unicode() >= u'0' && c.unicode() <= u'9'; }

// Runs of digits compare by value ("file2" before "file10"), the text between them by the
// collator; the collator's own numeric mode is not available in every locale.
int NaturalCompare(QStringView a, QStringView b, const QCollator& collator) {
  // Both names are cut into runs of digits and runs of other characters, compared run against run.
  qsizetype i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    const bool da = IsDigit(a[i]), db = IsDigit(b[j]);
    qsizetype ei = i, ej = j;
    if (da && db) {
      while (ei < a.size() && IsDigit(a[ei])) ++ei;
      while (ej < b.size() && IsDigit(b[ej])) ++ej;
      // Leading zeros are skipped but the last digit is kept, so "007" compares as "7" and "000"
      // as "0".
      qsizetype si = i, sj = j;
      while (si + 1 < ei && a[si] == u'0') ++si;
      while (sj + 1 < ej && b[sj] == u'0') ++sj;
      // More significant digits means a larger number: "10" after "2". Equal lengths compare
      // character by character, which for digits is numeric order.
      if (ei - si != ej - sj) return ei - si < ej - sj ? -1 : 1;
      const int c = a.mid(si, ei - si).compare(b.mid(sj, ej - sj));
      if (c != 0) return Sign(c);
    } else {
      while (ei < a.size() && !IsDigit(a[ei])) ++ei;
      while (ej < b.size() && !IsDigit(b[ej])) ++ej;
      // When only one side starts with a digit, that side's text run is empty, and the collator
      // places an empty run before text.
      const int c = collator.compare(a.mid(i, ei - i), b.mid(j, ej - j));
      if (c != 0) return Sign(c);
    }
    i = ei;
    j = ej;
  }
  // When one name is used up, the one with less left comes first: "file" before "file2".
  return Sign(int(a.size() - i) - int(b.size() - j));
}

// Names compare as people read them: by the locale, without case, numbers by value. Equal
// texts of different bytes (invalid UTF-8, leading zeros) still order by their bytes so
// that different names are never equal.
int CompareNames(std::string_view a, std::string_view b) {
  // Identical bytes are equal without decoding.
  if (a == b) return 0;
  // One collator per thread, built on first use with the default locale and case ignored.
  thread_local QCollator collator = [] {
    QCollator c;
    c.setCaseSensitivity(Qt::CaseInsensitive);
    return c;
  }();
  // Names are at most NAME_MAX bytes, which never decode to more code units.
  char16_t ta[NAME_MAX + 1], tb[NAME_MAX + 1];
  // Names too long for the buffers are ordered by their bytes.
  if (a.size() > NAME_MAX || b.size() > NAME_MAX) return Sign(a.compare(b));
  // Bytes that are not valid UTF-8 are replaced while decoding, so different names can decode
  // alike.
  const QStringView va(ta, qsizetype(ShellText::DecodeName(a, ta, ibReplace)));
  const QStringView vb(tb, qsizetype(ShellText::DecodeName(b, tb, ibReplace)));
  const int c = NaturalCompare(va, vb, collator);
  if (c != 0) return c;
  // Names the collator calls equal still differ here: "File" orders before "file" because 'F' is a
  // smaller byte than 'f'.
  return Sign(a.compare(b));
}

// Builds a multi-level list one ID at a time.
class TListBuilder {
 public:
  // Each ID is a 16-bit little-endian size counting header and data, then kSignature, type, flags
  // and the data bytes; a three-byte name gives kHeaderSize plus 3.
  void Add(BYTE type, BYTE flags, std::string_view data) {
    const size_t cb = kHeaderSize + data.size();
    FBytes.push_back(char(cb & 0xFF));
    FBytes.push_back(char(cb >> 8));
    FBytes.push_back(char(kSignature));
    FBytes.push_back(char(type));
    FBytes.push_back(char(flags));
    FBytes.append(data);
  }
  // The two trailing zero bytes form the zero-size ID that ends every list. The caller owns the
  // result; null means the allocation failed.
  PItemIDList Finish() const {
    auto* p = static_cast<char*>(CoTaskMemAlloc(FBytes.size() + 2));
    if (!p) return nullptr;
    std::memcpy(p, FBytes.data(), FBytes.size());
    p[FBytes.size()] = 0;
    p[FBytes.size() + 1] = 0;
    return reinterpret_cast<PItemIDList>(p);
  }

 private:
  std::string FBytes;
};

// Splits a path into components, resolving "." and ".." lexically. False when a relative
// path climbs above its start (an absolute one stays at "/", as the kernel has it) or a
// component is not a possible name.
bool SplitRelative(std::string_view path, std::vector<std::string_view>& parts, bool absolute = false) {
  // Cuts at each '/'. pos <= size lets the text after the last slash be read. "a/./b/../c" gives
  // [a, c] and "../x" fails, while with absolute "/../etc" gives [etc].
  size_t pos = 0;
  while (pos <= path.size()) {
    size_t end = path.find('/', pos);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view part = path.substr(pos, end - pos);
    pos = end + 1;
    // Empty parts from "//" or a trailing slash are skipped.
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (parts.empty()) {
        if (absolute) continue;
        return false;
      }
      parts.pop_back();
      continue;
    }
    // A part that IsValidComponent rejects fails the whole split.
    if (!IsValidComponent(part)) return false;
    parts.push_back(part);
  }
  return true;
}

// Adds one file-system ID per component below `base`, each with its kind from the disk.
// With `gone`, a component that does not exist (any more) is still named: as a folder
// when something follows it, else with the flags `gone` gives.
// With `byName`, nothing is asked of the disk: every component is taken as a folder.
HRESULT AddComponents(TListBuilder& list, QByteArray base, const std::vector<std::string_view>& parts,
                      const BYTE* gone = nullptr, bool byName = false) {
  // base grows by one component per step, so each PathFlags call sees the path up to that
  // component.
  for (size_t i = 0; i < parts.size(); ++i) {
    const std::string_view part = parts[i];
    if (byName) {
      list.Add(itFsEntry, efFolder, part);
      continue;
    }
    base = JoinPath(base, part);
    BYTE flags = 0;
    if (HRESULT hr = PathFlags(base, flags, part); FAILED(hr)) {
      // Only a missing component is tolerated, and only with gone; a denied permission or other
      // error fails the whole list.
      if (!gone || hr != kNotFound) return hr;
      // For "/a/b/c" with b missing, b is a folder because c lies below it, and c takes *gone;
      // below a missing component everything is missing.
      flags = i + 1 < parts.size() ? BYTE(efFolder) : *gone;
      if (!(flags & efFolder) && IsLinkFileName(part)) flags |= efLink;
    }
    list.Add(itFsEntry, flags, part);
  }
  return S_OK;
}

// ---------------------------------------------------------------------------------------
// Enumerators.

// Reads a directory lazily: one readdir per entry, a stat only where the entry's type
// leaves the kind open.
class TDirEnum final : public TComObject<IEnumIDList> {
 public:
  // idType is the type stamped on each ID, so file-system folders and the trash share this reader.
  TDirEnum(TDirPtr dir, DWORD flags, BYTE idType) : FDir(std::move(dir)), FFlags(flags), FType(idType) {}

  HRESULT Next(ULONG celt, PItemIDList* rgelt, ULONG* pceltFetched) override {
    // The count pointer may be null only when a single ID is asked for.
    if (!rgelt || (celt != 1 && !pceltFetched)) return E_POINTER;
    ULONG n = 0;
    const int fd = dirfd(FDir.get());
    const bool wantFolders = FFlags & SHCONTF_FOLDERS;
    const bool wantFiles = FFlags & SHCONTF_NONFOLDERS;
    const bool wantHidden = FFlags & SHCONTF_INCLUDEHIDDEN;
    while (n < celt) {
      const dirent* e = readdir(FDir.get());
      if (!e) break;
      const char* name = e->d_name;
      // "." and ".." are always skipped; other dot names only with SHCONTF_INCLUDEHIDDEN.
      if (name[0] == '.') {
        if (name[1] == 0 || (name[1] == '.' && name[2] == 0)) continue;
        if (!wantHidden) continue;
      }
      BYTE flags = EntryFlags(fd, e);
      // Links to folders count as folders here, since EntryFlags looked at their target.
      if (flags & efFolder ? !wantFolders : !wantFiles) continue;
      const std::string_view nameView(name, std::strlen(name));
      if (!(flags & efFolder) && IsLinkFileName(nameView)) flags |= efLink;
      PItemIDList id = MakeShellId(FType, flags, nameView);
      // On a failed allocation the IDs already written by this call are freed and nulled and none
      // are reported, so the caller owns nothing.
      if (!id) {
        for (ULONG i = 0; i < n; ++i) ILFree(std::exchange(rgelt[i], nullptr));
        if (pceltFetched) *pceltFetched = 0;
        return E_OUTOFMEMORY;
      }
      rgelt[n++] = id;
    }
    if (pceltFetched) *pceltFetched = n;
    // S_FALSE means the directory ended before celt IDs were found.
    return n == celt ? S_OK : S_FALSE;
  }
  HRESULT Skip(ULONG celt) override {
    for (ULONG i = 0; i < celt; ++i) {
      PItemIDList id = nullptr;
      ULONG got = 0;
      // Skipping goes through Next, so the same filters apply; each skipped ID is freed at once.
      if (Next(1, &id, &got) != S_OK) return S_FALSE;
      ILFree(id);
    }
    return S_OK;
  }
  HRESULT Reset() override {
    // The next call starts again from the folder's first entry, reading it as it is now.
    rewinddir(FDir.get());
    return S_OK;
  }
  HRESULT Clone(IEnumIDList** ppenum) override {
    if (ppenum) *ppenum = nullptr;
    return E_NOTIMPL;
  }

 private:
  TDirPtr FDir;
  DWORD FFlags;
  BYTE FType;
};

// A fixed list of IDs, optionally followed by the entries of another enumerator.
class TListEnum final : public TComObject<IEnumIDList> {
 public:
  // The fixed items come first, then whatever tail yields; tail may be null.
  TListEnum(std::vector<TPidlPtr> items, ComPtr<IEnumIDList> tail)
      : FItems(std::move(items)), FTail(std::move(tail)) {}

  HRESULT Next(ULONG celt, PItemIDList* rgelt, ULONG* pceltFetched) override {
    if (!rgelt || (celt != 1 && !pceltFetched)) return E_POINTER;
    ULONG n = 0;
    while (n < celt && FIndex < FItems.size()) {
      // Clones are handed out, so the items stay here and Reset can give them again; a failed
      // clone ends the call short.
      PItemIDList id = ILClone(FItems[FIndex].get());
      if (!id) break;
      ++FIndex;
      rgelt[n++] = id;
    }
    // A failing tail counts as having given none.
    if (n < celt && FTail) {
      ULONG got = 0;
      const HRESULT hr = FTail->Next(celt - n, rgelt + n, &got);
      if (FAILED(hr)) got = 0;
      n += got;
    }
    if (pceltFetched) *pceltFetched = n;
    return n == celt ? S_OK : S_FALSE;
  }
  HRESULT Skip(ULONG celt) override {
    for (ULONG i = 0; i < celt; ++i) {
      PItemIDList id = nullptr;
      ULONG got = 0;
      if (Next(1, &id, &got) != S_OK) return S_FALSE;
      ILFree(id);
    }
    return S_OK;
  }
  HRESULT Reset() override {
    FIndex = 0;
    // The tail is rewound too, so a second pass repeats the full sequence.
    if (FTail) FTail->Reset();
    return S_OK;
  }
  HRESULT Clone(IEnumIDList** ppenum) override {
    if (ppenum) *ppenum = nullptr;
    return E_NOTIMPL;
  }

 private:
  std::vector<TPidlPtr> FItems;
  size_t FIndex = 0;
  ComPtr<IEnumIDList> FTail;
};

// Detach passes the reference to the caller without a release; callers have checked ppenum.
HRESULT OutEnum(ComPtr<IEnumIDList> e, IEnumIDList** ppenum) {
  *ppenum = e.Detach();
  return S_OK;
}

// ---------------------------------------------------------------------------------------
// File-system children, shared by every folder that holds them (file-system folders and
// the desktop, which shows the desktop directory).

HRESULT FsDisplayName(const QByteArray& dir, const TIdView& v, DWORD flags, STRRET* name) {
  // Parsing names are the escaped bare name within the folder, else the full path. Display names
  // replace undecodable bytes, except for editing, which escapes them.
  if (flags & SHGDN_FORPARSING) {
    if (flags & SHGDN_INFOLDER) return SetStrRetName(name, v.Data, ibEscape);
    return SetStrRet(name, PathBytesToText(JoinPath(dir, v.Data)));
  }
  return SetStrRetName(name, v.Data, flags & SHGDN_FOREDITING ? ibEscape : ibReplace);
}

// The attribute bits that need the disk; a mask asking for none of them is answered from the ID
// alone.
constexpr ULONG kProbedBits = SFGAO_READONLY | SFGAO_DROPTARGET | SFGAO_CANCOPY | SFGAO_CANMOVE | SFGAO_CANRENAME |
                              SFGAO_CANDELETE | SFGAO_HASSUBFOLDER | SFGAO_VALIDATE | SFGAO_REMOVABLE;

// The bits of a file-system folder seen from outside (drive roots, Home): what its
// permissions allow, probed only when asked for.
HRESULT FolderProbes(const QByteArray& path, ULONG mask, ULONG& a) {
  // A folder that no longer exists fails the whole request when validation is asked for.
  if (mask & SFGAO_VALIDATE) {
    struct stat st{};
    if (stat(path.constData(), &st) != 0) return HrFromErrno(errno);
  }
  // Asking for either bit sets exactly one: writable folders take drops, others are read-only.
  // Move, rename and delete are never granted here.
  if (mask & (SFGAO_READONLY | SFGAO_DROPTARGET))
    a |= access(path.constData(), W_OK) == 0 ? SFGAO_DROPTARGET : SFGAO_READONLY;
  if ((mask & SFGAO_CANCOPY) && access(path.constData(), R_OK) == 0) a |= SFGAO_CANCOPY;
  if ((mask & SFGAO_HASSUBFOLDER) && HasSubfolder(path)) a |= SFGAO_HASSUBFOLDER;
  return S_OK;
}

// The bits of an entry that only the disk can tell: what its permissions allow.
HRESULT FsProbes(const QByteArray& dir, const QByteArray& path, bool folder, ULONG mask, ULONG& a) {
  if (mask & SFGAO_VALIDATE) {
    struct stat st{};
    // lstat, so a broken link still validates.
    if (lstat(path.constData(), &st) != 0) return HrFromErrno(errno);
  }
  // A writable folder takes drops, while a writable file gets neither bit.
  if (mask & (SFGAO_READONLY | SFGAO_DROPTARGET)) {
    if (access(path.constData(), W_OK) != 0)
      a |= SFGAO_READONLY;
    else if (folder)
      a |= SFGAO_DROPTARGET;
  }
  if ((mask & SFGAO_CANCOPY) && access(path.constData(), R_OK) == 0) a |= SFGAO_CANCOPY;
  // Move, rename and delete all change the parent folder, so CanUnlink decides them together.
  if ((mask & (SFGAO_CANMOVE | SFGAO_CANRENAME | SFGAO_CANDELETE)) && CanUnlink(dir, path))
    a |= SFGAO_CANMOVE | SFGAO_CANRENAME | SFGAO_CANDELETE;
  if ((mask & SFGAO_HASSUBFOLDER) && folder && HasSubfolder(path)) a |= SFGAO_HASSUBFOLDER;
  return S_OK;
}

HRESULT FsAttributes(const QByteArray& dir, const TIdView& v, ULONG mask, ULONG& attributes) {
  // The bits set before the probe come from the ID alone.
  const bool folder = v.IsFolder();
  // Every file-system object has a properties window (ShellUi::ShowProperties).
  ULONG a = SFGAO_FILESYSTEM | SFGAO_CANLINK | SFGAO_HASPROPSHEET;
  if (folder) a |= SFGAO_FOLDER | SFGAO_FILESYSANCESTOR;
  if (v.Flags & efLink) a |= SFGAO_LINK;
  if (IsHiddenName(v.Data)) a |= SFGAO_HIDDEN | SFGAO_GHOSTED;
  if (mask & kProbedBits) {
    const QByteArray path = JoinPath(dir, v.Data);
    // On a mount that MayHang reports, probing directly could block the caller for as long as the
    // share does not answer.
    if (!ShellMounts::MayHang(dir)) {
      if (HRESULT hr = FsProbes(dir, path, folder, mask, a); FAILED(hr)) return hr;
    } else {
      // On a share that may not answer, the window asks a worker and waits only within its
      // budget (a menu, a drag). Past it, the answer is what the entry most likely allows:
      // the operation itself says so when it is refused.
      struct TProbe {
        ULONG Bits = 0;
        HRESULT Result = S_OK;
      };
      // Held by a shared_ptr that the worker's lambda also owns, so a worker finishing after the
      // budget ran out still writes to live memory.
      auto probe = std::make_shared<TProbe>();
      if (ShellReader::RunWithinBudget([probe, dir, path, folder, mask] {
            probe->Result = FsProbes(dir, path, folder, mask, probe->Bits);
          })) {
        if (FAILED(probe->Result)) return probe->Result;
        a |= probe->Bits;
      } else {
        // Copy, move, rename and delete are granted as asked, for folders drop target and
        // has-subfolder too; READONLY stays unset.
        a |= mask & (SFGAO_CANCOPY | SFGAO_CANMOVE | SFGAO_CANRENAME | SFGAO_CANDELETE);
        if (folder) a |= mask & (SFGAO_DROPTARGET | SFGAO_HASSUBFOLDER);
      }
    }
  }
  attributes = a;
  return S_OK;
}

// The find data of an entry of `dir`, with the path put together on the stack: the views
// ask this for every item of a folder when they sort by size or date.
HRESULT FsFindData(const QByteArray& dir, std::string_view name, WIN32_FIND_DATAW* fd) {
  char path[PATH_MAX];
  const size_t dn = size_t(dir.size());
  const size_t sep = dn > 0 && dir[qsizetype(dn - 1)] == '/' ? 0 : 1;
  // The joined path must fit PATH_MAX with its terminator, else ENAMETOOLONG; "/" and "etc" make
  // "/etc" without an added slash.
  if (dn + sep + name.size() >= sizeof path) return HrFromErrno(ENAMETOOLONG);
  std::memcpy(path, dir.constData(), dn);
  if (sep) path[dn] = '/';
  std::memcpy(path + dn + sep, name.data(), name.size());
  path[dn + sep + name.size()] = 0;
  if (!ShellFillFindData(AT_FDCWD, path, name, fd)) return HRESULT_FROM_WIN32(GetLastError());
  return S_OK;
}

// The detail values of a file-system entry (all but the name, which the caller has).
HRESULT FsColumn(const QByteArray& dir, const TIdView& v, TColumnKind kind, TColumnValue& value) {
  // value starts empty, so a kind that cannot be read shows blank.
  value = {};
  if (kind == ShellColumns::ckType) {
    // The type name depends on the full path and on whether the ID says folder.
    value = TColumnValue::FromText(ShellColumns::FileTypeName(PathBytesToText(JoinPath(dir, v.Data)), v.IsFolder()));
    return S_OK;
  }
  WIN32_FIND_DATAW fd;
  // The children of a folder being shown were looked at when it was read; a child that has
  // gone since it was listed shows empty values, not an error.
  if (ShellReader::KeptFindData(dir, v.Data, fd) || SUCCEEDED(FsFindData(dir, v.Data, &fd)))
    value = ShellColumns::FindDataValue(kind, fd);
  return S_OK;
}

int FsCompare(const TIdView& a, const TIdView& b) {
  // The same name is the same object, whatever kind an older list remembers for it.
  if (a.Data == b.Data) return 0;
  // Folders sort before files; within each, CompareNames decides.
  if (a.IsFolder() != b.IsFolder()) return a.IsFolder() ? -1 : 1;
  return CompareNames(a.Data, b.Data);
}

HRESULT FsEnum(const QByteArray& dir, DWORD flags, BYTE idType, ComPtr<IEnumIDList>& out) {
  TDirPtr d(opendir(dir.constData()));
  // A missing or unreadable folder fails here, before any enumerator exists.
  if (!d) return HrFromErrno(errno);
  out = MakeCom<TDirEnum>(std::move(d), flags, idType);
  return S_OK;
}

// "a/b" below this folder becomes two IDs, a and b, each with its kind read from the disk; every
// component must exist.
HRESULT ParseRelative(const QByteArray& dir, const QString& text, PItemIDList* ppidl) {
  const QByteArray bytes = TextToPathBytes(text);
  if (bytes.startsWith('/')) return E_INVALIDARG;
  std::vector<std::string_view> parts;
  // Text that climbs above this folder, such as "../x", or leaves nothing, such as "." or "a/..",
  // is invalid.
  if (!SplitRelative(View(bytes), parts) || parts.empty()) return E_INVALIDARG;
  TListBuilder list;
  if (HRESULT hr = AddComponents(list, dir, parts); FAILED(hr)) return hr;
  *ppidl = list.Finish();
  return *ppidl ? S_OK : E_OUTOFMEMORY;
}

QString StaticText(const char* s) { return QString::fromUtf8(s); }

// ---------------------------------------------------------------------------------------
// The folders.

HRESULT BindFsFolder(QByteArray path, ComPtr<TNsFolder>& folder);

class TFsFolder final : public TNsFolder {
 public:
  explicit TFsFolder(QByteArray path) : FPath(std::move(path)) {}
  ~TFsFolder() override {
    // A handle opened by LookupHandle is closed and its slot returned to the process-wide count.
    if (const int fd = FDirFd.load(); fd >= 0) {
      close(fd);
      sOpenHandles.fetch_sub(1);
    }
  }

  HRESULT EnumObjects(HWND, DWORD grfFlags, IEnumIDList** ppenum) override {
    if (!ppenum) return E_POINTER;
    *ppenum = nullptr;
    ComPtr<IEnumIDList> e;
    if (HRESULT hr = FsEnum(FPath, grfFlags, itFsEntry, e); FAILED(hr)) return hr;
    return OutEnum(std::move(e), ppenum);
  }

 protected:
  HRESULT ParseText(const QString& text, PItemIDList* ppidl) override { return ParseRelative(FPath, text, ppidl); }
  HRESULT BindChild(LPCITEMIDLIST id, ComPtr<TNsFolder>& folder) override {
    TIdView v;
    // Only folder IDs bind; a link to a folder carries efFolder, so binding passes through the
    // link.
    if (!ReadShellId(id, itFsEntry, v) || !v.IsFolder()) return E_INVALIDARG;
    return BindFsFolder(JoinPath(FPath, v.Data), folder);
  }
  HRESULT CompareChildren(LPCITEMIDLIST id1, LPCITEMIDLIST id2, int& order) override {
    TIdView a, b;
    if (!ReadShellId(id1, itFsEntry, a) || !ReadShellId(id2, itFsEntry, b)) return E_INVALIDARG;
    order = FsCompare(a, b);
    return S_OK;
  }
  HRESULT ChildAttributes(LPCITEMIDLIST id, ULONG mask, ULONG& attributes) override {
    TIdView v;
    if (!ReadShellId(id, itFsEntry, v)) return E_INVALIDARG;
    return FsAttributes(FPath, v, mask, attributes);
  }
  HRESULT ChildDisplayName(LPCITEMIDLIST id, DWORD flags, STRRET* name) override {
    TIdView v;
    if (!ReadShellId(id, itFsEntry, v)) return E_INVALIDARG;
    return FsDisplayName(FPath, v, flags, name);
  }
  HRESULT ChildPath(LPCITEMIDLIST id, QByteArray& path) override {
    TIdView v;
    if (!ReadShellId(id, itFsEntry, v)) return E_INVALIDARG;
    path = JoinPath(FPath, v.Data);
    return S_OK;
  }
  HRESULT SelfDisplayName(DWORD flags, STRRET* name) override {
    if (flags & SHGDN_FORPARSING) return SetStrRet(name, PathBytesToText(FPath));
    const qsizetype slash = FPath.lastIndexOf('/');
    // Display names are the text after the last slash of the folder's path.
    return SetStrRetName(name, View(FPath).substr(size_t(slash + 1)), ibReplace);
  }
  HRESULT SelfPath(QByteArray& path) override {
    path = FPath;
    return S_OK;
  }
  HRESULT ChildColumn(LPCITEMIDLIST id, TColumnKind kind, TColumnValue& value) override {
    TIdView v;
    if (!ReadShellId(id, itFsEntry, v)) return E_INVALIDARG;
    return FsColumn(FPath, v, kind, value);
  }
  HRESULT ChildFindData(LPCITEMIDLIST id, WIN32_FIND_DATAW* fd) override {
    TIdView v;
    if (!ReadShellId(id, itFsEntry, v)) return E_INVALIDARG;
    const int dirfd = LookupHandle();
    // A negative handle means looking the child up by its full path instead.
    if (dirfd < 0) return FsFindData(FPath, v.Data, fd);
    char name[NAME_MAX + 1];
    // Names longer than NAME_MAX are refused; others are copied into a NUL-terminated buffer.
    if (v.Data.size() > NAME_MAX) return E_INVALIDARG;
    std::memcpy(name, v.Data.data(), v.Data.size());
    name[v.Data.size()] = 0;
    if (!ShellFillFindData(dirfd, name, v.Data, fd)) return HRESULT_FROM_WIN32(GetLastError());
    return S_OK;
  }

 private:
  // kByPath is returned but never stored, so FDirFd stays kUntried and a refused or failed open is
  // tried again later. Both are negative, which callers test for.
  static constexpr int kUntried = -1, kByPath = -2;
  // Views read the find data of every child when they sort by size or date; looking each
  // up relative to a handle on the folder walks one component instead of the whole path.
  // The handle is opened on first use. Folder objects can be many (one per tree node), so
  // the process keeps only a bounded number of such handles; the rest look up by path.
  static inline std::atomic<int> sOpenHandles{0};
  static constexpr int kMaxHandles = 64;

  int LookupHandle() {
    int fd = FDirFd.load(std::memory_order_acquire);
    if (fd != kUntried) return fd;
    // The slot is reserved before opening, so concurrent callers together never exceed
    // kMaxHandles; a refused or failed open gives it back.
    if (sOpenHandles.fetch_add(1) >= kMaxHandles) {
      sOpenHandles.fetch_sub(1);
      return kByPath;  // tried again next time: a handle may have been freed by then
    }
    // O_PATH opens the folder only as a base for lookups, without read permission.
    int opened = open(FPath.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (opened < 0) {
      sOpenHandles.fetch_sub(1);
      return kByPath;
    }
    int expected = kUntried;
    // Only one handle is kept per folder: a thread losing the race closes its own, frees its slot
    // and uses the winner's.
    if (!FDirFd.compare_exchange_strong(expected, opened)) {
      // Another thread was quicker: use its handle.
      close(opened);
      sOpenHandles.fetch_sub(1);
      return expected;
    }
    return opened;
  }

  QByteArray FPath;
  std::atomic<int> FDirFd{kUntried};
};

// A list from outside may nest thousands of IDs; past the longest path the system can
// open, nothing could use the folder, and refusing it keeps the memory of the binding
// chain bounded.
HRESULT BindFsFolder(QByteArray path, ComPtr<TNsFolder>& folder) {
  if (path.size() >= PATH_MAX) return E_INVALIDARG;
  folder = MakeCom<TFsFolder>(std::move(path));
  return S_OK;
}

// Absolute paths become [drive][components...] with the drive whose mount point is the
// longest prefix of the path, so that every path is found under what Computer lists.
HRESULT ParseAbsolutePath(const QByteArray& path, TListBuilder& list, const BYTE* gone = nullptr,
                          bool byName = false) {
  std::vector<std::string_view> parts;
  // Absolute splitting keeps ".." at the root, so "/../etc" is "/etc".
  if (!SplitRelative(View(path), parts, true)) return E_INVALIDARG;
  const std::vector<TMountEntry> drives = ShellMounts::CurrentDrives();
  const TMountEntry* best = nullptr;
  size_t bestDepth = 0;
  for (const TMountEntry& d : drives) {
    std::vector<std::string_view> mp;
    // Mount points match by whole components: "/media/usb" is a prefix of "/media/usb/x" but not
    // of "/media/usb2". "/" splits to no parts and matches every path at depth zero.
    if (!SplitRelative(View(d.MountPoint), mp) || mp.size() > parts.size()) continue;
    if (!std::equal(mp.begin(), mp.end(), parts.begin())) continue;
    // The deepest match wins: with drives at "/" and "/home", "/home/docs/a" becomes the "/home"
    // drive followed by docs and a.
    if (!best || mp.size() > bestDepth) {
      best = &d;
      bestDepth = mp.size();
    }
  }
  // Without any matching drive the list still starts at a drive ID for "/".
  QByteArray root = best ? best->MountPoint : QByteArray("/");
  list.Add(itDrive, 0, View(root));
  return AddComponents(list, root, std::vector<std::string_view>(parts.begin() + std::ptrdiff_t(bestDepth), parts.end()),
                       gone, byName);
}

class TComputerFolder final : public TNsFolder {
 public:
  HRESULT EnumObjects(HWND, DWORD grfFlags, IEnumIDList** ppenum) override {
    if (!ppenum) return E_POINTER;
    std::vector<TPidlPtr> items;
    // Drives are folders, so nothing is listed unless folders are asked for.
    if (grfFlags & SHCONTF_FOLDERS) {
      for (const TMountEntry& d : ShellMounts::CurrentDrives()) {
        TPidlPtr id(MakeShellId(itDrive, 0, View(d.MountPoint)));
        if (!id) return E_OUTOFMEMORY;
        items.push_back(std::move(id));
      }
    }
    return OutEnum(MakeCom<TListEnum>(std::move(items), nullptr), ppenum);
  }

  static QString DriveName(std::string_view mountPoint) {
    // Other mounts take the last component of their mount point: "/media/usb" shows as "usb".
    if (mountPoint == "/") return QStringLiteral("File System");
    return ShellText::NameToText(mountPoint.substr(mountPoint.rfind('/') + 1), ibReplace);
  }

 protected:
  HRESULT ParseText(const QString& text, PItemIDList* ppidl) override {
    const QByteArray path = TextToPathBytes(text);
    // The IDs start at the drive; the Computer ID is left out since this folder is Computer
    // itself.
    if (!path.startsWith('/')) return E_INVALIDARG;
    TListBuilder list;
    if (HRESULT hr = ParseAbsolutePath(path, list); FAILED(hr)) return hr;
    *ppidl = list.Finish();
    return *ppidl ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT BindChild(LPCITEMIDLIST id, ComPtr<TNsFolder>& folder) override {
    TIdView v;
    if (!ReadShellId(id, itDrive, v)) return E_INVALIDARG;
    // A drive binds to a file-system folder at its mount point.
    folder = MakeCom<TFsFolder>(QByteArray(v.Data.data(), qsizetype(v.Data.size())));
    return S_OK;
  }
  HRESULT CompareChildren(LPCITEMIDLIST id1, LPCITEMIDLIST id2, int& order) override {
    TIdView a, b;
    if (!ReadShellId(id1, itDrive, a) || !ReadShellId(id2, itDrive, b)) return E_INVALIDARG;
    // fromRawData wraps the ID bytes without copying; they need to live only for this call.
    order = ShellMounts::CompareDrives(QByteArray::fromRawData(a.Data.data(), qsizetype(a.Data.size())),
                                       QByteArray::fromRawData(b.Data.data(), qsizetype(b.Data.size())));
    return S_OK;
  }
  HRESULT ChildAttributes(LPCITEMIDLIST id, ULONG mask, ULONG& attributes) override {
    TIdView v;
    if (!ReadShellId(id, itDrive, v)) return E_INVALIDARG;
    const QByteArray path(v.Data.data(), qsizetype(v.Data.size()));
    ULONG a = SFGAO_FOLDER | SFGAO_FILESYSTEM | SFGAO_FILESYSANCESTOR | SFGAO_CANLINK | SFGAO_HASPROPSHEET;
    if (HRESULT hr = FolderProbes(path, mask, a); FAILED(hr)) return hr;
    if (mask & SFGAO_REMOVABLE) {
      TMountEntry m;
      // Removable only when the mount is found and its device numbers name a removable device.
      if (ShellMounts::FindMount(path, m) && ShellMounts::IsRemovableDevice(m.Major, m.Minor)) a |= SFGAO_REMOVABLE;
    }
    attributes = a;
    return S_OK;
  }
  HRESULT ChildDisplayName(LPCITEMIDLIST id, DWORD flags, STRRET* name) override {
    TIdView v;
    if (!ReadShellId(id, itDrive, v)) return E_INVALIDARG;
    if (flags & SHGDN_FORPARSING)
      return SetStrRet(name, PathBytesToText(QByteArray(v.Data.data(), qsizetype(v.Data.size()))));
    return SetStrRet(name, DriveName(v.Data));
  }
  HRESULT ChildPath(LPCITEMIDLIST id, QByteArray& path) override {
    TIdView v;
    if (!ReadShellId(id, itDrive, v)) return E_INVALIDARG;
    path = QByteArray(v.Data.data(), qsizetype(v.Data.size()));
    return S_OK;
  }
  HRESULT SelfDisplayName(DWORD flags, STRRET* name) override {
    return SetStrRet(name, flags & SHGDN_FORPARSING ? QStringLiteral("computer:///") : QStringLiteral("Computer"));
  }
  std::span<const ShellColumns::TColumn> Columns() override { return ShellColumns::ComputerColumns(); }
  HRESULT ChildColumn(LPCITEMIDLIST id, TColumnKind kind, TColumnValue& value) override {
    TIdView v;
    if (!ReadShellId(id, itDrive, v)) return E_INVALIDARG;
    const QByteArray path(v.Data.data(), qsizetype(v.Data.size()));
    value = {};
    switch (kind) {
      case ShellColumns::ckType: {
        TMountEntry m;
        const bool removable = ShellMounts::FindMount(path, m) && ShellMounts::IsRemovableDevice(m.Major, m.Minor);
        value = TColumnValue::FromText(removable ? QStringLiteral("Removable Disk") : QStringLiteral("Local Disk"));
        break;
      }
      case ShellColumns::ckTotalSize:
      case ShellColumns::ckFreeSpace: {
        // A drive that is gone or does not answer shows no sizes.
        struct statvfs fs{};
        if (statvfs(path.constData(), &fs) != 0) break;
        // Total size counts all blocks, free space the blocks available to unprivileged users,
        // each times the fragment size: 1,000,000 blocks of 4096 bytes give 4,096,000,000 bytes.
        const uint64_t blocks = kind == ShellColumns::ckTotalSize ? uint64_t(fs.f_blocks) : uint64_t(fs.f_bavail);
        value = TColumnValue::FromSize(blocks * uint64_t(fs.f_frsize));
        break;
      }
      default: break;
    }
    return S_OK;
  }
};

// The home trash laid out as freedesktop.org's Trash does it: files/ holds the entries,
// info/NAME.trashinfo where each came from.
class TTrashFolder final : public TNsFolder {
 public:
  HRESULT EnumObjects(HWND, DWORD grfFlags, IEnumIDList** ppenum) override {
    if (!ppenum) return E_POINTER;
    *ppenum = nullptr;
    ComPtr<IEnumIDList> e;
    // Entries come from files/ but are stamped as trash entries, so later calls on them reach this
    // folder's methods.
    const HRESULT hr = FsEnum(FilesDir(), grfFlags, itTrashEntry, e);
    // No trash yet is an empty trash.
    if (hr == kNotFound) return OutEnum(MakeCom<TListEnum>(std::vector<TPidlPtr>{}, nullptr), ppenum);
    if (FAILED(hr)) return hr;
    return OutEnum(std::move(e), ppenum);
  }

  // Stored entries lie in files/ under the home trash; their .trashinfo files lie in info/ beside
  // it.
  static QByteArray FilesDir() { return Xdg::HomeTrash() + "/files"; }

  // What the .trashinfo of a stored entry says: the percent-decoded Path= (without
  // trailing slashes) and the DeletionDate= text; each empty when missing.
  static void ReadTrashInfo(std::string_view stored, QByteArray& path, QByteArray& deleted) {
    // Both outputs are cleared first, so a missing or unreadable .trashinfo leaves them empty.
    path.clear();
    deleted.clear();
    const QByteArray info =
        Xdg::ReadSmallFile(Xdg::HomeTrash() + "/info/" + QByteArray(stored.data(), qsizetype(stored.size())) +
                               ".trashinfo",
                           1 << 16);
    bool inGroup = false;
    for (const QByteArray& raw : info.split('\n')) {
      const QByteArray line = raw.trimmed();
      // Keys count only inside the [Trash Info] group; any other group header turns them off until
      // that group appears again.
      if (line.startsWith('[')) {
        inGroup = line == "[Trash Info]";
        continue;
      }
      if (!inGroup) continue;
      // The first Path= and DeletionDate= win. Path is percent-decoded and loses trailing slashes
      // but "/" stays: "Path=/data/My%20Dir/" gives "/data/My Dir".
      if (line.startsWith("Path=") && path.isEmpty()) {
        path = QByteArray::fromPercentEncoding(line.mid(5));
        while (path.size() > 1 && path.endsWith('/')) path.chop(1);
      } else if (line.startsWith("DeletionDate=") && deleted.isEmpty()) {
        deleted = line.mid(13);
      }
    }
  }

  // The name the entry had before it was deleted, from the Path= of its .trashinfo.
  static QByteArray OriginalName(std::string_view stored) {
    QByteArray path, deleted;
    ReadTrashInfo(stored, path, deleted);
    // Stored "report.2" with Path=/docs/report shows as "report"; with no info file, or a
    // component IsValidComponent rejects, the stored name is used.
    const QByteArray base = path.mid(path.lastIndexOf('/') + 1);
    if (IsValidComponent(View(base))) return base;
    return QByteArray(stored.data(), qsizetype(stored.size()));
  }

 protected:
  HRESULT ParseText(const QString& text, PItemIDList* ppidl) override {
    const QByteArray name = TextToPathBytes(text);
    // Only a single stored name parses: text with a slash is not found, other invalid text is an
    // invalid argument.
    if (!IsValidComponent(View(name))) return name.contains('/') ? kNotFound : E_INVALIDARG;
    BYTE flags = 0;
    // The kind is read from the disk; a name absent from files/ is not found.
    if (HRESULT hr = PathFlags(JoinPath(FilesDir(), View(name)), flags, View(name)); FAILED(hr)) return hr;
    *ppidl = MakeShellId(itTrashEntry, flags, View(name));
    return *ppidl ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT BindChild(LPCITEMIDLIST id, ComPtr<TNsFolder>& folder) override {
    TIdView v;
    // A trashed folder's contents form an ordinary file-system folder under files/.
    if (!ReadShellId(id, itTrashEntry, v) || !v.IsFolder()) return E_INVALIDARG;
    return BindFsFolder(JoinPath(FilesDir(), v.Data), folder);
  }
  HRESULT CompareChildren(LPCITEMIDLIST id1, LPCITEMIDLIST id2, int& order) override {
    TIdView a, b;
    if (!ReadShellId(id1, itTrashEntry, a) || !ReadShellId(id2, itTrashEntry, b)) return E_INVALIDARG;
    if (a.Data == b.Data) {
      order = 0;
    } else if (a.IsFolder() != b.IsFolder()) {
      order = a.IsFolder() ? -1 : 1;
    } else {
      // Entries sort by their names before deletion; two trashed copies of "a.txt" tie there and
      // then order by their stored names, so different entries never compare equal.
      order = CompareNames(View(OriginalName(a.Data)), View(OriginalName(b.Data)));
      if (order == 0) order = Sign(a.Data.compare(b.Data));
    }
    return S_OK;
  }
  HRESULT ChildAttributes(LPCITEMIDLIST id, ULONG mask, ULONG& attributes) override {
    TIdView v;
    if (!ReadShellId(id, itTrashEntry, v)) return E_INVALIDARG;
    if (mask & SFGAO_VALIDATE) {
      struct stat st{};
      // lstat of the stored entry, so a broken link still validates.
      if (lstat(JoinPath(FilesDir(), v.Data).constData(), &st) != 0) return HrFromErrno(errno);
    }
    // Fixed bits without any permission probing: no rename, drop target or properties.
    ULONG a = SFGAO_FILESYSTEM | SFGAO_CANCOPY | SFGAO_CANMOVE | SFGAO_CANDELETE;
    if (v.IsFolder()) a |= SFGAO_FOLDER | SFGAO_FILESYSANCESTOR;
    if (v.Flags & efLink) a |= SFGAO_LINK;
    attributes = a;
    return S_OK;
  }
  HRESULT ChildDisplayName(LPCITEMIDLIST id, DWORD flags, STRRET* name) override {
    TIdView v;
    if (!ReadShellId(id, itTrashEntry, v)) return E_INVALIDARG;
    if (flags & SHGDN_FORPARSING) {
      const QString stored = ShellText::NameToText(v.Data, ibEscape);
      return SetStrRet(name, flags & SHGDN_INFOLDER ? stored : QStringLiteral("trash:///") + stored);
    }
    return SetStrRetName(name, View(OriginalName(v.Data)), flags & SHGDN_FOREDITING ? ibEscape : ibReplace);
  }
  HRESULT ChildPath(LPCITEMIDLIST id, QByteArray& path) override {
    TIdView v;
    if (!ReadShellId(id, itTrashEntry, v)) return E_INVALIDARG;
    path = JoinPath(FilesDir(), v.Data);
    return S_OK;
  }
  HRESULT SelfDisplayName(DWORD flags, STRRET* name) override {
    return SetStrRet(name, flags & SHGDN_FORPARSING ? QStringLiteral("trash:///") : QStringLiteral("Trash"));
  }
  std::span<const ShellColumns::TColumn> Columns() override { return ShellColumns::TrashColumns(); }
  HRESULT ChildColumn(LPCITEMIDLIST id, TColumnKind kind, TColumnValue& value) override {
    TIdView v;
    if (!ReadShellId(id, itTrashEntry, v)) return E_INVALIDARG;
    value = {};
    switch (kind) {
      case ShellColumns::ckOriginalLocation:
      case ShellColumns::ckDeleted: {
        QByteArray path, deleted;
        ReadTrashInfo(v.Data, path, deleted);
        if (kind == ShellColumns::ckDeleted) {
          // A .trashinfo date is local time without a zone: YYYY-MM-DDThh:mm:ss.
          const QDateTime t = QDateTime::fromString(QString::fromLatin1(deleted), Qt::ISODate);
          if (t.isValid()) value = TColumnValue::FromDate(t.toSecsSinceEpoch());
        } else if (const qsizetype slash = path.lastIndexOf('/'); slash >= 0) {
          // Shows the folder part of Path=: "/docs/report" shows "/docs", an entry from the root
          // shows "/", and a Path= without a slash shows nothing.
          const QByteArray dir = slash == 0 ? QByteArray("/") : path.left(slash);
          value = TColumnValue::FromText(ShellText::NameToText(View(dir), ibReplace));
        }
        return S_OK;
      }
      case ShellColumns::ckType:
        // The type gets both the stored file's path and the original name.
        value = TColumnValue::FromText(ShellColumns::FileTypeNameAs(
            PathBytesToText(JoinPath(FilesDir(), v.Data)),
            ShellText::NameToText(View(OriginalName(v.Data)), ibReplace), v.IsFolder()));
        return S_OK;
      // Other columns, such as size and dates, are those of the stored entry under files/.
      default: return FsColumn(FilesDir(), v, kind, value);
    }
  }
  // Entries of the trash have no find data of their own, as before they were columns.
  HRESULT ChildFindData(LPCITEMIDLIST, WIN32_FIND_DATAW*) override { return E_INVALIDARG; }
};

// Position in this table is the applets' sort order; IDs store Id and the window shows Name.
const TControlPanelApplet kApplets[] = {
    {"display", "Display", "gnome-control-center display", "systemsettings kcm_kscreen"},
    {"sound", "Sound", "gnome-control-center sound", "systemsettings kcm_pulseaudio"},
    {"network", "Network", "gnome-control-center network", "systemsettings kcm_networkmanagement"},
    {"bluetooth", "Bluetooth", "gnome-control-center bluetooth", "systemsettings kcm_bluetooth"},
    {"printers", "Printers", "gnome-control-center printers", "systemsettings kcm_printer_manager"},
    {"datetime", "Date & Time", "gnome-control-center datetime", "systemsettings kcm_clock"},
    {"region", "Region & Language", "gnome-control-center region", "systemsettings kcm_regionandlang"},
    {"keyboard", "Keyboard", "gnome-control-center keyboard", "systemsettings kcm_keyboard"},
    {"mouse", "Mouse & Touchpad", "gnome-control-center mouse", "systemsettings kcm_mouse"},
    {"power", "Power", "gnome-control-center power", "systemsettings kcm_powerdevilprofilesconfig"},
    {"users", "Users", "gnome-control-center users", "systemsettings kcm_users"},
    {"accessibility", "Accessibility", "gnome-control-center universal-access", "systemsettings kcm_access"},
    {"appearance", "Appearance", "gnome-control-center background", "systemsettings kcm_lookandfeel"},
    {"applications", "Applications", "gnome-control-center applications", "systemsettings kcm_componentchooser"},
};

// Linear search by exact bytes; -1 for an unknown id.
int AppletIndex(std::string_view id) {
  for (size_t i = 0; i < std::size(kApplets); ++i)
    if (id == kApplets[i].Id) return int(i);
  return -1;
}

class TControlPanelFolder final : public TNsFolder {
 public:
  HRESULT EnumObjects(HWND, DWORD grfFlags, IEnumIDList** ppenum) override {
    if (!ppenum) return E_POINTER;
    std::vector<TPidlPtr> items;
    // Applets are not folders, so they are listed only when non-folders are asked for.
    if (grfFlags & SHCONTF_NONFOLDERS) {
      for (const TControlPanelApplet& a : kApplets) {
        TPidlPtr id(MakeShellId(itApplet, 0, a.Id));
        if (!id) return E_OUTOFMEMORY;
        items.push_back(std::move(id));
      }
    }
    return OutEnum(MakeCom<TListEnum>(std::move(items), nullptr), ppenum);
  }

 protected:
  static int Applet(LPCITEMIDLIST id) {
    TIdView v;
    // -1 for an ID of another type or one naming no applet in kApplets.
    return ReadShellId(id, itApplet, v) ? AppletIndex(v.Data) : -1;
  }
  HRESULT ParseText(const QString& text, PItemIDList* ppidl) override {
    const QByteArray id = text.toUtf8();
    // Only an exact, case-sensitive applet id parses.
    if (AppletIndex(View(id)) < 0) return kNotFound;
    *ppidl = MakeShellId(itApplet, 0, View(id));
    return *ppidl ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT BindChild(LPCITEMIDLIST, ComPtr<TNsFolder>&) override { return E_INVALIDARG; }
  HRESULT CompareChildren(LPCITEMIDLIST id1, LPCITEMIDLIST id2, int& order) override {
    const int a = Applet(id1), b = Applet(id2);
    if (a < 0 || b < 0) return E_INVALIDARG;
    order = Sign(a - b);
    return S_OK;
  }
  HRESULT ChildAttributes(LPCITEMIDLIST id, ULONG, ULONG& attributes) override {
    if (Applet(id) < 0) return E_INVALIDARG;
    attributes = SFGAO_CANLINK;
    return S_OK;
  }
  HRESULT ChildDisplayName(LPCITEMIDLIST id, DWORD flags, STRRET* name) override {
    const int i = Applet(id);
    if (i < 0) return E_INVALIDARG;
    if (flags & SHGDN_FORPARSING) {
      const QString ident = StaticText(kApplets[i].Id);
      return SetStrRet(name, flags & SHGDN_INFOLDER ? ident : QStringLiteral("controlpanel:///") + ident);
    }
    return SetStrRet(name, StaticText(kApplets[i].Name));
  }
  // Applets have no path, so the base class refuses renaming them and reading their find data.
  HRESULT ChildPath(LPCITEMIDLIST, QByteArray&) override { return E_FAIL; }
  HRESULT SelfDisplayName(DWORD flags, STRRET* name) override {
    return SetStrRet(name,
                     flags & SHGDN_FORPARSING ? QStringLiteral("controlpanel:///") : QStringLiteral("Control Panel"));
  }
  std::span<const ShellColumns::TColumn> Columns() override { return ShellColumns::ControlPanelColumns(); }
  HRESULT ChildColumn(LPCITEMIDLIST id, TColumnKind kind, TColumnValue& value) override {
    if (Applet(id) < 0) return E_INVALIDARG;
    value = kind == ShellColumns::ckType ? TColumnValue::FromText(QStringLiteral("Control Panel Item")) : TColumnValue{};
    return S_OK;
  }
};

// The root: the virtual folders in their fixed order, then the desktop directory's entries.
class TDesktopFolder final : public TNsFolder {
 public:
  HRESULT EnumObjects(HWND, DWORD grfFlags, IEnumIDList** ppenum) override {
    if (!ppenum) return E_POINTER;
    std::vector<TPidlPtr> items;
    if (grfFlags & SHCONTF_FOLDERS) {
      // Root kinds are numbered 1 through kRootCount, and the list follows that numbering.
      for (BYTE k = 1; k <= kRootCount; ++k) {
        TPidlPtr id(MakeRootId(TRootKind(k)));
        if (!id) return E_OUTOFMEMORY;
        items.push_back(std::move(id));
      }
    }
    // A missing desktop directory leaves the virtual folders alone on the desktop.
    ComPtr<IEnumIDList> tail;
    // The result is ignored: when the desktop directory cannot be read, tail stays null and only
    // the virtual folders are listed.
    FsEnum(Xdg::DesktopDir(), grfFlags, itFsEntry, tail);
    return OutEnum(MakeCom<TListEnum>(std::move(items), std::move(tail)), ppenum);
  }

 protected:
  HRESULT ParseText(const QString& text, PItemIDList* ppidl) override;

  HRESULT BindChild(LPCITEMIDLIST id, ComPtr<TNsFolder>& folder) override {
    TIdView v;
    if (!ReadShellId(id, v)) return E_INVALIDARG;
    if (v.Type == itFsEntry) {
      if (!v.IsFolder()) return E_INVALIDARG;
      return BindFsFolder(JoinPath(Xdg::DesktopDir(), v.Data), folder);
    }
    if (v.Type != itRoot) return E_INVALIDARG;
    // A root ID's flags hold its kind; any value other than the three named ones binds Control
    // Panel.
    switch (v.Flags) {
      case rkComputer: folder = MakeCom<TComputerFolder>(); break;
      case rkHome: folder = MakeCom<TFsFolder>(Xdg::Home()); break;
      case rkTrash: folder = MakeCom<TTrashFolder>(); break;
      default: folder = MakeCom<TControlPanelFolder>(); break;
    }
    return S_OK;
  }
  HRESULT CompareChildren(LPCITEMIDLIST id1, LPCITEMIDLIST id2, int& order) override {
    TIdView a, b;
    if (!ReadDesktopChild(id1, a) || !ReadDesktopChild(id2, b)) return E_INVALIDARG;
    if (a.Type == itRoot || b.Type == itRoot) {
      // Virtual folders first, in their fixed order.
      const int ra = a.Type == itRoot ? a.Flags : 0x100, rb = b.Type == itRoot ? b.Flags : 0x100;
      // Kinds fit in a byte, so 0x100 ranks every file-system entry after all virtual folders.
      order = Sign(ra - rb);
    } else {
      order = FsCompare(a, b);
    }
    return S_OK;
  }
  HRESULT ChildAttributes(LPCITEMIDLIST id, ULONG mask, ULONG& attributes) override {
    TIdView v;
    if (!ReadDesktopChild(id, v)) return E_INVALIDARG;
    if (v.Type == itFsEntry) return FsAttributes(Xdg::DesktopDir(), v, mask, attributes);
    ULONG a = SFGAO_FOLDER | SFGAO_CANLINK;
    switch (v.Flags) {
      // Computer is said to have subfolders without looking.
      case rkComputer: a |= SFGAO_FILESYSANCESTOR | SFGAO_HASSUBFOLDER | SFGAO_HASPROPSHEET; break;
      case rkHome:
        a |= SFGAO_FILESYSTEM | SFGAO_FILESYSANCESTOR | SFGAO_HASPROPSHEET;
        // Home is probed like a drive root but never asked whether it is removable.
        if (HRESULT hr = FolderProbes(Xdg::Home(), mask & ~SFGAO_REMOVABLE, a); FAILED(hr)) return hr;
        break;
      // Trash claims drops but not the file system, so GetUIObjectOf still gives it no drop
      // target.
      case rkTrash: a |= SFGAO_DROPTARGET | SFGAO_HASPROPSHEET; break;
      default: break;
    }
    attributes = a;
    return S_OK;
  }
  HRESULT ChildDisplayName(LPCITEMIDLIST id, DWORD flags, STRRET* name) override {
    TIdView v;
    if (!ReadDesktopChild(id, v)) return E_INVALIDARG;
    if (v.Type == itFsEntry) return FsDisplayName(Xdg::DesktopDir(), v, flags, name);
    const bool parsing = flags & SHGDN_FORPARSING;
    switch (v.Flags) {
      case rkComputer: return SetStrRet(name, parsing ? QStringLiteral("computer:///") : QStringLiteral("Computer"));
      case rkHome: return SetStrRet(name, parsing ? PathBytesToText(Xdg::Home()) : QStringLiteral("Home"));
      case rkTrash: return SetStrRet(name, parsing ? QStringLiteral("trash:///") : QStringLiteral("Trash"));
      default:
        return SetStrRet(name, parsing ? QStringLiteral("controlpanel:///") : QStringLiteral("Control Panel"));
    }
  }
  HRESULT ChildPath(LPCITEMIDLIST id, QByteArray& path) override {
    TIdView v;
    if (!ReadDesktopChild(id, v)) return E_INVALIDARG;
    if (v.Type == itFsEntry) {
      path = JoinPath(Xdg::DesktopDir(), v.Data);
      return S_OK;
    }
    // Only Home among the virtual folders has a path; the others fail, which also refuses renaming
    // them.
    if (v.Flags != rkHome) return E_FAIL;
    path = Xdg::Home();
    return S_OK;
  }
  HRESULT SelfDisplayName(DWORD flags, STRRET* name) override {
    // The desktop's parsing name and path are the desktop directory, where its file-system entries
    // lie.
    if (flags & SHGDN_FORPARSING) return SetStrRet(name, PathBytesToText(Xdg::DesktopDir()));
    return SetStrRet(name, QStringLiteral("Desktop"));
  }
  HRESULT SelfPath(QByteArray& path) override {
    path = Xdg::DesktopDir();
    return S_OK;
  }
  // The virtual folders show a name and a type; sizes and dates stay empty.
  HRESULT ChildColumn(LPCITEMIDLIST id, TColumnKind kind, TColumnValue& value) override {
    TIdView v;
    if (!ReadDesktopChild(id, v)) return E_INVALIDARG;
    if (v.Type == itFsEntry) return FsColumn(Xdg::DesktopDir(), v, kind, value);
    value = {};
    if (kind == ShellColumns::ckType)
      value = TColumnValue::FromText(v.Flags == rkHome ? QStringLiteral("Folder") : QStringLiteral("System Folder"));
    return S_OK;
  }
  HRESULT ChildFindData(LPCITEMIDLIST id, WIN32_FIND_DATAW* fd) override {
    TIdView v;
    if (!ReadDesktopChild(id, v)) return E_INVALIDARG;
    if (v.Type == itFsEntry) return FsFindData(Xdg::DesktopDir(), v.Data, fd);
    // Virtual folders go to the base class, which asks ChildPath: Home gets its folder's find data
    // and the rest fail.
    return TNsFolder::ChildFindData(id, fd);
  }

 private:
  static bool ReadDesktopChild(LPCITEMIDLIST id, TIdView& v) {
    return ReadShellId(id, v) && (v.Type == itRoot || v.Type == itFsEntry);
  }
};

// The virtual folders' own parsing names: "computer:///", "trash:///NAME" and so on.
bool SplitScheme(const QString& text, const QString& scheme, QString& rest) {
  if (!text.startsWith(scheme + QLatin1Char(':'), Qt::CaseInsensitive)) return false;
  rest = text.mid(scheme.size() + 1);
  for (int i = 0; i < 3 && rest.startsWith(QLatin1Char('/')); ++i) rest.remove(0, 1);
  return true;
}

HRESULT ParseBelowRoot(TRootKind kind, TNsFolder& folder, const QString& rest, PItemIDList* ppidl) {
  TPidlPtr root(MakeRootId(kind));
  if (!root) return E_OUTOFMEMORY;
  // An empty rest names the virtual folder itself.
  if (rest.isEmpty()) {
    *ppidl = root.release();
    return S_OK;
  }
  PItemIDList child = nullptr;
  // The rest is parsed by the virtual folder, appended to its root ID, and the parsed part freed
  // once combined.
  if (HRESULT hr = folder.ParseDisplayName(nullptr, nullptr, reinterpret_cast<LPCWSTR>(rest.utf16()), nullptr,
                                           &child, nullptr);
      FAILED(hr))
    return hr;
  TPidlPtr owned(child);
  *ppidl = ILCombine(root.get(), owned.get());
  return *ppidl ? S_OK : E_OUTOFMEMORY;
}

HRESULT TDesktopFolder::ParseText(const QString& text, PItemIDList* ppidl) {
  QString rest;
  if (SplitScheme(text, QStringLiteral("computer"), rest)) {
    // Computer accepts only its bare name; anything after it is not found.
    if (!rest.isEmpty()) return kNotFound;
    return ParseBelowRoot(rkComputer, *MakeCom<TComputerFolder>().Get(), rest, ppidl);
  }
  if (SplitScheme(text, QStringLiteral("trash"), rest))
    return ParseBelowRoot(rkTrash, *MakeCom<TTrashFolder>().Get(), rest, ppidl);
  if (SplitScheme(text, QStringLiteral("controlpanel"), rest))
    return ParseBelowRoot(rkControlPanel, *MakeCom<TControlPanelFolder>().Get(), rest, ppidl);

  QByteArray path;
  if (text.startsWith(QLatin1String("file://"), Qt::CaseInsensitive)) {
    const QByteArray uri = TextToPathBytes(text.mid(7));
    const qsizetype slash = uri.indexOf('/');
    if (slash < 0) return E_INVALIDARG;
    const QByteArray host = uri.left(slash);
    if (!host.isEmpty() && host.compare("localhost", Qt::CaseInsensitive) != 0) return E_INVALIDARG;
    path = QByteArray::fromPercentEncoding(uri.mid(slash));
    // A percent-encoded NUL is refused, since the path would end there.
    if (path.contains('\0')) return E_INVALIDARG;
  } else if (text.size() >= 2 && text.left(2).compare(QLatin1String("c:"), Qt::CaseInsensitive) == 0 &&
             std::all_of(text.begin() + 2, text.end(),
                         [](QChar c) { return c == QLatin1Char('/') || c == QLatin1Char('\\'); })) {
    path = "/";  // the system drive's root, as programs written for drive letters name it
  } else {
    path = TextToPathBytes(text);
  }
  if (!path.startsWith('/')) return E_INVALIDARG;
  TListBuilder list;
  // Paths parsed from the desktop start with the Computer ID, then the drive and components.
  list.Add(itRoot, rkComputer, {});
  if (HRESULT hr = ParseAbsolutePath(path, list); FAILED(hr)) return hr;
  *ppidl = list.Finish();
  return *ppidl ? S_OK : E_OUTOFMEMORY;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// TNsFolder

HRESULT TNsFolder::ParseDisplayName(HWND, void*, LPCWSTR displayName, ULONG* pchEaten, PItemIDList* ppidl,
                                    ULONG* pdwAttributes) {
  if (!ppidl) return E_POINTER;
  *ppidl = nullptr;
  if (!displayName) return E_INVALIDARG;
  const QString text = QString::fromUtf16(displayName);
  // An empty name is invalid; a successful parse counts the whole text as eaten.
  if (text.isEmpty()) return E_INVALIDARG;
  PItemIDList list = nullptr;
  if (HRESULT hr = ParseText(text, &list); FAILED(hr)) return hr;
  if (pchEaten) *pchEaten = ULONG(text.size());
  // Attributes are read only when some are asked for, through GetAttributesOf, which binds through
  // a list of several IDs. A failed lookup reports none but the parse still succeeds.
  if (pdwAttributes && *pdwAttributes) {
    LPCITEMIDLIST one = list;
    if (FAILED(GetAttributesOf(1, &one, pdwAttributes))) *pdwAttributes = 0;
  }
  *ppidl = list;
  return S_OK;
}

// Each folder binds the first ID and hands the rest on: from the desktop, [Computer][drive][usr]
// passes through Computer and the drive to a file-system folder, whose interface is then queried.
HRESULT TNsFolder::BindToObject(LPCITEMIDLIST pidl, void* bindCtx, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (!pidl || ILReadCb(pidl) == 0) return E_INVALIDARG;
  ComPtr<TNsFolder> child;
  if (HRESULT hr = BindChild(pidl, child); FAILED(hr)) return hr;
  LPCITEMIDLIST rest = ILGetNext(pidl);
  if (ILReadCb(rest) != 0) return child->BindToObject(rest, bindCtx, riid, ppv);
  return child->QueryInterface(riid, ppv);
}

HRESULT TNsFolder::BindToStorage(LPCITEMIDLIST, void*, REFIID, void** ppv) {
  if (ppv) *ppv = nullptr;
  return E_NOTIMPL;
}

HRESULT TNsFolder::CompareIDs(LPARAM lParam, LPCITEMIDLIST pidl1, LPCITEMIDLIST pidl2) {
  if (!pidl1 || !pidl2) return E_INVALIDARG;
  const bool empty1 = ILReadCb(pidl1) == 0, empty2 = ILReadCb(pidl2) == 0;
  // An empty list sorts before any other.
  if (empty1 || empty2) return ShellCompareResult(int(empty2) - int(empty1));
  int order = 0;
  if (HRESULT hr = CompareChildren(pidl1, pidl2, order); FAILED(hr)) return hr;
  if (order != 0) return ShellCompareResult(order);
  LPCITEMIDLIST rest1 = ILGetNext(pidl1), rest2 = ILGetNext(pidl2);
  const bool end1 = ILReadCb(rest1) == 0, end2 = ILReadCb(rest2) == 0;
  // Of two lists that agree so far, the shorter comes first.
  if (end1 || end2) return ShellCompareResult(int(end2) - int(end1));
  ComPtr<TNsFolder> child;
  // Binding by pidl1's first ID is enough, since both first IDs compared equal.
  if (HRESULT hr = BindChild(pidl1, child); FAILED(hr)) return hr;
  return child->CompareIDs(lParam, rest1, rest2);
}

HRESULT TNsFolder::CreateViewObject(HWND, REFIID, void** ppv) {
  if (ppv) *ppv = nullptr;
  return E_NOINTERFACE;
}

HRESULT TNsFolder::GetAttributesOf(UINT cidl, LPCITEMIDLIST* apidl, ULONG* rgfInOut) {
  if (!rgfInOut) return E_POINTER;
  if (cidl == 0 || !apidl) return E_INVALIDARG;
  // The requested bits come in; the bits common to every item go out.
  const ULONG mask = *rgfInOut;
  ULONG all = ~ULONG(0);
  for (UINT i = 0; i < cidl; ++i) {
    LPCITEMIDLIST pidl = apidl[i];
    if (!pidl || ILReadCb(pidl) == 0) return E_INVALIDARG;
    ULONG a = 0;
    LPCITEMIDLIST rest = ILGetNext(pidl);
    // A deeper item is answered by the folder bound from its first ID, with the same mask.
    if (ILReadCb(rest) != 0) {
      ComPtr<TNsFolder> child;
      if (HRESULT hr = BindChild(pidl, child); FAILED(hr)) return hr;
      a = mask;
      if (HRESULT hr = child->GetAttributesOf(1, &rest, &a); FAILED(hr)) return hr;
    } else if (HRESULT hr = ChildAttributes(pidl, mask, a); FAILED(hr)) {
      return hr;
    }
    // The intersection: of two items one read-only, SFGAO_READONLY survives only if both are.
    // SFGAO_VALIDATE only requests the check and is never reported back.
    all &= a;
  }
  *rgfInOut = all & mask & ~SFGAO_VALIDATE;
  return S_OK;
}

HRESULT TNsFolder::GetUIObjectOf(HWND owner, UINT cidl, LPCITEMIDLIST* apidl, REFIID riid, UINT*, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (riid == IID_IContextMenu || riid == IID_IContextMenu2) return CreateShellContextMenu(this, cidl, apidl, riid, ppv);
  if (riid == IID_IDropTarget) {
    // Writable file-system folders take drops; everything else has no drop target.
    if (cidl != 1 || !apidl || !apidl[0] || ILReadCb(apidl[0]) == 0) return E_INVALIDARG;
    // All three bits must come back; a read-only folder lacks SFGAO_DROPTARGET and Trash lacks
    // SFGAO_FILESYSTEM.
    ULONG a = SFGAO_FOLDER | SFGAO_FILESYSTEM | SFGAO_DROPTARGET;
    QByteArray path;
    if (FAILED(GetAttributesOf(1, apidl, &a)) || a != (SFGAO_FOLDER | SFGAO_FILESYSTEM | SFGAO_DROPTARGET) ||
        FAILED(PathOf(apidl[0], path)) || path.isEmpty())
      return E_NOINTERFACE;
    return ComOut(DragDrop::CreateFolderDropTarget(path, owner), riid, ppv);
  }
  return E_NOINTERFACE;
}

HRESULT TNsFolder::GetDisplayNameOf(LPCITEMIDLIST pidl, DWORD uFlags, STRRET* pName) {
  if (!pName) return E_POINTER;
  // Preset to an empty wide string so a failure leaves nothing to free.
  pName->uType = STRRET_WSTR;
  pName->pOleStr = nullptr;
  if (!pidl) return E_INVALIDARG;
  // Empty list: this folder; one ID: a child; longer: the bound child answers for the rest.
  if (ILReadCb(pidl) == 0) return SelfDisplayName(uFlags, pName);
  LPCITEMIDLIST rest = ILGetNext(pidl);
  if (ILReadCb(rest) == 0) return ChildDisplayName(pidl, uFlags, pName);
  ComPtr<TNsFolder> child;
  if (HRESULT hr = BindChild(pidl, child); FAILED(hr)) return hr;
  return child->GetDisplayNameOf(rest, uFlags, pName);
}

HRESULT TNsFolder::SetNameOf(HWND owner, LPCITEMIDLIST pidl, LPCWSTR name, DWORD uFlags, PItemIDList* ppidlOut) {
  if (ppidlOut) *ppidlOut = nullptr;
  if (!pidl || !name || ILReadCb(pidl) == 0) return E_INVALIDARG;
  if (ILReadCb(ILGetNext(pidl)) != 0) {
    // Deeper down: the folder of the first ID renames the rest.
    ComPtr<TNsFolder> child;
    if (HRESULT hr = BindChild(pidl, child); FAILED(hr)) return hr;
    return child->SetNameOf(owner, ILGetNext(pidl), name, uFlags, ppidlOut);
  }
  QByteArray path;
  // Only objects with a path can be renamed.
  if (FAILED(ChildPath(pidl, path))) return E_FAIL;  // virtual objects keep their names
  const QString text = QString::fromUtf16(name);
  const QByteArray bytes = TextToPathBytes(text);
  constexpr DWORD kInvalidName = 123, kNameTooLong = 206;
  // Empty names, "." and "..", and names with a slash or NUL are refused before any disk access.
  if (bytes.isEmpty() || bytes == "." || bytes == ".." || bytes.contains('/') || bytes.contains('\0'))
    return HRESULT_FROM_WIN32(kInvalidName);
  if (bytes.size() > NAME_MAX) return HRESULT_FROM_WIN32(kNameTooLong);
  // The target stays in the same folder: the old path up to its last slash plus the new name.
  const QByteArray target = path.left(path.lastIndexOf('/') + 1) + bytes;
  // The same name renames nothing but still yields a new ID.
  if (target != path) {
    // Never onto an existing name: the other object would be lost.
    if (renameat2(AT_FDCWD, path.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) != 0) {
      const int err = errno;
      return HRESULT_FROM_WIN32(err == EEXIST ? ERROR_ALREADY_EXISTS : Win32ErrorFromErrno(err));
    }
  }
  if (ppidlOut) {
    // Parsing the new name within this folder gives its ID. Where that fails, as on the desktop,
    // which parses only absolute paths, the last ID of the full path's list is used instead.
    if (FAILED(ParseText(text, ppidlOut)) || !*ppidlOut) {
      *ppidlOut = nullptr;
      if (PItemIDList absolute = ShellPathToPidl(target)) {
        *ppidlOut = ILClone(ILFindLastID(absolute));
        ILFree(absolute);
      }
    }
  }
  return S_OK;
}

HRESULT TNsFolder::PathOf(LPCITEMIDLIST pidl, QByteArray& path) {
  if (!pidl) return E_INVALIDARG;
  if (ILReadCb(pidl) == 0) return SelfPath(path);
  LPCITEMIDLIST rest = ILGetNext(pidl);
  if (ILReadCb(rest) == 0) return ChildPath(pidl, path);
  ComPtr<TNsFolder> child;
  if (HRESULT hr = BindChild(pidl, child); FAILED(hr)) return hr;
  return child->PathOf(rest, path);
}

HRESULT TNsFolder::FindDataOf(LPCITEMIDLIST pidl, WIN32_FIND_DATAW* fd) {
  if (!pidl || !fd) return E_INVALIDARG;
  if (ILReadCb(pidl) == 0) {
    QByteArray path;
    if (FAILED(SelfPath(path))) return E_INVALIDARG;
    // For "/" the last component is empty, so the whole path serves as the name.
    const QByteArray name = path.mid(path.lastIndexOf('/') + 1);
    if (!ShellFillFindData(AT_FDCWD, path.constData(), View(name.isEmpty() ? path : name), fd))
      return HRESULT_FROM_WIN32(GetLastError());
    return S_OK;
  }
  LPCITEMIDLIST rest = ILGetNext(pidl);
  if (ILReadCb(rest) == 0) return ChildFindData(pidl, fd);
  ComPtr<TNsFolder> child;
  if (FAILED(BindChild(pidl, child))) return E_INVALIDARG;
  return child->FindDataOf(rest, fd);
}

HRESULT TNsFolder::FindDataOfChildren(UINT count, const LPCITEMIDLIST* children, WIN32_FIND_DATAW* fds,
                                      HRESULT* results) {
  if (count == 0) return S_OK;
  if (!children || !fds || !results) return E_INVALIDARG;
  // The children are looked up by name in the folder where they lie, opened once, which
  // spares the kernel a walk down the whole path for every child. The folder's file-system
  // entries all lie where the first of them lies and carry their names in their IDs, so
  // only that first one needs its path made; when its path does not end in its name, or
  // for any other kind of child, each is read on its own.
  auto entryOf = [](LPCITEMIDLIST id, TIdView& v) {
    // Only a single file-system ID with a name that fits NAME_MAX can be read through the shared
    // folder handle.
    return id && ILReadCb(id) != 0 && ILReadCb(ILGetNext(id)) == 0 && ReadShellId(id, itFsEntry, v) &&
           !v.Data.empty() && v.Data.size() <= NAME_MAX;
  };
  int dirfd = -1;
  // Only the first eligible child is examined; the loop stops there whether or not a handle
  // opened.
  for (UINT i = 0; i < count; ++i) {
    TIdView v;
    if (!entryOf(children[i], v)) continue;
    QByteArray path;
    if (SUCCEEDED(ChildPath(children[i], path))) {
      const qsizetype slash = path.lastIndexOf('/');
      // The handle opens only when the child's path ends in its own name, which places the folder
      // part where the child lies.
      if (slash >= 0 && View(path).substr(size_t(slash + 1)) == v.Data)
        dirfd = open(path.left(slash + 1).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    }
    break;
  }
  TShellWriteAccess access;
  // When ShellWriteAccessOf answers for the folder, that answer goes to every lookup below;
  // otherwise each gets null.
  const TShellWriteAccess* const known = dirfd >= 0 && ShellWriteAccessOf(dirfd, access) ? &access : nullptr;
  // The file-system entries, looked up in the folder; a large batch is shared with a
  // second thread (the lookups wait on the kernel, and the halves write to different
  // entries). Any other child is left for one by one.
  constexpr HRESULT kLeft = static_cast<HRESULT>(0x8000000AL);  // "pending": never a lookup's answer
  const bool inDir = dirfd >= 0;
  // Without a handle the count is zero and nothing runs.
  RunInHalves(inDir ? count : 0, 4096, [&](size_t from, size_t to) {
    char name[NAME_MAX + 1];
    for (size_t i = from; i < to; ++i) {
      // The IDs lie all over the heap: the next ones are fetched while this one is read.
      if (i + 8 < to) __builtin_prefetch(children[i + 8]);
      TIdView v;
      if (!entryOf(children[i], v)) {
        results[i] = kLeft;
        continue;
      }
      std::memcpy(name, v.Data.data(), v.Data.size());
      name[v.Data.size()] = '\0';
      results[i] =
          ShellFillFindData(dirfd, name, v.Data, &fds[i], known) ? S_OK : HRESULT_FROM_WIN32(GetLastError());
    }
  });
  // Closed only after both halves are done.
  if (inDir) close(dirfd);
  for (UINT i = 0; i < count; ++i)
    if (!inDir || results[i] == kLeft) results[i] = FindDataOf(children[i], &fds[i]);
  return S_OK;
}

HRESULT TNsFolder::ChildFindData(LPCITEMIDLIST id, WIN32_FIND_DATAW* fd) {
  QByteArray path;
  if (FAILED(ChildPath(id, path))) return E_INVALIDARG;  // virtual objects have no find data
  // An empty last component, as for "/", falls back to the whole path as the name.
  const QByteArray name = path.mid(path.lastIndexOf('/') + 1);
  if (!ShellFillFindData(AT_FDCWD, path.constData(), View(name.isEmpty() ? path : name), fd))
    return HRESULT_FROM_WIN32(GetLastError());
  return S_OK;
}

// ---------------------------------------------------------------------------------------
// Detail columns

HRESULT TNsFolder::GetDefaultSearchGUID(GUID* guid) {
  if (guid) *guid = GUID{};
  return E_NOTIMPL;
}

HRESULT TNsFolder::EnumSearches(void** ppenum) {
  if (ppenum) *ppenum = nullptr;
  return E_NOTIMPL;
}

// Column 0 is both the default sort and the default display column.
HRESULT TNsFolder::GetDefaultColumn(DWORD, ULONG* sort, ULONG* display) {
  if (!sort || !display) return E_POINTER;
  *sort = 0;
  *display = 0;
  return S_OK;
}

HRESULT TNsFolder::GetDefaultColumnState(UINT iColumn, DWORD* pcsFlags) {
  if (!pcsFlags) return E_POINTER;
  *pcsFlags = 0;
  const auto columns = Columns();
  // An index past this folder's Columns() fails with E_FAIL.
  if (iColumn >= columns.size()) return E_FAIL;
  *pcsFlags = columns[iColumn].State;
  return S_OK;
}

HRESULT TNsFolder::MapColumnToSCID(UINT iColumn, SHCOLUMNID* pscid) {
  if (!pscid) return E_POINTER;
  *pscid = SHCOLUMNID{};
  const auto columns = Columns();
  if (iColumn >= columns.size()) return E_FAIL;
  *pscid = columns[iColumn].Id;
  return S_OK;
}

HRESULT TNsFolder::ColumnClick(UINT) { return S_FALSE; }  // the view sorts by itself

// The name column comes from the display name, whose string is freed after copying; other kinds go
// to ChildColumn. id must be a single child ID.
HRESULT TNsFolder::ColumnValue(LPCITEMIDLIST id, UINT column, TColumnValue& value) {
  const auto columns = Columns();
  if (column >= columns.size()) return E_FAIL;
  if (columns[column].Kind != ShellColumns::ckName) return ChildColumn(id, columns[column].Kind, value);
  STRRET sr{};
  if (HRESULT hr = ChildDisplayName(id, SHGDN_NORMAL, &sr); FAILED(hr)) return hr;
  QString text;
  if (sr.uType == STRRET_WSTR && sr.pOleStr) {
    text = QString::fromUtf16(sr.pOleStr);
    CoTaskMemFree(sr.pOleStr);
  }
  value = TColumnValue::FromText(std::move(text));
  return S_OK;
}

HRESULT TNsFolder::GetDetailsOf(LPCITEMIDLIST pidl, UINT iColumn, SHELLDETAILS* psd) {
  if (!psd) return E_POINTER;
  psd->str.uType = STRRET_WSTR;
  psd->str.pOleStr = nullptr;
  // A deeper list is answered by the child folder, iColumn then indexing that folder's columns.
  if (pidl && ILReadCb(pidl) != 0) {
    LPCITEMIDLIST rest = ILGetNext(pidl);
    if (ILReadCb(rest) != 0) {
      ComPtr<TNsFolder> child;
      if (HRESULT hr = BindChild(pidl, child); FAILED(hr)) return hr;
      return child->GetDetailsOf(rest, iColumn, psd);
    }
  }
  const auto columns = Columns();
  if (iColumn >= columns.size()) return E_FAIL;
  const ShellColumns::TColumn& c = columns[iColumn];
  psd->fmt = c.Format;
  psd->cxChar = c.Width;
  // A null pidl asks for the heading; format and width are set in either case.
  if (!pidl) return SetStrRet(&psd->str, QString::fromUtf8(c.Heading));
  if (ILReadCb(pidl) == 0) return E_INVALIDARG;
  TColumnValue value;
  if (HRESULT hr = ColumnValue(pidl, iColumn, value); FAILED(hr)) return hr;
  return SetStrRet(&psd->str, ShellColumns::ValueText(value));
}

HRESULT TNsFolder::GetDetailsEx(LPCITEMIDLIST pidl, const SHCOLUMNID* pscid, VARIANT* pv) {
  if (!pscid || !pv) return E_POINTER;
  VariantInit(pv);
  if (!pidl || ILReadCb(pidl) == 0) return E_INVALIDARG;
  LPCITEMIDLIST rest = ILGetNext(pidl);
  if (ILReadCb(rest) != 0) {
    ComPtr<TNsFolder> child;
    if (HRESULT hr = BindChild(pidl, child); FAILED(hr)) return hr;
    return child->GetDetailsEx(rest, pscid, pv);
  }
  const auto columns = Columns();
  for (size_t i = 0; i < columns.size(); ++i) {
    // The column is found by both fmtid and pid; an unknown property ends in E_FAIL.
    if (!(columns[i].Id.fmtid == pscid->fmtid) || columns[i].Id.pid != pscid->pid) continue;
    TColumnValue value;
    if (HRESULT hr = ColumnValue(pidl, UINT(i), value); FAILED(hr)) return hr;
    // Nothing to show (a folder's size, a vanished file's date) is no value at all.
    return ShellColumns::ValueToVariant(value, pv);
  }
  return E_FAIL;
}

ComPtr<TNsFolder> NewDesktopFolder() { return MakeCom<TDesktopFolder>(); }

// Absolute paths without NUL only; the list is [Computer][drive][components]. With mayBeGone,
// missing trailing components are still named, the last as a folder when goneIsFolder is set. Null
// on any failure.
PItemIDList ShellPathToPidl(const QByteArray& path, bool mayBeGone, bool goneIsFolder) {
  if (!path.startsWith('/') || path.contains('\0')) return nullptr;
  const BYTE goneFlags = goneIsFolder ? BYTE(efFolder) : BYTE(0);
  TListBuilder list;
  list.Add(itRoot, rkComputer, {});
  if (FAILED(ParseAbsolutePath(path, list, mayBeGone ? &goneFlags : nullptr))) return nullptr;
  return list.Finish();
}

// Every component is named as a folder without asking the disk; only the drive comes from the
// mounts.
PItemIDList ShellFolderPathToPidlByName(const QByteArray& path) {
  if (!path.startsWith('/') || path.contains('\0')) return nullptr;
  TListBuilder list;
  list.Add(itRoot, rkComputer, {});
  if (FAILED(ParseAbsolutePath(path, list, nullptr, true))) return nullptr;
  return list.Finish();
}

std::span<const TControlPanelApplet> ControlPanelApplets() { return kApplets; }

// Null for an ID that is not an applet or names none in kApplets.
const TControlPanelApplet* ControlPanelAppletOf(LPCITEMIDLIST id) {
  TIdView v;
  if (!ReadShellId(id, itApplet, v)) return nullptr;
  const int i = AppletIndex(v.Data);
  return i < 0 ? nullptr : &kApplets[i];
}
