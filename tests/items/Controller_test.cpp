/*
 * Exercises the shell controller: which components it accepts as views, how it broadcasts a folder
 * change to them, its back and forward history, how it resolves paths and moves up a level, and
 * its item ID helpers. Two further tests check clipboard format registration and that building a
 * controller registers the file contents formats. The fixture builds a fresh folder tree A, B, C,
 * D and A/sub for each test, and history entries are read back by their names.
 */
#include "platform/system/ClipboardFormats.h"
#include "shell/ORVShExceptions.h"
#include "shell/ORVShFolder.h"
#include "tests/items/ItemsFixture.h"

namespace {

class ControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Root = TestEnv::NewDir(QStringLiteral("ctl"));
    for (const char* d : {"A", "B", "C", "D", "A/sub"}) QDir(Root).mkpath(QString::fromLatin1(d));
  }
  QString P(const char* rel) { return Root + QLatin1Char('/') + QString::fromLatin1(rel); }
  // Collects the name part of each entry of a history list.
  QStringList Names(TStringList* list) {
    QStringList n;
    for (int i = 0; i < list->GetCount(); ++i) n << list->GetName(i);
    return n;
  }
  QString Current() { return C.GetActiveFolder()->GetDisplayName(); }

  QString Root;
  TORVShellController C{nullptr};
};

TEST_F(ControllerTest, RegistersOnlyViewsAndEachOnce) {
  // Registering the same view twice, a component that isn't a view, or nullptr adds nothing. Views
  // keep the order they were registered in, removing one that isn't registered does nothing, and
  // an index past the end throws EListError.
  TRecordingView v1(&C), v2(&C);
  TComponent notAView(nullptr);
  C.RegisterView(&v1);
  C.RegisterView(&v1);
  C.RegisterView(&notAView);
  C.RegisterView(nullptr);
  C.RegisterView(&v2);
  ASSERT_EQ(C.GetViewCount(), 2);
  EXPECT_EQ(C.GetView(0), &v1);
  EXPECT_EQ(C.GetView(1), &v2);
  C.UnRegisterView(&v1);
  EXPECT_EQ(C.GetViewCount(), 1);
  EXPECT_TRUE(v1.Log.isEmpty());  // unregistering tells the view nothing
  C.UnRegisterView(&v1);
  EXPECT_EQ(C.GetViewCount(), 1);
  EXPECT_THROW(C.GetView(5), EListError);
}

TEST_F(ControllerTest, ChangeOfFolderReachesEveryViewInOrder) {
  TRecordingView v1(&C), v2(&C);
  C.RegisterView(&v1);
  C.RegisterView(&v2);
  int changes = 0;
  C.SetOnChange([&](TObject*) { ++changes; });
  C.ChDir(P("A"));
  const QStringList expected = {QStringLiteral("BeginUpdate"), QStringLiteral("ActiveFolderChanged"),
                                QStringLiteral("EndUpdate")};
  EXPECT_EQ(v1.Log, expected);
  EXPECT_EQ(v2.Log, expected);
  EXPECT_EQ(Current(), QStringLiteral("A"));
  EXPECT_EQ(C.GetActiveFolder()->GetPath(), P("A"));
  // OnChange is the folder component's event: the bare controller raises none.
  EXPECT_EQ(changes, 0);
  // The folder component raises it once per change, after every view has seen it.
  TORVShellFolder folder(nullptr);
  TRecordingView v3(&folder);
  folder.RegisterView(&v3);
  QStringList seen;
  folder.SetOnChange([&](TObject*) { seen << QString::number(v3.Log.size()); });
  folder.ChDir(P("A"));
  folder.LevelUp();
  // The log sizes recorded at each event, 3 after ChDir and 6 after LevelUp, show that OnChange
  // fired after v3 had logged all three calls of that change.
  EXPECT_EQ(seen, QStringList({"3", "6"}));
  folder.UnRegisterView(&v3);
}

TEST(ClipboardFormats, NamesGiveStableNumbersWhateverTheirCase) {
  const UINT a = RegisterClipboardFormatW(u"Orv Test Format");
  // Registered numbers lie between 0xC000 and 0xFFFF, and names match regardless of case, so all
  // three spellings give a.
  EXPECT_GE(a, 0xC000u);
  EXPECT_LE(a, 0xFFFFu);
  EXPECT_EQ(RegisterClipboardFormatW(u"orv test FORMAT"), a);
  EXPECT_EQ(RegisterClipboardFormatW(u"Orv Test Format"), a);
  const UINT b = RegisterClipboardFormatW(u"Orv Other Format");
  EXPECT_NE(b, a);
  // The name keeps the case it was first registered with; short buffers get a cut copy.
  WCHAR name[32];
  // The return value is the number of characters copied, without the terminator: 15 for the whole
  // name, and 3 for a buffer of 4, which keeps one place for the terminator.
  ASSERT_EQ(GetClipboardFormatNameW(a, name, 32), 15);
  EXPECT_EQ(QString::fromUtf16(name), QStringLiteral("Orv Test Format"));
  ASSERT_EQ(GetClipboardFormatNameW(a, name, 4), 3);
  EXPECT_EQ(QString::fromUtf16(name), QStringLiteral("Orv"));
  EXPECT_EQ(GetClipboardFormatNameW(15, name, 32), 0);  // a standard format has no registered name
  EXPECT_EQ(GetClipboardFormatNameW(0xFFFF, name, 32), 0);
  // An empty name is refused with 0 and ERROR_INVALID_PARAMETER, and nullptr also gives 0.
  EXPECT_EQ(RegisterClipboardFormatW(u""), 0u);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegisterClipboardFormatW(nullptr), 0u);
}

TEST(ClipboardFormats, TheControllerRegistersTheFileContentsFormats) {
  auto registered = [] {
    QStringList names;
    WCHAR name[64];
    // Walks the numbers up from 0xC000 and stops at the first one without a name, so it sees only
    // formats registered without gaps from the start.
    for (UINT f = 0xC000; GetClipboardFormatNameW(f, name, 64) > 0; ++f) names << QString::fromUtf16(name);
    return names;
  };
  TORVShellController c(nullptr);
  const QStringList names = registered();
  EXPECT_TRUE(names.contains(QStringLiteral("FileContents"))) << names.join(QLatin1Char(',')).toStdString();
  EXPECT_TRUE(names.contains(QStringLiteral("FileGroupDescriptorW"))) << names.join(QLatin1Char(',')).toStdString();
}

// v1 throws in ActiveFolderChanged. It still gets EndUpdate, v2 hears nothing at all, and the
// exception reaches the caller.
TEST_F(ControllerTest, AFailingViewStillGetsEndUpdateAndStopsTheBroadcast) {
  TRecordingView v1(&C), v2(&C);
  v1.ThrowOnChange = true;
  C.RegisterView(&v1);
  C.RegisterView(&v2);
  EXPECT_THROW(C.ChDir(P("B")), Exception);
  EXPECT_EQ(v1.Log.last(), QStringLiteral("EndUpdate"));
  EXPECT_TRUE(v2.Log.isEmpty());
  EXPECT_EQ(Current(), QStringLiteral("B"));  // the new folder is set already
}

TEST_F(ControllerTest, HistoryBackAndForward) {
  for (const char* d : {"A", "B", "C", "D"}) C.ChDir(P(d));
  // The backward list ends with the current folder, so after four changes it holds all four.
  EXPECT_EQ(Names(C.GetBackwardPathList()), QStringList({"A", "B", "C", "D"}));
  C.GoBack(-1);
  EXPECT_EQ(Current(), QStringLiteral("C"));
  EXPECT_EQ(Names(C.GetBackwardPathList()), QStringList({"A", "B", "C"}));
  EXPECT_EQ(Names(C.GetForwardPathList()), QStringList({"D"}));
  C.GoBack(-1);
  EXPECT_EQ(Current(), QStringLiteral("B"));
  // The forward list has the most recent step first.
  EXPECT_EQ(Names(C.GetForwardPathList()), QStringList({"D", "C"}));
  C.GoForward(-1);
  EXPECT_EQ(Current(), QStringLiteral("C"));
  EXPECT_EQ(Names(C.GetBackwardPathList()), QStringList({"A", "B", "C"}));
  EXPECT_EQ(Names(C.GetForwardPathList()), QStringList({"D"}));
  // A new folder drops what lay ahead.
  C.ChDir(P("A"));
  EXPECT_EQ(C.GetForwardPathList()->GetCount(), 0);
  EXPECT_EQ(Names(C.GetBackwardPathList()), QStringList({"A", "B", "C", "A"}));
  // Entries are "name=path".
  EXPECT_EQ(C.GetBackwardPathList()->Get(0), QStringLiteral("A=") + P("A"));
}

TEST_F(ControllerTest, HistoryEdgeCases) {
  C.ChDir(P("A"));
  C.ChDir(P("A"));
  // Changing to the folder that is already active adds no second entry.
  EXPECT_EQ(Names(C.GetBackwardPathList()), QStringList({"A"}));
  // The folder's own list as the argument.
  C.ChDir(C.GetActiveFolder()->GetAbsoluteID());
  EXPECT_EQ(Current(), QStringLiteral("A"));
  EXPECT_EQ(C.GetBackwardPathList()->GetCount(), 1);
  C.GoBack(-1);  // only the current folder: shows it again
  EXPECT_EQ(Current(), QStringLiteral("A"));
  C.ChDir(P("B"));
  C.ChDir(P("C"));
  // An index past the end of the backward list, followed by a forward step with nothing ahead,
  // leaves C current with its three entries in place.
  C.GoBack(5);
  C.GoForward(0);
  EXPECT_EQ(Current(), QStringLiteral("C"));
  EXPECT_EQ(C.GetBackwardPathList()->GetCount(), 3);
  // Index 0 goes to the first entry of each list: A when going back, and C, the head of the
  // forward list, when going forward.
  C.GoBack(0);
  EXPECT_EQ(Current(), QStringLiteral("A"));
  EXPECT_EQ(Names(C.GetForwardPathList()), QStringList({"C", "B"}));
  C.GoForward(0);
  EXPECT_EQ(Current(), QStringLiteral("C"));
}

TEST_F(ControllerTest, HistoryFallsBackToThePathWhenTheListFails) {
  TRecordingView v(&C);
  C.RegisterView(&v);
  C.ChDir(P("A"));
  C.ChDir(P("B"));
  v.ThrowOnChange = true;  // the first attempt raises; the fallback raises too and is ignored
  EXPECT_NO_THROW(C.GoBack(-1));
  EXPECT_EQ(Current(), QStringLiteral("A"));
  v.ThrowOnChange = false;
  C.ChDir(P("C"));  // logging works again afterwards
  // The fallback left the history at A and dropped B, so the next change adds C right after A.
  EXPECT_EQ(Names(C.GetBackwardPathList()), QStringList({"A", "C"}));
}

TEST_F(ControllerTest, PathsAndLevelUp) {
  C.ChDir(P("A/sub"));
  EXPECT_EQ(Current(), QStringLiteral("sub"));
  C.LevelUp();
  EXPECT_EQ(Current(), QStringLiteral("A"));
  // A path that leads to no folder is refused with a message, and the folder stays.
  EXPECT_THROW(C.ChDir(P("no/such/dir")), EORVInvalidFolder);
  EXPECT_EQ(Current(), QStringLiteral("A"));
  // A trailing slash names the same folder.
  C.ChDir(P("A") + QLatin1Char('/'));
  EXPECT_EQ(Current(), QStringLiteral("A"));
  C.ChDir(DesktopPidl());
  EXPECT_TRUE(C.GetActiveFolder()->GetIsNamespaceRoot());
  C.LevelUp();  // at the desktop nothing happens
  EXPECT_TRUE(C.GetActiveFolder()->GetIsNamespaceRoot());
  TORVShellController fresh(nullptr);
  // LevelUp on a controller that has never changed folder must not throw.
  EXPECT_NO_THROW(fresh.LevelUp());
}

TEST_F(ControllerTest, ListOperations) {
  TPidlOwner a(PathToPidl(P("A"))), sub(PathToPidl(P("A/sub")));
  // A null list compares as 0 with another null, and as -1 against any list, whichever side it is
  // on.
  EXPECT_EQ(C.ID_Compare(nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(C.ID_Compare(nullptr, a.Get(), nullptr), -1);
  EXPECT_EQ(C.ID_Compare(a.Get(), nullptr, nullptr), -1);
  EXPECT_EQ(C.ID_Compare(a.Get(), a.Get(), nullptr), 0);
  EXPECT_NE(C.ID_Compare(a.Get(), sub.Get(), nullptr), 0);
  EXPECT_EQ(C.ID_Size(a.Get()), PidlSize(a.Get()));
  TPidlOwner parent(C.ID_Clone(sub.Get()));
  EXPECT_TRUE(C.ID_RemoveLastID(parent.Get()));
  EXPECT_TRUE(C.ID_Equal(parent.Get(), a.Get()));
  TPidlOwner empty(C.ID_Clone(DesktopPidl()));
  // The desktop's list has no last ID to remove, so the call returns false.
  EXPECT_FALSE(C.ID_RemoveLastID(empty.Get()));
  // The parent of a top-level object and of the desktop is the desktop folder.
  EXPECT_EQ(C.ID_ParentFolder(DesktopPidl()).Get(), DesktopFolder().Get());
  // With no folder given, the name comes back empty.
  EXPECT_EQ(C.ID_Name(a.Get(), nullptr, 0), QString());
  EXPECT_FALSE(C.ID_HasAttribute(nullptr, DesktopFolder().Get(), SFGAO_FOLDER));
  EXPECT_NE(C.GetComboExtID(), nullptr);
  EXPECT_EQ(C.getORVPackage(), pi_ORV_SHELL);
}

}  // namespace
