// A shell list bound to a folder component over a real temporary folder, shown offscreen.
#pragma once

#include <gtest/gtest.h>
#include <utime.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTest>
#include <QTreeView>
#include <memory>

#include "shell/ORVShFolder.h"
#include "tests/support/TestEnv.h"
#include "views/ORVShList.h"

// Counts the refreshes the list really performs.
class TCountingList : public TORVShellList {
 public:
  using TORVShellList::TORVShellList;
  // Counts SLM_REFRESHDATA messages before the base handles them, so tests can tell how many
  // refreshes actually ran.
  int Refreshes = 0;
  void WndProc(TMessage& Message) override {
    if (Message.Msg == SLM_REFRESHDATA) ++Refreshes;
    TORVShellList::WndProc(Message);
  }
};

class ListTest : public ::testing::Test {
 protected:
  // The list is sized, shown and given its handle before any folder is bound, so its rows and
  // columns are laid out as on screen.
  void SetUp() override {
    Dir = TestEnv::NewDir(QStringLiteral("list"));
    Folder = std::make_unique<TORVShellFolder>(nullptr);
    List = std::make_unique<TCountingList>(nullptr);
    List->GetWidget()->resize(700, 400);
    List->GetWidget()->show();
    List->HandleNeeded();
  }
  // The list is destroyed before the folder it was given through SetFolder.
  void TearDown() override {
    List.reset();
    Folder.reset();
  }

  // A file of `size` bytes modified `age` hours ago.
  void File(const QString& name, int size = 1, int age = 0) {
    const QString path = Dir + QLatin1Char('/') + name;
    TestEnv::WriteFile(path, QByteArray(size, 'x'));
    // An age of 0 keeps the time set by writing. Otherwise both times are set back, for example
    // age 2 gives now minus 7200 seconds.
    if (age) {
      const time_t t = time(nullptr) - age * 3600;
      utimbuf b{t, t};
      utime(QFile::encodeName(path).constData(), &b);
    }
  }
  void SubDir(const QString& name) { QDir(Dir).mkpath(name); }

  // An empty path means the fixture's own folder. The folder changes directory before the list is
  // attached to it.
  void Bind(const QString& path = QString()) {
    Folder->ChDir(path.isEmpty() ? Dir : path);
    List->SetFolder(Folder.get());
  }

  // The display names of the rows, top to bottom.
  QStringList Rows() {
    QStringList names;
    for (int32_t i = 0; i < List->GetItemsCount(); ++i) names << List->GetItem(i)->GetCaption();
    return names;
  }
  QStringList SelectedNames() {
    QStringList names;
    for (int32_t row : List->SelectedIndices()) names << List->GetItem(row)->GetCaption();
    return names;
  }
  // Returns -1 when no row has that caption.
  int32_t RowOf(const QString& name) {
    for (int32_t i = 0; i < List->GetItemsCount(); ++i)
      if (List->GetItem(i)->GetCaption() == name) return i;
    return -1;
  }
  // The first QTreeView child, which tests treat as the report-style view.
  QTreeView* ReportView() { return List->GetWidget()->findChild<QTreeView*>(); }

  QString Dir;
  std::unique_ptr<TORVShellFolder> Folder;
  std::unique_ptr<TCountingList> List;
};
