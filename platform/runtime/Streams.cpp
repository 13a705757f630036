/*
 * Implements the byte streams declared alongside. TStream builds whole-buffer reads and writes,
 * copying, size by seeking, and checked seek targets on three virtual primitives: Read, Write and
 * Seek. Memory streams keep a pointer, a size and a position; TMemoryStream adds a realloc'd block
 * whose capacity doubles as it grows and whose new bytes are zeroed. Handle streams map the
 * primitives onto read, write, lseek and ftruncate and retry interrupted calls. TFileStream opens
 * a path, takes a non-blocking flock for the share mode, and only then empties a created file.
 */
#include "platform/runtime/Streams.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

const QString kReadError = QStringLiteral("Stream read error");
const QString kWriteError = QStringLiteral("Stream write error");

QString OSErrorText(int err) { return QString::fromLocal8Bit(strerror(err)); }

// A single read(2) or write(2) call moves at most this much on Linux.
constexpr int64_t kMaxIOChunk = 0x7FFFF000;

}  // namespace

// ---------------------------------------------------------------------------------------
// TStream

int64_t TStream::GetPosition() { return Seek(0, soFromCurrent); }

// Finds the size by seeking to the end and back, so the position is unchanged afterwards; memory
// streams override this with their stored size.
int64_t TStream::GetSize() {
  const int64_t pos = Seek(0, soFromCurrent);
  const int64_t size = Seek(0, soFromEnd);
  Seek(pos, soFromBeginning);
  return size;
}

// Every stream without its own SetSize refuses a resize, whatever NewSize is.
void TStream::SetSize(int64_t NewSize) {
  throw EStreamError(QStringLiteral("The size of this stream cannot be changed"));
}

// Streams over pipes or sockets may move fewer bytes than asked while more are coming, so
// only a call that moves nothing means the end.
void TStream::ReadBuffer(void* Buffer, int64_t Count) {
  // A negative count is refused before any byte moves; Count 0 returns at once without calling
  // Read.
  if (Count < 0) throw EReadError(kReadError);
  auto* p = static_cast<uint8_t*>(Buffer);
  while (Count > 0) {
    const int64_t n = Read(p, Count);
    if (n <= 0) throw EReadError(kReadError);
    p += n;
    Count -= n;
  }
}

// Mirrors ReadBuffer: a Write that returns 0 or less ends the loop with EWriteError, and bytes
// already written stay written.
void TStream::WriteBuffer(const void* Buffer, int64_t Count) {
  if (Count < 0) throw EWriteError(kWriteError);
  const auto* p = static_cast<const uint8_t*>(Buffer);
  while (Count > 0) {
    const int64_t n = Write(p, Count);
    if (n <= 0) throw EWriteError(kWriteError);
    p += n;
    Count -= n;
  }
}

// Copies through one heap buffer of at most 64 KiB, reused for each chunk: for Count 200000 the
// loop moves 65536 three times and then 3392. If Source runs short, ReadBuffer raises EReadError,
// and the chunks before it are already written.
int64_t TStream::CopyFrom(TStream* Source, int64_t Count) {
  if (Count < 0) throw EReadError(kReadError);
  if (Count == 0) {
    Source->SetPosition(0);
    Count = Source->GetSize();
  }
  constexpr int64_t kChunk = 64 * 1024;
  const int64_t bufSize = std::min(Count, kChunk);
  // An empty Source gives bufSize 0; the buffer still gets one byte so new[] has a non-zero size,
  // and the loop never runs.
  std::unique_ptr<uint8_t[]> buffer(new uint8_t[static_cast<size_t>(std::max<int64_t>(bufSize, 1))]);
  int64_t left = Count;
  while (left > 0) {
    const int64_t n = std::min(left, bufSize);
    Source->ReadBuffer(buffer.get(), n);
    WriteBuffer(buffer.get(), n);
    left -= n;
  }
  return Count;
}

// Adds Offset to the base chosen by Origin: with End 100, soFromEnd and Offset -30 give 70, while
// Offset -130 gives -30 and is refused. A sum that overflows int64 is refused as well, instead of
// wrapping.
int64_t TStream::SeekTarget(int64_t Offset, TSeekOrigin Origin, int64_t Current, int64_t End) {
  int64_t base;
  switch (Origin) {
    case soFromBeginning: base = 0; break;
    case soFromCurrent: base = Current; break;
    case soFromEnd: base = End; break;
    default: throw EStreamError(QStringLiteral("Invalid seek origin %1").arg(static_cast<int>(Origin)));
  }
  int64_t target;
  if (__builtin_add_overflow(base, Offset, &target) || target < 0)
    throw EStreamError(QStringLiteral("Seek to an invalid stream position"));
  return target;
}

// ---------------------------------------------------------------------------------------
// Memory streams

int64_t TCustomMemoryStream::Read(void* Buffer, int64_t Count) {
  // A position at or past the end, which Seek allows, reads nothing; otherwise the count is cut to
  // what remains, e.g. size 10, position 7 and Count 5 copy 3 bytes.
  if (Count <= 0 || FPosition >= FSize) return 0;
  const int64_t n = std::min(Count, FSize - FPosition);
  std::memcpy(Buffer, FMemory + FPosition, static_cast<size_t>(n));
  FPosition += n;
  return n;
}

int64_t TCustomMemoryStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  // Any non-negative target is accepted, even past FSize; the gap only matters when TMemoryStream
  // writes there.
  FPosition = SeekTarget(Offset, Origin, FPosition, FSize);
  return FPosition;
}

// Writes the whole block regardless of the current position and leaves this stream's position
// alone.
void TCustomMemoryStream::SaveToStream(TStream* Stream) { Stream->WriteBuffer(FMemory, FSize); }

void TCustomMemoryStream::SaveToFile(const QString& FileName) {
  // The file is closed when file leaves scope, including when WriteBuffer throws.
  TFileStream file(FileName, fmCreate);
  SaveToStream(&file);
}

// Only replaces the pointer and size; the position is left as it was, and the old block is not
// freed here.
void TCustomMemoryStream::SetPointer(void* Ptr, int64_t Size) {
  FMemory = static_cast<uint8_t*>(Ptr);
  FSize = Size;
}

TPointerStream::TPointerStream(const void* Ptr, int64_t Size) {
  // A null pointer is allowed only with size 0.
  if (Size < 0 || (Size > 0 && !Ptr)) throw EStreamError(QStringLiteral("Invalid memory block for a stream"));
  // Write is disabled for this class, so the memory is never written through this pointer.
  SetPointer(const_cast<void*>(Ptr), Size);
}

// Frees the block obtained from realloc; free of a null pointer does nothing, so an empty stream
// needs no check.
TMemoryStream::~TMemoryStream() { std::free(FMemory); }

// Never shrinks below FSize, so contents are kept. Capacity 0 frees the block. A failed realloc
// leaves the old block and capacity untouched.
void TMemoryStream::SetCapacity(int64_t NewCapacity) {
  if (NewCapacity < FSize) NewCapacity = FSize;
  if (NewCapacity == FCapacity) return;
  if (NewCapacity == 0) {
    std::free(FMemory);
    FMemory = nullptr;
    FCapacity = 0;
    return;
  }
  // Guards the cast to size_t where size_t is narrower than 64 bits.
  if (static_cast<uint64_t>(NewCapacity) > SIZE_MAX)
    throw EOutOfMemory(QStringLiteral("Out of memory while expanding memory stream"));
  void* p = std::realloc(FMemory, static_cast<size_t>(NewCapacity));
  if (!p) throw EOutOfMemory(QStringLiteral("Out of memory while expanding memory stream"));
  FMemory = static_cast<uint8_t*>(p);
  FCapacity = NewCapacity;
}

// Starts from at least 256 and doubles until Needed fits: from capacity 0, Needed 300 gives 256
// and then 512. Once doubling would overflow int64, capacity jumps straight to Needed.
void TMemoryStream::Grow(int64_t Needed) {
  if (Needed <= FCapacity) return;
  // Doubling keeps a long run of small writes linear in time.
  int64_t cap = std::max<int64_t>(FCapacity, 256);
  while (cap < Needed) cap = cap > INT64_MAX / 2 ? Needed : cap * 2;
  SetCapacity(cap);
}

void TMemoryStream::SetSize(int64_t NewSize) {
  // Grow may raise EOutOfMemory before any field changes, which leaves size and position intact.
  if (NewSize < 0) throw EStreamError(QStringLiteral("Invalid stream size %1").arg(NewSize));
  const int64_t oldSize = FSize;
  Grow(NewSize);
  // Only bytes between the old and new size are zeroed; shrinking keeps the capacity.
  if (NewSize > oldSize) std::memset(FMemory + oldSize, 0, static_cast<size_t>(NewSize - oldSize));
  FSize = NewSize;
  if (FPosition > NewSize) FPosition = NewSize;
}

// Writing past FSize goes through SetSize, which zeroes from the old end up to end. With size 10,
// position 20 and Count 5, bytes 10 to 19 become zero and the size becomes 25, then memcpy fills
// 20 to 24.
int64_t TMemoryStream::Write(const void* Buffer, int64_t Count) {
  if (Count <= 0) return 0;
  int64_t end;
  // A position near INT64_MAX could make FPosition + Count wrap; that case is reported as out of
  // memory.
  if (__builtin_add_overflow(FPosition, Count, &end))
    throw EOutOfMemory(QStringLiteral("Out of memory while expanding memory stream"));
  if (end > FSize) {
    const int64_t pos = FPosition;
    SetSize(end);
    FPosition = pos;
  }
  std::memcpy(FMemory + FPosition, Buffer, static_cast<size_t>(Count));
  FPosition = end;
  return Count;
}

void TMemoryStream::Clear() {
  // FSize is zeroed before SetCapacity, whose clamp to FSize would otherwise keep the block.
  FSize = 0;
  FPosition = 0;
  SetCapacity(0);
}

void TMemoryStream::LoadFromStream(TStream* Stream) {
  // Rewinds Stream and reads GetSize bytes; a source that yields fewer makes ReadBuffer raise.
  Stream->SetPosition(0);
  const int64_t count = Stream->GetSize();
  // Read into a fresh block first: on a read error the old contents stay as they were.
  TMemoryStream fresh;
  fresh.SetSize(count);
  Stream->ReadBuffer(fresh.FMemory, count);
  // After the swaps, fresh holds the old block and frees it in its destructor.
  std::swap(FMemory, fresh.FMemory);
  std::swap(FSize, fresh.FSize);
  std::swap(FCapacity, fresh.FCapacity);
  FPosition = 0;
}

void TMemoryStream::LoadFromFile(const QString& FileName) {
  // The shared lock fails with EFOpenError while another stream holds the file under an exclusive
  // lock.
  TFileStream file(FileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(&file);
}

TBytesStream::TBytesStream(const QByteArray& Bytes) {
  // Copies the array into a block this stream owns, then rewinds so reads start at the first byte.
  WriteBuffer(Bytes.constData(), Bytes.size());
  SetPosition(0);
}

QByteArray TBytesStream::Bytes() const {
  // Copies FSize bytes, not the capacity, into a new array.
  return QByteArray(reinterpret_cast<const char*>(FMemory), static_cast<qsizetype>(FSize));
}

// ---------------------------------------------------------------------------------------
// Handle and file streams

int64_t THandleStream::Read(void* Buffer, int64_t Count) {
  // Calls read until Count bytes arrive or read returns 0 at end of file, asking for at most
  // kMaxIOChunk bytes each time. EINTR is retried; any other failure raises EReadError with the OS
  // text.
  int64_t done = 0;
  auto* p = static_cast<uint8_t*>(Buffer);
  while (done < Count) {
    const ssize_t n = ::read(FHandle, p + done, static_cast<size_t>(std::min(Count - done, kMaxIOChunk)));
    if (n < 0) {
      if (errno == EINTR) continue;
      throw EReadError(kReadError + QStringLiteral(": ") + OSErrorText(errno));
    }
    if (n == 0) break;
    done += n;
  }
  return done;
}

int64_t THandleStream::Write(const void* Buffer, int64_t Count) {
  // Same loop for write: a call that writes 0 bytes stops the loop, and the short count is
  // returned to the caller.
  int64_t done = 0;
  const auto* p = static_cast<const uint8_t*>(Buffer);
  while (done < Count) {
    const ssize_t n = ::write(FHandle, p + done, static_cast<size_t>(std::min(Count - done, kMaxIOChunk)));
    if (n < 0) {
      if (errno == EINTR) continue;
      throw EWriteError(kWriteError + QStringLiteral(": ") + OSErrorText(errno));
    }
    if (n == 0) break;
    done += n;
  }
  return done;
}

int64_t THandleStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  // Maps the origins onto lseek's whence. lseek itself rejects a negative target with EINVAL and
  // seeking a pipe with ESPIPE; both are raised as EStreamError.
  int whence;
  switch (Origin) {
    case soFromBeginning: whence = SEEK_SET; break;
    case soFromCurrent: whence = SEEK_CUR; break;
    case soFromEnd: whence = SEEK_END; break;
    default: throw EStreamError(QStringLiteral("Invalid seek origin %1").arg(static_cast<int>(Origin)));
  }
  const off_t pos = ::lseek(FHandle, static_cast<off_t>(Offset), whence);
  if (pos < 0) throw EStreamError(QStringLiteral("Seek to an invalid stream position: ") + OSErrorText(errno));
  return pos;
}

void THandleStream::SetSize(int64_t NewSize) {
  // A negative size is reported as EINVAL without calling ftruncate, because the || stops at the
  // first true test.
  if (NewSize < 0 || ::ftruncate(FHandle, static_cast<off_t>(NewSize)) != 0)
    throw EStreamError(QStringLiteral("Cannot set the stream size to %1: %2")
                           .arg(NewSize)
                           .arg(OSErrorText(NewSize < 0 ? EINVAL : errno)));
  // The position stays where it was, as with memory streams, unless it lay beyond the end.
  if (GetPosition() > NewSize) Seek(0, soFromEnd);
}

TFileStream::TFileStream(const QString& AFileName, uint16_t Mode, uint32_t Rights) : FFileName(AFileName) {
  // fmCreate is 0xFF00, so only a Mode with all of those bits set counts as create, and the access
  // bits are then ignored.
  const bool create = (Mode & fmCreate) == fmCreate;
  int flags = O_CLOEXEC;
  if (create) {
    // No O_TRUNC: emptying the file waits until the lock below is ours.
    flags |= O_RDWR | O_CREAT;
  } else {
    // Mode & 3 gives the access mode; 3 matches none of them and is refused.
    switch (Mode & 3) {
      case fmOpenRead: flags |= O_RDONLY; break;
      case fmOpenWrite: flags |= O_WRONLY; break;
      case fmOpenReadWrite: flags |= O_RDWR; break;
      default:
        throw EFOpenError(QStringLiteral("Cannot open file \"%1\". Invalid access mode").arg(AFileName), AFileName,
                          EINVAL);
    }
  }
  const QByteArray path = AFileName.toLocal8Bit();
  const QString what = create ? QStringLiteral("Cannot create file \"%1\". %2") : QStringLiteral("Cannot open file \"%1\". %2");
  // fail always throws: EFCreateError when creating and EFOpenError when opening, each carrying
  // the path and errno.
  auto fail = [&](int err, const QString& reason) {
    if (create) throw EFCreateError(what.arg(AFileName, reason), AFileName, err);
    throw EFOpenError(what.arg(AFileName, reason), AFileName, err);
  };
  // An empty path is refused as ENOENT before open is tried.
  if (AFileName.isEmpty()) fail(ENOENT, OSErrorText(ENOENT));
  const int fd = ::open(path.constData(), flags, static_cast<mode_t>(Rights));
  if (fd < 0) {
    const int err = errno;
    fail(err, OSErrorText(err));
  }
  FHandle = fd;
  // From here on the descriptor is ours; a constructor that throws runs no destructor.
  try {
    // fmShareExclusive and fmShareDenyRead take an exclusive flock, fmShareDenyWrite a shared one;
    // fmShareCompat and fmShareDenyNone take none.
    const uint16_t share = Mode & 0xF0;
    int lock = 0;
    if (share == fmShareExclusive || share == fmShareDenyRead) lock = LOCK_EX;
    else if (share == fmShareDenyWrite) lock = LOCK_SH;
    // LOCK_NB makes a lock held elsewhere fail at once with EWOULDBLOCK instead of waiting.
    if (lock && ::flock(fd, lock | LOCK_NB) != 0) {
      const int err = errno;
      fail(err, err == EWOULDBLOCK ? QStringLiteral("The file is in use by another stream") : OSErrorText(err));
    }
    if (create && ::ftruncate(fd, 0) != 0) {
      const int err = errno;
      fail(err, OSErrorText(err));
    }
  } catch (...) {
    ::close(fd);
    FHandle = -1;
    throw;
  }
}

TFileStream::~TFileStream() {
  // Closes the descriptor this stream opened; THandleStream itself has no destructor that closes
  // its handle.
  if (FHandle >= 0) ::close(FHandle);
}

EFileStreamError::EFileStreamError(QString message, QString fileName, int osError)
    : EStreamError(std::move(message)), FFileName(std::move(fileName)), FOSError(osError) {}
