// Opening objects with the desktop's applications, on fake desktop entries whose program
// records the arguments it was started with.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QListWidget>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include "platform/shell/DesktopEntries.h"
#include "platform/shell/ShellExecute.h"
#include "platform/shell/ShellNamespace.h"
#include "tests/support/TestEnv.h"

namespace {

// A private set of application folders: the user's data home and one system folder,
// nothing from the machine.
class ShellExecuteTest : public ::testing::Test {
 protected:
  // Each test gets a fresh Root, and XDG_DATA_DIRS names only Root/system, so system-wide
  // application lookup sees no entries from the machine. The old value is saved so that TearDown
  // can put it back.
  void SetUp() override {
    Root = TestEnv::NewDir(QStringLiteral("exec"));
    SavedDataDirs = qgetenv("XDG_DATA_DIRS");
    qputenv("XDG_DATA_DIRS", QFile::encodeName(Root + QStringLiteral("/system")));
    QDir().mkpath(Root + QStringLiteral("/system/applications"));
    // The shared MIME database stays the machine's.
    QFile::link(QStringLiteral("/usr/share/mime"), Root + QStringLiteral("/system/mime"));
    // The user's applications folder under XDG_DATA_HOME is emptied on every SetUp, so entries
    // written by an earlier test never become candidates in a later one.
    Apps = QFile::decodeName(qgetenv("XDG_DATA_HOME")) + QStringLiteral("/applications");
    QDir(Apps).removeRecursively();
    QDir().mkpath(Apps);
    // With mimeapps.list gone, defaults come only from the MimeType lines of the entries until a
    // test writes its own list.
    QFile::remove(QFile::decodeName(qgetenv("XDG_CONFIG_HOME")) + QStringLiteral("/mimeapps.list"));
    // The recorder writes each argument on a line of its own into the file it is told.
    Recorder = Root + QStringLiteral("/recorder");
    // The recorder writes to "$out.tmp" and then renames it, so a reader that polls for the log
    // never sees a half-written argument list.
    TestEnv::WriteFile(Recorder, "#!/bin/sh\nout=\"$1\"; shift\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$out.tmp\"\n"
                                 "mv \"$out.tmp\" \"$out\"\n");
    // Exec lines start the recorder directly, so it needs the execute bit.
    chmod(QFile::encodeName(Recorder).constData(), 0755);
  }
  // Only XDG_DATA_DIRS needs restoring: everything else this fixture touches lives under Root or
  // is cleared again by the next SetUp.
  void TearDown() override { qputenv("XDG_DATA_DIRS", SavedDataDirs); }

  // An application whose program records into `log`.
  void App(const QString& id, const QString& mimeTypes, const QString& codes, const QString& dir = QString()) {
    // The Exec line becomes "recorder LOG CODES", and the recorder uses its first argument as the
    // log path, so the log holds only what the field codes expanded to. For example,
    // App("text.desktop", "text/plain;", "%f") gives Exec=Root/recorder Root/text.desktop.log %f.
    // The multi-argument arg fills %1 to %5 in one pass, so text it inserts is not scanned again
    // for placeholders.
    TestEnv::WriteFile((dir.isEmpty() ? Apps : dir) + QLatin1Char('/') + id,
                       QStringLiteral("[Desktop Entry]\nType=Application\nName=%1\nExec=%2 %3 %4\nMimeType=%5\n")
                           .arg(id, Recorder, Log(id), codes, mimeTypes)
                           .toUtf8());
  }
  // Logs live under the per-test Root, so no log is left over from a previous test.
  QString Log(const QString& id) { return Root + QStringLiteral("/") + id + QStringLiteral(".log"); }
  // The arguments the application was started with; waits for them to be written.
  QStringList Recorded(const QString& id) {
    const QString path = Log(id);
    // The launched program runs on its own, so this polls up to 500 times 10 ms, about five
    // seconds. qWait keeps the event loop running meanwhile.
    for (int i = 0; i < 500 && !QFile::exists(path); ++i) QTest::qWait(10);
    QFile f(path);
    // A marker entry instead of an empty list makes a failed comparison show that the program
    // never started.
    if (!f.open(QIODevice::ReadOnly)) return {QStringLiteral("<not started>")};
    QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
    // The recorder ends every argument with a newline, so split leaves an empty last element.
    // "a\nb\n" gives a, b and "", and dropping the "" lets the result equal a plain list such as
    // {hostile}.
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    return lines;
  }
  // Empty verb and parameters are passed as null pointers, so the call sees no verb at all rather
  // than an empty one. f, v and p stay alive until ShellExecuteExW returns, because info only
  // holds pointers into them.
  BOOL Open(const QString& file, const QString& verb = QString(), const QString& params = QString(),
            bool noUi = true) {
    SHELLEXECUTEINFOW info{};
    info.cbSize = 60;
    // noUi defaults to true, so a test blocks on a dialog only where it asks for one.
    info.fMask = noUi ? SEE_MASK_FLAG_NO_UI : 0;
    const std::u16string f = file.toStdU16String(), v = verb.toStdU16String(), p = params.toStdU16String();
    info.lpFile = reinterpret_cast<LPCWSTR>(f.c_str());
    info.lpVerb = verb.isEmpty() ? nullptr : reinterpret_cast<LPCWSTR>(v.c_str());
    info.lpParameters = params.isEmpty() ? nullptr : reinterpret_cast<LPCWSTR>(p.c_str());
    info.nShow = SW_SHOW;
    return ShellExecuteExW(&info);
  }

  // Root is the per-test folder, Apps the user's applications folder, and Recorder the script that
  // every fake entry runs.
  QString Root, Apps, Recorder;
  QByteArray SavedDataDirs;
};

// Double quotes group a word, backslash escapes work inside quotes, runs of spaces collapse, and
// "" yields an empty argument. Field codes such as %f and %U are left as they are. An unterminated
// quote or a line of only spaces makes SplitExec return false.
TEST(DesktopEntryExec, SplitsByTheEntryQuotingRules) {
  struct Case {
    const char* exec;
    QStringList args;
  } cases[] = {
      {"editor %f", {"editor", "%f"}},
      {"\"/opt/my app/run\" --new-window %U", {"/opt/my app/run", "--new-window", "%U"}},
      {"sh -c \"echo \\\"hi\\\" \\$HOME\"", {"sh", "-c", "echo \"hi\" $HOME"}},
      {"  spaced   out  ", {"spaced", "out"}},
      {"empty \"\" arg", {"empty", "", "arg"}},
  };
  for (const Case& c : cases) {
    QStringList args;
    EXPECT_TRUE(DesktopEntries::SplitExec(QString::fromUtf8(c.exec), args)) << c.exec;
    EXPECT_EQ(args, c.args) << c.exec;
  }
  QStringList args;
  // On failure only the return value is checked; the contents of args are not.
  EXPECT_FALSE(DesktopEntries::SplitExec(QStringLiteral("broken \"quote"), args));
  EXPECT_FALSE(DesktopEntries::SplitExec(QStringLiteral("   "), args));
}

// Each file becomes one whole argument with no shell involved, so "$(touch pwned)" stays plain
// text. %F puts every file into a single run, while %f makes one run per file.
TEST(DesktopEntryExec, FieldCodesBecomeWholeArguments) {
  TDesktopEntry e;
  e.Type = QStringLiteral("Application");
  e.Name = QStringLiteral("Viewer");
  e.Icon = QStringLiteral("viewer");
  e.FilePath = QStringLiteral("/apps/viewer.desktop");
  const QStringList files{QStringLiteral("/tmp/a b.txt"), QStringLiteral("/tmp/$(touch pwned)")};
  QList<QStringList> runs;
  e.Exec = QStringLiteral("view %F");
  ASSERT_TRUE(DesktopEntries::ExpandExec(e, files, runs));
  EXPECT_EQ(runs, (QList<QStringList>{{"view", "/tmp/a b.txt", "/tmp/$(touch pwned)"}}));
  e.Exec = QStringLiteral("view --single %f");
  // Exactly two runs are expected after an earlier call, so ExpandExec replaces the contents of
  // runs instead of appending to them.
  ASSERT_TRUE(DesktopEntries::ExpandExec(e, files, runs));
  EXPECT_EQ(runs, (QList<QStringList>{{"view", "--single", "/tmp/a b.txt"}, {"view", "--single", "/tmp/$(touch pwned)"}}));
  e.Exec = QStringLiteral("view %u %i --title=%c %k 100%% %d");
  // With one file, the expected list shows: %u becomes a file URL with the space as %20, %i
  // becomes two arguments ("--icon" and the Icon), %c inside "--title=" becomes the Name, %k
  // becomes FilePath, %% becomes "%", and %d leaves no argument.
  ASSERT_TRUE(DesktopEntries::ExpandExec(e, {files[0]}, runs));
  EXPECT_EQ(runs, (QList<QStringList>{{"view", "file:///tmp/a%20b.txt", "--icon", "viewer", "--title=Viewer",
                                        "/apps/viewer.desktop", "100%"}}));
}

TEST_F(ShellExecuteTest, DefaultsFollowMimeappsThenDeclaredTypesThenParents) {
  App(QStringLiteral("first.desktop"), QStringLiteral("text/plain;"), QStringLiteral("%f"));
  App(QStringLiteral("chosen.desktop"), QStringLiteral("text/plain;"), QStringLiteral("%f"));
  App(QStringLiteral("system.desktop"), QStringLiteral("text/x-csrc;"), QStringLiteral("%f"),
      Root + QStringLiteral("/system/applications"));
  // Without a list: a declaring application, the type's own before its parent's.
  std::optional<TDesktopEntry> c = DesktopEntries::DefaultFor(QStringLiteral("text/x-csrc"));
  ASSERT_TRUE(c);
  EXPECT_EQ(c->Id, QStringLiteral("system.desktop"));
  // missing.desktop names no installed entry and is passed over, so chosen.desktop wins. The
  // Removed Associations line takes first.desktop out of text/plain.
  TestEnv::WriteFile(QFile::decodeName(qgetenv("XDG_CONFIG_HOME")) + QStringLiteral("/mimeapps.list"),
                     "[Default Applications]\ntext/plain=missing.desktop;chosen.desktop;\n"
                     "[Removed Associations]\ntext/plain=first.desktop;\n");
  std::optional<TDesktopEntry> t = DesktopEntries::DefaultFor(QStringLiteral("text/plain"));
  ASSERT_TRUE(t);
  EXPECT_EQ(t->Id, QStringLiteral("chosen.desktop"));
  QStringList ids;
  // The type's own application comes first, then those of its parent text/plain, without the
  // removed first.desktop.
  for (const TDesktopEntry& e : DesktopEntries::ApplicationsFor(QStringLiteral("text/x-csrc"))) ids << e.Id;
  EXPECT_EQ(ids, QStringList({"system.desktop", "chosen.desktop"}));
  // When no application declares the type, DefaultFor returns an empty optional.
  EXPECT_FALSE(DesktopEntries::DefaultFor(QStringLiteral("application/x-nothing-handles-this")));
}

// The name is full of shell syntax. The recorder must get it as one unchanged argument, and no
// "pwned" file may appear in the working directory or in Root.
TEST_F(ShellExecuteTest, ADocumentOpensInItsDefaultApplicationWithItsNameAsData) {
  App(QStringLiteral("text.desktop"), QStringLiteral("text/plain;"), QStringLiteral("%f"));
  const QString hostile = Root + QStringLiteral("/$(touch pwned); -rf `id` \"q\".txt");
  TestEnv::WriteFile(hostile, "hello\n");
  ASSERT_TRUE(Open(hostile));
  EXPECT_EQ(Recorded(QStringLiteral("text.desktop")), QStringList{hostile});
  EXPECT_FALSE(QFile::exists(QStringLiteral("pwned")));
  EXPECT_FALSE(QFile::exists(Root + QStringLiteral("/pwned")));
}

// The lone \xE9 byte is not valid UTF-8, so the name cannot travel through a UTF-16 lpFile. The
// file is created with ::open from the raw bytes, and the call gets an item ID list built from
// those bytes, with SEE_MASK_INVOKEIDLIST.
TEST_F(ShellExecuteTest, InvalidUtf8NamesReachTheApplicationAsTheirBytes) {
  App(QStringLiteral("text.desktop"), QStringLiteral("text/plain;"), QStringLiteral("%f"));
  const QByteArray bytes = QFile::encodeName(Root) + "/caf\xE9.txt";
  const int fd = ::open(bytes.constData(), O_CREAT | O_WRONLY, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, "x\n", 2), 2);
  ::close(fd);
  SHELLEXECUTEINFOW info{};
  info.cbSize = 60;
  info.fMask = SEE_MASK_INVOKEIDLIST | SEE_MASK_FLAG_NO_UI;
  PItemIDList pidl = ShellPathToPidl(bytes);
  ASSERT_NE(pidl, nullptr);
  info.lpIDList = pidl;
  EXPECT_TRUE(ShellExecuteExW(&info));
  // The test made the ID list and frees it once the call has returned.
  ILFree(pidl);
  QFile f(Log(QStringLiteral("text.desktop")));
  for (int i = 0; i < 500 && !f.exists(); ++i) QTest::qWait(10);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  // The log is compared as raw bytes, so any re-encoding of the name would show up here.
  EXPECT_EQ(f.readAll(), bytes + "\n");
}

// A missing file gives ERROR_FILE_NOT_FOUND. An existing file of an unknown type, with the default
// verb or an unknown one, gives ERROR_NO_ASSOCIATION, and so does an unknown URL scheme.
TEST_F(ShellExecuteTest, FailuresSetTheErrorAndTheResult) {
  struct Case {
    QString file, verb;
    DWORD error;
  } cases[] = {
      {Root + QStringLiteral("/missing.txt"), QString(), ERROR_FILE_NOT_FOUND},
      {Root + QStringLiteral("/data.unknown-type-xyz"), QString(), ERROR_NO_ASSOCIATION},
      {Root + QStringLiteral("/data.unknown-type-xyz"), QStringLiteral("frobnicate"), ERROR_NO_ASSOCIATION},
      {QStringLiteral("nosuchscheme://x"), QString(), ERROR_NO_ASSOCIATION},
  };
  // The file is written before the loop runs; missing.txt is never created.
  TestEnv::WriteFile(Root + QStringLiteral("/data.unknown-type-xyz"), QByteArray("\x01\x02\x03\x04", 4));
  for (const Case& c : cases) {
    EXPECT_FALSE(Open(c.file, c.verb)) << c.file.toStdString();
    EXPECT_EQ(GetLastError(), c.error) << c.file.toStdString();
  }
  const std::u16string missing = (Root + QStringLiteral("/missing.txt")).toStdU16String();
  // The older call reports failure with a result of 32 or less instead of FALSE.
  HINSTANCE r = ShellExecuteW(nullptr, nullptr, reinterpret_cast<LPCWSTR>(missing.c_str()), nullptr, nullptr, SW_SHOW);
  EXPECT_LE(reinterpret_cast<uintptr_t>(r), 32u);
  // A null info pointer is expected to return FALSE.
  EXPECT_FALSE(ShellExecuteExW(nullptr));
}

TEST_F(ShellExecuteTest, ProgramsRunWithSplitParametersAndScriptsNeedTheExecuteBit) {
  const QString script = Root + QStringLiteral("/tool.sh");
  TestEnv::WriteFile(script, QStringLiteral("#!/bin/sh\nexec %1 \"$@\"\n").arg(Recorder).toUtf8());
  // Not executable: a document, and no application handles shell scripts here.
  EXPECT_FALSE(Open(script));
  chmod(QFile::encodeName(script).constData(), 0755);
  const QString log = Root + QStringLiteral("/tool.log");
  // An executable script runs once the user says so.
  SetLaunchQuestionHook([](const TLaunchQuestion&) { return laRun; });
  const BOOL opened = Open(script, QString(), QStringLiteral("\"%1\" one \"two words\" ';' '$(x)'").arg(log), false);
  SetLaunchQuestionHook(nullptr);
  ASSERT_TRUE(opened);
  for (int i = 0; i < 500 && !QFile::exists(log); ++i) QTest::qWait(10);
  QFile f(log);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  // Splitting honours double quotes only: "two words" stays one argument, while single quotes, ";"
  // and "$(x)" pass through literally. The quoted first parameter is the log path the recorder
  // writes to.
  EXPECT_EQ(QString::fromUtf8(f.readAll()), QStringLiteral("one\ntwo words\n';'\n'$(x)'\n"));
}

TEST_F(ShellExecuteTest, DesktopEntriesAndUrlsAndRundllLines) {
  App(QStringLiteral("browser.desktop"), QStringLiteral("x-scheme-handler/https;"), QStringLiteral("%u"));
  // The URL reaches the scheme handler through %u unchanged, including the space.
  ASSERT_TRUE(Open(QStringLiteral("https://example.org/a?b=c d")));
  EXPECT_EQ(Recorded(QStringLiteral("browser.desktop")), QStringList{"https://example.org/a?b=c d"});
  // A trusted launcher (executable and the user's own) runs its own program.
  const QString launcher = Root + QStringLiteral("/Launcher.desktop");
  TestEnv::WriteFile(launcher, QStringLiteral("[Desktop Entry]\nType=Application\nName=L\nExec=%1 %2 launched\n")
                                   .arg(Recorder, Root + QStringLiteral("/launcher.log"))
                                   .toUtf8());
  chmod(QFile::encodeName(launcher).constData(), 0755);
  // This launcher is executable and sits in the user's own folder, so it runs even with noUi set.
  ASSERT_TRUE(Open(launcher));
  for (int i = 0; i < 500 && !QFile::exists(Root + QStringLiteral("/launcher.log")); ++i) QTest::qWait(10);
  EXPECT_TRUE(QFile::exists(Root + QStringLiteral("/launcher.log")));
  // rundll32 lines that name nothing known fail cleanly.
  EXPECT_FALSE(Open(QStringLiteral("rundll32.exe"), QString(), QStringLiteral("shell32.dll,SomethingElse x")));
}

TEST_F(ShellExecuteTest, TheMailLineStartsTheMailProgramOrSaysThereIsNone) {
  const QString mailLine = QStringLiteral("mailnews.dll,Mail_RunDLL MailTo:");
  // Without a mailto handler the mail line fails with ERROR_NO_ASSOCIATION.
  EXPECT_FALSE(Open(QStringLiteral("rundll32.exe"), QStringLiteral("open"), mailLine));
  EXPECT_EQ(GetLastError(), ERROR_NO_ASSOCIATION);
  App(QStringLiteral("mail.desktop"), QStringLiteral("x-scheme-handler/mailto;"), QStringLiteral("%u"));
  ASSERT_TRUE(Open(QStringLiteral("rundll32.exe"), QStringLiteral("open"), mailLine));
  // "MailTo:" after the entry point reaches the handler as the lowercase "mailto:".
  EXPECT_EQ(Recorded(QStringLiteral("mail.desktop")), QStringList{"mailto:"});
  // Only a mail address follows the entry point.
  EXPECT_FALSE(Open(QStringLiteral("rundll32.exe"), QStringLiteral("open"), QStringLiteral("mailnews.dll,Mail_RunDLL /bin/sh")));
}

TEST_F(ShellExecuteTest, TerminalApplicationsStartInTheTerminalEmulator) {
  // Fake terminals on a PATH of the test's own; each writes its arguments into NAME.args.
  const QString bin = Root + QStringLiteral("/bin");
  // The guard's destructor restores PATH even when an ASSERT leaves the test early.
  struct TPathGuard {
    QByteArray Saved = qgetenv("PATH");
    ~TPathGuard() { qputenv("PATH", Saved); }
  } guard;
  qputenv("PATH", QFile::encodeName(bin));
  auto install = [&](const QStringList& names) {
    QDir(bin).removeRecursively();
    QDir().mkpath(bin);
    for (const QString& name : names) {
      const QString file = bin + QLatin1Char('/') + name;
      // Each fake terminal sets its own PATH, because the test's PATH names only bin, where printf
      // and mv do not exist.
      TestEnv::WriteFile(file, QStringLiteral("#!/bin/sh\nPATH=/usr/bin:/bin\nout='%1/%2.args'\n"
                                              "printf '%s\\n' \"$@\" > \"$out.tmp\"; mv \"$out.tmp\" \"$out\"\n")
                                   .arg(Root, name)
                                   .toUtf8());
      chmod(QFile::encodeName(file).constData(), 0755);
    }
  };
  TestEnv::WriteFile(Apps + QStringLiteral("/vim.desktop"),
                     "[Desktop Entry]\nType=Application\nName=Vim\nExec=vim %F\nTerminal=true\nMimeType=text/plain;\n");
  const QString doc = Root + QStringLiteral("/notes.txt");
  TestEnv::WriteFile(doc, "n\n");
  struct Case {
    QStringList installed;
    QString chosen;
    QStringList before;
  } cases[] = {
      {{"xterm"}, "xterm", {"-e"}},
      {{"xterm", "gnome-terminal"}, "gnome-terminal", {"--"}},
      {{"xterm", "gnome-terminal", "x-terminal-emulator"}, "x-terminal-emulator", {"-e"}},
      {{"kitty"}, "kitty", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chosen.toStdString());
    // The folder is reinstalled for each case, so only the listed terminals exist. Cases with more
    // than one terminal installed show the one chosen: gnome-terminal is preferred to xterm, and
    // x-terminal-emulator to both. kitty takes the command with nothing before it.
    install(c.installed);
    ASSERT_TRUE(Open(doc));
    const QString args = Root + QLatin1Char('/') + c.chosen + QStringLiteral(".args");
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(args); }, 5000));
    QFile f(args);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(f.readAll()), (c.before + QStringList{"vim", doc}).join(QLatin1Char('\n')) + QLatin1Char('\n'));
    // Removing the args file keeps a stale copy from satisfying a later wait.
    f.remove();
  }
  // Without any terminal the application does not start at all, and the failure is told.
  install({});
  // With no terminal at all, opening fails with ERROR_FILE_NOT_FOUND, and Launch explains why in
  // its error text.
  EXPECT_FALSE(Open(doc));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
  std::optional<TDesktopEntry> vim = DesktopEntries::FindById(QStringLiteral("vim.desktop"));
  ASSERT_TRUE(vim);
  QString error;
  EXPECT_FALSE(DesktopEntries::Launch(*vim, {doc}, &error));
  EXPECT_TRUE(error.contains(QStringLiteral("no terminal emulator is installed"))) << error.toStdString();
}

TEST_F(ShellExecuteTest, OpenAsAsksForTheApplication) {
  App(QStringLiteral("a.desktop"), QStringLiteral("text/plain;"), QStringLiteral("%f"));
  App(QStringLiteral("b.desktop"), QStringLiteral("text/plain;"), QStringLiteral("%f"));
  const QString doc = Root + QStringLiteral("/notes.txt");
  TestEnv::WriteFile(doc, "n\n");
  // Pick the second application in the chooser.
  QTimer::singleShot(50, [] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible() && d->objectName() == QLatin1String("ShellOpenWithDialog")) {
        auto* list = d->findChild<QListWidget*>(QStringLiteral("Applications"));
        list->setCurrentRow(1);
        d->accept();
      }
  });
  ASSERT_TRUE(Open(doc, QStringLiteral("openas")));
  EXPECT_EQ(Recorded(QStringLiteral("b.desktop")), QStringList{doc});
  // Cancelled: nothing runs, and the call fails.
  QTimer::singleShot(50, [] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible()) d->reject();
  });
  EXPECT_FALSE(Open(doc, QStringLiteral("openas")));
  EXPECT_EQ(GetLastError(), ERROR_CANCELLED);
}

TEST_F(ShellExecuteTest, PropertiesOpenAWindowWithoutWaiting) {
  const QString doc = Root + QStringLiteral("/p.txt");
  TestEnv::WriteFile(doc, QByteArray(2048, 'x'));
  // Open returns while the properties window stays open, so the window can be found among the
  // top-level widgets afterwards.
  ASSERT_TRUE(Open(doc, QStringLiteral("properties")));
  QDialog* shown = nullptr;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->isVisible() && w->objectName() == QLatin1String("ShellPropertiesDialog")) shown = qobject_cast<QDialog*>(w);
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(shown->windowTitle(), QStringLiteral("p.txt Properties"));
  shown->close();
  // Asking for the properties of a file that does not exist fails.
  EXPECT_FALSE(Open(Root + QStringLiteral("/gone.txt"), QStringLiteral("properties")));
}

}  // namespace

namespace {

TEST(SpecialFolderPaths, PathsOfTheUsersFoldersAndNoneForVirtualOnes) {
  std::vector<WCHAR> buffer(MAX_PATH);
  // The common desktop maps to the Desktop folder under the test's home.
  ASSERT_TRUE(SHGetSpecialFolderPathW(nullptr, buffer.data(), CSIDL_COMMON_DESKTOPDIRECTORY, FALSE));
  EXPECT_EQ(QString::fromUtf16(buffer.data()), TestEnv::Home() + QStringLiteral("/Desktop"));
  EXPECT_FALSE(SHGetSpecialFolderPathW(nullptr, buffer.data(), CSIDL_CONTROLS, FALSE));
  // CSIDL_CONTROLS has no path, so the call fails and leaves an empty string in the buffer.
  EXPECT_EQ(buffer[0], 0);
  // A missing folder of the user's is made only when asked.
  const QString music = TestEnv::Home() + QStringLiteral("/Music");
  QDir(music).removeRecursively();
  // The Music folder was removed, so with create FALSE the call fails. With TRUE it makes the
  // folder and returns its path.
  EXPECT_FALSE(SHGetSpecialFolderPathW(nullptr, buffer.data(), CSIDL_MYMUSIC, FALSE));
  ASSERT_TRUE(SHGetSpecialFolderPathW(nullptr, buffer.data(), CSIDL_MYMUSIC, TRUE));
  EXPECT_EQ(QString::fromUtf16(buffer.data()), music);
  EXPECT_TRUE(QFileInfo(music).isDir());
}

}  // namespace
