// Desktop entries and the user's default applications, after the freedesktop Desktop Entry
// and MIME Applications Associations specifications.
//
// Programs are started with argument vectors only: an entry's Exec line is split into
// arguments by the entry's own quoting rules and file names are passed as whole arguments,
// so nothing a file is called can reach a command interpreter.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

struct TDesktopEntry {
  QString Id;        // "org.example.Editor.desktop"; subfolders joined with "-"
  QString FilePath;  // where it was read from
  QString Type;      // "Application", "Link", "Directory"
  QString Name;
  QString Comment;
  QString Icon;
  QString Exec;
  QString TryExec;
  QString Path;  // working directory
  QString Url;   // of a Link
  QStringList MimeTypes;
  bool Terminal = false;
  bool NoDisplay = false;
  bool Hidden = false;
};

namespace DesktopEntries {

// Reads the [Desktop Entry] group of a file. Values are unescaped (\s \n \t \r \\);
// localised keys are left out. False for a file without that group or without a Type.
bool Load(const QString& file, TDesktopEntry& entry);
bool Parse(const QByteArray& text, TDesktopEntry& entry);

// $XDG_DATA_HOME/applications, then each $XDG_DATA_DIRS/applications, most important first.
QStringList ApplicationDirs();

// An installed entry by its ID; hidden entries and entries whose TryExec is missing count
// as not installed.
std::optional<TDesktopEntry> FindById(const QString& id);

// The default application for a MIME type ("text/plain", "x-scheme-handler/mailto"): the
// first installed default of the mimeapps.list files, else the first application that
// declares the type or, in turn, one of its parent types.
std::optional<TDesktopEntry> DefaultFor(const QString& mimeType);

// Every installed application that handles the type or one of its parents, the default
// first, without duplicates.
QList<TDesktopEntry> ApplicationsFor(const QString& mimeType);

// The MIME type of a file by its name and contents ("inode/directory" for folders).
QString MimeTypeOfFile(const QString& path);

// Splits an Exec value into arguments (quoted arguments, backslash escapes inside quotes).
// False for unbalanced quotes or an empty line.
bool SplitExec(const QString& exec, QStringList& args);

// The argument vectors that launching `entry` on `targets` runs: one vector, or one per
// target for an entry that takes a single file (%f, %u). Paths are given as they are; for
// %u and %U they become file URLs. Field codes this system has no value for are removed.
// A terminal application runs inside the terminal emulator; False when there is none.
bool ExpandExec(const TDesktopEntry& entry, const QStringList& targets, QList<QStringList>& commands);

// Whether a launcher file (a desktop entry or a shortcut) may run without asking (links are
// followed to the file they name): it lies in an applications folder of the XDG data
// directories; or it has the execute permission, belongs to the user, and either lies
// outside the folders where files from elsewhere arrive (InArrivalFolder) or carries the
// trust mark the user gave it (TrustLauncher).
bool IsTrustedLauncher(const QString& path);

// Whether a file lies where files from elsewhere arrive, unpacked with whatever permissions
// they came with: the user's download folder (XDG_DOWNLOAD_DIR), the temporary folders
// (/tmp, /var/tmp, $TMPDIR; a home inside one is not counted) and removable media (/media,
// /run/media).
bool InArrivalFolder(const QString& path);

// Trusts a launcher on the user's word ("Launch and Trust"): gives its owner the execute
// permission and sets its trust mark, the extended attribute user.orvshell.trusted holding
// a digest of its content keyed with a secret of the user's ($XDG_CONFIG_HOME/orvshell), so
// that a mark brought along in an archive counts for nothing and an edit takes it away.
// False when the mark cannot be set (a file system without extended attributes): the
// question then comes each time.
bool TrustLauncher(const QString& path);

// Whether a program file lies in one of the system's program folders (/usr/bin and the
// like), links resolved: those the system installed, not those a user brought in.
bool IsSystemProgram(const QString& path);

// The terminal emulator for entries with Terminal=true, with the arguments that come before
// the command: x-terminal-emulator, then the common ones, from the PATH. Empty when none is
// installed.
QStringList TerminalCommand();

// Starts the entry on the targets, detached, in the entry's working directory. False with
// an explanation when the entry cannot be run.
bool Launch(const TDesktopEntry& entry, const QStringList& targets, QString* error = nullptr);

// Starts one argument vector, detached. False when the program is not found or cannot start.
bool StartDetached(const QStringList& argv, const QString& workingDir = QString(), QString* error = nullptr);

}  // namespace DesktopEntries
