/*
 * Exercises the columns that shell folders report: column headings and default states, the texts
 * and typed values of each column for files, folders and virtual items, and the find-data records
 * read one at a time and in batches. Each test gets a folder through Folder(), which parses a
 * desktop name and binds to it. It gets item lists through ParseIn() or ChildrenOf(), and compares
 * what GetDetailsOf gives as text (Text, through Take) with what GetDetailsEx gives as a VARIANT
 * (ValueOf, held in a TValue). Date columns are checked against the day-number form built by
 * DateNumber. TLocaleScope pins the default locale wherever a text depends on it.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <cerrno>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <cstring>
#include <vector>

#include "platform/shell/ShellColumns.h"
#include "platform/shell/ShellIds.h"
#include "platform/shell/ShellNamespace.h"
#include "platform/system/XdgDirs.h"
#include "tests/support/TestEnv.h"

namespace {

// Gets the desktop as IShellFolder2, since the column methods live on that interface and not on
// IShellFolder.
ComPtr<IShellFolder2> Desktop2() {
  ComPtr<IShellFolder> d;
  EXPECT_EQ(SHGetDesktopFolder(d.Put()), S_OK);
  return d.As<IShellFolder2>();
}

// Parses text relative to the given folder and hands the resulting list to a TPidlPtr; a failed
// parse is reported with the text that failed, and the returned holder is then empty.
TPidlPtr ParseIn(IShellFolder* folder, const QString& text) {
  PItemIDList p = nullptr;
  EXPECT_EQ(folder->ParseDisplayName(nullptr, nullptr, reinterpret_cast<LPCWSTR>(text.utf16()), nullptr, &p, nullptr),
            S_OK)
      << text.toStdString();
  return TPidlPtr(p);
}

// The folder named by a desktop parsing name; the empty text is the desktop itself.
ComPtr<IShellFolder2> Folder(const QString& text) {
  ComPtr<IShellFolder2> desktop = Desktop2();
  if (text.isEmpty()) return desktop;
  TPidlPtr list = ParseIn(desktop.Get(), text);
  ComPtr<IShellFolder2> f;
  // Binding asks for IShellFolder2 directly, so a folder that lacks the column interface fails
  // here rather than later.
  EXPECT_EQ(desktop->BindToObject(list.get(), nullptr, IID_IShellFolder2, f.PutVoid()), S_OK) << text.toStdString();
  return f;
}

// Every child of a folder, hidden ones included.
std::vector<TPidlPtr> ChildrenOf(IShellFolder2* f) {
  // Each list returned by Next is moved into a TPidlPtr at once, so a failing assertion later
  // cannot leak the lists already read.
  std::vector<TPidlPtr> owned;
  ComPtr<IEnumIDList> e;
  // Hidden entries are asked for too, so counts such as kFiles + 3 include dot files.
  EXPECT_EQ(f->EnumObjects(nullptr, SHCONTF_FOLDERS | SHCONTF_NONFOLDERS | SHCONTF_INCLUDEHIDDEN, e.Put()), S_OK);
  PItemIDList raw = nullptr;
  while (e && e->Next(1, &raw, nullptr) == S_OK) owned.emplace_back(raw);
  return owned;
}

// Copies an STRRET into a QString and releases its buffer with CoTaskMemFree; the copy is made
// before the free. A null pOleStr gives an empty string, and any form other than STRRET_WSTR is
// reported.
QString Take(STRRET& sr) {
  EXPECT_EQ(sr.uType, STRRET_WSTR);
  QString s = sr.pOleStr ? QString::fromUtf16(sr.pOleStr) : QString();
  CoTaskMemFree(sr.pOleStr);
  return s;
}

// Collects the column headings by calling GetDetailsOf with a null item, which asks for the
// heading rather than an item's text, for columns 0, 1, 2 and so on until one fails.
std::vector<QString> Headings(IShellDetails* details) {
  std::vector<QString> names;
  for (UINT c = 0;; ++c) {
    SHELLDETAILS sd{};
    const HRESULT hr = details->GetDetailsOf(nullptr, c, &sd);
    if (FAILED(hr)) {
      // The end of the columns must be signalled with E_FAIL exactly; any other failure code is
      // reported, though the loop still stops.
      EXPECT_EQ(hr, E_FAIL);
      break;
    }
    names.push_back(Take(sd.str));
  }
  return names;
}

// Returns "<failed>" when the call fails, so a failed call is never mistaken for a column whose
// text is empty.
QString Text(IShellFolder2* f, LPCITEMIDLIST id, UINT column) {
  SHELLDETAILS sd{};
  if (FAILED(f->GetDetailsOf(id, column, &sd))) return QStringLiteral("<failed>");
  return Take(sd.str);
}

// Typed value of a column by its position; the variant is cleared by the holder.
struct TValue {
  // Cleared with VariantClear by the destructor; VariantInit in the constructor makes that
  // clearing harmless when GetDetailsEx never filled it.
  VARIANT V;
  // Set by ValueOf to what GetDetailsEx returned for V.
  HRESULT Hr;
  TValue() { VariantInit(&V); }
  // Copying is forbidden because two holders would both clear the same VARIANT and free its BSTR
  // twice.
  TValue(const TValue&) = delete;
  TValue& operator=(const TValue&) = delete;
  ~TValue() { VariantClear(&V); }
};

// Turns a column position into its SHCOLUMNID with MapColumnToSCID, then asks GetDetailsEx for
// that identifier, which is how a typed value is tied back to the visible column.
void ValueOf(IShellFolder2* f, LPCITEMIDLIST id, UINT column, TValue& out) {
  SHCOLUMNID scid{};
  ASSERT_EQ(f->MapColumnToSCID(column, &scid), S_OK);
  out.Hr = f->GetDetailsEx(id, &scid, &out.V);
}

// The platform's date number for a local date and time.
double DateNumber(const QDateTime& local) {
  // Whole days since the day zero written in the code, plus the fraction of the day already past;
  // for example 18:00 is 64,800,000 ms, giving .75 added to the day count.
  return double(QDate(1899, 12, 30).daysTo(local.date())) + local.time().msecsSinceStartOfDay() / 86400000.0;
}

void SetMTime(const QString& path, const QDateTime& t) {
  // Both entries get the same whole second with zero nanoseconds: the first is the access time and
  // the second the modification time, so the expected text has no sub-second part.
  const struct timespec times[2] = {{t.toSecsSinceEpoch(), 0}, {t.toSecsSinceEpoch(), 0}};
  // A flags value of 0 makes utimensat follow a symlink and set the target's times.
  ASSERT_EQ(utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
}

// Sets the default locale for one test.
class TLocaleScope {
 public:
  // Saves the default locale before replacing it; the destructor puts it back, so the locale set
  // for one test does not leak into later tests.
  explicit TLocaleScope(const QLocale& l) : FOld(QLocale()) { QLocale::setDefault(l); }
  ~TLocaleScope() { QLocale::setDefault(FOld); }

 private:
  QLocale FOld;
};

// The seven file-system columns in their fixed order; later tests use these positions, such as 1
// for the size, 3 for the modification date and 4 for the attributes.
const std::vector<QString> kFileSystemHeadings{"Name",       "Size",         "Type",         "Date modified",
                                               "Attributes", "Date created", "Date accessed"};

// ---------------------------------------------------------------------------------------
// Column sets

TEST(ShellColumns, EachKindOfFolderHasItsColumns) {
  // A fresh, empty directory, so its headings do not depend on any contents.
  const QString dir = TestEnv::NewDir();
  struct {
    QString Folder;
    std::vector<QString> Headings;
  } cases[] = {
      {dir, kFileSystemHeadings},
      {QString(), kFileSystemHeadings},  // the desktop
      {QStringLiteral("/"), kFileSystemHeadings},
      {QStringLiteral("computer:///"), {"Name", "Type", "Total size", "Free space"}},
      {QStringLiteral("trash:///"), {"Name", "Original location", "Date deleted", "Size", "Type"}},
      {QStringLiteral("controlpanel:///"), {"Name", "Type"}},
  };
  // Each case checks the whole heading list first and then the format, width and default state of
  // each column in turn.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Folder.toStdString());
    ComPtr<IShellFolder2> f = Folder(c.Folder);
    ASSERT_TRUE(f);
    // The desktop and "/" report the same file-system headings as an ordinary directory, while
    // each virtual folder has a set of its own.
    EXPECT_EQ(Headings(f.As<IShellDetails>().Get()), c.Headings);
    for (UINT col = 0; col < c.Headings.size(); ++col) {
      SHELLDETAILS sd{};
      ASSERT_EQ(f->GetDetailsOf(nullptr, col, &sd), S_OK);
      const QString heading = Take(sd.str);
      // A column counts as a size when its heading ends in "ize" ("Size", "Total size") or is
      // "Free space"; those are right-aligned and typed as integers.
      const bool sizes = heading.endsWith(QLatin1String("ize")) || heading == QLatin1String("Free space");
      EXPECT_EQ(sd.fmt, sizes ? LVCFMT_RIGHT : LVCFMT_LEFT) << heading.toStdString();
      // Every column must ask for some width, so none starts out invisible.
      EXPECT_GT(sd.cxChar, 0);
      DWORD state = 0;
      ASSERT_EQ(f->GetDefaultColumnState(col, &state), S_OK);
      // Only the type bits are compared here; the visibility bits are checked separately just
      // below.
      const DWORD type = state & SHCOLSTATE_TYPEMASK;
      if (sizes)
        EXPECT_EQ(type, SHCOLSTATE_TYPE_INT) << heading.toStdString();
      else if (heading.startsWith(QLatin1String("Date")))
        EXPECT_EQ(type, SHCOLSTATE_TYPE_DATE) << heading.toStdString();
      else
        EXPECT_EQ(type, SHCOLSTATE_TYPE_STR) << heading.toStdString();
      // Only the creation and access dates wait to be asked for.
      const bool secondary = heading == QLatin1String("Date created") || heading == QLatin1String("Date accessed");
      EXPECT_EQ(bool(state & SHCOLSTATE_ONBYDEFAULT), !secondary) << heading.toStdString();
      EXPECT_EQ(bool(state & SHCOLSTATE_SECONDARYUI), secondary) << heading.toStdString();
    }
    // Asking one column past the last must fail for both the state and the identifier; for the
    // file-system set that is column 7.
    const UINT past = UINT(c.Headings.size());
    DWORD state = 0;
    SHCOLUMNID scid{};
    EXPECT_EQ(f->GetDefaultColumnState(past, &state), E_FAIL);
    EXPECT_EQ(f->MapColumnToSCID(past, &scid), E_FAIL);
    // Preset to 9 so the test can see that GetDefaultColumn really writes 0 for both outputs,
    // rather than leaving them untouched.
    ULONG sort = 9, display = 9;
    EXPECT_EQ(f->GetDefaultColumn(0, &sort, &display), S_OK);
    EXPECT_EQ(sort, 0u);
    EXPECT_EQ(display, 0u);
    GUID guid{};
    // Preset to a non-null value so the test can see that EnumSearches clears its output even
    // while it reports E_NOTIMPL.
    void* searches = reinterpret_cast<void*>(1);
    EXPECT_EQ(f->GetDefaultSearchGUID(&guid), E_NOTIMPL);
    EXPECT_EQ(f->EnumSearches(&searches), E_NOTIMPL);
    EXPECT_EQ(searches, nullptr);
  }
}

// Each column of a file-system folder maps to the FMTID_Storage property set; the seven numbers
// below line up by position with the seven headings of kFileSystemHeadings.
TEST(ShellColumns, FileSystemColumnsUseTheStoragePropertyNumbers) {
  ComPtr<IShellFolder2> f = Folder(TestEnv::NewDir());
  // Column 1, the size, maps to 12; the desktop test further down reads a file's size by that
  // identifier.
  const DWORD pids[] = {10, 12, 4, 14, 13, 15, 16};
  for (UINT c = 0; c < std::size(pids); ++c) {
    SHCOLUMNID scid{};
    ASSERT_EQ(f->MapColumnToSCID(c, &scid), S_OK);
    EXPECT_TRUE(scid.fmtid == FMTID_Storage) << c;
    EXPECT_EQ(scid.pid, pids[c]) << c;
  }
}

// ---------------------------------------------------------------------------------------
// Texts and typed values of file-system children

TEST(ShellColumns, TextsOfAFileAFolderAndAChildThatHasGone) {
  // The expected texts use a comma as thousands separator and a US date form, so the locale is
  // fixed for the length of this test.
  TLocaleScope locale(QLocale(QLocale::English, QLocale::UnitedStates));
  const QString dir = TestEnv::NewDir();
  // 1536 bytes is 1.5 KB, which the size column shows as "2 KB" because it rounds up.
  TestEnv::WriteFile(dir + QStringLiteral("/notes.txt"), QByteArray(1536, 'x'));
  TestEnv::WriteFile(dir + QStringLiteral("/.hidden"), "x");
  TestEnv::WriteFile(dir + QStringLiteral("/gone.txt"), "x");
  // 1536 * 1024 bytes is exactly 1536 KB, so the text tests the thousands separator and not
  // rounding: "1,536 KB".
  TestEnv::WriteFile(dir + QStringLiteral("/large.bin"), QByteArray(1536 * 1024, 'y'));
  TestEnv::WriteFile(dir + QStringLiteral("/empty.txt"));
  QDir().mkdir(dir + QStringLiteral("/sub"));
  // A local date and time whole to the minute, so the expected short-format texts are fixed.
  const QDateTime when(QDate(2021, 3, 4), QTime(5, 6));
  SetMTime(dir + QStringLiteral("/notes.txt"), when);
  ::chmod(QFile::encodeName(dir + QStringLiteral("/.hidden")).constData(), 0444);

  ComPtr<IShellFolder2> f = Folder(dir);
  // Every list is made while its file still exists; gone.txt is deleted only afterwards, so its
  // list outlives the file.
  TPidlPtr notes = ParseIn(f.Get(), QStringLiteral("notes.txt"));
  TPidlPtr hidden = ParseIn(f.Get(), QStringLiteral(".hidden"));
  TPidlPtr gone = ParseIn(f.Get(), QStringLiteral("gone.txt"));
  TPidlPtr large = ParseIn(f.Get(), QStringLiteral("large.bin"));
  TPidlPtr empty = ParseIn(f.Get(), QStringLiteral("empty.txt"));
  TPidlPtr sub = ParseIn(f.Get(), QStringLiteral("sub"));
  ASSERT_TRUE(QFile::remove(dir + QStringLiteral("/gone.txt")));

  // The date text is built with the same locale the folder uses, rather than being written out, so
  // it matches whatever the US short format is.
  const QLocale l;
  EXPECT_EQ(Text(f.Get(), notes.get(), 0), QStringLiteral("notes.txt"));
  EXPECT_EQ(Text(f.Get(), notes.get(), 1), QStringLiteral("2 KB"));  // kilobytes rounded up
  EXPECT_EQ(Text(f.Get(), large.get(), 1), QStringLiteral("1,536 KB"));
  EXPECT_EQ(Text(f.Get(), empty.get(), 1), QStringLiteral("0 KB"));
  // Even a one-byte file shows as "1 KB", since any part of a kilobyte rounds up; the zero-byte
  // file stays "0 KB".
  EXPECT_EQ(Text(f.Get(), hidden.get(), 1), QStringLiteral("1 KB"));
  EXPECT_EQ(Text(f.Get(), notes.get(), 2), QStringLiteral("Plain text document"));
  EXPECT_EQ(Text(f.Get(), notes.get(), 3),
            l.toString(when.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
                l.toString(when.time(), QLocale::ShortFormat));
  // A plain readable file with no dot name has no attribute letters, so its text is empty rather
  // than failed.
  EXPECT_EQ(Text(f.Get(), notes.get(), 4), QString());
  // Read-only by its mode, for root as for anybody.
  EXPECT_EQ(Text(f.Get(), hidden.get(), 4), QStringLiteral("HR"));
  EXPECT_EQ(Text(f.Get(), sub.get(), 4), QStringLiteral("D"));
  // The creation and access columns only need to show something; their values depend on the file
  // system.
  EXPECT_FALSE(Text(f.Get(), notes.get(), 5).isEmpty());
  EXPECT_FALSE(Text(f.Get(), notes.get(), 6).isEmpty());

  // A folder has no size.
  EXPECT_EQ(Text(f.Get(), sub.get(), 0), QStringLiteral("sub"));
  // A folder's size column is an empty text, not a failure.
  EXPECT_EQ(Text(f.Get(), sub.get(), 1), QString());
  EXPECT_EQ(Text(f.Get(), sub.get(), 2), QStringLiteral("Folder"));
  EXPECT_FALSE(Text(f.Get(), sub.get(), 3).isEmpty());

  // What is gone keeps its name and type by name; the file system's columns stay empty.
  EXPECT_EQ(Text(f.Get(), gone.get(), 0), QStringLiteral("gone.txt"));
  // The type column of a deleted file is still known because it comes from the ".txt" extension
  // and not from the disk.
  EXPECT_EQ(Text(f.Get(), gone.get(), 2), QStringLiteral("Plain text document"));
  for (UINT c : {1u, 3u, 4u, 5u, 6u}) EXPECT_EQ(Text(f.Get(), gone.get(), c), QString()) << c;
  // For the same deleted file the typed size, modification date and creation date fail with E_FAIL
  // and leave the variant VT_EMPTY.
  for (UINT c : {1u, 3u, 5u}) {
    TValue v;
    ValueOf(f.Get(), gone.get(), c, v);
    EXPECT_EQ(v.Hr, E_FAIL) << c;
    EXPECT_EQ(v.V.vt, VT_EMPTY) << c;
  }

  // Past the last column, and lists that are not of this folder.
  SHELLDETAILS sd{};
  // Column 7 is one past the seven file-system columns.
  EXPECT_EQ(f->GetDetailsOf(notes.get(), 7, &sd), E_FAIL);
  // The absolute list of a Control Panel applet: its last ID is of the applet kind, which a
  // file-system folder must reject with E_INVALIDARG instead of misreading it.
  TPidlPtr applet = ParseIn(Folder(QString()).Get(), QStringLiteral("controlpanel:///sound"));
  EXPECT_EQ(f->GetDetailsOf(ILFindLastID(applet.get()), 0, &sd), E_INVALIDARG);
}

TEST(ShellColumns, TypedValuesOfFileSystemColumns) {
  const QString dir = TestEnv::NewDir();
  const QString big = dir + QStringLiteral("/big.bin");
  // The file is sized with ftruncate, so it can exceed four gigabytes without writing any data.
  const int fd = ::open(QFile::encodeName(big).constData(), O_CREAT | O_WRONLY, 0644);
  ASSERT_GE(fd, 0);
  // 5 * 1024^3 + 7 = 5,368,709,127 bytes, beyond 32 bits, so a size cut to 32 bits would show up
  // here.
  const uint64_t size = 5ULL * 1024 * 1024 * 1024 + 7;  // sparse: costs no disk
  ASSERT_EQ(ftruncate(fd, off_t(size)), 0);
  ::close(fd);
  const QDateTime when(QDate(2019, 7, 20), QTime(20, 17, 30));
  SetMTime(big, when);
  QDir().mkdir(dir + QStringLiteral("/sub"));

  ComPtr<IShellFolder2> f = Folder(dir);
  TPidlPtr id = ParseIn(f.Get(), QStringLiteral("big.bin"));
  TPidlPtr sub = ParseIn(f.Get(), QStringLiteral("sub"));
  {
    TValue v;
    ValueOf(f.Get(), id.get(), 1, v);
    ASSERT_EQ(v.Hr, S_OK);
    // The size must come back as an unsigned 64-bit VT_UI8, which holds the full value above.
    ASSERT_EQ(v.V.vt, VT_UI8);
    EXPECT_EQ(v.V.ullVal, size);
  }
  {
    TValue v;
    ValueOf(f.Get(), id.get(), 3, v);
    ASSERT_EQ(v.Hr, S_OK);
    ASSERT_EQ(v.V.vt, VT_DATE);
    // Half a second expressed in days (0.5 / 86400) is the allowed difference, so the date number
    // must match to the second.
    EXPECT_NEAR(v.V.date, DateNumber(when), 0.5 / 86400);
  }
  // The name, type and attribute columns come back as BSTRs that must equal the texts GetDetailsOf
  // shows for the same columns.
  for (UINT c : {0u, 2u, 4u}) {
    TValue v;
    ValueOf(f.Get(), id.get(), c, v);
    ASSERT_EQ(v.Hr, S_OK);
    ASSERT_EQ(v.V.vt, VT_BSTR);
    EXPECT_EQ(QString::fromUtf16(v.V.bstrVal), Text(f.Get(), id.get(), c)) << c;
  }
  {
    TValue v;
    ValueOf(f.Get(), sub.get(), 1, v);  // folders have no size
    EXPECT_EQ(v.Hr, E_FAIL);
  }
  // An identifier that no column uses: the folder must fail with E_FAIL and leave the variant
  // empty instead of guessing.
  TValue unknown;
  const SHCOLUMNID other{FMTID_Storage, 99};
  EXPECT_EQ(f->GetDetailsEx(id.get(), &other, &unknown.V), E_FAIL);
  EXPECT_EQ(unknown.V.vt, VT_EMPTY);
}

// Every column of every kind of folder is reached by its identifier with the value its text
// shows.
TEST(ShellColumns, ColumnIdentifiersLeadBackToTheirColumns) {
  // Each case holds a folder and one child inside it; the loop checks every column of that child
  // both as text and as a typed value.
  const QString dir = TestEnv::NewDir();
  TestEnv::WriteFile(dir + QStringLiteral("/a.txt"), "hello");
  // A trash entry with a .trashinfo file, so the trash's location and deletion-date columns have
  // values to compare.
  const QString trash = QString::fromUtf8(Xdg::HomeTrash());
  TestEnv::WriteFile(trash + QStringLiteral("/files/ids.txt"), "x");
  TestEnv::WriteFile(trash + QStringLiteral("/info/ids.txt.trashinfo"),
                     "[Trash Info]\nPath=/tmp/ids.txt\nDeletionDate=2025-01-02T03:04:05\n");
  struct {
    QString Folder, Child;
  } cases[] = {
      {dir, QStringLiteral("a.txt")},
      {QStringLiteral("computer:///"), QStringLiteral("/")},
      {QStringLiteral("trash:///"), QStringLiteral("ids.txt")},
      {QStringLiteral("controlpanel:///"), QStringLiteral("sound")},
      {QString(), QStringLiteral("computer:///")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Folder.toStdString());
    ComPtr<IShellFolder2> f = Folder(c.Folder);
    TPidlPtr child = ParseIn(f.Get(), c.Child);
    // The column count comes from the headings, so each folder is checked over exactly the columns
    // it reports.
    const UINT count = UINT(Headings(f.As<IShellDetails>().Get()).size());
    const std::vector<QString> headings = Headings(f.As<IShellDetails>().Get());
    std::vector<SHCOLUMNID> seen;
    for (UINT col = 0; col < count; ++col) {
      SHCOLUMNID scid{};
      ASSERT_EQ(f->MapColumnToSCID(col, &scid), S_OK);
      // No two columns of one folder may share the same format ID and property number, or a lookup
      // by identifier could reach the wrong column.
      for (const SHCOLUMNID& s : seen) EXPECT_FALSE(s.fmtid == scid.fmtid && s.pid == scid.pid) << col;
      seen.push_back(scid);
      TValue v;
      v.Hr = f->GetDetailsEx(child.get(), &scid, &v.V);
      const QString text = Text(f.Get(), child.get(), col);
      // An empty text means either no value (E_FAIL) or a value that is itself an empty string,
      // such as a file with no attribute letters.
      if (text.isEmpty()) {
        // No value at all, or a text that is empty (no attribute letters).
        if (SUCCEEDED(v.Hr)) {
          EXPECT_EQ(v.V.vt, VT_BSTR) << col;
          EXPECT_EQ(QString::fromUtf16(v.V.bstrVal), QString()) << col;
        } else {
          EXPECT_EQ(v.Hr, E_FAIL) << col;
        }
        continue;
      }
      // Once the text is non-empty, the typed value must exist, and its type picks the comparison.
      ASSERT_EQ(v.Hr, S_OK) << col;
      VARIANT s;
      VariantInit(&s);
      switch (v.V.vt) {
        case VT_BSTR: EXPECT_EQ(QString::fromUtf16(v.V.bstrVal), text) << col; break;
        case VT_UI8:
          // Free space moves while other programs write: only its form is compared.
          if (headings[col] == QLatin1String("Free space"))
            EXPECT_TRUE(text.endsWith(QLatin1String(" KB")));
          else
            EXPECT_EQ(ShellColumns::SizeText(v.V.ullVal), text) << col;
          break;
        case VT_DATE: {
          // The date number and the text name the same minute.
          // Wall-clock arithmetic: the number counts local days, whatever daylight saving did.
          const QDateTime t =
              QDateTime(QDate(1899, 12, 30), QTime(0, 0), Qt::UTC).addMSecs(qint64(v.V.date * 86400000.0 + 0.5));
          const QLocale l;
          EXPECT_EQ(l.toString(t.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
                        l.toString(t.time(), QLocale::ShortFormat),
                    text)
              << col;
          break;
        }
        // Every column must have one of the three types above; any other is a failure.
        default: ADD_FAILURE() << "column " << col << " has type " << v.V.vt;
      }
    }
  }
  // The trash entry is removed so it does not show up in later tests that list the trash.
  QFile::remove(trash + QStringLiteral("/files/ids.txt"));
  QFile::remove(trash + QStringLiteral("/info/ids.txt.trashinfo"));
}

// ---------------------------------------------------------------------------------------
// Virtual folders

TEST(ShellColumns, ComputerShowsTheSizesOfEachDrive) {
  ComPtr<IShellFolder2> computer = Folder(QStringLiteral("computer:///"));
  // "/" is looked up by its parsing name within Computer, where drives are listed by their mount
  // points.
  TPidlPtr root = ParseIn(computer.Get(), QStringLiteral("/"));
  struct statvfs fs{};
  ASSERT_EQ(statvfs("/", &fs), 0);
  // Total size is blocks times fragment size, which must match the folder's value exactly.
  const uint64_t total = uint64_t(fs.f_blocks) * fs.f_frsize;
  // f_bavail counts the blocks available without privileges, which is the free-space figure the
  // value is compared against.
  const uint64_t free = uint64_t(fs.f_bavail) * fs.f_frsize;

  EXPECT_EQ(Text(computer.Get(), root.get(), 0), QStringLiteral("File System"));
  const QString type = Text(computer.Get(), root.get(), 1);
  // Either drive type is allowed, since the kind of device behind "/" varies between machines.
  EXPECT_TRUE(type == QLatin1String("Local Disk") || type == QLatin1String("Removable Disk")) << type.toStdString();
  TValue t, fr;
  ValueOf(computer.Get(), root.get(), 2, t);
  ValueOf(computer.Get(), root.get(), 3, fr);
  ASSERT_EQ(t.Hr, S_OK);
  ASSERT_EQ(fr.Hr, S_OK);
  ASSERT_EQ(t.V.vt, VT_UI8);
  ASSERT_EQ(fr.V.vt, VT_UI8);
  EXPECT_EQ(t.V.ullVal, total);
  // Free space moves while other programs write; a hundredth of the disk is plenty.
  const uint64_t slack = total / 100 + (64u << 20);
  EXPECT_LE(fr.V.ullVal, total);
  // The absolute difference is taken so the unsigned subtraction never wraps, whichever value is
  // larger.
  EXPECT_LE(fr.V.ullVal > free ? fr.V.ullVal - free : free - fr.V.ullVal, slack);
  // The total size is shown in kilobytes, like file sizes.
  EXPECT_TRUE(Text(computer.Get(), root.get(), 2).endsWith(QLatin1String(" KB")));
}

TEST(ShellColumns, TrashShowsWhereEntriesCameFromAndWhenTheyWereDeleted) {
  const QString trash = QString::fromUtf8(Xdg::HomeTrash());
  // The name stored under files/ has a ".2" suffix, while the .trashinfo file records the real
  // name and location.
  TestEnv::WriteFile(trash + QStringLiteral("/files/report.txt.2"), QByteArray(3000, 'r'));
  TestEnv::WriteFile(trash + QStringLiteral("/info/report.txt.2.trashinfo"),
                     "[Trash Info]\nPath=/home/someone/My%20Docs/report.txt\nDeletionDate=2026-12-12T10:30:00\n");
  TestEnv::WriteFile(trash + QStringLiteral("/files/stray"), "s");
  TestEnv::WriteFile(trash + QStringLiteral("/files/olddir/inside"));
  // A relative Path and no DeletionDate, to test entries whose location and date cannot be known.
  TestEnv::WriteFile(trash + QStringLiteral("/info/olddir.trashinfo"), "[Trash Info]\nPath=olddir\n");

  ComPtr<IShellFolder2> bin = Folder(QStringLiteral("trash:///"));
  TPidlPtr report = ParseIn(bin.Get(), QStringLiteral("report.txt.2"));
  TPidlPtr stray = ParseIn(bin.Get(), QStringLiteral("stray"));
  TPidlPtr old = ParseIn(bin.Get(), QStringLiteral("olddir"));

  // The name column shows the last part of Path, not the stored file name.
  EXPECT_EQ(Text(bin.Get(), report.get(), 0), QStringLiteral("report.txt"));
  // The location column is the folder part of Path, decoded, without the file name.
  EXPECT_EQ(Text(bin.Get(), report.get(), 1), QStringLiteral("/home/someone/My Docs"));
  TValue deleted;
  ValueOf(bin.Get(), report.get(), 2, deleted);
  ASSERT_EQ(deleted.Hr, S_OK);
  ASSERT_EQ(deleted.V.vt, VT_DATE);
  // The deletion date is read as local time and compared within half a second.
  EXPECT_NEAR(deleted.V.date, DateNumber(QDateTime(QDate(2026, 12, 12), QTime(10, 30))), 0.5 / 86400);
  TValue size;
  ValueOf(bin.Get(), report.get(), 3, size);
  ASSERT_EQ(size.V.vt, VT_UI8);
  EXPECT_EQ(size.V.ullVal, 3000u);
  // The type goes by the original name: the stored ".2" is no manual page.
  EXPECT_EQ(Text(bin.Get(), report.get(), 4), QStringLiteral("Plain text document"));

  // Without a .trashinfo there is nothing to say about where or when.
  EXPECT_EQ(Text(bin.Get(), stray.get(), 0), QStringLiteral("stray"));
  EXPECT_EQ(Text(bin.Get(), stray.get(), 1), QString());
  EXPECT_EQ(Text(bin.Get(), stray.get(), 2), QString());
  // A relative Path= names no folder of its own; a trashed folder has no size.
  EXPECT_EQ(Text(bin.Get(), old.get(), 1), QString());
  EXPECT_EQ(Text(bin.Get(), old.get(), 2), QString());
  EXPECT_EQ(Text(bin.Get(), old.get(), 3), QString());
  EXPECT_EQ(Text(bin.Get(), old.get(), 4), QStringLiteral("Folder"));
  // The whole trash is removed so later tests start with none.
  QDir(trash).removeRecursively();
}

TEST(ShellColumns, VirtualChildrenShowANameAndAType) {
  ComPtr<IShellFolder2> desktop = Desktop2();
  ComPtr<IShellFolder2> panel = Folder(QStringLiteral("controlpanel:///"));
  // Applets are parsed by their short parsing name within Control Panel; the name column shows the
  // long, readable name.
  TPidlPtr applet = ParseIn(panel.Get(), QStringLiteral("datetime"));
  EXPECT_EQ(Text(panel.Get(), applet.get(), 0), QStringLiteral("Date & Time"));
  EXPECT_EQ(Text(panel.Get(), applet.get(), 1), QStringLiteral("Control Panel Item"));

  struct {
    const char* Parse;
    const char* Name;
    const char* Type;
  } cases[] = {
      {"computer:///", "Computer", "System Folder"},
      {"trash:///", "Trash", "System Folder"},
      {"controlpanel:///", "Control Panel", "System Folder"},
  };
  // Each virtual folder seen as a desktop child has a name and the type "System Folder"; the size,
  // date and attribute columns are empty.
  for (const auto& c : cases) {
    TPidlPtr id = ParseIn(desktop.Get(), QString::fromLatin1(c.Parse));
    EXPECT_EQ(Text(desktop.Get(), id.get(), 0), QString::fromLatin1(c.Name));
    EXPECT_EQ(Text(desktop.Get(), id.get(), 2), QString::fromLatin1(c.Type));
    for (UINT col : {1u, 3u, 4u}) EXPECT_EQ(Text(desktop.Get(), id.get(), col), QString()) << c.Parse << col;
  }
}

TEST(ShellColumns, DeeperListsAreAnsweredByTheFolderThatHoldsTheObject) {
  const QString dir = TestEnv::NewDir();
  TestEnv::WriteFile(dir + QStringLiteral("/deep.txt"), QByteArray(2048, 'd'));
  ComPtr<IShellFolder2> desktop = Desktop2();
  // An absolute list of several levels, given to the desktop rather than to the folder that holds
  // the file.
  TPidlPtr list = ParseIn(desktop.Get(), dir + QStringLiteral("/deep.txt"));
  EXPECT_EQ(Text(desktop.Get(), list.get(), 0), QStringLiteral("deep.txt"));
  EXPECT_EQ(Text(desktop.Get(), list.get(), 2), QStringLiteral("Plain text document"));
  TValue v;
  // Property 12 of FMTID_Storage is the size column, as the mapping test above shows.
  const SHCOLUMNID size{FMTID_Storage, 12};
  ASSERT_EQ(desktop->GetDetailsEx(list.get(), &size, &v.V), S_OK);
  EXPECT_EQ(v.V.ullVal, 2048u);
}

// ---------------------------------------------------------------------------------------
// Find data

// Our folders answer from the file system directly; the record must be the one the path
// gives.
TEST(ShellColumns, FindDataOfChildrenIsTheRecordOfTheirPaths) {
  const QString dir = TestEnv::NewDir();
  TestEnv::WriteFile(dir + QStringLiteral("/plain.txt"), "abc");
  TestEnv::WriteFile(dir + QStringLiteral("/.dot"), "d");
  TestEnv::WriteFile(dir + QStringLiteral("/locked"), "l");
  ::chmod(QFile::encodeName(dir + QStringLiteral("/locked")).constData(), 0444);
  QDir().mkdir(dir + QStringLiteral("/folder"));
  // A name whose bytes are not valid UTF-8, so the record must come back with the same escaped
  // name that the parsing path carries.
  const QByteArray odd = QFile::encodeName(dir) + "/caf\xE9";  // not UTF-8
  ::close(::open(odd.constData(), O_CREAT | O_WRONLY, 0644));

  ComPtr<IShellFolder2> f = Folder(dir);
  ComPtr<IEnumIDList> e;
  ASSERT_EQ(f->EnumObjects(nullptr, SHCONTF_FOLDERS | SHCONTF_NONFOLDERS | SHCONTF_INCLUDEHIDDEN, e.Put()), S_OK);
  int seen = 0;
  PItemIDList raw = nullptr;
  // For each child, the record the folder builds is compared byte for byte with the one
  // FindFirstFileW reads from the child's parsing path.
  while (e->Next(1, &raw, nullptr) == S_OK) {
    TPidlPtr id(raw);
    STRRET sr{};
    ASSERT_EQ(f->GetDisplayNameOf(id.get(), SHGDN_FORPARSING, &sr), S_OK);
    const QString path = Take(sr);
    WIN32_FIND_DATAW fast{}, byPath{};
    ASSERT_EQ(SHGetDataFromIDListW(f.Get(), id.get(), SHGDFIL_FINDDATA, &fast, sizeof fast), S_OK);
    HANDLE h = FindFirstFileW(reinterpret_cast<LPCWSTR>(path.utf16()), &byPath);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    FindClose(h);
    // The whole structure is compared, name and reserved fields included; both start zeroed so
    // unused bytes match.
    EXPECT_EQ(std::memcmp(&fast, &byPath, sizeof fast), 0) << path.toStdString();
    ++seen;
  }
  // Five children: plain.txt, .dot, locked, folder and the non-UTF-8 name.
  EXPECT_EQ(seen, 5);

  // The same through the desktop with the whole list, and for the folder itself.
  TPidlPtr whole = ParseIn(Desktop2().Get(), dir + QStringLiteral("/plain.txt"));
  WIN32_FIND_DATAW a{}, b{};
  ASSERT_EQ(SHGetDataFromIDListW(Desktop2().Get(), whole.get(), SHGDFIL_FINDDATA, &a, sizeof a), S_OK);
  TPidlPtr plain = ParseIn(f.Get(), QStringLiteral("plain.txt"));
  ASSERT_EQ(SHGetDataFromIDListW(f.Get(), plain.get(), SHGDFIL_FINDDATA, &b, sizeof b), S_OK);
  // The desktop, given the whole list, must return the same record as the folder that holds the
  // file.
  EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
  EXPECT_EQ(a.nFileSizeLow, 3u);
  EXPECT_EQ(QString::fromUtf16(a.cFileName), QStringLiteral("plain.txt"));

  // What has gone fails; virtual objects have no find data.
  ASSERT_TRUE(QFile::remove(dir + QStringLiteral("/plain.txt")));
  // The list outlives the file; reading it then fails with the file-not-found code rather than
  // returning an old record.
  EXPECT_EQ(SHGetDataFromIDListW(f.Get(), plain.get(), SHGDFIL_FINDDATA, &b, sizeof b),
            HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
  TPidlPtr computer = ParseIn(Desktop2().Get(), QStringLiteral("computer:///"));
  // Computer has no file behind it, so it has no find data and the call fails with E_INVALIDARG.
  EXPECT_EQ(SHGetDataFromIDListW(Desktop2().Get(), computer.get(), SHGDFIL_FINDDATA, &b, sizeof b), E_INVALIDARG);
}

// Read together, the children of a folder get exactly the records they get one by one: a
// batch large enough to be shared with a second thread, with entries that have gone, a
// link, a name that is not UTF-8, a whole list through the desktop and a virtual object.
TEST(ShellColumns, FindDataOfManyChildrenAtOnceIsTheRecordOfEach) {
  const QString dir = TestEnv::NewDir();
  // Enough files for the batch to be split between threads, as the comment above describes.
  constexpr int kFiles = 5000;
  const QByteArray base = QFile::encodeName(dir);
  for (int i = 0; i < kFiles; ++i) {
    const QByteArray name = base + "/f" + QByteArray::number(i);
    const int fd = ::open(name.constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    // Sizes repeat every 300 files (f299 is 299 bytes, f300 is 0), so records differ and a mix-up
    // between entries shows.
    ASSERT_EQ(::ftruncate(fd, i % 300), 0);
    ::close(fd);
  }
  ::close(::open((base + "/caf\xE9").constData(), O_CREAT | O_WRONLY, 0644));
  ASSERT_EQ(::symlink("f1", (base + "/link").constData()), 0);
  QDir().mkdir(dir + QStringLiteral("/folder"));

  ComPtr<IShellFolder2> f = Folder(dir);
  std::vector<TPidlPtr> owned = ChildrenOf(f.Get());
  // 5000 files plus the non-UTF-8 name, the link and the folder: 5003 lists.
  ASSERT_EQ(owned.size(), size_t{kFiles + 3});
  // Two of them go before the batch is read.
  ASSERT_TRUE(QFile::remove(dir + QStringLiteral("/f7")));
  // Removing f7 and f4999 after listing leaves two lists whose files are gone, which the loop must
  // count as two failures.
  ASSERT_TRUE(QFile::remove(dir + QStringLiteral("/f4999")));
  std::vector<LPCITEMIDLIST> ids;
  for (const TPidlPtr& id : owned) ids.push_back(id.get());
  // A null one in the middle.
  ids.insert(ids.begin() + 100, nullptr);

  std::vector<WIN32_FIND_DATAW> batch(ids.size());
  // Every result starts as E_FAIL, so a slot the batch never wrote would only pass if E_FAIL were
  // the right answer for it.
  std::vector<HRESULT> results(ids.size(), E_FAIL);
  ASSERT_EQ(SHGetDataFromIDListsW(f.Get(), static_cast<UINT>(ids.size()), ids.data(), batch.data(), results.data()), S_OK);
  int gone = 0;
  for (size_t i = 0; i < ids.size(); ++i) {
    WIN32_FIND_DATAW one{};
    const HRESULT hr =
        ids[i] ? SHGetDataFromIDListW(f.Get(), ids[i], SHGDFIL_FINDDATA, &one, sizeof one) : HRESULT(E_INVALIDARG);
    ASSERT_EQ(results[i], hr) << i;
    if (SUCCEEDED(hr))
      EXPECT_EQ(std::memcmp(&batch[i], &one, sizeof one), 0) << QString::fromUtf16(one.cFileName).toStdString();
    else if (ids[i])
      ++gone;
  }
  // The null entry is not counted, so exactly the two removed files fail.
  EXPECT_EQ(gone, 2);

  // Through the desktop: whole lists, a virtual object among them.
  TPidlPtr whole = ParseIn(Desktop2().Get(), dir + QStringLiteral("/f3"));
  TPidlPtr computer = ParseIn(Desktop2().Get(), QStringLiteral("computer:///"));
  LPCITEMIDLIST mixed[] = {whole.get(), computer.get()};
  WIN32_FIND_DATAW two[2]{};
  HRESULT twoResults[2]{};
  // The batch goes through the desktop with absolute lists: the file's record comes back, and
  // Computer gets E_INVALIDARG in its own slot, while the call as a whole still succeeds.
  ASSERT_EQ(SHGetDataFromIDListsW(Desktop2().Get(), 2, mixed, two, twoResults), S_OK);
  EXPECT_EQ(twoResults[0], S_OK);
  // f3 has size 3 % 300 = 3.
  EXPECT_EQ(two[0].nFileSizeLow, 3u);
  EXPECT_EQ(twoResults[1], E_INVALIDARG);
  // Bad arguments fail as a whole; nothing to read is no error.
  EXPECT_EQ(SHGetDataFromIDListsW(nullptr, 2, mixed, two, twoResults), E_INVALIDARG);
  EXPECT_EQ(SHGetDataFromIDListsW(f.Get(), 2, mixed, nullptr, twoResults), E_INVALIDARG);
  EXPECT_EQ(SHGetDataFromIDListsW(f.Get(), 0, nullptr, nullptr, nullptr), S_OK);
}

// A batch decides the read-only attribute from the mode where the kernel's answer follows
// from it; whatever the mode and owner, the attribute must be the one access(2) gives, as
// for an entry read on its own. Run as root, entries of another owner are added.
TEST(ShellColumns, FindDataOfManyChildrenKnowsWhatIsReadOnlyAsTheKernelDoes) {
  const QString dir = TestEnv::NewDir();
  const QByteArray base = QFile::encodeName(dir);
  // One file or folder to create, the mode to give it, and whether it should belong to another
  // owner.
  struct TCase {
    const char* Name;
    mode_t Mode;
    bool Folder;
    bool OtherOwner;  // only as root
  };
  const TCase cases[] = {
      {"rw", 0644, false, false},       {"r", 0444, false, false},       {"w-only", 0200, false, false},
      {"owner-r-group-w", 0464, false, false}, {"none", 0000, false, false}, {"owner-only", 0600, false, false},
      {"dir", 0755, true, false},       {"dir-r", 0555, true, false},    {"other-rw", 0666, false, true},
      {"other-r", 0644, false, true},   {"other-none", 0000, false, true}, {"other-dir", 0700, true, true},
  };
  // chown to another owner needs root, so those cases run only as root.
  const bool root = ::getuid() == 0;
  std::vector<QByteArray> expected;
  for (const TCase& c : cases) {
    if (c.OtherOwner && !root) continue;
    const QByteArray path = base + '/' + c.Name;
    if (c.Folder) {
      // Created with a fixed mode and then set with chmod, since chmod is not reduced by the umask
      // the way mkdir and open are.
      ASSERT_EQ(::mkdir(path.constData(), 0700), 0);
    } else {
      const int fd = ::open(path.constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
      ASSERT_GE(fd, 0);
      ::close(fd);
    }
    // The uid and gid here only need to differ from the test's own.
    if (c.OtherOwner) ASSERT_EQ(::chown(path.constData(), 4242, 4242), 0);
    ASSERT_EQ(::chmod(path.constData(), c.Mode), 0);
  }
  ASSERT_EQ(::symlink("r", (base + "/link-to-r").constData()), 0);
  // A link whose target does not exist; the batch must still return S_OK for it.
  ASSERT_EQ(::symlink("gone", (base + "/dangling").constData()), 0);

  ComPtr<IShellFolder2> f = Folder(dir);
  std::vector<TPidlPtr> owned = ChildrenOf(f.Get());
  std::vector<LPCITEMIDLIST> ids;
  for (const TPidlPtr& id : owned) ids.push_back(id.get());
  std::vector<WIN32_FIND_DATAW> batch(ids.size());
  std::vector<HRESULT> results(ids.size(), E_FAIL);
  ASSERT_EQ(SHGetDataFromIDListsW(f.Get(), static_cast<UINT>(ids.size()), ids.data(), batch.data(), results.data()), S_OK);
  int readOnly = 0;
  for (size_t i = 0; i < ids.size(); ++i) {
    const std::string name = QString::fromUtf16(batch[i].cFileName).toStdString();
    ASSERT_EQ(results[i], S_OK) << name;
    const QByteArray path = base + '/' + QByteArray::fromStdString(name);
    // Read-only by the kernel when access(W_OK) fails for a reason other than a missing target, so
    // a dangling link does not count.
    const bool kernelSays = ::access(path.constData(), W_OK) != 0 && errno != ENOENT;
    // Marked for everybody as well: no write bit at all (on a link's target).
    struct stat st {};
    // stat follows links, so a link to "r" is judged by its target; for a dangling link stat fails
    // and this is false.
    const bool noWriteBit = ::stat(path.constData(), &st) == 0 && (st.st_mode & 0222) == 0;
    const bool attr = (batch[i].dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
    // As root, access allows writing to a 0444 file; the no-write-bit check is what still marks it
    // read-only.
    EXPECT_EQ(attr, kernelSays || noWriteBit) << name;
    WIN32_FIND_DATAW one{};
    ASSERT_EQ(SHGetDataFromIDListW(f.Get(), ids[i], SHGDFIL_FINDDATA, &one, sizeof one), S_OK) << name;
    // The attribute from the batch must equal the one from reading the same entry alone.
    EXPECT_EQ(batch[i].dwFileAttributes, one.dwFileAttributes) << name;
    readOnly += attr;
  }
  EXPECT_GE(readOnly, 4);  // r, none, dir-r and the link to r at least
}

// Many folders alive at once (a tree of them) still all answer, also past the handles the
// process keeps open for lookups.
TEST(ShellColumns, FindDataFromManyFoldersAtOnce) {
  const QString dir = TestEnv::NewDir();
  std::vector<ComPtr<IShellFolder2>> folders;
  std::vector<TPidlPtr> ids;
  // 150 folders, each holding one file "f" of i bytes, all bound and kept alive at once.
  for (int i = 0; i < 150; ++i) {
    const QString sub = dir + QStringLiteral("/d%1").arg(i);
    TestEnv::WriteFile(sub + QStringLiteral("/f"), QByteArray(i, 'z'));
    folders.push_back(Folder(sub));
    ids.push_back(ParseIn(folders.back().Get(), QStringLiteral("f")));
  }
  // A second round goes through every folder again after all have been used once, so a folder
  // whose lookup state was dropped must still answer.
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < 150; ++i) {
      WIN32_FIND_DATAW fd{};
      ASSERT_EQ(SHGetDataFromIDListW(folders[i].Get(), ids[i].get(), SHGDFIL_FINDDATA, &fd, sizeof fd), S_OK) << i;
      // The size identifies which folder answered: folder i must return a file of i bytes.
      EXPECT_EQ(fd.nFileSizeLow, DWORD(i));
    }
  }
}

}  // namespace
