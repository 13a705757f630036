// Shell items on the platform's shell folders.
#pragma once

#include "shell/ORVShBase.h"

enum TORVShellIconType : uint8_t { itSmallClosed, itSmallOpen, itLargeClosed, itLargeOpen };

enum TORVShellFolderOption : uint8_t { foFolders, foNonFolders, foIncludeHidden, foHighlightCompressed, foFilterDirs };
using TORVShellFolderOptions = TSet<TORVShellFolderOption, 8>;

class TORVShellItem : public TORVCustomShellItem {
 public:
  explicit TORVShellItem(TORVCustomShellController* aController) : TORVCustomShellItem(aController) {}
  // An item for an absolute list (nil gives an empty item).
  static TORVShellItem* CreateFromPIDL(LPCITEMIDLIST aPIDL, TORVCustomShellController* aController);
  // An item for a child of a folder.
  static TORVShellItem* CreateFromPIDLs(LPCITEMIDLIST aParentPIDL, LPCITEMIDLIST aRelPIDL,
                                        TORVCustomShellController* aController);
  // An item for a child of the folder `aFolder` at `aParentPIDL`, sharing the folder that
  // was bound already (enumeration binds a folder once for all its children).
  static TORVShellItem* CreateFromChild(LPCITEMIDLIST aParentPIDL, const ComPtr<IShellFolder>& aFolder,
                                        LPCITEMIDLIST aRelPIDL, TORVCustomShellController* aController);
  // The same for the children of a listing: they share `aParentPIDL`, and each joins it
  // with its own ID (as ILCombine does) only when its absolute ID is asked for.
  static TORVShellItem* CreateFromChild(const TSharedPidl& aParentPIDL,
                                        const ComPtr<IShellFolder>& aFolder, LPCITEMIDLIST aRelPIDL,
                                        TORVCustomShellController* aController);
  // Raises EORVInvalidFolder ("Invalid folder", code 1) when the path names nothing.
  static TORVShellItem* CreateFromPath(const QString& aPath, TORVCustomShellController* aController);

  QString GetDisplayName() override { return FDisplayName; }
  QString GetExtDisplayName() override;
  QString GetShortFileName() override;
  QString GetPath() override;
  QString GetTypeName() override;
  QString GetExtension() override;
  uint32_t GetDWFileAttributes() override;
  TORVShellFileAttributes GetFileAttributes() override;
  QString GetFileAttributesStr() override;
  TORVShellFolderProperties GetFileProperties() override;
  TORVShellFolderCapabilities GetFileCapabilities() override;
  int64_t GetFileSize() override;
  TDateTime GetModifiedDate() override;
  TDateTime GetAccessDate() override;
  TDateTime GetCreationDate() override;
  int32_t GetIconIndex() override;
  int32_t GetOpenIconIndex() override;
  int32_t GetOverlayIconIndex() override;
  TIcon* GetLargeIcon() override;
  TIcon* GetLargeOpenIcon() override;
  TIcon* GetSmallIcon() override;
  TIcon* GetSmallOpenIcon() override;
  int32_t GetDriveType() override;
  bool GetIsNamespaceRoot() override;
  bool GetIsFile() override;
  bool GetIsFileFolder() override;
  bool GetIsFileSystem() override;
  bool GetIsLink() override;
  bool GetIsShared() override { return Uncached(SFGAO_SHARE); }
  bool GetCanCopy() override { return Uncached(SFGAO_CANCOPY); }
  bool GetCanPaste() override;
  bool GetCanLink() override { return Uncached(SFGAO_CANLINK); }
  bool GetCanRename() override { return Uncached(SFGAO_CANRENAME); }
  bool GetHasPropSheet() override { return Uncached(SFGAO_HASPROPSHEET); }
  bool GetHasRemovableMedia() override { return Uncached(SFGAO_REMOVABLE); }
  bool GetHasSubFolder() override { return Uncached(SFGAO_HASSUBFOLDER); }
  bool GetIsCompressed() override { return Uncached(SFGAO_COMPRESSED); }
  bool GetIsDropTarget() override { return Uncached(SFGAO_DROPTARGET); }
  bool GetIsFileSystemAncestor() override { return Uncached(SFGAO_FILESYSANCESTOR); }
  bool GetIsFolder() override;
  bool GetIsGhosted() override { return Uncached(SFGAO_GHOSTED); }
  bool GetIsHidden() override { return Uncached(SFGAO_HIDDEN); }
  bool GetIsReadOnly() override { return Uncached(SFGAO_READONLY); }
  TStringList* GetDetails() override;
  ComPtr<IShellFolder> GetParentShellFolderIntf() override { return FParentFolder; }
  ComPtr<IDropTarget> GetDropTargetIntf() override;
  bool QueryDetailEx(int32_t ColID, QString& Text) override;
  void Assign(TORVCustomShellItem* aSource) override;
  void LoadDetailsEx(const std::vector<int32_t>& ColIDs) override;

  const ComPtr<IShellFolder>& GetParentFolder() const { return FParentFolder; }
  // The same folder under the property's other name.
  const ComPtr<IShellFolder>& GetParentShellFolder() const { return FParentFolder; }
  LPCITEMIDLIST GetPIDL() const { return FRelativeID; }
  TORVShellFolderProperties GetProperties() { return GetFileProperties(); }
  int32_t GetImageIndex(TORVShellIconType) { return GetIconIndex(); }
  bool IsDesktop() { return GetIsNamespaceRoot(); }
  bool HasSubItems(TORVShellFolderOptions aOptions);
  int32_t ExecuteDefault();
  void GetIcon(TORVShellIconType iType, TIcon& aIcon);
  TShellItemDetailsInfoArray GetDetailsInfo();
  // Whether the find data (size, dates, attributes) has been read.
  bool HasFileData() const { return FModifiedDate != -1.0; }
  // Takes find data read for this item elsewhere (several items at once, say).
  void ApplyFileData(const WIN32_FIND_DATAW& fd);

 private:
  void LoadNames();
  void SetExtDisplayName(const QString& name);
  void LoadFileData();
  bool Attribute(ULONG Mask);
  bool Uncached(ULONG Mask);
  TIcon* Icon(std::unique_ptr<TIcon>& Slot, TORVShGetIconOptions Options);

  ComPtr<IShellFolder> FParentFolder;
};

// 1536 bytes as "1.50 KB" in the user's locale; empty for 0.
QString FormatSizeKB(int64_t Size);
