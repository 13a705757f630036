// Block stream compression: data cut into independent blocks, each compressed with a small
// LZ77 codec of the LZRW1 family that also codes runs, or with deflate through zlib.
//
// Block stream (every integer 32-bit little-endian, signed):
//   total   the number of bytes that follow, each block's length field included
//   blocks  a length L, then L bytes of one compressed block; until the input is consumed
// Blocks hold at most LZBlockSize (LZ) or DeflateBlockSize (deflate) input bytes.
//
// LZ block: byte 0 is 80h (stored: the input follows unchanged) or 40h (compressed). A
// compressed block is groups of a control word (high byte first, read from its top bit
// down, 0 = literal, 1 = copy or run) and up to 16 items: a literal byte; a copy b0 b1 of
// distance b0 * 16 + (b1 >> 4) (1 to 4095) and length (b1 & 0Fh) + 3; or a run 0 c1 c2 v
// of (c1 * 256 + c2) + 16 bytes v.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/system/Exceptions.h"
#include "platform/runtime/Streams.h"

constexpr int32_t cmLZ = 0;
constexpr int32_t cmDeflate = 1;

constexpr uint16_t LZBlockSize = 32781;
constexpr uint16_t DeflateBlockSize = 32767;
// The longest LZ block there is: the stored form of a full block.
constexpr uint16_t LZMaxCompressedBlock = LZBlockSize + 1;

// Raised for failing zlib calls, bad arguments and corrupt block streams.
class EORVCompressionError : public Exception { using Exception::Exception; };

// Reads Count bytes from Source's position and writes them to Dest's position as a block
// stream; Dest's position ends after the last block. Mode: cmLZ or cmDeflate.
void CompressStream(TStream* Source, TStream* Dest, int64_t Count, int32_t Mode);
// Reads one block stream from Source's position and writes the decoded bytes to Dest's
// position. Mode must be the one the stream was written with. Corrupt input raises
// EORVCompressionError; Dest then holds the blocks decoded before the fault.
void DecompressStream(TStream* Source, TStream* Dest, int32_t Mode);

// Compresses n (at most LZBlockSize) bytes into Dst, which needs room for n + 1 bytes;
// returns the block's length (n + 1 when it is stored).
uint16_t LZCompressBlock(const uint8_t* Src, uint8_t* Dst, uint16_t n);
// Decodes a block of Size bytes into Dst, which has room for DstSize bytes; returns the
// decoded length. A block that is cut short, copies from before the start of its output or
// decodes to more than DstSize bytes raises EORVCompressionError.
uint16_t LZDecompressBlock(const uint8_t* Src, uint8_t* Dst, uint16_t Size, uint16_t DstSize = LZBlockSize);

// One buffer through zlib (deflate at level 9, or inflate); Out is replaced by the result,
// whose length is also returned. A failing zlib call raises "Compression error <code>".
int32_t DeflateBuffer(const void* In, int32_t Count, std::vector<uint8_t>& Out);
int32_t InflateBuffer(const void* In, int32_t Count, std::vector<uint8_t>& Out);
