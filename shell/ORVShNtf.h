// The change observer: registers with the shell for changes under one folder, receives
// them on a hidden window of its own, queues them and raises one event per kind of change.
#pragma once

#include <QString>
#include <deque>
#include <functional>

#include "platform/system/Messages.h"
#include "platform/runtime/TypInfo.h"
#include "shell/ORVShBase.h"
#include "shell/ORVShUtils.h"

// Values run from zero in declaration order and must stay in step with the name list in EnumInfo
// below, one name per member at the same position. There are 23 members, so they fit the 32-member
// set.
enum TORVShellNotifyEventType : uint8_t {
  snAnyEvent,
  snDiskEvent,
  snGlobalEvent,
  snAssociationChanged,
  snAttributesChanged,
  snDriveAdded,
  snDriveRemoved,
  snItemCreated,
  snItemDeleted,
  snItemUpdated,
  snItemRenamed,
  snFolderCreated,
  snFolderDeleted,
  snFolderRenamed,
  snFolderUpdated,
  snFreespaceChanged,
  snImageUpdated,
  snMediaInserted,
  snMediaRemoved,
  snNetworkDriveAdded,
  snResourceShared,
  snResourceUnshared,
  snServerDisconnected
};
using TORVShellNotifyEventTypes = TSet<TORVShellNotifyEventType, 32>;

// The info object is a function-local static, so it is built once, on the first call, and every
// later call returns the same reference.
template <>
inline const TEnumInfo& EnumInfo<TORVShellNotifyEventType>() {
  static const TEnumInfo info{
      "TORVShellNotifyEventType",
      {"snAnyEvent", "snDiskEvent", "snGlobalEvent", "snAssociationChanged", "snAttributesChanged", "snDriveAdded",
       "snDriveRemoved", "snItemCreated", "snItemDeleted", "snItemUpdated", "snItemRenamed", "snFolderCreated",
       "snFolderDeleted", "snFolderRenamed", "snFolderUpdated", "snFreespaceChanged", "snImageUpdated",
       "snMediaInserted", "snMediaRemoved", "snNetworkDriveAdded", "snResourceShared", "snResourceUnshared",
       "snServerDisconnected"}};
  return info;
}

// A new observer starts with both options set (see FOptions).
enum TORVShellInterruptOption : uint8_t { ioAcceptInterrupts, ioAcceptNonInterrupts };
using TORVShellInterruptOptions = TSet<TORVShellInterruptOption, 8>;

template <>
inline const TEnumInfo& EnumInfo<TORVShellInterruptOption>() {
  static const TEnumInfo info{"TORVShellInterruptOption", {"ioAcceptInterrupts", "ioAcceptNonInterrupts"}};
  return info;
}

// The shell's event bits of each member, for registering.
uint32_t ShellNotifyEventMask(TORVShellNotifyEventType aType);
// This is the set form of the single-member mask above; the result is what registration passes to
// the shell.
uint32_t ShellNotifyEventMask(TORVShellNotifyEventTypes aTypes);

// Lists handed to these are absolute, owned by the component and valid during the call.
using TORVShellNotifyEvent1 = std::function<void(TObject* aSender, LPCITEMIDLIST aPIDL)>;
using TORVShellNotifyEvent2 = std::function<void(TObject* aSender, LPCITEMIDLIST aPIDL1, LPCITEMIDLIST aPIDL2)>;
using TORVShellNotifyEvent3 = std::function<void(TObject* aSender, LPCITEMIDLIST aPIDL1, LPCITEMIDLIST aPIDL2,
                                                 TORVShellNotifyEventTypes aEvents)>;
using TORVShellNotifyEvent4 = std::function<void(TObject* aSender, uint32_t aDrive)>;

// The message the shell posts for each change, and the one that dispatches the queue.
constexpr UINT WM_ORVSHELLNOTIFY = WM_USER + 1;
// The two ids are distinct private-range messages on the component's own hidden window, so its
// window procedure can tell an incoming shell change from a request to drain the queue; no other
// message on that window may reuse them.
constexpr UINT WM_ORVSHELLNOTIFYQUEUE = WM_USER + 2;

// One queued notification with its own copies of the lists.
class TORVShellNotificationItem : public TObject {
 public:
  // The destructor releases both copies, so the pointers below are borrowed and stop being valid
  // once the item is deleted.
  TORVShellNotificationItem(LPCITEMIDLIST aPIDL1, LPCITEMIDLIST aPIDL2, uint32_t aEventMask);
  ~TORVShellNotificationItem() override;

  // The mask is kept as the shell's raw bits, not as a TORVShellNotifyEventTypes set.
  uint32_t GetEventMask() const { return FEventMask; }
  LPCITEMIDLIST GetPidl1() const { return FPidl1; }
  LPCITEMIDLIST GetPidl2() const { return FPidl2; }

 private:
  // A list not given to the constructor stays nullptr, and consumers must allow for it.
  PItemIDList FPidl1 = nullptr;
  PItemIDList FPidl2 = nullptr;
  uint32_t FEventMask = 0;
};

// First in, first out; owns the items it holds.
class TORVShellNotificationEvents : public TObject {
 public:
  // Deleting the queue also deletes every item still in it.
  ~TORVShellNotificationEvents() override;

  // From this call on the queue owns the item; the return value is the same pointer, for chaining.
  TORVShellNotificationItem* Add(TORVShellNotificationItem* aItem);
  // Returns nullptr on an empty queue; the item stays owned by the queue until PopHead.
  TORVShellNotificationItem* Head() const { return FItems.empty() ? nullptr : FItems.front(); }
  // Takes the first entry out without freeing it.
  void PopHead();
  // The count is narrowed to int32_t so it can be compared with FMaxNotifications.
  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  // Deletes every held item as well as emptying the deque.
  void Clear();

 private:
  // Raw pointers; ownership is kept by hand through Add, PopHead, Clear and the destructor.
  std::deque<TORVShellNotificationItem*> FItems;
};

// Descends from TORVShellComponent, so it has an owner and a component state that Designing reads.
class TORVShellNotify : public TORVShellComponent {
 public:
  explicit TORVShellNotify(TComponent* AOwner);
  ~TORVShellNotify() override;

  static const TClassInfo& StaticClassInfo();
  const TClassInfo* ClassInfo() const override { return &StaticClassInfo(); }

  // Loaded is the component framework's hook that runs after properties are read.
  void Loaded() override;

  bool GetActive() const { return FActive; }
  void SetActive(bool Value);
  TORVShellNotifyEventTypes GetNotifyEvents() const { return FNotifyEvents; }
  void SetNotifyEvents(TORVShellNotifyEventTypes Value);
  TORVShellInterruptOptions GetOptions() const { return FOptions; }
  void SetOptions(TORVShellInterruptOptions Value);
  QString GetWatchFolder() const { return FWatchFolder; }
  void SetWatchFolder(QString Value);
  // Returns the stored list itself, not a copy, so the caller must not free it.
  LPCITEMIDLIST GetWatchPidl() const { return FWatchPidl; }
  void SetWatchPidl(LPCITEMIDLIST Value);
  bool GetWatchSubFolders() const { return FWatchSubFolders; }
  void SetWatchSubFolders(bool Value);
  TORVRoot GetRootFolder() const { return FRootFolder; }
  void SetRootFolder(TORVRoot Value);
  int32_t GetMaxNotifications() const { return FMaxNotifications; }
  // Stored as given, with no range check and no re-registration; the default is 5.
  void SetMaxNotifications(int32_t Value) { FMaxNotifications = Value; }

  // Whether a registration is in force, and the hidden window that receives the changes.
  bool GetRegistered() const { return FRegistered; }
  // Returns nullptr until a window is stored, which is the field's starting value.
  HWND GetHandle() const { return FHandle; }

  // The full list of the object a rename's new list names, found among its parent
  // folder's children by parsing name; nil when there is none. The caller frees it.
  PItemIDList FindRenamedItem(LPCITEMIDLIST aPIDL);

  // Each setter takes the handler by value and moves it into the field, so a temporary lambda is
  // not copied; passing an empty std::function leaves the event with no handler.
  const TNotifyEvent& GetOnAssociationChange() const { return FOnAssociationChange; }
  void SetOnAssociationChange(TNotifyEvent Value) { FOnAssociationChange = std::move(Value); }
  const TORVShellNotifyEvent2& GetOnAttributeChange() const { return FOnAttributeChange; }
  void SetOnAttributeChange(TORVShellNotifyEvent2 Value) { FOnAttributeChange = std::move(Value); }
  const TORVShellNotifyEvent1& GetOnDriveAdd() const { return FOnDriveAdd; }
  void SetOnDriveAdd(TORVShellNotifyEvent1 Value) { FOnDriveAdd = std::move(Value); }
  const TORVShellNotifyEvent1& GetOnDriveRemove() const { return FOnDriveRemove; }
  void SetOnDriveRemove(TORVShellNotifyEvent1 Value) { FOnDriveRemove = std::move(Value); }
  const TORVShellNotifyEvent4& GetOnDriveSpaceChange() const { return FOnDriveSpaceChange; }
  void SetOnDriveSpaceChange(TORVShellNotifyEvent4 Value) { FOnDriveSpaceChange = std::move(Value); }
  const TORVShellNotifyEvent1& GetOnFileChange() const { return FOnFileChange; }
  void SetOnFileChange(TORVShellNotifyEvent1 Value) { FOnFileChange = std::move(Value); }
  const TORVShellNotifyEvent1& GetOnFileCreate() const { return FOnFileCreate; }
  void SetOnFileCreate(TORVShellNotifyEvent1 Value) { FOnFileCreate = std::move(Value); }
  const TORVShellNotifyEvent2& GetOnFileDelete() const { return FOnFileDelete; }
  void SetOnFileDelete(TORVShellNotifyEvent2 Value) { FOnFileDelete = std::move(Value); }
  const TORVShellNotifyEvent2& GetOnFileRename() const { return FOnFileRename; }
  void SetOnFileRename(TORVShellNotifyEvent2 Value) { FOnFileRename = std::move(Value); }
  const TORVShellNotifyEvent1& GetOnFolderChange() const { return FOnFolderChange; }
  void SetOnFolderChange(TORVShellNotifyEvent1 Value) { FOnFolderChange = std::move(Value); }
  const TORVShellNotifyEvent1& GetOnFolderCreate() const { return FOnFolderCreate; }
  void SetOnFolderCreate(TORVShellNotifyEvent1 Value) { FOnFolderCreate = std::move(Value); }
  const TORVShellNotifyEvent1& GetOnFolderDelete() const { return FOnFolderDelete; }
  void SetOnFolderDelete(TORVShellNotifyEvent1 Value) { FOnFolderDelete = std::move(Value); }
  const TORVShellNotifyEvent2& GetOnFolderRename() const { return FOnFolderRename; }
  void SetOnFolderRename(TORVShellNotifyEvent2 Value) { FOnFolderRename = std::move(Value); }
  const TNotifyEvent& GetOnImageListChange() const { return FOnImageListChange; }
  void SetOnImageListChange(TNotifyEvent Value) { FOnImageListChange = std::move(Value); }
  const TORVShellNotifyEvent1& GetOnMediaInsert() const { return FOnMediaInsert; }
  void SetOnMediaInsert(TORVShellNotifyEvent1 Value) { FOnMediaInsert = std::move(Value); }
  const TORVShellNotifyEvent1& GetOnMediaRemove() const { return FOnMediaRemove; }
  void SetOnMediaRemove(TORVShellNotifyEvent1 Value) { FOnMediaRemove = std::move(Value); }
  const TORVShellNotifyEvent1& GetOnNetShare() const { return FOnNetShare; }
  void SetOnNetShare(TORVShellNotifyEvent1 Value) { FOnNetShare = std::move(Value); }
  const TORVShellNotifyEvent1& GetOnNetUnShare() const { return FOnNetUnShare; }
  void SetOnNetUnShare(TORVShellNotifyEvent1 Value) { FOnNetUnShare = std::move(Value); }
  const TORVShellNotifyEvent1& GetOnServerDisconnect() const { return FOnServerDisconnect; }
  void SetOnServerDisconnect(TORVShellNotifyEvent1 Value) { FOnServerDisconnect = std::move(Value); }
  const TORVShellNotifyEvent3& GetOnShellChangeNotify() const { return FOnShellChangeNotify; }
  void SetOnShellChangeNotify(TORVShellNotifyEvent3 Value) { FOnShellChangeNotify = std::move(Value); }
  const TORVShellNotifyEvent1& GetOnShellDriveAdd() const { return FOnShellDriveAdd; }
  void SetOnShellDriveAdd(TORVShellNotifyEvent1 Value) { FOnShellDriveAdd = std::move(Value); }

 protected:
  // The Do methods are protected and virtual, so a descendant can override them to act on a change
  // itself instead of, or as well as, through the handler properties.
  virtual void DoAssociationChange();
  virtual void DoAttributeChange(LPCITEMIDLIST aPIDL1, LPCITEMIDLIST aPIDL2);
  virtual void DoDriveAdd(LPCITEMIDLIST aPIDL);
  virtual void DoDriveRemove(LPCITEMIDLIST aPIDL);
  virtual void DoDriveSpaceChange(uint32_t aDrive);
  virtual void DoFileChange(LPCITEMIDLIST aPIDL);
  virtual void DoFileCreate(LPCITEMIDLIST aPIDL);
  virtual void DoFileDelete(LPCITEMIDLIST aPIDL1, LPCITEMIDLIST aPIDL2);
  virtual void DoFileRename(LPCITEMIDLIST aPIDL1, LPCITEMIDLIST aPIDL2);
  virtual void DoFolderChange(LPCITEMIDLIST aPIDL);
  virtual void DoFolderCreate(LPCITEMIDLIST aPIDL);
  virtual void DoFolderDelete(LPCITEMIDLIST aPIDL);
  virtual void DoFolderRename(LPCITEMIDLIST aPIDL1, LPCITEMIDLIST aPIDL2);
  virtual void DoImageListChange();
  virtual void DoMediaInsert(LPCITEMIDLIST aPIDL);
  virtual void DoMediaRemove(LPCITEMIDLIST aPIDL);
  virtual void DoNetShare(LPCITEMIDLIST aPIDL);
  virtual void DoNetUnShare(LPCITEMIDLIST aPIDL);
  virtual void DoServerDisconnect(LPCITEMIDLIST aPIDL);
  virtual void DoShellDriveAdd(LPCITEMIDLIST aPIDL);
  virtual void DoShellChangeNotify(LPCITEMIDLIST aPIDL1, LPCITEMIDLIST aPIDL2, TORVShellNotifyEventTypes aEvents);

  // These are protected, so descendants can register and deregister directly; FRegistered and
  // FHNotify hold the result.
  void RegisterNotification();
  void DeregisterNotification();
  // Takes the message by reference, so a handler can write its result back into Msg.
  void NotifyWindowProc(TMessage& Msg);

 private:
  // True only while csDesigning is in the component state.
  bool Designing() const { return GetComponentState().Contains(csDesigning); }
  void ReceiveNotification(TMessage& Msg);
  void DispatchQueue();

  bool FActive = false;
  // By default the observer asks for every kind of change.
  TORVShellNotifyEventTypes FNotifyEvents{snAnyEvent};
  TORVShellInterruptOptions FOptions{ioAcceptInterrupts, ioAcceptNonInterrupts};
  QString FWatchFolder;
  PItemIDList FWatchPidl = nullptr;
  // By default changes in subfolders of the watched folder are included.
  bool FWatchSubFolders = true;
  // A root is named by text; this default is a root-folder name, not a path.
  TORVRoot FRootFolder = QStringLiteral("sfDesktop");
  // This is the queue's limit; FLost records when it was reached.
  int32_t FMaxNotifications = 5;
  // The handle starts as nullptr.
  HWND FHandle = nullptr;
  bool FRegistered = false;
  // Starts at zero while nothing is registered.
  ULONG FHNotify = 0;
  TORVShellNotificationEvents FEvents;
  TORVShellNotifyEventTypes FSNotifyEvents;
  int32_t FRenameCounter = 0;
  bool FDispatching = false;
  bool FLost = false;  // notifications were dropped for the queue's limit
  TNotifyEvent FOnAssociationChange;
  TORVShellNotifyEvent2 FOnAttributeChange;
  TORVShellNotifyEvent1 FOnDriveAdd;
  TORVShellNotifyEvent1 FOnDriveRemove;
  TORVShellNotifyEvent4 FOnDriveSpaceChange;
  TORVShellNotifyEvent1 FOnFileChange;
  TORVShellNotifyEvent1 FOnFileCreate;
  TORVShellNotifyEvent2 FOnFileDelete;
  TORVShellNotifyEvent2 FOnFileRename;
  TORVShellNotifyEvent1 FOnFolderChange;
  TORVShellNotifyEvent1 FOnFolderCreate;
  TORVShellNotifyEvent1 FOnFolderDelete;
  TORVShellNotifyEvent2 FOnFolderRename;
  TNotifyEvent FOnImageListChange;
  TORVShellNotifyEvent1 FOnMediaInsert;
  TORVShellNotifyEvent1 FOnMediaRemove;
  TORVShellNotifyEvent1 FOnNetShare;
  TORVShellNotifyEvent1 FOnNetUnShare;
  TORVShellNotifyEvent1 FOnServerDisconnect;
  TORVShellNotifyEvent3 FOnShellChangeNotify;
  TORVShellNotifyEvent1 FOnShellDriveAdd;
};

// Start and end of the module: the shell library's change-notification entry points,
// taken by ordinal (each nil when the library or the ordinal is missing), and the
// component's class in the class registry. Start runs by itself before first use;
// Finalize then Initialize starts afresh (tests use it to hide entry points).
void ORVShNtfInitialize();
// Finalize is the counterpart of Initialize and leaves the module ready for a fresh start.
void ORVShNtfFinalize();
