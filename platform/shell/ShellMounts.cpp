#include "platform/shell/ShellMounts.h"

#include <QList>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <array>
#include <cstdlib>
#include <string_view>

#include "platform/system/XdgDirs.h"

namespace ShellMounts {

namespace {

// mountinfo escapes space, tab, newline and backslash as three octal digits.
QByteArray Unescape(const QByteArray& field) {
  QByteArray out;
  out.reserve(field.size());
  for (qsizetype i = 0; i < field.size(); ++i) {
    const char c = field[i];
    if (c == '\\' && i + 3 < field.size()) {
      const char a = field[i + 1], b = field[i + 2], d = field[i + 3];
      if (a >= '0' && a <= '3' && b >= '0' && b <= '7' && d >= '0' && d <= '7') {
        out.append(char(((a - '0') << 6) | ((b - '0') << 3) | (d - '0')));
        i += 3;
        continue;
      }
    }
    out.append(c);
  }
  return out;
}

bool StartsWithDir(std::string_view path, std::string_view dir) {
  return path == dir || (path.size() > dir.size() && path.substr(0, dir.size()) == dir && path[dir.size()] == '/');
}

std::string_view View(const QByteArray& b) { return std::string_view(b.constData(), size_t(b.size())); }

size_t Depth(std::string_view path) { return size_t(std::count(path.begin(), path.end(), '/')); }

// File systems that describe the kernel or the session rather than hold the user's files.
bool IsPseudoFs(std::string_view t) {
  static constexpr std::array<std::string_view, 26> kPseudo{
      "proc",       "sysfs",     "devtmpfs", "devpts",     "cgroup",   "cgroup2",   "securityfs",
      "pstore",     "bpf",       "debugfs",  "tracefs",    "configfs", "fusectl",   "mqueue",
      "hugetlbfs",  "binfmt_misc", "autofs", "rpc_pipefs", "nsfs",     "efivarfs",  "selinuxfs",
      "squashfs",   "overlay",   "ramfs",    "fuse.gvfsd-fuse", "fuse.portal"};
  return std::find(kPseudo.begin(), kPseudo.end(), t) != kPseudo.end();
}

bool IsNetworkFs(std::string_view t) {
  static constexpr std::array<std::string_view, 11> kNet{"nfs",  "nfs4",     "cifs",       "smb3",
                                                         "smbfs", "fuse.sshfs", "sshfs",   "9p",
                                                         "ceph", "glusterfs", "fuse.rclone"};
  return std::find(kNet.begin(), kNet.end(), t) != kNet.end();
}

// Trees that belong to the system; a device mounted inside them is not the user's drive.
bool InSystemTree(std::string_view mp) {
  if (StartsWithDir(mp, "/run/media")) return false;
  static constexpr std::array<std::string_view, 11> kSystem{"/proc", "/sys", "/dev",  "/run", "/boot", "/efi",
                                                            "/snap", "/var", "/usr", "/etc", "/tmp"};
  return std::any_of(kSystem.begin(), kSystem.end(), [&](std::string_view d) { return StartsWithDir(mp, d); });
}

// Mount points where the desktop mounts media and users mount by hand: /media/X,
// /media/USER/X, /run/media/USER/X, /mnt/X.
bool IsUserMountPoint(std::string_view mp) {
  if (StartsWithDir(mp, "/run/media")) return Depth(mp) == 4;
  if (StartsWithDir(mp, "/media")) return Depth(mp) == 2 || Depth(mp) == 3;
  if (StartsWithDir(mp, "/mnt")) return Depth(mp) == 2;
  return false;
}

int Group(std::string_view mp) {
  if (mp == "/") return 0;
  if (StartsWithDir(mp, "/home")) return 1;
  if (StartsWithDir(mp, "/media")) return 2;
  if (StartsWithDir(mp, "/run/media")) return 3;
  if (StartsWithDir(mp, "/mnt")) return 4;
  return 5;
}

bool WorthShowing(const TMountEntry& m) {
  const std::string_view mp = View(m.MountPoint);
  const std::string_view type = View(m.FsType);
  if (mp == "/") return true;  // whatever it is (overlay, virtiofs), it holds the system
  if (mp.empty() || mp[0] != '/' || InSystemTree(mp)) return false;
  if (IsNetworkFs(type)) return true;
  if (IsPseudoFs(type)) return false;
  if (m.Source.startsWith("/dev/") && m.Major != 0) return true;
  // Memory-backed and other device-less file systems count only where someone mounted
  // them on purpose.
  return IsUserMountPoint(mp);
}

}  // namespace

std::vector<TMountEntry> ParseMountInfo(const QByteArray& text) {
  std::vector<TMountEntry> out;
  for (const QByteArray& line : text.split('\n')) {
    const QList<QByteArray> f = line.split(' ');
    if (f.size() < 10) continue;
    qsizetype sep = -1;
    for (qsizetype i = 6; i < f.size(); ++i)
      if (f[i] == "-") {
        sep = i;
        break;
      }
    if (sep < 0 || sep + 2 >= f.size()) continue;
    TMountEntry m;
    const QList<QByteArray> dev = f[2].split(':');
    if (dev.size() == 2) {
      m.Major = dev[0].toUInt();
      m.Minor = dev[1].toUInt();
    }
    m.Root = Unescape(f[3]);
    m.MountPoint = Unescape(f[4]);
    m.FsType = Unescape(f[sep + 1]);
    m.Source = Unescape(f[sep + 2]);
    out.push_back(std::move(m));
  }
  return out;
}

std::vector<TMountEntry> SelectDrives(const std::vector<TMountEntry>& mounts) {
  // A later mount on the same point hides the earlier one: the last entry wins.
  std::vector<TMountEntry> drives;
  for (const TMountEntry& m : mounts) {
    auto same = std::find_if(drives.begin(), drives.end(),
                             [&](const TMountEntry& d) { return d.MountPoint == m.MountPoint; });
    if (same != drives.end()) drives.erase(same);
    drives.push_back(m);
  }
  std::erase_if(drives, [](const TMountEntry& m) { return !WorthShowing(m); });
  if (std::none_of(drives.begin(), drives.end(), [](const TMountEntry& m) { return m.MountPoint == "/"; })) {
    TMountEntry root;
    root.MountPoint = "/";
    root.Root = "/";
    drives.push_back(root);
  }
  std::sort(drives.begin(), drives.end(),
            [](const TMountEntry& a, const TMountEntry& b) { return CompareDrives(a.MountPoint, b.MountPoint) < 0; });
  return drives;
}

std::vector<TMountEntry> CurrentDrives() {
  std::vector<TMountEntry> drives = SelectDrives(ParseMountInfo(Xdg::ReadSmallFile("/proc/self/mountinfo")));
  std::erase_if(drives, [](const TMountEntry& m) {
    struct stat st{};
    return m.MountPoint != "/" && (::stat(m.MountPoint.constData(), &st) != 0 || !S_ISDIR(st.st_mode));
  });
  return drives;
}

int CompareDrives(const QByteArray& a, const QByteArray& b) {
  const int ga = Group(View(a)), gb = Group(View(b));
  if (ga != gb) return ga < gb ? -1 : 1;
  const int c = View(a).compare(View(b));
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

bool FindMount(const QByteArray& mountPoint, TMountEntry& entry) {
  const std::vector<TMountEntry> all = ParseMountInfo(Xdg::ReadSmallFile("/proc/self/mountinfo"));
  for (auto it = all.rbegin(); it != all.rend(); ++it)
    if (it->MountPoint == mountPoint) {
      entry = *it;
      return true;
    }
  return false;
}

bool IsRemovableDevice(unsigned major, unsigned minor) {
  if (major == 0) return false;
  const QByteArray link = "/sys/dev/block/" + QByteArray::number(major) + ':' + QByteArray::number(minor);
  char* real = ::realpath(link.constData(), nullptr);
  if (!real) return false;
  QByteArray dev(real);
  std::free(real);
  // A partition keeps the flag on its disk, one directory up.
  struct stat st{};
  if (::stat((dev + "/partition").constData(), &st) == 0) dev = dev.left(dev.lastIndexOf('/'));
  if (dev.contains("/usb")) return true;
  return Xdg::ReadSmallFile(dev + "/removable", 16).trimmed() == "1";
}

bool MayHang(const QByteArray& path) {
  struct TTable {
    std::mutex Mutex;
    std::vector<TMountEntry> Mounts;
    std::vector<char> Hangs;  // per mount
    std::chrono::steady_clock::time_point Read;
    bool Valid = false;
    int Fd = -2;  // the mount table, kept open to learn of every mount at once (-1: cannot)
  };
  static TTable* table = new TTable;  // used from workers too; never destroyed
  std::lock_guard lock(table->Mutex);
  const auto now = std::chrono::steady_clock::now();
  if (table->Fd == -2) table->Fd = open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
  // The kernel marks the open table when something is mounted or unmounted: a share
  // mounted a moment ago is known as one before anything on it is looked at. (Reading the
  // table never waits on a file system.)
  bool changed = !table->Valid;
  if (table->Fd >= 0) {
    pollfd p{table->Fd, POLLPRI, 0};
    if (poll(&p, 1, 0) > 0 && (p.revents & (POLLERR | POLLPRI))) changed = true;
  } else if (now - table->Read > std::chrono::seconds(1)) {
    changed = true;
  }
  if (changed) {
    table->Mounts = ParseMountInfo(Xdg::ReadSmallFile("/proc/self/mountinfo", 16 << 20));
    table->Hangs.clear();
    for (const TMountEntry& m : table->Mounts) {
      const std::string_view type = View(m.FsType);
      table->Hangs.push_back(IsNetworkFs(type) || type == "fuse" || type.substr(0, 5) == "fuse." ||
                             type == "fuseblk" || IsRemovableDevice(m.Major, m.Minor));
    }
    table->Read = now;
    table->Valid = true;
  }
  // The mount that holds the path: the last mounted of the longest mount points above it.
  size_t best = table->Mounts.size();
  for (size_t i = 0; i < table->Mounts.size(); ++i) {
    const std::string_view mp = View(table->Mounts[i].MountPoint);
    if (!(mp == "/" || StartsWithDir(View(path), mp))) continue;
    if (best == table->Mounts.size() || mp.size() >= size_t(table->Mounts[best].MountPoint.size())) best = i;
  }
  return best < table->Mounts.size() && table->Hangs[best];
}

}  // namespace ShellMounts
