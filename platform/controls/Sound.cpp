/*
 * Plays RIFF WAVE images through ALSA. ParseWave turns an image into a TWaveImage holding the PCM
 * format and samples. A single process-wide TPlayer opens the configured device, sets its
 * parameters and writes frames, either on the caller's thread or on its own worker thread. The
 * device name, the worker thread and the stop flag are shared under one mutex, and every Play
 * first stops and joins the previous playback. sndPlaySoundW reads a file or a memory image and
 * hands it to sndPlaySoundMemory, which parses and plays it.
 */
#include "platform/controls/Sound.h"

#include <alsa/asoundlib.h>

#include <QFile>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// ALSA reports unusable configurations on stderr; a missing device is an answer here,
// not an error to print.
void QuietAlsa(const char*, int, const char*, int, const char*, ...) {}

// FrameBytes is the size of one sample for all channels, Channels × bits / 8; for example, 16-bit
// stereo gives 4.
struct TWaveImage {
  snd_pcm_format_t Format = SND_PCM_FORMAT_UNKNOWN;
  unsigned Channels = 0;
  unsigned Rate = 0;
  unsigned FrameBytes = 0;
  std::vector<uint8_t> Data;
};

// The readers assemble little-endian values byte by byte, so they need no alignment and work on
// any host byte order.
uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// The PCM format and samples of a RIFF WAVE image; false for anything else.
bool ParseWave(const uint8_t* p, size_t size, TWaveImage& Out) {
  if (size < 12 || std::memcmp(p, "RIFF", 4) != 0 || std::memcmp(p + 8, "WAVE", 4) != 0) return false;
  size_t pos = 12;
  bool haveFmt = false, haveData = false;
  unsigned bits = 0;
  // The walk stops once both chunks are found or fewer than 8 header bytes remain; other chunks
  // are skipped.
  while (pos + 8 <= size && !(haveFmt && haveData)) {
    const uint32_t len = Le32(p + pos + 4);
    const uint8_t* body = p + pos + 8;
    // `avail` is what really follows the chunk header, so a length field that claims more than the
    // image holds cannot make a read go past `size`.
    const size_t avail = size - pos - 8;
    if (std::memcmp(p + pos, "fmt ", 4) == 0) {
      if (len < 16 || avail < 16) return false;
      if (Le16(body) != 1) return false;  // PCM only
      Out.Channels = Le16(body + 2);
      Out.Rate = Le32(body + 4);
      bits = Le16(body + 14);
      haveFmt = true;
    } else if (std::memcmp(p + pos, "data", 4) == 0) {
      // A data chunk cut short by the end of the image keeps the bytes that are present.
      const size_t n = std::min<size_t>(len, avail);
      Out.Data.assign(body, body + n);
      haveData = true;
    }
    // A chunk longer than what remains is the last one read.
    if (len > avail) break;
    // Chunks are padded to even lengths: a 7-byte chunk advances 8 + 7 + 1 = 16 bytes.
    pos += 8 + len + (len & 1);
  }
  if (!haveFmt || !haveData || Out.Channels == 0 || Out.Channels > 32 || Out.Rate == 0) return false;
  // Only 8-, 16-, 24- and 32-bit samples are accepted, as unsigned 8-bit or signed little-endian;
  // 24-bit samples are packed in 3 bytes.
  switch (bits) {
    case 8: Out.Format = SND_PCM_FORMAT_U8; break;
    case 16: Out.Format = SND_PCM_FORMAT_S16_LE; break;
    case 24: Out.Format = SND_PCM_FORMAT_S24_3LE; break;
    case 32: Out.Format = SND_PCM_FORMAT_S32_LE; break;
    default: return false;
  }
  Out.FrameBytes = Out.Channels * bits / 8;
  return true;
}

class TPlayer {
 public:
  static TPlayer& Instance() {
    static TPlayer player;
    return player;
  }
  ~TPlayer() { Stop(); }

  void SetDevice(const QString& Name) {
    std::lock_guard<std::mutex> lock(FMutex);
    FDevice = Name.toStdString();
  }
  QString Device() {
    std::lock_guard<std::mutex> lock(FMutex);
    return QString::fromStdString(FDevice);
  }

  // The device name is copied under the lock so that the possibly slow open does not hold the
  // mutex. A non-blocking open lets a probe return at once when the device is busy.
  snd_pcm_t* Open(bool NonBlock) {
    static std::once_flag quiet;
    std::call_once(quiet, [] { snd_lib_error_set_handler(&QuietAlsa); });
    std::string device;
    {
      std::lock_guard<std::mutex> lock(FMutex);
      device = FDevice;
    }
    snd_pcm_t* pcm = nullptr;
    if (snd_pcm_open(&pcm, device.c_str(), SND_PCM_STREAM_PLAYBACK, NonBlock ? SND_PCM_NONBLOCK : 0) < 0) return nullptr;
    return pcm;
  }

  // The thread is swapped out under the lock but joined outside it, because the worker's Run calls
  // Stopping(), which takes the same mutex; joining while holding it would deadlock.
  void Stop() {
    std::thread t;
    {
      std::lock_guard<std::mutex> lock(FMutex);
      FStop = true;
      t.swap(FThread);
    }
    if (t.joinable()) t.join();
  }

  // The previous sound ends before the device is opened again. set_params asks for ALSA's software
  // resampling and about 0.1 s (100000 µs) of latency. The stop flag is cleared only after Stop,
  // so the new playback does not see the old request.
  bool Play(std::unique_ptr<TWaveImage> Wave, bool Async, bool Loop) {
    Stop();
    snd_pcm_t* pcm = Open(false);
    if (!pcm) return false;
    if (snd_pcm_set_params(pcm, Wave->Format, SND_PCM_ACCESS_RW_INTERLEAVED, Wave->Channels, Wave->Rate, 1, 100000) < 0) {
      snd_pcm_close(pcm);
      return false;
    }
    {
      std::lock_guard<std::mutex> lock(FMutex);
      FStop = false;
    }
    // Synchronous playback returns Run's result. Asynchronous playback returns true as soon as the
    // worker starts, and the worker then owns the PCM handle and the image.
    if (!Async) return Run(pcm, std::move(Wave), Loop);
    std::lock_guard<std::mutex> lock(FMutex);
    FThread = std::thread([this, pcm, w = std::move(Wave), Loop]() mutable { Run(pcm, std::move(w), Loop); });
    return true;
  }

 private:
  bool Stopping() {
    std::lock_guard<std::mutex> lock(FMutex);
    return FStop;
  }

  bool Run(snd_pcm_t* pcm, std::unique_ptr<TWaveImage> Wave, bool Loop) {
    // A trailing partial frame is ignored. Example: 10000 bytes at 4 bytes a frame give 2500
    // frames, written in a single chunk of at most 4096.
    const snd_pcm_uframes_t total = Wave->Data.size() / Wave->FrameBytes;
    bool ok = true;
    do {
      snd_pcm_uframes_t done = 0;
      while (done < total && !Stopping()) {
        const snd_pcm_uframes_t chunk = std::min<snd_pcm_uframes_t>(total - done, 4096);
        snd_pcm_sframes_t n = snd_pcm_writei(pcm, Wave->Data.data() + done * Wave->FrameBytes, chunk);
        // snd_pcm_writei may write fewer frames than asked, which is why `done` advances by `n`.
        // snd_pcm_recover silently handles underruns and suspends; only an error it cannot recover
        // ends playback with failure.
        if (n < 0) n = snd_pcm_recover(pcm, static_cast<int>(n), 1);
        if (n < 0) {
          ok = false;
          break;
        }
        done += static_cast<snd_pcm_uframes_t>(n);
      }
    } while (ok && Loop && total > 0 && !Stopping());
    // A stopped sound drops its queued frames at once; a finished one drains so that its end is
    // heard before the device closes.
    if (Stopping())
      snd_pcm_drop(pcm);
    else
      snd_pcm_drain(pcm);
    snd_pcm_close(pcm);
    return ok;
  }

  std::mutex FMutex;
  std::string FDevice = "default";
  std::thread FThread;
  bool FStop = false;
};

}  // namespace

void RaiseLastOSError() {
  const DWORD code = GetLastError();
  throw EOSError(QStringLiteral("System Error.  Code: %1.").arg(code), code);
}

// Opening without blocking is the whole probe; the device is closed again immediately.
UINT waveOutGetNumDevs() {
  snd_pcm_t* pcm = TPlayer::Instance().Open(true);
  if (!pcm) return 0;
  snd_pcm_close(pcm);
  return 1;
}

BOOL sndPlaySoundMemory(const void* Data, size_t Size, UINT Flags) {
  TPlayer& player = TPlayer::Instance();
  // A null image stops any current sound and counts as success.
  if (!Data) {
    player.Stop();
    return TRUE;
  }
  auto wave = std::make_unique<TWaveImage>();
  if (!ParseWave(static_cast<const uint8_t*>(Data), Size, *wave)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!player.Play(std::move(wave), (Flags & SND_ASYNC) != 0, (Flags & SND_LOOP) != 0)) {
    SetLastError(50);  // the request is not supported
    return FALSE;
  }
  return TRUE;
}

BOOL sndPlaySoundW(LPCWSTR Sound, UINT Flags) {
  if (!Sound) return sndPlaySoundMemory(nullptr, 0, Flags);
  if (Flags & SND_MEMORY) {
    const auto* p = reinterpret_cast<const uint8_t*>(Sound);
    if (std::memcmp(p, "RIFF", 4) != 0) return FALSE;
    // The size is taken from the RIFF header's length field plus its 8-byte header: a field of
    // 1000 means 1008 bytes.
    return sndPlaySoundMemory(p, static_cast<size_t>(Le32(p + 4)) + 8, Flags);
  }
  // The name is UTF-16 and the whole file is read into memory before parsing.
  QFile f(QString::fromUtf16(Sound));
  if (!f.open(QIODevice::ReadOnly)) return FALSE;
  const QByteArray bytes = f.readAll();
  return sndPlaySoundMemory(bytes.constData(), static_cast<size_t>(bytes.size()), Flags);
}

void SetWaveOutDevice(const QString& Name) { TPlayer::Instance().SetDevice(Name); }
QString GetWaveOutDevice() { return TPlayer::Instance().Device(); }
