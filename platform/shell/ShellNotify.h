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

// Registering returns at once: the registered folders are looked up and watched, and the
// folders below a recursive one found and watched, on worker threads; what they watched is
// booked on the thread that registers (by its event loop, or by the calls below) as it
// comes. A change made before a folder's watch is in place goes unheard, so a program or
// test that changes a folder right after registering for it, and must hear that change,
// first waits here: until every watch asked for is booked, and every watch taken for a
// registration that went meanwhile is given back. False when the time runs out first,
// which a folder that does not answer (a hung network mount) makes it do; 0 only looks.
// This is the one call of change notification that waits for the file system.
bool WaitForWatches(int timeoutMs);

// Kept for callers that marked where a folder is listed right after registering for it, so
// that the two ran side by side: registering never waits for the file system now, and this
// does nothing.
class TWatchBelowMeanwhile {
 public:
  TWatchBelowMeanwhile();
  ~TWatchBelowMeanwhile();
  TWatchBelowMeanwhile(const TWatchBelowMeanwhile&) = delete;
  TWatchBelowMeanwhile& operator=(const TWatchBelowMeanwhile&) = delete;
};

// Kernel watches this process holds for its registrations, as far as they are booked
// (after WaitForWatches, all of them).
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
