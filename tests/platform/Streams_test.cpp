/*
 * Tests the stream classes by running one write, seek, read and size contract over memory,
 * byte-array and file streams, then checking what each class adds. Copying is driven from a source
 * that hands out three bytes per call, so callers must loop until the count is met. File tests get
 * a fresh directory from TestEnv::NewDir, so no test sees another's files. The share-mode test
 * relies on scope order: each stream's lock lasts only while the object lives.
 */
#include "platform/runtime/Streams.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QFile>
#include <functional>
#include <memory>
#include <string>

#include "tests/support/TestEnv.h"

namespace {

// Gives the bytes from the block's start up to GetSize(), whatever the position, so checks see the
// whole contents.
QByteArray Contents(TMemoryStream& s) {
  return QByteArray(static_cast<const char*>(s.Memory()), static_cast<qsizetype>(s.GetSize()));
}

// A failed open is only recorded by EXPECT_TRUE, so the test goes on and the caller's comparison
// fails as well.
QByteArray FileContents(const QString& path) {
  QFile f(path);
  EXPECT_TRUE(f.open(QIODevice::ReadOnly));
  return f.readAll();
}

// Hands out at most a few bytes per call, like a pipe, to show that ReadBuffer and CopyFrom
// do not rely on one call moving everything.
class TTrickleStream : public TStream {
 public:
  explicit TTrickleStream(QByteArray data) : FData(std::move(data)) {}
  // n is the smallest of the request, 3 and what remains: with 20 bytes at position 18 and Count
  // 5, n is 2; at or past the end n is not positive and 0 comes back.
  int64_t Read(void* Buffer, int64_t Count) override {
    const int64_t n = std::min<int64_t>({Count, 3, FData.size() - FPos});
    if (n <= 0) return 0;
    std::memcpy(Buffer, FData.constData() + FPos, static_cast<size_t>(n));
    FPos += n;
    return n;
  }
  // Refusing every write keeps this class a source only.
  int64_t Write(const void*, int64_t) override { return 0; }
  // The new position is whatever SeekTarget works out from the offset, origin, current position
  // and data size.
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override {
    FPos = SeekTarget(Offset, Origin, FPos, FData.size());
    return FPos;
  }

 private:
  // The bytes handed out by Read.
  QByteArray FData;
  // Index of the next byte Read hands out.
  int64_t FPos = 0;
};

}  // namespace

// The common contract, run against each concrete stream that can be written.
class WritableStreams : public ::testing::TestWithParam<std::string> {
 protected:
  // Any parameter other than "memory" or "bytes" gives a file stream created in a directory of its
  // own.
  std::unique_ptr<TStream> Make() {
    if (GetParam() == "memory") return std::make_unique<TMemoryStream>();
    if (GetParam() == "bytes") return std::make_unique<TBytesStream>();
    return std::make_unique<TFileStream>(TestEnv::NewDir() + "/s.bin", fmCreate);
  }
};

TEST_P(WritableStreams, WriteSeekReadAndSize) {
  auto s = Make();
  s->WriteBuffer("hello world", 11);
  EXPECT_EQ(s->GetPosition(), 11);
  EXPECT_EQ(s->GetSize(), 11);

  // 11 bytes minus 5 from the end lands at 6, the start of "world".
  EXPECT_EQ(s->Seek(-5, soFromEnd), 6);
  char buf[16] = {};
  EXPECT_EQ(s->Read(buf, 16), 5);  // a short read at the end is not an error
  EXPECT_EQ(std::string(buf, 5), "world");
  // Already at the end, Read gives 0 rather than raising.
  EXPECT_EQ(s->Read(buf, 16), 0);

  s->SetPosition(0);
  // Overwriting one byte in the middle leaves the size at 11.
  EXPECT_EQ(s->Seek(6, soFromCurrent), 6);
  s->WriteBuffer("W", 1);
  s->SetPosition(0);
  s->ReadBuffer(buf, 11);
  EXPECT_EQ(std::string(buf, 11), "hello World");

  // Past the end: writing leaves a zero-filled gap.
  s->SetPosition(14);
  // Position 14 on an 11-byte stream leaves bytes 11 to 13 as the gap, so the size becomes 15.
  s->WriteBuffer("!", 1);
  EXPECT_EQ(s->GetSize(), 15);
  s->SetPosition(11);
  s->ReadBuffer(buf, 4);
  EXPECT_EQ(std::string(buf, 4), std::string("\0\0\0!", 4));

  // The position was 15 after the last read, so shrinking must pull it inside the new end.
  s->SetSize(5);
  EXPECT_EQ(s->GetSize(), 5);
  EXPECT_LE(s->GetPosition(), 5);
}

TEST_P(WritableStreams, ShortReadsAndBadSeeksRaise) {
  auto s = Make();
  s->WriteBuffer("abc", 3);
  s->SetPosition(1);
  char buf[8];
  try {
    // From position 1 only 2 bytes remain, so asking for 3 raises EReadError with this fixed
    // message.
    s->ReadBuffer(buf, 3);
    FAIL() << "ReadBuffer past the end must raise";
  } catch (const EReadError& e) {
    EXPECT_EQ(e.Message(), "Stream read error");
  }
  // A negative absolute position raises, as does -4 from the end of 3 bytes, which is -1; -3 from
  // the end lands exactly on 0.
  EXPECT_THROW(s->Seek(-1, soFromBeginning), EStreamError);
  EXPECT_THROW(s->Seek(-4, soFromEnd), EStreamError);
  EXPECT_EQ(s->Seek(-3, soFromEnd), 0);
  s->ReadBuffer(buf, 0);  // nothing asked, nothing missing
}

// The three names match the branches in Make.
INSTANTIATE_TEST_SUITE_P(Streams, WritableStreams, ::testing::Values("memory", "bytes", "file"));

TEST(Streams, CopyFromCopiesCountOrTheWholeSource) {
  const QByteArray data = "0123456789abcdefghij";
  struct Case {
    int64_t startPos, count;
    QByteArray expected;
  };
  const Case cases[] = {
      {5, 4, "5678"},
      {5, 0, data},  // 0: the whole source, from its start whatever its position
      {0, 20, data},
  };
  for (const Case& c : cases) {
    TTrickleStream src(data);
    src.SetPosition(c.startPos);
    TMemoryStream dst;
    // The leading "x" shows CopyFrom writes at the destination's position, after what is there.
    dst.WriteBuffer("x", 1);
    // The return is the number of bytes copied; 20 bytes from the trickle source take seven reads,
    // six of 3 and one of 2.
    EXPECT_EQ(dst.CopyFrom(&src, c.count), c.expected.size());
    EXPECT_EQ(Contents(dst), "x" + c.expected);
  }
  TTrickleStream src(data);
  // At 18 only 2 bytes remain, so a count of 3 cannot be met and raises.
  src.SetPosition(18);
  TMemoryStream dst;
  EXPECT_THROW(dst.CopyFrom(&src, 3), EReadError);
}

TEST(Streams, MemoryStreamSizeCapacityAndClear) {
  TMemoryStream s;
  // A fresh memory stream has no block at all.
  EXPECT_EQ(s.Memory(), nullptr);
  s.SetSize(3);
  EXPECT_EQ(Contents(s), QByteArray(3, '\0'));
  s.SetPosition(3);
  // The position sits at the end, so "xyz" fills bytes 3 to 5 and the size becomes 6.
  s.WriteBuffer("xyz", 3);
  s.SetSize(2);  // the position follows the shrinking end
  EXPECT_EQ(s.GetPosition(), 2);
  s.SetSize(4);  // growing again shows zeros, not the old bytes
  // Byte 3 held 'x' before the shrink to 2; all four bytes being zero proves the regrown part was
  // cleared.
  EXPECT_EQ(Contents(s), QByteArray(4, '\0'));

  // Many small writes: each byte lands where it should while the block keeps moving.
  TMemoryStream big;
  // 100000 one-byte writes force the block to grow many times; i * 7 cut to a byte makes
  // neighbouring bytes differ.
  for (int i = 0; i < 100000; ++i) {
    const uint8_t b = static_cast<uint8_t>(i * 7);
    big.WriteBuffer(&b, 1);
  }
  EXPECT_GE(big.GetCapacity(), big.GetSize());
  const auto* p = static_cast<const uint8_t*>(big.Memory());
  // The stride samples about a hundred positions spread over the whole block.
  for (int i = 0; i < 100000; i += 997) ASSERT_EQ(p[i], static_cast<uint8_t>(i * 7));

  // Clear frees the block as well as resetting size and position.
  big.Clear();
  EXPECT_EQ(big.GetSize(), 0);
  EXPECT_EQ(big.GetPosition(), 0);
  EXPECT_EQ(big.Memory(), nullptr);
  EXPECT_THROW(big.SetSize(-1), EStreamError);
}

TEST(Streams, MemoryStreamLoadAndSave) {
  const QString dir = TestEnv::NewDir();
  TBytesStream src(QByteArray("payload"));
  src.SetPosition(4);
  TMemoryStream m;
  // The old twelve bytes must be replaced by the load, not kept in front of it.
  m.WriteBuffer("old contents", 12);
  m.LoadFromStream(&src);  // from the start of src, whatever its position
  EXPECT_EQ(Contents(m), "payload");
  // After a load the stream is read from its start.
  EXPECT_EQ(m.GetPosition(), 0);

  m.SaveToFile(dir + "/m.bin");
  EXPECT_EQ(FileContents(dir + "/m.bin"), "payload");
  TMemoryStream back;
  back.LoadFromFile(dir + "/m.bin");
  EXPECT_EQ(Contents(back), "payload");

  TMemoryStream out;
  out.WriteBuffer(">", 1);
  // SaveToStream writes at the destination's position, so the result keeps the leading ">".
  back.SaveToStream(&out);
  EXPECT_EQ(Contents(out), ">payload");

  // A failed load leaves the stream as it was.
  EXPECT_THROW(back.LoadFromFile(dir + "/missing.bin"), EFOpenError);
  EXPECT_EQ(Contents(back), "payload");
}

TEST(Streams, PointerStreamReadsButNeverWrites) {
  const char data[] = "constant";
  // The length 8 leaves out the terminating null of the array.
  TPointerStream s(data, 8);
  char buf[8];
  s.ReadBuffer(buf, 8);
  EXPECT_EQ(std::string(buf, 8), "constant");
  s.SetPosition(0);
  // Write reports 0 bytes, WriteBuffer turns that into EWriteError, and resizing is refused.
  EXPECT_EQ(s.Write("X", 1), 0);
  EXPECT_THROW(s.WriteBuffer("X", 1), EWriteError);
  EXPECT_THROW(s.SetSize(2), EStreamError);
  // The wrapped memory is unchanged after the refused writes.
  EXPECT_EQ(std::string(data), "constant");
  // A null pointer is refused at construction, not at first use.
  EXPECT_THROW(TPointerStream(nullptr, 4), EStreamError);
}

TEST(Streams, BytesStreamRoundTrip) {
  TBytesStream s(QByteArray("abc", 3));
  // A stream built from bytes starts at position 0, not at their end.
  EXPECT_EQ(s.GetPosition(), 0);
  s.Seek(0, soFromEnd);
  s.WriteBuffer("de", 2);
  EXPECT_EQ(s.Bytes(), "abcde");
  EXPECT_EQ(TBytesStream().Bytes(), QByteArray());
}

TEST(Streams, FileStreamModes) {
  const QString dir = TestEnv::NewDir();
  const QString path = dir + "/f.bin";
  {
    TFileStream f(path, fmCreate);
    f.WriteBuffer("0123456789", 10);
    // GetFileName gives the path exactly as passed in.
    EXPECT_EQ(f.GetFileName(), path);
  }
  {
    TFileStream f(path, fmOpenRead);
    EXPECT_EQ(f.GetSize(), 10);
    EXPECT_THROW(f.WriteBuffer("x", 1), EWriteError);
  }
  {
    TFileStream f(path, fmOpenWrite);  // opening for writing keeps the contents
    f.SetPosition(2);
    f.WriteBuffer("ab", 2);
    char c;
    // A stream opened only for writing refuses reads.
    EXPECT_THROW(f.ReadBuffer(&c, 1), EReadError);
  }
  {
    TFileStream f(path, fmOpenReadWrite);
    f.Seek(0, soFromEnd);
    f.WriteBuffer("!", 1);
    f.SetPosition(0);
    char buf[11];
    f.ReadBuffer(buf, 11);
    // "01ab456789!" shows that fmOpenWrite kept the ten bytes, overwrote bytes 2 and 3, and that
    // the append landed after them.
    EXPECT_EQ(std::string(buf, 11), "01ab456789!");
  }
  {
    TFileStream f(path, fmCreate);  // creating over an existing file empties it
    EXPECT_EQ(f.GetSize(), 0);
  }
  struct stat st;
  // After every stream has closed, the file still exists on disk.
  ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
}

TEST(Streams, FileStreamFailuresNameThePathAndTheCause) {
  const QString dir = TestEnv::NewDir();
  const struct {
    QString path;
    uint16_t mode;
    bool create;
    QString cause;
  } cases[] = {
      {dir + "/missing.bin", fmOpenRead, false, "No such file or directory"},
      {dir + "/no/such/dir/new.bin", fmCreate, true, "No such file or directory"},
      {dir, fmOpenWrite, false, "Is a directory"},
  };
  for (const auto& c : cases) {
    try {
      TFileStream f(c.path, c.mode);
      // Reaching here means the constructor did not raise for this case.
      ADD_FAILURE() << c.path.toStdString();
    } catch (const EFileStreamError& e) {
      // Exactly one of the two error classes matches: creation failures are EFCreateError, open
      // failures EFOpenError.
      EXPECT_EQ(dynamic_cast<const EFCreateError*>(&e) != nullptr, c.create);
      EXPECT_EQ(dynamic_cast<const EFOpenError*>(&e) != nullptr, !c.create);
      // The message quotes the path and includes the system's own text for the cause.
      EXPECT_TRUE(e.Message().contains("\"" + c.path + "\"")) << e.Message().toStdString();
      EXPECT_TRUE(e.Message().contains(c.cause)) << e.Message().toStdString();
      EXPECT_EQ(e.FileName(), c.path);
      EXPECT_NE(e.OSError(), 0);
    }
  }
}

TEST(Streams, FileStreamShareModesExcludeEachOther) {
  const QString path = TestEnv::NewDir() + "/shared.bin";
  {
    TFileStream w(path, fmCreate);
    w.WriteBuffer("keep", 4);
  }
  {
    // Two readers that both deny writers can hold the file together.
    TFileStream r1(path, fmOpenRead | fmShareDenyWrite);
    TFileStream r2(path, fmOpenRead | fmShareDenyWrite);  // readers share
    // An exclusive open is refused while the readers hold the file.
    EXPECT_THROW(TFileStream(path, fmOpenReadWrite | fmShareExclusive), EFOpenError);
    // Refused creation must not have emptied the file on its way.
    EXPECT_THROW(TFileStream(path, fmCreate | fmShareExclusive), EFCreateError);
    // Still 4 bytes: the refused fmCreate did not truncate.
    EXPECT_EQ(r1.GetSize(), 4);
  }
  TFileStream x(path, fmOpenReadWrite | fmShareExclusive);
  // While x holds the file exclusively, even a deny-write reader is refused.
  EXPECT_THROW(TFileStream(path, fmOpenRead | fmShareDenyWrite), EFOpenError);
  TFileStream y(path, fmOpenRead | fmShareDenyNone);  // takes no lock
  EXPECT_EQ(y.GetSize(), 4);
}
