// The properties window of file-system objects: what the shell's "properties" command and
// the object-properties entry point show.
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>

#include <QDateTime>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QFrame>
#include <QLabel>
#include <QLocale>
#include <QMimeDatabase>
#include <QVBoxLayout>

#include "platform/shell/ShellDialogs.h"
#include "platform/shell/ShellDialogsUi.h"
#include "platform/shell/ShellNamespace.h"
#include "platform/shell/ShellUi.h"

namespace {

// Each of the nine letters is shown when its bit, 0400 shifted right by i, is set; the low twelve
// bits follow in octal, padded to four digits. For example, 0100644 gives "rw-r--r-- (0644)", and
// a setuid 04755 shows its extra bit only in the number: "rwxr-xr-x (4755)".
QString PermissionText(mode_t mode) {
  const char* letters = "rwxrwxrwx";
  QString text;
  for (int i = 0; i < 9; ++i) text += (mode & (0400 >> i)) ? QLatin1Char(letters[i]) : QLatin1Char('-');
  return text + QStringLiteral(" (%1)").arg(mode & 07777, 4, 8, QLatin1Char('0'));
}

// The locale's rounded size comes first, then the exact count with the locale's digit grouping.
QString SizeText(qint64 size) {
  return QStringLiteral("%1 (%2 bytes)").arg(QLocale::system().formattedDataSize(size), QLocale::system().toString(size));
}

// This uses a reentrant lookup into a 16 KiB buffer. When the call fails or finds no entry, the
// numeric id is shown instead.
QString UserName(uid_t uid) {
  std::vector<char> buffer(16384);
  passwd pw{};
  passwd* found = nullptr;
  if (getpwuid_r(uid, &pw, buffer.data(), buffer.size(), &found) == 0 && found) return QString::fromLocal8Bit(pw.pw_name);
  return QString::number(uid);
}

// As UserName, but for the group: the number is shown when no group is found.
QString GroupName(gid_t gid) {
  std::vector<char> buffer(16384);
  group gr{};
  group* found = nullptr;
  if (getgrgid_r(gid, &gr, buffer.data(), buffer.size(), &found) == 0 && found) return QString::fromLocal8Bit(gr.gr_name);
  return QString::number(gid);
}

// Only whole seconds are shown; the nanoseconds are dropped.
QString TimeText(const timespec& t) {
  return QLocale::system().toString(QDateTime::fromSecsSinceEpoch(t.tv_sec), QLocale::LongFormat);
}

// The window deletes itself on close. It fills a form with label rows, and counts a folder's size
// in the background through FWalk, queueing folders in FFolders.
class TPropertiesWindow : public QDialog {
 public:
  TPropertiesWindow(QWidget* owner, const QStringList& paths) : QDialog(owner) {
    setObjectName(QStringLiteral("ShellPropertiesDialog"));
    setAttribute(Qt::WA_DeleteOnClose);
    FForm = new QFormLayout;
    FForm->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    const QLocale locale = QLocale::system();
    // One path gets a detailed view; several paths get totals only.
    if (paths.size() == 1) {
      const QString path = paths.first();
      const QFileInfo info(path);
      struct stat st {};
      // lstat is used so that a link is described itself, not its target.
      lstat(TextToPathBytes(path).constData(), &st);
      // A path with no file name part, such as "/", is shown whole.
      const QString name = info.fileName().isEmpty() ? path : info.fileName();
      const bool folder = S_ISDIR(st.st_mode);
      setWindowTitle(QStringLiteral("%1 Properties").arg(name));
      Row(QStringLiteral("Name"), name);
      QString type = folder ? QStringLiteral("Folder") : QMimeDatabase().mimeTypeForFile(info).comment();
      if (S_ISLNK(st.st_mode)) type = QStringLiteral("Link");
      Row(QStringLiteral("Type"), type);
      Row(QStringLiteral("Location"), info.absolutePath());
      if (S_ISLNK(st.st_mode)) Row(QStringLiteral("Target"), info.symLinkTarget().isEmpty() ? QStringLiteral("(missing)") : info.symLinkTarget());
      Line();
      // A folder's size is not known yet: its row and the Contains row are kept so ShowCount can
      // fill them, and the folder is queued for the walk.
      if (folder) {
        FSize = Row(QStringLiteral("Size"), QStringLiteral("Counting..."));
        FContains = Row(QStringLiteral("Contains"), QString());
        FFolders.push_back(TextToPathBytes(path));
      } else {
        Row(QStringLiteral("Size"), SizeText(st.st_size));
      }
      Line();
      Row(QStringLiteral("Modified"), TimeText(st.st_mtim));
      Row(QStringLiteral("Accessed"), TimeText(st.st_atim));
      if (info.birthTime().isValid()) Row(QStringLiteral("Created"), locale.toString(info.birthTime(), QLocale::LongFormat));
      Line();
      Row(QStringLiteral("Owner"), UserName(st.st_uid) + QLatin1Char(':') + GroupName(st.st_gid));
      Row(QStringLiteral("Permissions"), PermissionText(st.st_mode));
    } else {
      setWindowTitle(QStringLiteral("Properties"));
      for (const QString& p : paths) {
        struct stat st {};
        // A path that lstat cannot read counts neither as a file nor as a folder. A link to a
        // folder counts as a file, because lstat does not follow it.
        if (lstat(TextToPathBytes(p).constData(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
          ++FFolderCount;
          FFolders.push_back(TextToPathBytes(p));
        } else {
          ++FFileCount;
          FBytes += st.st_size;
        }
      }
      Row(QStringLiteral("Selected"), QStringLiteral("%1 files, %2 folders").arg(FFileCount).arg(FFolderCount));
      Row(QStringLiteral("Location"), QFileInfo(paths.first()).absolutePath());
      // With files only, the size is final at once. With folders, the files' bytes stay in FBytes,
      // and the walk adds to them.
      FSize = Row(QStringLiteral("Size"), FFolders.empty() ? SizeText(FBytes) : QStringLiteral("Counting..."));
      if (!FFolders.empty()) FContains = Row(QStringLiteral("Contains"), QString());
      // The counters now hold only what the walks find, so Contains describes the folders'
      // contents; FBytes is not reset. For example, files of 100 and 200 bytes plus a folder
      // holding 50 bytes end at a size of 350.
      FFileCount = FFolderCount = 0;
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::close);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(FForm);
    layout->addStretch();
    layout->addWidget(buttons);
    setMinimumWidth(400);

    // A folder's size is counted in the background, one folder after the other, each on its
    // own file system.
    FWalk.OneFileSystem = true;
    FWalk.OnEntry = [this](const TWalkEntry& e) {
      if (e.IsFolder) ++FFolderCount;
      else {
        ++FFileCount;
        FBytes += e.Size;
      }
    };
    FWalk.OnSlice = [this] { ShowCount(false); };
    // Folders are walked one at a time, in the order taken. The final count is shown only when the
    // queue is empty.
    FWalk.OnFinished = [this] {
      if (!FFolders.empty()) FWalk.Start(TakeFolder());
      else ShowCount(true);
    };
    // The walk starts only after all three handlers are set.
    if (!FFolders.empty()) FWalk.Start(TakeFolder());
  }

 private:
  QByteArray TakeFolder() {
    QByteArray f = FFolders.front();
    FFolders.erase(FFolders.begin());
    return f;
  }

  // The key also becomes the label's object name. The label is returned so that the caller can
  // update it later.
  QLabel* Row(const QString& key, const QString& value) {
    auto* label = new QLabel(value);
    label->setObjectName(key);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setWordWrap(true);
    FForm->addRow(key + QLatin1Char(':'), label);
    return label;
  }

  void Line() {
    auto* line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    FForm->addRow(line);
  }

  // FSize is null for a single file, which has no count to show. FContains is null for a selection
  // without folders.
  void ShowCount(bool done) {
    if (!FSize) return;
    FSize->setText(done ? SizeText(FBytes) : SizeText(FBytes) + QStringLiteral(", counting..."));
    QString contains = QStringLiteral("%1 files, %2 folders").arg(FFileCount).arg(FFolderCount);
    if (FWalk.UnreadableFolders() > 0)
      contains += QStringLiteral(" (%1 folders could not be read)").arg(FWalk.UnreadableFolders());
    if (FContains) FContains->setText(contains);
  }

  QFormLayout* FForm;
  QLabel* FSize = nullptr;
  QLabel* FContains = nullptr;
  std::vector<QByteArray> FFolders;
  qint64 FBytes = 0;
  int FFileCount = 0;
  int FFolderCount = 0;
  TShellTreeWalk FWalk;
};

}  // namespace

namespace ShellUi {

// Paths that lstat cannot read are dropped. The call returns false when none remain; otherwise the
// window is shown without blocking, and it owns itself.
bool ShowProperties(QWidget* owner, const QStringList& paths) {
  QStringList existing;
  for (const QString& p : paths) {
    struct stat st {};
    if (lstat(TextToPathBytes(p).constData(), &st) == 0) existing << p;
  }
  if (existing.isEmpty()) return false;
  auto* window = new TPropertiesWindow(owner, existing);
  window->show();
  ShellDialogsUi::Shown(window);
  return true;
}

}  // namespace ShellUi

// The last argument is not used.
BOOL SHObjectProperties(HWND hwnd, DWORD type, LPCWSTR objectName, LPCWSTR) {
  // No printers are known here: a printer's properties are never found.
  if (type != SHOP_FILEPATH || !objectName) return FALSE;
  const QString path = QString::fromUtf16(objectName);
  // Only a whole path names an object here: the process's working folder is nothing the
  // user sees, so an empty or relative name names nothing.
  if (!path.startsWith(QLatin1Char('/'))) return FALSE;
  // TRUE means a window was shown for the path.
  return ShellUi::ShowProperties(ShellDialogsUi::OwnerWidget(hwnd), {path}) ? TRUE : FALSE;
}
