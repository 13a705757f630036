// A shell tree bound to a folder component over a real temporary folder tree, shown
// offscreen, with the library started for each test.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTest>
#include <memory>

#include "shell/ORVShFolder.h"
#include "shell/ORVShPIDL.h"
#include "tests/support/TestEnv.h"
#include "views/ORVShTree.h"
#include "views/ORVStartup.h"

// Counts the branch refreshes the tree really performs.
class TCountingTree : public TORVShellTree {
 public:
  using TORVShellTree::TORVShellTree;
  int Refreshes = 0;
  void RefreshBranches(const std::vector<TTreeNode*>& aNodes) override {
    ++Refreshes;
    TORVShellTree::RefreshBranches(aNodes);
  }
  using TORVShellTree::BeginDrag;
  using TORVShellTree::Click;
  using TORVShellTree::MouseUp;
};

class TreeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Dir = TestEnv::NewDir(QStringLiteral("tree"));
    Folder = std::make_unique<TORVShellFolder>(nullptr);
    Tree = std::make_unique<TCountingTree>(nullptr);
    Tree->GetWidget()->resize(500, 700);
    Tree->GetWidget()->show();
  }
  void TearDown() override {
    Tree.reset();
    Folder.reset();
  }

  QString Path(const QString& rel) const { return rel.isEmpty() ? Dir : Dir + QLatin1Char('/') + rel; }
  void SubDir(const QString& rel) { ASSERT_TRUE(QDir().mkpath(Path(rel))) << rel.toStdString(); }
  void File(const QString& rel) { TestEnv::WriteFile(Path(rel), "x"); }

  // The folder component in `rel`, then the tree bound to it with its window made.
  void Bind(const QString& rel = QString()) {
    Folder->ChDir(Path(rel));
    Tree->HandleNeeded();
    Tree->SetFolder(Folder.get());
  }

  // The node of a path, when the tree has it (nothing is expanded to find it).
  TORVShellTreeNode* Node(const QString& rel) {
    TPidlOwner pidl(PathToPidl(Path(rel)));
    TORVShellTreeNode* n = Tree->FindNode(pidl.Get(), false);
    return n && n->GetAbsoluteID() && PidlsEqual(n->GetAbsoluteID(), pidl.Get()) ? n : nullptr;
  }
  // The node of a path, expanding the tree down to it.
  TORVShellTreeNode* Reach(const QString& rel) {
    TPidlOwner pidl(PathToPidl(Path(rel)));
    TORVShellTreeNode* n = Tree->FindNode(pidl.Get(), true);
    return n && n->GetAbsoluteID() && PidlsEqual(n->GetAbsoluteID(), pidl.Get()) ? n : nullptr;
  }
  static QStringList Children(TTreeNode* n) {
    QStringList names;
    if (n)
      for (int32_t i = 0; i < n->GetCount(); ++i) names << n->GetItem(i)->GetText();
    return names;
  }
  QString ActivePath() const {
    return Folder->GetActiveFolder() ? Folder->GetActiveFolder()->GetPath() : QString();
  }
  QString SelectedPath() const {
    TORVCustomShellItem* item = Tree->GetSelectedItem();
    return item ? item->GetPath() : QString();
  }

  TORVStartup Library;  // first in, last out: the components live inside it
  QString Dir;
  std::unique_ptr<TORVShellFolder> Folder;
  std::unique_ptr<TCountingTree> Tree;
};
