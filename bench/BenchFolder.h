// The scratch folder a benchmark fills with entries: made under /tmp, never in HOME, and
// removed with everything in it when the benchmark ends.
#pragma once

#include <dirent.h>
#include <ftw.h>
#include <stdlib.h>

#include <cstdio>
#include <string>
#include <string_view>

class TBenchFolder {
 public:
  explicit TBenchFolder(const char* prefix) {
    std::string tmpl = std::string("/tmp/") + prefix + "-XXXXXX";
    if (mkdtemp(tmpl.data())) FPath = tmpl;
  }
  ~TBenchFolder() {
    if (FPath.empty()) return;
    nftw(
        FPath.c_str(), [](const char* path, const struct stat*, int, FTW*) { return std::remove(path); }, 16,
        FTW_DEPTH | FTW_PHYS);
  }
  TBenchFolder(const TBenchFolder&) = delete;
  TBenchFolder& operator=(const TBenchFolder&) = delete;
  bool Ok() const { return !FPath.empty(); }
  const std::string& Path() const { return FPath; }

 private:
  std::string FPath;
};

// The entries of a folder, "." and ".." left out; -1 when it cannot be read.
inline int CountEntries(const std::string& path) {
  DIR* d = opendir(path.c_str());
  if (!d) return -1;
  int n = 0;
  while (const dirent* e = readdir(d))
    if (std::string_view(e->d_name) != "." && std::string_view(e->d_name) != "..") ++n;
  closedir(d);
  return n;
}
