/*
 * Answers the platform's version, user-name, display-context and performance-counter calls from
 * Linux sources. The kernel release comes from uname, or from a test override, and fills the
 * version record. The password database gives the effective user's name. Qt's primary screen fills
 * a heap record that serves as a display context. CLOCK_MONOTONIC serves as the counter. Failures
 * are reported through SetLastError. A context from CreateDCW is read by GetDeviceCaps and freed
 * with DeleteDC; it keeps the values taken when it was made.
 */
#include "platform/system/SysInfo.h"

#include <QGuiApplication>
#include <QScreen>
#include <pwd.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

namespace {

// A function-local static, created on first use; while it is empty, GetVersionExW reports uname's
// release.
std::string& KernelReleaseOverride() {
  static std::string value;
  return value;
}

// The screen a display context describes; contexts are only ever for the display.
struct TDisplayDC {
  int Depth;
  int DpiX;
  int DpiY;
};

}  // namespace

void SetKernelReleaseForTesting(const char* release) { KernelReleaseOverride() = release ? release : ""; }

BOOL GetVersionExW(OSVERSIONINFOEXW* info) {
  // Any other size, or a null record, fails with ERROR_INVALID_PARAMETER.
  if (!info || (info->dwOSVersionInfoSize != 148 && info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOEXW))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::string release = KernelReleaseOverride();
  if (release.empty()) {
    utsname u{};
    if (uname(&u) != 0) {
      SetLastError(Win32ErrorFromErrno(errno));
      return FALSE;
    }
    release = u.release;
  }
  unsigned major = 0, minor = 0, build = 0;
  // Parts that do not parse stay 0: "5.15" gives 5, 15 and 0, and a release that does not start
  // with a number gives 0.0.0.
  std::sscanf(release.c_str(), "%u.%u.%u", &major, &minor, &build);
  const DWORD size = info->dwOSVersionInfoSize;
  info->dwMajorVersion = major;
  info->dwMinorVersion = minor;
  info->dwBuildNumber = build;
  info->dwPlatformId = VER_PLATFORM_WIN32_NT;
  std::memset(info->szCSDVersion, 0, sizeof(info->szCSDVersion));
  // Only a full-size record gets the service-pack, suite and product fields written.
  if (size == sizeof(OSVERSIONINFOEXW)) {
    info->wServicePackMajor = 0;
    info->wServicePackMinor = 0;
    info->wSuiteMask = 0;
    info->wProductType = VER_NT_WORKSTATION;
    info->wReserved = 0;
  }
  return TRUE;
}

BOOL GetUserNameW(LPWSTR buffer, DWORD* size) {
  if (!size) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  long bufSize = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf may report no limit (-1); the buffer then starts at 16384 bytes, and each ERANGE
  // doubles it.
  std::vector<char> buf(bufSize > 0 ? static_cast<size_t>(bufSize) : 16384);
  passwd pw{};
  passwd* result = nullptr;
  int rc;
  while ((rc = getpwuid_r(geteuid(), &pw, buf.data(), buf.size(), &result)) == ERANGE) buf.resize(buf.size() * 2);
  if (rc != 0 || !result) {
    // A zero rc with no result means the user id has no entry.
    SetLastError(rc ? Win32ErrorFromErrno(rc) : ERROR_FILE_NOT_FOUND);
    return FALSE;
  }
  const QString name = QString::fromLocal8Bit(result->pw_name);
  // Counts UTF-16 units plus the terminator: "root" needs 5.
  const DWORD needed = static_cast<DWORD>(name.size()) + 1;
  // A null buffer works as a size query.
  if (!buffer || *size < needed) {
    *size = needed;
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  std::memcpy(buffer, name.utf16(), name.size() * sizeof(WCHAR));
  buffer[name.size()] = 0;
  *size = needed;
  return TRUE;
}

HDC CreateDCW(LPCWSTR driver, LPCWSTR, LPCWSTR, const void*) {
  // Only the "Display" driver, in any case, gives a context; the other arguments are ignored.
  if (!driver || QString::fromUtf16(driver).compare(QStringLiteral("Display"), Qt::CaseInsensitive) != 0) return nullptr;
  // Without a GUI application, for example in a console program, there is no screen to ask.
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return nullptr;
  QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return nullptr;
  auto* dc = new TDisplayDC{screen->depth(), qRound(screen->logicalDotsPerInchX()), qRound(screen->logicalDotsPerInchY())};
  return reinterpret_cast<HDC>(dc);
}

BOOL DeleteDC(HDC dc) {
  if (!dc) return FALSE;
  delete reinterpret_cast<TDisplayDC*>(dc);
  return TRUE;
}

int GetDeviceCaps(HDC dc, int index) {
  if (!dc) return 0;
  const auto* d = reinterpret_cast<const TDisplayDC*>(dc);
  switch (index) {
    case BITSPIXEL: return d->Depth;
    case PLANES: return 1;
    case LOGPIXELSX: return d->DpiX;
    case LOGPIXELSY: return d->DpiY;
    default: return 0;
  }
}

BOOL QueryPerformanceCounter(int64_t* count) {
  if (!count) return FALSE;
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  *count = static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
  return TRUE;
}

BOOL QueryPerformanceFrequency(int64_t* frequency) {
  if (!frequency) return FALSE;
  *frequency = 1000000000;
  return TRUE;
}
