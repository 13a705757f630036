// Arbitrary bytes as block streams and LZ blocks. The first byte chooses what happens to
// the rest:
//   bit 0     the mode (LZ or deflate)
//   bits 1-7  the room given to the lone block decoder, in 256-byte steps
// Every input must either decode or raise EORVCompressionError, never reach outside its
// buffers, and whatever is compressed must come back unchanged.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "compression/ORVCompress.h"
#include "platform/runtime/Streams.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const int32_t mode = data[0] & 1 ? cmDeflate : cmLZ;
  const uint32_t room = std::min<uint32_t>((data[0] >> 1) * 256u, LZBlockSize);
  ++data;
  --size;

  // The bytes as a block stream.
  {
    TPointerStream src(data, static_cast<int64_t>(size));
    TMemoryStream out;
    try {
      DecompressStream(&src, &out, mode);
      Check(src.GetPosition() <= static_cast<int64_t>(size));
    } catch (const EORVCompressionError&) {
    }
  }

  // The bytes as one LZ block, in exactly sized buffers of their own so that the address
  // sanitizer sees any step outside.
  if (size >= 1 && size <= LZMaxCompressedBlock) {
    std::unique_ptr<uint8_t[]> block(new uint8_t[size]);
    std::memcpy(block.get(), data, size);
    std::unique_ptr<uint8_t[]> out(new uint8_t[std::max<uint32_t>(room, 1)]);
    try {
      Check(LZDecompressBlock(block.get(), out.get(), static_cast<uint16_t>(size), static_cast<uint16_t>(room)) <= room);
    } catch (const EORVCompressionError&) {
    }
  }

  // The bytes as data: compressed and back.
  if (size <= 100000) {
    TPointerStream src(data, static_cast<int64_t>(size));
    TMemoryStream packed, back;
    CompressStream(&src, &packed, static_cast<int64_t>(size), mode);
    packed.SetPosition(0);
    DecompressStream(&packed, &back, mode);
    Check(packed.GetPosition() == packed.GetSize());
    Check(back.GetSize() == static_cast<int64_t>(size));
    Check(size == 0 || std::memcmp(back.Memory(), data, size) == 0);
  }
  return 0;
}
