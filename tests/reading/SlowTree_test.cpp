// The shell tree and the shell combo box over folders that answer slowly, on a test file
// system whose answers the test holds and releases: the window goes on while a folder is
// held, its children come to the node (or entry) that asked for them when it answers, and
// children nobody wants any more are never shown.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>

#include "platform/shell/ShellReader.h"
#include "shell/ORVShFolder.h"
#include "shell/ORVShPIDL.h"
#include "tests/reading/Reading.h"
#include "tests/support/HoldFs.h"
#include "tests/support/TestEnv.h"
#include "views/ORVShCombo.h"
#include "views/ORVShTree.h"
#include "views/ORVStartup.h"

namespace {

const QString kReading = QStringLiteral("Reading\u2026");

// A folder component and THoldFs with the reading budget of a program.
class SlowViews : public ::testing::Test {
 protected:
  void SetUp() override {
    Fs = std::make_unique<THoldFs>();
    if (!Fs->Mounted()) GTEST_SKIP() << Fs->Why().toStdString();
    Budget.emplace(50);
    Folder = std::make_unique<TORVShellFolder>(nullptr);
    Folder->SetObserveChanges(false);
  }
  void TearDown() override {
    if (Fs && Fs->Mounted()) Fs->ReleaseAll();
    if (Folder) Folder->WaitForReads(20000);
    Views.clear();
    Folder.reset();
    ShellReader::WaitForReads(20000);
    Budget.reset();
    Fs.reset();
  }
  QString In(const QString& rel) const { return rel.isEmpty() ? Fs->Root() : Fs->Root() + QLatin1Char('/') + rel; }
  // Lets every read that was held end and its children reach the views.
  void Release(const QString& rel) {
    Fs->ReleaseListing(rel);
    ASSERT_TRUE(Folder->WaitForReads(20000));
  }
  template <class T>
  T* Show(std::unique_ptr<T> view, int width, int height) {
    T* v = view.get();
    v->GetWidget()->resize(width, height);
    v->GetWidget()->show();
    v->HandleNeeded();
    Views.push_back(std::shared_ptr<T>(std::move(view)));
    return v;
  }

  TORVStartup Library;
  std::unique_ptr<THoldFs> Fs;
  std::optional<TReadingBudget> Budget;
  std::unique_ptr<TORVShellFolder> Folder;
  std::vector<std::shared_ptr<TComponent>> Views;
};

// ---- the tree

class SlowTree : public SlowViews {
 protected:
  // The tree bound to the component, which is in `rel` of the test file system, with the
  // way down to it read (a folder that took longer than the budget included).
  void Bind(const QString& rel = QString()) {
    Folder->ChDir(In(rel));
    Tree = Show(std::make_unique<TORVShellTree>(nullptr), 300, 500);
    Tree->SetFolder(Folder.get());
    ASSERT_TRUE(QTest::qWaitFor([&] { return SelectedPath() == In(rel); }, 20000));
  }
  // Expands a node of a folder that is not held, and waits until it has been read.
  void Open(TTreeNode* n) {
    const HTREEITEM id = n->GetItemId();
    n->Expand(false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Tree->IsReading(Tree->GetItems()->GetNode(id)); }, 20000));
  }
  // The node of a path when the tree has it; nothing is expanded to find it.
  TORVShellTreeNode* Node(const QString& rel) {
    TPidlOwner pidl(PathToPidl(In(rel)));
    TORVShellTreeNode* n = Tree->FindNode(pidl.Get(), false);
    return n && n->GetAbsoluteID() && PidlsEqual(n->GetAbsoluteID(), pidl.Get()) ? n : nullptr;
  }
  static QStringList Children(TTreeNode* n) {
    QStringList names;
    if (n)
      for (int32_t i = 0; i < n->GetCount(); ++i) names << n->GetItem(i)->GetText();
    return names;
  }
  // The texts of all nodes of the tree.
  QStringList AllTexts() const {
    QStringList texts;
    for (int32_t i = 0; i < Tree->GetItems()->GetCount(); ++i) texts << Tree->GetItems()->GetItem(i)->GetText();
    return texts;
  }
  QString SelectedPath() const {
    TORVCustomShellItem* item = Tree->GetSelectedItem();
    return item ? item->GetPath() : QString();
  }

  TORVShellTree* Tree = nullptr;
};

TEST_F(SlowTree, AHeldFolderOpensOnReadingAndItsChildrenComeWhenItAnswers) {
  Fs->AddFolder(QStringLiteral("slow/b"));
  Fs->AddFolder(QStringLiteral("slow/a"));
  Fs->AddFile(QStringLiteral("slow/f.txt"));
  Bind();
  Open(Node(QString()));
  TORVShellTreeNode* slow = Node(QStringLiteral("slow"));
  ASSERT_NE(slow, nullptr);
  Fs->HoldListing(QStringLiteral("slow"));
  slow->Expand(false);  // returns although the folder does not answer
  ASSERT_TRUE(Fs->WaitUntilHeld(QStringLiteral("slow")));
  EXPECT_TRUE(EventLoopRuns());
  EXPECT_TRUE(slow->GetExpanded());
  EXPECT_TRUE(Tree->IsReading(slow));
  ASSERT_EQ(Children(slow), QStringList{kReading});
  auto* reading = static_cast<TORVShellTreeNode*>(slow->GetItem(0));
  EXPECT_TRUE(reading->GetIsReadingNode());
  EXPECT_EQ(reading->GetShellItem(), nullptr);
  // Choosing it goes nowhere.
  Tree->SetSelected(reading);
  EXPECT_FALSE(Tree->GetChangeTimerEnabled());

  Release(QStringLiteral("slow"));
  EXPECT_FALSE(Tree->IsReading(slow));
  EXPECT_EQ(Children(slow), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
  EXPECT_TRUE(slow->GetExpanded());
  // The selection went to the folder's node without changing the folder.
  EXPECT_EQ(SelectedPath(), In(QStringLiteral("slow")));
  EXPECT_FALSE(Tree->GetChangeTimerEnabled());
  EXPECT_EQ(Folder->GetActiveFolder()->GetPath(), In(QString()));
}

TEST_F(SlowTree, ChildrenNobodyWantsAnyMoreNeverShow) {
  struct TCase {
    const char* What;
    // What happens to the node of "hung" (under the expanded test root) while it is held.
    std::function<void(TORVShellTreeNode* hung)> Meanwhile;
  };
  const TCase cases[] = {
      {"collapsed", [](TORVShellTreeNode* hung) { hung->Collapse(false); }},
      {"deleted with its parent's children", [this](TORVShellTreeNode*) { Node(QString())->Collapse(false); }},
      {"the tree rebound",
       [this](TORVShellTreeNode*) {
         Tree->SetFolder(nullptr);
         Tree->SetFolder(Folder.get());
       }},
      {"the tree unbound", [this](TORVShellTreeNode*) { Tree->SetFolder(nullptr); }},
  };
  Fs->AddFolder(QStringLiteral("hung/late"));
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    Bind();
    Open(Node(QString()));
    TORVShellTreeNode* hung = Node(QStringLiteral("hung"));
    ASSERT_NE(hung, nullptr);
    Fs->HoldListing(QStringLiteral("hung"));
    hung->Expand(false);
    ASSERT_TRUE(Fs->WaitUntilHeld(QStringLiteral("hung")));
    ASSERT_TRUE(Tree->IsReading(hung));
    c.Meanwhile(hung);
    Release(QStringLiteral("hung"));
    EXPECT_FALSE(AllTexts().contains(QStringLiteral("late")));
    EXPECT_FALSE(AllTexts().contains(kReading));
    if (TORVShellTreeNode* again = Node(QStringLiteral("hung"))) {
      EXPECT_EQ(again->GetCount(), 0);
      EXPECT_FALSE(Tree->IsReading(again));
    }
    Views.clear();
  }
}

TEST_F(SlowTree, RefreshingANodeBeingReadShowsItsChildrenOnce) {
  Fs->AddFolder(QStringLiteral("r/one"));
  Fs->AddFolder(QStringLiteral("r/two"));
  Bind();
  Open(Node(QString()));
  TORVShellTreeNode* r = Node(QStringLiteral("r"));
  ASSERT_NE(r, nullptr);
  Fs->HoldListing(QStringLiteral("r"));
  r->Expand(false);
  ASSERT_TRUE(Fs->WaitUntilHeld(QStringLiteral("r")));
  Tree->RefreshBranch(r);
  r = Node(QStringLiteral("r"));
  ASSERT_NE(r, nullptr);
  EXPECT_TRUE(Tree->IsReading(r));
  EXPECT_EQ(Children(r), QStringList{kReading});
  Release(QStringLiteral("r"));
  EXPECT_EQ(Children(Node(QStringLiteral("r"))), (QStringList{QStringLiteral("one"), QStringLiteral("two")}));
}

TEST_F(SlowTree, ABranchRefreshedWhileItsFolderIsHeldOpensAgainAndKeepsTheSelection) {
  Fs->AddFolder(QStringLiteral("r/a/x"));
  Fs->AddFolder(QStringLiteral("r/b"));
  Bind(QStringLiteral("r/a/x"));
  ASSERT_TRUE(Node(QStringLiteral("r/a"))->GetExpanded());
  Fs->HoldListing(QStringLiteral("r"));
  Tree->RefreshBranch(Node(QStringLiteral("r")));
  ASSERT_TRUE(Fs->WaitUntilHeld(QStringLiteral("r")));
  // Meanwhile the folder's node stands in for the selected one below it, unreported.
  EXPECT_EQ(SelectedPath(), In(QStringLiteral("r")));
  Release(QStringLiteral("r"));
  EXPECT_EQ(Children(Node(QStringLiteral("r"))), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
  ASSERT_NE(Node(QStringLiteral("r/a")), nullptr);
  EXPECT_TRUE(Node(QStringLiteral("r/a"))->GetExpanded());
  EXPECT_EQ(SelectedPath(), In(QStringLiteral("r/a/x")));
  EXPECT_FALSE(Tree->GetChangeTimerEnabled());
  EXPECT_EQ(Folder->GetActiveFolder()->GetPath(), In(QStringLiteral("r/a/x")));
}

TEST_F(SlowTree, AChangeOfFolderThroughAHeldFolderGoesOnDownWhenItAnswers) {
  Fs->AddFolder(QStringLiteral("via/deep/end"));
  Fs->AddFolder(QStringLiteral("via/other"));
  Bind();
  Open(Node(QString()));
  QStringList reported;
  Tree->SetOnItemSelected([&](TObject*, TORVCustomShellItem* item) { reported << (item ? item->GetPath() : QString()); });
  Fs->HoldListing(QStringLiteral("via"));
  Folder->ChDir(In(QStringLiteral("via/deep/end")));
  ASSERT_TRUE(Fs->WaitUntilHeld(QStringLiteral("via")));
  EXPECT_TRUE(EventLoopRuns());
  // Meanwhile the nearest node stands for the folder, unreported.
  EXPECT_EQ(SelectedPath(), In(QStringLiteral("via")));
  EXPECT_TRUE(reported.isEmpty());
  Release(QStringLiteral("via"));
  EXPECT_EQ(SelectedPath(), In(QStringLiteral("via/deep/end")));
  EXPECT_EQ(reported, QStringList{In(QStringLiteral("via/deep/end"))});
  EXPECT_EQ(Children(Node(QStringLiteral("via"))), (QStringList{QStringLiteral("deep"), QStringLiteral("other")}));
  // Nothing changes back.
  EXPECT_FALSE(Tree->GetChangeTimerEnabled());
  EXPECT_EQ(Folder->GetActiveFolder()->GetPath(), In(QStringLiteral("via/deep/end")));
}

TEST_F(SlowTree, ChoosingANodeMeanwhileWinsOverTheWayDown) {
  Fs->AddFolder(QStringLiteral("via/deep"));
  Fs->AddFolder(QStringLiteral("elsewhere"));
  Bind();
  Open(Node(QString()));
  Fs->HoldListing(QStringLiteral("via"));
  Folder->ChDir(In(QStringLiteral("via/deep")));
  ASSERT_TRUE(Fs->WaitUntilHeld(QStringLiteral("via")));
  TORVShellTreeNode* elsewhere = Node(QStringLiteral("elsewhere"));
  ASSERT_NE(elsewhere, nullptr);
  Tree->SetSelected(elsewhere);
  Release(QStringLiteral("via"));
  EXPECT_EQ(SelectedPath(), In(QStringLiteral("elsewhere")));
}

TEST_F(SlowTree, AFolderThatAnswersLateKeepsOrLosesItsButtonThen) {
  Fs->AddFolder(QStringLiteral("p/full/inside"));
  Fs->AddFolder(QStringLiteral("p/empty"));
  Bind(QStringLiteral("p"));
  Fs->HoldListing(QStringLiteral("p/full"));
  Fs->HoldListing(QStringLiteral("p/empty"));
  TORVShellTreeNode* p = Node(QStringLiteral("p"));
  ASSERT_NE(p, nullptr);
  Open(p);
  TORVShellTreeNode* full = Node(QStringLiteral("p/full"));
  TORVShellTreeNode* empty = Node(QStringLiteral("p/empty"));
  ASSERT_TRUE(full && empty);
  // Not answered yet: either may have children.
  EXPECT_TRUE(full->GetHasChildren());
  EXPECT_TRUE(empty->GetHasChildren());
  ASSERT_TRUE(Fs->WaitUntilHeld(QStringLiteral("p/empty")));
  EXPECT_TRUE(EventLoopRuns());
  Fs->ReleaseListing(QStringLiteral("p/full"));
  Release(QStringLiteral("p/empty"));
  EXPECT_TRUE(Node(QStringLiteral("p/full"))->GetHasChildren());
  EXPECT_FALSE(Node(QStringLiteral("p/empty"))->GetHasChildren());
}

// ---- the combo box

// The desktop shows the entries of the user's desktop folder: put on the test file system,
// it is a desktop that answers slowly.
class SlowCombo : public SlowViews {
 protected:
  void SetUp() override {
    SlowViews::SetUp();
    if (IsSkipped()) return;
    UserDirs = QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME")) + QStringLiteral("/user-dirs.dirs");
    QFile old(UserDirs);
    if (old.open(QIODevice::ReadOnly)) Saved = old.readAll();
    Fs->AddFolder(QStringLiteral("desk/Projects"));
    Fs->AddFolder(QStringLiteral("desk/Zeta"));
    Fs->AddFolder(QStringLiteral("work/inner"));
    TestEnv::WriteFile(UserDirs, "XDG_DESKTOP_DIR=\"" + QFile::encodeName(In(QStringLiteral("desk"))) + "\"\n");
  }
  void TearDown() override {
    if (!UserDirs.isEmpty()) {
      if (Saved.isNull())
        QFile::remove(UserDirs);
      else
        TestEnv::WriteFile(UserDirs, Saved);
    }
    SlowViews::TearDown();
  }
  TORVShellComboBox* NewCombo() {
    TORVShellComboBox* combo = Show(std::make_unique<TORVShellComboBox>(nullptr), 360, 30);
    combo->SetFolder(Folder.get());
    return combo;
  }
  // A combo box made while every folder is waited for, however long it takes: what a
  // desktop that answers at once gives.
  TORVShellComboBox* ComboReadAtOnce() {
    TORVShellComboBox* combo = [&] {
      TReadingBudget waitForAll(60000);
      return NewCombo();
    }();
    EXPECT_FALSE(combo->GetReadPending());
    return combo;
  }
  static QStringList Entries(TORVShellComboBox* combo) {
    QStringList out;
    for (int32_t i = 0; i < combo->GetItemsEx()->GetCount(); ++i) {
      const TComboExItem* e = combo->GetItemsEx()->GetItems(i);
      out << QStringLiteral("%1:%2").arg(e->GetIndent()).arg(e->GetCaption());
    }
    return out;
  }

  QString UserDirs;
  QByteArray Saved;
};

TEST_F(SlowCombo, ADesktopThatAnswersLateFillsInAroundTheWayToTheFolder) {
  Folder->ChDir(In(QStringLiteral("work/inner")));
  Fs->HoldListing(QStringLiteral("desk"));
  TORVShellComboBox* combo = NewCombo();  // returns although the desktop does not answer
  ASSERT_TRUE(Fs->WaitUntilHeld(QStringLiteral("desk")));
  EXPECT_TRUE(EventLoopRuns());
  EXPECT_TRUE(combo->GetReadPending());
  const QStringList meanwhile = Entries(combo);
  ASSERT_FALSE(meanwhile.isEmpty());
  EXPECT_EQ(meanwhile.first(), QStringLiteral("0:Desktop"));
  EXPECT_FALSE(meanwhile.contains(QStringLiteral("1:Projects")));
  EXPECT_EQ(combo->GetText(), QStringLiteral("inner"));

  Release(QStringLiteral("desk"));
  EXPECT_FALSE(combo->GetReadPending());
  // The same entries as a desktop that answers at once gives, in the same order, and the
  // folder still chosen.
  TORVShellComboBox* atOnce = ComboReadAtOnce();
  EXPECT_EQ(Entries(combo), Entries(atOnce));
  EXPECT_TRUE(Entries(combo).contains(QStringLiteral("1:Projects")));
  EXPECT_EQ(combo->GetItemIndex(), atOnce->GetItemIndex());
  EXPECT_EQ(combo->GetText(), QStringLiteral("inner"));
}

TEST_F(SlowCombo, EntriesMadeAgainMeanwhileGetTheLateFoldersOnce) {
  Folder->ChDir(In(QStringLiteral("work")));
  Fs->HoldListing(QStringLiteral("desk"));
  TORVShellComboBox* combo = NewCombo();
  ASSERT_TRUE(Fs->WaitUntilHeld(QStringLiteral("desk")));
  Folder->ChDir(In(QStringLiteral("work/inner")));  // the entries are made again
  TORVShellComboBox* unbound = NewCombo();
  unbound->SetFolder(nullptr);
  Release(QStringLiteral("desk"));
  EXPECT_EQ(Entries(combo), Entries(ComboReadAtOnce()));
  EXPECT_EQ(Entries(combo).count(QStringLiteral("1:Projects")), 1);
  EXPECT_EQ(combo->GetText(), QStringLiteral("inner"));
  EXPECT_TRUE(Entries(unbound).isEmpty());
}

}  // namespace
