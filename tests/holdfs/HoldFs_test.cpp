// The test file system: what it lists, how its holds block and release a reader, what its
// counts mean, and that letting go of it never hangs.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <QProcess>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/HoldFs.h"
#include "tests/support/TestEnv.h"

namespace {

constexpr long kFuseMagic = 0x65735546;  // statfs f_type of FUSE mounts
// The number of requests one stat of a path adds to that path's own count; the counts below are
// checked as multiples of it rather than as fixed numbers.
constexpr int kPerStat = THoldFs::kRequestsPerStat;

// One listed entry. Equality compares the name and the readdir type, and PrintTo marks folders
// with a trailing slash in failure messages.
struct TEntry {
  std::string Name;
  unsigned char Type;
  bool operator==(const TEntry&) const = default;
};
void PrintTo(const TEntry& e, std::ostream* os) { *os << e.Name << (e.Type == DT_DIR ? "/" : ""); }

QByteArray Bytes(const QString& path) { return path.toLocal8Bit(); }

// A folder's entries as readdir gives them (no stat), without "." and "..", by name.
std::vector<TEntry> ReadFolder(const QString& path) {
  std::vector<TEntry> out;
  DIR* dir = opendir(Bytes(path).constData());
  // A folder that can't be opened yields an empty list, the same as an empty folder.
  if (!dir) return out;
  while (dirent* e = readdir(dir)) {
    const std::string name = e->d_name;
    if (name != "." && name != "..") out.push_back({name, e->d_type});
  }
  closedir(dir);
  // Sorting by name makes the comparisons independent of the order readdir returns entries in.
  std::sort(out.begin(), out.end(), [](const TEntry& a, const TEntry& b) { return a.Name < b.Name; });
  return out;
}

// The result of one stat: Error is 0 on success and errno otherwise, and St is zeroed first, so a
// failed call leaves zeros in it.
struct TStat {
  int Error = 0;
  struct stat St{};
};

TStat Stat(const QString& path) {
  TStat r;
  if (stat(Bytes(path).constData(), &r.St) != 0) r.Error = errno;
  return r;
}

// Runs `work` on a thread of its own. On the way out every hold is released first, so that a
// failed check never leaves the thread blocked in the file system.
class TBackground {
 public:
  // The thread is the last member, so it starts only after the promise and the future it signals
  // are built; declaring it earlier would let the work call set_value on a promise not yet
  // constructed.
  TBackground(THoldFs& fs, std::function<void()> work)
      : FFs(fs), FDone(FFinished.get_future()), FThread([this, work = std::move(work)] {
          work();
          FFinished.set_value();
        }) {}
  // Releasing comes before joining because a thread blocked in a hold would never return, and join
  // would then wait forever.
  ~TBackground() {
    FFs.ReleaseAll();
    Join();
  }
  // Polls without waiting: true only if the work has already returned.
  bool Done() const { return FDone.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }
  // Whether the work ends within a limit far beyond its need: false means it is blocked.
  bool Finishes() const { return FDone.wait_for(std::chrono::seconds(10)) == std::future_status::ready; }
  void Join() {
    if (FThread.joinable()) FThread.join();
  }

 private:
  THoldFs& FFs;
  std::promise<void> FFinished;
  std::shared_future<void> FDone;
  std::thread FThread;
};

class HoldFs : public ::testing::Test {
 protected:
  void SetUp() override {
    Fs = std::make_unique<THoldFs>();
    // Without a FUSE mount the test is skipped, reporting the reason the file system gives.
    if (!Fs->Mounted()) GTEST_SKIP() << Fs->Why().toStdString();
  }
  // An empty path stands for the mount root itself.
  QString At(const QString& path) const { return path.isEmpty() ? Fs->Root() : Fs->Root() + u'/' + path; }

  std::unique_ptr<THoldFs> Fs;
};

TEST_F(HoldFs, ListsNamesTypesSizesTimesAndLinkCounts) {
  // AddFolder creates missing parents too, so "d" exists here without being added on its own.
  // Files get size 0 and kDefaultTime unless these are given.
  Fs->AddFolder(QStringLiteral("d/empty"));
  Fs->AddFolder(QStringLiteral("d/full/inner"));
  Fs->AddFolder(QStringLiteral("d/full/inner2"));
  Fs->AddFile(QStringLiteral("d/full/x.txt"));
  Fs->AddFile(QStringLiteral("d/a.txt"), 1234, 1600000000);
  Fs->AddFile(QStringLiteral("d/b.bin"));

  EXPECT_EQ(ReadFolder(At(QStringLiteral("d"))),
            (std::vector<TEntry>{{"a.txt", DT_REG}, {"b.bin", DT_REG}, {"empty", DT_DIR}, {"full", DT_DIR}}));

  // Worked from the link rule: the root holds only "d", so 2 + 1 = 3; "d" holds "empty" and
  // "full", so 4; "full" holds "inner" and "inner2", so 4.
  struct TCase {
    const char* Path;
    mode_t Type;
    off_t Size;
    nlink_t Links;  // a folder's: 2 and its subfolders
    time_t Mtime;
  } cases[] = {
      {"", S_IFDIR, 4096, 3, THoldFs::kDefaultTime},
      {"d", S_IFDIR, 4096, 4, THoldFs::kDefaultTime},
      {"d/empty", S_IFDIR, 4096, 2, THoldFs::kDefaultTime},
      {"d/full", S_IFDIR, 4096, 4, THoldFs::kDefaultTime},
      {"d/a.txt", S_IFREG, 1234, 1, 1600000000},
      {"d/b.bin", S_IFREG, 0, 1, THoldFs::kDefaultTime},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Path);
    const TStat s = Stat(At(QString::fromUtf8(c.Path)));
    ASSERT_EQ(s.Error, 0);
    EXPECT_EQ(s.St.st_mode & S_IFMT, c.Type);
    EXPECT_EQ(s.St.st_size, c.Size);
    EXPECT_EQ(s.St.st_nlink, c.Links);
    EXPECT_EQ(s.St.st_mtim.tv_sec, c.Mtime);
  }
  EXPECT_EQ(Stat(At(QStringLiteral("d/missing"))).Error, ENOENT);

  // A file reads as zeros up to its size.
  const int fd = open(Bytes(At(QStringLiteral("d/a.txt"))).constData(), O_RDONLY);
  ASSERT_GE(fd, 0);
  // The buffer starts filled with 'x', so zeros in it prove that the read wrote them; reading
  // loops until read returns 0 or fails.
  std::vector<char> data(4096, 'x');
  ssize_t total = 0;
  for (ssize_t got; (got = read(fd, data.data() + total, data.size() - size_t(total))) > 0;) total += got;
  close(fd);
  EXPECT_EQ(total, 1234);
  EXPECT_TRUE(std::all_of(data.begin(), data.begin() + total, [](char c) { return c == 0; }));
}

TEST_F(HoldFs, AHeldListingBlocksTheReaderUntilReleased) {
  Fs->AddFiles(QStringLiteral("d"), 3);
  // "other" sits outside the held folder, so the rest of the file system can be checked while "d"
  // is held.
  Fs->AddFile(QStringLiteral("other"));
  Fs->HoldListing(QStringLiteral("d"));

  std::vector<TEntry> seen;
  TBackground reader(*Fs, [&] { seen = ReadFolder(At(QStringLiteral("d"))); });
  // WaitUntilHeld returns once the reader is blocked in the hold, and only then is Done expected
  // to be false.
  ASSERT_TRUE(Fs->WaitUntilHeld(QStringLiteral("d")));
  EXPECT_FALSE(reader.Done());
  EXPECT_EQ(Fs->HeldCount(QStringLiteral("d")), 1);
  // The rest of the file system answers meanwhile.
  TStat other;
  std::vector<TEntry> root;
  TBackground others(*Fs, [&] {
    other = Stat(At(QStringLiteral("other")));
    root = ReadFolder(Fs->Root());
  });
  ASSERT_TRUE(others.Finishes());
  EXPECT_EQ(other.Error, 0);
  // The root lists "d" and "other".
  EXPECT_EQ(root.size(), 2u);
  // The listing shows the content as it is when it is let go.
  Fs->AddFile(QStringLiteral("d/late"));

  Fs->ReleaseListing(QStringLiteral("d"));
  reader.Join();
  // Three files plus "late", which was added while the listing was held.
  EXPECT_EQ(seen.size(), 4u);
  // HeldCount falls back to 0 once the reader has left the hold.
  EXPECT_EQ(Fs->HeldCount(QStringLiteral("d")), 0);
}

struct THeldStat {
  const char* Name;
  const char* Path;
  int Error;  // what the stat gives once released
};
void PrintTo(const THeldStat& c, std::ostream* os) { *os << c.Name; }
std::string HeldStatName(const ::testing::TestParamInfo<THeldStat>& info) { return info.param.Name; }

// Parameterized by THeldStat, and HeldStatName gives each instance its Name as the test name.
class HoldFsStat : public HoldFs, public ::testing::WithParamInterface<THeldStat> {};

// A held name blocks neither its siblings nor the test: the kernel looks names up in parallel.
TEST_P(HoldFsStat, AHeldStatBlocksTheReaderUntilReleased) {
  const QString path = QString::fromUtf8(GetParam().Path);
  Fs->AddFile(QStringLiteral("d/a.txt"), 7);
  Fs->AddFile(QStringLiteral("d/sibling"));
  Fs->AddFile(QStringLiteral("other"));
  Fs->HoldStat(path);

  TStat seen;
  TBackground reader(*Fs, [&] { seen = Stat(At(path)); });
  ASSERT_TRUE(Fs->WaitUntilHeld(path));
  EXPECT_FALSE(reader.Done());
  // The sibling is a path that isn't held: "d/sibling" for paths under "d", and "other" for "d"
  // itself and for the root.
  const QString sibling = path.startsWith(QStringLiteral("d/")) ? QStringLiteral("d/sibling") : QStringLiteral("other");
  TStat other;
  TBackground others(*Fs, [&] { other = Stat(At(sibling)); });
  ASSERT_TRUE(others.Finishes());
  EXPECT_EQ(other.Error, 0);

  Fs->ReleaseStat(path);
  reader.Join();
  // A hold on a missing name still blocks, and after the release the stat fails with ENOENT.
  EXPECT_EQ(seen.Error, GetParam().Error);
}

INSTANTIATE_TEST_SUITE_P(Paths, HoldFsStat,
                         ::testing::Values(THeldStat{"File", "d/a.txt", 0}, THeldStat{"Folder", "d", 0},
                                           THeldStat{"Root", "", 0}, THeldStat{"Missing", "d/missing", ENOENT}),
                         HeldStatName);

TEST_F(HoldFs, ListingWithReaddirAloneStatsNoChild) {
  // AddFiles names the files f00000 to f01999, five digits counted from zero. The counts are reset
  // after building, so only the reads below are counted.
  Fs->AddFiles(QStringLiteral("big"), 2000);
  Fs->ResetCounts();

  const std::vector<TEntry> entries = ReadFolder(At(QStringLiteral("big")));
  ASSERT_EQ(entries.size(), 2000u);
  EXPECT_EQ(entries.front().Name, "f00000");
  EXPECT_EQ(entries.back().Name, "f01999");
  EXPECT_TRUE(std::all_of(entries.begin(), entries.end(), [](const TEntry& e) { return e.Type == DT_REG; }));
  EXPECT_EQ(Fs->Listings(QStringLiteral("big")), 1);
  // StatsIn counts requests on paths below the folder, not on the folder itself, so readdir alone
  // leaves it at 0 even though listing a folder stats it.
  EXPECT_EQ(Fs->StatsIn(QStringLiteral("big")), 0);

  for (const TEntry& e : entries) ASSERT_EQ(Stat(At(QStringLiteral("big/") + QString::fromStdString(e.Name))).Error, 0);
  const auto wrong = std::count_if(entries.begin(), entries.end(), [&](const TEntry& e) {
    return Fs->Stats(QStringLiteral("big/") + QString::fromStdString(e.Name)) != kPerStat;
  });
  EXPECT_EQ(wrong, 0);
  // 2000 children times kPerStat each. The lookups these stats make through "big" count on "big"
  // itself and stay out of this total, and no stat adds a listing.
  EXPECT_EQ(Fs->StatsIn(QStringLiteral("big")), 2000 * kPerStat);
  EXPECT_EQ(Fs->Listings(QStringLiteral("big")), 1);

  Fs->ResetCounts();
  EXPECT_EQ(Fs->StatsIn(QStringLiteral("big")), 0);
  EXPECT_EQ(Fs->Listings(QStringLiteral("big")), 0);
}

// What one system call adds to the counts of a folder "d" and its file "d/f".
TEST_F(HoldFs, CountsOfEachKindOfCall) {
  Fs->AddFile(QStringLiteral("d/f"), 10);
  // Each row resets the counts before its call, so it sees only what its own call adds; the root
  // is addressed by the empty path.
  struct TCase {
    const char* Call;
    std::function<void(const QString& folder, const QString& file)> Do;
    int FolderListings, FolderStats, FileStats, RootStats;
  } cases[] = {
      {"stat(file)", [](const QString&, const QString& f) { Stat(f); }, 0, 1, kPerStat, 0},
      {"stat(folder)", [](const QString& d, const QString&) { Stat(d); }, 0, kPerStat, 0, 0},
      {"stat(root)", [this](const QString&, const QString&) { Stat(Fs->Root()); }, 0, 0, 0, 1},
      {"opendir+readdir(folder)", [](const QString& d, const QString&) { ReadFolder(d); }, 1, 2, 0, 0},
      {"open(file)",
       [](const QString&, const QString& f) {
         const int fd = open(Bytes(f).constData(), O_RDONLY);
         if (fd >= 0) close(fd);
       },
       0, 1, 1, 0},
      {"stat(missing)", [](const QString& d, const QString&) { Stat(d + QStringLiteral("/missing")); }, 0, 1, 0, 0},
      // As a reader takes a child's find data: the folder open without reading it, then
      // statx with the birth time, which this file system answers through getattr.
      {"statx(folder descriptor, name)",
       [](const QString& d, const QString&) {
         const int dir = open(Bytes(d).constData(), O_PATH | O_DIRECTORY);
         struct statx sx{};
         statx(dir, "f", AT_STATX_SYNC_AS_STAT | AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &sx);
         if (dir >= 0) close(dir);
       },
       0, 1, kPerStat, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Call);
    Fs->ResetCounts();
    c.Do(At(QStringLiteral("d")), At(QStringLiteral("d/f")));
    EXPECT_EQ(Fs->Listings(QStringLiteral("d")), c.FolderListings);
    EXPECT_EQ(Fs->Stats(QStringLiteral("d")), c.FolderStats);
    EXPECT_EQ(Fs->Stats(QStringLiteral("d/f")), c.FileStats);
    EXPECT_EQ(Fs->Stats(QString()), c.RootStats);
  }
  Fs->ResetCounts();
  // A missing name is counted under its own path, and StatsIn("d") counts it too, since it lies
  // below "d".
  Stat(At(QStringLiteral("d/missing")));
  EXPECT_EQ(Fs->Stats(QStringLiteral("d/missing")), 1);
  EXPECT_EQ(Fs->StatsIn(QStringLiteral("d")), 1);
}

TEST_F(HoldFs, RemovedContentIsGone) {
  Fs->AddFolder(QStringLiteral("d/sub/deep"));
  Fs->AddFolder(QStringLiteral("d/sub2"));
  Fs->AddFile(QStringLiteral("d/a"));
  Fs->AddFile(QStringLiteral("d/b"));
  // The kernel has seen all of it before it goes.
  ASSERT_EQ(ReadFolder(At(QStringLiteral("d"))).size(), 4u);
  ASSERT_EQ(Stat(At(QStringLiteral("d/sub/deep"))).Error, 0);
  ASSERT_EQ(Stat(At(QStringLiteral("d/a"))).Error, 0);

  Fs->Remove(QStringLiteral("d/a"));
  // Removing a folder also removes what lies below it, as the Exists("d/sub/deep") check shows.
  Fs->Remove(QStringLiteral("d/sub"));
  EXPECT_EQ(ReadFolder(At(QStringLiteral("d"))), (std::vector<TEntry>{{"b", DT_REG}, {"sub2", DT_DIR}}));
  EXPECT_EQ(Stat(At(QStringLiteral("d/a"))).Error, ENOENT);
  EXPECT_EQ(Stat(At(QStringLiteral("d/sub/deep"))).Error, ENOENT);
  // "d" keeps only "sub2" as a subfolder: 2 + 1 = 3.
  EXPECT_EQ(Stat(At(QStringLiteral("d"))).St.st_nlink, 3u);
  EXPECT_FALSE(Fs->Exists(QStringLiteral("d/sub/deep")));

  // A path comes back as the other kind.
  Fs->AddFile(QStringLiteral("d/sub"), 5);
  const TStat sub = Stat(At(QStringLiteral("d/sub")));
  EXPECT_TRUE(S_ISREG(sub.St.st_mode));
  EXPECT_EQ(sub.St.st_size, 5);

  // The empty path removes everything under the root, leaving the root's link count at the bare 2.
  Fs->Remove(QString());
  EXPECT_TRUE(ReadFolder(Fs->Root()).empty());
  EXPECT_EQ(Stat(Fs->Root()).St.st_nlink, 2u);
}

// A reader blocked in a hold, one in a delay of an hour and an open descriptor: letting go of
// the file system returns at once, unblocks both readers and leaves no mount behind.
TEST_F(HoldFs, LettingGoReleasesBlockedReadersAndUnmounts) {
  Fs->AddFiles(QStringLiteral("held"), 2);
  Fs->AddFiles(QStringLiteral("slow"), 2);
  Fs->AddFile(QStringLiteral("open"), 10);
  Fs->HoldListing(QStringLiteral("held"));
  // The delay is given in milliseconds, here an hour; WaitUntilHeld below also reports a reader
  // that is waiting in such a delay.
  Fs->SetListingDelay(QStringLiteral("slow"), 3600 * 1000);
  const int fd = open(Bytes(At(QStringLiteral("open"))).constData(), O_RDONLY);
  ASSERT_GE(fd, 0);

  // Counts the readers that came back out of ReadFolder; it is atomic because both threads add to
  // it.
  std::atomic<int> returned{0};
  std::thread held([&, path = At(QStringLiteral("held"))] {
    ReadFolder(path);
    ++returned;
  });
  std::thread slow([&, path = At(QStringLiteral("slow"))] {
    ReadFolder(path);
    ++returned;
  });
  // The result is kept and checked only after the joins: an ASSERT here would return with both
  // std::threads still joinable, and destroying them would call std::terminate.
  const bool bothBlocked = Fs->WaitUntilHeld(QStringLiteral("held")) && Fs->WaitUntilHeld(QStringLiteral("slow"));
  // The root path must be copied before reset, since Fs is null afterwards.
  const QString root = Fs->Root();
  // Destroying the THoldFs lets go of the mount while both readers are blocked; the joins below
  // return only if that unblocks them.
  Fs.reset();
  held.join();
  slow.join();

  EXPECT_TRUE(bothBlocked);
  EXPECT_EQ(returned, 2);
  struct stat st{};
  // The descriptor opened on the mount no longer works once the mount is gone.
  EXPECT_NE(fstat(fd, &st), 0);
  close(fd);
  struct statfs fsInfo{};
  // statfs still succeeds on the path, which is now the plain folder beneath, and its type is no
  // longer FUSE.
  ASSERT_EQ(statfs(Bytes(root).constData(), &fsInfo), 0);
  EXPECT_NE(long(fsInfo.f_type), kFuseMagic);
}

// Requests from other processes are answered but neither counted nor held, unless asked for.
TEST(HoldFsCallers, OtherProcessesCountOnlyWhenAskedFor) {
  // The THoldFs is built inside the loop, so each setting gets its own mount; a GTEST_SKIP here
  // ends the whole test.
  for (const auto callers : {THoldFs::TCallers::ThisProcess, THoldFs::TCallers::Any}) {
    const bool any = callers == THoldFs::TCallers::Any;
    SCOPED_TRACE(any ? "Any" : "ThisProcess");
    THoldFs fs(QString(), callers);
    if (!fs.Mounted()) GTEST_SKIP() << fs.Why().toStdString();
    fs.AddFile(QStringLiteral("f"), 42);
    // Only with ThisProcess is "f" held. The child still finishes and prints the size, so the hold
    // does not reach it.
    if (!any) fs.HoldStat(QStringLiteral("f"));

    QProcess child;
    child.start(QStringLiteral("stat"), {QStringLiteral("-c"), QStringLiteral("%s"), fs.Root() + QStringLiteral("/f")});
    const bool finished = child.waitForFinished(60000);
    // Released before the ASSERT, so that a child that never finished does not leave the hold in
    // place when the test returns.
    fs.ReleaseAll();
    ASSERT_TRUE(finished);
    EXPECT_EQ(child.readAllStandardOutput().trimmed(), "42");
    // With Any the child's stat is counted like one of this process's own; with ThisProcess
    // nothing is counted.
    EXPECT_EQ(fs.Stats(QStringLiteral("f")), any ? kPerStat : 0);
  }
}

// The command-line front end: it builds content, holds and counts as told, and unmounts
// however it is ended.
enum class TEnding { Quit, EndOfInput, Terminate, Interrupt };
// Indexed by TEnding's value, so its order must match the enum.
const char* const kEndingNames[] = {"Quit", "EndOfInput", "Terminate", "Interrupt"};
void PrintTo(TEnding e, std::ostream* os) { *os << kEndingNames[int(e)]; }

// The fixture's own mount only tells whether FUSE can mount here.
class HoldFsProgram : public HoldFs, public ::testing::WithParamInterface<TEnding> {
 protected:
  // Each wait for more output is limited to 30 seconds. With no full line by then it returns "(no
  // answer)", so the check that follows fails instead of hanging.
  QString Line() {
    while (!FTool.canReadLine())
      if (!FTool.waitForReadyRead(30000)) return QStringLiteral("(no answer)");
    return QString::fromLocal8Bit(FTool.readLine()).trimmed();
  }
  QString Ask(const char* command) {
    FTool.write(QByteArray(command) + '\n');
    return Line();
  }
  QProcess FTool;
};

TEST_P(HoldFsProgram, FollowsCommandsAndUnmountsWhenEnded) {
  const QString mount = TestEnv::NewDir(QStringLiteral("tool"));
  FTool.start(QStringLiteral(ORV_HOLDFS_PROGRAM), {mount});
  ASSERT_TRUE(FTool.waitForStarted());
  // The tool announces its mount path as its first line of output.
  ASSERT_EQ(Line(), QStringLiteral("mounted ") + mount);

  EXPECT_EQ(Ask("folder d"), QStringLiteral("ok"));
  EXPECT_EQ(Ask("files d 3"), QStringLiteral("ok"));
  EXPECT_EQ(Ask("file d/big 5000"), QStringLiteral("ok"));
  // An unknown command is answered with an error line, and the tool goes on taking commands.
  EXPECT_EQ(Ask("bogus"), QStringLiteral("error: unknown command bogus"));
  EXPECT_EQ(Ask("hold-list d"), QStringLiteral("ok"));

  std::vector<TEntry> seen;
  std::thread reader([&] { seen = ReadFolder(mount + QStringLiteral("/d")); });
  // This is asked while the reader thread lists "d", so the answer comes once that reader is
  // blocked; release-list then lets it finish.
  const QString held = Ask("wait-held d");
  const QString released = Ask("release-list d");
  reader.join();
  EXPECT_EQ(held, QStringLiteral("ok"));
  EXPECT_EQ(released, QStringLiteral("ok"));
  // Three files and "big".
  EXPECT_EQ(seen.size(), 4u);
  EXPECT_EQ(Stat(mount + QStringLiteral("/d/big")).St.st_size, 5000);

  // The counts have not been reset since the mount. The reply comes as one line, followed by a
  // separate "ok".
  EXPECT_EQ(Ask("counts d"), QStringLiteral("listings 1 stats 3 statsin 2"));
  EXPECT_EQ(Line(), QStringLiteral("ok"));

  // Every way of ending must give a normal exit with code 0 and leave no FUSE mount on the folder.
  switch (GetParam()) {
    case TEnding::Quit:
      FTool.write("quit\n");
      break;
    case TEnding::EndOfInput:
      FTool.closeWriteChannel();
      break;
    case TEnding::Terminate:
      kill(pid_t(FTool.processId()), SIGTERM);
      break;
    case TEnding::Interrupt:
      kill(pid_t(FTool.processId()), SIGINT);
      break;
  }
  ASSERT_TRUE(FTool.waitForFinished(60000));
  EXPECT_EQ(FTool.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(FTool.exitCode(), 0);
  struct statfs fsInfo{};
  ASSERT_EQ(statfs(Bytes(mount).constData(), &fsInfo), 0);
  EXPECT_NE(long(fsInfo.f_type), kFuseMagic);
}

std::string EndingName(const ::testing::TestParamInfo<TEnding>& info) { return kEndingNames[int(info.param)]; }

INSTANTIATE_TEST_SUITE_P(Endings, HoldFsProgram,
                         ::testing::Values(TEnding::Quit, TEnding::EndOfInput, TEnding::Terminate, TEnding::Interrupt),
                         EndingName);

}  // namespace
