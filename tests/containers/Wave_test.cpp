/*
 * Loads WAVE bytes built by the shared Wave helper into TORVWave and checks the header fields it
 * reports. It also checks that unreadable input throws and leaves the previous sound in place, and
 * that the length-prefixed form, the compressed form and files all read back to the same bytes.
 * Playback is tested with no output device, with the null ALSA device, and when a playing wave is
 * destroyed. DeviceScope selects the output device for one test and restores the previous one on
 * exit, and LoadBytes feeds a byte array through a stream.
 */
#include <gtest/gtest.h>

#include "containers/ORVCont.h"
#include "platform/controls/Sound.h"
#include "tests/containers/ContainersTestUtil.h"
#include "tests/support/TestEnv.h"

using namespace ctest;

namespace {

// Sound goes to the device the test names; the real default is restored afterwards.
class DeviceScope {
 public:
  // Remembers the device that is current at construction before switching, so the destructor can
  // put it back.
  explicit DeviceScope(const QString& name) : FOld(GetWaveOutDevice()) { SetWaveOutDevice(name); }
  ~DeviceScope() {
    // Stops any sound still playing before the device is switched back.
    sndPlaySoundMemory(nullptr, 0, SND_MEMORY);
    SetWaveOutDevice(FOld);
  }

 private:
  QString FOld;
};

void LoadBytes(TORVWave& w, const QByteArray& b) {
  TBytesStream s(b);
  w.LoadFromStream(&s);
}

}  // namespace

TEST(Wave, InfoComesFromTheFormatChunk) {
  TORVWave w;
  EXPECT_TRUE(w.GetEmpty());
  EXPECT_EQ(w.GetSampleRate(), 0);
  EXPECT_EQ(w.GetChannelMode(), cmUnknown);
  const QByteArray bytes = Wave(2, 44100, 16);
  int changes = 0;
  // The handler counts change notifications, and a single load must fire exactly one.
  w.SetOnChange([&](TObject*) { ++changes; });
  LoadBytes(w, bytes);
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(w.GetFormat(), wfPCM);
  EXPECT_EQ(w.GetChannelMode(), cmStereo);
  EXPECT_EQ(w.GetSampleRate(), 44100);
  EXPECT_EQ(w.GetBits(), 16);
  // The RIFF size field excludes the 8-byte tag-and-size header, so it is the buffer length less
  // 8, while GetSize counts the whole buffer.
  EXPECT_EQ(w.GetInfo().Size, bytes.size() - 8);
  EXPECT_EQ(w.GetSize(), bytes.size());
  // Loading leaves the in-memory wave rewound to its start.
  EXPECT_EQ(w.GetMemoryWave()->GetPosition(), 0);

  TORVWave mono;
  // With the extra arguments the helper writes a format the wave reports as wfUnknown, while
  // channel count and bits are still read.
  LoadBytes(mono, Wave(1, 8000, 8, 10, 3));
  EXPECT_EQ(mono.GetChannelMode(), cmMono);
  EXPECT_EQ(mono.GetFormat(), wfUnknown);
  EXPECT_EQ(mono.GetBits(), 8);
}

TEST(Wave, BadDataKeepsThePreviousSound) {
  const QByteArray good = Wave();
  struct Case {
    const char* Name;
    QByteArray Bytes;
    bool Checking;  // ends inside the header rather than being another format
  };
  QByteArray notWave = good;
  // Bytes 8 to 11 hold the RIFF form type, so overwriting them keeps a valid RIFF header of
  // another form, which must throw EORVInvalidWave rather than the checking error.
  notWave.replace(8, 4, "AVI ");
  // Cutting at 30 bytes stops inside the format chunk and a lone RIFF tag ends the header early;
  // both fail while checking.
  const std::vector<Case> cases = {
      {"not riff", QByteArray("garbage!"), false},
      {"another form", notWave, false},
      {"header cut in the format chunk", good.left(30), true},
      {"only the tag", QByteArray("RIFF"), true},
  };
  for (const Case& k : cases) {
    TORVWave w;
    // Each case starts from a loaded sound, so the checks after the catch show that a failed load
    // keeps the earlier size and sample rate.
    LoadBytes(w, good);
    try {
      LoadBytes(w, k.Bytes);
      ADD_FAILURE() << k.Name << " was loaded";
    } catch (const EORVErrorCheckingWave& e) {
      EXPECT_TRUE(k.Checking) << k.Name;
      EXPECT_EQ(e.Message(), QStringLiteral("GetWaveData: Cannot open file"));
    } catch (const EORVInvalidWave& e) {
      EXPECT_FALSE(k.Checking) << k.Name;
      EXPECT_EQ(e.Message(), QStringLiteral("TORVWave: Cannot open file"));
    }
    EXPECT_EQ(w.GetSize(), good.size()) << k.Name;
    EXPECT_EQ(w.GetSampleRate(), 44100) << k.Name;
  }
  // An empty source empties the wave.
  TORVWave w;
  LoadBytes(w, good);
  // Unlike the bad cases, zero bytes are not an error.
  LoadBytes(w, QByteArray());
  EXPECT_TRUE(w.GetEmpty());
}

TEST(Wave, StreamFormsRoundTrip) {
  TORVWave w;
  LoadBytes(w, Wave(1, 22050, 16, 300));
  TBytesStream ex;
  w.SaveToStreamEx(&ex);
  // SaveToStreamEx writes a 32-bit length equal to the wave's size before the data.
  EXPECT_EQ(Int32At(ex.Bytes(), 0), w.GetSize());
  TBytesStream packed;
  w.SaveCompressedToStream(&packed);
  TORVWave a, b;
  ex.SetPosition(0);
  a.LoadFromStreamEx(&ex);
  packed.SetPosition(0);
  b.LoadCompressedFromStream(&packed);
  TBytesStream sa, sb, sw;
  a.SaveToStream(&sa);
  b.SaveToStream(&sb);
  w.SaveToStream(&sw);
  EXPECT_EQ(sa.Bytes(), sw.Bytes());
  EXPECT_EQ(sb.Bytes(), sw.Bytes());
  // A length beyond the stream is refused before anything is allocated.
  TBytesStream lying(QByteArray::fromHex("ffffff7f") + Wave());
  EXPECT_THROW(a.LoadFromStreamEx(&lying), EReadError);
  EXPECT_EQ(a.GetSize(), w.GetSize());

  const QString path = TestEnv::NewDir() + QStringLiteral("/s.wav");
  w.SaveToFile(path);
  auto c = TORVWave::CreateFromFile(path);
  EXPECT_EQ(c->GetSize(), w.GetSize());
  TORVWave d;
  d.Assign(&w);
  EXPECT_EQ(d.GetSize(), w.GetSize());
  // Assigning null clears the wave instead of throwing.
  d.Assign(nullptr);
  EXPECT_TRUE(d.GetEmpty());
}

TEST(Wave, WithoutAnOutputDevicePlayingAnswersFalse) {
  DeviceScope scope(QStringLiteral("orv_no_such_device"));
  // A device name with no match leaves zero output devices, so every play call below reports
  // failure; the empty wave fails first for having no data.
  EXPECT_EQ(waveOutGetNumDevs(), 0u);
  TORVWave w;
  EXPECT_FALSE(w.PlaySound(sdLoop));  // empty
  LoadBytes(w, Wave());
  EXPECT_FALSE(w.Play());
  EXPECT_FALSE(w.PlaySound(sdSync));
  EXPECT_FALSE(w.PlaySound(sdAsync));
}

TEST(Wave, PlaysThroughTheNullDevice) {
  DeviceScope scope(QStringLiteral("null"));
  // Skips rather than fails where the ALSA configuration lacks a null device.
  if (waveOutGetNumDevs() == 0) GTEST_SKIP() << "ALSA has no null device here";
  TORVWave w;
  LoadBytes(w, Wave(2, 8000, 16, 400));
  EXPECT_TRUE(w.PlaySound(sdSync));
  EXPECT_TRUE(w.Play());
  EXPECT_TRUE(w.PlaySound(sdLoop));
  w.Stop();
  // Valid RIFF that the back end cannot play: the platform error.
  TORVWave odd;
  // The extra helper arguments make a RIFF file this back end rejects: PlaySound answers false,
  // while Play throws EOSError.
  LoadBytes(odd, Wave(2, 8000, 16, 10, 3));
  EXPECT_FALSE(odd.PlaySound(sdSync));
  EXPECT_THROW(odd.Play(), EOSError);
  // A sound still playing when its wave goes away is stopped first.
  {
    // The looping wave is destroyed at the end of this block while still playing; its destructor
    // must stop it before DeviceScope restores the device.
    TORVWave loop;
    LoadBytes(loop, Wave(1, 8000, 8, 8000));
    EXPECT_TRUE(loop.PlaySound(sdLoop));
  }
}
