// The clipboard between this program and others on a real X display: files copied here are
// read by xclip in each form the desktops use, and files another program puts on the
// clipboard paste into a folder here (a cut there is a move here).
//
// The test starts its own Xvfb and runs its X part in a child process of this program on
// that display (with -platform xcb, since the test main picks the offscreen platform) (the other tests use the offscreen platform, which has no shared clipboard).
// While xclip reads, this process owns the clipboard and must serve the request, so it waits
// on the process's signals in an event loop, never blocked.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QMimeData>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>
#include <QTest>
#include <memory>

#include "platform/shell/ShellClipboard.h"
#include "shell/ORVShController.h"
#include "tests/support/TestEnv.h"
#include "views/ORVStartup.h"

namespace {

// Runs a program to its end with the event loop running; its standard output, or a null
// array when it failed or took longer than `ms`.
QByteArray RunServing(const QStringList& command, const QByteArray& input = QByteArray(), int ms = 10000) {
  QProcess p;
  QEventLoop loop;
  QObject::connect(&p, &QProcess::finished, &loop, &QEventLoop::quit);
  QObject::connect(&p, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  p.start(command.first(), command.mid(1));
  if (!input.isNull()) {
    p.write(input);
    p.closeWriteChannel();
  }
  if (p.state() != QProcess::NotRunning) loop.exec();
  if (p.state() != QProcess::NotRunning) {
    p.kill();
    p.waitForFinished(1000);
    return QByteArray();
  }
  if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) return QByteArray();
  QByteArray out = p.readAllStandardOutput();
  return out.isNull() ? QByteArray("") : out;
}

// Lets the event loop run until `done` holds or `ms` pass.
template <class F>
bool WaitFor(F done, int ms = 20000) {
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > ms) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

bool OnRealDisplay() { return QGuiApplication::platformName() == QLatin1String("xcb"); }

// ---- the part that runs on the display ----------------------------------------------------

class XClipboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!OnRealDisplay()) GTEST_SKIP() << "runs on an X display, started by ClipboardInterop";
    Root = TestEnv::NewDir(QStringLiteral("interop"));
    QDir(Root).mkpath(QStringLiteral("target"));
    TestEnv::WriteFile(P("doc one.txt"), "doc");
    C.ChDir(Root);
  }
  QString P(const QString& rel) const { return Root + QLatin1Char('/') + rel; }
  QString P(const char* rel) const { return P(QString::fromUtf8(rel)); }
  QByteArray Uri(const char* rel) const { return ShellClipboard::PathToUri(QFile::encodeName(P(rel))); }
  QByteArray XReadOnce(const char* target) {
    return RunServing({QStringLiteral("xclip"), QStringLiteral("-selection"), QStringLiteral("clipboard"),
                       QStringLiteral("-o"), QStringLiteral("-t"), QLatin1String(target)});
  }
  // What the other program reads, asked again for a while until it is what the clipboard's
  // owner now offers: on a loaded machine the display may still answer for the old owner.
  QByteArray XRead(const char* target, const QByteArray& expected) {
    QByteArray got;
    QElapsedTimer t;
    t.start();
    do {
      got = XReadOnce(target);
      if (got == expected) break;
      QTest::qWait(100);
    } while (t.elapsed() < 20000);
    return got;
  }
  // xclip keeps the clipboard in the foreground (-quiet) until this process takes it back.
  void XOffer(const char* target, const QByteArray& data) {
    Offerer = std::make_unique<QProcess>();
    Offerer->start(QStringLiteral("xclip"), {QStringLiteral("-quiet"), QStringLiteral("-selection"),
                                             QStringLiteral("clipboard"), QStringLiteral("-i"),
                                             QStringLiteral("-t"), QLatin1String(target)});
    Offerer->write(data);
    Offerer->closeWriteChannel();
    ASSERT_TRUE(WaitFor([&] {
      const QMimeData* m = QApplication::clipboard()->mimeData();
      return m && m->hasFormat(QLatin1String(target)) && m->data(QLatin1String(target)) == data;
    })) << "the clipboard never showed what xclip offered";
  }
  void TearDown() override {
    if (Offerer) {
      Offerer->kill();
      Offerer->waitForFinished(2000);
    }
  }

  TORVStartup Library;
  QString Root;
  TORVShellController C{nullptr};
  std::unique_ptr<QProcess> Offerer;
};

TEST_F(XClipboardTest, DISABLED_FilesCopiedHereAreReadByAnotherProgramInEachForm) {
  std::unique_ptr<TORVCustomShellItem> doc(C.CreateShellItem(P("doc one.txt")));
  ASSERT_TRUE(C.CopyToClipboard(doc.get()));
  EXPECT_EQ(XRead("text/uri-list", Uri("doc one.txt") + "\r\n"), Uri("doc one.txt") + "\r\n");
  EXPECT_EQ(XRead("x-special/gnome-copied-files", "copy\n" + Uri("doc one.txt")), "copy\n" + Uri("doc one.txt"));
  EXPECT_EQ(XRead("application/x-kde-cutselection", "0"), "0");
  ASSERT_TRUE(C.CutToClipboard(doc.get()));
  EXPECT_EQ(XRead("x-special/gnome-copied-files", "cut\n" + Uri("doc one.txt")), "cut\n" + Uri("doc one.txt"));
  EXPECT_EQ(XRead("application/x-kde-cutselection", "1"), "1");
}

TEST_F(XClipboardTest, DISABLED_FilesAnotherProgramPutOnTheClipboardPasteHere) {
  std::unique_ptr<TORVCustomShellItem> target(C.CreateShellItem(P("target")));
  // Copied elsewhere as a plain URI list: a copy.
  XOffer("text/uri-list", Uri("doc one.txt") + "\r\n");
  EXPECT_TRUE(target->GetCanPaste());
  ASSERT_TRUE(C.PasteFromClipboard(target.get()));
  EXPECT_TRUE(QFile::exists(P("target/doc one.txt")));
  EXPECT_TRUE(QFile::exists(P("doc one.txt")));
  TearDown();
  QFile::remove(P("target/doc one.txt"));
  // Cut in a file manager: a move.
  XOffer("x-special/gnome-copied-files", "cut\n" + Uri("doc one.txt"));
  EXPECT_TRUE(target->GetCanPaste());
  ASSERT_TRUE(C.PasteFromClipboard(target.get()));
  EXPECT_TRUE(QFile::exists(P("target/doc one.txt")));
  EXPECT_FALSE(QFile::exists(P("doc one.txt")));
}

// ---- the part that starts the display -----------------------------------------------------

TEST(ClipboardInterop, WithXclipOnAVirtualDisplay) {
  if (OnRealDisplay()) GTEST_SKIP() << "the child itself";
  const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
  const QString xclip = QStandardPaths::findExecutable(QStringLiteral("xclip"));
  if (xvfb.isEmpty() || xclip.isEmpty()) GTEST_SKIP() << "needs Xvfb and xclip (scripts/install-deps.sh)";
  QProcess server;
  server.start(xvfb, {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                      QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                      QStringLiteral("800x600x24")});
  ASSERT_TRUE(server.waitForStarted(5000));
  QByteArray number;
  ASSERT_TRUE(WaitFor([&] {
    number += server.readAllStandardOutput();
    return number.contains('\n');
  }, 10000)) << "Xvfb told no display number";
  QProcess child;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("DISPLAY"), QLatin1Char(':') + QString::fromLatin1(number.trimmed()));
  // In a sanitizer build: the X keyboard library calls strndup on atom names that end without
  // a NUL, which is correct use of strndup, but strict string checks read on to a NUL and
  // report it. The child checks strings as strndup's contract says; everything else stays.
  const QString asan = env.value(QStringLiteral("ASAN_OPTIONS"));
  if (!asan.isEmpty()) env.insert(QStringLiteral("ASAN_OPTIONS"), asan + QStringLiteral(":strict_string_checks=0"));
  child.setProcessEnvironment(env);
  child.setProcessChannelMode(QProcess::MergedChannels);
  child.start(QCoreApplication::applicationFilePath(),
              {QStringLiteral("--gtest_also_run_disabled_tests"), QStringLiteral("--gtest_filter=XClipboardTest.*"),
               QStringLiteral("-platform"), QStringLiteral("xcb")});
  const bool ended = child.waitForFinished(120000);
  const QByteArray log = child.readAll();
  server.terminate();
  server.waitForFinished(5000);
  ASSERT_TRUE(ended) << log.constData();
  EXPECT_EQ(child.exitCode(), 0) << log.constData();
  EXPECT_TRUE(log.contains("[  PASSED  ] 2 tests")) << log.constData();
}

}  // namespace
