// The shell link component: a shortcut file's settings as published properties.
#pragma once

#include <QString>
#include <cstdint>

#include "platform/shell/ShellLink.h"
#include "platform/runtime/TypInfo.h"
#include "shell/ORVShBase.h"

// A key with its modifiers: the virtual key code in bits 0-7, Shift $2000, Ctrl $4000,
// Alt $8000.
using TShortCut = uint16_t;
constexpr TShortCut scShift = 0x2000;
constexpr TShortCut scCtrl = 0x4000;
constexpr TShortCut scAlt = 0x8000;

enum TORVShellLinkShowCmd : uint8_t { SW_SHOWNORMAL_, SW_SHOWMAXIMIZED_, SW_SHOWMINIMIZED_ };

template <>
inline const TEnumInfo& EnumInfo<TORVShellLinkShowCmd>() {
  static const TEnumInfo info{"TORVShellLinkShowCmd", {"SW_SHOWNORMAL_", "SW_SHOWMAXIMIZED_", "SW_SHOWMINIMIZED_"}};
  return info;
}

// The link's hot key word (key byte, modifier flags in the high byte) and the application's
// shortcut value, both ways. The extended-key flag has no shortcut bit and is dropped.
TShortCut HotKeyToShortCut(WORD HotKey);
WORD ShortCutToHotKey(TShortCut ShortCut);
// The platform's show command of a link's window state, and back; false (Value untouched)
// for a show command that has no state of ours.
int ShowCmdToPlatform(TORVShellLinkShowCmd Value);
bool PlatformToShowCmd(int ShowCmd, TORVShellLinkShowCmd& Value);

class TORVShellLink : public TORVShellComponent {
 public:
  explicit TORVShellLink(TComponent* AOwner);
  ~TORVShellLink() override;

  static const TClassInfo& StaticClassInfo();
  const TClassInfo* ClassInfo() const override { return &StaticClassInfo(); }

  // Both never raise: any failure answers false.
  bool Load(const QString& szFileName, DWORD dwMode);
  bool Load() { return Load(FFileName, STGM_READ); }
  bool Save(const QString& szFileName);
  bool Save() { return Save(FFileName); }
  // The link object's own Resolve; raises EOleSysError when it fails. The properties are
  // not read again.
  void Resolve(HWND Wnd, DWORD fFlags);
  // A fresh link object and every property empty (IDList stays).
  void Reset();

  const QString& GetFileName() const { return FFileName; }
  void SetFileName(const QString& Value) { FFileName = Value; }
  const QString& GetPath() const { return FPath; }
  void SetPath(const QString& Value);
  const QString& GetDescription() const { return FDescription; }
  void SetDescription(const QString& Value);
  const QString& GetIconLocation() const { return FIconLocation; }
  void SetIconLocation(const QString& Value);
  int32_t GetIconIndex() const { return FIconIndex; }
  void SetIconIndex(int32_t Value);
  const QString& GetArguments() const { return FArguments; }
  void SetArguments(const QString& Value);
  TShortCut GetHotKey() const { return FHotKey; }
  void SetHotKey(TShortCut Value);
  TORVShellLinkShowCmd GetShowCmd() const { return FShowCmd; }
  void SetShowCmd(TORVShellLinkShowCmd Value);
  const QString& GetWorkingDirectory() const { return FWorkingDirectory; }
  void SetWorkingDirectory(const QString& Value);
  // Not owned: the caller keeps the list alive while the component may save.
  LPCITEMIDLIST GetIDList() const { return FIDList; }
  void SetIDList(LPCITEMIDLIST Value);

  IShellLinkW* GetShellLink() const { return ISL.Get(); }

 protected:
  // Rewrites the file named by FileName after a property changed, when that file is a
  // shortcut and the component is not being read from a stored description.
  void SaveIfFileExists();

 private:
  DWORD dwPathFlags = SLGP_RAWPATH;
  ComPtr<IShellLinkW> ISL;
  int32_t FIconIndex = 0;
  QString FArguments;
  QString FIconLocation;
  QString FDescription;
  QString FWorkingDirectory;
  QString FPath;
  TShortCut FHotKey = 0;
  TORVShellLinkShowCmd FShowCmd = SW_SHOWNORMAL_;
  QString FFileName;
  LPCITEMIDLIST FIDList = nullptr;
};
