// What the file-reading fuzz targets share: a sandbox that HOME and the XDG base
// directories point into (never the real home), removed at exit, and writing a file.
#pragma once

#include <fcntl.h>
#include <ftw.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

namespace fuzzsupport {

inline std::string& Sandbox() {
  static std::string dir;
  return dir;
}

inline void RemoveSandbox() {
  if (Sandbox().empty()) return;
  nftw(
      Sandbox().c_str(), [](const char* path, const struct stat*, int, FTW*) { return std::remove(path), 0; }, 16,
      FTW_DEPTH | FTW_PHYS);
}

// Makes the sandbox and points the environment at it; returns its path.
inline std::string MakeSandbox(const char* name) {
  std::string tmpl = std::string("/tmp/orv-") + name + "-XXXXXX";
  if (!mkdtemp(tmpl.data())) abort();
  Sandbox() = tmpl;
  atexit(RemoveSandbox);
  setenv("HOME", tmpl.c_str(), 1);
  setenv("XDG_CONFIG_HOME", (tmpl + "/config").c_str(), 1);
  setenv("XDG_DATA_HOME", (tmpl + "/data").c_str(), 1);
  setenv("XDG_CACHE_HOME", (tmpl + "/cache").c_str(), 1);
  setenv("XDG_CONFIG_DIRS", (tmpl + "/etc-xdg").c_str(), 1);
  setenv("XDG_DATA_DIRS", (tmpl + "/share").c_str(), 1);
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  for (const char* d : {"/config", "/data", "/cache", "/etc-xdg", "/share"}) mkdir((tmpl + d).c_str(), 0700);
  return tmpl;
}

inline void WriteAll(const std::string& path, const uint8_t* data, size_t size) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) abort();
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n <= 0) abort();
    data += n;
    size -= static_cast<size_t>(n);
  }
  close(fd);
}

inline void Check(bool ok) {
  if (!ok) abort();
}

}  // namespace fuzzsupport
