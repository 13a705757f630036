// Folders that answer slowly or not at all, on a test file system whose answers the test
// holds and releases: the window goes on, the user goes elsewhere, and every folder is
// read once for all the views that show it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <memory>
#include <optional>

#include <unistd.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <thread>

#include "platform/shell/ShellColumns.h"
#include "platform/shell/ShellMounts.h"
#include "platform/shell/ShellNotify.h"
#include "platform/shell/ShellReader.h"
#include "shell/ORVShFolder.h"
#include "tests/reading/Reading.h"
#include "tests/support/HoldFs.h"
#include "tests/support/TestEnv.h"
#include "views/ORVShCombo.h"
#include "views/ORVShList.h"
#include "views/ORVShTree.h"

namespace {

class SlowFolders : public ::testing::Test {
 protected:
  void SetUp() override {
    Fs = std::make_unique<THoldFs>();
    if (!Fs->Mounted()) GTEST_SKIP() << Fs->Why().toStdString();
    // A window waits a short moment only, as in the program.
    Budget.emplace(50);
    Local = TestEnv::NewDir(QStringLiteral("local"));
    TestEnv::WriteFile(Local + QStringLiteral("/here.txt"));
    Folder = std::make_unique<TORVShellFolder>(nullptr);
    Folder->SetObserveChanges(false);
    List = std::make_unique<TORVShellList>(nullptr);
    List->GetWidget()->resize(600, 400);
    List->GetWidget()->show();
    List->HandleNeeded();
    List->SetFolder(Folder.get());
  }
  void TearDown() override {
    if (Fs && Fs->Mounted()) Fs->ReleaseAll();
    if (Folder) Folder->WaitForReads(20000);
    List.reset();
    Folder.reset();
    ShellReader::WaitForReads(20000);
    Budget.reset();
    Fs.reset();
  }
  QString In(const QString& name) const { return Fs->Root() + QLatin1Char('/') + name; }
  // A tree shown beside the list, bound to the same folder component.
  void ShowBound(TORVShellTree& tree) {
    tree.GetWidget()->resize(300, 400);
    tree.GetWidget()->show();
    tree.HandleNeeded();
    tree.SetFolder(Folder.get());
  }
  QStringList Rows() {
    QStringList names;
    for (int32_t i = 0; i < List->GetItemsCount(); ++i) names << List->GetItem(i)->GetCaption();
    return names;
  }
  std::unique_ptr<THoldFs> Fs;
  std::optional<TReadingBudget> Budget;
  QString Local;
  std::unique_ptr<TORVShellFolder> Folder;
  std::unique_ptr<TORVShellList> List;
};

TEST_F(SlowFolders, AHeldListingLeavesTheWindowFreeAndShowsItsRowsWhenReleased) {
  Fs->AddFolder(QStringLiteral("slow"));
  Fs->AddFile(QStringLiteral("slow/a.txt"), 10);
  Fs->AddFile(QStringLiteral("slow/b.txt"), 20);
  Fs->HoldListing(QStringLiteral("slow"));
  Folder->ChDir(In(QStringLiteral("slow")));  // returns although the folder does not answer
  ASSERT_TRUE(Fs->WaitUntilHeld(QStringLiteral("slow")));
  EXPECT_EQ(Folder->GetActiveFolder()->GetPath(), In(QStringLiteral("slow")));
  EXPECT_TRUE(List->GetReadPending());
  EXPECT_EQ(List->GetStatusText(), QStringLiteral("Reading\u2026"));
  EXPECT_TRUE(EventLoopRuns());
  EXPECT_TRUE(Rows().isEmpty());
  Fs->ReleaseListing(QStringLiteral("slow"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !List->GetReadPending(); }, 10000));
  EXPECT_EQ(Rows(), (QStringList{QStringLiteral("a.txt"), QStringLiteral("b.txt")}));
  EXPECT_TRUE(List->GetStatusText().isEmpty());
}

TEST_F(SlowFolders, GoingElsewhereAbandonsTheHeldFolderAndItsLateRowsNeverShow) {
  Fs->AddFolder(QStringLiteral("hung"));
  Fs->AddFile(QStringLiteral("hung/late.txt"));
  Fs->HoldListing(QStringLiteral("hung"));
  Folder->ChDir(In(QStringLiteral("hung")));
  ASSERT_TRUE(Fs->WaitUntilHeld(QStringLiteral("hung")));
  Folder->ChDir(Local);  // the user goes elsewhere while the share hangs
  EXPECT_EQ(Rows(), QStringList{QStringLiteral("here.txt")});
  EXPECT_FALSE(List->GetReadPending());
  Fs->ReleaseListing(QStringLiteral("hung"));
  ShellReader::WaitForReads(10000);
  QCoreApplication::processEvents();
  EXPECT_EQ(Rows(), QStringList{QStringLiteral("here.txt")});
  EXPECT_EQ(Folder->GetActiveFolder()->GetPath(), Local);
}

TEST_F(SlowFolders, AFolderShowsTheRowsReadSoFarInOrderWhileTheRestIsHeld) {
  Fs->AddFolder(QStringLiteral("large"));
  Fs->AddFiles(QStringLiteral("large"), 20000);
  Fs->HoldListingAfter(QStringLiteral("large"), 4);
  Folder->ChDir(In(QStringLiteral("large")));
  ASSERT_TRUE(Fs->WaitUntilHeld(QStringLiteral("large")));
  ASSERT_TRUE(QTest::qWaitFor([&] { return List->GetItemsCount() > 0; }, 10000));
  EXPECT_TRUE(List->GetReadPending());
  const QStringList soFar = Rows();
  EXPECT_LT(soFar.size(), 20000);
  EXPECT_TRUE(std::is_sorted(soFar.begin(), soFar.end()));
  EXPECT_EQ(soFar.first(), QStringLiteral("f00000"));
  Fs->ReleaseListing(QStringLiteral("large"));
  ASSERT_TRUE(Folder->WaitForReads(20000));
  EXPECT_FALSE(List->GetReadPending());
  EXPECT_EQ(List->GetItemsCount(), 20000);
}

// A large folder that comes quickly once it answers is handed to the list in parts, with
// turns of the event loop between them, and sorted as it comes: the names arrive in byte
// order (every upper-case name first) and end in the user's order, where cases mix.
TEST_F(SlowFolders, ALargeFolderIsHandedOverInPartsAndEndsInOrder) {
  constexpr int kFiles = 40000;
  Fs->AddFolder(QStringLiteral("mixed"));
  QStringList expected;
  for (int i = 0; i < kFiles; ++i) {
    const QString name = QStringLiteral("%1%2").arg(i % 3 ? QLatin1Char('x') : QLatin1Char('X')).arg(i, 5, 10, QLatin1Char('0'));
    Fs->AddFile(QStringLiteral("mixed/") + name);
    expected << name;
  }
  Fs->HoldListingAfter(QStringLiteral("mixed"), 2);
  Folder->ChDir(In(QStringLiteral("mixed")));
  ASSERT_TRUE(Fs->WaitUntilHeld(QStringLiteral("mixed")));
  EXPECT_TRUE(List->GetReadPending());
  // Ticks of a timer while the folder is handed over: the window answers between parts.
  int ticksWhilePending = 0;
  QTimer ticker;
  ticker.setInterval(0);
  QObject::connect(&ticker, &QTimer::timeout, [&] {
    if (List->GetReadPending()) ++ticksWhilePending;
  });
  ticker.start();
  Fs->ReleaseListing(QStringLiteral("mixed"));
  ASSERT_TRUE(Folder->WaitForReads(60000));
  ticker.stop();
  EXPECT_FALSE(List->GetReadPending());
  EXPECT_GE(ticksWhilePending, 2);
  EXPECT_EQ(Rows(), expected);
}

TEST_F(SlowFolders, AFolderThatDoesNotAnswerIsNamedAfterAWhile) {
  ShellReader::SetNotAnsweringAfter(100);
  Fs->AddFolder(QStringLiteral("stuck"));
  Fs->HoldListing(QStringLiteral("stuck"));
  Folder->ChDir(In(QStringLiteral("stuck")));
  ASSERT_TRUE(Fs->WaitUntilHeld(QStringLiteral("stuck")));
  EXPECT_TRUE(QTest::qWaitFor([&] { return List->GetStatusText().contains(QStringLiteral("is not answering")); },
                              10000));
  EXPECT_TRUE(List->GetStatusText().contains(In(QStringLiteral("stuck"))));
  ShellReader::SetNotAnsweringAfter(10000);
}

TEST_F(SlowFolders, AListAndATreeOnOneFolderListItOnceAndLookEachEntryUpOnce) {
  Fs->AddFolder(QStringLiteral("big"));
  Fs->AddFiles(QStringLiteral("big"), 2000);
  TORVShellTree tree(nullptr);
  ShowBound(tree);
  Folder->WaitForReads(20000);
  Fs->ResetCounts();
  Folder->ChDir(In(QStringLiteral("big")));
  ASSERT_TRUE(Folder->WaitForReads(20000));
  EXPECT_EQ(List->GetItemsCount(), 2000);
  EXPECT_EQ(Fs->Listings(QStringLiteral("big")), 1);
  // One statx per entry reaches the file system as a lookup and a getattr; on a file system
  // whose permissions are not only the mode (FUSE, NFS), whether an entry may be written
  // is asked of the kernel as well, one lookup more.
  EXPECT_LE(Fs->StatsIn(QStringLiteral("big")), 2000 * (THoldFs::kRequestsPerStat + 1));
  tree.SetFolder(nullptr);
}

// Watched as the program watches it, the folder is still listed once: the watches below it
// come from the views' read of it.
TEST_F(SlowFolders, WatchingTheShownFolderListsItNoMoreThanTheViews) {
  Fs->AddFolder(QStringLiteral("big"));
  Fs->AddFiles(QStringLiteral("big"), 500);
  Fs->AddFolder(QStringLiteral("big/sub"));
  Folder->SetObserveChanges(true);
  TORVShellTree tree(nullptr);
  ShowBound(tree);
  Folder->WaitForReads(20000);
  Fs->ResetCounts();
  Folder->ChDir(In(QStringLiteral("big")));
  ASSERT_TRUE(Folder->WaitForReads(20000));
  ASSERT_TRUE(ShellNotify::WaitForWatches(20000));
  EXPECT_EQ(List->GetItemsCount(), 501);
  EXPECT_EQ(Fs->Listings(QStringLiteral("big")), 1);
  tree.SetFolder(nullptr);
}

// A path typed while a folder on its way does not answer: the window goes there by the
// path's name at once, and the folder's read says what is there once the share answers.
TEST_F(SlowFolders, ATypedPathThroughAHeldFolderIsEnteredAtOnceAndReadWhenItAnswers) {
  Fs->AddFolder(QStringLiteral("held/inner"));
  Fs->AddFile(QStringLiteral("held/inner/a.txt"));
  struct TCase {
    QString Typed;
    QStringList Rows;
    QString Status;
  };
  const TCase cases[] = {
      {QStringLiteral("held/inner"), {QStringLiteral("a.txt")}, QString()},
      {QStringLiteral("held/missing"), {}, QStringLiteral("Cannot open")},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Typed.toStdString());
    Folder->ChDir(Local);
    Fs->HoldStat(QStringLiteral("held"));
    Folder->ChDir(In(c.Typed));
    ASSERT_TRUE(Fs->WaitUntilHeld(QStringLiteral("held")));
    EXPECT_EQ(Folder->GetActiveFolder()->GetPath(), In(c.Typed));
    EXPECT_TRUE(List->GetReadPending());
    EXPECT_TRUE(EventLoopRuns());
    Fs->ReleaseStat(QStringLiteral("held"));
    ASSERT_TRUE(Folder->WaitForReads(20000));
    EXPECT_EQ(Rows(), c.Rows);
    if (c.Status.isEmpty())
      EXPECT_TRUE(List->GetStatusText().isEmpty()) << List->GetStatusText().toStdString();
    else
      EXPECT_TRUE(List->GetStatusText().startsWith(c.Status)) << List->GetStatusText().toStdString();
  }
}

// What the edit commands ask of the selected items (whether they may be copied, moved,
// deleted) is answered within the window's budget when the share holds: what the entries
// most likely allow, the operation itself saying so if it is refused.
TEST_F(SlowFolders, EditCommandsOnAHeldShareAnswerWithinTheBudget) {
  Fs->AddFile(QStringLiteral("share/a.txt"));
  Fs->AddFile(QStringLiteral("share/b.txt"));
  Folder->ChDir(In(QStringLiteral("share")));
  ASSERT_TRUE(Folder->WaitForReads(20000));
  List->SelectAll();
  ASSERT_EQ(List->GetSelCount(), 2);
  List->GetWidget()->activateWindow();
  List->SetFocus();
  QApplication::processEvents();
  if (!List->Focused()) GTEST_SKIP() << "the platform gives no focus here";
  Fs->HoldStat(QStringLiteral("share/a.txt"));
  EXPECT_TRUE(List->CanCopy());
  EXPECT_TRUE(List->CanCut());
  EXPECT_TRUE(List->CanDelete());
  EXPECT_TRUE(EventLoopRuns());
  Fs->ReleaseAll();
}

// What a user does first in a folder on a share: enter it with a list, a tree and a combo box
// on it, see its rows with their icons, look at the details, sort by size and by date, open
// the tree's node, refresh. None of it may ask the file system anything on the GUI thread:
// every such request would freeze the window for as long as the share takes to answer.
TEST_F(SlowFolders, TheGuiThreadAsksTheFileSystemNothing) {
  Fs->AddFolder(QStringLiteral("share"));
  Fs->AddFiles(QStringLiteral("share"), 50);
  Fs->AddFile(QStringLiteral("share/noext"), 100);
  Fs->AddFile(QStringLiteral("share/photo.png"), 100);
  Fs->AddFolder(QStringLiteral("share/sub"));
  Fs->AddFolder(QStringLiteral("share/sub/deeper"));
  Fs->AddFolder(QStringLiteral("share/empty"));
  TORVShellTree tree(nullptr);
  ShowBound(tree);
  TORVShellComboBox combo(nullptr);
  combo.GetWidget()->resize(300, 30);
  combo.GetWidget()->show();
  combo.HandleNeeded();
  combo.SetFolder(Folder.get());
  Folder->WaitForReads(20000);
  Fs->ResetCounts();
  Fs->WatchThread(gettid());

  Folder->ChDir(In(QStringLiteral("share")));
  ASSERT_TRUE(Folder->WaitForReads(20000));
  ASSERT_EQ(List->GetItemsCount(), 54);
  List->GetWidget()->grab();
  tree.GetWidget()->grab();
  combo.GetWidget()->grab();
  List->SetViewStyle(vsReport);
  List->GetWidget()->grab();
  List->SortColumn(cdSize);
  List->SortColumn(cdWriteDateTime);
  List->GetWidget()->grab();
  // The folder's own columns, as a file manager shows them by default.
  List->SetDefaultColumns(true);
  List->GetWidget()->grab();
  for (int32_t column = 0; column < List->GetColumns()->GetCount(); ++column) List->SortColumn(column);
  List->GetWidget()->grab();
  List->RefreshData();
  ASSERT_TRUE(Folder->WaitForReads(20000));
  List->GetWidget()->grab();
  ShellReader::WaitForReads(20000);
  QCoreApplication::processEvents();

  EXPECT_EQ(Fs->RequestsOfWatchedThreads(), QStringList{});
  tree.SetFolder(nullptr);
  combo.SetFolder(nullptr);
}

// Another program creates, removes and renames files in the shown share: the rows follow
// without the GUI thread asking the share anything (each change is looked at on a worker).
TEST_F(SlowFolders, ChangesInAShownShareAreTakenWithoutTheGuiThreadAskingIt) {
  Fs->AddFolder(QStringLiteral("share"));
  Fs->AddFiles(QStringLiteral("share"), 20);
  Folder->SetObserveChanges(true);
  List->SetDefaultColumns(true);
  List->SetViewStyle(vsReport);
  TORVShellTree tree(nullptr);
  ShowBound(tree);
  Folder->ChDir(In(QStringLiteral("share")));
  ASSERT_TRUE(Folder->WaitForReads(20000));
  ASSERT_EQ(List->GetItemsCount(), 20);
  List->GetWidget()->grab();
  Fs->ResetCounts();
  Fs->WatchThread(gettid());

  std::thread other([&] {
    const QByteArray dir = QFile::encodeName(In(QStringLiteral("share")));
    const int fd = ::open((dir + "/new.txt").constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) ::close(fd);
    ::unlink((dir + "/f00001").constData());
    ::rename((dir + "/f00002").constData(), (dir + "/renamed").constData());
    ::mkdir((dir + "/a-folder").constData(), 0755);
  });
  other.join();
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        const QStringList rows = Rows();
        return rows.contains(QStringLiteral("new.txt")) && rows.contains(QStringLiteral("renamed")) &&
               rows.contains(QStringLiteral("a-folder")) && !rows.contains(QStringLiteral("f00001")) &&
               !rows.contains(QStringLiteral("f00002"));
      },
      20000));
  ASSERT_TRUE(Folder->WaitForReads(20000));
  List->GetWidget()->grab();
  tree.GetWidget()->grab();
  QCoreApplication::processEvents();
  EXPECT_EQ(List->GetItemsCount(), 21);
  EXPECT_EQ(Fs->RequestsOfWatchedThreads(), QStringList{});
  tree.SetFolder(nullptr);
}

// A folder of the share "changed as a whole" (changes were lost) while it is shown: the
// folder component makes sure it still exists on a worker, and the GUI thread asks nothing.
TEST_F(SlowFolders, AShownShareChangedAsAWholeIsCheckedOffTheGuiThread) {
  Fs->AddFolder(QStringLiteral("share/sub"));
  Fs->AddFiles(QStringLiteral("share/sub"), 5);
  Folder->SetObserveChanges(true);
  Folder->ChDir(In(QStringLiteral("share/sub")));
  ASSERT_TRUE(Folder->WaitForReads(20000));
  ASSERT_EQ(List->GetItemsCount(), 5);
  Fs->ResetCounts();
  Fs->WatchThread(gettid());
  const QString path = In(QStringLiteral("share/sub"));
  SHChangeNotify(SHCNE_UPDATEDIR, SHCNF_PATHW, path.utf16(), nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return Fs->Listings(QStringLiteral("share/sub")) > 0; }, 10000))
      << "the folder was not read again";
  ASSERT_TRUE(Folder->WaitForReads(20000));
  EXPECT_EQ(List->GetItemsCount(), 5);
  EXPECT_EQ(Folder->GetActiveFolder()->GetPath(), path);
  EXPECT_EQ(Fs->RequestsOfWatchedThreads(), QStringList{});
}

}  // namespace

namespace {

// The window reads no file's first bytes to learn its type where the file system may hang:
// such file systems are known from the mount table alone.
TEST(MayHang, FuseAndNetworkFileSystemsMayHangLocalOnesDoNot) {
  // The mount table was read a moment before the share is mounted: it is known all the same.
  ShellMounts::MayHang(QByteArrayLiteral("/"));
  THoldFs fs;
  if (!fs.Mounted()) GTEST_SKIP() << fs.Why().toStdString();
  fs.AddFile(QStringLiteral("noext"));
  const QString local = TestEnv::NewDir(QStringLiteral("local"));
  struct TCase {
    QString Path;
    bool MayHang;
  };
  const TCase cases[] = {{fs.Root(), true}, {fs.Root() + QStringLiteral("/noext"), true}, {local, false}};
  for (const TCase& c : cases)
    EXPECT_EQ(ShellMounts::MayHang(QFile::encodeName(c.Path)), c.MayHang) << c.Path.toStdString();
  // Held: a look at the file's contents would block; its type comes from its name alone.
  ASSERT_TRUE(ShellMounts::MayHang(QFile::encodeName(fs.Root() + QStringLiteral("/noext"))));
  fs.HoldStat(QStringLiteral("noext"));
  EXPECT_FALSE(ShellColumns::FileTypeName(fs.Root() + QStringLiteral("/noext"), false, false).isEmpty());
  fs.ReleaseAll();
}

}  // namespace
