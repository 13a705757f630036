// Finding files by name under a folder: the find window and the tree walk it runs on.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDateTime>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <memory>

#include "platform/shell/ShellDialogs.h"
#include "platform/shell/ShellDialogsUi.h"
#include "platform/shell/ShellExecute.h"
#include "platform/shell/ShellNamespace.h"

// ---------------------------------------------------------------------------------------
// The walk

TShellTreeWalk::TShellTreeWalk() {
  // An interval of zero makes the timer fire whenever the event loop is idle, so the walk advances
  // one slice per pass while the window keeps painting and taking clicks.
  FTimer.setInterval(0);
  QObject::connect(&FTimer, &QTimer::timeout, [this] { Slice(); });
}

// Closes a folder left open by an unfinished walk; OnFinished is not called from here.
TShellTreeWalk::~TShellTreeWalk() { CloseCurrent(); }

// Does nothing when no folder is open; leaving FCurrent null is what tells Slice to take the next
// pending folder.
void TShellTreeWalk::CloseCurrent() {
  if (FCurrent) closedir(FCurrent);
  FCurrent = nullptr;
}

// Everything is reset, so a walk started while another runs drops the old one without calling
// OnFinished for it. The root is the only pending folder, so the first folder Slice opens is the
// root.
void TShellTreeWalk::Start(const QByteArray& root) {
  CloseCurrent();
  FPending.clear();
  FVisited.clear();
  FFoldersRead = 0;
  FUnreadable = 0;
  FCancelled = false;
  FRunning = true;
  FCurrentPath.clear();
  FPending.push_back(root);
  FTimer.start();
}

// Does nothing when idle, so OnFinished is never reported twice for one walk; FCancelled is set
// before Finish so the handler can already tell a stopped walk from a finished one.
void TShellTreeWalk::Cancel() {
  if (!FRunning) return;
  FCancelled = true;
  Finish();
}

// The timer stops and the state is cleared before OnFinished runs, so the handler sees FRunning
// false.
void TShellTreeWalk::Finish() {
  FTimer.stop();
  CloseCurrent();
  FPending.clear();
  FRunning = false;
  if (OnFinished) OnFinished();
}

// One timer tick: reads entries until SliceMs milliseconds have passed, opening the next pending
// folder whenever none is open. A folder half read stays in FCurrent and is continued on the next
// tick.
void TShellTreeWalk::Slice() {
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < SliceMs) {
    if (!FCurrent) {
      // Nothing open and nothing queued: the walk is complete. OnSlice still runs first so the
      // last entries are reported before OnFinished.
      if (FPending.empty()) {
        if (OnSlice) OnSlice();
        Finish();
        return;
      }
      // Breadth first: the folders nearest the root come first.
      FCurrentPath = std::move(FPending.front());
      // Taking from the front while new subfolders go to the back is what keeps that order.
      FPending.erase(FPending.begin());
      // O_DIRECTORY makes the open fail for anything that is not a folder.
      const int fd = open(FCurrentPath.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      struct stat st {};
      // A folder that cannot be opened or examined is only counted for the final status, and the
      // walk goes on.
      if (fd < 0 || fstat(fd, &st) != 0) {
        if (fd >= 0) close(fd);
        ++FUnreadable;
        continue;
      }
      // Set from the first folder that opens, which is the root. The (device, inode) pair then
      // identifies each folder, so one reached twice, for example through a bind mount, is read
      // only once.
      if (FVisited.empty()) FRootDevice = st.st_dev;  // the folder the walk starts in
      // A folder that another file system was mounted on after it was met is not entered either.
      if (!FVisited.insert({st.st_dev, st.st_ino}).second || (OneFileSystem && st.st_dev != FRootDevice)) {
        close(fd);
        continue;
      }
      // On success the DIR stream owns fd and closedir releases it; on failure fd must still be
      // closed here.
      FCurrent = fdopendir(fd);
      if (!FCurrent) {
        close(fd);
        ++FUnreadable;
        continue;
      }
      ++FFoldersRead;
    }
    errno = 0;
    // A null entry ends this folder: it is closed and the loop takes the next pending one.
    const dirent* e = readdir(FCurrent);
    if (!e) {
      CloseCurrent();
      continue;
    }
    const char* name = e->d_name;
    if ((name[0] == '.' && name[1] == 0) || (name[0] == '.' && name[1] == '.' && name[2] == 0)) continue;
    struct stat st {};
    // Looked up without following links, so a link to a folder reports as a link and is never
    // queued. An entry gone since readdir is skipped.
    if (fstatat(dirfd(FCurrent), name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    TWalkEntry entry;
    entry.Folder = FCurrentPath;
    entry.Name = QByteArray(name);
    entry.IsFolder = S_ISDIR(st.st_mode);
    entry.IsLink = S_ISLNK(st.st_mode);
    entry.Size = S_ISREG(st.st_mode) ? st.st_size : 0;
    entry.ModifiedSecs = st.st_mtim.tv_sec;
    // With OneFileSystem, subfolders on another device are reported but not entered. Joining
    // checks for a trailing slash so the root "/" gives "/name".
    if (entry.IsFolder && (!OneFileSystem || st.st_dev == FRootDevice))
      FPending.push_back(FCurrentPath.endsWith('/') ? FCurrentPath + entry.Name : FCurrentPath + '/' + entry.Name);
    if (OnEntry) OnEntry(entry);
    // OnEntry may call Cancel, which closes FCurrent; returning at once keeps readdir off the
    // closed stream.
    if (!FRunning) return;  // cancelled from OnEntry
  }
  // Reached only when the time budget ran out with work left; the timer calls Slice again.
  if (OnSlice) OnSlice();
}

// ---------------------------------------------------------------------------------------
// The find window

namespace {

// A name to look for: with "*" or "?" a pattern for the whole name, else a part of it;
// case is ignored either way.
QRegularExpression NameMatcher(const QString& typed) {
  // With a wildcard the pattern is anchored at both ends, so "*.txt" matches "a.TXT" but not
  // "a.txt.bak".
  const QString t = typed.trimmed();
  if (t.contains(QLatin1Char('*')) || t.contains(QLatin1Char('?')))
    return QRegularExpression(QRegularExpression::wildcardToRegularExpression(t, QRegularExpression::UnanchoredWildcardConversion)
                                  .prepend(QLatin1Char('^'))
                                  .append(QLatin1Char('$')),
                              QRegularExpression::CaseInsensitiveOption);
  // Without a wildcard the text is escaped, so "." is a literal dot, and the unanchored match lets
  // "rep" find "Report.doc".
  return QRegularExpression(QRegularExpression::escape(t), QRegularExpression::CaseInsensitiveOption);
}

class TFindWindow : public QDialog {
 public:
  TFindWindow(const QString& root, const QString& name) {
    setObjectName(QStringLiteral("ShellFindDialog"));
    // The window deletes itself when closed, so no caller keeps a pointer to it.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Find: Files"));
    FName = new QLineEdit(name);
    FName->setObjectName(QStringLiteral("Named"));
    FName->setPlaceholderText(QStringLiteral("part of the name, or a pattern such as *.txt"));
    FRoot = new QLineEdit(root);
    FRoot->setObjectName(QStringLiteral("LookIn"));
    auto* browse = new QPushButton(QStringLiteral("B&rowse..."));
    browse->setObjectName(QStringLiteral("Browse"));
    FFind = new QPushButton(QStringLiteral("F&ind Now"));
    FFind->setObjectName(QStringLiteral("FindNow"));
    FFind->setDefault(true);
    FStop = new QPushButton(QStringLiteral("St&op"));
    FStop->setObjectName(QStringLiteral("Stop"));
    // Stop is enabled only while a walk runs; StartSearch turns it on and Finished turns it off.
    FStop->setEnabled(false);
    auto* clear = new QPushButton(QStringLiteral("Ne&w Search"));
    clear->setObjectName(QStringLiteral("NewSearch"));
    FResults = new QTreeWidget;
    FResults->setObjectName(QStringLiteral("Results"));
    FResults->setHeaderLabels({QStringLiteral("Name"), QStringLiteral("In Folder"), QStringLiteral("Size"),
                               QStringLiteral("Modified")});
    FResults->setRootIsDecorated(false);
    FResults->setUniformRowHeights(true);
    FResults->header()->setSectionResizeMode(0, QHeaderView::Interactive);
    FResults->setColumnWidth(0, 170);
    FResults->setColumnWidth(1, 250);
    FResults->setColumnWidth(2, 80);
    FResults->setTextElideMode(Qt::ElideMiddle);
    FStatus = new QLabel(QStringLiteral("Type a name and choose Find Now."));
    FStatus->setObjectName(QStringLiteral("Status"));

    auto* form = new QGridLayout;
    auto* nameLabel = new QLabel(QStringLiteral("&Named:"));
    nameLabel->setBuddy(FName);
    auto* rootLabel = new QLabel(QStringLiteral("&Look in:"));
    rootLabel->setBuddy(FRoot);
    form->addWidget(nameLabel, 0, 0);
    form->addWidget(FName, 0, 1, 1, 2);
    form->addWidget(rootLabel, 1, 0);
    form->addWidget(FRoot, 1, 1);
    form->addWidget(browse, 1, 2);
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(FFind);
    buttons->addWidget(FStop);
    buttons->addWidget(clear);
    buttons->addStretch();
    auto* top = new QHBoxLayout;
    top->addLayout(form, 1);
    top->addLayout(buttons);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(FResults, 1);
    layout->addWidget(FStatus);
    resize(720, 420);

    connect(FFind, &QPushButton::clicked, this, [this] { StartSearch(); });
    connect(FName, &QLineEdit::returnPressed, this, [this] { StartSearch(); });
    connect(FStop, &QPushButton::clicked, this, [this] { FWalk.Cancel(); });
    // Cancel comes first: through Finished it flushes queued rows into the list, and the clear
    // that follows removes those as well.
    connect(clear, &QPushButton::clicked, this, [this] {
      FWalk.Cancel();
      FResults->clear();
      FName->clear();
      FStatus->setText(QStringLiteral("Type a name and choose Find Now."));
    });
    // The title string lives until the picker returns. The chosen ID is freed in any case, and
    // Look in changes only when it converts to a path.
    connect(browse, &QPushButton::clicked, this, [this] {
      const std::u16string title = QStringLiteral("Look in the folder:").toStdU16String();
      BROWSEINFOW bi{};
      bi.hwndOwner = FHandle;
      bi.lpszTitle = title.c_str();
      bi.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;
      if (PItemIDList chosen = SHBrowseForFolderW(&bi)) {
        QByteArray path;
        if (ShellPidlToPathBytes(chosen, path)) FRoot->setText(PathBytesToText(path));
        ILFree(chosen);
      }
    });
    // Opens the full path that Consider stored under Qt::UserRole in the row's first column.
    connect(FResults, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem* item) {
      const std::u16string path = item->data(0, Qt::UserRole).toString().toStdU16String();
      ShellExecuteW(FHandle, nullptr, reinterpret_cast<LPCWSTR>(path.c_str()), nullptr, nullptr, SW_SHOWNORMAL);
    });

    FWalk.OnEntry = [this](const TWalkEntry& e) { Consider(e); };
    FWalk.OnSlice = [this] { Flush(); };
    FWalk.OnFinished = [this] { Finished(); };
    // A native handle for this window, owner of the folder picker and of ShellExecuteW; its
    // handler answers every message with zero.
    FHandle = AllocateWidgetHWnd(this, [](TMessage& m) { m.Result = 0; });
  }
  ~TFindWindow() override {
    DeallocateHWnd(FHandle);
    // Rows still in FBatch belong to the window; rows already added belong to the tree widget.
    qDeleteAll(FBatch);
  }

  // The old walk is cancelled and the list cleared before any check, so a failed check leaves an
  // empty list and the reason in the status line.
  void StartSearch() {
    FWalk.Cancel();
    FResults->clear();
    FFound = 0;
    const QString typed = FName->text().trimmed();
    if (typed.isEmpty()) {
      FStatus->setText(QStringLiteral("Type the name of the files to find."));
      return;
    }
    QString root = FRoot->text().trimmed();
    // A leading "~" stands for the home folder: "~/src" becomes the home path followed by "/src".
    if (root.startsWith(QLatin1Char('~'))) root = QDir::homePath() + root.mid(1);
    struct stat st {};
    const QByteArray bytes = TextToPathBytes(root);
    // The folder must be absolute, exist and be a folder; stat follows links, so a link to a
    // folder is accepted.
    if (root.isEmpty() || !root.startsWith(QLatin1Char('/')) || stat(bytes.constData(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      FStatus->setText(QStringLiteral("\"%1\" is not a folder that can be searched.").arg(root));
      return;
    }
    // Listing a folder needs read permission and entering it needs search permission.
    if (access(bytes.constData(), R_OK | X_OK) != 0) {
      FStatus->setText(QStringLiteral("\"%1\" cannot be read: permission denied.").arg(root));
      return;
    }
    FMatcher = NameMatcher(typed);
    FFind->setEnabled(false);
    FStop->setEnabled(true);
    FStatus->setText(QStringLiteral("Searching %1...").arg(root));
    FWalk.Start(bytes);
  }

 private:
  // Matches become rows but only wait in FBatch until the next Flush; other entries are dropped.
  void Consider(const TWalkEntry& e) {
    const QString name = PathBytesToText(e.Name);
    if (!FMatcher.match(name).hasMatch()) return;
    const QString folder = PathBytesToText(e.Folder);
    auto* item = new QTreeWidgetItem;
    item->setText(0, name);
    item->setText(1, folder);
    item->setText(2, e.IsFolder ? QString() : QLocale::system().formattedDataSize(e.Size));
    item->setText(3, QLocale::system().toString(QDateTime::fromSecsSinceEpoch(e.ModifiedSecs), QLocale::ShortFormat));
    // Joining checks for a trailing slash so a match directly under "/" becomes "/name".
    item->setData(0, Qt::UserRole, folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name);
    FBatch.push_back(item);
    ++FFound;
  }

  // Results reach the list a slice at a time, as they come.
  void Flush() {
    if (!FBatch.empty()) {
      QList<QTreeWidgetItem*> items(FBatch.begin(), FBatch.end());
      FBatch.clear();
      FResults->addTopLevelItems(items);
    }
    // From Finished the walk has already stopped, so this line is skipped and the final text is
    // not overwritten.
    if (FWalk.Running())
      FStatus->setText(QStringLiteral("Searching %1... %2 found").arg(PathBytesToText(FWalk.CurrentFolder())).arg(FFound));
  }

  void Finished() {
    Flush();
    FFind->setEnabled(true);
    FStop->setEnabled(false);
    QString text = FWalk.Cancelled() ? QStringLiteral("Search stopped. %1 file(s) found.").arg(FFound)
                                     : QStringLiteral("%1 file(s) found.").arg(FFound);
    if (FWalk.UnreadableFolders() > 0)
      text += QStringLiteral(" %1 folder(s) could not be read.").arg(FWalk.UnreadableFolders());
    FStatus->setText(text);
  }

  QLineEdit* FName;
  QLineEdit* FRoot;
  QPushButton* FFind;
  QPushButton* FStop;
  QTreeWidget* FResults;
  QLabel* FStatus;
  QRegularExpression FMatcher;
  std::vector<QTreeWidgetItem*> FBatch;
  int FFound = 0;
  TShellTreeWalk FWalk;
  HWND FHandle = nullptr;
};

}  // namespace

// Starts at the folder root names, or at home when it is null, empty or has no path. Only the last
// component of savedSearch's path is used, as the name to find, and then the search starts at
// once.
BOOL SHFindFiles(LPCITEMIDLIST root, LPCITEMIDLIST savedSearch) {
  QString folder = QDir::homePath();
  QByteArray bytes;
  if (root && ILReadCb(root) != 0 && ShellPidlToPathBytes(root, bytes)) folder = PathBytesToText(bytes);
  QString name;
  if (savedSearch && ILReadCb(savedSearch) != 0 && ShellPidlToPathBytes(savedSearch, bytes))
    name = QFileInfo(PathBytesToText(bytes)).fileName();
  auto* window = new TFindWindow(folder, name);
  window->show();
  ShellDialogsUi::Shown(window);
  if (!name.isEmpty()) window->StartSearch();
  return TRUE;
}

HRESULT ShellDispatchFindFiles() { return SHFindFiles(nullptr, nullptr) ? S_OK : E_FAIL; }
