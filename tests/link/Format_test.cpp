// The shortcut file as bytes: what other programs read, and what damaged files do.
#include <sys/stat.h>

#include <QProcess>
#include <QStandardPaths>

#include "platform/ShellNamespace.h"
#include "tests/link/LinkFixture.h"

namespace {

// Byte positions within a saved shortcut, found from its own counts.
struct TLayout {
  int IDList = 0x4C;  // the list's size word
  int LinkInfo = 0;
  int Strings = 0;    // the description's count
  int Extra = 0;      // the first extra data block
};

class FormatTest : public LinkTest {
 protected:
  TLayout Layout(const QByteArray& b) {
    TLayout l;
    l.LinkInfo = l.IDList + 2 + U16At(b, l.IDList);
    l.Strings = l.LinkInfo + static_cast<int>(U32At(b, l.LinkInfo));
    int at = l.Strings;
    for (int i = 0; i < 5; ++i) at += 2 + 2 * U16At(b, at);
    l.Extra = at;
    return l;
  }

  // Loading `bytes` fails and touches no property of a fully set component.
  void ExpectRefused(const QByteArray& bytes, const std::string& what) {
    const QString name = P(QStringLiteral("bad.lnk"));
    Write(name, bytes);
    TORVShellLink L(nullptr);
    Fill(L);
    const TLinkProps before = TLinkProps::Of(L);
    EXPECT_FALSE(L.Load(name, STGM_READ)) << what;
    EXPECT_EQ(TLinkProps::Of(L), before) << what;
  }

  QByteArray Good() { return SaveFull(P(QStringLiteral("good.lnk"))); }
};

TEST_F(FormatTest, EveryTruncationIsRefused) {
  const QByteArray good = Good();
  // A component that loaded something else first keeps it after each refusal.
  for (int n = 0; n < good.size(); ++n) ExpectRefused(good.left(n), "first " + std::to_string(n) + " bytes");
}

TEST_F(FormatTest, MalformedCountsAndOffsetsAreRefused) {
  const QByteArray good = Good();
  const TLayout l = Layout(good);
  ASSERT_EQ(U32At(good, l.Extra + 4), 0xA0000003u) << "the tracker block follows the strings";
  const int info = l.LinkInfo;
  struct Mutation {
    const char* What;
    int At;
    int Width;
    uint32_t Value;
  };
  const Mutation cases[] = {
      {"header size", 0, 4, 0x4D},
      {"class identifier", 4, 4, 0x00021402},
      {"list size past the end", l.IDList, 2, 0xFFFF},
      {"list size cutting an item ID", l.IDList, 2, 6},
      {"first item ID running past its list", l.IDList + 2, 2, 0x7FFF},
      {"link info size past the end", info, 4, 0xFFFFFFF0},
      {"link info smaller than its header", info, 4, 0x10},
      {"link info header larger than the block", info + 4, 4, 0x400},
      {"volume offset past the block", info + 12, 4, 0x1000},
      {"local path offset past the block", info + 16, 4, 0x1000},
      {"suffix offset past the block", info + 24, 4, 0xFFFFFFFF},
      {"unicode path offset at the last byte", info + 28, 4, U32At(good, info) - 1},
      {"volume size past the block", info + 0x24, 4, 0x1000},
      {"description count past the end", l.Strings, 2, 0xFFFF},
      {"extra block size past the end", l.Extra, 4, 0x7FFFFFFF},
      {"extra block size too small for a signature", l.Extra, 4, 6},
  };
  for (const Mutation& m : cases) {
    QByteArray b = good;
    if (m.Width == 2)
      PutU16(b, m.At, static_cast<uint16_t>(m.Value));
    else
      PutU32(b, m.At, m.Value);
    ExpectRefused(b, m.What);
  }
  // The local path's terminator gone: the text would run on into the rest of the block.
  QByteArray b = good;
  const int localOff = static_cast<int>(U32At(good, info + 16));
  const int blockEnd = info + static_cast<int>(U32At(good, info));
  for (int i = info + localOff; i < blockEnd; ++i)
    if (b[i] == 0) b[i] = 'x';
  ExpectRefused(b, "no terminators in the link info");
}

TEST_F(FormatTest, OversizedAndSpecialFilesAreRefused) {
  QByteArray big = Good();
  big.append(QByteArray(kShellLinkMaxFileSize, '\0'));
  ExpectRefused(big, "larger than a shortcut can be");

  // A FIFO would block a reader that opened it plainly.
  const QString fifo = P(QStringLiteral("pipe.lnk"));
  ASSERT_EQ(mkfifo(TextToPathBytes(fifo).constData(), 0600), 0);
  TORVShellLink L(nullptr);
  EXPECT_FALSE(L.Load(fifo, STGM_READ));
}

TEST_F(FormatTest, TrailingBytesAfterTheLastBlockAreIgnored) {
  const QString name = P(QStringLiteral("tail.lnk"));
  Write(name, Good() + QByteArray("trailing"));
  TORVShellLink L(nullptr);
  ASSERT_TRUE(L.Load(name, STGM_READ));
  EXPECT_EQ(L.GetPath(), Target);
}

// The values lnkinfo prints, by label.
QMap<QString, QString> LnkInfo(const QString& exe, const QString& file, int& exitCode) {
  QProcess p;
  p.start(exe, {file});
  p.waitForFinished(30000);
  exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  QMap<QString, QString> values;
  for (const QString& line : QString::fromUtf8(p.readAllStandardOutput()).split(u'\n')) {
    const qsizetype colon = line.indexOf(QStringLiteral(": "));
    if (colon < 0) continue;
    const QString label = line.left(colon).trimmed();
    if (!values.contains(label)) values[label] = line.mid(colon + 2);
  }
  return values;
}

TEST_F(FormatTest, AnIndependentReaderFindsEveryProperty) {
  const QString exe = QStandardPaths::findExecutable(QStringLiteral("lnkinfo"));
  if (exe.isEmpty()) GTEST_SKIP() << "lnkinfo is not installed (Debian package liblnk-utils)";
  const QString name = P(QStringLiteral("for lnkinfo.lnk"));
  const QByteArray b = SaveFull(name);
  TORVShellLink L(nullptr);
  Fill(L);

  int exitCode = 0;
  const auto values = LnkInfo(exe, name, exitCode);
  ASSERT_EQ(exitCode, 0);
  EXPECT_EQ(values.value(QStringLiteral("Local path")), L.GetPath());
  EXPECT_EQ(values.value(QStringLiteral("Description")), L.GetDescription());
  EXPECT_EQ(values.value(QStringLiteral("Command line arguments")), L.GetArguments());
  EXPECT_EQ(values.value(QStringLiteral("Working directory")), L.GetWorkingDirectory());
  EXPECT_EQ(values.value(QStringLiteral("Icon location")), L.GetIconLocation());
  EXPECT_EQ(values.value(QStringLiteral("Icon index")), QStringLiteral("3"));
  EXPECT_EQ(values.value(QStringLiteral("Relative path")), QStringLiteral("./app/run me.sh"));
  // That lnkinfo misreports these two: read them where the header keeps them.
  EXPECT_EQ(U32At(b, 0x3C), 3u);
  EXPECT_EQ(U16At(b, 0x40), 0x0653);
}

}  // namespace
