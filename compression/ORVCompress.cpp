#include "compression/ORVCompress.h"

#include <zlib.h>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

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
// 32 bytes, all of them loaded before any is stored.
inline void Copy32Loaded(uint8_t* d, const uint8_t* s) {
#ifdef __SSE2__
  const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
  const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 16));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(d), a);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 16), b);
#else
  uint64_t w[4];
  std::memcpy(w, s, 32);
  std::memcpy(d, w, 32);
#endif
}

// Bytes with their bits in reverse order, for reading control words from the bottom up.
constexpr struct ReversedBytes {
  uint8_t v[256];
  constexpr ReversedBytes() : v() {
    for (int i = 0; i < 256; ++i) {
      int r = 0;
      for (int b = 0; b < 8; ++b)
        if (i & (1 << b)) r |= 0x80 >> b;
      v[i] = static_cast<uint8_t>(r);
    }
  }
  constexpr uint8_t operator[](int i) const { return v[i]; }
} kReversed;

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

namespace {

// Where the compressor stands between items.
struct LZState {
  uint32_t ip;       // next input byte
  uint32_t op;       // next output byte
  uint32_t ctrl;     // the group's item bits, under a marker bit that reaches bit 16 when full
  uint32_t ctrlPos;  // where the group's control word goes
};

// Ends an item: a full group's control word is stored, and the next one reserved while
// input remains.
inline void EndItem(uint8_t* Dst, uint32_t N, uint32_t& ip, uint32_t& op, uint32_t& ctrl, uint32_t& ctrlPos) {
  if (ctrl & 0x10000) {
    Dst[ctrlPos] = static_cast<uint8_t>(ctrl >> 8);
    Dst[ctrlPos + 1] = static_cast<uint8_t>(ctrl);
    ctrl = 1;
    if (ip < N) {
      ctrlPos = op;
      op += 2;
    }
  }
}

// One item near the end of the block or of the room: byte by byte, never looking past the
// block, the output checked against N. False when the block has to be stored.
[[gnu::noinline]] bool LZSlowItem(const uint8_t* Src, uint8_t* Dst, uint32_t N, uint16_t* table, LZState& st) {
  const uint32_t ip = st.ip;
  const uint8_t c = Src[ip];
  const uint32_t maxRun = std::min(kMaxRun, N - ip);
  uint32_t run = 1;
  while (run < maxRun && Src[ip + run] == c) ++run;
  uint32_t len = 0;
  uint32_t ref = 0;
  // Fewer than three bytes left: no hash, only literals; a copy could not be accepted
  // there anyway.
  if (run < kMinRun && N - ip >= kMinMatch) {
    const uint32_t h = Hash(Src[ip], Src[ip + 1], Src[ip + 2]);
    ref = table[h];
    table[h] = static_cast<uint16_t>(ip);
    if (ip - ref - 1 < kMaxDistance) {
      const uint32_t maxLen = std::min(kMaxMatch, N - ip);
      while (len < maxLen && Src[ip + len] == Src[ref + len]) ++len;
    }
  }
  if (run >= kMinRun) {
    if (st.op + 4 > N) return false;
    const uint32_t cnt = run - kMinRun;
    Dst[st.op] = 0;
    Dst[st.op + 1] = static_cast<uint8_t>(cnt >> 8);
    Dst[st.op + 2] = static_cast<uint8_t>(cnt);
    Dst[st.op + 3] = c;
    st.op += 4;
    st.ip += run;
    st.ctrl = (st.ctrl << 1) | 1;
  } else if (len >= kMinMatch) {
    if (st.op + 2 > N) return false;
    const uint32_t dist = ip - ref;
    Dst[st.op] = static_cast<uint8_t>(dist >> 4);
    Dst[st.op + 1] = static_cast<uint8_t>(((dist & 0xF) << 4) | (len - kMinMatch));
    st.op += 2;
    st.ip += len;
    st.ctrl = (st.ctrl << 1) | 1;
  } else {
    if (st.op + 1 > N) return false;
    Dst[st.op++] = c;
    ++st.ip;
    st.ctrl <<= 1;
  }
  EndItem(Dst, N, st.ip, st.op, st.ctrl, st.ctrlPos);
  return true;
}

// Length of the run of bytes like p[0] (whose first eight bytes are v) that starts at p,
// when the first 16 are alike; at most maxRun.
uint32_t RunLength(const uint8_t* p, uint32_t maxRun, uint64_t v) {
  uint32_t run = 16;
  while (run + 8 <= maxRun) {
    const uint64_t x = Load64(p + run) ^ v;
    if (x) return run + (static_cast<uint32_t>(__builtin_ctzll(x)) >> 3);
    run += 8;
  }
  while (run < maxRun && p[run] == p[0]) ++run;
  return run;
}

// Scratch of one block's compression: the hash table (last position of each hash, FFFFh
// when none) and the hashes of all positions the hot loops reach.
struct LZScratch {
  uint16_t table[kHashSize];
  uint16_t hashes[LZBlockSize + 8];
};

inline uint32_t FastEnd(uint32_t N) { return N > 32 ? N - 32 : 0; }
inline uint32_t OpSafe(uint32_t N) { return N > 6 ? N - 6 : 0; }

void CheckBlockSize(uint32_t n) {
  if (n > LZBlockSize) throw EORVCompressionError(QStringLiteral("Block too large: %1 bytes").arg(n));
}

// Empties the table, works out the hashes and writes the flag of a compressed block.
void LZPrepare(const uint8_t* Src, uint8_t* Dst, uint32_t N, LZScratch& w) {
  std::memset(w.table, 0xFF, sizeof w.table);
  static_assert(kHashEmpty == 0xFFFF);
  Dst[0] = kCompressedFlag;
  // The hashes of all positions below fastEnd, worked out ahead in vector code: then no
  // hash sits in the chain of loads that decides where the next item starts. Only bits 4
  // to 15 of the product count, so 16-bit arithmetic gives the same values.
  const uint32_t fastEnd = FastEnd(N);
  uint16_t* hashes = w.hashes;
  uint32_t i = 0;
#ifdef __SSE2__
  // Eight at a time; the last loads stay below fastEnd + 17, inside the block.
  const __m128i zero = _mm_setzero_si128();
  const __m128i mul = _mm_set1_epi16(static_cast<int16_t>(40543u));
  for (; i < fastEnd; i += 8) {
    const __m128i b0 = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(Src + i)), zero);
    const __m128i b1 = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(Src + i + 1)), zero);
    const __m128i b2 = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(Src + i + 2)), zero);
    const __m128i x = _mm_xor_si128(_mm_xor_si128(_mm_slli_epi16(b0, 8), _mm_slli_epi16(b1, 4)), b2);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(hashes + i), _mm_srli_epi16(_mm_mullo_epi16(x, mul), 4));
  }
#endif
  for (; i < fastEnd; ++i) {
    const uint16_t x = static_cast<uint16_t>((Src[i] << 8) ^ (Src[i + 1] << 4) ^ Src[i + 2]);
    hashes[i] = static_cast<uint16_t>(static_cast<uint16_t>(x * 40543u) >> 4);
  }
}

// Compresses the rest of a block from the given state; returns the block's length. The
// output may only grow past N on its way to the stored form. An item that would end beyond
// N therefore decides the block at once, and nothing is ever written past Dst[N], which
// the stored form needs anyway.
uint16_t LZFinish(const uint8_t* Src, uint8_t* Dst, uint32_t N, LZScratch& w, uint32_t ip, uint32_t op,
                  uint32_t ctrl, uint32_t ctrlPos) {
  uint16_t* const table = w.table;
  const uint16_t* const hashes = w.hashes;
  // Below fastEnd every comparison can load whole words without reaching past the block;
  // up to opSafe an item and a new control word fit below N without checks.
  const uint32_t fastEnd = FastEnd(N);
  const uint32_t opSafe = OpSafe(N);

  for (;;) {
    if (ip < fastEnd && op <= opSafe) {
      // The hot loop keeps its output position as a pointer: one register fewer than base
      // and index, which keeps everything it needs in registers.
      uint8_t* out = Dst + op;
      uint8_t* const outSafe = Dst + opSafe;
      uint8_t* group = Dst + ctrlPos;
      do {
        const uint64_t v = Load64(Src + ip);
        // All of the first eight bytes alike, and the next eight as well?
        if (__builtin_expect(((v ^ (v >> 8)) & 0x00FFFFFFFFFFFFFFull) == 0, 0) && Load64(Src + ip + 8) == v) {
          const uint32_t maxRun = std::min(kMaxRun, N - ip);
          uint32_t run = 16;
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
          const uint32_t c = run - kMinRun;
          out[0] = 0;
          out[1] = static_cast<uint8_t>(c >> 8);
          out[2] = static_cast<uint8_t>(c);
          out[3] = static_cast<uint8_t>(v);
          out += 4;
          ip += run;
          ctrl = (ctrl << 1) | 1;
        } else {
          const uint32_t h = hashes[ip];
          const uint32_t ref = table[h];
          table[h] = static_cast<uint16_t>(ip);
          // Unsigned: an empty entry (FFFFh) lands far outside the window as well.
          const uint32_t dist = ip - ref;
          // One branch for "in the window and three bytes alike", which is as good as a coin
          // toss to the predictor. Every entry but the empty one lies before ip, so the
          // load stays inside the block.
          const uint32_t outside = dist - 1 >= kMaxDistance;
          uint64_t x = v ^ Load64(Src + std::min(ref, ip));
          if (((x & 0xFFFFFF) | outside) == 0) {
            uint32_t len;
            if (x) {
              len = static_cast<uint32_t>(__builtin_ctzll(x)) >> 3;
            } else {
              x = Load64(Src + ip + 8) ^ Load64(Src + ref + 8);
              if (x) {
                len = 8 + (static_cast<uint32_t>(__builtin_ctzll(x)) >> 3);
              } else {
                len = 16;
                if (Src[ip + 16] == Src[ref + 16]) len = Src[ip + 17] == Src[ref + 17] ? 18 : 17;
              }
            }
            out[0] = static_cast<uint8_t>(dist >> 4);
            out[1] = static_cast<uint8_t>(((dist & 0xF) << 4) | (len - kMinMatch));
            out += 2;
            ip += len;
            ctrl = (ctrl << 1) | 1;
          } else {
            *out++ = static_cast<uint8_t>(v);
            ++ip;
            ctrl <<= 1;
          }
        }
        if (ctrl & 0x10000) {
          group[0] = static_cast<uint8_t>(ctrl >> 8);
          group[1] = static_cast<uint8_t>(ctrl);
          ctrl = 1;
          // A run may have taken the block to its end; then no group follows.
          if (ip < N) {
            group = out;
            out += 2;
          }
        }
      } while (ip < fastEnd && out <= outSafe);
      op = static_cast<uint32_t>(out - Dst);
      ctrlPos = static_cast<uint32_t>(group - Dst);
    }
    if (ip >= N) break;
    LZState st{ip, op, ctrl, ctrlPos};
    if (!LZSlowItem(Src, Dst, N, table, st)) return StoreBlock(Src, Dst, N);
    ip = st.ip;
    op = st.op;
    ctrl = st.ctrl;
    ctrlPos = st.ctrlPos;
  }
  if (op > N) return StoreBlock(Src, Dst, N);
  if (ctrl != 1) {
    // Left-align the last group's items under the marker's place.
    const uint32_t items = 31 - static_cast<uint32_t>(__builtin_clz(ctrl));
    const uint32_t word = (ctrl ^ (1u << items)) << (16 - items);
    Dst[ctrlPos] = static_cast<uint8_t>(word >> 8);
    Dst[ctrlPos + 1] = static_cast<uint8_t>(word);
  }
  return static_cast<uint16_t>(op);
}

// One item of the interleaved loop below, for one block. Copy or literal is a coin toss to
// a branch predictor, so both are written and the positions move by the one that counts;
// for a literal the copy's second byte is scratch that the next item overwrites.
[[gnu::always_inline]] inline void LZPairItem(const uint8_t* Src, uint32_t N, LZScratch& w, uint32_t& ip,
                                              uint8_t*& out, uint32_t& ctrl, uint8_t*& group) {
  const uint64_t v = Load64(Src + ip);
  if (__builtin_expect(((v ^ (v >> 8)) & 0x00FFFFFFFFFFFFFFull) == 0, 0) && Load64(Src + ip + 8) == v) {
    const uint32_t run = RunLength(Src + ip, std::min(kMaxRun, N - ip), v);
    const uint32_t c = run - kMinRun;
    out[0] = 0;
    out[1] = static_cast<uint8_t>(c >> 8);
    out[2] = static_cast<uint8_t>(c);
    out[3] = static_cast<uint8_t>(v);
    out += 4;
    ip += run;
    ctrl = (ctrl << 1) | 1;
  } else {
    const uint32_t h = w.hashes[ip];
    const uint32_t ref = w.table[h];
    w.table[h] = static_cast<uint16_t>(ip);
    const uint32_t dist = ip - ref;
    const uint32_t outside = dist - 1 >= kMaxDistance;
    const uint8_t* from = Src + std::min(ref, ip);
    // Out of the window bit 0 is set: no byte counts as matched.
    uint64_t x = (v ^ Load64(from)) | outside;
    uint32_t len;
    if (__builtin_expect(x != 0, 1)) {
      len = static_cast<uint32_t>(__builtin_ctzll(x)) >> 3;
    } else {
      x = Load64(Src + ip + 8) ^ Load64(from + 8);
      if (x) {
        len = 8 + (static_cast<uint32_t>(__builtin_ctzll(x)) >> 3);
      } else {
        len = 16;
        if (Src[ip + 16] == from[16]) len = Src[ip + 17] == from[17] ? 18 : 17;
      }
    }
    const uint32_t m = len >= kMinMatch;
    const uint32_t mask = 0u - m;
    out[0] = static_cast<uint8_t>((static_cast<uint32_t>(v) & ~mask) | ((dist >> 4) & mask));
    out[1] = static_cast<uint8_t>(((dist & 0xF) << 4) | (len - kMinMatch));
    out += 1 + m;
    ip += 1 + ((len - 1) & mask);
    ctrl = (ctrl << 1) | m;
  }
  if (ctrl & 0x10000) {
    group[0] = static_cast<uint8_t>(ctrl >> 8);
    group[1] = static_cast<uint8_t>(ctrl);
    ctrl = 1;
    if (ip < N) {
      group = out;
      out += 2;
    }
  }
}

// Two independent blocks at once. Each item waits on a chain of loads (its hash, the
// table, the candidate) that leaves the processor idle most of the time; items of two
// blocks in turn fill those gaps. The output is the same as one block after the other.
void LZCompressBlockPair(const uint8_t* SrcA, uint8_t* DstA, uint32_t nA, uint16_t& LenA, const uint8_t* SrcB,
                         uint8_t* DstB, uint32_t nB, uint16_t& LenB, LZScratch* w) {
  CheckBlockSize(nA);
  CheckBlockSize(nB);
  LZPrepare(SrcA, DstA, nA, w[0]);
  LZPrepare(SrcB, DstB, nB, w[1]);
  uint32_t ipA = 0, ipB = 0, ctrlA = 1, ctrlB = 1;
  uint8_t* outA = DstA + 3;
  uint8_t* outB = DstB + 3;
  uint8_t* groupA = DstA + 1;
  uint8_t* groupB = DstB + 1;
  const uint32_t endA = FastEnd(nA), endB = FastEnd(nB);
  uint8_t* const safeA = DstA + OpSafe(nA);
  uint8_t* const safeB = DstB + OpSafe(nB);
  while (ipA < endA && outA <= safeA && ipB < endB && outB <= safeB) {
    LZPairItem(SrcA, nA, w[0], ipA, outA, ctrlA, groupA);
    LZPairItem(SrcB, nB, w[1], ipB, outB, ctrlB, groupB);
  }
  LenA = LZFinish(SrcA, DstA, nA, w[0], ipA, static_cast<uint32_t>(outA - DstA), ctrlA,
                  static_cast<uint32_t>(groupA - DstA));
  LenB = LZFinish(SrcB, DstB, nB, w[1], ipB, static_cast<uint32_t>(outB - DstB), ctrlB,
                  static_cast<uint32_t>(groupB - DstB));
}

}  // namespace

uint16_t LZCompressBlock(const uint8_t* Src, uint8_t* Dst, uint16_t n) {
  CheckBlockSize(n);
  LZScratch w;
  LZPrepare(Src, Dst, n, w);
  return LZFinish(Src, Dst, n, w, 0, 3, 1, 1);
}

namespace {

// Writes a copy of up to 18 bytes from dist (1 to 7) bytes back, a pattern that repeats
// every dist bytes, as 24 bytes: the first eight one at a time, the rest eight at a time
// from a whole number of periods back that is at least eight, so that every load reads
// bytes already in place.
inline void CopyShort(uint8_t* d, uint32_t dist) {
  // The smallest multiple of each distance that is at least 8.
  static constexpr uint8_t kStride[8] = {0, 8, 8, 9, 8, 10, 12, 14};
  const uint8_t* from = d - dist;
  for (int i = 0; i < 8; ++i) d[i] = from[i];
  const uint32_t stride = kStride[dist];
  Copy8(d + 8, d + 8 - stride);
  Copy8(d + 16, d + 16 - stride);
}

// Room a group needs to be decoded without checks. Its 16 items read at most 4 bytes each,
// and the literal move after the last reads 16 more. They write at most 18 bytes each; a
// copy writes 32 bytes wide (after at most 15 items), the literal move 16 (after at most
// 16), so 16 * 18 + 16 bytes of room are enough. Runs are checked on their own.
constexpr ptrdiff_t kGroupIn = 16 * 4 + 16;
constexpr ptrdiff_t kGroupOut = 16 * kMaxMatch + 16;
static_assert(kGroupOut >= 15 * kMaxMatch + 32);

// Decodes the items of one group far from both ends of the block: at least kGroupIn bytes
// of input and kGroupOut bytes of room left. Bits as in LZDecompressBlock. CheckDist: the
// group starts less than 4095 bytes into the block, so a copy may reach before its start.
// False when a run has left too little room for the rest of the group, which the caller
// then decodes step by step.
template <bool CheckDist>
[[gnu::always_inline]] inline bool LZFastGroup(const uint8_t*& S, uint8_t*& D, uint32_t& Bits, const uint8_t* Dst,
                                               const uint8_t* De) {
  const uint8_t* s = S;
  uint8_t* d = D;
  uint32_t bits = Bits;
  bool whole = true;
  for (;;) {
    // Sixteen literal bytes whatever their number k; the bytes beyond k are scratch that
    // the next items overwrite.
    const uint32_t k = static_cast<uint32_t>(__builtin_ctz(bits));
    Copy16(d, s);
    d += k;
    s += k;
    bits >>= k;
    if (bits == 1) break;
    bits >>= 1;
    // b0 b1 read as one big-endian word: distance above, length below.
    const uint32_t w = uint32_t(s[0]) << 8 | s[1];
    const uint32_t dist = w >> 4;
    if (__builtin_expect(dist == 0, 0)) {
      const uint32_t count = (w * 256 + s[2]) + kMinRun;
      if (count > static_cast<uint32_t>(De - d)) Corrupt("a block decodes past its block size");
      std::memset(d, s[3], count);
      d += count;
      s += 4;
      if (De - d < kGroupOut) {
        whole = false;
        break;
      }
      continue;
    }
    s += 2;
    if (CheckDist && dist > static_cast<uint32_t>(d - Dst)) Corrupt("a copy reaches before the start of the block");
    const uint8_t* from = d - dist;
    if (__builtin_expect(dist >= kMaxMatch, 1)) {
      // Both halves are loaded before either is stored: of the second half only its first
      // two bytes count (a copy is at most 18 long), and from 18 bytes back they are in
      // place already. No load then waits for the store just before it.
      Copy32Loaded(d, from);
    } else if (dist >= 8) {
      Copy8(d, from);
      Copy8(d + 8, from + 8);
      Copy8(d + 16, from + 16);
    } else {
      CopyShort(d, dist);
    }
    d += (w & 0xF) + kMinMatch;
  }
  S = s;
  D = d;
  Bits = bits;
  return whole;
}

}  // namespace

uint16_t LZDecompressBlock(const uint8_t* Src, uint8_t* Dst, uint16_t Size, uint16_t DstSize) {
  if (Size == 0) Corrupt("an LZ block is empty");
  if (Src[0] == kStoredFlag) {
    if (Size - 1u > DstSize) Corrupt("a block decodes past its block size");
    std::memcpy(Dst, Src + 1, Size - 1u);
    return static_cast<uint16_t>(Size - 1u);
  }
  const uint8_t* s = Src + 1;
  const uint8_t* const se = Src + Size;
  uint8_t* d = Dst;
  uint8_t* const de = Dst + DstSize;
  while (s < se) {
    if (se - s < 2) Corrupt("an LZ block ends inside a control word");
    // The group's bits in reading order from bit 0 up, with a marker bit above them: the
    // trailing zeros count the literals before the next item (at most 16), and the group is
    // done when only the marker is left.
    uint32_t bits = kReversed[s[0]] | uint32_t(kReversed[s[1]]) << 8 | uint32_t(1) << 16;
    s += 2;
    if (__builtin_expect(se - s >= kGroupIn && de - d >= kGroupOut, 1)) {
      const bool whole = d - Dst >= ptrdiff_t(kMaxDistance) ? LZFastGroup<false>(s, d, bits, Dst, de)
                                                             : LZFastGroup<true>(s, d, bits, Dst, de);
      if (whole) continue;
    }
    // Near an end of the block or of the room: every step checked.
    for (;;) {
      // The last group's missing items read as literals and stop at the block's end.
      const uint32_t k = static_cast<uint32_t>(__builtin_ctz(bits));
      const uint32_t n = std::min<uint32_t>(k, static_cast<uint32_t>(se - s));
      if (n > static_cast<uint32_t>(de - d)) Corrupt("a block decodes past its block size");
      std::memcpy(d, s, n);
      d += n;
      s += n;
      bits >>= n;
      if (bits == 1 || s >= se) break;
      bits >>= 1;
      if (se - s < 2) Corrupt("an LZ block ends inside an item");
      const uint32_t b0 = s[0];
      const uint32_t b1 = s[1];
      const uint32_t dist = b0 * 16 + (b1 >> 4);
      if (dist == 0) {
        if (se - s < 4) Corrupt("an LZ block ends inside a run");
        const uint32_t count = (b1 * 256 + s[2]) + kMinRun;
        if (count > static_cast<uint32_t>(de - d)) Corrupt("a block decodes past its block size");
        std::memset(d, s[3], count);
        d += count;
        s += 4;
        continue;
      }
      const uint32_t len = (b1 & 0xF) + kMinMatch;
      s += 2;
      if (dist > static_cast<uint32_t>(d - Dst)) Corrupt("a copy reaches before the start of the block");
      if (len > static_cast<uint32_t>(de - d)) Corrupt("a block decodes past its block size");
      // One byte at a time: the copy may overlap what it writes.
      const uint8_t* from = d - dist;
      for (uint32_t i = 0; i < len; ++i) d[i] = from[i];
      d += len;
    }
  }
  static_assert(kMaxDecodedRun < 65536);
  return static_cast<uint16_t>(d - Dst);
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
// Thread pool for large streams

namespace {

// A few threads that code the blocks of large streams; the blocks of a stream are
// independent, so they can be coded in any order as long as they are written in order.
// The pool is made on the first large stream and its threads are joined at process exit.
// It runs one job at a time: a stream that finds it busy is coded on its own thread.
class TBlockPool {
 public:
  static TBlockPool& Instance() {
    static TBlockPool pool;
    return pool;
  }

  // Worth using at all: more than one processor.
  static bool Useful() { return std::thread::hardware_concurrency() > 1; }

  // Threads that code blocks, the caller's included.
  uint32_t Threads() const { return static_cast<uint32_t>(FWorkers.size()) + 1; }

  // The right to run jobs, for as long as the lock is held; not owned when another stream
  // has it.
  std::unique_lock<std::mutex> TryClaim() { return std::unique_lock<std::mutex>(FClaim, std::try_to_lock); }

  // Starts Task(0) .. Task(Count - 1) on the workers and returns at once. Task must not
  // throw. Finish must follow before the next Start.
  void Start(uint32_t Count, std::function<void(uint32_t)> Task) {
    {
      std::lock_guard<std::mutex> lock(FMutex);
      FTask = std::move(Task);
      FCount = Count;
      FNext.store(0, std::memory_order_relaxed);
      FOpen = true;
      ++FGeneration;
    }
    FWake.notify_all();
  }

  // Runs what is left of the job on the calling thread and waits for the workers' part.
  void Finish() noexcept {
    Drain(FTask, FCount);
    std::unique_lock<std::mutex> lock(FMutex);
    FDone.wait(lock, [this] { return FActive == 0; });
    // Workers that wake only now find the job closed and leave FTask alone.
    FOpen = false;
    FTask = nullptr;
  }

  ~TBlockPool() {
    {
      std::lock_guard<std::mutex> lock(FMutex);
      FStop = true;
    }
    FWake.notify_all();
    for (std::thread& t : FWorkers) t.join();
  }

 private:
  // Up to eight threads: more would only multiply the batches' buffers for streams that
  // are rarely large enough to keep them busy.
  TBlockPool() {
    const uint32_t n = std::min(std::max(std::thread::hardware_concurrency(), 1u), 8u);
    FWorkers.reserve(n - 1);
    // A thread the system refuses leaves the pool smaller; the caller codes in any case.
    try {
      for (uint32_t i = 1; i < n; ++i) FWorkers.emplace_back([this] { Work(); });
    } catch (const std::system_error&) {
    }
  }

  void Drain(const std::function<void(uint32_t)>& Task, uint32_t Count) noexcept {
    for (uint32_t i; (i = FNext.fetch_add(1, std::memory_order_relaxed)) < Count;) Task(i);
  }

  void Work() {
    uint64_t seen = 0;
    std::unique_lock<std::mutex> lock(FMutex);
    for (;;) {
      FWake.wait(lock, [&] { return FStop || FGeneration != seen; });
      if (FStop) return;
      seen = FGeneration;
      if (!FOpen) continue;
      // FTask stays in place until Finish has seen every active worker leave.
      ++FActive;
      const uint32_t count = FCount;
      lock.unlock();
      Drain(FTask, count);
      lock.lock();
      if (--FActive == 0) FDone.notify_all();
    }
  }

  std::mutex FClaim;
  std::mutex FMutex;
  std::condition_variable FWake, FDone;
  std::vector<std::thread> FWorkers;
  std::function<void(uint32_t)> FTask;
  uint32_t FCount = 0;
  std::atomic<uint32_t> FNext{0};
  uint32_t FActive = 0;
  uint64_t FGeneration = 0;
  bool FOpen = false;
  bool FStop = false;
};

// Streams with fewer bytes than this (input for compression, compressed bytes for
// decompression) are coded on the calling thread: the pool would not pay for itself.
constexpr int64_t kParallelMin = 256 * 1024;
// Blocks of a batch per thread: a few, so that cheap and dear blocks even out.
constexpr uint32_t kBlocksPerThread = 8;

// One batch of a stream's blocks on their way through the pool.
struct StreamBatch {
  uint32_t count = 0;                          // blocks read into the batch
  std::vector<std::vector<uint8_t>> in, out;   // each block's input and output
  std::vector<uint32_t> inLen, outLen;
  std::vector<std::exception_ptr> errors;      // what coding a block raised
  std::exception_ptr readError;                // what ended the reading, after the blocks
  std::vector<std::unique_ptr<LZScratch[]>> scratch;  // the LZ compressor's, per pair of blocks

  explicit StreamBatch(uint32_t Size) : in(Size), out(Size), inLen(Size), outLen(Size), errors(Size), scratch(Size) {}
};

// Finishes the pool's job however the scope is left, so that no worker still codes a
// batch whose buffers are going away.
struct JobGuard {
  TBlockPool& pool;
  ~JobGuard() { pool.Finish(); }
};

// Codes a stream's blocks in batches on the pool. While the pool codes one batch, the
// calling thread writes the batch before it and reads the one after it (and then helps with
// the coding). Blocks are written in order, and the first failure in block order, whether
// coding a block or reading the one after the last, is raised once the blocks before it
// are written: the same as coding one block after the other.
//   ReadBlock(in, inLen) -> false at the end of the input; may raise.
//   CodeBlocks(batch, first, n): codes n (at most PerTask) blocks from the first, setting
//     their outLen; may raise, which counts as a failure of the first.
//   WriteBlock(out, outLen); may raise.
template <uint32_t PerTask, class ReadFn, class CodeFn, class WriteFn>
void CodeInBatches(TBlockPool& Pool, ReadFn ReadBlock, CodeFn CodeBlocks, WriteFn WriteBlock) {
  const uint32_t perBatch = Pool.Threads() * kBlocksPerThread * PerTask;
  StreamBatch batches[2] = {StreamBatch(perBatch), StreamBatch(perBatch)};
  bool more = true;
  auto fill = [&](StreamBatch& b) {
    b.count = 0;
    b.readError = nullptr;
    while (more && b.count < perBatch) {
      try {
        if (!ReadBlock(b.in[b.count], b.inLen[b.count])) {
          more = false;
          break;
        }
      } catch (...) {
        b.readError = std::current_exception();
        more = false;
        break;
      }
      ++b.count;
    }
  };
  auto drain = [&](StreamBatch& b) {
    for (uint32_t i = 0; i < b.count; ++i) {
      if (b.errors[i]) std::rethrow_exception(b.errors[i]);
      WriteBlock(b.out[i], b.outLen[i]);
    }
    if (b.readError) std::rethrow_exception(b.readError);
  };

  StreamBatch* current = &batches[0];
  StreamBatch* coded = nullptr;
  fill(*current);
  while (current->count > 0) {
    StreamBatch* b = current;
    Pool.Start((b->count + PerTask - 1) / PerTask, [b, &CodeBlocks](uint32_t task) {
      const uint32_t first = task * PerTask;
      const uint32_t n = std::min(PerTask, b->count - first);
      for (uint32_t i = first; i < first + n; ++i) b->errors[i] = nullptr;
      try {
        CodeBlocks(*b, first, n);
      } catch (...) {
        b->errors[first] = std::current_exception();
      }
    });
    StreamBatch* next = current == &batches[0] ? &batches[1] : &batches[0];
    {
      JobGuard guard{Pool};
      if (coded) drain(*coded);
      fill(*next);
    }
    coded = current;
    current = next;
  }
  if (coded) drain(*coded);
  drain(*current);
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Block streams

namespace {

// Writes the block stream's length fields and blocks, keeping count of the total.
struct BlockWriter {
  TStream* Dest;
  int64_t total = 0;
  void Put(const uint8_t* Block, int32_t Len) {
    total += 4 + Len;
    if (total > INT32_MAX) throw EORVCompressionError(QStringLiteral("Too much data for one compressed stream"));
    WriteInt32(Dest, Len);
    Dest->WriteBuffer(Block, Len);
  }
};

// Reads the block stream's length fields and blocks, checking each against the total
// before anything is read into In (which has room for MaxBlock bytes).
struct BlockReader {
  TStream* Source;
  int64_t left;
  int32_t maxBlock;
  // False when the total is used up.
  bool Next(uint8_t* In, uint32_t& Len) {
    if (left <= 0) return false;
    if (left < 4) Corrupt("the total length ends inside a block's length field");
    const int32_t len = ReadInt32(Source);
    left -= 4;
    if (len <= 0 || len > maxBlock) Corrupt("a block length is out of range");
    if (len > left) Corrupt("a block reaches past the total length");
    if (!ReadFully(Source, In, len)) Corrupt("the stream ends before its total length");
    left -= len;
    Len = static_cast<uint32_t>(len);
    return true;
  }
};

}  // namespace

void CompressStream(TStream* Source, TStream* Dest, int64_t Count, int32_t Mode) {
  CheckMode(Mode);
  if (Count < 0) throw EORVCompressionError(QStringLiteral("Invalid byte count %1").arg(Count));
  const uint32_t blockSize = Mode == cmLZ ? LZBlockSize : DeflateBlockSize;

  const int64_t start = Dest->GetPosition();
  WriteInt32(Dest, 0);
  BlockWriter writer{Dest};
  std::unique_lock<std::mutex> claim;
  if (Count >= kParallelMin && TBlockPool::Useful()) claim = TBlockPool::Instance().TryClaim();
  if (claim.owns_lock()) {
    auto read = [&](std::vector<uint8_t>& in, uint32_t& n) {
      if (Count == 0) return false;
      n = static_cast<uint32_t>(std::min<int64_t>(Count, blockSize));
      in.resize(blockSize);
      Source->ReadBuffer(in.data(), n);
      Count -= n;
      return true;
    };
    auto write = [&](const std::vector<uint8_t>& out, uint32_t len) { writer.Put(out.data(), static_cast<int32_t>(len)); };
    if (Mode == cmLZ) {
      // Two blocks a task, coded side by side (see LZCompressBlockPair).
      CodeInBatches<2>(
          TBlockPool::Instance(), read,
          [](StreamBatch& b, uint32_t i, uint32_t n) {
            b.out[i].resize(LZMaxCompressedBlock);
            if (n == 1) {
              b.outLen[i] = LZCompressBlock(b.in[i].data(), b.out[i].data(), static_cast<uint16_t>(b.inLen[i]));
              return;
            }
            b.out[i + 1].resize(LZMaxCompressedBlock);
            if (!b.scratch[i]) b.scratch[i].reset(new LZScratch[2]);
            uint16_t lenA, lenB;
            LZCompressBlockPair(b.in[i].data(), b.out[i].data(), b.inLen[i], lenA, b.in[i + 1].data(),
                                b.out[i + 1].data(), b.inLen[i + 1], lenB, b.scratch[i].get());
            b.outLen[i] = lenA;
            b.outLen[i + 1] = lenB;
          },
          write);
    } else {
      CodeInBatches<1>(
          TBlockPool::Instance(), read,
          [](StreamBatch& b, uint32_t i, uint32_t) {
            b.outLen[i] = static_cast<uint32_t>(DeflateBuffer(b.in[i].data(), static_cast<int32_t>(b.inLen[i]), b.out[i]));
          },
          write);
    }
    claim.unlock();
  } else {
    // The LZ codec takes two blocks at a time (see LZCompressBlockPair).
    const uint32_t perRound = Mode == cmLZ ? 2 : 1;
    std::unique_ptr<uint8_t[]> in(new uint8_t[perRound * blockSize]);
    std::unique_ptr<uint8_t[]> lzOut(Mode == cmLZ ? new uint8_t[2 * LZMaxCompressedBlock] : nullptr);
    std::unique_ptr<LZScratch[]> scratch(Mode == cmLZ ? new LZScratch[2] : nullptr);
    std::vector<uint8_t> zOut;
    while (Count > 0) {
      const uint32_t n = static_cast<uint32_t>(std::min<int64_t>(Count, int64_t(perRound) * blockSize));
      Source->ReadBuffer(in.get(), n);
      if (Mode == cmDeflate) {
        // Deflate first: zOut's storage is only known afterwards.
        const int32_t len = DeflateBuffer(in.get(), static_cast<int32_t>(n), zOut);
        writer.Put(zOut.data(), len);
      } else if (n > blockSize) {
        uint16_t lenA, lenB;
        uint8_t* outB = lzOut.get() + LZMaxCompressedBlock;
        LZCompressBlockPair(in.get(), lzOut.get(), blockSize, lenA, in.get() + blockSize, outB, n - blockSize, lenB,
                            scratch.get());
        writer.Put(lzOut.get(), lenA);
        writer.Put(outB, lenB);
      } else {
        CheckBlockSize(n);
        LZPrepare(in.get(), lzOut.get(), n, scratch[0]);
        writer.Put(lzOut.get(), LZFinish(in.get(), lzOut.get(), n, scratch[0], 0, 3, 1, 1));
      }
      Count -= n;
    }
  }
  const int64_t end = Dest->GetPosition();
  Dest->SetPosition(start);
  WriteInt32(Dest, static_cast<int32_t>(writer.total));
  Dest->SetPosition(end);
}

void DecompressStream(TStream* Source, TStream* Dest, int32_t Mode) {
  CheckMode(Mode);
  const int32_t total = ReadInt32(Source);
  if (total < 0) Corrupt("the total length is negative");
  const uint32_t blockSize = Mode == cmLZ ? LZBlockSize : DeflateBlockSize;
  const int32_t maxBlock = Mode == cmLZ ? LZMaxCompressedBlock : kMaxDeflateBlock;
  BlockReader reader{Source, total, maxBlock};
  auto decode = [&](const uint8_t* in, uint32_t len, uint8_t* out) -> uint32_t {
    return Mode == cmLZ ? LZDecompressBlock(in, out, static_cast<uint16_t>(len), LZBlockSize)
                        : InflateBlock(in, len, out, DeflateBlockSize);
  };
  std::unique_lock<std::mutex> claim;
  if (total >= kParallelMin && TBlockPool::Useful()) claim = TBlockPool::Instance().TryClaim();
  if (claim.owns_lock()) {
    CodeInBatches<1>(
        TBlockPool::Instance(),
        [&](std::vector<uint8_t>& in, uint32_t& len) {
          in.resize(maxBlock);
          return reader.Next(in.data(), len);
        },
        [&](StreamBatch& b, uint32_t i, uint32_t) {
          b.out[i].resize(blockSize + 1);
          b.outLen[i] = decode(b.in[i].data(), b.inLen[i], b.out[i].data());
        },
        [&](const std::vector<uint8_t>& out, uint32_t n) { Dest->WriteBuffer(out.data(), n); });
    return;
  }
  // Both buffers have fixed sizes: no length field, however large, decides an allocation.
  std::unique_ptr<uint8_t[]> in(new uint8_t[maxBlock]);
  std::unique_ptr<uint8_t[]> out(new uint8_t[blockSize + 1]);
  uint32_t len;
  while (reader.Next(in.get(), len)) Dest->WriteBuffer(out.get(), decode(in.get(), len, out.get()));
}
