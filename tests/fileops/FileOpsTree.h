// Real temporary trees for the file-operation tests: building them, taking snapshots of
// them (every entry with its kind, bytes, link target and mode) and running operations.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QList>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/shell/FileOperations.h"
#include "tests/support/TestEnv.h"

namespace FileOpsTree {

// Quiet flags: no dialog may wait for an answer in a test.
constexpr FILEOP_FLAGS kQuiet = FOF_NOCONFIRMATION | FOF_SILENT | FOF_NOERRORUI;

inline std::string NewDir(const char* hint = "t") { return TestEnv::NewDir(QString::fromLatin1(hint)).toStdString(); }

inline void Write(const std::string& path, const std::string& data, mode_t mode = 0644) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, mode);
  if (fd < 0) return;
  ssize_t ignored = ::write(fd, data.data(), data.size());
  (void)ignored;
  ::fchmod(fd, mode);
  ::close(fd);
}

inline std::string Read(const std::string& path) {
  std::string out;
  const int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) return "<missing>";
  char buf[65536];
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) out.append(buf, size_t(n));
  ::close(fd);
  return out;
}

inline bool Exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

inline void MakeDir(const std::string& path, mode_t mode = 0755) {
  ::mkdir(path.c_str(), mode);
  ::chmod(path.c_str(), mode);
}

// Every entry below `dir` (relative names) with what it is: "f <mode> <bytes>",
// "d <mode>" or "l -> <target>". Links are never followed.
inline void SnapshotInto(const std::string& dir, const std::string& rel, std::map<std::string, std::string>& out) {
  DIR* d = ::opendir(dir.c_str());
  if (!d) return;
  std::vector<std::string> names;
  while (const dirent* e = ::readdir(d))
    if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.emplace_back(e->d_name);
  ::closedir(d);
  for (const std::string& n : names) {
    const std::string path = dir + "/" + n;
    const std::string key = rel.empty() ? n : rel + "/" + n;
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) continue;
    const std::string mode = std::to_string(st.st_mode & 07777);
    if (S_ISDIR(st.st_mode)) {
      out[key] = "d " + mode;
      SnapshotInto(path, key, out);
    } else if (S_ISLNK(st.st_mode)) {
      char buf[4096];
      const ssize_t k = ::readlink(path.c_str(), buf, sizeof buf);
      out[key] = "l -> " + std::string(buf, size_t(k > 0 ? k : 0));
    } else {
      // Long contents by size and hash, so that a failure message stays readable.
      const std::string data = Read(path);
      out[key] = "f " + mode + " " +
                 (data.size() <= 64 ? data
                                    : std::to_string(data.size()) + " bytes #" +
                                          std::to_string(std::hash<std::string>{}(data)));
    }
  }
}

inline std::map<std::string, std::string> Snapshot(const std::string& dir) {
  std::map<std::string, std::string> out;
  SnapshotInto(dir, "", out);
  return out;
}

// A small tree with the usual kinds of entries, one link pointing out of the tree.
inline void MakeSampleTree(const std::string& root, const std::string& outside) {
  MakeDir(root);
  Write(root + "/a.txt", "alpha");
  MakeDir(root + "/sub", 0750);
  Write(root + "/sub/b.bin", std::string(100000, 'b'), 0600);
  Write(root + "/sub/run.sh", "#!/bin/sh\n", 0755);
  Write(root + "/sub/shared.txt", "for everyone", 0666);  // more than the usual umask lets through
  MakeDir(root + "/sub/empty", 0700);
  ::symlink(outside.c_str(), (root + "/out-link").c_str());
  ::symlink("a.txt", (root + "/sub/rel-link").c_str());
}

struct TResult {
  int Code;
  bool Aborted;
};

inline QList<QByteArray> Paths(const std::vector<std::string>& paths) {
  QList<QByteArray> out;
  for (const std::string& p : paths) out.append(QByteArray(p.data(), qsizetype(p.size())));
  return out;
}

inline TResult Op(UINT func, const std::vector<std::string>& from, const std::vector<std::string>& to,
                   FILEOP_FLAGS flags = kQuiet) {
  const std::u16string src = FileOperations::MakePathList(Paths(from));
  const std::u16string dst = FileOperations::MakePathList(Paths(to));
  SHFILEOPSTRUCTW op{};
  op.wFunc = func;
  op.pFrom = src.c_str();
  op.pTo = to.empty() ? nullptr : dst.c_str();
  op.fFlags = flags;
  const int rc = SHFileOperationW(&op);
  return {rc, op.fAnyOperationsAborted != FALSE};
}

// A temporary folder on another base (such as /dev/shm), removed with its contents.
class TScratch {
 public:
  explicit TScratch(const std::string& base) {
    std::string tmpl = base + "/orvfops-XXXXXX";
    if (::mkdtemp(tmpl.data())) FPath = tmpl;
  }
  ~TScratch() {
    if (!FPath.empty())
      ::nftw(
          FPath.c_str(), [](const char* p, const struct stat*, int, FTW*) { return ::remove(p); }, 16,
          FTW_DEPTH | FTW_PHYS);
  }
  TScratch(const TScratch&) = delete;
  TScratch& operator=(const TScratch&) = delete;
  bool Ok() const { return !FPath.empty(); }
  const std::string& Path() const { return FPath; }

 private:
  std::string FPath;
};

inline dev_t DeviceOf(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? st.st_dev : dev_t(-1);
}

// A small tmpfs of its own (needs the right to mount); unmounted and removed at the end.
class TSmallMount {
 public:
  explicit TSmallMount(const std::string& at, const char* options) : FPath(at) {
    MakeDir(FPath, 0755);
    FMounted = ::mount("tmpfs", FPath.c_str(), "tmpfs", 0, options) == 0;
  }
  ~TSmallMount() {
    if (FMounted) ::umount2(FPath.c_str(), MNT_DETACH);
    ::rmdir(FPath.c_str());
  }
  TSmallMount(const TSmallMount&) = delete;
  TSmallMount& operator=(const TSmallMount&) = delete;
  bool Ok() const { return FMounted; }
  const std::string& Path() const { return FPath; }

 private:
  std::string FPath;
  bool FMounted = false;
};

}  // namespace FileOpsTree
