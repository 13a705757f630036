/*
 * Implements the shell-link object over two file kinds, binary shell links and freedesktop
 * launchers, and also reads symbolic links as links. Load fills one TLinkData through ParseBinary
 * or ParseDesktopEntry; the IShellLinkW setters change that data and mark the object dirty; Save
 * refreshes the target's details from the file system and writes bytes from BuildBinary or
 * BuildDesktopEntry by replacing the file. Resolve, when an absolute target is gone, walks nearby
 * folders breadth first for the best match and commits it. CoCreateInstance hands out the object,
 * and ShellLinkFileKind tells a file's kind by its first bytes.
 */
#include "platform/shell/ShellLink.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QStringList>
#include <QUrl>
#include <cerrno>
#include <deque>
#include <memory>

#include "platform/shell/PidlCheck.h"
#include "platform/shell/ShellIds.h"
#include "platform/shell/ShellNamespace.h"

namespace {

// ---------------------------------------------------------------------------------------
// The binary format's constants.

constexpr DWORD kHeaderSize = 0x4C;

// Each Has… flag says that one optional section follows, in the order that reader and writer both
// keep: ID list, link info, then the five strings.
constexpr DWORD HasLinkTargetIDList = 0x00000001;
constexpr DWORD HasLinkInfo = 0x00000002;
constexpr DWORD HasName = 0x00000004;
constexpr DWORD HasRelativePath = 0x00000008;
constexpr DWORD HasWorkingDir = 0x00000010;
constexpr DWORD HasArguments = 0x00000020;
constexpr DWORD HasIconLocation = 0x00000040;
constexpr DWORD IsUnicode = 0x00000080;
constexpr DWORD RunInSeparateProcess = 0x00000400;
constexpr DWORD RunAsUser = 0x00002000;
// Flags of a loaded link that stand for nothing but themselves and survive a save.
constexpr DWORD kKeptFlags = RunInSeparateProcess | RunAsUser;

// Flags of the link info block telling which of its local and network parts are present.
constexpr DWORD VolumeIDAndLocalBasePath = 0x1;
constexpr DWORD CommonNetworkRelativeLinkAndPathSuffix = 0x2;

// Extra data block for link tracking; only blocks of exactly this size are read or written.
constexpr DWORD kTrackerSignature = 0xA0000003;
constexpr DWORD kTrackerBlockSize = 0x60;
// Our tracker blocks carry the device and inode of the target in place of the volume and
// object identifiers; the tags tell them from identifiers another system wrote.
constexpr char kDeviceTag[8] = {'s', 't', '_', 'd', 'e', 'v', 0, 0};
constexpr char kInodeTag[8] = {'s', 't', '_', 'i', 'n', 'o', 0, 0};

// String data lengths are 16-bit character counts, so longer texts cannot be written.
constexpr int kMaxStringChars = 0xFFFF;

// ---------------------------------------------------------------------------------------
// What a link holds.

struct TLinkData {
  // Only the bits in kKeptFlags; every other flag is derived on save from what the data holds.
  DWORD KeptFlags = 0;
  DWORD FileAttributes = 0;
  FILETIME CreationTime{};
  FILETIME AccessTime{};
  FILETIME WriteTime{};
  // Low 32 bits of the target's size, as the header records it.
  DWORD FileSize = 0;
  int32_t IconIndex = 0;
  int32_t ShowCmd = SW_SHOWNORMAL;
  WORD HotKey = 0;
  QByteArray IDList;   // a checked list, terminator included; empty for none
  QString TargetPath;  // an absolute path, or a target that is not one (a URL, a program name)
  QString RelativePath;
  QString Description;
  QString WorkingDir;
  QString Arguments;
  QString IconLocation;
  // Set together with Device and Inode when they describe the target; it makes Save write a
  // tracker block and lets Resolve match the target by identity.
  bool HasFileId = false;
  uint64_t Device = 0;
  uint64_t Inode = 0;
};

// Forgets everything measured from the old target, so a new target never carries the old one's
// size, times or identity.
void ClearTargetInfo(TLinkData& d) {
  d.FileAttributes = 0;
  d.CreationTime = d.AccessTime = d.WriteTime = FILETIME{};
  d.FileSize = 0;
  d.HasFileId = false;
  d.Device = d.Inode = 0;
}

bool IsAbsolute(const QString& path) { return path.startsWith(u'/'); }

QString DirOf(const QString& path) {
  const qsizetype slash = path.lastIndexOf(u'/');
  // A path with no slash, or whose only slash is the first character, gets the root as its folder:
  // both "/a" and "a" give "/".
  if (slash <= 0) return QStringLiteral("/");
  return path.left(slash);
}

// Everything after the last slash; with no slash lastIndexOf gives -1 and the whole text is
// returned.
QString LastComponent(const QString& path) { return path.mid(path.lastIndexOf(u'/') + 1); }

FILETIME ToFileTime(int64_t sec, uint32_t nsec) {
  // A zero Unix time stays the zero FILETIME, which stands for no time.
  if (sec == 0 && nsec == 0) return {};
  // Adds the offset between the Unix and FILETIME epochs and counts 100-nanosecond ticks; a time
  // before the FILETIME epoch gives negative ticks and becomes zero.
  const int64_t ticks = (sec + 11644473600LL) * 10000000LL + nsec / 100;
  if (ticks < 0) return {};
  return {static_cast<DWORD>(static_cast<uint64_t>(ticks) & 0xFFFFFFFFu), static_cast<DWORD>(static_cast<uint64_t>(ticks) >> 32)};
}

// The target's attributes, times, size and identity, as the header records them. False
// when the target cannot be looked at.
bool ReadTargetInfo(const QByteArray& path, TLinkData& d) {
  struct statx sx {};
  // The birth time is requested as well, but it is used only when the returned mask says the file
  // system supplied it.
  if (statx(AT_FDCWD, path.constData(), AT_STATX_SYNC_AS_STAT, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0)
    return false;
  DWORD attrs = 0;
  if (S_ISDIR(sx.stx_mode)) attrs |= FILE_ATTRIBUTE_DIRECTORY;
  // Read-only when the owner cannot write; hidden when the last component starts with a dot.
  if (!(sx.stx_mode & S_IWUSR)) attrs |= FILE_ATTRIBUTE_READONLY;
  const qsizetype slash = path.lastIndexOf('/');
  if (path.size() > slash + 1 && path.at(slash + 1) == '.') attrs |= FILE_ATTRIBUTE_HIDDEN;
  // FILE_ATTRIBUTE_NORMAL is only valid alone, so it is set only when no other bit applies.
  if (attrs == 0) attrs = FILE_ATTRIBUTE_NORMAL;
  d.FileAttributes = attrs;
  d.CreationTime = (sx.stx_mask & STATX_BTIME) ? ToFileTime(sx.stx_btime.tv_sec, sx.stx_btime.tv_nsec) : FILETIME{};
  d.AccessTime = ToFileTime(sx.stx_atime.tv_sec, sx.stx_atime.tv_nsec);
  d.WriteTime = ToFileTime(sx.stx_mtime.tv_sec, sx.stx_mtime.tv_nsec);
  // Folders record size zero; files keep the low 32 bits, so a 5 GiB file records 1 GiB.
  d.FileSize = S_ISDIR(sx.stx_mode) ? 0 : static_cast<DWORD>(sx.stx_size & 0xFFFFFFFFu);
  d.HasFileId = true;
  // Major number in the high half, minor in the low half; TSearch::Score packs stat's st_dev the
  // same way, so the two compare directly.
  d.Device = (static_cast<uint64_t>(sx.stx_dev_major) << 32) | sx.stx_dev_minor;
  d.Inode = sx.stx_ino;
  return true;
}

// The drive type and serial number of the file system that holds `path`.
void VolumeOf(const QByteArray& path, DWORD& driveType, DWORD& serial) {
  driveType = DRIVE_FIXED;
  serial = 0;
  struct stat st {};
  QByteArray probe = path;
  // Climbs to the nearest existing ancestor of a target that may be gone; the loop stops at "/"
  // without testing it, and the stat below does that.
  while (!probe.isEmpty() && stat(probe.constData(), &st) != 0) {
    const qsizetype slash = probe.lastIndexOf('/');
    probe = slash <= 0 ? QByteArray("/") : probe.left(slash);
    if (probe == "/") break;
  }
  if (stat(probe.constData(), &st) != 0) return;
  // The device number, cut to 32 bits, serves as the volume serial.
  serial = static_cast<DWORD>(st.st_dev);
  // The mount point: the highest ancestor on the same device.
  QByteArray mount = probe;
  // Climbs while the parent is on the same device; a parent on another device, or reaching "/",
  // ends it. For /home/u/doc on a separate /home file system, mount ends as /home.
  while (mount != "/") {
    const qsizetype slash = mount.lastIndexOf('/');
    const QByteArray up = slash <= 0 ? QByteArray("/") : mount.left(slash);
    struct stat ust {};
    if (stat(up.constData(), &ust) != 0 || ust.st_dev != st.st_dev) break;
    mount = up;
  }
  const QString text = PathBytesToText(mount);
  const UINT type = GetDriveTypeW(reinterpret_cast<LPCWSTR>(text.utf16()));
  // Only types from DRIVE_REMOVABLE upward replace the default; unknown or no-root answers keep
  // DRIVE_FIXED.
  if (type >= DRIVE_REMOVABLE) driveType = type;
}

// ---------------------------------------------------------------------------------------
// Writing.

class TWriter {
 public:
  // All integers are written little-endian, low byte first, as TReader expects them.
  void U8(uint8_t v) { FOut.append(static_cast<char>(v)); }
  void U16(uint16_t v) {
    U8(v & 0xFF);
    U8(v >> 8);
  }
  void U32(uint32_t v) {
    U16(v & 0xFFFF);
    U16(v >> 16);
  }
  void U64(uint64_t v) {
    U32(static_cast<uint32_t>(v));
    U32(static_cast<uint32_t>(v >> 32));
  }
  void Raw(const void* p, qsizetype n) { FOut.append(static_cast<const char*>(p), n); }
  void Time(const FILETIME& t) {
    U32(t.dwLowDateTime);
    U32(t.dwHighDateTime);
  }
  // Characters of a UTF-16 text, without terminator.
  void Wide(const QString& s) {
    // One 16-bit unit per QChar, so a surrogate pair is written as two units.
    for (QChar c : s) U16(c.unicode());
  }
  // Overwrites four bytes already written; `at` must lie at least four bytes before the end.
  void PutU32At(qsizetype at, uint32_t v) {
    for (int i = 0; i < 4; ++i) FOut[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  }
  qsizetype Size() const { return FOut.size(); }
  const QByteArray& Bytes() const { return FOut; }

 private:
  QByteArray FOut;
};

// The absolute path a link with this data is written for, as bytes; empty when the target
// is not a local path.
QByteArray LocalTarget(const TLinkData& d) {
  // A TargetPath starting with "/" takes precedence over the ID list; otherwise the list gives a
  // path only when it names a file-system object.
  if (IsAbsolute(d.TargetPath)) return TextToPathBytes(d.TargetPath);
  QByteArray bytes;
  if (!d.IDList.isEmpty() && ShellPidlToPathBytes(reinterpret_cast<LPCITEMIDLIST>(d.IDList.constData()), bytes))
    return bytes;
  return {};
}

// The path of `target` relative to the folder of `linkFile`, always starting with "." so
// that a reader tells it from a target that was never a path.
QString RelativeTo(const QString& linkFile, const QString& target) {
  // For link /a/b/x.lnk and target /a/c/f, QDir gives "../c/f", which already starts with a dot; a
  // target in the same folder gives "f", which becomes "./f".
  QString rel = QDir(DirOf(linkFile)).relativeFilePath(target);
  if (!rel.startsWith(u'.')) rel = QStringLiteral("./") + rel;
  return rel;
}

HRESULT BuildBinary(const TLinkData& d, const QString& linkFile, QByteArray& out) {
  const QByteArray local = LocalTarget(d);
  QByteArray idList = d.IDList;
  // Without a stored list, one is built from the cleaned local path, telling ShellPathToPidl
  // whether the target was a folder; when that fails the link is written without a list.
  if (idList.isEmpty() && !local.isEmpty()) {
    const QByteArray clean = TextToPathBytes(QDir::cleanPath(PathBytesToText(local)));
    TPidlPtr pidl(ShellPathToPidl(clean, true, (d.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0));
    if (pidl) idList = QByteArray(reinterpret_cast<const char*>(pidl.get()), ILGetSize(pidl.get()));
  }
  // The list's size is written in 16 bits, so a longer list is dropped.
  if (idList.size() > 0xFFFF) idList.clear();  // the link info still names the target

  QString relative = d.RelativePath;
  // The relative path is always recomputed against where this file is saved; for a non-path target
  // such as a URL it carries the target itself, which ParseBinary falls back to when no other
  // source gives one.
  if (!local.isEmpty() && !linkFile.isEmpty()) relative = RelativeTo(linkFile, PathBytesToText(local));
  else if (local.isEmpty() && !d.TargetPath.isEmpty()) relative = d.TargetPath;

  const QString* strings[] = {&d.Description, &relative, &d.WorkingDir, &d.Arguments, &d.IconLocation};
  const DWORD stringFlags[] = {HasName, HasRelativePath, HasWorkingDir, HasArguments, HasIconLocation};
  // Sizes are in QString units, the same units as the 16-bit count written before each string.
  for (const QString* s : strings)
    if (s->size() > kMaxStringChars) return E_INVALIDARG;

  // Strings are always Unicode; every section flag is derived from what is actually written, so no
  // flag can announce an absent section.
  DWORD flags = IsUnicode | (d.KeptFlags & kKeptFlags);
  if (!idList.isEmpty()) flags |= HasLinkTargetIDList;
  if (!local.isEmpty()) flags |= HasLinkInfo;
  for (int i = 0; i < 5; ++i)
    if (!strings[i]->isEmpty()) flags |= stringFlags[i];

  TWriter w;
  w.U32(kHeaderSize);
  // The fixed 0x4C-byte header: size, class ID, flags, attributes, three times, size, icon index,
  // show command, hot key, then ten reserved bytes (4+16+4+4+24+4+4+4+2+2+4+4 = 76).
  w.Raw(&CLSID_ShellLink, sizeof(CLSID));
  w.U32(flags);
  w.U32(d.FileAttributes);
  w.Time(d.CreationTime);
  w.Time(d.AccessTime);
  w.Time(d.WriteTime);
  w.U32(d.FileSize);
  w.U32(static_cast<uint32_t>(d.IconIndex));
  w.U32(static_cast<uint32_t>(d.ShowCmd));
  w.U16(d.HotKey);
  w.U16(0);
  w.U32(0);
  w.U32(0);

  if (flags & HasLinkTargetIDList) {
    w.U16(static_cast<uint16_t>(idList.size()));
    w.Raw(idList.constData(), idList.size());
  }

  // Link info block: a 0x24-byte header with both Unicode offsets, a volume ID of 0x11 bytes, the
  // 8-bit local path with its NUL, an empty 8-bit suffix, the UTF-16 path with its NUL and an
  // empty UTF-16 suffix. For local "/a": localOff 0x35, suffixOff 0x38, localOffU 0x39, suffixOffU
  // 0x3F, total 0x41.
  if (flags & HasLinkInfo) {
    DWORD driveType = DRIVE_FIXED, serial = 0;
    VolumeOf(local, driveType, serial);
    const qsizetype start = w.Size();
    constexpr DWORD infoHeader = 0x24;
    constexpr DWORD volumeSize = 0x11;  // fixed part and an empty label
    const DWORD localOff = infoHeader + volumeSize;
    const DWORD suffixOff = localOff + static_cast<DWORD>(local.size()) + 1;
    const DWORD localOffU = suffixOff + 1;
    const QString localText = PathBytesToText(local);
    const DWORD suffixOffU = localOffU + 2 * (static_cast<DWORD>(localText.size()) + 1);
    const DWORD total = suffixOffU + 2;
    w.U32(total);
    w.U32(infoHeader);
    w.U32(VolumeIDAndLocalBasePath);
    w.U32(infoHeader);  // volume ID right after the header
    w.U32(localOff);
    w.U32(0);
    w.U32(suffixOff);
    w.U32(localOffU);
    w.U32(suffixOffU);
    w.U32(volumeSize);
    w.U32(driveType);
    w.U32(serial);
    // The label sits at offset 0x10 of the volume ID, right after its four fields, and is the
    // single empty byte written next.
    w.U32(0x10);  // label offset
    w.U8(0);
    w.Raw(local.constData(), local.size());
    w.U8(0);
    w.U8(0);  // the common path suffix is empty: the base path is the whole path
    w.Wide(localText);
    w.U16(0);
    w.U16(0);
    // Checks the offsets computed above against the bytes actually written.
    if (w.Size() - start != total) return E_UNEXPECTED;
  }

  for (int i = 0; i < 5; ++i) {
    if (!(flags & stringFlags[i])) continue;
    w.U16(static_cast<uint16_t>(strings[i]->size()));
    w.Wide(*strings[i]);
  }

  // Tracker block of 0x60 bytes: size, signature, length 0x58, version, a 16-byte machine name,
  // then two 32-byte pairs, each holding the device and the inode, each followed by its tag.
  if (d.HasFileId) {
    w.U32(kTrackerBlockSize);
    w.U32(kTrackerSignature);
    w.U32(0x58);
    w.U32(0);
    char machine[16] = {};
    char host[256] = {};
    // At most 15 bytes of the host name, so the zeroed 16-byte field stays NUL-terminated.
    if (gethostname(host, sizeof host - 1) == 0) std::memcpy(machine, host, std::min<size_t>(15, strlen(host)));
    w.Raw(machine, 16);
    for (int twice = 0; twice < 2; ++twice) {  // the current identifiers, then the ones at birth
      w.U64(d.Device);
      w.Raw(kDeviceTag, 8);
      w.U64(d.Inode);
      w.Raw(kInodeTag, 8);
    }
  }
  // ParseExtraData fails when this block is missing.
  w.U32(0);  // terminal block
  out = w.Bytes();
  return S_OK;
}

// ---------------------------------------------------------------------------------------
// Launchers.

QString EscapeValue(const QString& v) {
  QString out;
  for (QChar c : v) {
    switch (c.unicode()) {
      // Escapes only the backslash and the control characters that a one-line "Key=value" entry
      // cannot hold.
      case '\\': out += QStringLiteral("\\\\"); break;
      case '\n': out += QStringLiteral("\\n"); break;
      case '\t': out += QStringLiteral("\\t"); break;
      case '\r': out += QStringLiteral("\\r"); break;
      default: out += c;
    }
  }
  return out;
}

QString UnescapeValue(const QString& v) {
  QString out;
  for (qsizetype i = 0; i < v.size(); ++i) {
    // A trailing lone backslash is kept; "\s" becomes a space, and an unknown escape keeps both
    // characters, so "\x" stays "\x".
    if (v[i] == u'\\' && i + 1 < v.size()) {
      const QChar n = v[++i];
      switch (n.unicode()) {
        case 's': out += u' '; break;
        case 'n': out += u'\n'; break;
        case 't': out += u'\t'; break;
        case 'r': out += u'\r'; break;
        case '\\': out += u'\\'; break;
        default: out += u'\\'; out += n;
      }
    } else {
      out += v[i];
    }
  }
  return out;
}

// One argument of a launcher's command, quoted where it has to be.
QString QuoteExecArg(const QString& a) {
  static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
  QString escaped = a;
  // Percent signs are doubled whether quoted or not, because a lone % starts a field code in Exec;
  // "50%" gives "50%%".
  escaped.replace(u'%', QStringLiteral("%%"));
  bool quote = a.isEmpty();
  for (QChar c : a) quote = quote || reserved.contains(c);
  if (!quote) return escaped;
  QString out = QStringLiteral("\"");
  for (QChar c : escaped) {
    if (c == u'"' || c == u'`' || c == u'$' || c == u'\\') out += u'\\';
    out += c;
  }
  return out + u'"';
}

// Splits a launcher's command into arguments, dropping the field codes that stand for
// files and URLs the launcher would be started with.
QStringList SplitExec(const QString& exec) {
  QStringList args;
  QString cur;
  bool inArg = false, quoted = false;
  // Inside quotes a backslash takes the next character literally; outside quotes it is ordinary.
  // Quotes can join parts of one word: ab"c d" gives the single argument "abc d".
  for (qsizetype i = 0; i < exec.size(); ++i) {
    const QChar c = exec[i];
    if (quoted) {
      if (c == u'\\' && i + 1 < exec.size()) {
        cur += exec[++i];
      } else if (c == u'"') {
        quoted = false;
      } else {
        cur += c;
      }
    } else if (c == u'"') {
      // Sets inArg so that "" still yields an empty argument.
      quoted = inArg = true;
    } else if (c == u' ' || c == u'\t') {
      if (inArg) args << cur;
      cur.clear();
      inArg = false;
    } else {
      cur += c;
      inArg = true;
    }
  }
  if (inArg) args << cur;
  QStringList out;
  for (QString a : args) {
    // Drops whole-argument field codes such as %f or %U; %% becomes % only after that check, so
    // "%%f" stays as the argument "%f".
    if (a.size() == 2 && a[0] == u'%' && QStringLiteral("fFuUick").contains(a[1])) continue;
    a.replace(QStringLiteral("%%"), QStringLiteral("%"));
    out << a;
  }
  return out;
}

QString JoinArguments(const QStringList& args) {
  QStringList quoted;
  for (const QString& a : args) {
    // Joins the arguments back into one text for Arguments, quoting empty ones and any with blanks
    // or quotes, with inner quotes escaped by a backslash.
    if (a.isEmpty() || a.contains(u' ') || a.contains(u'\t') || a.contains(u'"'))
      quoted << u'"' + QString(a).replace(u'"', QStringLiteral("\\\"")) + u'"';
    else
      quoted << a;
  }
  return quoted.join(u' ');
}

// The [Desktop Entry] group of a launcher; false when the text is not one.
bool ParseDesktopEntry(const QByteArray& bytes, const QString& fileName, TLinkData& d) {
  // Lines are trimmed, and blank and # lines skipped; the first group must be [Desktop Entry], a
  // key before any group rejects the text, and keys of later groups are ignored.
  const QString text = QString::fromUtf8(bytes);
  QString group;
  bool sawGroup = false;
  QString type, url, exec, path, icon, comment;
  for (const QString& raw : text.split(u'\n')) {
    const QString line = raw.trimmed();
    if (line.isEmpty() || line.startsWith(u'#')) continue;
    if (line.startsWith(u'[')) {
      if (!line.endsWith(u']')) return false;
      group = line.mid(1, line.size() - 2);
      if (!sawGroup && group != QStringLiteral("Desktop Entry")) return false;
      sawGroup = true;
      continue;
    }
    if (!sawGroup) return false;
    if (group != QStringLiteral("Desktop Entry")) continue;
    const qsizetype eq = line.indexOf(u'=');
    // A line without "=" or with an empty key is skipped.
    if (eq <= 0) continue;
    const QString key = line.left(eq).trimmed();
    const QString value = UnescapeValue(line.mid(eq + 1).trimmed());
    if (key == QStringLiteral("Type")) type = value;
    else if (key == QStringLiteral("URL")) url = value;
    else if (key == QStringLiteral("Exec")) exec = value;
    else if (key == QStringLiteral("Path")) path = value;
    else if (key == QStringLiteral("Icon")) icon = value;
    else if (key == QStringLiteral("Comment")) comment = value;
  }
  if (!sawGroup) return false;
  TLinkData r;
  if (type == QStringLiteral("Link")) {
    if (url.isEmpty()) return false;
    const QUrl u(url);
    // A file: URL becomes its local path; any other URL stays the target as written.
    r.TargetPath = u.isLocalFile() ? u.toLocalFile() : url;
  } else if (type == QStringLiteral("Application")) {
    QStringList args = SplitExec(exec);
    if (args.isEmpty()) return false;
    QString program = args.takeFirst();
    // A bare program name is looked up on the search path and kept as written if not found; a
    // relative path with a slash is taken from the launcher's folder.
    if (!program.contains(u'/')) {
      const QString found = QStandardPaths::findExecutable(program);
      if (!found.isEmpty()) program = found;
    } else if (!IsAbsolute(program)) {
      program = QDir::cleanPath(DirOf(fileName) + u'/' + program);
    }
    r.TargetPath = program;
    r.Arguments = JoinArguments(args);
    r.WorkingDir = path;
  } else {
    return false;
  }
  r.IconLocation = icon;
  r.Description = comment;
  // Details are read only for an absolute target; a failed read leaves them zero.
  if (IsAbsolute(r.TargetPath)) ReadTargetInfo(TextToPathBytes(r.TargetPath), r);
  // The caller's data changes only when parsing succeeded.
  d = std::move(r);
  return true;
}

QByteArray BuildDesktopEntry(const TLinkData& d, const QString& fileName) {
  QString name = LastComponent(fileName);
  // The entry's Name is the file name without ".desktop".
  if (name.endsWith(QStringLiteral(".desktop"))) name.chop(8);
  QString out = QStringLiteral("[Desktop Entry]\n");
  // A target containing "://" becomes a Link entry; anything else becomes an Application whose
  // Exec is the quoted target followed by each argument, split again from Arguments and quoted.
  if (d.TargetPath.contains(QStringLiteral("://"))) {
    out += QStringLiteral("Type=Link\nName=%1\nURL=%2\n").arg(EscapeValue(name), EscapeValue(d.TargetPath));
  } else {
    QString exec = QuoteExecArg(d.TargetPath);
    if (!d.Arguments.isEmpty()) {
      const QStringList args = QProcess::splitCommand(d.Arguments);
      for (const QString& a : args) exec += u' ' + QuoteExecArg(a);
    }
    out += QStringLiteral("Type=Application\nName=%1\nExec=%2\n").arg(EscapeValue(name), EscapeValue(exec));
    if (!d.WorkingDir.isEmpty()) out += QStringLiteral("Path=%1\n").arg(EscapeValue(d.WorkingDir));
  }
  if (!d.IconLocation.isEmpty()) out += QStringLiteral("Icon=%1\n").arg(EscapeValue(d.IconLocation));
  if (!d.Description.isEmpty()) out += QStringLiteral("Comment=%1\n").arg(EscapeValue(d.Description));
  return out.toUtf8();
}

}  // namespace

namespace {

// ---------------------------------------------------------------------------------------
// Reading. Every count and offset in the file is checked against the bytes that are
// really there before anything is read.

class TReader {
 public:
  TReader(const uint8_t* data, size_t size) : FData(data), FSize(size) {}
  size_t Pos() const { return FPos; }
  // Never negative: every advance checks Left first.
  size_t Left() const { return FSize - FPos; }
  const uint8_t* Here() const { return FData + FPos; }
  bool Skip(size_t n) {
    if (n > Left()) return false;
    FPos += n;
    return true;
  }
  bool U16(uint16_t& v) {
    if (Left() < 2) return false;
    v = static_cast<uint16_t>(FData[FPos] | (FData[FPos + 1] << 8));
    FPos += 2;
    return true;
  }
  bool U32(uint32_t& v) {
    if (Left() < 4) return false;
    v = static_cast<uint32_t>(FData[FPos]) | (static_cast<uint32_t>(FData[FPos + 1]) << 8) |
        (static_cast<uint32_t>(FData[FPos + 2]) << 16) | (static_cast<uint32_t>(FData[FPos + 3]) << 24);
    FPos += 4;
    return true;
  }
  bool U64(uint64_t& v) {
    uint32_t lo = 0, hi = 0;
    if (!U32(lo) || !U32(hi)) return false;
    v = (static_cast<uint64_t>(hi) << 32) | lo;
    return true;
  }
  bool Time(FILETIME& t) { return U32(t.dwLowDateTime) && U32(t.dwHighDateTime); }

 private:
  const uint8_t* FData;
  size_t FSize;
  size_t FPos = 0;
};

uint32_t LoadU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

// A NUL-terminated 8-bit text at `off` within a block of `size` bytes.
bool BlockCString(const uint8_t* block, size_t size, size_t off, QByteArray& out) {
  // Fails when no NUL lies inside the block, so a text never runs past it.
  if (off >= size) return false;
  const void* nul = std::memchr(block + off, 0, size - off);
  if (!nul) return false;
  out = QByteArray(reinterpret_cast<const char*>(block + off), static_cast<const uint8_t*>(nul) - (block + off));
  return true;
}

// A NUL-terminated UTF-16 text at `off` within a block of `size` bytes.
bool BlockWString(const uint8_t* block, size_t size, size_t off, QString& out) {
  out.clear();
  // Reads code units at off, off + 2, and so on while two bytes remain; false when the block ends
  // before a zero unit.
  for (size_t i = off; i + 1 < size; i += 2) {
    const char16_t c = static_cast<char16_t>(block[i] | (block[i + 1] << 8));
    if (c == 0) return true;
    out += QChar(c);
  }
  return false;
}

bool ParseLinkInfo(TReader& r, TLinkData& d) {
  const uint8_t* block = r.Here();
  uint32_t size = 0;
  if (!r.U32(size)) return false;
  // size counts its own four bytes, which the reader has already taken; the whole block must be
  // present and hold at least the 0x1C-byte header read below.
  if (size < 0x1C || size - 4 > r.Left()) return false;
  const uint32_t headerSize = LoadU32(block + 4);
  const uint32_t flags = LoadU32(block + 8);
  const uint32_t volumeOff = LoadU32(block + 12);
  const uint32_t localOff = LoadU32(block + 16);
  const uint32_t netOff = LoadU32(block + 20);
  const uint32_t suffixOff = LoadU32(block + 24);
  if (headerSize < 0x1C || headerSize > size) return false;
  // A header of 0x24 bytes or more carries the Unicode offsets of the local path and suffix.
  const bool hasUnicode = headerSize >= 0x24;
  if (hasUnicode && size < 0x24) return false;
  const uint32_t localOffU = hasUnicode ? LoadU32(block + 28) : 0;
  const uint32_t suffixOffU = hasUnicode ? LoadU32(block + 32) : 0;

  QByteArray suffix;
  QString suffixU;
  if (suffixOff != 0 && !BlockCString(block, size, suffixOff, suffix)) return false;
  if (suffixOffU != 0 && !BlockWString(block, size, suffixOffU, suffixU)) return false;
  // Without a Unicode suffix, the 8-bit one is converted.
  if (suffixOffU == 0) suffixU = PathBytesToText(suffix);

  QString path;
  if (flags & VolumeIDAndLocalBasePath) {
    // The volume ID must lie after the header with room for its size field; only its size is
    // checked, and its contents are not used.
    if (volumeOff < headerSize || volumeOff > size - 4) return false;
    const uint32_t volumeSize = LoadU32(block + volumeOff);
    if (volumeSize < 0x10 || volumeSize > size - volumeOff) return false;
    QByteArray local;
    if (!BlockCString(block, size, localOff, local)) return false;
    QString localU;
    if (localOffU != 0) {
      if (!BlockWString(block, size, localOffU, localU)) return false;
    } else {
      localU = PathBytesToText(local);
    }
    // The target is the base path followed by the suffix; BuildBinary leaves the suffix empty.
    path = localU + suffixU;
  }
  if (flags & CommonNetworkRelativeLinkAndPathSuffix) {
    // The network part needs its 0x14-byte fixed area inside the block; its name offset is
    // relative to that part, and the name must end within netSize.
    if (netOff < headerSize || netOff > size - 0x14) return false;
    const uint32_t netSize = LoadU32(block + netOff);
    if (netSize < 0x14 || netSize > size - netOff) return false;
    const uint32_t netNameOff = LoadU32(block + netOff + 8);
    QByteArray netName;
    if (!BlockCString(block + netOff, netSize, netNameOff, netName)) return false;
    // Used only when no local path was given; name and suffix are joined with a backslash.
    if (path.isEmpty()) {
      path = PathBytesToText(netName);
      if (!suffixU.isEmpty()) path += u'\\' + suffixU;
    }
  }
  d.TargetPath = path;
  // Moves past the whole block, however much of it was understood.
  return r.Skip(size - 4);
}

bool ParseStringData(TReader& r, bool unicode, QString& out) {
  uint16_t count = 0;
  if (!r.U16(count)) return false;
  // count is in characters: two bytes each for Unicode, one otherwise, and 8-bit texts go through
  // the path decoding.
  const size_t bytes = unicode ? 2u * count : count;
  const uint8_t* p = r.Here();
  if (!r.Skip(bytes)) return false;
  if (unicode) {
    out.resize(count);
    for (size_t i = 0; i < count; ++i) out[i] = QChar(static_cast<char16_t>(p[2 * i] | (p[2 * i + 1] << 8)));
  } else {
    out = PathBytesToText(QByteArray(reinterpret_cast<const char*>(p), count));
  }
  return true;
}

bool ParseExtraData(TReader& r, TLinkData& d) {
  for (;;) {
    const uint8_t* block = r.Here();
    uint32_t size = 0;
    if (!r.U32(size)) return false;  // no terminal block: the file was cut short
    // A size below 4 is the terminal block and ends the extra data.
    if (size < 4) return true;
    if (size < 8 || size - 4 > r.Left()) return false;
    const uint32_t signature = LoadU32(block + 4);
    // Only a tracker block of the exact size whose two identifiers both carry the tags gives a
    // file ID; any other block is skipped.
    if (signature == kTrackerSignature && size == kTrackerBlockSize) {
      // Length, version, machine, then the volume and object identifiers.
      const uint8_t* volume = block + 8 + 8 + 16;
      const uint8_t* object = volume + 16;
      if (std::memcmp(volume + 8, kDeviceTag, 8) == 0 && std::memcmp(object + 8, kInodeTag, 8) == 0) {
        // Takes the current device and inode from the first pair; the fixed block size means those
        // 32 bytes are present, so these reads cannot fail.
        TReader ids(volume, 32);
        uint64_t dev = 0, ino = 0;
        ids.U64(dev);
        ids.Skip(8);
        ids.U64(ino);
        d.HasFileId = true;
        d.Device = dev;
        d.Inode = ino;
      }
    }
    // size - 4 was checked against Left above, so the skip succeeds.
    r.Skip(size - 4);
  }
}

bool ParseBinary(const QByteArray& bytes, const QString& fileName, TLinkData& out) {
  TReader r(reinterpret_cast<const uint8_t*>(bytes.constData()), static_cast<size_t>(bytes.size()));
  TLinkData d;
  uint32_t headerSize = 0, flags = 0, fileSize = 0, iconIndex = 0, showCmd = 0;
  uint16_t hotKey = 0, reserved16 = 0;
  uint32_t reserved = 0;
  CLSID clsid{};
  // Rejects anything without the fixed header size and the shell-link class ID.
  if (!r.U32(headerSize) || headerSize != kHeaderSize) return false;
  if (r.Left() < sizeof clsid) return false;
  std::memcpy(&clsid, r.Here(), sizeof clsid);
  r.Skip(sizeof clsid);
  if (!(clsid == CLSID_ShellLink)) return false;
  // Reads the fixed header in order; the ten reserved bytes are read and dropped.
  if (!r.U32(flags) || !r.U32(d.FileAttributes) || !r.Time(d.CreationTime) || !r.Time(d.AccessTime) ||
      !r.Time(d.WriteTime) || !r.U32(fileSize) || !r.U32(iconIndex) || !r.U32(showCmd) || !r.U16(hotKey) ||
      !r.U16(reserved16) || !r.U32(reserved) || !r.U32(reserved))
    return false;
  // Only the kept flags survive; the section flags matter only while parsing.
  d.KeptFlags = flags & kKeptFlags;
  d.FileSize = fileSize;
  d.IconIndex = static_cast<int32_t>(iconIndex);
  d.ShowCmd = static_cast<int32_t>(showCmd);
  d.HotKey = hotKey;

  if (flags & HasLinkTargetIDList) {
    uint16_t listSize = 0;
    if (!r.U16(listSize)) return false;
    const uint8_t* list = r.Here();
    if (!r.Skip(listSize)) return false;
    // ILCheckSize must account for the whole stated size, terminator included, or the file is
    // rejected.
    if (ILCheckSize(list, listSize) != listSize) return false;
    d.IDList = QByteArray(reinterpret_cast<const char*>(list), listSize);
  }
  if (flags & HasLinkInfo) {
    if (!ParseLinkInfo(r, d)) return false;
  }
  const bool unicode = (flags & IsUnicode) != 0;
  QString* strings[] = {&d.Description, &d.RelativePath, &d.WorkingDir, &d.Arguments, &d.IconLocation};
  const DWORD stringFlags[] = {HasName, HasRelativePath, HasWorkingDir, HasArguments, HasIconLocation};
  // The five strings appear in this fixed order, each only when its flag is set.
  for (int i = 0; i < 5; ++i)
    if ((flags & stringFlags[i]) && !ParseStringData(r, unicode, *strings[i])) return false;
  if (!ParseExtraData(r, d)) return false;

  // The target: the link info's path, else the list's, else the relative path.
  if (d.TargetPath.isEmpty() && !d.IDList.isEmpty()) {
    QByteArray path;
    if (ShellPidlToPathBytes(reinterpret_cast<LPCITEMIDLIST>(d.IDList.constData()), path))
      d.TargetPath = PathBytesToText(path);
  }
  if (d.TargetPath.isEmpty() && !d.RelativePath.isEmpty()) {
    // A relative path starting with "." is taken from the link file's folder; any other value,
    // such as a URL or program name that BuildBinary stored there, becomes the target as it is.
    if (d.RelativePath.startsWith(u'.') && IsAbsolute(fileName))
      d.TargetPath = QDir::cleanPath(DirOf(fileName) + u'/' + d.RelativePath);
    else
      d.TargetPath = d.RelativePath;
  }
  out = std::move(d);
  return true;
}

// The first bytes of a regular file, at most `limit`; fails for anything else (a FIFO must
// not block the reader) and for a file that is larger.
HRESULT ReadLinkFile(const QByteArray& path, qsizetype limit, QByteArray& out) {
  // O_NOFOLLOW makes a symbolic link fail, and O_NONBLOCK keeps a FIFO from blocking the open; the
  // fstat check then rejects everything but regular files.
  const int fd = open(path.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
  if (fd < 0) return HRESULT_FROM_WIN32(Win32ErrorFromErrno(errno));
  // Closes the descriptor on every return path.
  std::unique_ptr<int, void (*)(int*)> closer(new int(fd), [](int* p) {
    close(*p);
    delete p;
  });
  struct stat st {};
  if (fstat(fd, &st) != 0) return HRESULT_FROM_WIN32(Win32ErrorFromErrno(errno));
  if (!S_ISREG(st.st_mode)) return E_FAIL;
  if (st.st_size > limit) return E_FAIL;
  // Reads up to limit + 1 bytes, so a file that grew past the limit after the fstat is noticed.
  QByteArray buf(limit + 1, Qt::Uninitialized);
  qsizetype got = 0;
  while (got < buf.size()) {
    const ssize_t n = read(fd, buf.data() + got, static_cast<size_t>(buf.size() - got));
    if (n < 0) {
      if (errno == EINTR) continue;
      return HRESULT_FROM_WIN32(Win32ErrorFromErrno(errno));
    }
    if (n == 0) break;
    got += n;
  }
  if (got > limit) return E_FAIL;  // grew while being read
  buf.truncate(got);
  out = std::move(buf);
  return S_OK;
}

bool LooksLikeDesktopEntry(const QByteArray& bytes) {
  // Looks only at the first 4096 bytes: the first line that is neither blank nor a comment must be
  // exactly the group header.
  for (const QByteArray& raw : bytes.left(4096).split('\n')) {
    const QByteArray line = raw.trimmed();
    if (line.isEmpty() || line.startsWith('#')) continue;
    return line == "[Desktop Entry]";
  }
  return false;
}

bool IsBinaryLink(const QByteArray& bytes) {
  // Needs the size field and the class ID, 4 + 16 = 20 bytes.
  return bytes.size() >= 20 && LoadU32(reinterpret_cast<const uint8_t*>(bytes.constData())) == kHeaderSize &&
         std::memcmp(bytes.constData() + 4, &CLSID_ShellLink, sizeof(CLSID)) == 0;
}

// Writes the file under a temporary name in the same folder and renames it over the old
// one: a failed save leaves the old file as it was, and a symbolic link at that name is
// replaced rather than written through.
HRESULT WriteFileReplacing(const QByteArray& path, const QByteArray& contents) {
  const qsizetype slash = path.lastIndexOf('/');
  const QByteArray dir = slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : path.left(slash);
  QByteArray temp;
  int fd = -1;
  // Up to 100 random names; with O_EXCL an existing name fails with EEXIST and the next is tried,
  // while any other error ends the save.
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    // The temporary file lies in the target's folder, so the rename stays within one file system;
    // a path without a slash uses ".".
    temp = dir + "/.lnk-" + QByteArray::number(QRandomGenerator::global()->generate64(), 36) + ".tmp";
    fd = open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) return HRESULT_FROM_WIN32(Win32ErrorFromErrno(errno));
  }
  if (fd < 0) return E_FAIL;
  qsizetype done = 0;
  int err = 0;
  while (done < contents.size()) {
    const ssize_t n = write(fd, contents.constData() + done, static_cast<size_t>(contents.size() - done));
    if (n < 0) {
      if (errno == EINTR) continue;
      err = errno;
      break;
    }
    done += n;
  }
  // The data is flushed before the rename, so the final name does not appear before its contents
  // are on disk.
  if (!err && fsync(fd) != 0) err = errno;
  if (close(fd) != 0 && !err) err = errno;
  if (!err && rename(temp.constData(), path.constData()) != 0) err = errno;
  if (err) {
    // On any failure the temporary file is removed and the old file stays.
    unlink(temp.constData());
    return HRESULT_FROM_WIN32(Win32ErrorFromErrno(err));
  }
  return S_OK;
}

HRESULT CopyOut(const QString& text, LPWSTR buf, int cch) {
  if (!buf || cch <= 0) return E_INVALIDARG;
  // Truncates to cch - 1 characters and always writes the terminator: a 10-character text into cch
  // 5 copies 4.
  const qsizetype n = std::min<qsizetype>(text.size(), cch - 1);
  std::memcpy(buf, text.utf16(), static_cast<size_t>(n) * sizeof(WCHAR));
  buf[n] = 0;
  return S_OK;
}

QString TextOf(LPCWSTR s) { return s ? QString::fromUtf16(s) : QString(); }

// ---------------------------------------------------------------------------------------
// Resolve's search.

struct TSearch {
  // Name is the last component of the lost target; WantFolder counts only when KindKnown, that is
  // when the link recorded any attributes.
  QByteArray Name;
  bool WantFolder = false;
  bool KindKnown = false;
  const TLinkData* Link = nullptr;
  bool UseFileId = false;
  // Counts the directory entries examined; with the clock it bounds the whole search across every
  // Walk call.
  int Budget = kResolveEntryBudget;
  QElapsedTimer Clock;
  qint64 TimeoutMs = kResolveDefaultTimeoutMs;
  // Best path so far and its score; a BestScore of 0 means nothing matched.
  QByteArray Best;
  int BestScore = 0;

  bool OutOfBudget() const { return Budget <= 0 || Clock.elapsed() > TimeoutMs; }

  // 3: the same file by identity; 2: same name, kind, size and time; 1: same name and kind.
  int Score(const QByteArray& name, const struct stat& st) const {
    // Identity is checked before the name, so a renamed target still scores 3.
    if (UseFileId && static_cast<uint64_t>(st.st_ino) == Link->Inode &&
        ((static_cast<uint64_t>(major(st.st_dev)) << 32) | minor(st.st_dev)) == Link->Device)
      return 3;
    if (name != Name) return 0;
    if (KindKnown && S_ISDIR(st.st_mode) != WantFolder) return 0;
    // Folders skip the size and time test, so a folder of the right name scores 2.
    if (S_ISDIR(st.st_mode)) return 2;
    const FILETIME mt = ToFileTime(st.st_mtim.tv_sec, static_cast<uint32_t>(st.st_mtim.tv_nsec));
    // Compares with the 32-bit size and write time recorded in the link.
    if (static_cast<DWORD>(st.st_size & 0xFFFFFFFFu) == Link->FileSize && mt.dwLowDateTime == Link->WriteTime.dwLowDateTime &&
        mt.dwHighDateTime == Link->WriteTime.dwHighDateTime)
      return 2;
    return 1;
  }

  // Breadth first below `root`, on its device, not into `skip` (searched already) and not
  // through symbolic links. True once a sure match is found.
  bool Walk(const QByteArray& root, const QByteArray& skip) {
    struct stat rootSt {};
    if (lstat(root.constData(), &rootSt) != 0 || !S_ISDIR(rootSt.st_mode)) return false;
    // Pairs of folder and depth below root; entries deeper than kResolveDepthLimit are not queued.
    std::deque<std::pair<QByteArray, int>> queue{{root, 0}};
    while (!queue.empty()) {
      auto [dir, depth] = std::move(queue.front());
      queue.pop_front();
      // O_NOFOLLOW keeps a folder that was replaced by a link from being entered; unreadable
      // folders are skipped.
      const int dfd = open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
      if (dfd < 0) continue;
      DIR* d = fdopendir(dfd);
      if (!d) {
        close(dfd);
        continue;
      }
      std::unique_ptr<DIR, int (*)(DIR*)> dirCloser(d, closedir);
      while (dirent* e = readdir(d)) {
        const QByteArray name(e->d_name);
        if (name == "." || name == "..") continue;
        // Each entry costs one unit of budget; the clock is read only once every 256 entries.
        if (--Budget <= 0 || ((Budget & 255) == 0 && OutOfBudget())) return false;
        struct stat st {};
        // AT_SYMLINK_NOFOLLOW scores a symbolic link as itself, and S_ISDIR below is then false
        // for it, so it is never descended into.
        if (fstatat(dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        const QByteArray full = (dir == "/" ? QByteArray() : dir) + '/' + name;
        const int score = Score(name, st);
        if (score > BestScore) {
          BestScore = score;
          Best = full;
          // A score of 2 or 3 ends the whole search; a 1 is kept while something better is sought.
          if (score >= 2) return true;
        }
        // Descends only into folders on root's device, within the depth limit, and not into the
        // folder that the previous Walk covered.
        if (S_ISDIR(st.st_mode) && st.st_dev == rootSt.st_dev && depth + 1 <= kResolveDepthLimit && full != skip)
          queue.emplace_back(full, depth + 1);
      }
    }
    return false;
  }
};

// ---------------------------------------------------------------------------------------
// The object.

class TShellLink final : public TComObject<IShellLinkW, IPersistFile> {
 public:
  // IShellLinkW
  HRESULT GetPath(LPWSTR pszFile, int cch, WIN32_FIND_DATAW* pfd, DWORD) override {
    // The find data is filled only when there is a target, from the details recorded in the link
    // rather than the file system; the name is cut to 259 characters so the zeroed 260-character
    // buffer keeps its terminator.
    if (pfd) {
      std::memset(pfd, 0, sizeof *pfd);
      if (!FData.TargetPath.isEmpty()) {
        pfd->dwFileAttributes = FData.FileAttributes;
        pfd->ftCreationTime = FData.CreationTime;
        pfd->ftLastAccessTime = FData.AccessTime;
        pfd->ftLastWriteTime = FData.WriteTime;
        pfd->nFileSizeLow = FData.FileSize;
        const QString name = LastComponent(FData.TargetPath).left(259);
        std::memcpy(pfd->cFileName, name.utf16(), static_cast<size_t>(name.size()) * sizeof(WCHAR));
      }
    }
    const HRESULT hr = CopyOut(FData.TargetPath, pszFile, cch);
    if (FAILED(hr)) return hr;
    // S_FALSE tells the caller there is no target; the buffer then holds the empty text.
    return FData.TargetPath.isEmpty() ? S_FALSE : S_OK;
  }
  HRESULT GetIDList(PItemIDList* ppidl) override {
    if (!ppidl) return E_POINTER;
    *ppidl = nullptr;
    // A stored list is returned as a checked copy; otherwise one is made from an absolute target,
    // and S_FALSE means neither was possible.
    if (!FData.IDList.isEmpty()) {
      *ppidl = ILCloneChecked(FData.IDList.constData(), static_cast<size_t>(FData.IDList.size()));
      return *ppidl ? S_OK : E_OUTOFMEMORY;
    }
    if (IsAbsolute(FData.TargetPath)) {
      *ppidl = ShellPathToPidl(TextToPathBytes(QDir::cleanPath(FData.TargetPath)), true,
                               (FData.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0);
      if (*ppidl) return S_OK;
    }
    return S_FALSE;
  }
  HRESULT SetIDList(LPCITEMIDLIST pidl) override {
    if (!pidl) return E_INVALIDARG;
    const UINT size = ILGetSize(pidl);
    TLinkData d = FData;
    // A new list drops the old target's details, which are then read again when the list names a
    // file-system path.
    ClearTargetInfo(d);
    d.IDList = QByteArray(reinterpret_cast<const char*>(pidl), size);
    QByteArray path;
    d.TargetPath = ShellPidlToPathBytes(pidl, path) ? PathBytesToText(path) : QString();
    if (!path.isEmpty()) ReadTargetInfo(path, d);
    Commit(std::move(d));
    return S_OK;
  }
  HRESULT GetDescription(LPWSTR pszName, int cch) override { return CopyOut(FData.Description, pszName, cch); }
  HRESULT SetDescription(LPCWSTR pszName) override { return SetText(FData.Description, pszName); }
  HRESULT GetWorkingDirectory(LPWSTR pszDir, int cch) override { return CopyOut(FData.WorkingDir, pszDir, cch); }
  HRESULT SetWorkingDirectory(LPCWSTR pszDir) override { return SetText(FData.WorkingDir, pszDir); }
  HRESULT GetArguments(LPWSTR pszArgs, int cch) override { return CopyOut(FData.Arguments, pszArgs, cch); }
  HRESULT SetArguments(LPCWSTR pszArgs) override { return SetText(FData.Arguments, pszArgs); }
  HRESULT GetHotkey(WORD* pwHotkey) override {
    if (!pwHotkey) return E_POINTER;
    *pwHotkey = FData.HotKey;
    return S_OK;
  }
  HRESULT SetHotkey(WORD wHotkey) override {
    // Marks the object dirty only on a real change; it stays dirty until Load or a remembering
    // Save.
    FDirty = FDirty || FData.HotKey != wHotkey;
    FData.HotKey = wHotkey;
    return S_OK;
  }
  HRESULT GetShowCmd(int* piShowCmd) override {
    if (!piShowCmd) return E_POINTER;
    *piShowCmd = FData.ShowCmd;
    return S_OK;
  }
  HRESULT SetShowCmd(int iShowCmd) override {
    FDirty = FDirty || FData.ShowCmd != iShowCmd;
    FData.ShowCmd = iShowCmd;
    return S_OK;
  }
  HRESULT GetIconLocation(LPWSTR pszIconPath, int cch, int* piIcon) override {
    if (!piIcon) return E_POINTER;
    *piIcon = FData.IconIndex;
    return CopyOut(FData.IconLocation, pszIconPath, cch);
  }
  HRESULT SetIconLocation(LPCWSTR pszIconPath, int iIcon) override {
    FDirty = FDirty || FData.IconIndex != iIcon;
    FData.IconIndex = iIcon;
    return SetText(FData.IconLocation, pszIconPath);
  }
  HRESULT SetRelativePath(LPCWSTR pszPathRel, DWORD) override { return SetText(FData.RelativePath, pszPathRel); }
  HRESULT Resolve(HWND, DWORD fFlags) override;
  HRESULT SetPath(LPCWSTR pszFile) override {
    if (!pszFile) return E_INVALIDARG;
    TLinkData d = FData;
    // The path replaces the list; BuildBinary and GetIDList make a list from the path when one is
    // needed.
    ClearTargetInfo(d);
    d.IDList.clear();
    d.TargetPath = QString::fromUtf16(pszFile);
    // Details are read only for absolute paths, so a URL or program name keeps them cleared.
    if (IsAbsolute(d.TargetPath)) ReadTargetInfo(TextToPathBytes(d.TargetPath), d);
    Commit(std::move(d));
    return S_OK;
  }

  // IPersistFile
  HRESULT GetClassID(CLSID* pClassID) override {
    if (!pClassID) return E_POINTER;
    *pClassID = CLSID_ShellLink;
    return S_OK;
  }
  HRESULT IsDirty() override { return FDirty ? S_OK : S_FALSE; }
  HRESULT Load(LPCWSTR pszFileName, DWORD) override {
    if (!pszFileName || !*pszFileName) return E_INVALIDARG;
    QString name = QString::fromUtf16(pszFileName);
    // Relative targets are taken from the shortcut's own folder.
    if (!IsAbsolute(name)) name = QDir::current().absoluteFilePath(name);
    const QByteArray path = TextToPathBytes(name);
    struct stat st {};
    if (lstat(path.constData(), &st) != 0) return HRESULT_FROM_WIN32(Win32ErrorFromErrno(errno));
    TLinkData d;
    // A symbolic link is read as a link to its target; a relative target is taken from the link's
    // folder and cleaned.
    if (S_ISLNK(st.st_mode)) {
      QByteArray target(PATH_MAX + 1, Qt::Uninitialized);
      const ssize_t n = readlink(path.constData(), target.data(), static_cast<size_t>(target.size()));
      if (n < 0) return HRESULT_FROM_WIN32(Win32ErrorFromErrno(errno));
      // readlink does not terminate the text; a result that fills the PATH_MAX + 1 buffer may be
      // cut short and is rejected.
      if (n == 0 || n > PATH_MAX) return E_FAIL;
      target.truncate(n);
      QString text = PathBytesToText(target);
      if (!IsAbsolute(text)) text = DirOf(name) + u'/' + text;
      d.TargetPath = QDir::cleanPath(text);
      ReadTargetInfo(TextToPathBytes(d.TargetPath), d);
    } else {
      QByteArray bytes;
      const HRESULT hr = ReadLinkFile(path, kShellLinkMaxFileSize, bytes);
      if (FAILED(hr)) return hr;
      // The binary format is recognized by its header first; otherwise the text must look like a
      // launcher and parse as one.
      const bool ok = IsBinaryLink(bytes) ? ParseBinary(bytes, name, d)
                                          : LooksLikeDesktopEntry(bytes) && ParseDesktopEntry(bytes, name, d);
      if (!ok) return E_FAIL;
    }
    // The object changes only when the whole load succeeded.
    FData = std::move(d);
    FCurFile = name;
    FDirty = false;
    return S_OK;
  }
  HRESULT Save(LPCWSTR pszFileName, BOOL fRemember) override {
    // A null name saves to the current file; without one the save fails.
    const QString name = pszFileName ? QString::fromUtf16(pszFileName) : FCurFile;
    if (name.isEmpty()) return E_INVALIDARG;
    const QByteArray path = TextToPathBytes(name);
    // The target's details as they are now, when it is there to be looked at.
    TLinkData d = FData;
    const QByteArray local = LocalTarget(d);
    if (!local.isEmpty()) ReadTargetInfo(local, d);
    QByteArray bytes;
    // The format follows the name: ".desktop" gets a launcher, and any other name gets the binary
    // format, with its relative path computed from the absolute file name.
    if (name.endsWith(QStringLiteral(".desktop"))) {
      // A launcher needs a target to write into Exec or URL.
      if (d.TargetPath.isEmpty()) return E_INVALIDARG;
      bytes = BuildDesktopEntry(d, name);
    } else {
      const HRESULT hr = BuildBinary(d, IsAbsolute(name) ? name : QDir::current().absoluteFilePath(name), bytes);
      if (FAILED(hr)) return hr;
      if (bytes.size() > kShellLinkMaxFileSize) return E_INVALIDARG;  // no file we would refuse to read
    }
    const HRESULT hr = WriteFileReplacing(path, bytes);
    if (FAILED(hr)) return hr;
    // The refreshed target details are kept even when fRemember is false; only a remembering save
    // clears the dirty flag and changes the current file.
    FData = std::move(d);
    if (fRemember) {
      FCurFile = name;
      FDirty = false;
    }
    return S_OK;
  }
  HRESULT SaveCompleted(LPCWSTR) override { return S_OK; }
  HRESULT GetCurFile(LPWSTR* ppszFileName) override {
    if (!ppszFileName) return E_POINTER;
    // With no current file, the default pattern is returned together with S_FALSE.
    const QString name = FCurFile.isEmpty() ? QStringLiteral("*.lnk") : FCurFile;
    auto* out = static_cast<LPWSTR>(CoTaskMemAlloc((static_cast<size_t>(name.size()) + 1) * sizeof(WCHAR)));
    if (!out) return E_OUTOFMEMORY;
    std::memcpy(out, name.utf16(), static_cast<size_t>(name.size()) * sizeof(WCHAR));
    out[name.size()] = 0;
    *ppszFileName = out;
    return FCurFile.isEmpty() ? S_FALSE : S_OK;
  }

 private:
  HRESULT SetText(QString& field, LPCWSTR value) {
    const QString text = TextOf(value);
    FDirty = FDirty || field != text;
    field = text;
    return S_OK;
  }
  void Commit(TLinkData&& d) {
    FData = std::move(d);
    FDirty = true;
  }

  TLinkData FData;
  QString FCurFile;
  bool FDirty = false;
};

// Succeeds at once when the target exists or needs no resolving; otherwise, unless SLR_NOSEARCH is
// given, it searches upward from the nearest existing folder, commits the best match, and saves
// when SLR_UPDATE asks and there is a current file.
HRESULT TShellLink::Resolve(HWND, DWORD fFlags) {
  const QString target = FData.TargetPath;
  if (target.isEmpty()) return E_FAIL;
  if (!IsAbsolute(target)) {
    // A URL or a program found on the search path has nothing to be resolved.
    if (target.contains(QStringLiteral("://"))) return S_OK;
    if (!target.contains(u'/') && !QStandardPaths::findExecutable(target).isEmpty()) return S_OK;
    return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
  }
  const QByteArray path = TextToPathBytes(QDir::cleanPath(target));
  struct stat st {};
  // lstat, so a dangling symbolic link at the target's place still counts as present.
  if (lstat(path.constData(), &st) == 0) return S_OK;
  if (fFlags & SLR_NOSEARCH) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);

  TSearch search;
  search.Link = &FData;
  search.Name = path.mid(path.lastIndexOf('/') + 1);
  search.UseFileId = FData.HasFileId && !(fFlags & SLR_NOTRACK);
  // Kind matching applies only when the link recorded attributes; zero means the kind is unknown.
  search.KindKnown = FData.FileAttributes != 0;
  search.WantFolder = (FData.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  // With SLR_NO_UI, a non-zero high word of the flags replaces the default timeout, in
  // milliseconds.
  if ((fFlags & SLR_NO_UI) && HIWORD(fFlags) != 0) search.TimeoutMs = HIWORD(fFlags);
  search.Clock.start();

  // The nearest folder of the old path that still exists, then up to a few levels above it.
  QByteArray root = path.left(std::max<qsizetype>(1, path.lastIndexOf('/')));
  // For /a/b/c/f when only /a is left, root steps through /a/b/c and /a/b to /a.
  while (root != "/" && !(lstat(root.constData(), &st) == 0 && S_ISDIR(st.st_mode))) {
    const qsizetype slash = root.lastIndexOf('/');
    root = slash <= 0 ? QByteArray("/") : root.left(slash);
  }
  QByteArray searched;
  // Each round walks root while skipping the folder the previous round walked, then climbs one
  // level; it stops on a sure match, on a spent budget, or after walking "/".
  for (int climb = 0; climb <= kResolveClimbLimit; ++climb) {
    if (search.Walk(root, searched) || search.OutOfBudget() || root == "/") break;
    searched = root;
    const qsizetype slash = root.lastIndexOf('/');
    root = slash <= 0 ? QByteArray("/") : root.left(slash);
  }
  if (search.BestScore == 0) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);

  // The found path replaces the list and the old details, which are read from the new file.
  TLinkData d = FData;
  ClearTargetInfo(d);
  d.IDList.clear();
  d.TargetPath = PathBytesToText(search.Best);
  ReadTargetInfo(search.Best, d);
  Commit(std::move(d));
  if ((fFlags & SLR_UPDATE) && !(fFlags & SLR_NOUPDATE) && !FCurFile.isEmpty()) {
    const HRESULT hr = Save(nullptr, TRUE);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

}  // namespace

// ---------------------------------------------------------------------------------------

HRESULT CoCreateInstance(REFCLSID rclsid, IUnknown* outer, DWORD, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  // Aggregation is refused, and only the shell-link class is known.
  if (outer) return CLASS_E_NOAGGREGATION;
  if (rclsid == CLSID_ShellLink) {
    ComPtr<TShellLink> link = MakeCom<TShellLink>();
    return link->QueryInterface(riid, ppv);
  }
  return REGDB_E_CLASSNOTREG;
}

// Symbolic links count as links by themselves; regular files are judged by their first 4096 bytes
// with the same checks Load uses.
TShellLinkFileKind ShellLinkFileKind(const QString& fileName) {
  const QByteArray path = TextToPathBytes(fileName);
  struct stat st {};
  if (lstat(path.constData(), &st) != 0) return lfNone;
  if (S_ISLNK(st.st_mode)) return lfSymbolicLink;
  if (!S_ISREG(st.st_mode)) return lfNone;
  QByteArray head;
  const int fd = open(path.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
  if (fd < 0) return lfNone;
  head.resize(4096);
  const ssize_t n = read(fd, head.data(), static_cast<size_t>(head.size()));
  close(fd);
  // A failed read gives an empty head, which matches neither format.
  head.truncate(std::max<ssize_t>(0, n));
  if (IsBinaryLink(head)) return lfBinary;
  if (LooksLikeDesktopEntry(head)) return lfDesktopEntry;
  return lfNone;
}
