/*
 * Resolves the home, the XDG base directories and the user directories from the environment, the
 * password database and user-dirs.dirs, reading them again on every call. BaseDir and UserDir fall
 * back to paths under Home. UserDir reads the file through ReadSmallFile and passes its text to
 * ParseUserDirs. Paths taken from the environment or the file lose their trailing slashes.
 */
#include "platform/system/XdgDirs.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>

#include <fcntl.h>
#include <cstdlib>
#include <vector>

namespace Xdg {

namespace {

// A lone "/" stays: "///" gives "/", and "/home/u//" gives "/home/u".
QByteArray StripSlashes(QByteArray path) {
  while (path.size() > 1 && path.endsWith('/')) path.chop(1);
  return path;
}

QByteArray BaseDir(const char* var, const char* fallback) {
  const char* v = std::getenv(var);
  // An unset, empty or relative value falls back to the home.
  if (v && v[0] == '/') return StripSlashes(v);
  return Home() + '/' + fallback;
}

}  // namespace

QByteArray Home() {
  const char* h = std::getenv("HOME");
  if (h && h[0] == '/') return StripSlashes(h);
  // A fixed 16384-byte buffer with no retry; any failure gives "/".
  std::vector<char> buf(16384);
  passwd pw{};
  passwd* res = nullptr;
  if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &res) == 0 && res && res->pw_dir && res->pw_dir[0] == '/')
    return StripSlashes(res->pw_dir);
  return "/";
}

QByteArray ReadSmallFile(const QByteArray& path, qsizetype limit) {
  QByteArray data;
  const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return data;
  char buf[8192];
  // EINTR retries the read. The loop can pass the limit by up to one buffer, and the excess is cut
  // afterwards: with a limit of 10000, two reads give 16384 bytes, which are cut to 10000.
  while (data.size() < limit) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    data.append(buf, qsizetype(n));
  }
  ::close(fd);
  if (data.size() > limit) data.truncate(limit);
  return data;
}

QByteArray ConfigHome() { return BaseDir("XDG_CONFIG_HOME", ".config"); }
QByteArray DataHome() { return BaseDir("XDG_DATA_HOME", ".local/share"); }
QByteArray CacheHome() { return BaseDir("XDG_CACHE_HOME", ".cache"); }

QByteArray ParseUserDirs(const QByteArray& text, const QByteArray& home, const char* key) {
  const QByteArray want = QByteArray("XDG_") + key + "_DIR";
  QByteArray result;
  for (const QByteArray& rawLine : text.split('\n')) {
    const QByteArray line = rawLine.trimmed();
    if (line.isEmpty() || line.startsWith('#')) continue;
    const qsizetype eq = line.indexOf('=');
    // Skips lines with no '=' or with '=' first; the key is trimmed, so "XDG_DESKTOP_DIR = ..."
    // matches too.
    if (eq <= 0 || line.left(eq).trimmed() != want) continue;
    QByteArray value = line.mid(eq + 1).trimmed();
    if (value.startsWith('"')) {
      // The file is written as shell assignments: a quoted value with backslash escapes.
      QByteArray unq;
      bool closed = false;
      for (qsizetype i = 1; i < value.size(); ++i) {
        const char c = value[i];
        // A backslash takes the next character literally; a backslash at the very end is kept as
        // it is.
        if (c == '\\' && i + 1 < value.size()) {
          unq.append(value[++i]);
        } else if (c == '"') {
          closed = true;
          break;
        } else {
          unq.append(c);
        }
      }
      // An unclosed quote drops the line, so any earlier result stays.
      if (!closed) continue;
      value = unq;
    }
    if (value == "$HOME" || value == "$HOME/") {
      result = home;
    } else if (value.startsWith("$HOME/")) {
      // mid(5) keeps the slash: "$HOME/Music" with home "/home/u" gives "/home/u/Music". A value
      // of any other form leaves the earlier result in place.
      result = StripSlashes(home + value.mid(5));
    } else if (value.startsWith('/')) {
      result = StripSlashes(value);
    }
    // A later assignment of the same key wins, as in the shell.
  }
  return result;
}

QByteArray UserDir(const char* key, const char* fallback) {
  const QByteArray home = Home();
  const QByteArray dir = ParseUserDirs(ReadSmallFile(ConfigHome() + "/user-dirs.dirs"), home, key);
  if (!dir.isEmpty()) return dir;
  // A home of "/" would otherwise give "//Desktop".
  return home == "/" ? QByteArray("/") + fallback : home + '/' + fallback;
}

}  // namespace Xdg
