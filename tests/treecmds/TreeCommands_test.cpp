// The shell tree's commands on its selected node, its shell context menu, and dragging
// nodes out of it and dropping onto its nodes, over real temporary folder trees.
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDirIterator>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QTimer>

#include "platform/controls/Menus.h"
#include "platform/shell/ShellClipboard.h"
#include "tests/treeview/TreeFixture.h"
#include "views/ORVShDragDrop.h"

namespace {

class TreeCommands : public TreeTest {
 protected:
  void SetUp() override {
    TreeTest::SetUp();
    Folder->SetObserveChanges(false);
    SubDir(QStringLiteral("a/inner"));
    SubDir(QStringLiteral("b"));
    File(QStringLiteral("a/inner/doc.txt"));
    ShellClipboard::Clear();
  }
  void TearDown() override {
    SetMenuChooser(nullptr);
    SetDragLoopHook(nullptr);
    ShellClipboard::Clear();
    TreeTest::TearDown();
  }
  // The tree takes the input focus in the active window, as a click on it would give it;
  // whether it has it.
  bool Focus() {
    QApplication::setActiveWindow(Tree->GetWidget()->window());
    Tree->SetFocus();
    QApplication::processEvents();
    return Tree->Focused();
  }
  static QStringList NamesBelow(const QString& dir) { return TestEnv::NamesBelow(dir); }
  // The editor open on a node, if any.
  QLineEdit* Editor() {
    for (QLineEdit* e : Tree->GetWidget()->findChildren<QLineEdit*>())
      if (e->isVisible()) return e;
    return nullptr;
  }
  // Selects the node of a path (expanding down to it) at once, without the change delay.
  TORVShellTreeNode* Select(const QString& rel) {
    TORVShellTreeNode* n = Reach(rel);
    if (n) Tree->SetSelected(n);
    return n;
  }
  // The node's place on screen, scrolled to the third row so that hovering there does not
  // scroll the tree (as it would near an edge).
  QPoint ScreenPointOf(TTreeNode* n) {
    n->MakeVisible();
    TTreeNode* top = n;
    for (int i = 0; i < 2 && top->GetPrevVisible(); ++i) top = top->GetPrevVisible();
    Tree->SetTopItem(top);
    return Tree->ClientToScreen(n->DisplayRect(true).center());
  }
  // Offers a path as another program's drag would.
  static ComPtr<IDataObject> Offer(const QString& path) {
    QMimeData mime;
    mime.setData(QStringLiteral("text/uri-list"), ShellClipboard::PathToUri(QFile::encodeName(path)) + "\r\n");
    return DragDrop::MimeToDataObject(&mime);
  }
  // Enter, hover and drop at a screen point; the effect the drop reports.
  DWORD DropAt(IDataObject* data, QPoint at, DWORD keys = 0, HRESULT* answer = nullptr) {
    DWORD effect = DROPEFFECT_COPY | DROPEFFECT_MOVE;
    Tree->DropTargetDragEnter(data, keys | MK_LBUTTON, at.x(), at.y(), &effect);
    effect = DROPEFFECT_COPY | DROPEFFECT_MOVE;
    Tree->DropTargetDragOver(keys | MK_LBUTTON, at.x(), at.y(), &effect);
    effect = DROPEFFECT_COPY | DROPEFFECT_MOVE;
    const HRESULT r = Tree->DropTargetDrop(data, keys, at.x(), at.y(), &effect);
    if (answer) *answer = r;
    return effect;
  }
  // Answers the next modal message box (the shell's error for a failed operation) by
  // closing it, and keeps its text.
  static void CloseNextModalBox(QString* text) {
    auto* timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, text] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        *text = box->text();
        box->done(QMessageBox::Ok);
        timer->deleteLater();
      }
    });
    timer->start(20);
  }
  // The error message the shell showed last, closed; empty when none is shown.
  static QString TakeShellError() {
    QString text;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* box = qobject_cast<QMessageBox*>(w); box && box->objectName() == QLatin1String("ShellErrorMessage") && box->isVisible()) {
        text = box->text();
        box->close();
      }
    QApplication::processEvents();
    return text;
  }
};

TEST_F(TreeCommands, QueriesAnswerForTheSelectedNodeAndNeedTheFocus) {
  Bind();
  ASSERT_TRUE(Focus());
  ASSERT_NE(Select(QStringLiteral("a")), nullptr);
  EXPECT_TRUE(Tree->Editable());
  EXPECT_TRUE(Tree->CanCut());
  EXPECT_TRUE(Tree->CanCopy());
  EXPECT_TRUE(Tree->CanDelete());
  EXPECT_TRUE(Tree->CanRename());
  EXPECT_TRUE(Tree->CanAccessItem());
  EXPECT_FALSE(Tree->CanPaste());  // nothing on the clipboard
  // The namespace root can be neither moved nor deleted nor renamed.
  Tree->SetSelected(Tree->GetItems()->GetFirstNode());
  EXPECT_FALSE(Tree->CanCut());
  EXPECT_FALSE(Tree->CanDelete());
  EXPECT_FALSE(Tree->CanRename());
  // Files on the clipboard can be pasted whatever is selected, even nothing.
  Tree->SetSelected(nullptr);
  ShellClipboard::SetFiles({QFile::encodeName(Path(QStringLiteral("b")))}, false);
  EXPECT_TRUE(Tree->CanPaste());
  EXPECT_FALSE(Tree->CanAccessItem());
  const QStringList before = NamesBelow(Dir);
  const QString activeBefore = ActivePath();
  Tree->PasteFromClipboard();  // without a node: nothing
  EXPECT_EQ(NamesBelow(Dir), before);
  EXPECT_EQ(ActivePath(), activeBefore);
  QList<QByteArray> held;
  bool cut = true;
  ASSERT_TRUE(ShellClipboard::GetFiles(held, cut));
  EXPECT_EQ(held, QList<QByteArray>{QFile::encodeName(Path(QStringLiteral("b")))});
  EXPECT_FALSE(cut);
  // Without the input focus nothing is editable.
  Tree->GetWidget()->clearFocus();
  QApplication::processEvents();
  EXPECT_FALSE(Tree->Editable());
  EXPECT_FALSE(Tree->CanPaste());
}

TEST_F(TreeCommands, CopyCutAndPasteActOnTheSelectedFolder) {
  Bind();
  ASSERT_NE(Select(QStringLiteral("a/inner")), nullptr);
  Tree->CopyToClipboard();
  ASSERT_NE(Select(QStringLiteral("b")), nullptr);
  Tree->PasteFromClipboard();  // into the selected folder
  EXPECT_TRUE(QFile::exists(Path(QStringLiteral("b/inner/doc.txt"))));
  EXPECT_TRUE(QFile::exists(Path(QStringLiteral("a/inner/doc.txt"))));
  // A cut moves: the source is gone once pasted.
  SubDir(QStringLiteral("c"));
  Tree->RefreshBranch(Node(QString()));
  ASSERT_NE(Select(QStringLiteral("a/inner")), nullptr);
  Tree->CutToClipboard();
  ASSERT_NE(Select(QStringLiteral("c")), nullptr);
  Tree->PasteFromClipboard();
  EXPECT_TRUE(QFile::exists(Path(QStringLiteral("c/inner/doc.txt"))));
  EXPECT_FALSE(QFile::exists(Path(QStringLiteral("a/inner"))));
}

TEST_F(TreeCommands, NameAndPathAsTextAndCopyAndMoveToATarget) {
  Bind();
  ASSERT_NE(Select(QStringLiteral("a/inner")), nullptr);
  Tree->CopyFileNameAsText();
  EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("inner"));
  Tree->CopyPathAsText();
  EXPECT_EQ(QApplication::clipboard()->text(), Path(QStringLiteral("a/inner")));
  Tree->CopyItems(Path(QStringLiteral("b")));
  EXPECT_TRUE(QFile::exists(Path(QStringLiteral("b/inner/doc.txt"))));
  SubDir(QStringLiteral("c"));
  Tree->MoveItems(Path(QStringLiteral("c")));
  EXPECT_TRUE(QFile::exists(Path(QStringLiteral("c/inner/doc.txt"))));
  EXPECT_FALSE(QFile::exists(Path(QStringLiteral("a/inner"))));
}

TEST_F(TreeCommands, NewFolderSelectsTheNewNodeWithItsLabelOpen) {
  Bind(QStringLiteral("b"));
  ASSERT_EQ(SelectedPath(), Path(QStringLiteral("b")));
  ASSERT_TRUE(Tree->NewFolder());
  ASSERT_TRUE(Tree->IsEditing());
  const QString made = SelectedPath();
  EXPECT_TRUE(made.startsWith(Path(QStringLiteral("b/"))));
  EXPECT_TRUE(QFileInfo(made).isDir());
  // While a label is edited, no second folder is made.
  EXPECT_FALSE(Tree->NewFolder());
  auto* editor = Tree->GetWidget()->findChild<QLineEdit*>();
  ASSERT_NE(editor, nullptr);
  editor->setText(QStringLiteral("Отчёты 2026"));
  QTest::keyClick(editor, Qt::Key_Return);
  EXPECT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(Path(QStringLiteral("b/Отчёты 2026"))); }, 3000));
  EXPECT_FALSE(QFileInfo::exists(made));
  // Without a selected node nothing is made.
  Tree->SetSelected(nullptr);
  EXPECT_FALSE(Tree->NewFolder());
}

TEST_F(TreeCommands, NewFolderEditsTheFolderItMadeNotOneWhoseNameDiffersOnlyInCase) {
  // Whichever way the names sort, one of these comes before the new folder's node.
  const QStringList existing{QStringLiteral("newfolder"), QStringLiteral("NEWFOLDER"), QStringLiteral("newFolder")};
  for (int i = 0; i < existing.size(); ++i) SubDir(QStringLiteral("case%1/").arg(i) + existing[i]);
  Bind();
  for (int i = 0; i < existing.size(); ++i) {
    SCOPED_TRACE(existing[i].toStdString());
    const QString rel = QStringLiteral("case%1").arg(i);
    const QString other = Path(rel + QLatin1Char('/') + existing[i]);
    Folder->ChDir(Path(rel));
    ASSERT_EQ(SelectedPath(), Path(rel));
    ASSERT_TRUE(Tree->NewFolder());
    ASSERT_TRUE(Tree->IsEditing());
    EXPECT_EQ(SelectedPath(), Path(rel + QStringLiteral("/NewFolder")));
    QLineEdit* editor = Editor();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->text(), QStringLiteral("NewFolder"));
    // What the user types names the new folder; the other one keeps its name.
    editor->setText(QStringLiteral("Typed"));
    QTest::keyClick(editor, Qt::Key_Return);
    EXPECT_TRUE(QTest::qWaitFor([&] { return QFileInfo(Path(rel + QStringLiteral("/Typed"))).isDir(); }, 3000));
    EXPECT_TRUE(QFileInfo(other).isDir());
    EXPECT_FALSE(QFileInfo::exists(Path(rel + QStringLiteral("/NewFolder"))));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Tree->IsEditing(); }, 2000));
  }
}

TEST_F(TreeCommands, CopyFileNameTakesTheWholeLastPartOfThePath) {
  for (const char* name : {"a:b", "x:", ":y", "plain"}) {
    SCOPED_TRACE(name);
    SubDir(QStringLiteral("names/") + QLatin1String(name));
  }
  Bind();
  for (const char* name : {"a:b", "x:", ":y", "plain"}) {
    SCOPED_TRACE(name);
    ASSERT_NE(Select(QStringLiteral("names/") + QLatin1String(name)), nullptr);
    Tree->CopyFileNameAsText();
    EXPECT_EQ(QApplication::clipboard()->text(), QLatin1String(name));
  }
}

TEST_F(TreeCommands, OpenEntersAFolderAndRenameOpensTheLabel) {
  Bind();
  ASSERT_NE(Select(QStringLiteral("b")), nullptr);
  Tree->Open();
  EXPECT_EQ(ActivePath(), Path(QStringLiteral("b")));
  ASSERT_TRUE(Focus());
  EXPECT_TRUE(Tree->Rename());
  EXPECT_TRUE(Tree->IsEditing());
  EXPECT_FALSE(Tree->Rename());  // once only
  Tree->EndEditing(true);
}

// ---- the shell context menu ------------------------------------------------------------

class TreeMenu : public TreeCommands {
 protected:
  // Right-clicks at a node's place; the menu's commands as the chooser saw them.
  std::vector<UINT> RightClick(TTreeNode* at, UINT choose) {
    std::vector<UINT> commands;
    SetMenuChooser([&](HMENU menu) {
      for (int i = 0; i < GetMenuItemCount(menu); ++i) commands.push_back(GetMenuItemID(menu, i));
      return choose;
    });
    at->MakeVisible();
    QWidget* viewport = Tree->GetWidget()->findChild<QWidget*>(QStringLiteral("qt_scrollarea_viewport"));
    const QPoint local = viewport->mapFrom(Tree->GetWidget(), at->DisplayRect(true).center());
    QContextMenuEvent event(QContextMenuEvent::Mouse, local, viewport->mapToGlobal(local));
    QApplication::sendEvent(viewport, &event);
    SetMenuChooser(nullptr);
    return commands;
  }
  static bool Has(const std::vector<UINT>& commands, UINT id) {
    return std::find(commands.begin(), commands.end(), id) != commands.end();
  }
  static constexpr UINT kRename = 19, kCopyAsPath = 31;
};

TEST_F(TreeMenu, RenameFromTheMenuEditsTheSelectedNodeNotTheOneUnderThePointer) {
  Bind();
  ASSERT_NE(Select(QStringLiteral("b")), nullptr);
  const std::vector<UINT> commands = RightClick(Node(QStringLiteral("a")), kRename);
  EXPECT_TRUE(Has(commands, kRename));
  ASSERT_TRUE(Tree->IsEditing());
  auto* editor = Tree->GetWidget()->findChild<QLineEdit*>();
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(editor->text(), QStringLiteral("b"));
  Tree->EndEditing(true);
}

TEST_F(TreeMenu, TheMenuFollowsTheOptions) {
  Bind();
  ASSERT_NE(Select(QStringLiteral("b")), nullptr);
  // Without toAllowRename the menu has no Rename.
  Tree->SetOptions(kDefaultShellTreeOptions - TORVShellTreeOptions{toAllowRename});
  EXPECT_FALSE(Has(RightClick(Node(QStringLiteral("b")), 0), kRename));
  // Extended verbs only with toExtendedMenu and Shift held.
  struct TCase {
    bool Extended, Shift, Shown;
  };
  for (const TCase& c : {TCase{true, false, false}, TCase{true, true, true}, TCase{false, true, false},
                         TCase{false, false, false}}) {
    SCOPED_TRACE(testing::Message() << "extended " << c.Extended << ", shift " << c.Shift);
    Tree->SetOptions(c.Extended ? kDefaultShellTreeOptions + TORVShellTreeOptions{toExtendedMenu}
                                : kDefaultShellTreeOptions);
    // The key as the platform reports it: pressed on the tree, or let go.
    if (c.Shift)
      QTest::keyPress(Tree->GetWidget(), Qt::Key_Shift, Qt::ShiftModifier);
    else
      QTest::keyRelease(Tree->GetWidget(), Qt::Key_Shift, Qt::NoModifier);
    const std::vector<UINT> commands = RightClick(Node(QStringLiteral("b")), 0);
    QTest::keyRelease(Tree->GetWidget(), Qt::Key_Shift, Qt::NoModifier);
    EXPECT_TRUE(Has(commands, kRename));
    EXPECT_EQ(Has(commands, kCopyAsPath), c.Shown);
  }
  // Without toShellMenu no shell menu is shown at all.
  Tree->SetOptions(kDefaultShellTreeOptions - TORVShellTreeOptions{toShellMenu});
  EXPECT_TRUE(RightClick(Node(QStringLiteral("b")), 0).empty());
  // Without a selected node neither.
  Tree->SetOptions(kDefaultShellTreeOptions);
  Tree->SetSelected(nullptr);
  EXPECT_TRUE(RightClick(Node(QStringLiteral("b")), 0).empty());
}

TEST_F(TreeMenu, AMenuOnAFolderThatVanishedDoesNothingHarmful) {
  Bind();
  TTreeNode* b = Select(QStringLiteral("b"));
  ASSERT_NE(b, nullptr);
  ASSERT_TRUE(QDir(Path(QStringLiteral("b"))).removeRecursively());
  constexpr UINT kDelete = 22;
  QString error;
  CloseNextModalBox(&error);
  RightClick(b, kDelete);
  EXPECT_TRUE(error.contains(QLatin1String("b"))) << error.toStdString();
  EXPECT_TRUE(QFile::exists(Path(QStringLiteral("a/inner/doc.txt"))));
}

// ---- dropping onto nodes, dragging nodes out --------------------------------------------

TEST_F(TreeCommands, ADropGoesIntoTheFolderOfTheNodeAndCtrlCopies) {
  Bind();
  const QString outside = TestEnv::NewDir(QStringLiteral("outside"));
  TestEnv::WriteFile(outside + QStringLiteral("/x.txt"), "x");
  auto x = Offer(outside + QStringLiteral("/x.txt"));
  ASSERT_TRUE(x);
  const int before = Tree->Refreshes;
  EXPECT_EQ(DropAt(x.Get(), ScreenPointOf(Reach(QStringLiteral("b"))), MK_CONTROL), DROPEFFECT_COPY);
  EXPECT_TRUE(QFile::exists(Path(QStringLiteral("b/x.txt"))));
  EXPECT_TRUE(QFile::exists(outside + QStringLiteral("/x.txt")));
  EXPECT_EQ(Tree->Refreshes, before + 1);  // the target's parent, once
  EXPECT_EQ(Tree->GetDropTarget(), nullptr);
  EXPECT_FALSE(Tree->GetDoingDragDrop());
}

TEST_F(TreeCommands, DropsThatCannotBeDoneMoveNothing) {
  Bind();
  // Text without file names is refused on entering, and its drop fails.
  DWORD effect = DROPEFFECT_COPY;
  const QPoint b = ScreenPointOf(Reach(QStringLiteral("b")));
  EXPECT_EQ(Tree->DropTargetDragEnter(nullptr, MK_LBUTTON, b.x(), b.y(), &effect), S_OK);
  EXPECT_EQ(effect, DROPEFFECT_NONE);
  effect = DROPEFFECT_COPY;
  EXPECT_EQ(Tree->DropTargetDragOver(MK_LBUTTON, b.x(), b.y(), &effect), S_OK);
  EXPECT_EQ(effect, DROPEFFECT_NONE);
  EXPECT_EQ(Tree->DropTargetDrop(nullptr, 0, b.x(), b.y(), &effect), E_FAIL);
  // A folder onto itself or into its own child.
  auto a = Offer(Path(QStringLiteral("a")));
  EXPECT_EQ(DropAt(a.Get(), ScreenPointOf(Reach(QStringLiteral("a")))), DROPEFFECT_NONE);
  EXPECT_EQ(DropAt(a.Get(), ScreenPointOf(Reach(QStringLiteral("a/inner")))), DROPEFFECT_NONE);
  TakeShellError();
  EXPECT_TRUE(QFile::exists(Path(QStringLiteral("a/inner/doc.txt"))));
  EXPECT_FALSE(QFile::exists(Path(QStringLiteral("a/inner/a"))));
  // Onto the computer folder, which holds no files.
  TTreeNode* root = Tree->GetItems()->GetFirstNode();
  TTreeNode* computer = nullptr;
  for (int32_t i = 0; i < root->GetCount(); ++i)
    if (root->GetItem(i)->GetText() == QLatin1String("Computer")) computer = root->GetItem(i);
  ASSERT_NE(computer, nullptr);
  EXPECT_EQ(DropAt(a.Get(), ScreenPointOf(computer)), DROPEFFECT_NONE);
  TakeShellError();
  EXPECT_TRUE(QFile::exists(Path(QStringLiteral("a/inner/doc.txt"))));
  // Onto the Trash, which takes no drops: refused, nothing moved.
  TTreeNode* trash = nullptr;
  for (int32_t i = 0; i < root->GetCount(); ++i)
    if (root->GetItem(i)->GetText() == QLatin1String("Trash")) trash = root->GetItem(i);
  ASSERT_NE(trash, nullptr);
  HRESULT answer = S_OK;
  const DWORD toTrash = DropAt(a.Get(), ScreenPointOf(trash), 0, &answer);
  EXPECT_EQ(toTrash, DROPEFFECT_NONE);
  EXPECT_EQ(answer, S_OK);
  TakeShellError();
  EXPECT_TRUE(QFile::exists(Path(QStringLiteral("a/inner/doc.txt"))));
}

TEST_F(TreeCommands, AFolderDraggedToAnotherBranchRefreshesBothParentsOnce) {
  SubDir(QStringLiteral("b/deeper"));
  Bind();
  TORVShellTreeNode* inner = Reach(QStringLiteral("a/inner"));
  TORVShellTreeNode* deeper = Reach(QStringLiteral("b/deeper"));
  ASSERT_TRUE(inner && deeper);
  DWORD offered = 0;
  bool sourceWhileDragging = false;
  SetDragLoopHook([&](IDataObject* data, DWORD okEffects, DWORD* effect) {
    offered = okEffects;
    sourceWhileDragging = Folder->GetDragSource() == Tree.get();
    // Where the node is on screen when the drop comes.
    *effect = DropAt(data, ScreenPointOf(Reach(QStringLiteral("b/deeper"))), MK_SHIFT);
    return DRAGDROP_S_DROP;
  });
  const int before = Tree->Refreshes;
  Tree->BeginDrag(inner);  // as the view reports a drag that begins on the node
  EXPECT_TRUE(offered & DROPEFFECT_MOVE);
  EXPECT_TRUE(sourceWhileDragging);
  EXPECT_EQ(Folder->GetDragSource(), nullptr);
  EXPECT_TRUE(QFile::exists(Path(QStringLiteral("b/deeper/inner/doc.txt"))));
  EXPECT_FALSE(QFile::exists(Path(QStringLiteral("a/inner"))));
  EXPECT_EQ(Tree->Refreshes, before + 1);
  EXPECT_EQ(Tree->GetDragNode(), nullptr);
  EXPECT_EQ(Node(QStringLiteral("a/inner")), nullptr);
  EXPECT_NE(Reach(QStringLiteral("b/deeper/inner")), nullptr);
}

TEST_F(TreeCommands, AFolderDraggedToAnotherProgramRefreshesItsParentAfterwards) {
  Bind();
  TORVShellTreeNode* inner = Reach(QStringLiteral("a/inner"));
  ASSERT_NE(inner, nullptr);
  const QString elsewhere = TestEnv::NewDir(QStringLiteral("elsewhere"));
  QList<QByteArray> dragged;
  SetDragLoopHook([&](IDataObject* data, DWORD, DWORD* effect) {
    // The other program moves what it was given.
    DragDrop::DataObjectFiles(data, dragged);
    for (const QByteArray& p : dragged) QDir().rename(QFile::decodeName(p), elsewhere + QStringLiteral("/inner"));
    *effect = DROPEFFECT_MOVE;
    return DRAGDROP_S_DROP;
  });
  const int before = Tree->Refreshes;
  Tree->BeginDrag(inner);
  EXPECT_EQ(dragged, QList<QByteArray>{QFile::encodeName(Path(QStringLiteral("a/inner")))});
  EXPECT_EQ(Tree->Refreshes, before + 1);
  EXPECT_EQ(Node(QStringLiteral("a/inner")), nullptr);
  // Without toAllowDrag no drag starts.
  Tree->SetOptions(kDefaultShellTreeOptions - TORVShellTreeOptions{toAllowDrag});
  dragged.clear();
  Tree->BeginDrag(Reach(QStringLiteral("b")));
  EXPECT_TRUE(dragged.isEmpty());
}

TEST_F(TreeCommands, ATreeDestroyedWhileANodeIsDraggedIsNotTouchedAfterwards) {
  Bind();
  TORVShellTreeNode* inner = Reach(QStringLiteral("a/inner"));
  ASSERT_NE(inner, nullptr);
  bool dragged = false;
  SetDragLoopHook([&](IDataObject*, DWORD, DWORD* effect) {
    // The window goes while the drag's loop runs, as its form may be closed meanwhile.
    Tree.reset();
    dragged = true;
    *effect = DROPEFFECT_NONE;
    return DRAGDROP_S_CANCEL;
  });
  TCountingTree* tree = Tree.get();
  tree->BeginDrag(inner);
  EXPECT_TRUE(dragged);
  EXPECT_EQ(Folder->GetDragSource(), nullptr);
  EXPECT_TRUE(QFile::exists(Path(QStringLiteral("a/inner/doc.txt"))));
}

TEST_F(TreeCommands, HoveringNearAnEdgeScrollsOneNodeAStep) {
  for (int i = 0; i < 80; ++i) SubDir(QStringLiteral("many/f%1").arg(i, 2, 10, QLatin1Char('0')));
  Bind(QStringLiteral("many"));
  Tree->GetWidget()->resize(300, 200);
  QApplication::processEvents();
  TORVShellTreeNode* middle = Reach(QStringLiteral("many/f40"));
  ASSERT_NE(middle, nullptr);
  Tree->SetTopItem(middle);
  QApplication::processEvents();
  auto file = Offer(Path(QStringLiteral("a/inner/doc.txt")));
  DWORD effect = DROPEFFECT_COPY;
  const QPoint top = Tree->ClientToScreen(QPoint(40, 5));
  Tree->DropTargetDragEnter(file.Get(), MK_LBUTTON, top.x(), top.y(), &effect);
  TTreeNode* before = Tree->GetTopItem();
  ASSERT_NE(before, nullptr);
  Tree->DropTargetDragOver(MK_LBUTTON, top.x(), top.y(), &effect);
  EXPECT_EQ(Tree->GetTopItem(), before->GetPrevVisible());
  const QPoint bottom = Tree->ClientToScreen(QPoint(40, Tree->GetClientHeight() - 20));
  before = Tree->GetTopItem();
  effect = DROPEFFECT_COPY;
  Tree->DropTargetDragOver(MK_LBUTTON, bottom.x(), bottom.y(), &effect);
  EXPECT_EQ(Tree->GetTopItem(), before->GetNextVisible());
  Tree->DropTargetDragLeave();
  EXPECT_FALSE(Tree->GetDoingDragDrop());
}

TEST_F(TreeCommands, MailToWithoutAMailProgramSaysSo) {
  Bind();
  const QByteArray saved = qgetenv("XDG_DATA_DIRS");
  qputenv("XDG_DATA_DIRS", QFile::encodeName(TestEnv::NewDir(QStringLiteral("nodata"))));
  ASSERT_NE(Select(QStringLiteral("b")), nullptr);
  Tree->MailTo();
  qputenv("XDG_DATA_DIRS", saved);
  EXPECT_EQ(TakeShellError(), QStringLiteral("No mail program is set up to write a message."));
  // Without a selected node nothing is asked.
  Tree->SetSelected(nullptr);
  Tree->MailTo();
  EXPECT_TRUE(TakeShellError().isEmpty());
}

}  // namespace
