// The shell dialog components: each opens one of the shell's own dialogs, filled from its
// published properties, and answers from Execute whether it succeeded.
//
// The dialogs that the shell library exports only by ordinal are looked up each time a
// dialog runs (TORVShellCustomBaseDialog); a missing library or entry point makes Execute
// answer false without showing anything.
#pragma once

#include <QByteArray>
#include <QChar>
#include <QString>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <string>

#include "platform/controls/Graphics.h"
#include "platform/controls/Icons.h"
#include "platform/runtime/TypInfo.h"
#include "platform/system/Messages.h"
#include "platform/system/Sets.h"
#include "shell/ORVShBase.h"
#include "shell/ORVShUtils.h"

class TFiler;

// ---------------------------------------------------------------------------------------
// Enumerations

enum TORVShellFormatOption : uint8_t { forDefaultQuickFormat, forDefaultSysOnly, forRememberLast, forSuppressPrompt };
using TORVShellFormatOptions = TSet<TORVShellFormatOption, 8>;
enum TORVShellFormatResult : uint8_t { frFormatSucceeded, frFormatCancelled, frDriveNotFormatable, frFormatError };

enum TORVShellRunFileOption : uint8_t {
  rfNoBrowseButton,
  rfNoDefaultPick,
  rfCalculateWorkPath,
  rfNoEditLabel,
  rfNoSeparateMemory
};
using TORVShellRunFileOptions = TSet<TORVShellRunFileOption, 8>;
enum TORVShellRunFileAction : uint8_t { raRun, raCancel, raRetry };

enum TORVShellRestartOption : uint8_t {
  roLogoff,
  roShutdown,
  roReboot,
  roRestartWindows,
  roRebootSystem,
  roExitAndExecApp
};

enum TORVShellObjectType : uint8_t { soPathObject, soPrinterObject };

enum TORVShellCPL : uint8_t {
  cplControlPanel,
  cplCustomCPL,
  cplAppWizSystemComponents,
  cplAppWizAddNewSoftware,
  cplAppWizAddRemove,
  cplDateTime,
  cplDisplayBackground,
  cplDisplayScreenSaver,
  cplDisplayAppearance,
  cplDisplaySettings,
  cplAccess,
  cplMouse,
  cplKeyboard,
  cplInternetGeneral,
  cplInternetSecurity,
  cplInternetContent,
  cplInternetConnection,
  cplInternetExtented,
  cplMMSounds,
  cplMMHardware,
  cplModem,
  cplIntlGeneral,
  cplIntlNumbers,
  cplIntlCurrency,
  cplIntlTime,
  cplIntlDate,
  cplIntlInput,
  cplJoystick,
  cplNetwork,
  cplSystem
};
constexpr int ORVShellCPLCount = 30;

enum TORVShellBrowseFilter : uint8_t {
  bfBrowseForAnything,
  bfBrowseForComputers,
  bfBrowseForDirectories,
  bfBrowseForFileAncestors,
  bfBrowseForPrinters
};
enum TORVShellBrowseOption : uint8_t {
  boExpandDomains,
  boStatusText,
  boShowFiles,
  boAllowEdit,
  boShowPath,
  boEnableOk,
  boNewGUI,
  boNewGUINoNewFolderBtn
};
using TORVShellBrowseOptions = TSet<TORVShellBrowseOption, 8>;
enum TORVShellBrowseOKState : uint8_t { osDefaultState, osEnableOK, osDisableOK };

enum TORVShellFindMode : uint8_t { fmFiles, fmComputer };

template <>
inline const TEnumInfo& EnumInfo<TORVShellFormatOption>() {
  static const TEnumInfo info{"TORVShellFormatOption",
                              {"forDefaultQuickFormat", "forDefaultSysOnly", "forRememberLast", "forSuppressPrompt"}};
  return info;
}
template <>
inline const TEnumInfo& EnumInfo<TORVShellFormatResult>() {
  static const TEnumInfo info{"TORVShellFormatResult",
                              {"frFormatSucceeded", "frFormatCancelled", "frDriveNotFormatable", "frFormatError"}};
  return info;
}
template <>
inline const TEnumInfo& EnumInfo<TORVShellRunFileOption>() {
  static const TEnumInfo info{"TORVShellRunFileOption", {"rfNoBrowseButton", "rfNoDefaultPick", "rfCalculateWorkPath",
                                                         "rfNoEditLabel", "rfNoSeparateMemory"}};
  return info;
}
template <>
inline const TEnumInfo& EnumInfo<TORVShellRestartOption>() {
  static const TEnumInfo info{"TORVShellRestartOption", {"roLogoff", "roShutdown", "roReboot", "roRestartWindows",
                                                         "roRebootSystem", "roExitAndExecApp"}};
  return info;
}
template <>
inline const TEnumInfo& EnumInfo<TORVShellObjectType>() {
  static const TEnumInfo info{"TORVShellObjectType", {"soPathObject", "soPrinterObject"}};
  return info;
}
template <>
inline const TEnumInfo& EnumInfo<TORVShellCPL>() {
  static const TEnumInfo info{
      "TORVShellCPL",
      {"cplControlPanel",       "cplCustomCPL",         "cplAppWizSystemComponents", "cplAppWizAddNewSoftware",
       "cplAppWizAddRemove",    "cplDateTime",          "cplDisplayBackground",      "cplDisplayScreenSaver",
       "cplDisplayAppearance",  "cplDisplaySettings",   "cplAccess",                 "cplMouse",
       "cplKeyboard",           "cplInternetGeneral",   "cplInternetSecurity",       "cplInternetContent",
       "cplInternetConnection", "cplInternetExtented",  "cplMMSounds",               "cplMMHardware",
       "cplModem",              "cplIntlGeneral",       "cplIntlNumbers",            "cplIntlCurrency",
       "cplIntlTime",           "cplIntlDate",          "cplIntlInput",              "cplJoystick",
       "cplNetwork",            "cplSystem"}};
  return info;
}
template <>
inline const TEnumInfo& EnumInfo<TORVShellBrowseFilter>() {
  static const TEnumInfo info{"TORVShellBrowseFilter", {"bfBrowseForAnything", "bfBrowseForComputers",
                                                        "bfBrowseForDirectories", "bfBrowseForFileAncestors",
                                                        "bfBrowseForPrinters"}};
  return info;
}
template <>
inline const TEnumInfo& EnumInfo<TORVShellBrowseOption>() {
  static const TEnumInfo info{"TORVShellBrowseOption",
                              {"boExpandDomains", "boStatusText", "boShowFiles", "boAllowEdit", "boShowPath",
                               "boEnableOk", "boNewGUI", "boNewGUINoNewFolderBtn"}};
  return info;
}
template <>
inline const TEnumInfo& EnumInfo<TORVShellFindMode>() {
  static const TEnumInfo info{"TORVShellFindMode", {"fmFiles", "fmComputer"}};
  return info;
}

// The text after "shell32.dll,Control_RunDLL " of each applet, by ordinal.
QString ORVShellAppletText(TORVShellCPL Applet);

// ---------------------------------------------------------------------------------------
// The base of the dialogs reached by ordinal

class TORVShellCustomBaseDialog : public TORVShellBaseDialog {
 public:
  explicit TORVShellCustomBaseDialog(TComponent* AOwner) : TORVShellBaseDialog(AOwner) {}
  static const TClassInfo& StaticClassInfo();
  const TClassInfo* ClassInfo() const override { return &StaticClassInfo(); }
  // Loads the shell library, runs DoExecute and frees the library again (also when
  // DoExecute raises); false when the library cannot be loaded.
  bool Execute(HWND aHWND) override;

 protected:
  virtual bool DoExecute(HWND aHWND) { return false; }
  // The entry point with ordinal n while the library is loaded; nullptr otherwise.
  FARPROC GetShellProc(WORD n) const;

  HMODULE fShellDLL = nullptr;
};

// ---------------------------------------------------------------------------------------

class TORVShellAboutDialog : public TORVShellBaseDialog {
 public:
  explicit TORVShellAboutDialog(TComponent* AOwner);
  static const TClassInfo& StaticClassInfo();
  const TClassInfo* ClassInfo() const override { return &StaticClassInfo(); }
  bool Execute(HWND aHWND) override;

  const QString& GetCaption() const { return FCaption; }
  void SetCaption(const QString& Value) { FCaption = Value; }
  const QString& GetProduct() const { return FProduct; }
  void SetProduct(const QString& Value) { FProduct = Value; }
  const QString& GetText() const { return FOtherText; }
  void SetText(const QString& Value) { FOtherText = Value; }
  TIcon* GetIcon() const { return FIcon.get(); }
  // Copies the icon.
  void SetIcon(TIcon* Value);
  // The icon as stored in descriptions (PNG), empty for none.
  QByteArray GetIconData() const;
  void SetIconData(const QByteArray& Value);
  bool IconStored() const { return !FIcon->Empty(); }

 private:
  QString FCaption;
  QString FOtherText;
  QString FProduct;
  std::unique_ptr<TIcon> FIcon;
};

class TORVShellFormatDriveDialog : public TORVShellBaseDialog {
 public:
  explicit TORVShellFormatDriveDialog(TComponent* AOwner);
  static const TClassInfo& StaticClassInfo();
  const TClassInfo* ClassInfo() const override { return &StaticClassInfo(); }
  // Never formats on this system: the dialog shows the drive and answers "cancelled",
  // or "not formatable" for a drive that does not exist.
  bool Execute(HWND aHWND) override;

  TORVShellFormatOptions GetOptions() const { return FOptions; }
  void SetOptions(TORVShellFormatOptions Value) { FOptions = Value; }
  QChar GetDriveToFormat() const { return FDriveToFormat; }
  // Letters only, stored upper-cased; anything else is ignored.
  void SetDriveToFormat(QChar Value);
  QString GetDriveToFormatText() const { return QString(FDriveToFormat); }
  void SetDriveToFormatText(const QString& Value);
  TORVShellFormatResult GetLastFormatResult() const { return FResult; }
  uint32_t GetLastFormatID() const { return FLastFormatID; }

 private:
  TORVShellFormatResult FResult = frFormatSucceeded;
  uint32_t FLastFormatID = 0xFFFF;
  QChar FDriveToFormat = QLatin1Char('A');
  TORVShellFormatOptions FOptions;
};

class TORVShellPickIconDialog : public TORVShellCustomBaseDialog {
 public:
  explicit TORVShellPickIconDialog(TComponent* AOwner);
  static const TClassInfo& StaticClassInfo();
  const TClassInfo* ClassInfo() const override { return &StaticClassInfo(); }

  const QString& GetFileName() const { return FFileName; }
  void SetFileName(const QString& Value) { FFileName = Value; }
  uint32_t GetIconIndex() const { return FIconIndex; }
  void SetIconIndex(uint32_t Value) { FIconIndex = Value; }
  // Icon IconIndex of FileName, extracted on each read; empty when there is none.
  TIcon* GetIcon();

 protected:
  bool DoExecute(HWND aHWND) override;

 private:
  uint32_t FIconIndex = 0;
  std::unique_ptr<TIcon> FIcon;
  QString FFileName;
};

using TORVShellRunFileValidateEvent = std::function<void(TObject* Sender, const QString& TheFile,
                                                         const QString& TheWorkPath, bool Visible,
                                                         TORVShellRunFileAction& Action)>;

class TORVShellRunFileDialog : public TORVShellCustomBaseDialog {
 public:
  explicit TORVShellRunFileDialog(TComponent* AOwner);
  ~TORVShellRunFileDialog() override;
  static const TClassInfo& StaticClassInfo();
  const TClassInfo* ClassInfo() const override { return &StaticClassInfo(); }

  const QString& GetCaption() const { return FCaption; }
  void SetCaption(const QString& Value) { FCaption = Value; }
  const QString& GetDescription() const { return FDescription; }
  void SetDescription(const QString& Value) { FDescription = Value; }
  TIcon* GetIcon() const { return FIcon.get(); }
  void SetIcon(TIcon* Value);
  QByteArray GetIconData() const;
  void SetIconData(const QByteArray& Value);
  bool IconStored() const { return !FIcon->Empty(); }
  TORVShellRunFileOptions GetOptions() const { return FOptions; }
  void SetOptions(TORVShellRunFileOptions Value) { FOptions = Value; }
  const QString& GetWorkingPath() const { return FWorkingPath; }
  void SetWorkingPath(const QString& Value) { FWorkingPath = Value; }
  const TORVShellRunFileValidateEvent& GetOnValidate() const { return FOnValidate; }
  void SetOnValidate(TORVShellRunFileValidateEvent Value) { FOnValidate = std::move(Value); }
  // The window that receives the run dialog's validation requests.
  HWND GetMessageWindow() const { return FMessageWindow; }

 protected:
  bool DoExecute(HWND aHWND) override;
  virtual void DoValidate(const QString& TheFile, const QString& TheWorkPath, bool Visible,
                          TORVShellRunFileAction& Action);

 private:
  void WndProc(TMessage& Message);

  QString FCaption;
  QString FDescription;
  std::unique_ptr<TIcon> FIcon;
  HWND FMessageWindow = nullptr;
  TORVShellRunFileOptions FOptions;
  QString FWorkingPath;
  TORVShellRunFileValidateEvent FOnValidate;
};

class TORVShellRestartDialog : public TORVShellCustomBaseDialog {
 public:
  explicit TORVShellRestartDialog(TComponent* AOwner) : TORVShellCustomBaseDialog(AOwner) {}
  static const TClassInfo& StaticClassInfo();
  const TClassInfo* ClassInfo() const override { return &StaticClassInfo(); }

  const QString& GetReason() const { return FReason; }
  void SetReason(const QString& Value) { FReason = Value; }
  TORVShellRestartOption GetRestartOption() const { return FRestartOption; }
  void SetRestartOption(TORVShellRestartOption Value) { FRestartOption = Value; }

 protected:
  bool DoExecute(HWND aHWND) override;

 private:
  QString FReason;
  TORVShellRestartOption FRestartOption = roRestartWindows;
};

class TORVShellObjectPropertiesDialog : public TORVShellCustomBaseDialog {
 public:
  explicit TORVShellObjectPropertiesDialog(TComponent* AOwner) : TORVShellCustomBaseDialog(AOwner) {}
  static const TClassInfo& StaticClassInfo();
  const TClassInfo* ClassInfo() const override { return &StaticClassInfo(); }

  const QString& GetInitialTab() const { return FInitialTab; }
  void SetInitialTab(const QString& Value) { FInitialTab = Value; }
  const QString& GetObjectName() const { return FObjectName; }
  void SetObjectName(const QString& Value) { FObjectName = Value; }
  TORVShellObjectType GetObjectType() const { return FObjectType; }
  void SetObjectType(TORVShellObjectType Value) { FObjectType = Value; }
  // The folder shown in the dialog's window: the active folder of the first folder component
  // its owner holds, when that is a file-system folder; empty otherwise.
  QString ShownFolder() const;
  // The file-system object ObjectName names: a whole path as it is, a relative name inside
  // the shown folder. Empty for an empty name, or a relative one where no folder is shown;
  // Execute then answers false without a window.
  QString ObjectPath() const;

 protected:
  bool DoExecute(HWND aHWND) override;

 private:
  QString FInitialTab;
  QString FObjectName;
  TORVShellObjectType FObjectType = soPathObject;
};

class TORVShellAppletLoader : public TORVShellBaseDialog {
 public:
  explicit TORVShellAppletLoader(TComponent* AOwner) : TORVShellBaseDialog(AOwner) {}
  static const TClassInfo& StaticClassInfo();
  const TClassInfo* ClassInfo() const override { return &StaticClassInfo(); }
  bool Execute(HWND aHWND) override;

  TORVShellCPL GetApplet() const { return FApplet; }
  void SetApplet(TORVShellCPL Value) { FApplet = Value; }
  const QString& GetCustom() const { return FCustom; }
  void SetCustom(const QString& Value) { FCustom = Value; }
  // The parameters Execute gives "rundll32.exe".
  QString GetParameters() const;

 private:
  TORVShellCPL FApplet = cplControlPanel;
  QString FCustom;
};

// ---------------------------------------------------------------------------------------
// System browse for folder and find

using TORVShellBrowseChangeEvent =
    std::function<void(TObject* Sender, QString& Path, QString& StatusText, TORVShellBrowseOKState& OKState)>;
using TORVShellBrowseInitEvent = std::function<void(TObject* Sender, HWND DialogHandle)>;
using TORVShellBrowseValidateEvent = std::function<void(TObject* Sender, const QString& Path, bool& Cancel)>;

class TORVShellSysBrowseDialog : public TORVShellBaseDialog {
 public:
  explicit TORVShellSysBrowseDialog(TComponent* AOwner);
  ~TORVShellSysBrowseDialog() override;
  static const TClassInfo& StaticClassInfo();
  const TClassInfo* ClassInfo() const override { return &StaticClassInfo(); }
  bool Execute(HWND aHWND) override;

  const QString& GetCaption() const { return FCaption; }
  // Also the open dialog's title.
  void SetCaption(const QString& Value);
  const TORVRoot& GetRootFolder() const { return FRootFolder; }
  // A root folder name or a path; raises "Error setting path" for one that does not resolve.
  void SetRootFolder(const TORVRoot& Value);
  TORVShellBrowseFilter GetFilter() const { return FFilter; }
  void SetFilter(TORVShellBrowseFilter Value) { FFilter = Value; }
  const QString& GetInstructionText() const { return FInstructionText; }
  void SetInstructionText(const QString& Value) { FInstructionText = Value; }
  TORVShellBrowseOptions GetOptions() const { return FOptions; }
  void SetOptions(TORVShellBrowseOptions Value) { FOptions = Value; }
  const QString& GetSelectedPath() const { return FSelectedPath; }
  void SetSelectedPath(const QString& Value) { FSelectedPath = Value; }
  const QString& GetStatusText() const { return FStatusText; }
  // Also posted to the open dialog's status line.
  void SetStatusText(const QString& Value);
  const TORVShellBrowseChangeEvent& GetOnChange() const { return FOnChange; }
  void SetOnChange(TORVShellBrowseChangeEvent Value) { FOnChange = std::move(Value); }
  const TORVShellBrowseInitEvent& GetOnInitialize() const { return FOnInitialize; }
  void SetOnInitialize(TORVShellBrowseInitEvent Value) { FOnInitialize = std::move(Value); }
  const TORVShellBrowseValidateEvent& GetOnValidate() const { return FOnValidate; }
  void SetOnValidate(TORVShellBrowseValidateEvent Value) { FOnValidate = std::move(Value); }

  const QString& GetDescription() const { return FDescription; }
  const QString& GetDisplayName() const { return FDisplayName; }
  uint32_t GetImageIndex() const { return FImageIndex; }
  TBitmap* GetImageLarge();
  TBitmap* GetImageSmall();
  LPCITEMIDLIST GetRootShellFolder() const { return FRootShellFolder; }
  // The open dialog's window, nullptr when none is open.
  HWND GetDialogHandle() const { return FDialogHandle; }

  // The platform's callback; lpData is the component.
  static int BrowseCallback(HWND Wnd, UINT uMsg, LPARAM lParam, LPARAM lpData);

 protected:
  virtual void DoInitialize(HWND Wnd);
  virtual void DoSelChanged(HWND Wnd, LPCITEMIDLIST aPIDL);
  void DefineProperties(TFiler* Filer) override;

 private:
  bool RootFolderStored() const { return FRootFolder != QLatin1String("sfDesktop"); }
  // A text that the dialog reads after the call that handed it over returns.
  LPARAM KeepText(const QString& Text);
  void FillImage(TBitmap* Bitmap, bool Small);

  QString FCaption;
  QString FDescription;
  QString FDisplayName;
  QString FInstructionText;
  QString FStatusText;
  TORVShellBrowseFilter FFilter = bfBrowseForDirectories;
  HWND FDialogHandle = nullptr;
  uint32_t FImageIndex = 0;
  std::unique_ptr<TBitmap> FImageLarge;
  std::unique_ptr<TBitmap> FImageSmall;
  TORVShellBrowseChangeEvent FOnChange;
  TORVShellBrowseInitEvent FOnInitialize;
  TORVShellBrowseValidateEvent FOnValidate;
  QString FSelectedPath;
  TORVShellBrowseOptions FOptions;
  PItemIDList FRootShellFolder = nullptr;
  TORVRoot FRootFolder;
  std::list<std::u16string> FPostedTexts;
};

class TORVShellFindDialog : public TORVShellCustomBaseDialog {
 public:
  explicit TORVShellFindDialog(TComponent* AOwner);
  ~TORVShellFindDialog() override;
  static const TClassInfo& StaticClassInfo();
  const TClassInfo* ClassInfo() const override { return &StaticClassInfo(); }

  const QString& GetSearchFileName() const { return FSearchFileName; }
  void SetSearchFileName(const QString& Value) { FSearchFileName = Value; }
  const TORVRoot& GetRootFolder() const { return FRootFolder; }
  void SetRootFolder(const TORVRoot& Value);
  TORVShellFindMode GetMode() const { return FMode; }
  void SetMode(TORVShellFindMode Value) { FMode = Value; }
  bool GetOldStyle() const { return FOldStyle; }
  void SetOldStyle(bool Value) { FOldStyle = Value; }
  LPCITEMIDLIST GetRootShellFolder() const { return FRootShellFolder; }

  bool FindFiles() { return ExecuteEx(fmFiles, nullptr); }
  bool FindComputer() { return ExecuteEx(fmComputer, nullptr); }
  // Runs Execute in `Mode`; Mode is restored afterwards, also when Execute raises.
  bool ExecuteEx(TORVShellFindMode Mode, HWND aHWND);

 protected:
  bool DoExecute(HWND aHWND) override;
  void DefineProperties(TFiler* Filer) override;

 private:
  bool RootFolderStored() const { return FRootFolder != QLatin1String("sfDesktop"); }

  QString FSearchFileName;
  PItemIDList FRootShellFolder = nullptr;
  TORVShellFindMode FMode = fmFiles;
  TORVRoot FRootFolder;
  bool FOldStyle = false;
};

// Resolves a root folder text as both components' RootFolder setter does: a root folder
// name, else a parsable path (a text ending in ":" gets "/" appended). Raises Exception
// "Error setting path: "%s"" when nothing resolves; otherwise `Text` is the (extended)
// text and the new list is returned.
PItemIDList ORVResolveRootFolder(QString& Text);

// Registers the dialog components' classes for stored descriptions; run once at start-up.
void ORVShDlgInitialize();
