/*
 * Tests the item-ID-list helpers of the shell layer: sizes and walking, parents, allocation and
 * cloning, equality, conversion between paths, parsing names and lists, saving to a stream,
 * reading STRRET results, root and system folder names, and the list of owned copies. MakeList
 * builds lists byte by byte, so the layout checks do not depend on the namespace. Lists from
 * PathToPidl go through the real desktop folder. TMissingEntries restarts the module with library
 * entries hidden and restores the full table afterwards, so the fallback paths can be tested
 * without affecting later tests.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <vector>

#include "platform/system/Modules.h"
#include "platform/runtime/Streams.h"
#include "shell/ORVShPIDL.h"
#include "tests/support/TestEnv.h"

namespace {

// A list made of IDs with the given contents (not lists the namespace understands).
PItemIDList MakeList(std::initializer_list<int> idSizes) {
  // Each ID starts with its size as a little-endian 16-bit count that includes those two bytes,
  // followed by size minus two filler bytes. Each ID gets the next letter as filler, so adjacent
  // IDs differ. For {3, 10, 7} that is 3 + 10 + 7 bytes plus the two-byte terminator, 22 in all.
  std::vector<BYTE> bytes;
  BYTE fill = 'a';
  for (int cb : idSizes) {
    bytes.push_back(static_cast<BYTE>(cb & 0xFF));
    bytes.push_back(static_cast<BYTE>(cb >> 8));
    for (int i = 2; i < cb; ++i) bytes.push_back(fill);
    ++fill;
  }
  // The terminator is an ID of size zero. An empty list {} consists of these two bytes alone, the
  // same form as the desktop list.
  bytes.push_back(0);
  bytes.push_back(0);
  // The copy lives in the task allocator, because FreePidl returns lists to the allocator.
  auto* p = static_cast<BYTE*>(CoTaskMemAlloc(bytes.size()));
  std::memcpy(p, bytes.data(), bytes.size());
  return reinterpret_cast<PItemIDList>(p);
}

// Restarts the module with some of the shell library's entry points missing, and puts
// everything back afterwards.
class TMissingEntries {
 public:
  // The module is finalized before anything is hidden and initialized again afterwards, so the
  // function table is loaded afresh without the hidden entries. wholeModule hides the entire
  // library rather than single ordinals.
  explicit TMissingEntries(std::initializer_list<WORD> ordinals, bool wholeModule = false)
      : FOrdinals(ordinals), FWhole(wholeModule) {
    ORVShPIDLFinalize();
    for (WORD o : FOrdinals) SetPlatformOrdinalHidden(QStringLiteral("shell32.dll"), o, true);
    if (FWhole) SetPlatformModuleHidden(QStringLiteral("shell32.dll"), true);
    ORVShPIDLInitialize();
  }
  // Mirrors the constructor: finalize, unhide, initialize again, so the following tests start with
  // the full table.
  ~TMissingEntries() {
    ORVShPIDLFinalize();
    for (WORD o : FOrdinals) SetPlatformOrdinalHidden(QStringLiteral("shell32.dll"), o, false);
    if (FWhole) SetPlatformModuleHidden(QStringLiteral("shell32.dll"), false);
    ORVShPIDLInitialize();
  }

 private:
  std::vector<WORD> FOrdinals;
  bool FWhole;
};

// After a normal start every table entry is loaded, and the desktop list is just the two-byte
// terminator.
TEST(ShellState, StartLoadsEveryEntryAndTheDesktop) {
  const TShellFunctionTable& f = ShellFunctionTable();
  EXPECT_TRUE(f.ILClone && f.ILCloneFirst && f.ILCombine && f.ILGetNext && f.ILFindLastID && f.ILIsEqual &&
              f.ILRemoveLastID && f.ILGetSize && f.ILFree);
  ASSERT_NE(DesktopPidl(), nullptr);
  EXPECT_EQ(PidlSize(DesktopPidl()), 2);
  EXPECT_TRUE(DesktopFolder());
  EXPECT_NE(ShellMalloc(), nullptr);
}

// Hiding the whole library leaves the entries nil, yet parsing, comparing and cloning must still
// give correct results.
TEST(ShellState, AMissingLibraryLeavesTheTableEmptyAndTheFallbacksWork) {
  TMissingEntries missing({}, true);
  const TShellFunctionTable& f = ShellFunctionTable();
  EXPECT_EQ(f.ILIsEqual, nullptr);
  EXPECT_EQ(f.ILFree, nullptr);
  const QString dir = TestEnv::NewDir();
  TPidlOwner a(PathToPidl(dir)), b(PathToPidl(dir)), c(PathToPidl(TestEnv::Home()));
  ASSERT_TRUE(a && b && c);
  EXPECT_TRUE(PidlsEqual(a.Get(), b.Get()));   // by the desktop's CompareIDs
  EXPECT_FALSE(PidlsEqual(a.Get(), c.Get()));
  TPidlOwner copy(ClonePidlOrNil(a.Get()));     // by copying the bytes
  EXPECT_TRUE(PidlsEqual(copy.Get(), a.Get()));
  // FreePidl goes to the allocator; LeakSanitizer sees any list it failed to free.
}

TEST(ShellState, OneMissingOrdinalOnlyLosesThatEntry) {
  // Hiding one ordinal clears only its own entry; the other entries stay loaded, and equality
  // still holds for two lists of the same folder.
  TMissingEntries missing({21});
  EXPECT_EQ(ShellFunctionTable().ILIsEqual, nullptr);
  EXPECT_NE(ShellFunctionTable().ILClone, nullptr);
  TPidlOwner a(PathToPidl(TestEnv::Home())), b(PathToPidl(TestEnv::Home()));
  EXPECT_TRUE(PidlsEqual(a.Get(), b.Get()));
}

// PidlSize counts the terminator: {20} gives 20 + 2 = 22, and {3, 10, 7} gives 3 + 10 + 7 + 2 =
// 22. NextPidl steps over the first ID's 3 bytes.
TEST(PidlFunctions, Sizes) {
  EXPECT_EQ(PidlSize(nullptr), 0);
  TPidlOwner empty(MakeList({}));
  EXPECT_EQ(PidlSize(empty.Get()), 2);
  TPidlOwner one(MakeList({20}));
  EXPECT_EQ(PidlSize(one.Get()), 22);
  TPidlOwner three(MakeList({3, 10, 7}));
  EXPECT_EQ(PidlSize(three.Get()), 22);
  EXPECT_EQ(NextPidl(nullptr), nullptr);
  EXPECT_EQ(reinterpret_cast<const BYTE*>(NextPidl(three.Get())), reinterpret_cast<const BYTE*>(three.Get()) + 3);
}

// LastPidl of {3, 10, 7} points past the first two IDs, at offset 3 + 10 = 13. An empty list has
// no last ID.
TEST(PidlFunctions, LastAndParent) {
  TPidlOwner empty(MakeList({}));
  EXPECT_EQ(LastPidl(empty.Get()), nullptr);
  EXPECT_EQ(LastPidl(nullptr), nullptr);
  TPidlOwner three(MakeList({3, 10, 7}));
  EXPECT_EQ(reinterpret_cast<const BYTE*>(LastPidl(three.Get())), reinterpret_cast<const BYTE*>(three.Get()) + 13);

  struct {
    std::initializer_list<int> Ids;
    int ParentSize;
  } cases[] = {{{}, 2}, {{20}, 2}, {{3, 10, 7}, 15}, {{4, 4}, 6}};
  for (const auto& c : cases) {
    TPidlOwner list(MakeList(c.Ids));
    TPidlOwner parent(CopyParentPidl(list.Get()));
    ASSERT_TRUE(parent);
    EXPECT_NE(parent.Get(), list.Get());
    EXPECT_EQ(PidlSize(parent.Get()), c.ParentSize);
    // Apart from its terminator, the parent is a byte-for-byte copy of the start of the original.
    EXPECT_EQ(std::memcmp(parent.Get(), list.Get(), static_cast<size_t>(c.ParentSize - 2)), 0);
  }
  // A nil list still yields a newly allocated empty list rather than nil.
  TPidlOwner fromNil(CopyParentPidl(nullptr));
  ASSERT_TRUE(fromNil);
  EXPECT_EQ(PidlSize(fromNil.Get()), 2);
}

TEST(PidlFunctions, AllocFreeClone) {
  // Sizes of zero or below allocate nothing; a positive size gives a zeroed block.
  EXPECT_EQ(AllocPidl(0), nullptr);
  EXPECT_EQ(AllocPidl(-5), nullptr);
  TPidlOwner block(AllocPidl(8));
  ASSERT_TRUE(block);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(reinterpret_cast<BYTE*>(block.Get())[i], 0);
  FreePidl(nullptr);
  EXPECT_EQ(ClonePidlOrNil(nullptr), nullptr);
  TPidlOwner list(MakeList({5, 6}));
  TPidlOwner clone(ClonePidlOrNil(list.Get()));
  EXPECT_NE(clone.Get(), list.Get());
  // {5, 6} is 5 + 6 + 2 = 13 bytes, so the whole clone is compared.
  EXPECT_EQ(std::memcmp(clone.Get(), list.Get(), 13), 0);
  PItemIDList arr[3] = {MakeList({3}), nullptr, MakeList({4})};
  FreePidlArray(arr, 2);
  EXPECT_TRUE(!arr[0] && !arr[1] && !arr[2]);
}

// nil equals only nil. A hand-made empty list equals the desktop list, since both are the
// terminator alone.
TEST(PidlFunctions, Equality) {
  EXPECT_TRUE(PidlsEqual(nullptr, nullptr));
  EXPECT_FALSE(PidlsEqual(nullptr, DesktopPidl()));
  EXPECT_FALSE(PidlsEqual(DesktopPidl(), nullptr));
  TPidlOwner empty(MakeList({}));
  EXPECT_TRUE(PidlsEqual(empty.Get(), DesktopPidl()));
  const QString dir = TestEnv::NewDir();
  QDir(dir).mkdir(QStringLiteral("x"));
  // A trailing slash parses to the same list as the bare folder path.
  TPidlOwner a(PathToPidl(dir)), b(PathToPidl(dir + QStringLiteral("/")));
  TPidlOwner x(PathToPidl(dir + QStringLiteral("/x")));
  ASSERT_TRUE(a && b && x);
  EXPECT_TRUE(PidlsEqual(a.Get(), b.Get()));
  EXPECT_FALSE(PidlsEqual(a.Get(), x.Get()));
  TPidlOwner parent(CopyParentPidl(x.Get()));
  EXPECT_TRUE(PidlsEqual(parent.Get(), a.Get()));
}

// The folder name contains a space. Each path, and the root, must come back unchanged both as a
// path and as a parsing name.
TEST(PidlFunctions, PathsAndParsingNames) {
  const QString dir = TestEnv::NewDir(QStringLiteral("with space"));
  TestEnv::WriteFile(dir + QStringLiteral("/file.txt"), "x");
  for (const QString& path : {dir, dir + QStringLiteral("/file.txt"), QStringLiteral("/")}) {
    TPidlOwner list(PathToPidl(path));
    ASSERT_TRUE(list) << path.toStdString();
    EXPECT_EQ(PidlToPath(list.Get()), path);
    EXPECT_EQ(PidlToParsingName(list.Get()), path);
  }
  EXPECT_EQ(PathToPidl(dir + QStringLiteral("/missing")), nullptr);
  // out starts non-nil, so the test can see that a failed parse writes nil into it.
  PItemIDList out = reinterpret_cast<PItemIDList>(1);
  EXPECT_FALSE(TryParseDisplayName(dir + QStringLiteral("/missing"), nullptr, out));
  EXPECT_EQ(out, nullptr);

  // Relative to a folder.
  ComPtr<IShellFolder> folder;
  TPidlOwner dirList(PathToPidl(dir));
  folder = GetPidlFolder(dirList.Get());
  // Parsing relative to a folder gives a relative list. Combined with the folder's absolute list
  // it must yield the full file path.
  TPidlOwner rel(PathToPidl(QStringLiteral("file.txt"), folder.Get()));
  ASSERT_TRUE(rel);
  TPidlOwner full(ILCombine(dirList.Get(), rel.Get()));
  EXPECT_EQ(PidlToPath(full.Get()), dir + QStringLiteral("/file.txt"));

  // Objects without a path.
  TPidlOwner panel(SystemFolderToPidl(sfControlPanel));
  ASSERT_TRUE(panel);
  EXPECT_EQ(PidlToPath(panel.Get()), QString());
  EXPECT_FALSE(PidlToParsingName(panel.Get()).isEmpty());
}

// A path of more than 600 characters must survive the round trip whole.
TEST(PidlFunctions, PathsLongerThanTheOldBufferAreNotCut) {
  QString path = TestEnv::NewDir();
  while (path.size() < 600) path += QStringLiteral("/a-rather-long-folder-name-that-repeats");
  ASSERT_TRUE(QDir().mkpath(path));
  TPidlOwner list(PathToPidl(path));
  ASSERT_TRUE(list);
  EXPECT_EQ(PidlToPath(list.Get()), path);
}

TEST(PidlFunctions, FoldersOfLists) {
  // A nil list maps to the desktop folder.
  EXPECT_EQ(GetPidlFolder(nullptr).Get(), DesktopFolder().Get());
  const QString dir = TestEnv::NewDir();
  TestEnv::WriteFile(dir + QStringLiteral("/f"));
  TPidlOwner dirList(PathToPidl(dir));
  ComPtr<IShellFolder> folder = GetPidlFolder(dirList.Get());
  ASSERT_TRUE(folder);
  EXPECT_NE(folder.Get(), DesktopFolder().Get());
  TPidlOwner file(PathToPidl(QStringLiteral("f"), folder.Get()));
  ComPtr<IShellFolder> sub;
  // Binding a file fails and leaves sub empty. A nil parent folder fails as well.
  EXPECT_FALSE(BindToFolder(folder.Get(), file.Get(), sub));
  EXPECT_FALSE(sub);
  EXPECT_FALSE(BindToFolder(nullptr, file.Get(), sub));
  // A file has no folder: the desktop stands in.
  TPidlOwner fileAbs(PathToPidl(dir + QStringLiteral("/f")));
  EXPECT_EQ(GetPidlFolder(fileAbs.Get()).Get(), DesktopFolder().Get());
}

// {5, 3} is 5 + 3 + 2 = 10 bytes, and the stream receives exactly those bytes. The failed save of
// nil appends nothing, so the size stays 10.
TEST(PidlFunctions, SaveToStream) {
  TPidlOwner list(MakeList({5, 3}));
  TMemoryStream stream;
  EXPECT_TRUE(SavePidlToStream(list.Get(), &stream));
  EXPECT_EQ(stream.GetSize(), 10);
  EXPECT_EQ(std::memcmp(stream.Memory(), list.Get(), 10), 0);
  EXPECT_FALSE(SavePidlToStream(nullptr, &stream));
  EXPECT_EQ(stream.GetSize(), 10);
}

TEST(StrRetToText, Kinds) {
  STRRET sr{};
  sr.uType = STRRET_WSTR;
  sr.pOleStr = nullptr;
  // A wide-string result with a nil pointer reads as empty rather than failing.
  EXPECT_EQ(StrRetToText(nullptr, sr), QString());

  // An ID holding "\x04\x00" then "name" and a zero: offset 2 reads "name".
  const BYTE id[] = {9, 0, 'n', 'a', 'm', 'e', 0, 0, 0, 0, 0};
  // An offset result reads text stored inside the ID itself, so it needs the ID. Without one the
  // result is empty.
  sr.uType = STRRET_OFFSET;
  sr.uOffset = 2;
  EXPECT_EQ(StrRetToText(reinterpret_cast<LPCITEMIDLIST>(id), sr), QStringLiteral("name"));
  EXPECT_EQ(StrRetToText(nullptr, sr), QString());
  sr.uOffset = 4;
  EXPECT_EQ(StrRetToText(reinterpret_cast<LPCITEMIDLIST>(id), sr), QStringLiteral("me"));
  for (UINT off : {8u, 9u, 200u, 0xFFFFFFFFu}) {  // at or past the end: nothing, and no over-read
    sr.uOffset = off;
    EXPECT_EQ(StrRetToText(reinterpret_cast<LPCITEMIDLIST>(id), sr), QString()) << off;
  }

  sr.uType = STRRET_CSTR;
  std::memset(sr.cStr, 'x', sizeof(sr.cStr));  // no zero at all: stops at the buffer's end
  // 260 is the size of cStr, so every filler byte is read.
  EXPECT_EQ(StrRetToText(nullptr, sr).size(), 260);
  // The C string is read as UTF-8.
  std::strcpy(sr.cStr, "Gr\xC3\xBC\xC3\x9F" "e");
  EXPECT_EQ(StrRetToText(nullptr, sr), QStringLiteral("Grüße"));

  // An unknown result type gives an empty string.
  sr.uType = 7;
  EXPECT_EQ(StrRetToText(nullptr, sr), QString());
}

TEST(StrRetToText, DirectionMarksAreRemovedFromDates) {
  struct {
    const char* In;
    const char* Out;
  } cases[] = {{"?12.?05.?2020", "12.05.2020"}, {"?", "?"}, {"?abc", "?abc"}, {"1?2", "1?2"}, {"?1?", "1"}, {"", ""}};
  for (const auto& c : cases) {
    STRRET sr{};
    sr.uType = STRRET_WSTR;
    const QString in = QString::fromUtf8(c.In);
    // Each input is copied into a task-allocated wide string, the way a folder returns it, so
    // FreeStrRet can release it.
    sr.pOleStr = static_cast<LPWSTR>(CoTaskMemAlloc((in.size() + 1) * sizeof(WCHAR)));
    std::memcpy(sr.pOleStr, in.utf16(), (in.size() + 1) * sizeof(WCHAR));
    EXPECT_EQ(StrRetToText(nullptr, sr), QString::fromUtf8(c.Out)) << c.In;
    FreeStrRet(sr);
    // FreeStrRet sets the pointer to nil, which is why the second call below does nothing.
    EXPECT_EQ(sr.pOleStr, nullptr);
    FreeStrRet(sr);  // twice is harmless
  }
}

// Root names match without regard to case. Paths, unknown names, the custom folder, an empty
// string and a trailing slash all give nil.
TEST(RootFolders, NamesAndPaths) {
  TPidlOwner computer;
  ASSERT_EQ(SHGetSpecialFolderLocation(nullptr, CSIDL_DRIVES, computer.Put()), S_OK);
  for (const char* name : {"sfMyComputer", "SFMYCOMPUTER", "sfmycomputer"}) {
    TPidlOwner list(RootFolderToPidl(QString::fromLatin1(name)));
    ASSERT_TRUE(list) << name;
    EXPECT_TRUE(PidlsEqual(list.Get(), computer.Get())) << name;
  }
  for (const char* text : {"C:\\Temp", "/tmp", "sfCustomFolder", "sfNoSuchFolder", "", "sfMyComputer/"})
    EXPECT_EQ(RootFolderToPidl(QString::fromLatin1(text)), nullptr) << text;
  TPidlOwner desktop(RootFolderToPidl(QStringLiteral("sfDesktop")));
  ASSERT_TRUE(desktop);
  // The desktop is the empty list of two bytes.
  EXPECT_EQ(PidlSize(desktop.Get()), 2);
}

TEST(RootFolders, SystemFolders) {
  EXPECT_EQ(SystemFolderToPidl(sfCustomFolder), nullptr);
  TPidlOwner profile(SystemFolderToPidl(sfProfile));
  ASSERT_TRUE(profile);
  EXPECT_EQ(PidlToPath(profile.Get()), TestEnv::Home());
  // A special folder that this system does not have gives nothing.
  EXPECT_EQ(SystemFolderToPidl(sfPrinters), nullptr);
  // A value outside the named folders also gives nil.
  EXPECT_EQ(SystemFolderToPidl(static_cast<TORVSystemFolder>(99)), nullptr);
}

// The list keeps its own copies: {6} is stored as 6 + 2 = 8 bytes at a new address. SetCount frees
// entries when shrinking and adds nil entries when growing. SetItem ignores indices out of range,
// and assigning nil clears an entry.
TEST(ShellPIDLS, OwnsCopies) {
  TPidlOwner a(MakeList({4})), b(MakeList({6}));
  TORVShellPIDLS list;
  EXPECT_EQ(list.GetCount(), 0);
  list.Add(a.Get());
  list.Add(b.Get());
  ASSERT_EQ(list.GetCount(), 2);
  EXPECT_NE(list.GetItem(0), a.Get());  // never the caller's pointer
  EXPECT_EQ(PidlSize(list.GetItem(1)), 8);
  EXPECT_EQ(list.GetList()[0], list.GetItem(0));
  list.SetCount(1);  // frees the second copy
  EXPECT_EQ(list.GetCount(), 1);
  PItemIDList before = list.GetItem(0);
  list.SetItem(5, b.Get());  // out of range: nothing changes
  list.SetItem(-1, b.Get());
  EXPECT_EQ(list.GetItem(0), before);
  EXPECT_EQ(list.GetCount(), 1);
  list.SetCount(3);  // grows with nil entries
  EXPECT_EQ(list.GetItem(2), nullptr);
  list.SetItem(2, b.Get());
  EXPECT_EQ(PidlSize(list.GetItem(2)), 8);
  list.SetItem(0, nullptr);
  EXPECT_EQ(list.GetItem(0), nullptr);
}

// Assigning an entry its own pointer must leave a valid copy holding the same 11 bytes ({9} plus
// the terminator). Freeing the old entry before copying would leave it pointing at freed memory.
TEST(ShellPIDLS, SettingAnEntryToItselfKeepsIt) {
  TPidlOwner a(MakeList({9}));
  TORVShellPIDLS list;
  list.Add(a.Get());
  list.SetItem(0, list.GetItem(0));
  ASSERT_NE(list.GetItem(0), nullptr);
  EXPECT_EQ(std::memcmp(list.GetItem(0), a.Get(), 11), 0);
}

}  // namespace
