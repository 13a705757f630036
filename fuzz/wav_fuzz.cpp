// Arbitrary bytes as a wave file, through the sound player (with no output device, so
// nothing is played) and the wave container. Loading either takes the bytes or raises one
// of the library's exceptions; what loaded saves and loads again unchanged.
#include <cstdint>

#include "containers/ORVCont.h"
#include "fuzz/FuzzSupport.h"
#include "platform/controls/Sound.h"
#include "platform/runtime/Streams.h"

using fuzzsupport::Check;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  SetWaveOutDevice(QStringLiteral("orv_fuzz_no_device"));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 20) return 0;
  // The player reads the image as it is given, by the size passed.
  Check(!sndPlaySoundMemory(data, size, SND_MEMORY | SND_NODEFAULT));
  TORVWave w;
  TPointerStream src(data, static_cast<int64_t>(size));
  try {
    w.LoadFromStream(&src);
  } catch (const Exception&) {
    return 0;
  }
  w.GetInfo();
  Check(!w.Play());
  TMemoryStream out;
  w.SaveToStream(&out);
  out.SetPosition(0);
  TORVWave again;
  again.LoadFromStream(&out);
  Check(again.GetSize() == w.GetSize());
  return 0;
}
