// What a copy through SHFileOperationW costs next to `cp -r` on the same data: one file of
// 1 GiB, and a tree of 10,000 small files in 100 folders. Each iteration is one pair: a copy
// with each, ours first in even pairs and cp first in odd ones, into the same scratch folder
// under /tmp. The reported time is ours (mean); `ours_s` and `cp_s` are the median times and
// `ratio` the median of the pairs' ours / cp's, so one slow pair moves neither. `ours_cpu_s`,
// `cp_cpu_s` and `cpu_ratio` are the same for CPU time (user and system), which other load
// on the machine moves less than wall time.
//
// Before each side, untimed, the page cache and memory are put in the same state, whoever
// ran before: every copy target is removed, dirty pages are written out (syncfs), and the
// source's cached pages are dropped (posix_fadvise DONTNEED), so both sides read the source
// from the disk and write into a page cache without the other's target in it.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <ftw.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QByteArray>
#include <QList>
#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "bench/BenchFolder.h"
#include "platform/shell/FileOperations.h"

extern char** environ;

namespace {

TBenchFolder* Folder() {
  static TBenchFolder folder("orv-fileops-bench");
  return &folder;
}

bool WriteFile(const std::string& path, size_t size, unsigned seed) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  std::string block(size_t(1) << 20, '\0');
  for (size_t i = 0; i < block.size(); ++i) block[i] = char((i * 131 + seed * 7) >> 3);
  bool ok = true;
  for (size_t done = 0; ok && done < size;) {
    const size_t n = std::min(block.size(), size - done);
    ok = write(fd, block.data(), n) == ssize_t(n);
    done += n;
  }
  return close(fd) == 0 && ok;
}

const std::string& BigFile() {
  static const std::string path = [] {
    const std::string p = Folder()->Path() + "/big.bin";
    return WriteFile(p, size_t(1) << 30, 1) ? p : std::string();
  }();
  return path;
}

const std::string& SmallTree() {
  static const std::string path = [] {
    const std::string root = Folder()->Path() + "/tree";
    if (mkdir(root.c_str(), 0755) != 0) return std::string();
    for (int d = 0; d < 100; ++d) {
      const std::string dir = root + "/dir" + std::to_string(d);
      if (mkdir(dir.c_str(), 0755) != 0) return std::string();
      for (int f = 0; f < 100; ++f)
        if (!WriteFile(dir + "/file" + std::to_string(f) + ".txt", 512 + size_t((d * 100 + f) % 61) * 97, unsigned(f)))
          return std::string();
    }
    return root;
  }();
  return path;
}

// Runs a program with an argument vector (no shell); true when it exits with 0.
bool Spawn(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = 0;
  return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool Remove(const std::string& path) { return Spawn({"rm", "-rf", "--", path}); }

void Settle() {
  const int fd = open(Folder()->Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    syncfs(fd);
    close(fd);
  }
}

// Drops the cached pages of a file, or of every file under a folder.
void DropCached(const std::string& path) {
  nftw(
      path.c_str(),
      [](const char* p, const struct stat* st, int type, FTW*) {
        if (type == FTW_F && S_ISREG(st->st_mode)) {
          const int fd = open(p, O_RDONLY | O_CLOEXEC);
          if (fd >= 0) {
            posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
            close(fd);
          }
        }
        return 0;
      },
      16, FTW_PHYS);
}

// The same state before either side: no copy target, nothing dirty, the source not cached.
void SameStart(const std::string& source, const std::string& ours, const std::string& theirs) {
  Remove(ours);
  Remove(theirs);
  Settle();
  DropCached(source);
}

// User and system CPU time of this process (ours) or of its waited-for children (cp), in s.
double CpuSeconds(int who) {
  struct rusage u{};
  getrusage(who, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

bool OurCopy(const std::string& from, const std::string& to) {
  const std::u16string src = FileOperations::MakePathList({QByteArray::fromStdString(from)});
  const std::u16string dst = FileOperations::MakePathList({QByteArray::fromStdString(to)});
  SHFILEOPSTRUCTW op{};
  op.wFunc = FO_COPY;
  op.pFrom = src.c_str();
  op.pTo = dst.c_str();
  op.fFlags = FOF_NOCONFIRMATION | FOF_SILENT | FOF_NOERRORUI;
  return SHFileOperationW(&op) == 0 && !op.fAnyOperationsAborted;
}

template <const std::string& (*Source)()>
void BM_CopyNextToCp(benchmark::State& state) {
  const std::string& source = Source();
  if (source.empty()) {
    state.SkipWithError("cannot make the source data under /tmp");
    return;
  }
  const std::string ours = Folder()->Path() + "/ours";
  const std::string theirs = Folder()->Path() + "/theirs";
  std::vector<double> ourTimes, cpTimes, ratios, ourCpu, cpCpu, cpuRatios;
  int pair = 0;
  for (auto _ : state) {
    double took[2] = {0, 0}, cpu[2] = {0, 0};
    for (int k = 0; k < 2; ++k) {
      const bool mine = (k + pair) % 2 == 0;  // alternate who goes first
      SameStart(source, ours, theirs);
      const int who = mine ? RUSAGE_SELF : RUSAGE_CHILDREN;
      const double c0 = CpuSeconds(who);
      const auto t0 = std::chrono::steady_clock::now();
      const bool ok = mine ? OurCopy(source, ours) : Spawn({"cp", "-r", "--", source, theirs});
      took[mine ? 0 : 1] = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      cpu[mine ? 0 : 1] = CpuSeconds(who) - c0;
      if (!ok) {
        state.SkipWithError(mine ? "SHFileOperationW failed" : "cp -r failed");
        Remove(ours);
        Remove(theirs);
        return;
      }
    }
    ++pair;
    state.SetIterationTime(took[0]);
    ourTimes.push_back(took[0]);
    cpTimes.push_back(took[1]);
    if (took[1] > 0) ratios.push_back(took[0] / took[1]);
    ourCpu.push_back(cpu[0]);
    cpCpu.push_back(cpu[1]);
    if (cpu[1] > 0) cpuRatios.push_back(cpu[0] / cpu[1]);
  }
  Remove(ours);
  Remove(theirs);
  state.counters["ours_s"] = Median(ourTimes);
  state.counters["cp_s"] = Median(cpTimes);
  state.counters["ratio"] = Median(ratios);
  state.counters["ours_cpu_s"] = Median(ourCpu);
  state.counters["cp_cpu_s"] = Median(cpCpu);
  state.counters["cpu_ratio"] = Median(cpuRatios);
}

BENCHMARK_TEMPLATE(BM_CopyNextToCp, BigFile)->Name("Copy1GiBFile")->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(7);
BENCHMARK_TEMPLATE(BM_CopyNextToCp, SmallTree)
    ->Name("Copy10000SmallFiles")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
