// The demonstration program's main window, read from its stored description as the
// program reads it: the explorer tab, the path box with GO and UP, the three views in
// step, the events log and the shortcut of the link tab, over real temporary folders.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>

#include "demo/ORVShellMultiDemo0.h"
#include "demo/ORVShellMultiDemo1.h"
#include "dialogs/ORVShBrwDlg.h"
#include "tests/dialogs/DialogSupport.h"
#include "platform/runtime/Filer.h"
#include "shell/ORVShFolder.h"
#include "shell/ORVShLink.h"
#include "tests/support/TestEnv.h"
#include "views/ORVShCombo.h"
#include "views/ORVShList.h"
#include "views/ORVShTree.h"
#include "views/ORVStartup.h"

namespace {

// Fixture that builds the demo's two forms fresh for each test and reads the three views. InStep
// polls until the folder component, the tree selection, the combo box selection and the list rows
// all agree on one path.
class DemoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterDemoClasses();
    // Keeps the log suspended until the log button is pressed. It then assigns the globals the
    // demo code reads, both owned by the application, and Form is a shorthand for the main one.
    LogSuspended = true;
    frmORVShellMultiDemo = new TfrmORVShellMultiDemo(Application());
    EventsLogForm = new TEventsLogForm(Application());
    Form = frmORVShellMultiDemo;
  }
  void TearDown() override {
    // Deletes and clears both globals, the log form first, so no form from one test survives into
    // the next and the log starts suspended again.
    LogSuspended = true;
    delete EventsLogForm;
    EventsLogForm = nullptr;
    delete frmORVShellMultiDemo;
    frmORVShellMultiDemo = nullptr;
  }
  QString Active() const { return Form->ShellFolder()->GetActiveFolder()->GetPath(); }
  // Waits until the three views show the folder at Path.
  bool InStep(const QString& Path) {
    // Returns false if the views have not agreed within 5000 ms. A tree or combo with no selection
    // yet counts as not in step.
    return QTest::qWaitFor(
        [&] {
          TORVCustomShellItem* tree = Form->Tree()->GetSelectedItem();
          const int ci = Form->ComboBox()->GetItemIndex();
          TORVCustomShellItem* combo = ci >= 0 ? Form->ComboBox()->ShellItemAt(ci) : nullptr;
          return Active() == Path && tree && tree->GetPath() == Path && combo && combo->GetPath() == Path &&
                 ListShows(Path);
        },
        5000);
  }
  // Whether the list's rows are the folder's children: as many as it holds, each inside it.
  bool ListShows(const QString& Path) const {
    TORVShellList* list = Form->List();
    // Reads or refreshes still pending mean the rows may be out of date, so the list counts as not
    // ready.
    if (list->GetReadPending() || list->RefreshPending()) return false;
    // Counts entries the way QDir lists them, without . and .., and each row's parent folder must
    // be Path. Rows left over from the previous folder therefore fail the check.
    const qsizetype children = QDir(Path).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size();
    if (list->GetItemsCount() != children) return false;
    for (int32_t i = 0; i < list->GetItemsCount(); ++i) {
      TORVCustomShellItem* item = list->RowShellItem(i);
      if (!item || QFileInfo(item->GetPath()).absolutePath() != Path) return false;
    }
    return true;
  }
  // Constructed before SetUp runs and kept for the whole of each test.
  TORVStartup Library;
  TfrmORVShellMultiDemo* Form = nullptr;
};

TEST_F(DemoTest, StartsOnTheExplorerTabWithGoDisabledAndTheLogHiddenAndEmpty) {
  Form->ShowForm();
  EXPECT_EQ(Form->PageControl()->GetActivePageIndex(), 0);
  EXPECT_FALSE(Form->GoButton()->GetEnabled());
  EXPECT_FALSE(EventsLogForm->GetWidget()->isVisible());
  EXPECT_EQ(EventsLogForm->GetLogListView()->GetRowCount(), 0);
  EXPECT_EQ(Form->GetWidget()->windowTitle(), QStringLiteral("ORV Shell Demo Form"));
  // The views are bound to the window's folder component, which starts at the root.
  EXPECT_EQ(Form->List()->GetFolder(), Form->ShellFolder());
  EXPECT_EQ(Form->Tree()->GetFolder(), Form->ShellFolder());
  EXPECT_EQ(Form->ComboBox()->GetFolder(), Form->ShellFolder());
  EXPECT_EQ(Active(), QStringLiteral("/"));
}

TEST_F(DemoTest, GoFollowsThePathBoxAndUpGoesToTheParent) {
  const QString dir = TestEnv::NewDir(QStringLiteral("go"));
  QDir().mkpath(dir + QStringLiteral("/inner"));
  TestEnv::WriteFile(dir + QStringLiteral("/file.txt"), "x");
  Form->ShowForm();
  struct TCase {
    QString Text;
    bool Enabled;
  } cases[] = {{QStringLiteral("  ") + dir + QStringLiteral("/inner  "), true},
               {dir + QStringLiteral("/file.txt"), false},
               {dir + QStringLiteral("/missing"), false},
               {QStringLiteral("   "), false},
               {QString(), false},
               {dir, true}};
  for (const TCase& c : cases) {
    Form->PathEdit()->SetText(c.Text);
    EXPECT_EQ(Form->GoButton()->GetEnabled(), c.Enabled) << c.Text.toStdString();
  }
  Form->PathEdit()->SetText(QStringLiteral("  ") + dir + QStringLiteral("/inner "));
  // The padded text is trimmed before navigating, and UP goes back to the parent.
  Form->GoButton()->PerformClick();
  EXPECT_TRUE(InStep(dir + QStringLiteral("/inner"))) << Active().toStdString();
  Form->UpButton()->PerformClick();
  EXPECT_TRUE(InStep(dir)) << Active().toStdString();
}

TEST_F(DemoTest, TheViewsStayInStepWhicheverChangesTheFolder) {
  const QString dir = TestEnv::NewDir(QStringLiteral("step"));
  QDir().mkpath(dir + QStringLiteral("/a/b"));
  Form->ShowForm();
  // Each change below comes from a different source, and InStep checks that the other views
  // followed.
  Form->ShellFolder()->ChDir(dir + QStringLiteral("/a/b"));
  EXPECT_TRUE(InStep(dir + QStringLiteral("/a/b")));
  // From the combo box: a typed path.
  Form->ComboBox()->ChangeToTypedPath(dir + QStringLiteral("/a"));
  EXPECT_TRUE(InStep(dir + QStringLiteral("/a")));
  // From the list: opening the folder row.
  ASSERT_TRUE(QTest::qWaitFor([&] { return Form->List()->GetItemsCount() == 1; }, 5000));
  Form->List()->SetRowSelected(0, true);
  Form->List()->Open();
  EXPECT_TRUE(InStep(dir + QStringLiteral("/a/b")));
}

TEST_F(DemoTest, TheLogRecordsOnlyAfterShowEventsLogAndKeepsFiftyOneRows) {
  Form->ShowForm();
  // While the log is suspended, entries are dropped.
  Form->AddLog(QStringLiteral("OnChange"), QString(), QString());
  EXPECT_EQ(EventsLogForm->GetLogListView()->GetRowCount(), 0);
  Form->LogButton()->PerformClick();
  EXPECT_TRUE(EventsLogForm->GetWidget()->isVisible());
  EXPECT_FALSE(LogSuspended);
  // Sixty entries, E0 to E59, go into a log that keeps 51 rows, so the oldest nine are dropped:
  // the first row is E9 and the last E59. The middle argument lands in sub-item 1.
  for (int i = 0; i < 60; ++i) Form->AddLog(QString(), QStringLiteral("E%1").arg(i), QString());
  TListView* log = EventsLogForm->GetLogListView();
  ASSERT_EQ(log->GetRowCount(), 51);
  EXPECT_EQ(log->GetRow(0).GetSubItems().value(1), QStringLiteral("E9"));
  EXPECT_EQ(log->GetRow(50).GetSubItems().value(1), QStringLiteral("E59"));
  // A view's event lands in its own column.
  log->Clear();
  const QString dir = TestEnv::NewDir(QStringLiteral("log"));
  Form->ShellFolder()->ChDir(dir);
  ASSERT_TRUE(InStep(dir));
  // Looks for an event name that arrived in sub-item 1 with the other two empty, the column this
  // test takes as the tree's.
  bool treeColumn = false;
  for (int r = 0; r < log->GetRowCount(); ++r) {
    const QStringList sub = log->GetRow(r).GetSubItems();
    if (sub.value(1).startsWith(QStringLiteral("On")) && sub.value(0).isEmpty() && sub.value(2).isEmpty())
      treeColumn = true;
  }
  EXPECT_TRUE(treeColumn);
  // Closing the main window suspends the log.
  bool canClose = true;
  // Called directly rather than through Close, so the window need not close. It must allow closing
  // and suspend the log again.
  Form->FormCloseQuery(Form, canClose);
  EXPECT_TRUE(canClose);
  EXPECT_TRUE(LogSuspended);
}

TEST_F(DemoTest, TheLinkTabWritesTheShortcutToTheDesktop) {
  Form->ShowForm();
  // Index 2 is the link tab, whose label shows the program's own path as the target.
  Form->PageControl()->SetActivePageIndex(2);
  EXPECT_EQ(Form->PathLabel()->GetCaption(), Application()->GetExeName());
  Form->linkbtnClick(nullptr);
  const QString desktop = QDir::homePath() + QStringLiteral("/Desktop/ORV Demo.lnk");
  ASSERT_TRUE(QFile::exists(desktop)) << desktop.toStdString();
  TORVShellLink link(nullptr);
  // Reads the written file back through the shell-link class: description, target, and the hot key
  // value the shortcut test pairs with Ctrl+Alt+S.
  ASSERT_TRUE(link.Load(desktop, STGM_READ));
  EXPECT_EQ(link.GetDescription(), QStringLiteral("ORV Shell Link Description"));
  EXPECT_EQ(link.GetPath(), Application()->GetExeName());
  EXPECT_EQ(link.GetHotKey(), 0xC053);
  // Another program reads the same: description, target, icon; the hot key where the
  // header keeps it (a 16-bit value at offset 40h: virtual key low, modifiers high).
  const QString lnkinfo = QStandardPaths::findExecutable(QStringLiteral("lnkinfo"));
  // This cross-check is optional; when it is skipped, the checks above have already run.
  if (lnkinfo.isEmpty()) GTEST_SKIP() << "lnkinfo is not installed (Debian package liblnk-utils)";
  QProcess p;
  p.start(lnkinfo, {desktop});
  ASSERT_TRUE(p.waitForFinished(30000));
  EXPECT_EQ(p.exitCode(), 0);
  const QString out = QString::fromUtf8(p.readAllStandardOutput());
  // Either the full labelled line or the value after a colon counts.
  EXPECT_TRUE(out.contains(QStringLiteral("Description\t\t\t: ORV Shell Link Description")) ||
              out.contains(QStringLiteral(": ORV Shell Link Description")))
      << out.toStdString();
  EXPECT_TRUE(out.contains(QStringLiteral(": ") + Application()->GetExeName())) << out.toStdString();
  EXPECT_TRUE(out.contains(QStringLiteral("Icon location"))) << out.toStdString();
  QFile f(desktop);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QByteArray bytes = f.readAll();
  // The file must be long enough to hold both hot key bytes, at 0x40 and 0x41.
  ASSERT_GT(bytes.size(), 0x42);
  EXPECT_EQ(uint8_t(bytes[0x40]), 0x53);  // S
  EXPECT_EQ(uint8_t(bytes[0x41]), 0x06);  // Ctrl+Alt
}

// ---- the dialogs tab ----------------------------------------------------------------------

class DemoDialogs : public DemoTest {
 protected:
  void SetUp() override {
    DemoTest::SetUp();
    // Routes every message dialog through a hook that records its text and type and answers with
    // Answer, so no box waits for a user.
    SetMessageDlgHook([this](const QString& text, TMsgDlgType type, TMsgDlgButtons) {
      Messages << text;
      Types.push_back(type);
      return Answer;
    });
  }
  void TearDown() override {
    // Removed before the base class tears down, so later tests get real message dialogs.
    SetMessageDlgHook(nullptr);
    DemoTest::TearDown();
  }
  template <class T>
  T* Part(const char* name) {
    // Unlike Get in the controls tests, a missing part just gives null without recording a
    // failure.
    return dynamic_cast<T*>(Form->FindComponent(QLatin1String(name)));
  }
  QStringList Messages;
  std::vector<TMsgDlgType> Types;
  int32_t Answer = mrCancel;
};

TEST_F(DemoDialogs, FormatAsksFirstAndCancelOpensNothing) {
  int shown = 0;
  // Any dialog that does appear is rejected and counted. The count must stay 0 because the Cancel
  // answer to the warning stops before the format dialog.
  DialogSupport::TAnswerer answerer([&](QDialog* d) {
    ++shown;
    d->reject();
  });
  Answer = mrCancel;
  Part<TBitBtn>("BitBtn8")->PerformClick();
  EXPECT_EQ(Messages, QStringList{QStringLiteral("ALL Data from floppy drive A: will be destroyed")});
  ASSERT_EQ(Types.size(), 1u);
  EXPECT_EQ(Types[0], mtWarning);
  EXPECT_EQ(shown, 0);
}

TEST_F(DemoDialogs, EachDialogButtonOpensItsDialog) {
  for (const char* button : {"BitBtn1", "BitBtn4", "BitBtn5", "BitBtn7", "BitBtn12"}) {
    int shown = 0;
    DialogSupport::TAnswerer answerer([&](QDialog* d) {
      ++shown;
      // The reject is queued with the dialog as context, so it runs once the dialog's own loop is
      // going and is dropped if the dialog is gone.
      QTimer::singleShot(0, d, [d] { d->reject(); });
    });
    Part<TBitBtn>(button)->PerformClick();
    EXPECT_GE(shown, 1) << button;
  }
  // Find opens its window beside the program's and returns at once.
  Part<TBitBtn>("BitBtn6")->PerformClick();
  // The Find window is not modal, so it is looked up among the visible top-level widgets by its
  // object name.
  QWidget* find = nullptr;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->objectName() == QLatin1String("ShellFindDialog") && w->isVisible()) find = w;
  ASSERT_NE(find, nullptr);
  find->close();
  // Cancelled dialogs show no message.
  EXPECT_TRUE(Messages.isEmpty()) << Messages.join(QLatin1Char('|')).toStdString();
  // Object Properties shows what the explorer tab shows: the list's selected row, else the
  // folder itself.
  const QString shown = TestEnv::NewDir(QStringLiteral("properties"));
  TestEnv::WriteFile(shown + QStringLiteral("/notes.txt"), "notes");
  Form->ShowForm();
  Form->ShellFolder()->ChDir(shown);
  ASSERT_TRUE(InStep(shown));
  // First with nothing selected, then with the single file row selected; the title and the
  // Location label follow what the explorer tab has.
  for (const bool selected : {false, true}) {
    SCOPED_TRACE(selected ? "a row selected" : "nothing selected");
    if (selected) Form->List()->SetRowSelected(0, true);
    Part<TBitBtn>("BitBtn9")->PerformClick();
    // QPointer turns null when the window is deleted, which the wait below relies on to show that
    // closing destroys it.
    QPointer<QWidget> window;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->objectName() == QLatin1String("ShellPropertiesDialog") && w->isVisible()) window = w;
    ASSERT_FALSE(window.isNull());
    EXPECT_EQ(window->windowTitle(), (selected ? QStringLiteral("notes.txt") : QFileInfo(shown).fileName()) +
                                         QStringLiteral(" Properties"));
    EXPECT_EQ(DialogSupport::LabelText(window, "Location"), selected ? shown : QFileInfo(shown).absolutePath());
    window->close();
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.isNull(); }));
  }
  // Control Panel starts the installed settings tool; without one it says so.
  const QByteArray path = qgetenv("PATH");
  // An empty directory as PATH hides any installed settings tool, and the original PATH is
  // restored right after the click.
  qputenv("PATH", QFile::encodeName(TestEnv::NewDir(QStringLiteral("nobin"))));
  Part<TBitBtn>("BitBtn3")->PerformClick();
  qputenv("PATH", path);
  QString said;
  // The error box is found by object name among the top-level widgets and closed.
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* box = qobject_cast<QMessageBox*>(w); box && box->objectName() == QLatin1String("ShellErrorMessage")) {
      said = box->text();
      box->close();
    }
  EXPECT_TRUE(said.startsWith(QLatin1String("No settings tool is installed"))) << said.toStdString();
}

TEST_F(DemoDialogs, TheBrowserShowsThePathChosenAndNothingOnCancel) {
  auto* browse = Part<TORVShellBrowseDialog>("ORVShellBrowseDialog1");
  ASSERT_NE(browse, nullptr);
  EXPECT_TRUE(browse->GetOptions().Contains(doStatusBar));
  const QString dir = TestEnv::NewDir(QStringLiteral("chosen"));
  browse->SetRootFolder(dir);
  int32_t result = mrCancel;
  // Each time the browser is initialised, a timer queued on its window ends it with the current
  // result. The first click therefore cancels and the second accepts.
  browse->SetOnInitialize([&](TObject*, TORVShellfrmBrowseDialog* form) {
    QTimer::singleShot(0, form->GetWidget(), [&, form] { form->SetModalResult(result); });
  });
  Part<TBitBtn>("BitBtn2")->PerformClick();
  EXPECT_TRUE(Messages.isEmpty());
  result = mrOk;
  Part<TBitBtn>("BitBtn2")->PerformClick();
  // On OK the demo reports the chosen folder, here the root folder it was given, in a message.
  EXPECT_EQ(Messages, QStringList{dir});
}

TEST_F(DemoDialogs, AShortcutThatCannotBeWrittenIsSaid) {
  Form->ShowForm();
  Form->PageControl()->SetActivePageIndex(2);
  // Something that is no shortcut stands where it would go: it stays as it is.
  const QString desktop = QDir::homePath() + QStringLiteral("/Desktop");
  QFile::remove(desktop + QStringLiteral("/ORV Demo.lnk"));
  // A directory with content inside occupies the shortcut's file name, so writing must fail.
  ASSERT_TRUE(QDir().mkpath(desktop + QStringLiteral("/ORV Demo.lnk/inside")));
  Form->linkbtnClick(nullptr);
  ASSERT_EQ(Messages.size(), 1);
  EXPECT_TRUE(Messages[0].contains(QLatin1String("could not be written"))) << Messages[0].toStdString();
  EXPECT_EQ(Types[0], mtError);
  EXPECT_TRUE(QDir(desktop + QStringLiteral("/ORV Demo.lnk/inside")).exists());
  // Removed so later tests can write the shortcut again.
  QDir(desktop + QStringLiteral("/ORV Demo.lnk")).removeRecursively();
}

TEST(DemoDescriptions, ADamagedDescriptionNamesTheFileAndTheLine) {
  TORVStartup library;
  RegisterDemoClasses();
  const QString dir = TestEnv::NewDir(QStringLiteral("damaged"));
  QFile original(QStringLiteral(":/resources/ORVShellMultiDemo1.desc"));
  ASSERT_TRUE(original.open(QIODevice::ReadOnly));
  QByteArray text = original.readAll();
  // The built-in description is copied with one enumeration value replaced by a name that does not
  // exist.
  text.replace("ViewStyle = vsReport", "ViewStyle = vsSideways");
  TestEnv::WriteFile(dir + QStringLiteral("/ORVShellMultiDemo1.desc"), text);
  // The error names the copy's full path, which shows the description was read from this added
  // directory.
  AddResourceDirectory(dir);
  try {
    // Constructing the events log form reads ORVShellMultiDemo1.desc, so the constructor itself
    // throws.
    TEventsLogForm form(nullptr);
    ADD_FAILURE() << "the damaged description was read";
  } catch (const EReadError& e) {
    EXPECT_TRUE(e.Message().contains(dir + QStringLiteral("/ORVShellMultiDemo1.desc"))) << e.Message().toStdString();
    EXPECT_TRUE(e.Message().contains(QStringLiteral("line"))) << e.Message().toStdString();
  }
  // Taken out again so later tests read the built-in description.
  RemoveResourceDirectory(dir);
}

}  // namespace
