// The platform tree view's parts the shell tree stands on: node handles that outlive their
// nodes, nodes made in bulk, the change delay, marks asked for only when needed, the
// selection leaving a collapsed branch, text rectangles with state images, the top node,
// ending label edits and the custom-drawn text colour.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QTest>
#include <QTreeWidget>

#include "platform/controls/ImgList.h"
#include "platform/controls/TreeView.h"
#include "tests/support/TestEnv.h"

namespace {

// Records which nodes the tree asks about, so the tests can see when deferred marks, images and
// change reports are requested.
class TProbeTree : public TCustomTreeView {
 public:
  using TCustomTreeView::TCustomTreeView;
  QStringList Probed;
  QStringList Imaged;
  QStringList Changes;

 protected:
  // Texts starting with '+' report children, so odd-numbered nodes in the bulk test have marks and
  // even ones do not.
  bool HasChildrenProbe(TTreeNode* Node) override {
    Probed << Node->GetText();
    return Node->GetText().startsWith(QLatin1Char('+'));
  }
  // Gives fixed indexes 7 and 8, so a read can show that the images came from this probe.
  void ImagesProbe(TTreeNode* Node) override {
    Imaged << Node->GetText();
    Node->SetImageIndex(7);
    Node->SetSelectedIndex(8);
  }
  // Records the node first, then lets the base class run its usual change handling.
  void Change(TTreeNode* Node) override {
    Changes << (Node ? Node->GetText() : QStringLiteral("(none)"));
    TCustomTreeView::Change(Node);
  }
};

// Shows and sizes the tree before each test, since the later checks depend on painted rows and
// screen rectangles.
struct TShown {
  TShown() {
    Tree.GetWidget()->resize(300, 300);
    Tree.GetWidget()->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(Tree.GetWidget()));
  }
  TProbeTree Tree{nullptr};
};

TEST(TreeControl, HandlesFindNodesUntilTheyGoAndBulkNodesKeepTheirOrder) {
  TShown s;
  TTreeNodes* nodes = s.Tree.GetItems();
  TTreeNode* root = nodes->AddChild(nullptr, QStringLiteral("root"));
  QList<int32_t> order;
  // The callback sees each node before it is inserted, in index order. The nodes are linked under
  // root only after all three are made.
  const std::vector<TTreeNode*> made = nodes->AddChildren(root, 3, [&](TTreeNode* n, int32_t i) {
    EXPECT_EQ(n->GetParent(), nullptr);  // not in the tree yet
    n->SetText(QStringLiteral("child %1").arg(i));
    order << i;
  });
  ASSERT_EQ(made.size(), 3u);
  EXPECT_EQ(order, QList<int32_t>({0, 1, 2}));
  ASSERT_EQ(root->GetCount(), 3);
  EXPECT_EQ(root->GetItem(2)->GetText(), QStringLiteral("child 2"));
  EXPECT_EQ(made[1]->GetParent(), root);
  EXPECT_EQ(made[0]->GetNextSibling(), made[1]);
  EXPECT_EQ(made[1]->GetPrevSibling(), made[0]);
  TTreeNode* grand = nodes->AddChild(made[0], QStringLiteral("grand"));
  // Depth first, parents before children.
  EXPECT_EQ(nodes->GetItem(0), root);
  // With grand under made[0], the depth-first order is root 0, made[0] 1, grand 2, made[1] 3,
  // made[2] 4. Index 9 is past the five nodes.
  EXPECT_EQ(nodes->GetItem(2), grand);
  EXPECT_EQ(nodes->GetItem(3), made[1]);
  EXPECT_EQ(nodes->GetItem(9), nullptr);
  const HTREEITEM id = made[0]->GetItemId();
  EXPECT_NE(id, made[1]->GetItemId());
  EXPECT_EQ(nodes->GetNode(id), made[0]);
  // Deleting the node makes its handle resolve to nothing. A later node gets a new handle rather
  // than reusing this one.
  made[0]->Delete();
  EXPECT_EQ(nodes->GetNode(id), nullptr);
  // A new node never takes a handle that was given before.
  TTreeNode* again = nodes->AddChild(root, QStringLiteral("again"));
  EXPECT_NE(again->GetItemId(), id);
  EXPECT_EQ(nodes->GetNode(0), nullptr);
}

TEST(TreeControl, TheChangeDelayReportsTheLastSelectionOnce) {
  TShown s;
  TTreeNode* a = s.Tree.GetItems()->AddChild(nullptr, QStringLiteral("a"));
  TTreeNode* b = s.Tree.GetItems()->AddChild(nullptr, QStringLiteral("b"));
  TTreeNode* c = s.Tree.GetItems()->AddChild(nullptr, QStringLiteral("c"));
  s.Tree.SetChangeDelay(150);
  // Two selections inside the 150 ms delay keep restarting the timer, so only b is pending.
  s.Tree.SetSelected(a);
  s.Tree.SetSelected(b);
  EXPECT_TRUE(s.Tree.GetChangeTimerEnabled());
  EXPECT_EQ(s.Tree.GetChangeTimerNode(), b);
  EXPECT_TRUE(s.Tree.Changes.isEmpty());
  EXPECT_TRUE(QTest::qWaitFor([&] { return !s.Tree.Changes.isEmpty(); }, 2000));
  // Waiting past another full delay shows the timer does not fire a second time by itself.
  QTest::qWait(300);
  EXPECT_EQ(s.Tree.Changes, QStringList({"b"}));
  // The node is kept after the timer stopped; started again, it reports once more.
  EXPECT_FALSE(s.Tree.GetChangeTimerEnabled());
  EXPECT_EQ(s.Tree.GetChangeTimerNode(), b);
  s.Tree.SetChangeTimerEnabled(true);
  EXPECT_TRUE(QTest::qWaitFor([&] { return s.Tree.Changes.size() == 2; }, 2000));
  // A node that goes while its change waits takes the change with it.
  s.Tree.Changes.clear();
  s.Tree.SetSelected(c);
  // Deleting the waiting node clears both the timer and its node, so nothing is reported.
  c->Delete();
  EXPECT_EQ(s.Tree.GetChangeTimerNode(), nullptr);
  EXPECT_FALSE(s.Tree.GetChangeTimerEnabled());
  QTest::qWait(300);
  EXPECT_TRUE(s.Tree.Changes.isEmpty());
  // Without a delay the change comes at once.
  s.Tree.SetChangeDelay(0);
  s.Tree.SetSelected(a);
  EXPECT_EQ(s.Tree.Changes, QStringList({"a"}));
}

TEST(TreeControl, DeferredMarksAndImagesAreAskedForOnlyWhenDrawnOrRead) {
  TShown s;
  TTreeNode* root = s.Tree.GetItems()->AddChild(nullptr, QStringLiteral("root"));
  // Two thousand children, far more than the 300 pixel window can show. Marks and images are
  // deferred, so the probes run only for painted or read nodes.
  s.Tree.GetItems()->AddChildren(root, 2000, [](TTreeNode* n, int32_t i) {
    n->SetText((i % 2 ? QStringLiteral("+%1") : QStringLiteral("-%1")).arg(i));
    n->SetHasChildrenDeferred();
    n->SetImagesDeferred();
  });
  EXPECT_TRUE(s.Tree.Probed.isEmpty());
  root->SetExpanded(true);
  QTest::qWait(50);  // the control paints the rows it shows
  // The rows on screen were asked, the rest not.
  EXPECT_FALSE(s.Tree.Probed.isEmpty());
  // Only the visible rows are painted, so the probe count stays well under the 2000 nodes.
  EXPECT_LT(s.Tree.Probed.size(), 100);
  EXPECT_TRUE(s.Tree.Probed.contains(QStringLiteral("-0")));
  EXPECT_EQ(s.Tree.Imaged, s.Tree.Probed);
  EXPECT_FALSE(root->GetItem(0)->GetHasChildren());
  EXPECT_TRUE(root->GetItem(1)->GetHasChildren());
  // Reading a mark asks for it, once.
  TTreeNode* far = root->GetItem(1999);
  EXPECT_TRUE(far->GetHasChildrenDeferred());
  EXPECT_TRUE(far->GetHasChildren());
  EXPECT_FALSE(far->GetHasChildrenDeferred());
  // The second read uses the cached mark, so the count below stays at one.
  far->GetHasChildren();
  EXPECT_EQ(s.Tree.Probed.count(QStringLiteral("+1999")), 1);
  EXPECT_FALSE(root->GetItem(1998)->GetHasChildren());
  // The same for the images.
  EXPECT_FALSE(s.Tree.Imaged.contains(QStringLiteral("+1999")));
  // The first image read runs ImagesProbe, which sets both indexes together, so later reads do not
  // probe again.
  EXPECT_EQ(far->GetSelectedIndex(), 8);
  EXPECT_EQ(far->GetImageIndex(), 7);
  EXPECT_EQ(s.Tree.Imaged.count(QStringLiteral("+1999")), 1);
}

TEST(TreeControl, CollapsingMovesTheSelectionOutOfTheBranch) {
  TShown s;
  TTreeNode* root = s.Tree.GetItems()->AddChild(nullptr, QStringLiteral("root"));
  TTreeNode* mid = s.Tree.GetItems()->AddChild(root, QStringLiteral("mid"));
  TTreeNode* leaf = s.Tree.GetItems()->AddChild(mid, QStringLiteral("leaf"));
  // Expanding with true also opens mid, so leaf is visible and can be selected.
  root->Expand(true);
  EXPECT_TRUE(mid->GetExpanded());
  s.Tree.SetSelected(leaf);
  s.Tree.Changes.clear();
  root->Collapse(true);
  EXPECT_FALSE(mid->GetExpanded());
  // Collapsing the branch moves the selection from leaf up to root, and this is reported as a
  // change.
  EXPECT_EQ(s.Tree.GetSelected(), root);
  EXPECT_EQ(s.Tree.Changes.last(), QStringLiteral("root"));
  // Freeing the selected node moves the selection to its parent without a report.
  root->Expand(false);
  s.Tree.SetSelected(mid);
  s.Tree.Changes.clear();
  mid->Delete();
  EXPECT_EQ(s.Tree.GetSelected(), root);
  EXPECT_TRUE(s.Tree.Changes.isEmpty());
}

TEST(TreeControl, TextRectanglesStateImagesAndTheTopNode) {
  TShown s;
  TTreeNode* root = s.Tree.GetItems()->AddChild(nullptr, QStringLiteral("root"));
  s.Tree.GetItems()->AddChildren(root, 200, [](TTreeNode* n, int32_t i) { n->SetText(QStringLiteral("n%1").arg(i)); });
  root->Expand(false);
  TTreeNode* n5 = root->GetItem(5);
  const QRect row = n5->DisplayRect(false);
  const QRect text = n5->DisplayRect(true);
  ASSERT_FALSE(text.isEmpty());
  EXPECT_TRUE(row.contains(text.center()));
  EXPECT_EQ(s.Tree.GetNodeAt(text.center().x(), text.center().y()), n5);
  TImageList states(nullptr);
  // Three 16 pixel images, so state index 2, the black one, is valid.
  states.SetHandle(ImageList_Create(16, 16, 0, 3, 0));
  for (int i = 0; i < 3; ++i) {
    QPixmap pm(16, 16);
    pm.fill(i == 2 ? Qt::black : Qt::white);
    ImageList_AddQIcon(states.GetHandle(), QIcon(pm));
  }
  s.Tree.SetStateImages(&states);
  n5->SetStateIndex(2);
  QApplication::processEvents();
  // The state image stands left of the text.
  EXPECT_GE(n5->DisplayRect(true).left(), text.left() + 16);
  EXPECT_EQ(root->GetItem(6)->DisplayRect(true).left(), text.left());
  s.Tree.SetStateImages(nullptr);
  ImageList_Destroy(states.GetHandle());
  // The top node follows the scroll position.
  EXPECT_EQ(s.Tree.GetTopItem(), root);
  // With 200 rows in a 300 pixel window, node 120 can be scrolled to the top.
  s.Tree.SetTopItem(root->GetItem(120));
  EXPECT_EQ(s.Tree.GetTopItem(), root->GetItem(120));
  // Nodes inside a collapsed parent have no rectangle.
  root->Collapse(false);
  EXPECT_TRUE(n5->DisplayRect(true).isEmpty());
  // MakeVisible expands the collapsed parent, so n5 has a rectangle again.
  n5->MakeVisible();
  EXPECT_TRUE(root->GetExpanded());
  EXPECT_FALSE(n5->DisplayRect(true).isEmpty());
}

TEST(TreeControl, LabelEditsEndWithOrWithoutTheirText) {
  TShown s;
  QApplication::setActiveWindow(s.Tree.GetWidget());
  TTreeNode* a = s.Tree.GetItems()->AddChild(nullptr, QStringLiteral("a"));
  QStringList edited;
  s.Tree.SetOnEdited([&](TObject*, TTreeNode*, QString& t) { edited << t; });
  // Cancelling keeps the old text and skips OnEdited. Accepting stores "typed" and calls OnEdited
  // once, which the final check confirms.
  for (const bool cancel : {true, false}) {
    ASSERT_TRUE(a->EditText());
    auto* editor = s.Tree.GetWidget()->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    editor->setText(QStringLiteral("typed"));
    a->EndEdit(cancel);
    EXPECT_FALSE(s.Tree.IsEditing());
    // Deleting the closed editor now means the next findChild finds the new editor, not the old
    // one.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);  // the closed editor goes
    EXPECT_EQ(a->GetText(), cancel ? QStringLiteral("a") : QStringLiteral("typed")) << cancel;
  }
  EXPECT_EQ(edited, QStringList({"typed"}));
  s.Tree.SetOnEdited(nullptr);
}

TEST(TreeControl, CustomDrawingChoosesTheTextColour) {
  TShown s;
  // A large bold font gives the text rectangles enough pixels for the colour scan.
  QFont big = s.Tree.GetWidget()->font();
  big.setPointSize(20);
  big.setBold(true);
  s.Tree.GetWidget()->setFont(big);
  TTreeNode* red = s.Tree.GetItems()->AddChild(nullptr, QStringLiteral("WWWW"));
  TTreeNode* cut = s.Tree.GetItems()->AddChild(nullptr, QStringLiteral("MMMM"));
  QList<TCustomDrawState> states;
  s.Tree.SetOnAdvancedCustomDrawItem(
      [&](TCustomTreeView* sender, TTreeNode* node, TCustomDrawState state, TCustomDrawStage, bool&, bool&) {
        states << state;
        // The handler colours only the "WWWW" node red. The cut node must be drawn with a grayed
        // state and no red.
        if (node == red) sender->GetCanvasFont()->SetColor(clRed);
      });
  cut->SetCut(true);
  const QImage image = s.Tree.GetWidget()->grab().toImage();
  auto hasRed = [&](const QRect& r) {
    for (int y = r.top(); y <= r.bottom(); ++y)
      for (int x = r.left(); x <= r.right(); ++x) {
        const QColor c = image.pixelColor(x, y);
        // A pixel counts as red only when red is high and green and blue are low, so antialiased
        // grey edges do not match.
        if (c.red() > 180 && c.green() < 80 && c.blue() < 80) return true;
      }
    return false;
  };
  EXPECT_TRUE(hasRed(red->DisplayRect(true)));
  EXPECT_FALSE(hasRed(cut->DisplayRect(true)));
  bool grayed = false;
  for (TCustomDrawState st : states) grayed = grayed || st.Contains(cdsGrayed);
  EXPECT_TRUE(grayed);
  s.Tree.SetOnAdvancedCustomDrawItem(nullptr);
}

}  // namespace
