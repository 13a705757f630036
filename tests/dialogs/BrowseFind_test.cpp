// The system browse-for-folder dialog with its callback's messages, and the find window.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDialogButtonBox>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QTreeWidget>

#include "dialogs/ORVShDlg.h"
#include "platform/runtime/Filer.h"
#include "platform/system/Modules.h"
#include "shell/ORVShPIDL.h"
#include "tests/dialogs/DialogSupport.h"
#include "tests/support/TestEnv.h"
#include "views/ORVStartup.h"

using namespace DialogSupport;

namespace {

// Fixture for the browse and find tests. Before each test it builds a fresh folder tree under
// Root, so tests can change that tree without touching one another. `Library` is a `TORVStartup`
// that lives for the whole test.
class BrowseTest : public ::testing::Test {
 protected:
  // `ORVShDlgInitialize` runs before any dialog is built. The tree is Root/alpha, Root/beta,
  // Root/gamma/inner and Root/file.txt. file.txt is the only file, and it is used to show what a
  // folders-only browse refuses.
  void SetUp() override {
    ORVShDlgInitialize();
    Root = TestEnv::NewDir(QStringLiteral("browse"));
    // `mkpath` also creates the missing "gamma" on the way to "inner". That makes gamma a node
    // with a child, and the preset-selection test reaches a node two levels down through it.
    for (const char* sub : {"alpha", "beta", "gamma/inner"}) QDir(Root).mkpath(QString::fromLatin1(sub));
    TestEnv::WriteFile(Root + QStringLiteral("/file.txt"), "x");
  }
  // Joins a relative name onto Root with one slash: P("gamma/inner") gives Root + "/gamma/inner".
  // Expected paths are built this way so they compare equal to what the dialog reports.
  QString P(const char* sub) const { return Root + QLatin1Char('/') + QString::fromLatin1(sub); }

  TORVStartup Library;
  QString Root;
};

// Searches every level of the dialog's "Folders" tree for an item whose text is exactly `text`. It
// returns the first match, or null when nothing matches, so a wrong name shows up as a null
// current item rather than a throw.
QTreeWidgetItem* Node(QDialog* d, const QString& text) {
  auto* tree = Child<QTreeWidget>(d, "Folders");
  const auto found = tree->findItems(text, Qt::MatchExactly | Qt::MatchRecursive);
  return found.isEmpty() ? nullptr : found.first();
}

// The OK button of the first `QDialogButtonBox` found in the dialog. The dialog must contain a
// button box, otherwise this dereferences null.
QPushButton* Ok(QDialog* d) { return d->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok); }

// ---------------------------------------------------------------------------------------
// Root folder

TEST_F(BrowseTest, RootFolderTexts) {
  TORVShellSysBrowseDialog browse(nullptr);
  // With nothing set, the root is the desktop name, and the desktop has no shell folder of its
  // own, so the shell-folder getter returns null.
  EXPECT_EQ(browse.GetRootFolder(), QStringLiteral("sfDesktop"));
  EXPECT_EQ(browse.GetRootShellFolder(), nullptr);  // the desktop, without a list of its own
  browse.SetRootFolder(QStringLiteral("SFDESKTOP"));
  EXPECT_EQ(browse.GetRootFolder(), QStringLiteral("sfDesktop"));  // equal without regard to case
  EXPECT_EQ(browse.GetRootShellFolder(), nullptr);
  // A real folder is kept exactly as given, and its shell folder parses back to the same path.
  browse.SetRootFolder(Root);
  EXPECT_EQ(browse.GetRootFolder(), Root);
  EXPECT_EQ(PidlToParsingName(browse.GetRootShellFolder()), Root);
  // Each bad root throws an `Exception` whose message quotes the path. "x:" is quoted as "x:/", so
  // the text is normalised before it is checked, while an empty string is quoted as empty.
  struct Case {
    QString Text, Message;
  } cases[] = {
      {QString(), QStringLiteral("Error setting path: \"\"")},
      {QStringLiteral("/no/such/folder"), QStringLiteral("Error setting path: \"/no/such/folder\"")},
      {QStringLiteral("x:"), QStringLiteral("Error setting path: \"x:/\"")},
  };
  for (const Case& c : cases) {
    try {
      browse.SetRootFolder(c.Text);
      // Reached only when `SetRootFolder` returned without throwing. It is recorded as a failure,
      // but the loop goes on to check the remaining cases.
      ADD_FAILURE() << "no exception for " << c.Text.toStdString();
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), c.Message);
    }
    // After every rejected value the root is still Root, so a failed set changes nothing.
    EXPECT_EQ(browse.GetRootFolder(), Root);  // left as it was
  }
  // Unlike the desktop, the computer root has its own shell folder, so the getter returns
  // non-null.
  browse.SetRootFolder(QStringLiteral("sfMyComputer"));
  EXPECT_NE(browse.GetRootShellFolder(), nullptr);
}

// Stored descriptions may use the older SystemFolder and CustomFolder properties. Both are mapped
// onto RootFolder when read. SystemFolder = sfCustomFolder on its own gives the desktop, and
// CustomFolder gives its path. Writing the component back must use neither old name.
TEST_F(BrowseTest, LegacyRootNamesAreReadNeverWritten) {
  struct Case {
    QString Class, Property, Root;
  } cases[] = {
      {QStringLiteral("TORVShellSysBrowseDialog"), QStringLiteral("SystemFolder = sfMyComputer"), QStringLiteral("sfMyComputer")},
      {QStringLiteral("TORVShellFindDialog"), QStringLiteral("SystemFolder = sfCustomFolder"), QStringLiteral("sfDesktop")},
      {QStringLiteral("TORVShellFindDialog"), QStringLiteral("CustomFolder = '%1'").arg(Root), Root},
  };
  for (const Case& c : cases) {
    // A minimal stored description, "object D1: <class>" + newline, then "  <property>", then
    // "end", is enough for `ReadComponentFromText` to build the component.
    auto component =
        ReadComponentFromText(QStringLiteral("object D1: %1\n  %2\nend\n").arg(c.Class, c.Property));
    ASSERT_TRUE(component) << c.Property.toStdString();
    const QString root = GetPropText(component.get(), QStringLiteral("RootFolder"));
    EXPECT_EQ(root, c.Root) << c.Property.toStdString();
    const QString written = WriteComponentToText(component.get());
    EXPECT_FALSE(written.contains(QStringLiteral("SystemFolder")) || written.contains(QStringLiteral("CustomFolder")));
  }
}

// ---------------------------------------------------------------------------------------
// The browse dialog

TEST_F(BrowseTest, DefaultOptionsShowThePathAndWaitForASelection) {
  TORVShellSysBrowseDialog browse(nullptr);
  browse.SetRootFolder(Root);
  browse.SetInstructionText(QStringLiteral("Choose a folder"));
  bool okAtStart = true, okAfter = false;
  QString title, status, instruction;
  // The answerer runs inside the dialog's own modal loop. The short waits let the tree fill and
  // the selection reach the status label before anything is read.
  TAnswerer user([&](QDialog* d) {
    QTest::qWait(20);
    title = d->windowTitle();
    instruction = LabelText(d, "Instruction");
    // OK starts disabled because no node is selected yet. Selecting beta enables it and puts
    // beta's full path in the status label.
    okAtStart = Ok(d)->isEnabled();
    Child<QTreeWidget>(d, "Folders")->setCurrentItem(Node(d, QStringLiteral("beta")));
    QTest::qWait(20);
    status = LabelText(d, "Status");
    okAfter = Ok(d)->isEnabled();
    // `Shoot` saves a picture only when ORV_DIALOG_SHOTS is set. Taken before the click, the
    // picture shows beta selected.
    TAnswerer::Shoot(d);
    Ok(d)->click();
  });
  EXPECT_TRUE(browse.Execute(nullptr));
  EXPECT_EQ(title, QStringLiteral("Browse for Folder"));
  EXPECT_EQ(instruction, QStringLiteral("Choose a folder"));
  EXPECT_FALSE(okAtStart);
  EXPECT_TRUE(okAfter);
  EXPECT_EQ(status, P("beta"));
  EXPECT_EQ(browse.GetSelectedPath(), P("beta"));
  // Once `Execute` has returned, the dialog handle is null again. It is only non-null while the
  // dialog is open.
  EXPECT_EQ(browse.GetDialogHandle(), nullptr);
}

// A preset selection two levels down becomes the tree's current item, "inner". The status label
// shows the preset's full path before the user does anything.
TEST_F(BrowseTest, APresetSelectionShowsItsPath) {
  TORVShellSysBrowseDialog browse(nullptr);
  browse.SetRootFolder(Root);
  browse.SetSelectedPath(P("gamma/inner"));
  QString status, selected;
  TAnswerer user([&](QDialog* d) {
    QTest::qWait(30);
    status = LabelText(d, "Status");
    selected = Child<QTreeWidget>(d, "Folders")->currentItem()->text(0);
    Ok(d)->click();
  });
  EXPECT_TRUE(browse.Execute(nullptr));
  EXPECT_EQ(selected, QStringLiteral("inner"));
  EXPECT_EQ(status, P("gamma/inner"));
  EXPECT_EQ(browse.GetSelectedPath(), P("gamma/inner"));
}

// Checks the order of the callbacks. init comes first, with a real window handle, then a change
// for the preset alpha. Selecting gamma calls the change handler, which rewrites the path to beta,
// and that produces a further change for beta. Cancel still leaves the last item's name,
// description and icon readable.
TEST_F(BrowseTest, CallbackMessagesInOrder) {
  TORVShellSysBrowseDialog browse(nullptr);
  browse.SetRootFolder(Root);
  browse.SetCaption(QStringLiteral("Pick one"));
  browse.SetSelectedPath(P("alpha"));
  std::vector<QString> events;
  HWND initHandle = nullptr;
  browse.SetOnInitialize([&](TObject*, HWND wnd) {
    initHandle = wnd;
    events.push_back(QStringLiteral("init"));
  });
  // `path`, `status` and `state` are passed by reference. Whatever the handler leaves in them goes
  // back to the dialog: the new selection, the status text and whether OK is enabled.
  browse.SetOnChange([&](TObject*, QString& path, QString& status, TORVShellBrowseOKState& state) {
    events.push_back(QStringLiteral("change ") + QDir(Root).relativeFilePath(path));
    status = QStringLiteral("Looking at ") + QDir(Root).relativeFilePath(path);
    // The handler moves the selection from gamma to beta and refuses beta.
    if (path == P("gamma")) path = P("beta");
    // This check runs after the rewrite. It therefore disables OK both for the rewritten gamma
    // call and for the later beta call.
    if (path == P("beta")) state = osDisableOK;
  });
  QString titleSeen, statusSeen, description;
  bool okOnBeta = true;
  TAnswerer user([&](QDialog* d) {
    QTest::qWait(20);
    titleSeen = d->windowTitle();
    Child<QTreeWidget>(d, "Folders")->setCurrentItem(Node(d, QStringLiteral("gamma")));
    QTest::qWait(30);
    statusSeen = LabelText(d, "Status");
    okOnBeta = Ok(d)->isEnabled();
    description = browse.GetDescription();
    // Rejecting cancels the dialog, so `Execute` returns false.
    d->reject();
  });
  EXPECT_FALSE(browse.Execute(nullptr));
  // Cancel clears the selected path even though beta was current, while display name, description
  // and small image still describe beta.
  EXPECT_EQ(browse.GetSelectedPath(), QString());
  EXPECT_NE(initHandle, nullptr);
  EXPECT_EQ(titleSeen, QStringLiteral("Pick one"));
  EXPECT_EQ(events, (std::vector<QString>{QStringLiteral("init"), QStringLiteral("change alpha"),
                                          QStringLiteral("change gamma"), QStringLiteral("change beta")}));
  EXPECT_EQ(statusSeen, QStringLiteral("Looking at beta"));
  EXPECT_FALSE(okOnBeta);
  EXPECT_EQ(browse.GetDisplayName(), QStringLiteral("beta"));
  EXPECT_EQ(description, QStringLiteral("Folder"));
  EXPECT_FALSE(browse.GetImageSmall()->Empty());
}

// With editing allowed, typed text that is not a folder goes to the validate handler. Setting
// cancel to true keeps the dialog open; setting it to false lets the dialog close with nothing
// chosen, so `Execute` is false. The new look adds a MakeNewFolder button.
TEST_F(BrowseTest, TypedFoldersAreValidated) {
  TORVShellSysBrowseDialog browse(nullptr);
  browse.SetRootFolder(Root);
  browse.SetOptions(TORVShellBrowseOptions{boAllowEdit, boEnableOk, boNewGUI});
  std::vector<QString> typed;
  browse.SetOnValidate([&](TObject*, const QString& path, bool& cancel) {
    typed.push_back(path);
    // True only on the first call, when `typed` holds one entry. The second refused text therefore
    // closes the dialog.
    cancel = typed.size() == 1;  // the first time the dialog stays open
  });
  bool openAfterFirst = false, newFolderButton = false;
  TAnswerer user([&](QDialog* d) {
    QTest::qWait(20);
    newFolderButton = Child<QPushButton>(d, "MakeNewFolder") != nullptr;
    auto* edit = Child<QLineEdit>(d, "Folder");
    edit->setText(QStringLiteral("no such folder"));
    Ok(d)->click();
    openAfterFirst = d->isVisible();
    // The leading quotation mark reaches the handler unchanged, so typed text is passed on exactly
    // as typed.
    edit->setText(QStringLiteral("\"still not there"));
    Ok(d)->click();
  });
  EXPECT_FALSE(browse.Execute(nullptr));
  EXPECT_TRUE(openAfterFirst);
  EXPECT_TRUE(newFolderButton);
  EXPECT_EQ(typed, (std::vector<QString>{QStringLiteral("no such folder"), QStringLiteral("\"still not there")}));

  // A name typed inside the selected folder is taken as it is.
  TAnswerer typing([&](QDialog* d) {
    QTest::qWait(20);
    Child<QLineEdit>(d, "Folder")->setText(QStringLiteral("gamma/inner"));
    Ok(d)->click();
  });
  EXPECT_TRUE(browse.Execute(nullptr));
  EXPECT_EQ(browse.GetSelectedPath(), P("gamma/inner"));
}

// Typed text meets the rules a clicked node meets: under the root, a folder where only
// folders are shown, of a kind the filter accepts; anything else goes to the validation
// handler, which here lets the dialog close with nothing chosen.
TEST_F(BrowseTest, TypedPathsObeyTheRootAndTheFilter) {
  // A folder outside the root that holds one file. It supplies typed paths that exist but lie
  // beyond the root.
  const QString outside = TestEnv::NewDir(QStringLiteral("outside"));
  TestEnv::WriteFile(outside + QStringLiteral("/hostname"), "host");
  struct Case {
    const char* Name;
    TORVShellBrowseFilter Filter;
    bool ShowFiles;
    QString Typed;
    // A row whose `Chosen` is empty expects three things: `Execute` false, an empty selected path,
    // and exactly one handler call with the typed text.
    QString Chosen;  // empty: refused, and the handler is told
  } cases[] = {
      {"a folder under the root", bfBrowseForDirectories, false, P("gamma/inner"), P("gamma/inner")},
      {"a folder under the root, by its name", bfBrowseForDirectories, false, QStringLiteral("beta"), P("beta")},
      {"a file where folders are asked for", bfBrowseForDirectories, false, P("file.txt"), QString()},
      {"a file by its name where folders are asked for", bfBrowseForDirectories, false, QStringLiteral("file.txt"),
       QString()},
      {"a file outside the root", bfBrowseForDirectories, false, outside + QStringLiteral("/hostname"), QString()},
      {"a folder outside the root", bfBrowseForDirectories, false, outside, QString()},
      {"the root's parent", bfBrowseForDirectories, false, QFileInfo(Root).absolutePath(), QString()},
      {"a system file", bfBrowseForDirectories, false, QStringLiteral("/etc/passwd"), QString()},
      {"a file where anything goes but files are not shown", bfBrowseForAnything, false, P("file.txt"), QString()},
      {"a file where files are shown", bfBrowseForAnything, true, P("file.txt"), P("file.txt")},
      {"a file outside the root where files are shown", bfBrowseForAnything, true, outside + QStringLiteral("/hostname"),
       QString()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TORVShellSysBrowseDialog browse(nullptr);
    browse.SetRootFolder(Root);
    browse.SetFilter(c.Filter);
    // No boNewGUI here. boShowFiles is added only for rows that ask for files to be shown, since a
    // file is accepted only with it and bfBrowseForAnything together.
    TORVShellBrowseOptions options{boAllowEdit, boEnableOk};
    if (c.ShowFiles) options.Include(boShowFiles);
    browse.SetOptions(options);
    std::vector<QString> refused;
    browse.SetOnValidate([&](TObject*, const QString& path, bool& cancel) {
      refused.push_back(path);
      // Cancel stays false, so every refused text closes the dialog at once with nothing chosen.
      cancel = false;
    });
    TAnswerer user([&](QDialog* d) {
      // Lets the dialog finish setting up before the text is typed.
      QCoreApplication::processEvents();
      Child<QLineEdit>(d, "Folder")->setText(c.Typed);
      Ok(d)->click();
      // If OK left the dialog open, rejecting it ends the modal run so this case cannot hang.
      if (d->isVisible()) d->reject();
    });
    EXPECT_EQ(browse.Execute(nullptr), !c.Chosen.isEmpty());
    EXPECT_EQ(browse.GetSelectedPath(), c.Chosen);
    // When text is refused the handler hears it exactly once with the typed text. An accepted text
    // never reaches the handler.
    EXPECT_EQ(refused, c.Chosen.isEmpty() ? std::vector<QString>{c.Typed} : std::vector<QString>{});
  }
}

// ---------------------------------------------------------------------------------------
// Find

TEST_F(BrowseTest, FindKeepsItsMode) {
  // Hiding shell32.dll's entry point 90 makes the old-style `FindFiles` and `FindComputer` fail.
  // Each failed call must leave the mode that was set before it: fmComputer stays after a failed
  // `FindFiles`, and fmFiles after a failed `FindComputer`.
  TORVShellFindDialog find(nullptr);
  find.SetMode(fmComputer);
  SetPlatformOrdinalHidden(QStringLiteral("shell32.dll"), 90, true);
  find.SetOldStyle(true);
  EXPECT_FALSE(find.FindFiles());
  EXPECT_EQ(find.GetMode(), fmComputer);
  find.SetMode(fmFiles);
  EXPECT_FALSE(find.FindComputer());
  EXPECT_EQ(find.GetMode(), fmFiles);
  // Showing the entry point again before the test ends keeps the hidden state from reaching later
  // tests. With nothing set, the root is the desktop.
  SetPlatformOrdinalHidden(QStringLiteral("shell32.dll"), 90, false);
  EXPECT_EQ(PidlToParsingName(find.GetRootShellFolder()), PidlToParsingName(DesktopPidl()));
}

// Searches a real tree. Needle.txt is in gamma/inner and needle-not.dat is in alpha. beta/loop is
// a link back to Root, which the search must not follow or it would never finish.
TEST_F(BrowseTest, FindFindsAFileInARealTree) {
  TestEnv::WriteFile(P("gamma/inner/Needle.txt"), "found me");
  TestEnv::WriteFile(P("alpha/needle-not.dat"), "");
  // A link back to the root is met, never followed: the search ends.
  ASSERT_EQ(symlink(QFile::encodeName(Root).constData(), QFile::encodeName(P("beta/loop")).constData()), 0);
  TORVShellFindDialog find(nullptr);
  find.SetRootFolder(Root);
  // A full path given as the search name is split: "Named" gets the file name, and "LookIn" shows
  // the component's root folder rather than the file's own folder.
  find.SetSearchFileName(P("gamma/inner/Needle.txt"));
  // A null callback only records the dialogs. The find window does not hold up `Execute`, so the
  // test waits for it to appear.
  TAnswerer user(nullptr);
  ASSERT_TRUE(find.Execute(nullptr));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !user.Dialogs.empty(); }));
  // A `QPointer` becomes null if the window is destroyed, so later reads cannot touch a deleted
  // widget unnoticed.
  QPointer<QDialog> d = user.Dialogs.front();
  EXPECT_EQ(Child<QLineEdit>(d, "Named")->text(), QStringLiteral("Needle.txt"));
  EXPECT_EQ(Child<QLineEdit>(d, "LookIn")->text(), Root);
  // The status label contains "found." once the search is over. Waiting for it keeps the result
  // count from being read mid-search.
  ASSERT_TRUE(QTest::qWaitFor([&] { return LabelText(d, "Status").contains(QStringLiteral("found.")); }));
  auto* results = Child<QTreeWidget>(d, "Results");
  // An exact name gives one result: the file name in column 0 and its folder in column 1. The
  // status text is printed if the count is wrong.
  ASSERT_EQ(results->topLevelItemCount(), 1) << LabelText(d, "Status").toStdString();
  EXPECT_EQ(results->topLevelItem(0)->text(0), QStringLiteral("Needle.txt"));
  EXPECT_EQ(results->topLevelItem(0)->text(1), P("gamma/inner"));
  // A pattern finds both, whatever their case.
  Child<QLineEdit>(d, "Named")->setText(QStringLiteral("NEEDLE*"));
  Child<QPushButton>(d, "FindNow")->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return LabelText(d, "Status").contains(QStringLiteral("found.")); }));
  EXPECT_EQ(results->topLevelItemCount(), 2);
  TAnswerer::Shoot(d);
  // Removes the window so it does not outlive the test's temporary folders.
  delete d;
}

// `FindFiles` opens an empty window that looks in the home folder. Stop is enabled while a search
// runs; after it is pressed the status starts with "Search stopped." and Find Now is enabled
// again.
TEST_F(BrowseTest, FindCanBeStoppedAndReportsWhatItCannotRead) {
  TestEnv::WriteFile(P("alpha/x.txt"), "");
  TAnswerer user(nullptr);
  TORVShellFindDialog find(nullptr);
  find.SetRootFolder(Root);
  ASSERT_TRUE(find.FindFiles());  // the automation object's window: empty, at home
  ASSERT_TRUE(QTest::qWaitFor([&] { return !user.Dialogs.empty(); }));
  QPointer<QDialog> d = user.Dialogs.front();
  EXPECT_EQ(Child<QLineEdit>(d, "LookIn")->text(), QDir::homePath());
  Child<QLineEdit>(d, "LookIn")->setText(Root);
  Child<QLineEdit>(d, "Named")->setText(QStringLiteral("x"));
  Child<QPushButton>(d, "FindNow")->click();
  EXPECT_TRUE(Child<QPushButton>(d, "Stop")->isEnabled());
  Child<QPushButton>(d, "Stop")->click();
  EXPECT_TRUE(LabelText(d, "Status").startsWith(QStringLiteral("Search stopped."))) << LabelText(d, "Status").toStdString();
  EXPECT_TRUE(Child<QPushButton>(d, "FindNow")->isEnabled());

  // Bad places to look.
  for (const QString& where : {QStringLiteral("/no/such/folder"), P("file.txt"), QStringLiteral("relative")}) {
    Child<QLineEdit>(d, "LookIn")->setText(where);
    Child<QPushButton>(d, "FindNow")->click();
    EXPECT_TRUE(LabelText(d, "Status").contains(QStringLiteral("is not a folder that can be searched")))
        << where.toStdString();
  }
  // The superuser ignores permission bits, so an unreadable folder cannot be produced for it and
  // this part is skipped.
  if (geteuid() != 0) {  // permissions do not hold back the superuser
    // With mode 0, gamma cannot be listed. A search from Root goes on and counts it as one folder
    // that could not be read; a search starting inside gamma reports permission denied.
    ASSERT_EQ(chmod(QFile::encodeName(P("gamma")).constData(), 0), 0);
    Child<QLineEdit>(d, "LookIn")->setText(Root);
    Child<QPushButton>(d, "FindNow")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return LabelText(d, "Status").contains(QStringLiteral("found.")); }));
    EXPECT_TRUE(LabelText(d, "Status").contains(QStringLiteral("1 folder(s) could not be read")));
    Child<QLineEdit>(d, "LookIn")->setText(P("gamma"));
    Child<QPushButton>(d, "FindNow")->click();
    EXPECT_TRUE(LabelText(d, "Status").contains(QStringLiteral("permission denied")));
    // Gives gamma back its usual mode so the folder can be read again after the test.
    chmod(QFile::encodeName(P("gamma")).constData(), 0755);
  }
  delete d;
}

}  // namespace
