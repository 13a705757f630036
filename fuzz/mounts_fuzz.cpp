// Arbitrary bytes as a mount table (/proc/self/mountinfo). Every entry parsed is
// selected or not; the drives chosen are unique by mount point, absolute, and in the
// drives' order, which is a strict order.
#include <cstdint>
#include <set>

#include "fuzz/FuzzSupport.h"
#include "platform/shell/ShellMounts.h"

using fuzzsupport::Check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 18) return 0;
  const QByteArray text(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  const std::vector<TMountEntry> mounts = ShellMounts::ParseMountInfo(text);
  const std::vector<TMountEntry> drives = ShellMounts::SelectDrives(mounts);
  Check(drives.size() <= mounts.size() + 1);  // "/" is always there
  std::set<QByteArray> seen;
  for (size_t i = 0; i < drives.size(); ++i) {
    Check(drives[i].MountPoint.startsWith('/'));
    Check(seen.insert(drives[i].MountPoint).second);
    Check(ShellMounts::CompareDrives(drives[i].MountPoint, drives[i].MountPoint) == 0);
    if (i > 0) {
      const int c = ShellMounts::CompareDrives(drives[i - 1].MountPoint, drives[i].MountPoint);
      Check(c < 0);
      Check(ShellMounts::CompareDrives(drives[i].MountPoint, drives[i - 1].MountPoint) > 0);
    }
  }
  return 0;
}
