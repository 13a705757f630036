// The process-wide application object with its timer pool, and text helpers shared by the
// whole library.
#pragma once

#include <QString>
#include <array>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

#include "foundation/ORVCustomComponent.h"
#include "platform/controls/Forms.h"
#include "platform/controls/Graphics.h"
#include "platform/system/Messages.h"
#include "platform/system/Sets.h"
#include "platform/runtime/TypInfo.h"

class TORVIniCtrl;
class TSingleInstance;
class TStringList;

// Equality of two texts without regard to case, with the full Unicode case mapping
// (a character may map to two or three: "ß" equals "SS"). Equality only, no order.
bool SameTextUnicode(const QString& S1, const QString& S2);

// The library's theme-change message, sent to forms and broadcast to their controls.
constexpr UINT CM_ORVTHEMECHANGED = 1513;

enum TORVApplicationOption {
  aoAutoRealizePalette,
  aoMouseCtrlActive,
  aoLogAlwaysClear,
  aoLogException,
  aoLogHeader,
  aoLogNr,
  aoLogTime,
  aoLogDate
};
using TORVApplicationOptions = TSet<TORVApplicationOption, 8>;
enum TORVLogAction { laNone, laClearLog, laBackupLog };
enum TORVExitCode { ecQuit, ecReboot, ecRestart };
enum TORVEditMode { emInsert, emShift, emCtrl, emAlt, emCaps, emNum, emScroll };
using TORVEditModes = TSet<TORVEditMode, 8>;
enum TORVThemeMode { ttmNone, ttmPlatform, ttmNative };
// Where a file name without its own directory is put. On this platform: ppWindows the
// configuration home, ppSystem /usr/lib, ppProgram the program's state directory
// ($XDG_STATE_HOME/<program>), ppFixed the name as given, ppAppData the configuration
// home, ppAppDataLocal the data home.
enum TORVPathPrefix { ppWindows, ppSystem, ppProgram, ppFixed, ppAppData, ppAppDataLocal };

template <>
inline const TEnumInfo& EnumInfo<TORVPathPrefix>() {
  static const TEnumInfo info{"TORVPathPrefix",
                              {"ppWindows", "ppSystem", "ppProgram", "ppFixed", "ppAppData", "ppAppDataLocal"}};
  return info;
}
template <>
inline const TEnumInfo& EnumInfo<TORVThemeMode>() {
  static const TEnumInfo info{"TORVThemeMode", {"ttmNone", "ttmPlatform", "ttmNative"}};
  return info;
}

// The directory a prefix stands for, without a trailing "/"; empty for ppFixed.
QString PathPrefixDirectory(TORVPathPrefix Prefix);
// Replaces or adds the extension of the file part (Ext with its dot).
QString ChangeFileExt(const QString& FileName, const QString& Ext);
QString ExtractFileExt(const QString& FileName);

using TORVExceptionEvent = std::function<void(TObject* Sender, const std::exception& E, bool& Cancel)>;
using TORVMaxLogSizeEvent = std::function<void(TObject* Sender, const QString& LogName, bool& Cancel)>;
using TORVOnHeaderWrite = std::function<void(TObject* Sender, TStringList* Target)>;
using TORVOnReceiveData = std::function<void(TObject* Sender, void* AData, int32_t ASize)>;
using TORVTimerPoolEvent = std::function<void(TObject* Sender, uint16_t Ident, int32_t Counter)>;
using TORVTimerInterval = uint16_t;

class TORVTimerPool;

// One timer of a pool: fires every HitValue ticks of the pool.
class TORVTimerItem : public TObject {
 public:
  // Raises EInvalidOperation without an owner or list. Does not put itself into the list.
  TORVTimerItem(TORVTimerPool* aOwner, std::vector<TORVTimerItem*>* aList, uint16_t aIndex);
  // Disables itself and leaves the pool's list.
  ~TORVTimerItem() override;

  int32_t GetCallCount() const { return FCallCount; }
  void SetCallCount(int32_t Value);
  int32_t GetCounter() const { return FCounter; }
  bool GetEnabled() const { return FEnabled; }
  void SetEnabled(bool Value);
  uint16_t GetInterval() const { return FInterval; }
  void SetInterval(uint16_t Value);
  uint16_t GetIdent() const { return FIdent; }
  int32_t GetHitValue() const { return FInternal; }
  const TNotifyEvent& GetOnTimer() const { return FOnTimer; }
  void SetOnTimer(TNotifyEvent Value) { FOnTimer = std::move(Value); }

 private:
  friend class TORVTimerPool;
  void Fire();
  int32_t FCallCount = -1;
  int32_t FCounter = 0;
  bool FEnabled = true;
  uint16_t FIdent = 0;
  uint16_t FInterval = 1000;
  int32_t FInternal = 1;
  std::vector<TORVTimerItem*>* FList = nullptr;
  TORVTimerPool* FOwner = nullptr;
  TNotifyEvent FOnTimer;
};

// Many timers on one platform timer ticking every MinInterval milliseconds.
class TORVTimerPool : public TORVCustomComponent {
 public:
  explicit TORVTimerPool(TComponent* AOwner);
  // CreateRunTime: a pool with its tick length fixed at run time.
  TORVTimerPool(TComponent* AOwner, TORVTimerInterval MinInterval);
  ~TORVTimerPool() override;
  static const TClassInfo& StaticClassInfo();
  const TClassInfo* ClassInfo() const override { return &StaticClassInfo(); }

  TORVTimerInterval GetMinInterval() const { return FInterval; }
  // Accepted only while loading from a stored description or in design mode.
  void SetMinInterval(TORVTimerInterval Value);

  // The entry's position in the list. Raises EListError for an identifier in use and
  // Exception "Interval not compatible with MinInterval property!" for an interval that is
  // not a positive multiple of MinInterval.
  int32_t AddTimer(uint16_t Ident, uint16_t wInterval, TNotifyEvent CallProc);
  int32_t AddTimerExt(uint16_t Ident, uint16_t wInterval, int32_t iCallCount, bool bEnabled, TNotifyEvent CallProc);
  void RemoveTimer(uint16_t Ident);
  void ClearTimers();
  int32_t IndexOf(uint16_t Ident) const;
  TORVTimerItem* GetTimer(uint16_t Ident) const;
  bool HasTimerProc() const { return static_cast<bool>(FOnTimerEvent); }

  int32_t GetActiveTimers() const;
  int32_t GetCount() const { return static_cast<int32_t>(FList.size()); }
  bool GetActive() const { return FActive; }
  const TORVTimerPoolEvent& GetOnTimer() const { return FOnTimerEvent; }
  void SetOnTimer(TORVTimerPoolEvent Value) { FOnTimerEvent = std::move(Value); }

  // Delivers one tick as the platform timer would (the window method's WM_TIMER path).
  void Tick();

 private:
  void StartStop(bool Start);
  void WndProc(TMessage& Msg);
  bool FActive = false;
  bool FFLag = false;
  HWND FHWND = nullptr;
  int32_t FPCounter = 0;
  TORVTimerInterval FInterval = 1000;
  std::vector<TORVTimerItem*> FList;
  uint8_t FUpdate = 0;
  TORVTimerPoolEvent FOnTimerEvent;
};

// The library's process-wide application object.
class TORVApplication : public TComponent {
 public:
  static constexpr uint16_t FirstTimerIdent = 0xFD01;
  static constexpr int TimerSlots = 250;

  explicit TORVApplication(TComponent* aOwner);
  ~TORVApplication() override;

  // Log file
  const QString& GetLogMask() const { return FMask; }
  void SetLogMask(const QString& Value) { FMask = Value; }
  TORVApplicationOptions GetOptions() const { return FOptions; }
  void SetOptions(TORVApplicationOptions Value) { FOptions = Value; }
  TORVPathPrefix GetLogPrefix() const { return FLogPrefix; }
  void SetLogPrefix(TORVPathPrefix Value);
  const QString& GetLogName() const { return FLogName; }
  void SetLogName(const QString& Value);
  int32_t GetLogMaxsize() const { return FLogMaxSize; }
  void SetLogMaxsize(int32_t Value) { FLogMaxSize = Value; }
  TORVLogAction GetLogMaxAction() const { return FlogAction; }
  void SetLogMaxAction(TORVLogAction Value) { FlogAction = Value; }
  void SetOnMaxLogSize(TORVMaxLogSizeEvent Value) { FOnMaxLogSize = std::move(Value); }
  void SetOnHeaderWrite(TORVOnHeaderWrite Value) { FOnHeaderWrite = std::move(Value); }
  // Raises EInOutError when writing fails after the file was opened.
  void LogWrite(const QString& aValue);
  // Only inside a catch block: logs the exception being handled.
  void LogException(TObject* Sender);
  void HandleException(TObject* Sender, const std::exception& E);
  void SetOnException(TORVExceptionEvent Value) { FOnException = std::move(Value); }

  const QString& GetCompany() const { return FCompany; }
  void SetCompany(const QString& Value) { FCompany = Value; }
  const QString& GetVersion() const { return FVersion; }
  void SetVersion(const QString& Value) { FVersion = Value; }
  QString GetUnicodeTitle() const;
  void SetUnicodeTitle(const QString& Value);
  TORVIniCtrl* GetIni() const { return FIniCtrl.get(); }
  QString GetDefaultRegPath() const;

  TORVEditModes GetEditMode() const { return FEditMode; }
  void SetEditMode(TORVEditModes Value);
  void SetOnEditModeChange(TNotifyEvent Value) { FOnEditModeChange = std::move(Value); }
  uint8_t GetDlgEffectDelay() const { return FEffectDelay; }
  void SetDlgEffectDelay(uint8_t Value) { FEffectDelay = Value; }
  TObject* GetMsgBox() const { return FMsgBoxStyle; }
  void SetMsgBox(TObject* Value) { FMsgBoxStyle = Value; }

  // Timers: identifiers FD01h to FDFAh, the lowest free one first. Raises
  // EOutOfResources when all 250 are taken.
  TORVTimerPool* GetTimers() const { return FTimerPool.get(); }
  uint16_t AddTimer(uint16_t wInterval, TNotifyEvent CallProc);
  uint16_t AddTimerExt(uint16_t wInterval, int32_t iCallCount, bool bEnabled, TNotifyEvent CallProc);
  void RemoveTimer(uint16_t Ident);
  TORVTimerItem* GetTimer(uint16_t Ident) const;

  // Single instance and the data channel from later instances.
  bool GetIsPrevRunning() const { return FIsPrevRunning; }
  HWND GetPreviouseAppWin() const { return FPreviouseAppWin; }
  // Receivers are told, last registered first; a pair of object and method is registered
  // once.
  template <class C>
  void RegisterDataReceiver(C* Object, void (C::*Method)(TObject*, void*, int32_t)) {
    AddReceiver(Object, KeyOf(Method), [Object, Method](TObject* s, void* d, int32_t n) { (Object->*Method)(s, d, n); });
  }
  template <class C>
  void UnregisterDataReceiver(C* Object, void (C::*Method)(TObject*, void*, int32_t)) {
    RemoveReceiver(Object, KeyOf(Method));
  }
  void RegisterDataReceiver(void (*Proc)(TObject*, void*, int32_t)) { AddReceiver(nullptr, KeyOf(Proc), Proc); }
  void UnregisterDataReceiver(void (*Proc)(TObject*, void*, int32_t)) { RemoveReceiver(nullptr, KeyOf(Proc)); }
  int32_t DataReceiverCount() const { return static_cast<int32_t>(FDataReceivers.size()); }
  // Raises EInvalidOperation "No previous app instance running." without one; false
  // when the previous instance did not take the data (it ended, or did not answer).
  bool SendDataToPrevApp(const void* AData, int32_t ASize);

  // Stopwatch
  long double GetTimerFrequency() const { return static_cast<long double>(FTimerFrequency); }
  void STWStart();
  long double STWStopExt() const;
  int32_t STWStop() const;

  // Brush patterns, owned by the application object.
  TBitmap* GetBrushBitmap(TColor aColor);
  TBitmap* GetPatternBitmap();
  TBitmap* GetCheckBitmap() const { return FCheckBitmap.get(); }
  void SetCheckBitmap(TBitmap* Value);
  int32_t GetCheckDefWidth() const { return FCheckWidth; }
  int32_t GetCheckDefHeight() const { return FCheckHeight; }
  int32_t GetCheckCustomWidth() const;
  int32_t GetCheckCustomHeight() const;

  bool QuitWindows(TORVExitCode aValue);

  // Themes
  bool GetUseXPThemes() const;
  void SetUseXPThemes(bool Value);
  bool GetUseXPThemesORVOnly() const { return FORVOnly; }
  void SetUseXPThemesORVOnly(bool Value);
  bool GetXPThemesSupported() const;
  bool GetXPManifestAvailable() const { return FManifest; }
  bool GetThemeUseColorProperty() const { return FThemeUseColorProperty; }
  void SetThemeUseColorProperty(bool Value) { FThemeUseColorProperty = Value; }
  bool GetThemeSupported(TORVThemeMode Mode) const;
  TORVThemeMode GetThemeGlobalMode() const { return FGlobalThemeMode; }
  void SetThemeGlobalMode(TORVThemeMode Value);
  void DoThemeChange();

 private:
  struct TDataReceiverItem {
    const void* Object;
    QByteArray Code;
    TORVOnReceiveData Handler;
  };
  template <class M>
  static QByteArray KeyOf(M Method) {
    QByteArray key(static_cast<qsizetype>(sizeof(Method)), Qt::Uninitialized);
    std::memcpy(key.data(), &Method, sizeof(Method));
    return key;
  }
  void AddReceiver(const void* Object, const QByteArray& Code, TORVOnReceiveData Handler);
  void RemoveReceiver(const void* Object, const QByteArray& Code);
  void MonitorWndProc(TMessage& Msg);
  QString HeaderText();
  QString LogExceptionText(TObject* Sender, const std::exception& E) const;

  QString FMask = QStringLiteral("#tdl");
  QString FCompany;
  QString FVersion;
  TORVApplicationOptions FOptions{aoMouseCtrlActive, aoLogAlwaysClear, aoLogHeader, aoLogNr};
  std::unique_ptr<TORVIniCtrl> FIniCtrl;
  TORVEditModes FEditMode{emInsert};
  TNotifyEvent FOnEditModeChange;
  uint8_t FEffectDelay = 3;
  std::unique_ptr<TBitmap> FMonoPattern;
  std::unique_ptr<TBitmap> FPatternBitmap;
  TColor FLastColor = 0x1FFFFFFF;
  std::unique_ptr<TORVTimerPool> FTimerPool;
  TORVPathPrefix FLogPrefix = ppProgram;
  QString FLogName;
  int32_t FLogMaxSize = -1;
  uint8_t FUpdate = 0;
  int32_t FCounter = 0;
  TORVLogAction FlogAction = laNone;
  TORVMaxLogSizeEvent FOnMaxLogSize;
  TORVOnHeaderWrite FOnHeaderWrite;
  int64_t FTimerFrequency = 0;
  int64_t FStartTime = 0;
  std::unique_ptr<TBitmap> FCheckBitmap;
  TObject* FMsgBoxStyle = nullptr;
  std::unique_ptr<TSingleInstance> FMHandle;
  bool FIsPrevRunning = false;
  HWND FPrevMonWnd = nullptr;
  HWND FMonWnd = nullptr;
  std::vector<TDataReceiverItem> FDataReceivers;
  HWND FPreviouseAppWin = nullptr;
  TORVExceptionEvent FOnException;
  int32_t FCheckHeight = 0;
  int32_t FCheckWidth = 0;
  bool FORVOnly = false;
  bool FUseXPThemes = true;
  bool FManifest = false;
  bool FThemeUseColorProperty = true;
  TORVThemeMode FGlobalThemeMode = ttmPlatform;
  std::array<bool, TimerSlots + 1> FTimerSlots{};
};

class EInOutError : public Exception { using Exception::Exception; };

// The application object of the process: made by InitializeApplicationObject (the
// program's start-up does this before its first window) and freed by
// FinalizeApplicationObject; null before and after.
extern TORVApplication* ApplicationObject;
TORVApplication* InitializeApplicationObject();
void FinalizeApplicationObject();
// "Software\" + company + title (the executable's path when blank) + version, each
// part ended by a backslash; blank parts left out.
QString DefaultRegPath(const QString& Company, const QString& Title, const QString& ExeName, const QString& Version);
