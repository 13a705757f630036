// Opening objects with the desktop's applications: ShellExecuteExW and ShellExecuteW.
//
// Documents open in the default application of their type, folders in the one for
// "inode/directory", URLs in the handler of their scheme, desktop entries run their own
// program, and executable files (a program image or a script with "#!" and the execute
// permission) run themselves. Every program starts from an argument vector; parameters are
// split by the desktop-entry quoting rules, never by a command interpreter.
//
// A file from a download or an archive can be any of these, so nothing runs on a file's
// word alone: an untrusted launcher, an executable script and a program outside the
// system's program folders are put to the user first (see docs/commands.md). Without
// anyone to ask (no window system, or SEE_MASK_FLAG_NO_UI) launchers and programs do not
// start and scripts are displayed as text.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>

#include "platform/shell/ShellApi.h"

constexpr ULONG SEE_MASK_DEFAULT = 0x00000000;
constexpr ULONG SEE_MASK_CLASSNAME = 0x00000001;
constexpr ULONG SEE_MASK_IDLIST = 0x00000004;
constexpr ULONG SEE_MASK_INVOKEIDLIST = 0x0000000C;
constexpr ULONG SEE_MASK_NOCLOSEPROCESS = 0x00000040;
constexpr ULONG SEE_MASK_FLAG_NO_UI = 0x00000400;
constexpr ULONG SEE_MASK_ASYNCOK = 0x00100000;

// Results below 33 that ShellExecuteW gives in place of an instance.
constexpr int SE_ERR_FNF = 2;
constexpr int SE_ERR_PNF = 3;
constexpr int SE_ERR_ACCESSDENIED = 5;
constexpr int SE_ERR_NOASSOC = 31;
constexpr DWORD ERROR_NO_ASSOCIATION = 1155;

using HINSTANCE = void*;
using HKEY = void*;

struct SHELLEXECUTEINFOW {
  DWORD cbSize;
  ULONG fMask;
  HWND hwnd;
  LPCWSTR lpVerb;
  LPCWSTR lpFile;
  LPCWSTR lpParameters;
  LPCWSTR lpDirectory;
  int nShow;
  HINSTANCE hInstApp;
  void* lpIDList;
  LPCWSTR lpClass;
  HKEY hkeyClass;
  DWORD dwHotKey;
  HANDLE hIcon;
  HANDLE hProcess;
};

// TRUE when the object was opened; FALSE with the last error set (and, unless
// SEE_MASK_FLAG_NO_UI, a message shown that does not wait) otherwise. Verbs: none, "open",
// "explore", "edit", "print" open; "openas" asks which application; "properties" shows the
// object's properties. hProcess is never set: started programs are not children to wait for.
BOOL ShellExecuteExW(SHELLEXECUTEINFOW* info);

// The same with separate arguments; above 32 on success, else the error code.
HINSTANCE ShellExecuteW(HWND hwnd, LPCWSTR operation, LPCWSTR file, LPCWSTR parameters, LPCWSTR directory,
                        int showCommand);

// The question put before something runs that the user has not marked as trusted.
enum TLaunchQuestionKind {
  lqUntrustedLauncher,  // a desktop entry or shortcut: "Untrusted application launcher";
                        // Launch / Launch and Trust / Cancel
  lqExecutableScript,   // a text file with "#!": Run / Display / Cancel
  lqUntrustedProgram    // a program image outside the system's program folders: Run / Cancel
};
// laRunAndTrust: launch, and trust the launcher from now on (DesktopEntries::TrustLauncher);
// for the other questions it is laRun.
enum TLaunchAnswer { laCancel, laRun, laDisplay, laRunAndTrust };

struct TLaunchQuestion {
  TLaunchQuestionKind Kind = lqUntrustedLauncher;
  QString Title;        // the window title the user sees
  QString Text;         // the whole message
  QString Name;         // the launcher's name, or the file's name
  QString CommandLine;  // the program and its arguments as they would run
  QString Path;         // the file that was opened
};

// Lets a caller answer in place of the user (tests, automation): while set, the question is
// given to it instead of being shown. It is asked only where a user could be asked.
using TLaunchQuestionHook = std::function<TLaunchAnswer(const TLaunchQuestion&)>;
void SetLaunchQuestionHook(TLaunchQuestionHook hook);

// Control Panel applets open the desktop's settings on their page: GNOME Settings
// ("gnome-control-center <panel>") or KDE System Settings ("systemsettings <module>"), the
// one of the running desktop ($XDG_CURRENT_DESKTOP) first, else whichever is installed. An
// applet whose subject that program has no page for, and a text that names no applet, fail
// with a message. How the programs are found and started can be replaced (tests): empty
// members mean the search path and a detached start.
struct TSettingsStarter {
  std::function<bool(const QString& program)> Installed;
  std::function<bool(const QStringList& argv, QString* error)> Start;
};
void SetSettingsStarterForTesting(TSettingsStarter starter);
