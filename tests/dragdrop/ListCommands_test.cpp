// The shell list's edit commands on its selected rows, with their preconditions.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QTimer>
#include <QTest>
#include <memory>

#include "platform/controls/Menus.h"
#include "platform/shell/ShellClipboard.h"
#include <QContextMenuEvent>
#include "shell/ORVShFolder.h"
#include "shell/ORVShPIDL.h"
#include "tests/support/TestEnv.h"
#include "views/ORVShList.h"
#include "views/ORVStartup.h"

namespace {

// Each test starts with a fresh directory holding the folder "sub" and the files a.txt and b.txt.
// It also gets a list 600 by 400 pixels in size, shown and pointed at that directory through its
// own TORVShellFolder, and an empty shell clipboard.
class ListCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The files are written before Folder->ChDir, so the folder the list is given already holds
    // sub, a.txt and b.txt when SetFolder runs.
    Dir = TestEnv::NewDir(QStringLiteral("cmds"));
    QDir(Dir).mkpath(QStringLiteral("sub"));
    TestEnv::WriteFile(P("a.txt"), "a");
    TestEnv::WriteFile(P("b.txt"), "b");
    Folder = std::make_unique<TORVShellFolder>(nullptr);
    List = std::make_unique<TORVShellList>(nullptr);
    List->GetWidget()->resize(600, 400);
    List->GetWidget()->show();
    List->HandleNeeded();
    Folder->ChDir(Dir);
    List->SetFolder(Folder.get());
    // The clipboard is emptied so that a copy left from an earlier test cannot make CanPaste true
    // or feed ShellClipboard::GetFiles.
    ShellClipboard::Clear();
  }
  void TearDown() override {
    // List goes before Folder because SetFolder handed it Folder's raw pointer. The clipboard is
    // emptied again so the next test starts without this one's files on it.
    List.reset();
    Folder.reset();
    ShellClipboard::Clear();
  }
  // Builds an absolute path under the test directory: P("sub/a.txt") gives Dir + "/sub/a.txt".
  QString P(const char* rel) const { return Dir + QLatin1Char('/') + QString::fromUtf8(rel); }
  int32_t RowOf(const QString& name) {
    // Linear search by caption, giving -1 for a name with no row. Rows follow the current sort and
    // contents, so they are looked up again after every SortColumn or RefreshData.
    for (int32_t i = 0; i < List->GetItemsCount(); ++i)
      if (List->GetItem(i)->GetCaption() == name) return i;
    return -1;
  }
  void Select(const QStringList& names) {
    // The rows are sorted before SetSelectedRows, so {"b.txt", "a.txt"} selects the same rows as
    // {"a.txt", "b.txt"}. A name that has no row contributes -1.
    std::vector<int32_t> rows;
    for (const QString& n : names) rows.push_back(RowOf(n));
    std::sort(rows.begin(), rows.end());
    List->SetSelectedRows(rows);
  }
  // The list takes the input focus in the active window, as a click on it would give it;
  // whether it has it.
  bool Focus() {
    // A widget in an inactive window does not report focus, so the window is activated first.
    // processEvents delivers the focus events before Focused is read.
    QApplication::setActiveWindow(List->GetWidget()->window());
    List->SetFocus();
    QApplication::processEvents();
    return List->Focused();
  }
  static QStringList NamesBelow(const QString& dir) { return TestEnv::NamesBelow(dir); }
  // The editor open on a row, if any.
  QLineEdit* Editor() {
    // Takes the first visible line edit, so editors left hidden by earlier edits are passed over.
    for (QLineEdit* e : List->GetWidget()->findChildren<QLineEdit*>())
      if (e->isVisible()) return e;
    return nullptr;
  }

  // Declared first, so it is constructed before Dir, Folder and List and destroyed after them.
  TORVStartup Library;
  QString Dir;
  std::unique_ptr<TORVShellFolder> Folder;
  std::unique_ptr<TORVShellList> List;
};

TEST_F(ListCommandsTest, SelectedListsStartWithTheFolderWhenAskedAndFollowTheRows) {
  // With no selection there is no list at all, not an empty one.
  EXPECT_EQ(List->GetSelectedPIDLs(true), nullptr);
  Select({QStringLiteral("b.txt"), QStringLiteral("a.txt")});
  auto with = List->GetSelectedPIDLs(true);
  ASSERT_TRUE(with);
  // Passing true puts the shown folder first, so two selected rows give three entries: the
  // folder's absolute ID, then the two rows.
  ASSERT_EQ(with->GetCount(), 3);
  EXPECT_TRUE(PidlsEqual(with->GetItem(0), Folder->GetActiveFolder()->GetAbsoluteID()));
  auto without = List->GetSelectedPIDLs(false);
  // With false only the rows remain, as their relative IDs, in the order GetSelectedItems reports
  // them.
  ASSERT_EQ(without->GetCount(), 2);
  EXPECT_TRUE(PidlsEqual(without->GetItem(0), List->GetSelectedItems(0)->GetRelativeID()));
  EXPECT_TRUE(PidlsEqual(without->GetItem(1), List->GetSelectedItems(1)->GetRelativeID()));
}

TEST_F(ListCommandsTest, NamesAndPathsAsTextEndEachLineWithCrLf) {
  Select({QStringLiteral("a.txt"), QStringLiteral("b.txt")});
  List->CopyPathAsText();
  // Every line, the last one included, ends with "\r\n"; two full paths give two CRLF pairs.
  EXPECT_EQ(QApplication::clipboard()->text(), P("a.txt") + QStringLiteral("\r\n") + P("b.txt") + QStringLiteral("\r\n"));
  List->CopyFileNameAsText();
  EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("a.txt\r\nb.txt\r\n"));
  List->SetSelectedRows({});
  List->CopyPathAsText();
  // An empty selection leaves the clipboard text empty rather than keeping the previous copy.
  EXPECT_EQ(QApplication::clipboard()->text(), QString());
}

TEST_F(ListCommandsTest, CopyAndPasteGoThroughTheShellAndNeedTheirPreconditions) {
  // ExecuteCommand reports failure when no row is selected.
  EXPECT_FALSE(List->ExecuteCommand(QStringLiteral("copy")));  // nothing selected
  Select({QStringLiteral("a.txt"), QStringLiteral("b.txt")});
  List->CopyToClipboard();
  QList<QByteArray> paths;
  // cut starts true so that the check below proves GetFiles wrote false, meaning a copy rather
  // than a cut.
  bool cut = true;
  ASSERT_TRUE(ShellClipboard::GetFiles(paths, cut));
  // Files come back as encoded full paths, in row order.
  EXPECT_EQ(paths, QList<QByteArray>({QFile::encodeName(P("a.txt")), QFile::encodeName(P("b.txt"))}));
  EXPECT_FALSE(cut);
  // Pasting with a file row selected does nothing; with the folder row it copies into it.
  const QStringList before = NamesBelow(Dir);
  Select({QStringLiteral("a.txt")});
  List->PasteFromClipboard();
  EXPECT_EQ(NamesBelow(Dir), before);
  // The failed paste leaves the clipboard as it was, still holding both files as a copy.
  ASSERT_TRUE(ShellClipboard::GetFiles(paths, cut));
  EXPECT_EQ(paths, QList<QByteArray>({QFile::encodeName(P("a.txt")), QFile::encodeName(P("b.txt"))}));
  EXPECT_FALSE(cut);
  // With the folder row selected, the paste goes into sub, and both clipboard files appear there.
  Select({QStringLiteral("sub")});
  List->PasteFromClipboard();
  EXPECT_TRUE(QFile::exists(P("sub/a.txt")));
  EXPECT_TRUE(QFile::exists(P("sub/b.txt")));
  // Copying and moving to a path.
  QDir(Dir).mkpath(QStringLiteral("other"));
  // RefreshData lets the list pick up the directory just made on disk, so its rows match the disk
  // again.
  List->RefreshData();
  Select({QStringLiteral("a.txt")});
  // MoveItems moves rather than copies: the file appears under other/ and is gone from Dir.
  List->MoveItems(P("other"));
  EXPECT_TRUE(QFile::exists(P("other/a.txt")));
  EXPECT_FALSE(QFile::exists(P("a.txt")));
}

TEST_F(ListCommandsTest, EditingNeedsTheFocusAndAFolderComponent) {
  Select({QStringLiteral("a.txt")});
  // Focus is taken away first, and processEvents delivers the focus-out before Focused is checked.
  List->GetWidget()->clearFocus();
  QApplication::processEvents();
  ASSERT_FALSE(List->Focused());
  // Without focus, editing is refused outright: Rename returns false and no editor opens.
  EXPECT_FALSE(List->Editable());
  EXPECT_FALSE(List->CanCopy());
  EXPECT_FALSE(List->Rename());
  EXPECT_FALSE(List->IsEditing());
  ASSERT_TRUE(Focus());
  EXPECT_TRUE(List->Editable());
  EXPECT_TRUE(List->CanCopy());
  EXPECT_TRUE(List->CanCut());
  EXPECT_TRUE(List->CanAccessItem());
  // The clipboard was emptied in SetUp, so there is nothing to paste yet.
  EXPECT_FALSE(List->CanPaste());
  // setMimeData hands ownership of mime to the clipboard, so the test does not delete it.
  auto* mime = new QMimeData;
  // The data's first line names the action ("cut"); each further line is one file URI.
  mime->setData(QStringLiteral("x-special/gnome-copied-files"), "cut\n" + ShellClipboard::PathToUri(QFile::encodeName(P("b.txt"))));
  QApplication::clipboard()->setMimeData(mime);
  EXPECT_TRUE(List->CanPaste());
}

TEST_F(ListCommandsTest, CutCopyAndDeleteNeedEverySelectedItemToAllowThem) {
  // The desktop shows folders of its own before its files: Home can be copied but neither
  // moved nor deleted, Computer and the Trash allow none of the three.
  const QString desktop = TestEnv::Home() + QStringLiteral("/Desktop");
  TestEnv::WriteFile(desktop + QStringLiteral("/p.txt"), "p");
  TestEnv::WriteFile(desktop + QStringLiteral("/q.txt"), "q");
  // The list is moved to the desktop, where folders of the desktop's own are listed ahead of p.txt
  // and q.txt.
  Folder->ChDir(DesktopPidl());
  ASSERT_TRUE(Focus());
  struct TCase {
    QStringList Names;
    TORVShellSortDirection Order;  // descending puts the files first
    bool Cut, Copy, Delete;
  };
  // Each case gives the names to select, the sort order and the expected Cut, Copy and Delete.
  // Every command needs all selected items to allow it, so one Home among the files turns off Cut
  // and Delete but keeps Copy. The descending cases put the special item after the files in row
  // order, showing that its position does not matter.
  for (const TCase& c : {TCase{{"p.txt", "q.txt"}, sdAscending, true, true, true},
                         TCase{{"Home", "p.txt", "q.txt"}, sdAscending, false, true, false},
                         TCase{{"Home", "p.txt", "q.txt"}, sdDescending, false, true, false},
                         TCase{{"Computer", "p.txt"}, sdAscending, false, false, false},
                         TCase{{"p.txt", "q.txt", "Trash"}, sdDescending, false, false, false},
                         TCase{{"p.txt", "Home", "q.txt"}, sdDescending, false, true, false}}) {
    // Labels failures with the case, for example "Home p.txt q.txt down".
    SCOPED_TRACE(c.Names.join(QLatin1Char(' ')).toStdString() + (c.Order == sdAscending ? " up" : " down"));
    // Sorting comes before Select because the sort changes which row holds each name.
    List->SortColumn(cdName, c.Order);
    Select(c.Names);
    // Guards against a name with no row, which would leave the selection smaller than the case.
    ASSERT_EQ(List->GetSelCount(), c.Names.size());
    EXPECT_EQ(List->CanCut(), c.Cut);
    EXPECT_EQ(List->CanCopy(), c.Copy);
    EXPECT_EQ(List->CanDelete(), c.Delete);
  }
}

TEST_F(ListCommandsTest, NewFolderOpensTheEditorOnItsRowButNotWhileEditing) {
  // NewFolder creates "NewFolder" on disk and opens the editor on it at once.
  EXPECT_TRUE(List->NewFolder());
  EXPECT_TRUE(List->IsEditing());
  EXPECT_TRUE(QDir(P("NewFolder")).exists());
  // A second NewFolder while the editor is open returns false and makes no "NewFolder (2)".
  EXPECT_FALSE(List->NewFolder());
  EXPECT_FALSE(QDir(P("NewFolder (2)")).exists());
}

TEST_F(ListCommandsTest, NewFolderEditsTheFolderItMadeNotOneWhoseNameDiffersOnlyInCase) {
  // Whichever way the names sort, one of these comes before the new folder's row.
  for (const char* existing : {"newfolder", "NEWFOLDER", "newFolder"}) {
    SCOPED_TRACE(existing);
    // Each case gets its own directory, so a "Typed" folder from the previous case cannot clash.
    const QString dir = TestEnv::NewDir(QStringLiteral("case"));
    const QString other = dir + QLatin1Char('/') + QLatin1String(existing);
    ASSERT_TRUE(QDir().mkdir(other));
    Folder->ChDir(dir);
    // The existing folder differs only in case and sorts ahead of the new row, so matching the
    // name without regard to case would open the editor on the wrong row.
    ASSERT_TRUE(List->NewFolder());
    ASSERT_TRUE(List->IsEditing());
    QLineEdit* editor = Editor();
    ASSERT_NE(editor, nullptr);
    // Both the editor's text and the focused item must name the new folder, not the one made
    // beforehand.
    EXPECT_EQ(editor->text(), QStringLiteral("NewFolder"));
    TListItem* focused = List->GetItemFocused();
    ASSERT_NE(focused, nullptr);
    EXPECT_EQ(focused->GetCaption(), QStringLiteral("NewFolder"));
    // What the user types names the new folder; the other one keeps its name.
    editor->setText(QStringLiteral("Typed"));
    QTest::keyClick(editor, Qt::Key_Return);
    // Polls for up to three seconds, since the rename may finish after keyClick returns.
    EXPECT_TRUE(QTest::qWaitFor([&] { return QFileInfo(dir + QStringLiteral("/Typed")).isDir(); }, 3000));
    EXPECT_TRUE(QFileInfo(other).isDir());
    // "NewFolder" being gone shows that the folder was renamed, not copied.
    EXPECT_FALSE(QFileInfo::exists(dir + QStringLiteral("/NewFolder")));
    // Editing must end before the next case, because NewFolder returns false while an edit is
    // open.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !List->IsEditing(); }, 2000));
  }
}

TEST_F(ListCommandsTest, OpenWithOnAFolderEntersIt) {
  Select({QStringLiteral("sub")});
  // OpenWith on a folder row changes the shown folder to that folder instead of launching
  // anything.
  List->OpenWith();
  EXPECT_EQ(Folder->GetActiveFolder()->GetPath(), P("sub"));
}

// ---- the shell context menu, and the list as a drag source ------------------------------

class ListMenuTest : public ListCommandsTest {
 protected:
  // Both hooks are cleared so that a lambda holding references to a finished test's locals is
  // never called later.
  void TearDown() override {
    SetMenuChooser(nullptr);
    SetDragLoopHook(nullptr);
    ListCommandsTest::TearDown();
  }
  QAbstractItemView* View() {
    // Header views are item views too, so they are skipped; the first visible one that is not a
    // header is the one with the rows.
    for (QAbstractItemView* v : List->GetWidget()->findChildren<QAbstractItemView*>())
      if (v->isVisible() && !qobject_cast<QHeaderView*>(v)) return v;
    return nullptr;
  }
  // Right-clicks a row (or the background with -1); the menu's commands as offered.
  std::vector<UINT> RightClick(int32_t row, UINT choose) {
    // The chooser records the ID of every item the menu offers, then returns choose as the command
    // the user picked.
    std::vector<UINT> commands;
    SetMenuChooser([&](HMENU menu) {
      for (int i = 0; i < GetMenuItemCount(menu); ++i) commands.push_back(GetMenuItemID(menu, i));
      return choose;
    });
    QAbstractItemView* view = View();
    // Row -1 aims at the middle of the viewport, 5 pixels above its bottom edge, below the few
    // rows the test folder has.
    const QPoint local = row >= 0 ? view->visualRect(view->model()->index(row, 0)).center()
                                  : QPoint(view->viewport()->width() / 2, view->viewport()->height() - 5);
    QContextMenuEvent event(QContextMenuEvent::Mouse, local, view->viewport()->mapToGlobal(local));
    // sendEvent is synchronous, so the menu is built, chosen from and acted on before it returns.
    // The chooser is then cleared because it refers to the local commands vector.
    QApplication::sendEvent(view->viewport(), &event);
    SetMenuChooser(nullptr);
    return commands;
  }
  static bool Has(const std::vector<UINT>& commands, UINT id) {
    return std::find(commands.begin(), commands.end(), id) != commands.end();
  }
  // Answers the shell's next question with Yes, and keeps its text.
  static void AnswerNextQuestionYes(QString* text) {
    // The timer is parented to qApp and checks every 20 ms, because the shell's modal box blocks
    // the caller until answered. It deletes itself once it has answered one QMessageBox.
    auto* timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, text] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        *text = box->text();
        box->done(QMessageBox::Yes);
        timer->deleteLater();
      }
    });
    timer->start(20);
  }
  // The menu item IDs these tests look for and choose.
  static constexpr UINT kRename = 19, kDelete = 22;
};

TEST_F(ListMenuTest, TheMenuIsForTheSelectedRowsOrTheShownFolderAndRenameOpensTheEditor) {
  Select({QStringLiteral("a.txt")});
  const std::vector<UINT> forRow = RightClick(RowOf(QStringLiteral("a.txt")), kRename);
  EXPECT_TRUE(Has(forRow, kRename));
  EXPECT_TRUE(Has(forRow, kDelete));
  ASSERT_TRUE(List->IsEditing());
  // Choosing kRename from the menu opens the same line editor, on the clicked row's caption.
  auto* editor = List->GetWidget()->findChild<QLineEdit*>();
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(editor->text(), QStringLiteral("a.txt"));
  // Escape cancels the edit; the wait lets the editor close before the delete step.
  QTest::keyClick(editor, Qt::Key_Escape);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !List->IsEditing(); }, 2000));
  // Delete from the menu goes to the shell for every selected row.
  Select({QStringLiteral("a.txt"), QStringLiteral("b.txt")});
  QString question;
  // The answerer is started before the right-click, since the delete question comes up inside the
  // right-click's sendEvent.
  AnswerNextQuestionYes(&question);
  // The right-click is on b.txt only, but both selected rows are deleted, and sub is left alone.
  RightClick(RowOf(QStringLiteral("b.txt")), kDelete);
  EXPECT_FALSE(question.isEmpty());
  EXPECT_FALSE(QFile::exists(P("a.txt")));
  EXPECT_FALSE(QFile::exists(P("b.txt")));
  EXPECT_TRUE(QFile::exists(P("sub")));
  // Without a selection the menu is the shown folder's own: no rename of a row happens.
  List->RefreshData();
  List->SetSelectedRows({});
  const std::vector<UINT> forFolder = RightClick(-1, kRename);
  // The shown folder still gets a menu, but the ID chosen from it does not start editing any row.
  EXPECT_FALSE(forFolder.empty());
  EXPECT_FALSE(List->IsEditing());
}

TEST_F(ListMenuTest, TheMenuFollowsTheOptions) {
  Select({QStringLiteral("a.txt")});
  // Removing loAllowRename drops the rename item but leaves a menu in place.
  List->SetOptions(List->GetOptions() - TORVShellListOptions{loAllowRename});
  EXPECT_FALSE(Has(RightClick(RowOf(QStringLiteral("a.txt")), 0), kRename));
  List->SetOptions(List->GetOptions() - TORVShellListOptions{loShellMenu});
  // Without loShellMenu the chooser is never called, so no command is recorded at all.
  EXPECT_TRUE(RightClick(RowOf(QStringLiteral("a.txt")), 0).empty());
}

TEST_F(ListMenuTest, DraggingRowsOffersTheirFilesAndEffectsAndEndsCleanly) {
  Select({QStringLiteral("a.txt"), QStringLiteral("b.txt")});
  QList<QByteArray> offered;
  DWORD effects = 0;
  bool sourceWhileDragging = false;
  // The hook receives the drag's data object and allowed effects, records both, checks that the
  // folder names the list as drag source during the drag, and ends it as a copy drop.
  SetDragLoopHook([&](IDataObject* data, DWORD okEffects, DWORD* effect) {
    DragDrop::DataObjectFiles(data, offered);
    effects = okEffects;
    sourceWhileDragging = Folder->GetDragSource() == List.get();
    *effect = DROPEFFECT_COPY;
    return DRAGDROP_S_DROP;
  });
  // The drag starts from b.txt but offers every selected file, in row order.
  List->BeginDrag(List->GetItem(RowOf(QStringLiteral("b.txt"))));
  EXPECT_EQ(offered, QList<QByteArray>({QFile::encodeName(P("a.txt")), QFile::encodeName(P("b.txt"))}));
  EXPECT_EQ(effects & (DROPEFFECT_COPY | DROPEFFECT_MOVE), DROPEFFECT_COPY | DROPEFFECT_MOVE);
  EXPECT_TRUE(sourceWhileDragging);
  // The drag source is reset once the drag is over.
  EXPECT_EQ(Folder->GetDragSource(), nullptr);
  // Its own rows over its own background go nowhere.
  bool refused = false;
  // This hook feeds the drag back into the same list's drop target over its background. The list
  // refuses that, so the effect ends as DROPEFFECT_NONE.
  SetDragLoopHook([&](IDataObject* data, DWORD, DWORD* effect) {
    DWORD e = DROPEFFECT_COPY | DROPEFFECT_MOVE;
    const QPoint bg = View()->viewport()->mapToGlobal(QPoint(View()->viewport()->width() / 2, View()->viewport()->height() - 5));
    List->DropTargetDragEnter(data, MK_LBUTTON, bg.x(), bg.y(), &e);
    List->DropTargetDragOver(MK_LBUTTON, bg.x(), bg.y(), &e);
    refused = e == DROPEFFECT_NONE;
    List->DropTargetDragLeave();
    *effect = DROPEFFECT_NONE;
    return DRAGDROP_S_CANCEL;
  });
  List->BeginDrag(List->GetItem(RowOf(QStringLiteral("a.txt"))));
  EXPECT_TRUE(refused);
  // The cancelled drag leaves a.txt where it was.
  EXPECT_TRUE(QFile::exists(P("a.txt")));
  // Without loAllowDrag nothing starts.
  offered.clear();
  // Without loAllowDrag the hook is never called, so offered stays empty.
  List->SetOptions(List->GetOptions() - TORVShellListOptions{loAllowDrag});
  SetDragLoopHook([&](IDataObject* data, DWORD, DWORD*) {
    DragDrop::DataObjectFiles(data, offered);
    return DRAGDROP_S_CANCEL;
  });
  List->BeginDrag(List->GetItem(RowOf(QStringLiteral("a.txt"))));
  EXPECT_TRUE(offered.isEmpty());
}

TEST_F(ListMenuTest, AListDestroyedWhileItsRowsAreDraggedIsNotTouchedAfterwards) {
  Select({QStringLiteral("a.txt"), QStringLiteral("b.txt")});
  bool dragged = false;
  SetDragLoopHook([&](IDataObject*, DWORD, DWORD* effect) {
    // The window goes while the drag's loop runs, as its form may be closed meanwhile.
    List.reset();
    dragged = true;
    *effect = DROPEFFECT_NONE;
    return DRAGDROP_S_CANCEL;
  });
  // A raw pointer is kept because List is empty once the hook has run; the call itself must not
  // reach the list through List.
  TORVShellList* list = List.get();
  list->BeginDrag(list->GetItem(RowOf(QStringLiteral("a.txt"))));
  EXPECT_TRUE(dragged);
  EXPECT_EQ(Folder->GetDragSource(), nullptr);
  EXPECT_TRUE(QFile::exists(P("a.txt")));
}

TEST_F(ListMenuTest, PressingARowAndMovingTheMouseDragsItRatherThanSelecting) {
  // The drag gesture is tested in the report view.
  List->SetViewStyle(vsReport);
  QApplication::processEvents();
  QList<QByteArray> offered;
  SetDragLoopHook([&](IDataObject* data, DWORD, DWORD* effect) {
    DragDrop::DataObjectFiles(data, offered);
    *effect = DROPEFFECT_NONE;
    return DRAGDROP_S_CANCEL;
  });
  QAbstractItemView* view = View();
  const QPoint from = view->visualRect(view->model()->index(RowOf(QStringLiteral("b.txt")), 0)).center();
  QWidget* vp = view->viewport();
  auto send = [&](QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
    // Move events carry Qt::NoButton as their button and the held buttons separately; press and
    // release carry Qt::LeftButton.
    QMouseEvent e(type, at, vp->mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons,
                  Qt::NoModifier);
    QApplication::sendEvent(vp, &e);
  };
  send(QEvent::MouseButtonPress, from, Qt::LeftButton);
  // The pointer moves up 40 pixels in 5-pixel steps from b.txt's centre while the button stays
  // down.
  for (int dy = 5; dy <= 40; dy += 5) send(QEvent::MouseMove, from - QPoint(0, dy), Qt::LeftButton);
  send(QEvent::MouseButtonRelease, from - QPoint(0, 40), Qt::NoButton);
  // Only the pressed row is offered: the movement started a drag instead of a rubber-band
  // selection.
  EXPECT_EQ(offered, QList<QByteArray>{QFile::encodeName(P("b.txt"))});
}

TEST_F(ListMenuTest, DropsAreTakenWhileTheOptionSaysSo) {
  // Drops are accepted by default, and acceptDrops follows loAllowDrop both ways.
  EXPECT_TRUE(List->GetWidget()->acceptDrops());
  List->SetOptions(List->GetOptions() - TORVShellListOptions{loAllowDrop});
  EXPECT_FALSE(List->GetWidget()->acceptDrops());
  List->SetOptions(List->GetOptions() + TORVShellListOptions{loAllowDrop});
  EXPECT_TRUE(List->GetWidget()->acceptDrops());
}

TEST_F(ListMenuTest, HoveringNearTheEdgesScrollsTheReportOneRowAStep) {
  // Writes f00.txt to f59.txt (width 2, padded with '0'), enough rows to scroll in a
  // 200-pixel-high report.
  for (int i = 0; i < 60; ++i) TestEnv::WriteFile(P(QStringLiteral("f%1.txt").arg(i, 2, 10, QLatin1Char('0')).toUtf8().constData()), "f");
  List->RefreshData();
  List->SetViewStyle(vsReport);
  List->GetWidget()->resize(400, 200);
  QApplication::processEvents();
  // Scrolling to row 30 leaves rows above to scroll back to; topBefore > 0 confirms it.
  List->SetTopIndex(30);
  QApplication::processEvents();
  QAbstractItemView* view = View();
  // The row at the viewport's top-left corner marks how far the report is scrolled.
  const int32_t topBefore = view->indexAt(QPoint(5, 2)).row();
  ASSERT_GT(topBefore, 0);
  QMimeData mime;
  mime.setData(QStringLiteral("text/uri-list"), ShellClipboard::PathToUri(QFile::encodeName(P("a.txt"))) + "\r\n");
  auto data = DragDrop::MimeToDataObject(&mime);
  DWORD effect = DROPEFFECT_COPY;
  const QPoint nearTop = view->viewport()->mapToGlobal(QPoint(20, 5));
  // 5 pixels below the viewport's top edge is within the zone that scrolls upward.
  List->DropTargetDragEnter(data.Get(), MK_LBUTTON, nearTop.x(), nearTop.y(), &effect);
  List->DropTargetDragOver(MK_LBUTTON, nearTop.x(), nearTop.y(), &effect);
  // A single DragOver near the top scrolls the report by exactly one row.
  EXPECT_EQ(view->indexAt(QPoint(5, 2)).row(), topBefore - 1);
  const QPoint nearBottom = view->viewport()->mapToGlobal(QPoint(20, view->viewport()->height() - 5));
  const int32_t bottomBefore = view->indexAt(QPoint(5, view->viewport()->height() - 5)).row();
  effect = DROPEFFECT_COPY;
  List->DropTargetDragOver(MK_LBUTTON, nearBottom.x(), nearBottom.y(), &effect);
  // Near the bottom it scrolls the other way; only the direction is checked here.
  EXPECT_GT(view->indexAt(QPoint(5, view->viewport()->height() - 5)).row(), bottomBefore);
  // In the middle the row under the pointer, not one a header's height away, is the target.
  const QModelIndex middle = view->indexAt(QPoint(5, view->viewport()->height() / 2));
  const QPoint atMiddle = view->viewport()->mapToGlobal(view->visualRect(middle).center());
  effect = DROPEFFECT_COPY;
  List->DropTargetDragOver(MK_LBUTTON, atMiddle.x(), atMiddle.y(), &effect);
  // The target is the row under the pointer in viewport coordinates, not one shifted by the
  // header's height.
  EXPECT_EQ(List->GetDropTargetIndex(), middle.row());
  List->DropTargetDragLeave();
}

}  // namespace

namespace {

// Drops onto the list, as its registered drop target receives them.
class ListDropTest : public ListCommandsTest {
 protected:
  QPoint RowPoint(const QString& name) {
    // MakeVisible scrolls the row into view before its rectangle is read. The loop keeps the last
    // visible view that is not a header.
    List->GetItem(RowOf(name))->MakeVisible(false);
    QAbstractItemView* view = nullptr;
    for (QAbstractItemView* v : List->GetWidget()->findChildren<QAbstractItemView*>())
      if (v->isVisible() && !qobject_cast<QHeaderView*>(v)) view = v;
    const QModelIndex at = view->model()->index(RowOf(name), 0);
    return view->viewport()->mapToGlobal(view->visualRect(at).center());
  }
  // The same background spot RightClick(-1) uses: the viewport's horizontal middle, 5 pixels above
  // its bottom.
  QPoint Background() {
    QAbstractItemView* view = nullptr;
    for (QAbstractItemView* v : List->GetWidget()->findChildren<QAbstractItemView*>())
      if (v->isVisible() && !qobject_cast<QHeaderView*>(v)) view = v;
    return view->viewport()->mapToGlobal(QPoint(view->viewport()->width() / 2, view->viewport()->height() - 5));
  }
  // Wraps one file as a text/uri-list of a single CRLF-terminated line.
  ComPtr<IDataObject> Offer(const QString& path) {
    QMimeData mime;
    mime.setData(QStringLiteral("text/uri-list"), ShellClipboard::PathToUri(QFile::encodeName(path)) + "\r\n");
    return DragDrop::MimeToDataObject(&mime);
  }
  // Runs enter, over and drop in order, resetting effect to COPY|MOVE before each call because
  // each call narrows it. MK_LBUTTON is added while dragging and left off at the drop, when the
  // button is released. The effect Drop chooses is returned.
  DWORD Drop(IDataObject* data, QPoint at, DWORD keys) {
    DWORD effect = DROPEFFECT_COPY | DROPEFFECT_MOVE;
    List->DropTargetDragEnter(data, keys | MK_LBUTTON, at.x(), at.y(), &effect);
    effect = DROPEFFECT_COPY | DROPEFFECT_MOVE;
    List->DropTargetDragOver(keys | MK_LBUTTON, at.x(), at.y(), &effect);
    effect = DROPEFFECT_COPY | DROPEFFECT_MOVE;
    List->DropTargetDrop(data, keys, at.x(), at.y(), &effect);
    return effect;
  }
};

TEST_F(ListDropTest, DropsGoIntoTheFolderRowOrTheShownFolderAndCtrlCopies) {
  // The files come from the same file system, where a drop moves them: with Ctrl it copies.
  struct TCase {
    const char* Name;
    // Each case drops onto the sub row or the background, with or without Ctrl, and gives the
    // expected effect and whether the source remains.
    bool OntoSub;  // onto the folder row, else onto the background (the shown folder)
    DWORD Keys;
    DWORD Effect;
    bool SourceStays;
  };
  const QString outside = TestEnv::NewDir(QStringLiteral("outside"));
  for (const TCase& c : {TCase{"x1.txt", true, MK_CONTROL, DROPEFFECT_COPY, true},
                         TCase{"x2.txt", true, 0, DROPEFFECT_MOVE, false},
                         TCase{"y1.txt", false, MK_CONTROL, DROPEFFECT_COPY, true},
                         TCase{"y2.txt", false, 0, DROPEFFECT_MOVE, false}}) {
    SCOPED_TRACE(c.Name);
    const QString name = QString::fromLatin1(c.Name);
    const QString source = outside + QLatin1Char('/') + name;
    // Each file is written with its own name as content, into a directory of its own outside Dir.
    TestEnv::WriteFile(source, c.Name);
    auto data = Offer(source);
    EXPECT_EQ(Drop(data.Get(), c.OntoSub ? RowPoint(QStringLiteral("sub")) : Background(), c.Keys), c.Effect);
    // A drop onto the sub row lands in sub; a drop onto the background lands in Dir itself.
    EXPECT_TRUE(QFile::exists(c.OntoSub ? P("sub") + QLatin1Char('/') + name : P(c.Name)));
    EXPECT_EQ(QFile::exists(source), c.SourceStays);
  }
  // The list reads its folder again once the drop is done.
  QTRY_VERIFY(RowOf(QStringLiteral("y1.txt")) >= 0 && RowOf(QStringLiteral("y2.txt")) >= 0);
}

TEST_F(ListDropTest, AFileRowTakesNothingAndTheHighlightFollowsTheCursor) {
  const QString outside = TestEnv::NewDir(QStringLiteral("outside"));
  TestEnv::WriteFile(outside + QStringLiteral("/z.txt"), "z");
  auto z = Offer(outside + QStringLiteral("/z.txt"));
  // A file row is no folder, so the drop returns DROPEFFECT_NONE and z.txt stays where it was.
  EXPECT_EQ(Drop(z.Get(), RowPoint(QStringLiteral("a.txt")), 0), DROPEFFECT_NONE);
  EXPECT_TRUE(QFile::exists(outside + QStringLiteral("/z.txt")));
  DWORD effect = DROPEFFECT_COPY;
  const QPoint sub = RowPoint(QStringLiteral("sub"));
  List->DropTargetDragEnter(z.Get(), MK_LBUTTON, sub.x(), sub.y(), &effect);
  List->DropTargetDragOver(MK_LBUTTON, sub.x(), sub.y(), &effect);
  EXPECT_EQ(List->GetDropTargetIndex(), RowOf(QStringLiteral("sub")));
  const QPoint a = RowPoint(QStringLiteral("a.txt"));
  effect = DROPEFFECT_COPY;
  List->DropTargetDragOver(MK_LBUTTON, a.x(), a.y(), &effect);
  // The highlight follows the pointer even onto a file row that takes nothing.
  EXPECT_EQ(List->GetDropTargetIndex(), RowOf(QStringLiteral("a.txt")));
  List->DropTargetDragLeave();
  // Leaving clears the highlight to -1.
  EXPECT_EQ(List->GetDropTargetIndex(), -1);
  // Without files to offer, nothing is accepted and a drop fails.
  effect = DROPEFFECT_COPY;
  // Enter still returns S_OK with null data but narrows the effect to none; the drop itself then
  // fails with E_FAIL.
  EXPECT_EQ(List->DropTargetDragEnter(nullptr, MK_LBUTTON, sub.x(), sub.y(), &effect), S_OK);
  EXPECT_EQ(effect, DROPEFFECT_NONE);
  EXPECT_EQ(List->DropTargetDrop(nullptr, 0, sub.x(), sub.y(), &effect), E_FAIL);
}

}  // namespace
