// The tree shows the active folder however long the folders on the way take to answer.
#include <gtest/gtest.h>

#include <QDir>
#include <QTest>
#include <memory>

#include "platform/shell/ShellReader.h"
#include "shell/ORVShFolder.h"
#include "tests/reading/Reading.h"
#include "tests/support/TestEnv.h"
#include "views/ORVShTree.h"

namespace {

// Every folder handed over later, as if each missed the window's budget.
class NoBudget : public ::testing::Test {
 protected:
  TReadingBudget Budget{0};
};

TEST_F(NoBudget, ATreeBoundToAFolderComponentSelectsItsActiveFolder) {
  const QString dir = TestEnv::NewDir(QStringLiteral("follow"));
  QDir(dir).mkpath(QStringLiteral("a/b"));
  // A folder of the file system, and a drive's root (the demonstration program's first folder).
  for (const QString& target : {dir + QStringLiteral("/a/b"), QStringLiteral("/")}) {
    for (bool treeFirst : {false, true}) {
    TORVShellFolder folder(nullptr);
    folder.SetObserveChanges(false);
    TORVShellTree tree(nullptr);
    tree.GetWidget()->resize(300, 500);
    tree.GetWidget()->show();
    tree.HandleNeeded();
    if (treeFirst) tree.SetFolder(&folder);
    folder.ChDir(target);
    if (!treeFirst) tree.SetFolder(&folder);
    ASSERT_TRUE(folder.WaitForReads(20000));
    QTest::qWait(50);
    TTreeNode* selected = tree.GetSelected();
    ASSERT_NE(selected, nullptr) << treeFirst << " " << target.toStdString();
    TORVCustomShellItem* item = static_cast<TORVShellTreeNode*>(selected)->GetShellItem();
    ASSERT_NE(item, nullptr) << treeFirst << " " << target.toStdString();
    EXPECT_EQ(item->GetPath(), target) << treeFirst << " " << target.toStdString();
      tree.SetFolder(nullptr);
    }
  }
}

}  // namespace
