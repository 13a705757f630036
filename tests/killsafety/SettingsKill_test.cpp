// Settings killed while they are written. The test program starts itself again as a
// writer (SettingsWriter.Run, which does nothing unless asked to) that rewrites a store
// without end, generation after generation, until it is killed with SIGKILL at a random
// moment. Afterwards the store reads whole: every value of one generation or the next,
// never a cut file, and no temporary file is left beside it.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QThread>
#include <random>
#include <set>

#include "platform/runtime/Collections.h"
#include "platform/runtime/IniFiles.h"
#include "platform/runtime/Registry.h"
#include "settings/ORVIniCtrl.h"
#include "settings/ORVXmlUtils.h"
#include "tests/support/TestEnv.h"

namespace {

constexpr int kValues = 120;
const QString kSection = QStringLiteral("Main");

QString Key(int i) { return QStringLiteral("Key%1").arg(i); }
QString Value(int generation, int i) { return QStringLiteral("%1-%2-").arg(generation).arg(i) + QString(40, QLatin1Char('x')); }

std::unique_ptr<TORVIniCtrl> Store(const QString& kind, const QString& dir) {
  auto s = std::make_unique<TORVIniCtrl>(nullptr);
  s->SetIniPrefix(ppFixed);
  s->SetIniFile(dir + QStringLiteral("/store.ini"));
  s->SetXmlFile(dir + QStringLiteral("/store.xml"));
  s->SetRegPath(QStringLiteral("Software\\KillSafety"));
  s->SetTarget(kind == QLatin1String("ini") ? itIniFile : kind == QLatin1String("xml") ? itXml : itRegistry);
  return s;
}

}  // namespace

// The writer's side. Without a store to write it is an ordinary test that does nothing.
TEST(SettingsWriter, Run) {
  const QString kind = qEnvironmentVariable("ORV_KILL_STORE");
  if (kind.isEmpty()) GTEST_SKIP() << "runs only as the writer of the settings kill tests";
  const QString dir = qEnvironmentVariable("ORV_KILL_DIR");
  setenv("XDG_CONFIG_HOME", QFile::encodeName(dir + QStringLiteral("/config")).constData(), 1);
  auto store = Store(kind, dir);
  for (int generation = 1;; ++generation) {
    for (int i = 0; i < kValues; ++i) store->WriteString(kSection, Key(i), Value(generation, i));
    store->Save();
    if (generation == 1) {
      fputs("READY\n", stdout);
      fflush(stdout);
    }
  }
}

namespace {

class SettingsKill : public ::testing::TestWithParam<const char*> {};

TEST_P(SettingsKill, AKilledWriterLeavesOldOrNewValuesNeverACutFile) {
  const QString kind = QString::fromLatin1(GetParam());
  const QString dir = TestEnv::NewDir(QStringLiteral("settings"));
  std::mt19937 random(12345);
  // The registry is looked for under XDG_CONFIG_HOME: ours comes back at the end.
  struct TRestore {
    QByteArray Saved = qgetenv("XDG_CONFIG_HOME");
    ~TRestore() { setenv("XDG_CONFIG_HOME", Saved.constData(), 1); }
  } restore;
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ORV_KILL_STORE"), kind);
    env.insert(QStringLiteral("ORV_KILL_DIR"), dir);
    env.insert(QStringLiteral("TMPDIR"), TestEnv::Home());
    QProcess writer;
    writer.setProcessEnvironment(env);
    writer.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=SettingsWriter.Run")});
    QElapsedTimer t;
    t.start();
    while (!writer.readAllStandardOutput().contains("READY") && t.elapsed() < 60000) writer.waitForReadyRead(100);
    ASSERT_EQ(writer.state(), QProcess::Running);
    QThread::msleep(std::uniform_int_distribution<int>(1, 150)(random));
    writer.kill();  // SIGKILL
    writer.waitForFinished();

    // The store reads whole.
    setenv("XDG_CONFIG_HOME", QFile::encodeName(dir + QStringLiteral("/config")).constData(), 1);
    if (kind == QLatin1String("registry")) {
      QFile f(TRegistry::StoreFile(HKEY_CURRENT_USER));
      ASSERT_TRUE(f.open(QIODevice::ReadOnly));
      ASSERT_TRUE(QJsonDocument::fromJson(f.readAll()).isObject()) << "the registry file is cut";
    }
    auto store = Store(kind, dir);
    std::set<int> generations;
    const QRegularExpression form(QStringLiteral("^(\\d+)-(\\d+)-x{40}$"));
    for (int i = 0; i < kValues; ++i) {
      const QString v = store->ReadString(kSection, Key(i), QString());
      const auto m = form.match(v);
      ASSERT_TRUE(m.hasMatch() && m.captured(2).toInt() == i) << Key(i).toStdString() << " = " << v.toStdString();
      generations.insert(m.captured(1).toInt());
    }
    // Written value by value, a file holds at most two neighbouring generations; saved
    // whole (XML), exactly one.
    ASSERT_FALSE(generations.empty());
    EXPECT_LE(*generations.rbegin() - *generations.begin(), 1);
    if (kind == QLatin1String("xml")) EXPECT_EQ(generations.size(), 1u);

    // Nothing beside the store: no temporary file left by the killed writer.
    QStringList names = QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System);
    QStringList expected;
    if (kind == QLatin1String("ini")) expected << QStringLiteral("store.ini");
    if (kind == QLatin1String("xml")) expected << QStringLiteral("store.xml");
    EXPECT_EQ(names, expected);
    if (kind == QLatin1String("registry")) {
      names = QDir(dir + QStringLiteral("/config/orv-registry")).entryList(QDir::Files | QDir::Hidden | QDir::System);
      names.sort();
      EXPECT_EQ(names, (QStringList{QStringLiteral(".lock"), QStringLiteral("HKEY_CURRENT_USER.json")}));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Stores, SettingsKill, ::testing::Values("registry", "ini", "xml"));

}  // namespace
