/*
 * Provides the library's shared services: case-insensitive text comparison, file and registry path
 * helpers, a timer pool driven by one platform timer, and TORVApplication, the application object.
 * TORVTimerPool holds its TORVTimerItems in FList, and each item erases itself from that list when
 * it is deleted. On each WM_TIMER the pool's hidden window runs Tick, which fires the enabled
 * items whose hit value divides the tick counter. TORVApplication keeps the log file, a slot table
 * of identifiers 0xFD01 onward in its own pool, the single-instance exchange, a stopwatch, pattern
 * bitmaps and the theme state. One instance lives in ApplicationObject, created by
 * InitializeApplicationObject and deleted by FinalizeApplicationObject.
 */
#include "foundation/ORVClass.h"

#include <QApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QStyle>
#include <QTime>
#include <limits>

#include "platform/system/Logind.h"
#include "platform/system/SingleInstance.h"
#include "platform/system/SysInfo.h"
#include "platform/system/XdgDirs.h"
#include "settings/ORVIniCtrl.h"

// Texts that are already equal return at once; otherwise both are upper-cased whole and compared,
// so "abc" and "ABC" match.
bool SameTextUnicode(const QString& S1, const QString& S2) {
  if (S1 == S2) return true;
  return S1.toUpper() == S2.toUpper();
}

// ---------------------------------------------------------------------------------------
// Paths

QString PathPrefixDirectory(TORVPathPrefix Prefix) {
  // ppWindows and ppAppData both map to the configuration home, and ppFixed yields an empty
  // string.
  switch (Prefix) {
    case ppWindows:
    case ppAppData:
      return QFile::decodeName(Xdg::ConfigHome());
    case ppSystem:
      return QStringLiteral("/usr/lib");
    case ppProgram: {
      // Programs live in directories their users cannot write; what a program keeps
      // "next to itself" goes to its own state directory instead.
      QByteArray state = qgetenv("XDG_STATE_HOME");
      // Only an absolute XDG_STATE_HOME is used; an unset or relative one falls back to
      // .local/state under the home directory.
      if (!state.startsWith('/')) state = Xdg::Home() + "/.local/state";
      const QString exe = QFileInfo(Application()->GetExeName()).fileName();
      // The directory is named after the executable's file name, for example ".../state/viewer",
      // or "orv" when there is no name.
      return QFile::decodeName(state) + QLatin1Char('/') + (exe.isEmpty() ? QStringLiteral("orv") : exe);
    }
    case ppAppDataLocal:
      return QFile::decodeName(Xdg::DataHome());
    case ppFixed:
      break;
  }
  return QString();
}

// Only a dot after the last slash counts, and the dot is returned with the extension. So
// "x.tar.gz" gives ".gz", while "/a.b/c" and a name with no dot give an empty string.
QString ExtractFileExt(const QString& FileName) {
  const qsizetype slash = FileName.lastIndexOf(QLatin1Char('/'));
  const qsizetype dot = FileName.lastIndexOf(QLatin1Char('.'));
  return dot > slash ? FileName.mid(dot) : QString();
}

// Replaces the extension, or appends Ext when there is none: "app.log" becomes "app.LOG", and
// "app" becomes "app.LOG".
QString ChangeFileExt(const QString& FileName, const QString& Ext) {
  const QString old = ExtractFileExt(FileName);
  return FileName.left(FileName.size() - old.size()) + Ext;
}

namespace {

QString WithTrailingSeparator(const QString& S, QChar Sep) { return S.endsWith(Sep) ? S : S + Sep; }

}  // namespace

// Builds "Software\Company\Title\Version\", skipping the blank parts and using ExeName when Title
// is blank. With an empty Company, Title "Viewer" and Version "2", the result is
// "Software\Viewer\2\".
QString DefaultRegPath(const QString& Company, const QString& Title, const QString& ExeName, const QString& Version) {
  const QChar bs = QLatin1Char('\\');
  // A text counts as blank when it is empty or when every character is a space.
  auto blank = [](const QString& s) { return s.isEmpty() || s.count(QLatin1Char(' ')) == s.size(); };
  QString result = QStringLiteral("Software\\");
  if (!blank(Company)) result += WithTrailingSeparator(Company, bs);
  result += WithTrailingSeparator(blank(Title) ? ExeName : Title, bs);
  if (!blank(Version)) result += WithTrailingSeparator(Version, bs);
  return result;
}

// ---------------------------------------------------------------------------------------
// TORVTimerItem

TORVTimerItem::TORVTimerItem(TORVTimerPool* aOwner, std::vector<TORVTimerItem*>* aList, uint16_t aIndex) {
  // The item must know its pool and that pool's list, because it reads MinInterval here and erases
  // itself from the list later.
  if (!aOwner || !aList)
    throw EInvalidOperation(QStringLiteral("TORVTimerItem: Invalid Owner or List"));
  FOwner = aOwner;
  FList = aList;
  FIdent = aIndex;
  // This is a provisional hit value; with MinInterval 50 it is 20. AddTimer replaces it at once
  // through SetInterval.
  FInternal = 1000 / std::max<int>(1, aOwner->GetMinInterval());
}

TORVTimerItem::~TORVTimerItem() {
  FEnabled = false;
  FOnTimer = nullptr;
  // Deleting an item is how RemoveTimer and ClearTimers shrink the pool's list; no caller erases
  // the pointer itself.
  std::erase(*FList, this);
}

void TORVTimerItem::SetCallCount(int32_t Value) {
  if (Value == FCallCount) return;
  // Values below -1 are clamped to -1. Fire's counter starts at 1 and wraps to 0, so it never
  // equals -1 and such an item keeps firing. A count of 0 disables the item at once.
  FCallCount = Value < -1 ? -1 : Value;
  if (FCallCount == 0) SetEnabled(false);
}

void TORVTimerItem::SetEnabled(bool Value) {
  if (Value == FEnabled) return;
  // An item whose call count is used up (zero) refuses to be enabled. Each real change of state
  // restarts its counter.
  if (Value && FCallCount == 0) return;
  FEnabled = Value;
  FCounter = 0;
}

void TORVTimerItem::SetInterval(uint16_t Value) {
  if (Value == FInterval) return;
  const int min = std::max<int>(1, FOwner->GetMinInterval());
  // An interval that is not a multiple of MinInterval is ignored without notice. Zero passes the
  // test and becomes MinInterval. With a minimum of 50, 150 gives a hit value of 3, 0 gives 50
  // with a hit value of 1, and 120 is ignored.
  if (Value % min != 0) return;
  FInterval = Value == 0 ? static_cast<uint16_t>(min) : Value;
  FInternal = FInterval / min;
  FCounter = 0;
}

void TORVTimerItem::Fire() {
  if (!FEnabled) return;
  // The counter wraps from the int32 maximum to 0. With a call count of 3, the third fire disables
  // the item before its callback runs, so that callback may enable it again.
  FCounter = FCounter == std::numeric_limits<int32_t>::max() ? 0 : FCounter + 1;
  if (FCounter == FCallCount) FEnabled = false;
  // Copies, because the callback may remove this very entry.
  TORVTimerPool* pool = FOwner;
  // The item's own handler takes precedence. Otherwise the pool's OnTimer receives the identifier
  // and the counter.
  if (FOnTimer) {
    const TNotifyEvent handler = FOnTimer;
    handler(pool);
  } else if (pool->GetOnTimer()) {
    const TORVTimerPoolEvent handler = pool->GetOnTimer();
    handler(pool, FIdent, FCounter);
  }
}

// ---------------------------------------------------------------------------------------
// TORVTimerPool

TORVTimerPool::TORVTimerPool(TComponent* AOwner) : TORVCustomComponent(AOwner) {}

TORVTimerPool::TORVTimerPool(TComponent* AOwner, TORVTimerInterval MinInterval) : TORVCustomComponent(AOwner) {
  // Zero becomes 1, so that the modulo and division by the interval never divide by zero.
  FInterval = MinInterval == 0 ? 1 : MinInterval;
}

TORVTimerPool::~TORVTimerPool() {
  ClearTimers();
  if (FHWND) DeallocateHWnd(FHWND);
}

const TClassInfo& TORVTimerPool::StaticClassInfo() {
  static const TClassInfo info = TClassBuilder<TORVTimerPool, TComponent>("TORVTimerPool")
                                     .Property("About", &TORVTimerPool::GetAbout, &TORVTimerPool::SetAbout)
                                     .Stored(false)
                                     .Property("MinInterval", &TORVTimerPool::GetMinInterval,
                                               &TORVTimerPool::SetMinInterval, 1000)
                                     .Property("OnTimer", &TORVTimerPool::GetOnTimer, &TORVTimerPool::SetOnTimer);
  return info;
}

void TORVTimerPool::SetMinInterval(TORVTimerInterval Value) {
  const auto state = GetComponentState();
  // The setter only takes effect while loading or designing. At run time it is ignored, because
  // the items' hit values were computed from the old minimum.
  if (!state.Contains(csLoading) && !state.Contains(csDesigning)) return;
  FInterval = Value == 0 ? 1 : Value;
}

int32_t TORVTimerPool::IndexOf(uint16_t Ident) const {
  for (size_t i = 0; i < FList.size(); ++i)
    if (FList[i]->GetIdent() == Ident) return static_cast<int32_t>(i);
  return -1;
}

TORVTimerItem* TORVTimerPool::GetTimer(uint16_t Ident) const {
  const int32_t i = IndexOf(Ident);
  return i < 0 ? nullptr : FList[static_cast<size_t>(i)];
}

int32_t TORVTimerPool::GetActiveTimers() const {
  int32_t n = 0;
  for (const TORVTimerItem* t : FList) n += t->GetEnabled() ? 1 : 0;
  return n;
}

int32_t TORVTimerPool::AddTimer(uint16_t Ident, uint16_t wInterval, TNotifyEvent CallProc) {
  // A duplicate identifier raises EListError. An interval below MinInterval, or one that is not a
  // multiple of it, raises Exception.
  if (IndexOf(Ident) >= 0) throw EListError(QStringLiteral("List index out of bounds (%1)").arg(Ident));
  if (wInterval < FInterval || wInterval % FInterval != 0)
    throw Exception(QStringLiteral("Interval not compatible with MinInterval property!"));
  // Until release, the unique_ptr deletes the item if a setter throws, and the destructor also
  // removes it from FList. After release, FList owns it.
  auto item = std::make_unique<TORVTimerItem>(this, &FList, Ident);
  item->SetInterval(wInterval);
  item->SetOnTimer(std::move(CallProc));
  FList.push_back(item.release());
  // Adding a timer restarts the platform timer and the tick counter.
  StartStop(true);
  return static_cast<int32_t>(FList.size()) - 1;
}

int32_t TORVTimerPool::AddTimerExt(uint16_t Ident, uint16_t wInterval, int32_t iCallCount, bool bEnabled,
                                   TNotifyEvent CallProc) {
  const int32_t index = AddTimer(Ident, wInterval, std::move(CallProc));
  TORVTimerItem* item = FList[static_cast<size_t>(index)];
  item->SetCallCount(iCallCount);
  item->SetEnabled(bEnabled);
  return index;
}

void TORVTimerPool::RemoveTimer(uint16_t Ident) {
  // While FUpdate is 1, Tick skips firing, because the list is being changed.
  FUpdate = 1;
  if (TORVTimerItem* item = GetTimer(Ident)) {
    item->SetEnabled(false);
    item->SetOnTimer(nullptr);
    // The destructor erases the item from FList, which is why the emptiness check follows the
    // delete.
    delete item;
    if (FList.empty()) StartStop(false);
  }
  FUpdate = 0;
}

void TORVTimerPool::ClearTimers() {
  StartStop(false);
  while (!FList.empty()) delete FList.back();
}

// In design mode no window or timer is made. Otherwise one platform timer, identifier 1, is killed
// and, if any item is enabled, set again at FInterval milliseconds with the tick counter reset to
// 1.
void TORVTimerPool::StartStop(bool Start) {
  if (GetComponentState().Contains(csDesigning)) return;
  if (Start && !FHWND) FHWND = AllocateHWnd([this](TMessage& m) { WndProc(m); });
  FActive = false;
  if (FHWND) KillTimer(FHWND, 1);
  if (!Start || GetActiveTimers() == 0) return;
  // SetTimer answers 0 on failure; that case is raised as EOutOfResources.
  if (SetTimer(FHWND, 1, FInterval, nullptr) == 0)
    throw EOutOfResources(QStringLiteral("Not enough timers available"));
  FPCounter = 1;
  FActive = true;
}

void TORVTimerPool::WndProc(TMessage& Msg) {
  if (Msg.Msg == WM_TIMER) {
    Tick();
    Msg.Result = 0;
    return;
  }
  Msg.Result = 0;
}

void TORVTimerPool::Tick() {
  // FFLag drops any tick that arrives while an earlier tick's callbacks are still running.
  if (FFLag) return;
  FFLag = true;
  try {
    if (FUpdate == 0) {
      for (size_t i = 0; i < FList.size(); ++i) {
        TORVTimerItem* item = FList[i];
        // An item fires on the ticks that are multiples of its hit value: a hit value of 3 fires
        // on ticks 3, 6 and 9. The size is read again on each pass, because callbacks may change
        // the list.
        if (item->GetEnabled() && FPCounter % std::max(1, item->GetHitValue()) == 0) item->Fire();
      }
      // The tick counter wraps to 0 at the int32 maximum.
      FPCounter = FPCounter == std::numeric_limits<int32_t>::max() ? 0 : FPCounter + 1;
    }
  } catch (...) {
    // The guard only keeps out ticks that arrive while a callback runs; leaving it set
    // after a failed callback would silence the pool for good.
    FFLag = false;
    Application()->HandleException(this);
    return;
  }
  FFLag = false;
}

// ---------------------------------------------------------------------------------------
// TORVApplication

namespace {

// The upper-cased executable file name is the single-instance key, so every run of the same
// program meets under one name.
QString ExecutableInstanceName() { return QFileInfo(Application()->GetExeName()).fileName().toUpper(); }

// Window handles are published and read back as 32-bit values.
uint32_t HandleValue(HWND h) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(h)); }
HWND HandleFromValue(uint32_t v) { return reinterpret_cast<HWND>(static_cast<uintptr_t>(v)); }

// Theme state of the platform's theming API: whether the application draws with themes.
uint32_t ThemeAppProperties = 3;
void SetThemeAppProperties(uint32_t Flags) { ThemeAppProperties = Flags; }
// Themes count as available only in a widget application (QApplication), not in a plain
// QCoreApplication.
bool ThemeServicesAvailable() { return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr; }
bool IsThemeActive() { return ThemeServicesAvailable() && QApplication::style() != nullptr; }
bool IsAppThemed() { return IsThemeActive() && (ThemeAppProperties & 3) != 0; }

}  // namespace

// The owner argument is ignored; the object is always created without an owner.
TORVApplication::TORVApplication(TComponent*) : TComponent(nullptr) {
  // An empty name makes SetLogName pick the executable's name with ".LOG".
  SetLogName(QString());
  if (!GetComponentState().Contains(csDesigning)) {
    FMHandle = std::make_unique<TSingleInstance>(ExecutableInstanceName());
    // A later run reads slot 1 (application handle) and slot 3 (monitor window) of what the first
    // run published. The first run creates the monitor window and publishes {1, application
    // handle, main form handle, monitor window}.
    if (FMHandle->IsPrevRunning()) {
      FIsPrevRunning = true;
      FPreviouseAppWin = HandleFromValue(FMHandle->PrevValues()[1]);
      FPrevMonWnd = HandleFromValue(FMHandle->PrevValues()[3]);
    } else if (FMHandle->IsFirst()) {
      FMonWnd = AllocateHWnd([this](TMessage& m) { MonitorWndProc(m); });
      FMHandle->SetReceiver(FMonWnd);
      FMHandle->Publish({1, HandleValue(Application()->GetHandle()), HandleValue(Application()->GetMainFormHandle()),
                         HandleValue(FMonWnd)});
    }
  }
  // The application's own timers run in a pool with a 50 ms minimum interval.
  FTimerPool = std::make_unique<TORVTimerPool>(nullptr, 50);
  FIniCtrl = std::make_unique<TORVIniCtrl>(nullptr);
  QueryPerformanceFrequency(&FTimerFrequency);
  // The platform's check-box strip is 4 images across and 3 down; here one image is the
  // style's indicator.
  int w = 13, h = 13;
  if (ThemeServicesAvailable()) {
    w = QApplication::style()->pixelMetric(QStyle::PM_IndicatorWidth);
    h = QApplication::style()->pixelMetric(QStyle::PM_IndicatorHeight);
  }
  // Both expressions reduce to the indicator size itself, which is 13 by 13 when no widget
  // application runs.
  FCheckWidth = (w * 4) / 4;
  FCheckHeight = (h * 3) / 3;
}

TORVApplication::~TORVApplication() {
  FIniCtrl.reset();
  FMonoPattern.reset();
  FPatternBitmap.reset();
  FTimerPool.reset();
  FCheckBitmap.reset();
  FMHandle.reset();
  if (FMonWnd) DeallocateHWnd(FMonWnd);
  FDataReceivers.clear();
}

// ---- log

void TORVApplication::SetLogName(const QString& Value) {
  QString name = Value;
  // With an empty Value and the executable "/opt/x/viewer", the log is "/opt/x/viewer.LOG". Under
  // ppAppData it moves to the configuration home as "viewer.LOG".
  if (name.trimmed().isEmpty()) name = ChangeFileExt(Application()->GetExeName(), QStringLiteral(".LOG"));
  if (ExtractFileExt(name).isEmpty()) name += QStringLiteral(".LOG");
  if (FLogPrefix != ppFixed)
    name = WithTrailingSeparator(PathPrefixDirectory(FLogPrefix), QLatin1Char('/')) + QFileInfo(name).fileName();
  FLogName = name;
}

void TORVApplication::SetLogPrefix(TORVPathPrefix Value) {
  if (Value == FLogPrefix) return;
  // The log name is recomputed so that its directory follows the new prefix while its file name
  // stays.
  FLogPrefix = Value;
  SetLogName(FLogName);
}

QString TORVApplication::HeaderText() {
  const QLocale locale = QLocale::system();
  QString h;
  h += QLatin1Char('\n');
  h += QStringLiteral("LogFile started: ") + locale.toString(QDate::currentDate(), QLocale::ShortFormat) +
       QLatin1Char(' ') + locale.toString(QTime::currentTime(), QLocale::ShortFormat) + QLatin1Char('\n');
  h += QStringLiteral("Application    : ") + Application()->GetTitle() + QLatin1Char('\n');
  h += QStringLiteral("Path/ExeName   : ") + Application()->GetExeName() + QLatin1Char('\n');
  if (!FVersion.trimmed().isEmpty()) h += QStringLiteral("Version        : ") + FVersion + QLatin1Char('\n');
  if (FOnHeaderWrite) {
    TStringList list;
    FOnHeaderWrite(this, &list);
    h += list.GetText() + QLatin1Char('\n');
  }
  h += QString(80, QLatin1Char('*')) + QLatin1Char('\n');
  h += QLatin1Char('\n');
  h += QStringLiteral("Entries:\n");
  return h;
}

void TORVApplication::LogWrite(const QString& aValue) {
  bool afresh = false;
  // Sizes are only checked when FLogMaxSize is above 100. OnMaxLogSize can cancel, which drops
  // this entry. Otherwise FlogAction either clears the log or renames it.
  if (FLogMaxSize > 100) {
    const QFileInfo info(FLogName);
    if (info.isFile() && info.size() > FLogMaxSize) {
      bool cancel = false;
      if (FOnMaxLogSize) FOnMaxLogSize(this, FLogName, cancel);
      if (cancel) return;
      if (FlogAction == laClearLog) {
        afresh = true;
      } else if (FlogAction == laBackupLog) {
        // The backup takes the first free name: if "viewer.l0" exists, the log becomes
        // "viewer.l1".
        for (int n = 0;; ++n) {
          const QString backup = ChangeFileExt(FLogName, QStringLiteral(".l%1").arg(n));
          if (QFileInfo::exists(backup)) continue;
          // A log that cannot be moved aside is kept and appended to: clearing it would
          // lose what it holds.
          afresh = QFile::rename(FLogName, backup);
          break;
        }
        Application()->ProcessMessages();
      }
    }
  }

  // FUpdate stays 0 until the first successful write. So the always-clear option and the automatic
  // header apply only to the first entry of a run.
  const bool firstOfRun = FUpdate == 0;
  QFile file(FLogName);
  // The file is truncated when it does not exist yet, when it is the first entry under
  // aoLogAlwaysClear, or after a clear or successful backup.
  const bool rewrite = !file.exists() || (FOptions.Contains(aoLogAlwaysClear) && firstOfRun) || afresh;
  QDir().mkpath(QFileInfo(FLogName).absolutePath());
  // A log that cannot be opened loses this entry without an error.
  if (!file.open(rewrite ? (QIODevice::WriteOnly | QIODevice::Truncate) : (QIODevice::WriteOnly | QIODevice::Append)))
    return;

  QString text;
  if (afresh || (firstOfRun && FOptions.Contains(aoLogHeader))) text += HeaderText();
  // Three marker values write a blank line, a fresh header or a line of asterisks. None of them
  // advances the entry counter.
  if (aValue == QLatin1String("#CR")) {
    text += QLatin1Char('\n');
  } else if (aValue == QLatin1String("#Header")) {
    text += HeaderText();
  } else if (aValue == QLatin1String("#Line")) {
    text += QString(80, QLatin1Char('*')) + QLatin1Char('\n');
  } else {
    FCounter = FCounter == std::numeric_limits<int32_t>::max() ? 0 : FCounter + 1;
    const QLocale locale = QLocale::system();
    QString line;
    // Each mask character adds one part: '#' the number, 't' the time, 'd' the date, 'l' the text.
    // Other characters add nothing. With the mask "#tl" and both options set, entry 7 reads
    // "00007:  [<time>]text".
    for (QChar c : FMask) {
      if (c == QLatin1Char('#')) {
        if (FOptions.Contains(aoLogNr)) line += QStringLiteral("%1: ").arg(FCounter, 5, 10, QLatin1Char('0'));
      } else if (c == QLatin1Char('t')) {
        if (FOptions.Contains(aoLogTime))
          line += QStringLiteral(" [") + locale.toString(QTime::currentTime(), QLocale::ShortFormat) + QLatin1Char(']');
      } else if (c == QLatin1Char('d')) {
        if (FOptions.Contains(aoLogDate))
          line += QStringLiteral(" [") + locale.toString(QDate::currentDate(), QLocale::ShortFormat) + QLatin1Char(']');
      } else if (c == QLatin1Char('l')) {
        line += aValue;
      }
    }
    text += line + QLatin1Char('\n');
  }
  const QByteArray bytes = text.toUtf8();
  // A write that is short or does not flush raises EInOutError with the file's error text. FUpdate
  // is only set after success.
  const bool ok = file.write(bytes) == bytes.size() && file.flush();
  const QString error = file.errorString();
  file.close();
  if (!ok) throw EInOutError(QStringLiteral("Cannot write the log file %1: %2").arg(FLogName, error));
  FUpdate = 1;
}

QString TORVApplication::LogExceptionText(TObject* Sender, const std::exception& E) const {
  QString message;
  if (const auto* ex = dynamic_cast<const Exception*>(&E))
    message = ex->Message();
  else
    message = QString::fromUtf8(E.what());
  // C++ does not record where an exception was raised; the exception object's address
  // tells entries of one run apart just as well.
  QString text = QStringLiteral("%1, Address: %2")
                     .arg(message)
                     .arg(QStringLiteral("%1").arg(reinterpret_cast<quintptr>(&E), 16, 16, QLatin1Char('0')).toUpper());
  // A named component gives "Class (Name: n): message, Address: X"; any other sender gets a
  // "Class: " prefix. A null sender leaves the text unprefixed.
  if (auto* c = dynamic_cast<TComponent*>(Sender); c && !c->GetName().isEmpty())
    text = c->ClassName() + QStringLiteral(" (Name: ") + c->GetName() + QStringLiteral("): ") + text;
  else if (Sender)
    text = Sender->ClassName() + QStringLiteral(": ") + text;
  return text;
}

void TORVApplication::LogException(TObject* Sender) {
  // Called outside a handler there is no current exception and nothing is logged. Exceptions not
  // derived from std::exception are logged as "Unknown exception".
  const std::exception_ptr current = std::current_exception();
  if (!current) return;
  try {
    std::rethrow_exception(current);
  } catch (const std::exception& e) {
    LogWrite(LogExceptionText(Sender, e));
  } catch (...) {
    LogWrite(LogExceptionText(Sender, Exception(QStringLiteral("Unknown exception"))));
  }
}

void TORVApplication::HandleException(TObject* Sender, const std::exception& E) {
  bool cancel = false;
  // OnException can cancel both the log entry and the display of the message.
  if (FOnException) FOnException(Sender, E, cancel);
  if (cancel) return;
  if (FOptions.Contains(aoLogException)) LogWrite(LogExceptionText(Sender, E));
  Application()->ShowException(E);
}

// ---- names and modes

QString TORVApplication::GetUnicodeTitle() const { return Application()->GetTitle(); }
void TORVApplication::SetUnicodeTitle(const QString& Value) { Application()->SetTitle(Value); }

QString TORVApplication::GetDefaultRegPath() const {
  return DefaultRegPath(FCompany, Application()->GetTitle(), Application()->GetExeName(), FVersion);
}

void TORVApplication::SetEditMode(TORVEditModes Value) {
  if (Value == FEditMode) return;
  FEditMode = Value;
  if (FOnEditModeChange) FOnEditModeChange(this);
}

// ---- timers

uint16_t TORVApplication::AddTimer(uint16_t wInterval, TNotifyEvent CallProc) {
  // A plain timer runs without a call limit (-1) and starts enabled.
  return AddTimerExt(wInterval, -1, true, std::move(CallProc));
}

uint16_t TORVApplication::AddTimerExt(uint16_t wInterval, int32_t iCallCount, bool bEnabled, TNotifyEvent CallProc) {
  // Slots run from 1 to TimerSlots, and the first free one gives the identifier: slot 1 gives
  // 0xFD01.
  int slot = 1;
  while (slot <= TimerSlots && FTimerSlots[static_cast<size_t>(slot)]) ++slot;
  // The slot search of old handed the pool identifier FD00h at the limit, which could
  // never be removed again; a full table is refused instead.
  if (slot > TimerSlots) throw EOutOfResources(QStringLiteral("Not enough timers available"));
  const auto ident = static_cast<uint16_t>(0xFD00 + slot);
  FTimerPool->AddTimerExt(ident, wInterval, iCallCount, bEnabled, std::move(CallProc));
  // The slot is only marked after the pool accepted the timer, so a refused interval leaves it
  // free.
  FTimerSlots[static_cast<size_t>(slot)] = true;
  return ident;
}

void TORVApplication::RemoveTimer(uint16_t Ident) {
  // Identifiers outside 0xFD01 through 0xFD00 + TimerSlots are ignored, which protects the slot
  // table's index.
  if (Ident <= 0xFD00 || Ident > 0xFD00 + TimerSlots) return;
  FTimerPool->RemoveTimer(Ident);
  FTimerSlots[static_cast<size_t>(Ident - 0xFD00)] = false;
}

TORVTimerItem* TORVApplication::GetTimer(uint16_t Ident) const { return FTimerPool->GetTimer(Ident); }

// ---- single instance

void TORVApplication::AddReceiver(const void* Object, const QByteArray& Code, TORVOnReceiveData Handler) {
  for (const auto& r : FDataReceivers)
    if (r.Object == Object && r.Code == Code) return;
  FDataReceivers.push_back({Object, Code, std::move(Handler)});
}

void TORVApplication::RemoveReceiver(const void* Object, const QByteArray& Code) {
  std::erase_if(FDataReceivers, [&](const TDataReceiverItem& r) { return r.Object == Object && r.Code == Code; });
}

void TORVApplication::MonitorWndProc(TMessage& Msg) {
  if (Msg.Msg == WM_COPYDATA && Msg.LParam) {
    const auto* cds = reinterpret_cast<const COPYDATASTRUCT*>(Msg.LParam);
    // A receiver may unregister itself or others while it runs: walk by index and recheck.
    for (size_t i = FDataReceivers.size(); i > 0; --i) {
      if (i > FDataReceivers.size()) continue;
      const TORVOnReceiveData handler = FDataReceivers[i - 1].Handler;
      if (handler) handler(this, cds->lpData, static_cast<int32_t>(cds->cbData));
    }
  }
  Msg.Result = 0;
}

bool TORVApplication::SendDataToPrevApp(const void* AData, int32_t ASize) {
  // Raises when no earlier instance was found, or when the size is negative, before casting it to
  // unsigned.
  if (!FIsPrevRunning) throw EInvalidOperation(QStringLiteral("No previous app instance running."));
  if (ASize < 0) throw EInvalidOperation(QStringLiteral("Invalid data size %1").arg(ASize));
  return FMHandle->SendData(AData, static_cast<uint32_t>(ASize));
}

// ---- stopwatch

void TORVApplication::STWStart() { QueryPerformanceCounter(&FStartTime); }

long double TORVApplication::STWStopExt() const {
  // A frequency of zero yields 0 seconds, avoiding a division by zero.
  if (FTimerFrequency == 0) return 0;
  int64_t now = 0;
  QueryPerformanceCounter(&now);
  // Gives the seconds since STWStart. STWStop truncates to milliseconds, so 1.2345 s becomes 1234.
  return static_cast<long double>(now - FStartTime) / static_cast<long double>(FTimerFrequency);
}

int32_t TORVApplication::STWStop() const { return static_cast<int32_t>(STWStopExt() * 1000); }

// ---- bitmaps

TBitmap* TORVApplication::GetBrushBitmap(TColor aColor) {
  // The checkerboard is only redrawn when the color changes. Cells where x and y differ in parity
  // take the color: (1,0) is colored and (0,0) stays white. A redraw covers exactly the previous
  // color's cells.
  if (aColor != FLastColor || !FPatternBitmap) {
    if (!FPatternBitmap) {
      FPatternBitmap = std::make_unique<TBitmap>();
      FPatternBitmap->SetSize(8, 8);
      FPatternBitmap->Fill(0xFFFFFF);
    }
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x)
        if ((x % 2) != (y % 2)) FPatternBitmap->SetPixel(x, y, aColor);
    FLastColor = aColor;
  }
  return FPatternBitmap.get();
}

TBitmap* TORVApplication::GetPatternBitmap() {
  if (!FMonoPattern) {
    auto copy = std::make_unique<TBitmap>();
    // The copy is made once, from the pattern drawn in color 0, and FLastColor becomes 0 as a side
    // effect.
    copy->Assign(GetBrushBitmap(0));
    FMonoPattern = std::move(copy);
  }
  return FMonoPattern.get();
}

void TORVApplication::SetCheckBitmap(TBitmap* Value) {
  if (!FCheckBitmap) FCheckBitmap = std::make_unique<TBitmap>();
  // A null Value empties the bitmap instead of freeing it.
  if (Value)
    FCheckBitmap->Assign(Value);
  else
    FCheckBitmap->SetSize(0, 0);
}

// A custom check strip holds six images across, so the width is a sixth of the bitmap's width.
int32_t TORVApplication::GetCheckCustomWidth() const { return FCheckBitmap ? FCheckBitmap->GetWidth() / 6 : 0; }
int32_t TORVApplication::GetCheckCustomHeight() const { return FCheckBitmap ? FCheckBitmap->GetHeight() : 0; }

// ---- session

bool TORVApplication::QuitWindows(TORVExitCode aValue) {
  BOOL ok = FALSE;
  // ecRestart only logs the user off, without any privilege. The other codes need the shutdown
  // privilege and force a shutdown (ecQuit) or a reboot. Success terminates the application.
  if (aValue == ecRestart) {
    ok = ExitWindowsEx(EWX_LOGOFF, 0);
  } else {
    if (!EnableShutdownPrivilege()) return false;
    ok = ExitWindowsEx(aValue == ecQuit ? (EWX_SHUTDOWN | EWX_FORCE) : (EWX_REBOOT | EWX_FORCE), 0);
  }
  if (ok) Application()->Terminate();
  return ok != FALSE;
}

// ---- themes

bool TORVApplication::GetXPThemesSupported() const { return ThemeServicesAvailable() && IsThemeActive(); }

bool TORVApplication::GetUseXPThemes() const { return FUseXPThemes && ThemeServicesAvailable() && IsAppThemed(); }

bool TORVApplication::GetThemeSupported(TORVThemeMode Mode) const {
  switch (Mode) {
    // ttmNone is always supported, ttmPlatform only in a widget application, and ttmNative never.
    case ttmNone: return true;
    case ttmPlatform: return ThemeServicesAvailable();
    case ttmNative: return false;
  }
  return false;
}

void TORVApplication::SetUseXPThemes(bool Value) {
  if (Value == FUseXPThemes) return;
  // Enabling is ignored when themes are not supported. Disabling always takes effect.
  if (Value && !GetXPThemesSupported()) return;
  FUseXPThemes = Value;
  if (GetComponentState().Contains(csDesigning) || !ThemeServicesAvailable()) return;
  SendMessageW(Application()->GetHandle(), WM_THEMECHANGED, 0, 0);
  // With FORVOnly set, turning themes off keeps the application properties, so the library's own
  // controls stay themed.
  if (Value)
    SetThemeAppProperties(3);
  else if (!FORVOnly)
    SetThemeAppProperties(0);
  DoThemeChange();
}

void TORVApplication::SetUseXPThemesORVOnly(bool Value) {
  if (Value == FORVOnly) return;
  FORVOnly = Value;
  // Turning on ORV-only themes restores the themed properties, unless the global mode is already
  // the platform mode.
  if (Value && FGlobalThemeMode != ttmPlatform) {
    SetThemeAppProperties(3);
    DoThemeChange();
  }
}

void TORVApplication::SetThemeGlobalMode(TORVThemeMode Value) {
  if (Value == FGlobalThemeMode) return;
  FGlobalThemeMode = Value;
  DoThemeChange();
}

namespace {
// Recurses so that every descendant, not only direct children, receives WM_THEMECHANGED.
void SendThemeChangedDeep(HWND Parent) {
  for (HWND child : Screen::ChildControls(Parent)) {
    SendMessageW(child, WM_THEMECHANGED, 0, 0);
    SendThemeChangedDeep(child);
  }
}
}  // namespace

void TORVApplication::DoThemeChange() {
  // Every form gets CM_ORVTHEMECHANGED, and hidden forms get nothing more. Visible forms also pass
  // it to their direct children, send WM_THEMECHANGED to all descendants, and receive
  // WM_THEMECHANGED themselves unless FORVOnly is set.
  for (HWND form : Screen::Forms()) {
    SendMessageW(form, CM_ORVTHEMECHANGED, 0, 0);
    if (!Screen::IsVisible(form)) continue;
    for (HWND child : Screen::ChildControls(form)) SendMessageW(child, CM_ORVTHEMECHANGED, 0, 0);
    SendThemeChangedDeep(form);
    if (!FORVOnly) SendMessageW(form, WM_THEMECHANGED, 0, 0);
  }
}

// ---------------------------------------------------------------------------------------

TORVApplication* ApplicationObject = nullptr;

TORVApplication* InitializeApplicationObject() {
  // The object is created lazily, once. FinalizeApplicationObject resets the pointer, so a later
  // call creates a new one.
  if (!ApplicationObject) ApplicationObject = new TORVApplication(nullptr);
  return ApplicationObject;
}

void FinalizeApplicationObject() {
  delete ApplicationObject;
  ApplicationObject = nullptr;
}
