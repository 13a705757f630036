/*
 * Tests the application object: how its log is named, started, shaped, limited and cancelled, how
 * exceptions are logged, the default registry path, the process-wide instance, the brush bitmaps,
 * quitting through the session manager, edit mode events, start values and stopwatch, data
 * receivers and theme change delivery. Each test builds its own TORVApplication, and log tests
 * write into a fresh directory so that runs never share a file.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QWidget>
#include <memory>

#include "foundation/ORVClass.h"
#include "platform/system/Logind.h"
#include "settings/ORVIniCtrl.h"
#include "tests/support/FakeBus.h"
#include "tests/support/TestEnv.h"

namespace {

// Gives an empty list for a file that cannot be opened. Drops only the one empty piece left by the
// final line end, so "a\nb\n" gives {"a","b"} while a file ending in "\n\n" keeps one empty last
// line.
QStringList ReadLines(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
  if (!lines.isEmpty() && lines.back().isEmpty()) lines.removeLast();
  return lines;
}

// An application object whose log lies in a fresh directory of the test.
struct LogFixture : ::testing::Test {
  TORVApplication app{nullptr};
  QString dir = TestEnv::NewDir(QStringLiteral("log"));
  QString log = dir + QStringLiteral("/app.LOG");
  // ppFixed makes the log name used as given; the name already ends in .LOG, so nothing is
  // appended.
  void SetUp() override {
    app.SetLogPrefix(ppFixed);
    app.SetLogName(log);
  }
};

// Runs on the start options, under which the first entry of a run replaces the old file. Here
// "#Line" writes a row of 80 asterisks and "#CR" an empty line, neither of them numbered, so the
// two real entries become 00001 and 00002.
TEST_F(LogFixture, FirstEntryOfARunReplacesTheLogWithHeaderThenNumberedEntries) {
  TestEnv::WriteFile(log, "old contents\n");
  app.SetVersion(QStringLiteral("1.2"));
  app.SetOnHeaderWrite([](TObject*, TStringList* target) { target->Add(QStringLiteral("extra header line")); });
  app.LogWrite(QStringLiteral("first"));
  app.LogWrite(QStringLiteral("#Line"));
  app.LogWrite(QStringLiteral("second"));
  app.LogWrite(QStringLiteral("#CR"));
  const QStringList lines = ReadLines(log);
  // Ten header lines plus four entry lines: fourteen are written, and at least twelve are needed
  // for the indexes below.
  ASSERT_GE(lines.size(), 12);
  EXPECT_EQ(lines[0], QString());
  EXPECT_TRUE(lines[1].startsWith(QStringLiteral("LogFile started: ")));
  EXPECT_EQ(lines[2], QStringLiteral("Application    : ") + Application()->GetTitle());
  EXPECT_EQ(lines[3], QStringLiteral("Path/ExeName   : ") + Application()->GetExeName());
  EXPECT_EQ(lines[4], QStringLiteral("Version        : 1.2"));
  EXPECT_EQ(lines[5], QStringLiteral("extra header line"));
  EXPECT_EQ(lines[6], QString());  // the list's text is followed by a line end
  EXPECT_EQ(lines[7], QString(80, QLatin1Char('*')));
  EXPECT_EQ(lines[8], QString());
  EXPECT_EQ(lines[9], QStringLiteral("Entries:"));
  EXPECT_EQ(lines.mid(10), (QStringList{QStringLiteral("00001: first"), QString(80, QLatin1Char('*')),
                                        QStringLiteral("00002: second"), QString()}));
  EXPECT_FALSE(lines.contains(QStringLiteral("old contents")));
}

TEST_F(LogFixture, MaskAndOptionsShapeTheEntry) {
  // These three options replace the start set, so the log neither writes a header nor replaces the
  // file.
  app.SetOptions({aoLogNr, aoLogTime, aoLogDate});  // no header, appends to what is there
  TestEnv::WriteFile(log, "kept\n");
  // The mask orders the parts of an entry: the text comes first, then the number, then a bracketed
  // part at the end, and the 'z' never shows up in the output.
  app.SetLogMask(QStringLiteral("l#zd"));
  app.LogWrite(QStringLiteral("text"));
  const QStringList lines = ReadLines(log);
  ASSERT_EQ(lines.size(), 2);
  EXPECT_EQ(lines[0], QStringLiteral("kept"));
  EXPECT_TRUE(lines[1].startsWith(QStringLiteral("text00001:  [")));
  EXPECT_TRUE(lines[1].endsWith(QLatin1Char(']')));
  EXPECT_FALSE(lines[1].contains(QLatin1Char('z')));
}

TEST_F(LogFixture, SizeLimitActions) {
  struct Case {
    int32_t maxSize;
    int existingSize;
    TORVLogAction action;
    bool backupExpected;
    bool clearedExpected;
  };
  // With a 1000 byte limit, a 1001 byte log is over it and a 1000 byte log is not. laBackupLog
  // copies the old log to s.l1 and restarts the log, laClearLog only restarts it, and laNone
  // leaves it be.
  const Case cases[] = {
      {1000, 1001, laBackupLog, true, true},  {1000, 1000, laBackupLog, false, false},
      {1000, 1001, laClearLog, false, true},  {1000, 1001, laNone, false, false},
      {100, 5000, laBackupLog, false, false},  // 100 and below: no check at all
  };
  for (const Case& c : cases) {
    const QString d = TestEnv::NewDir(QStringLiteral("size"));
    TORVApplication a(nullptr);
    a.SetLogPrefix(ppFixed);
    a.SetLogName(d + QStringLiteral("/s.LOG"));
    a.SetOptions({aoLogNr});
    a.SetLogMaxsize(c.maxSize);
    a.SetLogMaxAction(c.action);
    // An older backup already sits in s.l0, so the new backup must go to s.l1 and leave it alone.
    TestEnv::WriteFile(d + QStringLiteral("/s.l0"), "older backup");
    // existingSize - 1 bytes of 'x' plus a line end, so the file is exactly existingSize bytes
    // long.
    TestEnv::WriteFile(d + QStringLiteral("/s.LOG"), QByteArray(c.existingSize - 1, 'x') + "\n");
    a.LogWrite(QStringLiteral("entry"));
    // QFileInfo reports 0 for a missing file, so a size of 0 means that no backup was made.
    EXPECT_EQ(QFileInfo(d + QStringLiteral("/s.l1")).size(), c.backupExpected ? c.existingSize : 0)
        << c.maxSize << " " << c.existingSize << " " << c.action;
    const QStringList lines = ReadLines(d + QStringLiteral("/s.LOG"));
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines.back(), QStringLiteral("00001: entry"));
    EXPECT_EQ(lines.front().startsWith(QLatin1Char('x')), !c.clearedExpected);
    // A log started afresh by the limit gets a header.
    EXPECT_EQ(lines.contains(QStringLiteral("Entries:")), c.clearedExpected);
  }
}

// The size event receives the log's full name; setting cancel drops the entry entirely, so the
// 2000 byte file is neither cleared nor extended.
TEST_F(LogFixture, CancelFromTheSizeEventDropsTheEntry) {
  app.SetLogMaxsize(1000);
  app.SetLogMaxAction(laClearLog);
  QString seen;
  app.SetOnMaxLogSize([&](TObject*, const QString& name, bool& cancel) {
    seen = name;
    cancel = true;
  });
  TestEnv::WriteFile(log, QByteArray(2000, 'x'));
  app.LogWrite(QStringLiteral("dropped"));
  EXPECT_EQ(seen, log);
  EXPECT_EQ(QFileInfo(log).size(), 2000);
}

TEST_F(LogFixture, AnUnopenableLogDropsTheEntryAndAFailingWriteRaises) {
  // A path below a device cannot be opened; the entry is lost without an exception.
  app.SetLogName(QStringLiteral("/dev/null/cannot/be.LOG"));
  EXPECT_NO_THROW(app.LogWrite(QStringLiteral("dropped")));
  app.SetOptions({aoLogNr});  // appends, so that the device is opened as it is
  const QString full = dir + QStringLiteral("/full.LOG");
  // Writing to this device always fails for lack of room, and that failure surfaces as
  // EInOutError.
  ASSERT_TRUE(QFile::link(QStringLiteral("/dev/full"), full));
  app.SetLogName(full);
  EXPECT_THROW(app.LogWrite(QStringLiteral("no room")), EInOutError);
}

// By default the log is ~/.local/state/<exe>/<exe>.LOG; ppAppDataLocal gives
// ~/.local/share/<exe>.LOG, and ppFixed takes the name as set and adds .LOG to a name that has no
// extension.
TEST(ApplicationLog, DefaultNameLiesInTheProgramsStateDirectory) {
  TORVApplication app(nullptr);
  const QString exe = QFileInfo(Application()->GetExeName()).fileName();
  EXPECT_EQ(app.GetLogName(), TestEnv::Home() + QStringLiteral("/.local/state/") + exe + QLatin1Char('/') + exe +
                                  QStringLiteral(".LOG"));
  app.SetLogPrefix(ppAppDataLocal);
  EXPECT_EQ(app.GetLogName(), TestEnv::Home() + QStringLiteral("/.local/share/") + exe + QStringLiteral(".LOG"));
  app.SetLogPrefix(ppFixed);
  app.SetLogName(QStringLiteral("/somewhere/named"));
  EXPECT_EQ(app.GetLogName(), QStringLiteral("/somewhere/named.LOG"));
  app.LogWrite(QStringLiteral("x"));  // an unwritable place: dropped silently
}

// An entry reads "<class> (Name: <name>): <message>, Address: ...". The name part is left out for
// an unnamed sender and the class part for a null sender.
TEST_F(LogFixture, ExceptionsAreLoggedWithTheSendersNames) {
  app.SetOptions({aoLogNr, aoLogException});
  TORVTimerPool named(nullptr);
  named.SetName(QStringLiteral("Pool1"));
  TORVTimerPool unnamed(nullptr);
  try {
    throw Exception(QStringLiteral("boom"));
  } catch (...) {
    app.LogException(&named);
    app.LogException(&unnamed);
    app.LogException(nullptr);
  }
  app.LogException(&named);  // nothing is being handled: nothing is logged
  const QStringList lines = ReadLines(log);
  ASSERT_EQ(lines.size(), 3);
  EXPECT_TRUE(lines[0].startsWith(QStringLiteral("00001: TORVTimerPool (Name: Pool1): boom, Address: "))) << lines[0].toStdString();
  EXPECT_TRUE(lines[1].startsWith(QStringLiteral("00002: TORVTimerPool: boom, Address: ")));
  EXPECT_TRUE(lines[2].startsWith(QStringLiteral("00003: boom, Address: ")));
}

// The exception event is asked every time; while it sets cancel, nothing is logged and the log
// file is never even created.
TEST_F(LogFixture, HandleExceptionAsksTheEventThenLogs) {
  app.SetOptions({aoLogNr, aoLogException});
  bool cancel = true;
  int asked = 0;
  app.SetOnException([&](TObject*, const std::exception&, bool& c) {
    ++asked;
    c = cancel;
  });
  const Exception e(QStringLiteral("handled"));
  app.HandleException(nullptr, e);
  EXPECT_FALSE(QFileInfo::exists(log));
  cancel = false;
  app.HandleException(nullptr, e);  // logged, then shown on standard error (no display)
  EXPECT_EQ(asked, 2);
  const QStringList lines = ReadLines(log);
  ASSERT_EQ(lines.size(), 1);
  EXPECT_TRUE(lines[0].startsWith(QStringLiteral("00001: handled, Address: ")));
}

// The path is "Software\" followed by company, title and version, each ending in one backslash.
// Blank parts are skipped and a trailing backslash is not doubled: ("Acme\", "demo\", "   ") gives
// "Software\Acme\demo\".
TEST(Application, DefaultRegistryPath) {
  struct Case {
    const char* company;
    const char* title;
    const char* version;
    const char* expected;
  };
  const Case cases[] = {
      {"", "demo", "", "Software\\demo\\"},
      {"Acme", "demo", "2.0", "Software\\Acme\\demo\\2.0\\"},
      {"Acme\\", "demo\\", "   ", "Software\\Acme\\demo\\"},
      {"  ", "", "", nullptr},  // blank title: the executable's full path
  };
  for (const Case& c : cases) {
    const QString exe = QStringLiteral("/opt/demo/bin/demo");
    const QString expected = c.expected ? QString::fromLatin1(c.expected) : QStringLiteral("Software\\") + exe + QLatin1Char('\\');
    EXPECT_EQ(DefaultRegPath(QString::fromLatin1(c.company), QString::fromLatin1(c.title), exe, QString::fromLatin1(c.version)),
              expected);
  }
  TORVApplication app(nullptr);
  // The title belongs to the process-wide Application(), so it is put back for the tests that
  // follow.
  const QString old = Application()->GetTitle();
  app.SetUnicodeTitle(QStringLiteral("demo"));
  EXPECT_EQ(app.GetDefaultRegPath(), QStringLiteral("Software\\demo\\"));
  app.SetUnicodeTitle(old);
}

// Expects no process-wide object before the test; a second InitializeApplicationObject returns the
// same instance, and its settings store follows the company set afterwards.
TEST(Application, TheProcessWideObjectSuppliesTheSettingsStoresRegistryPath) {
  ASSERT_EQ(ApplicationObject, nullptr);
  TORVApplication* app = InitializeApplicationObject();
  EXPECT_EQ(ApplicationObject, app);
  EXPECT_EQ(InitializeApplicationObject(), app);
  app->SetCompany(QStringLiteral("Acme"));
  EXPECT_EQ(app->GetIni()->GetRegPathName(), QStringLiteral("Software\\Acme\\") + Application()->GetTitle() + QLatin1Char('\\'));
  FinalizeApplicationObject();
  EXPECT_EQ(ApplicationObject, nullptr);
}

// The brush is an 8 by 8 checkerboard of the given colour and white, the pattern one of black and
// white. Later calls return the same bitmaps, with the brush recoloured in place.
TEST(Application, BrushBitmapIsACheckerboardAndPatternBitmapACopy) {
  TORVApplication app(nullptr);
  TBitmap* pattern = app.GetPatternBitmap();
  TBitmap* brush = app.GetBrushBitmap(clRed);
  ASSERT_NE(pattern, brush);
  ASSERT_EQ(brush->GetWidth(), 8);
  ASSERT_EQ(brush->GetHeight(), 8);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      const bool odd = (x % 2) != (y % 2);
      EXPECT_EQ(brush->GetPixel(x, y), odd ? clRed : clWhite) << x << "," << y;
      EXPECT_EQ(pattern->GetPixel(x, y), odd ? clBlack : clWhite) << x << "," << y;
    }
  EXPECT_EQ(app.GetBrushBitmap(clBlue), brush);
  EXPECT_EQ(brush->GetPixel(1, 0), clBlue);
  EXPECT_EQ(app.GetPatternBitmap(), pattern);
  EXPECT_EQ(pattern->GetPixel(1, 0), clBlack);
}

// Each case gets its own fake bus that records the calls made. Logging off goes to the session
// manager whatever the power rights say; power off and reboot need a "yes" from the matching
// query, and a declined request is still sent but returns false.
TEST(Application, QuitWindowsGoesThroughTheSessionManager) {
  struct Case {
    TORVExitCode code;
    const char* canPowerOff;
    const char* canReboot;
    bool accept;
    QStringList actions;
    bool expected;
  };
  const QString logout = QStringLiteral("org.gnome.SessionManager.Logout(1)");
  const Case cases[] = {
      {ecRestart, "no", "no", true, {logout}, true},  // log off needs no privilege
      {ecQuit, "yes", "yes", true, {QStringLiteral("org.freedesktop.login1.Manager.PowerOff(false)")}, true},
      {ecReboot, "yes", "yes", true, {QStringLiteral("org.freedesktop.login1.Manager.Reboot(false)")}, true},
      {ecQuit, "no", "yes", true, {}, false},
      {ecReboot, "yes", "yes", false, {QStringLiteral("org.freedesktop.login1.Manager.Reboot(false)")}, false},
  };
  TORVApplication app(nullptr);
  for (const Case& c : cases) {
    TFakeBus bus;
    bus.SessionManagers = {QStringLiteral("org.gnome.SessionManager")};
    bus.CanPowerOff = QString::fromLatin1(c.canPowerOff);
    bus.CanReboot = QString::fromLatin1(c.canReboot);
    bus.Accept = c.accept;
    EXPECT_EQ(app.QuitWindows(c.code), c.expected) << c.code;
    EXPECT_EQ(bus.Actions(), c.actions) << c.code;
  }
}

// The start mode equals the one set first, so only the second SetEditMode changes it and fires the
// event.
TEST(Application, EditModeNotifiesOnChangeOnly) {
  TORVApplication app(nullptr);
  int calls = 0;
  app.SetOnEditModeChange([&](TObject* sender) {
    EXPECT_EQ(sender, &app);
    ++calls;
  });
  EXPECT_EQ(app.GetEditMode(), TORVEditModes{emInsert});
  app.SetEditMode({emInsert});
  app.SetEditMode({emInsert, emCaps});
  EXPECT_EQ(calls, 1);
}

// Checks start values. A 60 by 12 check strip gives a custom width of 60 / 6 = 10 and its full
// height of 12. A second STWStopExt measures from the same start, so it is never smaller than the
// first.
TEST(Application, StartValuesAndStopwatch) {
  TORVApplication app(nullptr);
  EXPECT_EQ(app.GetOptions().ToInt(), 0x36);
  EXPECT_EQ(app.GetLogMask(), QStringLiteral("#tdl"));
  EXPECT_EQ(app.GetDlgEffectDelay(), 3);
  EXPECT_EQ(app.GetTimers()->GetMinInterval(), 50);
  ASSERT_NE(app.GetIni(), nullptr);
  EXPECT_EQ(app.GetTimerFrequency(), 1e9L);
  EXPECT_GT(app.GetCheckDefWidth(), 0);
  EXPECT_EQ(app.GetCheckCustomWidth(), 0);
  TBitmap strip;
  strip.SetSize(60, 12);
  app.SetCheckBitmap(&strip);
  EXPECT_EQ(app.GetCheckCustomWidth(), 10);
  EXPECT_EQ(app.GetCheckCustomHeight(), 12);
  app.STWStart();
  const long double a = app.STWStopExt();
  const long double b = app.STWStopExt();
  EXPECT_GE(a, 0);
  EXPECT_GE(b, a);
  EXPECT_GE(app.STWStop(), 0);
}

// Receivers are keyed by object and method: the repeated pair is stored once, so four calls leave
// three, and a second unregister finds nothing to remove.
TEST(Application, DataReceiversRegisterOncePerObjectAndMethod) {
  struct Receiver {
    int calls = 0;
    void OnData(TObject*, void*, int32_t) { ++calls; }
    void Other(TObject*, void*, int32_t) {}
  };
  TORVApplication app(nullptr);
  Receiver r1, r2;
  app.RegisterDataReceiver(&r1, &Receiver::OnData);
  app.RegisterDataReceiver(&r1, &Receiver::OnData);
  app.RegisterDataReceiver(&r1, &Receiver::Other);
  app.RegisterDataReceiver(&r2, &Receiver::OnData);
  EXPECT_EQ(app.DataReceiverCount(), 3);
  app.UnregisterDataReceiver(&r1, &Receiver::OnData);
  app.UnregisterDataReceiver(&r1, &Receiver::OnData);
  EXPECT_EQ(app.DataReceiverCount(), 2);
}

// The plain widget has no handle, so the messages pass through it to its child edit. The expected
// list fixes the whole order: the library message to form, panel and edit, then WM_THEMECHANGED to
// panel, button, edit and last the form.
TEST(Application, ThemeChangeReachesFormsAndControlsInOrder) {
  std::vector<std::pair<QString, UINT>> log;
  auto recorder = [&](const char* name) {
    return [&log, name](TMessage& m) { log.emplace_back(QString::fromLatin1(name), m.Msg); };
  };
  QWidget form;
  QWidget panel(&form);
  QWidget button(&panel);
  QWidget plain(&form);  // no handle: looked through
  QWidget edit(&plain);
  HWND hForm = AllocateWidgetHWnd(&form, recorder("form"));
  HWND hPanel = AllocateWidgetHWnd(&panel, recorder("panel"));
  HWND hButton = AllocateWidgetHWnd(&button, recorder("button"));
  HWND hEdit = AllocateWidgetHWnd(&edit, recorder("edit"));
  form.show();
  TORVApplication app(nullptr);
  app.SetThemeGlobalMode(ttmNone);
  const std::vector<std::pair<QString, UINT>> expected{
      {QStringLiteral("form"), CM_ORVTHEMECHANGED},  {QStringLiteral("panel"), CM_ORVTHEMECHANGED},
      {QStringLiteral("edit"), CM_ORVTHEMECHANGED},  {QStringLiteral("panel"), WM_THEMECHANGED},
      {QStringLiteral("button"), WM_THEMECHANGED},   {QStringLiteral("edit"), WM_THEMECHANGED},
      {QStringLiteral("form"), WM_THEMECHANGED}};
  EXPECT_EQ(log, expected);
  log.clear();
  app.SetThemeGlobalMode(ttmNone);  // unchanged: nothing
  EXPECT_TRUE(log.empty());
  form.hide();
  // With the form hidden, a forced theme change sends the form only the library message.
  app.DoThemeChange();  // a hidden form gets the library's message only
  EXPECT_EQ(log, (std::vector<std::pair<QString, UINT>>{{QStringLiteral("form"), CM_ORVTHEMECHANGED}}));
  for (HWND h : {hForm, hPanel, hButton, hEdit}) DeallocateHWnd(h);
}

// The native theme is unsupported while none and platform are; the XP theme switch reads back each
// value set.
TEST(Application, ThemeSwitches) {
  TORVApplication app(nullptr);
  EXPECT_TRUE(app.GetThemeSupported(ttmNone));
  EXPECT_TRUE(app.GetThemeSupported(ttmPlatform));
  EXPECT_FALSE(app.GetThemeSupported(ttmNative));
  EXPECT_TRUE(app.GetXPThemesSupported());
  EXPECT_TRUE(app.GetUseXPThemes());
  app.SetUseXPThemes(false);
  EXPECT_FALSE(app.GetUseXPThemes());
  app.SetUseXPThemes(true);
  EXPECT_TRUE(app.GetUseXPThemes());
}

}  // namespace
