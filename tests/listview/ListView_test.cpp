/*
 * Tests the owner-data list view with a list that builds each row from its index on demand and
 * counts both the fetches and the characters its window receives. One test checks, in four view
 * styles, that a list of 200000 rows fetches a bounded number of rows and finds a far row again by
 * position. Others check that the row states, the Qt view's own selection model and the list's
 * selection queries agree after each kind of change. The last checks that auto-size columns share
 * the width that fixed columns leave.
 */
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QTest>
#include <QWidget>
#include <functional>
#include <vector>

#include "platform/controls/ListView.h"

namespace {

// A plain owner-data list whose rows are "Row n"; counts what it is asked for.
class TRowsList : public TCustomListView {
 public:
  // With owner data on, the list asks OwnerDataFetch for each row it needs instead of storing
  // items.
  TRowsList() : TCustomListView(nullptr) { SetOwnerData(true); }
  int Fetches = 0;
  QStringList Typed;

 protected:
  // Fills the row from its index alone, so "Row n" and "sub n" can be checked for any row. Each
  // call counts as one fetch.
  bool OwnerDataFetch(TListItem* Item) override {
    ++Fetches;
    Item->SetCaption(QStringLiteral("Row %1").arg(Item->GetIndex()));
    Item->GetSubItems() << QStringLiteral("sub %1").arg(Item->GetIndex());
    return true;
  }
  // Records each WM_CHAR as the character in WParam, then passes the message on unchanged.
  void WndProc(TMessage& Message) override {
    if (Message.Msg == WM_CHAR) Typed << QString(QChar(static_cast<char16_t>(Message.WParam)));
    TCustomListView::WndProc(Message);
  }
};

// Returns the first visible item view among the list's children, since the view styles are not all
// shown by the same Qt view. Returns nullptr if none is visible.
QAbstractItemView* ActiveView(TCustomListView& list) {
  for (QAbstractItemView* v : list.GetWidget()->findChildren<QAbstractItemView*>())
    if (v->isVisible()) return v;
  return nullptr;
}

}  // namespace

TEST(ListView, FetchesOnlyTheRowsOnScreenInEveryStyle) {
  for (TViewStyle style : {vsReport, vsList, vsSmallIcon, vsIcon}) {
    TRowsList list;
    list.SetViewStyle(style);
    list.GetColumns()->Add()->SetCaption(QStringLiteral("Name"));
    list.GetColumns()->Add()->SetCaption(QStringLiteral("More"));
    list.GetWidget()->resize(500, 300);
    list.GetWidget()->show();
    list.SetItemsCount(200000);
    // The wait and the repaint let the view lay out and paint before the fetches are counted. The
    // bounds of 2000 and 4000 are far below 200000.
    QTest::qWait(30);
    list.GetWidget()->repaint();
    EXPECT_EQ(list.GetItemsCount(), 200000);
    EXPECT_LT(list.Fetches, 2000) << style;

    // A far row scrolled into view is found again at its own rectangle.
    list.MakeRowVisible(150000, false);
    QTest::qWait(30);
    // drLabel asks for the caption's rectangle, and a hit test at its centre must give back row
    // 150000.
    const QRect r = list.RowDisplayRect(150000, drLabel);
    ASSERT_TRUE(r.isValid()) << style;
    TListItem* at = list.GetItemAt(r.center().x(), r.center().y());
    ASSERT_NE(at, nullptr) << style;
    EXPECT_EQ(at->GetIndex(), 150000) << style;
    EXPECT_EQ(at->GetCaption(), QStringLiteral("Row 150000"));
    EXPECT_LT(list.Fetches, 4000) << style;
  }
}

TEST(ListView, RowStatesAndTypedCharacters) {
  TRowsList list;
  list.SetViewStyle(vsReport);
  list.SetMultiSelect(true);
  list.GetWidget()->resize(400, 300);
  list.GetWidget()->show();
  list.HandleNeeded();
  list.SetItemsCount(10);
  list.SetRowSelected(3, true);
  list.SetRowSelected(7, true);
  EXPECT_EQ(list.GetSelCount(), 2);
  // With rows 3 and 7 selected, GetSelected gives the lower one.
  EXPECT_EQ(list.GetSelected()->GetIndex(), 3);
  EXPECT_EQ(list.SelectedIndices(), (std::vector<int32_t>{3, 7}));
  list.GetItem(5)->SetFocused(true);
  EXPECT_EQ(list.GetItemFocused()->GetIndex(), 5);
  list.GetItem(2)->SetDropTarget(true);
  EXPECT_TRUE(list.GetItem(2)->GetDropTarget());
  list.SetSelected(nullptr);
  EXPECT_EQ(list.GetSelCount(), 0);
  // A new row count drops the states that named rows.
  list.SetItemsCount(4);
  // Row 2 still exists among the 4 rows, yet its drop-target state is cleared, because any new
  // count drops row states.
  EXPECT_EQ(list.GetDropTargetIndex(), -1);

  // Characters go to the window as WM_CHAR, not to Qt's own type-ahead.
  QTest::keyClicks(ActiveView(list), QStringLiteral("ab"));
  // The keys go to the visible Qt view, arrive at WndProc as characters, and select no row.
  EXPECT_EQ(list.Typed, (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
  EXPECT_EQ(list.GetSelCount(), 0);
}

TEST(ListView, TheSelectedRowsFollowEveryChangeOfTheSelectionAndOfTheRows) {
  TRowsList list;
  list.SetViewStyle(vsReport);
  list.SetMultiSelect(true);
  list.GetWidget()->resize(400, 400);
  list.GetWidget()->show();
  list.HandleNeeded();
  list.SetItemsCount(10);
  QAbstractItemView* view = ActiveView(list);
  ASSERT_NE(view, nullptr);
  // Clicks the centre of the row's first cell in the view's viewport, with the given modifier keys
  // held.
  auto click = [&](int32_t row, Qt::KeyboardModifiers keys) {
    QTest::mouseClick(view->viewport(), Qt::LeftButton, keys, view->visualRect(view->model()->index(row, 0)).center());
  };
  struct TStep {
    const char* What;
    std::function<void()> Act;
    std::vector<int32_t> Rows;
  };
  // Each step starts from the selection the previous step left. For example, "one row less" turns
  // {3, 4, 5, 7} into {3, 4, 7}. SetSelectedRows counts a duplicate once and gives the rows back
  // sorted.
  const TStep steps[] = {
      {"rows given in any order", [&] { list.SetSelectedRows({7, 3, 5, 3}); }, {3, 5, 7}},
      {"one row more", [&] { list.SetRowSelected(4, true); }, {3, 4, 5, 7}},
      {"one row less", [&] { list.SetRowSelected(5, false); }, {3, 4, 7}},
      {"a click", [&] { click(9, Qt::NoModifier); }, {9}},
      {"a row added before it with Ctrl", [&] { click(2, Qt::ControlModifier); }, {2, 9}},
      {"a range with Shift",
       [&] {
         click(3, Qt::NoModifier);
         click(6, Qt::ShiftModifier);
       },
       {3, 4, 5, 6}},
      {"every row", [&] { list.SelectAll(); }, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
      {"fewer rows", [&] { list.SetItemsCount(6); }, {}},
      {"again after the rows changed", [&] { list.SetSelectedRows({5, 0}); }, {0, 5}},
      {"none", [&] { list.SetSelected(nullptr); }, {}},
  };
  for (const TStep& step : steps) {
    SCOPED_TRACE(step.What);
    step.Act();
    // What the view's own selection says, row by row.
    std::vector<int32_t> shown;
    // Each step is checked against the view's selection model row by row, against SelectedIndices
    // and GetSelCount, and against SelectedIndex by position, which gives -1 past the end or for a
    // negative position.
    for (int32_t row = 0; row < list.GetItemsCount(); ++row)
      if (view->selectionModel()->isRowSelected(row, {})) shown.push_back(row);
    EXPECT_EQ(shown, step.Rows);
    EXPECT_EQ(list.SelectedIndices(), step.Rows);
    EXPECT_EQ(list.GetSelCount(), static_cast<int32_t>(step.Rows.size()));
    for (size_t i = 0; i < step.Rows.size(); ++i) EXPECT_EQ(list.SelectedIndex(static_cast<int32_t>(i)), step.Rows[i]);
    EXPECT_EQ(list.SelectedIndex(static_cast<int32_t>(step.Rows.size())), -1);
    EXPECT_EQ(list.SelectedIndex(-1), -1);
    TListItem* first = list.GetSelected();
    // GetSelected gives the lowest selected row, or nullptr when none is selected.
    EXPECT_EQ(first ? first->GetIndex() : -1, step.Rows.empty() ? -1 : step.Rows.front());
  }
}

TEST(ListView, AutoSizeColumnsShareTheWidthLeftByFixedOnes) {
  TRowsList list;
  list.SetViewStyle(vsReport);
  list.GetWidget()->resize(600, 300);
  list.GetWidget()->show();
  list.HandleNeeded();
  TListColumn* fixed = list.GetColumns()->Add();
  fixed->SetWidth(100);
  TListColumn* a = list.GetColumns()->Add();
  a->SetAutoSize(true);
  TListColumn* b = list.GetColumns()->Add();
  b->SetAutoSize(true);
  b->SetMaxWidth(50);
  QTest::qWait(30);
  // The message makes the list redo its column widths now that the columns exist. If the client
  // width were 600, rest would be 500 and a would get 250, half of rest even though b is held at
  // its MaxWidth of 50.
  SendMessageW(list.GetHandle(), WM_WINDOWPOSCHANGED, 0, 0);
  const int rest = list.ClientWidth() - 100;
  EXPECT_EQ(a->GetWidth(), rest / 2);
  EXPECT_EQ(b->GetWidth(), 50);
}
