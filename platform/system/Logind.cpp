#include "platform/system/Logind.h"

#include <unistd.h>

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <mutex>

namespace {

const QString kService = QStringLiteral("org.freedesktop.login1");
const QString kPath = QStringLiteral("/org/freedesktop/login1");
const QString kManager = QStringLiteral("org.freedesktop.login1.Manager");

bool LogindCanShutdown() {
  QDBusInterface manager(kService, kPath, kManager, QDBusConnection::systemBus());
  if (!manager.isValid()) return false;
  const QDBusReply<QString> reply = manager.call(QStringLiteral("CanPowerOff"));
  return reply.isValid() && (reply.value() == QLatin1String("yes") || reply.value() == QLatin1String("challenge"));
}

bool LogindExit(UINT flags) {
  QDBusInterface manager(kService, kPath, kManager, QDBusConnection::systemBus());
  if (!manager.isValid()) return false;
  if (flags & EWX_REBOOT) return manager.call(QStringLiteral("Reboot"), false).type() != QDBusMessage::ErrorMessage;
  if (flags & (EWX_SHUTDOWN | EWX_POWEROFF))
    return manager.call(QStringLiteral("PowerOff"), false).type() != QDBusMessage::ErrorMessage;
  const QDBusReply<QDBusObjectPath> session =
      manager.call(QStringLiteral("GetSessionByPID"), static_cast<uint>(getpid()));
  if (!session.isValid()) return false;
  QDBusInterface s(kService, session.value().path(), QStringLiteral("org.freedesktop.login1.Session"),
                   QDBusConnection::systemBus());
  return s.isValid() && s.call(QStringLiteral("Terminate")).type() != QDBusMessage::ErrorMessage;
}

std::mutex& Lock() {
  static std::mutex m;
  return m;
}
TSessionManager& Current() {
  static TSessionManager manager;
  return manager;
}

TSessionManager Manager() {
  std::lock_guard<std::mutex> g(Lock());
  TSessionManager m = Current();
  if (!m.CanShutdown) m.CanShutdown = LogindCanShutdown;
  if (!m.Exit) m.Exit = LogindExit;
  return m;
}

}  // namespace

void SetSessionManagerForTesting(TSessionManager NewManager) {
  std::lock_guard<std::mutex> g(Lock());
  Current() = std::move(NewManager);
}

BOOL EnableShutdownPrivilege() {
  if (Manager().CanShutdown()) return TRUE;
  SetLastError(ERROR_ACCESS_DENIED);
  return FALSE;
}

BOOL ExitWindowsEx(UINT uFlags, DWORD) {
  if (Manager().Exit(uFlags)) return TRUE;
  SetLastError(ERROR_ACCESS_DENIED);
  return FALSE;
}
