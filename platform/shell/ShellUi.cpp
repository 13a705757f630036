// The shell's own small windows.
#include "platform/shell/ShellUi.h"

#include <sys/stat.h>

#include <QDateTime>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QMessageBox>
#include <QMimeDatabase>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/shell/ShellNamespace.h"

namespace ShellUi {

namespace {

QString PermissionText(mode_t mode) {
  const char* letters = "rwxrwxrwx";
  QString text;
  for (int i = 0; i < 9; ++i) text += (mode & (0400 >> i)) ? QLatin1Char(letters[i]) : QLatin1Char('-');
  return text;
}

QString SizeText(qint64 size) {
  return QStringLiteral("%1 (%2 bytes)").arg(QLocale::system().formattedDataSize(size), QLocale::system().toString(size));
}

}  // namespace

bool ShowProperties(QWidget* owner, const QStringList& paths) {
  QStringList existing;
  for (const QString& p : paths)
    if (QFileInfo(p).exists() || QFileInfo(p).isSymLink()) existing << p;
  if (existing.isEmpty()) return false;
  auto* dialog = new QDialog(owner);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setObjectName(QStringLiteral("ShellPropertiesDialog"));
  auto* form = new QFormLayout;
  if (existing.size() == 1) {
    const QString path = existing.first();
    const QFileInfo info(path);
    struct stat st {};
    lstat(QFile::encodeName(path).constData(), &st);
    dialog->setWindowTitle(QStringLiteral("%1 Properties").arg(info.fileName().isEmpty() ? path : info.fileName()));
    form->addRow(QStringLiteral("Name:"), new QLabel(info.fileName().isEmpty() ? path : info.fileName()));
    form->addRow(QStringLiteral("Type:"), new QLabel(info.isDir() ? QStringLiteral("Folder")
                                                                  : QMimeDatabase().mimeTypeForFile(info).comment()));
    form->addRow(QStringLiteral("Location:"), new QLabel(QDir::toNativeSeparators(info.absolutePath())));
    if (info.isSymLink()) form->addRow(QStringLiteral("Target:"), new QLabel(info.symLinkTarget()));
    if (!info.isDir()) form->addRow(QStringLiteral("Size:"), new QLabel(SizeText(info.size())));
    const QLocale locale = QLocale::system();
    form->addRow(QStringLiteral("Modified:"), new QLabel(locale.toString(info.lastModified(), QLocale::LongFormat)));
    form->addRow(QStringLiteral("Accessed:"), new QLabel(locale.toString(info.lastRead(), QLocale::LongFormat)));
    if (info.birthTime().isValid())
      form->addRow(QStringLiteral("Created:"), new QLabel(locale.toString(info.birthTime(), QLocale::LongFormat)));
    form->addRow(QStringLiteral("Owner:"), new QLabel(info.owner() + QLatin1Char(':') + info.group()));
    form->addRow(QStringLiteral("Permissions:"), new QLabel(PermissionText(st.st_mode)));
  } else {
    qint64 total = 0;
    int folders = 0;
    for (const QString& p : existing) {
      const QFileInfo info(p);
      if (info.isDir()) ++folders;
      else total += info.size();
    }
    dialog->setWindowTitle(QStringLiteral("Properties"));
    form->addRow(QStringLiteral("Contains:"), new QLabel(QStringLiteral("%1 files, %2 folders")
                                                             .arg(existing.size() - folders)
                                                             .arg(folders)));
    form->addRow(QStringLiteral("Location:"),
                 new QLabel(QDir::toNativeSeparators(QFileInfo(existing.first()).absolutePath())));
    form->addRow(QStringLiteral("Size of the files:"), new QLabel(SizeText(total)));
  }
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close);
  QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::close);
  auto* layout = new QVBoxLayout(dialog);
  layout->addLayout(form);
  layout->addWidget(buttons);
  dialog->show();
  return true;
}

std::optional<TDesktopEntry> ChooseApplication(QWidget* owner, const QString& path) {
  const QString type = DesktopEntries::MimeTypeOfFile(path);
  const QList<TDesktopEntry> apps = DesktopEntries::ApplicationsFor(type);
  QDialog dialog(owner);
  dialog.setObjectName(QStringLiteral("ShellOpenWithDialog"));
  dialog.setWindowTitle(QStringLiteral("Open With"));
  auto* label = new QLabel(apps.isEmpty() ? QStringLiteral("No application is known to open \"%1\".").arg(QFileInfo(path).fileName())
                                          : QStringLiteral("Choose the program to open \"%1\":").arg(QFileInfo(path).fileName()));
  auto* list = new QListWidget;
  list->setObjectName(QStringLiteral("Applications"));
  for (const TDesktopEntry& e : apps) list->addItem(e.Name.isEmpty() ? e.Id : e.Name);
  if (!apps.isEmpty()) list->setCurrentRow(0);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  buttons->button(QDialogButtonBox::Ok)->setEnabled(!apps.isEmpty());
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  QObject::connect(list, &QListWidget::itemDoubleClicked, &dialog, &QDialog::accept);
  auto* layout = new QVBoxLayout(&dialog);
  layout->addWidget(label);
  layout->addWidget(list);
  layout->addWidget(buttons);
  if (dialog.exec() != QDialog::Accepted || list->currentRow() < 0 || apps.isEmpty()) return std::nullopt;
  return apps.value(list->currentRow());
}

void ShowError(QWidget* owner, const QString& title, const QString& text) {
  auto* box = new QMessageBox(QMessageBox::Warning, title, text, QMessageBox::Ok, owner);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setObjectName(QStringLiteral("ShellErrorMessage"));
  box->show();
}

}  // namespace ShellUi
