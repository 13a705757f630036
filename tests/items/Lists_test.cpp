#include <algorithm>
#include <cmath>
#include <memory>
#include <set>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QFileInfo>
#include <QTest>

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

// An item that counts every question a sort may ask it, and a controller that counts the
// comparisons of item ID lists.
class TCountingController : public TORVShellController {
 public:
  TCountingController() : TORVShellController(nullptr) {}
  int32_t ID_Compare(LPCITEMIDLIST a, LPCITEMIDLIST b, LPCITEMIDLIST absolute) override {
    ++Asked;
    return TORVShellController::ID_Compare(a, b, absolute);
  }
  int Asked = 0;
};

class TCountingItem : public TORVShellItem {
 public:
  TCountingItem(TCountingController* c, int* asked) : TORVShellItem(c), FAsked(asked) {}
  QString GetDisplayName() override { return ++*FAsked, TORVShellItem::GetDisplayName(); }
  bool GetIsFileFolder() override { return ++*FAsked, TORVShellItem::GetIsFileFolder(); }
  QString GetExtension() override { return ++*FAsked, TORVShellItem::GetExtension(); }
  QString GetTypeName() override { return ++*FAsked, TORVShellItem::GetTypeName(); }
  QString GetFileAttributesStr() override { return ++*FAsked, TORVShellItem::GetFileAttributesStr(); }
  int64_t GetFileSize() override { return ++*FAsked, TORVShellItem::GetFileSize(); }
  TDateTime GetModifiedDate() override { return ++*FAsked, TORVShellItem::GetModifiedDate(); }
  TDateTime GetAccessDate() override { return ++*FAsked, TORVShellItem::GetAccessDate(); }
  TDateTime GetCreationDate() override { return ++*FAsked, TORVShellItem::GetCreationDate(); }
  TStringList* GetDetails() override { return ++*FAsked, TORVShellItem::GetDetails(); }
  ComPtr<IShellFolder> GetParentShellFolderIntf() override {
    return ++*FAsked, TORVShellItem::GetParentShellFolderIntf();
  }

 private:
  int* FAsked;
};

TEST_F(ListTest, EmptyAndSingleListsAreNotCompared) {
  TCountingController counting;
  int asked = 0;
  auto sortEveryWay = [](TORVShellItemsList& list) {
    list.SortByAbsoluteID();
    list.SortByRelativeID();
    list.SortByName();
    list.SortByDetails(cdTypeName);
    list.SortByDetails(3);
    list.SortByDetailsEx(cdSize);
    list.SortByExtension();
    list.SortByTypeName();
    list.SortByAttributes();
    list.SortByFileSize();
    list.SortByModifiedDate();
    list.SortByAccessDate();
    list.SortByCreationDate();
  };
  TORVShellItemsList list;
  sortEveryWay(list);
  // Items of two real files, so that a sort that did ask would get real answers.
  TestEnv::WriteFile(P("one.txt"), "1");
  TestEnv::WriteFile(P("two.txt"), "22");
  TCountingItem one(&counting, &asked), two(&counting, &asked);
  std::unique_ptr<TORVCustomShellItem> real1(C.CreateShellItem(P("one.txt"))), real2(C.CreateShellItem(P("two.txt")));
  one.Assign(real1.get());
  two.Assign(real2.get());
  asked = 0;
  list.Add(&one);
  sortEveryWay(list);
  EXPECT_EQ(asked, 0);
  EXPECT_EQ(counting.Asked, 0);
  EXPECT_EQ(list.GetItem(0), &one);
  // Two items are compared: the counting sees every sort.
  list.Add(&two);
  sortEveryWay(list);
  EXPECT_GT(asked, 0);
  EXPECT_GT(counting.Asked, 0);
}

TEST_F(ListTest, SortByAbsoluteIDOrdersByTheWholePath) {
  for (const char* f : {"b/x", "a/y", "a/x", "a/sub/z"}) TestEnv::WriteFile(P(f));
  TORVShellItems items;
  for (const char* f : {"b/x", "a/y", "a/sub/z", "a/x"}) items.Add(C.CreateShellItem(P(f)));
  items.SortByAbsoluteID();
  QStringList paths;
  for (int i = 0; i < items.GetCount(); ++i) paths << items.GetItem(i)->GetPath();
  // In each folder, folders come before files.
  EXPECT_EQ(paths, QStringList({P("a/sub/z"), P("a/x"), P("a/y"), P("b/x")}));
  items.Clear();
}

TEST_F(ListTest, SortByRelativeIDOrdersFoldersThenNames) {
  QDir(Root).mkdir(QStringLiteral("m-folder"));
  for (const char* f : {"c", "a", "b"}) TestEnv::WriteFile(P(f));
  TRecordingView v(&C);
  Fill(v);
  v.Items.SortByRelativeID();
  EXPECT_EQ(v.Names(), QStringList({"m-folder", "a", "b", "c"}));
}

TEST_F(ListTest, SortByTypeNameKeepsFoldersFirstAndNamesBreakTies) {
  QDir(Root).mkdir(QStringLiteral("zz"));
  TestEnv::WriteFile(P("b.txt"), "text\n");
  TestEnv::WriteFile(P("a.txt"), "text\n");
  TestEnv::WriteFile(P("page.html"), "<html></html>\n");
  TRecordingView v(&C);
  Fill(v);
  v.Items.SortByTypeName();
  QStringList types;
  for (int i = 0; i < v.Items.GetCount(); ++i) types << v.Items.GetItem(i)->GetTypeName();
  ASSERT_EQ(v.Names().first(), QStringLiteral("zz")) << types.join(QLatin1Char(',')).toStdString();
  // "HTML document" before "Plain text document"; the two texts by name.
  EXPECT_EQ(v.Names(), QStringList({"zz", "page.html", "a.txt", "b.txt"})) << types.join(QLatin1Char(',')).toStdString();
}

TEST_F(ListTest, SortByAttributesPutsPlainFilesBeforeHiddenOnes) {
  QDir(Root).mkdir(QStringLiteral("folder"));
  for (const char* f : {".hidden", "plain", "another"}) TestEnv::WriteFile(P(f));
  TRecordingView v(&C);
  Fill(v, {eoFolders, eoNonFolders, eoIncludeHidden});
  v.Items.SortByAttributes();
  EXPECT_EQ(v.Names(), QStringList({"folder", "another", "plain", ".hidden"}));
}

TEST_F(ListTest, SortByAccessDateNewestFirst) {
  // Access times after the modification times, so that reading a file does not move them.
  const std::pair<const char*, int> files[] = {{"a2030", 2030}, {"a2032", 2032}, {"a2031", 2031}};
  for (const auto& [name, year] : files) {
    TestEnv::WriteFile(P(name), "x");
    struct tm t {};
    t.tm_year = year - 1900;
    t.tm_mday = 1;
    struct tm m {};
    m.tm_year = 2000 - 1900;
    m.tm_mday = 1;
    const struct timeval tv[2] = {{timegm(&t), 0}, {timegm(&m), 0}};
    ASSERT_EQ(utimes(QFile::encodeName(P(name)).constData(), tv), 0);
  }
  TRecordingView v(&C);
  Fill(v);
  v.Items.SortByAccessDate();
  EXPECT_EQ(v.Names(), QStringList({"a2032", "a2031", "a2030"}));
  // The modification dates are all the same: that order would be by name.
  v.Items.SortByModifiedDate();
  EXPECT_EQ(v.Names(), QStringList({"a2030", "a2031", "a2032"}));
}

TEST_F(ListTest, SortByCreationDateNewestFirst) {
  for (const char* name : {"first", "second", "third"}) {
    TestEnv::WriteFile(P(name), "x");
    QTest::qWait(20);
  }
  // Modification dates in the other order, so that only the birth times give this one.
  SetMTime(P("first"), 2022);
  SetMTime(P("second"), 2021);
  SetMTime(P("third"), 2020);
  TRecordingView v(&C);
  Fill(v);
  if (v.Items.GetItem(0)->GetCreationDate() == 0) GTEST_SKIP() << "this file system keeps no birth times";
  v.Items.SortByCreationDate();
  EXPECT_EQ(v.Names(), QStringList({"third", "second", "first"}));
}

// An item with given answers, for sorts of many items without files behind them.
class TValueItem : public TORVShellItem {
 public:
  TValueItem(TORVShellController* c, QString name, bool folder, int64_t size, TDateTime date)
      : TORVShellItem(c), FName(std::move(name)), FFolder(folder), FSize(size), FDate(date) {}
  QString GetDisplayName() override { return FName; }
  bool GetIsFileFolder() override { return FFolder; }
  int64_t GetFileSize() override { return FSize; }
  TDateTime GetModifiedDate() override { return FDate; }
  TDateTime GetAccessDate() override { return FDate; }
  TDateTime GetCreationDate() override { return FDate; }
  void Rename(QString name) { FName = std::move(name); }

 private:
  QString FName;
  bool FFolder;
  int64_t FSize;
  TDateTime FDate;
};

// Sorts by size and by date on a list large enough that the names of ties are keyed on two
// threads, with few distinct values (most items tie), dates that are not numbers, and
// folders among the files: the order must be the one the rules give, pair by pair.
TEST_F(ListTest, SortsByNumbersOrderFoldersValuesThenNames) {
  constexpr int kItems = 9000;
  std::vector<std::unique_ptr<TValueItem>> owned;
  TORVShellItemsList list;
  uint32_t seed = 12345;
  auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 8) & 0xFFFF; };
  for (int i = 0; i < kItems; ++i) {
    const uint32_t r = next();
    // Names in other scripts and cases among them, none equal to another without regard to case.
    static const char16_t* const stems[] = {u"report", u"Résumé", u"данные", u"画像", u"Zeta", u"alpha"};
    const QString name = QString::fromUtf16(stems[r % 6]) + QStringLiteral(" %1").arg((i * 7919) % kItems);
    const TDateTime date = r % 50 == 0 ? std::nan("") : 40000.0 + (r % 37);
    owned.push_back(std::make_unique<TValueItem>(&C, name, r % 11 == 0, static_cast<int64_t>(r % 5) * 100, date));
    list.Add(owned.back().get());
  }
  auto names = [&] {
    QStringList out;
    for (int i = 0; i < list.GetCount(); ++i) out << list.GetItem(i)->GetDisplayName();
    return out;
  };
  // A < 0 when a must come before b, > 0 after; 0 never (all names differ).
  auto check = [&](const char* what, auto compareValues) {
    ASSERT_EQ(list.GetCount(), kItems) << what;
    for (int i = 1; i < list.GetCount(); ++i) {
      auto* a = static_cast<TValueItem*>(list.GetItem(i - 1));
      auto* b = static_cast<TValueItem*>(list.GetItem(i));
      int c = a->GetIsFileFolder() == b->GetIsFileFolder() ? 0 : (a->GetIsFileFolder() ? -1 : 1);
      if (c == 0) c = compareValues(a, b);
      if (c == 0) c = AnsiCompareText(a->GetDisplayName(), b->GetDisplayName());
      ASSERT_LT(c, 0) << what << " at " << i << ": " << a->GetDisplayName().toStdString() << " / "
                      << b->GetDisplayName().toStdString();
    }
  };
  auto bySize = [](TValueItem* a, TValueItem* b) {
    return a->GetFileSize() < b->GetFileSize() ? -1 : (a->GetFileSize() > b->GetFileSize() ? 1 : 0);
  };
  // Newest first; dates that are not numbers last.
  auto byDate = [](TValueItem* a, TValueItem* b) {
    const double x = a->GetModifiedDate(), y = b->GetModifiedDate();
    if (std::isnan(x) || std::isnan(y)) return std::isnan(x) == std::isnan(y) ? 0 : (std::isnan(x) ? 1 : -1);
    return x > y ? -1 : (x < y ? 1 : 0);
  };
  list.SortByFileSize();
  check("size", bySize);
  const QStringList bySizeOnce = names();
  list.SortByName();
  check("name", [](TValueItem*, TValueItem*) { return 0; });
  list.SortByFileSize();
  EXPECT_EQ(names(), bySizeOnce);  // the same from another order
  // Renamed after the sort by name, items take their new names' places among their ties;
  // so does one that moved in the list.
  list.SortByName();
  for (int i = 0; i < list.GetCount(); i += 97)
    static_cast<TValueItem*>(list.GetItem(i))->Rename(QStringLiteral("Again %1").arg(kItems - i));
  list.SortByFileSize();
  check("size after renames", bySize);
  list.SortByName();
  std::swap(list.GetList()[10], list.GetList()[5000]);
  list.SortByFileSize();
  check("size after a move", bySize);
  list.SortByModifiedDate();
  check("modified", byDate);
  list.SortByAccessDate();
  check("accessed", byDate);
  list.SortByCreationDate();
  check("created", byDate);
}

// Items sorted as they come: each sort with the keys kept places only those that came since
// among those sorted before. Batches of every size (one item, a few, more than were there,
// each landing before, among and after the others), names that tie without regard to case,
// folders and other scripts: after each sort the list holds every item, in order.
TEST_F(ListTest, SortingAsItemsComeKeepsTheWholeListInOrder) {
  std::vector<std::unique_ptr<TValueItem>> owned;
  TORVShellItemsList list;
  list.KeepNameKeys(true);
  uint32_t seed = 777;
  auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 8) & 0xFFFF; };
  static const char16_t* const stems[] = {u"b", u"B", u"Résumé", u"данные", u"画像", u"zz", u"a", u"\U0001F600"};
  const int batches[] = {1, 1, 3, 40, 1, 200, 7, 5000, 1, 2, 12000, 64, 1};
  int made = 0;
  for (const int batch : batches) {
    for (int i = 0; i < batch; ++i, ++made) {
      const uint32_t r = next();
      const QString name = QString::fromUtf16(stems[r % 8]) + QString::number(r % 997);
      owned.push_back(std::make_unique<TValueItem>(&C, name, r % 9 == 0, 0, 0.0));
      list.Add(owned.back().get());
    }
    list.SortByName();
    ASSERT_EQ(list.GetCount(), made);
    std::set<TORVCustomShellItem*> seen;
    for (int i = 0; i < list.GetCount(); ++i) seen.insert(list.GetItem(i));
    ASSERT_EQ(seen.size(), size_t(made)) << "an item is lost or doubled after " << made;
    for (int i = 1; i < list.GetCount(); ++i) {
      TORVCustomShellItem* a = list.GetItem(i - 1);
      TORVCustomShellItem* b = list.GetItem(i);
      if (a->GetIsFileFolder() != b->GetIsFileFolder()) {
        ASSERT_TRUE(a->GetIsFileFolder()) << "a file before a folder at " << i << " of " << made;
        continue;
      }
      ASSERT_LE(AnsiCompareText(a->GetDisplayName(), b->GetDisplayName()), 0)
          << "at " << i << " of " << made << ": " << a->GetDisplayName().toStdString() << " / "
          << b->GetDisplayName().toStdString();
    }
  }
  list.KeepNameKeys(false);
  // Without kept keys a sort starts afresh, and agrees.
  const std::vector<TORVCustomShellItem*> asCame = list.GetList();
  std::reverse(list.GetList().begin(), list.GetList().end());
  list.SortByName();
  for (int i = 0; i < list.GetCount(); ++i)
    ASSERT_EQ(AnsiCompareText(list.GetItem(i)->GetDisplayName(), asCame[size_t(i)]->GetDisplayName()), 0) << i;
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
