// Real changes in a temporary tree, heard through the observer's events.
#include <stdio.h>

#include "tests/notify/NotifyFixture.h"

namespace {

// One parameter of ChangeKinds: a change made to the watched folder and the single log line it
// must produce.
struct TChangeCase {
  const char* Name;
  // Prepares the tree before the watch starts; returns nothing.
  std::function<void(const QString& dir)> Prepare;
  // Runs after Watch has returned, so what it does is the change under test; the test calls it
  // unconditionally, so no case may leave it empty.
  std::function<void(const QString& dir)> Change;
  // The log line expected, with %1 standing for the watched folder.
  const char* Expected;
};

// Test listings and failures name the case, not its bytes.
void PrintTo(const TChangeCase& c, std::ostream* os) { *os << c.Name; }

// Combines NotifyTest's fresh folder Dir and logging observer N with one TChangeCase supplied by
// INSTANTIATE_TEST_SUITE_P.
class ChangeKinds : public NotifyTest, public ::testing::WithParamInterface<TChangeCase> {};

TEST_P(ChangeKinds, EachKindOfChangeRaisesItsEventWithTheObjectsList) {
  const TChangeCase& c = GetParam();
  // Prepare is nullptr for cases whose folder starts empty; when set, it runs before Watch, so the
  // files it makes are never heard.
  if (c.Prepare) c.Prepare(Dir);
  Watch();
  c.Change(Dir);
  // arg replaces every %1 with Dir, so with Dir "/tmp/n" the text "FileRename %1/a.txt %1/b.txt"
  // becomes "FileRename /tmp/n/a.txt /tmp/n/b.txt"; on failure the whole log is printed.
  EXPECT_TRUE(WaitForLog(QString::fromLatin1(c.Expected).arg(Dir))) << N->Log.join('\n').toStdString();
}

// The last argument names each generated test after its case, so a failure reads as
// Notify/ChangeKinds.EachKindOfChangeRaisesItsEventWithTheObjectsList/FileMovedOut rather than an
// index.
INSTANTIATE_TEST_SUITE_P(
    Notify, ChangeKinds,
    ::testing::Values(
        TChangeCase{"FileCreated", nullptr, [](const QString& d) { Touch(d + "/a.txt"); }, "FileCreate %1/a.txt"},
        TChangeCase{"FolderCreated", nullptr, [](const QString& d) { QDir(d).mkdir("sub"); }, "FolderCreate %1/sub"},
        TChangeCase{"FileWritten", [](const QString& d) { Touch(d + "/a.txt"); },
                    [](const QString& d) { TestEnv::WriteFile(d + "/a.txt", "text"); }, "FileChange %1/a.txt"},
        TChangeCase{"FileDeleted", [](const QString& d) { Touch(d + "/a.txt"); },
                    [](const QString& d) { QFile::remove(d + "/a.txt"); }, "FileDelete %1/a.txt -"},
        TChangeCase{"FolderDeleted", [](const QString& d) { QDir(d).mkdir("sub"); },
                    [](const QString& d) { QDir(d).rmdir("sub"); }, "FolderDelete %1/sub"},
        TChangeCase{"ModeChanged", [](const QString& d) { Touch(d + "/a.txt"); },
                    [](const QString& d) { ::chmod(QFile::encodeName(d + "/a.txt").constData(), 0600); },
                    "AttributeChange %1/a.txt -"},
        TChangeCase{"FileRenamed", [](const QString& d) { Touch(d + "/a.txt"); },
                    [](const QString& d) { QFile::rename(d + "/a.txt", d + "/b.txt"); },
                    "FileRename %1/a.txt %1/b.txt"},
        TChangeCase{"FolderRenamed", [](const QString& d) { QDir(d).mkdir("old"); },
                    [](const QString& d) { QDir(d).rename("old", "new"); }, "FolderRename %1/old %1/new"},
        TChangeCase{"FileMovedOut", [](const QString& d) {
                      Touch(d + "/a.txt");
                      // The "-elsewhere" sibling lies outside the watched folder, so a rename into
                      // it is seen from the watched side only and is expected as a deletion with
                      // no second list.
                      QDir().mkpath(d + "-elsewhere");
                    },
                    [](const QString& d) { QFile::rename(d + "/a.txt", d + "-elsewhere/a.txt"); },
                    "FileDelete %1/a.txt -"},
        TChangeCase{"FileMovedIn", [](const QString& d) {
                      // The source lies outside the watched folder, so arriving from it is
                      // expected as a plain creation, not a rename.
                      QDir().mkpath(d + "-elsewhere");
                      Touch(d + "-elsewhere/in.txt");
                    },
                    [](const QString& d) { QFile::rename(d + "-elsewhere/in.txt", d + "/in.txt"); },
                    "FileCreate %1/in.txt"}),
    [](const ::testing::TestParamInfo<TChangeCase>& i) { return std::string(i.param.Name); });

TEST_F(NotifyTest, EveryFileRenameIsDelivered) {
  Touch(Dir + "/f0");
  Watch();
  // One after the other, each heard before the next, so that each new name still exists
  // when its event looks it up.
  for (int i = 0; i < 7; ++i) {
    // With i from 0 to 6 the renames run f0 to f1, f1 to f2, through f6 to f7, seven in all.
    const QString from = QStringLiteral("%1/f%2").arg(Dir).arg(i), to = QStringLiteral("%1/f%2").arg(Dir).arg(i + 1);
    ASSERT_TRUE(QFile::rename(from, to));
    ASSERT_TRUE(WaitForLog(QStringLiteral("FileRename %1 %2").arg(from, to))) << N->Log.join('\n').toStdString();
  }
  // Exactly seven, so no rename was reported twice along the way.
  EXPECT_EQ(N->Count("FileRename"), 7);
}

// The file system keeps a.txt and A.txt as two files; FindRenamedItem must return the one whose
// name matches exactly, never its case twin.
TEST_F(NotifyTest, RenamedItemIsFoundByItsExactNameBeforeOneThatDiffersInCase) {
  Touch(Dir + "/a.txt");
  Touch(Dir + "/A.txt");
  for (const char* name : {"/a.txt", "/A.txt"}) {
    TPidlOwner list(PathToPidl(Dir + name));
    ASSERT_TRUE(list);
    TPidlOwner found(N->FindRenamedItem(list.Get()));
    EXPECT_EQ(PathOf(found.Get()), Dir + name);
  }
  // The list is made while a.txt still exists; once both files are gone, the lookup has nothing to
  // find and returns nullptr, as it does for a null list.
  TPidlOwner gone(PathToPidl(Dir + "/a.txt"));
  QFile::remove(Dir + "/a.txt");
  QFile::remove(Dir + "/A.txt");
  EXPECT_EQ(N->FindRenamedItem(gone.Get()), nullptr);
  EXPECT_EQ(N->FindRenamedItem(nullptr), nullptr);
}

// Two observers on the same folder: flat without subfolders, N recursive; both must hear "sub"
// being made at the top level.
TEST_F(NotifyTest, SubfoldersAreHeardOnlyWhenWatched) {
  TComponentPtr<TLoggingNotify> flat(new TLoggingNotify);
  Watch(*flat, Dir, false);
  Watch(true);
  QDir(Dir).mkdir("sub");
  ASSERT_TRUE(WaitForLog(QStringLiteral("FolderCreate %1/sub").arg(Dir)));
  ASSERT_TRUE(WaitForLog(QStringLiteral("FolderCreate %1/sub").arg(Dir), flat.get()));
  // A folder made after the registration is watched as soon as it is heard of.
  QDir(Dir).mkdir("sub/deeper");
  // Only N, the recursive observer, is expected to hear this and the next change.
  ASSERT_TRUE(WaitForLog(QStringLiteral("FolderCreate %1/sub/deeper").arg(Dir)));
  Touch(Dir + "/sub/deeper/x");
  ASSERT_TRUE(WaitForLog(QStringLiteral("FileCreate %1/sub/deeper/x").arg(Dir)));
  // Whatever the flat observer would have heard had come with the same read.
  Touch(Dir + "/top");
  ASSERT_TRUE(WaitForLog(QStringLiteral("FileCreate %1/top").arg(Dir), flat.get()));
  // Exactly one of each kind in flat's log, "top" and "sub", proves that nothing under sub/deeper
  // reached it.
  EXPECT_EQ(flat->Count("FileCreate"), 1) << flat->Log.join('\n').toStdString();
  EXPECT_EQ(flat->Count("FolderCreate"), 1);
}

TEST_F(NotifyTest, RecursiveRegistrationHearsEveryLevelOfAnExistingTree) {
  // The tree exists before registration, so every level must be found by the recursive scan, not
  // by watching creations.
  for (const char* sub : {"a/b/c", "a/d", "e"}) QDir(Dir).mkpath(sub);
  Watch(true);
  for (const char* file : {"/a/b/c/x", "/a/d/x", "/e/x", "/a/x"}) {
    Touch(Dir + file);
    ASSERT_TRUE(WaitForLog("FileCreate " + Dir + file)) << N->Log.join('\n').toStdString();
  }
}

TEST_F(NotifyTest, FolderMovedOutOfARecursiveRegistrationIsDeletedAndNoLongerHeard) {
  QDir(Dir).mkpath("sub/inner");
  const QString outside = TestEnv::NewDir(QStringLiteral("outside"));
  Watch(true);
  // The whole subtree, "inner" included, leaves the watched folder and is expected as one
  // FolderDelete.
  ASSERT_TRUE(QDir().rename(Dir + "/sub", outside + "/sub"));
  ASSERT_TRUE(WaitForLog("FolderDelete " + Dir + "/sub")) << N->Log.join('\n').toStdString();
  Touch(outside + "/sub/inner/x");
  // The marker is made after x; once its creation is logged, the test takes any report of x as
  // already due.
  Touch(Dir + "/marker");
  ASSERT_TRUE(WaitForLog("FileCreate " + Dir + "/marker"));
  // The exact log shows nothing was heard from inside the moved folder.
  EXPECT_EQ(N->Log, QStringList({"FolderDelete " + Dir + "/sub", "FileCreate " + Dir + "/marker"}));
}

// direct watches the real folder, N watches it through the symlink; one creation must reach each,
// named under its own registration's path.
TEST_F(NotifyTest, FolderWatchedThroughALinkIsHeardUnderEachName) {
  QDir(Dir).mkdir("real");
  ASSERT_TRUE(QFile::link(Dir + "/real", Dir + "/link"));
  TComponentPtr<TLoggingNotify> direct(new TLoggingNotify);
  Watch(*direct, Dir + "/real");
  Watch(*N, Dir + "/link");
  Touch(Dir + "/real/x");
  ASSERT_TRUE(WaitForLog("FileCreate " + Dir + "/real/x", direct.get()));
  ASSERT_TRUE(WaitForLog("FileCreate " + Dir + "/link/x")) << N->Log.join('\n').toStdString();
}

TEST_F(NotifyTest, RenamedSubfolderKeepsBeingWatchedUnderItsNewName) {
  QDir(Dir).mkpath("a/b");
  Watch(true);
  // "a" holds "b", so the recursive watch must follow the rename down to z/b without treating the
  // old tree as deleted.
  QDir(Dir).rename("a", "z");
  ASSERT_TRUE(WaitForLog(QStringLiteral("FolderRename %1/a %1/z").arg(Dir)));
  Touch(Dir + "/z/b/new");
  ASSERT_TRUE(WaitForLog(QStringLiteral("FileCreate %1/z/b/new").arg(Dir))) << N->Log.join('\n').toStdString();
  EXPECT_EQ(N->Count("FolderDelete"), 0);
}

TEST_F(NotifyTest, QueueHoldsAtMostOneMoreThanTheLimit) {
  // Each pass uses a fresh folder and observer, so the first pass leaves nothing in the second's
  // log.
  for (int limit : {5, 0}) {
    const QString dir = TestEnv::NewDir(QStringLiteral("queue"));
    TComponentPtr<TLoggingNotify> n(new TLoggingNotify);
    n->SetMaxNotifications(limit);
    Watch(*n, dir);
    // All seven reach the observer in one go, before its queue is dispatched.
    for (int i = 0; i < 7; ++i) Touch(QStringLiteral("%1/f%2").arg(dir).arg(i));
    // For limit 5, expected is 6 of the seven files; a limit of 0 keeps all 7.
    const int expected = limit == 0 ? 7 : limit + 1;
    ASSERT_TRUE(WaitFor([&] { return n->Count("FileCreate") >= expected; })) << n->Log.join('\n').toStdString();
    // A later change is still heard, so everything before it has been dispatched.
    QDir(dir).mkdir("marker");
    ASSERT_TRUE(WaitForLog(QStringLiteral("FolderCreate %1/marker").arg(dir), n.get()));
    // Exact after the marker: with limit 5 the files f6 onward were dropped, not just delayed.
    EXPECT_EQ(n->Count("FileCreate"), expected) << "limit " << limit;
    // The kept entries are the earliest ones, f0 to f5 for limit 5, in the order they were made.
    for (int i = 0; i < expected; ++i)
      EXPECT_EQ(n->Log[i], QStringLiteral("FileCreate %1/f%2").arg(dir).arg(i));
  }
}

TEST_F(NotifyTest, AttributeChangeIsDeliveredAheadOfTheQueue) {
  // c exists before the watch, so its only event is the mode change made last.
  Touch(Dir + "/c");
  Watch();
  Touch(Dir + "/a");
  Touch(Dir + "/b");
  ::chmod(QFile::encodeName(Dir + "/c").constData(), 0600);
  ASSERT_TRUE(WaitFor([&] { return N->Log.size() >= 3; }));
  // The attribute change made last is expected first, ahead of the two creations queued before it.
  EXPECT_EQ(N->Log, QStringList({QStringLiteral("AttributeChange %1/c -").arg(Dir), QStringLiteral("FileCreate %1/a").arg(Dir),
                                 QStringLiteral("FileCreate %1/b").arg(Dir)}));
}

// Records the order in which the overridable operations run.
class TOrderNotify : public TORVShellNotify {
 public:
  using TORVShellNotify::TORVShellNotify;
  // One entry per override call, in the order the calls ran.
  QStringList Calls;

 protected:
  void DoFileCreate(LPCITEMIDLIST p) override { Calls << "DoFileCreate " + PathOf(p); }
  void DoFolderChange(LPCITEMIDLIST p) override { Calls << "DoFolderChange " + PathOf(p); }
  void DoFileChange(LPCITEMIDLIST p) override { Calls << "DoFileChange " + PathOf(p); }
  void DoAssociationChange() override { Calls << "DoAssociationChange"; }
  void DoDriveSpaceChange(uint32_t drives) override { Calls << QStringLiteral("DoDriveSpaceChange %1").arg(drives); }
  // Receives the whole event set of one notification and records it as text through SetToText.
  void DoShellChangeNotify(LPCITEMIDLIST, LPCITEMIDLIST, TORVShellNotifyEventTypes events) override {
    Calls << "DoShellChangeNotify " + SetToText(EnumInfo<TORVShellNotifyEventType>(), events.ToInt());
  }
};

// No handlers are set; only the overrides record, and the two announcements name events directly.
TEST_F(NotifyTest, OneNotificationRunsItsHandlersInTheFixedOrder) {
  TComponentPtr<TOrderNotify> n(new TOrderNotify(nullptr));
  n->SetWatchFolder(Dir);
  n->SetActive(true);
  const QString path = Dir + "/x";
  SHChangeNotify(SHCNE_UPDATEDIR | SHCNE_CREATE | SHCNE_UPDATEITEM | SHCNE_ASSOCCHANGED, SHCNF_PATHW, path.utf16(),
                 nullptr);
  // With SHCNF_DWORD the drive mask travels as the pointer value itself; 0x24 is recorded as 36.
  SHChangeNotify(SHCNE_FREESPACE, SHCNF_DWORD, reinterpret_cast<const void*>(uintptr_t{0x24}), nullptr);
  // Seven calls: five from the combined announcement, two from the free-space one.
  ASSERT_TRUE(WaitFor([&] { return n->Calls.size() >= 7; })) << n->Calls.join('\n').toStdString();
  EXPECT_EQ(n->Calls, QStringList({"DoAssociationChange", "DoFileChange " + path, "DoFileCreate " + path,
                                   "DoFolderChange " + path,
                                   "DoShellChangeNotify [snAssociationChanged, snItemCreated, snItemUpdated, "
                                   "snFolderUpdated]",
                                   "DoDriveSpaceChange 36", "DoShellChangeNotify [snFreespaceChanged]"}));
}

// elsewhere watches other and N watches Dir; each announcement names a place in only one of them.
TEST_F(NotifyTest, AnnouncementsReachOnlyRegistrationsOfTheirPlace) {
  const QString other = TestEnv::NewDir(QStringLiteral("other"));
  TComponentPtr<TLoggingNotify> elsewhere(new TLoggingNotify);
  Watch(*elsewhere, other);
  Watch();
  TPidlOwner list(PathToPidl(Dir));
  ASSERT_TRUE(list);
  SHChangeNotify(SHCNE_UPDATEDIR, SHCNF_IDLIST, list.Get(), nullptr);
  const QString inOther = other + "/item";
  SHChangeNotify(SHCNE_CREATE, SHCNF_PATHW, inOther.utf16(), nullptr);
  ASSERT_TRUE(WaitForLog("FolderChange " + Dir));
  ASSERT_TRUE(WaitForLog("FileCreate " + inOther, elsewhere.get()));
  // Exact logs show neither announcement crossed to the other registration.
  EXPECT_EQ(N->Log, QStringList{"FolderChange " + Dir});
  EXPECT_EQ(elsewhere->Log, QStringList{"FileCreate " + inOther});
}

TEST_F(NotifyTest, HandlerThatRaisesLosesNoLaterNotification) {
  // A window of the test's own catches the changes and holds them, so that they can be
  // handed to the observer's window by a direct call, through which an exception may pass.
  std::vector<HANDLE> held;
  // Each notification is locked and kept in held, then forwarded synchronously to N's window; N
  // itself is never activated.
  HWND catcher = AllocateHWnd([&](TMessage& m) {
    PItemIDList* lists = nullptr;
    LONG event = 0;
    if (HANDLE lock = SHChangeNotification_Lock(reinterpret_cast<HANDLE>(m.WParam), DWORD(m.LParam), &lists, &event))
      held.push_back(lock);
    SendMessageW(N->GetHandle(), m.Msg, m.WParam, m.LParam);
  });
  TPidlOwner list(PathToPidl(Dir));
  SHChangeNotifyEntry entry{list.Get(), FALSE};
  // Registers the catcher for creations in Dir only, with the observer's own message number, so
  // forwarded messages look like its own.
  const ULONG id = SHChangeNotifyRegister(catcher, SHCNRF_InterruptLevel | SHCNRF_NewDelivery, SHCNE_CREATE,
                                          WM_ORVSHELLNOTIFY, 1, &entry);
  ASSERT_NE(id, 0u);
  ASSERT_TRUE(ShellNotify::WaitForWatches(kWatchesMs));
  bool fail = false;
  N->SetOnFileCreate([&](TObject*, LPCITEMIDLIST p) {
    N->Log << "FileCreate " + PathOf(p);
    // exchange clears fail, so exactly one handler call throws.
    if (std::exchange(fail, false)) throw Exception(QStringLiteral("handler failed"));
  });
  Touch(Dir + "/a");
  Touch(Dir + "/b");
  // Both changes are queued by the observer before its queue is dispatched.
  ASSERT_TRUE(WaitFor([&] { return held.size() == 2 || !N->Log.isEmpty(); }));
  ASSERT_EQ(held.size(), 2u);
  ASSERT_TRUE(N->Log.isEmpty());
  fail = true;
  // The first creation's handler throws out through the direct send of the queue message.
  EXPECT_THROW(SendMessageW(N->GetHandle(), WM_ORVSHELLNOTIFYQUEUE, 0, 0), Exception);
  ASSERT_TRUE(WaitFor([&] { return N->Log.size() >= 2; })) << N->Log.join('\n').toStdString();
  // a is logged once, before the throw, and b still arrives afterwards.
  EXPECT_EQ(N->Log, QStringList({"FileCreate " + Dir + "/a", "FileCreate " + Dir + "/b"}));
  // Every lock taken by the catcher is released before its registration and window go.
  for (HANDLE h : held) SHChangeNotification_Unlock(h);
  SHChangeNotifyDeregister(id);
  DeallocateHWnd(catcher);
}

}  // namespace
