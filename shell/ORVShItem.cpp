/*
 * Wraps one shell namespace item for the controller. The factories fix its relative ID, its parent
 * folder and either an absolute ID or a shared parent ID, and then load its names. Every other
 * value is read from the controller or the shell on first request and cached, with boolUnknown,
 * -1, -1.0, zero or a null string marking what is not yet known. Values that most items never need
 * live in the block Cold() creates on demand; several getters test FCold first so that a read does
 * not create it. Detail columns come from the parent's IShellFolder2 when it has one, otherwise
 * from IShellDetails.
 */
#include "shell/ORVShItem.h"


#include "platform/shell/ShellClipboard.h"
#include "platform/shell/ShellIds.h"
#include "platform/system/SysUtils.h"
#include "shell/ORVShController.h"
#include "shell/ORVShExceptions.h"
#include "shell/ORVShPIDL.h"

namespace {

// Converts the shell string and then frees it, so each STRRET is passed here once and not used
// afterwards.
QString TakeStrRet(LPCITEMIDLIST pidl, STRRET& sr) {
  QString text = StrRetToText(pidl, sr);
  FreeStrRet(sr);
  return text;
}

}  // namespace

QString FormatSizeKB(int64_t Size) {
  // Zero bytes give empty text; 1536 bytes give 1.5, formatted with two decimals and followed by "
  // KB".
  if (Size == 0) return QString();
  return FormatFloatGrouped(static_cast<double>(Size) / 1024.0, 2) + QStringLiteral(" KB");
}

TORVShellItem* TORVShellItem::CreateFromPIDL(LPCITEMIDLIST aPIDL, TORVCustomShellController* aController) {
  // Every factory returns a new item even when its arguments are missing; such an item has no IDs.
  // The caller owns the returned pointer.
  auto item = std::make_unique<TORVShellItem>(aController);
  if (!aPIDL || !aController) return item.release();
  item->SetAbsoluteID(aController->ID_Clone(aPIDL));
  // The relative ID is a copy of the last part of the absolute list.
  item->FRelativeID = aController->ID_Clone(aController->ID_FindLast(aPIDL));
  item->FParentFolder = aController->ID_ParentFolder(aPIDL);
  item->LoadNames();
  return item.release();
}

TORVShellItem* TORVShellItem::CreateFromPIDLs(LPCITEMIDLIST aParentPIDL, LPCITEMIDLIST aRelPIDL,
                                              TORVCustomShellController* aController) {
  auto item = std::make_unique<TORVShellItem>(aController);
  if (!aRelPIDL || !aController) return item.release();
  item->SetAbsoluteID(aController->ID_Combine(aParentPIDL, aRelPIDL));
  item->FRelativeID = aController->ID_Clone(aRelPIDL);
  ComPtr<IShellFolder> desktop = DesktopFolder();
  ComPtr<IShellFolder> parent;
  // An empty parent list, whose first count is zero, is the desktop itself, so no bind is made; a
  // failed bind also leaves the desktop as parent.
  if (aParentPIDL && ILReadCb(aParentPIDL) != 0) BindToFolder(desktop.Get(), aParentPIDL, parent);
  item->FParentFolder = parent ? parent : desktop;
  item->LoadNames();
  return item.release();
}

TORVShellItem* TORVShellItem::CreateFromChild(LPCITEMIDLIST aParentPIDL, const ComPtr<IShellFolder>& aFolder,
                                              LPCITEMIDLIST aRelPIDL, TORVCustomShellController* aController) {
  auto item = std::make_unique<TORVShellItem>(aController);
  if (!aRelPIDL || !aController) return item.release();
  item->SetAbsoluteID(aController->ID_Combine(aParentPIDL, aRelPIDL));
  item->FRelativeID = aController->ID_Clone(aRelPIDL);
  item->FParentFolder = aFolder;
  item->LoadNames();
  return item.release();
}

TORVShellItem* TORVShellItem::CreateFromChild(const TSharedPidl& aParentPIDL,
                                              const ComPtr<IShellFolder>& aFolder, LPCITEMIDLIST aRelPIDL,
                                              TORVCustomShellController* aController) {
  auto item = std::make_unique<TORVShellItem>(aController);
  // This form keeps the shared parent ID instead of building an absolute ID, so several children
  // can share one parent list.
  if (!aRelPIDL || !aController || !aParentPIDL) return item.release();
  item->FParentID = aParentPIDL;
  item->FRelativeID = aController->ID_Clone(aRelPIDL);
  item->FParentFolder = aFolder;
  item->LoadNames();
  return item.release();
}

TORVShellItem* TORVShellItem::CreateFromPath(const QString& aPath, TORVCustomShellController* aController) {
  // Only a TORVShellController is accepted; any other controller raises EConvertError.
  if (!dynamic_cast<TORVShellController*>(aController)) throw EConvertError(QStringLiteral("Invalid class typecast"));
  TPidlOwner list(PathToPidl(aPath));
  // A path with no item ID list raises EORVInvalidFolder with error code 1.
  if (!list) RaiseInvalidFolder();
  return CreateFromPIDL(list.Get(), aController);
}

void TORVShellItem::LoadNames() {
  FDisplayName = FController->ID_Name(FRelativeID, FParentFolder.Get(), SHGDN_NORMAL);
  // Null marks the in-folder name as not read yet, for GetExtDisplayName.
  FExtDisplayName = QString();
  // The name in the folder is the last part of the parsing name, which is not kept. A
  // file-system entry's is its own name in its folder, which the folder gives without
  // making the whole path: it is read when first asked for (see GetExtDisplayName).
  ShellIds::TIdView entry;
  // A relative ID that is one file-system entry followed by the terminating zero count returns
  // here, with the in-folder name still unread.
  if (ShellIds::ReadShellId(FRelativeID, ShellIds::itFsEntry, entry) && ILReadCb(ILGetNext(FRelativeID)) == 0) return;
  const QString path = FController->ID_Name(FRelativeID, FParentFolder.Get(), SHGDN_FORPARSING);
  // With no slash, lastIndexOf gives -1 and mid(0) keeps the whole parsing name.
  const QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
  // A network share reads "Documents on server"; its name is "Documents".
  if (path.startsWith(QStringLiteral("//"))) {
    const int on = FDisplayName.indexOf(QStringLiteral(" on "));
    if (on >= 0) FDisplayName.truncate(on);
  }
  SetExtDisplayName(name);
}

QString TORVShellItem::GetExtDisplayName() {
  // Read only while the name is null; LoadNames resets it to null.
  if (FExtDisplayName.isNull() && FRelativeID && FController)
    SetExtDisplayName(FController->ID_Name(FRelativeID, FParentFolder.Get(), SHGDN_INFOLDER | SHGDN_FORPARSING));
  return FExtDisplayName;
}

void TORVShellItem::SetExtDisplayName(const QString& name) {
  // The same text as the display name is shared with it.
  if (name == FDisplayName)
    FExtDisplayName = FDisplayName;
  else
    FExtDisplayName = name;
}

bool TORVShellItem::Attribute(ULONG Mask) {
  // Without a controller every attribute test is false.
  return FController && FController->ID_HasAttribute(FRelativeID, FParentFolder.Get(), Mask);
}

bool TORVShellItem::Uncached(ULONG Mask) {
  // The namespace root answers false for every mask here.
  if (!FController || GetIsNamespaceRoot()) return false;
  return Attribute(Mask);
}

bool TORVShellItem::GetIsNamespaceRoot() {
  // On the first call this compares the absolute ID with the desktop's, through the controller
  // when there is one; later calls read the cached state.
  if (FIsNamespaceRoot == boolUnknown)
    FIsNamespaceRoot = (FController ? FController->ID_Equal(GetAbsoluteID(), FController->ID_DesktopID())
                                    : PidlsEqual(GetAbsoluteID(), DesktopPidl()))
                           ? boolTrue
                           : boolFalse;
  return FIsNamespaceRoot == boolTrue;
}

bool TORVShellItem::GetIsFileSystem() {
  if (FIsFileSystem == boolUnknown) FIsFileSystem = Attribute(SFGAO_FILESYSTEM) ? boolTrue : boolFalse;
  return FIsFileSystem == boolTrue;
}

bool TORVShellItem::GetIsFileFolder() {
  // A folder counts as a file folder only when it is also in the file system; ApplyFileData may
  // already have set this from the directory attribute.
  if (FIsFileFolder == boolUnknown) FIsFileFolder = GetIsFileSystem() && Attribute(SFGAO_FOLDER) ? boolTrue : boolFalse;
  return FIsFileFolder == boolTrue;
}

bool TORVShellItem::GetIsFile() {
  if (FIsFile == boolUnknown) FIsFile = GetIsFileSystem() && !GetIsFileFolder() ? boolTrue : boolFalse;
  return FIsFile == boolTrue;
}

bool TORVShellItem::GetIsLink() {
  if (FIsLink == boolUnknown) FIsLink = Attribute(SFGAO_LINK) ? boolTrue : boolFalse;
  return FIsLink == boolTrue;
}

bool TORVShellItem::GetIsFolder() {
  // The desktop root is never a folder here, even though it contains items.
  if (FIsFolder == boolUnknown) FIsFolder = !GetIsNamespaceRoot() && Attribute(SFGAO_FOLDER) ? boolTrue : boolFalse;
  return FIsFolder == boolTrue;
}

bool TORVShellItem::GetCanPaste() {
  // Files copied or cut here or in another program: the item ID array, a URI list or the
  // cut selections of the desktops.
  return GetIsFileFolder() && ShellClipboard::HasFiles();
}

uint32_t TORVShellItem::GetDWFileAttributes() {
  // Zero means not read, so an item whose masked attributes are all clear is asked again on each
  // call.
  if (FDWFileAttributes == 0 && FController)
    FDWFileAttributes = FController->ID_Attributes(FRelativeID, FParentFolder.Get(), 0x127);
  return FDWFileAttributes;
}

TORVShellFolderProperties TORVShellItem::GetFileProperties() {
  // Not cached: each call clears the set, asks again and maps each bit of the result to its member
  // through the table below.
  FFileProperties = {};
  if (!FController || GetIsNamespaceRoot()) return FFileProperties;
  const ULONG a = FController->ID_Attributes(FRelativeID, FParentFolder.Get(), 0xF6038000u);
  const std::pair<ULONG, TORVShellFolderProperty> bits[] = {
      {0x00008000, fpCut},      {0x00010000, fpIsLink},     {0x00020000, fpShared},
      {0x20000000, fpFolder},   {0x80000000, fpHasSubFolder}, {0x04000000, fpCompressed},
      {0x02000000, fpRemovable}, {0x10000000, fpFileSystemAncestor}, {0x40000000, fpFileSystem}};
  for (const auto& [bit, member] : bits)
    if (a & bit) FFileProperties.Include(member);
  return FFileProperties;
}

TORVShellFolderCapabilities TORVShellItem::GetFileCapabilities() {
  // Built the same way as the properties; a result of 0x021, for example, gives fcCanCopy and
  // fcCanDelete.
  FFileCapabilities = {};
  if (!FController || GetIsNamespaceRoot()) return FFileCapabilities;
  const ULONG a = FController->ID_Attributes(FRelativeID, FParentFolder.Get(), 0x177);
  const std::pair<ULONG, TORVShellFolderCapability> bits[] = {
      {0x001, fcCanCopy}, {0x020, fcCanDelete},  {0x004, fcCanLink},     {0x002, fcCanMove},
      {0x010, fcCanRename}, {0x100, fcDropTarget}, {0x040, fcHasPropSheet}};
  for (const auto& [bit, member] : bits)
    if (a & bit) FFileCapabilities.Include(member);
  return FFileCapabilities;
}

QString TORVShellItem::GetPath() {
  // Read once; a null string means not read.
  if (FPath.isNull() && FController) FPath = FController->ID_Name(FRelativeID, FParentFolder.Get(), SHGDN_FORPARSING);
  return FPath;
}

void TORVShellItem::LoadFileData() {
  // Clearing first means a failed read keeps no letters or attributes from an earlier read.
  if (FCold) FCold->FFileAttributesStr.clear();
  FFileAttributes = {};
  // For items outside the file system, the size and dates keep their -1 markers, so their getters
  // call here again each time.
  if (!FController || !GetIsFileSystem()) return;
  WIN32_FIND_DATAW fd{};
  if (!FController->ID_Data(FRelativeID, FParentFolder.Get(), fd)) return;  // gone: values stay unloaded
  ApplyFileData(fd);
}

void TORVShellItem::ApplyFileData(const WIN32_FIND_DATAW& fd) {
  if (FCold) FCold->FFileAttributesStr.clear();
  FFileAttributes = {};
  // Short names and attribute letters are kept only where there are any.
  const size_t shortLength = std::min<size_t>(std::char_traits<char16_t>::length(fd.cAlternateFileName), 14);
  // An earlier short name is overwritten even by empty text, so an old one never survives;
  // otherwise no cold block is created for an item without one.
  if (shortLength > 0 || (FCold && !FCold->FShortFileName.isEmpty()))
    Cold().FShortFileName = QString::fromUtf16(fd.cAlternateFileName, static_cast<qsizetype>(shortLength));
  QString letterText;
  const bool dir = (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  FIsFileFolder = dir ? boolTrue : boolFalse;
  // Folders report size 0; for a file the two halves are joined, so high 1 and low 5 give
  // 4294967301.
  FFileSize = dir ? 0 : static_cast<int64_t>((static_cast<uint64_t>(fd.nFileSizeHigh) << 32) | fd.nFileSizeLow);
  FModifiedDate = FileTimeToLocalDateTime(fd.ftLastWriteTime);
  FCreationDate = FileTimeToLocalDateTime(fd.ftCreationTime);
  FAccessDate = FileTimeToLocalDateTime(fd.ftLastAccessTime);
  // Letters are added in this order, so a hidden archive file reads "HA".
  const std::tuple<DWORD, char, TORVShellFileAttribute> letters[] = {
      {FILE_ATTRIBUTE_HIDDEN, 'H', faHidden},
      {FILE_ATTRIBUTE_SYSTEM, 'S', faSystem},
      {FILE_ATTRIBUTE_READONLY, 'R', faReadOnly},
      {FILE_ATTRIBUTE_COMPRESSED, 'C', faCompressed},
      {FILE_ATTRIBUTE_ARCHIVE, 'A', faArchive}};
  for (const auto& [bit, letter, member] : letters)
    if (fd.dwFileAttributes & bit) {
      letterText += QLatin1Char(letter);
      FFileAttributes.Include(member);
    }
  // The letters were cleared above, so an item that loses its attributes ends with empty text
  // without creating the block.
  if (!letterText.isEmpty()) Cold().FFileAttributesStr = letterText;
}

QString TORVShellItem::GetShortFileName() {
  if (!HasFileData()) LoadFileData();
  return FCold ? FCold->FShortFileName : QString();
}

TORVShellFileAttributes TORVShellItem::GetFileAttributes() {
  if (!HasFileData()) LoadFileData();
  return FFileAttributes;
}

QString TORVShellItem::GetFileAttributesStr() {
  // Most files have no attribute letters: what was read is kept, empty or not.
  if (!HasFileData()) LoadFileData();
  return FCold ? FCold->FFileAttributesStr : QString();
}

int64_t TORVShellItem::GetFileSize() {
  // -1 means not loaded; a folder's 0 counts as loaded.
  if (FFileSize == -1) LoadFileData();
  return FFileSize;
}

TDateTime TORVShellItem::GetModifiedDate() {
  // Each date uses -1.0 as its unloaded marker.
  if (FModifiedDate == -1.0) LoadFileData();
  return FModifiedDate;
}

TDateTime TORVShellItem::GetAccessDate() {
  if (FAccessDate == -1.0) LoadFileData();
  return FAccessDate;
}

TDateTime TORVShellItem::GetCreationDate() {
  if (FCreationDate == -1.0) LoadFileData();
  return FCreationDate;
}

QString TORVShellItem::GetTypeName() {
  QString& typeName = Cold().FTypeName;
  // Empty means not read, so a type with no name is asked for on each call; the text is cut to at
  // most 80 characters.
  if (typeName.isEmpty() && FController) {
    SHFILEINFOW info{};
    if (FController->ID_Info(GetAbsoluteID(), SHGFI_TYPENAME, info))
      typeName = QString::fromUtf16(info.szTypeName, static_cast<qsizetype>(std::char_traits<char16_t>::length(info.szTypeName) < 80
                                                                                   ? std::char_traits<char16_t>::length(info.szTypeName)
                                                                                   : 80));
  }
  return typeName;
}

QString TORVShellItem::GetExtension() {
  if (FCold && !FCold->FExtension.isEmpty()) return FCold->FExtension;
  const QString path = GetPath();
  const int slash = path.lastIndexOf(QLatin1Char('/'));
  const int dot = path.lastIndexOf(QLatin1Char('.'));
  // The dot must come after the last slash: "/a.b/c" has no extension, "/dir/file.txt" gives
  // ".txt" with its dot, and a path with neither gives empty text.
  if (dot <= slash) return QString();
  // Only a found extension is cached; an empty result is worked out again next time.
  return Cold().FExtension = path.mid(dot);
}

int32_t TORVShellItem::GetIconIndex() {
  if (FIconIndex == -1 && FController) {
    SHFILEINFOW info{};
    if (FController->ID_Info(GetAbsoluteID(), SHGFI_SYSICONINDEX, info)) {
      FIconIndex = info.iIcon;
      // An item that is not a file folder uses one icon for both states, so its open index is
      // filled from the same answer.
      if (!GetIsFileFolder()) FOpenIconIndex = FIconIndex;
    }
  }
  return FIconIndex;
}

int32_t TORVShellItem::GetOpenIconIndex() {
  if (FOpenIconIndex == -1 && FController) {
    SHFILEINFOW info{};
    if (FController->ID_Info(GetAbsoluteID(), SHGFI_SYSICONINDEX | SHGFI_OPENICON, info)) FOpenIconIndex = info.iIcon;
  }
  return FOpenIconIndex;
}

int32_t TORVShellItem::GetOverlayIconIndex() {
  if (FOverlayIconIndex == -1) {
    if (GetIsLink()) {
      SHFILEINFOW info{};
      // A link gets its overlay from SHGetFileInfoW, and a shared item then gets 0 even if it is a
      // link. For an item that is neither, the value stays -1 and is asked again on each call.
      FOverlayIconIndex =
          static_cast<int32_t>(SHGetFileInfoW(reinterpret_cast<LPCWSTR>(GetPath().utf16()), 0, &info, 692, SHGFI_LINKOVERLAY));
    }
    if (GetIsShared()) FOverlayIconIndex = 0;
  }
  return FOverlayIconIndex;
}

TIcon* TORVShellItem::Icon(std::unique_ptr<TIcon>& Slot, TORVShGetIconOptions Options) {
  // The slot owns the icon once it is made; a failed request leaves the slot empty, and the
  // request is tried again next time.
  if (!Slot && FController) Slot.reset(FController->ID_Icon(GetAbsoluteID(), Options));
  return Slot.get();
}

TIcon* TORVShellItem::GetLargeIcon() { return Icon(Cold().FLargeIcon, {}); }
TIcon* TORVShellItem::GetLargeOpenIcon() { return Icon(Cold().FLargeOpenIcon, {iOpen}); }
TIcon* TORVShellItem::GetSmallIcon() { return Icon(Cold().FSmallIcon, {iSmall}); }
TIcon* TORVShellItem::GetSmallOpenIcon() { return Icon(Cold().FSmallOpenIcon, {iSmall, iOpen}); }

void TORVShellItem::GetIcon(TORVShellIconType iType, TIcon& aIcon) {
  TIcon* source = nullptr;
  switch (iType) {
    case itSmallClosed: source = GetSmallIcon(); break;
    case itSmallOpen: source = GetSmallOpenIcon(); break;
    case itLargeClosed: source = GetLargeIcon(); break;
    case itLargeOpen: source = GetLargeOpenIcon(); break;
  }
  // The cached icon is copied into the caller's; when there is none, the caller's handle is set to
  // 0.
  if (source)
    aIcon.Assign(source);
  else
    aIcon.SetHandle(0);
}

int32_t TORVShellItem::GetDriveType() {
  int32_t& driveType = Cold().FDriveType;
  // -1 marks the drive type as not read; the path goes to GetDriveTypeW as it is.
  if (driveType == -1) driveType = static_cast<int32_t>(GetDriveTypeW(reinterpret_cast<LPCWSTR>(GetPath().utf16())));
  return driveType;
}

ComPtr<IDropTarget> TORVShellItem::GetDropTargetIntf() {
  // The drag source's window would own any dialog the drop shows; windowless here.
  HWND owner = nullptr;
  ComPtr<IDropTarget> target;
  // With a parent folder the request uses the relative ID; without one the desktop is asked with
  // the absolute ID. A failed request returns an empty pointer.
  if (FParentFolder) {
    LPCITEMIDLIST rel = FRelativeID;
    FParentFolder->GetUIObjectOf(owner, 1, &rel, IID_IDropTarget, nullptr, target.PutVoid());
  } else {
    LPCITEMIDLIST abs = GetAbsoluteID();
    DesktopFolder()->GetUIObjectOf(owner, 1, &abs, IID_IDropTarget, nullptr, target.PutVoid());
  }
  return target;
}

bool TORVShellItem::HasSubItems(TORVShellFolderOptions aOptions) {
  if (!FController) return false;
  // Only the folder, non-folder and hidden options carry over; the other options do not affect the
  // test for children.
  TORVShellEnumOptions e;
  if (aOptions.Contains(foFolders)) e.Include(eoFolders);
  if (aOptions.Contains(foNonFolders)) e.Include(eoNonFolders);
  if (aOptions.Contains(foIncludeHidden)) e.Include(eoIncludeHidden);
  return FController->ID_HasChildren(GetAbsoluteID(), e);
}

// Returns 1 when the controller ran the default action, otherwise 0, including when there is no
// controller.
int32_t TORVShellItem::ExecuteDefault() { return FController && FController->ExecuteDefault(this) ? 1 : 0; }

TStringList* TORVShellItem::GetDetails() {
  std::unique_ptr<TStringList>& list = Cold().FDetails;
  if (!list) list = std::make_unique<TStringList>();
  // Both branches below fill 13 strings, so a filled list is never refilled; places 7 to 12 always
  // hold the creation and access date, time and date-time.
  if (list->GetCount() > 0) return list.get();
  ComPtr<IShellDetails> details;
  if (FParentFolder) {
    details = FParentFolder.As<IShellDetails>();
    // A parent that does not implement IShellDetails itself is asked for a view object that does.
    if (!details) FParentFolder->CreateViewObject(nullptr, IID_IShellDetails, details.PutVoid());
  }
  // Values under 29221.0 give empty date text and a zero time gives empty time text, so unset
  // dates show as blanks.
  auto dateText = [](TDateTime v) { return v >= 29221.0 ? DateToStr(v) : QString(); };
  auto timeText = [](TDateTime v) { return v != 0.0 ? TimeToStr(v) : QString(); };
  auto dateTimeText = [](TDateTime v) { return v >= 29221.0 ? DateTimeToStr(v) : QString(); };
  QStringList d;
  if (details) {
    auto column = [&](UINT c) {
      SHELLDETAILS sd{};
      if (FAILED(details->GetDetailsOf(FRelativeID, c, &sd))) return QString();
      return TakeStrRet(FRelativeID, sd.str);
    };
    // Shell columns 0, 2, 1, 4 and 3 fill the first five places, in that order.
    d << column(0) << column(2) << column(1) << column(4) << column(3);
    d << timeText(GetModifiedDate()) << dateTimeText(GetModifiedDate());
  } else {
    // Without IShellDetails the first seven places come from the item's own values, with the size
    // in KB.
    d << GetDisplayName() << GetTypeName() << FormatSizeKB(GetFileSize()) << GetFileAttributesStr();
    d << dateText(GetModifiedDate()) << timeText(GetModifiedDate()) << dateTimeText(GetModifiedDate());
  }
  d << dateText(GetCreationDate()) << timeText(GetCreationDate()) << dateTimeText(GetCreationDate());
  d << dateText(GetAccessDate()) << timeText(GetAccessDate()) << dateTimeText(GetAccessDate());
  list->SetStrings(d);
  return list.get();
}

TShellItemDetailsInfoArray TORVShellItem::GetDetailsInfo() {
  TShellItemDetailsInfoArray result;
  // Without an absolute ID no columns are read.
  if (!GetAbsoluteID()) return result;
  ComPtr<IShellFolder2> folder2 = FParentFolder ? FParentFolder.As<IShellFolder2>() : ComPtr<IShellFolder2>();
  ComPtr<IShellDetails> details = GetShellDetails(FParentFolder.Get(), FRelativeID, nullptr);
  if (folder2) {
    // Columns are read until the header of one fails, so the count is whatever the folder reports.
    for (UINT c = 0;; ++c) {
      SHELLDETAILS head{};
      if (FAILED(folder2->GetDetailsOf(nullptr, c, &head))) break;
      TShellItemDetailsInfo info;
      info.Title = TakeStrRet(nullptr, head.str);
      DWORD flags = 0;
      info.Flags = SUCCEEDED(folder2->GetDefaultColumnState(c, &flags)) ? flags : 0;
      SHELLDETAILS sd{};
      if (SUCCEEDED(folder2->GetDetailsOf(FRelativeID, c, &sd))) info.View = TakeStrRet(FRelativeID, sd.str);
      // A column that IShellFolder2 leaves empty is asked of IShellDetails under the same index.
      if (info.View.isEmpty() && details) {
        SHELLDETAILS sd2{};
        if (SUCCEEDED(details->GetDetailsOf(FRelativeID, c, &sd2))) info.View = TakeStrRet(FRelativeID, sd2.str);
      }
      result.push_back(std::move(info));
    }
  }
  // IShellDetails supplies titles and values only when IShellFolder2 gave no column; Flags are not
  // set in this loop.
  if (result.empty() && details) {
    for (UINT c = 0;; ++c) {
      SHELLDETAILS head{};
      if (FAILED(details->GetDetailsOf(nullptr, c, &head))) break;
      TShellItemDetailsInfo info;
      info.Title = TakeStrRet(nullptr, head.str);
      SHELLDETAILS sd{};
      if (SUCCEEDED(details->GetDetailsOf(FRelativeID, c, &sd))) info.View = TakeStrRet(FRelativeID, sd.str);
      result.push_back(std::move(info));
    }
  }
  return result;
}

bool TORVShellItem::QueryDetailEx(int32_t ColID, QString& Text) {
  // Text is cleared first, so a false result leaves it empty.
  Text.clear();
  SHELLDETAILS sd{};
  if (ComPtr<IShellFolder2> folder2 = FParentFolder ? FParentFolder.As<IShellFolder2>() : ComPtr<IShellFolder2>())
    if (SUCCEEDED(folder2->GetDetailsOf(FRelativeID, static_cast<UINT>(ColID), &sd))) {
      Text = TakeStrRet(FRelativeID, sd.str);
      return true;
    }
  if (ComPtr<IShellDetails> details = GetShellDetails(FParentFolder.Get(), GetAbsoluteID(), nullptr))
    if (SUCCEEDED(details->GetDetailsOf(FRelativeID, static_cast<UINT>(ColID), &sd))) {
      Text = TakeStrRet(FRelativeID, sd.str);
      return true;
    }
  return false;
}

void TORVShellItem::LoadDetailsEx(const std::vector<int32_t>& ColIDs) {
  auto& texts = Cold().FDetailsEx;
  if (!texts) texts = std::make_unique<std::vector<std::pair<int32_t, QString>>>();
  // The texts are reloaded only when their count differs from ColIDs'; a request with the same
  // number of IDs returns the earlier texts.
  if (texts->size() == ColIDs.size()) return;
  auto fill = [&](auto getDetails) {
    texts->clear();
    bool any = false;
    for (int32_t id : ColIDs) {
      SHELLDETAILS sd{};
      QString text;
      // A failed column still adds an empty entry, so texts stays aligned with ColIDs.
      if (SUCCEEDED(getDetails(static_cast<UINT>(id), &sd))) {
        text = TakeStrRet(FRelativeID, sd.str);
        any = true;
      }
      // Every '?' is removed from column 3's text.
      if (id == 3) text.remove(QLatin1Char('?'));
      texts->emplace_back(id, text);
    }
    return any;
  };
  bool any = false;
  if (ComPtr<IShellFolder2> folder2 = FParentFolder ? FParentFolder.As<IShellFolder2>() : ComPtr<IShellFolder2>())
    any = fill([&](UINT c, SHELLDETAILS* sd) { return folder2->GetDetailsOf(FRelativeID, c, sd); });
  // When IShellFolder2 answered for no column, its empty entries are dropped and IShellDetails
  // fills the list; with neither interface the list stays empty, and the next call tries again.
  if (!any) {
    texts->clear();
    if (ComPtr<IShellDetails> details = GetShellDetails(FParentFolder.Get(), GetAbsoluteID(), nullptr))
      fill([&](UINT c, SHELLDETAILS* sd) { return details->GetDetailsOf(FRelativeID, c, sd); });
  }
}

void TORVShellItem::Assign(TORVCustomShellItem* aSource) {
  TORVCustomShellItem::Assign(aSource);
  // The parent folder is copied only from another TORVShellItem; any other source leaves it as it
  // was.
  if (auto* s = dynamic_cast<TORVShellItem*>(aSource)) FParentFolder = s->FParentFolder;
}
