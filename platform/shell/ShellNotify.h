// Change notification on inotify: the limits of recursive registrations and what the
// process holds (docs/notify.md). The entry points themselves are in platform/shell/ShellApi.h.
#pragma once

#include <QByteArray>
#include <cstddef>
#include <functional>
#include <vector>

#include "platform/shell/ShellMounts.h"
#include "platform/system/Types.h"

namespace ShellNotify {

// The most folders one recursive registration watches (the registered folder included).
constexpr int kDefaultFolderBudget = 16384;
int FolderBudget();
// Changes the budget for registrations made from now on (tests lower it to reach it).
void SetFolderBudget(int folders);

// While one of these lives (on the thread that registers), a recursive registration
// watches its folder at once and the folders below it from a second thread; the
// registration is complete when the last of these ends, or at the next call into change
// notification, whichever comes first. A component that lists a folder right after
// registering for it holds one around both, so that the two run side by side.
class TWatchBelowMeanwhile {
 public:
  TWatchBelowMeanwhile();
  ~TWatchBelowMeanwhile();
  TWatchBelowMeanwhile(const TWatchBelowMeanwhile&) = delete;
  TWatchBelowMeanwhile& operator=(const TWatchBelowMeanwhile&) = delete;
};

// Kernel watches this process holds for its registrations.
size_t WatchCount();
// Registrations in force.
size_t RegistrationCount();

// One drive-level event of a change in the mount table.
struct TDriveChange {
  LONG Event;  // SHCNE_DRIVEADD, SHCNE_DRIVEREMOVED, SHCNE_MEDIAINSERTED, SHCNE_MEDIAREMOVED
  QByteArray MountPoint;
};
// The events that lead from one list of drives to the next: a drive that appears is
// added, one that goes is removed; a removable one also has its media inserted or removed.
std::vector<TDriveChange> DriveChanges(const std::vector<TMountEntry>& before, const std::vector<TMountEntry>& after,
                                       const std::function<bool(const TMountEntry&)>& isRemovable);

}  // namespace ShellNotify
