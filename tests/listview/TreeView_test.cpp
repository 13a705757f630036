// The platform tree view under the tree control's base: nodes made on demand when a node
// opens, refusals, selection, label editing that the control decides, freeing in order.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QTreeWidget>

#include "tests/support/TestEnv.h"
#include "views/ORVControl.h"

namespace {

TEST(TreeView, ChildrenAreMadeWhenANodeOpens) {
  QStringList log;  // outlives the tree, which announces its last nodes as it goes
  TORVBaseTreeView tree(nullptr);
  tree.GetWidget()->resize(300, 300);
  tree.GetWidget()->show();
  // The handler refuses to expand "locked". It adds "one" and "two" only to a childless node that
  // is not "empty", so only root gains children.
  tree.SetOnExpanding([&](TObject*, TTreeNode* node, bool& allow) {
    log << QStringLiteral("expanding ") + node->GetText();
    if (node->GetText() == QLatin1String("locked")) {
      allow = false;
      return;
    }
    if (node->GetCount() == 0 && node->GetText() != QLatin1String("empty"))
      for (const char* n : {"one", "two"}) tree.GetItems()->AddChild(node, QString::fromLatin1(n));
  });
  tree.SetOnDeletion([&](TObject*, TTreeNode* node) { log << QStringLiteral("deleted ") + node->GetText(); });
  // A null parent with AddChild makes a top-level node. Add(root, …) makes siblings of root, as
  // the count of 2 after deleting root shows.
  TTreeNode* root = tree.GetItems()->AddChild(nullptr, QStringLiteral("root"));
  TTreeNode* locked = tree.GetItems()->Add(root, QStringLiteral("locked"));
  TTreeNode* empty = tree.GetItems()->Add(root, QStringLiteral("empty"));
  // All three nodes claim children without having any, which is what makes the OnExpanding handler
  // run when they open.
  for (TTreeNode* n : {root, locked, empty}) n->SetHasChildren(true);
  EXPECT_EQ(root->GetCount(), 0);
  EXPECT_TRUE(root->GetHasChildren());
  root->SetExpanded(true);
  ASSERT_EQ(root->GetCount(), 2);
  EXPECT_EQ(root->GetItem(1)->GetText(), QStringLiteral("two"));
  EXPECT_EQ(root->GetItem(1)->GetParent(), root);
  EXPECT_EQ(root->GetItem(1)->GetLevel(), 1);
  EXPECT_EQ(root->GetItem(1)->GetIndex(), 1);
  locked->SetExpanded(true);
  EXPECT_FALSE(locked->GetExpanded());
  empty->SetExpanded(true);
  EXPECT_FALSE(empty->GetHasChildren());  // said it had children and had none
  // Five nodes: root, its two new children, locked and empty.
  EXPECT_EQ(tree.GetItems()->GetCount(), 5);
  EXPECT_EQ(log, QStringList({"expanding root", "expanding locked", "expanding empty"}));
  log.clear();
  root->Delete();
  // Deleting root removes its children last-first and then root itself, announcing each node.
  EXPECT_EQ(log, QStringList({"deleted two", "deleted one", "deleted root"}));
  EXPECT_EQ(tree.GetItems()->GetCount(), 2);
  EXPECT_EQ(tree.GetItems()->GetFirstNode(), locked);
}

TEST(TreeView, SelectionAndLabelEditingThatTheControlDecides) {
  TORVBaseTreeView tree(nullptr);
  tree.GetWidget()->resize(300, 300);
  tree.GetWidget()->show();
  QApplication::setActiveWindow(tree.GetWidget());
  TTreeNode* a = tree.GetItems()->AddChild(nullptr, QStringLiteral("a"));
  TTreeNode* b = tree.GetItems()->AddChild(nullptr, QStringLiteral("b"));
  QList<TTreeNode*> changes;
  // TForget is declared after both the tree and changes, so it is destroyed first. It clears the
  // OnChange handler before changes goes away and before the tree's own teardown runs.
  struct TForget {
    TORVBaseTreeView& Tree;
    ~TForget() { Tree.SetOnChange(nullptr); }
  } forget{tree};
  tree.SetOnChange([&](TObject*, TTreeNode* node) { changes << node; });
  tree.SetSelected(b);
  EXPECT_EQ(tree.GetSelected(), b);
  EXPECT_TRUE(b->GetSelected());
  EXPECT_EQ(changes, QList<TTreeNode*>{b});
  // The control may refuse the editor, and may change or refuse the edited text.
  bool allowEdit = false;
  tree.SetOnEditing([&](TObject*, TTreeNode*, bool& allow) { allow = allowEdit; });
  tree.SetOnEdited([&](TObject*, TTreeNode*, QString& s) {
    if (s == QLatin1String("refused")) s.clear();
    else s = s.toUpper();
  });
  // While allowEdit is false, OnEditing refuses and EditText returns false.
  EXPECT_FALSE(a->EditText());
  allowEdit = true;
  // The first pass is upper-cased by OnEdited. In the second pass, OnEdited clears "refused", and
  // the node keeps its previous text, "RENAMED".
  for (const auto& [typed, expected] : {std::pair{"renamed", "RENAMED"}, std::pair{"refused", "RENAMED"}}) {
    ASSERT_TRUE(a->EditText());
    EXPECT_TRUE(tree.IsEditing());
    auto* editor = tree.GetWidget()->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    editor->setText(QString::fromLatin1(typed));
    QTest::keyClick(editor, Qt::Key_Return);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !tree.IsEditing(); }, 2000));  // the editor commits from the loop
    EXPECT_EQ(a->GetText(), QString::fromLatin1(expected)) << typed;
  }
  // Other changes of a node are no edits.
  a->SetHasChildren(true);
  a->SetText(QStringLiteral("plain"));
  EXPECT_EQ(a->GetText(), QStringLiteral("plain"));
  // A read-only tree refuses the editor even though OnEditing would allow it.
  tree.SetReadOnly(true);
  EXPECT_FALSE(a->EditText());
}

TEST(TreeView, TheBaseCarriesTheLibrarysIdentity) {
  TORVBaseTreeView tree(nullptr);
  EXPECT_EQ(tree.getORVPackage(), pi_ORV_TOOLS);
  void* p = nullptr;
  // QueryInterface for IID_IORVComponent hands back the tree's own IORVComponent pointer.
  EXPECT_EQ(tree.QueryInterface(IID_IORVComponent, &p), S_OK);
  EXPECT_EQ(p, static_cast<IORVComponent*>(&tree));
  tree.Release();
  // The About property is not stored, and the tree has a handle right after construction.
  EXPECT_FALSE(IsStoredProp(&tree, QStringLiteral("About")));
  EXPECT_NE(tree.GetHandle(), nullptr);
}

}  // namespace
