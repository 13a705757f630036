// Registrations on folders that do not answer (a hung network mount, here a file system of
// the test's own whose answers are held): the thread that registers never waits for them,
// other registrations carry on, and what was watched for them is booked or given back once
// they answer.
#include "tests/notify/NotifyFixture.h"
#include "tests/support/HoldFs.h"

namespace {

class HungFolderTest : public NotifyTest {
 protected:
  void SetUp() override {
    NotifyTest::SetUp();
    Fs = std::make_unique<THoldFs>();
    if (!Fs->Mounted()) GTEST_SKIP() << Fs->Why().toStdString();
  }
  void TearDown() override {
    // What was asked of the file system ends before it goes.
    if (Fs && Fs->Mounted()) {
      Fs->ReleaseAll();
      EXPECT_TRUE(ShellNotify::WaitForWatches(kWatchesMs));
    }
  }

  // The list of a folder of the file system, made before anything is held: only change
  // notification asks the file system once a hold is on.
  TPidlOwner ListOf(const QString& rel) { return TPidlOwner(PathToPidl(Fs->Root() + QLatin1Char('/') + rel)); }

  void WatchList(TLoggingNotify& n, const TPidlOwner& list, bool subFolders) {
    ASSERT_TRUE(list);
    n.SetWatchSubFolders(subFolders);
    n.SetWatchPidl(list.Get());
    n.SetActive(true);
    ASSERT_TRUE(n.GetRegistered());
  }

  std::unique_ptr<THoldFs> Fs;
};

// The registered folder itself does not answer: registering returns while a worker waits
// for it, a registration elsewhere is watched and heard meanwhile, and dropping the hung
// one returns at once too. Once the folder answers, the worker ends and leaves no watch
// behind.
TEST_F(HungFolderTest, ARegistrationWhoseFolderDoesNotAnswerHoldsUpNothingElse) {
  Fs->AddFolder(QStringLiteral("hung"));
  const TPidlOwner list = ListOf(QStringLiteral("hung"));
  const int kernelBefore = KernelWatches();
  const size_t before = ShellNotify::WatchCount();
  const size_t registrations = ShellNotify::RegistrationCount();
  Fs->HoldStat(QStringLiteral("hung"));
  TComponentPtr<TLoggingNotify> hung(new TLoggingNotify);
  WatchList(*hung, list, false);
  ASSERT_TRUE(Fs->WaitUntilHeld(QStringLiteral("hung")));
  EXPECT_FALSE(ShellNotify::WaitForWatches(0));

  N->SetWatchFolder(Dir);
  N->SetActive(true);
  ASSERT_TRUE(WaitFor([&] { return ShellNotify::WatchCount() == before + 1; }));
  Touch(Dir + "/heard");
  ASSERT_TRUE(WaitForLog("FileCreate " + Dir + "/heard")) << N->Log.join('\n').toStdString();

  hung.reset();
  EXPECT_EQ(ShellNotify::RegistrationCount(), registrations + 1);
  EXPECT_EQ(Fs->HeldCount(QStringLiteral("hung")), 1) << "the worker is still waiting";

  Fs->ReleaseStat(QStringLiteral("hung"));
  ASSERT_TRUE(ShellNotify::WaitForWatches(kWatchesMs));
  EXPECT_EQ(ShellNotify::WatchCount(), before + 1);
  EXPECT_EQ(KernelWatches(), kernelBefore + 1);
}

// A recursive registration whose scan is stuck in one subfolder: what the worker watched
// before it got stuck is booked meanwhile. Dropped while stuck, it gives every watch back,
// those booked at once and those its worker took later once the subfolder answers; made
// again, it is complete once the subfolder answers.
TEST_F(HungFolderTest, WhatAStuckScanWatchedIsBookedMeanwhileAndGivenBackWhenDropped) {
  for (const char* sub : {"tree/a", "tree/b/deep", "tree/c/deep"}) Fs->AddFolder(QString::fromLatin1(sub));
  const TPidlOwner list = ListOf(QStringLiteral("tree"));
  const size_t before = ShellNotify::WatchCount();
  const int kernelBefore = KernelWatches();
  Fs->HoldListing(QStringLiteral("tree/b"));
  WatchList(*N, list, true);
  ASSERT_TRUE(Fs->WaitUntilHeld(QStringLiteral("tree/b")));
  // The registered folder and "b" itself (watched before it is read) at least.
  ASSERT_TRUE(WaitFor([&] { return ShellNotify::WatchCount() >= before + 2; }));
  EXPECT_LT(ShellNotify::WatchCount(), before + 6);
  EXPECT_FALSE(ShellNotify::WaitForWatches(0));

  N.reset();
  EXPECT_EQ(ShellNotify::WatchCount(), before);
  Fs->ReleaseListing(QStringLiteral("tree/b"));
  ASSERT_TRUE(ShellNotify::WaitForWatches(kWatchesMs));
  EXPECT_EQ(ShellNotify::WatchCount(), before);
  EXPECT_EQ(KernelWatches(), kernelBefore);

  N.reset(new TLoggingNotify);
  Fs->HoldListing(QStringLiteral("tree/b"));
  WatchList(*N, list, true);
  ASSERT_TRUE(Fs->WaitUntilHeld(QStringLiteral("tree/b")));
  Fs->ReleaseListing(QStringLiteral("tree/b"));
  ASSERT_TRUE(ShellNotify::WaitForWatches(kWatchesMs));
  EXPECT_EQ(ShellNotify::WatchCount(), before + 6);
  EXPECT_EQ(KernelWatches(), kernelBefore + 6);
}

// Registrations on several folders that do not answer, each stuck on its own worker, and
// one that answers made after them: none waits for another.
TEST_F(HungFolderTest, EachHungFolderHoldsUpOnlyItsOwnRegistration) {
  std::vector<TComponentPtr<TLoggingNotify>> hung;
  for (const char* name : {"one", "two", "three"}) {
    Fs->AddFolder(QString::fromLatin1(name));
    const TPidlOwner list = ListOf(QString::fromLatin1(name));
    Fs->HoldStat(QString::fromLatin1(name));
    hung.emplace_back(new TLoggingNotify);
    WatchList(*hung.back(), list, false);
  }
  for (const char* name : {"one", "two", "three"}) ASSERT_TRUE(Fs->WaitUntilHeld(QString::fromLatin1(name))) << name;
  const size_t before = ShellNotify::WatchCount();
  N->SetWatchFolder(Dir);
  N->SetActive(true);
  ASSERT_TRUE(WaitFor([&] { return ShellNotify::WatchCount() == before + 1; }));

  Fs->ReleaseStat(QStringLiteral("two"));
  ASSERT_TRUE(WaitFor([&] { return ShellNotify::WatchCount() == before + 2; }));
  EXPECT_FALSE(ShellNotify::WaitForWatches(0));
  Fs->ReleaseAll();
  ASSERT_TRUE(ShellNotify::WaitForWatches(kWatchesMs));
  EXPECT_EQ(ShellNotify::WatchCount(), before + 4);
}

}  // namespace
