// The shortcut file as bytes: what other programs read, and what damaged files do.
#include <sys/stat.h>

#include <QProcess>
#include <QStandardPaths>

#include "platform/shell/ShellNamespace.h"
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

namespace {

// Little-endian bytes of a shortcut built by hand, as another system writes them.
struct TBytes {
  QByteArray B;
  TBytes& U16(uint16_t v) {
    B.append(char(v & 0xFF)).append(char(v >> 8));
    return *this;
  }
  TBytes& U32(uint32_t v) { return U16(v & 0xFFFF).U16(v >> 16); }
  TBytes& Raw(const QByteArray& r) {
    B.append(r);
    return *this;
  }
  TBytes& Str(const QString& s) {  // counted UTF-16
    U16(static_cast<uint16_t>(s.size()));
    for (QChar c : s) U16(c.unicode());
    return *this;
  }
};

TEST_F(FormatTest, ReadsAShortcutWrittenElsewhere) {
  // Link info with the short header (8-bit texts only) and the path split into a base and
  // a common suffix; a tracker block of foreign identifiers.
  const QByteArray base("C:\\test\\"), suffix("a.txt");
  TBytes info;
  const uint32_t volumeOff = 0x1C, volumeSize = 0x11, localOff = volumeOff + volumeSize;
  const uint32_t suffixOff = localOff + base.size() + 1, infoSize = suffixOff + suffix.size() + 1;
  info.U32(infoSize).U32(0x1C).U32(1).U32(volumeOff).U32(localOff).U32(0).U32(suffixOff);
  info.U32(volumeSize).U32(3).U32(0x307A8A81).U32(0x10).Raw(QByteArray(1, '\0'));
  info.Raw(base + '\0').Raw(suffix + '\0');
  ASSERT_EQ(info.B.size(), static_cast<int>(infoSize));

  TBytes f;
  f.U32(0x4C).Raw(QByteArray::fromHex("0114020000000000C000000000000046"));
  f.U32(0x02 | 0x08 | 0x10 | 0x80 | 0x400);  // link info, relative path, working dir, Unicode
  f.U32(0x20).Raw(QByteArray(24, '\x01')).U32(0).U32(0).U32(1).U16(0).U16(0).U32(0).U32(0);
  f.Raw(info.B);
  f.Str(QStringLiteral(".\\a.txt")).Str(QStringLiteral("C:\\test"));
  f.U32(0x60).U32(0xA0000003).U32(0x58).U32(0).Raw(QByteArray("chris-xps").leftJustified(16, '\0'));
  f.Raw(QByteArray::fromHex("4079c2a0fe1ee311a4a1c4d987ee6e18").repeated(4));
  f.U32(0);

  const QString name = P(QStringLiteral("foreign.lnk"));
  Write(name, f.B);
  TORVShellLink L(nullptr);
  L.SetShowCmd(SW_SHOWMAXIMIZED_);
  ASSERT_TRUE(L.Load(name, STGM_READ));
  EXPECT_EQ(L.GetPath(), QStringLiteral("C:\\test\\a.txt"));
  EXPECT_EQ(L.GetWorkingDirectory(), QStringLiteral("C:\\test"));
  EXPECT_EQ(L.GetShowCmd(), SW_SHOWNORMAL_);
  EXPECT_EQ(L.GetDescription(), QString());

  // The same without link info and with 8-bit strings: the relative path is the target.
  TBytes g;
  g.U32(0x4C).Raw(QByteArray::fromHex("0114020000000000C000000000000046"));
  g.U32(0x04 | 0x08).U32(0x20).Raw(QByteArray(24, '\0')).U32(0).U32(0).U32(1).U16(0).U16(0).U32(0).U32(0);
  g.U16(5).Raw("notes").U16(6).Raw("./a.sh").U32(0);
  Write(name, g.B);
  ASSERT_TRUE(L.Load(name, STGM_READ));
  EXPECT_EQ(L.GetDescription(), QStringLiteral("notes"));
  EXPECT_EQ(L.GetPath(), P(QStringLiteral("a.sh")));
}

}  // namespace
