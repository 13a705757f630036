/*
 * Runs the shell-style file operations (copy, move, rename, delete) through SHFileOperationW on
 * real temporary trees. Each result is checked by comparing Snapshot maps of folders before and
 * after. Each test makes its own folder with NewDir, calls Op with a function code, source and
 * target lists and flags (kQuiet unless given), then checks both the returned code and what is
 * left on disk. The groups cover destination rules, collisions, names a shell would misread,
 * unusable sources, and failures across file systems, full disks and size limits, where the source
 * must stay whole and no partial target may remain.
 */
#include "platform/shell/FileOperations.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <signal.h>

#include "platform/system/XdgDirs.h"
#include "tests/fileops/FileOpsTree.h"

using namespace FileOpsTree;

namespace {

TEST(FileOperations, CopyTreeKeepsModesTimesAndLinksAsLinks) {
  const std::string dir = NewDir();
  Write(dir + "/secret", "outside the tree");
  MakeSampleTree(dir + "/src", dir + "/secret");
  // Access and modification times are both set to one fixed second so the copy's mtime can be
  // compared exactly; Snapshot records no times, so this is checked on its own below.
  struct timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
  utimensat(AT_FDCWD, (dir + "/src/sub/b.bin").c_str(), old, 0);
  MakeDir(dir + "/dst");

  ASSERT_EQ(Op(FO_COPY, {dir + "/src"}, {dir + "/dst"}).Code, 0);
  // Snapshot compares kind, mode, bytes and link targets, so equality shows that modes and the
  // relative link inside the tree came through unchanged.
  EXPECT_EQ(Snapshot(dir + "/dst/src"), Snapshot(dir + "/src"));
  struct stat st;
  ASSERT_EQ(lstat((dir + "/dst/src/sub/b.bin").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtim.tv_sec, 1000000000);
  // The link was copied as a link: the file it points to was neither read into the tree
  // nor changed.
  ASSERT_EQ(lstat((dir + "/dst/src/out-link").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(Read(dir + "/secret"), "outside the tree");
}

// Where a copy or move lands, by what the destination is.
TEST(FileOperations, DestinationRules) {
  const std::string dir = NewDir();
  Write(dir + "/one.txt", "1");
  Write(dir + "/two.txt", "2");
  MakeDir(dir + "/into");

  // An existing folder receives the item under its own name.
  EXPECT_EQ(Op(FO_COPY, {dir + "/one.txt"}, {dir + "/into"}).Code, 0);
  EXPECT_EQ(Read(dir + "/into/one.txt"), "1");
  // One item to a path that does not exist: that path is the copy's name.
  EXPECT_EQ(Op(FO_COPY, {dir + "/one.txt"}, {dir + "/renamed.txt"}).Code, 0);
  EXPECT_EQ(Read(dir + "/renamed.txt"), "1");
  // Several items to a folder that does not exist: the folder is made.
  EXPECT_EQ(Op(FO_COPY, {dir + "/one.txt", dir + "/two.txt"}, {dir + "/new/deeper"}).Code, 0);
  EXPECT_EQ(Read(dir + "/new/deeper/two.txt"), "2");
  // One target per source.
  EXPECT_EQ(Op(FO_COPY, {dir + "/one.txt", dir + "/two.txt"}, {dir + "/m1", dir + "/m2"},
                kQuiet | FOF_MULTIDESTFILES)
                .Code,
            0);
  // With FOF_MULTIDESTFILES the targets pair with the sources in order, so two.txt becomes the
  // file m2 itself rather than going into a folder.
  EXPECT_EQ(Read(dir + "/m2"), "2");
  // Several items onto a file: nothing happens.
  EXPECT_NE(Op(FO_COPY, {dir + "/one.txt", dir + "/two.txt"}, {dir + "/renamed.txt"}).Code, 0);
  // renamed.txt still holds the content of the earlier single-item copy, so the refused call wrote
  // nothing over it.
  EXPECT_EQ(Read(dir + "/renamed.txt"), "1");
}

TEST(FileOperations, MoveWithinOneFileSystemKeepsTheObject) {
  const std::string dir = NewDir();
  // The out-link points at a path that does not exist, so the tree carries a dangling link that
  // the move must keep as it is.
  MakeSampleTree(dir + "/src", "/nonexistent");
  const auto before = Snapshot(dir + "/src");
  struct stat a, b;
  ASSERT_EQ(stat((dir + "/src/sub/b.bin").c_str(), &a), 0);
  MakeDir(dir + "/dst");
  ASSERT_EQ(Op(FO_MOVE, {dir + "/src"}, {dir + "/dst"}).Code, 0);
  EXPECT_FALSE(Exists(dir + "/src"));
  EXPECT_EQ(Snapshot(dir + "/dst/src"), before);
  ASSERT_EQ(stat((dir + "/dst/src/sub/b.bin").c_str(), &b), 0);
  // The same inode number on both sides shows the tree was renamed in place rather than copied and
  // deleted.
  EXPECT_EQ(a.st_ino, b.st_ino);
}

TEST(FileOperations, RenameNeverReplaces) {
  const std::string dir = NewDir();
  Write(dir + "/a.txt", "a");
  Write(dir + "/b.txt", "b");
  // A bare name renames within the folder.
  EXPECT_EQ(Op(FO_RENAME, {dir + "/a.txt"}, {"c.txt"}).Code, 0);
  EXPECT_EQ(Read(dir + "/c.txt"), "a");
  // A taken name fails, even with every confirmation answered yes.
  EXPECT_EQ(Op(FO_RENAME, {dir + "/c.txt"}, {dir + "/b.txt"}).Code, int(ERROR_ALREADY_EXISTS));
  EXPECT_EQ(Read(dir + "/b.txt"), "b");
  EXPECT_EQ(Read(dir + "/c.txt"), "a");
  // With rename on collision it takes the next free name.
  EXPECT_EQ(Op(FO_RENAME, {dir + "/c.txt"}, {"b.txt"}, kQuiet | FOF_RENAMEONCOLLISION).Code, 0);
  // The next free name puts " (2)" before the extension, in the form CollisionNames checks.
  EXPECT_EQ(Read(dir + "/b (2).txt"), "a");
  // A rename stays in its folder, and a name is a name.
  MakeDir(dir + "/other");
  // A target in a different folder gives DE_DIFFDIR and ".." as a new name gives DE_INVALIDFILES;
  // b.txt is still there after both.
  EXPECT_EQ(Op(FO_RENAME, {dir + "/b.txt"}, {dir + "/other/b.txt"}).Code, DE_DIFFDIR);
  EXPECT_EQ(Op(FO_RENAME, {dir + "/b.txt"}, {".."}).Code, DE_INVALIDFILES);
  EXPECT_EQ(Read(dir + "/b.txt"), "b");
}

TEST(FileOperations, DeleteRemovesLinksNotWhatTheyPointTo) {
  const std::string dir = NewDir();
  MakeDir(dir + "/keep");
  Write(dir + "/keep/precious", "p");
  // The sample tree's out-link points at keep, so a delete that followed links would take precious
  // with it.
  MakeSampleTree(dir + "/src", dir + "/keep");
  ASSERT_EQ(Op(FO_DELETE, {dir + "/src"}, {}).Code, 0);
  EXPECT_FALSE(Exists(dir + "/src"));
  EXPECT_EQ(Read(dir + "/keep/precious"), "p");
}

TEST(FileOperations, WildcardsAndFilesOnly) {
  const std::string dir = NewDir();
  MakeDir(dir + "/d");
  Write(dir + "/d/x.txt", "x");
  Write(dir + "/d/y.log", "y");
  MakeDir(dir + "/d/folder");
  // With FOF_FILESONLY the pattern matches only files: x.txt and y.log go and the folder stays.
  // Its mode shows as 493, which is 0755 printed in decimal by Snapshot.
  ASSERT_EQ(Op(FO_DELETE, {dir + "/d/*.*"}, {}, kQuiet | FOF_FILESONLY).Code, 0);
  EXPECT_EQ(Snapshot(dir + "/d"), (std::map<std::string, std::string>{{"folder", "d 493"}}));
  // A name that exists is taken as it is, even when it looks like a pattern.
  Write(dir + "/d/*", "star");
  Write(dir + "/d/z", "z");
  // A file named * and the file z both exist; only the one named * may go.
  ASSERT_EQ(Op(FO_DELETE, {dir + "/d/*"}, {}).Code, 0);
  EXPECT_EQ(Read(dir + "/d/z"), "z");
  EXPECT_FALSE(Exists(dir + "/d/*"));
}

// ---------------------------------------------------------------------------------------
// Collisions.

struct TCollisionCase {
  const char* Name;
  bool SourceIsDir;
  bool TargetIsDir;
  FILEOP_FLAGS Flags;
  // Expected return code, the same for the copy run and the move run.
  int Code;
  std::map<std::string, std::string> After;  // the destination folder afterwards
};

// Test listings and failures name the case, not its bytes.
void PrintTo(const TCollisionCase& c, std::ostream* os) { *os << c.Name; }

class CollisionTest : public ::testing::TestWithParam<TCollisionCase> {};

TEST_P(CollisionTest, CopyOntoAnExistingName) {
  const TCollisionCase& c = GetParam();
  // Each case runs once as a copy and once as a move, each in a fresh folder, and both must leave
  // the same destination contents.
  for (const bool move : {false, true}) {
    SCOPED_TRACE(move ? "move" : "copy");
    const std::string dir = NewDir();
    MakeDir(dir + "/from");
    MakeDir(dir + "/to");
    if (c.SourceIsDir) {
      MakeDir(dir + "/from/x");
      Write(dir + "/from/x/new", "N");
      Write(dir + "/from/x/both", "from");
    } else {
      Write(dir + "/from/x", "new");
    }
    if (c.TargetIsDir) {
      MakeDir(dir + "/to/x");
      Write(dir + "/to/x/old", "O");
      Write(dir + "/to/x/both", "to");
    } else {
      Write(dir + "/to/x", "old");
    }
    const auto source = Snapshot(dir + "/from");
    EXPECT_EQ(Op(move ? FO_MOVE : FO_COPY, {dir + "/from/x"}, {dir + "/to"}, c.Flags).Code, c.Code);
    EXPECT_EQ(Snapshot(dir + "/to"), c.After);
    // A failed operation or a copy must leave the source exactly as it was; only a move that
    // succeeded removes from/x.
    if (c.Code != 0 || !move) {
      EXPECT_EQ(Snapshot(dir + "/from"), source);
    } else {
      EXPECT_FALSE(Exists(dir + "/from/x"));
    }
  }
}

// After uses Snapshot's form with modes in decimal: 420 for files written with the default 0644,
// 493 for folders made with the default 0755. A merge keeps old, adds new and lets the source's
// both replace the target's. A renamed folder instead lands whole beside the target as "x (2)".
INSTANTIATE_TEST_SUITE_P(
    FileOperations, CollisionTest,
    ::testing::Values(
        TCollisionCase{"FileReplacesFile", false, false, kQuiet, 0, {{"x", "f 420 new"}}},
        TCollisionCase{"FileRenamed", false, false, kQuiet | FOF_RENAMEONCOLLISION, 0,
                       {{"x", "f 420 old"}, {"x (2)", "f 420 new"}}},
        TCollisionCase{"FolderMergesIntoFolder", true, true, kQuiet, 0,
                       {{"x", "d 493"}, {"x/old", "f 420 O"}, {"x/new", "f 420 N"}, {"x/both", "f 420 from"}}},
        TCollisionCase{"FolderRenamed", true, true, kQuiet | FOF_RENAMEONCOLLISION, 0,
                       {{"x", "d 493"},
                        {"x/old", "f 420 O"},
                        {"x/both", "f 420 to"},
                        {"x (2)", "d 493"},
                        {"x (2)/new", "f 420 N"},
                        {"x (2)/both", "f 420 from"}}},
        TCollisionCase{"FolderNeverReplacesFile", true, false, kQuiet, DE_FOLDERDESTISFILE, {{"x", "f 420 old"}}},
        TCollisionCase{"FileNeverReplacesFolder", false, true, kQuiet, DE_FILEDESTISFLD,
                       {{"x", "d 493"}, {"x/old", "f 420 O"}, {"x/both", "f 420 to"}}}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(FileOperations, CopyOntoItselfTakesANewName) {
  const std::string dir = NewDir();
  Write(dir + "/report.txt", "r");
  MakeDir(dir + "/f");
  // Copying items into the folder that already holds them gives each a collision name: for the
  // file before its extension, for the folder at the end.
  ASSERT_EQ(Op(FO_COPY, {dir + "/report.txt", dir + "/f"}, {dir}).Code, 0);
  EXPECT_EQ(Read(dir + "/report (2).txt"), "r");
  EXPECT_TRUE(Exists(dir + "/f (2)"));
  // Moving an item into its own folder is refused with DE_SAMEFILE instead of being renamed, and
  // the file stays as it was.
  EXPECT_EQ(Op(FO_MOVE, {dir + "/report.txt"}, {dir}).Code, DE_SAMEFILE);
  EXPECT_EQ(Read(dir + "/report.txt"), "r");
}

TEST(FileOperations, CollisionNames) {
  struct {
    const char* Name;
    int N;
    bool Folder;
    const char* Expected;
  } cases[] = {
      {"report.txt", 2, false, "report (2).txt"},
      {"archive.tar.gz", 3, false, "archive.tar (3).gz"},
      {".bashrc", 2, false, ".bashrc (2)"},
      {"noext", 2, false, "noext (2)"},
      {"photos.2024", 2, true, "photos.2024 (2)"},
  };
  // In the expected names " (N)" goes before the last dot, unless that dot starts the name
  // (.bashrc) or the item is a folder, where it goes at the end. For example, archive.tar.gz with
  // 3 gives archive.tar (3).gz.
  for (const auto& c : cases)
    EXPECT_EQ(FileOperations::CollisionName(c.Name, c.N, c.Folder), QByteArray(c.Expected)) << c.Name;
}

// ---------------------------------------------------------------------------------------
// Names are data.

TEST(FileOperations, HostileNamesAreData) {
  const std::string dir = NewDir();
  // Names with spaces, quotes, leading dashes, a newline, shell command syntax, a lone *, a
  // backslash, a tab and raw byte sequences. Each file holds its own name as content, so Snapshot
  // equality also shows that no name was mixed up with another.
  const std::vector<std::string> names = {
      "with space",   "quote\"s'",        "-rf",           "--help",  "new\nline", "$(touch pwned)",
      "`touch pwned`", "a;touch pwned;b", "*",             "back\\slash", "tab\there",
      "bad\xff\xfe-utf8", std::string("\xc3\x28", 2),
  };
  const std::string cwd = NewDir("cwd");
  // The working folder is switched to an empty one, so a command run through a shell, or a name
  // taken as a relative path, would leave something there for the checks at the end.
  ASSERT_EQ(chdir(cwd.c_str()), 0);
  MakeDir(dir + "/src");
  MakeDir(dir + "/copy");
  MakeDir(dir + "/moved");
  std::vector<std::string> sources;
  for (const std::string& n : names) {
    Write(dir + "/src/" + n, n);
    sources.push_back(dir + "/src/" + n);
  }
  ASSERT_EQ(Op(FO_COPY, sources, {dir + "/copy"}).Code, 0);
  EXPECT_EQ(Snapshot(dir + "/copy"), Snapshot(dir + "/src"));
  ASSERT_EQ(Op(FO_MOVE, sources, {dir + "/moved"}).Code, 0);
  EXPECT_EQ(Snapshot(dir + "/moved"), Snapshot(dir + "/copy"));
  for (const std::string& n : names) {
    SCOPED_TRACE(n);
    EXPECT_EQ(Op(FO_RENAME, {dir + "/copy/" + n}, {n + ".renamed"}).Code, 0);
    EXPECT_EQ(Read(dir + "/copy/" + n + ".renamed"), n);
    // FOF_ALLOWUNDO sends each moved file to the home trash, which the final delete then removes
    // along with dir.
    EXPECT_EQ(Op(FO_DELETE, {dir + "/moved/" + n}, {}, kQuiet | FOF_ALLOWUNDO).Code, 0);
  }
  EXPECT_TRUE(Snapshot(dir + "/moved").empty());
  // An empty working folder and no pwned file in dir show that none of the command-like names was
  // ever run.
  EXPECT_TRUE(Snapshot(cwd).empty());
  EXPECT_FALSE(Exists(dir + "/pwned"));
  // Deleting for good takes every name too (and leaves nothing the test home's own clean-up
  // could not remove).
  EXPECT_EQ(Op(FO_DELETE, {dir, Xdg::HomeTrash().toStdString()}, {}).Code, 0);
  EXPECT_FALSE(Exists(dir));
}

TEST(FileOperations, UnusableSourcesDoNothing) {
  const std::string dir = NewDir();
  Write(dir + "/a", "a");
  ASSERT_EQ(chdir(dir.c_str()), 0);
  // The root, the current folder, the parent folder and a path ending in .. are each refused;
  // chdir makes the relative ones resolve inside dir, so a wrong delete would hit a.
  for (const char* bad : {"/", ".", "..", "sub/.."}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(Op(FO_DELETE, {bad}, {}).Code, DE_INVALIDFILES);
  }
  EXPECT_EQ(Read(dir + "/a"), "a");
  // A missing source stops everything before anything is touched.
  MakeDir(dir + "/to");
  EXPECT_EQ(Op(FO_MOVE, {dir + "/a", dir + "/missing"}, {dir + "/to"}).Code, int(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(Read(dir + "/a"), "a");
  EXPECT_TRUE(Snapshot(dir + "/to").empty());
  // An unsupported function code and a null struct pointer are both rejected with
  // ERROR_INVALID_PARAMETER.
  SHFILEOPSTRUCTW op{};
  op.wFunc = 9;
  EXPECT_EQ(SHFileOperationW(&op), int(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(SHFileOperationW(nullptr), int(ERROR_INVALID_PARAMETER));
}

TEST(FileOperations, FolderIntoItselfFailsCleanly) {
  const std::string dir = NewDir();
  MakeSampleTree(dir + "/tree", "/nonexistent");
  const auto before = Snapshot(dir);
  for (const UINT func : {FO_COPY, FO_MOVE}) {
    // Copying or moving a folder into its own subfolder is refused with DE_DESTSUBTREE.
    EXPECT_EQ(Op(func, {dir + "/tree"}, {dir + "/tree/sub"}).Code, DE_DESTSUBTREE);
    // Through a link to the folder, too.
    symlink((dir + "/tree").c_str(), (dir + "/alias").c_str());
    EXPECT_EQ(Op(func, {dir + "/tree"}, {dir + "/alias/sub/empty"}).Code, DE_DESTSUBTREE);
    // The alias is removed each round so that the next symlink call can make it again and the
    // final snapshot matches.
    unlink((dir + "/alias").c_str());
  }
  EXPECT_EQ(Snapshot(dir), before);
}

// ---------------------------------------------------------------------------------------
// Safety of data across file systems and failures.

class OtherFileSystem : public ::testing::Test {
 protected:
  // Skipped when /dev/shm could not be used or is on the same device as the test folder, since
  // there a move would be a plain rename.
  void SetUp() override {
    FLocal = NewDir();
    if (!FOther.Ok() || DeviceOf(FOther.Path()) == DeviceOf(FLocal))
      GTEST_SKIP() << "no second file system (/dev/shm) on this machine";
  }
  // The fault hook is set globally through FileOperations, so clearing it here keeps one test's
  // hook from failing copies in the next.
  void TearDown() override { FileOperations::SetCopyFaultHook(nullptr); }
  std::string FLocal;
  // Made under /dev/shm and removed with its contents when the fixture is destroyed.
  TScratch FOther{"/dev/shm"};
};

TEST_F(OtherFileSystem, MoveCopiesThenRemovesTheSource) {
  // Runs in both directions with a 3 << 20 = 3145728-byte file besides the tree.
  for (const bool outward : {true, false}) {
    SCOPED_TRACE(outward ? "to /dev/shm" : "from /dev/shm");
    const std::string from = outward ? FLocal : FOther.Path();
    const std::string to = outward ? FOther.Path() : FLocal;
    MakeSampleTree(from + "/tree", "/nonexistent");
    Write(from + "/big", std::string(3 << 20, 'z'));
    const auto tree = Snapshot(from + "/tree");
    // Across devices a move must copy and then delete; the sources may be gone only once
    // everything arrived intact.
    ASSERT_EQ(Op(FO_MOVE, {from + "/tree", from + "/big"}, {to}).Code, 0);
    EXPECT_EQ(Snapshot(to + "/tree"), tree);
    EXPECT_EQ(Read(to + "/big"), std::string(3 << 20, 'z'));
    EXPECT_FALSE(Exists(from + "/tree"));
    EXPECT_FALSE(Exists(from + "/big"));
  }
}

TEST_F(OtherFileSystem, FailureInTheMiddleLeavesSourceWholeAndNoTarget) {
  MakeSampleTree(FLocal + "/tree", "/nonexistent");
  for (int i = 0; i < 20; ++i) Write(FLocal + "/tree/sub/f" + std::to_string(i), std::string(10000, char('a' + i)));
  const auto source = Snapshot(FLocal);
  const auto target = Snapshot(FOther.Path());
  // The disk "fills" while the fifth file is half written.
  int files = 0;
  // The hook gets the bytes copied so far, 0 at the start of each file, and returning false fails
  // the write. Counting the zero calls, it fails once the fifth file has some bytes written.
  FileOperations::SetCopyFaultHook([&](int, long long copied) {
    if (copied == 0) ++files;
    return !(files == 5 && copied > 0);
  });
  const auto r = Op(FO_MOVE, {FLocal + "/tree"}, {FOther.Path()});
  EXPECT_EQ(r.Code, DE_ERROR_DISK_FULL);
  // The move must undo itself: the whole tree stays in the source, and the four files already
  // copied do not stay on the other side.
  EXPECT_EQ(Snapshot(FLocal), source);
  EXPECT_EQ(Snapshot(FOther.Path()), target);  // not even a temporary name is left
}

TEST_F(OtherFileSystem, ReplacingAcrossFileSystemsKeepsTheOldFileOnFailure) {
  Write(FLocal + "/x", std::string(50000, 'n'));
  Write(FOther.Path() + "/x", "old");
  // The copy fails once 20000 of the 50000 bytes are through; the existing x on the other side
  // must still read "old".
  FileOperations::SetCopyFaultHook([](int, long long copied) { return copied < 20000; });
  EXPECT_EQ(Op(FO_MOVE, {FLocal + "/x"}, {FOther.Path()}).Code, DE_ERROR_DISK_FULL);
  EXPECT_EQ(Read(FOther.Path() + "/x"), "old");
  EXPECT_EQ(Read(FLocal + "/x"), std::string(50000, 'n'));
  // With the hook cleared, the same move succeeds, replaces the old x and removes the source.
  FileOperations::SetCopyFaultHook(nullptr);
  EXPECT_EQ(Op(FO_MOVE, {FLocal + "/x"}, {FOther.Path()}).Code, 0);
  EXPECT_EQ(Read(FOther.Path() + "/x"), std::string(50000, 'n'));
  EXPECT_FALSE(Exists(FLocal + "/x"));
}

TEST(FileOperations, FullDiskEndsInAnErrorWithoutPartialTarget) {
  const std::string dir = NewDir();
  // A 1 MiB tmpfs takes fits but not the 3 MiB huge file; mounting needs privileges, so without
  // them the test is skipped.
  TSmallMount small(dir + "/small", "size=1m");
  if (!small.Ok()) GTEST_SKIP() << "cannot mount a small tmpfs here";
  MakeDir(dir + "/src");
  Write(dir + "/src/fits", std::string(1000, 'f'));
  Write(dir + "/src/huge", std::string(3 << 20, 'h'));
  const auto source = Snapshot(dir + "/src");
  for (const UINT func : {FO_COPY, FO_MOVE}) {
    EXPECT_EQ(Op(func, {dir + "/src"}, {small.Path()}).Code, DE_ERROR_DISK_FULL);
    EXPECT_EQ(Snapshot(dir + "/src"), source);
    // Even fits, which would have room, must not stay behind, for copy as well as for move.
    EXPECT_TRUE(Snapshot(small.Path()).empty());
  }
}

TEST(FileOperations, FileSizeLimitEndsInAnErrorWithoutPartialTarget) {
  const std::string dir = NewDir();
  Write(dir + "/big", std::string(256 << 10, 'b'));
  MakeDir(dir + "/to");
  struct rlimit old;
  getrlimit(RLIMIT_FSIZE, &old);
  // SIGXFSZ is ignored while the limit is lowered, so writing past 64 KiB fails the write instead
  // of killing the test process. Both the limit and the handler are restored before any check.
  struct sigaction ignore {}, prev{};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGXFSZ, &ignore, &prev);
  struct rlimit small = {64 << 10, old.rlim_max};
  setrlimit(RLIMIT_FSIZE, &small);
  // The 256 KiB file is four times the 64 KiB limit, so the copy must stop part way.
  const auto r = Op(FO_COPY, {dir + "/big"}, {dir + "/to"});
  setrlimit(RLIMIT_FSIZE, &old);
  sigaction(SIGXFSZ, &prev, nullptr);
  EXPECT_EQ(r.Code, DE_ERROR_DISK_FULL);
  EXPECT_TRUE(Snapshot(dir + "/to").empty());
}

TEST(FileOperations, UnwritableDestinationIsAnError) {
  const std::string dir = NewDir();
  Write(dir + "/a", "a");
  std::unique_ptr<TSmallMount> ro;
  std::string target = dir + "/locked";
  if (geteuid() == 0) {
    // Permissions do not stop root; a read-only file system does.
    ro = std::make_unique<TSmallMount>(dir + "/ro", "size=1m");
    if (!ro->Ok() || mount(nullptr, ro->Path().c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0)
      GTEST_SKIP() << "cannot make a read-only file system here";
    target = ro->Path();
  } else {
    // For a user without root, a folder with mode 0555 cannot take new entries.
    MakeDir(target, 0555);
  }
  EXPECT_EQ(Op(FO_COPY, {dir + "/a"}, {target}).Code, int(ERROR_ACCESS_DENIED));
  EXPECT_EQ(Op(FO_MOVE, {dir + "/a"}, {target}).Code, int(ERROR_ACCESS_DENIED));
  // After both refusals the source a is untouched and the target stays empty.
  EXPECT_EQ(Read(dir + "/a"), "a");
  EXPECT_TRUE(Snapshot(target).empty());
}

}  // namespace
