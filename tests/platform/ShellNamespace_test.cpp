/*
 * Exercises the shell namespace: the reversible mapping between path bytes and text, parsing of
 * paths, URIs and virtual-folder names into item lists, display names, enumeration, ordering,
 * attributes, binding, rejection of malformed lists, special folders, the trash, Control Panel,
 * and the choice of drives from a mount table. Helpers go through the desktop unless a folder is
 * passed: ParseHr/Parse produce lists, NameOf, AttrsOf and Bind query them, and Children lists a
 * folder through EnumObjects and NameOf. RawId and RawList build lists by hand in the layout of
 * two size bytes, a signature, a type, flags and a payload, so that broken lists can be fed in.
 * AsUnprivileged runs permission checks in a child process when the test runs as root.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "platform/shell/ShellIds.h"
#include "platform/shell/ShellMounts.h"
#include "platform/shell/ShellNamespace.h"
#include "platform/system/XdgDirs.h"
#include "tests/support/TestEnv.h"

namespace {

// Returns the desktop through SHGetDesktopFolder; a later test expects the same object on every
// call.
ComPtr<IShellFolder> Desktop() {
  ComPtr<IShellFolder> d;
  EXPECT_EQ(SHGetDesktopFolder(d.Put()), S_OK);
  return d;
}

// Parses within the given folder, or the desktop when none is given; eaten and attrs are passed
// through so callers can check how much text was used and which attributes came back.
HRESULT ParseHr(const QString& text, TPidlPtr& out, IShellFolder* folder = nullptr, ULONG* eaten = nullptr,
                ULONG* attrs = nullptr) {
  ComPtr<IShellFolder> d = Desktop();
  PItemIDList p = nullptr;
  const HRESULT hr = (folder ? folder : d.Get())
                         ->ParseDisplayName(nullptr, nullptr, reinterpret_cast<LPCWSTR>(text.utf16()), eaten, &p, attrs);
  // The holder takes whatever pointer came back, so nothing leaks even if a failed parse did
  // return a list.
  out.reset(p);
  if (FAILED(hr)) {
    EXPECT_EQ(p, nullptr);
  }
  return hr;
}

// Parse for the cases that must succeed; a failure is reported with the text, and an empty holder
// is returned.
TPidlPtr Parse(const QString& text, IShellFolder* folder = nullptr) {
  TPidlPtr p;
  EXPECT_EQ(ParseHr(text, p, folder), S_OK) << text.toStdString();
  return p;
}

QString NameOf(LPCITEMIDLIST pidl, DWORD flags, IShellFolder* folder = nullptr) {
  ComPtr<IShellFolder> d = Desktop();
  STRRET sr{};
  // "<failed>" stands apart from any real name, so a failed call cannot equal an expected empty or
  // real text.
  if (FAILED((folder ? folder : d.Get())->GetDisplayNameOf(pidl, flags, &sr))) return QStringLiteral("<failed>");
  EXPECT_EQ(sr.uType, STRRET_WSTR);
  QString s = QString::fromUtf16(sr.pOleStr);
  CoTaskMemFree(sr.pOleStr);
  return s;
}

ULONG AttrsOf(LPCITEMIDLIST pidl, ULONG mask, IShellFolder* folder = nullptr) {
  ComPtr<IShellFolder> d = Desktop();
  // The mask goes in as the bits asked for, and the folder narrows it to the bits that hold.
  ULONG a = mask;
  EXPECT_EQ((folder ? folder : d.Get())->GetAttributesOf(1, &pidl, &a), S_OK);
  return a;
}

ComPtr<IShellFolder> Bind(LPCITEMIDLIST pidl, IShellFolder* parent = nullptr) {
  ComPtr<IShellFolder> d = Desktop();
  ComPtr<IShellFolder> f;
  // Asks for IShellFolder, so binding to a non-folder fails here and leaves the result empty.
  EXPECT_EQ((parent ? parent : d.Get())->BindToObject(pidl, nullptr, IID_IShellFolder, f.PutVoid()), S_OK);
  return f;
}

// Parses an absolute path from the desktop and binds the whole list from there.
ComPtr<IShellFolder> BindPath(const QString& path) { return Bind(Parse(path).get()); }

// The children of a folder as (name within the folder) texts, in enumeration order.
std::vector<QString> Children(IShellFolder* folder, DWORD flags, DWORD nameFlags = SHGDN_INFOLDER | SHGDN_FORPARSING) {
  std::vector<QString> names;
  ComPtr<IEnumIDList> e;
  EXPECT_EQ(folder->EnumObjects(nullptr, flags, e.Put()), S_OK);
  // A failed EnumObjects has already been reported; returning an empty list avoids calling through
  // a null enumerator.
  if (!e) return names;
  PItemIDList id = nullptr;
  ULONG got = 0;
  while (e->Next(1, &id, &got) == S_OK) {
    TPidlPtr owned(id);
    // Next was asked for one item, so after S_OK exactly one must have been returned.
    EXPECT_EQ(got, 1u);
    names.push_back(NameOf(owned.get(), nameFlags, folder));
  }
  return names;
}

std::vector<QString> Sorted(std::vector<QString> v) {
  // QString's operator< compares UTF-16 code units, so ".hidden" sorts before "a.txt" and capitals
  // before small letters.
  std::sort(v.begin(), v.end());
  return v;
}

// Turns text back into path bytes, undoing the escapes PathBytesToText adds for bytes that are not
// UTF-8.
QByteArray Bytes(const QString& s) { return TextToPathBytes(s); }

// Made with the path's own bytes: Qt would re-encode a name that is not UTF-8.
void Touch(const QByteArray& path) {
  // The file gets 0644 less the umask; only its existence matters here.
  const int fd = open(path.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0) << path.toStdString();
  close(fd);
}

// An ID list built byte by byte in a buffer of exactly its size, so that any read past
// it is caught.
std::vector<BYTE> RawList(std::initializer_list<std::vector<BYTE>> ids) {
  std::vector<BYTE> out;
  for (const auto& id : ids) out.insert(out.end(), id.begin(), id.end());
  // Two zero bytes end an ID list; they are the size field of an empty final item.
  out.push_back(0);
  out.push_back(0);
  return out;
}

// Builds one item: two little-endian size bytes counting the whole item, then signature, type and
// flags, then the payload. For "etc" the size is 5 + 3 = 8, giving the bytes 8, 0, signature,
// type, flags, 'e', 't', 'c'.
std::vector<BYTE> RawId(BYTE type, BYTE flags, const std::string& data, BYTE signature = ShellIds::kSignature) {
  const size_t cb = 5 + data.size();
  std::vector<BYTE> id(cb);
  id[0] = BYTE(cb & 0xFF);
  id[1] = BYTE(cb >> 8);
  id[2] = signature;
  id[3] = type;
  id[4] = flags;
  // Bytes are copied one by one, so a payload with an embedded NUL keeps it.
  for (size_t i = 0; i < data.size(); ++i) id[5 + i] = BYTE(data[i]);
  return id;
}

// The vector must stay alive for as long as the returned pointer is used.
LPCITEMIDLIST AsList(const std::vector<BYTE>& raw) { return reinterpret_cast<LPCITEMIDLIST>(raw.data()); }

int Compare(IShellFolder* folder, LPCITEMIDLIST a, LPCITEMIDLIST b) {
  // lParam 0 compares by the first column, the name; only the sign of ShellCompareOrder's result
  // is used by the tests.
  const HRESULT hr = folder->CompareIDs(0, a, b);
  EXPECT_TRUE(SUCCEEDED(hr));
  return ShellCompareOrder(hr);
}

// Runs `check` where permissions apply. Root passes every permission check, so as root the
// check runs in a child process that has become an unprivileged user; the test's home is
// opened for passing through meanwhile. Returns what `check` returns (nonzero: failed).
int AsUnprivileged(const std::function<int()>& check) {
  // A user other than root is already subject to permission checks, so the check runs directly in
  // this process.
  if (geteuid() != 0) return check();
  const QByteArray home = Bytes(TestEnv::Home());
  const QByteArray work = home + "/work";
  struct stat homeStat{}, workStat{};
  // Both modes are read first so they can be restored afterwards; if either stat fails nothing is
  // changed and -1 is returned.
  if (stat(home.constData(), &homeStat) != 0 || stat(work.constData(), &workStat) != 0) return -1;
  // Adds search permission for group and others (0011) so the unprivileged child can reach paths
  // below the test's home and work folders.
  chmod(home.constData(), homeStat.st_mode | 0011);
  chmod(work.constData(), workStat.st_mode | 0011);
  const pid_t pid = fork();
  if (pid == 0) {
    // The group must be changed before the user, since after setuid the process no longer has the
    // right to call setgid; exit code 100 reports that the switch failed.
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(100);
    // _exit ends the child without running the parent's atexit handlers or static destructors a
    // second time.
    _exit(check());
  }
  int status = 0;
  const bool waited = pid > 0 && waitpid(pid, &status, 0) == pid;
  // The & 07777 keeps only the permission bits, including setuid, setgid and sticky, from the
  // saved modes.
  chmod(home.constData(), homeStat.st_mode & 07777);
  chmod(work.constData(), workStat.st_mode & 07777);
  // A child that was killed by a signal, or could not be waited for, counts as -1, which is a
  // failure.
  return waited && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// File names as text

TEST(PathBytesText, DecodesValidUtf8AndEscapesEachInvalidByte) {
  // Each case pairs raw bytes with the text they must decode to. A byte that is not part of valid
  // UTF-8 becomes the single code unit 0xDC00 plus the byte, so 0xFF becomes U+DCFF.
  struct Case {
    QByteArray bytes;
    std::u16string text;
  } cases[] = {
      {"plain", u"plain"},
      {"caf\xC3\xA9", u"caf\u00E9"},
      {"\xF0\x9F\x98\x80", u"\U0001F600"},
      {"a\xFFz", u"a\xDCFFz"},
      {"\xE2\x82" "A", u"\xDCE2\xDC82" "A"},        // cut short
      {"\xC0\xAF", u"\xDCC0\xDCAF"},                // overlong "/"
      {"\xED\xA0\x80", u"\xDCED\xDCA0\xDC80"},      // an encoded surrogate
      {"\xF4\x90\x80\x80", u"\xDCF4\xDC90\xDC80\xDC80"},  // past U+10FFFF
  };
  for (const Case& c : cases) {
    const QString text = PathBytesToText(c.bytes);
    EXPECT_EQ(text, QString::fromStdU16String(c.text)) << c.bytes.toHex().toStdString();
    // Going back from the text must give exactly the original bytes, escapes included.
    EXPECT_EQ(TextToPathBytes(text), c.bytes) << c.bytes.toHex().toStdString();
  }
}

TEST(PathBytesText, RoundTripsAnyBytesWithoutNul) {
  // A fixed seed makes any failure repeat with the same bytes.
  std::mt19937 rng(20261212);
  for (int n = 0; n < 5000; ++n) {
    QByteArray bytes;
    // Lengths run from 1 to 12 bytes.
    const int len = int(rng() % 12) + 1;
    for (int i = 0; i < len; ++i) {
      // Bias towards the bytes that make up (and break) multi-byte sequences.
      const unsigned r = rng();
      // One byte in three is any value from 1 to 255; the rest lie in 0x80 to 0xFF, where lead and
      // continuation bytes are. NUL never occurs, since it cannot appear in a path.
      bytes.append(char(r % 3 == 0 ? 1 + r % 255 : 0x80 + r % 0x80));
    }
    // Every byte string without NUL must survive bytes to text to bytes unchanged.
    ASSERT_EQ(TextToPathBytes(PathBytesToText(bytes)), bytes) << bytes.toHex().toStdString();
  }
  // Text made only of real characters is written as plain UTF-8.
  EXPECT_EQ(TextToPathBytes(QStringLiteral("Grüße 日本")), QStringLiteral("Grüße 日本").toUtf8());
  // A surrogate that stands for no byte has no bytes of its own: it is written as U+FFFD.
  EXPECT_EQ(TextToPathBytes(QString(QChar(0xD800)) + QLatin1Char('x')), QByteArray("\xEF\xBF\xBDx"));
  // U+DC41 would stand for the ASCII byte 0x41, which valid UTF-8 decodes directly and which is
  // never escaped, so it too is written as U+FFFD.
  EXPECT_EQ(TextToPathBytes(QString(QChar(0xDC41))), QByteArray("\xEF\xBF\xBD"));
}

// ---------------------------------------------------------------------------------------
// Parsing and names

TEST(ShellNamespace, FileNamesRoundTripThroughParsingAndDisplayNames) {
  // Names are built from bytes so the last case keeps bytes that are not UTF-8.
  const QByteArray dir = Bytes(TestEnv::NewDir(QStringLiteral("names")));
  struct Case {
    QByteArray name;
    QString shown;
  } cases[] = {
      {"plain.txt", QStringLiteral("plain.txt")},
      {"with space", QStringLiteral("with space")},
      {"colon:name", QStringLiteral("colon:name")},
      {"back\\slash", QStringLiteral("back\\slash")},
      {"bad\xFF\xFEname", QStringLiteral("bad\uFFFD\uFFFDname")},
  };
  ComPtr<IShellFolder> desktop = Desktop();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name.toStdString());
    const QByteArray path = dir + '/' + c.name;
    Touch(path);
    TPidlPtr pidl = Parse(PathBytesToText(path));
    ASSERT_TRUE(pidl);
    // The parsing name keeps the escapes, so its bytes give back the exact path.
    const QString parsing = NameOf(pidl.get(), SHGDN_FORPARSING);
    EXPECT_EQ(TextToPathBytes(parsing), path);
    // The normal name is for people to read: bytes that are not UTF-8 show as U+FFFD, one per
    // byte.
    EXPECT_EQ(NameOf(pidl.get(), SHGDN_NORMAL), c.shown);
    EXPECT_EQ(TextToPathBytes(NameOf(pidl.get(), SHGDN_INFOLDER | SHGDN_FORPARSING)), c.name);
    EXPECT_EQ(TextToPathBytes(NameOf(pidl.get(), SHGDN_FOREDITING)), c.name);

    // Parsing the parsing name again must give the same list, byte for byte and of the same size.
    TPidlPtr again = Parse(parsing);
    EXPECT_TRUE(ILIsEqual(pidl.get(), again.get()));
    EXPECT_EQ(ILGetSize(pidl.get()), ILGetSize(again.get()));

    WCHAR buf[MAX_PATH];
    ASSERT_TRUE(SHGetPathFromIDListW(pidl.get(), buf));
    EXPECT_EQ(TextToPathBytes(QString::fromUtf16(buf)), path);
    struct stat st{};
    // lstat on the bytes from SHGetPathFromIDListW shows that the path names the real file, even
    // with bytes that are not UTF-8.
    EXPECT_EQ(lstat(TextToPathBytes(QString::fromUtf16(buf)).constData(), &st), 0);
  }
}

TEST(ShellNamespace, AbsolutePathsLieUnderAComputerDrive) {
  const QString dir = TestEnv::NewDir(QStringLiteral("drive"));
  // The list of an absolute path has the form [Computer][drive][components...], as the comment
  // below lays out.
  TPidlPtr pidl = Parse(dir);
  ASSERT_TRUE(pidl);
  // [Computer][drive][components...]: the first two IDs are what Computer itself lists.
  TPidlPtr first(ILCloneFirst(pidl.get()));
  EXPECT_EQ(NameOf(first.get(), SHGDN_FORPARSING), QStringLiteral("computer:///"));
  ComPtr<IShellFolder> computer = Bind(first.get());
  TPidlPtr drive(ILCloneFirst(ILGetNext(pidl.get())));
  const QString driveName = NameOf(drive.get(), SHGDN_FORPARSING, computer.Get());
  // The drive chosen is one whose mount point is a prefix of the path.
  EXPECT_TRUE(dir.startsWith(driveName));
  const std::vector<QString> drives = Children(computer.Get(), SHCONTF_FOLDERS);
  ASSERT_FALSE(drives.empty());
  // "/" is the first drive Computer lists, and its normal name is "File System".
  EXPECT_EQ(drives.front(), QStringLiteral("/"));
  EXPECT_NE(std::find(drives.begin(), drives.end(), driveName), drives.end());
  EXPECT_EQ(Children(computer.Get(), SHCONTF_FOLDERS, SHGDN_NORMAL).front(), QStringLiteral("File System"));
}

TEST(ShellNamespace, ParsingNormalisesPathsAndUris) {
  const QString dir = TestEnv::NewDir(QStringLiteral("norm"));
  QDir().mkpath(dir + QStringLiteral("/sub dir/x"));
  // The canonical list, made from the plain path, that each variant must equal byte for byte.
  TPidlPtr canonical = Parse(dir + QStringLiteral("/sub dir"));
  const QString variants[] = {
      dir + QStringLiteral("//sub dir/"),
      dir + QStringLiteral("/./sub dir/x/.."),
      QStringLiteral("/../..") + dir + QStringLiteral("/sub dir"),
      QStringLiteral("file://") + QString::fromUtf8(QByteArray(Bytes(dir) + "/sub dir").toPercentEncoding("/")),
      QStringLiteral("file://localhost") + dir + QStringLiteral("/sub%20dir"),
  };
  for (const QString& v : variants) {
    TPidlPtr p = Parse(v);
    // Comparing the raw bytes, not just ILIsEqual, shows that no trace of the spelling, such as a
    // "." or an empty part, stays in the list.
    EXPECT_TRUE(p && ILGetSize(p.get()) == ILGetSize(canonical.get()) &&
                std::memcmp(p.get(), canonical.get(), ILGetSize(p.get())) == 0)
        << v.toStdString();
  }

  // The attributes go in as a question and come back as the bits that hold for the parsed folder.
  ULONG eaten = 0, attrs = SFGAO_FOLDER | SFGAO_FILESYSTEM;
  TPidlPtr p;
  const QString text = dir + QStringLiteral("/sub dir");
  ASSERT_EQ(ParseHr(text, p, nullptr, &eaten, &attrs), S_OK);
  // The whole text must be used up, so eaten equals its length in UTF-16 code units.
  EXPECT_EQ(eaten, ULONG(text.size()));
  EXPECT_EQ(attrs, SFGAO_FOLDER | SFGAO_FILESYSTEM);
}

TEST(ShellNamespace, ParsingFailsForTextNamingNothing) {
  const QString dir = TestEnv::NewDir(QStringLiteral("bad"));
  TestEnv::WriteFile(dir + QStringLiteral("/file"));
  // A missing file or virtual child gives the Win32 file-not-found code; text that cannot name
  // anything gives E_INVALIDARG.
  const HRESULT notFound = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
  struct Case {
    QString text;
    HRESULT hr;
  } cases[] = {
      {QString(), E_INVALIDARG},
      {QStringLiteral("relative/name"), E_INVALIDARG},
      {dir + QStringLiteral("/missing"), notFound},
      {dir + QStringLiteral("/file/below"), notFound},
      {QStringLiteral("file://elsewhere/tmp"), E_INVALIDARG},
      {QStringLiteral("computer:///nothing"), notFound},
      {QStringLiteral("controlpanel:///nothing"), notFound},
      {QStringLiteral("trash:///nothing"), notFound},
  };
  for (const Case& c : cases) {
    TPidlPtr p;
    EXPECT_EQ(ParseHr(c.text, p), c.hr) << c.text.toStdString();
  }
  // Relative names are for the folder they are in.
  ComPtr<IShellFolder> folder = BindPath(dir);
  TPidlPtr rel;
  EXPECT_EQ(ParseHr(QStringLiteral("file"), rel, folder.Get()), S_OK);
  // A relative name is parsed within its folder, and that folder's parsing name for the result is
  // the full path.
  EXPECT_EQ(NameOf(rel.get(), SHGDN_FORPARSING, folder.Get()), dir + QStringLiteral("/file"));
  // Relative text may not climb out of its folder with "..".
  EXPECT_EQ(ParseHr(QStringLiteral("../x"), rel, folder.Get()), E_INVALIDARG);
  EXPECT_EQ(ParseHr(QStringLiteral("missing"), rel, folder.Get()), notFound);
}

TEST(ShellNamespace, DesktopListsVirtualFoldersThenDesktopDirectory) {
  const QString desktopDir = PathBytesToText(Xdg::DesktopDir());
  // The home directory is set up by TestEnv, so the desktop directory is its "Desktop" folder.
  ASSERT_EQ(desktopDir, TestEnv::Home() + QStringLiteral("/Desktop"));
  TestEnv::WriteFile(desktopDir + QStringLiteral("/note.txt"));
  ComPtr<IShellFolder> desktop = Desktop();
  EXPECT_EQ(desktop.Get(), Desktop().Get());  // one desktop for the process
  // The virtual folders and Home come first in a fixed order, then the desktop directory's files.
  const std::vector<QString> names = Children(desktop.Get(), SHCONTF_FOLDERS | SHCONTF_NONFOLDERS, SHGDN_NORMAL);
  const std::vector<QString> expected{QStringLiteral("Computer"), QStringLiteral("Home"), QStringLiteral("Trash"),
                                      QStringLiteral("Control Panel"), QStringLiteral("note.txt")};
  EXPECT_EQ(names, expected);
  // With folders only, the parsing names show that Home is listed by its path and the other three
  // by their URIs.
  EXPECT_EQ(Children(desktop.Get(), SHCONTF_FOLDERS),
            (std::vector<QString>{QStringLiteral("computer:///"), TestEnv::Home(), QStringLiteral("trash:///"),
                                  QStringLiteral("controlpanel:///")}));

  TPidlPtr empty = Parse(QStringLiteral("computer:///"));
  PItemIDList raw = nullptr;
  ASSERT_EQ(SHGetSpecialFolderLocation(nullptr, CSIDL_DESKTOP, &raw), S_OK);
  TPidlPtr desktopList(raw);
  // CSIDL_DESKTOP gives the empty list, whose only content is the two-byte terminator.
  EXPECT_EQ(ILGetSize(desktopList.get()), 2u);
  EXPECT_EQ(NameOf(desktopList.get(), SHGDN_NORMAL), QStringLiteral("Desktop"));
  // The desktop's parsing name is its directory on disk, while its normal name is "Desktop".
  EXPECT_EQ(NameOf(desktopList.get(), SHGDN_FORPARSING), desktopDir);

  // Each virtual folder's parsing name parses back to the same list.
  for (const char* name : {"computer:///", "trash:///", "controlpanel:///"}) {
    TPidlPtr p = Parse(QString::fromLatin1(name));
    EXPECT_EQ(NameOf(p.get(), SHGDN_FORPARSING), QString::fromLatin1(name));
  }
  // Desktop entries belong to the desktop folder itself.
  TPidlPtr note = Parse(QStringLiteral("note.txt"), BindPath(desktopDir).Get());
  EXPECT_EQ(NameOf(note.get(), SHGDN_FORPARSING, desktop.Get()), desktopDir + QStringLiteral("/note.txt"));
  // The file is removed so later listings of the desktop do not see it.
  QFile::remove(desktopDir + QStringLiteral("/note.txt"));
}

TEST(ShellNamespace, DesktopWithoutItsDirectoryShowsTheVirtualFolders) {
  const QString dirsFile = TestEnv::Home() + QStringLiteral("/.config/user-dirs.dirs");
  // Points the desktop at a directory that does not exist.
  TestEnv::WriteFile(dirsFile, "XDG_DESKTOP_DIR=\"$HOME/NoDesktopHere\"\n");
  EXPECT_EQ(Children(Desktop().Get(), SHCONTF_FOLDERS | SHCONTF_NONFOLDERS, SHGDN_NORMAL),
            (std::vector<QString>{QStringLiteral("Computer"), QStringLiteral("Home"), QStringLiteral("Trash"),
                                  QStringLiteral("Control Panel")}));
  PItemIDList p = nullptr;
  // Without its directory the desktop directory location fails and hands back no list.
  EXPECT_EQ(SHGetSpecialFolderLocation(nullptr, CSIDL_DESKTOPDIRECTORY, &p), E_FAIL);
  EXPECT_EQ(p, nullptr);
  // Removes the file so later tests see the default desktop directory again.
  QFile::remove(dirsFile);
}

// ---------------------------------------------------------------------------------------
// Enumeration

TEST(ShellNamespace, EnumerationHonoursFolderAndHiddenFlags) {
  const QString dir = TestEnv::NewDir(QStringLiteral("enum"));
  // Non-folders, one of them hidden by its dot name and one a .desktop file.
  for (const char* f : {"a.txt", ".hidden", "app.desktop"}) TestEnv::WriteFile(dir + '/' + QLatin1String(f));
  for (const char* d : {"sub", ".hiddendir"}) QDir().mkpath(dir + '/' + QLatin1String(d));
  // Three links: to a folder, to a file and to nothing; the last must still be listed as a
  // non-folder.
  ASSERT_EQ(symlink("sub", Bytes(dir + QStringLiteral("/linkdir")).constData()), 0);
  ASSERT_EQ(symlink("a.txt", Bytes(dir + QStringLiteral("/linkfile")).constData()), 0);
  ASSERT_EQ(symlink("nowhere", Bytes(dir + QStringLiteral("/dangling")).constData()), 0);
  ComPtr<IShellFolder> folder = BindPath(dir);
  using V = std::vector<QString>;
  struct Case {
    DWORD flags;
    V names;
  } cases[] = {
      {SHCONTF_FOLDERS, {"linkdir", "sub"}},
      {SHCONTF_NONFOLDERS, {"a.txt", "app.desktop", "dangling", "linkfile"}},
      {SHCONTF_FOLDERS | SHCONTF_INCLUDEHIDDEN, {".hiddendir", "linkdir", "sub"}},
      {SHCONTF_FOLDERS | SHCONTF_NONFOLDERS | SHCONTF_INCLUDEHIDDEN,
       {".hidden", ".hiddendir", "a.txt", "app.desktop", "dangling", "linkdir", "linkfile", "sub"}},
      {SHCONTF_INCLUDEHIDDEN, {}},
  };
  // The order is not fixed here, so names are sorted before comparing; asking only for hidden
  // items without folders or non-folders gives nothing.
  for (const Case& c : cases) EXPECT_EQ(Sorted(Children(folder.Get(), c.flags)), c.names) << c.flags;

  // What enumeration learns from the directory entry is what parsing learns from the disk.
  {
    ComPtr<IEnumIDList> all;
    ASSERT_EQ(folder->EnumObjects(nullptr, SHCONTF_FOLDERS | SHCONTF_NONFOLDERS | SHCONTF_INCLUDEHIDDEN, all.Put()),
              S_OK);
    PItemIDList id = nullptr;
    ULONG got = 0;
    // Each listed entry, parsed again by its name, must give the same bytes as the list
    // enumeration produced.
    while (all->Next(1, &id, &got) == S_OK) {
      TPidlPtr listed(id);
      const QString name = NameOf(listed.get(), SHGDN_INFOLDER | SHGDN_FORPARSING, folder.Get());
      TPidlPtr parsed = Parse(name, folder.Get());
      ASSERT_TRUE(parsed);
      EXPECT_EQ(ILGetSize(parsed.get()), ILGetSize(listed.get())) << name.toStdString();
      EXPECT_EQ(std::memcmp(parsed.get(), listed.get(), ILGetSize(listed.get())), 0) << name.toStdString();
    }
  }

  // Several at a time, S_FALSE at the end, and Reset starts over.
  ComPtr<IEnumIDList> e;
  ASSERT_EQ(folder->EnumObjects(nullptr, SHCONTF_FOLDERS | SHCONTF_NONFOLDERS, e.Put()), S_OK);
  PItemIDList ids[10] = {};
  ULONG got = 0;
  // Six non-hidden entries exist (a.txt, app.desktop, dangling, linkfile, linkdir, sub); asking
  // for ten returns those six and S_FALSE, since fewer were returned than asked for.
  EXPECT_EQ(e->Next(10, ids, &got), S_FALSE);
  EXPECT_EQ(got, 6u);
  for (ULONG i = 0; i < got; ++i) ILFree(ids[i]);
  // At the end, Next returns S_FALSE with nothing.
  EXPECT_EQ(e->Next(1, ids, &got), S_FALSE);
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(e->Reset(), S_OK);
  EXPECT_EQ(e->Skip(5), S_OK);
  // After skipping five of the six, asking for two gives one and S_FALSE.
  EXPECT_EQ(e->Next(2, ids, &got), S_FALSE);
  EXPECT_EQ(got, 1u);
  ILFree(ids[0]);
}

TEST(ShellNamespace, SymlinkToFolderIsAFolderLink) {
  const QString dir = TestEnv::NewDir(QStringLiteral("link"));
  TestEnv::WriteFile(dir + QStringLiteral("/target/inside.txt"));
  ASSERT_EQ(symlink("target", Bytes(dir + QStringLiteral("/via")).constData()), 0);
  TPidlPtr link = Parse(dir + QStringLiteral("/via"));
  // A symlink to a folder is a folder, a link and part of the file system all at once.
  EXPECT_EQ(AttrsOf(link.get(), SFGAO_FOLDER | SFGAO_LINK | SFGAO_FILESYSTEM),
            SFGAO_FOLDER | SFGAO_LINK | SFGAO_FILESYSTEM);
  ComPtr<IShellFolder> via = Bind(link.get());
  // Binding to the link lists the target's contents.
  EXPECT_EQ(Children(via.Get(), SHCONTF_NONFOLDERS), std::vector<QString>{QStringLiteral("inside.txt")});
}

TEST(ShellNamespace, EnumeratingAFolderThatCannotBeReadFails) {
  const QString dir = TestEnv::NewDir(QStringLiteral("gone"));
  QDir().mkpath(dir + QStringLiteral("/sub"));
  // The folder object is bound while sub is still a directory.
  ComPtr<IShellFolder> sub = BindPath(dir + QStringLiteral("/sub"));
  // The folder turned into a file after its list was made.
  QDir(dir + QStringLiteral("/sub")).removeRecursively();
  TestEnv::WriteFile(dir + QStringLiteral("/sub"));
  ComPtr<IEnumIDList> e;
  // A folder whose path has turned into a file fails with the path-not-found code and hands back
  // no enumerator.
  EXPECT_EQ(sub->EnumObjects(nullptr, SHCONTF_FOLDERS, e.Put()), HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND));
  EXPECT_FALSE(e);

  QDir().mkpath(dir + QStringLiteral("/locked"));
  ComPtr<IShellFolder> locked = BindPath(dir + QStringLiteral("/locked"));
  // Mode 0 closes the folder to everyone except root, which is why the check runs through
  // AsUnprivileged.
  ASSERT_EQ(chmod(Bytes(dir + QStringLiteral("/locked")).constData(), 0), 0);
  const int failed = AsUnprivileged([&] {
    ComPtr<IEnumIDList> denied;
    // Returns 0 only when the call is denied with E_ACCESSDENIED and no enumerator is handed out.
    return locked->EnumObjects(nullptr, SHCONTF_FOLDERS, denied.Put()) == E_ACCESSDENIED && !denied ? 0 : 1;
  });
  // The mode is restored before the result is checked, so the folder can be cleaned up either way.
  chmod(Bytes(dir + QStringLiteral("/locked")).constData(), 0700);
  EXPECT_EQ(failed, 0);
}

// ---------------------------------------------------------------------------------------
// Order

TEST(ShellNamespace, CompareIDsOrdersFoldersFirstThenNamesAsPeopleRead) {
  const QString dir = TestEnv::NewDir(QStringLiteral("order"));
  for (const char* f : {"apple", "Banana", "cherry", "file2", "file10", "a", "A", "zeta"})
    TestEnv::WriteFile(dir + '/' + QLatin1String(f));
  QDir().mkpath(dir + QStringLiteral("/zfolder"));
  ComPtr<IShellFolder> folder = BindPath(dir);
  // Lists relative to the folder, which is where CompareIDs compares its own children.
  auto rel = [&](const char* name) { return Parse(QLatin1String(name), folder.Get()); };
  // Folders before files, case ignored ("Banana" between "apple" and "cherry"), and digit runs by
  // value ("file2" before "file10").
  const char* ordered[] = {"zfolder", "apple", "Banana", "cherry", "file2", "file10", "zeta"};
  for (size_t i = 0; i + 1 < std::size(ordered); ++i) {
    TPidlPtr a = rel(ordered[i]), b = rel(ordered[i + 1]);
    EXPECT_LT(Compare(folder.Get(), a.get(), b.get()), 0) << ordered[i] << " < " << ordered[i + 1];
    EXPECT_GT(Compare(folder.Get(), b.get(), a.get()), 0) << ordered[i + 1] << " > " << ordered[i];
  }
  // Names that differ only in case are still different objects, in a consistent order.
  TPidlPtr lower = rel("a"), upper = rel("A");
  const int ab = Compare(folder.Get(), lower.get(), upper.get());
  // "a" and "A" must not compare equal, and swapping them must negate the result.
  EXPECT_NE(ab, 0);
  EXPECT_EQ(Compare(folder.Get(), upper.get(), lower.get()), -ab);
  // Two separate parses of one name compare equal.
  EXPECT_EQ(Compare(folder.Get(), lower.get(), rel("a").get()), 0);

  // Absolute lists through the desktop: parent before child, siblings by name.
  ComPtr<IShellFolder> desktop = Desktop();
  TPidlPtr parent = Parse(dir), child = Parse(dir + QStringLiteral("/apple")),
           sibling = Parse(dir + QStringLiteral("/cherry"));
  // Through the desktop, a folder comes before what it contains, and siblings follow the name
  // order above.
  EXPECT_LT(Compare(desktop.Get(), parent.get(), child.get()), 0);
  EXPECT_LT(Compare(desktop.Get(), child.get(), sibling.get()), 0);
  EXPECT_EQ(Compare(desktop.Get(), child.get(), Parse(dir + QStringLiteral("/apple")).get()), 0);
  // "/./apple" parses to the same list as "/apple".
  EXPECT_TRUE(ILIsEqual(child.get(), Parse(dir + QStringLiteral("/./apple")).get()));
  EXPECT_FALSE(ILIsEqual(child.get(), sibling.get()));

  // Virtual folders first, in their fixed order, then the desktop directory's entries.
  TestEnv::WriteFile(TestEnv::Home() + QStringLiteral("/Desktop/aaa"));
  std::vector<TPidlPtr> top;
  for (const char* p : {"computer:///", "trash:///", "controlpanel:///"}) top.push_back(Parse(QLatin1String(p)));
  // A desktop-directory entry parsed relative to that directory, which sorts after the three
  // virtual folders.
  top.push_back(Parse(QStringLiteral("aaa"), BindPath(TestEnv::Home() + QStringLiteral("/Desktop")).Get()));
  for (size_t i = 0; i + 1 < top.size(); ++i) EXPECT_LT(Compare(desktop.Get(), top[i].get(), top[i + 1].get()), 0);
  QFile::remove(TestEnv::Home() + QStringLiteral("/Desktop/aaa"));
}

// ---------------------------------------------------------------------------------------
// Attributes

TEST(ShellNamespace, AttributesFollowKindNameAndPermissions) {
  const QString dir = TestEnv::NewDir(QStringLiteral("attrs"));
  TestEnv::WriteFile(dir + QStringLiteral("/file.txt"));
  TestEnv::WriteFile(dir + QStringLiteral("/.dotfile"));
  TestEnv::WriteFile(dir + QStringLiteral("/launcher.desktop"));
  TestEnv::WriteFile(dir + QStringLiteral("/withsub/inner/x"));
  QDir().mkpath(dir + QStringLiteral("/empty"));
  ASSERT_EQ(symlink("file.txt", Bytes(dir + QStringLiteral("/link")).constData()), 0);
  // Every bit the cases below can hold, asked for all at once.
  const ULONG all = SFGAO_FOLDER | SFGAO_FILESYSTEM | SFGAO_FILESYSANCESTOR | SFGAO_LINK | SFGAO_HIDDEN |
                    SFGAO_GHOSTED | SFGAO_READONLY | SFGAO_CANCOPY | SFGAO_CANMOVE | SFGAO_CANRENAME |
                    SFGAO_CANDELETE | SFGAO_CANLINK | SFGAO_DROPTARGET | SFGAO_HASSUBFOLDER | SFGAO_REMOVABLE;
  // Bits that follow from being able to change the entry and its folder.
  const ULONG editable = SFGAO_CANCOPY | SFGAO_CANMOVE | SFGAO_CANRENAME | SFGAO_CANDELETE | SFGAO_CANLINK;
  struct Case {
    const char* name;
    ULONG expected;
  } cases[] = {
      {"file.txt", SFGAO_FILESYSTEM | editable},
      {".dotfile", SFGAO_FILESYSTEM | SFGAO_HIDDEN | SFGAO_GHOSTED | editable},
      {"launcher.desktop", SFGAO_FILESYSTEM | SFGAO_LINK | editable},
      {"link", SFGAO_FILESYSTEM | SFGAO_LINK | editable},
      {"empty", SFGAO_FOLDER | SFGAO_FILESYSTEM | SFGAO_FILESYSANCESTOR | SFGAO_DROPTARGET | editable},
      {"withsub",
       SFGAO_FOLDER | SFGAO_FILESYSTEM | SFGAO_FILESYSANCESTOR | SFGAO_DROPTARGET | SFGAO_HASSUBFOLDER | editable},
  };
  for (const Case& c : cases) {
    TPidlPtr p = Parse(dir + '/' + QLatin1String(c.name));
    EXPECT_EQ(AttrsOf(p.get(), all), c.expected) << c.name;
    // Only what was asked for comes back.
    EXPECT_EQ(AttrsOf(p.get(), SFGAO_FOLDER), c.expected & SFGAO_FOLDER) << c.name;
  }

  // Several items: the bits they all share.
  ComPtr<IShellFolder> folder = BindPath(dir);
  TPidlPtr file = Parse(QStringLiteral("file.txt"), folder.Get()), sub = Parse(QStringLiteral("empty"), folder.Get());
  LPCITEMIDLIST both[] = {file.get(), sub.get()};
  ULONG a = SFGAO_FOLDER | SFGAO_FILESYSTEM;
  // For several items the result keeps only the bits that hold for all of them: a file and a
  // folder share only SFGAO_FILESYSTEM.
  EXPECT_EQ(folder->GetAttributesOf(2, both, &a), S_OK);
  EXPECT_EQ(a, SFGAO_FILESYSTEM);

  // Validation notices an object that has gone.
  ASSERT_TRUE(QFile::remove(dir + QStringLiteral("/file.txt")));
  a = SFGAO_VALIDATE | SFGAO_FILESYSTEM;
  LPCITEMIDLIST one = file.get();
  // With SFGAO_VALIDATE the item is checked on disk, so a removed file fails with the
  // file-not-found code.
  EXPECT_EQ(folder->GetAttributesOf(1, &one, &a), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
  one = sub.get();
  a = SFGAO_VALIDATE | SFGAO_FILESYSTEM;
  EXPECT_EQ(folder->GetAttributesOf(1, &one, &a), S_OK);
  EXPECT_EQ(a, SFGAO_FILESYSTEM);

  // The virtual folders.
  EXPECT_EQ(AttrsOf(Parse(QStringLiteral("computer:///")).get(), SFGAO_FOLDER | SFGAO_FILESYSTEM), SFGAO_FOLDER);
  EXPECT_EQ(AttrsOf(Parse(QStringLiteral("controlpanel:///")).get(), SFGAO_FOLDER | SFGAO_FILESYSANCESTOR),
            SFGAO_FOLDER);

  // What permissions forbid: a read-only file, and everything in a folder closed for
  // writing.
  const QString closed = dir + QStringLiteral("/closed");
  TestEnv::WriteFile(closed + QStringLiteral("/ro.txt"));
  TestEnv::WriteFile(closed + QStringLiteral("/secret"));
  QDir().mkpath(closed + QStringLiteral("/inner"));
  chmod(Bytes(closed + QStringLiteral("/ro.txt")).constData(), 0444);
  // Mode 0 makes the file unreadable, so it cannot be copied either.
  chmod(Bytes(closed + QStringLiteral("/secret")).constData(), 0);
  ComPtr<IShellFolder> closedFolder = BindPath(closed);
  TPidlPtr ro = Parse(QStringLiteral("ro.txt"), closedFolder.Get()),
           secret = Parse(QStringLiteral("secret"), closedFolder.Get()),
           inner = Parse(QStringLiteral("inner"), closedFolder.Get());
  // The folder is closed for writing only after its children are parsed; with no write permission
  // on the folder, nothing in it can be renamed or deleted.
  chmod(Bytes(closed).constData(), 0555);
  const ULONG asked = SFGAO_READONLY | SFGAO_CANCOPY | SFGAO_CANDELETE | SFGAO_CANRENAME | SFGAO_DROPTARGET;
  const int failed = AsUnprivileged([&] {
    auto attrs = [&](LPCITEMIDLIST id) {
      ULONG a = asked;
      // ~0 marks a failed call, which no expected set of bits equals.
      return closedFolder->GetAttributesOf(1, &id, &a) == S_OK ? a : ~0u;
    };
    int f = 0;
    // A 0444 file in the closed folder is read-only and can still be copied.
    if (attrs(ro.get()) != (SFGAO_READONLY | SFGAO_CANCOPY)) f |= 1;
    // A file nobody may read is read-only and cannot even be copied.
    if (attrs(secret.get()) != SFGAO_READONLY) f |= 2;
    // The inner folder is read-only and copyable, and accepts no drops.
    if (attrs(inner.get()) != (SFGAO_READONLY | SFGAO_CANCOPY)) f |= 4;
    return f;
  });
  // The folder gets write permission back so the test directory can be removed.
  chmod(Bytes(closed).constData(), 0755);
  // Each failure sets its own bit in the child's exit code, which the message decodes.
  EXPECT_EQ(failed, 0) << "bit 1: read-only file, 2: unreadable file, 4: folder of someone else";
}

// ---------------------------------------------------------------------------------------
// Binding

TEST(ShellNamespace, BindingGivesFoldersOnly) {
  const QString dir = TestEnv::NewDir(QStringLiteral("bind"));
  TestEnv::WriteFile(dir + QStringLiteral("/a/b/c.txt"));
  ComPtr<IShellFolder> desktop = Desktop();
  TPidlPtr file = Parse(dir + QStringLiteral("/a/b/c.txt"));
  ComPtr<IShellFolder> f;
  // A file is no folder, so binding to it as IShellFolder fails with E_INVALIDARG.
  EXPECT_EQ(desktop->BindToObject(file.get(), nullptr, IID_IShellFolder, f.PutVoid()), E_INVALIDARG);
  // Binding a real folder for an interface other than a folder's is refused with E_NOINTERFACE.
  EXPECT_EQ(desktop->BindToObject(Parse(dir).get(), nullptr, IID_IEnumIDList, f.PutVoid()), E_NOINTERFACE);
  EXPECT_EQ(desktop->BindToStorage(file.get(), nullptr, IID_IShellFolder, f.PutVoid()), E_NOTIMPL);
  // None of the three failing calls may hand out an object.
  EXPECT_FALSE(f);

  // A relative list of several levels binds step by step.
  ComPtr<IShellFolder> top = BindPath(dir);
  // "a/b" parsed within dir gives a relative list of two levels, which BindToObject must follow
  // one level at a time.
  TPidlPtr rel = Parse(QStringLiteral("a/b"), top.Get());
  ComPtr<IShellFolder> b = Bind(rel.get(), top.Get());
  EXPECT_EQ(Children(b.Get(), SHCONTF_NONFOLDERS), std::vector<QString>{QStringLiteral("c.txt")});
  EXPECT_EQ(NameOf(rel.get(), SHGDN_FORPARSING, top.Get()), dir + QStringLiteral("/a/b"));
  // The normal name of a list of several levels is the name of its last item.
  EXPECT_EQ(NameOf(rel.get(), SHGDN_NORMAL, top.Get()), QStringLiteral("b"));
}

// ---------------------------------------------------------------------------------------
// Malformed IDs

TEST(ShellNamespace, MalformedIdsAreRejected) {
  using ShellIds::itApplet;
  using ShellIds::itDrive;
  using ShellIds::itFsEntry;
  using ShellIds::itRoot;
  // A valid Computer root item, used below as the first level of hand-built lists.
  const std::vector<BYTE> computer = RawId(itRoot, ShellIds::rkComputer, "");
  // Each entry breaks one rule of the item layout; the trailing comments name the rule.
  const std::vector<std::vector<BYTE>> badIds = {
      {3, 0, ShellIds::kSignature},                 // cb too small for a header
      {4, 0, ShellIds::kSignature, itRoot},         // still too small
      RawId(itRoot, 1, "", 0x00),                   // wrong signature
      RawId(0x7E, 0, "x"),                          // unknown type
      RawId(itRoot, 9, ""),                         // no such virtual folder
      RawId(itRoot, 1, "extra"),                    // root with a payload
      RawId(itFsEntry, 0, ""),                      // no name
      RawId(itFsEntry, 0, ".."),                    // climbing out
      RawId(itFsEntry, 0, "a/b"),                   // more than one component
      RawId(itFsEntry, 0, std::string("a\0b", 3)),  // embedded NUL
      RawId(itFsEntry, 0x80, "name"),               // unknown flag
      RawId(itApplet, 0, "nosuchapplet"),           // not at the desktop anyway
  };
  ComPtr<IShellFolder> desktop = Desktop();
  for (size_t i = 0; i < badIds.size(); ++i) {
    SCOPED_TRACE(i);
    // Each bad item forms a list of its own, in a buffer of exactly its size.
    const std::vector<BYTE> list = RawList({badIds[i]});
    LPCITEMIDLIST p = AsList(list);
    STRRET sr{};
    // The bad list is rejected with E_INVALIDARG by every entry point in turn: display name,
    // attributes, binding, comparison and path.
    EXPECT_EQ(desktop->GetDisplayNameOf(p, SHGDN_NORMAL, &sr), E_INVALIDARG);
    // A failed call must leave no string behind to free.
    EXPECT_EQ(sr.pOleStr, nullptr);
    ULONG a = SFGAO_FOLDER;
    EXPECT_EQ(desktop->GetAttributesOf(1, &p, &a), E_INVALIDARG);
    ComPtr<IShellFolder> f;
    EXPECT_EQ(desktop->BindToObject(p, nullptr, IID_IShellFolder, f.PutVoid()), E_INVALIDARG);
    EXPECT_EQ(desktop->CompareIDs(0, p, p), E_INVALIDARG);
    WCHAR buf[MAX_PATH];
    EXPECT_FALSE(SHGetPathFromIDListW(p, buf));
  }
  // Below Computer only drives with normal absolute paths are accepted.
  for (const std::string& mp : {std::string("relative"), std::string("/a//b"), std::string("/a/"),
                                std::string("/a/../b"), std::string("/./a")}) {
    // A drive item whose mount point is relative, has doubled or trailing slashes, or contains "."
    // or "..".
    const std::vector<BYTE> list = RawList({computer, RawId(itDrive, 0, mp)});
    STRRET sr{};
    EXPECT_EQ(desktop->GetDisplayNameOf(AsList(list), SHGDN_FORPARSING, &sr), E_INVALIDARG) << mp;
  }
  // An ID of one folder's kind is not accepted by another.
  const std::vector<BYTE> fileAtComputer = RawList({computer, RawId(itFsEntry, 0, "etc")});
  STRRET sr{};
  EXPECT_EQ(desktop->GetDisplayNameOf(AsList(fileAtComputer), SHGDN_NORMAL, &sr), E_INVALIDARG);
  // Nesting deeper than any path the system can open is refused, not followed.
  std::vector<BYTE> deep = RawList({computer, RawId(itDrive, 0, "/")});
  // Removes the two terminator bytes so more items can be appended.
  deep.resize(deep.size() - 2);
  // 20,000 levels of "a" would give a path of about 40,000 bytes.
  for (int i = 0; i < 20000; ++i) {
    const std::vector<BYTE> level = RawId(itFsEntry, ShellIds::efFolder, "a");
    deep.insert(deep.end(), level.begin(), level.end());
  }
  deep.insert(deep.end(), {0, 0});
  // The over-long list must be refused by both the name lookup and binding, instead of being
  // walked.
  EXPECT_EQ(desktop->GetDisplayNameOf(AsList(deep), SHGDN_FORPARSING, &sr), E_INVALIDARG);
  ComPtr<IShellFolder> deepFolder;
  EXPECT_EQ(desktop->BindToObject(AsList(deep), nullptr, IID_IShellFolder, deepFolder.PutVoid()), E_INVALIDARG);
  // A well-formed list of the same shape works.
  const std::vector<BYTE> good = RawList({computer, RawId(itDrive, 0, "/"), RawId(itFsEntry, 1, "etc")});
  // The same layout with a short valid depth gives "/etc".
  EXPECT_EQ(NameOf(AsList(good), SHGDN_FORPARSING), QStringLiteral("/etc"));
}

TEST(ShellNamespace, PathsOfObjectsThatHaveGoneStillGiveTheirLists) {
  const QString dir = TestEnv::NewDir(QStringLiteral("gone"));
  TestEnv::WriteFile(dir + QStringLiteral("/doomed.txt"));
  QDir().mkpath(dir + QStringLiteral("/doomed dir/inner"));
  TPidlPtr file = Parse(dir + QStringLiteral("/doomed.txt"));
  TPidlPtr inner = Parse(dir + QStringLiteral("/doomed dir/inner"));
  // Both are removed after their lists are made, to compare with the lists built for paths that no
  // longer exist.
  ASSERT_TRUE(QFile::remove(dir + QStringLiteral("/doomed.txt")));
  ASSERT_TRUE(QDir(dir + QStringLiteral("/doomed dir")).removeRecursively());

  auto same = [](LPCITEMIDLIST a, LPCITEMIDLIST b) {
    return a && b && ILGetSize(a) == ILGetSize(b) && std::memcmp(a, b, ILGetSize(a)) == 0;
  };
  // With the defaults, a path that does not exist gives no list.
  EXPECT_EQ(ShellPathToPidl(Bytes(dir + QStringLiteral("/doomed.txt"))), nullptr);
  // With the first flag set, the list is built from the path alone; the second flag is clear for
  // what was a file and set for what was a folder, and the bytes must equal the lists made while
  // the objects existed.
  TPidlPtr goneFile(ShellPathToPidl(Bytes(dir + QStringLiteral("/doomed.txt")), true, false));
  EXPECT_TRUE(same(goneFile.get(), file.get()));
  TPidlPtr goneInner(ShellPathToPidl(Bytes(dir + QStringLiteral("/doomed dir/inner")), true, true));
  EXPECT_TRUE(same(goneInner.get(), inner.get()));
  // What exists is read from the disk as usual.
  TPidlPtr existing(ShellPathToPidl(Bytes(dir)));
  EXPECT_TRUE(same(existing.get(), Parse(dir).get()));
  // A relative path gives no list.
  EXPECT_EQ(ShellPathToPidl("relative"), nullptr);
}

// ---------------------------------------------------------------------------------------
// Special folders and paths

TEST(ShellNamespace, SpecialFoldersFollowUserDirsAndBaseDirs) {
  const QString home = TestEnv::Home();
  const QString elsewhere = TestEnv::NewDir(QStringLiteral("music"));
  const QString dirsFile = home + QStringLiteral("/.config/user-dirs.dirs");
  // The file maps documents under $HOME, music to an absolute path, and pictures to a folder that
  // does not exist.
  TestEnv::WriteFile(dirsFile, QByteArray("# written by a test\n"
                                          "XDG_DOCUMENTS_DIR=\"$HOME/My Docs\"\n"
                                          "XDG_MUSIC_DIR=\"") +
                                   Bytes(elsewhere) + "\"\nXDG_PICTURES_DIR=\"$HOME/NoSuchPictures\"\n");
  QDir().mkpath(home + QStringLiteral("/My Docs"));
  QDir().mkpath(home + QStringLiteral("/.config/autostart"));

  // Turns a CSIDL into its path, "<E_FAIL>" when the location fails (with no list handed out), or
  // "<no path>" when there is a list but no file-system path.
  auto pathOf = [](int csidl) -> QString {
    PItemIDList p = nullptr;
    const HRESULT hr = SHGetSpecialFolderLocation(nullptr, csidl, &p);
    TPidlPtr owned(p);
    if (FAILED(hr)) {
      EXPECT_EQ(p, nullptr);
      return QStringLiteral("<E_FAIL>");
    }
    WCHAR buf[MAX_PATH];
    return SHGetPathFromIDListW(p, buf) ? QString::fromUtf16(buf) : QStringLiteral("<no path>");
  };
  struct Case {
    int csidl;
    QString path;
  } cases[] = {
      {CSIDL_PERSONAL, home + QStringLiteral("/My Docs")},
      {CSIDL_MYDOCUMENTS, home + QStringLiteral("/My Docs")},
      {CSIDL_MYMUSIC, elsewhere},
      {CSIDL_MYPICTURES, QStringLiteral("<E_FAIL>")},  // mapped, but not there
      {CSIDL_DESKTOPDIRECTORY, home + QStringLiteral("/Desktop")},
      {CSIDL_COMMON_DESKTOPDIRECTORY, home + QStringLiteral("/Desktop")},
      {CSIDL_PROFILE, home},
      {CSIDL_APPDATA, home + QStringLiteral("/.config")},
      {CSIDL_WINDOWS, home + QStringLiteral("/.config")},
      {CSIDL_LOCAL_APPDATA, home + QStringLiteral("/.local/share")},
      {CSIDL_INTERNET_CACHE, home + QStringLiteral("/.cache")},
      {CSIDL_STARTUP, home + QStringLiteral("/.config/autostart")},
      {CSIDL_SYSTEM, QStringLiteral("/usr/lib")},
      {CSIDL_DESKTOP, home + QStringLiteral("/Desktop")},
      {CSIDL_DRIVES, QStringLiteral("<no path>")},
      {CSIDL_BITBUCKET, QStringLiteral("<no path>")},
      {CSIDL_CONTROLS, QStringLiteral("<no path>")},
      {CSIDL_PRINTERS, QStringLiteral("<E_FAIL>")},
      {CSIDL_FAVORITES, QStringLiteral("<E_FAIL>")},
      {CSIDL_NETWORK, QStringLiteral("<E_FAIL>")},
      {CSIDL_RECENT, QStringLiteral("<E_FAIL>")},
      {0x7F, QStringLiteral("<E_FAIL>")},
  };
  for (const Case& c : cases) EXPECT_EQ(pathOf(c.csidl), c.path) << "csidl " << c.csidl;

  // Asking to create a mapped folder makes it.
  EXPECT_EQ(pathOf(CSIDL_MYPICTURES | CSIDL_FLAG_CREATE), home + QStringLiteral("/NoSuchPictures"));
  EXPECT_TRUE(QFileInfo(home + QStringLiteral("/NoSuchPictures")).isDir());
  // Creation cannot help a location that has no mapping at all.
  EXPECT_EQ(pathOf(CSIDL_FAVORITES | CSIDL_FLAG_CREATE), QStringLiteral("<E_FAIL>"));

  // The virtual ones are the desktop's own children.
  PItemIDList p = nullptr;
  // The virtual locations are lists one level below the desktop.
  ASSERT_EQ(SHGetSpecialFolderLocation(nullptr, CSIDL_DRIVES, &p), S_OK);
  TPidlPtr drives(p);
  EXPECT_EQ(NameOf(drives.get(), SHGDN_NORMAL), QStringLiteral("Computer"));
  // Removes the file so later tests use the default user directories.
  QFile::remove(dirsFile);
}

TEST(XdgDirs, UserDirsFileIsReadLikeTheShellWouldAssignIt) {
  // A fixed home so the expected values need no environment.
  const QByteArray home = "/home/u";
  struct Case {
    QByteArray text;
    QByteArray expected;
  } cases[] = {
      {"XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n", "/home/u/Schreibtisch"},
      {"XDG_DESKTOP_DIR=\"/srv/desk/\"", "/srv/desk"},
      {"XDG_DESKTOP_DIR=\"$HOME/\"", "/home/u"},
      {"  # XDG_DESKTOP_DIR=\"/commented\"\n", ""},
      {"XDG_DOCUMENTS_DIR=\"$HOME/Docs\"", ""},
      {"XDG_DESKTOP_DIR=\"$HOME/a \\\"b\\\"\"", "/home/u/a \"b\""},
      {"XDG_DESKTOP_DIR=\"relative\"", ""},
      {"XDG_DESKTOP_DIR=\"$HOME/one\"\nXDG_DESKTOP_DIR=\"$HOME/two\"", "/home/u/two"},
      {"XDG_DESKTOP_DIR=\"$HOME/unterminated", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Xdg::ParseUserDirs(c.text, home, "DESKTOP"), c.expected) << c.text.data();
}

TEST(ShellNamespace, PathFromListOnlyForFileSystemObjects) {
  WCHAR buf[MAX_PATH];
  for (const char* text : {"computer:///", "trash:///", "controlpanel:///", "controlpanel:///display"}) {
    // Preset to 'x' so the test can see that a failed call still writes an empty string.
    buf[0] = u'x';
    EXPECT_FALSE(SHGetPathFromIDListW(Parse(QLatin1String(text)).get(), buf)) << text;
    EXPECT_EQ(buf[0], 0) << text;
  }
  const QString dir = TestEnv::NewDir(QStringLiteral("exact"));
  TPidlPtr p = Parse(dir);
  // The path's length plus one for the terminator; for a 20-character path that is 21.
  const DWORD need = DWORD(dir.size()) + 1;
  std::vector<WCHAR> small(need + 4, u'#');
  // One less than needed fails and writes only the empty string: small[0] becomes 0 and index need
  // - 1, just past the allowed count, keeps its '#'.
  EXPECT_FALSE(SHGetPathFromIDListEx(p.get(), small.data(), need - 1, 0));
  EXPECT_EQ(small[0], 0);
  EXPECT_EQ(small[need - 1], u'#');  // nothing written past the given count
  // Exactly enough succeeds, and the element just past the count stays untouched.
  EXPECT_TRUE(SHGetPathFromIDListEx(p.get(), small.data(), need, 0));
  EXPECT_EQ(QString::fromUtf16(small.data()), dir);
  EXPECT_EQ(small[need], u'#');
}

// ---------------------------------------------------------------------------------------
// Trash and Control Panel

TEST(ShellNamespace, TrashListsEntriesUnderTheirOriginalNames) {
  const QString trash = TestEnv::Home() + QStringLiteral("/.local/share/Trash");
  // Starting without a trash folder tests that a missing trash lists as empty rather than failing.
  QDir(trash).removeRecursively();
  ComPtr<IShellFolder> bin = Bind(Parse(QStringLiteral("trash:///")).get());
  EXPECT_TRUE(Children(bin.Get(), SHCONTF_FOLDERS | SHCONTF_NONFOLDERS).empty());  // no trash yet

  TestEnv::WriteFile(trash + QStringLiteral("/files/report.txt.2"));
  TestEnv::WriteFile(trash + QStringLiteral("/info/report.txt.2.trashinfo"),
                     "[Trash Info]\nPath=/home/someone/My%20Report.txt\nDeletionDate=2026-12-12T10:00:00\n");
  // An entry with no .trashinfo, listed under its stored name.
  TestEnv::WriteFile(trash + QStringLiteral("/files/orphan"));
  TestEnv::WriteFile(trash + QStringLiteral("/files/olddir/inside"));
  // A trashed folder whose recorded Path is relative.
  TestEnv::WriteFile(trash + QStringLiteral("/info/olddir.trashinfo"), "[Trash Info]\nPath=projects/olddir\n");

  // Normal names come from the last part of the recorded Path, decoded ("My%20Report.txt" becomes
  // "My Report.txt"); the orphan keeps its stored name.
  EXPECT_EQ(Sorted(Children(bin.Get(), SHCONTF_FOLDERS | SHCONTF_NONFOLDERS, SHGDN_NORMAL)),
            (std::vector<QString>{QStringLiteral("My Report.txt"), QStringLiteral("olddir"), QStringLiteral("orphan")}));
  // Only the trashed folder counts as a folder.
  EXPECT_EQ(Children(bin.Get(), SHCONTF_FOLDERS), std::vector<QString>{QStringLiteral("olddir")});

  TPidlPtr entry = Parse(QStringLiteral("trash:///report.txt.2"));
  ASSERT_TRUE(entry);
  EXPECT_EQ(NameOf(entry.get(), SHGDN_NORMAL), QStringLiteral("My Report.txt"));
  // The parsing name uses the stored name, which is unique in the trash, rather than the original
  // name.
  EXPECT_EQ(NameOf(entry.get(), SHGDN_FORPARSING), QStringLiteral("trash:///report.txt.2"));
  EXPECT_EQ(NameOf(entry.get(), SHGDN_FORPARSING | SHGDN_INFOLDER), QStringLiteral("report.txt.2"));
  WCHAR buf[MAX_PATH];
  ASSERT_TRUE(SHGetPathFromIDListW(entry.get(), buf));
  // The path is the stored file under files/.
  EXPECT_EQ(QString::fromUtf16(buf), trash + QStringLiteral("/files/report.txt.2"));

  // A trashed folder opens like any folder.
  ComPtr<IShellFolder> old = Bind(Parse(QStringLiteral("trash:///olddir")).get());
  EXPECT_EQ(Children(old.Get(), SHCONTF_NONFOLDERS), std::vector<QString>{QStringLiteral("inside")});
  // The trash is removed so later tests start without it.
  QDir(trash).removeRecursively();
}

TEST(ShellNamespace, ControlPanelListsItsApplets) {
  ComPtr<IShellFolder> panel = Bind(Parse(QStringLiteral("controlpanel:///")).get());
  const std::vector<QString> names = Children(panel.Get(), SHCONTF_NONFOLDERS, SHGDN_NORMAL);
  // Control Panel lists one item per entry in ControlPanelApplets(), and the first is "Display".
  ASSERT_EQ(names.size(), ControlPanelApplets().size());
  EXPECT_EQ(names.front(), QStringLiteral("Display"));
  EXPECT_NE(std::find(names.begin(), names.end(), QStringLiteral("Date & Time")), names.end());
  EXPECT_TRUE(Children(panel.Get(), SHCONTF_FOLDERS).empty());

  TPidlPtr sound = Parse(QStringLiteral("controlpanel:///sound"));
  ASSERT_TRUE(sound);
  EXPECT_EQ(NameOf(sound.get(), SHGDN_NORMAL), QStringLiteral("Sound"));
  EXPECT_EQ(NameOf(sound.get(), SHGDN_FORPARSING), QStringLiteral("controlpanel:///sound"));
  // The applet record behind the last ID carries the command that opens it.
  const TControlPanelApplet* applet = ControlPanelAppletOf(ILFindLastID(sound.get()));
  ASSERT_NE(applet, nullptr);
  EXPECT_STREQ(applet->GnomeCommand, "gnome-control-center sound");
  // An applet can be linked to but is no folder, so binding to it fails.
  EXPECT_EQ(AttrsOf(sound.get(), SFGAO_FOLDER | SFGAO_CANLINK), SFGAO_CANLINK);
  ComPtr<IShellFolder> f;
  EXPECT_EQ(Desktop()->BindToObject(sound.get(), nullptr, IID_IShellFolder, f.PutVoid()), E_INVALIDARG);
}

// ---------------------------------------------------------------------------------------
// Drives

TEST(ShellMounts, ComputerShowsTheUsersFileSystemsOnly) {
  // A container's mount table with the desktop's usual mounts added.
  const QByteArray mountinfo =
      "20 1 0:40 / / rw,relatime - overlay overlay rw,lowerdir=/l,upperdir=/u\n"
      "22 20 0:21 / /proc rw,relatime - proc proc rw\n"
      "23 20 0:22 / /sys rw,relatime - sysfs sysfs rw\n"
      "24 20 0:6 / /dev rw - devtmpfs devtmpfs rw\n"
      "25 20 0:24 / /run rw - tmpfs tmpfs rw\n"
      "26 25 0:25 / /run/user/1000 rw - tmpfs tmpfs rw\n"
      "27 20 254:0 /etc/hosts /etc/hosts rw - ext4 /dev/vda rw\n"
      "28 20 8:2 / /home rw - ext4 /dev/sda2 rw\n"
      "29 20 8:17 / /media/usb\\040stick rw shared:5 - vfat /dev/sdb1 rw\n"
      "30 20 0:26 / /mnt/sandbox/deep/inside ro - tmpfs tools ro\n"
      "31 20 0:27 / /mnt/ram rw - tmpfs tmpfs rw\n"
      "32 20 7:1 / /snap/core/1 ro - squashfs /dev/loop1 ro\n"
      "33 20 0:28 / /srv/share rw - nfs4 server:/export rw\n"
      "34 20 8:33 / /run/media/u/DISK rw - ext4 /dev/sdc1 rw\n"
      "35 20 8:1 / /boot/efi rw - vfat /dev/sda1 rw\n"
      "36 28 8:49 / /home/u/data rw - ext4 /dev/sdd1 rw\n"
      "37 20 8:65 / /media/usb\\040stick rw - exfat /dev/sde1 rw\n"
      "38 25 0:29 / /run/user/1000/gvfs rw - fuse.gvfsd-fuse gvfsd-fuse rw\n"
      "malformed line\n";
  // ParseMountInfo reads the kernel's mountinfo lines ("\040" is the escape for a space);
  // SelectDrives keeps the mounts the expected list names. /proc, /sys, /dev, /run and the user
  // runtime folders, the single-file mount of /etc/hosts, the read-only tmpfs under /mnt/sandbox,
  // the snap image, /boot/efi and the gvfs mount are dropped; the malformed line is ignored. The
  // expected order is not the input order.
  const std::vector<TMountEntry> drives = ShellMounts::SelectDrives(ShellMounts::ParseMountInfo(mountinfo));
  std::vector<QByteArray> points;
  for (const TMountEntry& d : drives) points.push_back(d.MountPoint);
  const std::vector<QByteArray> expected{"/",         "/home",        "/home/u/data", "/media/usb stick",
                                         "/run/media/u/DISK", "/mnt/ram", "/srv/share"};
  EXPECT_EQ(points, expected);
  // The later of two mounts on one point is the one in sight.
  EXPECT_EQ(drives[3].FsType, "exfat");
  // The device numbers also come from the later mount, 8:65.
  EXPECT_EQ(drives[3].Major, 8u);
  EXPECT_EQ(drives[3].Minor, 65u);

  // Without any root entry, "/" is still there.
  const std::vector<TMountEntry> bare = ShellMounts::SelectDrives({});
  ASSERT_EQ(bare.size(), 1u);
  EXPECT_EQ(bare[0].MountPoint, "/");
}
