/*
 * Classifies the running system once during static initialization into global flags and an index
 * into the name table, and offers helpers for screen colour depth, raw version fields and the user
 * name. InitializePlatformVersion reads fields through PlatformVersionField, passes them to the
 * side-effect-free ClassifyPlatformVersion, and copies the result into the globals.
 */
#include "foundation/ORVSysIn.h"

#include <vector>

#include "platform/system/SysInfo.h"

int PlatformVersionIndex = -1;
bool PlatformIsWin7 = false;
bool PlatformIsWin8 = false;
bool PlatformIsWin81 = false;
bool PlatformIsWin10 = false;
bool PlatformAtLeastWin7 = false;
bool PlatformAtLeastWin8 = false;
bool PlatformAtLeastWin10 = false;

// From index 9 on, each workstation entry is followed by its server counterpart, so a server of
// the same version gets the workstation index plus one.
const std::array<const char*, 18> PlatformVersionNames = {
    "Windows 95",          "Windows 98",         "Windows ME",           "Windows NT",
    "Windows 2000",        "Windows XP",         "Windows 2003 Server",  "Windows Vista",
    "Windows 2008 Server", "Windows 7",          "Windows 2008R2 Server", "Windows 8",
    "Windows 2012 Server", "Windows 8.1",        "Windows Server 2012 R2", "Windows 10",
    "Windows Server 2016", "Windows Server 2019"};

TPlatformVersionClass ClassifyPlatformVersion(uint32_t Major, uint32_t Minor, uint32_t Build, int ProductType) {
  TPlatformVersionClass c;
  const bool workstation = ProductType == 1;
  if (Major == 6 && Minor == 1) {
    c.IsWin7 = true;
    c.Index = workstation ? 9 : 10;
  } else if (Major == 6 && Minor == 2) {
    c.IsWin8 = true;
    c.Index = workstation ? 11 : 12;
  } else if (Major == 6 && Minor == 3) {
    c.IsWin81 = true;
    c.Index = workstation ? 13 : 14;
  } else if (Major >= 10 && Major <= 100 && Minor <= 100) {
    c.IsWin10 = true;
    // For example, a 10.0 workstation gives 15, a server with build 15000 gives 16, and a server
    // with build 20000 gives 17.
    c.Index = workstation ? 15 : (Build < 17763 ? 16 : 17);
  }
  // Anything else is outside the table: the index stays unset and the system runs on.
  c.AtLeastWin7 = (Major == 6 && Minor >= 1) || Major >= 7;
  // For example, 6.1 sets AtLeastWin7 but not AtLeastWin8, while 6.0 or 5.x leaves all three false
  // and the index at -1.
  c.AtLeastWin8 = (Major == 6 && Minor >= 2) || Major >= 7;
  c.AtLeastWin10 = Major >= 10;
  return c;
}

void InitializePlatformVersion() {
  // Selector 3 is the build number and 7 the product type. If GetVersionExW fails, every field is
  // 0, which classifies as index -1 with all flags false.
  const auto c = ClassifyPlatformVersion(static_cast<uint32_t>(PlatformVersionField(0)),
                                         static_cast<uint32_t>(PlatformVersionField(1)),
                                         static_cast<uint32_t>(PlatformVersionField(3)), PlatformVersionField(7));
  PlatformVersionIndex = c.Index;
  PlatformIsWin7 = c.IsWin7;
  PlatformIsWin8 = c.IsWin8;
  PlatformIsWin81 = c.IsWin81;
  PlatformIsWin10 = c.IsWin10;
  PlatformAtLeastWin7 = c.AtLeastWin7;
  PlatformAtLeastWin8 = c.AtLeastWin8;
  PlatformAtLeastWin10 = c.AtLeastWin10;
}

namespace {
// The classification is made once, before any component exists.
const bool platformVersionClassified = (InitializePlatformVersion(), true);
}  // namespace

uint8_t ScreenColorDepth() {
  static const WCHAR display[] = u"Display";
  HDC dc = CreateDCW(display, nullptr, nullptr, nullptr);
  // The depth is planes times bits per pixel: one plane of 32 bits gives 32.
  const int depth = GetDeviceCaps(dc, PLANES) * GetDeviceCaps(dc, BITSPIXEL);
  if (dc) DeleteDC(dc);
  return static_cast<uint8_t>(depth);
}

int32_t PlatformVersionField(uint8_t Selector) {
  OSVERSIONINFOEXW info{};
  info.dwOSVersionInfoSize = sizeof(info);
  // The structure size must be set before the call. Selectors above 7 return 0 without querying
  // the system.
  if (Selector > 7 || !GetVersionExW(&info)) return 0;
  switch (Selector) {
    case 0: return static_cast<int32_t>(info.dwMajorVersion);
    case 1: return static_cast<int32_t>(info.dwMinorVersion);
    case 2: return static_cast<int32_t>(info.dwPlatformId);
    case 3: return static_cast<int32_t>(info.dwBuildNumber);
    case 4: return info.wServicePackMajor;
    case 5: return info.wServicePackMinor;
    case 6: return info.wSuiteMask;
    default: return info.wProductType;
  }
}

QString CurrentUserName() {
  std::vector<WCHAR> buffer(64);
  DWORD size = static_cast<DWORD>(buffer.size());
  BOOL ok = GetUserNameW(buffer.data(), &size);
  // On ERROR_INSUFFICIENT_BUFFER, the first call has stored the required length in size, so one
  // resize and one retry follow.
  if (!ok && GetLastError() == ERROR_INSUFFICIENT_BUFFER) {
    buffer.resize(size);
    ok = GetUserNameW(buffer.data(), &size);
  }
  if (!ok) return QStringLiteral("(Unknown)");
  // After a successful call, size includes the terminating null, hence the minus one.
  return QString::fromUtf16(buffer.data(), static_cast<qsizetype>(size) - 1);
}
