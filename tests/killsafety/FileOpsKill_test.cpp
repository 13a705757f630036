// File operations killed half way. The test program starts itself again as a worker
// (KillWorker.Run, which does nothing unless asked to) that copies, moves across file
// systems or moves to the Trash, and raises SIGKILL on itself at a chosen point: after N
// bytes, at the start of the Nth file, or at the Nth step that leaves an item complete.
// Afterwards every file is whole where it was or whole at its target, never missing in
// both and never partial under its final name; what the killed worker left behind is
// recognisable and goes with the next operation on that folder.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <algorithm>
#include <sstream>

#include "platform/shell/FileOperations.h"
#include "platform/system/XdgDirs.h"
#include "tests/fileops/FileOpsTree.h"

using namespace FileOpsTree;

namespace {

// What the worker does and where it stops.
struct TJob {
  const char* Op;    // "copy", "move" or "trash"
  const char* Kill;  // "bytes", "files", "placed", "info" or "trashed"
  long long At;
};

// The sources: files of several sizes and a folder, with contents that tell every byte.
std::map<std::string, std::string> Sources() {
  std::map<std::string, std::string> files;
  auto content = [](size_t n, int seed) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = char('a' + (i * 7 + size_t(seed) * 13 + i / 4096) % 26);
    return s;
  };
  files["empty"] = "";
  files["small.txt"] = "small";
  files["pages.bin"] = content(3 * 4096 + 5, 1);
  files["large.bin"] = content(300000, 2);
  files["folder/inner.bin"] = content(50000, 3);
  files["folder/deep/leaf.txt"] = content(9000, 4);
  files["last.bin"] = content(70000, 5);
  return files;
}

// The top-level items of the sources, in the order the operation takes them.
std::vector<std::string> TopItems() { return {"empty", "small.txt", "pages.bin", "large.bin", "folder", "last.bin"}; }

void MakeSources(const std::string& dir) {
  for (const auto& [name, data] : Sources()) {
    const std::string path = dir + "/" + name;
    for (size_t slash = path.find('/', dir.size() + 1); slash != std::string::npos; slash = path.find('/', slash + 1))
      ::mkdir(path.substr(0, slash).c_str(), 0755);
    Write(path, data);
  }
}

// The entries of a folder whose names start with `prefix`.
std::vector<std::string> Named(const std::string& dir, const std::string& prefix) {
  std::vector<std::string> out;
  for (const auto& [name, what] : Snapshot(dir))
    if (name.find('/') == std::string::npos && name.rfind(prefix, 0) == 0) out.push_back(name);
  return out;
}

std::string Maybe(const std::string& path) { return Exists(path) ? Read(path) : std::string("<missing>"); }

// Runs the worker for a job and returns how it ended: the signal that ended it, or 0.
int RunWorker(const TJob& job, const std::string& from, const std::string& to) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("ORV_KILL_OP"), QString::fromLatin1(job.Op));
  env.insert(QStringLiteral("ORV_KILL_AT"), QString::fromLatin1(job.Kill) + QLatin1Char(':') + QString::number(job.At));
  env.insert(QStringLiteral("ORV_KILL_FROM"), QString::fromStdString(from));
  env.insert(QStringLiteral("ORV_KILL_TO"), QString::fromStdString(to));
  // The worker's Trash is ours; its own sandbox lies inside ours.
  env.insert(QStringLiteral("ORV_KILL_DATA"), QFile::decodeName(Xdg::DataHome()));
  env.insert(QStringLiteral("TMPDIR"), TestEnv::Home());
  QProcess p;
  p.setProcessEnvironment(env);
  p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  p.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=KillWorker.Run")});
  if (!p.waitForFinished(120000)) {
    p.kill();
    p.waitForFinished();
    return -1;
  }
  if (p.exitStatus() == QProcess::CrashExit) return SIGKILL;  // the only way it may crash
  return 0;
}

std::vector<std::string> SourcePaths(const std::string& dir) {
  std::vector<std::string> out;
  for (const std::string& item : TopItems()) out.push_back(dir + "/" + item);
  return out;
}

}  // namespace

// The worker's side. Without a job it is an ordinary test that does nothing.
TEST(KillWorker, Run) {
  const QByteArray op = qgetenv("ORV_KILL_OP");
  if (op.isEmpty()) GTEST_SKIP() << "runs only as the worker of the kill-safety tests";
  setenv("XDG_DATA_HOME", qgetenv("ORV_KILL_DATA").constData(), 1);
  const QList<QByteArray> at = qgetenv("ORV_KILL_AT").split(':');
  const QByteArray kind = at.value(0);
  const long long n = at.value(1).toLongLong();
  static long long total = 0, last = 0, files = 0, steps = 0;
  FileOperations::SetCopyFaultHook([kind, n](int, long long copied) {
    if (copied == 0) {
      ++files;
      last = 0;
    }
    total += copied - last;
    last = copied;
    if ((kind == "bytes" && total >= n) || (kind == "files" && files >= n)) raise(SIGKILL);
    return true;
  });
  FileOperations::SetStepHook([kind, n](FileOperations::TStep step, const QByteArray&) {
    const bool counted = (kind == "placed" && step == FileOperations::stPlaced) ||
                         (kind == "info" && step == FileOperations::stTrashInfoWritten) ||
                         (kind == "trashed" && step == FileOperations::stTrashed);
    if (counted && ++steps >= n) raise(SIGKILL);
  });
  const std::string from = qgetenv("ORV_KILL_FROM").toStdString(), to = qgetenv("ORV_KILL_TO").toStdString();
  const FILEOP_FLAGS quiet = FOF_SILENT | FOF_NOCONFIRMATION | FOF_NOERRORUI | FOF_NOCONFIRMMKDIR;
  if (op == "copy") Op(FO_COPY, SourcePaths(from), {to}, quiet);
  else if (op == "move") Op(FO_MOVE, SourcePaths(from), {to}, quiet);
  else Op(FO_DELETE, SourcePaths(from), {}, quiet | FOF_ALLOWUNDO);
}

namespace {

class KillSafety : public ::testing::TestWithParam<TJob> {};

// Checks every source file after the killed job: whole where it was or whole at its target
// (the target of a copy may also lack it), never both missing, never partial.
void CheckAfterKill(const TJob& job, const std::string& from, const std::string& to) {
  const std::string trash = Xdg::HomeTrash().toStdString();
  for (const auto& [name, data] : Sources()) {
    const std::string src = Maybe(from + "/" + name);
    const std::string dst = job.Op == std::string("trash") ? Maybe(trash + "/files/" + name) : Maybe(to + "/" + name);
    SCOPED_TRACE(name);
    EXPECT_TRUE(src == data || src == "<missing>") << "source changed";
    EXPECT_TRUE(dst == data || dst == "<missing>") << "partial under the final name (" << dst.size() << " bytes)";
    if (job.Op == std::string("copy")) EXPECT_EQ(src, data);
    else EXPECT_TRUE(src == data || dst == data) << "lost";
  }
}

TEST_P(KillSafety, NothingIsLostAndLeftoversGoWithTheNextOperation) {
  const TJob job = GetParam();
  const bool cross = job.Op == std::string("move");
  TScratch shm("/dev/shm");
  const std::string home = NewDir("kill");
  if (cross && (!shm.Ok() || DeviceOf(shm.Path()) == DeviceOf(home))) GTEST_SKIP() << "no second file system at /dev/shm";
  // Moves go both ways across: /tmp to /dev/shm on odd kill points, back on even ones.
  const bool toShm = job.At % 2 == 1;
  const std::string from = cross && !toShm ? shm.Path() + "/from" : home + "/from";
  const std::string to = cross && toShm ? shm.Path() + "/to" : home + "/to";
  MakeDir(from);
  MakeDir(to);
  MakeSources(from);
  // Each case starts with an empty Trash.
  const std::string trashRoot = Xdg::HomeTrash().toStdString();
  ::nftw(
      trashRoot.c_str(), [](const char* p, const struct stat*, int, FTW*) { return ::remove(p); }, 16,
      FTW_DEPTH | FTW_PHYS);

  ASSERT_EQ(RunWorker(job, from, to), SIGKILL) << "the worker finished before the kill point";
  CheckAfterKill(job, from, to);

  // What the killed worker left: partial copies under their hidden names, or a Trash
  // record whose item never arrived. Both are recognisable as such.
  const std::string trash = Xdg::HomeTrash().toStdString();
  for (const auto& [rel, what] : Snapshot(to)) {
    // A partial copy, or something inside a partial copy of a folder.
    if (rel.rfind(".orv-partial-", 0) == 0 || rel.find("/.orv-partial-") != std::string::npos) continue;
    EXPECT_TRUE(Sources().count(rel) || rel == "folder" || rel == "folder/deep") << "unexpected " << rel;
  }

  // The next operation on the folder finishes the job and clears what was left.
  const FILEOP_FLAGS quiet = FOF_SILENT | FOF_NOCONFIRMATION | FOF_NOERRORUI | FOF_NOCONFIRMMKDIR;
  std::vector<std::string> remaining;
  for (const std::string& item : TopItems())
    if (Exists(from + "/" + item)) remaining.push_back(from + "/" + item);
  if (job.Op == std::string("trash")) {
    // A record left by a killed move is cleared once it is old enough that no move can
    // still be under way: here, made older by hand.
    for (const std::string& info : Named(trash + "/info", ""))
      if (!Exists(trash + "/files/" + info.substr(0, info.size() - 10))) {
        const struct timespec old[2] = {{time(nullptr) - 3600, 0}, {time(nullptr) - 3600, 0}};
        ::utimensat(AT_FDCWD, (trash + "/info/" + info).c_str(), old, 0);
      }
    ASSERT_EQ(Op(FO_DELETE, remaining, {}, quiet | FOF_ALLOWUNDO).Code, 0);
    for (const std::string& info : Named(trash + "/info", ""))
      EXPECT_TRUE(Exists(trash + "/files/" + info.substr(0, info.size() - 10))) << "orphan record " << info;
    for (const auto& [name, data] : Sources()) EXPECT_EQ(Maybe(trash + "/files/" + name), data) << name;
    return;
  }
  ASSERT_EQ(Op(job.Op == std::string("copy") ? FO_COPY : FO_MOVE, remaining, {to}, quiet).Code, 0);
  EXPECT_TRUE(Named(to, ".orv-partial-").empty());
  for (const auto& [name, data] : Sources()) {
    EXPECT_EQ(Maybe(to + "/" + name), data) << name;
    if (job.Op == std::string("move")) EXPECT_FALSE(Exists(from + "/" + name)) << name;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Points, KillSafety,
    ::testing::Values(TJob{"copy", "bytes", 1}, TJob{"copy", "bytes", 8192}, TJob{"copy", "bytes", 200000},
                      TJob{"copy", "bytes", 330000}, TJob{"copy", "files", 4}, TJob{"copy", "files", 6},
                      TJob{"copy", "placed", 2}, TJob{"move", "bytes", 4096}, TJob{"move", "bytes", 150001},
                      TJob{"move", "bytes", 360000}, TJob{"move", "files", 5}, TJob{"move", "files", 6},
                      TJob{"move", "placed", 3}, TJob{"move", "placed", 5}, TJob{"trash", "info", 1},
                      TJob{"trash", "info", 5}, TJob{"trash", "trashed", 2}, TJob{"trash", "trashed", 5}),
    [](const ::testing::TestParamInfo<TJob>& info) {
      return std::string(info.param.Op) + "_" + info.param.Kill + "_" + std::to_string(info.param.At);
    });

// A stale partial copy (its maker gone) is removed by the next copy into its folder; a
// partial copy whose maker still runs, and hidden files that merely look alike, stay.
TEST(KillSafetyLeftovers, OnlyPartialCopiesOfEndedProcessesGo) {
  const std::string dir = NewDir("left");
  MakeDir(dir + "/to");
  Write(dir + "/a.txt", "a");
  const std::string boot = Xdg::ReadSmallFile("/proc/sys/kernel/random/boot_id").trimmed().left(8).toStdString();
  // A process that certainly ended: its number with a start time it never had.
  const std::string ended = ".orv-partial-" + boot + "." + std::to_string(getpid()) + ".1.x";
  std::string ownStart;
  {
    const std::string stat = Read("/proc/" + std::to_string(getppid()) + "/stat");
    std::istringstream rest(stat.substr(stat.rfind(')') + 2));
    std::string field;
    for (int i = 3; i <= 22 && rest >> field; ++i) ownStart = field;
  }
  const std::string alive = ".orv-partial-" + boot + "." + std::to_string(getppid()) + "." + ownStart + ".y";
  const std::string foreignNew = ".orv-partial-otherbo.1.1.z";
  const std::string foreignOld = ".orv-partial-otherbo.2.2.w";
  Write(dir + "/to/" + ended, "cut");
  const std::string endedDir = ended.substr(0, ended.size() - 1) + "d";
  MakeDir(dir + "/to/" + endedDir);
  Write(dir + "/to/" + endedDir + "/inner", "cut too");
  Write(dir + "/to/" + alive, "being written");
  Write(dir + "/to/" + foreignNew, "elsewhere");
  Write(dir + "/to/" + foreignOld, "elsewhere, long ago");
  const struct timespec old[2] = {{time(nullptr) - 2 * 86400, 0}, {time(nullptr) - 2 * 86400, 0}};
  ::utimensat(AT_FDCWD, (dir + "/to/" + foreignOld).c_str(), old, 0);
  Write(dir + "/to/.orv-partialish", "not ours");
  ASSERT_EQ(Op(FO_COPY, {dir + "/a.txt"}, {dir + "/to"}, kQuiet).Code, 0);
  std::vector<std::string> names = Named(dir + "/to", ".orv-partial");
  std::sort(names.begin(), names.end());
  std::vector<std::string> expected = {alive, foreignNew, ".orv-partialish"};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names, expected);
  EXPECT_EQ(Read(dir + "/to/a.txt"), "a");
}

}  // namespace
