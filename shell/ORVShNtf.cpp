/*
 * Watches the shell namespace for changes under one folder and raises a component event for each
 * kind of change. At startup the shell's change-notify entries are looked up by ordinal in
 * shell32. When the component is active and not loading, it registers a hidden window for a
 * private message. On each notice it locks the notice to read its two ID lists and event bits.
 * Attribute changes go straight to the handlers; other notices are cloned into a FIFO queue, and a
 * second posted message drains that queue, calling the handler of each set bit in a fixed order
 * and then the catch-all OnShellChangeNotify. Every setter of the watch target, events or options
 * registers again while the component is active.
 */
#include "shell/ORVShNtf.h"

#include <unistd.h>

#include "platform/system/Modules.h"
#include "shell/ORVShPIDL.h"

namespace {

using PSHChangeNotifyRegister = ULONG (*)(HWND, int, LONG, UINT, int, const SHChangeNotifyEntry*);
using PSHChangeNotifyDeregister = BOOL (*)(ULONG);
using PSHChangeNotificationLock = HANDLE (*)(HANDLE, DWORD, PItemIDList**, LONG*);
using PSHChangeNotificationUnlock = BOOL (*)(HANDLE);

// Filled once by ORVShNtfInitialize; each pointer stays null when the library or that entry is
// missing, and every caller checks it before calling.
struct TNotifyEntries {
  bool Started = false;
  HMODULE Shell32 = nullptr;
  PSHChangeNotifyRegister Register = nullptr;
  PSHChangeNotifyDeregister Deregister = nullptr;
  PSHChangeNotificationLock Lock = nullptr;
  PSHChangeNotificationUnlock Unlock = nullptr;
};

// Allocated on the heap and never deleted, so the table does not depend on the order of static
// destruction; ORVShNtfFinalize only resets its fields.
TNotifyEntries& RawEntries() {
  static auto* entries = new TNotifyEntries;
  return *entries;
}

// Initializes on demand in case a component is built before this module's static initializer has
// run.
const TNotifyEntries& Entries() {
  TNotifyEntries& e = RawEntries();
  if (!e.Started) ORVShNtfInitialize();
  return e;
}

// Looks the entry up by ordinal rather than by name; entry becomes null when the ordinal isn't
// exported.
template <class F>
void LoadEntry(HMODULE module, WORD ordinal, F& entry) {
  entry = reinterpret_cast<F>(GetProcAddress(module, MAKEINTRESOURCEA(ordinal)));
}

// The module starts with the program, as the other modules of the library do.
[[maybe_unused]] const bool started = [] {
  // Runs during static initialization of this translation unit; Started makes the later calls from
  // Entries no-ops.
  ORVShNtfInitialize();
  return true;
}();

// Indexed by the value of TORVShellNotifyEventType, so the order of these rows must match the
// enum's declaration order.
constexpr uint32_t kEventMasks[] = {
    0x7FFFFFFF,  // snAnyEvent
    0x0002381F,  // snDiskEvent
    0x0C0581E0,  // snGlobalEvent
    0x08000000,  // snAssociationChanged
    0x00000800,  // snAttributesChanged
    0x00000100,  // snDriveAdded
    0x00000080,  // snDriveRemoved
    0x00000002,  // snItemCreated
    0x00000004,  // snItemDeleted
    0x00002000,  // snItemUpdated
    0x00000001,  // snItemRenamed
    0x00000008,  // snFolderCreated
    0x00000010,  // snFolderDeleted
    0x00020000,  // snFolderRenamed
    0x00001000,  // snFolderUpdated
    0x00040000,  // snFreespaceChanged
    0x00008000,  // snImageUpdated
    0x00000020,  // snMediaInserted
    0x00000040,  // snMediaRemoved
    0x00010000,  // snNetworkDriveAdded
    0x00000200,  // snResourceShared
    0x00000400,  // snResourceUnshared
    0x00004000,  // snServerDisconnected
};

// The same bit as the snAttributesChanged row, tested directly on incoming notices.
constexpr uint32_t kAttributesChanged = 0x00000800;

}  // namespace

void ORVShNtfInitialize() {
  TNotifyEntries& e = RawEntries();
  // Started is set even when the library fails to load, so a failed load is not retried until
  // ORVShNtfFinalize resets the table.
  if (e.Started) return;
  e.Shell32 = LoadLibraryW(QStringLiteral("shell32.dll"));
  if (e.Shell32) {
    LoadEntry(e.Shell32, 2, e.Register);
    LoadEntry(e.Shell32, 4, e.Deregister);
    LoadEntry(e.Shell32, 644, e.Lock);
    LoadEntry(e.Shell32, 645, e.Unlock);
  }
  RegisterClass<TORVShellNotify>();
  e.Started = true;
}

void ORVShNtfFinalize() {
  TNotifyEntries& e = RawEntries();
  if (e.Shell32) FreeLibrary(e.Shell32);
  // Resetting clears Started, so a later Entries call loads the library again.
  e = TNotifyEntries{};
}

uint32_t ShellNotifyEventMask(TORVShellNotifyEventType aType) {
  const auto i = static_cast<size_t>(aType);
  // A type outside the table gives 0, which watches nothing.
  return i < std::size(kEventMasks) ? kEventMasks[i] : 0;
}

// ORs the rows of the members. For example, {snItemCreated, snItemDeleted} gives 0x2 | 0x4 = 0x6;
// snAnyEvent alone already covers every other row.
uint32_t ShellNotifyEventMask(TORVShellNotifyEventTypes aTypes) {
  uint32_t mask = 0;
  for (size_t i = 0; i < std::size(kEventMasks); ++i)
    if (aTypes.Contains(static_cast<TORVShellNotifyEventType>(i))) mask |= kEventMasks[i];
  return mask;
}

// ---------------------------------------------------------------------------------------
// The queue

TORVShellNotificationItem::TORVShellNotificationItem(LPCITEMIDLIST aPIDL1, LPCITEMIDLIST aPIDL2, uint32_t aEventMask)
    : FPidl1(ClonePidlOrNil(aPIDL1)), FPidl2(ClonePidlOrNil(aPIDL2)), FEventMask(aEventMask) {}

// Each item owns the clones made in its constructor, because the notice's own lists are released
// when the notice is unlocked.
TORVShellNotificationItem::~TORVShellNotificationItem() {
  ILFree(FPidl1);
  ILFree(FPidl2);
}

TORVShellNotificationEvents::~TORVShellNotificationEvents() { Clear(); }

// The queue takes ownership, and Clear or the dispatch pass deletes the item.
TORVShellNotificationItem* TORVShellNotificationEvents::Add(TORVShellNotificationItem* aItem) {
  FItems.push_back(aItem);
  return aItem;
}

// Only unlinks the head; the caller still owns it and must delete it.
void TORVShellNotificationEvents::PopHead() {
  if (!FItems.empty()) FItems.pop_front();
}

void TORVShellNotificationEvents::Clear() {
  // The queue is emptied before any item is deleted, so it never holds a pointer to a deleted
  // item.
  std::deque<TORVShellNotificationItem*> items;
  items.swap(FItems);
  for (TORVShellNotificationItem* item : items) delete item;
}

// ---------------------------------------------------------------------------------------
// The component

TORVShellNotify::TORVShellNotify(TComponent* AOwner) : TORVShellComponent(AOwner) {
  // Without a window at design time, FHandle stays null and RegisterNotification returns early, so
  // a designed component never receives notices.
  Entries();
  if (!Designing()) FHandle = AllocateHWnd([this](TMessage& Msg) { NotifyWindowProc(Msg); });
}

TORVShellNotify::~TORVShellNotify() {
  // Deregistered before the window goes, so no notice is posted to a freed handle.
  DeregisterNotification();
  if (FHandle) DeallocateHWnd(FHandle);
  FHandle = nullptr;
  FEvents.Clear();
  FreePidl(FWatchPidl);
  FWatchPidl = nullptr;
}

const TClassInfo& TORVShellNotify::StaticClassInfo() {
  using T = TORVShellNotify;
  static const TClassInfo info =
      TClassBuilder<T, TORVShellComponent>("TORVShellNotify")
          .Property("Active", &T::GetActive, &T::SetActive, false)
          .Property("MaxNotifications", &T::GetMaxNotifications, &T::SetMaxNotifications, 5)
          .Property("NotifyEvents", &T::GetNotifyEvents, &T::SetNotifyEvents, TORVShellNotifyEventTypes{snAnyEvent})
          .Property("Options", &T::GetOptions, &T::SetOptions,
                    TORVShellInterruptOptions{ioAcceptInterrupts, ioAcceptNonInterrupts})
          .Property("RootFolder", &T::GetRootFolder, &T::SetRootFolder, QStringLiteral("sfDesktop"))
          .Property("WatchFolder", &T::GetWatchFolder, &T::SetWatchFolder, QString())
          .Property("WatchSubFolders", &T::GetWatchSubFolders, &T::SetWatchSubFolders, true)
          .Property("OnAssociationChange", &T::GetOnAssociationChange, &T::SetOnAssociationChange)
          .Property("OnAttributeChange", &T::GetOnAttributeChange, &T::SetOnAttributeChange)
          .Property("OnDriveAdd", &T::GetOnDriveAdd, &T::SetOnDriveAdd)
          .Property("OnDriveRemove", &T::GetOnDriveRemove, &T::SetOnDriveRemove)
          .Property("OnDriveSpaceChange", &T::GetOnDriveSpaceChange, &T::SetOnDriveSpaceChange)
          .Property("OnFileChange", &T::GetOnFileChange, &T::SetOnFileChange)
          .Property("OnFileCreate", &T::GetOnFileCreate, &T::SetOnFileCreate)
          .Property("OnFileDelete", &T::GetOnFileDelete, &T::SetOnFileDelete)
          .Property("OnFileRename", &T::GetOnFileRename, &T::SetOnFileRename)
          .Property("OnFolderChange", &T::GetOnFolderChange, &T::SetOnFolderChange)
          .Property("OnFolderCreate", &T::GetOnFolderCreate, &T::SetOnFolderCreate)
          .Property("OnFolderDelete", &T::GetOnFolderDelete, &T::SetOnFolderDelete)
          .Property("OnFolderRename", &T::GetOnFolderRename, &T::SetOnFolderRename)
          .Property("OnImageListChange", &T::GetOnImageListChange, &T::SetOnImageListChange)
          .Property("OnMediaInsert", &T::GetOnMediaInsert, &T::SetOnMediaInsert)
          .Property("OnMediaRemove", &T::GetOnMediaRemove, &T::SetOnMediaRemove)
          .Property("OnNetShare", &T::GetOnNetShare, &T::SetOnNetShare)
          .Property("OnNetUnShare", &T::GetOnNetUnShare, &T::SetOnNetUnShare)
          .Property("OnServerDisconnect", &T::GetOnServerDisconnect, &T::SetOnServerDisconnect)
          .Property("OnShellChangeNotify", &T::GetOnShellChangeNotify, &T::SetOnShellChangeNotify)
          .Property("OnShellDriveAdd", &T::GetOnShellDriveAdd, &T::SetOnShellDriveAdd);
  return info;
}

void TORVShellNotify::Loaded() {
  TORVShellComponent::Loaded();
  // RegisterNotification refuses to run while loading, so an Active stored as true takes effect
  // here, once every property is read.
  if (FActive && !FRegistered) RegisterNotification();
}

void TORVShellNotify::SetActive(bool Value) {
  if (Value == FActive) return;
  FActive = Value;
  // At design time only the flag is stored.
  if (Designing()) return;
  if (FActive && !FRegistered)
    RegisterNotification();
  else if (!FActive && FRegistered)
    DeregisterNotification();
}

void TORVShellNotify::SetNotifyEvents(TORVShellNotifyEventTypes Value) {
  if (Value == FNotifyEvents) return;
  FNotifyEvents = Value;
  // RegisterNotification deregisters first, so this replaces the registration with one using the
  // new mask.
  if (FActive) RegisterNotification();
}

void TORVShellNotify::SetOptions(TORVShellInterruptOptions Value) {
  if (Value == FOptions) return;
  FOptions = Value;
  if (FActive) RegisterNotification();
}

void TORVShellNotify::SetWatchSubFolders(bool Value) {
  if (Value == FWatchSubFolders) return;
  FWatchSubFolders = Value;
  if (FActive) RegisterNotification();
}

void TORVShellNotify::SetWatchPidl(LPCITEMIDLIST Value) {
  // The list is cloned, so the caller keeps ownership of Value.
  if (PidlsEqual(Value, FWatchPidl)) return;
  FreePidl(FWatchPidl);
  FWatchPidl = ClonePidlOrNil(Value);
  if (FActive) RegisterNotification();
}

void TORVShellNotify::SetWatchFolder(QString Value) {
  // Paths differ by case here: a folder named in other letters is another folder.
  if (Value == FWatchFolder) return;
  // A bare drive such as "C:" becomes "C:/" so that it names the drive's root.
  if (Value.size() == 2 && Value.contains(QLatin1Char(':'))) Value += QLatin1Char('/');
  FWatchFolder = Value;
  // An empty folder keeps the current watch list and does not register again.
  if (Value.isEmpty()) return;
  // SetRootFolder with an empty name stores it and returns early, so it clears the root without
  // touching FWatchPidl.
  SetRootFolder(QString());
  TPidlOwner list(PathToPidl(Value));
  // A path that resolves to nothing leaves the previous watch list in place.
  if (list && !PidlsEqual(list.Get(), FWatchPidl)) {
    FreePidl(FWatchPidl);
    FWatchPidl = ClonePidlOrNil(list.Get());
  }
  if (FActive) RegisterNotification();
}

void TORVShellNotify::SetRootFolder(TORVRoot Value) {
  // Root names compare without regard to case.
  if (Value.compare(FRootFolder, Qt::CaseInsensitive) == 0) return;
  FRootFolder = Value;
  if (Designing() || Value.isEmpty()) return;
  FWatchFolder.clear();
  // The desktop is watched through a null list; any other root name is resolved to an owned list.
  TPidlOwner list(Value == QLatin1String("sfDesktop") ? nullptr : RootFolderToPidl(Value));
  if (!PidlsEqual(list.Get(), FWatchPidl)) {
    FreePidl(FWatchPidl);
    // The component takes ownership of the resolved list.
    FWatchPidl = list.Release();
  }
  if (FActive) RegisterNotification();
}

void TORVShellNotify::RegisterNotification() {
  if (Designing() || GetComponentState().Contains(csLoading)) return;
  // Built before the old registration is dropped. A recursive value of -1 watches the whole
  // subtree; 0 watches only the folder itself.
  SHChangeNotifyEntry entry{FWatchPidl, FWatchSubFolders ? -1 : 0};
  DeregisterNotification();
  // With new delivery, each notice arrives as a handle and a process id that ReceiveNotification
  // must lock to read.
  int sources = SHCNRF_NewDelivery;
  if (FOptions.Contains(ioAcceptInterrupts)) sources |= SHCNRF_InterruptLevel;
  if (FOptions.Contains(ioAcceptNonInterrupts)) sources |= SHCNRF_ShellLevel;
  const auto mask = static_cast<LONG>(ShellNotifyEventMask(FNotifyEvents));
  const TNotifyEntries& e = Entries();
  FHNotify = e.Register ? e.Register(FHandle, sources, mask, WM_ORVSHELLNOTIFY, 1, &entry) : 0;
  // FRegistered stays false when the register entry is missing or registration fails, so the next
  // setter or Loaded tries again.
  FRegistered = FHNotify != 0;
}

void TORVShellNotify::DeregisterNotification() {
  // Does nothing when no registration is held.
  if (FHNotify == 0) return;
  const TNotifyEntries& e = Entries();
  if (e.Deregister) e.Deregister(FHNotify);
  FHNotify = 0;
  FRegistered = false;
}

void TORVShellNotify::NotifyWindowProc(TMessage& Msg) {
  switch (Msg.Msg) {
    case WM_ORVSHELLNOTIFY: ReceiveNotification(Msg); break;
    case WM_ORVSHELLNOTIFYQUEUE: DispatchQueue(); break;
    // Any other message is answered with 0.
    default: Msg.Result = 0; break;
  }
}

void TORVShellNotify::ReceiveNotification(TMessage& Msg) {
  // Items are still added while the count is at most the limit. With a limit of 5, the queue grows
  // to 6 items and the next notice is dropped. A limit of 0 means no limit.
  if (FMaxNotifications != 0 && FEvents.Count() > FMaxNotifications) {
    FLost = true;  // told as a change of the watched folder once the queue is through
    return;
  }
  const TNotifyEntries& e = Entries();
  if (!e.Lock) return;
  PItemIDList* lists = nullptr;
  LONG event = 0;
  // The notice's handle and process id come in WParam and LParam; lists and event stay valid until
  // the unlock.
  HANDLE lock = e.Lock(reinterpret_cast<HANDLE>(Msg.WParam), static_cast<DWORD>(Msg.LParam), &lists, &event);
  if (!lock) return;
  struct TUnlock {
    HANDLE Lock;
    PSHChangeNotificationUnlock Unlock;
    ~TUnlock() {
      if (Unlock) Unlock(Lock);
    }
  } unlock{lock, e.Unlock};
  LPCITEMIDLIST list1 = lists ? lists[0] : nullptr;
  LPCITEMIDLIST list2 = lists ? lists[1] : nullptr;
  const auto bits = static_cast<uint32_t>(event);
  // Attribute changes go to the handlers at once, and any other bits of the same notice are not
  // dispatched.
  if (bits & kAttributesChanged) {
    FSNotifyEvents = TORVShellNotifyEventTypes{snAttributesChanged};
    DoAttributeChange(list1, list2);
    DoShellChangeNotify(list1, list2, TORVShellNotifyEventTypes{snAttributesChanged});
    return;
  }
  // The item clones both lists because the notice is unlocked as soon as this method returns.
  FEvents.Add(new TORVShellNotificationItem(list1, list2, bits));
  // Only the first item posts the drain message; items added later are picked up by the pass that
  // message starts.
  if (FEvents.Count() == 1) PostMessageW(FHandle, WM_ORVSHELLNOTIFYQUEUE, 0, 0);
}

void TORVShellNotify::DispatchQueue() {
  // A handler that processes pending messages must not start a second pass over the item
  // being dispatched; the running pass takes whatever arrives meanwhile.
  if (FDispatching) return;
  FDispatching = true;
  // Item is still set when the pass ends only if a handler raised, because the loop ends when Head
  // is null and Done clears Item after each item.
  struct TPass {
    TORVShellNotify* Self;
    TORVShellNotificationItem* Item = nullptr;
    // Runs after each item, and when a handler raises: the item goes, and what is left
    // waits for a new pass rather than for the next notification.
    void Done() {
      // Unlinks the item only when it is still at the head, then deletes it in either case.
      if (Item && Self->FEvents.Head() == Item) Self->FEvents.PopHead();
      delete std::exchange(Item, nullptr);
    }
    ~TPass() {
      const bool raised = Item != nullptr;
      Done();
      Self->FDispatching = false;
      if (raised && Self->FEvents.Count() > 0) PostMessageW(Self->FHandle, WM_ORVSHELLNOTIFYQUEUE, 0, 0);
    }
  } pass{this};
  // The head is read again on each round, so items that arrive while handlers run are handled in
  // the same pass.
  while ((pass.Item = FEvents.Head()) != nullptr) {
    const uint32_t mask = pass.Item->GetEventMask();
    LPCITEMIDLIST list1 = pass.Item->GetPidl1();
    LPCITEMIDLIST list2 = pass.Item->GetPidl2();
    // Rebuilt for each item and filled as each bit is found, so a handler sees only the types
    // found before it, and OnShellChangeNotify sees all of them.
    FSNotifyEvents = TORVShellNotifyEventTypes{};
    auto has = [&](uint32_t bit, TORVShellNotifyEventType member) {
      if (!(mask & bit)) return false;
      FSNotifyEvents.Include(member);
      return true;
    };
    // Handlers run in this fixed order whatever the order of the bits.
    if (has(0x08000000, snAssociationChanged)) DoAssociationChange();
    if (has(0x00002000, snItemUpdated)) DoFileChange(list1);
    if (has(0x00000002, snItemCreated)) DoFileCreate(list1);
    if (has(0x00000004, snItemDeleted)) DoFileDelete(list1, list2);
    if (has(0x00000001, snItemRenamed)) DoFileRename(list1, list2);
    if (has(0x00000100, snDriveAdded)) DoDriveAdd(list1);
    if (has(0x00000080, snDriveRemoved)) DoDriveRemove(list1);
    if (has(0x00010000, snNetworkDriveAdded)) DoShellDriveAdd(list1);
    if (has(0x00000020, snMediaInserted)) DoMediaInsert(list1);
    if (has(0x00000040, snMediaRemoved)) DoMediaRemove(list1);
    if (has(0x00000008, snFolderCreated)) DoFolderCreate(list1);
    if (has(0x00000010, snFolderDeleted)) DoFolderDelete(list1);
    if (has(0x00020000, snFolderRenamed)) DoFolderRename(list1, list2);
    if (has(0x00001000, snFolderUpdated)) DoFolderChange(list1);
    if (has(0x00000200, snResourceShared)) DoNetShare(list1);
    if (has(0x00000400, snResourceUnshared)) DoNetUnShare(list1);
    if (has(0x00004000, snServerDisconnected)) DoServerDisconnect(list1);
    if (has(0x00008000, snImageUpdated)) DoImageListChange();
    if (has(0x00040000, snFreespaceChanged)) {
      // The drive bits travel 2 bytes into the first list's only ID.
      uint32_t drives = 0;
      // Reads the four bytes only when the first ID is at least 6 bytes long (2-byte size plus 4
      // bytes); otherwise it reports 0.
      if (list1 && ILReadCb(list1) >= 6) std::memcpy(&drives, reinterpret_cast<const BYTE*>(list1) + 2, 4);
      DoDriveSpaceChange(drives);
    }
    // Called for every item, with an empty set when none of the bits above is set.
    DoShellChangeNotify(list1, list2, FSNotifyEvents);
    pass.Done();
  }
  // Changes the queue's limit dropped (among them, maybe, the system's own notice that it
  // lost changes) are told as one update of the watched folder, so that whoever listens
  // reads it again instead of missing them.
  if (FLost) {
    FLost = false;
    // The single update is reported only when folder updates are among the registered events;
    // FWatchPidl is null when the desktop is watched.
    if (ShellNotifyEventMask(FNotifyEvents) & 0x00001000) {
      FSNotifyEvents = TORVShellNotifyEventTypes{snFolderUpdated};
      DoFolderChange(FWatchPidl);
      DoShellChangeNotify(FWatchPidl, nullptr, FSNotifyEvents);
    }
  }
}

// Returns a new list that the caller must free, or null when no child of the parent folder matches
// the name.
PItemIDList TORVShellNotify::FindRenamedItem(LPCITEMIDLIST aPIDL) {
  if (!aPIDL) return nullptr;
  const QString name = PidlToParsingName(aPIDL);
  TPidlOwner parent(CopyParentPidl(aPIDL));
  ComPtr<IShellFolder> desktop = DesktopFolder();
  ComPtr<IShellFolder> folder;
  // A missing parent, the desktop itself, or a folder that can't be bound makes the search run
  // over the desktop's children.
  if (!parent || PidlsEqual(parent.Get(), DesktopPidl()) || !BindToFolder(desktop.Get(), parent.Get(), folder))
    folder = desktop;
  ComPtr<IEnumIDList> children;
  if (FAILED(folder->EnumObjects(nullptr, SHCONTF_FOLDERS | SHCONTF_NONFOLDERS | SHCONTF_INCLUDEHIDDEN,
                                 children.Put())) ||
      !children)
    return nullptr;
  // File names differ by case on this system: the object of exactly that name wins, and
  // only without one does a name that differs in case alone stand in for it.
  TPidlOwner nearMatch;
  for (;;) {
    PItemIDList raw = nullptr;
    ULONG fetched = 0;
    // Stops at the end of the listing or on any error from Next.
    if (children->Next(1, &raw, &fetched) != S_OK || fetched != 1) break;
    TPidlOwner child(raw);
    // The child's full list is built under the parent so that its parsing name can be compared
    // with the renamed item's.
    TPidlOwner full(ILCombine(parent.Get(), child.Get()));
    if (!full) continue;
    const QString childName = PidlToParsingName(full.Get());
    if (childName == name) return full.Release();
    // Only the first child that differs in case alone is kept.
    if (!nearMatch && name.compare(childName, Qt::CaseInsensitive) == 0) nearMatch = std::move(full);
  }
  return nearMatch.Release();
}

// ---------------------------------------------------------------------------------------
// Events

void TORVShellNotify::DoAssociationChange() {
  if (FOnAssociationChange) FOnAssociationChange(this);
}

void TORVShellNotify::DoAttributeChange(LPCITEMIDLIST aPIDL1, LPCITEMIDLIST aPIDL2) {
  if (FOnAttributeChange) FOnAttributeChange(this, aPIDL1, aPIDL2);
}

void TORVShellNotify::DoDriveAdd(LPCITEMIDLIST aPIDL) {
  if (FOnDriveAdd) FOnDriveAdd(this, aPIDL);
}

void TORVShellNotify::DoDriveRemove(LPCITEMIDLIST aPIDL) {
  if (FOnDriveRemove) FOnDriveRemove(this, aPIDL);
}

void TORVShellNotify::DoDriveSpaceChange(uint32_t aDrive) {
  if (FOnDriveSpaceChange) FOnDriveSpaceChange(this, aDrive);
}

void TORVShellNotify::DoFileChange(LPCITEMIDLIST aPIDL) {
  if (FOnFileChange) FOnFileChange(this, aPIDL);
}

void TORVShellNotify::DoFileCreate(LPCITEMIDLIST aPIDL) {
  if (FOnFileCreate) FOnFileCreate(this, aPIDL);
}

void TORVShellNotify::DoFileDelete(LPCITEMIDLIST aPIDL1, LPCITEMIDLIST aPIDL2) {
  if (FOnFileDelete) FOnFileDelete(this, aPIDL1, aPIDL2);
}

namespace {

// The new list a rename's receivers get. An object of the file system was named by the
// kernel as it is stored, and the notice's list is the object's own: it is passed on as it
// is, without listing its folder on the GUI thread (a folder of many entries, or on a share
// that hangs, would hold the window at every rename). Other objects are found among their
// folder's children.
PItemIDList RenamedItem(TORVShellNotify& aNotify, LPCITEMIDLIST aPIDL) {
  // Clones the list, so the caller frees the result the same way as a list found by
  // FindRenamedItem.
  if (aPIDL && !PidlToPath(aPIDL).isEmpty()) return ILClone(aPIDL);
  return aNotify.FindRenamedItem(aPIDL);
}

}  // namespace

void TORVShellNotify::DoFileRename(LPCITEMIDLIST aPIDL1, LPCITEMIDLIST aPIDL2) {
  // Every rename arrives here exactly once, so every one is passed on; the counter only
  // keeps its cycle of six.
  if (++FRenameCounter >= 6) FRenameCounter = 0;
  if (!FOnFileRename) return;
  // Freed once the handler returns; the handler gets null when no match was found and must copy
  // the list to keep it.
  TPidlOwner found(RenamedItem(*this, aPIDL2));
  FOnFileRename(this, aPIDL1, found.Get());
}

void TORVShellNotify::DoFolderChange(LPCITEMIDLIST aPIDL) {
  if (FOnFolderChange) FOnFolderChange(this, aPIDL);
}

void TORVShellNotify::DoFolderCreate(LPCITEMIDLIST aPIDL) {
  if (FOnFolderCreate) FOnFolderCreate(this, aPIDL);
}

void TORVShellNotify::DoFolderDelete(LPCITEMIDLIST aPIDL) {
  if (FOnFolderDelete) FOnFolderDelete(this, aPIDL);
}

void TORVShellNotify::DoFolderRename(LPCITEMIDLIST aPIDL1, LPCITEMIDLIST aPIDL2) {
  // A folder rename restarts the file-rename cycle.
  FRenameCounter = 0;
  if (!FOnFolderRename) return;
  TPidlOwner found(RenamedItem(*this, aPIDL2));
  FOnFolderRename(this, aPIDL1, found.Get());
}

void TORVShellNotify::DoImageListChange() {
  if (FOnImageListChange) FOnImageListChange(this);
}

void TORVShellNotify::DoMediaInsert(LPCITEMIDLIST aPIDL) {
  if (FOnMediaInsert) FOnMediaInsert(this, aPIDL);
}

void TORVShellNotify::DoMediaRemove(LPCITEMIDLIST aPIDL) {
  if (FOnMediaRemove) FOnMediaRemove(this, aPIDL);
}

void TORVShellNotify::DoNetShare(LPCITEMIDLIST aPIDL) {
  if (FOnNetShare) FOnNetShare(this, aPIDL);
}

void TORVShellNotify::DoNetUnShare(LPCITEMIDLIST aPIDL) {
  if (FOnNetUnShare) FOnNetUnShare(this, aPIDL);
}

void TORVShellNotify::DoServerDisconnect(LPCITEMIDLIST aPIDL) {
  if (FOnServerDisconnect) FOnServerDisconnect(this, aPIDL);
}

void TORVShellNotify::DoShellDriveAdd(LPCITEMIDLIST aPIDL) {
  if (FOnShellDriveAdd) FOnShellDriveAdd(this, aPIDL);
}

// aEvents holds the types found for this notice, or only snFolderUpdated for changes the queue
// limit dropped.
void TORVShellNotify::DoShellChangeNotify(LPCITEMIDLIST aPIDL1, LPCITEMIDLIST aPIDL2,
                                          TORVShellNotifyEventTypes aEvents) {
  if (FOnShellChangeNotify) FOnShellChangeNotify(this, aPIDL1, aPIDL2, aEvents);
}
