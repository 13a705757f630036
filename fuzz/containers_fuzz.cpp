// Arbitrary bytes as stored lists. The first byte chooses the reader:
//   0 string list, 1 wave list, 2 bitmap list, 3 image list (plain forms),
//   4 a lone image item, 5 a bitmap file, 6 a wave, 7 a list file of each kind (indexed form)
// Every input must load or raise one of the library's exceptions, never reach outside its
// buffers, and a list that refused the input keeps the one item it held. What loaded is
// written back and read again.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "containers/ORVCont.h"
#include "platform/controls/Sound.h"
#include "platform/runtime/Streams.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

template <class L>
void LoadList(const uint8_t* data, size_t size) {
  L list(nullptr);
  list.Add(nullptr);
  TPointerStream src(data, static_cast<int64_t>(size));
  try {
    list.LoadFromStream(&src);
  } catch (const Exception&) {
    Check(list.GetCount() == 1);
    return;
  }
  TMemoryStream out;
  list.SaveToStream(&out);
  out.SetPosition(0);
  L again(nullptr);
  again.LoadFromStream(&out);
  Check(again.GetCount() == list.GetCount());
}

template <class L>
void LoadFile(const QString& path) {
  L list(nullptr);
  list.Add(nullptr);
  try {
    list.LoadFromFile(path);
  } catch (const Exception&) {
    Check(list.GetCount() == 1);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Nothing is played: the device does not exist.
  SetWaveOutDevice(QStringLiteral("orv_fuzz_no_device"));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t kind = data[0] & 7;
  ++data;
  --size;
  switch (kind) {
    case 0: LoadList<TORVStringList>(data, size); break;
    case 1: LoadList<TORVWaveList>(data, size); break;
    case 2: LoadList<TORVBitmapList>(data, size); break;
    case 3: LoadList<TORVImageList>(data, size); break;
    case 4: {
      TORVImageListItem item(nullptr);
      TPointerStream src(data, static_cast<int64_t>(size));
      try {
        item.ReadData(&src);
        TBitmap canvas;
        canvas.SetSize(8, 8);
        for (int i = 0; i < std::min(item.GetCount(), 4); ++i) {
          item.Draw(canvas.GetCanvas(), 0, 0, i);
          item.DrawExt(canvas.GetCanvas(), TRect{0, 0, 8, 8}, dbStretch | dbTransparent, i);
        }
      } catch (const Exception&) {
      }
      break;
    }
    case 5: {
      TBitmap b;
      try {
        b.LoadFromBytes(QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
        Check(!b.Empty());
      } catch (const EInvalidGraphic&) {
      }
      break;
    }
    case 6: {
      TORVWave w;
      TPointerStream src(data, static_cast<int64_t>(size));
      try {
        w.LoadFromStream(&src);
        w.GetInfo();
        Check(!w.Play());
      } catch (const Exception&) {
      }
      break;
    }
    case 7: {
      static const QString path = QDir::tempPath() + QStringLiteral("/orv_containers_fuzz_%1.bin").arg(QCoreApplication::applicationPid());
      QFile f(path);
      if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 0;
      f.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
      f.close();
      LoadFile<TORVStringList>(path);
      LoadFile<TORVWaveList>(path);
      LoadFile<TORVBitmapList>(path);
      LoadFile<TORVImageList>(path);
      QFile::remove(path);
      break;
    }
  }
  return 0;
}
