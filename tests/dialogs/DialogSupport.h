// Answering the shell's dialogs in place of a user.
#pragma once

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <functional>
#include <vector>

#include "platform/shell/ShellDialogs.h"

namespace DialogSupport {

// While it lives, every shell dialog that shows is handed to `answer` (from the dialog's
// own event loop when it is modal). The dialogs met are kept; with ORV_DIALOG_SHOTS set
// to a folder, each is also saved there as a picture when it comes up.
class TAnswerer {
 public:
  explicit TAnswerer(std::function<void(QDialog*)> answer) : FAnswer(std::move(answer)) {
    SetShellDialogHook([this](QDialog* d) {
      Dialogs.push_back(d);
      Shoot(d);
      if (FAnswer) FAnswer(d);
    });
  }
  ~TAnswerer() { SetShellDialogHook(nullptr); }
  TAnswerer(const TAnswerer&) = delete;
  TAnswerer& operator=(const TAnswerer&) = delete;

  std::vector<QPointer<QDialog>> Dialogs;

  static void Shoot(QDialog* d, const QString& suffix = QString()) {
    const QByteArray dir = qgetenv("ORV_DIALOG_SHOTS");
    if (dir.isEmpty()) return;
    QTest::qWait(50);
    d->grab().save(QDir(QString::fromLocal8Bit(dir)).filePath(d->objectName() + suffix + QStringLiteral(".png")));
  }

 private:
  std::function<void(QDialog*)> FAnswer;
};

template <class W = QWidget>
W* Child(QWidget* parent, const char* name) {
  return parent->findChild<W*>(QString::fromLatin1(name));
}

inline QString LabelText(QWidget* parent, const char* name) {
  auto* l = Child<QLabel>(parent, name);
  return l ? l->text() : QStringLiteral("<no label %1>").arg(QString::fromLatin1(name));
}

// The dialog button with the given role's standard text, e.g. "OK", "Cancel".
inline QPushButton* Button(QWidget* parent, const QString& text) {
  for (QPushButton* b : parent->findChildren<QPushButton*>())
    if (b->text().remove(QLatin1Char('&')) == text) return b;
  return nullptr;
}

}  // namespace DialogSupport
