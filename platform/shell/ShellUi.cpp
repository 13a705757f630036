// The shell's own small windows.
#include "platform/shell/ShellUi.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/shell/ShellNamespace.h"

namespace ShellUi {

// The label, list and buttons belong to the dialog through its layout, so all of them are
// destroyed when the stack dialog goes out of scope after exec returns.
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
  // Rows are added in the order of apps, so a row index is also an index into apps.
  for (const TDesktopEntry& e : apps) list->addItem(e.Name.isEmpty() ? e.Id : e.Name);
  if (!apps.isEmpty()) list->setCurrentRow(0);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  // With no applications the list stays empty and only Cancel can be pressed.
  buttons->button(QDialogButtonBox::Ok)->setEnabled(!apps.isEmpty());
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  // A double-click accepts the dialog just as OK does.
  QObject::connect(list, &QListWidget::itemDoubleClicked, &dialog, &QDialog::accept);
  auto* layout = new QVBoxLayout(&dialog);
  layout->addWidget(label);
  layout->addWidget(list);
  layout->addWidget(buttons);
  // The checks keep apps.value from being reached with an empty list or no selected row.
  if (dialog.exec() != QDialog::Accepted || list->currentRow() < 0 || apps.isEmpty()) return std::nullopt;
  return apps.value(list->currentRow());
}

void ShowError(QWidget* owner, const QString& title, const QString& text) {
  // The box is allocated on the heap and deletes itself when closed. show() returns at once
  // instead of blocking as exec would.
  auto* box = new QMessageBox(QMessageBox::Warning, title, text, QMessageBox::Ok, owner);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setObjectName(QStringLiteral("ShellErrorMessage"));
  box->show();
}

}  // namespace ShellUi
