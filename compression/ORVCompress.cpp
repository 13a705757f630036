#include "compression/ORVCompress.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

constexpr uint8_t kCompressedFlag = 0x40;
constexpr uint8_t kStoredFlag = 0x80;
constexpr uint32_t kHashSize = 4096;
constexpr uint16_t kHashEmpty = 0xFFFF;
constexpr uint32_t kMaxDistance = 4095;
constexpr uint32_t kMinMatch = 3;
constexpr uint32_t kMaxMatch = 18;
constexpr uint32_t kMinRun = 16;
constexpr uint32_t kMaxRun = 4095;
// The longest run a block can hold: both count bytes at their highest.
constexpr uint32_t kMaxDecodedRun = 15 * 256 + 255 + kMinRun;
// Deflate blocks come from zlib at level 9 and are never much longer than their input; a
// length field beyond this is a lie, whatever wrote it.
constexpr int32_t kMaxDeflateBlock = 2 * DeflateBlockSize;
// zlib checks only the major version of the caller's headers; the stored format does not
// depend on the minor one.
constexpr const char* kZlibVersion = "1.2.3";

inline uint64_t Load64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

inline void Copy8(uint8_t* d, const uint8_t* s) { std::memcpy(d, s, 8); }
inline void Copy16(uint8_t* d, const uint8_t* s) { std::memcpy(d, s, 16); }

inline uint32_t Hash(uint32_t b0, uint32_t b1, uint32_t b2) {
  return (((((b0 << 4) ^ b1) << 4) ^ b2) * 40543u >> 4) & 0xFFF;
}

[[noreturn]] void Corrupt(const char* what) {
  throw EORVCompressionError(QStringLiteral("Corrupt compressed data: ") + QLatin1String(what));
}

[[noreturn]] void ZlibError(int code) {
  throw EORVCompressionError(QStringLiteral("Compression error %1").arg(code));
}

void CheckMode(int32_t Mode) {
  if (Mode != cmLZ && Mode != cmDeflate)
    throw EORVCompressionError(QStringLiteral("Invalid compression mode %1").arg(Mode));
}

uint16_t StoreBlock(const uint8_t* Src, uint8_t* Dst, uint32_t n) {
  Dst[0] = kStoredFlag;
  if (n) std::memcpy(Dst + 1, Src, n);
  return static_cast<uint16_t>(n + 1);
}

inline uint32_t RoundUp256(uint64_t n) { return static_cast<uint32_t>((n + 255) & ~uint64_t(255)); }

// Frees zlib's state however the function using it is left.
struct DeflateGuard {
  z_stream* s;
  ~DeflateGuard() { deflateEnd(s); }
};
struct InflateGuard {
  z_stream* s;
  ~InflateGuard() { inflateEnd(s); }
};

void WriteInt32(TStream* S, int32_t V) {
  const uint8_t b[4] = {uint8_t(V), uint8_t(V >> 8), uint8_t(V >> 16), uint8_t(V >> 24)};
  S->WriteBuffer(b, 4);
}

// Reads a length field of the block stream; missing bytes are a truncated stream rather
// than a mere read error, so the message says what is wrong with the data.
int32_t ReadInt32(TStream* S) {
  uint8_t b[4];
  int64_t got = 0;
  while (got < 4) {
    const int64_t n = S->Read(b + got, 4 - got);
    if (n <= 0) Corrupt("the stream ends inside a length field");
    got += n;
  }
  return static_cast<int32_t>(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24);
}

// Reads Count bytes, however many calls the source needs for them.
bool ReadFully(TStream* S, uint8_t* Buffer, int64_t Count) {
  while (Count > 0) {
    const int64_t n = S->Read(Buffer, Count);
    if (n <= 0) return false;
    Buffer += n;
    Count -= n;
  }
  return true;
}

// Inflates one block of the block stream into Out, which has room for Cap + 1 bytes: the
// extra byte shows a block that decodes past its size. The block must end exactly where
// its deflate stream does.
uint32_t InflateBlock(const uint8_t* In, uint32_t Count, uint8_t* Out, uint32_t Cap) {
  z_stream s{};
  int rc = inflateInit_(&s, kZlibVersion, sizeof(z_stream));
  if (rc != Z_OK) ZlibError(rc);
  InflateGuard guard{&s};
  s.next_in = const_cast<Bytef*>(In);
  s.avail_in = Count;
  s.next_out = Out;
  s.avail_out = Cap + 1;
  for (;;) {
    rc = inflate(&s, Z_NO_FLUSH);
    if (rc == Z_STREAM_END) break;
    if (s.avail_out == 0) Corrupt("a block decodes past its block size");
    if (rc == Z_NEED_DICT) Corrupt("a deflate block asks for a dictionary");
    if (rc == Z_BUF_ERROR || (rc == Z_OK && s.avail_in == 0)) Corrupt("a block ends inside its deflate stream");
    if (rc < 0) ZlibError(rc);
  }
  if (s.total_out > Cap) Corrupt("a block decodes past its block size");
  if (s.avail_in != 0) Corrupt("a block is longer than its deflate stream");
  return static_cast<uint32_t>(s.total_out);
}

}  // namespace

// ---------------------------------------------------------------------------------------
// LZ codec

uint16_t LZCompressBlock(const uint8_t* Src, uint8_t* Dst, uint16_t n) {
  if (n > LZBlockSize) throw EORVCompressionError(QStringLiteral("Block too large: %1 bytes").arg(n));
  const uint32_t N = n;
  uint16_t table[kHashSize];
  std::memset(table, 0xFF, sizeof table);
  static_assert(kHashEmpty == 0xFFFF);

  // The output may only grow past N on its way to the stored form. An item that would end
  // beyond N therefore decides the block at once, and nothing is ever written past Dst[N],
  // which the stored form needs anyway.
  Dst[0] = kCompressedFlag;
  uint32_t op = 3;
  uint32_t ctrlPos = 1;
  uint32_t ip = 0;
  // Positions below fastEnd can load whole words for every comparison without reaching
  // past the block.
  const uint32_t fastEnd = N > 32 ? N - 32 : 0;

  while (ip < N) {
    uint32_t ctrl = 0;
    uint32_t items = 0;
    for (; items < 16 && ip < N; ++items) {
      uint32_t run = 1;
      uint32_t matchLen = 0;
      uint32_t ref = 0;
      if (ip < fastEnd) {
        const uint64_t v = Load64(Src + ip);
        // All of the first eight bytes alike?
        if (((v ^ (v >> 8)) & 0x00FFFFFFFFFFFFFFull) == 0 && Load64(Src + ip + 8) == v) {
          const uint32_t maxRun = std::min(kMaxRun, N - ip);
          run = 16;
          for (;;) {
            if (run + 8 <= maxRun) {
              const uint64_t x = Load64(Src + ip + run) ^ v;
              if (x) {
                run += static_cast<uint32_t>(__builtin_ctzll(x)) >> 3;
                break;
              }
              run += 8;
            } else {
              while (run < maxRun && Src[ip + run] == Src[ip]) ++run;
              break;
            }
          }
        } else {
          const uint32_t h = Hash(uint32_t(v & 0xFF), uint32_t(v >> 8) & 0xFF, uint32_t(v >> 16) & 0xFF);
          ref = table[h];
          table[h] = static_cast<uint16_t>(ip);
          // Unsigned: an empty entry (FFFFh) lands far outside the window as well.
          if (ip - ref - 1 < kMaxDistance) {
            uint64_t x = v ^ Load64(Src + ref);
            if ((x & 0xFFFFFF) == 0) {
              if (x) {
                matchLen = static_cast<uint32_t>(__builtin_ctzll(x)) >> 3;
              } else {
                x = Load64(Src + ip + 8) ^ Load64(Src + ref + 8);
                if (x) {
                  matchLen = 8 + (static_cast<uint32_t>(__builtin_ctzll(x)) >> 3);
                } else {
                  matchLen = 16;
                  if (Src[ip + 16] == Src[ref + 16]) matchLen = Src[ip + 17] == Src[ref + 17] ? 18 : 17;
                }
              }
            }
          }
        }
      } else {
        // Near the end: byte by byte, never looking past the block.
        const uint8_t c = Src[ip];
        const uint32_t maxRun = std::min(kMaxRun, N - ip);
        while (run < maxRun && Src[ip + run] == c) ++run;
        if (run < kMinRun && N - ip >= kMinMatch) {
          const uint32_t h = Hash(Src[ip], Src[ip + 1], Src[ip + 2]);
          ref = table[h];
          table[h] = static_cast<uint16_t>(ip);
          if (ip - ref - 1 < kMaxDistance) {
            const uint32_t maxLen = std::min(kMaxMatch, N - ip);
            uint32_t len = 0;
            while (len < maxLen && Src[ip + len] == Src[ref + len]) ++len;
            if (len >= kMinMatch) matchLen = len;
          }
        }
        // Fewer than three bytes left: no hash, only literals; a copy could not be
        // accepted there anyway.
      }

      if (run >= kMinRun) {
        if (op + 4 > N) return StoreBlock(Src, Dst, N);
        const uint32_t c = run - kMinRun;
        Dst[op] = 0;
        Dst[op + 1] = static_cast<uint8_t>(c >> 8);
        Dst[op + 2] = static_cast<uint8_t>(c);
        Dst[op + 3] = Src[ip];
        op += 4;
        ip += run;
        ctrl = (ctrl << 1) | 1;
      } else if (matchLen >= kMinMatch) {
        if (op + 2 > N) return StoreBlock(Src, Dst, N);
        const uint32_t dist = ip - ref;
        Dst[op] = static_cast<uint8_t>(dist >> 4);
        Dst[op + 1] = static_cast<uint8_t>(((dist & 0xF) << 4) | (matchLen - kMinMatch));
        op += 2;
        ip += matchLen;
        ctrl = (ctrl << 1) | 1;
      } else {
        if (op + 1 > N) return StoreBlock(Src, Dst, N);
        Dst[op++] = Src[ip++];
        ctrl <<= 1;
      }
    }
    ctrl <<= 16 - items;
    Dst[ctrlPos] = static_cast<uint8_t>(ctrl >> 8);
    Dst[ctrlPos + 1] = static_cast<uint8_t>(ctrl);
    if (ip < N) {
      ctrlPos = op;
      op += 2;
    }
  }
  if (op > N) return StoreBlock(Src, Dst, N);
  return static_cast<uint16_t>(op);
}

uint16_t LZDecompressBlock(const uint8_t* Src, uint8_t* Dst, uint16_t Size, uint16_t DstSize) {
  if (Size == 0) Corrupt("an LZ block is empty");
  if (Src[0] == kStoredFlag) {
    if (Size - 1u > DstSize) Corrupt("a block decodes past its block size");
    std::memcpy(Dst, Src + 1, Size - 1u);
    return static_cast<uint16_t>(Size - 1u);
  }
  const uint32_t end = Size;
  const uint32_t cap = DstSize;
  uint32_t ip = 1;
  uint32_t op = 0;
  while (ip < end) {
    if (end - ip < 2) Corrupt("an LZ block ends inside a control word");
    // The group's bits sit at the top of a 64-bit word, so that a shift by the number of
    // literals taken at once (up to 16) stays defined.
    uint64_t bits = (uint64_t(Src[ip]) << 8 | Src[ip + 1]) << 48;
    ip += 2;
    uint32_t left = 16;
    while (left > 0 && ip < end) {
      if (!(bits >> 63)) {
        // A stretch of literals, taken together; the missing items of the last group read
        // as literals and stop at the block's end.
        uint32_t k = bits ? static_cast<uint32_t>(__builtin_clzll(bits)) : 64;
        k = std::min({k, left, end - ip});
        if (k > cap - op) Corrupt("a block decodes past its block size");
        if (end - ip >= 16 && cap - op >= 16)
          Copy16(Dst + op, Src + ip);
        else
          std::memcpy(Dst + op, Src + ip, k);
        ip += k;
        op += k;
        bits <<= k;
        left -= k;
        continue;
      }
      if (end - ip < 2) Corrupt("an LZ block ends inside an item");
      const uint32_t b0 = Src[ip];
      const uint32_t b1 = Src[ip + 1];
      const uint32_t dist = b0 * 16 + (b1 >> 4);
      if (dist == 0) {
        if (end - ip < 4) Corrupt("an LZ block ends inside a run");
        const uint32_t count = (b1 * 256 + Src[ip + 2]) + kMinRun;
        if (count > cap - op) Corrupt("a block decodes past its block size");
        std::memset(Dst + op, Src[ip + 3], count);
        op += count;
        ip += 4;
      } else {
        const uint32_t len = (b1 & 0xF) + kMinMatch;
        if (dist > op) Corrupt("a copy reaches before the start of the block");
        if (len > cap - op) Corrupt("a block decodes past its block size");
        uint8_t* d = Dst + op;
        const uint8_t* s = d - dist;
        if (dist >= 8 && cap - op >= 24) {
          // Eight bytes at a time read only bytes that are already in place; the tail
          // beyond len is scratch that later items overwrite.
          Copy8(d, s);
          Copy8(d + 8, s + 8);
          if (len > 16) Copy8(d + 16, s + 16);
        } else {
          for (uint32_t i = 0; i < len; ++i) d[i] = s[i];
        }
        op += len;
        ip += 2;
      }
      bits <<= 1;
      --left;
    }
  }
  static_assert(kMaxDecodedRun < 65536);
  return static_cast<uint16_t>(op);
}

// ---------------------------------------------------------------------------------------
// zlib

int32_t DeflateBuffer(const void* In, int32_t Count, std::vector<uint8_t>& Out) {
  if (Count < 0) ZlibError(Z_BUF_ERROR);
  Out.clear();
  z_stream s{};
  int rc = deflateInit_(&s, Z_BEST_COMPRESSION, kZlibVersion, sizeof(z_stream));
  if (rc != Z_OK) ZlibError(rc);
  DeflateGuard guard{&s};
  try {
    Out.resize(RoundUp256(uint64_t(Count) + Count / 10 + 12));
    s.next_in = static_cast<Bytef*>(const_cast<void*>(In));
    s.avail_in = static_cast<uInt>(Count);
    s.next_out = Out.data();
    s.avail_out = static_cast<uInt>(Out.size());
    for (;;) {
      rc = deflate(&s, Z_FINISH);
      if (rc == Z_STREAM_END) break;
      if (rc < 0 && rc != Z_BUF_ERROR) ZlibError(rc);
      if (s.avail_out == 0) {
        if (Out.size() > size_t(INT32_MAX) - 256) ZlibError(Z_MEM_ERROR);
        const size_t used = Out.size();
        Out.resize(used + 256);
        s.next_out = Out.data() + used;
        s.avail_out = 256;
      } else if (rc == Z_BUF_ERROR) {
        ZlibError(rc);
      }
    }
    Out.resize(s.total_out);
  } catch (...) {
    std::vector<uint8_t>().swap(Out);
    throw;
  }
  return static_cast<int32_t>(Out.size());
}

int32_t InflateBuffer(const void* In, int32_t Count, std::vector<uint8_t>& Out) {
  if (Count < 0) ZlibError(Z_BUF_ERROR);
  Out.clear();
  z_stream s{};
  int rc = inflateInit_(&s, kZlibVersion, sizeof(z_stream));
  if (rc != Z_OK) ZlibError(rc);
  InflateGuard guard{&s};
  try {
    // An empty input would otherwise give a growth step of nothing.
    const size_t step = std::max<uint32_t>(RoundUp256(uint64_t(Count)), 256);
    Out.resize(step);
    s.next_in = static_cast<Bytef*>(const_cast<void*>(In));
    s.avail_in = static_cast<uInt>(Count);
    s.next_out = Out.data();
    s.avail_out = static_cast<uInt>(Out.size());
    for (;;) {
      rc = inflate(&s, Z_NO_FLUSH);
      if (rc == Z_STREAM_END) break;
      if (rc == Z_NEED_DICT) ZlibError(Z_DATA_ERROR);
      if (rc < 0) ZlibError(rc);
      if (s.avail_out == 0) {
        if (Out.size() > size_t(INT32_MAX) - step) ZlibError(Z_MEM_ERROR);
        const size_t used = Out.size();
        Out.resize(used + step);
        s.next_out = Out.data() + used;
        s.avail_out = static_cast<uInt>(step);
      } else if (s.avail_in == 0) {
        // Everything consumed, room left, no end of stream: the input is cut short.
        ZlibError(Z_BUF_ERROR);
      }
    }
    Out.resize(s.total_out);
  } catch (...) {
    std::vector<uint8_t>().swap(Out);
    throw;
  }
  return static_cast<int32_t>(Out.size());
}

// ---------------------------------------------------------------------------------------
// Block streams

void CompressStream(TStream* Source, TStream* Dest, int64_t Count, int32_t Mode) {
  CheckMode(Mode);
  if (Count < 0) throw EORVCompressionError(QStringLiteral("Invalid byte count %1").arg(Count));
  const uint32_t blockSize = Mode == cmLZ ? LZBlockSize : DeflateBlockSize;
  std::unique_ptr<uint8_t[]> in(new uint8_t[blockSize]);
  std::unique_ptr<uint8_t[]> lzOut(Mode == cmLZ ? new uint8_t[LZMaxCompressedBlock] : nullptr);
  std::vector<uint8_t> zOut;

  const int64_t start = Dest->GetPosition();
  WriteInt32(Dest, 0);
  int64_t total = 0;
  while (Count > 0) {
    const uint32_t n = static_cast<uint32_t>(std::min<int64_t>(Count, blockSize));
    Source->ReadBuffer(in.get(), n);
    const uint8_t* block;
    int32_t len;
    if (Mode == cmLZ) {
      len = LZCompressBlock(in.get(), lzOut.get(), static_cast<uint16_t>(n));
      block = lzOut.get();
    } else {
      len = DeflateBuffer(in.get(), static_cast<int32_t>(n), zOut);
      block = zOut.data();
    }
    total += 4 + len;
    if (total > INT32_MAX)
      throw EORVCompressionError(QStringLiteral("Too much data for one compressed stream"));
    WriteInt32(Dest, len);
    Dest->WriteBuffer(block, len);
    Count -= n;
  }
  const int64_t end = Dest->GetPosition();
  Dest->SetPosition(start);
  WriteInt32(Dest, static_cast<int32_t>(total));
  Dest->SetPosition(end);
}

void DecompressStream(TStream* Source, TStream* Dest, int32_t Mode) {
  CheckMode(Mode);
  const int32_t total = ReadInt32(Source);
  if (total < 0) Corrupt("the total length is negative");
  const uint32_t blockSize = Mode == cmLZ ? LZBlockSize : DeflateBlockSize;
  const int32_t maxBlock = Mode == cmLZ ? LZMaxCompressedBlock : kMaxDeflateBlock;
  // Both buffers have fixed sizes: no length field, however large, decides an allocation.
  std::unique_ptr<uint8_t[]> in(new uint8_t[maxBlock]);
  std::unique_ptr<uint8_t[]> out(new uint8_t[blockSize + 1]);
  int64_t left = total;
  while (left > 0) {
    if (left < 4) Corrupt("the total length ends inside a block's length field");
    const int32_t len = ReadInt32(Source);
    left -= 4;
    if (len <= 0 || len > maxBlock) Corrupt("a block length is out of range");
    if (len > left) Corrupt("a block reaches past the total length");
    if (!ReadFully(Source, in.get(), len)) Corrupt("the stream ends before its total length");
    left -= len;
    const uint32_t n = Mode == cmLZ
                           ? LZDecompressBlock(in.get(), out.get(), static_cast<uint16_t>(len), LZBlockSize)
                           : InflateBlock(in.get(), static_cast<uint32_t>(len), out.get(), DeflateBlockSize);
    Dest->WriteBuffer(out.get(), n);
  }
}
