#include "platform/system/Logind.h"

#include <unistd.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <mutex>

namespace {

const QString kLogind = QStringLiteral("org.freedesktop.login1");
const QString kLogindPath = QStringLiteral("/org/freedesktop/login1");
const QString kLogindManager = QStringLiteral("org.freedesktop.login1.Manager");

// The session managers that log off by asking the programs first, in the order they are
// tried. The question was put to the user already, so none is asked to confirm again.
struct TSessionManagerService {
  const char* Service;
  const char* Path;
  const char* Interface;
  const char* Method;
  QVariantList (*Arguments)();
};
const TSessionManagerService kSessionManagers[] = {
    // GNOME, and the desktops whose session manager took over its interface (MATE, Cinnamon,
    // Budgie): mode 1 logs off without a confirmation window.
    {"org.gnome.SessionManager", "/org/gnome/SessionManager", "org.gnome.SessionManager", "Logout",
     [] { return QVariantList{QVariant::fromValue(uint(1))}; }},
    // KDE Plasma since 5.25, and before: no confirmation, log off, the default mode.
    {"org.kde.Shutdown", "/Shutdown", "org.kde.Shutdown", "logout", [] { return QVariantList(); }},
    {"org.kde.ksmserver", "/KSMServer", "org.kde.KSMServerInterface", "logout",
     [] { return QVariantList{0, 0, 0}; }},
    // Xfce: no dialog, the programs may save.
    {"org.xfce.SessionManager", "/org/xfce/SessionManager", "org.xfce.Session.Manager", "Logout",
     [] { return QVariantList{false, true}; }},
};

// A polkit agent may show its window while the call waits: the user gets time to type.
constexpr int kInteractiveTimeoutMs = 5 * 60 * 1000;

TBusReply RealCall(const TBusCall& c) {
  QDBusConnection bus = c.Bus == TBus::System ? QDBusConnection::systemBus() : QDBusConnection::sessionBus();
  TBusReply reply;
  if (!bus.isConnected()) {
    reply.Error = bus.lastError().message();
    return reply;
  }
  QDBusMessage message = QDBusMessage::createMethodCall(c.Service, c.Path, c.Interface, c.Method);
  message.setArguments(c.Arguments);
  // A session manager that is not running is never started for this.
  message.setAutoStartService(c.Bus == TBus::System);
  message.setInteractiveAuthorizationAllowed(c.Interactive);
  const QDBusMessage answer = bus.call(message, QDBus::Block, c.Interactive ? kInteractiveTimeoutMs : -1);
  if (answer.type() != QDBusMessage::ReplyMessage) {
    reply.Error = answer.errorMessage();
    return reply;
  }
  reply.Answered = true;
  reply.Values = answer.arguments();
  return reply;
}

std::mutex& Lock() {
  static std::mutex m;
  return m;
}
TBusTransport& Current() {
  static TBusTransport transport;
  return transport;
}

TBusReply Call(TBusCall c) {
  TBusTransport transport;
  {
    std::lock_guard<std::mutex> g(Lock());
    transport = Current();
  }
  return transport ? transport(c) : RealCall(c);
}

TBusCall LogindCall(const QString& method, QVariantList arguments = {}) {
  TBusCall c;
  c.Bus = TBus::System;
  c.Service = kLogind;
  c.Path = kLogindPath;
  c.Interface = kLogindManager;
  c.Method = method;
  c.Arguments = std::move(arguments);
  return c;
}

bool HasOwner(const char* service) {
  TBusCall c;
  c.Bus = TBus::Session;
  c.Service = c.Interface = QStringLiteral("org.freedesktop.DBus");
  c.Path = QStringLiteral("/org/freedesktop/DBus");
  c.Method = QStringLiteral("NameHasOwner");
  c.Arguments = {QString::fromLatin1(service)};
  const TBusReply r = Call(c);
  return r.Answered && !r.Values.isEmpty() && r.Values.first().toBool();
}

const TSessionManagerService* RunningSessionManager() {
  for (const TSessionManagerService& s : kSessionManagers)
    if (HasOwner(s.Service)) return &s;
  return nullptr;
}

// Only where no session manager runs: logind ends the caller's session and every program
// in it at once.
bool EndLogonSession() {
  const TBusReply session = Call(LogindCall(QStringLiteral("GetSessionByPID"), {uint(getpid())}));
  if (!session.Answered || session.Values.isEmpty()) return false;
  const QVariant& value = session.Values.first();
  const QString path =
      value.canConvert<QDBusObjectPath>() ? value.value<QDBusObjectPath>().path() : value.toString();
  if (path.isEmpty()) return false;
  TBusCall c;
  c.Bus = TBus::System;
  c.Service = kLogind;
  c.Path = path;
  c.Interface = QStringLiteral("org.freedesktop.login1.Session");
  c.Method = QStringLiteral("Terminate");
  return Call(c).Answered;
}

bool LogOff() {
  if (const TSessionManagerService* s = RunningSessionManager()) {
    TBusCall c;
    c.Bus = TBus::Session;
    c.Service = QString::fromLatin1(s->Service);
    c.Path = QString::fromLatin1(s->Path);
    c.Interface = QString::fromLatin1(s->Interface);
    c.Method = QString::fromLatin1(s->Method);
    c.Arguments = s->Arguments();
    // A session manager that refuses (a program keeps the session, the user cancelled)
    // has the last word: the session is never ended behind its back.
    return Call(c).Answered;
  }
  return EndLogonSession();
}

bool Reboots(UINT flags) { return flags & EWX_REBOOT; }

}  // namespace

void SetBusTransportForTesting(TBusTransport Transport) {
  std::lock_guard<std::mutex> g(Lock());
  Current() = std::move(Transport);
}

TLogoffWay LogoffWay() { return RunningSessionManager() ? lwSessionManager : lwEndSession; }

TExitPermission ExitPermission(UINT uFlags) {
  if (!Reboots(uFlags) && !(uFlags & (EWX_SHUTDOWN | EWX_POWEROFF))) return epAllowed;
  const TBusReply r = Call(LogindCall(Reboots(uFlags) ? QStringLiteral("CanReboot") : QStringLiteral("CanPowerOff")));
  const QString answer = r.Answered && !r.Values.isEmpty() ? r.Values.first().toString() : QString();
  if (answer == QLatin1String("yes")) return epAllowed;
  if (answer == QLatin1String("challenge")) return epChallenge;
  return epDenied;
}

BOOL EnableShutdownPrivilege() {
  if (ExitPermission(EWX_SHUTDOWN) != epDenied) return TRUE;
  SetLastError(ERROR_ACCESS_DENIED);
  return FALSE;
}

BOOL ExitWindowsEx(UINT uFlags, DWORD) {
  bool done = false;
  if (Reboots(uFlags) || (uFlags & (EWX_SHUTDOWN | EWX_POWEROFF))) {
    const TExitPermission permission = ExitPermission(uFlags);
    if (permission != epDenied) {
      const bool interactive = permission == epChallenge;
      TBusCall c = LogindCall(Reboots(uFlags) ? QStringLiteral("Reboot") : QStringLiteral("PowerOff"), {interactive});
      c.Interactive = interactive;
      done = Call(c).Answered;
    }
  } else {
    done = LogOff();
  }
  if (done) return TRUE;
  SetLastError(ERROR_ACCESS_DENIED);
  return FALSE;
}
