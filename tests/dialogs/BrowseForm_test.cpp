// The library's browse-for-folder window driven as a user would, while it runs modally:
// choosing, creating, renaming and deleting folders, OK and Cancel, and what each option
// shows.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <functional>

#include "dialogs/ORVShBrwDlg.h"
#include "shell/ORVShPIDL.h"
#include "tests/support/TestEnv.h"
#include "views/ORVStartup.h"

namespace {

class BrowseForm : public ::testing::Test {
 protected:
  void SetUp() override {
    Dir = TestEnv::NewDir(QStringLiteral("browse"));
    QDir(Dir).mkpath(QStringLiteral("Фото/2026"));
    QDir(Dir).mkpath(QStringLiteral("docs"));
    Dialog.SetRootFolder(Dir);
  }
  QString P(const QString& rel) const { return Dir + QLatin1Char('/') + rel; }

  // Runs the dialog; `act` is called with its window once the window shows, from inside
  // the modal run, and must end it (or leave it to the test's own close).
  bool Run(std::function<void(TORVShellfrmBrowseDialog*)> act) {
    bool acted = false;
    Dialog.SetOnInitialize([&](TObject*, TORVShellfrmBrowseDialog* form) {
      QTimer::singleShot(0, form->GetWidget(), [&, form] {
        acted = true;
        act(form);
        // A test that forgot to close the window must not hang.
        if (form->IsModal() && form->GetModalResult() == mrNone) form->SetModalResult(mrAbort);
      });
    });
    const bool ok = Dialog.Execute(nullptr);
    EXPECT_TRUE(acted);
    return ok;
  }
  // Selects the node of a folder below the root and waits until the window's folder
  // component has followed the selection.
  static void Choose(TORVShellfrmBrowseDialog* form, const QString& path) {
    TPidlOwner pidl(PathToPidl(path));
    TORVShellTreeNode* node = form->GetShellTree()->FindNode(pidl.Get(), true);
    ASSERT_NE(node, nullptr) << path.toStdString();
    form->GetShellTree()->SetSelected(node);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          TORVCustomShellItem* active = form->GetShellFolder()->GetActiveFolder();
          return active && active->GetPath() == path;
        },
        3000));
  }
  static void Key(TORVShellfrmBrowseDialog* form, Qt::Key key) {
    QWidget* target = QApplication::focusWidget();
    if (!target || target->window() != form->GetWidget()) target = form->GetShellTree()->GetWidget();
    QTest::keyClick(target, key);
  }
  // Answers the next question the shell asks with Yes.
  static void AnswerYes() {
    auto* timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, timer, [timer] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        box->done(QMessageBox::Yes);
        timer->deleteLater();
      }
    });
    timer->start(20);
  }

  TORVStartup Library;
  QString Dir;
  TORVShellBrowseDialog Dialog{nullptr};
};

TEST_F(BrowseForm, ByDefaultItIsATreeWithOkAndCancelOnly) {
  const bool ok = Run([](TORVShellfrmBrowseDialog* form) {
    EXPECT_EQ(form->GetCaption(), QStringLiteral("Browse for Folder"));
    EXPECT_FALSE(form->GetStatusBar()->GetWidget()->isVisible());
    EXPECT_FALSE(form->GetTopPanel()->GetWidget()->isVisible());
    EXPECT_FALSE(form->GetCreateFolderButton()->GetWidget()->isVisible());
    EXPECT_TRUE(form->GetOKButton()->GetWidget()->isVisible());
    EXPECT_EQ(form->GetOKButton()->GetCaption(), QStringLiteral("Ok"));
    EXPECT_EQ(form->GetBorderStyle(), bsSizeable);
    EXPECT_GE(form->GetWidget()->minimumWidth(), 270);
    form->GetOKButton()->PerformClick();
  });
  EXPECT_TRUE(ok);
  EXPECT_EQ(Dialog.GetSelectedPath(), Dir);
  EXPECT_EQ(Dialog.GetDialog(), nullptr);
}

TEST_F(BrowseForm, TheChosenFolderIsTheResultAndCancelGivesNone) {
  EXPECT_TRUE(Run([&](TORVShellfrmBrowseDialog* form) {
    Choose(form, P(QStringLiteral("Фото/2026")));
    form->GetOKButton()->PerformClick();
  }));
  EXPECT_EQ(Dialog.GetSelectedPath(), P(QStringLiteral("Фото/2026")));
  const uint32_t image = Dialog.GetImageIndex();
  // The home folder, which has an icon of its own, is the last one chosen before the Cancel:
  // the index after it is a plain folder's only when Cancel reads it.
  Dialog.SetRootFolder(TestEnv::Home());
  EXPECT_TRUE(Run([](TORVShellfrmBrowseDialog* form) { form->GetOKButton()->PerformClick(); }));
  ASSERT_EQ(Dialog.GetSelectedPath(), TestEnv::Home());
  ASSERT_NE(Dialog.GetImageIndex(), image) << "the icon theme gives the home folder no icon of its own";
  Dialog.SetRootFolder(Dir);
  EXPECT_FALSE(Run([&](TORVShellfrmBrowseDialog* form) {
    Choose(form, P(QStringLiteral("docs")));
    Key(form, Qt::Key_Escape);
  }));
  EXPECT_TRUE(Dialog.GetSelectedPath().isEmpty());
  EXPECT_EQ(Dialog.GetImageIndex(), image);  // a plain folder's icon, read on Cancel too
  EXPECT_FALSE(Dialog.GetImageSmall()->Image().isNull());
  // Enter presses OK.
  EXPECT_TRUE(Run([&](TORVShellfrmBrowseDialog* form) {
    Choose(form, P(QStringLiteral("docs")));
    Key(form, Qt::Key_Return);
  }));
  EXPECT_EQ(Dialog.GetSelectedPath(), P(QStringLiteral("docs")));
}

TEST_F(BrowseForm, OptionsThatCannotGoTogetherAreDropped) {
  const struct {
    TORVShellBrowseDialogOptions Given, Kept;
  } cases[] = {
      {{doSizeable, doReadOnly, doCreateButton, doCreateSpeedButton, doDeleteSpeedButton, doStatusBar},
       {doSizeable, doReadOnly, doStatusBar}},
      {{doSizeGrip, doStatusBar}, {doStatusBar}},
      {{doSizeable, doSizeGrip}, {doSizeable, doSizeGrip}},
  };
  for (const auto& c : cases) {
    Dialog.SetOptions(c.Given);
    EXPECT_EQ(Dialog.GetOptions(), c.Kept);
  }
}

TEST_F(BrowseForm, EachOptionShowsItsPart) {
  Dialog.SetOptions({doInstructionField, doCreateButton, doCreateSpeedButton, doDeleteSpeedButton, doStatusBar,
                     doShowHints});
  Dialog.SetInstructionText(QStringLiteral("Where should the photos go?"));
  Dialog.SetStatusText(QStringLiteral("Pick one"));
  Dialog.SetCaption(QStringLiteral("Photos"));
  Run([&](TORVShellfrmBrowseDialog* form) {
    EXPECT_EQ(form->GetCaption(), QStringLiteral("Photos"));
    EXPECT_EQ(form->GetBorderStyle(), bsDialog);  // not sizeable
    EXPECT_TRUE(form->GetTopPanel()->GetWidget()->isVisible());
    EXPECT_EQ(form->GetInstructionLabel()->GetCaption(), QStringLiteral("Where should the photos go?"));
    EXPECT_TRUE(form->GetCreateFolderButton()->GetWidget()->isVisible());
    EXPECT_TRUE(form->GetCreateFolderSpeedButton()->GetWidget()->isVisible());
    EXPECT_TRUE(form->GetDeleteFolderSpeedButton()->GetWidget()->isVisible());
    EXPECT_EQ(form->GetDeleteFolderSpeedButton()->GetHint(), QStringLiteral("Delete selected Folder."));
    EXPECT_EQ(form->GetCreateFolderButton()->GetHint(), QStringLiteral("Create new Folder."));
    EXPECT_TRUE(form->GetStatusBar()->GetWidget()->isVisible());
    EXPECT_EQ(form->GetStatusBar()->VisibleText(), QStringLiteral("Pick one"));
    // The status text reaches the open window.
    Dialog.SetStatusText(QStringLiteral("Now this"));
    EXPECT_EQ(form->GetStatusBar()->VisibleText(), QStringLiteral("Now this"));
    form->GetCancelButton()->PerformClick();
  });
  // A size grip without the status text shows the selected folder's path in the panel.
  Dialog.SetOptions({doSizeable, doSizeGrip});
  Run([&](TORVShellfrmBrowseDialog* form) {
    EXPECT_TRUE(form->GetStatusBar()->GetWidget()->isVisible());
    EXPECT_TRUE(form->GetStatusBar()->GetSizeGrip());
    Choose(form, P(QStringLiteral("docs")));
    EXPECT_EQ(form->GetStatusBar()->GetPanelText(0), P(QStringLiteral("docs")));
    form->GetCancelButton()->PerformClick();
  });
  // Read-only: no buttons that change folders, and the tree renames nothing.
  Dialog.SetOptions({doSizeable, doReadOnly, doCreateButton, doDeleteSpeedButton});
  Run([&](TORVShellfrmBrowseDialog* form) {
    EXPECT_FALSE(form->GetCreateFolderButton()->GetWidget()->isVisible());
    EXPECT_TRUE(form->GetShellTree()->GetReadOnly());
    form->GetCancelButton()->PerformClick();
  });
}

TEST_F(BrowseForm, ANewFolderIsNamedInPlaceAndEnterDoesNotCloseTheWindowMeanwhile) {
  Dialog.SetOptions({doSizeable, doCreateButton});
  const bool ok = Run([&](TORVShellfrmBrowseDialog* form) {
    Choose(form, P(QStringLiteral("docs")));
    form->GetCreateFolderButton()->PerformClick();
    ASSERT_TRUE(form->GetShellTree()->IsEditing());
    auto* editor = form->GetShellTree()->GetWidget()->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    editor->setText(QStringLiteral("Отпуск"));
    QTest::keyClick(editor, Qt::Key_Return);
    EXPECT_TRUE(form->IsModal());
    EXPECT_EQ(form->GetModalResult(), mrNone);
    EXPECT_TRUE(QTest::qWaitFor([&] { return QFileInfo(P(QStringLiteral("docs/Отпуск"))).isDir(); }, 3000));
    // A second one: the first name is taken, so it gets the next.
    form->GetCreateFolderButton()->PerformClick();
    ASSERT_TRUE(form->GetShellTree()->IsEditing());
    Key(form, Qt::Key_Escape);  // ends the label, keeps the window
    EXPECT_TRUE(form->IsModal());
    EXPECT_FALSE(form->GetShellTree()->IsEditing());
    form->GetCancelButton()->PerformClick();
  });
  EXPECT_FALSE(ok);
  EXPECT_TRUE(QFileInfo(P(QStringLiteral("docs/NewFolder"))).isDir());
}

TEST_F(BrowseForm, DeletingAFolderAsksAndAVanishedOneLosesNothing) {
  Dialog.SetOptions({doSizeable, doDeleteSpeedButton});
  QDir(Dir).mkpath(QStringLiteral("old"));
  TestEnv::WriteFile(P(QStringLiteral("docs/keep.txt")), "keep");
  Run([&](TORVShellfrmBrowseDialog* form) {
    Choose(form, P(QStringLiteral("old")));
    AnswerYes();
    form->GetDeleteFolderSpeedButton()->PerformClick();
    EXPECT_FALSE(QFileInfo::exists(P(QStringLiteral("old"))));
    // The window goes on: another folder can be chosen at once, before the deletion is
    // reported, and the choice stays.
    Choose(form, P(QStringLiteral("docs")));
    QTest::qWait(1500);  // the deletion's report comes meanwhile
    EXPECT_EQ(form->GetShellFolder()->GetActiveFolder()->GetPath(), P(QStringLiteral("docs")));
    form->GetCancelButton()->PerformClick();
  });
  // A folder that went behind the window's back: the delete fails with a message, and
  // nothing else goes.
  QString said;
  Run([&](TORVShellfrmBrowseDialog* form) {
    Choose(form, P(QStringLiteral("Фото/2026")));
    QDir(P(QStringLiteral("Фото/2026"))).removeRecursively();
    auto* timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, &said] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box) return;
      if (box->button(QMessageBox::Yes)) {
        box->done(QMessageBox::Yes);  // the confirmation, if one comes first
        return;
      }
      said = box->text();
      box->done(QMessageBox::Ok);
      timer->deleteLater();
    });
    timer->start(20);
    form->GetDeleteFolderSpeedButton()->PerformClick();
    form->GetCancelButton()->PerformClick();
  });
  EXPECT_TRUE(said.contains(QLatin1String("2026"))) << said.toStdString();
  EXPECT_TRUE(QFileInfo::exists(P(QStringLiteral("docs/keep.txt"))));
  EXPECT_TRUE(QFileInfo::exists(P(QStringLiteral("Фото"))));
}

}  // namespace
