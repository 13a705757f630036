#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QFileInfo>

#include "tests/items/ItemsFixture.h"

namespace {

class ListTest : public ::testing::Test {
 protected:
  void SetUp() override { Root = TestEnv::NewDir(QStringLiteral("lists")); }
  QString P(const char* rel) { return Root + QLatin1Char('/') + QString::fromUtf8(rel); }
  // Enumerates the fixture folder into the view.
  void Fill(TRecordingView& view, TORVShellEnumOptions options = {eoFolders, eoNonFolders}) {
    TPidlOwner dir(PathToPidl(Root));
    C.Enumerate(dir.Get(), &view, options);
  }
  QString Root;
  TORVShellController C{nullptr};
};

TEST_F(ListTest, SortByNamePutsFoldersFirst) {
  QDir(Root).mkdir(QStringLiteral("Z"));
  QDir(Root).mkdir(QStringLiteral("a"));
  TestEnv::WriteFile(P("b"));
  TestEnv::WriteFile(P("A"));
  TRecordingView v(&C);
  Fill(v);
  v.Items.SortByName();
  EXPECT_EQ(v.Names(), QStringList({"a", "Z", "A", "b"}));
}

TEST_F(ListTest, SortByFileSizeAndDates) {
  QDir(Root).mkdir(QStringLiteral("dir"));
  TestEnv::WriteFile(P("empty"), "");
  TestEnv::WriteFile(P("x-ten"), QByteArray(10, 'x'));
  TestEnv::WriteFile(P("y-ten"), QByteArray(10, 'y'));
  TestEnv::WriteFile(P("big"), QByteArray(100, 'z'));
  TRecordingView v(&C);
  Fill(v);
  v.Items.SortByFileSize();
  EXPECT_EQ(v.Names(), QStringList({"dir", "empty", "x-ten", "y-ten", "big"}));

  const QString dates = TestEnv::NewDir(QStringLiteral("dates"));
  const std::pair<const char*, int> files[] = {{"f2019", 2019}, {"f2021", 2021}, {"f2020", 2020}};
  for (const auto& [name, year] : files) {
    TestEnv::WriteFile(dates + QLatin1Char('/') + QString::fromLatin1(name));
    SetMTime(dates + QLatin1Char('/') + QString::fromLatin1(name), year);
  }
  TRecordingView d(&C);
  TPidlOwner dir(PathToPidl(dates));
  C.Enumerate(dir.Get(), &d, {eoNonFolders});
  d.Items.SortByModifiedDate();
  EXPECT_EQ(d.Names(), QStringList({"f2021", "f2020", "f2019"}));
}

TEST_F(ListTest, SortsByTextColumnsKeepFoldersFirst) {
  QDir(Root).mkdir(QStringLiteral("folder.z"));
  TestEnv::WriteFile(P("b.txt"));
  TestEnv::WriteFile(P("a.txt"));
  TestEnv::WriteFile(P("c.abc"));
  TRecordingView v(&C);
  Fill(v);
  v.Items.SortByExtension();
  EXPECT_EQ(v.Names(), QStringList({"folder.z", "c.abc", "a.txt", "b.txt"}));
  v.Items.SortByDetails(cdName);
  EXPECT_EQ(v.Names(), QStringList({"folder.z", "a.txt", "b.txt", "c.abc"}));
  // Without the folder rule, only the texts count.
  v.Items.SortByDetailsEx(cdName);
  EXPECT_EQ(v.Names(), QStringList({"a.txt", "b.txt", "c.abc", "folder.z"}));
}

TEST_F(ListTest, SortByShellColumnText) {
  TestEnv::WriteFile(P("b"));
  TestEnv::WriteFile(P("c"));
  TestEnv::WriteFile(P("a"));
  TRecordingView v(&C);
  Fill(v);
  v.Items.SortByDetails(0);  // the name column
  EXPECT_EQ(v.Names(), QStringList({"a", "b", "c"}));
}

TEST_F(ListTest, EmptyAndSingleListsAreNotCompared) {
  TORVShellItemsList list;
  list.SortByName();
  list.SortByDetails(3);
  int compared = 0;
  TestEnv::WriteFile(P("only"));
  TRecordingView v(&C);
  Fill(v);
  ASSERT_EQ(v.Items.GetCount(), 1);
  std::vector<TORVCustomShellItem*> one = {v.Items.GetItem(0)};
  QuickSortVector(one, [&](TORVCustomShellItem*, TORVCustomShellItem*) { return ++compared, 0; });
  EXPECT_EQ(compared, 0);
}

TEST_F(ListTest, DeleteFreesOnlyInTheOwningList) {
  TestEnv::WriteFile(P("one"));
  TestEnv::WriteFile(P("two"));
  TRecordingView v(&C);
  Fill(v);
  TORVShellItemsList loose;
  TORVCustomShellItem* first = v.Items.GetItem(0);
  loose.Add(first);
  first->SetOnCheckItem([](TObject*, bool) {});
  loose.Delete(0);
  EXPECT_EQ(loose.GetCount(), 0);
  EXPECT_FALSE(first->GetOnCheckItem());  // detached, and still alive
  EXPECT_FALSE(first->GetDisplayName().isEmpty());
  v.Items.Delete(0);  // frees it; LeakSanitizer sees a miss
  EXPECT_EQ(v.Items.GetCount(), 1);
  EXPECT_THROW(v.Items.GetItem(5), EListError);
  loose.Delete(v.Items.GetItem(0));  // not in the list: nothing
}

TEST_F(ListTest, EnumerationOptions) {
  QDir(Root).mkdir(QStringLiteral("dir"));
  QDir(Root).mkdir(QStringLiteral(".hiddendir"));
  TestEnv::WriteFile(P("file"));
  TestEnv::WriteFile(P(".hidden"));
  struct {
    TORVShellEnumOptions Options;
    QStringList Names;
  } cases[] = {
      {{eoFolders}, {"dir"}},
      {{eoNonFolders}, {"file"}},
      {{eoFolders, eoNonFolders}, {"dir", "file"}},
      {{eoFolders, eoNonFolders, eoIncludeHidden}, {".hiddendir", "dir", ".hidden", "file"}},
      {{}, {}},
  };
  for (const auto& c : cases) {
    TRecordingView v(&C);
    Fill(v, c.Options);
    v.Items.SortByName();
    EXPECT_EQ(v.Names(), c.Names);
    EXPECT_EQ(v.Log, QStringList({"BeginEnumeration", "EndEnumeration"}));
  }
}

TEST_F(ListTest, TerminationAndMissingFolders) {
  for (const char* n : {"a", "b", "c"}) TestEnv::WriteFile(P(n));
  TRecordingView v(&C);
  v.StopAfter = 0;
  Fill(v);
  EXPECT_EQ(v.Items.GetCount(), 0);
  EXPECT_EQ(v.Log, QStringList({"BeginEnumeration", "EndEnumeration"}));
  TRecordingView two(&C);
  two.StopAfter = 2;
  Fill(two);
  EXPECT_EQ(two.Items.GetCount(), 2);
  // A file is no folder: begin, end, nothing between.
  TRecordingView f(&C);
  TPidlOwner file(PathToPidl(P("a")));
  C.Enumerate(file.Get(), &f, {eoNonFolders});
  EXPECT_EQ(f.Items.GetCount(), 0);
  EXPECT_EQ(f.Log, QStringList({"BeginEnumeration", "EndEnumeration"}));
  C.Enumerate(nullptr, &f, {eoNonFolders});
  C.Enumerate(file.Get(), nullptr, {eoNonFolders});
  EXPECT_EQ(f.Log.size(), 2);
}

TEST_F(ListTest, HasChildren) {
  const QString empty = TestEnv::NewDir(QStringLiteral("empty"));
  const QString hiddenOnly = TestEnv::NewDir(QStringLiteral("hidden"));
  TestEnv::WriteFile(hiddenOnly + QStringLiteral("/.dot"));
  TPidlOwner e(PathToPidl(empty)), h(PathToPidl(hiddenOnly));
  EXPECT_FALSE(C.ID_HasChildren(e.Get(), {eoFolders, eoNonFolders, eoIncludeHidden}));
  EXPECT_FALSE(C.ID_HasChildren(h.Get(), {eoFolders, eoNonFolders}));
  EXPECT_TRUE(C.ID_HasChildren(h.Get(), {eoFolders, eoNonFolders, eoIncludeHidden}));
  EXPECT_FALSE(C.ID_HasChildren(nullptr, {eoFolders}));
  EXPECT_TRUE(C.ID_HasChildren(DesktopPidl(), {eoFolders}));
}

TEST_F(ListTest, TheDesktopEnumeratesItsVirtualFolders) {
  TRecordingView v(&C);
  C.Enumerate(DesktopPidl(), &v, {eoFolders, eoNonFolders});
  EXPECT_TRUE(v.Names().contains(QStringLiteral("Computer")));
  EXPECT_TRUE(v.Names().contains(QStringLiteral("Trash")));
}

}  // namespace

namespace {

TEST(ListEdgeCases, SymbolicLinkLoopsAndDanglingLinksEnumerateQuietly) {
  const QString dir = TestEnv::NewDir(QStringLiteral("loops"));
  ASSERT_EQ(symlink("b", QFile::encodeName(dir + QStringLiteral("/a")).constData()), 0);
  ASSERT_EQ(symlink("a", QFile::encodeName(dir + QStringLiteral("/b")).constData()), 0);
  ASSERT_EQ(symlink("nowhere", QFile::encodeName(dir + QStringLiteral("/dangling")).constData()), 0);
  ASSERT_EQ(symlink(".", QFile::encodeName(dir + QStringLiteral("/self")).constData()), 0);
  TORVShellController c(nullptr);
  TRecordingView v(&c);
  TPidlOwner list(PathToPidl(dir));
  c.Enumerate(list.Get(), &v, {eoFolders, eoNonFolders});
  v.Items.SortByName();
  EXPECT_EQ(v.Names(), QStringList({"self", "a", "b", "dangling"}));
  for (int i = 0; i < v.Items.GetCount(); ++i) {
    TORVCustomShellItem* item = v.Items.GetItem(i);
    EXPECT_TRUE(item->GetIsLink()) << item->GetDisplayName().toStdString();
    (void)item->GetFileSize();
    (void)item->GetTypeName();
    (void)item->GetDetails();
  }
  // The link to its own folder is a folder; binding it goes nowhere new.
  TORVShellItem* self = static_cast<TORVShellItem*>(v.Items.GetItem(0));
  EXPECT_TRUE(self->GetIsFolder());
  EXPECT_TRUE(c.ID_HasChildren(self->GetAbsoluteID(), {eoFolders, eoNonFolders}));
}

}  // namespace

namespace {

// Root passes every permission check; the unreadable folder is read from a child process
// that has become an unprivileged user. Its exit code says what failed.
TEST(ListEdgeCases, AnUnreadableFolderEnumeratesEmptyWithoutError) {
  const QString dir = TestEnv::NewDir(QStringLiteral("locked"));
  TestEnv::WriteFile(dir + QStringLiteral("/inside.txt"));
  const QByteArray dirBytes = QFile::encodeName(dir);
  ASSERT_EQ(chmod(dirBytes.constData(), 0), 0);
  // Every folder on the way must be passable for the unprivileged child.
  QList<QPair<QByteArray, mode_t>> opened;
  if (geteuid() == 0)
    for (QDir up = QFileInfo(dir).dir(); !up.isRoot(); up = QFileInfo(up.absolutePath()).dir()) {
      const QByteArray b = QFile::encodeName(up.absolutePath());
      struct stat st {};
      if (stat(b.constData(), &st) != 0) break;
      opened.append({b, st.st_mode & 07777});
      chmod(b.constData(), (st.st_mode & 07777) | 0011);
    }
  auto check = [&]() -> int {
    TORVShellController c(nullptr);
    TRecordingView v(&c);
    TPidlOwner list(PathToPidl(dir));
    if (!list.Get()) return 2;
    try {
      c.Enumerate(list.Get(), &v, {eoFolders, eoNonFolders, eoIncludeHidden});
    } catch (...) {
      return 3;
    }
    if (v.Items.GetCount() != 0) return 4;
    if (v.Log != QStringList({"BeginEnumeration", "EndEnumeration"})) return 5;
    return 0;
  };
  int result = -1;
  if (geteuid() != 0) {
    result = check();
  } else {
    const pid_t pid = fork();
    if (pid == 0) {
      if (setgid(65534) != 0 || setuid(65534) != 0) _exit(100);
      _exit(check());
    }
    int status = 0;
    if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) result = WEXITSTATUS(status);
  }
  for (const auto& [path, mode] : opened) chmod(path.constData(), mode);
  chmod(dirBytes.constData(), 0755);
  EXPECT_EQ(result, 0);
}

// A detail read through DetailsEx is asked of the shell once and then kept: a change on disk
// after the first read does not show, while a column not read before does.
TEST(ListEdgeCases, DetailsExAsksTheShellOncePerColumn) {
  const QString dir = TestEnv::NewDir(QStringLiteral("detailsex"));
  const QString file = dir + QStringLiteral("/grows.bin");
  TestEnv::WriteFile(file, QByteArray(100, 'x'));
  TORVShellController c(nullptr);
  std::unique_ptr<TORVShellItem> item(TORVShellItem::CreateFromPath(file, &c));
  ASSERT_TRUE(item);
  constexpr int32_t kSize = 1, kModified = 3, kNoSuchColumn = 77;
  const QString size = item->GetDetailsEx(kSize);
  EXPECT_FALSE(size.isEmpty());
  EXPECT_EQ(item->GetDetailsEx(kNoSuchColumn), QString());
  TestEnv::WriteFile(file, QByteArray(5 * 1024 * 1024, 'x'));
  SetMTime(file, 2001);
  EXPECT_EQ(item->GetDetailsEx(kSize), size);
  EXPECT_EQ(item->GetDetailsEx(kNoSuchColumn), QString());
  EXPECT_TRUE(item->GetDetailsEx(kModified).contains(QStringLiteral("2001"))) << item->GetDetailsEx(kModified).toStdString();
  // A fresh item sees the file as it is now.
  std::unique_ptr<TORVShellItem> fresh(TORVShellItem::CreateFromPath(file, &c));
  EXPECT_NE(fresh->GetDetailsEx(kSize), size);
}

}  // namespace
