// Ending the logon session: log off through the desktop's session manager, which asks the
// running programs first, and power off or reboot through systemd-logind. Every request
// goes out as a method call on the session or the system bus through one seam, which tests
// replace so that no test ever ends anything.
#pragma once

#include <QString>
#include <QVariantList>
#include <functional>

#include "platform/system/Types.h"

constexpr UINT EWX_LOGOFF = 0x0;
constexpr UINT EWX_SHUTDOWN = 0x1;
constexpr UINT EWX_REBOOT = 0x2;
constexpr UINT EWX_FORCE = 0x4;
constexpr UINT EWX_POWEROFF = 0x8;

// One method call on a bus, and its answer.
enum class TBus { Session, System };
struct TBusCall {
  TBus Bus = TBus::Session;
  QString Service, Path, Interface, Method;
  QVariantList Arguments;
  // Whether the system may ask the user to authenticate before it answers (polkit).
  bool Interactive = false;
};
struct TBusReply {
  bool Answered = false;  // false: nobody answered, or the answer was an error
  QVariantList Values;
  QString Error;
};
using TBusTransport = std::function<TBusReply(const TBusCall& Call)>;

// Replaces the buses (tests); an empty transport restores the real ones.
void SetBusTransportForTesting(TBusTransport Transport);

// How logging off would end the session: through the desktop's session manager (GNOME,
// KDE or Xfce), which asks the programs to close and lets them save; or, where none is
// running, by ending the logon session at once through logind, which gives them no chance.
enum TLogoffWay { lwSessionManager, lwEndSession };
TLogoffWay LogoffWay();

// What logind answers for powering off (EWX_SHUTDOWN, EWX_POWEROFF) or rebooting
// (EWX_REBOOT): allowed, allowed after the user authenticates, or not allowed. Logging off
// is always allowed.
enum TExitPermission { epDenied, epAllowed, epChallenge };
TExitPermission ExitPermission(UINT uFlags);

// Whether the shutdown privilege can be had (powering off allowed, also after a
// challenge); FALSE with ERROR_ACCESS_DENIED otherwise.
BOOL EnableShutdownPrivilege();
// Log off (EWX_LOGOFF), power off (EWX_SHUTDOWN, EWX_POWEROFF) or reboot (EWX_REBOOT). A
// power off or reboot that logind answers with "challenge" is sent so that the user can
// authenticate. FALSE with ERROR_ACCESS_DENIED when it is not allowed or was refused.
BOOL ExitWindowsEx(UINT uFlags, DWORD dwReason);
