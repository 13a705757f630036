/*
 * Tests the LZ block codec, the zlib buffer helpers and the length-prefixed block stream built on
 * them. Single LZ blocks are checked against hand-written encodings and against a step-by-step
 * reference compressor, and the decoder against blocks that are cut, point outside the output or
 * overflow their room. Streams are checked for round trips, for where they cut blocks, for the
 * stream positions they read and write, and for refusing bad totals, lengths and truncations. The
 * helpers make repeatable data (Random, Mixed), wrap the codec calls (Compress, Decompress,
 * DecompressBytes), and turn an EORVCompressionError into its message (ErrorOf) so cases can
 * compare text.
 */
#include "compression/ORVCompress.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <QByteArray>
#include <functional>
#include <string>
#include <vector>

#include "tests/compression/StreamBytes.h"

namespace {

using namespace streambytes;

// Narrows each int to a byte, so tables can be written as hex literals in braces; values above 255
// wrap.
Bytes B(std::initializer_list<int> v) {
  Bytes out;
  for (int x : v) out.push_back(static_cast<uint8_t>(x));
  return out;
}

// The string's characters without its terminator.
Bytes Str(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Xorshift generator with shifts 13, 7 and 17; each value is bits 11 to 42 of the state. A state
// of zero stays zero.
struct Rng {
  uint64_t s;
  uint32_t Next() {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return static_cast<uint32_t>(s >> 11);
  }
};

// Multiplying the seed by an odd constant and adding 1 keeps seed 0 from starting at a zero state.
// Each byte is the low 8 bits of one draw.
Bytes Random(size_t n, uint64_t seed = 1) {
  Rng r{seed * 0x9E3779B97F4A7C15ull + 1};
  Bytes b(n);
  for (auto& x : b) x = static_cast<uint8_t>(r.Next());
  return b;
}

// Words, numbers and the odd run, like the text and binaries the codec meets in practice.
Bytes Mixed(size_t n, uint64_t seed = 7) {
  static const char* words[] = {"shell ", "folder ", "item ", "the ", "list ", "view\n", "0x0000 ", "\t"};
  Rng r{seed};
  Bytes b;
  while (b.size() < n) {
    // Out of 20 draws, 12 add a word, 5 a single random byte and 3 a run of 5 to 44 bytes of value
    // 0, 1 or 2.
    const uint32_t k = r.Next() % 20;
    if (k < 12) {
      const std::string w = words[r.Next() % 8];
      b.insert(b.end(), w.begin(), w.end());
    } else if (k < 17) {
      b.push_back(static_cast<uint8_t>(r.Next()));
    } else {
      b.insert(b.end(), 5 + r.Next() % 40, static_cast<uint8_t>(r.Next() % 3));
    }
  }
  // The last word or run may overshoot n; it is cut so the size is exact.
  b.resize(n);
  return b;
}

// The compressor written down step by step as the format's algorithm gives it, without any
// of the shortcuts of the real one. The hash of the last two positions reads two bytes past
// the block, as that algorithm does; here they are padding.
Bytes ReferenceCompress(const Bytes& in) {
  const uint32_t n = static_cast<uint32_t>(in.size());
  Bytes src = in;
  // Two zero bytes of padding, so the hash at the last two positions can read src[ip + 1] and
  // src[ip + 2].
  src.resize(n + 2, 0);
  // 4096 hash slots holding the last position seen for each hash; 0xFFFF marks an empty slot.
  std::vector<uint16_t> table(4096, 0xFFFF);
  // The loop stops once op passes n, and one step adds at most a 2-byte control word and a 4-byte
  // item, so op stays below n + 7 and the buffer of n + 16 holds every write.
  Bytes out(n + 16);
  out[0] = 0x40;
  // The first control word takes bytes 1 and 2 after the flag, so items start at 3.
  uint32_t ctrlPos = 1, op = 3, ip = 0, ctrl = 0, count = 0;
  while (ip < n && op <= n) {
    // Sixteen items fill a control word: it is written big endian into its reserved place, and two
    // bytes at the current output position are reserved for the next one.
    if (count == 16) {
      out[ctrlPos] = static_cast<uint8_t>(ctrl >> 8);
      out[ctrlPos + 1] = static_cast<uint8_t>(ctrl);
      ctrlPos = op;
      op += 2;
      ctrl = 0;
      count = 0;
    }
    uint32_t same = 0;
    while (1 + same < 4095 && ip + 1 + same < n && src[ip + 1 + same] == src[ip]) ++same;
    const uint32_t r = 1 + same;
    bool isItem = false;
    // A run of 16 or more becomes four bytes: 0, then r - 16 as a 16-bit big-endian number, then
    // the byte. A run of 20 'x' gives 00 00 04 'x'; 5000 zeros give 4079 (0x0FEF) and then 905 as
    // a second run with 889 (0x0379).
    if (r >= 16) {
      const uint32_t c = r - 16;
      out[op++] = 0;
      out[op++] = static_cast<uint8_t>(c / 256);
      out[op++] = static_cast<uint8_t>(c % 256);
      out[op++] = src[ip];
      ip += r;
      isItem = true;
    } else {
      // Hash of the three bytes at ip: shifted and xored together, multiplied by 40543, shifted
      // right by 4 and cut to 12 bits.
      const uint32_t h = ((((((uint32_t)src[ip] << 4) ^ src[ip + 1]) << 4) ^ src[ip + 2]) * 40543u >> 4) & 0xFFF;
      const uint32_t entry = table[h];
      uint32_t len = 0;
      // A match counts only from 1 to 4095 bytes back. It runs up to 18 bytes and may reach past
      // ip into the bytes it copies, since both sides read from src.
      if (entry != 0xFFFF && ip - entry >= 1 && ip - entry <= 4095)
        while (len < 18 && ip + len < n && src[ip + len] == src[entry + len]) ++len;
      // Only positions where an item starts enter the table; those inside a copy or run are
      // skipped.
      table[h] = static_cast<uint16_t>(ip);
      // A copy is two bytes: the 12-bit distance across the first byte and the high nibble of the
      // second, then length - 3 in the low nibble. Copying 18 from 3 back gives 00 3F. A distance
      // of zero would read as a run, since a run's second byte is at most 0x0F.
      if (len >= 3) {
        const uint32_t d = ip - entry;
        out[op++] = static_cast<uint8_t>(d / 16);
        out[op++] = static_cast<uint8_t>((d % 16) * 16 + (len - 3));
        ip += len;
        isItem = true;
      } else {
        out[op++] = src[ip++];
      }
    }
    // Bits fill from the top of the word in item order: three literals then two copies give 0001
    // 1000..., the 18 00 of the known encoding.
    ctrl = (ctrl << 1) | (isItem ? 1 : 0);
    ++count;
  }
  // A short last group keeps its bits at the top. A group that ended at exactly 16 items was never
  // flushed inside the loop, so it is written here and no further control word follows.
  ctrl <<= 16 - count;
  out[ctrlPos] = static_cast<uint8_t>(ctrl >> 8);
  out[ctrlPos + 1] = static_cast<uint8_t>(ctrl);
  // If the output outgrew the input, the block is stored instead: flag 80h and the raw bytes,
  // never more than n + 1.
  if (op > n) {
    Bytes stored{0x80};
    stored.insert(stored.end(), in.begin(), in.end());
    return stored;
  }
  out.resize(op);
  return out;
}

// n + 1 bytes hold the worst case, the stored form; the returned length trims the buffer.
Bytes Compress(const Bytes& in) {
  Bytes out(in.size() + 1);
  out.resize(LZCompressBlock(in.data(), out.data(), static_cast<uint16_t>(in.size())));
  return out;
}

// cap is the room the decoder may fill; the result is trimmed to what it wrote.
Bytes Decompress(const Bytes& block, uint16_t cap = LZBlockSize) {
  Bytes out(cap);
  out.resize(LZDecompressBlock(block.data(), out.data(), static_cast<uint16_t>(block.size()), cap));
  return out;
}


// Errors propagate to the caller as thrown.
Bytes DecompressBytes(const Bytes& stream, int32_t mode) {
  TBytesStream src(Q(stream)), dst;
  DecompressStream(&src, &dst, mode);
  return FromQ(dst.Bytes());
}

// Returns "no error" when f finishes, so a case expected to fail shows up as a wrong message;
// other exception types propagate.
std::string ErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const EORVCompressionError& e) {
    return e.Message().toStdString();
  }
  return "no error";
}

}  // namespace

// ---------------------------------------------------------------------------------------
// One LZ block

TEST(LZBlock, KnownEncodings) {
  const Bytes rnd = Random(300);
  // Random bytes are expected in stored form: flag 80h, then the 300 bytes unchanged.
  Bytes stored{0x80};
  stored.insert(stored.end(), rnd.begin(), rnd.end());
  const struct {
    const char* name;
    Bytes in, out;
  } cases[] = {
      {"a run of 20", Bytes(20, 'x'), B({0x40, 0x80, 0x00, 0, 0, 4, 'x'})},
      {"three literals, a copy of 18 and a copy of 3", Str("abcabcabcabcabcabcabcabc"),
       B({0x40, 0x18, 0x00, 'a', 'b', 'c', 0x00, 0x3F, 0x01, 0x20})},
      {"random bytes are stored", rnd, stored},
      {"an empty block is stored", {}, B({0x80})},
      {"too short to gain", Str("ab"), B({0x80, 'a', 'b'})},
      // 4095 is the longest run; the rest follows as a second one.
      {"a run of 5000", Bytes(5000, 0), B({0x40, 0xC0, 0x00, 0, 0x0F, 0xEF, 0, 0, 0x03, 0x79, 0})},
  };
  // Each encoding is checked both ways: the compressor makes it and the decoder turns it back.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Compress(c.in), c.out);
    EXPECT_EQ(Decompress(c.out), c.in);
  }
}

TEST(LZBlock, MatchesTheAlgorithmStepByStep) {
  // Sizes around the point where the compressor leaves its word-at-a-time path, and data
  // with runs just below, at and above the shortest run, matches of every length, long runs
  // and hash collisions.
  Bytes runsAtEdges;
  // Each run's byte is its length cut to a byte, so 4096 becomes 0 and 4097 becomes 1, and the
  // final run of 1 joins it into 4098 ones.
  for (int len : {15, 16, 17, 2, 3, 18, 19, 4095, 4096, 4097, 1})
    runsAtEdges.insert(runsAtEdges.end(), len, static_cast<uint8_t>(len));
  Bytes periodic;
  // Period 20, with every byte shifted by one each 997 positions, so long copies break at those
  // points.
  for (int i = 0; i < 6000; ++i) periodic.push_back(static_cast<uint8_t>("0123456789abcdefghij"[i % 20] + i / 997));
  Bytes zerosAndText = Mixed(20000, 3);
  // 4000 zeros inside text: runs longer than the 4095 limit, with text on both sides.
  std::fill(zerosAndText.begin() + 9000, zerosAndText.begin() + 13000, 0);

  // A run to the very end as the sixteenth item of a group: no further control word.
  Bytes fullGroupThenEnd = Str("0123456789abcde");
  // Fifteen literals and the run of 100 make exactly sixteen items.
  fullGroupThenEnd.insert(fullGroupThenEnd.end(), 100, 'z');

  std::vector<Bytes> inputs = {runsAtEdges,           periodic, zerosAndText, Mixed(LZBlockSize, 11),
                               Random(LZBlockSize, 5), fullGroupThenEnd};
  for (size_t n : {1u, 2u, 3u, 4u, 17u, 31u, 32u, 33u, 34u, 35u, 49u, 50u, 51u, 64u, 200u})
    for (uint64_t seed : {1u, 2u, 3u}) inputs.push_back(Mixed(n, seed));
  // Every suffix length near the end of a block of text, where the last items are cut.
  const Bytes text = Mixed(600, 9);
  for (size_t n = 500; n <= 600; ++n) inputs.emplace_back(text.begin(), text.begin() + n);

  for (size_t i = 0; i < inputs.size(); ++i) {
    SCOPED_TRACE("input " + std::to_string(i) + ", " + std::to_string(inputs[i].size()) + " bytes");
    const Bytes block = Compress(inputs[i]);
    // Must be bit for bit what the reference makes, and at most one byte longer than the input.
    ASSERT_EQ(block, ReferenceCompress(inputs[i]));
    ASSERT_LE(block.size(), inputs[i].size() + 1);
    ASSERT_EQ(Decompress(block), inputs[i]);
  }
}

TEST(LZBlock, CompressRefusesOversizedBlocks) {
  // One byte more than a block may hold.
  Bytes big(LZBlockSize + 1), out(LZBlockSize + 2);
  EXPECT_THROW(LZCompressBlock(big.data(), out.data(), LZBlockSize + 1), EORVCompressionError);
}

TEST(LZBlock, DecodesWhatTheFormatAllowsBeyondTheCompressor) {
  const struct {
    const char* name;
    Bytes block, out;
  } cases[] = {
      // Any flag but 80h means compressed.
      {"flag 00h", B({0x00, 0x00, 0x00, 'a', 'b'}), Str("ab")},
      // A copy that overlaps what it writes, done one byte at a time.
      {"overlapping copy", B({0x40, 0x20, 0x00, 'a', 'b', 0x00, 0x2F}), Str("abababababababababab")},
      {"longest run", B({0x40, 0x80, 0x00, 0, 0x0F, 0xFF, 'r'}), Bytes(4111, 'r')},
      {"stored, empty", B({0x80}), {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Decompress(c.block), c.out);
  }
}

// Each case gives the room to decode into and a part of the message expected.
TEST(LZBlock, CorruptBlocksAreRefused) {
  const struct {
    const char* name;
    Bytes block;
    uint16_t cap;
    const char* error;
  } cases[] = {
      {"empty", {}, 100, "an LZ block is empty"},
      {"cut control word", B({0x40, 0x00}), 100, "ends inside a control word"},
      {"cut copy", B({0x40, 0x80, 0x00, 0x05}), 100, "ends inside an item"},
      {"cut run", B({0x40, 0x80, 0x00, 0x00, 0x00, 0x04}), 100, "ends inside a run"},
      {"copy before the start", B({0x40, 0x80, 0x00, 0x00, 0x10}), 100, "a copy reaches before the start"},
      {"copy just before the start", B({0x40, 0x40, 0x00, 'a', 0x00, 0x20}), 100, "a copy reaches before the start"},
      {"literals past the size", B({0x40, 0x00, 0x00, 'a', 'b', 'c'}), 2, "decodes past its block size"},
      {"run past the size", B({0x40, 0x80, 0x00, 0x00, 0x00, 0x00, 'x'}), 15, "decodes past its block size"},
      {"copy past the size", B({0x40, 0x40, 0x00, 'a', 0x00, 0x1F}), 10, "decodes past its block size"},
      {"stored past the size", B({0x80, 1, 2, 3}), 2, "decodes past its block size"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Exactly the block, in its own allocation, so that any read past it trips the
    // address sanitizer.
    auto src = std::make_unique<uint8_t[]>(std::max<size_t>(c.block.size(), 1));
    std::copy(c.block.begin(), c.block.end(), src.get());
    auto dst = std::make_unique<uint8_t[]>(c.cap);
    const std::string err = ErrorOf([&] {
      LZDecompressBlock(src.get(), dst.get(), static_cast<uint16_t>(c.block.size()), c.cap);
    });
    // Only a part of the message is matched, so the common prefix need not be repeated.
    EXPECT_NE(err.find(c.error), std::string::npos) << err;
  }
}

// ---------------------------------------------------------------------------------------
// zlib helpers

TEST(Deflate, BuffersRoundTripAtLevelNine) {
  // From empty to a megabyte, and from random to all zeros.
  for (const Bytes& in : {Bytes{}, Str("x"), Mixed(50000), Random(40000), Bytes(1 << 20, 0)}) {
    SCOPED_TRACE(in.size());
    Bytes packed, unpacked;
    const int32_t packedLen = DeflateBuffer(in.data(), static_cast<int32_t>(in.size()), packed);
    ASSERT_EQ(packedLen, static_cast<int32_t>(packed.size()));
    // Bit for bit what zlib's own one-call helper makes at level 9.
    uLongf zlen = compressBound(static_cast<uLong>(in.size()));
    Bytes z(zlen);
    ASSERT_EQ(compress2(z.data(), &zlen, in.data(), static_cast<uLong>(in.size()), 9), Z_OK);
    z.resize(zlen);
    EXPECT_EQ(packed, z);
    // A megabyte of zeros packs into about a kilobyte and makes the output grow many times.
    ASSERT_EQ(InflateBuffer(packed.data(), static_cast<int32_t>(packed.size()), unpacked),
              static_cast<int32_t>(in.size()));
    EXPECT_EQ(unpacked, in);
  }
}

// Z_DATA_ERROR (-3) for data that is not deflate and Z_BUF_ERROR (-5) for data that ends early;
// the output starts with 77 bytes to show it is emptied on failure.
TEST(Deflate, ZlibFailuresNameTheCodeAndFreeTheOutput) {
  Bytes packed;
  const Bytes in = Mixed(5000);
  DeflateBuffer(in.data(), static_cast<int32_t>(in.size()), packed);
  const struct {
    const char* name;
    Bytes data;
    const char* error;
  } cases[] = {
      {"garbage", Str("this is not deflate data"), "Compression error -3"},
      {"cut short", Bytes(packed.begin(), packed.begin() + packed.size() / 2), "Compression error -5"},
      {"nothing", {}, "Compression error -5"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes out(77, 1);
    EXPECT_EQ(ErrorOf([&] { InflateBuffer(c.data.data(), static_cast<int32_t>(c.data.size()), out); }), c.error);
    EXPECT_TRUE(out.empty());
  }
}

// ---------------------------------------------------------------------------------------
// Block streams

TEST(BlockStream, RoundTripsInBothModes) {
  // Sizes just around both block sizes and their doubles, so last blocks of one byte and exact
  // multiples both occur.
  const size_t sizes[] = {0, 1, 3, DeflateBlockSize, DeflateBlockSize + 1u, LZBlockSize, LZBlockSize + 1u,
                          2u * LZBlockSize, 2u * DeflateBlockSize, 70000};
  for (int32_t mode : {cmLZ, cmDeflate}) {
    for (size_t n : sizes) {
      SCOPED_TRACE("mode " + std::to_string(mode) + ", " + std::to_string(n) + " bytes");
      Bytes in = Mixed(n, n);
      if (n > 40000) std::fill(in.begin() + 40000, in.end(), 0xAA);  // a long run across blocks
      const Bytes stream = CompressToBytes(in, mode);
      // The first four bytes give the length of everything after them.
      ASSERT_EQ(GetInt32(stream, 0), static_cast<int32_t>(stream.size() - 4));
      ASSERT_EQ(DecompressBytes(stream, mode), in);
    }
  }
}

// 70000 bytes make two full blocks and a rest: 70000 - 2 × 32781 = 4438 for LZ and 70000 - 2 ×
// 32767 = 4466 for deflate.
TEST(BlockStream, CutsTheInputIntoBlocksOfTheModesSize) {
  const struct {
    int32_t mode;
    std::vector<size_t> blocks;
  } cases[] = {
      {cmLZ, {32781, 32781, 4438}},
      {cmDeflate, {32767, 32767, 4466}},
  };
  // Compressible, with runs and a stretch of noise, so that no block is merely stored.
  Bytes in = Mixed(70000, 4);
  const Bytes noise = Random(3000, 4);
  std::copy(noise.begin(), noise.end(), in.begin() + 30000);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    const Bytes stream = CompressToBytes(in, c.mode);
    // Past the total; each block is a 4-byte length followed by that many bytes.
    size_t at = 4, done = 0;
    std::vector<size_t> sizes;
    while (at < stream.size()) {
      const int32_t len = GetInt32(stream, at);
      const uint8_t* block = stream.data() + at + 4;
      Bytes out;
      if (c.mode == cmLZ) {
        out.resize(LZBlockSize);
        out.resize(LZDecompressBlock(block, out.data(), static_cast<uint16_t>(len)));
        // The stream compresses blocks two at a time; each must still be what the single
        // block compressor makes of it.
        EXPECT_EQ(Bytes(block, block + len), Compress(Bytes(in.begin() + done, in.begin() + done + out.size())));
        // Flag 40h: none of these blocks fell back to stored form.
        EXPECT_EQ(block[0], 0x40);
      } else {
        InflateBuffer(block, len, out);
      }
      ASSERT_TRUE(std::equal(out.begin(), out.end(), in.begin() + done));
      sizes.push_back(out.size());
      done += out.size();
      at += 4 + len;
    }
    // The blocks fill the stream exactly, with no bytes left after the last.
    EXPECT_EQ(at, stream.size());
    EXPECT_EQ(sizes, c.blocks);
  }
}

TEST(BlockStream, EmptyInputWritesOnlyTheTotal) {
  for (int32_t mode : {cmLZ, cmDeflate}) {
    // Empty input gives a zero total and no blocks, and that reads back as nothing.
    EXPECT_EQ(CompressToBytes({}, mode), B({0, 0, 0, 0}));
    EXPECT_EQ(DecompressBytes(B({0, 0, 0, 0}), mode), Bytes{});
  }
}

TEST(BlockStream, WorksAtTheStreamsPositions) {
  const Bytes in = Mixed(40000);
  TBytesStream src(QByteArray("skip") + Q(in) + QByteArray("tail"));
  // Compression starts at the source's position, not at its start.
  src.SetPosition(4);
  TBytesStream packed(QByteArray("head"));
  packed.Seek(0, soFromEnd);
  CompressStream(&src, &packed, static_cast<int64_t>(in.size()), cmLZ);
  EXPECT_EQ(src.GetPosition(), 4 + static_cast<int64_t>(in.size()));
  EXPECT_EQ(packed.GetPosition(), packed.GetSize());  // after the last block, the gap filled in
  const Bytes all = FromQ(packed.Bytes());
  EXPECT_EQ(Bytes(all.begin(), all.begin() + 4), Str("head"));
  // The total covers only the bytes after its own field, not "head" before it.
  EXPECT_EQ(GetInt32(all, 4), static_cast<int32_t>(all.size() - 8));

  packed.WriteBuffer("next", 4);  // whatever follows the stream stays unread
  packed.SetPosition(4);
  TBytesStream out(QByteArray("out:"));
  out.Seek(0, soFromEnd);
  DecompressStream(&packed, &out, cmLZ);
  EXPECT_EQ(out.Bytes(), QByteArray("out:") + Q(in));
  // Decoding reads exactly the total's bytes and stops before "next".
  EXPECT_EQ(packed.GetPosition(), packed.GetSize() - 4);
}

TEST(BlockStream, RefusesBadArguments) {
  TBytesStream src(QByteArray("abc")), dst;
  // Only the two known modes are taken; the message names the mode given.
  EXPECT_EQ(ErrorOf([&] { CompressStream(&src, &dst, 3, 2); }), "Invalid compression mode 2");
  EXPECT_EQ(ErrorOf([&] { DecompressStream(&src, &dst, -1); }), "Invalid compression mode -1");
  // A negative byte count is refused before anything is read.
  EXPECT_THROW(CompressStream(&src, &dst, -1, cmLZ), EORVCompressionError);
  EXPECT_THROW(CompressStream(&src, &dst, 4, cmLZ), EReadError);  // fewer bytes than asked
}

TEST(BlockStream, CorruptStreamsAreRefused) {
  // 40000 bytes make a full block of 32781 and a second one.
  const Bytes lz = CompressToBytes(Mixed(40000), cmLZ);  // two blocks
  auto withTotal = [](Bytes s, int32_t total) {
    PutInt32(s, 0, total);
    return s;
  };
  auto withFirstLength = [](Bytes s, int32_t len) {
    PutInt32(s, 4, len);
    return s;
  };
  Bytes deflated;
  const Bytes tooBig = Mixed(DeflateBlockSize + 1);
  DeflateBuffer(tooBig.data(), static_cast<int32_t>(tooBig.size()), deflated);
  Bytes small;
  const Bytes smallIn = Mixed(1000);
  DeflateBuffer(smallIn.data(), static_cast<int32_t>(smallIn.size()), small);
  Bytes smallPlus = small;
  smallPlus.push_back(0);
  Bytes nineRuns;  // nine runs of 4111 bytes: 36999 in a block of at most 32781
  // Each run is 0, 0F FF, 'z': 0x0FFF + 16 = 4111 bytes.
  for (int i = 0; i < 9; ++i) nineRuns.insert(nineRuns.end(), {0, 0x0F, 0xFF, 'z'});
  // Control FF 80 marks nine items, all nine runs.
  Bytes overfull = B({0x40, 0xFF, 0x80});
  overfull.insert(overfull.end(), nineRuns.begin(), nineRuns.end());

  const struct {
    const char* name;
    int32_t mode;
    Bytes stream;
    const char* error;
  } cases[] = {
      {"no total", cmLZ, B({1, 0}), "ends inside a length field"},
      {"negative total", cmLZ, withTotal(lz, -5), "the total length is negative"},
      {"total beyond the data", cmLZ, withTotal(lz, static_cast<int32_t>(lz.size())), "ends inside a length field"},
      {"total cut in a length field", cmLZ, withTotal(lz, GetInt32(lz, 4) + 6), "ends inside a block's length field"},
      {"total shorter than the block", cmLZ, withTotal(lz, GetInt32(lz, 4) + 3), "reaches past the total length"},
      {"block length zero", cmLZ, withFirstLength(lz, 0), "a block length is out of range"},
      {"block length negative", cmLZ, withFirstLength(lz, -1), "a block length is out of range"},
      {"block longer than any", cmLZ, withFirstLength(lz, LZBlockSize + 2), "a block length is out of range"},
      {"data cut short", cmLZ, Bytes(lz.begin(), lz.end() - 1), "ends before its total length"},
      {"block decodes too far", cmLZ, Stream({overfull}), "decodes past its block size"},
      {"copy before the start", cmLZ, Stream({B({0x40, 0x80, 0x00, 0x00, 0x30})}), "reaches before the start"},
      {"deflate block too large", cmDeflate, Stream({deflated}), "decodes past its block size"},
      {"deflate block with a tail", cmDeflate, Stream({smallPlus}), "longer than its deflate stream"},
      {"deflate block cut", cmDeflate, Stream({Bytes(small.begin(), small.end() - 3)}), "ends inside its deflate stream"},
      {"deflate garbage", cmDeflate, Stream({Str("garbage!")}), "Compression error -3"},
      {"LZ read as deflate", cmDeflate, lz, "Compression error -3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string err = ErrorOf([&] { DecompressBytes(c.stream, c.mode); });
    EXPECT_NE(err.find(c.error), std::string::npos) << err;
  }
}

TEST(BlockStream, EveryTruncationIsRefused) {
  for (int32_t mode : {cmLZ, cmDeflate}) {
    const Bytes stream = CompressToBytes(Mixed(33000, 2), mode);
    // Every cut in the first and last 64 bytes, every 97th between, all the way down to a stream
    // without its total.
    for (size_t cut = 0; cut < stream.size(); cut += (cut < 64 || stream.size() - cut < 64) ? 1 : 97) {
      SCOPED_TRACE("mode " + std::to_string(mode) + ", cut at " + std::to_string(cut));
      EXPECT_THROW(DecompressBytes(Bytes(stream.begin(), stream.begin() + cut), mode), EORVCompressionError);
    }
  }
}
