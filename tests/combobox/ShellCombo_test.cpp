/*
 * Tests the shell combo box against a bound folder component over real directories: which entries
 * it builds for the desktop, the drives and the path down to the active folder; binding and
 * unbinding; the image list that arrives by posted message; the dropped width; loading from stored
 * text; choosing entries and typing paths, with the errors for bad ones; permissions; and renames
 * on disk. Each test drives the ComboTest fixture, reads its entries as "indent:caption" strings,
 * and compares the drive entries with the real mount table read from the proc file system.
 */
#include <sys/wait.h>
#include <unistd.h>

#include <QRegularExpression>
#include <QSet>
#include <QUrl>
#include <functional>

#include "ComboFixture.h"
#include "platform/runtime/Filer.h"
#include "platform/shell/ShellNamespace.h"

namespace {

// The mount points of the real mount table.
QSet<QString> MountPoints() {
  // The result is empty when the file cannot be opened, and then every drive check below fails.
  QSet<QString> points;
  QFile f(QStringLiteral("/proc/self/mountinfo"));
  if (!f.open(QIODevice::ReadOnly)) return points;
  // Each mountinfo line holds the mount ID, the parent ID, major:minor, the root and then the
  // mount point, so field 4 is the mount point.
  for (const QByteArray& line : f.readAll().split('\n')) {
    const QList<QByteArray> fields = line.split(' ');
    // Skips the empty piece after the final newline and any short line.
    if (fields.size() < 5) continue;
    QByteArray point = fields[4];
    // The kernel writes space, tab, newline and backslash as octal escapes; the backslash is
    // undone last, so an escaped backslash followed by digits is not read as the start of another
    // escape.
    point.replace("\\040", " ").replace("\\011", "\t").replace("\\012", "\n").replace("\\134", "\\");
    points.insert(QFile::decodeName(point));
  }
  return points;
}

// Keeps the captions of entries at exactly this indent; the prefix "1:" does not match "10:".
QStringList Captions(const QStringList& Entries, int Indent) {
  QStringList out;
  const QString prefix = QStringLiteral("%1:").arg(Indent);
  for (const QString& e : Entries)
    if (e.startsWith(prefix)) out << e.mid(prefix.size());
  return out;
}

}  // namespace

// ---- the entries

TEST_F(ComboTest, DesktopShowsItsFoldersAndTheDrivesBelowTheComputer) {
  // A visible folder, a hidden folder and a file on the test home's desktop show which children
  // become entries.
  const QString desktop = TestEnv::Home() + QStringLiteral("/Desktop");
  QDir().mkpath(desktop + QStringLiteral("/Projects"));
  QDir().mkpath(desktop + QStringLiteral("/.private"));
  TestEnv::WriteFile(desktop + QStringLiteral("/notes.txt"), "x");
  // What the folder component shows is its users' business: the combo box never lists hidden folders.
  Folder->SetOptions({foFolders, foNonFolders, foIncludeHidden});
  Folder->ChDir(sfDesktop);
  Combo->SetFolder(Folder.get());

  const QStringList entries = Entries();
  ASSERT_FALSE(entries.isEmpty());
  EXPECT_EQ(entries.first(), QStringLiteral("0:Desktop"));
  EXPECT_EQ(Combo->GetItemIndex(), 0);
  EXPECT_EQ(Combo->GetText(), QStringLiteral("Desktop"));
  EXPECT_EQ(Selected, QStringList{PathAt(0)}) << "one event for the one change";
  // Neither notes.txt nor .private appears, although the folder component includes both files and
  // hidden entries.
  EXPECT_EQ(Captions(entries, 1), (QStringList{QStringLiteral("Computer"), QStringLiteral("Home"), QStringLiteral("Trash"),
                                               QStringLiteral("Control Panel"), QStringLiteral("Projects")}));

  // Right after the computer: its drives, one level deeper, the file system's root first,
  // each a mount point of the mount table.
  const int computer = static_cast<int>(entries.indexOf(QStringLiteral("1:Computer")));
  // The computer entry must exist and have at least one entry after it.
  ASSERT_GE(computer, 0);
  ASSERT_LT(computer + 1, entries.size());
  // The first drive is the root.
  EXPECT_EQ(PathAt(computer + 1), QStringLiteral("/"));
  const QSet<QString> mounts = MountPoints();
  int i = computer + 1;
  // Walks the run of indent-2 entries after the computer; each one must be a mount point.
  for (; i < entries.size() && Indent(i) == 2; ++i) EXPECT_TRUE(mounts.contains(PathAt(i))) << PathAt(i).toStdString();
  // The drives end where the next indent-1 entry, Home, begins.
  ASSERT_LT(i, entries.size());
  EXPECT_EQ(entries[i], QStringLiteral("1:Home"));
  // Each entry's item carries its depth as its level.
  for (int k = 0; k < entries.size(); ++k) EXPECT_EQ(Combo->ShellItemAt(k)->GetLevel(), Indent(k));
}

TEST_F(ComboTest, DeepFolderHangsBelowItsDriveOneLevelDeeperEachStep) {
  Folder->ChDir(sfDesktop);
  Combo->SetFolder(Folder.get());
  // The entries for the desktop alone, to compare with the entries after deeper changes.
  const QStringList base = Entries();

  const QString deep = Mk(QStringLiteral("a/b/c"));
  Folder->ChDir(deep);
  const QStringList entries = Entries();
  // The drive holding the folder: the listed mount point that is its longest prefix.
  int drive = -1;
  // Picks the longest listed mount point that contains the folder; the root contains every path,
  // so some drive is always found when the root is listed.
  for (int i = 0; i < entries.size(); ++i) {
    if (Indent(i) != 2) continue;
    const QString p = PathAt(i);
    if ((p == QLatin1String("/") || deep.startsWith(p + QLatin1Char('/'))) &&
        (drive < 0 || p.size() > PathAt(drive).size()))
      drive = i;
  }
  ASSERT_GE(drive, 0);
  const QString drivePath = PathAt(drive);
  // The path below the drive, split into folder names; for example, with drive /tmp and
  // /tmp/x/a/b/c the steps are x, a, b and c.
  QStringList steps = deep.mid(drivePath == QLatin1String("/") ? 1 : drivePath.size() + 1).split(QLatin1Char('/'));
  // Only one entry is added for each step.
  ASSERT_EQ(entries.size(), base.size() + steps.size());
  QString path = drivePath == QLatin1String("/") ? QString() : drivePath;
  for (int k = 0; k < steps.size(); ++k) {
    path += QLatin1Char('/') + steps[k];
    // Drives sit at indent 2, so step k goes at indent 3 + k.
    EXPECT_EQ(entries[drive + 1 + k], QStringLiteral("%1:%2").arg(3 + k).arg(steps[k]));
    EXPECT_EQ(PathAt(drive + 1 + k), path);
  }
  EXPECT_EQ(Combo->GetItemIndex(), drive + static_cast<int>(steps.size()));
  EXPECT_EQ(Combo->GetText(), QStringLiteral("c"));
  // The rest is the base list as it was.
  QStringList rest = entries;
  rest.erase(rest.begin() + drive + 1, rest.begin() + drive + 1 + steps.size());
  EXPECT_EQ(rest, base);

  // A folder that is listed already adds nothing and is chosen.
  Folder->ChDir(QStringLiteral("/"));
  EXPECT_EQ(Entries(), base);
  EXPECT_EQ(PathAt(Combo->GetItemIndex()), QStringLiteral("/"));
}

// The hidden folder is listed because it lies on the path to the active folder, even though hidden
// children are never listed.
TEST_F(ComboTest, HiddenFolderOnThePathIsListed) {
  const QString inner = Mk(QStringLiteral(".secret/inner"));
  Bind(inner);
  const int hidden = IndexOfPath(Dir + QStringLiteral("/.secret"));
  ASSERT_GE(hidden, 0);
  EXPECT_EQ(PathAt(hidden + 1), inner);
  EXPECT_EQ(Indent(hidden + 1), Indent(hidden) + 1);
  EXPECT_EQ(Combo->GetItemIndex(), hidden + 1);
}

// ---- binding

TEST_F(ComboTest, UnbindingAndFreeingTheFolderComponentEmptyIt) {
  // Binding registers the combo box as one view of the folder component.
  Bind(Mk(QStringLiteral("x")));
  ASSERT_GT(Combo->GetItemsEx()->GetCount(), 0);
  EXPECT_EQ(Folder->GetViewCount(), 1);
  // Unbinding empties the entries, the rows and the text, and removes the view.
  Combo->SetFolder(nullptr);
  EXPECT_EQ(Combo->GetItemsEx()->GetCount(), 0);
  EXPECT_EQ(Host()->count(), 0);
  EXPECT_EQ(Combo->GetText(), QString());
  EXPECT_EQ(Folder->GetViewCount(), 0);

  Combo->SetFolder(Folder.get());
  ASSERT_GT(Combo->GetItemsEx()->GetCount(), 0);
  // Freeing the bound component clears the combo box's reference and its entries.
  Folder.reset();
  EXPECT_EQ(Combo->GetFolder(), nullptr);
  EXPECT_EQ(Combo->GetItemsEx()->GetCount(), 0);
}

TEST_F(ComboTest, PostedImageListArrivesLaterAndOnlyFromTheBoundComponent) {
  Bind(Mk(QStringLiteral("x")));
  // Right after binding, the list has not been delivered yet.
  EXPECT_EQ(Combo->GetImageList(), nullptr) << "posted, not sent";
  QCoreApplication::processEvents();
  ASSERT_NE(Combo->GetImageList(), nullptr);
  EXPECT_EQ(Combo->GetImageList(), Folder->GetSmallFolderImages()->GetHandle());
  EXPECT_FALSE(Host()->itemIcon(Combo->GetItemIndex()).isNull());

  // Bound to another component and that one freed before the posted list arrives: the
  // stale list is never taken.
  auto other = std::make_unique<TORVShellFolder>(nullptr);
  other->ChDir(Dir);
  // Binding another component drops the current list at once.
  Combo->SetFolder(other.get());
  EXPECT_EQ(Combo->GetImageList(), nullptr);
  Combo->SetFolder(Folder.get());
  // The other component is freed while its posted list may still be queued; after events run, only
  // the bound component's list is in use.
  other.reset();
  QCoreApplication::processEvents();
  EXPECT_EQ(Combo->GetImageList(), Folder->GetSmallFolderImages()->GetHandle());
}

TEST_F(ComboTest, DroppedWidthWidensTheListAndNeverGoesNegative) {
  Bind(Mk(QStringLiteral("x")));
  // A negative width is stored as 0.
  Combo->SetDroppedWidth(-5);
  EXPECT_EQ(Combo->GetDroppedWidth(), 0);
  // At 0 the control reports its own width as the dropped width.
  EXPECT_EQ(SendMessageW(Combo->GetHandle(), CB_GETDROPPEDWIDTH, 0, 0), Host()->width());
  Combo->SetDroppedWidth(700);
  EXPECT_EQ(SendMessageW(Combo->GetHandle(), CB_GETDROPPEDWIDTH, 0, 0), 700);
  Combo->SetDroppedDown(true);
  EXPECT_TRUE(QTest::qWaitFor([&] { return Host()->view()->isVisible(); }, 2000));
  EXPECT_GE(Host()->view()->window()->width(), 700);
  Combo->SetDroppedDown(false);
  Combo->SetDroppedWidth(0);
  Combo->SetDroppedDown(true);
  EXPECT_TRUE(QTest::qWaitFor([&] { return Host()->view()->isVisible(); }, 2000));
  // Back at 0, the popup is narrower than 700, since the control is 360 wide.
  EXPECT_LT(Host()->view()->window()->width(), 700);
  Combo->SetDroppedDown(false);
}

TEST_F(ComboTest, StoredDescriptionBindsAndFillsOnceTheWindowExists) {
  // A local form class, registered under the class name that the stored text uses, so the text can
  // be read as this form.
  class TForm : public TComponent {
   public:
    using TComponent::TComponent;
    static const TClassInfo& StaticClassInfo() {
      static const TClassInfo info = TClassBuilder<TForm, TComponent>("TComboTestForm");
      return info;
    }
    const TClassInfo* ClassInfo() const override { return &StaticClassInfo(); }
  };
  RegisterClass<TForm>();
  const QString dir = Mk(QStringLiteral("stored"));
  TForm form(nullptr);
  ReadRootFromText(&form, QStringLiteral("object Form1: TComboTestForm\n"
                                         "  object ShellFolder1: TORVShellFolder\n"
                                         "    RootFolder = '%1'\n"
                                         "  end\n"
                                         "  object ShellComboBox1: TORVShellComboBox\n"
                                         "    Folder = ShellFolder1\n"
                                         "    DroppedWidth = 300\n"
                                         "  end\n"
                                         "end\n")
                              .arg(dir));
  auto* combo = dynamic_cast<TORVShellComboBox*>(form.FindComponent(QStringLiteral("ShellComboBox1")));
  ASSERT_NE(combo, nullptr);
  // The Folder property was stored as a component name and resolves to the sibling.
  EXPECT_EQ(combo->GetFolder(), form.FindComponent(QStringLiteral("ShellFolder1")));
  EXPECT_EQ(combo->GetDroppedWidth(), 300);
  // Entries are filled only once the window exists.
  EXPECT_EQ(combo->GetItemsEx()->GetCount(), 0) << "no window yet";
  combo->HandleNeeded();
  ASSERT_GT(combo->GetItemsEx()->GetCount(), 0);
  EXPECT_EQ(combo->GetText(), QStringLiteral("stored"));
  // The written text keeps the set width and leaves out About and the default style.
  const QString written = WriteComponentToText(combo);
  EXPECT_TRUE(written.contains(QStringLiteral("DroppedWidth = 300"))) << written.toStdString();
  EXPECT_FALSE(written.contains(QStringLiteral("About")));
  EXPECT_FALSE(written.contains(QStringLiteral("Style ="))) << "csExDropDown is the default";
}

// ---- choosing and typing

TEST_F(ComboTest, ChoosingAnEntryChangesTheFolderOnceAndKeepsTheEntries) {
  const QString b = Mk(QStringLiteral("a/b"));
  Bind(b);
  const QStringList before = Entries();
  Selected.clear();
  int changes = 0;
  Folder->SetOnChange([&](TObject*) { ++changes; });

  // The parent folder of the bound one is already an entry, one level up.
  const int a = IndexOfPath(Dir + QStringLiteral("/a"));
  ASSERT_GE(a, 0);
  Combo->SetDroppedDown(true);
  ASSERT_TRUE(QTest::qWaitFor([&] { return Host()->view()->isVisible(); }, 2000));
  Host()->view()->setCurrentIndex(Host()->model()->index(a, 0));
  QTest::keyClick(Host()->view(), Qt::Key_Return);

  // Choosing the entry moves the component, which raises one change and one selection event.
  EXPECT_EQ(ActivePath(), Dir + QStringLiteral("/a"));
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(Selected, QStringList{Dir + QStringLiteral("/a")});
  EXPECT_EQ(Entries(), before) << "the combo box skips the rebuild of its own change";
  EXPECT_EQ(Combo->GetItemIndex(), a);
  EXPECT_EQ(Combo->GetText(), QStringLiteral("a"));

  // A change made elsewhere rebuilds, and tells once.
  Selected.clear();
  // Going back to b from outside rebuilds the list; because it is the same path, the entries match
  // the earlier list.
  Folder->ChDir(b);
  EXPECT_EQ(Selected, QStringList{b});
  EXPECT_EQ(Entries(), before);
}

TEST_F(ComboTest, EnterGoesToTheTypedFolderAsUsersWriteIt) {
  const QString target = Mk(QStringLiteral("target"));
  const QString spaced = Mk(QStringLiteral("with space"));
  const QString home = TestEnv::Home() + QStringLiteral("/in-home");
  QDir().mkpath(home);
  // A folder whose name is not UTF-8: its bytes are typed percent-encoded in a file address.
  const QByteArray raw = Bytes(Dir) + "/caf\xE9";
  ASSERT_EQ(mkdir(raw.constData(), 0755), 0);
  const QString start = Mk(QStringLiteral("start"));

  struct TCase {
    QString typed;
    QString expected;
  } cases[] = {
      {target, target},
      {QStringLiteral("  %1  ").arg(target), target},
      {target + QStringLiteral("/"), target},
      {Dir + QStringLiteral("//target///"), target},
      {Dir + QStringLiteral("/start/../target"), target},
      {QStringLiteral("~/in-home"), home},
      {QStringLiteral("~"), TestEnv::Home()},
      {QStringLiteral("file://") + target, target},
      {QStringLiteral("file://localhost") + target, target},
      {QStringLiteral("file://") + QString::fromLatin1(QUrl::toPercentEncoding(spaced, "/")), spaced},
      {QStringLiteral("file://") + Dir + QStringLiteral("/caf%E9"), QFile::decodeName(raw)},
      {QStringLiteral("../target"), target},
      // The system drive by its letter, as programs written for drive letters name it.
      {QStringLiteral("c:"), QStringLiteral("/")},
      {QStringLiteral("C:\\"), QStringLiteral("/")},
      {QStringLiteral("target"), QString()},  // relative to the start folder: start/target does not exist
  };
  // Each case starts from the start folder, and the combo box is bound again if it has no folder.
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.typed.toStdString());
    Folder->ChDir(start);
    if (!Combo->GetFolder()) Combo->SetFolder(Folder.get());
    Selected.clear();
    Errors.clear();
    TypeAndEnter(c.typed);
    // An empty expected path marks a case that must fail: the folder stays and exactly one error
    // is reported.
    if (c.expected.isEmpty()) {
      EXPECT_EQ(ActivePath(), start);
      EXPECT_EQ(Errors.size(), 1);
      continue;
    }
    EXPECT_TRUE(Errors.isEmpty()) << Errors.join(QLatin1Char('\n')).toStdString();
    QByteArray active;
    // Compares the active folder's path as bytes, so the non-UTF-8 name is checked exactly and not
    // through a decoded string.
    ASSERT_TRUE(ShellPidlToPathBytes(Folder->GetActiveFolder()->GetAbsoluteID(), active));
    EXPECT_EQ(active, c.expected == QFile::decodeName(raw) ? raw : Bytes(c.expected));
    EXPECT_EQ(Selected.size(), 1);
    // After a successful entry, the chosen entry is the active folder and the text is its caption.
    EXPECT_EQ(PathAt(Combo->GetItemIndex()), ActivePath());
    EXPECT_EQ(Combo->GetText(), Combo->GetItemsEx()->GetItems(Combo->GetItemIndex())->GetCaption());
  }
}

// Each bad path yields one error that starts with Cannot open " and gives the reason; the folder,
// the entries and the selection stay as they were, and the typed text remains.
TEST_F(ComboTest, BadTypedPathsSayWhyAndChangeNothing) {
  const QString start = Mk(QStringLiteral("start"));
  TestEnv::WriteFile(Dir + QStringLiteral("/file.txt"), "x");
  Bind(start);
  struct TCase {
    QString typed;
    QString reason;
  } cases[] = {
      {Dir + QStringLiteral("/missing"), QStringLiteral("the folder does not exist")},
      {Dir + QStringLiteral("/missing/deeper/"), QStringLiteral("the folder does not exist")},
      {Dir + QStringLiteral("/file.txt"), QStringLiteral("it is a file, not a folder")},
      {Dir + QStringLiteral("/file.txt/inner"), QStringLiteral("the folder does not exist")},
      {QStringLiteral("file://") + Dir + QStringLiteral("/bad%FF%FEname"), QStringLiteral("not valid UTF-8")},
      {Dir + QStringLiteral("/bad") + QChar(0xFFFD) + QStringLiteral("name"), QStringLiteral("not valid UTF-8")},
      {Dir + QStringLiteral("/lone") + QChar(0xD800), QStringLiteral("not valid UTF-8")},
      {QStringLiteral("file://elsewhere.example/srv"), QStringLiteral("only folders on this computer")},
      {QStringLiteral("~no-such-user-here/x"), QStringLiteral("there is no user")},
      {QStringLiteral("nowhere"), QStringLiteral("the folder does not exist")},
  };
  // The entries before any attempt, to check against after each case.
  const QStringList entries = Entries();
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.typed.toStdString());
    Errors.clear();
    Selected.clear();
    TypeAndEnter(c.typed);
    ASSERT_EQ(Errors.size(), 1);
    EXPECT_TRUE(Errors[0].contains(c.reason)) << Errors[0].toStdString();
    EXPECT_TRUE(Errors[0].startsWith(QStringLiteral("Cannot open \""))) << Errors[0].toStdString();
    EXPECT_EQ(ActivePath(), start);
    EXPECT_EQ(Entries(), entries);
    EXPECT_TRUE(Selected.isEmpty());
    EXPECT_EQ(Combo->GetText(), c.typed) << "the text stays for correction";
  }
  // Enter on an empty field is nothing to complain about.
  Errors.clear();
  // Input made only of spaces is ignored without an error.
  TypeAndEnter(QStringLiteral("   "));
  EXPECT_TRUE(Errors.isEmpty());
  EXPECT_EQ(ActivePath(), start);
}

// Root passes every permission check, so as root the check runs in a child process that has
// become an unprivileged user.
TEST_F(ComboTest, FolderWithoutReadPermissionIsRefused) {
  const QString locked = Mk(QStringLiteral("locked"));
  // Mode 0 removes all access to the folder.
  ASSERT_EQ(chmod(Bytes(locked).constData(), 0), 0);
  // Returns 0 only when the folder is refused with permission denied, so the value can also serve
  // as a child's exit status.
  const auto check = [&]() -> int {
    const TORVTypedFolder r = ORVResolveTypedFolder(locked);
    return !r.Ok && r.Message.contains(QStringLiteral("permission denied")) ? 0 : 1;
  };
  // Without root the check runs here, and the typed path goes through the combo box as well.
  if (geteuid() != 0) {
    EXPECT_EQ(check(), 0);
    const QString start = Mk(QStringLiteral("start"));
    Bind(start);
    TypeAndEnter(locked);
    EXPECT_EQ(ActivePath(), start);
    ASSERT_EQ(Errors.size(), 1);
    EXPECT_TRUE(Errors[0].contains(QStringLiteral("permission denied")));
  } else {
    // The way down to the folder opened for passing through, for the child's sake.
    std::vector<std::pair<QByteArray, mode_t>> opened;
    // Adds execute permission for group and others to Dir and to each parent up to and including
    // the test home, recording the old modes.
    for (QString p = Dir; p.startsWith(TestEnv::Home()); p = QFileInfo(p).path()) {
      struct stat st {};
      stat(Bytes(p).constData(), &st);
      opened.emplace_back(Bytes(p), st.st_mode & 07777);
      chmod(Bytes(p).constData(), (st.st_mode & 07777) | 0011);
    }
    const pid_t pid = fork();
    if (pid == 0) {
      // The group is changed before the user, because after setuid the process can no longer
      // change its group; exit status 100 marks that dropping privileges failed, distinct from the
      // check's 0 or 1.
      if (setgid(65534) != 0 || setuid(65534) != 0) _exit(100);
      _exit(check());
    }
    int status = 0;
    // The child is waited for before the modes are restored, so it runs with the opened path.
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    for (const auto& [path, mode] : opened) chmod(path.constData(), mode);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
  // Gives the locked folder its permissions back on both branches.
  chmod(Bytes(locked).constData(), 0755);
}

// ---- changes on disk

TEST_F(ComboTest, OnlyAFolderRenameRebuildsTheEntries) {
  const QString b = Mk(QStringLiteral("a/b"));
  // Changes on disk are watched only when this option is on.
  Folder->SetObserveChanges(true);
  Bind(b);
  const QStringList before = Entries();
  Selected.clear();

  // Creations, changes and deletions leave the entries alone.
  Mk(QStringLiteral("a/b/new"));
  TestEnv::WriteFile(b + QStringLiteral("/file.txt"), "x");
  QDir(b + QStringLiteral("/new")).removeRecursively();
  // Waits long enough for notifications of these changes to arrive, then checks that none rebuilt
  // the entries or raised a selection.
  QTest::qWait(1200);
  EXPECT_EQ(Entries(), before);
  EXPECT_TRUE(Selected.isEmpty());

  // The current folder renamed on disk: the entries name it anew.
  const QString b2 = Dir + QStringLiteral("/a/b2");
  ASSERT_EQ(rename(Bytes(b).constData(), Bytes(b2).constData()), 0);
  // The rename arrives as a notification, so the test polls for up to 5 s until the new path is
  // listed.
  EXPECT_TRUE(QTest::qWaitFor([&] { return IndexOfPath(b2) >= 0; }, 5000))
      << Entries().join(QLatin1Char('\n')).toStdString();
  // The old path is no longer listed, and the chosen entry is still the active folder.
  EXPECT_EQ(IndexOfPath(b), -1);
  EXPECT_EQ(PathAt(Combo->GetItemIndex()), ActivePath());
}
