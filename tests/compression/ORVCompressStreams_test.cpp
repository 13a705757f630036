// Large block streams, which are coded on a pool of threads: the output must be what coding
// one block after the other gives, and failures must surface in block order.
#include "compression/ORVCompress.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <algorithm>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/compression/StreamBytes.h"

namespace {

using namespace streambytes;

// Text-like stretches, runs and noise in turn, so that blocks differ in cost and none is
// merely stored; about 40 % of it is noise, so that even the compressed stream is large.
Bytes Large(size_t n, uint64_t seed) {
  static const char* words[] = {"shell ", "folder ", "item ", "the ", "list ", "view\n", "0x0000 ", "\t"};
  uint64_t s = seed * 0x9E3779B97F4A7C15ull + 1;
  auto next = [&] {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return static_cast<uint32_t>(s >> 11);
  };
  Bytes b;
  while (b.size() < n) {
    const uint32_t k = next() % 10;
    if (k < 5) {
      const std::string w = words[next() % 8];
      b.insert(b.end(), w.begin(), w.end());
    } else if (k < 9) {
      for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(next()));
    } else {
      b.insert(b.end(), 5 + next() % 60, static_cast<uint8_t>(next() % 3));
    }
  }
  b.resize(n);
  return b;
}


// The blocks of a stream, each coded on its own, and the stream around them.
std::vector<Bytes> BlocksOf(const Bytes& in, int32_t mode) {
  const size_t size = mode == cmLZ ? LZBlockSize : DeflateBlockSize;
  std::vector<Bytes> blocks;
  for (size_t at = 0; at < in.size(); at += size) {
    const size_t n = std::min(size, in.size() - at);
    Bytes out;
    if (mode == cmLZ) {
      out.resize(n + 1);
      out.resize(LZCompressBlock(in.data() + at, out.data(), static_cast<uint16_t>(n)));
    } else {
      DeflateBuffer(in.data() + at, static_cast<int32_t>(n), out);
    }
    blocks.push_back(std::move(out));
  }
  return blocks;
}

// What decoding gives, with the message of its failure ("" for none).
struct Decoded {
  Bytes out;
  std::string error;
};

Decoded DecompressBytes(const Bytes& stream, int32_t mode) {
  TBytesStream src(Q(stream)), dst;
  Decoded d;
  try {
    DecompressStream(&src, &dst, mode);
  } catch (const EORVCompressionError& e) {
    d.error = e.Message().toStdString();
  }
  d.out = FromQ(dst.Bytes());
  return d;
}

// 40 LZ blocks (1.3 MB) or 20 deflate blocks: several batches of the pool.
size_t LargeSize(int32_t mode) { return mode == cmLZ ? 40u * LZBlockSize + 1234 : 20u * DeflateBlockSize + 99; }

}  // namespace

TEST(LargeBlockStream, IsWhatCodingBlockAfterBlockGives) {
  for (int32_t mode : {cmLZ, cmDeflate}) {
    SCOPED_TRACE(mode);
    const Bytes in = Large(LargeSize(mode), 3);
    const Bytes stream = Stream(BlocksOf(in, mode));
    EXPECT_EQ(CompressToBytes(in, mode), stream);
    const Decoded back = DecompressBytes(stream, mode);
    EXPECT_EQ(back.error, "");
    EXPECT_EQ(back.out, in);
  }
}

TEST(LargeBlockStream, FailuresSurfaceInBlockOrderAfterTheBlocksBeforeThem) {
  const int32_t at = 29;  // in a later batch than the first
  const struct {
    const char* name;
    int32_t mode;
    std::function<void(std::vector<Bytes>&)> spoilBlocks;  // before the stream is made
    std::function<void(Bytes&, size_t)> spoilStream;       // given where block `at` starts
    const char* error;
  } cases[] = {
      {"copy before the start", cmLZ, [](std::vector<Bytes>& b) { b[at] = {0x40, 0x80, 0x00, 0x00, 0x30}; }, nullptr,
       "Corrupt compressed data: a copy reaches before the start of the block"},
      {"a later block is bad as well", cmLZ,
       [](std::vector<Bytes>& b) {
         b[at] = {0x40, 0x80, 0x00, 0x00, 0x30};
         b[at + 1] = {0x40, 0x00};
         b[at + 3].resize(LZMaxCompressedBlock + 1);
       },
       nullptr, "Corrupt compressed data: a copy reaches before the start of the block"},
      {"block ends in a control word", cmLZ, [](std::vector<Bytes>& b) { b[at] = {0x40, 0x00}; }, nullptr,
       "Corrupt compressed data: an LZ block ends inside a control word"},
      {"block length out of range", cmLZ, nullptr, [](Bytes& s, size_t p) { PutInt32(s, p, 0); },
       "Corrupt compressed data: a block length is out of range"},
      {"stream cut in a block", cmLZ, nullptr, [](Bytes& s, size_t p) { s.resize(p + 10); },
       "Corrupt compressed data: the stream ends before its total length"},
      {"deflate garbage", cmDeflate, [](std::vector<Bytes>& b) { b[at - 10] = {'g', 'a', 'r', 'b', 'a', 'g', 'e'}; },
       nullptr, "Compression error -3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes in = Large(LargeSize(c.mode), 5);
    std::vector<Bytes> blocks = BlocksOf(in, c.mode);
    int32_t bad = at;
    if (c.spoilBlocks) {
      c.spoilBlocks(blocks);
      bad = c.mode == cmLZ ? at : at - 10;
    }
    Bytes stream = Stream(blocks);
    if (c.spoilStream) {
      size_t p = 4;
      for (int32_t i = 0; i < at; ++i) p += 4 + blocks[i].size();
      c.spoilStream(stream, p);
    }
    const Decoded d = DecompressBytes(stream, c.mode);
    EXPECT_EQ(d.error, c.error);
    const size_t size = c.mode == cmLZ ? LZBlockSize : DeflateBlockSize;
    EXPECT_EQ(d.out, Bytes(in.begin(), in.begin() + bad * size));
  }
}

TEST(LargeBlockStream, ASourceThatEndsEarlyIsAReadError) {
  const Bytes in = Large(LargeSize(cmLZ), 8);
  TBytesStream src(Q(in)), dst;
  EXPECT_THROW(CompressStream(&src, &dst, static_cast<int64_t>(in.size()) + 1, cmLZ), EReadError);
}

TEST(LargeBlockStream, StreamsOnSeveralThreadsAtOnce) {
  // One stream has the pool, the others are coded on their own threads; all must agree.
  const Bytes in = Large(LargeSize(cmLZ), 11);
  const Bytes expected = Stream(BlocksOf(in, cmLZ));
  std::vector<Bytes> packed(4), unpacked(4);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < packed.size(); ++i)
    threads.emplace_back([&, i] {
      for (int round = 0; round < 2; ++round) {
        packed[i] = CompressToBytes(in, cmLZ);
        unpacked[i] = DecompressBytes(packed[i], cmLZ).out;
      }
    });
  for (std::thread& t : threads) t.join();
  for (size_t i = 0; i < packed.size(); ++i) {
    EXPECT_EQ(packed[i], expected);
    EXPECT_EQ(unpacked[i], in);
  }
}

// The block decoder writes wide moves far from the end of its room and steps one at a time
// near it; whatever the shape of the block, nothing may land past the room it was given.
TEST(LZBlockRoom, NothingIsWrittenPastTheRoom) {
  auto groups = [](int count, std::initializer_list<int> ctrl, std::initializer_list<int> items) {
    Bytes b{0x40};
    for (int g = 0; g < count; ++g) {
      b.insert(b.end(), ctrl.begin(), ctrl.end());
      b.insert(b.end(), items.begin(), items.end());
    }
    return b;
  };
  // A literal, then the longest copies of it (distance 1, length 18), 16 to a group.
  Bytes copies = groups(1, {0x7F, 0xFF}, {'x'});
  for (int i = 0; i < 15; ++i) copies.insert(copies.end(), {0x00, 0x1F});
  for (int g = 0; g < 40; ++g) {
    copies.insert(copies.end(), {0xFF, 0xFF});
    for (int i = 0; i < 16; ++i) copies.insert(copies.end(), {0x00, 0x1F});
  }
  // Runs of 32 bytes between copies from 20 bytes back.
  Bytes runs = groups(1, {0x00, 0x00}, {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l', 'm', 'n', 'o', 'p'});
  for (int g = 0; g < 40; ++g) {
    runs.insert(runs.end(), {0xFF, 0xFF});
    for (int i = 0; i < 8; ++i) runs.insert(runs.end(), {0x00, 0x00, 0x10, 'r', 0x01, 0x4F});
  }
  const struct {
    const char* name;
    Bytes block;
  } cases[] = {
      {"longest copies", copies},
      {"runs and copies", runs},
      {"literals only", groups(60, {0x00, 0x00}, {'q', 'w', 'e', 'r', 't', 'y', 'u', 'i', 'o', 'p', 'a', 's', 'd', 'f', 'g', 'h'})},
  };
  constexpr uint8_t kGuard = 0xA5;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes full(LZBlockSize);
    full.resize(LZDecompressBlock(c.block.data(), full.data(), static_cast<uint16_t>(c.block.size())));
    ASSERT_GT(full.size(), 400u);
    // Rooms that end in the middle of the output, where the block goes on for long, and
    // around its end.
    std::vector<size_t> rooms;
    for (size_t r = full.size() / 2 - 320; r <= full.size() / 2 + 320; ++r) rooms.push_back(r);
    for (size_t r = full.size() - 400; r <= full.size() + 40; ++r) rooms.push_back(r);
    for (size_t room : rooms) {
      SCOPED_TRACE(room);
      Bytes out(room + 64, kGuard);
      try {
        const uint16_t n = LZDecompressBlock(c.block.data(), out.data(), static_cast<uint16_t>(c.block.size()),
                                             static_cast<uint16_t>(room));
        EXPECT_GE(room, full.size());
        EXPECT_EQ(Bytes(out.begin(), out.begin() + n), full);
      } catch (const EORVCompressionError& e) {
        EXPECT_LT(room, full.size());
        EXPECT_EQ(e.Message().toStdString(), "Corrupt compressed data: a block decodes past its block size");
      }
      ASSERT_EQ(std::count(out.begin() + static_cast<ptrdiff_t>(room), out.end(), kGuard), 64);
    }
  }
}
