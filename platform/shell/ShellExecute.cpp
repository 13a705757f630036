// Opening objects: documents, folders, URLs, desktop entries, programs, Control Panel
// applets, and the rundll32 command lines that name the applets and the open-with chooser.
#include "platform/shell/ShellExecute.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QUrl>
#include <QWidget>
#include <optional>
#include <vector>

#include "platform/shell/DesktopEntries.h"
#include "platform/system/Messages.h"
#include "platform/shell/ShellLink.h"
#include "platform/shell/ShellNamespace.h"
#include "platform/shell/ShellUi.h"
#include "platform/system/XdgDirs.h"

namespace {

QString Text(LPCWSTR text) { return text ? QString::fromUtf16(text) : QString(); }

struct TOpenRequest {
  QString Verb;
  QString Target;  // path or URL
  QString Parameters;
  QString Directory;
  QWidget* Owner = nullptr;
  bool NoUi = false;
  // Set while following a shortcut: its file, and whether it is trusted as a launcher.
  QString Shortcut;
  bool ShortcutTrusted = false;
};

TLaunchQuestionHook& QuestionHook() {
  static TLaunchQuestionHook hook;
  return hook;
}

bool HaveWindowSystem() { return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr; }

bool Fail(const TOpenRequest& r, DWORD code, const QString& why) {
  SetLastError(code);
  // Without a window system the reason goes where a program without windows reports.
  if (!r.NoUi && HaveWindowSystem()) ShellUi::ShowError(r.Owner, QStringLiteral("Open"), why);
  else if (!r.NoUi) qWarning("%s", qPrintable(why));
  return false;
}

QStringList SplitParameters(const QString& parameters, bool* ok) {
  QStringList args;
  *ok = true;
  if (parameters.trimmed().isEmpty()) return args;
  *ok = DesktopEntries::SplitExec(parameters, args);
  return args;
}

enum TRunnable { rnNone, rnProgram, rnScript };

// A program image or a script that its owner marked executable.
TRunnable RunnableKind(const QString& path) {
  const QByteArray bytes = TextToPathBytes(path);
  struct stat st {};
  if (stat(bytes.constData(), &st) != 0 || !S_ISREG(st.st_mode) || access(bytes.constData(), X_OK) != 0) return rnNone;
  const QByteArray head = Xdg::ReadSmallFile(bytes, 4);
  if (head.startsWith("\x7F" "ELF")) return rnProgram;
  if (head.startsWith("#!")) return rnScript;
  return rnNone;
}

// A command line as the user reads it: arguments with spaces or quotes are quoted.
QString CommandLineText(const QStringList& argv) {
  QStringList parts;
  for (const QString& a : argv) {
    if (!a.isEmpty() && !a.contains(QRegularExpression(QStringLiteral("[\\s\"'\\\\$`]")))) {
      parts << a;
      continue;
    }
    QString quoted = a;
    quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('"'), QStringLiteral("\\\""));
    quoted.replace(QLatin1Char('$'), QStringLiteral("\\$")).replace(QLatin1Char('`'), QStringLiteral("\\`"));
    parts << QLatin1Char('"') + quoted + QLatin1Char('"');
  }
  return parts.join(QLatin1Char(' '));
}

enum TAsked { akRun, akRunAndTrust, akDisplay, akCancel, akNobody };

// Puts the question to the hook or the user. Nobody is asked without a window system or
// when the caller wants no windows.
TAsked Ask(const TOpenRequest& r, TLaunchQuestionKind kind, const QString& name, const QStringList& argv,
           const QString& path) {
  if (r.NoUi || !HaveWindowSystem()) return akNobody;
  TLaunchQuestion q;
  q.Kind = kind;
  q.Name = name;
  q.CommandLine = CommandLineText(argv);
  q.Path = path;
  switch (kind) {
    case lqUntrustedLauncher:
      q.Title = QStringLiteral("Untrusted application launcher");
      q.Text = QStringLiteral("The application launcher \"%1\" has not been marked as trusted. If you do not know "
                              "where it came from, launching it may be unsafe.\n\nCommand: %2")
                   .arg(q.Name, q.CommandLine);
      break;
    case lqExecutableScript:
      q.Title = QStringLiteral("Executable text file");
      q.Text = QStringLiteral("\"%1\" is an executable text file. Do you want to run it, or display its "
                              "contents?\n\nCommand: %2")
                   .arg(q.Name, q.CommandLine);
      break;
    case lqUntrustedProgram:
      q.Title = QStringLiteral("Untrusted program");
      q.Text = QStringLiteral("\"%1\" is a program that was not installed by the system. If you do not know "
                              "where it came from, running it may be unsafe.\n\nCommand: %2")
                   .arg(q.Name, q.CommandLine);
      break;
  }
  if (const TLaunchQuestionHook& hook = QuestionHook()) {
    switch (hook(q)) {
      case laRun: return akRun;
      case laRunAndTrust: return kind == lqUntrustedLauncher ? akRunAndTrust : akRun;
      case laDisplay: return kind == lqExecutableScript ? akDisplay : akCancel;
      default: return akCancel;
    }
  }
  QMessageBox box(QMessageBox::Warning, q.Title, q.Text, QMessageBox::NoButton, r.Owner);
  box.setObjectName(QStringLiteral("ShellLaunchQuestion"));
  QPushButton* run =
      box.addButton(kind == lqUntrustedLauncher ? QStringLiteral("Launch") : QStringLiteral("Run"), QMessageBox::AcceptRole);
  QPushButton* trust =
      kind == lqUntrustedLauncher ? box.addButton(QStringLiteral("Launch and Trust"), QMessageBox::AcceptRole) : nullptr;
  QPushButton* display =
      kind == lqExecutableScript ? box.addButton(QStringLiteral("Display"), QMessageBox::ActionRole) : nullptr;
  QPushButton* cancel = box.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
  box.setDefaultButton(cancel);
  box.setEscapeButton(cancel);
  box.exec();
  if (box.clickedButton() == run) return akRun;
  if (trust && box.clickedButton() == trust) return akRunAndTrust;
  if (display && box.clickedButton() == display) return akDisplay;
  return akCancel;
}

bool Cancelled() {
  SetLastError(ERROR_CANCELLED);
  return false;
}

// ---------------------------------------------------------------------------------------
// Control Panel applets

// The page of each settings program that stands for an applet: a GNOME Settings panel and a
// KDE System Settings module. "" is the program's front page; none: it has no page for it.
struct TSettingsPage {
  std::optional<QString> Gnome;
  std::optional<QString> Kde;
};

// The applets by the text that names them after "Control_RunDLL" (the dialogs' texts, and
// each file alone for its first page), with their pages.
struct TAppletPages {
  const char* Text;
  const char* Gnome;
  const char* Kde;
};
const TAppletPages kAppletPages[] = {
    {"appwiz.cpl", "applications", nullptr},
    // Optional system components and new software: the package manager's and the software
    // centre's business, with no page in the settings.
    {"appwiz.cpl,@0,1", nullptr, nullptr},
    {"appwiz.cpl,@0,2", nullptr, nullptr},
    {"timedate.cpl", "datetime", "kcm_clock"},
    {"desk.cpl", "display", "kcm_kscreen"},
    {"desk.cpl,,0", "background", "kcm_wallpaper"},
    {"desk.cpl,,1", "privacy", "kcm_screenlocker"},  // GNOME's screen lock lives under privacy
    {"desk.cpl,,2", "background", "kcm_lookandfeel"},  // GNOME's appearance shares the background's panel
    {"desk.cpl,,3", "display", "kcm_kscreen"},
    {"access.cpl", "universal-access", "kcm_access"},
    {"main.cpl", "mouse", "kcm_mouse"},
    {"main.cpl,@0", "mouse", "kcm_mouse"},
    {"main.cpl,@1", "keyboard", "kcm_keyboard"},
    {"inetcpl.cpl", nullptr, nullptr},
    {"inetcpl.cpl,,0", nullptr, nullptr},
    {"inetcpl.cpl,,1", nullptr, nullptr},
    {"inetcpl.cpl,,2", nullptr, nullptr},
    {"inetcpl.cpl,,3", "network", "kcm_proxy"},  // the connection's proxy
    {"inetcpl.cpl,,5", nullptr, nullptr},
    {"mmsys.cpl", "sound", "kcm_pulseaudio"},
    {"mmsys.cpl,,1", "sound", "kcm_pulseaudio"},
    {"mmsys.cpl,,2", "sound", "kcm_pulseaudio"},
    {"modem.cpl", "network", "kcm_networkmanagement"},
    {"intl.cpl", "region", "kcm_regionandlang"},
    {"intl.cpl,,0", "region", "kcm_regionandlang"},
    {"intl.cpl,,1", "region", "kcm_regionandlang"},
    {"intl.cpl,,2", "region", "kcm_regionandlang"},
    {"intl.cpl,,3", "region", "kcm_regionandlang"},
    {"intl.cpl,,4", "region", "kcm_regionandlang"},
    {"intl.cpl,,5", "keyboard", "kcm_keyboard"},  // input languages are keyboard layouts
    {"joy.cpl", nullptr, "kcm_gamecontroller"},
    {"ncpa.cpl", "network", "kcm_networkmanagement"},
    {"sysdm.cpl", "info-overview", "kcm_about-distro"},
};

constexpr const char* kGnomeSettings = "gnome-control-center";
constexpr const char* kKdeSettings = "systemsettings";

TSettingsStarter& StarterSlot() {
  static TSettingsStarter starter;
  return starter;
}

TSettingsStarter Starter() {
  TSettingsStarter s = StarterSlot();
  if (!s.Installed) s.Installed = [](const QString& program) { return !QStandardPaths::findExecutable(program).isEmpty(); };
  if (!s.Start) s.Start = [](const QStringList& argv, QString* error) { return DesktopEntries::StartDetached(argv, QString(), error); };
  return s;
}

std::optional<QString> PageOf(const char* page) {
  return page ? std::optional<QString>(QString::fromLatin1(page)) : std::nullopt;
}

// The page a settings command of Control Panel's own items names: its second word.
std::optional<QString> PageOfCommand(const char* command) {
  if (!command) return std::nullopt;
  return QString::fromLatin1(command).split(QLatin1Char(' '), Qt::SkipEmptyParts).value(1);
}

TSettingsPage PageOfApplet(const TControlPanelApplet& applet) {
  return {PageOfCommand(applet.GnomeCommand), PageOfCommand(applet.KdeCommand)};
}

// The pages of the applet a text names: the applets' texts, then Control Panel's own items
// by their parsing or display name. None for a text that names no applet.
std::optional<TSettingsPage> AppletByText(const QString& text) {
  const QString t = text.trimmed();
  for (const TAppletPages& a : kAppletPages)
    if (t.compare(QLatin1String(a.Text), Qt::CaseInsensitive) == 0) return TSettingsPage{PageOf(a.Gnome), PageOf(a.Kde)};
  QString id = t;
  if (id.endsWith(QLatin1String(".cpl"), Qt::CaseInsensitive)) id.chop(4);
  for (const TControlPanelApplet& a : ControlPanelApplets())
    if (id.compare(QLatin1String(a.Id), Qt::CaseInsensitive) == 0 || id.compare(QLatin1String(a.Name), Qt::CaseInsensitive) == 0)
      return PageOfApplet(a);
  return std::nullopt;
}

bool DesktopIsKde() {
  for (const QByteArray& desktop : qgetenv("XDG_CURRENT_DESKTOP").split(':'))
    if (desktop.trimmed().compare("KDE", Qt::CaseInsensitive) == 0) return true;
  return false;
}

// The settings program of the running desktop, else the other one, opened on the page; a
// program that has no page for the subject is not opened on another one.
bool RunApplet(const TOpenRequest& r, const QString& name, const TSettingsPage& page) {
  struct TProgram {
    const char* Program;
    const std::optional<QString>& Page;
  };
  const TProgram gnome{kGnomeSettings, page.Gnome}, kde{kKdeSettings, page.Kde};
  const bool kdeFirst = DesktopIsKde();
  const TSettingsStarter starter = Starter();
  QStringList tried;
  for (const TProgram& p : {kdeFirst ? kde : gnome, kdeFirst ? gnome : kde}) {
    const QString program = QString::fromLatin1(p.Program);
    tried << program;
    if (!starter.Installed(program)) continue;
    if (!p.Page)
      return Fail(r, ERROR_NO_ASSOCIATION,
                  QStringLiteral("The desktop's settings (%1) have no page for \"%2\".").arg(program, name));
    QStringList argv{program};
    if (!p.Page->isEmpty()) argv << *p.Page;
    QString error;
    if (starter.Start(argv, &error)) return true;
    return Fail(r, ERROR_FILE_NOT_FOUND, error.isEmpty() ? QStringLiteral("\"%1\" could not be started.").arg(program) : error);
  }
  return Fail(r, ERROR_FILE_NOT_FOUND,
              QStringLiteral("No settings tool is installed (looked for %1).").arg(tried.join(QStringLiteral(", "))));
}

bool OpenWith(const TOpenRequest& r, const QString& path) {
  if (!HaveWindowSystem())
    return Fail(r, ERROR_NO_ASSOCIATION, QStringLiteral("Choosing an application needs a window system."));
  if (!QFileInfo::exists(path)) return Fail(r, ERROR_FILE_NOT_FOUND, QStringLiteral("\"%1\" was not found.").arg(path));
  std::optional<TDesktopEntry> app = ShellUi::ChooseApplication(r.Owner, path);
  if (!app) {
    SetLastError(ERROR_CANCELLED);
    return false;
  }
  QString error;
  if (!DesktopEntries::Launch(*app, {path}, &error)) return Fail(r, ERROR_FILE_NOT_FOUND, error);
  return true;
}

bool OpenUrl(const TOpenRequest& r, const QString& url) {
  const QString scheme = QUrl(url).scheme().toLower();
  std::optional<TDesktopEntry> app = DesktopEntries::DefaultFor(QStringLiteral("x-scheme-handler/") + scheme);
  if (!app && scheme == QLatin1String("mailto"))
    return Fail(r, ERROR_NO_ASSOCIATION, QStringLiteral("No mail program is set up to write a message."));
  if (!app) return Fail(r, ERROR_NO_ASSOCIATION, QStringLiteral("No application opens \"%1\" addresses.").arg(scheme));
  QString error;
  if (!DesktopEntries::Launch(*app, {url}, &error)) return Fail(r, ERROR_FILE_NOT_FOUND, error);
  return true;
}

bool OpenPath(const TOpenRequest& r, const QString& path, int depth = 0);

// The default application of the file's type (for a script, its text type).
bool OpenDocument(const TOpenRequest& r, const QString& path) {
  const QString type = DesktopEntries::MimeTypeOfFile(path);
  std::optional<TDesktopEntry> app = DesktopEntries::DefaultFor(type);
  if (!app)
    return Fail(r, ERROR_NO_ASSOCIATION,
                QStringLiteral("No application is set to open \"%1\" (%2).").arg(QFileInfo(path).fileName(), type));
  QString error;
  if (!DesktopEntries::Launch(*app, {path}, &error)) return Fail(r, ERROR_FILE_NOT_FOUND, error);
  return true;
}

// An executable file: what runs without asking, what is asked about, and what happens
// when nobody can be asked.
bool RunExecutable(const TOpenRequest& r, const QString& path, TRunnable kind, const QStringList& params) {
  const QStringList argv = QStringList{path} + params;
  const QString name = QFileInfo(path).fileName();
  const bool system = DesktopEntries::IsSystemProgram(path);
  const bool viaShortcut = !r.Shortcut.isEmpty();
  // A trusted shortcut is a launcher the user made; a system program may run as it is,
  // but arguments that an untrusted shortcut supplies are the shortcut's command.
  if (!(viaShortcut && r.ShortcutTrusted) && !(system && (!viaShortcut || params.isEmpty()))) {
    TAsked a = akCancel;
    if (kind == rnScript) {
      a = Ask(r, lqExecutableScript, name, argv, path);
      if (a == akNobody) a = akDisplay;  // shown, never run
    } else if (system) {
      a = Ask(r, lqUntrustedLauncher, QFileInfo(r.Shortcut).fileName(), argv, r.Shortcut);
      if (a == akNobody)
        return Fail(r, ERROR_ACCESS_DENIED,
                    QStringLiteral("The shortcut \"%1\" was not started: it is not a trusted launcher.")
                        .arg(QFileInfo(r.Shortcut).fileName()));
      if (a == akRunAndTrust) {
        DesktopEntries::TrustLauncher(r.Shortcut);
        a = akRun;
      }
    } else {
      a = Ask(r, lqUntrustedProgram, name, argv, path);
      if (a == akNobody)
        return Fail(r, ERROR_ACCESS_DENIED,
                    QStringLiteral("\"%1\" was not started: it is a program that was not installed by the system.")
                        .arg(name));
    }
    if (a == akDisplay) return OpenDocument(r, path);
    if (a != akRun) return Cancelled();
  }
  QString error;
  const QString dir = r.Directory.isEmpty() ? QFileInfo(path).absolutePath() : r.Directory;
  if (!DesktopEntries::StartDetached(argv, dir, &error)) return Fail(r, ERROR_ACCESS_DENIED, error);
  return true;
}

// A desktop entry's application runs when its file is trusted or the user says so.
bool RunLauncher(const TOpenRequest& r, const QString& path, const TDesktopEntry& entry, const QStringList& params) {
  if (!DesktopEntries::IsTrustedLauncher(path)) {
    QList<QStringList> commands;
    QStringList shown;
    if (DesktopEntries::ExpandExec(entry, params, commands))
      for (const QStringList& c : commands) shown << c;
    if (shown.isEmpty()) shown << entry.Exec;
    const QString name = entry.Name.isEmpty() ? QFileInfo(path).fileName() : entry.Name;
    switch (Ask(r, lqUntrustedLauncher, name, shown, path)) {
      case akRun: break;
      case akRunAndTrust:
        // Where the mark cannot be kept (no extended attributes), the question comes again.
        DesktopEntries::TrustLauncher(path);
        break;
      case akNobody:
        return Fail(r, ERROR_ACCESS_DENIED,
                    QStringLiteral("The application launcher \"%1\" was not started: it has not been marked as "
                                   "trusted (it is not installed, and not executable or from a download or "
                                   "temporary folder).")
                        .arg(name));
      default: return Cancelled();
    }
  }
  QString error;
  if (!DesktopEntries::Launch(entry, params, &error)) return Fail(r, ERROR_FILE_NOT_FOUND, error);
  return true;
}

// A shortcut file opens what it points at, with its arguments and working folder.
bool OpenShortcut(const TOpenRequest& r, const QString& path, int depth) {
  ComPtr<IShellLinkW> link;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW, link.PutVoid())) || !link)
    return Fail(r, ERROR_NO_ASSOCIATION, QStringLiteral("Shortcuts cannot be read."));
  ComPtr<IPersistFile> file = link.As<IPersistFile>();
  const std::u16string name = path.toStdU16String();
  if (!file || FAILED(file->Load(reinterpret_cast<LPCWSTR>(name.c_str()), STGM_READ)))
    return Fail(r, ERROR_FILE_NOT_FOUND, QStringLiteral("The shortcut \"%1\" cannot be read.").arg(path));
  std::vector<WCHAR> buffer(size_t(MAX_PATH) + 1);
  auto text = [&](auto get) {
    buffer[0] = 0;
    if (FAILED(get(buffer.data(), int(buffer.size())))) return QString();
    return QString::fromUtf16(buffer.data());
  };
  const QString target = text([&](LPWSTR b, int n) { return link->GetPath(b, n, nullptr, 0); });
  if (target.isEmpty()) return Fail(r, ERROR_FILE_NOT_FOUND, QStringLiteral("The shortcut \"%1\" points nowhere.").arg(path));
  TOpenRequest via = r;
  via.Parameters = text([&](LPWSTR b, int n) { return link->GetArguments(b, n); });
  via.Directory = text([&](LPWSTR b, int n) { return link->GetWorkingDirectory(b, n); });
  // The innermost shortcut decides: a trusted one may point through an untrusted one no
  // more than the other way round.
  via.Shortcut = path;
  via.ShortcutTrusted = DesktopEntries::IsTrustedLauncher(path) && (r.Shortcut.isEmpty() || r.ShortcutTrusted);
  return OpenPath(via, target, depth + 1);
}

bool OpenPath(const TOpenRequest& r, const QString& path, int depth) {
  // Shortcuts to shortcuts end somewhere; a ring of them does not.
  if (depth > 8) return Fail(r, ERROR_FILE_NOT_FOUND, QStringLiteral("The shortcuts lead round in a circle."));
  const QByteArray bytes = TextToPathBytes(path);
  struct stat st {};
  if (stat(bytes.constData(), &st) != 0)
    return Fail(r, errno == EACCES ? ERROR_ACCESS_DENIED : ERROR_FILE_NOT_FOUND,
                QStringLiteral("\"%1\" was not found.").arg(path));
  bool ok = true;
  const QStringList params = SplitParameters(r.Parameters, &ok);
  if (!ok) return Fail(r, ERROR_INVALID_PARAMETER, QStringLiteral("The parameters cannot be read."));
  QString error;
  if (S_ISREG(st.st_mode) && path.endsWith(QLatin1String(".lnk"), Qt::CaseInsensitive)) return OpenShortcut(r, path, depth);
  // Desktop entries are run, or followed to their address.
  if (S_ISREG(st.st_mode) && path.endsWith(QLatin1String(".desktop"))) {
    TDesktopEntry entry;
    if (DesktopEntries::Load(path, entry)) {
      if (entry.Type == QLatin1String("Link") && !entry.Url.isEmpty()) {
        TOpenRequest link = r;
        link.Parameters.clear();
        return entry.Url.startsWith(QLatin1Char('/')) ? OpenPath(link, entry.Url, depth + 1) : OpenUrl(link, entry.Url);
      }
      if (entry.Type == QLatin1String("Application")) {
        // Reached through a shortcut, the entry's own file decides: the shortcut's arguments
        // only become the files the application is given.
        return RunLauncher(r, path, entry, params);
      }
    }
  }
  if (!S_ISDIR(st.st_mode))
    if (const TRunnable kind = RunnableKind(path); kind != rnNone) return RunExecutable(r, path, kind, params);
  return OpenDocument(r, path);
}

bool Perform(const TOpenRequest& r, LPCITEMIDLIST pidl) {
  const QString verb = r.Verb.toLower();
  QString target = r.Target;
  if (pidl) {
    QByteArray bytes;
    if (ShellPidlToPathBytes(pidl, bytes)) {
      target = PathBytesToText(bytes);
    } else if (const TControlPanelApplet* applet = ControlPanelAppletOf(ILFindLastID(pidl))) {
      if (verb.isEmpty() || verb == QLatin1String("open"))
        return RunApplet(r, QString::fromUtf8(applet->Name), PageOfApplet(*applet));
      return Fail(r, ERROR_NO_ASSOCIATION, QStringLiteral("This object offers no such command."));
    } else {
      return Fail(r, ERROR_NO_ASSOCIATION, QStringLiteral("This object cannot be opened by itself."));
    }
  }
  if (target.isEmpty()) return Fail(r, ERROR_FILE_NOT_FOUND, QStringLiteral("Nothing to open."));
  // The command lines that name the applets and the open-with chooser.
  const QString program = QFileInfo(target).fileName().toLower();
  if (!pidl && (program == QLatin1String("rundll32.exe") || program == QLatin1String("rundll32"))) {
    const QString params = r.Parameters.trimmed();
    const qsizetype space = params.indexOf(QLatin1Char(' '));
    const QString entry = (space < 0 ? params : params.left(space)).toLower();
    const QString rest = space < 0 ? QString() : params.mid(space + 1).trimmed();
    if (entry == QLatin1String("shell32.dll,control_rundll")) {
      // Nothing after the entry point: Control Panel itself, the settings' front page.
      if (rest.isEmpty()) return RunApplet(r, QStringLiteral("Control Panel"), TSettingsPage{QString(), QString()});
      const std::optional<TSettingsPage> page = AppletByText(rest);
      if (!page) return Fail(r, ERROR_FILE_NOT_FOUND, QStringLiteral("\"%1\" is not a Control Panel applet known here.").arg(rest));
      return RunApplet(r, rest, *page);
    }
    if (entry == QLatin1String("shell32.dll,openas_rundll")) return OpenWith(r, rest);
    // A new message in the mail program: the address after "MailTo:" (often none).
    if (entry == QLatin1String("mailnews.dll,mail_rundll")) {
      if (!rest.startsWith(QLatin1String("mailto:"), Qt::CaseInsensitive))
        return Fail(r, ERROR_INVALID_PARAMETER, QStringLiteral("\"%1\" is no mail address.").arg(rest));
      return OpenUrl(r, QStringLiteral("mailto:") + rest.mid(7));
    }
    return Fail(r, ERROR_FILE_NOT_FOUND, QStringLiteral("\"%1\" is not known here.").arg(entry));
  }
  const bool isUrl = !target.startsWith(QLatin1Char('/')) && QUrl(target).scheme().size() > 1;
  if (!isUrl && !target.startsWith(QLatin1Char('/')))
    target = QDir(r.Directory.isEmpty() ? QDir::currentPath() : r.Directory).absoluteFilePath(target);
  if (verb.isEmpty() || verb == QLatin1String("open") || verb == QLatin1String("explore") ||
      verb == QLatin1String("edit") || verb == QLatin1String("print") || verb == QLatin1String("runas")) {
    if (isUrl) {
      const QUrl url(target);
      return url.isLocalFile() ? OpenPath(r, url.toLocalFile()) : OpenUrl(r, target);
    }
    return OpenPath(r, target);
  }
  if (verb == QLatin1String("properties") && !HaveWindowSystem())
    return Fail(r, ERROR_NO_ASSOCIATION, QStringLiteral("Properties need a window system."));
  if (verb == QLatin1String("openas")) return OpenWith(r, target);
  if (verb == QLatin1String("properties")) {
    if (ShellUi::ShowProperties(r.Owner, {target})) return true;
    return Fail(r, ERROR_FILE_NOT_FOUND, QStringLiteral("\"%1\" was not found.").arg(target));
  }
  return Fail(r, ERROR_NO_ASSOCIATION, QStringLiteral("The command \"%1\" is not known.").arg(r.Verb));
}

}  // namespace

void SetLaunchQuestionHook(TLaunchQuestionHook hook) { QuestionHook() = std::move(hook); }

void SetSettingsStarterForTesting(TSettingsStarter starter) { StarterSlot() = std::move(starter); }

BOOL ShellExecuteExW(SHELLEXECUTEINFOW* info) {
  if (!info || info->cbSize == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  TOpenRequest r;
  r.Verb = Text(info->lpVerb);
  r.Target = Text(info->lpFile);
  r.Parameters = Text(info->lpParameters);
  r.Directory = Text(info->lpDirectory);
  r.Owner = WidgetOfHWnd(info->hwnd);
  r.NoUi = (info->fMask & SEE_MASK_FLAG_NO_UI) != 0;
  info->hProcess = nullptr;
  const LPCITEMIDLIST pidl =
      (info->fMask & SEE_MASK_IDLIST) && info->lpIDList ? static_cast<LPCITEMIDLIST>(info->lpIDList) : nullptr;
  const bool ok = Perform(r, pidl);
  const DWORD error = ok ? 0 : GetLastError();
  info->hInstApp = reinterpret_cast<HINSTANCE>(static_cast<uintptr_t>(
      ok ? 42 : error == ERROR_NO_ASSOCIATION ? SE_ERR_NOASSOC : error == ERROR_ACCESS_DENIED ? SE_ERR_ACCESSDENIED : SE_ERR_FNF));
  if (ok) SetLastError(ERROR_SUCCESS);
  return ok ? TRUE : FALSE;
}

HINSTANCE ShellExecuteW(HWND hwnd, LPCWSTR operation, LPCWSTR file, LPCWSTR parameters, LPCWSTR directory,
                        int showCommand) {
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof(info);
  info.hwnd = hwnd;
  info.lpVerb = operation;
  info.lpFile = file;
  info.lpParameters = parameters;
  info.lpDirectory = directory;
  info.nShow = showCommand;
  ShellExecuteExW(&info);
  return info.hInstApp;
}
