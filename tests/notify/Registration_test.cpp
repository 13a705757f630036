// Registration, the component's properties, the limits of recursive watches and overflow.
#include <sys/ioctl.h>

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
  ASSERT_TRUE(ShellNotify::WaitForWatches(kWatchesMs));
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
  ASSERT_TRUE(ShellNotify::WaitForWatches(kWatchesMs));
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
  ASSERT_TRUE(ShellNotify::WaitForWatches(kWatchesMs));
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
  ASSERT_TRUE(ShellNotify::WaitForWatches(kWatchesMs));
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

// Registering returns before the folders are watched: a worker finds and watches them, and
// what it watched is booked as it comes. Once booked, a recursive registration holds one
// watch per folder, in its books and in the kernel, and hears every level; one dropped
// while its worker is still watching gives back to the kernel whatever the worker watched;
// the budget, reached on the worker, is told once.
TEST_F(NotifyTest, FoldersBelowAreWatchedOnAWorkerAndGivenBackWhenDropped) {
  for (int i = 0; i < 300; ++i) QDir(Dir).mkpath(QStringLiteral("level1-%1/level2").arg(i));
  const size_t before = ShellNotify::WatchCount();
  const int kernelBefore = KernelWatches();
  Watch(true);
  EXPECT_EQ(ShellNotify::WatchCount() - before, size_t{601});
  EXPECT_EQ(KernelWatches() - kernelBefore, 601);
  Touch(Dir + "/level1-299/level2/deep");
  ASSERT_TRUE(WaitForLog("FileCreate " + Dir + "/level1-299/level2/deep")) << N->Log.join('\n').toStdString();
  N.reset();
  EXPECT_EQ(ShellNotify::WatchCount(), before);
  EXPECT_EQ(KernelWatches(), kernelBefore);

  // Dropped once the kernel holds some of its watches, before the event loop booked them.
  N.reset(new TLoggingNotify);
  N->SetWatchSubFolders(true);
  N->SetWatchFolder(Dir);
  N->SetActive(true);
  const QDeadlineTimer deadline(kWatchesMs);
  while (KernelWatches() == kernelBefore && !deadline.hasExpired()) usleep(100);
  ASSERT_GT(KernelWatches(), kernelBefore);
  N.reset();
  ASSERT_TRUE(ShellNotify::WaitForWatches(kWatchesMs));
  EXPECT_EQ(ShellNotify::WatchCount(), before);
  EXPECT_EQ(KernelWatches(), kernelBefore);

  // The budget, reached on the worker, is told once.
  const int budget = ShellNotify::FolderBudget();
  ShellNotify::SetFolderBudget(10);
  N.reset(new TLoggingNotify);
  Watch(true);
  ShellNotify::SetFolderBudget(budget);
  EXPECT_EQ(ShellNotify::WatchCount() - before, size_t{10});
  ASSERT_TRUE(WaitForLog("FolderChange " + Dir));
  EXPECT_EQ(N->Count("FolderChange"), 1);
}

// Holds back, while Holding, the wake-up by which the workers have the event loop book
// what they watched.
class THoldBooking : public QObject {
 public:
  bool Holding = true;

 protected:
  bool eventFilter(QObject* receiver, QEvent* e) override {
    return Holding && e->type() == QEvent::SockAct && receiver->objectName() == QLatin1String("ShellNotify wake-up");
  }
};

// The kernel's events not yet read by this process's inotify instances.
int UnreadKernelEvents() {
  int unread = 0;
  for (int fd : InotifyDescriptors()) {
    int n = 0;
    if (::ioctl(fd, FIONREAD, &n) == 0) unread += n;
  }
  return unread;
}

// The kernel reports changes on a watch as soon as the worker has added it, which may be
// before the watch is booked: the reader keeps such changes until it is, and then handles
// them in their order. Here the booking is held back until the reader has read them all.
TEST_F(NotifyTest, ChangesReadBeforeTheirWatchesAreBookedAreKeptForThem) {
  for (const char* sub : {"a/b", "c"}) QDir(Dir).mkpath(sub);
  const int kernelBefore = KernelWatches();
  THoldBooking hold;
  QCoreApplication::instance()->installEventFilter(&hold);
  N->SetWatchSubFolders(true);
  N->SetWatchFolder(Dir);
  N->SetActive(true);
  const QDeadlineTimer deadline(kWatchesMs);
  while (KernelWatches() < kernelBefore + 4 && !deadline.hasExpired()) usleep(100);
  ASSERT_EQ(KernelWatches(), kernelBefore + 4);
  Touch(Dir + "/top");
  Touch(Dir + "/a/b/deep");
  QDir(Dir).mkdir("c/new");
  ASSERT_TRUE(WaitFor([] { return UnreadKernelEvents() == 0; }));
  EXPECT_TRUE(N->Log.isEmpty()) << N->Log.join('\n').toStdString();
  hold.Holding = false;
  ASSERT_TRUE(ShellNotify::WaitForWatches(kWatchesMs));
  ASSERT_TRUE(WaitFor([&] { return N->Log.size() >= 3; })) << N->Log.join('\n').toStdString();
  EXPECT_EQ(N->Log, QStringList({"FileCreate " + Dir + "/top", "FileCreate " + Dir + "/a/b/deep",
                                 "FolderCreate " + Dir + "/c/new"}));
  // The folder made then is watched too.
  Touch(Dir + "/c/new/x");
  ASSERT_TRUE(WaitForLog("FileCreate " + Dir + "/c/new/x")) << N->Log.join('\n').toStdString();
}
