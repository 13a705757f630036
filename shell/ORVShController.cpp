#include "shell/ORVShController.h"

#include "platform/TypInfo.h"
#include "shell/ORVShItem.h"

TORVShellController::TORVShellController(TComponent* AOwner)
    : TORVCustomShellController(AOwner),
      FForwardPathList(std::make_unique<TStringList>()),
      FBackwardPathList(std::make_unique<TStringList>()) {
  FForwardPathList->SetOwnsObjects(true);
  FBackwardPathList->SetOwnsObjects(true);
  SHGetSpecialFolderLocation(nullptr, CSIDL_DRIVES, &FComboExtID);
  // The image lists share the system's: they show its icons by index and never free them.
  SHFILEINFOW info{};
  FLargeFolderImages = new TImageList(this);
  FLargeFolderImages->SetShareImages(true);
  FLargeFolderImages->SetHandle(reinterpret_cast<HIMAGELIST>(SHGetFileInfoW(u"", 0, &info, 692, SHGFI_SYSICONINDEX)));
  FSmallFolderImages = new TImageList(this);
  FSmallFolderImages->SetShareImages(true);
  FSmallFolderImages->SetHandle(
      reinterpret_cast<HIMAGELIST>(SHGetFileInfoW(u"", 0, &info, 692, SHGFI_SYSICONINDEX | SHGFI_SMALLICON)));
  FSmallFolderImages->SetBkColor(clNone);
}

TORVShellController::~TORVShellController() {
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

void TORVShellController::Enumerate(LPCITEMIDLIST aPIDL, TObject* aView, TORVShellEnumOptions aEnumOptions) {
  IORVShellView* view = Supports<IORVShellView>(aView);
  if (!aPIDL || !view) return;
  view->BeginEnumeration();
  struct TEnd {
    IORVShellView* View;
    ~TEnd() { View->EndEnumeration(); }
  } end{view};
  const DWORD flags = EnumOptionsToFlags(aEnumOptions);
  ComPtr<IShellFolder> folder;
  if (ID_Equal(aPIDL, DesktopPidl()))
    folder = DesktopFolder();
  else if (!BindToFolder(ID_ParentFolder(aPIDL).Get(), ID_FindLast(aPIDL), folder))
    return;
  ComPtr<IEnumIDList> items;
  if (FAILED(folder->EnumObjects(nullptr, flags, items.Put())) || !items) return;
  while (!view->TerminateEnumeration()) {
    PItemIDList child = nullptr;
    ULONG fetched = 0;
    if (items->Next(1, &child, &fetched) != S_OK || fetched != 1) {
      FreePidl(child);
      break;
    }
    TPidlOwner childOwner(child);
    // Every child lives in the folder just enumerated: it is its parent, bound once.
    view->AddItem(TORVShellItem::CreateFromChild(aPIDL, folder, child, this));
  }
}

bool TORVShellController::ID_HasChildren(LPCITEMIDLIST aPIDL, TORVShellEnumOptions aEnumOptions) {
  if (!aPIDL) return false;
  ComPtr<IShellFolder> folder;
  if (ID_Equal(aPIDL, DesktopPidl())) {
    folder = DesktopFolder();
  } else {
    TPidlOwner last(ID_Clone(ID_FindLast(aPIDL)));
    if (!BindToFolder(ID_ParentFolder(aPIDL).Get(), last.Get(), folder)) return false;
  }
  ComPtr<IEnumIDList> items;
  if (FAILED(folder->EnumObjects(nullptr, EnumOptionsToFlags(aEnumOptions), items.Put())) || !items) return false;
  PItemIDList child = nullptr;
  ULONG fetched = 0;
  const HRESULT hr = items->Next(1, &child, &fetched);
  FreePidl(child);
  return hr == S_OK && fetched == 1;
}

void TORVShellController::ChDir(LPCITEMIDLIST aPIDL) {
  std::unique_ptr<TORVCustomShellItem> folder(TORVShellItem::CreateFromPIDL(aPIDL, this));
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
  NotifyActiveFolderChanged();
}

void TORVShellController::ChDir(const QString& aPath) {
  QString path = aPath;
  if (!path.endsWith(QLatin1Char('/'))) path += QLatin1Char('/');
  PItemIDList list = nullptr;
  if (!TryParseDisplayName(path, nullptr, list)) return;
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
