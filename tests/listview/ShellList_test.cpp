/*
 * Tests the shell list control bound to a folder component, built from the ListTest fixture whose
 * helpers create files and folders under Dir, bind the list to Folder and read back its rows and
 * selection. The tests follow the data from the disk through the folder component into the list's
 * items, then through filtering, sorting and the report columns. They then cover refresh after
 * disk changes, check boxes, first-letter search and in-place renaming. The last group stores and
 * restores column settings in the registry. The list's Refreshes counter and the selection and
 * filter events are how the tests see what the list did internally.
 */
#include <QHeaderView>
#include <QLineEdit>

#include "ListFixture.h"
#include "platform/runtime/Registry.h"

// ---- binding and folder changes

TEST_F(ListTest, FollowsFolderChangesFromProgramCode) {
  File(QStringLiteral("one.txt"));
  File(QStringLiteral("two.txt"));
  SubDir(QStringLiteral("inner"));
  TestEnv::WriteFile(Dir + QStringLiteral("/inner/deep.txt"));
  // Every item passed to OnItemSelected is kept, so the test can look at the last event that Bind
  // produced.
  std::vector<TORVCustomShellItem*> selectedEvents;
  List->SetOnItemSelected([&](TObject*, TORVCustomShellItem* item) { selectedEvents.push_back(item); });
  Bind();
  EXPECT_EQ(Rows(), (QStringList{QStringLiteral("inner"), QStringLiteral("one.txt"), QStringLiteral("two.txt")}));
  // Clearing for the new folder tells the application that nothing is selected.
  ASSERT_FALSE(selectedEvents.empty());
  // After Bind, the last event carries a null item.
  EXPECT_EQ(selectedEvents.back(), nullptr);

  // The folder component is navigated directly, not through the list, and the list still refills,
  // here to the one file inside inner.
  Folder->ChDir(Dir + QStringLiteral("/inner"));
  EXPECT_EQ(Rows(), QStringList{QStringLiteral("deep.txt")});
  // Going back up restores the three rows: inner, one.txt and two.txt.
  Folder->LevelUp();
  EXPECT_EQ(List->GetItemsCount(), 3);

  // Opening a folder row navigates the folder component, and the list follows.
  List->SetRowSelected(RowOf(QStringLiteral("inner")), true);
  List->Open();
  EXPECT_EQ(Rows(), QStringList{QStringLiteral("deep.txt")});

  // Unbinding empties the list, and the folder's view count drops to zero, so the list had been
  // counted as a view of the folder.
  List->SetFolder(nullptr);
  EXPECT_EQ(List->GetItemsCount(), 0);
  EXPECT_EQ(Folder->GetViewCount(), 0);
}

TEST_F(ListTest, ForgetsAFolderComponentThatIsFreed) {
  File(QStringLiteral("a.txt"));
  Bind();
  ASSERT_EQ(List->GetItemsCount(), 1);
  // Destroying the folder component resets the list's reference to null and removes its rows.
  Folder.reset();
  EXPECT_EQ(List->GetFolder(), nullptr);
  EXPECT_EQ(List->GetItemsCount(), 0);
}

TEST_F(ListTest, EmptyFolderGivesNoRowsAndZeroSelectionInfo) {
  // Starting at -1 proves that the event really fired with zeros when the empty folder was bound.
  int32_t count = -1;
  int64_t size = -1;
  List->SetOnSelectionInfo([&](TObject*, int32_t c, int64_t s) {
    count = c;
    size = s;
  });
  Bind();
  EXPECT_EQ(List->GetItemsCount(), 0);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(size, 0);
}

TEST_F(ListTest, SelectionInfoCountsSizesOfSelectedRows) {
  // The sizes are chosen so the sum of a chosen subset is unambiguous: selecting a.bin and c.bin
  // gives 1000 + 7 = 1007.
  File(QStringLiteral("a.bin"), 1000);
  File(QStringLiteral("b.bin"), 24);
  File(QStringLiteral("c.bin"), 7);
  int32_t count = 0;
  int64_t size = 0;
  List->SetOnSelectionInfo([&](TObject*, int32_t c, int64_t s) {
    count = c;
    size = s;
  });
  Bind();
  List->SetRowSelected(RowOf(QStringLiteral("a.bin")), true);
  List->SetRowSelected(RowOf(QStringLiteral("c.bin")), true);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(size, 1007);
  // Inverting the selection of {a.bin, c.bin} out of three rows leaves only b.bin.
  List->InvertSelection();
  EXPECT_EQ(SelectedNames(), QStringList{QStringLiteral("b.bin")});
}

// ---- filtering

struct TFilterCase {
  // Mask text as typed, with several masks separated by ';' or a blank.
  const char* Filter;
  // When false, folders pass every mask and keep their place ahead of the files.
  bool FilterDirs;
  const char* Expected;  // rows joined by ","
};

TEST_F(ListTest, FiltersWithMasks) {
  File(QStringLiteral("notes.txt"));
  File(QStringLiteral("main.c"));
  File(QStringLiteral("README"));
  File(QStringLiteral("Photo.JPG"));
  SubDir(QStringLiteral("src"));
  Bind();
  const TFilterCase cases[] = {
      {"*.txt", false, "src,notes.txt"},
      {"*.txt;*.c", false, "src,main.c,notes.txt"},
      {"*.txt *.c", false, "src,main.c,notes.txt"},
      {"*.jpg", false, "src,Photo.JPG"},
      {"*.*", false, "src,main.c,notes.txt,Photo.JPG,README"},
      {"*.txt", true, "notes.txt"},
      {"s*", true, "src"},
      {"[mn]*", false, "src,main.c,notes.txt"},
      {"????.c", false, "src,main.c"},
  };
  List->SetFiltered(true);
  for (const TFilterCase& c : cases) {
    List->SetFilterDirs(c.FilterDirs);
    List->SetFileFilter(QString::fromLatin1(c.Filter));
    EXPECT_EQ(Rows().join(QLatin1Char(',')), QString::fromLatin1(c.Expected)) << c.Filter;
  }
  // The filter text reads back exactly as it was last set.
  EXPECT_EQ(List->GetFileFilter(), QStringLiteral("????.c"));
  List->SetFiltered(false);
  // Turning filtering off brings back all five rows: four files and src.
  EXPECT_EQ(List->GetItemsCount(), 5);
  // The folder was enumerated once; filtering works on the items already there.
  EXPECT_EQ(List->GetShellItemsCount(), 5);
}

TEST_F(ListTest, FilterEventDecidesAndSelectionSurvivesFiltering) {
  File(QStringLiteral("keep.txt"));
  File(QStringLiteral("drop.txt"));
  File(QStringLiteral("other.c"));
  Bind();
  List->SetRowSelected(RowOf(QStringLiteral("keep.txt")), true);
  // The handler refuses only names starting with "drop"; every other item keeps the accept value
  // the list passed in.
  List->SetOnFilterItem([](TObject*, TORVCustomShellItem* item, bool& accept) {
    if (item->GetDisplayName().startsWith(QLatin1String("drop"))) accept = false;
  });
  // Filtered without masks: only the event refuses.
  List->SetFiltered(true);
  EXPECT_EQ(Rows(), (QStringList{QStringLiteral("keep.txt"), QStringLiteral("other.c")}));
  EXPECT_EQ(SelectedNames(), QStringList{QStringLiteral("keep.txt")});
  // Both the selection and the focus stay on keep.txt after the rows are rebuilt by filtering.
  EXPECT_EQ(List->GetFocusedIndex(), RowOf(QStringLiteral("keep.txt")));
  // The mask now hides keep.txt, and its selection goes with it.
  List->SetFileFilter(QStringLiteral("*.c"));
  EXPECT_EQ(Rows(), QStringList{QStringLiteral("other.c")});
  EXPECT_TRUE(SelectedNames().isEmpty());
}

TEST_F(ListTest, FileFilterTextQuotesMasksWithBlanks) {
  // The blank inside the first mask is protected by quotes, so it is not taken as a separator, and
  // the text reads back unchanged.
  List->SetFileFilter(QStringLiteral("\"my file*\";*.c"));
  EXPECT_EQ(List->GetFileFilter(), QStringLiteral("\"my file*\";*.c"));
}

// ---- sorting

class ListSortTest : public ListTest {
 protected:
  // The sizes run b.c < c.doc < a.txt. The third argument orders the write dates the same way, as
  // the cdWriteDateTime case below shows. The report style with the shell's own columns gives a
  // header to click.
  void SetUp() override {
    ListTest::SetUp();
    File(QStringLiteral("a.txt"), 3000, 5);
    File(QStringLiteral("b.c"), 1000, 1);
    File(QStringLiteral("c.doc"), 2000, 3);
    SubDir(QStringLiteral("dir"));
    List->SetDefaultColumns(true);
    List->SetViewStyle(vsReport);
    Bind();
  }
};

struct TSortCase {
  // Data type of the column to sort by; SortColumn takes a type, not a column index.
  TORVShellItemDetailsColumn Column;
  // Expected rows in ascending order, joined by ","; the descending case is checked as the exact
  // reverse.
  const char* Ascending;
};

TEST_F(ListSortTest, SortsByEveryColumnKindInBothDirectionsKeepingSelection) {
  // The shell's own columns of a file-system folder, with the data types their property
  // numbers give.
  ASSERT_GE(List->GetColumns()->GetCount(), 5);
  // A column's Tag indexes its description in the custom columns, and that description gives the
  // column's data type.
  QList<TORVShellItemDetailsColumn> types;
  for (int32_t i = 0; i < List->GetColumns()->GetCount(); ++i)
    types << List->GetCustomColumns()->GetItems(List->GetColumns()->GetItem(i)->GetTag())->GetDataType();
  EXPECT_EQ(types.mid(0, 5), (QList<TORVShellItemDetailsColumn>{cdName, cdSize, cdTypeName, cdWriteDateTime, cdAttributes}));

  // In ascending order the folder dir always comes first. Descending reverses the whole list, so
  // dir comes last.
  const TSortCase cases[] = {
      {cdSize, "dir,b.c,c.doc,a.txt"},
      {cdWriteDateTime, "dir,b.c,c.doc,a.txt"},  // newest first, as the item lists order dates
      {cdTypeName, "dir,b.c,a.txt,c.doc"},
      {cdName, "dir,a.txt,b.c,c.doc"},
  };
  // Two rows are selected before sorting, so each sort must carry the selection to the rows' new
  // positions.
  List->SetRowSelected(RowOf(QStringLiteral("a.txt")), true);
  List->SetRowSelected(RowOf(QStringLiteral("c.doc")), true);
  for (const TSortCase& c : cases) {
    List->SortColumn(c.Column, sdAscending);
    const QString asc = QString::fromLatin1(c.Ascending);
    EXPECT_EQ(Rows().join(QLatin1Char(',')), asc) << c.Column;
    EXPECT_EQ(SelectedNames().size(), 2);
    EXPECT_TRUE(SelectedNames().contains(QStringLiteral("a.txt")) && SelectedNames().contains(QStringLiteral("c.doc")))
        << c.Column;
    List->SortColumn(c.Column, sdDescending);
    QStringList reversed = asc.split(QLatin1Char(','));
    std::reverse(reversed.begin(), reversed.end());
    EXPECT_EQ(Rows(), reversed) << c.Column;
    EXPECT_TRUE(SelectedNames().contains(QStringLiteral("a.txt")) && SelectedNames().contains(QStringLiteral("c.doc")))
        << c.Column;
  }
  // Attributes sort as well (all alike here: every row stays).
  List->SortColumn(cdAttributes, sdAscending);
  EXPECT_EQ(List->GetItemsCount(), 4);
  EXPECT_EQ(SelectedNames().size(), 2);
}

TEST_F(ListSortTest, ColumnClicksFlipAndRestartTheDirection) {
  // The helper clicks 10 pixels inside the left edge of a header section, at half the header's
  // height.
  QHeaderView* header = ReportView()->header();
  auto click = [&](int section) {
    QTest::qWait(20);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(section) + 10, header->height() / 2));
  };
  // Section 1 is the Size column, according to the data types checked in the previous test.
  click(1);  // Size
  EXPECT_EQ(List->GetSortColumnIndex(), 1);
  EXPECT_EQ(List->GetSortDirection(), sdAscending);
  EXPECT_EQ(Rows().join(QLatin1Char(',')), QStringLiteral("dir,b.c,c.doc,a.txt"));
  click(1);
  EXPECT_EQ(List->GetSortDirection(), sdDescending);
  // A second click on the same column flips to descending, which here is b.c's 1000 < c.doc's 2000
  // < a.txt's 3000 reversed, with dir last.
  EXPECT_EQ(Rows().join(QLatin1Char(',')), QStringLiteral("a.txt,c.doc,b.c,dir"));
  click(1);
  EXPECT_EQ(List->GetSortDirection(), sdAscending);
  // The fourth click leaves the Size column descending again, so the next click shows that a new
  // column resets the direction.
  click(1);
  click(3);  // another column always starts ascending
  EXPECT_EQ(List->GetSortColumnIndex(), 3);
  EXPECT_EQ(List->GetSortDirection(), sdAscending);
  // Section 3 is the write date, which orders the rows like the sizes.
  EXPECT_EQ(Rows().join(QLatin1Char(',')), QStringLiteral("dir,b.c,c.doc,a.txt"));
  // As-is shows the list from its end, and one click on the column gives ascending.
  List->SetSortDirection(sdAsIs);
  EXPECT_EQ(Rows().join(QLatin1Char(',')), QStringLiteral("a.txt,c.doc,b.c,dir"));
  click(3);
  EXPECT_EQ(List->GetSortDirection(), sdAscending);
}

TEST_F(ListSortTest, SortColumnOutsideTheColumnsChangesNothing) {
  List->SortColumn(cdSize, sdAscending);
  const QStringList before = Rows();
  // The create date has no column here, and 99 and -5 lie outside the types; none of the three
  // calls changes the rows or the direction.
  List->SortColumn(cdCreateDate, sdDescending);  // no column shows it
  List->SortColumn(99, sdDescending);
  List->SortColumn(-5, sdDescending);
  EXPECT_EQ(Rows(), before);
  EXPECT_EQ(List->GetSortDirection(), sdAscending);
}

TEST_F(ListSortTest, RowsShowSubItemTextsOfTheirColumns) {
  // Sub-item texts leave out the name column, so index 0 is the size: b.c's 1000 bytes shows as "1
  // KB".
  const int32_t row = RowOf(QStringLiteral("b.c"));
  TListItem* item = List->GetItem(row);
  ASSERT_GE(item->GetSubItems().size(), 4);
  EXPECT_EQ(item->GetSubItems()[0], QStringLiteral("1 KB"));
  EXPECT_FALSE(item->GetSubItems()[1].isEmpty());
  // The last sub-item, the attributes column, is empty for this file.
  EXPECT_TRUE(item->GetSubItems().last().isEmpty());
}

TEST_F(ListTest, CustomColumnsShowTheirDataTypes) {
  File(QStringLiteral("x.txt"), 10);
  TORVShellListCustomColumns* cols = List->GetCustomColumns();
  // The two descriptions replace the defaults inside one BeginUpdates/EndUpdates bracket.
  cols->BeginUpdates();
  cols->Clear();
  cols->AddColumn()->SetDataType(cdName);
  cols->AddColumn()->SetDataType(cdSize);
  cols->EndUpdates();
  List->SetViewStyle(vsReport);
  Bind();
  ASSERT_EQ(List->GetColumns()->GetCount(), 2);
  // Caption and right alignment come from the cdSize data type, and the custom size column shows
  // the raw byte count "10", not "1 KB".
  EXPECT_EQ(List->GetColumns()->GetItem(1)->GetCaption(), QStringLiteral("Size"));
  EXPECT_EQ(List->GetColumns()->GetItem(1)->GetAlignment(), taRightJustify);
  EXPECT_EQ(List->GetItem(0)->GetSubItems().value(0), QStringLiteral("10"));
  // A changed description rebuilds the columns at once in custom mode.
  cols->GetItems(1)->SetCaption(QStringLiteral("Bytes"));
  EXPECT_EQ(List->GetColumns()->GetItem(1)->GetCaption(), QStringLiteral("Bytes"));
  // The name column cannot be hidden.
  cols->GetItems(0)->SetVisible(false);
  EXPECT_TRUE(cols->GetItems(0)->GetVisible());
}

// ---- refresh after changes on disk

TEST_F(ListTest, OneRefreshAfterABurstOfChangesKeepingSelectionAndChecks) {
  File(QStringLiteral("first.txt"));
  File(QStringLiteral("second.txt"));
  // Change observation on the folder component is what lets disk changes reach the list.
  Folder->SetObserveChanges(true);
  Bind();
  List->SetShowCheckBoxes(true);
  List->SetRowSelected(RowOf(QStringLiteral("second.txt")), true);
  // The check mark is set on the shell item, not on the list row, and must survive the refresh.
  List->RowShellItem(RowOf(QStringLiteral("first.txt")))->SetChecked(true);
  // Three files arrive 200 ms apart. The list must reach 5 rows (2 + 3), and after a further 800
  // ms the refresh counter must still be 1, so the burst produced a single refresh.
  for (int i = 0; i < 3; ++i) {
    File(QStringLiteral("new%1.txt").arg(i));
    QTest::qWait(200);
  }
  EXPECT_TRUE(QTest::qWaitFor([&] { return List->GetItemsCount() == 5; }, 5000));
  QTest::qWait(800);
  EXPECT_EQ(List->Refreshes, 1);
  EXPECT_EQ(SelectedNames(), QStringList{QStringLiteral("second.txt")});
  EXPECT_EQ(List->GetCheckedCount(), 1);
  EXPECT_EQ(List->GetCheckedItem(0)->GetDisplayName(), QStringLiteral("first.txt"));

  // Removals are observed too: 5 rows minus new1.txt leaves 4.
  QFile::remove(Dir + QStringLiteral("/new1.txt"));
  EXPECT_TRUE(QTest::qWaitFor([&] { return List->GetItemsCount() == 4; }, 5000));
}

TEST_F(ListTest, ChangesInAnotherFolderDoNotRefresh) {
  SubDir(QStringLiteral("elsewhere"));
  Folder->SetObserveChanges(true);
  Bind();
  // The new file lies inside a subfolder, so the shown folder's rows do not change and no refresh
  // happens within 900 ms.
  File(QStringLiteral("elsewhere/x.txt"));
  QTest::qWait(900);
  EXPECT_EQ(List->Refreshes, 0);
}

TEST_F(ListTest, RefreshWaitsForTheEditorToClose) {
  File(QStringLiteral("edit-me.txt"));
  Folder->SetObserveChanges(true);
  Bind();
  List->SetRowSelected(0, true);
  // EditCaption opens the inline editor on row 0.
  ASSERT_TRUE(List->GetItem(0)->EditCaption());
  ASSERT_TRUE(List->IsEditing());
  File(QStringLiteral("arrives.txt"));
  // While the editor is open, the change is held back: there is no refresh after 1.2 s, but one is
  // pending.
  QTest::qWait(1200);
  EXPECT_EQ(List->Refreshes, 0);
  EXPECT_TRUE(List->RefreshPending());
  auto* editor = List->GetWidget()->findChild<QLineEdit*>();
  ASSERT_NE(editor, nullptr);
  // Closing the editor with Escape lets the pending refresh run, which adds arrives.txt for 2
  // rows.
  QTest::keyClick(editor, Qt::Key_Escape);
  EXPECT_TRUE(QTest::qWaitFor([&] { return List->Refreshes == 1; }, 3000));
  EXPECT_EQ(List->GetItemsCount(), 2);
}

// ---- check boxes

TEST_F(ListTest, ClickLeftOfTheIconTogglesTheCheckBox) {
  File(QStringLiteral("a.txt"));
  File(QStringLiteral("b.txt"));
  List->SetViewStyle(vsReport);
  Bind();
  List->SetShowCheckBoxes(true);
  QTest::qWait(50);
  std::vector<TORVCustomShellItem*> selected;
  List->SetOnItemSelected([&](TObject*, TORVCustomShellItem* item) { selected.push_back(item); });
  // The rectangle of row 1's icon in the viewport. A click 8 pixels to its left lands in the check
  // box area.
  const QRect icon = List->GetItem(1)->DisplayRect(drIcon);
  ASSERT_TRUE(icon.isValid());
  QWidget* viewport = ReportView()->viewport();
  QTest::mouseClick(viewport, Qt::LeftButton, {}, QPoint(icon.left() - 8, icon.center().y()));
  EXPECT_TRUE(List->RowShellItem(1)->GetChecked());
  // The state index is 2 for a checked row and 1 for an unchecked one, as row 0 shows later.
  EXPECT_EQ(List->GetItem(1)->GetStateIndex(), 2);
  EXPECT_EQ(List->GetCheckedCount(), 1);
  ASSERT_FALSE(selected.empty());
  // Toggling the check box also reports row 1's item as selected.
  EXPECT_EQ(selected.back(), List->RowShellItem(1));
  // A click on the icon itself does not toggle.
  QTest::mouseClick(viewport, Qt::LeftButton, {}, icon.center());
  EXPECT_TRUE(List->RowShellItem(1)->GetChecked());
  QTest::mouseClick(viewport, Qt::LeftButton, {}, QPoint(icon.left() - 8, icon.center().y()));
  EXPECT_FALSE(List->RowShellItem(1)->GetChecked());
  EXPECT_EQ(List->GetItem(0)->GetStateIndex(), 1);
}

// ---- first-letter search

TEST_F(ListTest, OneLetterTypedAgainStepsThroughItsRowsIgnoringCaseAndWraps) {
  // Three of the names start with b in either case: banana, blueberry and Berry.
  for (const char* n : {"apple", "banana", "blueberry", "Berry", "cherry"}) File(QString::fromLatin1(n));
  List->SetViewStyle(vsReport);
  Bind();
  QStringList bRows;
  for (const QString& r : Rows())
    if (r.startsWith(QLatin1Char('b'), Qt::CaseInsensitive)) bRows << r;
  ASSERT_EQ(bRows.size(), 3);
  QWidget* view = ReportView();
  // Four presses of one letter. The third is Shift+B, showing that case is ignored, and the fourth
  // wraps back to the first b row through i % 3.
  for (int i = 0; i < 4; ++i) {
    QTest::keyClick(view, i == 2 ? 'B' : 'b', i == 2 ? Qt::ShiftModifier : Qt::KeyboardModifiers());
    EXPECT_EQ(SelectedNames(), QStringList{bRows[i % 3]}) << i;
  }
  // A letter no row begins with leaves the selection as it is.
  QTest::qWait(QApplication::keyboardInputInterval() + 100);
  QTest::keyClick(view, 'x');
  EXPECT_EQ(SelectedNames(), QStringList{bRows[0]});
}

// ---- renaming in place

TEST_F(ListTest, RenameInPlaceReachesTheFileSystem) {
  File(QStringLiteral("old.txt"));
  List->SetViewStyle(vsReport);
  Bind();
  List->SetRowSelected(0, true);
  ASSERT_TRUE(List->GetItem(0)->EditCaption());
  auto* editor = List->GetWidget()->findChild<QLineEdit*>();
  ASSERT_NE(editor, nullptr);
  // Return commits the typed name. The file on disk is renamed, which can take up to 2 s.
  editor->setText(QStringLiteral("New.txt"));
  QTest::keyClick(editor, Qt::Key_Return);
  EXPECT_TRUE(QTest::qWaitFor([&] { return QFile::exists(Dir + QStringLiteral("/New.txt")); }, 2000));
  EXPECT_FALSE(QFile::exists(Dir + QStringLiteral("/old.txt")));
}

TEST_F(ListTest, RenameIsRefusedWithoutTheOptionAndIgnoresUnchangedNames) {
  File(QStringLiteral("same.txt"));
  List->SetViewStyle(vsReport);
  Bind();
  List->SetRowSelected(0, true);
  ASSERT_TRUE(List->GetItem(0)->EditCaption());
  auto* editor = List->GetWidget()->findChild<QLineEdit*>();
  ASSERT_NE(editor, nullptr);
  // Committing the unchanged name leaves the file where it is.
  QTest::keyClick(editor, Qt::Key_Return);
  QTest::qWait(50);
  EXPECT_TRUE(QFile::exists(Dir + QStringLiteral("/same.txt")));

  TORVShellListOptions o = List->GetOptions();
  // Without loAllowRename, EditCaption refuses to open the editor.
  o -= TORVShellListOptions{loAllowRename};
  List->SetOptions(o);
  List->SetRowSelected(0, true);
  EXPECT_FALSE(List->GetItem(0)->EditCaption());
}

// ---- settings in the registry

TEST_F(ListTest, StoreAndRestoreCustomColumns) {
  File(QStringLiteral("f.txt"));
  List->SetViewStyle(vsReport);
  Bind();
  TORVShellListCustomColumns* cols = List->GetCustomColumns();
  // Three different fields are changed on three columns, so the restore has to bring back each
  // field, not just one.
  cols->GetItems(1)->SetCaption(QStringLiteral("Kind"));
  cols->GetItems(2)->SetWidth(77);
  cols->GetItems(3)->SetAlignment(taCenter);
  List->SetAutoSortSupport(true);
  List->Store(QStringLiteral("\\ORVTest\\List"));

  // A second list bound to the same folder reads the key back, and its descriptions are compared
  // with the first list's field by field.
  TCountingList other(nullptr);
  other.HandleNeeded();
  other.SetFolder(Folder.get());
  other.Restore(QStringLiteral("\\ORVTest\\List"));
  EXPECT_EQ(other.GetViewStyle(), vsReport);
  EXPECT_TRUE(other.GetAutoSortSupport());
  EXPECT_FALSE(other.GetDefaultColumns());
  TORVShellListCustomColumns* back = other.GetCustomColumns();
  ASSERT_EQ(back->GetCount(), cols->GetCount());
  for (int32_t i = 0; i < cols->GetCount(); ++i) {
    EXPECT_EQ(back->GetItems(i)->GetCaption(), cols->GetItems(i)->GetCaption()) << i;
    EXPECT_EQ(back->GetItems(i)->GetDataType(), cols->GetItems(i)->GetDataType()) << i;
    EXPECT_EQ(back->GetItems(i)->GetAlignment(), cols->GetItems(i)->GetAlignment()) << i;
    EXPECT_EQ(back->GetItems(i)->GetWidth(), cols->GetItems(i)->GetWidth()) << i;
    EXPECT_EQ(back->GetItems(i)->GetMaxWidth(), cols->GetItems(i)->GetMaxWidth()) << i;
    EXPECT_FALSE(back->GetItems(i)->GetVisible()) << i;
  }
  EXPECT_EQ(other.GetColumns()->GetItem(1)->GetCaption(), QStringLiteral("Kind"));
  // The second list is unbound before it goes out of scope.
  other.SetFolder(nullptr);
}

TEST_F(ListTest, StoreAndRestoreDefaultColumnWidths) {
  File(QStringLiteral("f.txt"));
  List->SetDefaultColumns(true);
  List->SetViewStyle(vsReport);
  Bind();
  // The widths set on the shell-provided columns are stored and come back by column position.
  List->GetColumns()->GetItem(0)->SetWidth(222);
  List->GetColumns()->GetItem(1)->SetWidth(55);
  List->Store(QStringLiteral("\\ORVTest\\Defaults"));

  TCountingList other(nullptr);
  other.HandleNeeded();
  other.SetFolder(Folder.get());
  other.Restore(QStringLiteral("\\ORVTest\\Defaults"));
  EXPECT_TRUE(other.GetDefaultColumns());
  ASSERT_EQ(other.GetColumns()->GetCount(), List->GetColumns()->GetCount());
  EXPECT_EQ(other.GetColumns()->GetItem(0)->GetWidth(), 222);
  EXPECT_EQ(other.GetColumns()->GetItem(1)->GetWidth(), 55);
  other.SetFolder(nullptr);
}

TEST_F(ListTest, RestoreFromAMissingKeyChangesNothingAndFromAnEmptyKeyTakesTheShellsColumns) {
  File(QStringLiteral("f.txt"));
  List->SetViewStyle(vsReport);
  Bind();
  const int32_t before = List->GetCustomColumns()->GetCount();
  // Restoring from a key that does not exist keeps the column count and the view style.
  List->Restore(QStringLiteral("\\ORVTest\\Missing"));
  EXPECT_EQ(List->GetCustomColumns()->GetCount(), before);
  EXPECT_EQ(List->GetViewStyle(), vsReport);

  TRegistry reg;
  // Registry paths passed to Store and Restore live under \Software, as the full path opened here
  // shows.
  ASSERT_TRUE(reg.OpenKey(QStringLiteral("\\Software\\ORVTest\\Empty"), true));
  reg.WriteString(QStringLiteral("ViewStyle"), QStringLiteral("3"));
  reg.CloseKey();
  // The key holds only ViewStyle, so no column descriptions remain, and the list falls back to the
  // shell's columns.
  List->Restore(QStringLiteral("\\ORVTest\\Empty"));
  // No descriptions left: the shell's columns are taken, with a description for each.
  EXPECT_GE(List->GetColumns()->GetCount(), 4);
  EXPECT_EQ(List->GetCustomColumns()->GetCount(), List->GetColumns()->GetCount());
}

TEST(ListColumnsRegistry, DescriptionsWriteTheirValuesWhenTheListGoesAndReadThemWhenMadeAgain) {
  const QString path = QStringLiteral("\\ORVTest\\PerColumn");
  {
    // The inner scope destroys the list with StoreSettings on, and its per-column values are then
    // found in the registry.
    TORVShellList list(nullptr);
    list.SetStoreSettings(true);
    list.SetRegistryPath(path);
    list.GetCustomColumns()->GetItems(2)->SetWidth(61);
    list.GetCustomColumns()->GetItems(2)->SetAutoSize(true);
  }
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKeyReadOnly(QStringLiteral("\\Software") + path));
  // Value names follow Column_<caption>_<field>, and the values are stored as text, "1" for true.
  EXPECT_EQ(reg.ReadString(QStringLiteral("Column_Size_Width")), QStringLiteral("61"));
  EXPECT_EQ(reg.ReadString(QStringLiteral("Column_Size_AutoSize")), QStringLiteral("1"));
  EXPECT_EQ(reg.ReadString(QStringLiteral("Column_Name_Visible")), QStringLiteral("1"));

  TORVShellList again(nullptr);
  again.SetStoreSettings(true);
  again.SetRegistryPath(path);
  TORVShellListCustomColumns* cols = again.GetCustomColumns();
  // A new list keeps the default width of 96 until its default columns are rebuilt, and only that
  // rebuild reads the stored 61.
  EXPECT_EQ(cols->GetItems(2)->GetWidth(), 96);  // read only when the defaults are made again
  cols->Clear();
  cols->CreateDefaultColumns();
  EXPECT_EQ(cols->GetItems(2)->GetWidth(), 61);
  EXPECT_TRUE(cols->GetItems(2)->GetAutoSize());
  again.SetStoreSettings(false);
}
