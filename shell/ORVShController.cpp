#include "shell/ORVShController.h"

#include "platform/shell/DragDrop.h"
#include "platform/shell/ShellNotify.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTimer>

#include "platform/shell/FileOperations.h"
#include "platform/system/ClipboardFormats.h"
#include "platform/controls/Forms.h"
#include "platform/shell/ShellExecute.h"
#include "platform/shell/ShellLink.h"
#include "platform/runtime/TypInfo.h"
#include "shell/ORVShExceptions.h"
#include "shell/ORVShItem.h"
#include "shell/ORVShLink.h"
#include "shell/ORVShNtf.h"
#include "platform/shell/ShellNamespace.h"

TORVShellController::TORVShellController(TComponent* AOwner)
    : TORVCustomShellController(AOwner),
      FForwardPathList(std::make_unique<TStringList>()),
      FBackwardPathList(std::make_unique<TStringList>()) {
  FForwardPathList->SetOwnsObjects(true);
  FBackwardPathList->SetOwnsObjects(true);
  SHGetSpecialFolderLocation(nullptr, CSIDL_DRIVES, &FComboExtID);
  // The image lists share the system's: they show its icons by index and never free them.
  SHFILEINFOW info{};
  FLargeFolderImages = std::make_unique<TImageList>(nullptr);
  FLargeFolderImages->SetShareImages(true);
  FLargeFolderImages->SetHandle(reinterpret_cast<HIMAGELIST>(SHGetFileInfoW(u"", 0, &info, 692, SHGFI_SYSICONINDEX)));
  FSmallFolderImages = std::make_unique<TImageList>(nullptr);
  FSmallFolderImages->SetShareImages(true);
  FSmallFolderImages->SetHandle(
      reinterpret_cast<HIMAGELIST>(SHGetFileInfoW(u"", 0, &info, 692, SHGFI_SYSICONINDEX | SHGFI_SMALLICON)));
  FSmallFolderImages->SetBkColor(clNone);
  // The formats of file contents dragged out of virtual folders; registered for whoever
  // offers or reads them.
  RegisterClipboardFormatW(u"FileContents");
  RegisterClipboardFormatW(u"FileGroupDescriptorW");
  SetObserveChanges(true);
}

TORVShellController::~TORVShellController() {
  while (!FPending.empty()) DropPending(FPending.back().get());
  FObserver.reset();
  FActiveFolder.reset();
  FreePidl(FComboExtID);
  FComboExtID = nullptr;
  FForwardPathList->Clear();
  FBackwardPathList->Clear();
}

const TClassInfo& TORVShellController::StaticClassInfo() {
  static const TClassInfo info =
      TClassBuilder<TORVShellController, TORVCustomShellController>("TORVShellController")
          .Property("ObserveChanges", &TORVShellController::GetObserveChanges, &TORVShellController::SetObserveChanges,
                    true);
  return info;
}

TORVCustomShellItem* TORVShellController::CreateShellItem(LPCITEMIDLIST aPIDL) {
  return TORVShellItem::CreateFromPIDL(aPIDL, this);
}

TORVCustomShellItem* TORVShellController::CreateShellItem(const QString& aPath) {
  return TORVShellItem::CreateFromPath(aPath, this);
}

PItemIDList TORVShellController::ID_Clone(LPCITEMIDLIST aPIDL) { return ClonePidlOrNil(aPIDL); }

LPCITEMIDLIST TORVShellController::ID_FindLast(LPCITEMIDLIST aPIDL) {
  const auto& f = ShellFunctionTable();
  return f.ILFindLastID ? f.ILFindLastID(aPIDL) : ILFindLastID(aPIDL);
}

PItemIDList TORVShellController::ID_CloneFirst(LPCITEMIDLIST aPIDL) {
  const auto& f = ShellFunctionTable();
  return f.ILCloneFirst ? f.ILCloneFirst(aPIDL) : ILCloneFirst(aPIDL);
}

PItemIDList TORVShellController::ID_Combine(LPCITEMIDLIST aPIDL1, LPCITEMIDLIST aPIDL2) {
  const auto& f = ShellFunctionTable();
  return f.ILCombine ? f.ILCombine(aPIDL1, aPIDL2) : ILCombine(aPIDL1, aPIDL2);
}

LPCITEMIDLIST TORVShellController::ID_Next(LPCITEMIDLIST aPIDL) {
  const auto& f = ShellFunctionTable();
  return f.ILGetNext ? f.ILGetNext(aPIDL) : ILGetNext(aPIDL);
}

bool TORVShellController::ID_RemoveLastID(PItemIDList aPIDL) {
  const auto& f = ShellFunctionTable();
  return (f.ILRemoveLastID ? f.ILRemoveLastID(aPIDL) : ILRemoveLastID(aPIDL)) != FALSE;
}

uint16_t TORVShellController::ID_Size(LPCITEMIDLIST aPIDL) {
  const auto& f = ShellFunctionTable();
  return static_cast<uint16_t>(f.ILGetSize ? f.ILGetSize(aPIDL) : ILGetSize(aPIDL));
}

int32_t TORVShellController::ID_Compare(LPCITEMIDLIST aPIDL1, LPCITEMIDLIST aPIDL2, LPCITEMIDLIST aAbsoluteID) {
  if (!aPIDL1 && !aPIDL2) return 0;
  if (!aPIDL1 || !aPIDL2) return -1;
  ComPtr<IShellFolder> folder = aAbsoluteID ? ID_ParentFolder(aAbsoluteID) : DesktopFolder();
  const HRESULT hr = folder->CompareIDs(0, aPIDL1, aPIDL2);
  if (FAILED(hr)) return 0;
  return static_cast<int8_t>(static_cast<uint32_t>(hr) & 0xFF);
}

ComPtr<IShellFolder> TORVShellController::ID_ParentFolder(LPCITEMIDLIST aPIDL) {
  ComPtr<IShellFolder> desktop = DesktopFolder();
  if (!aPIDL) return desktop;
  TPidlOwner parent(ID_Clone(aPIDL));
  ComPtr<IShellFolder> folder;
  if (parent && ID_RemoveLastID(parent.Get()) && ILReadCb(parent.Get()) != 0) BindToFolder(desktop.Get(), parent.Get(), folder);
  return folder ? folder : desktop;
}

QString TORVShellController::ID_Name(LPCITEMIDLIST aPIDL, IShellFolder* aParentFolder, DWORD aFlags) {
  if (!aParentFolder) return QString();
  STRRET sr{};
  if (FAILED(aParentFolder->GetDisplayNameOf(aPIDL, aFlags, &sr))) return QString();
  QString text = StrRetToText(aPIDL, sr);
  FreeStrRet(sr);
  return text;
}

bool TORVShellController::ID_HasAttribute(LPCITEMIDLIST aPIDL, IShellFolder* aParentFolder, ULONG aFlags) {
  if (!aPIDL || !aParentFolder) return false;
  ULONG attrs = aFlags;
  if (FAILED(aParentFolder->GetAttributesOf(1, &aPIDL, &attrs))) return false;
  return (attrs & aFlags) == aFlags;
}

ULONG TORVShellController::ID_Attributes(LPCITEMIDLIST aPIDL, IShellFolder* aParentFolder, ULONG aFlags) {
  ULONG attrs = aFlags;
  if (!aParentFolder || FAILED(aParentFolder->GetAttributesOf(1, &aPIDL, &attrs))) return aFlags;
  return attrs;
}

bool TORVShellController::ID_Data(LPCITEMIDLIST aPIDL, IShellFolder* aParentFolder, WIN32_FIND_DATAW& aData) {
  std::memset(&aData, 0, sizeof(aData));
  if (SUCCEEDED(SHGetDataFromIDListW(aParentFolder, aPIDL, SHGDFIL_FINDDATA, &aData, 592))) return true;
  const QString path = ID_Name(aPIDL, aParentFolder, SHGDN_FORPARSING);
  if (path.isEmpty()) return false;
  HANDLE find = FindFirstFileW(reinterpret_cast<LPCWSTR>(path.utf16()), &aData);
  if (find == INVALID_HANDLE_VALUE) return false;
  FindClose(find);
  return true;
}

void TORVShellController::ID_LoadFileData(const std::vector<TORVCustomShellItem*>& Items) {
  constexpr size_t kAhead = 8;
  // The items of one folder are read together, the folder opened once.
  std::vector<std::pair<IShellFolder*, std::vector<TORVShellItem*>>> groups;
  for (size_t i = 0; i < Items.size(); ++i) {
    // The items lie all over the heap: the next ones are fetched while this one is looked at.
    if (i + kAhead < Items.size()) __builtin_prefetch(Items[i + kAhead]);
    TORVCustomShellItem* item = Items[i];
    auto* shellItem = dynamic_cast<TORVShellItem*>(item);
    if (!shellItem || shellItem->GetController() != this || shellItem->HasFileData() || !shellItem->GetParentFolder() ||
        !shellItem->GetIsFileSystem())
      continue;
    IShellFolder* folder = shellItem->GetParentFolder().Get();
    if (groups.empty() || groups.back().first != folder) {
      auto found = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == folder; });
      if (found == groups.end()) {
        groups.emplace_back(folder, std::vector<TORVShellItem*>{});
      } else if (found != groups.end() - 1) {
        std::iter_swap(found, groups.end() - 1);
      }
    }
    groups.back().second.push_back(shellItem);
  }
  // In slices, so that the records (592 bytes each) of a large folder need not all be
  // held at once.
  constexpr size_t kSlice = 16384;
  std::vector<LPCITEMIDLIST> ids;
  std::vector<WIN32_FIND_DATAW> data;
  std::vector<HRESULT> results;
  for (auto& [folder, items] : groups) {
    for (size_t from = 0; from < items.size(); from += kSlice) {
      const size_t n = std::min(kSlice, items.size() - from);
      ids.clear();
      for (size_t i = 0; i < n; ++i) ids.push_back(items[from + i]->GetRelativeID());
      data.resize(n);
      results.assign(n, E_FAIL);
      if (FAILED(SHGetDataFromIDListsW(folder, static_cast<UINT>(n), ids.data(), data.data(), results.data())))
        break;  // each item reads its own when asked
      for (size_t i = 0; i < n; ++i) {
        if (i + kAhead < n) __builtin_prefetch(items[from + i + kAhead]);
        if (SUCCEEDED(results[i])) items[from + i]->ApplyFileData(data[i]);
      }
    }
  }
}

bool TORVShellController::ID_Info(LPCITEMIDLIST aPIDL, UINT aFlags, SHFILEINFOW& aInfo, DWORD aAttr) {
  return PidlFileInfo(aPIDL, aFlags, aInfo, aAttr) != 0;
}

TIcon* TORVShellController::ID_Icon(LPCITEMIDLIST aPIDL, TORVShGetIconOptions aOptions) {
  UINT flags = SHGFI_ICON | SHGFI_PIDL;
  if (aOptions.Contains(iSmall)) flags |= SHGFI_SMALLICON;
  if (aOptions.Contains(iOpen)) flags |= SHGFI_OPENICON;
  SHFILEINFOW info{};
  auto icon = std::make_unique<TIcon>();
  if (SHGetFileInfoW(reinterpret_cast<LPCWSTR>(aPIDL), 0, &info, 692, flags)) icon->SetHandle(info.hIcon);
  return icon.release();
}

namespace {

// The folder object of an absolute list, bound without asking the file system.
ComPtr<IShellFolder> BindAbsolute(TORVShellController& c, LPCITEMIDLIST aPIDL) {
  if (PidlsEqual(aPIDL, DesktopPidl())) return DesktopFolder();
  ComPtr<IShellFolder> folder;
  TPidlOwner last(c.ID_Clone(c.ID_FindLast(aPIDL)));
  if (!BindToFolder(c.ID_ParentFolder(aPIDL).Get(), last.Get(), folder)) return nullptr;
  return folder;
}

// A folder that cannot be listed is refused before anything changes, with its path and
// the reason, so that the views stay where they were.
// A change of folder under way (a typed path's change calls the one by list): the outermost
// gives the GUI thread its budget afresh.
class TFolderChange {
 public:
  explicit TFolderChange(int& depth) : FDepth(depth) {
    if (FDepth++ == 0) ShellReader::RenewBudget();
  }
  ~TFolderChange() { --FDepth; }
  TFolderChange(const TFolderChange&) = delete;
  TFolderChange& operator=(const TFolderChange&) = delete;

 private:
  int& FDepth;
};

// Waits for the watches being put in place, within what is left of the GUI budget (which
// the wait is charged to).
void WaitForWatchesWithinBudget() {
  ShellReader::WaitWithinBudget([](int ms) {
    if (ms > 0) ShellNotify::WaitForWatches(ms);
  });
}

[[noreturn]] void RaiseCannotOpen(const QString& path, const QString& problem) {
  EORVInvalidFolder error(QStringLiteral("Cannot open \"%1\": %2.").arg(path, problem));
  error.SetErrorCode(1);
  throw error;
}

// An item for a child of a listing, with the find data read with it when there is some.
TORVShellItem* NewChildItem(const TSharedPidl& aFolder, const ComPtr<IShellFolder>& aShellFolder,
                            LPCITEMIDLIST aChild,
                            const ShellReader::TChildData* aData, TORVShellController* aController) {
  std::unique_ptr<TORVShellItem> item(TORVShellItem::CreateFromChild(aFolder, aShellFolder, aChild, aController));
  if (aData) {
    WIN32_FIND_DATAW fd;
    ShellReader::ToFindData(*aData, fd);
    item->ApplyFileData(fd);
  }
  return item.release();
}

QString FolderNameOf(LPCITEMIDLIST aPIDL) {
  const QString path = PidlToPath(aPIDL);
  return path.isEmpty() ? PidlToParsingName(aPIDL) : path;
}

}  // namespace

struct TORVShellController::TPendingEnumeration {
  TObject* View = nullptr;
  TSharedPidl Folder;
  ComPtr<IShellFolder> ShellFolder;
  DWORD Flags = 0;
  ShellReader::TListingPtr Listing;
  ShellReader::TListing::TSubscription Subscription;
  size_t Taken = 0;
  uint64_t Rebuilds = 0;
  // Where the listing stood when the view had all of it.
  ShellReader::TMark Mark;
  // Children read that the view has not been given yet; a later turn of the event loop
  // gives them (one call to come).
  bool More = false;
  bool MoreComing = false;
  // Owns the timer that says when the folder is not answering.
  std::unique_ptr<QObject> Context;
};

bool TORVShellController::IsRegistered(TObject* aView) const {
  return std::find(FViews.begin(), FViews.end(), aView) != FViews.end();
}

bool TORVShellController::HandOver(TPendingEnumeration& p, size_t aMost) {
  IORVShellView* view = Supports<IORVShellView>(p.View);
  if (!view) return false;
  struct TGot {
    TPidlPtr Id;
    ShellReader::TChildData Data;
    bool HasData;
  };
  std::vector<TGot> got;
  ShellReader::TTakeState state;
  const size_t from = p.Taken;
  p.Taken = p.Listing->Take(
      from, p.Flags,
      [&](TPidlPtr id, const ShellReader::TChild& c) {
        got.push_back({std::move(id), c.Data, (c.Flags & ShellReader::cfHasData) != 0});
      },
      &state, aMost);
  p.More = p.Taken < state.Count;
  // The view learns from GetEnumeratingID which of its enumerations the calls belong to,
  // a new start included.
  const LPCITEMIDLIST before = FEnumeratingID;
  FEnumeratingID = p.Folder.get();
  struct TRestore {
    LPCITEMIDLIST& Id;
    LPCITEMIDLIST Old;
    ~TRestore() { Id = Old; }
  } restore{FEnumeratingID, before};
  if (state.Rebuilds != p.Rebuilds) {
    // The children were read anew before this enumeration had them all: it starts over.
    p.Rebuilds = state.Rebuilds;
    if (from > 0) {
      p.Taken = 0;
      view->BeginEnumeration();
      return HandOver(p, aMost);
    }
  }
  for (TGot& g : got) {
    if (view->TerminateEnumeration()) return false;
    view->AddItem(NewChildItem(p.Folder, p.ShellFolder, g.Id.get(), g.HasData ? &g.Data : nullptr, this));
  }
  if (state.State == ShellReader::rsComplete && !p.More) p.Mark = state.Mark;
  return state.State == ShellReader::rsReading || p.More;
}

void TORVShellController::EndViewEnumeration(IORVShellView* aView, LPCITEMIDLIST aFolder, ShellReader::TMark aMark) {
  const LPCITEMIDLIST outer = FEnumeratingID;
  const ShellReader::TMark outerMark = FEnumeratedMark;
  // A folder handed over later is named while its view hears the end; one handed over
  // before Enumerate returns is not (the view knows which read it started).
  if (aFolder) FEnumeratingID = aFolder;
  FEnumeratedMark = aMark;
  struct TRestore {
    TORVShellController& C;
    LPCITEMIDLIST Id;
    ShellReader::TMark Mark;
    ~TRestore() {
      C.FEnumeratingID = Id;
      C.FEnumeratedMark = Mark;
    }
  } restore{*this, outer, outerMark};
  aView->EndEnumeration();
}

bool TORVShellController::EnumerateChanges(LPCITEMIDLIST aPIDL, TORVShellEnumOptions aEnumOptions,
                                           ShellReader::TMark& aMark,
                                           const std::function<void(TORVCustomShellItem*)>& aRemoved,
                                           const std::function<void(TORVCustomShellItem*)>& aAdded) {
  if (!aPIDL || !aMark.Valid()) return false;
  ShellReader::TListingPtr listing = ShellReader::Kept(aPIDL);
  if (!listing) return false;
  ComPtr<IShellFolder> folder = BindAbsolute(*this, aPIDL);
  if (!folder) return false;
  const TSharedPidl parent = TSharedPidl::Of(aPIDL);
  return listing->ChangesSince(aMark, EnumOptionsToFlags(aEnumOptions),
                               [&](const ShellReader::TChild& child, bool removed) {
                                 TORVShellItem* item =
                                     NewChildItem(parent, folder, child.Id.get(),
                                                  (child.Flags & ShellReader::cfHasData) ? &child.Data : nullptr, this);
                                 (removed ? aRemoved : aAdded)(item);
                               });
}

void TORVShellController::Enumerate(LPCITEMIDLIST aPIDL, TObject* aView, TORVShellEnumOptions aEnumOptions) {
  IORVShellView* view = Supports<IORVShellView>(aView);
  if (!aPIDL || !view) return;
  // A view enumerating the same folder again wants the new enumeration only.
  for (size_t i = FPending.size(); i-- > 0;)
    if (FPending[i]->View == aView && PidlsEqual(FPending[i]->Folder.get(), aPIDL)) DropPending(FPending[i].get());
  // The observer rests while another folder is read, so that its news do not arrive in the
  // middle; the first reading of the active folder is what switches it on.
  TORVShellNotify* resting = nullptr;
  if (FObserveChanges && FObserver &&
      (!FActiveFolder || !ID_Equal(aPIDL, FActiveFolder->GetAbsoluteID()) || !FObserver->GetActive())) {
    FObserver->SetActive(false);
    resting = FObserver.get();
  }
  struct TRest {
    TORVShellNotify* Resting;
    ~TRest() {
      if (!Resting) return;
      Resting->SetActive(true);
      // The folder is heard again as soon as its watches are in place, which takes the
      // kernel a moment on a worker: a folder that answers within the budget is watched
      // when this returns, as it was before.
      WaitForWatchesWithinBudget();
    }
  } rest{resting};
  view->BeginEnumeration();
  auto pending = std::make_unique<TPendingEnumeration>();
  pending->View = aView;
  pending->Folder = TSharedPidl::Of(aPIDL);
  pending->Flags = EnumOptionsToFlags(aEnumOptions);
  pending->ShellFolder = BindAbsolute(*this, aPIDL);
  if (pending->ShellFolder) {
    // The views that show a folder together share one read of it: a read still running,
    // or the one made for the change of folder that they are being told of. Otherwise the
    // folder is read anew: a listing kept since may miss what changes announced only now
    // would tell it.
    const bool active = FActiveFolder && PidlsEqual(FActiveFolder->GetAbsoluteID(), aPIDL);
    ShellReader::TListingPtr kept = ShellReader::Kept(aPIDL);
    const bool share = kept && !(active && FReadActiveAgain) &&
                       (FShareListings > 0 || kept->State() == ShellReader::rsReading);
    pending->Listing = share ? kept : ShellReader::Open(aPIDL, pending->ShellFolder, true);
    if (active) {
      FReadActiveAgain = false;
      FActiveListing = pending->Listing;
    }
  }
  if (!pending->Listing) {
    view->EndEnumeration();
    return;
  }
  // Only a view that says when it goes is handed a folder later. A folder read within the
  // budget is handed over at once, whatever its size; one still being read gets a part
  // now and the rest in later turns of the event loop.
  const bool registered = IsRegistered(aView);
  if (registered)
    pending->Listing->WaitWithinBudget();
  else
    pending->Listing->Wait(-1);
  const bool later = registered && pending->Listing->State() == ShellReader::rsReading;
  // The budget is spent by now: the first part is what the first screen needs, and little more.
  if (!HandOver(*pending, later ? kHandOverFirst : SIZE_MAX)) {
    EndViewEnumeration(view, nullptr, pending->Mark);
    return;
  }
  TPendingEnumeration* p = pending.get();
  p->Subscription = p->Listing->Subscribe([this, p] { ContinueLater(p, true); });
  p->Context = std::make_unique<QObject>();
  ContinueLater(p);
  QTimer::singleShot(ShellReader::NotAnsweringAfter(), p->Context.get(), [p] {
    if (IORVShellReadView* rv = Supports<IORVShellReadView>(p->View))
      rv->EnumerationStatus(QStringLiteral("\u201C%1\u201D is not answering.").arg(FolderNameOf(p->Folder.get())));
  });
  FPending.push_back(std::move(pending));
  if (IORVShellReadView* rv = Supports<IORVShellReadView>(aView)) rv->EnumerationPending();
}

void TORVShellController::ContinueLater(TPendingEnumeration* p, bool aAnyway) {
  if ((!p->More && !aAnyway) || std::exchange(p->MoreComing, true)) return;
  // A timer, not a posted call: posted calls made while posted calls are delivered are
  // delivered in the same turn, and the parts would hold the window as one.
  QTimer::singleShot(0, p->Context.get(), [this, p] {
    p->MoreComing = false;
    PendingChanged(p);
  });
}

void TORVShellController::PendingChanged(TPendingEnumeration* p) {
  if (!IsRegistered(p->View)) {
    DropPending(p);
    return;
  }
  const size_t before = p->Taken;
  if (HandOver(*p, kHandOverAtOnce)) {
    ContinueLater(p);
    if (p->Taken != before)
      if (IORVShellReadView* rv = Supports<IORVShellReadView>(p->View)) rv->EnumerationProgress();
    return;
  }
  // Over: the view hears the end after the enumeration has left the pending ones, so that
  // it may enumerate again from EndEnumeration.
  TObject* viewObject = p->View;
  QString problem;
  if (p->Listing->State() == ShellReader::rsFailed) {
    const QString why = p->Listing->Problem();
    problem = QStringLiteral("Cannot open \"%1\": %2.")
                  .arg(FolderNameOf(p->Folder.get()), why.isEmpty() ? QStringLiteral("it cannot be read") : why);
  }
  TPidlOwner folder(ID_Clone(p->Folder.get()));
  const ShellReader::TMark mark = p->Mark;
  DropPending(p);
  IORVShellView* view = Supports<IORVShellView>(viewObject);
  if (!view) return;
  EndViewEnumeration(view, folder.Get(), mark);
  if (!problem.isEmpty())
    if (IORVShellReadView* rv = Supports<IORVShellReadView>(viewObject)) rv->EnumerationStatus(problem);
}

void TORVShellController::DropPending(TPendingEnumeration* p) {
  // The caller may be this enumeration's own subscription: what is freed here is not used
  // by it after this call.
  auto it = std::find_if(FPending.begin(), FPending.end(), [&](const auto& q) { return q.get() == p; });
  if (it != FPending.end()) FPending.erase(it);
}

bool TORVShellController::IsEnumerationPending(TObject* aView) const {
  return std::any_of(FPending.begin(), FPending.end(), [&](const auto& p) { return p->View == aView; });
}

void TORVShellController::CancelEnumerations(TObject* aView) {
  for (size_t i = FPending.size(); i-- > 0;)
    if (FPending[i]->View == aView) DropPending(FPending[i].get());
}

bool TORVShellController::WaitForReads(int aMilliseconds) {
  QElapsedTimer timer;
  timer.start();
  for (;;) {
    const int left = aMilliseconds < 0 ? -1 : std::max<int>(0, aMilliseconds - int(timer.elapsed()));
    ShellReader::WaitForReads(left);
    // The folder shown is in once it is watched too.
    ShellNotify::WaitForWatches(aMilliseconds < 0 ? 60000 : std::max<int>(0, aMilliseconds - int(timer.elapsed())));
    QCoreApplication::sendPostedEvents();
    if (FPending.empty() && ShellReader::PendingReads() == 0) return true;
    // A large folder is handed over in parts from timers.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    if (aMilliseconds >= 0 && timer.elapsed() >= aMilliseconds) return FPending.empty();
  }
}

void TORVShellController::ReadActiveFolderAgain() { FReadActiveAgain = true; }

bool TORVShellController::ID_HasChildren(LPCITEMIDLIST aPIDL, TORVShellEnumOptions aEnumOptions) {
  if (!aPIDL) return false;
  ComPtr<IShellFolder> folder = BindAbsolute(*this, aPIDL);
  if (!folder) return false;
  // An answer still out counts as "may have": the expander shows, and the folder is read
  // when it is opened.
  return ShellReader::HasChildren(aPIDL, folder, EnumOptionsToFlags(aEnumOptions), {}) != ShellReader::hcNo;
}

TORVShellBoolExt TORVShellController::ID_HasChildrenLater(LPCITEMIDLIST aPIDL, TORVShellEnumOptions aEnumOptions,
                                                          std::function<void(bool)> aLater) {
  if (!aPIDL) return boolFalse;
  ComPtr<IShellFolder> folder = BindAbsolute(*this, aPIDL);
  if (!folder) return boolFalse;
  switch (ShellReader::HasChildren(aPIDL, folder, EnumOptionsToFlags(aEnumOptions), std::move(aLater))) {
    case ShellReader::hcYes: return boolTrue;
    case ShellReader::hcNo: return boolFalse;
    default: return boolUnknown;
  }
}

namespace {

// Why the file-system folder at `path` cannot be listed; empty when it can. Only for a
// typed path that did not parse: the parse has asked the file system already.
QString FolderProblem(const QString& path) {
  const QByteArray bytes = TextToPathBytes(path);
  struct stat st {};
  int error = 0;
  if (stat(bytes.constData(), &st) != 0) {
    error = errno;
  } else if (!S_ISDIR(st.st_mode)) {
    return QStringLiteral("it is a file, not a folder");
  } else if (DIR* dir = opendir(bytes.constData())) {
    closedir(dir);
    return QString();
  } else {
    error = errno;
  }
  switch (error) {
    case ENOENT: return QStringLiteral("there is no such folder");
    case ENOTDIR: return QStringLiteral("a part of the path is a file, not a folder");
    case EACCES:
    case EPERM: return QStringLiteral("permission to read it is denied");
    default: return QString::fromLocal8Bit(strerror(error));
  }
}

}  // namespace

void TORVShellController::ChDir(LPCITEMIDLIST aPIDL) {
  TFolderChange change(FChDirDepth);
  const bool followingDisk = std::exchange(FFollowDiskNext, false);
  std::unique_ptr<TORVCustomShellItem> folder(TORVShellItem::CreateFromPIDL(aPIDL, this));
  // The new folder is read from now on, for every view at once. A folder that cannot be
  // opened is refused before anything changes; one that has not answered within the
  // budget is shown as it comes.
  ShellReader::TListingPtr listing;
  const bool fileSystem = folder->GetIsFileSystem() && folder->GetPath().startsWith(QLatin1Char('/'));
  if (ComPtr<IShellFolder> bound = BindAbsolute(*this, folder->GetAbsoluteID())) {
    listing = ShellReader::Open(folder->GetAbsoluteID(), bound, true);
    if (listing->WaitWithinBudget(true) && listing->State() == ShellReader::rsFailed && fileSystem)
      RaiseCannotOpen(folder->GetPath(),
                      listing->Problem().isEmpty() ? QStringLiteral("it cannot be read") : listing->Problem());
  } else if (fileSystem) {
    // Its list names a file: nothing to open.
    RaiseCannotOpen(folder->GetPath(), folder->GetIsFolder() ? QStringLiteral("it cannot be read")
                                                             : QStringLiteral("it is a file, not a folder"));
  }
  FActiveListing = std::move(listing);
  FReadActiveAgain = false;
  // The argument may be the old folder's own list: from here on only the new one is used.
  FActiveFolder = std::move(folder);
  LPCITEMIDLIST current = FActiveFolder->GetAbsoluteID();
  if (!FStopPathLog) {
    FForwardPathList->Clear();
    const QString entry =
        QStringLiteral("%1=%2").arg(FActiveFolder->GetDisplayName(), FActiveFolder->GetPath());
    const int last = FBackwardPathList->GetCount() - 1;
    if (last >= 0 && FBackwardPathList->Get(last) == entry) FBackwardPathList->Delete(last);
    FBackwardPathList->AddObject(entry, new TORVPidlObject(ID_Clone(current)));
  }
  // The folders below the new one are watched while the views read it.
  ShellNotify::TWatchBelowMeanwhile meanwhile;
  if (FObserveChanges && FObserver) {
    FObserver->SetWatchPidl(current);
    WaitForWatchesWithinBudget();
  }
  TShareListings share(*this);
  // The views ask while they are told; a change a view makes meanwhile tells its own.
  struct TRestore {
    bool& Flag;
    bool Value;
    ~TRestore() { Flag = Value; }
  } restore{FFollowingDisk, std::exchange(FFollowingDisk, followingDisk)};
  NotifyActiveFolderChanged();
}

void TORVShellController::ChDir(const QString& aPath) {
  // One budget for the whole change, the lookup of the text included.
  TFolderChange change(FChDirDepth);
  QString path = aPath;
  if (!path.endsWith(QLatin1Char('/'))) path += QLatin1Char('/');
  // The text is looked up on a worker (each folder on the way is looked at): a path on a
  // share that does not answer keeps the window free. Past the budget, a path of the file
  // system is entered by its name alone, and reading the folder says whether it is one;
  // the lookup's late result is thrown away.
  struct TParse {
    PItemIDList List = nullptr;
    QString Problem;  // why a path of the file system is not a folder
    ~TParse() { FreePidl(List); }
  };
  const QString typed = aPath.trimmed();
  const bool isPath = typed.startsWith(QLatin1Char('/'));
  auto parse = std::make_shared<TParse>();
  const bool inTime = ShellReader::RunWithinBudget([parse, path, typed, isPath] {
    if (!TryParseDisplayName(path, nullptr, parse->List) && isPath) parse->Problem = FolderProblem(typed);
  });
  PItemIDList list = nullptr;
  if (inTime)
    list = std::exchange(parse->List, nullptr);
  else if (isPath)
    list = ShellFolderPathToPidlByName(TextToPathBytes(typed));
  if (!list) {
    // A path of the file system that does not lead to a folder is worth a message; any
    // other text that names nothing changes nothing.
    if (isPath)
      RaiseCannotOpen(typed, parse->Problem.isEmpty() ? QStringLiteral("there is no such folder") : parse->Problem);
    return;
  }
  TPidlOwner owner(list);
  ChDir(owner.Get());
}

void TORVShellController::LevelUp() {
  if (!FActiveFolder) return;
  TPidlOwner copy(ID_Clone(FActiveFolder->GetAbsoluteID()));
  if (copy && ID_RemoveLastID(copy.Get())) ChDir(copy.Get());
}

void TORVShellController::ChDirToEntry(TStringList* List, int Index) {
  // Copies: navigating may change the list.
  auto* object = static_cast<TORVPidlObject*>(List->GetObject(Index));
  TPidlOwner list(ID_Clone(object ? object->GetList() : nullptr));
  const QString name = List->GetName(Index);
  const QString path = List->GetValue(name);
  try {
    ChDir(list.Get());
  } catch (...) {
    try {
      ChDir(path);
    } catch (...) {
    }
  }
}

void TORVShellController::MoveLastEntry(TStringList* From, TStringList* To, bool DropEqualLast) {
  const int last = From->GetCount() - 1;
  const QString text = From->Get(last);
  auto* object = static_cast<TORVPidlObject*>(From->GetObject(last));
  PItemIDList copy = ClonePidlOrNil(object ? object->GetList() : nullptr);
  From->Delete(last);
  if (DropEqualLast && To->GetCount() > 0 && To->Get(To->GetCount() - 1) == text) To->Delete(To->GetCount() - 1);
  To->AddObject(text, new TORVPidlObject(copy));
}

void TORVShellController::GoBack(int32_t Index) {
  const int count = FBackwardPathList->GetCount();
  if (count == 0 || Index >= count) return;
  if (Index < 0) Index = std::max(0, Index + count - 1);
  struct TStop {
    bool& Flag;
    ~TStop() { Flag = false; }
  } stop{FStopPathLog};
  FStopPathLog = true;
  ChDirToEntry(FBackwardPathList.get(), Index);
  while (Index < FBackwardPathList->GetCount() - 1) MoveLastEntry(FBackwardPathList.get(), FForwardPathList.get(), true);
}

void TORVShellController::GoForward(int32_t Index) {
  const int count = FForwardPathList->GetCount();
  if (count == 0 || Index >= count) return;
  if (Index < 0) Index = std::max(0, Index + count);
  struct TStop {
    bool& Flag;
    ~TStop() { Flag = false; }
  } stop{FStopPathLog};
  FStopPathLog = true;
  ChDirToEntry(FForwardPathList.get(), Index);
  while (FForwardPathList->GetCount() - 1 >= Index) MoveLastEntry(FForwardPathList.get(), FBackwardPathList.get(), false);
}

// ---------------------------------------------------------------------------------------
// Verbs, context menus and file operations

namespace {

ComPtr<IContextMenu2>& ActiveMenuSlot() {
  static ComPtr<IContextMenu2> menu;
  return menu;
}

HWND ApplicationWindow() { return Application()->GetHandle(); }

}  // namespace

ComPtr<IContextMenu2> ActiveContextMenu2() { return ActiveMenuSlot(); }

bool PassMenuMessage(TMessage& Message) {
  switch (Message.Msg) {
    case WM_DRAWITEM:
    case WM_MEASUREITEM:
    case WM_INITMENUPOPUP:
    case WM_MENUCHAR:
      break;
    default:
      return false;
  }
  ComPtr<IContextMenu2> menu = ActiveContextMenu2();
  if (!menu) return false;
  menu->HandleMenuMsg(Message.Msg, Message.WParam, Message.LParam);
  Message.Result = 0;
  return true;
}

UINT ShellMenuFlags(bool aCanRename, bool aExtendedAllowed) {
  UINT flags = CMF_EXPLORE;
  if (aCanRename) flags |= CMF_CANRENAME;
  if (aExtendedAllowed && (DragDrop::CurrentKeyState() & MK_SHIFT)) flags |= CMF_EXTENDEDVERBS;
  return flags;
}

bool InvokeShellVerbs(HWND aOwner, IShellFolder* aFolder, const std::vector<LPCITEMIDLIST>& aPIDLs,
                      const QString& aVerb) {
  if (!aFolder) return false;
  std::vector<LPCITEMIDLIST> lists = aPIDLs;
  ComPtr<IContextMenu> menu;
  if (aFolder->GetUIObjectOf(aOwner, static_cast<UINT>(lists.size()), lists.data(), IID_IContextMenu, nullptr,
                             menu.PutVoid()) != S_OK ||
      !menu)
    return false;
  const QByteArray verb = aVerb.toUtf8();
  CMINVOKECOMMANDINFO ici{};
  ici.cbSize = 36;
  ici.fMask = CMIC_MASK_ASYNCOK;
  ici.hwnd = aOwner;
  ici.lpVerb = verb.constData();
  ici.nShow = SW_SHOWNORMAL;
  return SUCCEEDED(menu->InvokeCommand(&ici));
}

bool InvokeShellVerb(HWND aOwner, IShellFolder* aFolder, LPCITEMIDLIST aPIDL, const QString& aVerb) {
  if (!aPIDL) return false;
  return InvokeShellVerbs(aOwner, aFolder, {aPIDL}, aVerb);
}

int32_t ShellContextMenus(IShellFolder* aFolder, const std::vector<LPCITEMIDLIST>& aPIDLs, bool aOnlyReturn,
                          UINT aQueryFlags, HWND aOwner, int32_t x, int32_t y) {
  int32_t result = -1;
  if (!aFolder) return result;
  std::vector<LPCITEMIDLIST> lists = aPIDLs;
  ComPtr<IContextMenu> menu;
  if (aFolder->GetUIObjectOf(aOwner, static_cast<UINT>(lists.size()), lists.data(), IID_IContextMenu, nullptr,
                             menu.PutVoid()) != S_OK ||
      !menu)
    return result;
  HMENU popup = CreatePopupMenu();
  struct TMenuGuard {
    HMENU Menu;
    ~TMenuGuard() {
      ActiveMenuSlot() = ComPtr<IContextMenu2>();
      DestroyMenu(Menu);
    }
  } guard{popup};
  menu->QueryContextMenu(popup, 0, 1, 0x7FFF, aQueryFlags);
  ActiveMenuSlot() = menu.As<IContextMenu2>();
  const UINT chosen = static_cast<UINT>(TrackPopupMenu(popup, TPM_RETURNCMD | TPM_RIGHTBUTTON, x, y, 0, aOwner, nullptr));
  ActiveMenuSlot() = ComPtr<IContextMenu2>();
  if (chosen != 0) {
    result = static_cast<int32_t>(chosen);
    if (!aOnlyReturn) {
      CMINVOKECOMMANDINFO ici{};
      ici.cbSize = 36;
      ici.fMask = 0;
      ici.hwnd = aOwner;
      ici.lpVerb = MAKEINTRESOURCEA(static_cast<WORD>(chosen - 1));
      ici.nShow = SW_SHOWNORMAL;
      menu->InvokeCommand(&ici);
    }
  }
  return result;
}

int32_t ShellContextMenu(IShellFolder* aFolder, LPCITEMIDLIST aPIDL, bool aOnlyReturn, UINT aQueryFlags, HWND aOwner,
                         int32_t x, int32_t y) {
  if (!aPIDL) return 0;
  return ShellContextMenus(aFolder, {aPIDL}, aOnlyReturn, aQueryFlags, aOwner, x, y);
}

bool ShellFileOperation(const QString& aSource, const QString& aDestination, TORVShellFileOperation aOperation,
                        TORVShellFileOperationFlags aFlags) {
  if (aSource.isEmpty()) return false;
  // One path becomes a full path ended by its zero; a prepared list is taken as it is.
  // The second zero that ends a list comes from the text's own terminator.
  auto prepare = [](const QString& text) {
    if (text.contains(QChar(0))) return text;
    if (text.isEmpty()) return text;
    return QFileInfo(text).isAbsolute() ? text + QChar(0) : QDir::current().absoluteFilePath(text) + QChar(0);
  };
  const QString from = prepare(aSource);
  const QString to = aOperation == opDelete ? from : prepare(aDestination);
  SHFILEOPSTRUCTW op{};
  op.hwnd = nullptr;
  static const UINT kFunctions[] = {FO_COPY, FO_RENAME, FO_MOVE, FO_DELETE};
  op.wFunc = kFunctions[aOperation];
  op.pFrom = reinterpret_cast<LPCWSTR>(from.utf16());
  op.pTo = reinterpret_cast<LPCWSTR>(to.utf16());
  static const FILEOP_FLAGS kFlags[] = {FOF_FILESONLY,  FOF_NOCONFIRMATION, FOF_NOCONFIRMMKDIR, FOF_RENAMEONCOLLISION,
                                        FOF_NOERRORUI,  FOF_SILENT,         FOF_SIMPLEPROGRESS, FOF_ALLOWUNDO};
  for (int bit = 0; bit < 8; ++bit)
    if (aFlags.Contains(static_cast<TORVShellFileOperationFlag>(bit))) op.fFlags |= kFlags[bit];
  op.lpszProgressTitle = reinterpret_cast<LPCWSTR>(u"");
  return SHFileOperationW(&op) == 0 && !op.fAnyOperationsAborted;
}

bool IsPidlOrAncestor(LPCITEMIDLIST aPIDL, LPCITEMIDLIST aOf) {
  if (!aPIDL || !aOf) return false;
  TPidlOwner copy(ILClone(aOf));
  for (;;) {
    if (PidlsEqual(copy.Get(), aPIDL)) return true;
    if (!ILRemoveLastID(copy.Get())) return false;
  }
}

// ---------------------------------------------------------------------------------------
// Commands

bool TORVShellController::ExecuteDefault(TORVCustomShellItem* aItem) {
  if (!aItem || !aItem->GetAbsoluteID()) return false;
  if (aItem->GetIsLink()) {
    // A shortcut to a folder is followed here instead of being opened elsewhere.
    TORVShellLink link(nullptr);
    if (link.Load(aItem->GetPath(), STGM_READ)) {
      const QString target = link.GetPath();
      if (!target.isEmpty() && QFileInfo(target).isDir()) {
        ChDir(target);
        return false;
      }
    }
  }
  SHELLEXECUTEINFOW info{};
  info.cbSize = 60;
  info.fMask = SEE_MASK_INVOKEIDLIST;
  info.hwnd = ApplicationWindow();
  info.nShow = SW_SHOW;
  info.lpIDList = const_cast<ITEMIDLIST*>(aItem->GetAbsoluteID());
  const bool ok = ShellExecuteExW(&info) != FALSE;
  info.hProcess = nullptr;  // this system hands out no process handles
  return ok;
}

bool TORVShellController::ShowPropertySheet(TORVCustomShellItem* aItem) {
  if (!aItem || !aItem->GetHasPropSheet()) return false;
  InvokeShellVerb(ApplicationWindow(), aItem->GetParentShellFolderIntf().Get(), aItem->GetRelativeID(),
                  QStringLiteral("properties"));
  return true;
}

bool TORVShellController::CopyToClipboard(TORVCustomShellItem* aItem) {
  if (!aItem || !aItem->GetCanCopy()) return false;
  return InvokeShellVerb(ApplicationWindow(), aItem->GetParentShellFolderIntf().Get(), aItem->GetRelativeID(),
                         QStringLiteral("copy"));
}

bool TORVShellController::CutToClipboard(TORVCustomShellItem* aItem) {
  if (!aItem || !aItem->GetCanCopy()) return false;
  const bool ok = InvokeShellVerb(ApplicationWindow(), aItem->GetParentShellFolderIntf().Get(), aItem->GetRelativeID(),
                                  QStringLiteral("cut"));
  if (ok) {
    ReadActiveFolderAgain();
    TShareListings share(*this);
    NotifyActiveFolderChanged();
  }
  return ok;
}

bool TORVShellController::PasteFromClipboard(TORVCustomShellItem* aItem) {
  if (!aItem || !aItem->GetCanPaste()) return false;
  const bool ok = InvokeShellVerb(ApplicationWindow(), aItem->GetParentShellFolderIntf().Get(), aItem->GetRelativeID(),
                                  QStringLiteral("paste"));
  if (ok) {
    ReadActiveFolderAgain();
    TShareListings share(*this);
    NotifyActiveFolderChanged();
  }
  return ok;
}

bool TORVShellController::RenameItem(TORVCustomShellItem* aItem, const QString& aNewName) {
  if (!aItem || !aItem->GetCanRename()) return false;
  ComPtr<IShellFolder> parent = aItem->GetParentShellFolderIntf();
  if (!parent) return false;
  const std::u16string name = aNewName.left(259).toStdU16String();
  PItemIDList renamed = nullptr;
  const HRESULT hr =
      parent->SetNameOf(ApplicationWindow(), aItem->GetRelativeID(), reinterpret_cast<LPCWSTR>(name.c_str()), 0, &renamed);
  const bool ok = SUCCEEDED(hr) && renamed;
  FreePidl(renamed);
  if (ok) {
    ReadActiveFolderAgain();
    TShareListings share(*this);
    NotifyActiveFolderChanged();
  }
  return ok;
}

bool TORVShellController::DeleteItem(TORVCustomShellItem* aItem) {
  if (!aItem) return false;
  const bool ok = InvokeShellVerb(ApplicationWindow(), aItem->GetParentShellFolderIntf().Get(), aItem->GetRelativeID(),
                                  QStringLiteral("delete"));
  if (ok) {
    ReadActiveFolderAgain();
    TShareListings share(*this);
    NotifyActiveFolderChanged();
  }
  return ok;
}

QString TORVShellController::NewFolder() {
  if (!FActiveFolder) return QString();
  QString base = FActiveFolder->GetPath();
  if (base.isEmpty()) return QString();  // a virtual folder has no place for one
  if (!base.endsWith(QLatin1Char('/'))) base += QLatin1Char('/');
  const QString first = base + QStringLiteral("NewFolder");
  // A name taken by anything (a file too) is passed over; a folder that could not be made
  // is reported as no folder rather than as the name it would have had.
  QString created;
  for (int i = 1; i <= 100 && created.isEmpty(); ++i) {
    const QString candidate = i == 1 ? first : QStringLiteral("%1 (%2)").arg(first).arg(i);
    const QByteArray bytes = TextToPathBytes(candidate);
    if (mkdir(bytes.constData(), 0777) == 0) created = candidate;
    else if (errno != EEXIST) break;
  }
  if (created.isEmpty()) return QString();
  const std::u16string path = created.toStdU16String();
  SHChangeNotify(SHCNE_MKDIR, SHCNF_PATHW, path.c_str(), path.c_str());
  return created;
}

bool TORVShellController::CopyFiles(const QString& aSource, const QString& aDestination) {
  return ShellFileOperation(aSource, aDestination, opCopy, {});
}

bool TORVShellController::MoveFiles(const QString& aSource, const QString& aDestination) {
  return ShellFileOperation(aSource, aDestination, opMove, {});
}

// ---------------------------------------------------------------------------------------
// Change observation

void TORVShellController::SetObserveChanges(bool Value) {
  if (!Value) {
    FObserver.reset();
    FObserveChanges = false;
    return;
  }
  FObserveChanges = true;
  if (FObserver) return;
  FObserver = std::make_unique<TORVShellNotify>(nullptr);
  TORVShellNotify* o = FObserver.get();
  o->SetWatchSubFolders(true);
  o->SetWatchPidl(nullptr);
  // The listings take changes one by one, however many come: only a flood beyond what a
  // listing remembers is better told as one change of the folder, read again.
  o->SetMaxNotifications(4096);
  // Every change reaches the listings kept of the folders it concerns before the views
  // hear of it, so that a view that reads its folder again reads it as it is now.
  o->SetOnFileChange([this](TObject*, LPCITEMIDLIST p) {
    ShellReader::ChildChanged(p);
    BroadcastFileChange(p);
  });
  // A changed mode or owner shows in the views as any other change of the object.
  o->SetOnAttributeChange([this](TObject*, LPCITEMIDLIST p, LPCITEMIDLIST) {
    ShellReader::ChildChanged(p);
    BroadcastFileChange(p);
  });
  o->SetOnFileCreate([this](TObject*, LPCITEMIDLIST p) {
    ShellReader::ChildAdded(p);
    BroadcastFileCreate(p);
  });
  o->SetOnFileDelete([this](TObject*, LPCITEMIDLIST p1, LPCITEMIDLIST p2) {
    ShellReader::ChildRemoved(p1);
    BroadcastFileDelete(p1, p2);
  });
  o->SetOnFileRename([this](TObject*, LPCITEMIDLIST p1, LPCITEMIDLIST p2) {
    ShellReader::ChildRemoved(p1);
    ShellReader::ChildAdded(p2);
    BroadcastFileRename(p1, p2);
  });
  o->SetOnFolderChange([this](TObject*, LPCITEMIDLIST p) {
    ShellReader::FolderChanged(p);
    ObservedFolderChange(p);
  });
  o->SetOnFolderCreate([this](TObject*, LPCITEMIDLIST p) {
    ShellReader::ChildAdded(p);
    BroadcastFolderCreate(p);
  });
  o->SetOnFolderDelete([this](TObject*, LPCITEMIDLIST p) {
    ShellReader::ChildRemoved(p);
    ObservedFolderDelete(p);
  });
  o->SetOnFolderRename([this](TObject*, LPCITEMIDLIST p1, LPCITEMIDLIST p2) {
    ShellReader::ChildRemoved(p1);
    ShellReader::ChildAdded(p2);
    ObservedFolderRename(p1, p2);
  });
  auto parent = [this](TObject*, LPCITEMIDLIST p) { BroadcastParentChange(p); };
  o->SetOnDriveAdd(parent);
  o->SetOnDriveRemove(parent);
  o->SetOnMediaInsert(parent);
  o->SetOnMediaRemove(parent);
  o->SetOnNetShare(parent);
  o->SetOnNetUnShare(parent);
  if (FActiveFolder) {
    o->SetWatchPidl(FActiveFolder->GetAbsoluteID());
    o->SetActive(true);
  }
}

namespace {

// Whether the folder at `path` exists, asked on a worker within the GUI thread's budget;
// `otherwise` when it does not answer in time (a share that hangs).
bool IsFolderWithinBudget(const QString& path, bool otherwise) {
  auto answer = std::make_shared<std::atomic<int>>(-1);
  if (!ShellReader::RunWithinBudget([answer, path] { *answer = QFileInfo(path).isDir() ? 1 : 0; })) return otherwise;
  return *answer == 1;
}

// The list itself when its folder exists, else its nearest ancestor that does: a whole
// tree removed at once must not leave the views in a folder that is gone. A folder that does
// not answer in time counts as there; its read says what became of it.
PItemIDList NearestExisting(LPCITEMIDLIST aPIDL) {
  PItemIDList list = ILClone(aPIDL);
  for (;;) {
    const QString path = PidlToPath(list);
    if (path.isEmpty() || IsFolderWithinBudget(path, true)) return list;
    if (!ILRemoveLastID(list)) return list;
  }
}

}  // namespace

void TORVShellController::FollowDisk(LPCITEMIDLIST aPIDL) {
  FFollowDiskNext = true;
  ChDir(aPIDL);
}

void TORVShellController::ObservedFolderChange(LPCITEMIDLIST aPIDL) {
  bool exists = false;
  if (FActiveFolder) {
    LPCITEMIDLIST active = FActiveFolder->GetAbsoluteID();
    if (PidlsEqual(active, DesktopPidl())) {
      exists = true;
    } else {
      ComPtr<IShellFolder> bound;
      exists = SUCCEEDED(DesktopFolder()->BindToObject(active, nullptr, IID_IShellFolder, bound.PutVoid())) && bound;
      // A folder that vanished may still bind by its list: ask the file system too.
      const QString path = FActiveFolder->GetPath();
      if (exists && !path.isEmpty()) exists = IsFolderWithinBudget(path, true);
    }
  }
  if (exists || !FActiveFolder) {
    BroadcastFolderChange(aPIDL);
  } else {
    TPidlOwner existing(NearestExisting(aPIDL));
    FollowDisk(existing.Get());
  }
}


void TORVShellController::ObservedFolderDelete(LPCITEMIDLIST aPIDL) {
  if (FActiveFolder && IsPidlOrAncestor(aPIDL, FActiveFolder->GetAbsoluteID())) {
    TPidlOwner parent(CopyParentPidl(aPIDL));
    if (parent.Get()) {
      TPidlOwner existing(NearestExisting(parent.Get()));
      FollowDisk(existing.Get());
    }
    return;
  }
  BroadcastFolderDelete(aPIDL);
}

void TORVShellController::ObservedFolderRename(LPCITEMIDLIST aPIDL1, LPCITEMIDLIST aPIDL2) {
  // The new name was gone before the rename could be looked at (renamed again, or
  // removed): for the views the folder was deleted, and the active folder goes to the
  // nearest ancestor that still exists. An empty new list would make the desktop's root
  // the watched folder and leave the views in no folder at all.
  if (!aPIDL2) {
    ObservedFolderDelete(aPIDL1);
    return;
  }
  BroadcastFolderRename(aPIDL1, aPIDL2);
  if (FActiveFolder && IsPidlOrAncestor(aPIDL1, FActiveFolder->GetAbsoluteID())) {
    TPidlOwner target(ILClone(aPIDL2));
    FollowDisk(target.Get());
  }
}
