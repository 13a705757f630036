// Desktop entries, default applications and launching by argument vector.
#include "platform/shell/DesktopEntries.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMessageAuthenticationCode>
#include <QMimeDatabase>
#include <QRandomGenerator>
#include <QSet>
#include <QStandardPaths>
#include <QUrl>

#include "platform/shell/ShellNamespace.h"
#include "platform/shell/ShellText.h"
#include "platform/system/XdgDirs.h"

namespace DesktopEntries {

namespace {

// The variable's bytes are decoded as a file name. An unset variable gives an empty text.
QString EnvText(const char* name) { return QFile::decodeName(qgetenv(name)); }

// The fallback is used when the variable is unset or empty. Relative entries are dropped, so
// "rel:/opt/share" gives only /opt/share.
QStringList EnvDirs(const char* name, const char* fallback) {
  QStringList dirs;
  const QString value = EnvText(name);
  for (const QString& d : (value.isEmpty() ? QString::fromLatin1(fallback) : value).split(QLatin1Char(':')))
    if (d.startsWith(QLatin1Char('/'))) dirs << d;
  return dirs;
}

QString Unescape(const QString& value) {
  QString out;
  out.reserve(value.size());
  for (qsizetype i = 0; i < value.size(); ++i) {
    const QChar c = value[i];
    if (c != QLatin1Char('\\') || i + 1 == value.size()) {
      out += c;
      continue;
    }
    switch (value[++i].unicode()) {
      case 's': out += QLatin1Char(' '); break;
      case 'n': out += QLatin1Char('\n'); break;
      case 't': out += QLatin1Char('\t'); break;
      case 'r': out += QLatin1Char('\r'); break;
      case '\\': out += QLatin1Char('\\'); break;
      default: out += QLatin1Char('\\'); out += value[i]; break;  // kept for the Exec rules
    }
  }
  return out;
}

// Items are trimmed and empty ones dropped, so "a; ;b;" gives a and b.
QStringList SplitList(const QString& value) {
  QStringList items;
  for (const QString& s : value.split(QLatin1Char(';'), Qt::SkipEmptyParts))
    if (!s.trimmed().isEmpty()) items << s.trimmed();
  return items;
}

// The groups of a key file as (group, key, value) triples in file order.
struct TKeyValue {
  QString Group, Key, Value;
};

// Blank lines and # comments are skipped, and a [name] line sets the group for the pairs after it.
// A line with no '=', or starting with '=', is ignored. Repeated keys are all kept in file order.
// Pairs before any header have an empty group.
QList<TKeyValue> ReadKeyFile(const QByteArray& text) {
  QList<TKeyValue> out;
  QString group;
  for (const QByteArray& rawLine : text.split('\n')) {
    const QString line = QString::fromUtf8(rawLine).trimmed();
    if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) continue;
    if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
      group = line.mid(1, line.size() - 2);
      continue;
    }
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    if (eq <= 0) continue;
    out.append({group, line.left(eq).trimmed(), line.mid(eq + 1).trimmed()});
  }
  return out;
}

// A name containing a slash is checked for execute permission. A bare name is searched for on
// PATH.
bool ExecutableExists(const QString& program) {
  if (program.contains(QLatin1Char('/'))) return access(QFile::encodeName(program).constData(), X_OK) == 0;
  return !QStandardPaths::findExecutable(program).isEmpty();
}

// An entry that is Hidden, or whose TryExec program cannot be found, counts as not installed.
bool Installed(const TDesktopEntry& e) {
  if (e.Hidden) return false;
  if (!e.TryExec.isEmpty() && !ExecutableExists(e.TryExec)) return false;
  return true;
}

// Every entry file of the application folders by ID, the first folder winning.
QList<QPair<QString, QString>> AllEntryFiles() {
  // The ID is the path relative to the folder with slashes made dashes, so vendor/app.desktop is
  // vendor-app.desktop. seen keeps the first folder's file for each ID, and the data home comes
  // first.
  QList<QPair<QString, QString>> files;
  QSet<QString> seen;
  for (const QString& dir : ApplicationDirs()) {
    QStringList paths;
    QDirIterator it(dir, {QStringLiteral("*.desktop")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) paths << it.next();
    paths.sort();  // a stable order between runs
    for (const QString& path : paths) {
      QString id = QDir(dir).relativeFilePath(path);
      id.replace(QLatin1Char('/'), QLatin1Char('-'));
      if (seen.contains(id)) continue;
      seen.insert(id);
      files.append({id, path});
    }
  }
  return files;
}

// The mimeapps.list files, most important first, as the freedesktop MIME associations rules order them.
QStringList MimeAppsFiles() {
  // Desktop names are lowercased, so "A:B" gives a and b. For each folder the desktop-specific
  // files come before the general one. Config folders come before the application data folders.
  QStringList desktops;
  for (const QString& d : EnvText("XDG_CURRENT_DESKTOP").split(QLatin1Char(':'), Qt::SkipEmptyParts))
    desktops << d.toLower();
  QStringList dirs;
  dirs << QFile::decodeName(Xdg::ConfigHome());
  dirs << EnvDirs("XDG_CONFIG_DIRS", "/etc/xdg");
  dirs << QFile::decodeName(Xdg::DataHome()) + QStringLiteral("/applications");
  for (const QString& d : EnvDirs("XDG_DATA_DIRS", "/usr/local/share:/usr/share")) dirs << d + QStringLiteral("/applications");
  QStringList files;
  for (const QString& dir : dirs) {
    for (const QString& desktop : desktops) files << dir + QLatin1Char('/') + desktop + QStringLiteral("-mimeapps.list");
    files << dir + QStringLiteral("/mimeapps.list");
  }
  return files;
}

// Starts with the name as given, then the canonical name if it was an alias, then every ancestor
// without repeats. A type the database does not know yields only itself.
QStringList TypeAndParents(const QString& mimeType) {
  QStringList types{mimeType};
  const QMimeType t = QMimeDatabase().mimeTypeForName(mimeType);
  if (t.isValid()) {
    if (t.name() != mimeType) types << t.name();  // an alias
    for (const QString& p : t.allAncestors())
      if (!types.contains(p)) types << p;
  }
  return types;
}

QString ToUrl(const QString& target) {
  if (target.startsWith(QLatin1Char('/'))) return QUrl::fromLocalFile(target).toString(QUrl::FullyEncoded);
  return target;
}

// A file URL becomes its local path. Plain paths and other URLs pass through unchanged.
QString ToFile(const QString& target) {
  const QUrl url(target);
  if (!target.startsWith(QLatin1Char('/')) && url.isLocalFile()) return url.toLocalFile();
  return target;
}

}  // namespace

// Only keys in the Desktop Entry group count, and a later repeat of a key overrides an earlier
// one. Booleans are true only for the exact word true. Fails without that group or without Type,
// leaving entry untouched. Id and FilePath are carried over from entry, since the text holds
// neither.
bool Parse(const QByteArray& text, TDesktopEntry& entry) {
  TDesktopEntry e;
  bool group = false;
  for (const TKeyValue& kv : ReadKeyFile(text)) {
    if (kv.Group != QLatin1String("Desktop Entry")) continue;
    group = true;
    const QString v = Unescape(kv.Value);
    if (kv.Key == QLatin1String("Type")) e.Type = v;
    else if (kv.Key == QLatin1String("Name")) e.Name = v;
    else if (kv.Key == QLatin1String("Comment")) e.Comment = v;
    else if (kv.Key == QLatin1String("Icon")) e.Icon = v;
    else if (kv.Key == QLatin1String("Exec")) e.Exec = v;
    else if (kv.Key == QLatin1String("TryExec")) e.TryExec = v;
    else if (kv.Key == QLatin1String("Path")) e.Path = v;
    else if (kv.Key == QLatin1String("URL")) e.Url = v;
    else if (kv.Key == QLatin1String("MimeType")) e.MimeTypes = SplitList(v);
    else if (kv.Key == QLatin1String("Terminal")) e.Terminal = v == QLatin1String("true");
    else if (kv.Key == QLatin1String("NoDisplay")) e.NoDisplay = v == QLatin1String("true");
    else if (kv.Key == QLatin1String("Hidden")) e.Hidden = v == QLatin1String("true");
  }
  if (!group || e.Type.isEmpty()) return false;
  e.Id = entry.Id;
  e.FilePath = entry.FilePath;
  entry = std::move(e);
  return true;
}

// An empty or unreadable file fails. The ID starts as the file name, and FindById replaces it with
// the dashed ID.
bool Load(const QString& file, TDesktopEntry& entry) {
  const QByteArray text = Xdg::ReadSmallFile(QFile::encodeName(file));
  if (text.isEmpty()) return false;
  TDesktopEntry e;
  e.FilePath = file;
  e.Id = QFileInfo(file).fileName();
  if (!Parse(text, e)) return false;
  entry = std::move(e);
  return true;
}

QStringList ApplicationDirs() {
  QStringList dirs{QFile::decodeName(Xdg::DataHome()) + QStringLiteral("/applications")};
  for (const QString& d : EnvDirs("XDG_DATA_DIRS", "/usr/local/share:/usr/share")) dirs << d + QStringLiteral("/applications");
  return dirs;
}

std::optional<TDesktopEntry> FindById(const QString& id) {
  // A slash is refused, so an ID can only name a file inside the application folders.
  if (id.isEmpty() || id.contains(QLatin1Char('/')) || !id.endsWith(QLatin1String(".desktop"))) return std::nullopt;
  for (const QString& dir : ApplicationDirs()) {
    // "vendor-app.desktop" may live at vendor/app.desktop.
    QStringList candidates{dir + QLatin1Char('/') + id};
    // Each dash in turn, one at a time, is tried as a slash. "a-b-c.desktop" also gives
    // a/b-c.desktop and a-b/c.desktop.
    for (qsizetype dash = id.indexOf(QLatin1Char('-')); dash > 0; dash = id.indexOf(QLatin1Char('-'), dash + 1)) {
      QString rel = id;
      rel[dash] = QLatin1Char('/');
      candidates << dir + QLatin1Char('/') + rel;
    }
    for (const QString& file : candidates) {
      if (!QFileInfo(file).isFile()) continue;
      TDesktopEntry e;
      // The first existing file settles the ID. If it does not parse, or is not installed, later
      // folders are not searched.
      if (!Load(file, e)) return std::nullopt;  // the first file of that ID decides
      e.Id = id;
      if (!Installed(e)) return std::nullopt;
      return e;
    }
  }
  return std::nullopt;
}

QList<TDesktopEntry> ApplicationsFor(const QString& mimeType) {
  QList<TDesktopEntry> result;
  QSet<QString> seen, removed;
  // add keeps the first occurrence of an ID and ignores removed ones. Only applications with an
  // Exec line are listed.
  auto add = [&](const QString& id) {
    if (seen.contains(id) || removed.contains(id)) return;
    if (std::optional<TDesktopEntry> e = FindById(id); e && e->Type == QLatin1String("Application") && !e->Exec.isEmpty()) {
      seen.insert(id);
      result << *e;
    }
  };
  const QStringList types = TypeAndParents(mimeType);
  QList<QList<TKeyValue>> parsed;
  // Missing files read as empty and add nothing. They are parsed once and reused for every type.
  for (const QString& f : MimeAppsFiles()) parsed << ReadKeyFile(Xdg::ReadSmallFile(QFile::encodeName(f)));
  const QList<QPair<QString, QString>> files = AllEntryFiles();
  // The type itself before its parents; for each: the defaults, the added associations,
  // then the applications that declare it. Removals hide what later sources add.
  for (const QString& type : types) {
    for (const QList<TKeyValue>& kvs : parsed)
      for (const TKeyValue& kv : kvs)
        if (kv.Key == type && kv.Group == QLatin1String("Default Applications"))
          for (const QString& id : SplitList(kv.Value)) add(id);
    // The lines are taken in file order. A removal hides only IDs not already listed, so a default
    // from an earlier step survives it, but it hides the same ID in later added associations and
    // declarations.
    for (const QList<TKeyValue>& kvs : parsed)
      for (const TKeyValue& kv : kvs) {
        if (kv.Key != type) continue;
        if (kv.Group == QLatin1String("Removed Associations"))
          for (const QString& id : SplitList(kv.Value))
            if (!seen.contains(id)) removed.insert(id);
        if (kv.Group == QLatin1String("Added Associations"))
          for (const QString& id : SplitList(kv.Value)) add(id);
      }
    // Last come the entries that declare the type, in AllEntryFiles order. Each file is loaded
    // again for every type in the list.
    for (const auto& [id, path] : files) {
      if (seen.contains(id) || removed.contains(id)) continue;
      TDesktopEntry e;
      if (Load(path, e) && e.MimeTypes.contains(type)) add(id);
    }
  }
  return result;
}

// The first of ApplicationsFor: defaults win, then added associations, then declarations, and the
// exact type before its parents.
std::optional<TDesktopEntry> DefaultFor(const QString& mimeType) {
  if (mimeType.isEmpty()) return std::nullopt;
  QList<TDesktopEntry> apps = ApplicationsFor(mimeType);
  if (apps.isEmpty()) return std::nullopt;
  return apps.first();
}

QString MimeTypeOfFile(const QString& path) {
  struct stat st {};
  // stat follows links, so a link to a folder is also inode/directory. Other files go to Qt's
  // database, which looks at the name and the content.
  if (stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode)) return QStringLiteral("inode/directory");
  return QMimeDatabase().mimeTypeForFile(path).name();
}

bool SplitExec(const QString& exec, QStringList& args) {
  args.clear();
  QString current;
  bool inArg = false, quoted = false;
  for (qsizetype i = 0; i < exec.size(); ++i) {
    const QChar c = exec[i];
    if (quoted) {
      if (c == QLatin1Char('"')) {
        quoted = false;
      } else if (c == QLatin1Char('\\') && i + 1 < exec.size() &&
                 QStringLiteral("\"`$\\").contains(exec[i + 1])) {
        current += exec[++i];
      } else {
        current += c;
      }
      continue;
    }
    if (c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n')) {
      if (inArg) args << current;
      current.clear();
      inArg = false;
      continue;
    }
    inArg = true;
    if (c == QLatin1Char('"')) {
      quoted = true;
    } else if (c == QLatin1Char('\\') && i + 1 < exec.size()) {
      current += exec[++i];
    } else {
      current += c;
    }
  }
  // An unclosed quote, or a line with no arguments, fails.
  if (quoted) return false;
  if (inArg) args << current;
  return !args.isEmpty();
}

bool ExpandExec(const TDesktopEntry& entry, const QStringList& targets, QList<QStringList>& commands) {
  commands.clear();
  QStringList args;
  if (!SplitExec(entry.Exec, args)) return false;
  // Whether the line takes one file or URL per run.
  const bool single = args.contains(QLatin1String("%f")) || args.contains(QLatin1String("%u"));
  // Three targets with %f give three commands. With no targets there is one command in which the
  // code adds nothing.
  const int runs = single && targets.size() > 1 ? int(targets.size()) : 1;
  for (int run = 0; run < runs; ++run) {
    QStringList out;
    const QStringList these = single ? (targets.isEmpty() ? QStringList() : QStringList{targets[run]}) : targets;
    for (const QString& a : args) {
      if (a == QLatin1String("%f") || a == QLatin1String("%F")) {
        // %F with no targets contributes no argument.
        for (const QString& t : these) out << ToFile(t);
      } else if (a == QLatin1String("%u") || a == QLatin1String("%U")) {
        for (const QString& t : these) out << ToUrl(t);
      } else if (a == QLatin1String("%i")) {
        // Expands to two arguments, or to none when there is no icon.
        if (!entry.Icon.isEmpty()) out << QStringLiteral("--icon") << entry.Icon;
      } else {
        // Codes inside an argument: %c, %k and %% are replaced, the rest removed.
        QString text;
        for (qsizetype i = 0; i < a.size(); ++i) {
          if (a[i] != QLatin1Char('%') || i + 1 == a.size()) {
            text += a[i];
            continue;
          }
          switch (a[++i].unicode()) {
            case '%': text += QLatin1Char('%'); break;
            case 'c': text += entry.Name; break;
            case 'k': text += entry.FilePath; break;
            default: break;
          }
        }
        // An argument that was only a code without a value disappears.
        if (!text.isEmpty() || a.isEmpty()) out << text;
      }
    }
    // A command whose every argument dropped out fails, together with all the commands built
    // before it.
    if (out.isEmpty()) return false;
    if (entry.Terminal) {
      // Without a terminal its output would go nowhere and it would read nothing.
      const QStringList terminal = TerminalCommand();
      if (terminal.isEmpty()) return false;
      // The terminal's program and its prefix arguments go in front, so the command reaches it as
      // separate arguments.
      out = terminal + out;
    }
    commands << out;
  }
  return true;
}

// Bare names are looked up on PATH once, because execv does not search it. The resolved path is
// run while argv[0] stays as given. Returns only after it is known whether the exec worked.
bool StartDetached(const QStringList& argv, const QString& workingDir, QString* error) {
  if (argv.isEmpty()) {
    if (error) *error = QStringLiteral("Nothing to run");
    return false;
  }
  const QString program = argv.first().contains(QLatin1Char('/')) ? argv.first() : QStandardPaths::findExecutable(argv.first());
  // Arguments go out as the bytes they stand for: a file name that is not UTF-8 reaches the
  // program as it is on disk.
  const QByteArray programBytes = TextToPathBytes(program);
  if (program.isEmpty() || access(programBytes.constData(), X_OK) != 0) {
    if (error) *error = QStringLiteral("The program \"%1\" was not found.").arg(argv.first());
    return false;
  }
  std::vector<QByteArray> bytes;
  bytes.reserve(size_t(argv.size()));
  for (const QString& a : argv) bytes.push_back(TextToPathBytes(a));
  std::vector<char*> args;
  for (QByteArray& b : bytes) args.push_back(b.data());
  args.push_back(nullptr);
  // A working folder that is missing or not a folder is ignored, and the program starts in the
  // current folder.
  const QByteArray dir = workingDir.isEmpty() || !QFileInfo(workingDir).isDir() ? QByteArray() : TextToPathBytes(workingDir);
  // Everything the children need is made before forking; they only call functions that
  // are safe between fork and exec. The middle child exits at once, so the program is
  // nobody's child to wait for; a pipe closed by exec tells whether the exec worked.
  int report[2];
  // Both ends close on exec. After a successful exec the write end is gone with nothing written,
  // and the parent reads end of file.
  if (pipe2(report, O_CLOEXEC) != 0) {
    if (error) *error = QStringLiteral("The program could not be started.");
    return false;
  }
  const int devNull = open("/dev/null", O_RDONLY | O_CLOEXEC);
  const pid_t middle = fork();
  // The middle child starts a new session, forks the program and exits at once. The program is
  // then reparented and never waited for here.
  if (middle == 0) {
    close(report[0]);
    setsid();
    if (fork() == 0) {
      if (devNull >= 0) dup2(devNull, STDIN_FILENO);
      if (!dir.isEmpty() && chdir(dir.constData()) != 0) {
      }
      execv(programBytes.constData(), args.data());
      const int e = errno;
      (void)!write(report[1], &e, sizeof e);
      _exit(127);
    }
    _exit(0);
  }
  // The parent must drop its write end, or the read below would wait while any copy stayed open.
  close(report[1]);
  if (devNull >= 0) close(devNull);
  int e = 0;
  bool started = middle > 0;
  if (started) {
    int status = 0;
    // Reaps the middle child so no zombie is left, retrying when a signal interrupts.
    while (waitpid(middle, &status, 0) < 0 && errno == EINTR) {
    }
    ssize_t n;
    while ((n = read(report[0], &e, sizeof e)) < 0 && errno == EINTR) {
    }
    // Zero bytes means the exec worked, while sizeof e bytes carry its error. If fork failed,
    // started stays false and e stays 0.
    started = n == 0;
  }
  close(report[0]);
  if (!started && error) *error = QStringLiteral("The program \"%1\" could not be started: %2").arg(program, QString::fromLocal8Bit(strerror(e)));
  return started;
}

namespace {

// The terminal emulators tried after x-terminal-emulator, with what goes before the command.
// Only those that take the command as separate arguments: the ones that want it as one
// text would split file names at their spaces.
struct TTerminal {
  const char* Program;
  QStringList Before;
};

// Tried in this order. Before holds the arguments that come right before the command.
const QList<TTerminal>& Terminals() {
  static const QList<TTerminal> terminals = {
      {"x-terminal-emulator", {QStringLiteral("-e")}},
      {"gnome-terminal", {QStringLiteral("--")}},
      {"konsole", {QStringLiteral("-e")}},
      {"xfce4-terminal", {QStringLiteral("-x")}},
      {"mate-terminal", {QStringLiteral("-x")}},
      {"terminator", {QStringLiteral("-x")}},
      {"kitty", {}},
      {"alacritty", {QStringLiteral("-e")}},
      {"foot", {}},
      {"wezterm", {QStringLiteral("start"), QStringLiteral("--")}},
      {"urxvt", {QStringLiteral("-e")}},
      {"xterm", {QStringLiteral("-e")}},
  };
  return terminals;
}

QString TerminalNames() {
  QStringList names;
  for (const TTerminal& t : Terminals()) names << QString::fromLatin1(t.Program);
  return names.join(QStringLiteral(", "));
}

// The canonical form of a path, or empty when it names nothing.
QByteArray RealPath(const QString& path) {
  // Follows links and resolves . and .. parts. A path that does not exist gives empty.
  char* real = realpath(TextToPathBytes(path).constData(), nullptr);
  if (!real) return QByteArray();
  QByteArray out(real);
  free(real);
  return out;
}

// Strictly below dir, at a component boundary: /a/bc is not under /a/b, nor is /a/b itself. An
// empty dir contains nothing.
bool IsUnder(const QByteArray& path, const QByteArray& dir) {
  return !dir.isEmpty() && path.size() > dir.size() && path.startsWith(dir) &&
         (dir.endsWith('/') || path[dir.size()] == '/');
}

}  // namespace

QStringList TerminalCommand() {
  for (const TTerminal& t : Terminals()) {
    const QString program = QStandardPaths::findExecutable(QString::fromLatin1(t.Program));
    // The first installed terminal, as its absolute path followed by its prefix, such as [path,
    // -e].
    if (!program.isEmpty()) return QStringList{program} + t.Before;
  }
  return {};
}

namespace {

// real must already be canonical. Downloads, temporary folders and removable-media mount folders
// count as places where files arrive from elsewhere.
bool InArrivalFolderReal(const QByteArray& real) {
  if (real.isEmpty()) return false;
  const QByteArray home = RealPath(QFile::decodeName(Xdg::Home()));
  // A download folder set to the home itself (the way user-dirs switches one off) is none.
  const QByteArray downloads = RealPath(QFile::decodeName(Xdg::UserDir("DOWNLOAD", "Downloads")));
  if (downloads != home && IsUnder(real, downloads)) return true;
  QList<QByteArray> temporary{"/tmp", "/var/tmp"};
  // TMPDIR counts only when it is absolute.
  if (const QByteArray tmpdir = qgetenv("TMPDIR"); tmpdir.startsWith('/')) temporary << tmpdir;
  for (const QByteArray& t : temporary) {
    const QByteArray dir = RealPath(QFile::decodeName(t));
    // A home inside a temporary folder (a guest session's) keeps its own files.
    if (IsUnder(real, dir) && !(IsUnder(home, dir) && IsUnder(real, home))) return true;
  }
  for (const char* media : {"/media", "/run/media"})
    if (IsUnder(real, RealPath(QString::fromLatin1(media)))) return true;
  return false;
}

constexpr char kTrustMark[] = "user.orvshell.trusted";

QString TrustKeyFile() { return QFile::decodeName(Xdg::ConfigHome()) + QStringLiteral("/orvshell/launcher-trust.key"); }

// The user's secret that trust marks are made with; made on first need when `make` is set.
QByteArray TrustKey(bool make) {
  const QString file = TrustKeyFile();
  QByteArray key = Xdg::ReadSmallFile(TextToPathBytes(file), 64);
  // Only exactly 32 bytes count as a key. Without make, a missing key gives empty and nothing is
  // created.
  if (key.size() == 32 || !make) return key.size() == 32 ? key : QByteArray();
  quint32 words[8];
  // Eight 32-bit words, which make the 32 bytes a key needs.
  QRandomGenerator::system()->fillRange(words);
  key = QByteArray(reinterpret_cast<const char*>(words), sizeof words);
  const QByteArray dir = TextToPathBytes(QFileInfo(file).absolutePath());
  QDir().mkpath(QFileInfo(file).absolutePath());
  // The folder is limited to its owner before the key is written.
  chmod(dir.constData(), 0700);
  // O_EXCL creates the file only if it is absent, so two processes never both write a key.
  const int fd = open(TextToPathBytes(file).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    // Another process made it first: theirs is the key.
    key = Xdg::ReadSmallFile(TextToPathBytes(file), 64);
    return key.size() == 32 ? key : QByteArray();
  }
  const bool written = write(fd, key.constData(), size_t(key.size())) == key.size();
  close(fd);
  return written ? key : QByteArray();
}

// The mark a launcher's content earns: a digest keyed with the user's secret, so that a mark
// brought along in an archive is worth nothing and an edit of the file loses it.
QByteArray TrustMarkOf(const QByteArray& real, const QByteArray& key) {
  struct stat st {};
  // A missing or non-regular file, or no key, gives no mark. The size goes into the digest before
  // the content, which is read up to 1 MiB. The hex result is 64 characters.
  if (key.isEmpty() || stat(real.constData(), &st) != 0 || !S_ISREG(st.st_mode)) return QByteArray();
  const QByteArray content = Xdg::ReadSmallFile(real, 1 << 20);
  QMessageAuthenticationCode mac(QCryptographicHash::Sha256, key);
  mac.addData(QByteArray::number(qint64(st.st_size)) + '\0');
  mac.addData(content);
  return mac.result().toHex();
}

bool CarriesTrustMark(const QByteArray& real) {
  char value[128];
  // The buffer holds a 64-character mark. A missing attribute or a read error counts as unmarked.
  const ssize_t n = getxattr(real.constData(), kTrustMark, value, sizeof value);
  if (n <= 0) return false;
  // TrustKey(false) never creates a key, so a check alone cannot make one.
  const QByteArray expected = TrustMarkOf(real, TrustKey(false));
  return !expected.isEmpty() && QByteArray(value, n) == expected;
}

}  // namespace

bool InArrivalFolder(const QString& path) { return InArrivalFolderReal(RealPath(path)); }

// Files below an application folder pass outright. Otherwise the file must be regular, owned by
// the effective user and executable by its owner. Outside arrival folders that is enough; inside
// them it also needs a valid mark.
bool IsTrustedLauncher(const QString& path) {
  const QByteArray real = RealPath(path);
  if (real.isEmpty()) return false;
  for (const QString& dir : ApplicationDirs())
    if (IsUnder(real, RealPath(dir))) return true;
  struct stat st {};
  if (stat(real.constData(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() || !(st.st_mode & S_IXUSR))
    return false;
  // An archive keeps the execute permission and whoever unpacks it owns what comes out.
  return !InArrivalFolderReal(real) || CarriesTrustMark(real);
}

// Adds owner execute when it is missing and keeps the other mode bits. The mark is made afterwards
// from the unchanged content, so it matches on the next check. Files owned by anyone else are
// refused.
bool TrustLauncher(const QString& path) {
  const QByteArray real = RealPath(path);
  struct stat st {};
  if (real.isEmpty() || stat(real.constData(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) return false;
  if (!(st.st_mode & S_IXUSR) && chmod(real.constData(), (st.st_mode & 07777) | S_IXUSR) != 0) return false;
  const QByteArray mark = TrustMarkOf(real, TrustKey(true));
  return !mark.isEmpty() && setxattr(real.constData(), kTrustMark, mark.constData(), size_t(mark.size()), 0) == 0;
}

bool IsSystemProgram(const QString& path) {
  static const char* const kFolders[] = {"/usr/bin",       "/usr/sbin",   "/bin",      "/sbin",
                                         "/usr/local/bin", "/usr/local/sbin", "/usr/games", "/usr/local/games",
                                         "/usr/libexec",   "/usr/lib",    "/usr/local/lib"};
  const QByteArray real = RealPath(path);
  if (real.isEmpty()) return false;
  for (const char* folder : kFolders) {
    // /bin is often a link to /usr/bin: compare with the folder's own canonical form too.
    if (IsUnder(real, QByteArray(folder)) || IsUnder(real, RealPath(QString::fromLatin1(folder)))) return true;
  }
  return false;
}

bool Launch(const TDesktopEntry& entry, const QStringList& targets, QString* error) {
  if (entry.Type != QLatin1String("Application") || entry.Exec.isEmpty()) {
    if (error) *error = QStringLiteral("\"%1\" is not an application.").arg(entry.Name);
    return false;
  }
  if (entry.Terminal && TerminalCommand().isEmpty()) {
    if (error)
      *error = QStringLiteral("\"%1\" runs in a terminal, and no terminal emulator is installed (looked for %2).")
                   .arg(entry.Name, TerminalNames());
    return false;
  }
  QList<QStringList> commands;
  if (!ExpandExec(entry, targets, commands)) {
    if (error) *error = QStringLiteral("The command of \"%1\" cannot be read.").arg(entry.Name);
    return false;
  }
  for (const QStringList& argv : commands)
    if (!StartDetached(argv, entry.Path, error)) return false;
  return true;
}

}  // namespace DesktopEntries
