// Opening files from a downloads folder: launchers, scripts, programs and shortcuts run
// when they are trusted or the user says so; where nobody can be asked, nothing untrusted
// runs and scripts are only displayed. Each case checks whether its marker file appears.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <optional>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>

#include "platform/shell/DesktopEntries.h"
#include "platform/shell/ShellExecute.h"
#include "platform/shell/ShellLink.h"
#include "tests/support/TestEnv.h"

namespace {

enum TKind {
  kLauncher,            // a .desktop file in the downloads
  kInstalledLauncher,   // a .desktop file in the user's applications folder
  kScript,              // "#!/bin/sh" with the execute bit
  kProgram,             // a copy of a program image in the downloads
  kSystemProgram,       // a link in the downloads to /usr/bin/touch
  kShortcutToShell,     // a .lnk to /bin/sh with "-c" arguments
  kShortcutToProgram,   // a .lnk to the program copied into the downloads
  kShortcutToDocument,  // a .lnk to a text file
};

struct TTarget {
  QString File;
  QString Params;
};

void SetMode(const QString& path, mode_t mode) { ASSERT_EQ(chmod(QFile::encodeName(path).constData(), mode), 0); }

void MakeShortcut(const QString& file, const QString& target, const QString& args) {
  ComPtr<IShellLinkW> link;
  ASSERT_TRUE(SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                         link.PutVoid())));
  const std::u16string t = target.toStdU16String(), a = args.toStdU16String(), f = file.toStdU16String();
  ASSERT_TRUE(SUCCEEDED(link->SetPath(reinterpret_cast<LPCWSTR>(t.c_str()))));
  ASSERT_TRUE(SUCCEEDED(link->SetArguments(reinterpret_cast<LPCWSTR>(a.c_str()))));
  ComPtr<IPersistFile> persist = link.As<IPersistFile>();
  ASSERT_TRUE(persist);
  ASSERT_TRUE(SUCCEEDED(persist->Save(reinterpret_cast<LPCWSTR>(f.c_str()), TRUE)));
}

class TrustTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Root = TestEnv::NewDir(QStringLiteral("trust"));
    SavedDataDirs = qgetenv("XDG_DATA_DIRS");
    qputenv("XDG_DATA_DIRS", QFile::encodeName(Root + QStringLiteral("/system")));
    QDir().mkpath(Root + QStringLiteral("/system/applications"));
    QFile::link(QStringLiteral("/usr/share/mime"), Root + QStringLiteral("/system/mime"));
    Apps = QFile::decodeName(qgetenv("XDG_DATA_HOME")) + QStringLiteral("/applications");
    QDir(Apps).removeRecursively();
    QDir().mkpath(Apps);
    QFile::remove(QFile::decodeName(qgetenv("XDG_CONFIG_HOME")) + QStringLiteral("/mimeapps.list"));
    // The text viewer writes the files it was given into its log.
    const QString viewer = Root + QStringLiteral("/viewer");
    TestEnv::WriteFile(viewer, "#!/bin/sh\nout=\"$1\"; shift\nprintf '%s\\n' \"$@\" > \"$out.tmp\"; mv \"$out.tmp\" \"$out\"\n");
    SetMode(viewer, 0755);
    ViewerLog = Root + QStringLiteral("/viewer.log");
    TestEnv::WriteFile(Apps + QStringLiteral("/viewer.desktop"),
                       QStringLiteral("[Desktop Entry]\nType=Application\nName=Viewer\nExec=%1 %2 %F\n"
                                      "MimeType=text/plain;application/x-shellscript;\n")
                           .arg(viewer, ViewerLog)
                           .toUtf8());
    Touch = QStandardPaths::findExecutable(QStringLiteral("touch"));
    SetLaunchQuestionHook([this](const TLaunchQuestion& q) {
      Questions << q;
      return Answer;
    });
  }
  void TearDown() override {
    SetLaunchQuestionHook(nullptr);
    qputenv("XDG_DATA_DIRS", SavedDataDirs);
  }

  // One file of the kind in a fresh downloads folder; running it makes `marker`.
  // `trusted` gives launchers and shortcuts the execute bit.
  TTarget Make(TKind kind, const QString& marker, bool trusted = false) {
    const QString downloads = TestEnv::NewDir(QStringLiteral("Downloads"));
    const QString launcher = QStringLiteral("[Desktop Entry]\nType=Application\nName=Invoice\nExec=%1 %2\n").arg(Touch, marker);
    auto program = [&] {
      const QString copy = downloads + QStringLiteral("/update");
      QFile::copy(Touch, copy);
      SetMode(copy, 0755);
      return copy;
    };
    TTarget t;
    switch (kind) {
      case kLauncher:
        t.File = downloads + QStringLiteral("/invoice.pdf.desktop");
        TestEnv::WriteFile(t.File, launcher.toUtf8());
        SetMode(t.File, trusted ? 0755 : 0644);
        break;
      case kInstalledLauncher:
        t.File = Apps + QStringLiteral("/invoice-") + QFileInfo(downloads).fileName() + QStringLiteral(".desktop");
        TestEnv::WriteFile(t.File, launcher.toUtf8());
        SetMode(t.File, 0644);
        break;
      case kScript:
        t.File = downloads + QStringLiteral("/README");
        TestEnv::WriteFile(t.File, QStringLiteral("#!/bin/sh\ntouch '%1'\n").arg(marker).toUtf8());
        SetMode(t.File, 0755);
        break;
      case kProgram:
        t.File = program();
        t.Params = QLatin1Char('"') + marker + QLatin1Char('"');
        break;
      case kSystemProgram:
        t.File = downloads + QStringLiteral("/touch");
        QFile::link(Touch, t.File);
        t.Params = QLatin1Char('"') + marker + QLatin1Char('"');
        break;
      case kShortcutToShell:
        t.File = downloads + QStringLiteral("/photos.lnk");
        MakeShortcut(t.File, QStringLiteral("/bin/sh"), QStringLiteral("-c \"touch '%1'\"").arg(marker));
        SetMode(t.File, trusted ? 0755 : 0644);
        break;
      case kShortcutToProgram:
        t.File = downloads + QStringLiteral("/update.lnk");
        MakeShortcut(t.File, program(), QLatin1Char('"') + marker + QLatin1Char('"'));
        break;
      case kShortcutToDocument: {
        const QString doc = downloads + QStringLiteral("/notes.txt");
        TestEnv::WriteFile(doc, "notes\n");
        t.File = downloads + QStringLiteral("/notes.lnk");
        MakeShortcut(t.File, doc, QString());
        break;
      }
    }
    return t;
  }

  BOOL Open(const TTarget& t, bool noUi = false) {
    SHELLEXECUTEINFOW info{};
    info.cbSize = 60;
    info.fMask = noUi ? SEE_MASK_FLAG_NO_UI : 0;
    const std::u16string f = t.File.toStdU16String(), p = t.Params.toStdU16String();
    info.lpFile = reinterpret_cast<LPCWSTR>(f.c_str());
    info.lpParameters = t.Params.isEmpty() ? nullptr : reinterpret_cast<LPCWSTR>(p.c_str());
    info.nShow = SW_SHOW;
    return ShellExecuteExW(&info);
  }

  // Whether the file appears within a while; absence is checked after a shorter wait,
  // long enough for a started program to have made it.
  static bool Appears(const QString& path) { return QTest::qWaitFor([&] { return QFile::exists(path); }, 5000); }
  static bool StaysAway(const QString& path) {
    QTest::qWait(300);
    return !QFile::exists(path);
  }
  QString NewMarker() { return Root + QStringLiteral("/marker-%1").arg(++Markers); }

  QString Root, Apps, ViewerLog, Touch;
  QByteArray SavedDataDirs;
  QList<TLaunchQuestion> Questions;
  TLaunchAnswer Answer = laCancel;
  int Markers = 0;
};

// With a window system: the hook stands in for the user.
TEST_F(TrustTest, WithAWindowSystemUntrustedFilesAskAndTrustedOnesRun) {
  struct Case {
    const char* name;
    TKind kind;
    bool trusted;
    TLaunchAnswer answer;
    std::optional<TLaunchQuestionKind> asked;
    bool runs, displayed;
  } cases[] = {
      {"untrusted launcher, cancelled", kLauncher, false, laCancel, lqUntrustedLauncher, false, false},
      {"untrusted launcher, launched", kLauncher, false, laRun, lqUntrustedLauncher, true, false},
      {"the user's executable launcher", kLauncher, true, laCancel, std::nullopt, true, false},
      {"installed launcher", kInstalledLauncher, true, laCancel, std::nullopt, true, false},
      {"script, run", kScript, false, laRun, lqExecutableScript, true, false},
      {"script, displayed", kScript, false, laDisplay, lqExecutableScript, false, true},
      {"script, cancelled", kScript, false, laCancel, lqExecutableScript, false, false},
      {"foreign program, cancelled", kProgram, false, laCancel, lqUntrustedProgram, false, false},
      {"foreign program, run", kProgram, false, laRun, lqUntrustedProgram, true, false},
      {"system program", kSystemProgram, false, laCancel, std::nullopt, true, false},
      {"shortcut to a shell, cancelled", kShortcutToShell, false, laCancel, lqUntrustedLauncher, false, false},
      {"shortcut to a shell, launched", kShortcutToShell, false, laRun, lqUntrustedLauncher, true, false},
      {"the user's executable shortcut", kShortcutToShell, true, laCancel, std::nullopt, true, false},
      {"shortcut to a foreign program, cancelled", kShortcutToProgram, false, laCancel, lqUntrustedProgram, false, false},
      {"shortcut to a document", kShortcutToDocument, false, laCancel, std::nullopt, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QFile::remove(ViewerLog);
    Questions.clear();
    Answer = c.answer;
    const QString marker = NewMarker();
    const TTarget t = Make(c.kind, marker, c.trusted);
    const bool cancelled = c.asked && c.answer == laCancel;
    EXPECT_EQ(Open(t) != FALSE, !cancelled);
    if (cancelled) EXPECT_EQ(GetLastError(), DWORD(ERROR_CANCELLED));
    ASSERT_EQ(Questions.size(), c.asked ? 1 : 0);
    if (c.asked) EXPECT_EQ(Questions[0].Kind, *c.asked);
    if (c.runs) EXPECT_TRUE(Appears(marker));
    else EXPECT_TRUE(StaysAway(marker));
    if (c.displayed) EXPECT_TRUE(Appears(ViewerLog));
    else EXPECT_FALSE(QFile::exists(ViewerLog));
  }
}

TEST_F(TrustTest, TheQuestionNamesTheLauncherAndShowsTheCommandWithTheShortcutsArguments) {
  const QString marker = NewMarker();
  ASSERT_FALSE(Open(Make(kLauncher, marker)));
  ASSERT_EQ(Questions.size(), 1);
  EXPECT_EQ(Questions[0].Title, QStringLiteral("Untrusted application launcher"));
  EXPECT_EQ(Questions[0].Name, QStringLiteral("Invoice"));
  EXPECT_EQ(Questions[0].CommandLine, Touch + QLatin1Char(' ') + marker);
  EXPECT_TRUE(Questions[0].Text.contains(QStringLiteral("Invoice")));
  EXPECT_TRUE(Questions[0].Text.contains(Questions[0].CommandLine));
  Questions.clear();
  ASSERT_FALSE(Open(Make(kShortcutToShell, marker)));
  ASSERT_EQ(Questions.size(), 1);
  EXPECT_EQ(Questions[0].Name, QStringLiteral("photos.lnk"));
  EXPECT_EQ(Questions[0].CommandLine, QStringLiteral("/bin/sh -c \"touch '%1'\"").arg(marker));
  Questions.clear();
  ASSERT_FALSE(Open(Make(kShortcutToProgram, marker)));
  ASSERT_EQ(Questions.size(), 1);
  EXPECT_TRUE(Questions[0].CommandLine.endsWith(QLatin1Char(' ') + marker)) << Questions[0].CommandLine.toStdString();
}

// The real window: its title and buttons, Cancel taken on Return, Display for a script.
TEST_F(TrustTest, TheWindowOffersLaunchAndCancelWithCancelTheDefault) {
  SetLaunchQuestionHook(nullptr);
  struct Seen {
    QString title;
    QStringList buttons;
  } seen;
  // Answers the next question window once it shows, by `answer` (a button's text), or by
  // Return when empty.
  auto answerNext = [&seen](const QString& answer) {
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, &seen, answer] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box) return;
      timer->stop();
      timer->deleteLater();
      seen.title = box->windowTitle();
      seen.buttons.clear();
      for (QAbstractButton* b : box->buttons()) seen.buttons << b->text();
      if (answer.isEmpty()) {
        QTest::keyClick(box, Qt::Key_Return);
        return;
      }
      for (QAbstractButton* b : box->buttons())
        if (b->text() == answer) b->click();
    });
    timer->start(20);
  };
  const QString marker = NewMarker();
  answerNext(QString());
  EXPECT_FALSE(Open(Make(kLauncher, marker)));
  EXPECT_EQ(seen.title, QStringLiteral("Untrusted application launcher"));
  seen.buttons.sort();
  EXPECT_EQ(seen.buttons, QStringList({"Cancel", "Launch", "Launch and Trust"}));
  EXPECT_TRUE(StaysAway(marker));
  answerNext(QStringLiteral("Display"));
  EXPECT_TRUE(Open(Make(kScript, marker)));
  seen.buttons.sort();
  EXPECT_EQ(seen.buttons, QStringList({"Cancel", "Display", "Run"}));
  EXPECT_TRUE(Appears(ViewerLog));
  EXPECT_TRUE(StaysAway(marker));
}

// A launcher that an archive brought: executable and the user's, but where files from
// elsewhere arrive. It asks, unless the user trusted it; the mark the user gave it is bound to
// the user and the content, so a copied or forged one, or an edited file, asks again.
class ArrivedLauncherTest : public TrustTest {
 protected:
  void SetUp() override {
    TrustTest::SetUp();
    Downloads = QDir::homePath() + QStringLiteral("/Downloads");
    QDir().mkpath(Downloads);
    char temporary[] = "/tmp/orv-arrived-XXXXXX";
    ASSERT_NE(mkdtemp(temporary), nullptr);
    Temporary = QString::fromLocal8Bit(temporary);
  }
  void TearDown() override {
    QDir(Temporary).removeRecursively();
    QFile::remove(UserDirs());
    TrustTest::TearDown();
  }
  static QString UserDirs() { return QFile::decodeName(qgetenv("XDG_CONFIG_HOME")) + QStringLiteral("/user-dirs.dirs"); }
  // An executable launcher of the user's in `folder` that makes `marker`.
  QString Launcher(const QString& folder, const QString& marker, const QString& name = QStringLiteral("unpacked")) {
    const QString file = folder + QLatin1Char('/') + name + QStringLiteral(".desktop");
    TestEnv::WriteFile(file, QStringLiteral("[Desktop Entry]\nType=Application\nName=Unpacked\nExec=%1 %2\n")
                                 .arg(Touch, marker)
                                 .toUtf8());
    SetMode(file, 0755);
    return file;
  }
  // Whether user extended attributes can be kept in `folder`.
  static bool KeepsMarks(const QString& folder) {
    const QString probe = folder + QStringLiteral("/.xattr-probe");
    TestEnv::WriteFile(probe, "x");
    const bool kept = setxattr(QFile::encodeName(probe).constData(), "user.probe", "1", 1, 0) == 0;
    QFile::remove(probe);
    return kept;
  }
  QString Downloads, Temporary;
};

TEST_F(ArrivedLauncherTest, AnExecutableLauncherWhereDownloadsArriveAsks) {
  const QString incoming = QDir::homePath() + QStringLiteral("/Incoming");
  QDir().mkpath(incoming);
  struct Case {
    const char* Name;
    QString Folder;
    bool UserDirsNameIt;  // user-dirs.dirs names Incoming as the download folder
    bool Asks;
  } cases[] = {
      {"a folder of the user's", TestEnv::NewDir(QStringLiteral("mine")), false, false},
      {"the download folder", Downloads, false, true},
      {"a folder inside the download folder", Downloads + QStringLiteral("/archive-1.0"), false, true},
      {"the download folder user-dirs names", incoming, true, true},
      {"the usual download folder once user-dirs names another", Downloads, true, false},
      {"a temporary folder", Temporary, false, true},
      {"a folder inside a temporary folder", Temporary + QStringLiteral("/archive-1.0"), false, true},
  };
  Answer = laCancel;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    QDir().mkpath(c.Folder);
    if (c.UserDirsNameIt) TestEnv::WriteFile(UserDirs(), "XDG_DOWNLOAD_DIR=\"$HOME/Incoming\"\n");
    else QFile::remove(UserDirs());
    Questions.clear();
    const QString marker = NewMarker();
    const TTarget t{Launcher(c.Folder, marker), QString()};
    EXPECT_EQ(Open(t) != FALSE, !c.Asks);
    EXPECT_EQ(Questions.size(), c.Asks ? 1 : 0);
    if (c.Asks) {
      EXPECT_EQ(Questions.value(0).Kind, lqUntrustedLauncher);
      EXPECT_TRUE(StaysAway(marker));
    } else {
      EXPECT_TRUE(Appears(marker));
    }
  }
}

TEST_F(ArrivedLauncherTest, LaunchAndTrustMarksTheLauncherForThisContentAndThisUserOnly) {
  for (const QString& folder : {Downloads, Temporary}) {
    SCOPED_TRACE(folder.toStdString());
    const bool keeps = KeepsMarks(folder);
    // Trusted on the user's word: it runs, and runs from then on without a question where
    // the mark can be kept.
    QString marker = NewMarker();
    const QString launcher = Launcher(folder, marker);
    SetMode(launcher, 0644);  // as a zip leaves it: trusting it makes it executable too
    Questions.clear();
    Answer = laRunAndTrust;
    EXPECT_TRUE(Open({launcher, QString()}));
    ASSERT_EQ(Questions.size(), 1);
    EXPECT_TRUE(Appears(marker));
    EXPECT_TRUE(QFileInfo(launcher).permissions() & QFileDevice::ExeOwner);
    QFile::remove(marker);
    Questions.clear();
    Answer = laCancel;
    EXPECT_EQ(Open({launcher, QString()}) != FALSE, keeps);
    EXPECT_EQ(Questions.size(), keeps ? 0 : 1);
    if (!keeps) continue;
    EXPECT_TRUE(Appears(marker));
    char mark[128];
    const ssize_t size = getxattr(QFile::encodeName(launcher).constData(), "user.orvshell.trusted", mark, sizeof mark);
    ASSERT_GT(size, 0);

    // The same mark on another launcher (an archive can carry marks), a made-up one, and
    // the trusted launcher once edited: each asks.
    const QString copied = Launcher(folder, NewMarker(), QStringLiteral("copied"));
    ASSERT_EQ(setxattr(QFile::encodeName(copied).constData(), "user.orvshell.trusted", mark, size_t(size), 0), 0);
    const QString forged = Launcher(folder, NewMarker(), QStringLiteral("forged"));
    ASSERT_EQ(setxattr(QFile::encodeName(forged).constData(), "user.orvshell.trusted", "1", 1, 0), 0);
    QFile edit(launcher);
    ASSERT_TRUE(edit.open(QIODevice::Append));
    edit.write("Comment=changed\n");
    edit.close();
    for (const QString& file : {copied, forged, launcher}) {
      SCOPED_TRACE(file.toStdString());
      Questions.clear();
      EXPECT_FALSE(Open({file, QString()}));
      EXPECT_EQ(Questions.size(), 1);
    }
  }
}

// Without a window system nobody is asked: a program with only a core application object,
// run as a child, and a caller that wants no windows.
TEST_F(TrustTest, WithoutAWindowSystemNothingUntrustedRunsAndScriptsAreDisplayed) {
  struct Case {
    const char* name;
    TKind kind;
    bool trusted;
    bool opens, runs, displayed;
  } cases[] = {
      {"untrusted launcher", kLauncher, false, false, false, false},
      {"the user's executable launcher", kLauncher, true, true, true, false},
      {"installed launcher", kInstalledLauncher, true, true, true, false},
      {"script", kScript, false, true, false, true},
      {"foreign program", kProgram, false, false, false, false},
      {"system program", kSystemProgram, false, true, true, false},
      {"shortcut to a shell", kShortcutToShell, false, false, false, false},
      {"shortcut to a foreign program", kShortcutToProgram, false, false, false, false},
      {"shortcut to a document", kShortcutToDocument, false, true, false, true},
  };
  Answer = laRun;  // were anyone asked, everything would run
  for (const bool child : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (child ? " (program without windows)" : " (no windows wanted)"));
      QFile::remove(ViewerLog);
      const QString marker = NewMarker();
      const TTarget t = Make(c.kind, marker, c.trusted);
      if (child) {
        QProcess p;
        QStringList args{t.File};
        if (!t.Params.isEmpty()) args << t.Params;
        p.start(QStringLiteral(ORV_OPEN_WITHOUT_WINDOWS), args);
        ASSERT_TRUE(p.waitForFinished(20000));
        const QByteArray answer = p.readAllStandardOutput().trimmed();
        if (c.opens) EXPECT_TRUE(answer.startsWith("opened ")) << answer.toStdString();
        else EXPECT_EQ(answer, "failed " + QByteArray::number(ERROR_ACCESS_DENIED));
      } else {
        EXPECT_EQ(Open(t, true) != FALSE, c.opens);
        if (!c.opens) EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
      }
      if (c.runs) EXPECT_TRUE(Appears(marker));
      else EXPECT_TRUE(StaysAway(marker));
      if (c.displayed) EXPECT_TRUE(Appears(ViewerLog));
      else EXPECT_FALSE(QFile::exists(ViewerLog));
    }
  }
  EXPECT_TRUE(Questions.isEmpty());
}

}  // namespace
