// The floor under a first sort by size or date: the names of one folder are read (untimed),
// then one statx per name for its size and modification time, nothing else. Prints one line
// of JSON with the median of a few passes: {"entries": N, "statx_ms": T}
// Usage: statx_loop FOLDER [--passes N]
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FOLDER [--passes N]\n", argv[0]);
    return 2;
  }
  int passes = 3;
  if (argc >= 4 && std::strcmp(argv[2], "--passes") == 0) passes = std::max(1, std::atoi(argv[3]));
  const int dfd = open(argv[1], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* dir = dfd >= 0 ? fdopendir(dup(dfd)) : nullptr;
  if (!dir) {
    std::perror(argv[1]);
    return 1;
  }
  std::vector<std::string> names;
  while (const dirent* e = readdir(dir))
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.emplace_back(e->d_name);
  closedir(dir);

  std::vector<uint64_t> sizes(names.size());
  std::vector<int64_t> times(names.size());
  std::vector<double> took;
  for (int p = 0; p < passes; ++p) {
    const auto t0 = std::chrono::steady_clock::now();
    for (size_t i = 0; i < names.size(); ++i) {
      struct statx st;
      if (statx(dfd, names[i].c_str(), AT_SYMLINK_NOFOLLOW | AT_STATX_SYNC_AS_STAT, STATX_SIZE | STATX_MTIME, &st) != 0)
        return 1;
      sizes[i] = st.stx_size;
      times[i] = st.stx_mtime.tv_sec;
    }
    took.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  close(dfd);
  std::sort(took.begin(), took.end());
  std::printf("{\"entries\": %zu, \"statx_ms\": %.3f}\n", names.size(), took[took.size() / 2]);
  return 0;
}
