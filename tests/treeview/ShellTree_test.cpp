// The shell tree over real temporary folders: following the folder component, changing it
// after the delay, lazy expansion, collapse and expansion after changes on disk, the
// deferred refresh after a burst of changes, renames, filters, check boxes, label editing,
// and folders that vanish, cannot be read, have names that are not UTF-8 or loop.
#include <fcntl.h>

#include <QElapsedTimer>
#include <QLineEdit>

#include "tests/treeview/TreeFixture.h"
#include "platform/runtime/Filer.h"
#include "platform/shell/ShellNotify.h"
#include "views/ORVShList.h"

namespace {

// Creates an empty file without writing to it. A failed open is ignored, so callers that need the
// file must check for it themselves. encodeName turns the path into the local 8-bit form that open
// expects.
void Touch(const QString& path) {
  const int fd = open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd >= 0) close(fd);
}

// Types a label into the node's editor and confirms it with Return.
void TypeLabel(TORVShellTree* tree, TTreeNode* node, const QString& text) {
  ASSERT_TRUE(node->EditText());
  auto* editor = tree->GetWidget()->findChild<QLineEdit*>();
  ASSERT_NE(editor, nullptr);
  editor->setText(text);
  QTest::keyClick(editor, Qt::Key_Return);
  // Return confirms the edit, but the edit may end a little later, so this waits up to two seconds
  // for the editor to close. The processEvents call then lets queued work from the rename reach
  // the tree before the caller looks at nodes.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !tree->IsEditing(); }, 2000));
  QApplication::processEvents();
}

class ShellTree : public TreeTest {
 protected:
  // The base SetUp runs first so that Folder exists. Tests about changes on disk switch
  // observation back on themselves.
  void SetUp() override {
    TreeTest::SetUp();
    // Changes on disk reach the tree only in the tests about them.
    Folder->SetObserveChanges(false);
  }
};

TEST_F(ShellTree, TheRootIsTheDesktopAndAlwaysExpanded) {
  Tree->SetOptions({toShowFolders});
  Bind();
  TTreeNode* root = Tree->GetItems()->GetFirstNode();
  ASSERT_NE(root, nullptr);
  // The desktop is the only top-level node.
  EXPECT_EQ(root->GetNextSibling(), nullptr);
  EXPECT_TRUE(root->GetExpanded());
  EXPECT_TRUE(Children(root).contains(QStringLiteral("Computer")));
  EXPECT_TRUE(PidlsEqual(static_cast<TORVShellTreeNode*>(root)->GetAbsoluteID(), DesktopPidl()));
  // Without a folder component the tree is empty.
  Tree->SetFolder(nullptr);
  // Unbinding the folder component removes every node. FindNode then finds nothing even when it
  // may expand.
  EXPECT_EQ(Tree->GetItems()->GetCount(), 0);
  EXPECT_EQ(Tree->FindNode(DesktopPidl(), true), nullptr);
}

TEST_F(ShellTree, FollowsAChangeOfFolderMadeElsewhereWithoutChangingItBack) {
  SubDir(QStringLiteral("a/b/c"));
  Bind();
  EXPECT_EQ(SelectedPath(), Dir);
  int changes = 0, selected = 0;
  QStringList selectedPaths;
  Tree->SetOnChange([&](TObject*, TTreeNode*) { ++changes; });
  Tree->SetOnItemSelected([&](TObject*, TORVCustomShellItem* item) { selectedPaths << item->GetPath(); });
  // Each folder change adds one history entry. Taking the count now lets the end of the test check
  // for exactly two more.
  const int history = Folder->GetBackwardPathList()->GetCount();
  // From code.
  Folder->ChDir(Path(QStringLiteral("a/b")));
  EXPECT_EQ(SelectedPath(), Path(QStringLiteral("a/b")));
  ASSERT_NE(Node(QStringLiteral("a")), nullptr);
  EXPECT_TRUE(Node(QStringLiteral("a"))->GetExpanded());
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(selectedPaths, QStringList({Path(QStringLiteral("a/b"))}));
  // From a list bound to the same component: it opens a folder row.
  TORVShellList list(nullptr);
  list.GetWidget()->resize(400, 300);
  list.GetWidget()->show();
  list.HandleNeeded();
  list.SetFolder(Folder.get());
  ASSERT_EQ(list.GetItemsCount(), 1);
  list.SetRowSelected(0, true);
  list.Open();
  EXPECT_EQ(SelectedPath(), Path(QStringLiteral("a/b/c")));
  EXPECT_EQ(changes, 2);
  // No delayed echo: the tree changed nothing back and the history has one entry each.
  QTest::qWait(800);
  EXPECT_EQ(changes, 2);
  EXPECT_EQ(ActivePath(), Path(QStringLiteral("a/b/c")));
  EXPECT_EQ(Folder->GetBackwardPathList()->GetCount(), history + 2);
  // Unbinds the list before it is destroyed at the end of the scope.
  list.SetFolder(nullptr);
  (void)selected;
}

TEST_F(ShellTree, SelectingANodeChangesTheFolderOnceAfterTheDelay) {
  SubDir(QStringLiteral("x"));
  SubDir(QStringLiteral("y"));
  Bind();
  // 500 ms is the default change delay.
  EXPECT_EQ(Tree->GetChangeDelay(), 500);
  int folderChanges = 0;
  Folder->SetOnChange([&](TObject*) { ++folderChanges; });
  // Node(QString()) is the node for Dir itself. It is expanded so that x and y have nodes.
  Node(QString())->Expand(false);
  TORVShellTreeNode* x = Node(QStringLiteral("x"));
  TORVShellTreeNode* y = Node(QStringLiteral("y"));
  ASSERT_TRUE(x && y);
  QElapsedTimer t;
  t.start();
  // Two selections in quick succession restart one delay. Only the last one, y, reaches the folder
  // component.
  Tree->SetSelected(x);
  Tree->SetSelected(y);
  EXPECT_EQ(ActivePath(), Dir);
  // Halfway through the delay the folder is still unchanged.
  QTest::qWait(250);
  EXPECT_EQ(ActivePath(), Dir);
  EXPECT_TRUE(QTest::qWaitFor([&] { return ActivePath() == Path(QStringLiteral("y")); }, 3000));
  // The check uses 450 rather than 500 to allow for timer slack.
  EXPECT_GE(t.elapsed(), 450);
  // The extra 700 ms shows that no second change follows.
  QTest::qWait(700);
  EXPECT_EQ(folderChanges, 1);
  EXPECT_EQ(SelectedPath(), Path(QStringLiteral("y")));
}

TEST_F(ShellTree, AChangeOfFolderMadeElsewhereWinsOverAClickStillWaitingForItsDelay) {
  SubDir(QStringLiteral("clicked"));
  SubDir(QStringLiteral("elsewhere/deeper"));
  Bind();
  // A one-minute delay keeps the click pending for the whole test.
  Tree->SetChangeDelay(60000);
  TORVShellTreeNode* clicked = Reach(QStringLiteral("clicked"));
  ASSERT_NE(clicked, nullptr);
  Tree->SetSelected(clicked);
  ASSERT_TRUE(Tree->GetChangeTimerEnabled());
  ASSERT_EQ(ActivePath(), Dir);
  // Within the delay, the folder changes elsewhere.
  Folder->ChDir(Path(QStringLiteral("elsewhere/deeper")));
  EXPECT_EQ(SelectedPath(), Path(QStringLiteral("elsewhere/deeper")));
  // The delay ends now rather than in a minute, if it still runs.
  Tree->SetChangeDelay(1);
  if (Tree->GetChangeTimerEnabled()) Tree->SetChangeTimerEnabled(true);
  EXPECT_TRUE(QTest::qWaitFor([&] { return !Tree->GetChangeTimerEnabled(); }, 5000));
  EXPECT_EQ(ActivePath(), Path(QStringLiteral("elsewhere/deeper")));
  EXPECT_EQ(SelectedPath(), Path(QStringLiteral("elsewhere/deeper")));
}

TEST_F(ShellTree, AClickWaitingForItsDelayOutlivesTheShownFolderBeingReadAgain) {
  SubDir(QStringLiteral("clicked"));
  SubDir(QStringLiteral("shown"));
  Bind(QStringLiteral("shown"));
  Tree->SetChangeDelay(60000);
  TORVShellTreeNode* clicked = Reach(QStringLiteral("clicked"));
  ASSERT_NE(clicked, nullptr);
  Tree->SetSelected(clicked);
  ASSERT_TRUE(Tree->GetChangeTimerEnabled());
  // The shown folder is read again for every view (its contents changed), not changed.
  SubDir(QStringLiteral("shown/made"));
  // RefreshControls re-reads the shown folder without changing it, so the pending click has to
  // survive it.
  Folder->RefreshControls();
  EXPECT_EQ(ActivePath(), Path(QStringLiteral("shown")));
  EXPECT_TRUE(Tree->GetChangeTimerEnabled());
  Tree->SetChangeDelay(1);
  Tree->SetChangeTimerEnabled(true);
  EXPECT_TRUE(QTest::qWaitFor([&] { return !Tree->GetChangeTimerEnabled(); }, 5000));
  // Once the delay ends, the click wins because nothing changed the folder in the meantime.
  EXPECT_EQ(ActivePath(), Path(QStringLiteral("clicked")));
  EXPECT_EQ(SelectedPath(), Path(QStringLiteral("clicked")));
}

TEST_F(ShellTree, AClickWaitingForItsDelayOutlivesTheComponentLeavingAFolderThatWent) {
  Folder->SetObserveChanges(true);
  SubDir(QStringLiteral("v/gone"));
  SubDir(QStringLiteral("v/stay"));
  Bind(QStringLiteral("v/gone"));
  // Watches are set up by a worker. Removing the folder before they exist would go unnoticed.
  ASSERT_TRUE(ShellNotify::WaitForWatches(20000));
  Tree->SetChangeDelay(60000);
  TORVShellTreeNode* stay = Reach(QStringLiteral("v/stay"));
  ASSERT_NE(stay, nullptr);
  Tree->SetSelected(stay);
  // The shown folder goes: the component leaves it for its parent by itself.
  ASSERT_TRUE(QDir(Path(QStringLiteral("v/gone"))).removeRecursively());
  ASSERT_TRUE(QTest::qWaitFor([&] { return ActivePath() == Path(QStringLiteral("v")); }, 8000));
  // The component moving to the parent on its own does not cancel the pending click.
  EXPECT_TRUE(Tree->GetChangeTimerEnabled());
  EXPECT_EQ(SelectedPath(), Path(QStringLiteral("v/stay")));
  Tree->SetChangeDelay(1);
  Tree->SetChangeTimerEnabled(true);
  EXPECT_TRUE(QTest::qWaitFor([&] { return !Tree->GetChangeTimerEnabled(); }, 5000));
  EXPECT_EQ(ActivePath(), Path(QStringLiteral("v/stay")));
  EXPECT_EQ(SelectedPath(), Path(QStringLiteral("v/stay")));
}

TEST_F(ShellTree, NodesAreMadeWhenExpandedAndOnlyFileSystemFoldersAreAsked) {
  SubDir(QStringLiteral("full/inner"));
  SubDir(QStringLiteral("empty"));
  File(QStringLiteral("file.txt"));
  Bind();
  TORVShellTreeNode* dir = Node(QString());
  ASSERT_NE(dir, nullptr);
  // The node is not read until it is expanded. It has no children yet but still shows an expand
  // button.
  EXPECT_FALSE(dir->GetExpanded());
  EXPECT_EQ(dir->GetCount(), 0);
  EXPECT_TRUE(dir->GetHasChildren());
  dir->Expand(false);
  // Without toShowNonFolders, file.txt is not listed.
  EXPECT_EQ(Children(dir), QStringList({"empty", "full"}));
  // An empty folder is asked and shows no button. A folder with content keeps its button, and its
  // children are not made until it too is expanded.
  EXPECT_FALSE(Node(QStringLiteral("empty"))->GetHasChildren());
  EXPECT_GE(Node(QStringLiteral("empty"))->GetImageIndex(), 0);
  EXPECT_TRUE(Node(QStringLiteral("full"))->GetHasChildren());
  EXPECT_EQ(Node(QStringLiteral("full"))->GetCount(), 0);
  // Options apply from the next expansion on.
  Tree->SetShowNonFolders(true);
  EXPECT_TRUE(Tree->GetOptions().Contains(toShowNonFolders));
  // Nodes that already exist stay as they are until the next expansion reads the disk again.
  EXPECT_EQ(Children(dir), QStringList({"empty", "full"}));
  dir->Collapse(false);
  dir->Expand(false);
  EXPECT_EQ(Children(dir), QStringList({"empty", "full", "file.txt"}));
  // A file is never asked: it shows a button until an expansion finds nothing.
  TTreeNode* file = dir->GetItem(2);
  EXPECT_TRUE(file->GetHasChildren());
  file->Expand(false);
  EXPECT_FALSE(file->GetHasChildren());
}

TEST_F(ShellTree, ChildrenComeInTheFolderOrder) {
  for (const char* n : {"item10", "item9", "Item1", "alpha", "beta 2", "beta 10"}) SubDir(QStringLiteral("o/") + QLatin1String(n));
  for (const char* n : {"zz.txt", "aa.txt", "File 3", "file 20"}) File(QStringLiteral("o/") + QLatin1String(n));
  Bind(QStringLiteral("o"));
  Tree->SetShowNonFolders(true);
  TORVShellTreeNode* o = Node(QStringLiteral("o"));
  o->Expand(false);
  // Folders come before files, names compare without regard to case, and digit runs compare by
  // value. So beta 2 precedes beta 10, item9 precedes item10, and File 3 precedes file 20.
  EXPECT_EQ(Children(o), QStringList({"alpha", "beta 2", "beta 10", "Item1", "item9", "item10", "aa.txt", "File 3",
                                      "file 20", "zz.txt"}));
}

TEST_F(ShellTree, CollapsingFreesTheChildrenAndExpandingAgainReadsTheDisk) {
  SubDir(QStringLiteral("p/old"));
  Bind();
  TORVShellTreeNode* p = Reach(QStringLiteral("p"));
  ASSERT_NE(p, nullptr);
  p->Expand(false);
  EXPECT_EQ(Children(p), QStringList({"old"}));
  const int32_t before = Tree->GetItems()->GetCount();
  p->Collapse(false);
  EXPECT_EQ(p->GetCount(), 0);
  EXPECT_TRUE(p->GetHasChildren());
  // The item count drops by one, for the single child old. The button stays, so the node can be
  // expanded again.
  EXPECT_EQ(Tree->GetItems()->GetCount(), before - 1);
  // With the branch collapsed, old is replaced by new on disk. The next expansion must show only
  // what is there now.
  ASSERT_TRUE(QDir(Path(QStringLiteral("p"))).rmdir(QStringLiteral("old")));
  SubDir(QStringLiteral("p/new"));
  p->Expand(false);
  EXPECT_EQ(Children(p), QStringList({"new"}));
}

TEST_F(ShellTree, ABurstOfChangesRefreshesTheBranchOnceAfterASecondOfQuiet) {
  Folder->SetObserveChanges(true);
  SubDir(QStringLiteral("w/sub"));
  Bind(QStringLiteral("w"));
  Tree->SetShowNonFolders(true);
  TORVShellTreeNode* w = Node(QStringLiteral("w"));
  ASSERT_NE(w, nullptr);
  w->Expand(false);
  QApplication::processEvents();
  // Resets the refresh counter after the expansion, so only refreshes caused by the burst are
  // counted.
  Tree->Refreshes = 0;
  // The zero padding gives names f0000 to f0999. For example, i = 7 gives f0007.
  for (int i = 0; i < 1000; ++i) Touch(Path(QStringLiteral("w/f%1").arg(i, 4, 10, QLatin1Char('0'))));
  SubDir(QStringLiteral("w/made"));
  QElapsedTimer t;
  t.start();
  EXPECT_TRUE(QTest::qWaitFor([&] { return Tree->Refreshes > 0; }, 10000));
  // A refresh only comes after about a second of quiet. The test checks 900 ms to allow for slack.
  EXPECT_GE(t.elapsed(), 900);
  QTest::qWait(1500);
  // 1500 ms more with no second refresh shows that the whole burst gave one refresh.
  EXPECT_EQ(Tree->Refreshes, 1);
  // The node is looked up again because the refresh may have replaced it.
  w = Node(QStringLiteral("w"));
  ASSERT_NE(w, nullptr);
  // 1002 is the 1000 files plus the folders sub and made. made comes first because folders come
  // first and made sorts before sub.
  EXPECT_EQ(w->GetCount(), 1002);
  EXPECT_EQ(w->GetItem(0)->GetText(), QStringLiteral("made"));
  // A change inside a collapsed folder shows nothing new.
  const int32_t nodes = Tree->GetItems()->GetCount();
  SubDir(QStringLiteral("w/sub/inner"));
  QTest::qWait(1500);
  TORVShellTreeNode* sub = Node(QStringLiteral("w/sub"));
  ASSERT_NE(sub, nullptr);
  EXPECT_FALSE(sub->GetExpanded());
  EXPECT_EQ(sub->GetCount(), 0);
  EXPECT_EQ(Tree->GetItems()->GetCount(), nodes);
}

TEST_F(ShellTree, TheRefreshWaitsWhileALabelIsEdited) {
  Folder->SetObserveChanges(true);
  SubDir(QStringLiteral("w/sub"));
  Bind(QStringLiteral("w"));
  Tree->SetChangeDelay(60000);
  QApplication::setActiveWindow(Tree->GetWidget());
  TORVShellTreeNode* w = Node(QStringLiteral("w"));
  w->Expand(false);
  Tree->Refreshes = 0;
  ASSERT_TRUE(Node(QStringLiteral("w/sub"))->EditText());
  SubDir(QStringLiteral("w/later"));
  // The change is noticed and a refresh is queued, but an open label editor holds it back.
  EXPECT_TRUE(QTest::qWaitFor([&] { return Tree->RefreshPending(); }, 3000));
  // 2200 ms is well past the second of quiet, yet no refresh has run and the editor is still open.
  QTest::qWait(2200);
  EXPECT_EQ(Tree->Refreshes, 0);
  EXPECT_TRUE(Tree->IsEditing());
  Tree->EndEditing(true);
  // When editing ends, the held refresh runs once and shows later.
  EXPECT_TRUE(QTest::qWaitFor([&] { return Tree->Refreshes == 1; }, 3000));
  EXPECT_EQ(Children(Node(QStringLiteral("w"))), QStringList({"later", "sub"}));
}

TEST_F(ShellTree, RenamesInOneFolderKeepTheNodeAndMovesRefreshBothParents) {
  Folder->SetObserveChanges(true);
  SubDir(QStringLiteral("r/one/kid"));
  SubDir(QStringLiteral("r/src/m"));
  SubDir(QStringLiteral("r/dst"));
  SubDir(QStringLiteral("r/zed"));
  Bind(QStringLiteral("r"));
  TORVShellTreeNode* r = Node(QStringLiteral("r"));
  r->Expand(false);
  for (const char* n : {"r/one", "r/src", "r/dst"}) Node(QString::fromLatin1(n))->Expand(false);
  // All three folders are expanded before the renames.
  ASSERT_EQ(Children(r), QStringList({"dst", "one", "src", "zed"}));
  TORVShellTreeNode* one = Node(QStringLiteral("r/one"));
  const HTREEITEM id = one->GetItemId();
  ASSERT_TRUE(QDir(Path(QStringLiteral("r"))).rename(QStringLiteral("one"), QStringLiteral("uno")));
  EXPECT_TRUE(QTest::qWaitFor([&] { return Node(QStringLiteral("r/uno")) != nullptr; }, 5000));
  TORVShellTreeNode* uno = Node(QStringLiteral("r/uno"));
  ASSERT_NE(uno, nullptr);
  // Renaming inside one folder keeps the node's item id. Its index stays 1 because uno sorts
  // between dst and src, as one did.
  EXPECT_EQ(uno->GetItemId(), id);  // the same node, in the same place
  EXPECT_EQ(uno->GetIndex(), 1);
  // The renamed node comes back collapsed and unread, with only its button, even though one was
  // expanded before.
  EXPECT_FALSE(uno->GetExpanded());
  EXPECT_EQ(uno->GetCount(), 0);
  EXPECT_TRUE(uno->GetHasChildren());
  EXPECT_EQ(Node(QStringLiteral("r/one")), nullptr);
  // A move to another folder: both folders are read again.
  ASSERT_TRUE(QDir().rename(Path(QStringLiteral("r/src/m")), Path(QStringLiteral("r/dst/m"))));
  EXPECT_TRUE(QTest::qWaitFor([&] { return Node(QStringLiteral("r/dst/m")) != nullptr; }, 5000));
  EXPECT_EQ(Children(Node(QStringLiteral("r/src"))), QStringList());
  EXPECT_EQ(Children(Node(QStringLiteral("r/dst"))), QStringList({"m"}));
}

TEST_F(ShellTree, FiltersApplyToFoldersToAndLeaveExistingNodesAlone) {
  SubDir(QStringLiteral("f/docs.txt"));
  SubDir(QStringLiteral("f/plain"));
  File(QStringLiteral("f/a.txt"));
  File(QStringLiteral("f/b.dat"));
  Bind(QStringLiteral("f"));
  Tree->SetShowNonFolders(true);
  TORVShellTreeNode* f = Node(QStringLiteral("f"));
  auto reread = [&] {
    f->Collapse(false);
    f->Expand(false);
    return Children(f);
  };
  // reread collapses and expands f so that it reads the disk again. Folders come before files.
  EXPECT_EQ(reread(), QStringList({"docs.txt", "plain", "a.txt", "b.dat"}));
  Tree->SetFileFilter(QStringLiteral("*.TXT"));
  // A mask does nothing until Filtered is set.
  EXPECT_EQ(reread(), QStringList({"docs.txt", "plain", "a.txt", "b.dat"}));  // not filtered yet
  Tree->SetFiltered(true);
  // Setting Filtered leaves the existing nodes as they are.
  EXPECT_EQ(Children(f), QStringList({"docs.txt", "plain", "a.txt", "b.dat"}));  // nodes stay
  // The mask applies to folders too and ignores case, so the folder docs.txt and the file a.txt
  // match *.TXT, while plain and b.dat drop out.
  EXPECT_EQ(reread(), QStringList({"docs.txt", "a.txt"}));
  Tree->SetFileFilter(QStringLiteral("*.dat"));
  // Changing the mask does not touch existing nodes either. It would only take effect at the next
  // reread.
  EXPECT_EQ(Children(f), QStringList({"docs.txt", "a.txt"}));
  // Without masks the handler decides, and without a handler everything is shown.
  Tree->SetFileFilter(QString());
  Tree->SetOnFilterItem([](TObject*, TORVCustomShellItem* item, bool& accept) {
    accept = item->GetDisplayName().startsWith(QLatin1Char('p')) || item->GetDisplayName().endsWith(QLatin1String(".dat"));
  });
  EXPECT_EQ(reread(), QStringList({"plain", "b.dat"}));
  Tree->SetOnFilterItem(nullptr);
  EXPECT_EQ(reread(), QStringList({"docs.txt", "plain", "a.txt", "b.dat"}));
}

TEST_F(ShellTree, TheFileFilterIsACommaSeparatedList) {
  struct TCase {
    const char* Set;
    const char* Get;
  };
  // Spaces and commas both separate masks, and the getter joins them with single commas. Quoted
  // masks keep their spaces, their commas and their doubled quotes, and an empty filter stays
  // empty.
  for (const TCase& c : {TCase{"*.txt", "*.txt"}, TCase{"*.txt,*.md", "*.txt,*.md"}, TCase{"*.txt *.md", "*.txt,*.md"},
                         TCase{"\"my docs*\", *.md", "\"my docs*\",*.md"}, TCase{"\"a,b\"", "\"a,b\""},
                         TCase{"\"say \"\"hi\"\"\"", "\"say \"\"hi\"\"\""}, TCase{"", ""}}) {
    Tree->SetFileFilter(QString::fromLatin1(c.Set));
    EXPECT_EQ(Tree->GetFileFilter(), QString::fromLatin1(c.Get)) << c.Set;
  }
}

TEST_F(ShellTree, CheckBoxesToggleLeftOfTheTextAndListTheCheckedItems) {
  SubDir(QStringLiteral("c/one"));
  SubDir(QStringLiteral("c/two"));
  Bind(QStringLiteral("c"));
  Tree->SetChangeDelay(0);
  TORVShellTreeNode* c = Node(QStringLiteral("c"));
  c->Expand(false);
  TORVShellTreeNode* one = Node(QStringLiteral("c/one"));
  // The state index is -1 without check boxes, 1 for an unchecked box and 2 for a checked one.
  EXPECT_EQ(one->GetStateIndex(), -1);
  Tree->SetShowCheckBoxes(true);
  EXPECT_EQ(one->GetStateIndex(), 1);
  // Folder c, which holds the children, gets a box too.
  EXPECT_EQ(c->GetStateIndex(), 1);
  QApplication::processEvents();
  QWidget* viewport = Tree->GetWidget()->findChild<QWidget*>(QStringLiteral("qt_scrollarea_viewport"));
  ASSERT_NE(viewport, nullptr);
  auto clickLeftOfText = [&](TTreeNode* n, int offset) {
    const QRect text = n->DisplayRect(true);
    // The click lands offset pixels left of the text rectangle, at its vertical middle, mapped
    // into the viewport that receives mouse input.
    const QPoint p = viewport->mapFrom(Tree->GetWidget(), QPoint(text.left() - offset, text.center().y()));
    QTest::mouseClick(viewport, Qt::LeftButton, {}, p);
    QApplication::processEvents();
  };
  struct TCase {
    int Offset;
    bool Toggles;
  };
  // Offsets 1 to 31 fall in the box area and toggle the box. A click at offset 0 is on the text
  // edge, offset 32 is past the box, and offset -4 is inside the text, so none of these toggle.
  for (const TCase& k : {TCase{1, true}, TCase{16, true}, TCase{31, true}, TCase{0, false}, TCase{32, false},
                         TCase{-4, false}}) {
    // The node is looked up again before and after each click in case the click replaced it.
    one = Node(QStringLiteral("c/one"));
    ASSERT_NE(one, nullptr);
    clickLeftOfText(one, k.Offset);
    one = Node(QStringLiteral("c/one"));
    EXPECT_EQ(one->GetShellItem()->GetChecked(), k.Toggles) << k.Offset;
    EXPECT_EQ(one->GetStateIndex(), k.Toggles ? 2 : 1) << k.Offset;
    EXPECT_EQ(Tree->GetCheckedCount(), k.Toggles ? 1 : 0) << k.Offset;
    // A box that was toggled is clicked again, so each case starts with nothing checked.
    if (k.Toggles) clickLeftOfText(one, k.Offset);
    EXPECT_EQ(Tree->GetCheckedCount(), 0) << k.Offset;
  }
  // The checked items in the order they were checked; they leave with their nodes.
  clickLeftOfText(Node(QStringLiteral("c/two")), 8);
  clickLeftOfText(Node(QStringLiteral("c/one")), 8);
  ASSERT_EQ(Tree->GetCheckedCount(), 2);
  // Checked items are listed in the order they were checked, not in tree order.
  EXPECT_EQ(Tree->GetCheckedItems(0)->GetDisplayName(), QStringLiteral("two"));
  EXPECT_EQ(Tree->GetCheckedItems(1)->GetDisplayName(), QStringLiteral("one"));
  Tree->ClearCheckboxes();
  EXPECT_EQ(Tree->GetCheckedCount(), 0);
  EXPECT_EQ(Node(QStringLiteral("c/one"))->GetStateIndex(), 1);
  clickLeftOfText(Node(QStringLiteral("c/one")), 8);
  EXPECT_EQ(Tree->GetCheckedCount(), 1);
  // Collapsing frees the child nodes, and their checked items leave the list with them.
  Node(QStringLiteral("c"))->Collapse(false);
  EXPECT_EQ(Tree->GetCheckedCount(), 0);
  Tree->SetShowCheckBoxes(false);
  // Hiding the boxes returns the state index to -1.
  EXPECT_EQ(Node(QStringLiteral("c"))->GetStateIndex(), -1);
}

TEST_F(ShellTree, LabelEditingRenamesOnDiskOnlyForANewName) {
  SubDir(QStringLiteral("e/name"));
  SubDir(QStringLiteral("e/taken"));
  Bind(QStringLiteral("e"));
  Tree->SetChangeDelay(60000);  // the editor selects the node; the folder stays where it is
  QApplication::setActiveWindow(Tree->GetWidget());
  Node(QStringLiteral("e"))->Expand(false);
  int edited = 0;
  // OnEdited counts only the edits that actually rename something.
  Tree->SetOnEdited([&](TObject*, TTreeNode*, QString&) { ++edited; });
  TypeLabel(Tree.get(), Node(QStringLiteral("e/name")), QStringLiteral("renamed"));
  EXPECT_TRUE(QTest::qWaitFor([&] { return QDir(Path(QStringLiteral("e/renamed"))).exists(); }, 3000));
  EXPECT_FALSE(QDir(Path(QStringLiteral("e/name"))).exists());
  EXPECT_EQ(edited, 1);
  ASSERT_TRUE(QTest::qWaitFor([&] { return Node(QStringLiteral("e/renamed")) != nullptr; }, 3000));
  // The same name and an empty one rename nothing and raise nothing.
  for (const QString& same : {QStringLiteral("renamed"), QString()}) {
    TypeLabel(Tree.get(), Node(QStringLiteral("e/renamed")), same);
    QTest::qWait(50);
    EXPECT_EQ(edited, 1);
    EXPECT_EQ(Node(QStringLiteral("e/renamed"))->GetText(), QStringLiteral("renamed"));
  }
  // A name that is taken is refused and the node shows the old one again.
  TypeLabel(Tree.get(), Node(QStringLiteral("e/renamed")), QStringLiteral("taken"));
  // A name that is already taken is refused. The wait is needed because the label returns to
  // renamed only after a moment.
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return Node(QStringLiteral("e/renamed")) && Node(QStringLiteral("e/renamed"))->GetText() == QStringLiteral("renamed"); },
      3000));
  EXPECT_TRUE(QDir(Path(QStringLiteral("e/renamed"))).exists());
  EXPECT_TRUE(QDir(Path(QStringLiteral("e/taken"))).exists());
  // Read-only: no editor, and renaming and dropping leave the options for good.
  Tree->SetReadOnly(true);
  // Read-only mode refuses to open the editor. It also removes toAllowRename and toAllowDrop, and
  // turning read-only off does not bring them back.
  EXPECT_FALSE(Node(QStringLiteral("e/renamed"))->EditText());
  EXPECT_FALSE(Tree->GetOptions().Contains(toAllowRename));
  EXPECT_FALSE(Tree->GetOptions().Contains(toAllowDrop));
  Tree->SetReadOnly(false);
  EXPECT_FALSE(Tree->GetOptions().Contains(toAllowRename));
  Tree->SetOnEdited(nullptr);
}

TEST_F(ShellTree, FindNodeReachesTheDeepestAncestorAndPrefersParsingNames) {
  SubDir(QStringLiteral(".hid/sub"));
  SubDir(QStringLiteral("vis/deeper"));
  Bind();
  TPidlOwner hidden(PathToPidl(Path(QStringLiteral(".hid/sub"))));
  // Hidden folders are not shown by default. The search therefore stops at Dir, the deepest
  // visible ancestor of .hid/sub.
  TORVShellTreeNode* n = Tree->FindNode(hidden.Get(), true);
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(n->GetShellItem()->GetPath(), Dir);
  // The home folder is a child of the desktop by its parsing name, whichever list names it.
  TPidlOwner home(PathToPidl(TestEnv::Home()));
  n = Tree->FindNode(home.Get(), false);
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(n->GetParent(), Tree->GetItems()->GetFirstNode());
  EXPECT_EQ(n->GetShellItem()->GetPath(), TestEnv::Home());
  // Without expanding, the search stops at the last node that is there (the folder was
  // expanded on the way to the hidden one).
  TPidlOwner deeper(PathToPidl(Path(QStringLiteral("vis/deeper"))));
  EXPECT_EQ(Tree->FindNode(deeper.Get(), false)->GetShellItem()->GetPath(), Path(QStringLiteral("vis")));
  // With expansion allowed, the search opens vis and reaches deeper.
  EXPECT_EQ(Tree->FindNode(deeper.Get(), true)->GetShellItem()->GetPath(), Path(QStringLiteral("vis/deeper")));
  // A null ID finds nothing.
  EXPECT_EQ(Tree->FindNode(nullptr, true), nullptr);
}

TEST_F(ShellTree, AFolderThatVanishesLeavesNoNodeBehind) {
  Folder->SetObserveChanges(true);
  SubDir(QStringLiteral("v/gone/deep"));
  SubDir(QStringLiteral("v/stay"));
  Bind(QStringLiteral("v"));
  Folder->ChDir(Path(QStringLiteral("v/gone/deep")));
  // The folder is watched from a worker: it is removed once it is.
  ASSERT_TRUE(ShellNotify::WaitForWatches(20000));
  ASSERT_EQ(SelectedPath(), Path(QStringLiteral("v/gone/deep")));
  ASSERT_TRUE(QDir(Path(QStringLiteral("v/gone"))).removeRecursively());
  // Three things must all hold: the gone node is removed, no refresh is still queued, and the
  // component has fallen back to v.
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return !Node(QStringLiteral("v/gone")) && !Tree->RefreshPending() && ActivePath() == Path(QStringLiteral("v")); },
      8000));
  EXPECT_EQ(SelectedPath(), Path(QStringLiteral("v")));
  EXPECT_EQ(Children(Node(QStringLiteral("v"))), QStringList({"stay"}));
  // A node whose folder went unnoticed opens empty and reads again to nothing.
  Folder->SetObserveChanges(false);
  SubDir(QStringLiteral("v/brief/child"));
  Node(QStringLiteral("v"))->Collapse(false);
  Node(QStringLiteral("v"))->Expand(false);
  TORVShellTreeNode* brief = Node(QStringLiteral("v/brief"));
  ASSERT_NE(brief, nullptr);
  ASSERT_TRUE(QDir(Path(QStringLiteral("v/brief"))).removeRecursively());
  // Expanding the node of a folder that no longer exists finds nothing and drops its button.
  brief->Expand(false);
  EXPECT_EQ(brief->GetCount(), 0);
  EXPECT_FALSE(brief->GetHasChildren());
  // RefreshBranch re-reads v and drops the stale brief node.
  Tree->RefreshBranch(Node(QStringLiteral("v")));
  EXPECT_EQ(Children(Node(QStringLiteral("v"))), QStringList({"stay"}));
}

TEST_F(ShellTree, AFolderThatCannotBeReadOpensEmpty) {
  SubDir(QStringLiteral("u/locked/inside"));
  // Mode 0 denies reading the folder.
  ASSERT_EQ(chmod(QFile::encodeName(Path(QStringLiteral("u/locked"))).constData(), 0), 0);
  // Some users, such as root, can read the folder even after chmod 0. When that happens the mode
  // is restored and the test is skipped.
  if (access(QFile::encodeName(Path(QStringLiteral("u/locked/inside"))).constData(), F_OK) == 0) {
    chmod(QFile::encodeName(Path(QStringLiteral("u/locked"))).constData(), 0755);
    GTEST_SKIP() << "permissions do not bind this user";
  }
  Bind(QStringLiteral("u"));
  Node(QStringLiteral("u"))->Expand(false);
  TORVShellTreeNode* locked = Node(QStringLiteral("u/locked"));
  ASSERT_NE(locked, nullptr);
  // The folder cannot be read, so it shows no expand button and expanding it adds nothing.
  EXPECT_FALSE(locked->GetHasChildren());
  locked->Expand(false);
  EXPECT_EQ(locked->GetCount(), 0);
  // Selecting it still makes it the current folder, which shows nothing.
  Tree->SetChangeDelay(0);
  Tree->SetSelected(locked);
  EXPECT_EQ(ActivePath(), Path(QStringLiteral("u/locked")));
  // The mode is restored so the temporary folder can be removed afterwards.
  chmod(QFile::encodeName(Path(QStringLiteral("u/locked"))).constData(), 0755);
}

TEST_F(ShellTree, NamesThatAreNotUtf8AreShownFoundAndRenamed) {
  SubDir(QStringLiteral("n"));
  // The folder name is built from raw bytes and made with mkdir, so no QString conversion touches
  // it.
  const QByteArray raw = QFile::encodeName(Path(QStringLiteral("n"))) + "/bad\xff\xfe" "name";
  ASSERT_EQ(mkdir(raw.constData(), 0755), 0);
  Bind(QStringLiteral("n"));
  QApplication::setActiveWindow(Tree->GetWidget());
  TORVShellTreeNode* n = Node(QStringLiteral("n"));
  n->Expand(false);
  ASSERT_EQ(n->GetCount(), 1);
  auto* bad = static_cast<TORVShellTreeNode*>(n->GetItem(0));
  // The shown text contains U+FFFD in place of the bytes that cannot be decoded.
  EXPECT_TRUE(bad->GetText().contains(QChar(0xFFFD))) << bad->GetText().toStdString();
  // Looking the node up by its ID finds the same node even though its text is not the real name.
  EXPECT_EQ(Tree->FindNode(bad->GetAbsoluteID(), false), bad);
  // Selected, it becomes the current folder by its own list.
  Tree->SetChangeDelay(0);
  Tree->SetSelected(bad);
  // The folder becomes current by its ID, not by the shown text.
  EXPECT_TRUE(PidlsEqual(Folder->GetActiveFolder()->GetAbsoluteID(), bad->GetAbsoluteID()));
  Tree->SetChangeDelay(60000);
  // Its shown name given back unchanged renames nothing; a new name renames it.
  TypeLabel(Tree.get(), bad, bad->GetText());
  QTest::qWait(50);
  EXPECT_EQ(access(raw.constData(), F_OK), 0);
  // The node is looked up again by ID before the rename.
  TypeLabel(Tree.get(), Tree->FindNode(bad->GetAbsoluteID(), false), QStringLiteral("good"));
  EXPECT_TRUE(QTest::qWaitFor([&] { return QDir(Path(QStringLiteral("n/good"))).exists(); }, 3000));
  EXPECT_NE(access(raw.constData(), F_OK), 0);
  // After the rename the raw-named folder is gone and the folder holds one entry, good.
  EXPECT_EQ(QDir(Path(QStringLiteral("n"))).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size(), 1);
}

TEST_F(ShellTree, ASymlinkLoopIsNeverWalkedByItself) {
  SubDir(QStringLiteral("loop/a"));
  // a/b points to .., so loop/a/b/a leads back into loop/a and the path can go on for ever.
  ASSERT_EQ(symlink("..", QFile::encodeName(Path(QStringLiteral("loop/a/b"))).constData()), 0);
  Bind(QStringLiteral("loop"));
  QElapsedTimer t;
  t.start();
  // Down the loop by hand, as far as anyone likes.
  QString rel = QStringLiteral("loop");
  // The segments alternate /a and /b, twelve in all, ending in /b because i = 11 is odd.
  for (int i = 0; i < 12; ++i) rel += i % 2 ? QStringLiteral("/b") : QStringLiteral("/a");
  TORVShellTreeNode* deep = Reach(rel);
  ASSERT_NE(deep, nullptr);
  // Each segment adds one level, so deep is twelve levels below loop.
  EXPECT_EQ(deep->GetLevel(), Node(QStringLiteral("loop"))->GetLevel() + 12);
  // Refreshing the looping branch reads only what is expanded, and keeps it.
  Tree->SetSelected(deep);
  // The refresh re-reads only the expanded nodes, keeps the path to deep and keeps the selection.
  // It must also finish within the time bound checked below.
  Tree->RefreshBranch(Node(QStringLiteral("loop")));
  EXPECT_NE(Reach(rel), nullptr);
  EXPECT_EQ(SelectedPath(), Path(rel));
  EXPECT_LT(t.elapsed(), 10000);
  // Nothing below the deepest expanded node was made.
  deep = Node(rel);
  // Nothing below the deepest node was expanded or made, so the refresh did not follow the loop.
  EXPECT_FALSE(deep->GetExpanded());
  EXPECT_EQ(deep->GetCount(), 0);
}

TEST_F(ShellTree, OptionsPropertiesAndTheStoredDescription) {
  EXPECT_EQ(Tree->GetOptions(), kDefaultShellTreeOptions);
  uint16_t bits = 0;
  // Each option in the range from toShowHidden to toShellMenu sets the bit at its own enum value,
  // and the mask is compared as a whole.
  for (int o = toShowHidden; o <= toShellMenu; ++o)
    if (Tree->GetOptions().Contains(static_cast<TORVShellTreeOption>(o))) bits |= uint16_t(1u << o);
  EXPECT_EQ(bits, 698);
  EXPECT_EQ(Tree->GetEnumOptions(), TORVShellEnumOptions{eoFolders});
  Tree->SetOptions({toShowHidden, toShowNonFolders});
  // The enumeration options follow from the tree options: toShowHidden gives eoIncludeHidden and
  // toShowNonFolders gives eoNonFolders.
  EXPECT_EQ(Tree->GetEnumOptions(), (TORVShellEnumOptions{eoIncludeHidden, eoNonFolders}));
  EXPECT_TRUE(Tree->GetShowNonFolders());
  EXPECT_FALSE(Tree->GetHideSelection());
  EXPECT_EQ(Tree->GetCompressedColor(), clBlue);
  EXPECT_EQ(Tree->getORVPackage(), pi_ORV_SHELL);
  void* view = nullptr;
  // QueryInterface hands back the tree as IORVShellView and takes a reference, which the Release
  // call then gives back.
  EXPECT_EQ(Tree->QueryInterface(IID_IORVShellView, &view), S_OK);
  EXPECT_EQ(view, static_cast<IORVShellView*>(Tree.get()));
  Tree->Release();
  EXPECT_NE(GetClass(QStringLiteral("TORVShellTree")), nullptr);
  // A new tree writes none of its defaults; HideSelection is not the control's default.
  TORVShellTree fresh(nullptr);
  // A newly made tree is written out as text to see which properties are stored.
  const QString written = WriteComponentToText(&fresh);
  for (const char* name : {"Options", "ChangeDelay", "CompressedColor", "FileFilter", "ShowCheckBoxes", "About"})
    EXPECT_FALSE(written.contains(QString::fromLatin1(name))) << name << "\n" << written.toStdString();
  // HideSelection is written because the tree's value differs from the control's default.
  EXPECT_TRUE(written.contains(QStringLiteral("HideSelection = False"))) << written.toStdString();
}

}  // namespace
