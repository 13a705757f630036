// A recording view, a private set of applications, and a hand for the dialogs that
// commands show.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include "shell/ORVShFolder.h"
#include "shell/ORVShView.h"
#include "tests/support/TestEnv.h"

class TLogView : public TComponent, public IORVShellView {
 public:
  explicit TLogView(TORVCustomShellController* c) : TComponent(nullptr), FController(c) {}
  ~TLogView() override { Items.Clear(); }
  // Interface lookup and reference counting go through TComponent. GetInterface below is what lets
  // a query for IID_IORVShellView find this view.
  HRESULT QueryInterface(REFIID riid, void** ppv) override { return TComponent::QueryInterface(riid, ppv); }
  ULONG AddRef() override { return TComponent::AddRef(); }
  ULONG Release() override { return TComponent::Release(); }
  void BeginUpdate() override { Log << QStringLiteral("BeginUpdate"); }
  void EndUpdate() override { Log << QStringLiteral("EndUpdate"); }
  void BeginEnumeration() override {}
  void EndEnumeration() override {}
  bool TerminateEnumeration() override { return false; }
  void AddItem(TORVCustomShellItem* aItem) override { Items.Add(aItem); }
  void ActiveFolderChanged() override { Log << QStringLiteral("ActiveFolderChanged"); }
  TORVCustomShellController* Controller() override { return FController; }
  void DoFileChange(LPCITEMIDLIST p) override { Note("DoFileChange", p); }
  void DoFileCreate(LPCITEMIDLIST p) override { Note("DoFileCreate", p); }
  // Only the first list is recorded. The second argument is ignored.
  void DoFileDelete(LPCITEMIDLIST p, LPCITEMIDLIST) override { Note("DoFileDelete", p); }
  void DoFileRename(LPCITEMIDLIST p, LPCITEMIDLIST q) override { Note("DoFileRename", p, q); }
  void DoFolderChange(LPCITEMIDLIST p) override { Note("DoFolderChange", p); }
  void DoFolderCreate(LPCITEMIDLIST p) override { Note("DoFolderCreate", p); }
  void DoFolderDelete(LPCITEMIDLIST p) override { Note("DoFolderDelete", p); }
  void DoFolderRename(LPCITEMIDLIST p, LPCITEMIDLIST q) override { Note("DoFolderRename", p, q); }

  // "DoFileCreate /path" entries, the paths of the lists the view was given.
  QStringList Events;
  // The order of the BeginUpdate, ActiveFolderChanged and EndUpdate calls. Tests compare it with
  // lists such as {"BeginUpdate", "ActiveFolderChanged", "EndUpdate"}.
  QStringList Log;
  TORVShellItems Items;

 protected:
  void* GetInterface(REFIID riid) override {
    if (riid == IID_IORVShellView) return static_cast<IORVShellView*>(this);
    return TComponent::GetInterface(riid);
  }

 private:
  // Builds "what path", or "what path -> path" when a second list is given, for example
  // "DoFileRename /a -> /b".
  void Note(const char* what, LPCITEMIDLIST p, LPCITEMIDLIST q = nullptr) {
    QString text = QString::fromLatin1(what) + QLatin1Char(' ') + PidlToPath(p);
    if (q) text += QStringLiteral(" -> ") + PidlToPath(q);
    Events << text;
  }
  TORVCustomShellController* FController;
};

// Answers the next message box with its accepting button ("Yes", "OK", ...), as a user
// would, once it shows; gives up after a few seconds.
inline void AcceptNextMessageBox() {
  // The timer and the try counter live on the heap because the lambda outlives this function. Both
  // are freed inside the lambda when it stops.
  auto* timer = new QTimer;
  auto* tries = new int(0);
  QObject::connect(timer, &QTimer::timeout, [timer, tries] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      for (QAbstractButton* b : box->buttons()) {
        const QMessageBox::ButtonRole role = box->buttonRole(b);
        // Only the first Yes or Accept button is clicked. A box with neither is left open, but the
        // timer still stops.
        if (role == QMessageBox::YesRole || role == QMessageBox::AcceptRole) {
          b->click();
          break;
        }
      }
    } else if (++*tries < 250) {
      return;
    }
    timer->stop();
    // deleteLater rather than delete, because this code runs inside the timer's own timeout
    // signal.
    timer->deleteLater();
    delete tries;
  });
  // Ticks arrive only while an event loop runs, such as the one inside a modal message box.
  timer->start(20);
}
