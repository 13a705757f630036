// The mounted file systems that Computer shows as drives.
#pragma once

#include <QByteArray>
#include <vector>

struct TMountEntry {
  QByteArray MountPoint;  // unescaped bytes
  QByteArray Root;        // the mounted subtree of the source
  QByteArray FsType;
  QByteArray Source;
  unsigned Major = 0;
  unsigned Minor = 0;
};

namespace ShellMounts {

// The entries of a mountinfo text, in mount order.
std::vector<TMountEntry> ParseMountInfo(const QByteArray& text);
// The drives worth showing among `mounts`, one per mount point, in Computer's order.
std::vector<TMountEntry> SelectDrives(const std::vector<TMountEntry>& mounts);
// SelectDrives over /proc/self/mountinfo, without mount points that are not directories.
std::vector<TMountEntry> CurrentDrives();

// The order of drives: "/" first, then /home, /media, /run/media, /mnt, the rest; within a
// group by the mount point's bytes.
int CompareDrives(const QByteArray& a, const QByteArray& b);

// Whether the block device behind a drive is removable (USB sticks, card readers, optical).
bool IsRemovableDevice(unsigned major, unsigned minor);
// The mount entry currently visible at `mountPoint`, when there is one.
bool FindMount(const QByteArray& mountPoint, TMountEntry& entry);

// Whether the object at `path` lies on a file system that may answer slowly or not at all:
// one over the network, a FUSE file system, or removable media. Decided from the mount
// table alone (read at most once a second), without asking the file system at `path`.
bool MayHang(const QByteArray& path);

}  // namespace ShellMounts
