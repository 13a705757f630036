#include "platform/system/SingleInstance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QThread>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

bool EnsureRuntimeDir() {
  const char* current = getenv("XDG_RUNTIME_DIR");
  if (current && current[0] == '/') return true;
  const char* tmp = getenv("TMPDIR");
  std::string dir = (tmp && tmp[0] == '/') ? tmp : "/tmp";
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  dir += "/runtime-" + std::to_string(getuid());
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return false;
  // A folder in a shared place is taken only when it is ours and closed to others, as the
  // runtime directory's rules demand.
  struct stat st {};
  if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid()) return false;
  if ((st.st_mode & 0777) != 0700 && chmod(dir.c_str(), 0700) != 0) return false;
  return setenv("XDG_RUNTIME_DIR", dir.c_str(), 1) == 0;
}

namespace {

// Before main: Qt and the single-instance channel both ask for the runtime directory, and
// Qt warns where the session has none (a plain su, a container, a CI job).
[[maybe_unused]] const bool kRuntimeDirReady = EnsureRuntimeDir();

constexpr char kMagic[4] = {'O', 'R', 'V', '1'};

// Keeps the name usable as one file name whatever the program is called.
QString SafeName(const QString& Name) {
  QString s;
  for (QChar c : Name) s += (c == QLatin1Char('/') || c.unicode() < 0x20) ? QLatin1Char('_') : c;
  return s.isEmpty() ? QStringLiteral("_") : s;
}

void PutU32(char* p, uint32_t v) { std::memcpy(p, &v, 4); }
uint32_t GetU32(const char* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// Whether some process still holds the instance lock (a shared lock would be refused).
bool LockHeld(const QString& lockPath) {
  const int fd = ::open(QFile::encodeName(lockPath).constData(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool held = flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  ::close(fd);
  return held;
}

}  // namespace

QString TSingleInstance::Directory() {
  const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
  if (!runtime.isEmpty() && runtime.startsWith('/')) return QFile::decodeName(runtime) + QStringLiteral("/orv-instance");
  return QStringLiteral("/tmp/orv-instance-%1").arg(getuid());
}

TSingleInstance::TSingleInstance(const QString& Name) {
  const QString dir = Directory();
  const QByteArray dirBytes = QFile::encodeName(dir);
  if (mkdir(dirBytes.constData(), 0700) != 0 && errno != EEXIST) return;
  // A shared /tmp directory must be ours alone, or another user could plant the socket.
  struct stat st {};
  if (lstat(dirBytes.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid()) return;

  FLockPath = dir + QLatin1Char('/') + SafeName(Name) + QStringLiteral(".lock");
  FSocketPath = dir + QLatin1Char('/') + SafeName(Name) + QStringLiteral(".sock");
  FLockFd = ::open(QFile::encodeName(FLockPath).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (FLockFd < 0) return;
  if (flock(FLockFd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) {
      FPrevRunning = true;
      char buf[16] = {};
      if (pread(FLockFd, buf, sizeof buf, 0) == static_cast<ssize_t>(sizeof buf))
        for (int i = 0; i < 4; ++i) FPrevValues[static_cast<size_t>(i)] = GetU32(buf + 4 * i);
    }
    ::close(FLockFd);
    FLockFd = -1;
    return;
  }
  // We hold the lock: any socket left behind belongs to an instance that is gone.
  if (ftruncate(FLockFd, 0) != 0) {
    // The values are informative only; an instance that cannot clear them still serves.
  }
  QLocalServer::removeServer(FSocketPath);
  FServer = std::make_unique<QLocalServer>();
  FServer->setSocketOptions(QLocalServer::UserAccessOption);
  if (FServer->listen(FSocketPath)) {
    FListening = true;
    QObject::connect(FServer.get(), &QLocalServer::newConnection, FServer.get(), [this] { Serve(); });
  } else {
    FServer.reset();
  }
}

TSingleInstance::~TSingleInstance() {
  if (FServer) {
    FServer->close();
    FServer.reset();
  }
  if (FLockFd >= 0) {
    // Unlink while still holding the lock, so a newcomer never finds our dead socket.
    QFile::remove(FSocketPath);
    ::close(FLockFd);
  }
}

void TSingleInstance::Publish(const std::array<uint32_t, 4>& Values) {
  if (FLockFd < 0) return;
  char buf[16];
  for (int i = 0; i < 4; ++i) PutU32(buf + 4 * i, Values[static_cast<size_t>(i)]);
  if (pwrite(FLockFd, buf, sizeof buf, 0) != static_cast<ssize_t>(sizeof buf)) {
    // Informative only, as above.
  }
}

void TSingleInstance::Serve() {
  while (QLocalSocket* peer = FServer->nextPendingConnection()) {
    QObject::connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
    QPointer<QLocalSocket> guard(peer);
    auto buffer = std::make_shared<QByteArray>();
    QObject::connect(peer, &QLocalSocket::readyRead, peer, [this, guard, buffer] {
      if (!guard) return;
      *buffer += guard->readAll();
      if (buffer->size() < 8) return;
      const uint32_t size = GetU32(buffer->constData() + 4);
      if (std::memcmp(buffer->constData(), kMagic, 4) != 0 || size > MaxDataSize) {
        guard->abort();
        return;
      }
      if (static_cast<uint64_t>(buffer->size()) < 8u + size) return;
      QByteArray data = buffer->mid(8, size);
      buffer->clear();
      COPYDATASTRUCT cds{0, size, data.data()};
      const LRESULT result =
          FReceiver ? SendMessageW(FReceiver, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds)) : 0;
      // The receiver may have run the event loop and the peer may be gone by now.
      if (!guard) return;
      const int64_t r = result;
      guard->write(reinterpret_cast<const char*>(&r), sizeof r);
      guard->flush();
      guard->disconnectFromServer();
    });
  }
}

bool TSingleInstance::SendData(const void* Data, uint32_t Size, LRESULT* Result, int TimeoutMs) const {
  if (Size > MaxDataSize || (Size > 0 && !Data) || FSocketPath.isEmpty()) return false;
  QElapsedTimer clock;
  clock.start();
  auto remaining = [&] { return static_cast<int>(std::max<qint64>(0, TimeoutMs - clock.elapsed())); };
  QLocalSocket socket;
  // The first instance takes its lock a moment before it listens: keep trying briefly.
  for (;;) {
    socket.connectToServer(FSocketPath);
    if (socket.waitForConnected(remaining())) break;
    if (remaining() == 0 || !LockHeld(FLockPath)) return false;
    QThread::msleep(20);
  }
  QByteArray packet(8, Qt::Uninitialized);
  std::memcpy(packet.data(), kMagic, 4);
  PutU32(packet.data() + 4, Size);
  if (Size > 0) packet.append(static_cast<const char*>(Data), static_cast<qsizetype>(Size));
  socket.write(packet);
  while (socket.bytesToWrite() > 0)
    if (!socket.waitForBytesWritten(remaining())) return false;
  QByteArray answer;
  while (answer.size() < 8) {
    if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(remaining())) return false;
    answer += socket.read(8 - answer.size());
  }
  if (Result) {
    int64_t r;
    std::memcpy(&r, answer.constData(), sizeof r);
    *Result = static_cast<LRESULT>(r);
  }
  return true;
}
