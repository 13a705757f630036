// Sound output: the platform's wave calls over ALSA. Only uncompressed PCM in a RIFF WAVE
// image is played; playing a sound stops the one the process was playing.
#pragma once

#include <QString>
#include <cstddef>

#include "platform/system/Exceptions.h"
#include "platform/system/Types.h"

constexpr UINT SND_SYNC = 0x0000;
constexpr UINT SND_ASYNC = 0x0001;
constexpr UINT SND_NODEFAULT = 0x0002;
constexpr UINT SND_MEMORY = 0x0004;
constexpr UINT SND_LOOP = 0x0008;
constexpr UINT SND_NOSTOP = 0x0010;

// A failing call into the operating system, with its error code.
class EOSError : public Exception {
 public:
  EOSError(QString message, DWORD code) : Exception(std::move(message)), FErrorCode(code) {}
  DWORD ErrorCode() const { return FErrorCode; }

 private:
  DWORD FErrorCode;
};
// Raises EOSError for the last error slot's code.
[[noreturn]] void RaiseLastOSError();

// The number of wave output devices: 1 when the output device opens, 0 otherwise.
UINT waveOutGetNumDevs();
// With SND_MEMORY, Sound is the address of a RIFF WAVE image whose header gives its
// size; a null Sound stops what the process plays. Without SND_MEMORY, Sound names a
// .wav file. FALSE when the sound cannot be played (no device, not PCM).
BOOL sndPlaySoundW(LPCWSTR Sound, UINT Flags);
// The same for an image of known size, which is never read beyond Size bytes.
BOOL sndPlaySoundMemory(const void* Data, size_t Size, UINT Flags);

// The ALSA device sounds go to ("default" unless set): lets a program (or a test) pick a
// card, or the "null" device that takes sound and plays nothing.
void SetWaveOutDevice(const QString& Name);
QString GetWaveOutDevice();
