// The platform's streams: an abstract byte stream with a position, streams over memory and
// streams over files.
//
// Sizes, positions and counts are 64-bit. Read and Write move as many bytes as they can
// and say how many; ReadBuffer and WriteBuffer are for callers that need every byte and
// raise when a stream falls short. A position may be set past the end of a stream; writing
// there fills the gap with zeros, reading there yields nothing. A position before the start
// is refused.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>

#include "platform/runtime/Classes.h"
#include "platform/system/Exceptions.h"

enum TSeekOrigin { soFromBeginning = 0, soFromCurrent = 1, soFromEnd = 2 };

// File stream modes: one access mode, optionally or-ed with one share mode. fmCreate makes
// the file (or empties an existing one) and opens it for reading and writing.
constexpr uint16_t fmCreate = 0xFF00;
constexpr uint16_t fmOpenRead = 0x0000;
constexpr uint16_t fmOpenWrite = 0x0001;
constexpr uint16_t fmOpenReadWrite = 0x0002;
constexpr uint16_t fmShareCompat = 0x0000;
constexpr uint16_t fmShareExclusive = 0x0010;
constexpr uint16_t fmShareDenyWrite = 0x0020;
constexpr uint16_t fmShareDenyRead = 0x0030;
constexpr uint16_t fmShareDenyNone = 0x0040;

class EStreamError : public Exception { using Exception::Exception; };
class EOutOfMemory : public Exception { using Exception::Exception; };

// A file that could not be opened or created; carries the path and the OS error number.
class EFileStreamError : public EStreamError {
 public:
  EFileStreamError(QString message, QString fileName, int osError);
  const QString& FileName() const { return FFileName; }
  int OSError() const { return FOSError; }

 private:
  QString FFileName;
  int FOSError;
};
class EFCreateError : public EFileStreamError { using EFileStreamError::EFileStreamError; };
class EFOpenError : public EFileStreamError { using EFileStreamError::EFileStreamError; };

class TStream : public TObject {
 public:
  // Moves up to Count bytes; the result is the number moved (0 at the end of the stream).
  virtual int64_t Read(void* Buffer, int64_t Count) = 0;
  virtual int64_t Write(const void* Buffer, int64_t Count) = 0;
  // Returns the new position; raises EStreamError for a target before the start.
  virtual int64_t Seek(int64_t Offset, TSeekOrigin Origin) = 0;

  virtual int64_t GetPosition();
  void SetPosition(int64_t Pos) { Seek(Pos, soFromBeginning); }
  virtual int64_t GetSize();
  // Streams that cannot change their size raise EStreamError.
  virtual void SetSize(int64_t NewSize);

  // Raise EReadError "Stream read error" / EWriteError "Stream write error" when fewer
  // than Count bytes move.
  void ReadBuffer(void* Buffer, int64_t Count);
  void WriteBuffer(const void* Buffer, int64_t Count);
  // Copies Count bytes from Source's position; Count 0 copies the whole of Source from its
  // start. Returns the number of bytes copied.
  int64_t CopyFrom(TStream* Source, int64_t Count);

 protected:
  // The target of a seek, checked for overflow and for lying before the start.
  static int64_t SeekTarget(int64_t Offset, TSeekOrigin Origin, int64_t Current, int64_t End);
};

// A stream over a block of memory it does not own and never writes: Write moves nothing
// and SetSize raises.
class TCustomMemoryStream : public TStream {
 public:
  int64_t Read(void* Buffer, int64_t Count) override;
  int64_t Write(const void* Buffer, int64_t Count) override { return 0; }
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  int64_t GetPosition() override { return FPosition; }
  int64_t GetSize() override { return FSize; }
  void SaveToStream(TStream* Stream);
  void SaveToFile(const QString& FileName);
  void* Memory() const { return FMemory; }

 protected:
  void SetPointer(void* Ptr, int64_t Size);
  uint8_t* FMemory = nullptr;
  int64_t FSize = 0;
  int64_t FPosition = 0;
};

// A read-only view of memory that the caller keeps alive while the stream is used.
class TPointerStream : public TCustomMemoryStream {
 public:
  TPointerStream(const void* Ptr, int64_t Size);
};

// A growable stream in memory that it owns.
class TMemoryStream : public TCustomMemoryStream {
 public:
  TMemoryStream() = default;
  ~TMemoryStream() override;
  int64_t Write(const void* Buffer, int64_t Count) override;
  // Growing fills the new bytes with zeros; the position is kept, or moved back to the new
  // end when it lay beyond it.
  void SetSize(int64_t NewSize) override;
  void Clear();
  // Replaces the contents with the whole of Stream (read from its start); the position
  // becomes 0.
  void LoadFromStream(TStream* Stream);
  void LoadFromFile(const QString& FileName);
  int64_t GetCapacity() const { return FCapacity; }
  void SetCapacity(int64_t NewCapacity);

 private:
  void Grow(int64_t Needed);
  int64_t FCapacity = 0;
};

// A memory stream that starts with the contents of a byte array and hands its contents back
// as one.
class TBytesStream : public TMemoryStream {
 public:
  TBytesStream() = default;
  explicit TBytesStream(const QByteArray& Bytes);
  QByteArray Bytes() const;
};

// A stream over an open file descriptor that someone else owns.
class THandleStream : public TStream {
 public:
  explicit THandleStream(int AHandle) : FHandle(AHandle) {}
  int64_t Read(void* Buffer, int64_t Count) override;
  int64_t Write(const void* Buffer, int64_t Count) override;
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  void SetSize(int64_t NewSize) override;
  int GetHandle() const { return FHandle; }

 protected:
  THandleStream() = default;
  int FHandle = -1;
};

// A stream over a file it opens by path and closes when freed. fmShareExclusive and
// fmShareDenyWrite take an advisory lock (exclusive or shared), so that other streams of
// this platform respect them; the other share modes take none.
class TFileStream : public THandleStream {
 public:
  TFileStream(const QString& AFileName, uint16_t Mode, uint32_t Rights = 0666);
  ~TFileStream() override;
  const QString& GetFileName() const { return FFileName; }

 private:
  QString FFileName;
};
