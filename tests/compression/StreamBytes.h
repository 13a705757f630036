// Bytes of block streams for the compression tests: conversions to and from Qt's byte
// arrays, the little-endian length fields, a stream put together from hand-made blocks and
// a whole input coded as one stream.
#pragma once

#include <QByteArray>
#include <cstdint>
#include <vector>

#include "compression/ORVCompress.h"
#include "platform/runtime/Streams.h"

namespace streambytes {

using Bytes = std::vector<uint8_t>;

inline QByteArray Q(const Bytes& b) {
  return QByteArray(reinterpret_cast<const char*>(b.data()), static_cast<qsizetype>(b.size()));
}
inline Bytes FromQ(const QByteArray& q) { return Bytes(q.begin(), q.end()); }

inline void PutInt32(Bytes& b, size_t at, int32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i));
}

inline int32_t GetInt32(const Bytes& b, size_t at) {
  return static_cast<int32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24);
}

// A block stream around hand-made blocks.
inline Bytes Stream(const std::vector<Bytes>& blocks) {
  Bytes s(4);
  for (const Bytes& b : blocks) {
    const size_t at = s.size();
    s.resize(at + 4);
    PutInt32(s, at, static_cast<int32_t>(b.size()));
    s.insert(s.end(), b.begin(), b.end());
  }
  PutInt32(s, 0, static_cast<int32_t>(s.size() - 4));
  return s;
}

inline Bytes CompressToBytes(const Bytes& in, int32_t mode) {
  TBytesStream src(Q(in)), dst;
  CompressStream(&src, &dst, static_cast<int64_t>(in.size()), mode);
  return FromQ(dst.Bytes());
}

}  // namespace streambytes
