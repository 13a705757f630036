// The shell's small dialogs: about, format, restart, run and pick icon, with what their
// callers need around them (error mode, apartment, window titles, icon extraction).
#include "platform/shell/ShellDialogs.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStandardPaths>
#include <QStyle>
#include <QSysInfo>
#include <QTimer>
#include <QVBoxLayout>
#include <atomic>
#include <vector>

#include "platform/shell/DesktopEntries.h"
#include "platform/shell/ShellDialogsUi.h"
#include "platform/shell/ShellExecute.h"
#include "platform/shell/ShellMounts.h"
#include "platform/shell/ShellUi.h"
#include "platform/system/Logind.h"

namespace {

// The one hook every dialog shares, kept in a function-local static; SetShellDialogHook replaces
// it and Shown reads it.
TShellDialogHook& Hook() {
  static TShellDialogHook hook;
  return hook;
}

// A null wide string becomes an empty QString, so callers treat a missing argument and an empty
// one alike.
QString Text(LPCWSTR text) { return text ? QString::fromUtf16(text) : QString(); }

// Icon themes live in "icons" under the data directories (and ~/.icons); a platform
// plugin without a desktop behind it (offscreen) leaves them out of the search paths.
void EnsureIconTheme() {
  // Only folders that exist and are not yet listed are added, and setThemeSearchPaths runs only
  // when something was added; later calls therefore leave the paths and the theme name as they
  // are.
  QStringList paths = QIcon::themeSearchPaths();
  QStringList wanted{QDir::homePath() + QStringLiteral("/.icons")};
  for (const QString& dir : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation))
    wanted << dir + QStringLiteral("/icons");
  bool added = false;
  for (const QString& dir : wanted)
    if (!paths.contains(dir) && QFileInfo(dir).isDir()) {
      paths << dir;
      added = true;
    }
  if (added) QIcon::setThemeSearchPaths(paths);
  // hicolor is every theme's base, not a theme of its own: without a desktop to name one,
  // the common full theme is taken.
  if (QIcon::themeName().isEmpty() || QIcon::themeName() == QLatin1String("hicolor"))
    QIcon::setThemeName(QStringLiteral("Adwaita"));
  if (QIcon::fallbackThemeName().isEmpty()) QIcon::setFallbackThemeName(QStringLiteral("hicolor"));
}

// When QApplication::style() returns null a null icon is answered instead of dereferencing it.
QIcon StandardIcon(QStyle::StandardPixmap which) {
  return QApplication::style() ? QApplication::style()->standardIcon(which) : QIcon();
}

// The label is created without a parent; the layout it goes into gives it one. Top alignment keeps
// the icon level with the first line of text.
QLabel* IconLabel(const QIcon& icon, int size) {
  auto* label = new QLabel;
  label->setPixmap(icon.pixmap(size, size));
  label->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
  return label;
}

}  // namespace

// The hook is moved in; an empty hook turns notification off, since Shown checks it before
// scheduling anything.
void SetShellDialogHook(TShellDialogHook hook) { Hook() = std::move(hook); }

namespace ShellDialogsUi {

// A null HWND gives a null owner, and the dialog becomes a top-level window.
QWidget* OwnerWidget(HWND hwnd) { return hwnd ? WidgetOfHWnd(hwnd) : nullptr; }

void Shown(QDialog* dialog) {
  if (!Hook()) return;
  // The hook runs from a zero-delay timer, once exec's event loop is running and the dialog is up;
  // with the dialog as the timer's context the call is dropped if the dialog is destroyed first,
  // and the hook is checked again in case it was cleared meanwhile.
  QTimer::singleShot(0, dialog, [dialog] {
    if (Hook()) Hook()(dialog);
  });
}

// Shown must come before exec, because exec blocks until the dialog closes; every modal dialog
// here goes through this so the hook sees it.
int ExecModal(QDialog* dialog) {
  Shown(dialog);
  return dialog->exec();
}

}  // namespace ShellDialogsUi

using ShellDialogsUi::ExecModal;
using ShellDialogsUi::OwnerWidget;

// ---------------------------------------------------------------------------------------
// About

int ShellAboutW(HWND hWnd, LPCWSTR app, LPCWSTR otherStuff, HICON icon) {
  // A '#' splits app: the part before is the title and the part after the bold heading. Example:
  // "Notes#Notes Pro" gives title "Notes" and heading "Notes Pro"; without '#' the title is "About
  // Notes" and the heading is the whole text.
  const QString text = Text(app);
  const qsizetype hash = text.indexOf(QLatin1Char('#'));
  const QString title = hash < 0 ? QStringLiteral("About %1").arg(text) : text.left(hash);
  const QString first = hash < 0 ? text : text.mid(hash + 1);
  QDialog dialog(OwnerWidget(hWnd));
  dialog.setObjectName(QStringLiteral("ShellAboutDialog"));
  dialog.setWindowTitle(title);
  // The icon falls back from the given HICON to the application's window icon, then to the style's
  // computer icon.
  QIcon image = icon ? QIconFromHICON(icon) : QIcon();
  if (image.isNull()) image = QApplication::windowIcon();
  if (image.isNull()) image = StandardIcon(QStyle::SP_ComputerIcon);
  auto* heading = new QLabel(first);
  heading->setObjectName(QStringLiteral("Product"));
  QFont bold = heading->font();
  bold.setBold(true);
  bold.setPointSizeF(bold.pointSizeF() * 1.2);
  heading->setFont(bold);
  // The other text has a line only when there is one (an unused label would belong to no
  // window and never be freed).
  const QString otherText = Text(otherStuff);
  // The system line names the operating system and the kernel version as QSysInfo reports them.
  auto* system = new QLabel(QStringLiteral("%1\nKernel %2").arg(QSysInfo::prettyProductName(), QSysInfo::kernelVersion()));
  system->setObjectName(QStringLiteral("SystemText"));
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  auto* texts = new QVBoxLayout;
  texts->addWidget(heading);
  if (!otherText.isEmpty()) {
    auto* other = new QLabel(otherText);
    other->setObjectName(QStringLiteral("OtherText"));
    other->setWordWrap(true);
    texts->addWidget(other);
  }
  texts->addWidget(system);
  texts->addStretch();
  auto* row = new QHBoxLayout;
  row->addWidget(IconLabel(image, 48));
  row->addLayout(texts, 1);
  // Passing &dialog installs the layout on the dialog, which makes every label and the button box
  // its children, freed with the dialog on the stack.
  auto* layout = new QVBoxLayout(&dialog);
  layout->addLayout(row);
  layout->addWidget(buttons);
  dialog.setMinimumWidth(360);
  ExecModal(&dialog);
  // Answers TRUE whatever the user did.
  return TRUE;
}

// ---------------------------------------------------------------------------------------
// Format

DWORD SHFormatDrive(HWND hwnd, UINT drive, UINT, UINT) {
  // `drive` indexes the current drive list in ShellMounts' order; an index past its end answers
  // SHFMT_NOFORMAT without showing anything.
  const std::vector<TMountEntry> drives = ShellMounts::CurrentDrives();
  if (drive >= drives.size()) return SHFMT_NOFORMAT;
  const TMountEntry& m = drives[drive];
  QDialog dialog(OwnerWidget(hwnd));
  dialog.setObjectName(QStringLiteral("ShellFormatDialog"));
  const QString mountPoint = QString::fromLocal8Bit(m.MountPoint);
  dialog.setWindowTitle(QStringLiteral("Format %1").arg(mountPoint));
  auto* form = new QFormLayout;
  // The first argument is unused. Each value label is named after its caption without the trailing
  // colon: "Drive:" gives "Drive".
  auto add = [&](int, const QString& name, const QString& value) {
    auto* v = new QLabel(value);
    v->setObjectName(name.chopped(1));
    form->addRow(name, v);
  };
  add(0, QStringLiteral("Drive:"), mountPoint);
  add(1, QStringLiteral("Device:"), QString::fromLocal8Bit(m.Source));
  add(2, QStringLiteral("File system:"), QString::fromLocal8Bit(m.FsType));
  auto* note = new QLabel(QStringLiteral("Drives are not formatted from here. Use the desktop's disk utility to "
                                         "format a drive that is not in use."));
  note->setObjectName(QStringLiteral("Note"));
  note->setWordWrap(true);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close);
  // Start is added but stays disabled and only rejected is connected, so the dialog can only be
  // closed and the function answers SHFMT_CANCEL after showing it.
  QPushButton* start = buttons->addButton(QStringLiteral("&Start"), QDialogButtonBox::AcceptRole);
  start->setEnabled(false);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  auto* layout = new QVBoxLayout(&dialog);
  layout->addLayout(form);
  layout->addWidget(note);
  layout->addWidget(buttons);
  dialog.setMinimumWidth(380);
  ExecModal(&dialog);
  return SHFMT_CANCEL;
}

// ---------------------------------------------------------------------------------------
// Restart

int RestartDialog(HWND hwnd, LPCWSTR reason, DWORD flags) {
  // flags chooses the question, the button caption and the code passed to ExitWindowsEx; shutdown
  // and restart set their own denied and failed texts, while every log-off path gets its failed
  // text below.
  QString question;
  QString yes;
  QString deniedText, failedText;
  UINT exit = EWX_LOGOFF;
  switch (flags) {
    case EWX_SHUTDOWN:
      question = QStringLiteral("Do you want to shut down the computer now?");
      yes = QStringLiteral("Shut &Down");
      deniedText = QStringLiteral("You are not allowed to shut down this computer.");
      failedText = QStringLiteral("The computer was not shut down: the system refused.");
      exit = EWX_SHUTDOWN | EWX_POWEROFF;
      break;
    case EWX_REBOOT:
    case 0x43:
      question = QStringLiteral("You must restart your computer before the new settings will take effect.\n\n"
                                "Do you want to restart your computer now?");
      yes = QStringLiteral("&Restart");
      deniedText = QStringLiteral("You are not allowed to restart this computer.");
      failedText = QStringLiteral("The computer was not restarted: the system refused.");
      exit = EWX_REBOOT;
      break;
    case EWX_LOGOFF:
      question = QStringLiteral("Do you want to log off now?");
      yes = QStringLiteral("&Log Off");
      break;
    default:
      // Restarting the desktop, or running a program outside it: both end the session.
      question = QStringLiteral("You must log off and on again before the new settings will take effect.\n\n"
                                "Do you want to log off now?");
      yes = QStringLiteral("&Log Off");
      break;
  }
  // Log off and the default case share this check; ending the session is never put to the
  // permission check below.
  if (exit == EWX_LOGOFF) {
    failedText = QStringLiteral("The session was not ended: the session manager refused, or a program would not close.");
    // Without a session manager the session can only be ended as a whole, and the user
    // should know before saying Yes.
    if (LogoffWay() == lwEndSession)
      question += QStringLiteral("\n\nNo session manager is running: programs that are still open will be closed "
                                 "without being asked to save their work.");
  }
  // The owner is kept for the error boxes shown after the dialog has closed.
  QWidget* owner = OwnerWidget(hwnd);
  QDialog dialog(owner);
  dialog.setObjectName(QStringLiteral("ShellRestartDialog"));
  const QString title = QStringLiteral("System Settings Change");
  dialog.setWindowTitle(title);
  const QString why = Text(reason).trimmed();
  // A non-blank reason, trimmed, goes above the question with a blank line between them.
  auto* text = new QLabel(why.isEmpty() ? question : why + QStringLiteral("\n\n") + question);
  text->setObjectName(QStringLiteral("Question"));
  text->setWordWrap(true);
  auto* buttons = new QDialogButtonBox;
  QPushButton* yesButton = buttons->addButton(yes, QDialogButtonBox::YesRole);
  yesButton->setObjectName(QStringLiteral("Yes"));
  QPushButton* noButton = buttons->addButton(QStringLiteral("&No"), QDialogButtonBox::NoRole);
  noButton->setObjectName(QStringLiteral("No"));
  // Return answers No whatever has the focus: Yes takes a click or its own key.
  yesButton->setAutoDefault(false);
  noButton->setDefault(true);
  noButton->setFocus();
  QObject::connect(yesButton, &QPushButton::clicked, &dialog, &QDialog::accept);
  QObject::connect(noButton, &QPushButton::clicked, &dialog, &QDialog::reject);
  auto* row = new QHBoxLayout;
  row->addWidget(IconLabel(StandardIcon(QStyle::SP_MessageBoxQuestion), 32));
  row->addWidget(text, 1);
  auto* layout = new QVBoxLayout(&dialog);
  layout->addLayout(row);
  layout->addWidget(buttons);
  dialog.setMinimumWidth(380);
  // Any close other than Yes, including Escape or the window's close button, answers IDNO without
  // doing anything.
  if (ExecModal(&dialog) != QDialog::Accepted) return IDNO;
  // Asked only now: the answer was Yes. Nothing that did not happen is reported as done.
  if (exit != EWX_LOGOFF && ExitPermission(exit) == epDenied) {
    ShellUi::ShowError(owner, title, deniedText);
    return IDNO;
  }
  // Reached only after Yes and, for shutdown and restart, after permission was not denied; a
  // failing call shows the failure text and answers IDNO.
  if (!ExitWindowsEx(exit, 0)) {
    ShellUi::ShowError(owner, title, failedText);
    return IDNO;
  }
  return IDYES;
}

// ---------------------------------------------------------------------------------------
// Run

namespace {

// Quotes an argument for the desktop-entry rules that the opening code splits by.
QString QuoteArgument(const QString& arg) {
  // Wraps the argument in double quotes and puts a backslash before each ", `, $ and \, so it
  // stays one word: a"b becomes "a\"b".
  QString quoted = QStringLiteral("\"");
  for (QChar c : arg) {
    if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
      quoted += QLatin1Char('\\');
    quoted += c;
  }
  return quoted + QLatin1Char('"');
}

// The file the first word names: a path (with "~" for the home folder), an address, or a
// program found on the search path.
QString ResolveRunTarget(const QString& word, const QString& directory) {
  // Checked in order: a home-relative path, anything with "://" passed on as an address, any other
  // slash resolved against the working folder (home when none is given), then a program on the
  // search path; a bare word not found there is taken as a file in the working folder. Example:
  // "~/notes.txt" becomes the home path followed by "/notes.txt".
  if (word.startsWith(QLatin1String("~/")) || word == QLatin1String("~")) return QDir::homePath() + word.mid(1);
  if (word.contains(QLatin1String("://"))) return word;
  if (word.contains(QLatin1Char('/'))) return QDir(directory.isEmpty() ? QDir::homePath() : directory).absoluteFilePath(word);
  const QString program = QStandardPaths::findExecutable(word);
  if (!program.isEmpty()) return program;
  return QDir(directory.isEmpty() ? QDir::homePath() : directory).absoluteFilePath(word);
}

}  // namespace

void RunFileDlg(HWND hwnd, HICON icon, LPCWSTR workingDirectory, LPCWSTR title, LPCWSTR description, UINT flags) {
  QDialog dialog(OwnerWidget(hwnd));
  dialog.setObjectName(QStringLiteral("ShellRunDialog"));
  const QString caption = Text(title);
  dialog.setWindowTitle(caption.isEmpty() ? QStringLiteral("Run") : caption);
  // Without a usable HICON the theme's system-run icon is used, once the theme paths are set up,
  // and the style's command-link icon where the theme has none.
  QIcon image = icon ? QIconFromHICON(icon) : QIcon();
  if (image.isNull()) {
    EnsureIconTheme();
    image = QIcon::fromTheme(QStringLiteral("system-run"), StandardIcon(QStyle::SP_CommandLink));
  }
  const QString describe = Text(description);
  auto* text = new QLabel(describe.isEmpty() ? QStringLiteral("Type the name of a program, folder, document, or "
                                                              "Internet resource, and it will be opened for you.")
                                             : describe);
  text->setObjectName(QStringLiteral("Description"));
  text->setWordWrap(true);
  auto* edit = new QLineEdit;
  edit->setObjectName(QStringLiteral("Command"));
  auto* error = new QLabel;
  error->setObjectName(QStringLiteral("Error"));
  error->setWordWrap(true);
  error->setStyleSheet(QStringLiteral("color: #b00000"));
  error->hide();
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  QPushButton* ok = buttons->button(QDialogButtonBox::Ok);
  // OK stays disabled until the line holds something other than spaces; each edit also hides an
  // earlier error.
  ok->setEnabled(false);
  if (!(flags & RFF_NOBROWSE)) {
    QPushButton* browse = buttons->addButton(QStringLiteral("&Browse..."), QDialogButtonBox::ActionRole);
    browse->setObjectName(QStringLiteral("Browse"));
    // The chosen file is quoted so that a path with spaces or special characters stays one word
    // when the line is split.
    QObject::connect(browse, &QPushButton::clicked, &dialog, [&] {
      const QString file = QFileDialog::getOpenFileName(&dialog, QStringLiteral("Browse"), QDir::homePath(), QString(),
                                                        nullptr, QFileDialog::DontUseNativeDialog);
      if (!file.isEmpty()) edit->setText(QuoteArgument(file));
    });
  }
  QObject::connect(edit, &QLineEdit::textChanged, &dialog, [&](const QString& t) {
    ok->setEnabled(!t.trimmed().isEmpty());
    error->hide();
  });
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  // Accepting runs the line and closes the dialog only on success; every failure leaves it open
  // with a message.
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, [&] {
    const QString line = edit->text().trimmed();
    QStringList args;
    // A line that cannot be split, or splits into no words, keeps the dialog open with the error
    // shown.
    if (!DesktopEntries::SplitExec(line, args) || args.isEmpty()) {
      error->setText(QStringLiteral("\"%1\" cannot be read: a quotation mark is not closed.").arg(line));
      error->show();
      return;
    }
    QString directory = Text(workingDirectory);
    const QString target = ResolveRunTarget(args.first(), directory);
    // With RFF_CALCDIRECTORY and no working folder given, the folder of an absolute target becomes
    // the working folder.
    if ((flags & RFF_CALCDIRECTORY) && directory.isEmpty() && target.startsWith(QLatin1Char('/')))
      directory = QFileInfo(target).absolutePath();
    // A live owner window is first asked with an RFN_VALIDATE notification: RF_CANCEL closes the
    // dialog, RF_RETRY leaves it open for another try, and any other answer goes on to run. The
    // UTF-16 strings outlive SendMessageW, so the pointers stay valid.
    if (hwnd && IsWindow(hwnd)) {
      const std::u16string file = target.toStdU16String();
      const std::u16string dir = directory.toStdU16String();
      NMRUNFILEDLGW nm{};
      // The sender is the dialog's own HWND, allocated before ExecModal.
      nm.hdr.hwndFrom = HWndOfWidget(&dialog);
      nm.hdr.code = static_cast<UINT>(RFN_VALIDATE);
      nm.lpFile = file.c_str();
      nm.lpDirectory = directory.isEmpty() ? nullptr : dir.c_str();
      nm.nShow = SW_SHOWNORMAL;
      const LRESULT answer = SendMessageW(hwnd, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&nm));
      if (answer == RF_CANCEL) {
        dialog.reject();
        return;
      }
      if (answer == RF_RETRY) return;
    }
    QStringList rest;
    // The first word is the file; each remaining word is quoted again and joined with spaces as
    // the parameters.
    for (qsizetype i = 1; i < args.size(); ++i) rest << QuoteArgument(args[i]);
    const std::u16string file = target.toStdU16String();
    const std::u16string params = rest.join(QLatin1Char(' ')).toStdU16String();
    const std::u16string dir = directory.toStdU16String();
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof(info);
    info.hwnd = HWndOfWidget(&dialog);
    // SEE_MASK_FLAG_NO_UI leaves the error to this dialog, which uses the last error to tell a
    // missing association from other failures.
    info.fMask = SEE_MASK_FLAG_NO_UI;
    info.lpFile = file.c_str();
    info.lpParameters = rest.isEmpty() ? nullptr : params.c_str();
    info.lpDirectory = directory.isEmpty() ? nullptr : dir.c_str();
    info.nShow = SW_SHOWNORMAL;
    if (!ShellExecuteExW(&info)) {
      error->setText(GetLastError() == ERROR_NO_ASSOCIATION
                         ? QStringLiteral("No program is set to open \"%1\".").arg(args.first())
                         : QStringLiteral("\"%1\" cannot be found or started. Check the name and try again.")
                               .arg(args.first()));
      error->show();
      return;
    }
    dialog.accept();
  });
  auto* top = new QHBoxLayout;
  top->addWidget(IconLabel(image, 32));
  top->addWidget(text, 1);
  auto* open = new QHBoxLayout;
  if (!(flags & RFF_NOLABEL)) {
    auto* label = new QLabel(QStringLiteral("&Open:"));
    label->setBuddy(edit);
    open->addWidget(label);
  }
  open->addWidget(edit, 1);
  auto* layout = new QVBoxLayout(&dialog);
  layout->addLayout(top);
  layout->addLayout(open);
  layout->addWidget(error);
  layout->addWidget(buttons);
  dialog.setMinimumWidth(420);
  // The dialog has a window of its own so that validation requests name their sender.
  HWND self = AllocateWidgetHWnd(&dialog, [](TMessage& m) { m.Result = 0; });
  ExecModal(&dialog);
  DeallocateHWnd(self);
}

// ---------------------------------------------------------------------------------------
// Icons

namespace {

// Names looked up in the icon theme when the pick dialog shows the theme; names the current theme
// lacks are skipped.
const char* const kThemeIconNames[] = {
    "folder", "folder-documents", "folder-download", "folder-music", "folder-pictures", "folder-videos",
    "folder-remote", "user-home", "user-desktop", "user-trash", "user-trash-full", "computer", "drive-harddisk",
    "drive-removable-media", "drive-optical", "media-flash", "media-floppy", "network-workgroup", "network-server",
    "printer", "text-x-generic", "image-x-generic", "audio-x-generic", "video-x-generic", "application-x-executable",
    "package-x-generic", "x-office-document", "x-office-spreadsheet", "x-office-presentation", "text-html",
    "application-x-addon", "help-browser", "system-search", "preferences-system", "preferences-desktop",
    "utilities-terminal", "accessories-text-editor", "accessories-calculator", "internet-web-browser",
    "mail-unread", "emblem-favorite", "emblem-important", "dialog-information", "dialog-warning", "dialog-error",
    "edit-find", "document-open", "document-save", "system-run", "system-shutdown", "applications-games",
    "applications-multimedia", "applications-graphics", "applications-internet", "applications-office",
};

// The images of an icon file, one per image it holds.
std::vector<QIcon> FileIcons(const QString& path, int depth = 0) {
  std::vector<QIcon> icons;
  // depth limits how many .desktop files may lead to one another, at most two hops, so entries
  // naming each other end here instead of recursing without end.
  if (path.isEmpty() || depth > 2) return icons;
  // A name without a slash is a theme icon name, answered with at most one icon.
  if (!path.contains(QLatin1Char('/'))) {
    EnsureIconTheme();
    if (QIcon::hasThemeIcon(path)) icons.push_back(QIcon::fromTheme(path));
    return icons;
  }
  // A desktop entry stands for the icon it names, which may be a theme name or a path.
  if (path.endsWith(QLatin1String(".desktop"))) {
    TDesktopEntry entry;
    if (DesktopEntries::Load(path, entry)) return FileIcons(entry.Icon, depth + 1);
    return icons;
  }
  QImageReader reader(path);
  if (!reader.canRead()) return icons;
  // Vector images are kept as one scalable icon instead of being rendered at a fixed size.
  if (reader.format() == "svg" || reader.format() == "svgz") {
    icons.push_back(QIcon(path));
    return icons;
  }
  // imageCount may be 0 for formats that do not report it, so at least one image is read; at most
  // 256 are taken, and reading stops at the first image that cannot be reached or decoded.
  const int count = std::max(1, reader.imageCount());
  for (int i = 0; i < count && i < 256; ++i) {
    if (i > 0 && !reader.jumpToNextImage()) break;
    const QImage image = reader.read();
    if (image.isNull()) break;
    icons.push_back(QIcon(QPixmap::fromImage(image)));
  }
  return icons;
}

std::vector<std::pair<QString, QIcon>> ThemeIcons() {
  EnsureIconTheme();
  std::vector<std::pair<QString, QIcon>> icons;
  for (const char* name : kThemeIconNames) {
    const QString n = QString::fromLatin1(name);
    if (QIcon::hasThemeIcon(n)) icons.emplace_back(n, QIcon::fromTheme(n));
  }
  return icons;
}

}  // namespace

UINT ExtractIconExW(LPCWSTR file, int index, HICON* large, HICON* small, UINT icons) {
  // The shell's own icon file holds its stock icons, by their numbers there.
  if (IsShellIconFile(file)) {
    // From the shell's icon file the stock icons index, index + 1 and onward are taken until
    // `icons` are filled or one is missing; the answer is how many were obtained.
    if (index < 0 || icons == 0) return 0;
    UINT n = 0;
    for (UINT i = 0; i < icons; ++i, ++n) {
      const HICON icon = ShellStockIcon(index + static_cast<int>(i));
      if (!icon) break;
      if (large) large[i] = icon;
      // With both arrays, small gets its own copy so each handle can be destroyed on its own; with
      // neither, each icon is destroyed at once and only counted.
      if (small) small[i] = large ? CopyIcon(icon) : icon;
      if (!large && !small) DestroyIcon(icon);
    }
    return n;
  }
  const std::vector<QIcon> all = FileIcons(Text(file));
  // index -1 with no arrays asks only for the number of images in the file.
  if (index == -1 && !large && !small) return static_cast<UINT>(all.size());
  // An index out of range answers 0; otherwise as many as fit from index on are converted, each
  // array getting its own HICON.
  if (index < 0 || static_cast<size_t>(index) >= all.size()) return 0;
  UINT n = 0;
  for (UINT i = 0; i < icons && static_cast<size_t>(index) + i < all.size(); ++i, ++n) {
    if (large) large[i] = HICONFromQIcon(all[size_t(index) + i]);
    if (small) small[i] = HICONFromQIcon(all[size_t(index) + i]);
  }
  return n;
}

BOOL PickIconDlg(HWND hwnd, LPWSTR iconPath, UINT cchIconPath, int* iconIndex) {
  // Without a buffer for the result nothing is shown.
  if (!iconPath || cchIconPath == 0) return FALSE;
  QDialog dialog(OwnerWidget(hwnd));
  dialog.setObjectName(QStringLiteral("ShellPickIconDialog"));
  dialog.setWindowTitle(QStringLiteral("Change Icon"));
  auto* fileLabel = new QLabel(QStringLiteral("&Look for icons in this file:"));
  auto* file = new QLineEdit(Text(iconPath));
  file->setObjectName(QStringLiteral("FileName"));
  file->setPlaceholderText(QStringLiteral("the desktop's icon theme"));
  fileLabel->setBuddy(file);
  auto* browse = new QPushButton(QStringLiteral("&Browse..."));
  browse->setObjectName(QStringLiteral("Browse"));
  auto* message = new QLabel;
  message->setObjectName(QStringLiteral("Message"));
  message->setWordWrap(true);
  message->hide();
  auto* listLabel = new QLabel(QStringLiteral("&Select an icon from the list below:"));
  auto* list = new QListWidget;
  list->setObjectName(QStringLiteral("Icons"));
  listLabel->setBuddy(list);
  list->setViewMode(QListView::IconMode);
  list->setFlow(QListView::TopToBottom);
  list->setWrapping(true);
  list->setIconSize(QSize(32, 32));
  list->setGridSize(QSize(44, 44));
  list->setMovement(QListView::Static);
  list->setResizeMode(QListView::Adjust);
  list->setMinimumSize(QSize(380, 150));
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  QPushButton* ok = buttons->button(QDialogButtonBox::Ok);
  // The names of the theme icons shown, by row, when the list shows the theme.
  QStringList themeNames;
  // The file whose icons the list shows; empty when the list shows the theme.
  QString shownFile;
  // Refills the list from a file, falling back to the theme icons when no file is named or it has
  // none, with a message when a named file gave nothing; `select` is clamped, so an index past the
  // end picks the last icon. themeNames and shownFile are kept in step with what the list shows.
  auto load = [&](const QString& name, int select) {
    list->clear();
    themeNames.clear();
    message->hide();
    std::vector<QIcon> icons = FileIcons(name);
    if (!name.isEmpty() && icons.empty()) {
      message->setText(QStringLiteral("\"%1\" contains no icons. Choose an icon from the list below or look in "
                                      "another file.")
                           .arg(name));
      message->show();
    }
    if (icons.empty()) {
      for (auto& [n, icon] : ThemeIcons()) {
        auto* item = new QListWidgetItem(icon, QString());
        item->setToolTip(n);
        list->addItem(item);
        themeNames << n;
      }
      shownFile.clear();
    } else {
      for (const QIcon& icon : icons) list->addItem(new QListWidgetItem(icon, QString()));
      shownFile = name;
    }
    if (list->count() > 0) list->setCurrentRow(std::clamp(select, 0, list->count() - 1));
    ok->setEnabled(list->currentRow() >= 0);
  };
  QObject::connect(list, &QListWidget::currentRowChanged, &dialog, [&](int row) { ok->setEnabled(row >= 0); });
  QObject::connect(list, &QListWidget::itemDoubleClicked, &dialog, &QDialog::accept);
  QObject::connect(file, &QLineEdit::editingFinished, &dialog, [&] {
    // Reloads only when the text differs from what is shown or a message is up, so leaving the
    // field unchanged keeps the current selection.
    if (file->text() != shownFile || !message->isHidden()) load(file->text().trimmed(), 0);
  });
  QObject::connect(browse, &QPushButton::clicked, &dialog, [&] {
    const QString chosen = QFileDialog::getOpenFileName(&dialog, QStringLiteral("Change Icon"), QDir::homePath(),
                                                        QStringLiteral("Icons (*.ico *.png *.svg *.xpm *.desktop);;All files (*)"),
                                                        nullptr, QFileDialog::DontUseNativeDialog);
    if (chosen.isEmpty()) return;
    file->setText(chosen);
    load(chosen, 0);
  });
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  // The caller's path and index preselect an icon when the dialog opens.
  load(Text(iconPath), iconIndex ? *iconIndex : 0);
  auto* fileRow = new QHBoxLayout;
  fileRow->addWidget(file, 1);
  fileRow->addWidget(browse);
  auto* layout = new QVBoxLayout(&dialog);
  layout->addWidget(fileLabel);
  layout->addLayout(fileRow);
  layout->addWidget(message);
  layout->addWidget(listLabel);
  layout->addWidget(list, 1);
  layout->addWidget(buttons);
  // Nothing is written unless OK or a double click closed the dialog with a row selected.
  if (ExecModal(&dialog) != QDialog::Accepted || list->currentRow() < 0) return FALSE;
  const int row = list->currentRow();
  // A theme icon is reported as its name with index 0, a file icon as the file with its row as
  // index.
  const QString chosen = themeNames.isEmpty() ? shownFile : themeNames.value(row);
  const std::u16string text = chosen.toStdU16String();
  // The result must fit with its terminating zero; one too long answers FALSE and leaves the
  // buffer untouched.
  if (text.size() + 1 > cchIconPath) return FALSE;
  std::copy(text.begin(), text.end(), iconPath);
  iconPath[text.size()] = 0;
  if (iconIndex) *iconIndex = themeNames.isEmpty() ? row : 0;
  return TRUE;
}

// ---------------------------------------------------------------------------------------
// Around the dialogs

namespace {
// The error mode is one process-wide value; exchange hands back the previous mode as
// SetErrorMode's result.
std::atomic<UINT> gErrorMode{0};
// Initialisations are counted per thread: the first answers S_OK and later ones S_FALSE, and
// CoUninitialize never takes the count below zero.
thread_local int tComInit = 0;
}  // namespace

UINT SetErrorMode(UINT mode) { return gErrorMode.exchange(mode); }
UINT GetErrorMode() { return gErrorMode.load(); }

HRESULT CoInitializeEx(void*, DWORD) { return tComInit++ == 0 ? S_OK : S_FALSE; }
void CoUninitialize() {
  if (tComInit > 0) --tComInit;
}

DWORD CommonControlsVersion() { return 0x00060000; }

// Sets the title of the widget behind the HWND; an HWND with no widget answers FALSE.
BOOL SetWindowTextW(HWND hwnd, LPCWSTR text) {
  QWidget* widget = WidgetOfHWnd(hwnd);
  if (!widget) return FALSE;
  widget->setWindowTitle(Text(text));
  return TRUE;
}
