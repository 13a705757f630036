// How folders are read: one service for the whole process, so that the window never waits
// on the file system and each folder is read once for every view that shows it.
//
// A folder is read on a worker thread: its children in batches, and for children of the
// file system their find data (one statx each) with them. The listing is kept while
// somebody holds it (the folder shown, a read not yet handed over) and is dropped with the
// last holder; change notification updates a kept listing child by child instead of
// reading the folder again. Whether a folder has children is answered from a kept listing,
// from the folder's link count where the file system counts subfolders, or by reading the
// folder up to the first child that counts.
//
// The GUI thread never blocks on a worker beyond a short budget (Budget()): every wait of
// the GUI thread between two turns of its event loop shares that budget, and a folder that
// has not answered within it is handed over later, by queued calls on the GUI thread. A
// worker stuck in the kernel blocks only itself: the pool makes another for the next job,
// and quitting does not wait for it.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/shell/ShellApi.h"
#include "platform/shell/ShellIds.h"

namespace ShellReader {

// ---------------------------------------------------------------------------------------
// Settings

// How long, in milliseconds, the GUI thread may wait for the file system between two turns
// of its event loop (100 by default; 0 never waits, so every read is handed over later).
int Budget();
void SetBudget(int ms);
// After how many milliseconds a read that has not ended counts as not answering (10,000
// by default).
int NotAnsweringAfter();
void SetNotAnsweringAfter(int ms);

// ---------------------------------------------------------------------------------------
// Listings

enum TChildFlag : BYTE {
  cfFolder = 0x01,   // SFGAO_FOLDER
  cfHidden = 0x02,   // SFGAO_HIDDEN
  cfHasData = 0x04,  // Data holds the child's find data
};

// What a view shows of a child of the file system: its find data without the names.
struct TChildData {
  FILETIME Creation{};
  FILETIME Access{};
  FILETIME Write{};
  uint64_t Size = 0;
  DWORD Attributes = 0;
};
void ToFindData(const TChildData& data, WIN32_FIND_DATAW& fd);
TChildData FromFindData(const WIN32_FIND_DATAW& fd);

struct TChild {
  TPidlPtr Id;  // relative to the folder
  TChildData Data;
  BYTE Flags = 0;
};

// Whether a child passes the enumeration flags (SHCONTF_FOLDERS, _NONFOLDERS, _INCLUDEHIDDEN).
inline bool Passes(BYTE childFlags, DWORD enumFlags) {
  if (!(enumFlags & SHCONTF_INCLUDEHIDDEN) && (childFlags & cfHidden)) return false;
  return (childFlags & cfFolder) ? (enumFlags & SHCONTF_FOLDERS) != 0 : (enumFlags & SHCONTF_NONFOLDERS) != 0;
}

enum TReadState { rsReading, rsComplete, rsFailed };

// Where a reader stands in one listing: the listing (a number no other listing of the
// process has) and its Version() then. The zero mark stands nowhere.
struct TMark {
  uint64_t Listing = 0;
  uint64_t Version = 0;
  bool Valid() const { return Listing != 0; }
};

// How a listing stood when children were taken from it.
struct TTakeState {
  TReadState State = rsReading;
  // Counts the times children were removed or the whole listing replaced: positions
  // taken before a change of this count no longer hold.
  uint64_t Rebuilds = 0;
  // Where a reader that took every child then stands (see ChangesSince).
  TMark Mark;
  // The count of children read then.
  size_t Count = 0;
};

class TListing;
using TListingPtr = std::shared_ptr<TListing>;

// One folder's children as they were read and kept up to date since. Shared by everyone
// who reads the folder; every member may be called on any thread.
class TListing {
 public:
  ~TListing();
  TListing(const TListing&) = delete;
  TListing& operator=(const TListing&) = delete;

  // The folder's absolute list, as it was opened.
  LPCITEMIDLIST Folder() const { return FFolder.get(); }
  // The folder's file-system path, empty for a virtual folder.
  const QByteArray& Path() const { return FPath; }

  TReadState State() const;
  // Why the read failed (rsFailed): the error and, for a folder of the file system, the
  // reason in words ("there is no such folder", "permission to read it is denied", ...).
  HRESULT Error() const;
  QString Problem() const;
  // Whether the folder itself was found and opened (or the read failed): what a change of
  // folder waits for before it goes on.
  bool Opened() const;
  // Milliseconds since the read began, while it is reading.
  int64_t ReadingFor() const;
  // Counts every change of the children: a reader that saw version V has seen all up to V.
  uint64_t Version() const;

  // Calls `take` for the children from position `from` on that pass `enumFlags`, with
  // copies of their IDs the receiver owns, for at most `most` positions. Returns the
  // position to continue from (the count of children read so far when it took them all).
  // Children are in the order the folder gave them. `state`, when given, tells how the
  // listing stood at that moment.
  size_t Take(size_t from, DWORD enumFlags, const std::function<void(TPidlPtr, const TChild&)>& take,
              TTakeState* state = nullptr, size_t most = SIZE_MAX) const;
  // The whole listing at once, when it is complete: whether a child passes the flags.
  bool AnyPasses(DWORD enumFlags) const;

  // The children that changed since `mark` one by one, in the order they changed: `change`
  // gets each child removed as it was (`removed`), and each child added or changed that
  // passes `enumFlags` as it is now; a changed child is removed first, a new one is not.
  // Moves `mark` on to now. False, calling nothing, when that cannot be told child by
  // child: `mark` is not of this listing, the folder was read again or failed since, or too
  // many changes came; the reader then takes the whole listing again.
  bool ChangesSince(TMark& mark, DWORD enumFlags, const std::function<void(const TChild&, bool removed)>& change) const;

  // Waits on the calling thread until the read is complete or failed (or, with
  // `openedOnly`, until the folder was opened), sharing the GUI budget when called on the
  // GUI thread. True when that state was reached.
  bool WaitWithinBudget(bool openedOnly = false);
  // Waits up to `ms` (-1: for ever) whatever the budget; for tests and programs that need
  // a folder read before they go on.
  bool Wait(int ms);

  // Called on the GUI thread after the children changed (a batch read, the read ended, a
  // change applied); calls that come close together are folded into one. The returned
  // handle ends the subscription when it is dropped.
  using TSubscription = std::shared_ptr<void>;
  TSubscription Subscribe(std::function<void()> changed);

 private:
  friend class TReader;
  TListing() = default;
  struct TImpl;
  std::unique_ptr<TImpl> FImpl;
  TPidlPtr FFolder;
  QByteArray FPath;
  ComPtr<IShellFolder> FShellFolder;
};

// The listing of the folder `absolute` (bound as `folder`): the one kept when somebody
// holds it, else a new read started on a worker; with `fresh`, always a new read, which
// is kept from then on (holders of the old one keep theirs). Call on the GUI thread.
TListingPtr Open(LPCITEMIDLIST absolute, const ComPtr<IShellFolder>& folder, bool fresh = false);
// The kept listing of a folder, or null; never starts a read.
TListingPtr Kept(LPCITEMIDLIST absolute);

// The find data of the child `name` of the folder at `dirPath` as a kept listing of the
// folder has it (read with the folder, kept up to date by change notification); false when
// no kept listing has it. Never asks the file system: what the views show of the children
// of a folder being shown comes from its one read.
bool KeptFindData(const QByteArray& dirPath, std::string_view name, WIN32_FIND_DATAW& fd);

// The names of the subfolders (not links to folders) of the folder at `dirPath` as a kept
// listing of it has them, waiting on the calling thread until that listing is complete, at
// most `ms`: the watches below a folder being shown are found without listing it again.
// False when no listing of it is kept, it failed or did not end in time, or on the GUI
// thread (which never waits for it).
bool KeptSubfolders(const QByteArray& dirPath, std::vector<QByteArray>& names, int ms);

// Called once a watch of the folder at `dirPath` is in place (on any thread; it may ask
// the file system): a kept listing of it whose read began before is read again when the
// folder changed since, so that no change made before the watch is missed.
void Watched(const QByteArray& dirPath);

// Reads the folder again from the start (F5, or a change the kernel could not describe):
// the kept listing keeps its children until the new read has ended, then takes the new
// ones at once.
void Reread(LPCITEMIDLIST absolute);

// Change notification for a folder's kept listing, child by child: `absolute` names the
// child (its last ID the child's ID in the folder). Added and changed children are read
// again on a worker (one statx); removed ones go at once. Folders that nobody keeps are
// left alone. Has-children answers about the folder are forgotten.
void ChildAdded(LPCITEMIDLIST absolute);
void ChildChanged(LPCITEMIDLIST absolute);
void ChildRemoved(LPCITEMIDLIST absolute);
// The folder's children changed in a way the event does not say: its kept listing is read
// again and its has-children answers are forgotten.
void FolderChanged(LPCITEMIDLIST absolute);

// ---------------------------------------------------------------------------------------
// Has children

enum THasChildren { hcNo, hcYes, hcUnknown };

// Whether the folder has a child that passes `enumFlags`. Answers at once from a kept
// listing or an earlier answer, else waits within the GUI budget; hcUnknown when the
// answer is still out, and then `later` is called with it on the GUI thread (not when the
// answer came in time). `later` may be empty.
THasChildren HasChildren(LPCITEMIDLIST absolute, const ComPtr<IShellFolder>& folder, DWORD enumFlags,
                         std::function<void(bool)> later);

// ---------------------------------------------------------------------------------------
// Work on workers

// Runs `work` on a worker thread and `done` with its result on the GUI thread (not when
// the program ends first). For reads that have no listing of their own.
void Run(std::function<void()> work, std::function<void()> done = {});
// Runs `work` on a worker thread and waits for it within what is left of the GUI budget
// (called on any other thread, runs it there). True when it ended in time; otherwise it
// goes on, and `late` runs on the GUI thread once it has ended (never when it ended in
// time). With no budget left it is not started at all, and false is returned.
bool RunWithinBudget(std::function<void()> work, std::function<void()> late = {});
// Runs `wait`, another service's wait, with what is left of the GUI thread's budget before
// its event loop's next turn, in milliseconds (the whole budget elsewhere), and charges
// the time it took to the budget, also when it turned the event loop inside.
void WaitWithinBudget(const std::function<void(int)>& wait);
// Gives the GUI thread its whole budget again, for what one action of the user (or one call
// of a program) waits for: a change of folder waits for its folder within the budget even
// when another action in the same turn of the event loop spent it.
void RenewBudget();

// Waits until every read, has-children probe and change update started so far has been
// handed over (processing the GUI thread's events meanwhile), at most `ms` (-1: for
// ever). True when nothing is pending. For tests and programs that need the folders read
// before they go on.
bool WaitForReads(int ms = -1);
// Reads that have not been handed over yet.
size_t PendingReads();

// How many times a folder was listed and children looked up by this service since the
// process began (for benchmarks and tests).
struct TCounts {
  uint64_t Listings = 0;
  uint64_t Lookups = 0;
  uint64_t Probes = 0;
};
TCounts Counts();

}  // namespace ShellReader
