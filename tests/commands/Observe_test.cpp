// Change observation: real changes on disk reach the views, and the active folder follows
// when it or one of its ancestors is deleted or renamed.
#include <cstdio>

#include "platform/shell/ShellNotify.h"
#include "shell/ORVShNtf.h"
#include "tests/commands/CommandsFixture.h"

namespace {

class ObserveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Root = TestEnv::NewDir(QStringLiteral("observe"));
    QDir(Root).mkpath(QStringLiteral("sub/deeper"));
    C.RegisterView(&View);
  }
  void TearDown() override { C.UnRegisterView(&View); }
  QString P(const char* rel) { return Root + QLatin1Char('/') + QString::fromUtf8(rel); }
  // Shows a folder the way a view does: change to it, then read it.
  void Show(const QString& path) {
    C.ChDir(path);
    TPidlOwner list(PathToPidl(path));
    View.Items.Clear();
    C.Enumerate(list.Get(), &View, {eoFolders, eoNonFolders});
    // The folder is watched from a worker: the changes below are made once it is.
    ASSERT_TRUE(ShellNotify::WaitForWatches(20000));
    View.Events.clear();
  }
  bool WaitFor(const std::function<bool()>& done) { return QTest::qWaitFor(done, 5000); }
  QString Active() { return C.GetActiveFolder()->GetPath(); }

  QString Root;
  TORVShellController C{nullptr};
  TLogView View{&C};
};

TEST_F(ObserveTest, TheFirstReadingOfTheActiveFolderSwitchesTheObserverOn) {
  ASSERT_TRUE(C.GetObserveChanges());
  ASSERT_NE(C.GetObserver(), nullptr);
  C.ChDir(Root);
  EXPECT_FALSE(C.GetObserver()->GetActive());
  EXPECT_TRUE(PidlsEqual(C.GetObserver()->GetWatchPidl(), C.GetActiveFolder()->GetAbsoluteID()));
  // Reading another folder leaves it off; reading the active one switches it on.
  TPidlOwner sub(PathToPidl(P("sub")));
  TLogView other(&C);
  C.Enumerate(sub.Get(), &other, {eoFolders});
  EXPECT_TRUE(C.GetObserver()->GetActive());  // marked on at the end, as reading ends
  Show(Root);
  EXPECT_TRUE(C.GetObserver()->GetActive());
}

TEST_F(ObserveTest, FilesCreatedRenamedAndDeletedReachTheViews) {
  Show(Root);
  TestEnv::WriteFile(P("new.txt"), "n");
  ASSERT_TRUE(WaitFor([&] { return View.Events.contains(QStringLiteral("DoFileCreate ") + P("new.txt")); }))
      << View.Events.join(QLatin1Char('\n')).toStdString();
  ASSERT_EQ(std::rename(QFile::encodeName(P("new.txt")).constData(), QFile::encodeName(P("moved.txt")).constData()), 0);
  ASSERT_TRUE(WaitFor([&] {
    return View.Events.contains(QStringLiteral("DoFileRename %1 -> %2").arg(P("new.txt"), P("moved.txt")));
  })) << View.Events.join(QLatin1Char('\n')).toStdString();
  QFile::remove(P("moved.txt"));
  ASSERT_TRUE(WaitFor([&] { return View.Events.contains(QStringLiteral("DoFileDelete ") + P("moved.txt")); }))
      << View.Events.join(QLatin1Char('\n')).toStdString();
  QDir(Root).mkdir(QStringLiteral("made"));
  ASSERT_TRUE(WaitFor([&] { return View.Events.contains(QStringLiteral("DoFolderCreate ") + P("made")); }))
      << View.Events.join(QLatin1Char('\n')).toStdString();
}

TEST_F(ObserveTest, DeletingTheActiveFolderOrAnAncestorGoesToTheParent) {
  Show(P("sub/deeper"));
  ASSERT_TRUE(QDir(P("sub")).removeRecursively());
  ASSERT_TRUE(WaitFor([&] { return Active() == Root || Active() == P("sub"); })) << Active().toStdString();
  // The folder the controller settles in exists.
  EXPECT_TRUE(WaitFor([&] { return QFileInfo(Active()).isDir(); }));
}

TEST_F(ObserveTest, RenamingTheActiveFolderFollowsTheNewName) {
  Show(P("sub"));
  ASSERT_EQ(std::rename(QFile::encodeName(P("sub")).constData(), QFile::encodeName(P("renamed")).constData()), 0);
  ASSERT_TRUE(WaitFor([&] { return Active() == P("renamed"); }))
      << Active().toStdString() << "\n" << View.Events.join(QLatin1Char('\n')).toStdString();
  EXPECT_TRUE(View.Events.contains(QStringLiteral("DoFolderRename %1 -> %2").arg(P("sub"), P("renamed"))))
      << View.Events.join(QLatin1Char('\n')).toStdString();
}

TEST_F(ObserveTest, ARenameWhoseNewNameIsGoneGoesToTheNearestExistingAncestor) {
  // The observer found nothing under the new name: it reports the rename with a nil list.
  Show(P("sub/deeper"));
  TPidlOwner old(PathToPidl(P("sub")));
  ASSERT_TRUE(old);
  ASSERT_TRUE(QDir(P("sub")).removeRecursively());
  const auto& renamed = C.GetObserver()->GetOnFolderRename();
  ASSERT_TRUE(renamed);
  renamed(C.GetObserver(), old.Get(), nullptr);
  ASSERT_NE(C.GetActiveFolder()->GetAbsoluteID(), nullptr);
  EXPECT_EQ(Active(), Root);
  EXPECT_TRUE(PidlsEqual(C.GetObserver()->GetWatchPidl(), C.GetActiveFolder()->GetAbsoluteID()));
  EXPECT_FALSE(View.Events.join(QLatin1Char('\n')).contains(QStringLiteral("DoFolderRename")));
}

TEST_F(ObserveTest, ARenameFollowedAtOnceByARemovalLeavesTheViewsInAFolderThatExists) {
  Show(P("sub"));
  ASSERT_EQ(std::rename(QFile::encodeName(P("sub")).constData(), QFile::encodeName(P("gone")).constData()), 0);
  ASSERT_TRUE(QDir(P("gone")).removeRecursively());
  ASSERT_TRUE(WaitFor([&] { return Active() == Root; }))
      << Active().toStdString() << "\n" << View.Events.join(QLatin1Char('\n')).toStdString();
  EXPECT_TRUE(QFileInfo(Active()).isDir());
}

TEST_F(ObserveTest, WithoutObservingEverythingStillWorks) {
  C.SetObserveChanges(false);
  EXPECT_FALSE(C.GetObserveChanges());
  EXPECT_EQ(C.GetObserver(), nullptr);
  Show(Root);
  Show(P("sub"));
  EXPECT_EQ(Active(), P("sub"));
  EXPECT_EQ(View.Items.GetCount(), 1);
  TestEnv::WriteFile(P("sub/quiet.txt"), "q");
  QTest::qWait(200);
  EXPECT_TRUE(View.Events.isEmpty());
  // Switched on again: it follows the active folder at once.
  C.SetObserveChanges(true);
  ASSERT_NE(C.GetObserver(), nullptr);
  EXPECT_TRUE(C.GetObserver()->GetActive());
  EXPECT_TRUE(PidlsEqual(C.GetObserver()->GetWatchPidl(), C.GetActiveFolder()->GetAbsoluteID()));
}

}  // namespace
