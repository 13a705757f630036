// The single-instance channel between two real processes: the test program starts itself
// again as the peer (SingleInstancePeer.Run, which does nothing unless asked to).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>

#include "foundation/ORVClass.h"
#include "tests/support/TestEnv.h"

namespace {

constexpr const char* kRole = "ORV_PEER_ROLE";
constexpr const char* kRuntime = "ORV_PEER_RUNTIME";

// Runs this program as a peer sharing our runtime directory, and waits for its READY.
class Peer {
 public:
  explicit Peer(const QString& role) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kRole), role);
    env.insert(QString::fromLatin1(kRuntime), qEnvironmentVariable("XDG_RUNTIME_DIR"));
    // The peer's own sandbox goes inside ours, so it is removed even when the peer is killed.
    env.insert(QStringLiteral("TMPDIR"), TestEnv::Home());
    FProcess.setProcessEnvironment(env);
    FProcess.setProcessChannelMode(QProcess::SeparateChannels);
    FProcess.start(QCoreApplication::applicationFilePath(),
                   {QStringLiteral("--gtest_filter=SingleInstancePeer.Run")});
  }
  ~Peer() {
    if (FProcess.state() != QProcess::NotRunning) {
      FProcess.kill();
      FProcess.waitForFinished(5000);
    }
  }
  // Lines the peer printed with the "PEER " mark, collected until `line` appears.
  bool WaitFor(const QString& line, int ms = 20000) {
    QElapsedTimer t;
    t.start();
    while (!FLines.contains(line) && t.elapsed() < ms) {
      FProcess.waitForReadyRead(100);
      Collect();
      if (FProcess.state() == QProcess::NotRunning) {
        Collect();
        break;
      }
    }
    return FLines.contains(line);
  }
  const QStringList& Lines() const { return FLines; }
  QProcess& Process() { return FProcess; }

 private:
  void Collect() {
    FBuffer += FProcess.readAllStandardOutput();
    qsizetype nl;
    while ((nl = FBuffer.indexOf('\n')) >= 0) {
      const QString line = QString::fromUtf8(FBuffer.left(nl));
      FBuffer.remove(0, nl + 1);
      if (line.startsWith(QLatin1String("PEER "))) FLines << line.mid(5);
    }
  }
  QProcess FProcess;
  QByteArray FBuffer;
  QStringList FLines;
};

void Say(const QString& s) {
  const QByteArray line = "PEER " + s.toUtf8() + "\n";
  fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stdout);
  fflush(stdout);
}

struct PeerReceiver {
  QString Name;
  bool* Quit;
  void OnData(TObject* sender, void* data, int32_t size) {
    const QString text = QString::fromUtf8(static_cast<const char*>(data), size);
    Say(Name + QLatin1Char(':') + text);
    if (text == QLatin1String("quit")) *Quit = true;
  }
};

// The peer's side. Without the role it is an ordinary test that does nothing.
TEST(SingleInstancePeer, Run) {
  const QByteArray role = qgetenv(kRole);
  if (role.isEmpty()) GTEST_SKIP() << "runs only as the peer of the single-instance tests";
  setenv("XDG_RUNTIME_DIR", qgetenv(kRuntime).constData(), 1);
  TORVApplication app(nullptr);
  bool quit = false;
  PeerReceiver first{QStringLiteral("R1"), &quit}, second{QStringLiteral("R2"), &quit};
  app.RegisterDataReceiver(&first, &PeerReceiver::OnData);
  app.RegisterDataReceiver(&second, &PeerReceiver::OnData);
  if (app.GetIsPrevRunning()) {
    Say(QStringLiteral("SECOND"));
    return;
  }
  Say(QStringLiteral("READY"));
  QElapsedTimer t;
  t.start();
  while (!quit && t.elapsed() < 30000) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  Say(QStringLiteral("DONE"));
}

TEST(SingleInstance, ASecondProcessSeesTheFirstAndItsDataReachTheReceiversLastFirst) {
  Peer first(QStringLiteral("first"));
  ASSERT_TRUE(first.WaitFor(QStringLiteral("READY"))) << first.Lines().join(QLatin1Char('|')).toStdString();
  TORVApplication app(nullptr);
  ASSERT_TRUE(app.GetIsPrevRunning());
  EXPECT_NE(app.GetPreviouseAppWin(), nullptr);  // as the first instance published it
  const QByteArray hello("hello \xC3\xA4", 8);
  EXPECT_TRUE(app.SendDataToPrevApp(hello.constData(), static_cast<int32_t>(hello.size())));
  // Sent synchronously: both receivers have run by the time the call returns.
  ASSERT_TRUE(first.WaitFor(QStringLiteral("R1:hello ä")));
  EXPECT_TRUE(app.SendDataToPrevApp("", 0));
  EXPECT_TRUE(app.SendDataToPrevApp("quit", 4));
  ASSERT_TRUE(first.WaitFor(QStringLiteral("DONE")));
  EXPECT_EQ(first.Lines(), (QStringList{QStringLiteral("READY"), QStringLiteral("R2:hello ä"),
                                         QStringLiteral("R1:hello ä"), QStringLiteral("R2:"), QStringLiteral("R1:"),
                                         QStringLiteral("R2:quit"), QStringLiteral("R1:quit"), QStringLiteral("DONE")}));
  first.Process().waitForFinished(10000);
  // The first instance has gone: its data no longer arrives anywhere.
  EXPECT_FALSE(app.SendDataToPrevApp("late", 4));
}

TEST(SingleInstance, AProcessStartedAfterUsIsTheSecond) {
  TORVApplication app(nullptr);
  ASSERT_FALSE(app.GetIsPrevRunning());
  Peer second(QStringLiteral("second"));
  EXPECT_TRUE(second.WaitFor(QStringLiteral("SECOND")));
}

TEST(SingleInstance, ACrashedFirstInstanceIsNotTakenForARunningOne) {
  {
    Peer first(QStringLiteral("first"));
    ASSERT_TRUE(first.WaitFor(QStringLiteral("READY")));
    first.Process().kill();  // SIGKILL: no destructor runs, the socket file stays behind
    first.Process().waitForFinished(5000);
  }
  TORVApplication app(nullptr);
  EXPECT_FALSE(app.GetIsPrevRunning());
  // And it serves in its turn.
  Peer second(QStringLiteral("second"));
  EXPECT_TRUE(second.WaitFor(QStringLiteral("SECOND")));
}

TEST(SingleInstance, SendingWithoutAPreviousInstanceRaises) {
  TORVApplication app(nullptr);
  ASSERT_FALSE(app.GetIsPrevRunning());
  try {
    app.SendDataToPrevApp("x", 1);
    FAIL() << "no exception";
  } catch (const EInvalidOperation& e) {
    EXPECT_EQ(e.Message(), QStringLiteral("No previous app instance running."));
  }
}

}  // namespace
