// The controller on the platform's shell.
#pragma once

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

#include "platform/shell/ContextMenu.h"
#include "platform/shell/ShellReader.h"
#include "platform/controls/ImgList.h"
#include "shell/ORVShBase.h"
#include "shell/ORVShPIDL.h"

class TORVShellItem;
class TORVShellNotify;

// What ShellFileOperation does, and how.
enum TORVShellFileOperation : uint8_t { opCopy, opRename, opMove, opDelete };
enum TORVShellFileOperationFlag : uint8_t {
  ofFilesOnly,
  ofNoConfirmation,
  ofNoConfirmMkDir,
  ofRenameOnCollision,
  ofNoErrorUI,
  ofSilent,
  ofSimpleProgress,
  ofAllowUndo
};
using TORVShellFileOperationFlags = TSet<TORVShellFileOperationFlag, 8>;

// Runs `aVerb` on children of `aFolder` through their context menu object.
bool InvokeShellVerbs(HWND aOwner, IShellFolder* aFolder, const std::vector<LPCITEMIDLIST>& aPIDLs, const QString& aVerb);
bool InvokeShellVerb(HWND aOwner, IShellFolder* aFolder, LPCITEMIDLIST aPIDL, const QString& aVerb);
// Shows the context menu of children of `aFolder` at screen point (x, y) and runs the
// chosen command unless `aOnlyReturn`. The chosen command number, or -1.
int32_t ShellContextMenus(IShellFolder* aFolder, const std::vector<LPCITEMIDLIST>& aPIDLs, bool aOnlyReturn,
                          UINT aQueryFlags, HWND aOwner, int32_t x, int32_t y);
int32_t ShellContextMenu(IShellFolder* aFolder, LPCITEMIDLIST aPIDL, bool aOnlyReturn, UINT aQueryFlags, HWND aOwner,
                         int32_t x, int32_t y);
// Copies, renames, moves or deletes files. A text with zero characters in it is a prepared
// list of several paths.
bool ShellFileOperation(const QString& aSource, const QString& aDestination, TORVShellFileOperation aOperation,
                        TORVShellFileOperationFlags aFlags);
// The menu object of the context menu being shown, for the owner's menu messages; empty
// while no shell context menu is open.
ComPtr<IContextMenu2> ActiveContextMenu2();
// While a shell context menu is open, hands the menu's drawing messages (WM_DRAWITEM,
// WM_MEASUREITEM, WM_INITMENUPOPUP, WM_MENUCHAR) a view receives to the menu object and
// sets their result to 0; true when it did. The view goes on handling the message.
bool PassMenuMessage(TMessage& Message);
// The query flags of a view's shell context menu: always CMF_EXPLORE; CMF_CANRENAME when
// the view renames in place; CMF_EXTENDEDVERBS when extended verbs are allowed and Shift
// is held down.
UINT ShellMenuFlags(bool aCanRename, bool aExtendedAllowed);
// Whether aPIDL is aOf or one of its ancestors (the desktop is everyone's).
bool IsPidlOrAncestor(LPCITEMIDLIST aPIDL, LPCITEMIDLIST aOf);

// An item ID list held as the object of a string list entry; freed with the entry.
class TORVPidlObject : public TObject {
 public:
  explicit TORVPidlObject(PItemIDList List) : FList(List) {}
  ~TORVPidlObject() override { FreePidl(FList); }
  PItemIDList GetList() const { return FList; }

 private:
  PItemIDList FList;
};

class TORVShellController : public TORVCustomShellController {
 public:
  explicit TORVShellController(TComponent* AOwner);
  ~TORVShellController() override;

  static const TClassInfo& StaticClassInfo();
  const TClassInfo* ClassInfo() const override { return &StaticClassInfo(); }

  TORVCustomShellItem* CreateShellItem(LPCITEMIDLIST aPIDL) override;
  TORVCustomShellItem* CreateShellItem(const QString& aPath) override;
  void Enumerate(LPCITEMIDLIST aPIDL, TObject* aView, TORVShellEnumOptions aEnumOptions) override;
  LPCITEMIDLIST GetNamespaceRootID() override { return DesktopPidl(); }
  LPCITEMIDLIST GetComboExtID() override { return FComboExtID; }
  bool ID_HasChildren(LPCITEMIDLIST aPIDL, TORVShellEnumOptions aEnumOptions) override;
  PItemIDList ID_Clone(LPCITEMIDLIST aPIDL) override;
  LPCITEMIDLIST ID_FindLast(LPCITEMIDLIST aPIDL) override;
  PItemIDList ID_CloneFirst(LPCITEMIDLIST aPIDL) override;
  PItemIDList ID_Combine(LPCITEMIDLIST aPIDL1, LPCITEMIDLIST aPIDL2) override;
  LPCITEMIDLIST ID_Next(LPCITEMIDLIST aPIDL) override;
  bool ID_RemoveLastID(PItemIDList aPIDL) override;
  uint16_t ID_Size(LPCITEMIDLIST aPIDL) override;
  int32_t ID_Compare(LPCITEMIDLIST aPIDL1, LPCITEMIDLIST aPIDL2, LPCITEMIDLIST aAbsoluteID) override;
  void ID_Free(PItemIDList aPIDL) override { FreePidl(aPIDL); }
  bool ID_Equal(LPCITEMIDLIST aPIDL1, LPCITEMIDLIST aPIDL2) override { return PidlsEqual(aPIDL1, aPIDL2); }
  PItemIDList ID_PathToPIDL(const QString& aPath, IShellFolder* aParentFolder) override {
    return PathToPidl(aPath, aParentFolder);
  }
  ComPtr<IShellFolder> ID_ParentFolder(LPCITEMIDLIST aPIDL) override;
  QString ID_Name(LPCITEMIDLIST aPIDL, IShellFolder* aParentFolder, DWORD aFlags) override;
  bool ID_HasAttribute(LPCITEMIDLIST aPIDL, IShellFolder* aParentFolder, ULONG aFlags) override;
  ULONG ID_Attributes(LPCITEMIDLIST aPIDL, IShellFolder* aParentFolder, ULONG aFlags) override;
  bool ID_Data(LPCITEMIDLIST aPIDL, IShellFolder* aParentFolder, WIN32_FIND_DATAW& aData) override;
  void ID_LoadFileData(const std::vector<TORVCustomShellItem*>& Items) override;
  bool ID_Info(LPCITEMIDLIST aPIDL, UINT aFlags, SHFILEINFOW& aInfo, DWORD aAttr = 0) override;
  TIcon* ID_Icon(LPCITEMIDLIST aPIDL, TORVShGetIconOptions aOptions) override;
  LPCITEMIDLIST ID_DesktopID() override { return DesktopPidl(); }
  ComPtr<IShellFolder> ID_DesktopFolder() { return DesktopFolder(); }

  using TORVCustomShellController::ChDir;
  void ChDir(LPCITEMIDLIST aPIDL) override;
  void ChDir(const QString& aPath) override;
  void LevelUp() override;
  void GoBack(int32_t Index) override;
  void GoForward(int32_t Index) override;

  bool ExecuteDefault(TORVCustomShellItem* aItem) override;
  bool ShowPropertySheet(TORVCustomShellItem* aItem) override;
  bool CopyToClipboard(TORVCustomShellItem* aItem) override;
  bool CutToClipboard(TORVCustomShellItem* aItem) override;
  bool PasteFromClipboard(TORVCustomShellItem* aItem) override;
  bool RenameItem(TORVCustomShellItem* aItem, const QString& aNewName) override;
  bool DeleteItem(TORVCustomShellItem* aItem) override;
  QString NewFolder() override;
  bool CopyFiles(const QString& aSource, const QString& aDestination);
  bool MoveFiles(const QString& aSource, const QString& aDestination);

  TImageList* GetLargeFolderImages() const { return FLargeFolderImages.get(); }
  TImageList* GetSmallFolderImages() const { return FSmallFolderImages.get(); }
  TStringList* GetForwardPathList() const { return FForwardPathList.get(); }
  TStringList* GetBackwardPathList() const { return FBackwardPathList.get(); }
  bool GetObserveChanges() const { return FObserveChanges; }
  virtual void SetObserveChanges(bool Value);
  // The change observer while ObserveChanges is on.
  TORVShellNotify* GetObserver() const { return FObserver.get(); }

  // Reading folders. A folder is read on a worker thread, once for every view that shows
  // it. Enumerate waits for the read only within a short budget
  // (ShellReader::Budget()); a folder that takes longer is handed over later: the view
  // gets BeginEnumeration at once and the AddItem calls and EndEnumeration as the
  // children arrive, on the GUI thread. A registered view is told through
  // IORVShellReadView when that happens; an unregistered one is always filled before
  // Enumerate returns.
  //
  // Whether an enumeration of the view is still being handed over.
  bool IsEnumerationPending(TObject* aView) const;
  // Abandons the view's pending enumerations: what they would still hand over never comes.
  void CancelEnumerations(TObject* aView);
  // The folder whose children are being handed over, during a later hand-over (between
  // BeginEnumeration and EndEnumeration); null otherwise.
  LPCITEMIDLIST GetEnumeratingID() const { return FEnumeratingID; }
  // While a view hears EndEnumeration: where the enumeration left the folder's listing
  // when the view got all of it (an invalid mark otherwise), for EnumerateChanges.
  ShellReader::TMark GetEnumeratedMark() const { return FEnumeratedMark; }
  // The children of the folder that changed since `aMark`, as an enumeration with the
  // options would see them, from the listing kept of the folder without reading it: each as
  // a new item the receiver owns, `aRemoved` for a child gone (the item as the child was),
  // `aAdded` for a child come; a changed child is removed, then added; a child that was not
  // there before is only added. Moves `aMark` on. False, calling nothing, when they cannot
  // be told one by one (the folder was read again, too many changes, no kept listing): then
  // the view enumerates the folder again.
  bool EnumerateChanges(LPCITEMIDLIST aPIDL, TORVShellEnumOptions aEnumOptions, ShellReader::TMark& aMark,
                        const std::function<void(TORVCustomShellItem*)>& aRemoved,
                        const std::function<void(TORVCustomShellItem*)>& aAdded);
  // Waits until every pending read has been handed over to the views (processing the
  // GUI thread's events meanwhile), at most aMilliseconds (-1: for ever). True when
  // nothing is pending any more. For programs and tests that read the views right after a
  // change of folder.
  bool WaitForReads(int aMilliseconds = -1);
  // The active folder is read again from the file system before the views are told next.
  void ReadActiveFolderAgain();
  // While the views are told of a change of folder the controller made by itself, following
  // its folder on disk (gone: to the nearest ancestor that exists; renamed: to its new
  // name). Nobody chose that folder: a choice a view still holds back may win over it.
  bool IsFollowingDisk() const { return FFollowingDisk; }
  // While one of these lives, enumerations share the listings kept of the folders they
  // read (the views of one change of folder; a refresh after changes that the listing has
  // followed); otherwise a folder is read anew unless a read of it is running.
  class TShareListings {
   public:
    explicit TShareListings(TORVShellController& c) : FController(c) { ++FController.FShareListings; }
    ~TShareListings() { --FController.FShareListings; }
    TShareListings(const TShareListings&) = delete;
    TShareListings& operator=(const TShareListings&) = delete;

   private:
    TORVShellController& FController;
  };
  // Whether the folder has children under the options: at once when it is known or
  // answers within the budget (boolTrue/boolFalse), else boolUnknown and `aLater` is
  // called with the answer on the GUI thread.
  TORVShellBoolExt ID_HasChildrenLater(LPCITEMIDLIST aPIDL, TORVShellEnumOptions aEnumOptions,
                                       std::function<void(bool)> aLater);

 protected:
  // Held here, not owned as components: a stored description of the controller must not
  // list them.
  std::unique_ptr<TImageList> FLargeFolderImages;
  std::unique_ptr<TImageList> FSmallFolderImages;
  PItemIDList FComboExtID = nullptr;
  std::unique_ptr<TStringList> FForwardPathList;
  std::unique_ptr<TStringList> FBackwardPathList;
  bool FStopPathLog = false;
  bool FObserveChanges = false;
  std::unique_ptr<TORVShellNotify> FObserver;

 private:
  struct TPendingEnumeration;
  // Hands the children of `aPending`'s listing from its position on to its view, at most
  // `aMost` of them; false when the enumeration is over (ended, failed, stopped by the
  // view, or the view gone).
  bool HandOver(TPendingEnumeration& aPending, size_t aMost = SIZE_MAX);
  void PendingChanged(TPendingEnumeration* aPending);
  // A large folder read quickly is handed over in parts, one per turn of the event loop,
  // so that the window keeps answering meanwhile: the next part is asked for (with
  // `aAnyway`, the listing changed: whatever came is).
  static constexpr size_t kHandOverAtOnce = 16384;
  static constexpr size_t kHandOverFirst = 2048;
  void ContinueLater(TPendingEnumeration* aPending, bool aAnyway = false);
  void DropPending(TPendingEnumeration* aPending);
  bool IsRegistered(TObject* aView) const;
  // The listing of the active folder, held while it is shown so that the views share it
  // and changes keep it current.
  ShellReader::TListingPtr FActiveListing;
  std::vector<std::unique_ptr<TPendingEnumeration>> FPending;
  LPCITEMIDLIST FEnumeratingID = nullptr;
  ShellReader::TMark FEnumeratedMark;
  // Tells the view the end of its enumeration of `aFolder` (null: one that ends before
  // Enumerate returns), with where it left the listing.
  void EndViewEnumeration(IORVShellView* aView, LPCITEMIDLIST aFolder, ShellReader::TMark aMark);
  bool FReadActiveAgain = false;
  int FShareListings = 0;
  // Changes of folder under way (a typed path's change calls the one by list): the
  // outermost gives the GUI thread its budget afresh.
  int FChDirDepth = 0;
  // The rules for changes of folders on disk.
  void ObservedFolderChange(LPCITEMIDLIST aPIDL);
  void ObservedFolderDelete(LPCITEMIDLIST aPIDL);
  void ObservedFolderRename(LPCITEMIDLIST aPIDL1, LPCITEMIDLIST aPIDL2);
  // Changes to aPIDL as the active folder's fate on disk makes it (see IsFollowingDisk).
  void FollowDisk(LPCITEMIDLIST aPIDL);
  bool FFollowingDisk = false;
  // Set for the next ChDir only, which takes it.
  bool FFollowDiskNext = false;
  // Navigates to a history entry: by its list, else by its path.
  void ChDirToEntry(TStringList* List, int Index);
  // Moves the last entry of From to the end of To.
  static void MoveLastEntry(TStringList* From, TStringList* To, bool DropEqualLast);
};

// The reads of folders that a view started with Enumerate and whose children may be handed
// over later (see TORVShellController::Enumerate): which read each call of an enumeration
// belongs to, and what each has got. TRead has `TPidlOwner Folder`, `TORVShellItemsList
// Items` (the items it owns) and `bool Ended`.
//
//   FReads.Start(read.get(), [&] { FShellFolder->Enumerate(read->Folder.Get(), this, options); });
//   if (!read->Ended) FReads.Keep(std::move(read));   // the rest comes later
//   void BeginEnumeration() { FReads.Begin(FShellFolder); }
//   void AddItem(item)      { FReads.Add(FShellFolder, item); }
//   void EndEnumeration()   { if (auto read = FReads.End(FShellFolder)) Arrived(*read); }
template <class TRead>
class TORVShellReads {
 public:
  // Enumerate hands a folder over before it returns (to the read being started) or later,
  // from the event loop, when the controller names the folder being handed over.
  TRead* OfHandOver(const TORVShellController* c) const {
    if (FStarting) return FStarting;
    LPCITEMIDLIST folder = c ? c->GetEnumeratingID() : nullptr;
    if (!folder) return nullptr;
    for (const auto& read : FReads)
      if (PidlsEqual(read->Folder.Get(), folder)) return read.get();
    return nullptr;
  }
  // An enumeration starts, or starts over: what its read was given before goes.
  void Begin(const TORVShellController* c) {
    if (TRead* read = OfHandOver(c)) FreeItems(*read);
  }
  // An item of an enumeration: its read's, or freed when no read wants it (never asked for,
  // or abandoned meanwhile).
  void Add(const TORVShellController* c, TORVCustomShellItem* aItem) {
    std::unique_ptr<TORVCustomShellItem> item(aItem);
    if (TRead* read = aItem ? OfHandOver(c) : nullptr) read->Items.Add(item.release());
  }
  // An enumeration ends: the kept read that it completes, taken out; null for the read being
  // started (marked Ended) or for none.
  std::unique_ptr<TRead> End(const TORVShellController* c) {
    if (FStarting) {
      FStarting->Ended = true;
      return nullptr;
    }
    LPCITEMIDLIST folder = c ? c->GetEnumeratingID() : nullptr;
    if (!folder) return nullptr;
    auto it = std::find_if(FReads.begin(), FReads.end(),
                           [&](const auto& read) { return PidlsEqual(read->Folder.Get(), folder); });
    if (it == FReads.end()) return nullptr;
    std::unique_ptr<TRead> read = std::move(*it);
    FReads.erase(it);
    return read;
  }
  // Runs `enumerate` (which calls Enumerate) with `aRead` as the read that what is handed
  // over before it returns belongs to.
  template <class F>
  void Start(TRead* aRead, F&& enumerate) {
    FStarting = aRead;
    struct TDrop {
      TRead*& Starting;
      ~TDrop() { Starting = nullptr; }
    } drop{FStarting};
    enumerate();
  }
  // A read that did not end while it was started waits here for the rest.
  void Keep(std::unique_ptr<TRead> aRead) { FReads.push_back(std::move(aRead)); }
  template <class P>
  TRead* Find(P&& which) const {
    for (const auto& read : FReads)
      if (which(*read)) return read.get();
    return nullptr;
  }
  // Forgets reads: what the controller would still hand over to them is freed as it comes.
  template <class P>
  void Drop(P&& which) {
    std::erase_if(FReads, [&](const std::unique_ptr<TRead>& read) { return which(*read); });
  }
  void Clear() { FReads.clear(); }
  bool Empty() const { return FReads.empty(); }
  const std::vector<std::unique_ptr<TRead>>& All() const { return FReads; }

  static void FreeItems(TRead& aRead) {
    for (TORVCustomShellItem* item : aRead.Items.GetList()) delete item;
    aRead.Items.Clear();
  }

 private:
  std::vector<std::unique_ptr<TRead>> FReads;
  TRead* FStarting = nullptr;
};
