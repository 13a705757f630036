// Ending the logon session: log off, power off and reboot through systemd-logind, behind a
// seam that tests replace so that no test ever ends anything.
#pragma once

#include <functional>

#include "platform/system/Types.h"

constexpr UINT EWX_LOGOFF = 0x0;
constexpr UINT EWX_SHUTDOWN = 0x1;
constexpr UINT EWX_REBOOT = 0x2;
constexpr UINT EWX_FORCE = 0x4;
constexpr UINT EWX_POWEROFF = 0x8;

// What the session manager is asked. CanShutdown stands for holding the shutdown
// privilege: logind answers whether this user may power off ("yes" or "challenge").
struct TSessionManager {
  std::function<bool()> CanShutdown;
  // Flags as ExitWindowsEx takes them; true when the request was accepted.
  std::function<bool(UINT Flags)> Exit;
};

// Replaces the session manager (tests); an empty one restores logind.
void SetSessionManagerForTesting(TSessionManager Manager);

// Whether the shutdown privilege can be had; FALSE with ERROR_ACCESS_DENIED otherwise.
BOOL EnableShutdownPrivilege();
// Log off (EWX_LOGOFF), power off (EWX_SHUTDOWN, EWX_POWEROFF) or reboot (EWX_REBOOT).
BOOL ExitWindowsEx(UINT uFlags, DWORD dwReason);
