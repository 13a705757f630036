// The dialog components driven through the shell's own dialogs, answered as a user would.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDialogButtonBox>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QMessageBox>
#include <QMimeDatabase>

#include "dialogs/ORVShDlg.h"
#include "platform/controls/Forms.h"
#include "platform/runtime/Filer.h"
#include "platform/shell/ShellExecute.h"
#include "platform/system/Modules.h"
#include "shell/ORVShController.h"
#include "shell/ORVShItem.h"
#include "tests/dialogs/DialogSupport.h"
#include "tests/support/FakeBus.h"
#include "tests/support/HoldFs.h"
#include "tests/support/TestEnv.h"
#include "views/ORVStartup.h"

using namespace DialogSupport;

namespace {

// Fixture for the other shell dialogs. It runs `ORVShDlgInitialize` before each test and keeps a
// `TORVStartup` alive for the test's length.
class DialogTest : public ::testing::Test {
 protected:
  void SetUp() override { ORVShDlgInitialize(); }
  TORVStartup Library;
};

// `ClickOk` presses OK in the dialog's button box, which needs a `QDialogButtonBox`. `ClickCancel`
// rejects the dialog directly.
void ClickOk(QDialog* d) { d->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click(); }
void ClickCancel(QDialog* d) { d->reject(); }

// Writes a 32×32 image of one colour as PNG and returns the path so it can be used inline. A
// failed save is recorded, but the path is still returned.
QString WritePng(const QString& path, QColor color) {
  QImage image(32, 32, QImage::Format_ARGB32);
  image.fill(color);
  EXPECT_TRUE(image.save(path, "PNG"));
  return path;
}

// ---------------------------------------------------------------------------------------
// About

TEST_F(DialogTest, AboutSplitsTitleAndFirstLine) {
  // The caption becomes the window title and the product becomes the "Product" label. When both
  // are empty, the title falls back to "About..." and the label to the application's title.
  struct Case {
    QString Caption, Product, Title, First;
  } cases[] = {
      {QStringLiteral("Shell Demo"), QStringLiteral("ORV Shell 1.0"), QStringLiteral("Shell Demo"),
       QStringLiteral("ORV Shell 1.0")},
      // Empty texts: the resource text and the application's title.
      {QString(), QString(), QStringLiteral("About..."), Application()->GetTitle()},
  };
  for (const Case& c : cases) {
    TORVShellAboutDialog about(nullptr);
    about.SetCaption(c.Caption);
    about.SetProduct(c.Product);
    about.SetText(QStringLiteral("Some other text"));
    QString title, first, other;
    // The labels are read before OK is clicked, because once OK is clicked the modal run ends.
    TAnswerer user([&](QDialog* d) {
      title = d->windowTitle();
      first = LabelText(d, "Product");
      other = LabelText(d, "OtherText");
      ClickOk(d);
    });
    EXPECT_TRUE(about.Execute(nullptr));
    EXPECT_EQ(title, c.Title);
    EXPECT_EQ(first, c.First);
    EXPECT_EQ(other, QStringLiteral("Some other text"));
  }
}

// No "Icon" is written while none is set. `SetIcon` keeps a copy with its own handle, so the
// caller's `TIcon` may go away. After that the icon is written, and reading the text back restores
// a non-empty icon.
TEST_F(DialogTest, AboutIconIsStoredOnlyWhenSet) {
  TORVShellAboutDialog about(nullptr);
  about.SetName(QStringLiteral("About1"));
  EXPECT_FALSE(WriteComponentToText(&about).contains(QStringLiteral("Icon")));
  TIcon icon;
  icon.SetHandle(HICONFromQIcon(QIcon(QPixmap::fromImage(QImage(WritePng(TestEnv::NewDir() + "/i.png", Qt::red))))));
  about.SetIcon(&icon);
  EXPECT_NE(about.GetIcon()->GetHandle(), icon.GetHandle());  // a copy
  const QString text = WriteComponentToText(&about);
  EXPECT_TRUE(text.contains(QStringLiteral("Icon")));
  auto again = ReadComponentFromText(text);
  EXPECT_FALSE(dynamic_cast<TORVShellAboutDialog*>(again.get())->GetIcon()->Empty());
}

// ---------------------------------------------------------------------------------------
// Format

TEST_F(DialogTest, FormatTakesLettersOnly) {
  // The drive starts as 'A'. A lower-case letter is stored in upper case, and a non-letter such as
  // '1' is ignored, so 'C' stays. The default options are RememberLast and SuppressPrompt, and the
  // drive is written as a quoted letter.
  TORVShellFormatDriveDialog f(nullptr);
  EXPECT_EQ(f.GetDriveToFormat(), QLatin1Char('A'));
  f.SetDriveToFormat(QLatin1Char('c'));
  EXPECT_EQ(f.GetDriveToFormat(), QLatin1Char('C'));
  f.SetDriveToFormat(QLatin1Char('1'));
  EXPECT_EQ(f.GetDriveToFormat(), QLatin1Char('C'));
  EXPECT_TRUE(f.GetOptions() == (TORVShellFormatOptions{forRememberLast, forSuppressPrompt}));
  f.SetName(QStringLiteral("Format1"));
  EXPECT_TRUE(WriteComponentToText(&f).contains(QStringLiteral("DriveToFormat = 'C'")));
}

// The error mode is 0 before the dialog and must be `SEM_FAILCRITICALERRORS` while it shows, then
// 0 again afterwards. Start stays disabled. Cancelling gives `frFormatCancelled`; a drive that
// does not exist opens no dialog, gives `frDriveNotFormatable` and sets the last ID to 0xFFFF.
TEST_F(DialogTest, FormatNeverFormats) {
  SetErrorMode(0);
  TORVShellFormatDriveDialog f(nullptr);
  UINT modeDuring = 0;
  TAnswerer user([&](QDialog* d) {
    modeDuring = GetErrorMode();
    EXPECT_FALSE(Button(d, QStringLiteral("Start"))->isEnabled());
    d->reject();
  });
  EXPECT_FALSE(f.Execute(nullptr));  // drive A: the first drive
  EXPECT_EQ(f.GetLastFormatResult(), frFormatCancelled);
  EXPECT_EQ(user.Dialogs.size(), 1u);
  EXPECT_EQ(modeDuring, SEM_FAILCRITICALERRORS);
  EXPECT_EQ(GetErrorMode(), 0u);
  f.SetDriveToFormat(QLatin1Char('Z'));  // no twenty-sixth drive here
  EXPECT_FALSE(f.Execute(nullptr));
  EXPECT_EQ(f.GetLastFormatResult(), frDriveNotFormatable);
  EXPECT_EQ(user.Dialogs.size(), 1u);
  EXPECT_EQ(f.GetLastFormatID(), 0xFFFFu);
}

// ---------------------------------------------------------------------------------------
// Missing library and entry points

TEST_F(DialogTest, MissingEntryPointsAnswerFalseWithoutAWindow) {
  // Each dialog is tried twice: once with its own entry point in shell32.dll hidden, then with the
  // whole module hidden. Every attempt must return false without a window. The answerer would
  // reject a window, and at the end the test checks that none appeared.
  TAnswerer user([](QDialog* d) { d->reject(); });
  TORVShellPickIconDialog pick(nullptr);
  TORVShellRestartDialog restart(nullptr);
  TORVShellObjectPropertiesDialog properties(nullptr);
  TORVShellRunFileDialog run(nullptr);
  TORVShellFindDialog find(nullptr);
  // A real path is set so that a failure can only come from the missing entry point, not from an
  // empty name.
  properties.SetObjectName(TestEnv::Home());
  struct Case {
    TORVShellBaseDialog* Dialog;
    WORD Ordinal;
  } cases[] = {{&pick, 62}, {&restart, 59}, {&properties, 178}, {&run, 61}, {&find, 90}};
  for (const Case& c : cases) {
    SetPlatformOrdinalHidden(QStringLiteral("shell32.dll"), c.Ordinal, true);
    // Old style is set again on each pass so the find dialog goes through the entry point in the
    // table, as in FindKeepsItsMode.
    find.SetOldStyle(true);
    EXPECT_FALSE(c.Dialog->Execute(nullptr)) << c.Ordinal;
    SetPlatformOrdinalHidden(QStringLiteral("shell32.dll"), c.Ordinal, false);
    SetPlatformModuleHidden(QStringLiteral("shell32.dll"), true);
    EXPECT_FALSE(c.Dialog->Execute(nullptr)) << c.Ordinal;
    SetPlatformModuleHidden(QStringLiteral("shell32.dll"), false);
  }
  // Format is checked only with the whole module hidden.
  TORVShellFormatDriveDialog format(nullptr);
  SetPlatformModuleHidden(QStringLiteral("shell32.dll"), true);
  EXPECT_FALSE(format.Execute(nullptr));
  SetPlatformModuleHidden(QStringLiteral("shell32.dll"), false);
  EXPECT_TRUE(user.Dialogs.empty());
}

// ---------------------------------------------------------------------------------------
// Pick icon

TEST_F(DialogTest, PickIconFromAFile) {
  // A PNG holding one image shows one entry. After OK the file name is kept, the index is 0 and
  // the icon is not empty.
  const QString dir = TestEnv::NewDir();
  const QString png = WritePng(dir + "/blue.png", Qt::blue);
  TORVShellPickIconDialog pick(nullptr);
  pick.SetFileName(png);
  int shown = -1;
  TAnswerer ok([&](QDialog* d) {
    shown = Child<QListWidget>(d, "Icons")->count();
    ClickOk(d);
  });
  EXPECT_TRUE(pick.Execute(nullptr));
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(pick.GetFileName(), png);
  EXPECT_EQ(pick.GetIconIndex(), 0u);
  EXPECT_FALSE(pick.GetIcon()->Empty());
  // Drawn at 16×16, the centre pixel (8,8) of a one-colour image must still be blue.
  const QImage image = pick.GetIcon()->ToQIcon().pixmap(16, 16).toImage();
  EXPECT_EQ(QColor(image.pixel(8, 8)), QColor(Qt::blue));
}

// Cancelling leaves the file name and index as they were set, 3 here, and the icon stays empty
// even though the file does not exist.
TEST_F(DialogTest, PickIconCancelled) {
  TORVShellPickIconDialog pick(nullptr);
  pick.SetFileName(QStringLiteral("/nothing/here.ico"));
  pick.SetIconIndex(3);
  TAnswerer cancel([](QDialog* d) { d->reject(); });
  EXPECT_FALSE(pick.Execute(nullptr));
  EXPECT_EQ(pick.GetFileName(), QStringLiteral("/nothing/here.ico"));
  EXPECT_EQ(pick.GetIconIndex(), 3u);
  EXPECT_TRUE(pick.GetIcon()->Empty());
}

// A file with no icons shows a visible message saying so and offers the theme's icons instead. If
// the list is empty the dialog is rejected, and the assertion on `Execute` then fails.
TEST_F(DialogTest, PickIconFromAFileThatIsNoIconOffersTheTheme) {
  const QString text = TestEnv::NewDir() + "/notes.txt";
  TestEnv::WriteFile(text, "not an icon at all");
  TORVShellPickIconDialog pick(nullptr);
  pick.SetFileName(text);
  QString message;
  bool messageShown = false;
  int icons = 0;
  TAnswerer user([&](QDialog* d) {
    auto* m = Child<QLabel>(d, "Message");
    messageShown = m->isVisible();
    message = m->text();
    auto* list = Child<QListWidget>(d, "Icons");
    icons = list->count();
    if (icons == 0) return d->reject();
    list->setCurrentRow(0);
    ClickOk(d);
  });
  ASSERT_TRUE(pick.Execute(nullptr));
  EXPECT_TRUE(messageShown);
  EXPECT_TRUE(message.contains(QStringLiteral("contains no icons"))) << message.toStdString();
  ASSERT_GT(icons, 0);
  // A theme icon is chosen by its name.
  EXPECT_FALSE(pick.GetFileName().contains(QLatin1Char('/')));
  EXPECT_FALSE(pick.GetIcon()->Empty());
}

// ---------------------------------------------------------------------------------------
// Run

struct TValidation {
  // One record per validation request: the file, the working path and whether the program is to be
  // shown.
  QString File, WorkPath;
  bool Visible = false;
};

// The handler answers raRetry first, which keeps the dialog open, then raCancel, which closes it
// without running. `Execute` is still true. The command is split at the space: only the program
// reaches the handler, joined to the working path, so dir + "/no-such-program-here".
TEST_F(DialogTest, RunAsksTheComponentBeforeRunning) {
  const QString dir = TestEnv::NewDir();
  TORVShellRunFileDialog run(nullptr);
  run.SetWorkingPath(dir);
  run.SetCaption(QStringLiteral("Run a program"));
  std::vector<TValidation> asked;
  std::vector<TORVShellRunFileAction> answers = {raRetry, raCancel};
  run.SetOnValidate([&](TObject*, const QString& file, const QString& workPath, bool visible, TORVShellRunFileAction& action) {
    asked.push_back({file, workPath, visible});
    // Answers are indexed by call count: the first call has `asked` of size 1 and reads
    // answers[0], which is raRetry.
    action = answers[asked.size() - 1];
  });
  bool openAfterRetry = false;
  QString title;
  TAnswerer user([&](QDialog* d) {
    title = d->windowTitle();
    Child<QLineEdit>(d, "Command")->setText(QStringLiteral("no-such-program-here --flag"));
    ClickOk(d);
    openAfterRetry = d->isVisible();
    ClickOk(d);  // cancelled by the component: closes without running
  });
  EXPECT_TRUE(run.Execute(nullptr));
  EXPECT_EQ(title, QStringLiteral("Run a program"));
  EXPECT_TRUE(openAfterRetry);
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0].File, dir + QStringLiteral("/no-such-program-here"));
  EXPECT_EQ(asked[0].WorkPath, dir);
  EXPECT_TRUE(asked[0].Visible);
}

// A command with an unbalanced quotation mark is refused in the dialog and never reaches the
// handler. A well-formed command that the handler lets run fails with "cannot be found", and the
// dialog stays open. `Execute` is true because the dialog was shown.
TEST_F(DialogTest, RunReportsWhatCannotStartAndUnbalancedQuotes) {
  TORVShellRunFileDialog run(nullptr);
  int asked = 0;
  run.SetOnValidate([&](TObject*, const QString&, const QString&, bool, TORVShellRunFileAction& action) {
    ++asked;
    action = raRun;
  });
  QStringList errors;
  TAnswerer user([&](QDialog* d) {
    auto* edit = Child<QLineEdit>(d, "Command");
    edit->setText(QStringLiteral("\"unbalanced quote"));
    ClickOk(d);
    // The Error label's text is recorded only while the label is visible, and an empty string
    // otherwise, so the two entries line up with the two attempts.
    errors << (Child<QLabel>(d, "Error")->isVisible() ? LabelText(d, "Error") : QString());
    edit->setText(QStringLiteral("/no/such/program/anywhere"));
    ClickOk(d);
    errors << (Child<QLabel>(d, "Error")->isVisible() ? LabelText(d, "Error") : QString());
    EXPECT_TRUE(d->isVisible());
    d->reject();
  });
  EXPECT_TRUE(run.Execute(nullptr));  // the dialog ran, whatever the user did
  ASSERT_EQ(errors.size(), 2);
  EXPECT_TRUE(errors[0].contains(QStringLiteral("quotation mark"))) << errors[0].toStdString();
  EXPECT_TRUE(errors[1].contains(QStringLiteral("cannot be found"))) << errors[1].toStdString();
  EXPECT_EQ(asked, 1);  // the unreadable line never reached the component
}

// A run component that counts the validation requests that reach it.
class TCountingRunDialog : public TORVShellRunFileDialog {
 public:
  using TORVShellRunFileDialog::TORVShellRunFileDialog;
  // Counts the calls to `DoValidate` so a test can see whether requests reached the component.
  int Validations = 0;

 protected:
  // Counts the request, then leaves it to the base class, so a handler set on the component still
  // answers.
  void DoValidate(const QString& TheFile, const QString& TheWorkPath, bool Visible,
                  TORVShellRunFileAction& Action) override {
    ++Validations;
    TORVShellRunFileDialog::DoValidate(TheFile, TheWorkPath, Visible, Action);
  }
};

// Two passes with owner handle pwOwnerForm. Without a handler, the dialog's parent is the
// `TForm`'s widget and the component is never asked; the program is looked up, and the error keeps
// the dialog open. With a handler, the parent is null, the component is asked once, and raCancel
// closes the dialog.
TEST_F(DialogTest, RunWithoutValidationHandlerIsOwnedByTheOwnerWindow) {
  TForm window(nullptr);
  // Without a handler the dialog belongs to the owner's window, which is asked to validate;
  // with one, the component's own window is asked and the handler answers.
  for (const bool handler : {false, true}) {
    SCOPED_TRACE(handler ? "with a handler" : "without a handler");
    // Created with `window` as owner and deleted at the end of each pass, so the second pass
    // starts from a fresh component.
    auto* run = new TCountingRunDialog(&window);
    run->SetOwnerHandle(pwOwnerForm);
    // rfNoBrowseButton removes the Browse button, which the test checks by name.
    run->SetOptions(TORVShellRunFileOptions{rfNoBrowseButton});
    QStringList handled;
    if (handler)
      run->SetOnValidate([&](TObject*, const QString& file, const QString&, bool, TORVShellRunFileAction& action) {
        handled << file;
        action = raCancel;
      });
    bool browse = true, stayedOpen = false;
    QWidget* owner = nullptr;
    QString error;
    TAnswerer user([&](QDialog* d) {
      browse = Child<QPushButton>(d, "Browse") != nullptr;
      owner = d->parentWidget();
      Child<QLineEdit>(d, "Command")->setText(QStringLiteral("/no/such/program/anywhere"));
      ClickOk(d);
      stayedOpen = d->isVisible();
      error = Child<QLabel>(d, "Error")->isVisible() ? LabelText(d, "Error") : QString();
      if (d->isVisible()) d->reject();
    });
    EXPECT_TRUE(run->Execute(nullptr));
    EXPECT_FALSE(browse);
    if (handler) {
      EXPECT_EQ(owner, nullptr);  // the component's message window is no widget
      EXPECT_EQ(run->Validations, 1);
      EXPECT_EQ(handled, QStringList{QStringLiteral("/no/such/program/anywhere")});
      EXPECT_FALSE(stayedOpen);
    } else {
      EXPECT_EQ(owner, window.GetWidget());
      EXPECT_EQ(run->Validations, 0);
      // The owner let it through: the program was looked for, and is not there.
      EXPECT_TRUE(stayedOpen);
      EXPECT_TRUE(error.contains(QStringLiteral("cannot be found"))) << error.toStdString();
    }
    // The message window answers the validation request only for the component.
    NMRUNFILEDLGW nm{};
    nm.hdr.code = static_cast<UINT>(RFN_VALIDATE);
    nm.lpFile = u"/x";
    nm.nShow = 1;
    EXPECT_EQ(SendMessageW(run->GetMessageWindow(), WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&nm)),
              handler ? RF_CANCEL : RF_OK);
    delete run;
  }
}

// ---------------------------------------------------------------------------------------
// Restart

// The messages that do not wait for the user, taken away with their texts.
QStringList TakeErrorMessages() {
  QStringList texts;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* box = qobject_cast<QMessageBox*>(w); box && box->objectName() == QLatin1String("ShellErrorMessage")) {
      texts << box->text();
      delete box;
    }
  return texts;
}

const QString kLogOffQuestion = QStringLiteral("You must log off and on again before the new settings will take effect.");
const QString kRestartQuestion = QStringLiteral("You must restart your computer before the new settings will take effect.");
const QString kNoSessionManager = QStringLiteral("No session manager is running");

// A fake bus stands in for the session: its session managers, the answers to can-power-off and
// can-reboot ("yes", "no", "challenge") and whether calls succeed. "challenge" leads to the
// interactive call, for example Reboot(true). "no" means no call and a message. A refused call is
// reported and not retried another way. With no session manager, the session is terminated as a
// whole.
TEST_F(DialogTest, RestartAsksTheSystemOnlyAfterYesAndReportsWhatItRefused) {
  const QString gnome = QStringLiteral("org.gnome.SessionManager");
  const QString reboot = QStringLiteral("org.freedesktop.login1.Manager.Reboot(false)");
  const QString rebootAsking = QStringLiteral("org.freedesktop.login1.Manager.Reboot(true) interactive");
  const QString powerOff = QStringLiteral("org.freedesktop.login1.Manager.PowerOff(false)");
  const QString powerOffAsking = QStringLiteral("org.freedesktop.login1.Manager.PowerOff(true) interactive");
  const QString gnomeLogout = QStringLiteral("org.gnome.SessionManager.Logout(1)");
  struct Case {
    const char* Name;
    TORVShellRestartOption Option;
    const char* Answer;
    QStringList SessionManagers;
    const char* CanPowerOff;
    const char* CanReboot;
    bool Accept;
    bool Result;
    QStringList Actions;
    QString Question;  // how the question starts after the reason
    QString Message;   // how the message after Yes starts, empty for none
  } cases[] = {
      {"reboot, no", roReboot, "No", {gnome}, "yes", "yes", true, false, {}, kRestartQuestion, {}},
      {"reboot", roReboot, "Yes", {gnome}, "yes", "yes", true, true, {reboot}, kRestartQuestion, {}},
      {"reboot after authenticating", roReboot, "Yes", {gnome}, "yes", "challenge", true, true, {rebootAsking},
       kRestartQuestion, {}},
      {"reboot not allowed, power off allowed", roReboot, "Yes", {gnome}, "yes", "no", true, false, {},
       kRestartQuestion, QStringLiteral("You are not allowed to restart")},
      {"reboot refused", roReboot, "Yes", {gnome}, "yes", "yes", false, false, {reboot}, kRestartQuestion,
       QStringLiteral("The computer was not restarted")},
      {"reboot the system (0x43)", roRebootSystem, "Yes", {gnome}, "yes", "yes", true, true, {reboot},
       kRestartQuestion, {}},
      {"shut down", roShutdown, "Yes", {gnome}, "yes", "no", true, true, {powerOff},
       QStringLiteral("Do you want to shut down"), {}},
      {"shut down after authenticating", roShutdown, "Yes", {gnome}, "challenge", "yes", true, true,
       {powerOffAsking}, QStringLiteral("Do you want to shut down"), {}},
      {"shut down not allowed", roShutdown, "Yes", {gnome}, "no", "yes", true, false, {},
       QStringLiteral("Do you want to shut down"), QStringLiteral("You are not allowed to shut down")},
      {"log off through GNOME", roLogoff, "Yes", {gnome}, "no", "no", true, true, {gnomeLogout},
       QStringLiteral("Do you want to log off now?"), {}},
      {"log off, no", roLogoff, "No", {gnome}, "no", "no", true, false, {},
       QStringLiteral("Do you want to log off now?"), {}},
      {"restart the desktop through KDE", roRestartWindows, "Yes", {QStringLiteral("org.kde.Shutdown")}, "no", "no",
       true, true, {QStringLiteral("org.kde.Shutdown.logout()")}, kLogOffQuestion, {}},
      {"log off through an older KDE", roLogoff, "Yes", {QStringLiteral("org.kde.ksmserver")}, "no", "no", true, true,
       {QStringLiteral("org.kde.KSMServerInterface.logout(0,0,0)")}, QStringLiteral("Do you want to log off now?"), {}},
      {"run a program outside the desktop (0x44) through Xfce", roExitAndExecApp, "Yes",
       {QStringLiteral("org.xfce.SessionManager")}, "no", "no", true, true,
       {QStringLiteral("org.xfce.Session.Manager.Logout(false,true)")}, kLogOffQuestion, {}},
      {"the session manager refuses: the session is not ended behind its back", roRestartWindows, "Yes", {gnome},
       "no", "no", false, false, {gnomeLogout}, kLogOffQuestion, QStringLiteral("The session was not ended")},
      {"no session manager: the session ends as a whole", roRestartWindows, "Yes", {}, "no", "no", true, true,
       {QStringLiteral("org.freedesktop.login1.Session.Terminate()")}, kLogOffQuestion, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TFakeBus bus;
    bus.SessionManagers = c.SessionManagers;
    bus.CanPowerOff = QString::fromLatin1(c.CanPowerOff);
    bus.CanReboot = QString::fromLatin1(c.CanReboot);
    bus.Accept = c.Accept;
    TORVShellRestartDialog restart(nullptr);
    restart.SetRestartOption(c.Option);
    restart.SetReason(QStringLiteral("New settings were installed."));
    QString question;
    // 99 is a starting value that cannot pass the later check for zero. Nothing may reach the bus
    // while the question is still open.
    size_t actionsWhileAsking = 99;
    TAnswerer user([&](QDialog* d) {
      question = LabelText(d, "Question");
      actionsWhileAsking = size_t(bus.Actions().size());
      // Presses the button named by the row, "Yes" or "No".
      Child<QPushButton>(d, c.Answer)->click();
    });
    EXPECT_EQ(restart.Execute(nullptr), c.Result);
    EXPECT_EQ(actionsWhileAsking, 0u);
    EXPECT_EQ(bus.Actions(), c.Actions);
    // The question is the reason, a blank line, then the option's own question.
    const QString expected = QStringLiteral("New settings were installed.\n\n") + c.Question;
    EXPECT_TRUE(question.startsWith(expected)) << question.toStdString();
    // Ending the session as a whole is said before Yes, and only then.
    EXPECT_EQ(question.contains(kNoSessionManager), c.SessionManagers.isEmpty()) << question.toStdString();
    const QStringList messages = TakeErrorMessages();
    if (QString(c.Message).isEmpty()) {
      EXPECT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char('|')).toStdString();
    } else {
      EXPECT_EQ(messages.size(), 1);
      EXPECT_TRUE(messages.value(0).startsWith(c.Message)) << messages.join(QLatin1Char('|')).toStdString();
    }
  }
}

// For every option, No is the default button. Return closes the dialog as Rejected even with the
// focus on Yes, and nothing reaches the bus. `done(-1)` runs only if Return left the dialog open,
// so the run cannot hang.
TEST_F(DialogTest, RestartTakesReturnAsNoEvenWithTheFocusOnYes) {
  for (const TORVShellRestartOption option : {roLogoff, roReboot, roShutdown, roRestartWindows}) {
    SCOPED_TRACE(EnumInfo<TORVShellRestartOption>().NameOf(option).toStdString());
    TFakeBus bus;
    bus.SessionManagers = {QStringLiteral("org.gnome.SessionManager")};
    TORVShellRestartDialog restart(nullptr);
    restart.SetRestartOption(option);
    bool noIsDefault = false, closedByReturn = false;
    int result = -1;
    TAnswerer user([&](QDialog* d) {
      noIsDefault = Child<QPushButton>(d, "No")->isDefault();
      auto* yes = Child<QPushButton>(d, "Yes");
      yes->setFocus();
      QTest::keyClick(yes, Qt::Key_Return);
      closedByReturn = !d->isVisible();
      result = d->result();
      if (d->isVisible()) d->done(-1);
    });
    EXPECT_FALSE(restart.Execute(nullptr));
    EXPECT_TRUE(noIsDefault);
    EXPECT_TRUE(closedByReturn);
    EXPECT_EQ(result, int(QDialog::Rejected));
    EXPECT_TRUE(bus.Actions().isEmpty()) << bus.Actions().join(QLatin1Char('|')).toStdString();
  }
}

// With no reason, the question starts with the option's notice, a blank line, then its question.
// roRebootSystem asks to restart; roRestartWindows and roExitAndExecApp ask to log off.
TEST_F(DialogTest, RestartWithoutAReasonAsksTheQuestionAlone) {
  struct Case {
    TORVShellRestartOption Option;
    QString Question;
  } cases[] = {
      {roRestartWindows, kLogOffQuestion + QStringLiteral("\n\nDo you want to log off now?")},
      {roRebootSystem, kRestartQuestion + QStringLiteral("\n\nDo you want to restart your computer now?")},
      {roExitAndExecApp, kLogOffQuestion + QStringLiteral("\n\nDo you want to log off now?")},
  };
  for (const Case& c : cases) {
    TFakeBus bus;
    bus.SessionManagers = {QStringLiteral("org.gnome.SessionManager")};
    TORVShellRestartDialog restart(nullptr);
    restart.SetRestartOption(c.Option);
    restart.SetReason(QString());
    QString question;
    TAnswerer user([&](QDialog* d) {
      question = LabelText(d, "Question");
      d->reject();
    });
    EXPECT_FALSE(restart.Execute(nullptr));
    EXPECT_EQ(question, c.Question);
  }
}

// Options past the known ones fail without showing any dialog. The bus is shared by all three, so
// the final check covers every one of them.
TEST_F(DialogTest, RestartWithAnOptionPastTheKnownOnesAsksNothing) {
  TFakeBus bus;
  for (const int option : {6, 7, 255}) {
    TORVShellRestartDialog restart(nullptr);
    restart.SetRestartOption(static_cast<TORVShellRestartOption>(option));
    TAnswerer user([](QDialog* d) { Child<QPushButton>(d, "Yes")->click(); });
    EXPECT_FALSE(restart.Execute(nullptr)) << option;
    EXPECT_TRUE(user.Dialogs.empty()) << option;
  }
  EXPECT_TRUE(bus.Actions().isEmpty());
}

// ---------------------------------------------------------------------------------------
// Object properties

TEST_F(DialogTest, PropertiesShowTheFiguresOfARealFile) {
  // A 1234-byte file with mode 0640 is shown as "rw-r----- (0640)", with the size in the system
  // locale's digits. The window does not hold up `Execute`: no dialog has been seen when `Execute`
  // returns, and it shows later.
  const QString dir = TestEnv::NewDir();
  const QString path = dir + QStringLiteral("/report.txt");
  TestEnv::WriteFile(path, QByteArray(1234, 'x'));
  ASSERT_EQ(chmod(QFile::encodeName(path).constData(), 0640), 0);
  TORVShellObjectPropertiesDialog properties(nullptr);
  properties.SetObjectName(path);
  TAnswerer user(nullptr);
  ASSERT_TRUE(properties.Execute(nullptr));
  ASSERT_EQ(user.Dialogs.size(), 0u);  // the window stays open on its own
  ASSERT_TRUE(QTest::qWaitFor([&] { return !user.Dialogs.empty(); }));
  QPointer<QDialog> d = user.Dialogs.front();
  EXPECT_EQ(d->windowTitle(), QStringLiteral("report.txt Properties"));
  EXPECT_EQ(LabelText(d, "Name"), QStringLiteral("report.txt"));
  EXPECT_EQ(LabelText(d, "Type"), QMimeDatabase().mimeTypeForFile(path).comment());
  EXPECT_EQ(LabelText(d, "Location"), dir);
  EXPECT_TRUE(LabelText(d, "Size").contains(QLocale::system().toString(1234) + QStringLiteral(" bytes")))
      << LabelText(d, "Size").toStdString();
  EXPECT_EQ(LabelText(d, "Permissions"), QStringLiteral("rw-r----- (0640)"));
  // The Owner label starts with the file's owner name followed by a colon.
  EXPECT_TRUE(LabelText(d, "Owner").startsWith(QFileInfo(path).owner() + QLatin1Char(':')));
  EXPECT_FALSE(LabelText(d, "Modified").isEmpty());
  d->close();
  // Closing destroys the window, and the `QPointer` then becomes null.
  EXPECT_TRUE(QTest::qWaitFor([&] { return d.isNull(); }));
}

// The folder is counted in the background. Sizes 100 + 200 + 300 give 600. The link "up" is
// counted as a file but not followed, so there are four files (a, b, c, up) and two folders (sub,
// deeper).
TEST_F(DialogTest, PropertiesCountAFolderInTheBackground) {
  const QString dir = TestEnv::NewDir();
  TestEnv::WriteFile(dir + "/a", QByteArray(100, 'a'));
  TestEnv::WriteFile(dir + "/sub/b", QByteArray(200, 'b'));
  TestEnv::WriteFile(dir + "/sub/deeper/c", QByteArray(300, 'c'));
  // A link back up is met, never followed.
  ASSERT_EQ(symlink("..", QFile::encodeName(dir + "/sub/up").constData()), 0);
  TORVShellObjectPropertiesDialog properties(nullptr);
  properties.SetObjectName(dir);
  TAnswerer user(nullptr);
  ASSERT_TRUE(properties.Execute(nullptr));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !user.Dialogs.empty(); }));
  QPointer<QDialog> d = user.Dialogs.front();
  EXPECT_EQ(LabelText(d, "Type"), QStringLiteral("Folder"));
  // The Size label says "counting" until the background count ends.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !LabelText(d, "Size").contains(QStringLiteral("counting")); }));
  EXPECT_TRUE(LabelText(d, "Size").contains(QLocale::system().toString(600) + QStringLiteral(" bytes")))
      << LabelText(d, "Size").toStdString();
  EXPECT_EQ(LabelText(d, "Contains"), QStringLiteral("4 files, 2 folders"));
  delete d;
}

// The properties windows open now, by their titles and locations, closed as they are read.
QStringList TakePropertiesWindows() {
  QStringList seen;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->objectName() == QLatin1String("ShellPropertiesDialog") && w->isVisible()) {
      seen << w->windowTitle() + QStringLiteral(" in ") + LabelText(w, "Location");
      delete w;
    }
  return seen;
}

// A relative name is looked up in the folder shown by the owner's controller, never in the working
// folder. "sub/../sub/inner.txt" resolves to shown/sub. An owner with no controller, or no owner
// at all, opens nothing for a relative name. A whole path opens wherever it points.
TEST_F(DialogTest, PropertiesTakeARelativeNameInTheShownFolderAndNeverInTheWorkingFolder) {
  const QString shown = TestEnv::NewDir(QStringLiteral("shown"));
  const QString working = TestEnv::NewDir(QStringLiteral("working"));
  TestEnv::WriteFile(shown + QStringLiteral("/report.txt"), "shown");
  TestEnv::WriteFile(shown + QStringLiteral("/sub/inner.txt"), "inner");
  TestEnv::WriteFile(working + QStringLiteral("/report.txt"), "working");
  TestEnv::WriteFile(working + QStringLiteral("/only-here.txt"), "working");
  const QString savedWorking = QDir::currentPath();
  // The working folder holds decoy files, including one only it has, so any lookup there would
  // open a window the cases do not expect.
  ASSERT_TRUE(QDir::setCurrent(working));
  // A window with a folder component showing `shown`, and one without any.
  TComponent window(nullptr), bare(nullptr);
  // The controller is created with `window` as its owner, which is how the dialog finds the shown
  // folder.
  auto* folder = new TORVShellController(&window);
  folder->ChDir(shown);
  ASSERT_NE(folder->GetActiveFolder(), nullptr);
  ASSERT_EQ(folder->GetActiveFolder()->GetPath(), shown);
  struct Case {
    TComponent* Owner;
    QString Name;
    QString Opens;  // "title in location", empty: nothing opens
  } cases[] = {
      {&window, QStringLiteral("report.txt"), QStringLiteral("report.txt Properties in ") + shown},
      {&window, QStringLiteral("sub/../sub/inner.txt"), QStringLiteral("inner.txt Properties in ") + shown + "/sub"},
      {&window, shown + QStringLiteral("/sub"), QStringLiteral("sub Properties in ") + shown},
      {&window, QStringLiteral("only-here.txt"), QString()},
      {&window, QString(), QString()},
      {&window, QStringLiteral("   "), QString()},
      {&bare, QStringLiteral("report.txt"), QString()},
      {&bare, QString(), QString()},
      {nullptr, QStringLiteral("report.txt"), QString()},
      {nullptr, working + QStringLiteral("/report.txt"), QStringLiteral("report.txt Properties in ") + working},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE((c.Owner == &window ? "shown folder, " : c.Owner ? "no folder, " : "no owner, ") +
                 c.Name.toStdString());
    TORVShellObjectPropertiesDialog properties(c.Owner);
    properties.SetObjectName(c.Name);
    EXPECT_EQ(properties.Execute(nullptr), !c.Opens.isEmpty());
    const QStringList opened = TakePropertiesWindows();
    EXPECT_EQ(opened, c.Opens.isEmpty() ? QStringList() : QStringList{c.Opens});
  }
  // Restores the working folder before the next checks.
  QDir::setCurrent(savedWorking);
  // The entry point itself knows no shown folder: only whole paths.
  for (const char16_t* name : {u"", u"report.txt", u"./report.txt"})
    EXPECT_FALSE(SHObjectProperties(nullptr, SHOP_FILEPATH, name, nullptr)) << QString::fromUtf16(name).toStdString();
  EXPECT_TRUE(TakePropertiesWindows().isEmpty());
}

// A mount below the folder is counted as a folder and never entered: a count from "/" would
// otherwise walk /proc and every disk.
TEST_F(DialogTest, PropertiesCountAFolderOnItsOwnFileSystemOnly) {
  // The tree is dir/a (100 bytes), dir/sub/b (200 bytes) and a mount at dir/mounted. The mounted
  // file system is counted as a folder but never listed, so the size is 300 and the count is "2
  // files, 2 folders" (sub and mounted).
  const QString dir = TestEnv::NewDir(QStringLiteral("count"));
  TestEnv::WriteFile(dir + "/a", QByteArray(100, 'a'));
  TestEnv::WriteFile(dir + "/sub/b", QByteArray(200, 'b'));
  QDir().mkpath(dir + "/mounted");
  THoldFs fs(dir + "/mounted");
  // Without a way to mount, the test is skipped and the reason is given.
  if (!fs.Mounted()) GTEST_SKIP() << fs.Why().toStdString();
  fs.AddFile(QStringLiteral("big"), 1000000);
  fs.AddFile(QStringLiteral("deep/deeper/more"), 5000);
  // Only listings made after this point are counted, so the later zero counts cover just the
  // properties window.
  fs.ResetCounts();
  TORVShellObjectPropertiesDialog properties(nullptr);
  properties.SetObjectName(dir);
  TAnswerer user(nullptr);
  ASSERT_TRUE(properties.Execute(nullptr));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !user.Dialogs.empty(); }));
  QPointer<QDialog> d = user.Dialogs.front();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !LabelText(d, "Size").contains(QStringLiteral("counting")); }));
  EXPECT_TRUE(LabelText(d, "Size").contains(QLocale::system().toString(300) + QStringLiteral(" bytes")))
      << LabelText(d, "Size").toStdString();
  EXPECT_EQ(LabelText(d, "Contains"), QStringLiteral("2 files, 2 folders"));
  EXPECT_EQ(fs.Listings(QString()), 0);
  EXPECT_EQ(fs.Listings(QStringLiteral("deep")), 0);
  delete d;
}

// A file that no longer exists, and a printer, both return false. The short wait gives any window
// time to appear before the check that none did.
TEST_F(DialogTest, PropertiesOfWhatDoesNotExist) {
  TAnswerer user(nullptr);
  const QString gone = TestEnv::NewDir() + "/vanished.txt";
  TestEnv::WriteFile(gone, "x");
  QFile::remove(gone);
  TORVShellObjectPropertiesDialog properties(nullptr);
  properties.SetObjectName(gone);
  EXPECT_FALSE(properties.Execute(nullptr));
  properties.SetObjectName(QStringLiteral("Office Printer"));
  properties.SetObjectType(soPrinterObject);
  EXPECT_FALSE(properties.Execute(nullptr));
  QTest::qWait(20);
  EXPECT_TRUE(user.Dialogs.empty());
}

// Both a file and a folder report a property sheet, and the controller's command opens one for
// each. The windows arrive in order: the file's first, then the folder's.
TEST_F(DialogTest, ThePropertiesCommandWorksForFilesAndFolders) {
  const QString dir = TestEnv::NewDir();
  TestEnv::WriteFile(dir + "/f.txt", "text");
  TORVShellController controller(nullptr);
  TAnswerer user(nullptr);
  for (const QString& path : {dir + QStringLiteral("/f.txt"), dir}) {
    std::unique_ptr<TORVCustomShellItem> item(controller.CreateShellItem(path));
    ASSERT_TRUE(item);
    EXPECT_TRUE(item->GetHasPropSheet()) << path.toStdString();
    EXPECT_TRUE(controller.ShowPropertySheet(item.get())) << path.toStdString();
  }
  ASSERT_TRUE(QTest::qWaitFor([&] { return user.Dialogs.size() == 2; }));
  EXPECT_EQ(LabelText(user.Dialogs[0], "Name"), QStringLiteral("f.txt"));
  EXPECT_EQ(LabelText(user.Dialogs[1], "Type"), QStringLiteral("Folder"));
  for (auto& d : user.Dialogs) delete d;
}

// ---------------------------------------------------------------------------------------
// Control panel applets

TEST_F(DialogTest, AppletParameters) {
  struct Case {
    TORVShellCPL Applet;
    const char* Custom;
    const char* Parameters;
  } cases[] = {
      {cplControlPanel, "", "shell32.dll,Control_RunDLL "},
      {cplCustomCPL, "my.cpl,,1", "shell32.dll,Control_RunDLL my.cpl,,1"},
      {cplDisplayAppearance, "ignored", "shell32.dll,Control_RunDLL desk.cpl,,2"},
      {cplIntlInput, "", "shell32.dll,Control_RunDLL intl.cpl,,5"},
      {cplSystem, "", "shell32.dll,Control_RunDLL sysdm.cpl"},
  };
  for (const Case& c : cases) {
    TORVShellAppletLoader loader(nullptr);
    loader.SetApplet(c.Applet);
    loader.SetCustom(QString::fromLatin1(c.Custom));
    EXPECT_EQ(loader.GetParameters(), QString::fromLatin1(c.Parameters));
  }
  // The enum's count must equal `ORVShellCPLCount`.
  EXPECT_EQ(EnumInfo<TORVShellCPL>().Count(), ORVShellCPLCount);
  // No declared default: the applet is always stored.
  TORVShellAppletLoader loader(nullptr);
  loader.SetName(QStringLiteral("Applet1"));
  EXPECT_TRUE(WriteComponentToText(&loader).contains(QStringLiteral("Applet = cplControlPanel")));
}

// With PATH pointing at an empty folder no settings tool can be found, so `Execute` fails. PATH is
// restored straight away so later tests are not affected.
TEST_F(DialogTest, AppletWithoutSettingsToolReportsFailure) {
  const QByteArray path = qgetenv("PATH");
  qputenv("PATH", QFile::encodeName(TestEnv::NewDir()));  // no settings tool can be found
  TORVShellAppletLoader loader(nullptr);
  loader.SetApplet(cplDateTime);
  EXPECT_FALSE(loader.Execute(nullptr));
  qputenv("PATH", path);
  // The message about it does not wait for the user; it goes with the test.
  QWidgetList shown;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->objectName() == QLatin1String("ShellErrorMessage")) shown << w;
  EXPECT_FALSE(shown.isEmpty());
  qDeleteAll(shown);
}

// Settings programs that are installed and never start: what would start is kept.
class TSettingsPrograms {
 public:
  explicit TSettingsPrograms(QStringList installed) : Installed(std::move(installed)) {
    SetSettingsStarterForTesting({[this](const QString& program) { return Installed.contains(program); },
                                  [this](const QStringList& argv, QString*) {
                                    Started.push_back(argv);
                                    return true;
                                  }});
    SavedDesktop = qgetenv("XDG_CURRENT_DESKTOP");
  }
  ~TSettingsPrograms() {
    SetSettingsStarterForTesting({});
    qputenv("XDG_CURRENT_DESKTOP", SavedDesktop);
  }
  QStringList Installed;
  std::vector<QStringList> Started;
  QByteArray SavedDesktop;
};

const QString kGnomeSettings = QStringLiteral("gnome-control-center");
const QString kKdeSettings = QStringLiteral("systemsettings");

// Each applet's page for each desktop. An empty page starts the settings program with no argument.
// A null page means the desktop has none: `Execute` fails, nothing starts, and one message names
// the applet.
TEST_F(DialogTest, EachAppletOpensItsPageOfTheDesktopsSettings) {
  // nullptr: that desktop's settings have no such page.
  struct Case {
    TORVShellCPL Applet;
    const char* Gnome;
    const char* Kde;
  } cases[] = {
      {cplControlPanel, "", ""},
      {cplAppWizSystemComponents, nullptr, nullptr},
      {cplAppWizAddNewSoftware, nullptr, nullptr},
      {cplAppWizAddRemove, "applications", nullptr},
      {cplDateTime, "datetime", "kcm_clock"},
      {cplDisplayBackground, "background", "kcm_wallpaper"},
      {cplDisplayScreenSaver, "privacy", "kcm_screenlocker"},
      {cplDisplayAppearance, "background", "kcm_lookandfeel"},
      {cplDisplaySettings, "display", "kcm_kscreen"},
      {cplAccess, "universal-access", "kcm_access"},
      {cplMouse, "mouse", "kcm_mouse"},
      {cplKeyboard, "keyboard", "kcm_keyboard"},
      {cplInternetGeneral, nullptr, nullptr},
      {cplInternetSecurity, nullptr, nullptr},
      {cplInternetContent, nullptr, nullptr},
      {cplInternetConnection, "network", "kcm_proxy"},
      {cplInternetExtented, nullptr, nullptr},
      {cplMMSounds, "sound", "kcm_pulseaudio"},
      {cplMMHardware, "sound", "kcm_pulseaudio"},
      {cplModem, "network", "kcm_networkmanagement"},
      {cplIntlGeneral, "region", "kcm_regionandlang"},
      {cplIntlNumbers, "region", "kcm_regionandlang"},
      {cplIntlCurrency, "region", "kcm_regionandlang"},
      {cplIntlTime, "region", "kcm_regionandlang"},
      {cplIntlDate, "region", "kcm_regionandlang"},
      {cplIntlInput, "keyboard", "kcm_keyboard"},
      {cplJoystick, nullptr, "kcm_gamecontroller"},
      {cplNetwork, "network", "kcm_networkmanagement"},
      {cplSystem, "info-overview", "kcm_about-distro"},
  };
  // The table covers every applet except the custom one, hence the count minus one.
  ASSERT_EQ(std::size(cases), size_t(ORVShellCPLCount - 1));  // every applet but the custom one
  TSettingsPrograms programs({kGnomeSettings, kKdeSettings});
  for (const char* desktop : {"GNOME", "ubuntu:GNOME", "KDE"}) {
    qputenv("XDG_CURRENT_DESKTOP", desktop);
    // Only exactly "KDE" picks the KDE column, so "ubuntu:GNOME" is expected to get the GNOME
    // pages.
    const bool kde = QByteArray(desktop) == "KDE";
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(desktop) + " " + EnumInfo<TORVShellCPL>().NameOf(c.Applet).toStdString());
      programs.Started.clear();
      TORVShellAppletLoader loader(nullptr);
      loader.SetApplet(c.Applet);
      const char* page = kde ? c.Kde : c.Gnome;
      EXPECT_EQ(loader.Execute(nullptr), page != nullptr);
      const QStringList messages = TakeErrorMessages();
      if (page) {
        QStringList argv{kde ? kKdeSettings : kGnomeSettings};
        // A non-empty page is added as the program's one argument.
        if (*page) argv << QString::fromLatin1(page);
        EXPECT_EQ(programs.Started, std::vector<QStringList>{argv});
        EXPECT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char('|')).toStdString();
      } else {
        EXPECT_TRUE(programs.Started.empty());
        EXPECT_EQ(messages.size(), 1);
        EXPECT_TRUE(messages.value(0).contains(QStringLiteral("have no page for \"%1\"").arg(ORVShellAppletText(c.Applet))))
            << messages.join(QLatin1Char('|')).toStdString();
      }
    }
  }
}

// When the desktop's own tool is missing, the other installed tool is used with its own page. With
// no desktop set and both installed, GNOME's tool is used. Custom text is matched after trimming
// and regardless of case, so " Desk.cpl,,3 " gives "display". Text that is not a known applet
// name, whatever punctuation it holds, starts nothing and gives a message.
TEST_F(DialogTest, AppletsOpenWhicheverSettingsAreInstalledAndUnknownOnesFail) {
  struct Case {
    const char* Desktop;
    QStringList Installed;
    TORVShellCPL Applet;
    const char* Custom;
    bool Result;
    QStringList Started;  // empty: nothing
    const char* Message;  // how the message starts, "" for none
  } cases[] = {
      {"KDE", {kGnomeSettings}, cplDateTime, "", true, {kGnomeSettings, QStringLiteral("datetime")}, ""},
      {"GNOME", {kKdeSettings}, cplDateTime, "", true, {kKdeSettings, QStringLiteral("kcm_clock")}, ""},
      {"", {kGnomeSettings, kKdeSettings}, cplNetwork, "", true, {kGnomeSettings, QStringLiteral("network")}, ""},
      {"GNOME", {kGnomeSettings}, cplCustomCPL, " Desk.cpl,,3 ", true, {kGnomeSettings, QStringLiteral("display")}, ""},
      {"GNOME", {kGnomeSettings}, cplCustomCPL, "sound", true, {kGnomeSettings, QStringLiteral("sound")}, ""},
      {"KDE", {kKdeSettings}, cplCustomCPL, "bluetooth.cpl", true, {kKdeSettings, QStringLiteral("kcm_bluetooth")}, ""},
      {"GNOME", {kGnomeSettings}, cplCustomCPL, "nosuch.cpl,,2", false, {},
       "\"nosuch.cpl,,2\" is not a Control Panel applet known here."},
      {"GNOME", {kGnomeSettings}, cplCustomCPL, "timedate.cpl; rm -rf ~", false, {},
       "\"timedate.cpl; rm -rf ~\" is not a Control Panel applet known here."},
      {"GNOME", {}, cplDateTime, "", false, {}, "No settings tool is installed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Desktop) + " " + c.Custom);
    // Each case installs its own set of programs; the destructor of `programs` restores the
    // desktop variable at the end of the case.
    TSettingsPrograms programs(c.Installed);
    qputenv("XDG_CURRENT_DESKTOP", c.Desktop);
    TORVShellAppletLoader loader(nullptr);
    loader.SetApplet(c.Applet);
    loader.SetCustom(QString::fromLatin1(c.Custom));
    EXPECT_EQ(loader.Execute(nullptr), c.Result);
    EXPECT_EQ(programs.Started, c.Started.isEmpty() ? std::vector<QStringList>{} : std::vector<QStringList>{c.Started});
    const QStringList messages = TakeErrorMessages();
    if (*c.Message) {
      EXPECT_EQ(messages.size(), 1);
      EXPECT_TRUE(messages.value(0).startsWith(QString::fromLatin1(c.Message))) << messages.join(QLatin1Char('|')).toStdString();
    } else {
      EXPECT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char('|')).toStdString();
    }
  }
}

// ---------------------------------------------------------------------------------------
// Stored descriptions

TEST_F(DialogTest, ComponentsReadTheirPublishedProperties) {
  const QString dir = TestEnv::NewDir();
  // Reading a stored description sets the reason, the restart option and the owner handle from
  // their written names.
  auto c = ReadComponentFromText(QStringLiteral("object Restart1: TORVShellRestartDialog\n"
                                                "  Reason = 'Updates'\n  RestartOption = roReboot\n"
                                                "  OwnerHandle = pwApplication\nend\n"));
  auto* restart = dynamic_cast<TORVShellRestartDialog*>(c.get());
  ASSERT_NE(restart, nullptr);
  EXPECT_EQ(restart->GetReason(), QStringLiteral("Updates"));
  EXPECT_EQ(restart->GetRestartOption(), roReboot);
  EXPECT_EQ(restart->GetOwnerHandle(), pwApplication);
  TORVShellRunFileDialog run(nullptr);
  run.SetName(QStringLiteral("Run1"));
  // A run component with only default values is written with no properties at all, just the object
  // line and end.
  EXPECT_EQ(WriteComponentToText(&run), QStringLiteral("object Run1: TORVShellRunFileDialog\nend\n"));
}

}  // namespace
