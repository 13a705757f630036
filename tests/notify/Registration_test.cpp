// Registration, the component's properties, the limits of recursive watches and overflow.
#include <fstream>

#include "platform/system/Modules.h"
#include "platform/shell/ShellNotify.h"
#include "tests/notify/NotifyFixture.h"

namespace {

TEST_F(NotifyTest, PublishedDefaultsAndClassRegistration) {
  ASSERT_NE(GetClass(QStringLiteral("TORVShellNotify")), nullptr);
  for (const char* prop : {"Active", "MaxNotifications", "NotifyEvents", "Options", "RootFolder", "WatchFolder",
                           "WatchSubFolders"})
    EXPECT_FALSE(IsStoredProp(N.get(), QString::fromLatin1(prop))) << prop;
  EXPECT_EQ(GetPropText(N.get(), QStringLiteral("NotifyEvents")), QStringLiteral("[snAnyEvent]"));
  EXPECT_EQ(GetPropText(N.get(), QStringLiteral("Options")), QStringLiteral("[ioAcceptInterrupts, ioAcceptNonInterrupts]"));
  EXPECT_EQ(N->GetRootFolder(), QStringLiteral("sfDesktop"));
  EXPECT_EQ(N->GetWatchPidl(), nullptr);
  EXPECT_NE(N->GetHandle(), nullptr);
}

TEST_F(NotifyTest, ActiveRegistersAndDeregisters) {
  const size_t before = ShellNotify::RegistrationCount();
  Watch();
  EXPECT_EQ(ShellNotify::RegistrationCount(), before + 1);
  N->SetActive(false);
  EXPECT_FALSE(N->GetRegistered());
  EXPECT_EQ(ShellNotify::RegistrationCount(), before);
  // A change made while inactive is not heard later.
  Touch(Dir + "/quiet");
  N->SetActive(true);
  Touch(Dir + "/heard");
  ASSERT_TRUE(WaitForLog("FileCreate " + Dir + "/heard"));
  EXPECT_EQ(N->Log, QStringList{"FileCreate " + Dir + "/heard"});
  N.reset();
  EXPECT_EQ(ShellNotify::RegistrationCount(), before);
}

TEST_F(NotifyTest, RegistrationWaitsForTheEndOfLoading) {
  N->SetLoading(true);
  N->SetWatchFolder(Dir);
  N->SetActive(true);
  EXPECT_FALSE(N->GetRegistered());
  N->SetLoading(false);
  N->Loaded();
  EXPECT_TRUE(N->GetRegistered());
}

TEST_F(NotifyTest, NewEventSetTakesEffectWhileActive) {
  Watch();
  N->SetNotifyEvents(TORVShellNotifyEventTypes{snItemCreated, snFolderCreated});
  EXPECT_EQ(ShellNotifyEventMask(N->GetNotifyEvents()), 0x0000000Au);
  ASSERT_TRUE(N->GetRegistered());
  Touch(Dir + "/f");
  ::chmod(QFile::encodeName(Dir + "/f").constData(), 0600);
  QFile::remove(Dir + "/f");
  QDir(Dir).mkdir("d");
  ASSERT_TRUE(WaitForLog("FolderCreate " + Dir + "/d"));
  EXPECT_EQ(N->Log, QStringList({"FileCreate " + Dir + "/f", "FolderCreate " + Dir + "/d"}));
}

TEST_F(NotifyTest, SourcesFollowTheInterruptOptions) {
  TComponentPtr<TLoggingNotify> witness(new TLoggingNotify);
  Watch(*witness, Dir);
  N->SetOptions(TORVShellInterruptOptions{ioAcceptNonInterrupts});
  Watch();
  Touch(Dir + "/disk");
  ASSERT_TRUE(WaitForLog("FileCreate " + Dir + "/disk", witness.get()));
  const QString announced = Dir + "/announced";
  SHChangeNotify(SHCNE_CREATE, SHCNF_PATHW, announced.utf16(), nullptr);
  ASSERT_TRUE(WaitForLog("FileCreate " + announced, witness.get()));
  // Only the announcement reaches a registration without the file system's changes.
  EXPECT_EQ(N->Log, QStringList{"FileCreate " + announced});
  N->SetOptions({});
  EXPECT_TRUE(N->GetRegistered());
  SHChangeNotify(SHCNE_CREATE, SHCNF_PATHW, announced.utf16(), nullptr);
  Touch(Dir + "/disk2");
  ASSERT_TRUE(WaitForLog("FileCreate " + Dir + "/disk2", witness.get()));
  EXPECT_EQ(N->Log.size(), 1);
}

TEST_F(NotifyTest, WatchFolderAndRootFolderChooseTheWatchedList) {
  TPidlOwner dirList(PathToPidl(Dir));
  N->SetWatchFolder(Dir);
  EXPECT_TRUE(PidlsEqual(N->GetWatchPidl(), dirList.Get()));
  EXPECT_EQ(N->GetRootFolder(), QString());
  // An empty folder text keeps the list; a text that does not parse keeps it too.
  N->SetWatchFolder(QString());
  EXPECT_TRUE(PidlsEqual(N->GetWatchPidl(), dirList.Get()));
  N->SetWatchFolder(Dir + "/missing");
  EXPECT_TRUE(PidlsEqual(N->GetWatchPidl(), dirList.Get()));
  // Two folders whose names differ in case are two folders.
  QDir(Dir).mkdir("Case");
  QDir(Dir).mkdir("case");
  N->SetWatchFolder(Dir + "/Case");
  N->SetWatchFolder(Dir + "/case");
  EXPECT_EQ(PidlToPath(N->GetWatchPidl()), Dir + "/case");
  N->SetRootFolder(QStringLiteral("sfMyComputer"));
  TPidlOwner computer(RootFolderToPidl(QStringLiteral("sfMyComputer")));
  EXPECT_TRUE(PidlsEqual(N->GetWatchPidl(), computer.Get()));
  EXPECT_EQ(N->GetWatchFolder(), QString());
  N->SetActive(true);
  N->SetRootFolder(QStringLiteral("sfDesktop"));
  EXPECT_EQ(N->GetWatchPidl(), nullptr);
  EXPECT_TRUE(N->GetRegistered());
  // The whole namespace includes the desktop folder's entries.
  const QString desktop = TestEnv::Home() + "/Desktop";
  Touch(desktop + "/on-desktop");
  ASSERT_TRUE(WaitFor([&] { return N->Count("FileCreate") > 0; }));
  TPidlOwner item(PathToPidl(desktop + "/on-desktop"));
  EXPECT_EQ(N->Log.first(), "FileCreate " + desktop + "/on-desktop");
  QFile::remove(desktop + "/on-desktop");
}

TEST_F(NotifyTest, MissingEntryPointsLeaveTheComponentUnregistered) {
  ORVShNtfFinalize();
  SetPlatformOrdinalHidden(QStringLiteral("shell32.dll"), 2, true);
  ORVShNtfInitialize();
  TComponentPtr<TLoggingNotify> n(new TLoggingNotify);
  n->SetWatchFolder(Dir);
  EXPECT_NO_THROW(n->SetActive(true));
  EXPECT_FALSE(n->GetRegistered());
  n.reset();
  ORVShNtfFinalize();
  SetPlatformOrdinalHidden(QStringLiteral("shell32.dll"), 2, false);
  ORVShNtfInitialize();
  Watch();
}

TEST_F(NotifyTest, WatchBudgetReachedIsToldOnceAsAFolderUpdate) {
  for (const char* sub : {"a/b/c", "d/e", "f"}) QDir(Dir).mkpath(sub);
  const int budget = ShellNotify::FolderBudget();
  const size_t watches = ShellNotify::WatchCount();
  ShellNotify::SetFolderBudget(3);
  Watch(true);
  ShellNotify::SetFolderBudget(budget);
  EXPECT_LE(ShellNotify::WatchCount(), watches + 3);
  // The nearest levels are the ones watched.
  QDir(Dir).mkdir("g");
  ASSERT_TRUE(WaitForLog("FolderCreate " + Dir + "/g"));
  EXPECT_EQ(N->Log, QStringList({"FolderChange " + Dir, "FolderCreate " + Dir + "/g"}));
  N.reset();
  EXPECT_EQ(ShellNotify::WatchCount(), watches);
}

TEST_F(NotifyTest, QueueOverflowIsToldAsAFolderUpdate) {
  std::ifstream limitFile("/proc/sys/fs/inotify/max_queued_events");
  long limit = 0;
  if (!(limitFile >> limit) || limit <= 0 || limit > 1000000) GTEST_SKIP() << "no usable inotify queue limit";
  Touch(Dir + "/x");
  Touch(Dir + "/y");
  N->SetNotifyEvents(TORVShellNotifyEventTypes{snFolderUpdated});
  Watch();
  // More changes than the kernel queues, made before the process reads any: two files in
  // turn, so that no change repeats the one before it and none are merged.
  const QByteArray x = QFile::encodeName(Dir + "/x"), y = QFile::encodeName(Dir + "/y");
  for (long i = 0; i <= limit / 2 + 16; ++i) {
    ::chmod(x.constData(), i % 2 ? 0600 : 0644);
    ::chmod(y.constData(), i % 2 ? 0600 : 0644);
  }
  ASSERT_TRUE(WaitForLog("FolderChange " + Dir)) << N->Log.join('\n').toStdString();
  // Still listening afterwards.
  N->SetNotifyEvents(TORVShellNotifyEventTypes{snFolderCreated});
  QDir(Dir).mkdir("after");
  ASSERT_TRUE(WaitForLog("FolderCreate " + Dir + "/after"));
  EXPECT_EQ(N->Count("FolderChange"), 1);
}

TEST(DriveChanges, MountTableDifferencesBecomeDriveAndMediaEvents) {
  auto drive = [](const char* mountPoint, const char* source) {
    TMountEntry m;
    m.MountPoint = mountPoint;
    m.Source = source;
    return m;
  };
  const std::vector<TMountEntry> before{drive("/", "/dev/sda1"), drive("/media/u/stick", "/dev/sdb1"),
                                        drive("/mnt/nas", "nas:/share")};
  const std::vector<TMountEntry> after{drive("/", "/dev/sda1"), drive("/mnt/nas", "nas:/other"),
                                       drive("/media/u/card", "/dev/sdc1")};
  const auto removable = [](const TMountEntry& m) { return m.MountPoint.startsWith("/media/"); };
  const auto changes = ShellNotify::DriveChanges(before, after, removable);
  std::vector<std::pair<LONG, QByteArray>> got;
  for (const auto& c : changes) got.emplace_back(c.Event, c.MountPoint);
  const std::vector<std::pair<LONG, QByteArray>> expected{
      {SHCNE_MEDIAREMOVED, "/media/u/stick"}, {SHCNE_DRIVEREMOVED, "/media/u/stick"},
      {SHCNE_DRIVEREMOVED, "/mnt/nas"},       {SHCNE_DRIVEADD, "/mnt/nas"},
      {SHCNE_DRIVEADD, "/media/u/card"},      {SHCNE_MEDIAINSERTED, "/media/u/card"}};
  EXPECT_EQ(got, expected);
  EXPECT_TRUE(ShellNotify::DriveChanges(after, after, removable).empty());
}

TEST(ChangeHandles, UnknownOrStaleHandlesAreRefused) {
  PItemIDList* lists = nullptr;
  LONG event = 0;
  EXPECT_EQ(SHChangeNotification_Lock(reinterpret_cast<HANDLE>(uintptr_t{12345}), DWORD(getpid()), &lists, &event),
            nullptr);
  EXPECT_EQ(SHChangeNotification_Lock(nullptr, DWORD(getpid()), &lists, &event), nullptr);
  EXPECT_FALSE(SHChangeNotification_Unlock(reinterpret_cast<HANDLE>(uintptr_t{12345})));
  EXPECT_FALSE(SHChangeNotifyDeregister(0xFFFFFFF0u));
  EXPECT_EQ(SHChangeNotifyRegister(nullptr, SHCNRF_NewDelivery, SHCNE_ALLEVENTS, WM_USER + 1, 0, nullptr), 0u);
}

}  // namespace

// Registered while a component lists the folder: the folders below are watched from a
// second thread. Nothing may differ from a registration made at once: the same watches
// once it is complete, changes made meanwhile in the folder heard (the kernel keeps them
// while the event loop runs before the scan is booked), every level heard afterwards, the
// budget told once, and a registration dropped before its scan is booked gives its watches
// back.
TEST_F(NotifyTest, FoldersBelowWatchedMeanwhileEndAsWatchedAtOnce) {
  for (int i = 0; i < 300; ++i) QDir(Dir).mkpath(QStringLiteral("level1-%1/level2").arg(i));
  const size_t before = ShellNotify::WatchCount();
  Watch(true);
  const size_t atOnce = ShellNotify::WatchCount() - before;
  EXPECT_EQ(atOnce, size_t{601});
  N.reset();
  ASSERT_EQ(ShellNotify::WatchCount(), before);

  N.reset(new TLoggingNotify);
  {
    ShellNotify::TWatchBelowMeanwhile meanwhile;
    Watch(true);
    Touch(Dir + "/made-meanwhile");
    QCoreApplication::processEvents();  // the reader waits for the scan
  }
  EXPECT_EQ(ShellNotify::WatchCount() - before, atOnce);
  ASSERT_TRUE(WaitForLog("FileCreate " + Dir + "/made-meanwhile")) << N->Log.join('\n').toStdString();
  Touch(Dir + "/level1-299/level2/deep");
  ASSERT_TRUE(WaitForLog("FileCreate " + Dir + "/level1-299/level2/deep")) << N->Log.join('\n').toStdString();

  // Dropped before its scan is booked.
  N.reset();
  ASSERT_EQ(ShellNotify::WatchCount(), before);
  {
    ShellNotify::TWatchBelowMeanwhile meanwhile;
    N.reset(new TLoggingNotify);
    Watch(true);
    N.reset();
  }
  EXPECT_EQ(ShellNotify::WatchCount(), before);

  // The budget, reached from the second thread, is told once.
  const int budget = ShellNotify::FolderBudget();
  ShellNotify::SetFolderBudget(10);
  N.reset(new TLoggingNotify);
  {
    ShellNotify::TWatchBelowMeanwhile meanwhile;
    Watch(true);
  }
  ShellNotify::SetFolderBudget(budget);
  EXPECT_EQ(ShellNotify::WatchCount() - before, size_t{10});
  ASSERT_TRUE(WaitForLog("FolderChange " + Dir));
  EXPECT_EQ(N->Count("FolderChange"), 1);
}
