// A shell combo box bound to a folder component over real temporary trees and the real
// mount table, shown offscreen.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTest>
#include <memory>

#include "platform/controls/Forms.h"
#include "shell/ORVShFolder.h"
#include "tests/support/TestEnv.h"
#include "views/ORVShCombo.h"
#include "views/ORVStartup.h"

inline QByteArray Bytes(const QString& Path) { return QFile::encodeName(Path); }

class ComboTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Dir = TestEnv::NewDir(QStringLiteral("combo"));
    Folder = std::make_unique<TORVShellFolder>(nullptr);
    Combo = std::make_unique<TORVShellComboBox>(nullptr);
    Combo->GetWidget()->resize(360, 30);
    Combo->GetWidget()->show();
    Combo->HandleNeeded();
    Combo->SetOnItemSelected([this](TObject*, TORVCustomShellItem* item) {
      Selected.push_back(item ? item->GetPath() : QStringLiteral("<none>"));
    });
    Application()->SetOnException([this](TObject*, const std::exception& e) {
      const auto* ex = dynamic_cast<const Exception*>(&e);
      Errors << (ex ? ex->Message() : QString::fromUtf8(e.what()));
    });
  }
  void TearDown() override {
    Application()->SetOnException(nullptr);
    Combo.reset();
    Folder.reset();
  }

  QString Mk(const QString& Relative) {
    const QString path = Dir + QLatin1Char('/') + Relative;
    EXPECT_TRUE(QDir().mkpath(path)) << path.toStdString();
    return path;
  }
  void Bind(const QString& Path) {
    Folder->ChDir(Path);
    Combo->SetFolder(Folder.get());
  }

  // "indent:caption" of every entry, top to bottom.
  QStringList Entries() const {
    QStringList out;
    for (int32_t i = 0; i < Combo->GetItemsEx()->GetCount(); ++i) {
      const TComboExItem* e = Combo->GetItemsEx()->GetItems(i);
      out << QStringLiteral("%1:%2").arg(e->GetIndent()).arg(e->GetCaption());
    }
    return out;
  }
  int32_t Indent(int32_t i) const { return Combo->GetItemsEx()->GetItems(i)->GetIndent(); }
  QString PathAt(int32_t i) const {
    TORVCustomShellItem* item = Combo->ShellItemAt(i);
    return item ? item->GetPath() : QString();
  }
  int32_t IndexOfPath(const QString& Path) const {
    for (int32_t i = 0; i < Combo->GetItemsEx()->GetCount(); ++i)
      if (PathAt(i) == Path) return i;
    return -1;
  }
  QString ActivePath() const { return Folder->GetActiveFolder()->GetPath(); }
  QComboBox* Host() const { return static_cast<QComboBox*>(Combo->GetWidget()); }

  // Types into the text field as a user does, replacing what it shows, then presses Enter.
  void TypeAndEnter(const QString& Text) {
    QLineEdit* edit = Host()->lineEdit();
    ASSERT_NE(edit, nullptr);
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    // keyClicks sends one event per character; a stray surrogate has no key of its own.
    edit->insert(Text);
    QTest::keyClick(edit, Qt::Key_Return);
  }

  TORVStartup Library;
  QString Dir;
  std::unique_ptr<TORVShellFolder> Folder;
  std::unique_ptr<TORVShellComboBox> Combo;
  QStringList Selected;
  QStringList Errors;
};
