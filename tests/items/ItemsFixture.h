// A view that records what the controller tells it, and a small tree on disk.
#pragma once

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QStringList>
#include <sys/stat.h>
#include <sys/time.h>

#include "shell/ORVShController.h"
#include "shell/ORVShItem.h"
#include "tests/support/TestEnv.h"

// Stands in for a controller's view. Every notification is appended to Log by name, items handed
// over during enumeration collect in Items, and StopAfter and ThrowOnChange steer enumeration and
// folder changes.
class TRecordingView : public TComponent, public IORVShellView {
 public:
  explicit TRecordingView(TORVCustomShellController* c = nullptr) : TComponent(nullptr), FController(c) {}
  ~TRecordingView() override { Items.Clear(); }

  // The IUnknown calls of the interface go to TComponent's implementation, so interface lookups
  // end up in GetInterface below.
  HRESULT QueryInterface(REFIID riid, void** ppv) override { return TComponent::QueryInterface(riid, ppv); }
  ULONG AddRef() override { return TComponent::AddRef(); }
  ULONG Release() override { return TComponent::Release(); }

  void BeginUpdate() override { Log << QStringLiteral("BeginUpdate"); }
  void EndUpdate() override { Log << QStringLiteral("EndUpdate"); }
  void BeginEnumeration() override { Log << QStringLiteral("BeginEnumeration"); }
  void EndEnumeration() override { Log << QStringLiteral("EndEnumeration"); }
  // With StopAfter at -1, enumeration never stops early; otherwise it stops once that many items
  // have been added.
  bool TerminateEnumeration() override { return StopAfter >= 0 && Items.GetCount() >= StopAfter; }
  void AddItem(TORVCustomShellItem* aItem) override { Items.Add(aItem); }
  void ActiveFolderChanged() override {
    Log << QStringLiteral("ActiveFolderChanged");
    // The throw comes after the log entry, so a failing view still shows the call it failed in.
    if (ThrowOnChange) throw Exception(QStringLiteral("view failed"));
  }
  TORVCustomShellController* Controller() override { return FController; }
  void DoFileChange(LPCITEMIDLIST) override { Log << QStringLiteral("DoFileChange"); }
  void DoFileCreate(LPCITEMIDLIST) override { Log << QStringLiteral("DoFileCreate"); }
  void DoFileDelete(LPCITEMIDLIST, LPCITEMIDLIST) override { Log << QStringLiteral("DoFileDelete"); }
  void DoFileRename(LPCITEMIDLIST, LPCITEMIDLIST) override { Log << QStringLiteral("DoFileRename"); }
  void DoFolderChange(LPCITEMIDLIST) override { Log << QStringLiteral("DoFolderChange"); }
  void DoFolderCreate(LPCITEMIDLIST) override { Log << QStringLiteral("DoFolderCreate"); }
  void DoFolderDelete(LPCITEMIDLIST) override { Log << QStringLiteral("DoFolderDelete"); }
  void DoFolderRename(LPCITEMIDLIST, LPCITEMIDLIST) override { Log << QStringLiteral("DoFolderRename"); }

  QStringList Names() {
    QStringList n;
    for (int i = 0; i < Items.GetCount(); ++i) n << Items.GetItem(i)->GetDisplayName();
    return n;
  }

  QStringList Log;
  TORVShellItems Items;
  int StopAfter = -1;
  bool ThrowOnChange = false;

 protected:
  void* GetInterface(REFIID riid) override {
    // Answering IID_IORVShellView with this object is what sets it apart from a plain TComponent;
    // other IDs go to the base.
    if (riid == IID_IORVShellView) return static_cast<IORVShellView*>(this);
    return TComponent::GetInterface(riid);
  }

 private:
  TORVCustomShellController* FController;
};

// Sets both the access and the modification time of path to noon UTC on 15 June of the given year.
// tm_mon counts from 0, so 5 is June, and timegm reads the fields as UTC.
inline void SetMTime(const QString& path, int year) {
  struct tm t {};
  t.tm_year = year - 1900;
  t.tm_mon = 5;
  t.tm_mday = 15;
  t.tm_hour = 12;
  const time_t when = timegm(&t);
  const struct timeval tv[2] = {{when, 0}, {when, 0}};
  utimes(QFile::encodeName(path).constData(), tv);
}
