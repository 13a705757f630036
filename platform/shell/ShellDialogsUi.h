// What the shell's dialogs share: their owner widget, the test hook's call, and a walk
// over a folder tree that runs in slices on the event loop so that no window freezes.
#pragma once

#include <dirent.h>
#include <sys/types.h>

#include <QByteArray>
#include <QElapsedTimer>
#include <QString>
#include <QTimer>
#include <functional>
#include <set>
#include <utility>
#include <vector>

#include "platform/system/Types.h"

class QDialog;
class QWidget;

namespace ShellDialogsUi {

// The widget a handle names, nullptr for none or a window without a widget.
QWidget* OwnerWidget(HWND hwnd);
// Tells the test hook, if any, that `dialog` is showing.
void Shown(QDialog* dialog);
// Shows `dialog` modally (telling the hook) and returns its result.
int ExecModal(QDialog* dialog);

}  // namespace ShellDialogsUi

// One object met by a tree walk.
struct TWalkEntry {
  QByteArray Folder;  // the folder it is in
  QByteArray Name;
  bool IsFolder = false;
  bool IsLink = false;
  qint64 Size = 0;
  qint64 ModifiedSecs = 0;
};

// Walks the tree under a folder breadth-first, a slice at a time from a zero timer, so the
// event loop keeps running. Symbolic links are reported but never followed, and a folder
// reached twice (a bind mount of its own ancestor) is walked once: no loop can keep it
// going. Folders that cannot be read are counted and skipped.
class TShellTreeWalk {
 public:
  TShellTreeWalk();
  ~TShellTreeWalk();
  TShellTreeWalk(const TShellTreeWalk&) = delete;
  TShellTreeWalk& operator=(const TShellTreeWalk&) = delete;

  std::function<void(const TWalkEntry&)> OnEntry;
  std::function<void()> OnSlice;     // after each slice
  std::function<void()> OnFinished;  // once, when done or cancelled
  // Stays on the file system of the folder it starts in: a mount point below it is reported
  // as a folder and not entered (a size count of "/" must not walk /proc or every disk).
  bool OneFileSystem = false;

  // Starts afresh (a running walk is dropped without OnFinished).
  void Start(const QByteArray& root);
  void Cancel();
  bool Running() const { return FRunning; }
  bool Cancelled() const { return FCancelled; }
  int FoldersRead() const { return FFoldersRead; }
  int UnreadableFolders() const { return FUnreadable; }
  const QByteArray& CurrentFolder() const { return FCurrentPath; }
  // Milliseconds a slice may take.
  static constexpr int SliceMs = 15;

 private:
  void Slice();
  void Finish();
  void CloseCurrent();

  QTimer FTimer;
  std::vector<QByteArray> FPending;
  std::set<std::pair<dev_t, ino_t>> FVisited;
  DIR* FCurrent = nullptr;
  QByteArray FCurrentPath;
  bool FRunning = false;
  bool FCancelled = false;
  int FFoldersRead = 0;
  int FUnreadable = 0;
  dev_t FRootDevice = 0;
};
