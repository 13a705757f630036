// The controller's commands on real folders: new folders, renaming, deleting, the
// clipboard, opening items and shortcuts, file operations and context menus.
#include <sys/stat.h>
#include <unistd.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include "platform/controls/Menus.h"
#include "platform/shell/ShellClipboard.h"
#include "platform/shell/ShellExecute.h"
#include "shell/ORVShLink.h"
#include "tests/commands/CommandsFixture.h"

namespace {

// Each test gets a fresh directory holding the folder "sub" and "doc.txt" containing "document". C
// is at that directory and the clipboard is empty.
class CommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Root = TestEnv::NewDir(QStringLiteral("cmd"));
    QDir(Root).mkpath(QStringLiteral("sub"));
    TestEnv::WriteFile(P("doc.txt"), "document");
    C.ChDir(Root);
    ShellClipboard::Clear();
  }
  QString P(const QString& rel) { return Root + QLatin1Char('/') + rel; }
  QString P(const char* rel) { return P(QString::fromUtf8(rel)); }
  // The caller owns the item made by CreateShellItem; the unique_ptr deletes it.
  std::unique_ptr<TORVCustomShellItem> Item(const QString& path) {
    return std::unique_ptr<TORVCustomShellItem>(C.CreateShellItem(path));
  }
  QString Root;
  TORVShellController C{nullptr};
};

TEST_F(CommandsTest, NewFolderTakesTheFirstFreeName) {
  struct Case {
    QStringList existing;  // folders, or "file:" + a file name
    QString expected;
  } cases[] = {
      {{}, "NewFolder"},
      {{"NewFolder", "NewFolder (2)"}, "NewFolder (3)"},
      {{"file:NewFolder"}, "NewFolder (2)"},  // a file's name is taken as well
  };
  // Each case gets its own new directory, so names made in one case cannot affect the next.
  for (const Case& c : cases) {
    const QString dir = TestEnv::NewDir(QStringLiteral("newfolder"));
    for (const QString& e : c.existing) {
      // mid(5) drops the five characters of "file:", so "file:NewFolder" becomes a plain file
      // named "NewFolder".
      if (e.startsWith(QLatin1String("file:"))) TestEnv::WriteFile(dir + QLatin1Char('/') + e.mid(5), "x");
      else QDir(dir).mkdir(e);
    }
    C.ChDir(dir);
    const QString made = C.NewFolder();
    EXPECT_EQ(made, dir + QLatin1Char('/') + c.expected);
    EXPECT_TRUE(QFileInfo(made).isDir()) << made.toStdString();
  }
  // Nowhere to put one: no active file-system folder, or a folder that refuses.
  TPidlOwner panel(SystemFolderToPidl(sfControlPanel));
  // The control panel is not a file-system folder, so NewFolder returns an empty string.
  C.ChDir(panel.Get());
  EXPECT_EQ(C.NewFolder(), QString());
  // Skipped for root, since the permission bits below would not stop root from writing.
  if (geteuid() != 0) {
    const QString locked = TestEnv::NewDir(QStringLiteral("locked"));
    // 0555 gives read and execute but no write, so creating a folder inside fails. Write
    // permission is given back afterwards.
    chmod(QFile::encodeName(locked).constData(), 0555);
    C.ChDir(locked);
    EXPECT_EQ(C.NewFolder(), QString());
    chmod(QFile::encodeName(locked).constData(), 0755);
  }
}

TEST_F(CommandsTest, RenameItemRenamesTellsTheViewsAndNeverOverwrites) {
  TLogView view(&C);
  C.RegisterView(&view);
  auto doc = Item(P("doc.txt"));
  EXPECT_TRUE(C.RenameItem(doc.get(), QStringLiteral("renamed.txt")));
  EXPECT_TRUE(QFile::exists(P("renamed.txt")));
  // One successful rename causes exactly one update round on the registered view.
  EXPECT_EQ(view.Log, QStringList({"BeginUpdate", "ActiveFolderChanged", "EndUpdate"}));
  // Onto an existing name: refused, both files as they were.
  TestEnv::WriteFile(P("other.txt"), "other");
  auto renamed = Item(P("renamed.txt"));
  view.Log.clear();
  EXPECT_FALSE(C.RenameItem(renamed.get(), QStringLiteral("other.txt")));
  // A refused rename leaves the view untouched: no update round at all.
  EXPECT_TRUE(view.Log.isEmpty());
  QFile other(P("other.txt"));
  ASSERT_TRUE(other.open(QIODevice::ReadOnly));
  EXPECT_EQ(other.readAll(), "other");
  // 300 characters are cut to 259, still too long for this file system: refused cleanly.
  EXPECT_FALSE(C.RenameItem(renamed.get(), QString(300, QLatin1Char('n'))));
  EXPECT_TRUE(QFile::exists(P("renamed.txt")));
  EXPECT_FALSE(C.RenameItem(nullptr, QStringLiteral("x")));
  // The view is a local object, so it is unregistered before it goes out of scope.
  C.UnRegisterView(&view);
}

TEST_F(CommandsTest, DeleteItemAsksThenMovesToTheTrash) {
  TLogView view(&C);
  C.RegisterView(&view);
  auto doc = Item(P("doc.txt"));
  // Armed before DeleteItem. The confirmation box runs modally, and the timer fires inside its
  // loop.
  AcceptNextMessageBox();
  EXPECT_TRUE(C.DeleteItem(doc.get()));
  EXPECT_FALSE(QFile::exists(P("doc.txt")));
  // The trash is looked for under $XDG_DATA_HOME/Trash/files.
  const QString trash = QFile::decodeName(qgetenv("XDG_DATA_HOME")) + QStringLiteral("/Trash/files");
  EXPECT_TRUE(QDir(trash).entryList(QDir::Files).contains(QStringLiteral("doc.txt")));
  EXPECT_EQ(view.Log, QStringList({"BeginUpdate", "ActiveFolderChanged", "EndUpdate"}));
  EXPECT_FALSE(C.DeleteItem(nullptr));
  C.UnRegisterView(&view);
}

TEST_F(CommandsTest, ClipboardCommandsCopyCutAndPaste) {
  auto doc = Item(P("doc.txt"));
  auto sub = Item(P("sub"));
  ASSERT_TRUE(C.CopyToClipboard(doc.get()));
  // Copy and paste leave the source in place. Cut and paste, below, move it.
  ASSERT_TRUE(C.PasteFromClipboard(sub.get()));
  EXPECT_TRUE(QFile::exists(P("sub/doc.txt")));
  EXPECT_TRUE(QFile::exists(P("doc.txt")));
  TestEnv::WriteFile(P("moving.txt"), "m");
  auto moving = Item(P("moving.txt"));
  ASSERT_TRUE(C.CutToClipboard(moving.get()));
  ASSERT_TRUE(C.PasteFromClipboard(sub.get()));
  EXPECT_TRUE(QFile::exists(P("sub/moving.txt")));
  EXPECT_FALSE(QFile::exists(P("moving.txt")));
  // A file is no place to paste into, and nothing can be copied from nothing.
  EXPECT_FALSE(C.PasteFromClipboard(doc.get()));
  EXPECT_FALSE(C.CopyToClipboard(nullptr));
  // Virtual objects cannot be copied.
  std::unique_ptr<TORVCustomShellItem> desktop(C.CreateShellItem(DesktopPidl()));
  // The desktop item is built from DesktopPidl, not from a path.
  EXPECT_FALSE(C.CopyToClipboard(desktop.get()));
}

TEST_F(CommandsTest, CopyAndMoveFilesKeepEveryFile) {
  TestEnv::WriteFile(P("a b.txt"), "spaces");
  // A name with a space is passed as one path.
  ASSERT_TRUE(C.CopyFiles(P("a b.txt"), P("sub")));
  EXPECT_TRUE(QFile::exists(P("sub/a b.txt")));
  // A prepared list of two paths.
  TestEnv::WriteFile(P("one"), "1");
  TestEnv::WriteFile(P("-two"), "2");
  // The list form ends each path with a NUL character, giving "one\0-two\0". The second name
  // starts with a dash.
  const QString list = P("one") + QChar(0) + P("-two") + QChar(0);
  ASSERT_TRUE(C.MoveFiles(list, P("sub")));
  EXPECT_TRUE(QFile::exists(P("sub/one")));
  EXPECT_TRUE(QFile::exists(P("sub/-two")));
  EXPECT_FALSE(QFile::exists(P("one")));
  // Copying onto an existing file without confirmation flags would ask; with them and
  // rename-on-collision a second name is found and the first file stays.
  TestEnv::WriteFile(P("sub/c.txt"), "old");
  TestEnv::WriteFile(P("c.txt"), "new");
  ASSERT_TRUE(ShellFileOperation(P("c.txt"), P("sub"), opCopy, {ofNoConfirmation, ofRenameOnCollision, ofSilent}));
  QFile old(P("sub/c.txt"));
  ASSERT_TRUE(old.open(QIODevice::ReadOnly));
  EXPECT_EQ(old.readAll(), "old");
  // Two names match "c*" in sub: the old c.txt, untouched, and the copy under its new name.
  EXPECT_EQ(QDir(P("sub")).entryList({QStringLiteral("c*")}, QDir::Files).size(), 2);
  EXPECT_FALSE(ShellFileOperation(QString(), P("sub"), opCopy, {}));
  // A source that does not exist fails even with error UI turned off.
  EXPECT_FALSE(ShellFileOperation(P("missing"), P("sub"), opCopy, {ofNoErrorUI, ofSilent}));
  // A delete takes an empty destination.
  ASSERT_TRUE(ShellFileOperation(P("c.txt"), QString(), opDelete, {ofNoConfirmation, ofSilent}));
  EXPECT_FALSE(QFile::exists(P("c.txt")));
}

TEST_F(CommandsTest, ExecuteDefaultFollowsShortcutsToFoldersAndOpensDocuments) {
  // A shortcut file and a symbolic link to the folder "sub".
  TORVShellLink link(nullptr);
  link.SetPath(P("sub"));
  ASSERT_TRUE(link.Save(P("to sub.lnk")));
  ASSERT_EQ(symlink(QFile::encodeName(P("sub")).constData(), QFile::encodeName(P("sub link")).constData()), 0);
  for (const char* name : {"to sub.lnk", "sub link"}) {
    // The previous pass moved C into sub, so each pass starts again from Root.
    C.ChDir(Root);
    auto shortcut = Item(P(name));
    ASSERT_TRUE(shortcut->GetIsLink()) << name;
    // Opening a link to a folder returns false but makes that folder the active one.
    EXPECT_FALSE(C.ExecuteDefault(shortcut.get())) << name;
    EXPECT_EQ(C.GetActiveFolder()->GetPath(), P("sub")) << name;
  }
  // A document opens in its application; a shortcut to it opens it too.
  const QString apps = QFile::decodeName(qgetenv("XDG_DATA_HOME")) + QStringLiteral("/applications");
  const QString recorder = P("recorder"), log = P("opened.log");
  // A script that writes each argument it gets onto its own line of opened.log. Only %1 is
  // replaced by arg; "$@" and '%s\n' are left for the shell.
  TestEnv::WriteFile(recorder, QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$@\" >> \"%1\"\n").arg(log).toUtf8());
  chmod(QFile::encodeName(recorder).constData(), 0755);
  // A desktop entry for text/plain that runs the script with the file, made the default by the
  // mimeapps.list below.
  TestEnv::WriteFile(apps + QStringLiteral("/cmdtest-text.desktop"),
                     QStringLiteral("[Desktop Entry]\nType=Application\nName=T\nExec=%1 %f\nMimeType=text/plain;\n")
                         .arg(recorder)
                         .toUtf8());
  TestEnv::WriteFile(QFile::decodeName(qgetenv("XDG_CONFIG_HOME")) + QStringLiteral("/mimeapps.list"),
                     "[Default Applications]\ntext/plain=cmdtest-text.desktop;\n");
  auto doc = Item(P("doc.txt"));
  EXPECT_TRUE(C.ExecuteDefault(doc.get()));
  // The launch does not wait for the program. The test waits up to 5000 ms for the log, then 50 ms
  // more for the write to finish.
  EXPECT_TRUE(QTest::qWaitFor([&] { return QFile::exists(log); }, 5000));
  QTest::qWait(50);
  QFile f(log);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(QString::fromUtf8(f.readAll()), P("doc.txt") + QLatin1Char('\n'));
  f.close();
  // Through a shortcut: the document it points at opens.
  QFile::remove(log);
  TORVShellLink toDoc(nullptr);
  toDoc.SetPath(P("doc.txt"));
  ASSERT_TRUE(toDoc.Save(P("to doc.lnk")));
  C.ChDir(Root);
  auto shortcut = Item(P("to doc.lnk"));
  EXPECT_TRUE(C.ExecuteDefault(shortcut.get()));
  EXPECT_TRUE(QTest::qWaitFor([&] { return QFile::exists(log); }, 5000));
  QTest::qWait(50);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(QString::fromUtf8(f.readAll()), P("doc.txt") + QLatin1Char('\n'));
  EXPECT_FALSE(C.ExecuteDefault(nullptr));
  // The default application is removed so it does not remain for later tests.
  QFile::remove(QFile::decodeName(qgetenv("XDG_CONFIG_HOME")) + QStringLiteral("/mimeapps.list"));
}

TEST_F(CommandsTest, OpeningAnUntrustedLauncherAsksFirstWhoeverOpensIt) {
  // A launcher that came with a download: not installed, not executable.
  const QString marker = P("launched");
  TestEnv::WriteFile(P("invoice.pdf.desktop"),
                     QStringLiteral("[Desktop Entry]\nType=Application\nName=Invoice\nExec=/usr/bin/touch %1\n")
                         .arg(marker)
                         .toUtf8());
  QStringList asked;
  TLaunchAnswer answer = laCancel;
  // The hook replaces the question dialog. It records each title and returns answer, which is
  // captured by reference, so changing answer later changes the reply.
  SetLaunchQuestionHook([&](const TLaunchQuestion& q) {
    asked << q.Title;
    return answer;
  });
  auto launcher = Item(P("invoice.pdf.desktop"));
  EXPECT_FALSE(C.ExecuteDefault(launcher.get()));
  ComPtr<IShellFolder> parent = launcher->GetParentShellFolderIntf();
  EXPECT_FALSE(InvokeShellVerb(nullptr, parent.Get(), launcher->GetRelativeID(), QStringLiteral("open")));
  // Both ways of opening ask first, and with laCancel both return false.
  EXPECT_EQ(asked, QStringList({"Untrusted application launcher", "Untrusted application launcher"}));
  // Gives a launch 200 ms to show up, and the marker must still be absent.
  QTest::qWait(200);
  EXPECT_FALSE(QFile::exists(marker));
  // Launched when the user says so.
  answer = laRun;
  EXPECT_TRUE(C.ExecuteDefault(launcher.get()));
  EXPECT_TRUE(QTest::qWaitFor([&] { return QFile::exists(marker); }, 5000));
  SetLaunchQuestionHook(nullptr);
}

TEST_F(CommandsTest, ContextMenusReturnTheChoiceAndRunIt) {
  auto doc = Item(P("doc.txt"));
  ComPtr<IShellFolder> parent = doc->GetParentShellFolderIntf();
  bool activeWhileOpen = false;
  // Stands in for showing the menu. It records whether ActiveContextMenu2 is set while the menu is
  // up, and picks 1 + kCmdCopy.
  SetMenuChooser([&](HMENU) {
    activeWhileOpen = static_cast<bool>(ActiveContextMenu2());
    return 1u + kCmdCopy;
  });
  // With false as the third argument, the chosen copy command also runs, putting doc.txt on the
  // clipboard as a copy.
  EXPECT_EQ(ShellContextMenu(parent.Get(), doc->GetRelativeID(), false, CMF_EXPLORE, nullptr, 0, 0), 18);
  EXPECT_TRUE(activeWhileOpen);
  EXPECT_FALSE(ActiveContextMenu2());
  QList<QByteArray> files;
  // cut starts true, so the check below proves GetFiles set it to false.
  bool cut = true;
  ASSERT_TRUE(ShellClipboard::GetFiles(files, cut));
  EXPECT_EQ(files, QList<QByteArray>{QFile::encodeName(P("doc.txt"))});
  EXPECT_FALSE(cut);
  // Only returned: nothing runs.
  ShellClipboard::Clear();
  // With true as the third argument, the choice is only returned and the clipboard stays empty.
  EXPECT_EQ(ShellContextMenu(parent.Get(), doc->GetRelativeID(), true, CMF_EXPLORE, nullptr, 0, 0), 18);
  EXPECT_FALSE(ShellClipboard::HasFiles());
  // Nothing chosen, no list, no folder.
  SetMenuChooser([](HMENU) { return 0u; });
  // No choice gives -1, no relative list gives 0, and no folder gives -1.
  EXPECT_EQ(ShellContextMenu(parent.Get(), doc->GetRelativeID(), false, CMF_EXPLORE, nullptr, 0, 0), -1);
  EXPECT_EQ(ShellContextMenu(parent.Get(), nullptr, false, CMF_EXPLORE, nullptr, 0, 0), 0);
  EXPECT_EQ(ShellContextMenus(nullptr, {doc->GetRelativeID()}, false, CMF_EXPLORE, nullptr, 0, 0), -1);
  SetMenuChooser(nullptr);
  // Verbs by name.
  EXPECT_TRUE(InvokeShellVerb(nullptr, parent.Get(), doc->GetRelativeID(), QStringLiteral("copy")));
  EXPECT_FALSE(InvokeShellVerb(nullptr, parent.Get(), doc->GetRelativeID(), QStringLiteral("no-such-verb")));
  EXPECT_FALSE(InvokeShellVerb(nullptr, parent.Get(), nullptr, QStringLiteral("copy")));
  EXPECT_FALSE(InvokeShellVerbs(nullptr, nullptr, {doc->GetRelativeID()}, QStringLiteral("copy")));
}

// True when the first list equals the second or is one of its ancestors. The desktop counts as an
// ancestor of "/usr/share"; a null first list gives false.
TEST(IsPidlOrAncestor, AncestorsAndStrangers) {
  TPidlOwner a(PathToPidl(QStringLiteral("/usr")));
  TPidlOwner ab(PathToPidl(QStringLiteral("/usr/share")));
  TPidlOwner other(PathToPidl(QStringLiteral("/etc")));
  EXPECT_TRUE(IsPidlOrAncestor(a.Get(), ab.Get()));
  EXPECT_TRUE(IsPidlOrAncestor(ab.Get(), ab.Get()));
  EXPECT_TRUE(IsPidlOrAncestor(DesktopPidl(), ab.Get()));
  EXPECT_FALSE(IsPidlOrAncestor(ab.Get(), a.Get()));
  EXPECT_FALSE(IsPidlOrAncestor(other.Get(), ab.Get()));
  EXPECT_FALSE(IsPidlOrAncestor(nullptr, ab.Get()));
}

}  // namespace
