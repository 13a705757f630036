// Throughput and ratio of the block codecs next to liblz4 (fast mode) and zlib (level 9),
// all on the same independent 32 KB blocks of one corpus, in one run.
//
// The corpus is read into memory at start-up from files this machine has: man pages
// (unpacked), C headers, Python and Perl sources and documentation for text, programs and
// shared libraries for binaries, half and half, interleaved file by file. Files are picked
// in a fixed pseudo-random order, so the corpus is the same from run to run on one machine.
// Nothing is written anywhere.
//
// MB/s are 10^6 bytes of uncompressed data per second of CPU time, for compression and
// decompression alike; the stream cases, which may use every core, count wall time instead
// (marked "(wall)" in the summary); ratio is uncompressed / compressed size. Each figure is the median
// of three repetitions.

#include <benchmark/benchmark.h>
#include <lz4.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "compression/ORVCompress.h"
#include "platform/runtime/Streams.h"

namespace fs = std::filesystem;

namespace {

// Every codec gets the same blocks; this is the largest size both block formats take.
constexpr size_t kBlock = DeflateBlockSize;
// Caps on the two halves of the corpus, 32 MiB each (32 << 20 = 33,554,432 bytes), about 67.1 MB
// together in the summary's 10^6-byte MB; TheCorpus stops adding to a half once its quota is
// reached and cuts the last file to fit.
constexpr size_t kTextQuota = 32u << 20;
constexpr size_t kBinaryQuota = 32u << 20;
// FilesUnder skips files above 4 MiB and ReadGzip stops once its output reaches this size, so no
// single file can fill a quota alone.
constexpr uintmax_t kMaxFile = 4u << 20;
// The machine is shared with builds; the median of a few repetitions steadies the figures.
constexpr int kRepetitions = 3;

// The whole corpus in one buffer; blocks cuts it into kBlock-sized pieces in order, the last one
// shorter when the size is not a multiple of kBlock. textBytes and binaryBytes count the bytes
// taken of each kind after trimming, and files counts the files taken.
struct Corpus {
  std::vector<uint8_t> data;
  std::vector<std::pair<size_t, size_t>> blocks;  // offset, length
  size_t textBytes = 0, binaryBytes = 0, files = 0;
};

// Reads the whole file; a file that cannot be read yields an empty vector, which LooksLikeText and
// LooksLikeElf then turn away.
std::vector<uint8_t> ReadPlain(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// Unpacks a gzip file, such as a man page, through zlib's gzread. The size test comes after each
// read, so the result can pass kMaxFile by up to one 64 KB buffer; the text loop trims to the
// quota anyway. A file that cannot be opened gives an empty vector.
std::vector<uint8_t> ReadGzip(const fs::path& p) {
  std::vector<uint8_t> out;
  gzFile g = gzopen(p.c_str(), "rb");
  if (!g) return out;
  uint8_t buf[65536];
  int n;
  while ((n = gzread(g, buf, sizeof buf)) > 0 && out.size() < kMaxFile) out.insert(out.end(), buf, buf + n);
  gzclose(g);
  return out;
}

// Text means no NUL byte in the first 4096 bytes, or in the whole file if it is shorter; an empty
// buffer is never text.
bool LooksLikeText(const std::vector<uint8_t>& b) {
  const size_t n = std::min<size_t>(b.size(), 4096);
  return n > 0 && std::find(b.begin(), b.begin() + n, 0) == b.begin() + n;
}

// A binary must start with the four-byte ELF magic; FilesUnder has already dropped files under 512
// bytes, so the size test only guards the memcmp.
bool LooksLikeElf(const std::vector<uint8_t>& b) { return b.size() > 4 && std::memcmp(b.data(), "\x7f" "ELF", 4) == 0; }

// Walks each root recursively and keeps regular files, not symlinks, of 512 bytes up to kMaxFile
// for which want is true. A missing root, or an error mid-walk, ends that root's walk through ec
// without throwing, and folders without permission are skipped.
std::vector<fs::path> FilesUnder(const std::vector<std::string>& roots, const std::function<bool(const fs::path&)>& want) {
  std::vector<fs::path> out;
  for (const std::string& root : roots) {
    std::error_code ec;
    for (fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec), end;
         !ec && it != end; it.increment(ec)) {
      std::error_code e2;
      // Errors on a single entry go to e2 and only skip that entry, because is_regular_file and
      // file_size report them there instead of throwing.
      if (it->is_symlink(e2) || !it->is_regular_file(e2)) continue;
      const uintmax_t size = it->file_size(e2);
      if (e2 || size < 512 || size > kMaxFile) continue;
      if (want(it->path())) out.push_back(it->path());
    }
  }
  // Sorting first makes the order independent of how the file system lists entries; the fixed seed
  // then gives the same shuffle on every run, so the same files fill the quotas.
  std::sort(out.begin(), out.end());
  std::mt19937_64 rng(20261212);
  // Shuffle from the end: each position i - 1 is swapped with a position drawn from 0 to i - 1.
  for (size_t i = out.size(); i > 1; --i) std::swap(out[i - 1], out[rng() % i]);
  return out;
}

// Built once on the first call as a function-local static; main calls it before any benchmark so
// the reading stays out of the timings, and every benchmark and Packed* function shares it.
const Corpus& TheCorpus() {
  static const Corpus corpus = [] {
    Corpus c;
    auto text = FilesUnder({"/usr/share/man", "/usr/include", "/usr/lib/python3", "/usr/share/perl", "/usr/share/doc"},
                           [](const fs::path&) { return true; });
    // Every file under /usr/bin, and under /usr/lib only paths containing ".so" anywhere, which
    // also takes versioned names such as x.so.1.
    auto binaries = FilesUnder({"/usr/bin", "/usr/lib"}, [](const fs::path& p) {
      const std::string s = p.string();
      return s.rfind("/usr/bin/", 0) == 0 || s.find(".so") != std::string::npos;
    });
    size_t ti = 0, bi = 0;
    // Each pass adds one text file, then one binary file, so the kinds interleave file by file;
    // once one kind runs out of files or quota, the other carries on alone until it does too.
    while ((c.textBytes < kTextQuota && ti < text.size()) || (c.binaryBytes < kBinaryQuota && bi < binaries.size())) {
      // Files that fail the content test are skipped with continue, and break leaves after one
      // file is taken, so each pass adds at most one file of each kind.
      while (c.textBytes < kTextQuota && ti < text.size()) {
        const fs::path& p = text[ti++];
        std::vector<uint8_t> b = p.extension() == ".gz" ? ReadGzip(p) : ReadPlain(p);
        if (!LooksLikeText(b)) continue;
        // The last file of a kind is cut to what is left of the quota: with 31.9 MiB taken and a 1
        // MiB file next, only about 0.1 MiB goes in, textBytes becomes exactly kTextQuota and the
        // text side stops.
        b.resize(std::min(b.size(), kTextQuota - c.textBytes));
        c.textBytes += b.size();
        c.data.insert(c.data.end(), b.begin(), b.end());
        ++c.files;
        break;
      }
      while (c.binaryBytes < kBinaryQuota && bi < binaries.size()) {
        std::vector<uint8_t> b = ReadPlain(binaries[bi++]);
        if (!LooksLikeElf(b)) continue;
        b.resize(std::min(b.size(), kBinaryQuota - c.binaryBytes));
        c.binaryBytes += b.size();
        c.data.insert(c.data.end(), b.begin(), b.end());
        ++c.files;
        break;
      }
    }
    // A corpus 10.5 blocks long gives 11 entries, the last one half of kBlock long; every codec
    // later walks this same list.
    for (size_t off = 0; off < c.data.size(); off += kBlock) c.blocks.emplace_back(off, std::min(kBlock, c.data.size() - off));
    std::fprintf(stderr, "corpus: %.1f MB in %zu files (%.1f MB text, %.1f MB binaries), %zu blocks of %zu bytes\n",
                 c.data.size() / 1e6, c.files, c.textBytes / 1e6, c.binaryBytes / 1e6, c.blocks.size(), kBlock);
    // Only a warning: a smaller corpus still runs, but the figures then rest on less data.
    if (c.data.size() < (50u << 20)) std::fprintf(stderr, "warning: the corpus is smaller than 50 MB\n");
    return c;
  }();
  return corpus;
}

// One codec's compressed blocks, made once and checked against the corpus, for the
// decompression runs.
struct Packed {
  // One compressed block per corpus block, in the same order; total is their summed size, the
  // divisor of the ratio.
  std::vector<std::vector<uint8_t>> blocks;
  size_t total = 0;
};

// A codec that cannot give back its input ends the whole run with exit status 1 rather than report
// figures for wrong output.
[[noreturn]] void Die(const char* what) {
  std::fprintf(stderr, "round trip failed: %s\n", what);
  std::exit(1);
}

// Compresses every block once, decompresses it into back and compares length and bytes with the
// source, so BM_LZDecompress times only checked data. The casts to uint16_t rely on no block being
// longer than kBlock.
const Packed& PackedLZ() {
  static const Packed p = [] {
    Packed r;
    const Corpus& c = TheCorpus();
    std::vector<uint8_t> back(kBlock);
    for (auto [off, len] : c.blocks) {
      // Output room of len + 1 bytes, as BM_LZCompress gives kBlock + 1; the size returned by
      // LZCompressBlock then trims the vector.
      std::vector<uint8_t> out(len + 1);
      out.resize(LZCompressBlock(c.data.data() + off, out.data(), static_cast<uint16_t>(len)));
      if (LZDecompressBlock(out.data(), back.data(), static_cast<uint16_t>(out.size()), kBlock) != len ||
          std::memcmp(back.data(), c.data.data() + off, len) != 0)
        Die("LZ");
      r.total += out.size();
      r.blocks.push_back(std::move(out));
    }
    return r;
  }();
  return p;
}

// As PackedLZ but with liblz4's default mode, the buffer sized by LZ4_compressBound for the worst
// case; LZ4_decompress_safe returns the decoded length, or a negative number on bad input, and
// only that length is compared.
const Packed& PackedLZ4() {
  static const Packed p = [] {
    Packed r;
    const Corpus& c = TheCorpus();
    std::vector<uint8_t> back(kBlock);
    for (auto [off, len] : c.blocks) {
      std::vector<uint8_t> out(LZ4_compressBound(static_cast<int>(len)));
      out.resize(LZ4_compress_default(reinterpret_cast<const char*>(c.data.data() + off), reinterpret_cast<char*>(out.data()),
                                      static_cast<int>(len), static_cast<int>(out.size())));
      if (LZ4_decompress_safe(reinterpret_cast<const char*>(out.data()), reinterpret_cast<char*>(back.data()),
                              static_cast<int>(out.size()), static_cast<int>(kBlock)) != static_cast<int>(len))
        Die("lz4");
      r.total += out.size();
      r.blocks.push_back(std::move(out));
    }
    return r;
  }();
  return p;
}

// Compresses each block with DeflateBuffer into a new vector for BM_Inflate and BM_ZlibUncompress;
// the latter feeds these same blocks to zlib's uncompress and ends the run if it fails.
const Packed& PackedDeflate() {
  static const Packed p = [] {
    Packed r;
    const Corpus& c = TheCorpus();
    for (auto [off, len] : c.blocks) {
      std::vector<uint8_t> out;
      DeflateBuffer(c.data.data() + off, static_cast<int32_t>(len), out);
      r.total += out.size();
      r.blocks.push_back(std::move(out));
    }
    return r;
  }();
  return p;
}

// Every case reports against the full uncompressed corpus: bytes processed is iterations times the
// corpus size, from which the library derives bytes_per_second, and ratio is corpus size /
// compressed. Example: 67.1 MB packed to 26.8 MB gives 2.50.
void Finish(benchmark::State& state, size_t compressed) {
  const Corpus& c = TheCorpus();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * c.data.size()));
  state.counters["ratio"] = static_cast<double>(c.data.size()) / static_cast<double>(compressed);
}

// Each iteration compresses every block into one reused buffer; total is reset per iteration so it
// ends as one pass's compressed size, and DoNotOptimize on the buffer keeps the writes from being
// dropped.
void BM_LZCompress(benchmark::State& state) {
  const Corpus& c = TheCorpus();
  std::vector<uint8_t> out(kBlock + 1);
  size_t total = 0;
  for (auto _ : state) {
    total = 0;
    for (auto [off, len] : c.blocks) total += LZCompressBlock(c.data.data() + off, out.data(), static_cast<uint16_t>(len));
    benchmark::DoNotOptimize(out.data());
  }
  Finish(state, total);
}

// Decompresses all of PackedLZ's blocks into one kBlock buffer per iteration; ClobberMemory after
// each pass makes the written bytes count as used.
void BM_LZDecompress(benchmark::State& state) {
  const Packed& p = PackedLZ();
  std::vector<uint8_t> out(kBlock);
  for (auto _ : state) {
    for (const auto& b : p.blocks)
      benchmark::DoNotOptimize(LZDecompressBlock(b.data(), out.data(), static_cast<uint16_t>(b.size()), kBlock));
    benchmark::ClobberMemory();
  }
  Finish(state, p.total);
}

// DeflateBuffer returns the compressed size, summed per pass as in BM_LZCompress, with out reused
// across blocks; this case is registered with one iteration per repetition.
void BM_DeflateCompress(benchmark::State& state) {
  const Corpus& c = TheCorpus();
  std::vector<uint8_t> out;
  size_t total = 0;
  for (auto _ : state) {
    total = 0;
    for (auto [off, len] : c.blocks) total += DeflateBuffer(c.data.data() + off, static_cast<int32_t>(len), out);
  }
  Finish(state, total);
}

void BM_Inflate(benchmark::State& state) {
  const Packed& p = PackedDeflate();
  std::vector<uint8_t> out;
  for (auto _ : state)
    for (const auto& b : p.blocks) benchmark::DoNotOptimize(InflateBuffer(b.data(), static_cast<int32_t>(b.size()), out));
  Finish(state, p.total);
}

// One buffer from LZ4_compressBound(kBlock) serves every block, since no block is longer than
// kBlock.
void BM_LZ4FastCompress(benchmark::State& state) {
  const Corpus& c = TheCorpus();
  std::vector<char> out(LZ4_compressBound(static_cast<int>(kBlock)));
  size_t total = 0;
  for (auto _ : state) {
    total = 0;
    for (auto [off, len] : c.blocks)
      total += LZ4_compress_default(reinterpret_cast<const char*>(c.data.data() + off), out.data(), static_cast<int>(len),
                                    static_cast<int>(out.size()));
    benchmark::DoNotOptimize(out.data());
  }
  Finish(state, total);
}

void BM_LZ4Decompress(benchmark::State& state) {
  const Packed& p = PackedLZ4();
  std::vector<char> out(kBlock);
  for (auto _ : state) {
    for (const auto& b : p.blocks)
      benchmark::DoNotOptimize(LZ4_decompress_safe(reinterpret_cast<const char*>(b.data()), out.data(),
                                                   static_cast<int>(b.size()), static_cast<int>(kBlock)));
    benchmark::ClobberMemory();
  }
  Finish(state, p.total);
}

// compress2 at level 9; n goes in as the buffer's capacity and comes back as the written size, so
// it is reset before each block. The buffer comes from compressBound, so any failure ends the run.
void BM_Zlib9Compress(benchmark::State& state) {
  const Corpus& c = TheCorpus();
  std::vector<uint8_t> out(compressBound(kBlock));
  size_t total = 0;
  for (auto _ : state) {
    total = 0;
    for (auto [off, len] : c.blocks) {
      uLongf n = out.size();
      if (compress2(out.data(), &n, c.data.data() + off, len, 9) != Z_OK) Die("zlib");
      total += n;
    }
  }
  Finish(state, total);
}

// Decodes the same blocks as BM_Inflate through zlib's uncompress; n is reset to the buffer size
// each time because uncompress overwrites it with the decoded length.
void BM_ZlibUncompress(benchmark::State& state) {
  const Packed& p = PackedDeflate();
  std::vector<uint8_t> out(kBlock);
  for (auto _ : state) {
    for (const auto& b : p.blocks) {
      uLongf n = out.size();
      if (uncompress(out.data(), &n, b.data(), b.size()) != Z_OK) Die("zlib");
    }
  }
  Finish(state, p.total);
}

// The whole path through memory streams, in the block stream's own block sizes.
void BM_StreamRoundTrip(benchmark::State& state, int32_t mode, bool compress) {
  // One untimed CompressStream fills packed first, so a decompress run has data to read; compress
  // runs rewind src and packed and write over the same stream each time.
  const Corpus& c = TheCorpus();
  TPointerStream src(c.data.data(), static_cast<int64_t>(c.data.size()));
  TMemoryStream packed, out;
  CompressStream(&src, &packed, src.GetSize(), mode);
  for (auto _ : state) {
    if (compress) {
      src.SetPosition(0);
      packed.SetPosition(0);
      CompressStream(&src, &packed, src.GetSize(), mode);
    } else {
      packed.SetPosition(0);
      out.SetPosition(0);
      DecompressStream(&packed, &out, mode);
    }
  }
  // After a decompress run the last output must match the corpus byte for byte or the run ends;
  // packed's size gives the ratio in both directions.
  if (!compress && (out.GetSize() != src.GetSize() || std::memcmp(out.Memory(), c.data.data(), c.data.size()) != 0))
    Die("stream");
  Finish(state, static_cast<size_t>(packed.GetSize()));
}

// lz4's fast mode through the same streams and in the same blocks as our block stream: a
// length field and a block for each 32781 input bytes, on one thread.
void BM_LZ4StreamRoundTrip(benchmark::State& state, bool compress) {
  const Corpus& c = TheCorpus();
  TPointerStream src(c.data.data(), static_cast<int64_t>(c.data.size()));
  TMemoryStream packed, out;
  // in holds one input block of LZBlockSize bytes, block the worst-case compressed form of one.
  std::vector<char> in(LZBlockSize), block(LZ4_compressBound(LZBlockSize));
  // Writes each block as a 4-byte length in host byte order followed by that many compressed
  // bytes; the last block is shorter when the corpus size is not a multiple of LZBlockSize.
  auto pack = [&] {
    src.SetPosition(0);
    packed.SetPosition(0);
    for (int64_t left = src.GetSize(); left > 0;) {
      const int n = static_cast<int>(std::min<int64_t>(left, LZBlockSize));
      src.ReadBuffer(in.data(), n);
      const int32_t len = LZ4_compress_default(in.data(), block.data(), n, static_cast<int>(block.size()));
      packed.WriteBuffer(&len, 4);
      packed.WriteBuffer(block.data(), len);
      left -= n;
    }
  };
  // Reads frames until packed's size is used up, each step consuming 4 + len bytes; a negative
  // result from LZ4 means a broken block and ends the run.
  auto unpack = [&] {
    packed.SetPosition(0);
    out.SetPosition(0);
    for (int64_t left = packed.GetSize(); left > 0;) {
      int32_t len;
      packed.ReadBuffer(&len, 4);
      packed.ReadBuffer(block.data(), len);
      const int n = LZ4_decompress_safe(block.data(), in.data(), len, LZBlockSize);
      if (n < 0) Die("lz4 stream");
      out.WriteBuffer(in.data(), n);
      left -= 4 + len;
    }
  };
  // Packed once before timing, so decompress runs have data and compress runs start from a filled
  // stream.
  pack();
  for (auto _ : state) {
    if (compress)
      pack();
    else
      unpack();
  }
  if (!compress && (out.GetSize() != src.GetSize() || std::memcmp(out.Memory(), c.data.data(), c.data.size()) != 0))
    Die("lz4 stream");
  Finish(state, static_cast<size_t>(packed.GetSize()));
}

// Milliseconds, kRepetitions repetitions per case, and only the aggregates reported;
// SummaryReporter then keeps the median.
void Configure(benchmark::internal::Benchmark* b) {
  b->Unit(benchmark::kMillisecond)->Repetitions(kRepetitions)->ReportAggregatesOnly(true);
}

// "BM_LZCompress/iterations:1/repeats:3_median" -> "LZCompress".
std::string Label(std::string name) {
  // Strips the prefix and each listed suffix once wherever it occurs, and a "/real_time" part
  // marks a wall-time case, so BM_StreamRoundTrip/LZCompressStream/repeats:3/real_time_median
  // gives StreamRoundTrip/LZCompressStream (wall). The "/repeats:3" entry matches only while
  // kRepetitions is 3.
  if (name.rfind("BM_", 0) == 0) name.erase(0, 3);
  bool wall = false;
  for (const char* tail : {"_median", "/repeats:3", "/iterations:1", "/real_time"}) {
    const size_t at = name.find(tail);
    if (at != std::string::npos) {
      name.erase(at, std::strlen(tail));
      wall = wall || std::strcmp(tail, "/real_time") == 0;
    }
  }
  return wall ? name + " (wall)" : name;
}

// Collects every run for the summary table after the usual report.
class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  // Prints as usual, then keeps one row for each plain run or median aggregate that carries both a
  // bytes_per_second and a ratio counter; MB/s is bytes per second over 10^6.
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      // Of the repetitions' aggregates only the median goes into the summary.
      if (r.run_type == Run::RT_Aggregate && r.aggregate_name != "median") continue;
      const auto bps = r.counters.find("bytes_per_second");
      const auto ratio = r.counters.find("ratio");
      if (bps != r.counters.end() && ratio != r.counters.end())
        rows.push_back({Label(r.benchmark_name()), bps->second.value / 1e6, ratio->second.value});
    }
  }
  struct Row {
    std::string name;
    double mbps, ratio;
  };
  std::vector<Row> rows;
};

}  // namespace

// Each codec is registered next to its reference, so they run back to back in the order listed.
BENCHMARK(BM_LZCompress)->Apply(Configure);
BENCHMARK(BM_LZ4FastCompress)->Apply(Configure);
BENCHMARK(BM_LZDecompress)->Apply(Configure);
BENCHMARK(BM_LZ4Decompress)->Apply(Configure);
// Deflate and zlib level 9 compression run one pass per repetition, so each of the three
// repetitions times a single pass over the corpus.
BENCHMARK(BM_DeflateCompress)->Apply(Configure)->Iterations(1);
BENCHMARK(BM_Zlib9Compress)->Apply(Configure)->Iterations(1);
BENCHMARK(BM_Inflate)->Apply(Configure);
BENCHMARK(BM_ZlibUncompress)->Apply(Configure);
// Large streams are coded on every core, so the stream cases count wall time (CPU time would
// see the calling thread alone), as do the lz4 cases they are compared with.
BENCHMARK_CAPTURE(BM_StreamRoundTrip, LZCompressStream, cmLZ, true)->Apply(Configure)->UseRealTime();
BENCHMARK_CAPTURE(BM_LZ4StreamRoundTrip, LZ4CompressStream, true)->Apply(Configure)->UseRealTime();
BENCHMARK_CAPTURE(BM_StreamRoundTrip, LZDecompressStream, cmLZ, false)->Apply(Configure)->UseRealTime();
BENCHMARK_CAPTURE(BM_LZ4StreamRoundTrip, LZ4DecompressStream, false)->Apply(Configure)->UseRealTime();
BENCHMARK_CAPTURE(BM_StreamRoundTrip, DeflateCompressStream, cmDeflate, true)
    ->Apply(Configure)
    ->UseRealTime()
    ->Iterations(1);

// TheCorpus is called before the benchmarks so reading and unpacking files stays out of the
// timings and its size line prints first; unrecognized arguments end the run with status 1.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  TheCorpus();
  SummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // The summary follows the full report, one line per kept row in run order.
  std::printf("\n%-40s %10s %8s\n", "codec (same 32 KB blocks)", "MB/s", "ratio");
  for (const auto& r : reporter.rows) std::printf("%-40s %10.1f %8.2f\n", r.name.c_str(), r.mbps, r.ratio);
  benchmark::Shutdown();
  return 0;
}
