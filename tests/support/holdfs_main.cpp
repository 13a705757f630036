// orv_holdfs MOUNTPOINT: mounts a HoldFs (tests/support/HoldFs.h) on an existing empty folder
// and takes commands on stdin, one a line, for benchmarks and for trying a program by hand on
// a slow or hung folder. Paths are relative to the mount point ("." or "" for the root).
// Requests from every process count here, not only from this one.
//
//   folder P          make folder P (and its parents)
//   file P SIZE       make file P of SIZE bytes (read as zeros)
//   files P N         make N empty files f00000 ... in folder P
//   remove P          remove P with everything in it
//   hold-list P       every listing of folder P blocks until released
//   release-list P
//   hold-stat P       every lookup and getattr of P blocks until released
//   release-stat P
//   release-all
//   wait-held P       wait (up to 10 s) until something is blocked on P
//   list-delay P MS   every listing of folder P takes MS milliseconds longer (0: none)
//   stat-delay P MS   every lookup and getattr of a child of P takes MS milliseconds longer
//   counts P          prints "listings N stats N statsin N"
//   reset-counts
//   quit
//
// The first line out is "mounted ROOT", or "error: WHY" (exit status 1). Every command answers
// "ok", after its output, or "error: WHY". Quitting, the end of the input, SIGTERM, SIGINT
// and SIGHUP unmount and end the program with status 0.
#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <QString>
#include <QStringList>
#include <cstdio>
#include <string>

#include "tests/support/HoldFs.h"

namespace {

void Say(const QString& line) {
  std::fputs((line + u'\n').toLocal8Bit().constData(), stdout);
  std::fflush(stdout);
}

// Splits "PATH NUMBER" at the last blank, so that the path may hold blanks.
bool PathAndNumber(const QString& rest, QString& path, long long& number) {
  const qsizetype blank = rest.lastIndexOf(u' ');
  if (blank < 0) return false;
  bool ok = false;
  number = rest.mid(blank + 1).toLongLong(&ok);
  path = rest.left(blank).trimmed();
  return ok && number >= 0;
}

// Runs one command; false when the program is to end.
bool Run(THoldFs& fs, const QString& line) {
  const QString text = line.trimmed();
  if (text.isEmpty()) return true;
  const qsizetype blank = text.indexOf(u' ');
  const QString command = blank < 0 ? text : text.left(blank);
  const QString rest = blank < 0 ? QString() : text.mid(blank + 1).trimmed();
  QString path;
  long long number = 0;

  if (command == QStringLiteral("quit")) return false;
  if (command == QStringLiteral("folder")) {
    fs.AddFolder(rest);
  } else if (command == QStringLiteral("file") || command == QStringLiteral("files") ||
             command == QStringLiteral("list-delay") || command == QStringLiteral("stat-delay")) {
    if (!PathAndNumber(rest, path, number)) {
      Say(QStringLiteral("error: %1 needs a path and a number").arg(command));
      return true;
    }
    if (command == QStringLiteral("file"))
      fs.AddFile(path, number);
    else if (command == QStringLiteral("files"))
      fs.AddFiles(path, int(number));
    else if (command == QStringLiteral("list-delay"))
      fs.SetListingDelay(path, int(number));
    else
      fs.SetStatDelay(path, int(number));
  } else if (command == QStringLiteral("remove")) {
    fs.Remove(rest);
  } else if (command == QStringLiteral("hold-list")) {
    fs.HoldListing(rest);
  } else if (command == QStringLiteral("release-list")) {
    fs.ReleaseListing(rest);
  } else if (command == QStringLiteral("hold-stat")) {
    fs.HoldStat(rest);
  } else if (command == QStringLiteral("release-stat")) {
    fs.ReleaseStat(rest);
  } else if (command == QStringLiteral("release-all")) {
    fs.ReleaseAll();
  } else if (command == QStringLiteral("wait-held")) {
    if (!fs.WaitUntilHeld(rest)) {
      Say(QStringLiteral("error: nothing is held on %1").arg(rest));
      return true;
    }
  } else if (command == QStringLiteral("counts")) {
    Say(QStringLiteral("listings %1 stats %2 statsin %3")
            .arg(fs.Listings(rest))
            .arg(fs.Stats(rest))
            .arg(fs.StatsIn(rest)));
  } else if (command == QStringLiteral("reset-counts")) {
    fs.ResetCounts();
  } else {
    Say(QStringLiteral("error: unknown command %1").arg(command));
    return true;
  }
  Say(QStringLiteral("ok"));
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 || argv[1][0] == '-') {
    std::fprintf(stderr, "usage: %s MOUNTPOINT  (commands on stdin; see tests/support/holdfs_main.cpp)\n", argv[0]);
    return 2;
  }
  // The signals that end the program arrive through a descriptor, on every thread blocked,
  // so that they end it through the same way out as "quit".
  sigset_t ending;
  sigemptyset(&ending);
  sigaddset(&ending, SIGTERM);
  sigaddset(&ending, SIGINT);
  sigaddset(&ending, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &ending, nullptr);
  signal(SIGPIPE, SIG_IGN);
  const int signalFd = signalfd(-1, &ending, SFD_CLOEXEC);

  THoldFs fs(QString::fromLocal8Bit(argv[1]), THoldFs::TCallers::Any);
  if (!fs.Mounted()) {
    Say(QStringLiteral("error: %1").arg(fs.Why()));
    return 1;
  }
  Say(QStringLiteral("mounted %1").arg(fs.Root()));

  std::string pending;
  for (;;) {
    pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {signalFd, POLLIN, 0}};
    if (poll(fds, signalFd >= 0 ? 2 : 1, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (signalFd >= 0 && fds[1].revents) break;
    if (!fds[0].revents) continue;
    char chunk[4096];
    const ssize_t got = read(STDIN_FILENO, chunk, sizeof chunk);
    if (got < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      break;
    }
    if (got == 0) {
      if (!pending.empty()) Run(fs, QString::fromLocal8Bit(pending));
      break;
    }
    pending.append(chunk, size_t(got));
    bool more = true;
    for (size_t end; more && (end = pending.find('\n')) != std::string::npos;) {
      const std::string line = pending.substr(0, end);
      pending.erase(0, end + 1);
      more = Run(fs, QString::fromLocal8Bit(line));
    }
    if (!more) break;
  }
  return 0;
}
