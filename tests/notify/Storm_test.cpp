// A storm of changes in a folder that a shell list shows: files created, renamed and
// deleted as fast as the machine allows, without the event loop running, so that the
// kernel's event queue overflows. The overflow must lead to one refresh, and the list must
// end showing exactly what is on disk. A recursive registration on a tree hears of the
// overflow and watches the subfolders made while it was deaf. The large runs are in
// bench/Storm_bench.cpp.
#include <gtest/gtest.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QWidget>
#include <set>
#include <string>

#include "shell/ORVShFolder.h"
#include "tests/notify/NotifyFixture.h"
#include "views/ORVShList.h"
#include "views/ORVStartup.h"

namespace {

// The kernel queues this many events per inotify instance by default; the storms are
// several times larger.
constexpr int kFlatFiles = 12000;
constexpr int kTreeFolders = 40;
constexpr int kTreeFiles = 60;  // per folder

// A folder component that counts the folder reads the list asks for.
class TCountingFolder : public TORVShellFolder {
 public:
  using TORVShellFolder::TORVShellFolder;
  void Enumerate(LPCITEMIDLIST aPIDL, TObject* aView, TORVShellEnumOptions aEnumOptions) override {
    ++Reads;
    TORVShellFolder::Enumerate(aPIDL, aView, aEnumOptions);
  }
  int Reads = 0;
};

std::set<std::string> OnDisk(const std::string& dir) {
  std::set<std::string> names;
  DIR* d = opendir(dir.c_str());
  if (!d) return names;
  while (const dirent* e = readdir(d))
    if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.insert(e->d_name);
  closedir(d);
  return names;
}

std::set<std::string> Shown(TORVShellList& list) {
  std::set<std::string> names;
  const TORVShellItemsList& items = list.GetItemsCache();
  for (int32_t i = 0; i < items.GetCount(); ++i)
    names.insert(QFileInfo(items.GetItem(i)->GetPathName()).fileName().toStdString());
  return names;
}

void Create(int dfd, const std::string& name) {
  const int fd = openat(dfd, name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd >= 0) close(fd);
}

// Creates `count` files, renames every second one and deletes every third, in the folder.
void Storm(const std::string& dir, int count) {
  const int dfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(dfd, 0);
  for (int i = 0; i < count; ++i) Create(dfd, "s" + std::to_string(i));
  for (int i = 0; i < count; i += 2)
    renameat(dfd, ("s" + std::to_string(i)).c_str(), dfd, ("r" + std::to_string(i)).c_str());
  for (int i = 0; i < count; i += 3)
    unlinkat(dfd, ((i % 2 ? "s" : "r") + std::to_string(i)).c_str(), 0);
  close(dfd);
}

struct TShownFolder {
  explicit TShownFolder(const QString& dir) {
    Folder.SetObserveChanges(true);
    List.SetViewStyle(vsReport);
    List.GetWidget()->resize(600, 400);
    List.GetWidget()->show();
    List.HandleNeeded();
    List.SetFolder(&Folder);
    Folder.ChDir(dir);
    QApplication::processEvents();
    // The storm comes right after: the folder's watch must be in place by then.
    Watching = ShellNotify::WaitForWatches(kWatchesMs);
  }
  ~TShownFolder() { List.SetFolder(nullptr); }
  TORVStartup Library;
  TCountingFolder Folder{nullptr};
  TORVShellList List{nullptr};
  bool Watching = false;
};

TEST(ChangeStorm, AnOverflowLeadsToOneRefreshAndTheListEndsEqualToTheDisk) {
  const QString dir = TestEnv::NewDir(QStringLiteral("storm"));
  const std::string path = QFile::encodeName(dir).toStdString();
  Touch(dir + QStringLiteral("/before"));
  TShownFolder shown(dir);
  ASSERT_TRUE(shown.Watching);
  ASSERT_EQ(Shown(shown.List), OnDisk(path));
  const int readsBefore = shown.Folder.Reads;

  Storm(path, kFlatFiles);
  const std::set<std::string> disk = OnDisk(path);
  ASSERT_GT(disk.size(), size_t(kFlatFiles / 2));
  QElapsedTimer settle;
  settle.start();
  // Exact once the deferred refresh has run and nothing more is pending.
  ASSERT_TRUE(WaitFor([&] { return !shown.List.RefreshPending() && Shown(shown.List) == disk; }, 60000))
      << Shown(shown.List).size() << " shown, " << disk.size() << " on disk";
  std::printf("[ storm    ] %d files: the list was exact %lld ms after the storm\n", kFlatFiles,
              static_cast<long long>(settle.elapsed()));
  // Quiet for longer than the refresh delay: nothing more comes.
  QElapsedTimer quiet;
  quiet.start();
  while (quiet.elapsed() < 1500) QApplication::processEvents(QEventLoop::AllEvents, 50);
  EXPECT_EQ(shown.Folder.Reads - readsBefore, 1) << "one refresh for the whole storm";
  EXPECT_EQ(Shown(shown.List), OnDisk(path));
}

// Changes an observer drops for its queue's limit are not lost without a word: once the
// queue is through, the watched folder is reported as updated, once.
TEST(ChangeStorm, ChangesDroppedForTheQueueLimitAreToldAsOneFolderUpdate) {
  const QString dir = TestEnv::NewDir(QStringLiteral("burst"));
  TLoggingNotify n;
  n.SetMaxNotifications(5);
  n.SetWatchSubFolders(false);
  n.SetWatchFolder(dir);
  n.SetActive(true);
  ASSERT_TRUE(n.GetRegistered());
  ASSERT_TRUE(ShellNotify::WaitForWatches(kWatchesMs));
  for (int i = 0; i < 20; ++i) Touch(QStringLiteral("%1/b%2").arg(dir).arg(i));
  ASSERT_TRUE(WaitFor([&] { return n.Count(QStringLiteral("FolderChange")) > 0; })) << n.Log.join('|').toStdString();
  QDir(dir).mkdir(QStringLiteral("marker"));
  ASSERT_TRUE(WaitFor([&] { return n.Log.contains(QStringLiteral("FolderCreate %1/marker").arg(dir)); }));
  EXPECT_EQ(n.Count(QStringLiteral("FolderChange")), 1);
  EXPECT_EQ(n.Log.indexOf(QStringLiteral("FolderChange %1").arg(dir)), n.Count(QStringLiteral("FileCreate")))
      << "told after the changes that were kept";
}

TEST(ChangeStorm, ARecursiveWatchHearsTheOverflowAndWatchesWhatWasMadeMeanwhile) {
  const QString dir = TestEnv::NewDir(QStringLiteral("tree"));
  const std::string root = QFile::encodeName(dir).toStdString();
  TShownFolder shown(dir);
  TLoggingNotify notify;
  notify.SetWatchSubFolders(true);
  notify.SetWatchFolder(dir);
  notify.SetActive(true);
  ASSERT_TRUE(notify.GetRegistered());
  ASSERT_TRUE(shown.Watching);
  ASSERT_TRUE(ShellNotify::WaitForWatches(kWatchesMs));

  // Folders made, filled, stormed and some renamed, all while no event is read.
  for (int f = 0; f < kTreeFolders; ++f) {
    const std::string sub = root + "/d" + std::to_string(f);
    ASSERT_EQ(mkdir(sub.c_str(), 0755), 0);
    Storm(sub, kTreeFiles * 3);
  }
  for (int f = 0; f < kTreeFolders; f += 4)
    rename((root + "/d" + std::to_string(f)).c_str(), (root + "/moved" + std::to_string(f)).c_str());
  Storm(root, 12000);
  const std::set<std::string> disk = OnDisk(root);
  ASSERT_TRUE(WaitFor([&] { return notify.Count(QStringLiteral("FolderChange")) > 0; }, 60000))
      << "the overflow was not reported";
  ASSERT_TRUE(WaitFor([&] { return !shown.List.RefreshPending() && Shown(shown.List) == disk; }, 60000));

  // A folder made during the storm (and one renamed then) is watched now.
  for (const std::string& sub : {std::string("/d1"), std::string("/moved4")}) {
    notify.Log.clear();
    Touch(QFile::decodeName((root + sub + "/after").c_str()));
    EXPECT_TRUE(WaitFor([&] { return notify.Log.contains(QStringLiteral("FileCreate ") + QFile::decodeName((root + sub + "/after").c_str())); }))
        << sub << ": " << notify.Log.join(QLatin1Char('|')).toStdString();
  }
}

}  // namespace
