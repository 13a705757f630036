// The folder component: a controller with a root folder, stored settings for the
// application, and OnChange after every change of folder.
#pragma once

#include "platform/controls/Graphics.h"
#include "shell/ORVShController.h"
#include "shell/ORVShItem.h"
#include "shell/ORVShUtils.h"

// Stored by name through the EnumInfo below, so the names there must keep this order.
enum TORVShellSortType : uint8_t {
  stNone,
  stName,
  stTypeName,
  stSize,
  stAttributes,
  stCreateDate,
  stCreateTime,
  stCreateDateTime,
  stAccessDate,
  stAccessTime,
  stAccessDateTime,
  stWriteDate,
  stWriteTime,
  stWriteDateTime
};
template <>
inline const TEnumInfo& EnumInfo<TORVShellSortType>() {
  // Names are matched to members by position: name i is member i, so a new member needs its name
  // added at the same place.
  static const TEnumInfo info{"TORVShellSortType",
                              {"stNone", "stName", "stTypeName", "stSize", "stAttributes", "stCreateDate",
                               "stCreateTime", "stCreateDateTime", "stAccessDate", "stAccessTime", "stAccessDateTime",
                               "stWriteDate", "stWriteTime", "stWriteDateTime"}};
  return info;
}

// Stored as "soAsc" or "soDesc".
enum TORVShellSortOrder : uint8_t { soAsc, soDesc };
template <>
inline const TEnumInfo& EnumInfo<TORVShellSortOrder>() {
  static const TEnumInfo info{"TORVShellSortOrder", {"soAsc", "soDesc"}};
  return info;
}

template <>
inline const TEnumInfo& EnumInfo<TORVShellFolderOption>() {
  // Names by position of TORVShellFolderOption's members, the same rule as for the sort type.
  static const TEnumInfo info{"TORVShellFolderOption",
                              {"foFolders", "foNonFolders", "foIncludeHidden", "foHighlightCompressed", "foFilterDirs"}};
  return info;
}

using TORVShellFilterEvent = std::function<void(TObject* Sender, TORVShellItem* Item, bool& Accept)>;
using TORVShellInfoEvent = std::function<void(TObject* Sender, int32_t Count, int64_t Size)>;
using TORVShellDriveInfoEvent =
    std::function<void(TObject* Sender, const QString& Drive, int64_t TotalSpace, int64_t FreeSpace)>;

// A shell controller with a root folder and view settings that are stored with the component;
// OnChange is raised from DoChange.
class TORVShellFolder : public TORVShellController {
 public:
  // Sets the root to "sfDesktop", which also changes to the desktop folder.
  explicit TORVShellFolder(TComponent* AOwner);

  static const TClassInfo& StaticClassInfo();
  // Returns the one shared class info, so every instance describes itself the same way.
  const TClassInfo* ClassInfo() const override { return &StaticClassInfo(); }

  // Every view refills; then OnChange.
  void RefreshControls();
  using TORVShellController::ChDir;
  // To a special folder; sfCustomFolder does nothing. RootFolder stays as it is.
  void ChDir(TORVSystemFolder aRootFolder);

  const TORVRoot& GetRootFolder() const { return FRootFolder; }
  // Changes folder only when the text differs, ignoring case.
  void SetRootFolder(const TORVRoot& Value);
  TORVShellFolderOptions GetOptions() const { return FOptions; }
  // These setters, down to SetSortOrder, only store the value and call nothing else.
  void SetOptions(TORVShellFolderOptions Value) { FOptions = Value; }
  TColor GetCompressedColor() const { return FCompressedColor; }
  void SetCompressedColor(TColor Value) { FCompressedColor = Value; }
  const QString& GetFilter() const { return FFilter; }
  void SetFilter(const QString& Value) { FFilter = Value; }
  bool GetFiltered() const { return FFiltered; }
  void SetFiltered(bool Value) { FFiltered = Value; }
  TORVShellSortType GetSortType() const { return FSortType; }
  void SetSortType(TORVShellSortType Value) { FSortType = Value; }
  TORVShellSortOrder GetSortOrder() const { return FSortOrder; }
  void SetSortOrder(TORVShellSortOrder Value) { FSortOrder = Value; }

  const TNotifyEvent& GetOnChange() const { return FOnChange; }
  // Handlers are taken by value and moved in; an empty one means no call.
  void SetOnChange(TNotifyEvent Value) { FOnChange = std::move(Value); }
  const TORVShellFilterEvent& GetOnFilter() const { return FOnFilter; }
  void SetOnFilter(TORVShellFilterEvent Value) { FOnFilter = std::move(Value); }
  const TORVShellInfoEvent& GetOnFolderInfoEvent() const { return FOnFolderInfoEvent; }
  void SetOnFolderInfoEvent(TORVShellInfoEvent Value) { FOnFolderInfoEvent = std::move(Value); }
  const TORVShellDriveInfoEvent& GetOnDriveInfoEvent() const { return FOnDriveInfoEvent; }
  void SetOnDriveInfoEvent(TORVShellDriveInfoEvent Value) { FOnDriveInfoEvent = std::move(Value); }

 protected:
  // Calls OnChange with this object as sender, if a handler is set.
  void DoChange() override;
  // Reads the legacy names "SystemFolder" and "CustomFolder"; writes neither.
  void DefineProperties(TFiler* Filer) override;

 private:
  // The compare is exact, unlike SetRootFolder's: a root of "sfdesktop" is stored even though it
  // names the same folder as the default.
  bool RootFolderStored() const { return FRootFolder != QLatin1String("sfDesktop"); }

  TORVRoot FRootFolder;  // empty until the constructor sets "sfDesktop"
  // 0 is also the stored default for CompressedColor.
  TColor FCompressedColor = 0;
  TORVShellFolderOptions FOptions;
  QString FFilter;
  bool FFiltered = false;
  // stNone and soAsc are also the class info's defaults, so these starting values are never
  // written.
  TORVShellSortType FSortType = stNone;
  TORVShellSortOrder FSortOrder = soAsc;
  TNotifyEvent FOnChange;
  TORVShellFilterEvent FOnFilter;
  TORVShellInfoEvent FOnFolderInfoEvent;
  TORVShellDriveInfoEvent FOnDriveInfoEvent;
};

// Registers the shell components with the class registry, for stored descriptions.
void ORVShFolderInitialize();
