/*
 * Serialises bitmaps, text and wave sounds to streams, draws bitmaps onto canvases, and keeps the
 * process-wide container of four item lists. Bitmap, text and wave payloads are written either as
 * a 32-bit sized byte block or as an LZ block stream, and the reader must be given the same
 * Compressed flag the writer used. The drawing calls all end in DrawOne: DrawBitmap and
 * ClipDrawBitmap handle the palette, DrawBitmapExt lays out the target rectangle, and
 * ClipDrawBitmapExt adds a clip rectangle. TORVWave holds a validated RIFF/WAVE image in memory
 * and plays it from that buffer, so it stops playback before it replaces or frees the buffer.
 */
#include "containers/ORVCont.h"

#include <QFileInfo>
#include <algorithm>
#include <cmath>

#include "compression/ORVCompress.h"
#include "foundation/ORVClass.h"
#include "foundation/ORVSysIn.h"
#include "platform/runtime/Filer.h"
#include "platform/controls/Sound.h"

using namespace ORVItemFlags;

namespace {

const QString kInvalidBitmap = QStringLiteral("Bitmap image is not valid");

// The bytes of an LZ block stream read from the stream's position.
QByteArray ReadBlockStream(TStream* Stream) {
  TMemoryStream out;
  DecompressStream(Stream, &out, cmLZ);
  QByteArray bytes(static_cast<qsizetype>(out.GetSize()), Qt::Uninitialized);
  // An empty result skips the copy, so Memory() is never read for a zero-length stream.
  if (!bytes.isEmpty()) std::memcpy(bytes.data(), out.Memory(), static_cast<size_t>(bytes.size()));
  return bytes;
}

void WriteBlockStream(TStream* Stream, const QByteArray& Bytes) {
  TPointerStream in(Bytes.constData(), Bytes.size());
  CompressStream(&in, Stream, Bytes.size(), cmLZ);
}

// Gives false only when the application realises palettes itself on a screen of 8 bits or fewer;
// in every other case the drawing calls select and realise the bitmap's palette.
bool PaletteRealizable() {
  // A palette device with the application's own realisation leaves the palette alone.
  const bool autoRealize = ApplicationObject && ApplicationObject->GetOptions().Contains(aoAutoRealizePalette);
  return !(autoRealize && ScreenColorDepth() <= 8);
}

}  // namespace

// Gives the colour count passed to WriteBitmapPayload; -1 for spfDefault makes it save the bitmap
// in its own format.
int32_t SavePixelColors(TORVSavePixelFormat Format) {
  switch (Format) {
    case spfMono: return 2;
    case spf4bit: return 16;
    case spf8bit: return 256;
    case spf16bit: return 65536;
    default: return -1;
  }
}

uint8_t SavePixelFlag(TORVSavePixelFormat Format) {
  switch (Format) {
    case spfMono: return ifMono;
    case spf4bit: return if4bit;
    case spf8bit: return if8bit;
    case spf16bit: return if16bit;
    default: return 0;
  }
}

// Flags are tested from mono upward, so the first one set wins: mono and 8-bit together give
// spfMono.
TORVSavePixelFormat SavePixelFromFlags(uint8_t Flags) {
  if (Flags & ifMono) return spfMono;
  if (Flags & if4bit) return spf4bit;
  if (Flags & if8bit) return spf8bit;
  if (Flags & if16bit) return spf16bit;
  return spfDefault;
}

// ---------------------------------------------------------------------------------------
// RIFF check

bool GetWaveData(TStream* Stream, TORVWaveInfo& Info) {
  // An empty stream is simply not a wave. A header cut short throws EORVErrorCheckingWave from
  // read instead of returning false.
  if (!Stream || Stream->GetSize() == 0) return false;
  // Puts the stream back at position 0 on every exit, including a throw, so the caller can read
  // the wave from its start.
  struct TRewind {
    TStream* S;
    ~TRewind() { S->SetPosition(0); }
  } rewind{Stream};
  Stream->SetPosition(0);
  auto read = [Stream](void* p, int n) {
    if (Stream->Read(p, n) != n) throw EORVErrorCheckingWave(QStringLiteral("GetWaveData: Cannot open file"));
  };
  auto tag = [&](const char* t) {
    char b[4];
    read(b, 4);
    return std::memcmp(b, t, 4) == 0;
  };
  auto i32 = [&]() {
    uint8_t b[4];
    read(b, 4);
    return static_cast<int32_t>(b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24));
  };
  auto u16 = [&]() {
    uint8_t b[2];
    read(b, 2);
    return static_cast<uint16_t>(b[0] | (b[1] << 8));
  };
  TORVWaveInfo info;
  // Only the tags decide false; the numeric fields are taken as they are, and the fmt chunk must
  // directly follow WAVE.
  if (!tag("RIFF")) return false;
  info.Size = i32();
  if (!tag("WAVE")) return false;
  if (!tag("fmt ")) return false;
  i32();  // chunk length
  // Format tag 1 is PCM; any other tag is kept as wfUnknown, not rejected.
  info.Format = u16() == 1 ? wfPCM : wfUnknown;
  const uint16_t channels = u16();
  info.Channels = channels == 1 ? cmMono : channels == 2 ? cmStereo : cmUnknown;
  info.SampleRate = i32();
  i32();  // average byte rate
  u16();  // block alignment
  info.BitsCount = u16();
  Info = info;
  return true;
}

// ---------------------------------------------------------------------------------------
// Payloads

QByteArray DIBFileFromBitmap(const TBitmap* Bitmap, int32_t Colors) {
  if (!Bitmap || !Bitmap->HandleAllocated()) throw Exception(kInvalidBitmap);
  // Picks the smallest depth that holds Colors: 2 gives 1 bit, 16 gives 4, 256 gives 8, and
  // anything larger gives 16, which the next line turns into 24.
  int bits = Colors <= 2 ? 1 : Colors <= 16 ? 4 : Colors <= 256 ? 8 : 16;
  if (bits == 16 || bits == 32) bits = 24;
  QByteArray pixels;
  std::vector<RGBQUAD> table;
  if (!GetDIBits(*Bitmap, bits, pixels, table)) throw Exception(kInvalidBitmap);
  const int32_t w = Bitmap->GetWidth(), h = Bitmap->GetHeight();
  // Rows are padded to whole 32-bit words: w = 10 at 4 bits is 40 bits, (40 + 31) / 32 = 2 words,
  // so 8 bytes per row.
  const int32_t imageSize = h * (((w * bits + 31) / 32) * 4);
  // Paletted depths carry 2^bits entries of 4 bytes each (8 bits gives 1024 bytes); 24-bit has no
  // table.
  const int32_t tableSize = bits == 24 ? 0 : (1 << bits) * 4;
  TBytesStream s;
  s.WriteBuffer("BM", 2);
  // File size, then pixel offset: the 14-byte file header plus the 40-byte info header plus the
  // table.
  ORVWriteInt32(&s, 14 + 40 + tableSize + imageSize);
  ORVWriteInt32(&s, 0);  // two reserved 16-bit zeros
  ORVWriteInt32(&s, 14 + 40 + tableSize);
  ORVWriteInt32(&s, 40);
  ORVWriteInt32(&s, w);
  ORVWriteInt32(&s, h);
  // Planes = 1 and the bit count, each as a little-endian 16-bit word.
  const uint8_t planesBits[4] = {1, 0, static_cast<uint8_t>(bits), 0};
  s.WriteBuffer(planesBits, 4);
  ORVWriteInt32(&s, 0);  // no compression
  ORVWriteInt32(&s, imageSize);
  for (int i = 0; i < 4; ++i) ORVWriteInt32(&s, 0);  // resolutions, colours used and important
  for (int i = 0; i < tableSize / 4; ++i) {
    // Entries beyond what GetDIBits returned are written as black, so the table always has its
    // full size.
    const RGBQUAD q = i < static_cast<int>(table.size()) ? table[static_cast<size_t>(i)] : RGBQUAD{};
    const uint8_t e[4] = {q.rgbBlue, q.rgbGreen, q.rgbRed, 0};
    s.WriteBuffer(e, 4);
  }
  s.WriteBuffer(pixels.constData(), pixels.size());
  return s.Bytes();
}

void WriteBitmapPayload(TStream* Stream, const TBitmap* Bitmap, int32_t Colors, bool Compressed) {
  QByteArray bytes;
  // -1 saves the bitmap in its own format; any other value goes through the DIB writer at the
  // depth Colors implies.
  if (Colors == -1) {
    if (!Bitmap || !Bitmap->HandleAllocated()) throw Exception(kInvalidBitmap);
    bytes = Bitmap->SaveToBytes();
  } else {
    // A monochrome bitmap written compressed is reduced to 1 bit, whatever Colors asked for.
    if (Compressed && Bitmap && Bitmap->GetMonochrome()) Colors = 2;
    bytes = DIBFileFromBitmap(Bitmap, Colors);
  }
  if (Compressed)
    WriteBlockStream(Stream, bytes);
  else
    ORVWriteSizedBytes(Stream, bytes);
}

void ReadBitmapPayload(TStream* Stream, TBitmap* Bitmap, bool Compressed) {
  // Compressed must match the writer's flag; the two framings are not told apart from the bytes.
  const QByteArray bytes = Compressed ? ReadBlockStream(Stream) : ORVReadSizedBytes(Stream);
  Bitmap->LoadFromBytes(bytes);
}

void WriteTextPayload(TStream* Stream, const TStrings* Lines, bool Compressed) {
  QByteArray bytes;
  for (int i = 0; i < Lines->GetCount(); ++i) {
    // Every line, the last one included, is UTF-8 followed by CR LF, so two lines "a" and "b" give
    // a\r\nb\r\n.
    bytes.append(Lines->Get(i).toUtf8());
    bytes.append("\r\n");
  }
  if (Compressed)
    WriteBlockStream(Stream, bytes);
  else
    ORVWriteSizedBytes(Stream, bytes);
}

void ReadTextPayload(TStream* Stream, TStrings* Lines, bool Compressed) {
  const QByteArray bytes = Compressed ? ReadBlockStream(Stream) : ORVReadSizedBytes(Stream);
  Lines->SetText(QString::fromUtf8(bytes));
}

// ---------------------------------------------------------------------------------------
// Drawing

void MakeImageAndMask(TBitmap* Picture, TColor Color, TBitmap* Image, TBitmap* Mask) {
  // Both the key and each pixel go through ColorToRGB, so system colours compare by their RGB
  // value.
  const TColor key = ColorToRGB(Color);
  const int w = Picture->GetWidth(), h = Picture->GetHeight();
  // Mask first, from a 24-bit copy: white where the picture has the colour.
  TBitmap mask;
  mask.SetSize(w, h);
  mask.SetMonochrome(true);
  TBitmap image;
  image.Assign(Picture);
  image.SetMonochrome(false);
  image.SetPixelFormat(pf24bit);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const bool transparent = ColorToRGB(Picture->GetPixel(x, y)) == key;
      mask.SetPixel(x, y, transparent ? clWhite : clBlack);
      // Transparent pixels become black in the image so that the OR in MaskedBlt leaves the
      // destination unchanged there.
      if (transparent) image.SetPixel(x, y, clBlack);
    }
  Mask->Assign(&mask);
  Image->Assign(&image);
}

namespace {

// Two raster passes: the mask ANDs the destination, so white keeps it and black clears it, then
// the image ORs its pixels into the cleared spots. White background and black text set how the
// monochrome mask maps to colour; both are restored afterwards.
void MaskedBlt(TCanvas* Canvas, const TRect& Dest, TCanvas* Source, TCanvas* Mask, const TRect& SourceRect) {
  const TColor bk = Canvas->GetBkColor(), text = Canvas->GetTextColor();
  Canvas->SetBkColor(clWhite);
  Canvas->SetTextColor(clBlack);
  Canvas->BitBlt(Dest, Mask, SourceRect, SRCAND);
  Canvas->BitBlt(Dest, Source, SourceRect, SRCPAINT);
  Canvas->SetBkColor(bk);
  Canvas->SetTextColor(text);
}

void DrawOne(TCanvas* Canvas, const TRect& Dest, TCanvas* SourceCanvas, TPersistent* Picture, HPALETTE Palette,
             TColor Value, uint16_t Flags, const TRect& SourceRect) {
  // Brush copy draws only when Picture is a TBitmap, keyed on its transparent colour; any other
  // Picture draws nothing.
  if (Flags & dbBrushCopy) {
    if (auto* bmp = dynamic_cast<TBitmap*>(Picture)) {
      Canvas->GetBrush()->SetColor(Value);
      Canvas->BrushCopy(Dest, bmp, SourceRect, bmp->GetTransparentColor());
    }
    return;
  }
  // A mask path that is not given a TCanvas falls through to the transparent or plain copy.
  if (Flags & dbMask) {
    if (auto* mask = dynamic_cast<TCanvas*>(Picture)) {
      MaskedBlt(Canvas, Dest, SourceCanvas, mask, SourceRect);
      return;
    }
  }
  // The mask is rebuilt from a copy of the source rectangle on every call, tile by tile when
  // tiling, which costs a pixel loop of sw * sh each time.
  if ((Flags & dbTransparent) && Value != clNone) {
    const int sw = SourceRect.Width(), sh = SourceRect.Height();
    if (sw <= 0 || sh <= 0 || !SourceCanvas) return;
    TBitmap part;
    part.SetSize(sw, sh);
    part.GetCanvas()->BitBlt(TRect{0, 0, sw, sh}, SourceCanvas, SourceRect, SRCCOPY);
    TBitmap image, mask;
    MakeImageAndMask(&part, Value, &image, &mask);
    (void)Palette;  // a true-colour picture needs no palette of its own
    MaskedBlt(Canvas, Dest, image.GetCanvas(), mask.GetCanvas(), TRect{0, 0, sw, sh});
    return;
  }
  // Plain copy at the source size, never stretched, even when Dest is larger.
  Canvas->BitBlt(Dest, SourceCanvas, SourceRect, SRCCOPY);
}

}  // namespace

void DrawBitmapExt(TCanvas* Canvas, const TRect& Target, TCanvas* SourceCanvas, TRect& Painted, TPersistent* Picture,
                   HPALETTE Palette, TColor Value, uint16_t Flags, const TRect& SourceRect) {
  // Painted starts empty so that every early return reports nothing drawn.
  Painted = TRect{};
  const int tw = Target.Width(), th = Target.Height();
  const int sw = SourceRect.Width(), sh = SourceRect.Height();
  if (!Canvas || tw <= 0 || th <= 0 || sw <= 0 || sh <= 0) return;
  // Tiles from the top-left corner in steps of the source size: th = 100 with sh = 30 runs r from
  // 0 to 4, five rows covering 150 pixels. Painted is the whole target.
  if (Flags & dbTile) {
    Painted = Target;
    for (int r = 0; r <= th / sh + 1; ++r)
      for (int c = 0; c <= tw / sw + 1; ++c) {
        const TRect d{Target.Left + c * sw, Target.Top + r * sh, Target.Left + (c + 1) * sw, Target.Top + (r + 1) * sh};
        DrawOne(Canvas, d, SourceCanvas, Picture, Palette, Value, Flags, SourceRect);
      }
    return;
  }
  TRect dest;
  if (Flags & dbStretch) {
    // Both keep flags scale by the smaller factor: a 200 x 100 target and a 50 x 50 source give k
    // = min(4, 2) = 2, so a 100 x 100 rectangle at the target's top-left.
    const uint16_t keep = Flags & (dbKeepWidth | dbKeepHeight);
    if (keep == (dbKeepWidth | dbKeepHeight)) {
      const double k = std::min(static_cast<double>(tw) / sw, static_cast<double>(th) / sh);
      dest = TRect{Target.Left, Target.Top, Target.Left + static_cast<int>(sw * k), Target.Top + static_cast<int>(sh * k)};
    } else if (keep == dbKeepHeight) {
      // Full width, with the height following the source's aspect: a 200-wide target and a 50 x 25
      // source give 200 / 50 * 25 = 100.
      dest = TRect{Target.Left, Target.Top, Target.Right,
                   Target.Top + static_cast<int>(std::nearbyint(static_cast<double>(tw) / sw * sh))};
    } else if (keep == dbKeepWidth) {
      // Full height, with the width following the aspect: a 100-high target and a 25 x 50 source
      // give 100 / 50 * 25 = 50.
      dest = TRect{Target.Left, Target.Top, Target.Left + static_cast<int>(std::nearbyint(static_cast<double>(th) / sh * sw)),
                   Target.Bottom};
    } else {
      dest = Target;
    }
  } else if (Flags & dbCenter) {
    // A source larger than the target gives a negative offset: tw = 100 and sw = 140 start 20
    // pixels left of the target.
    const int x = Target.Left + (tw - sw) / 2, y = Target.Top + (th - sh) / 2;
    dest = TRect{x, y, x + sw, y + sh};
  } else {
    dest = TRect{Target.Left, Target.Top, Target.Left + sw, Target.Top + sh};
  }
  // A scaled rectangle that truncates to zero width or height reports the whole target as painted.
  Painted = dest.Width() > 0 && dest.Height() > 0 ? dest : Target;
  DrawOne(Canvas, dest, SourceCanvas, Picture, Palette, Value, Flags, SourceRect);
}

void DrawBitmap(TCanvas* Canvas, const TRect& Target, TBitmap* Bitmap, TRect& Painted, TColor Value, uint16_t Flags) {
  Painted = TRect{};
  if (!Canvas || !Bitmap) return;
  HPALETTE palette = nullptr, old = nullptr;
  // The palette is used only when asked for, present, and not left to the application's own
  // realisation.
  const bool usePalette = (Flags & dbPalette) && Bitmap->GetPalette() && PaletteRealizable();
  if (usePalette) {
    palette = Bitmap->GetPalette();
    old = Canvas->SelectPalette(palette);
    Canvas->RealizePalette();
  }
  const TRect source{0, 0, Bitmap->GetWidth(), Bitmap->GetHeight()};
  // Brush copy needs the bitmap itself as Picture and no source canvas; every other mode reads
  // from the bitmap's canvas.
  if (Flags & dbBrushCopy)
    DrawBitmapExt(Canvas, Target, nullptr, Painted, Bitmap, palette, Value, Flags, source);
  else
    DrawBitmapExt(Canvas, Target, Bitmap->GetCanvas(), Painted, nullptr, palette, Value, Flags, source);
  // The previous palette is restored only on a normal return.
  if (usePalette) Canvas->SelectPalette(old);
}

void ClipDrawBitmapExt(TCanvas* Canvas, const TRect& Target, TCanvas* SourceCanvas, TPersistent* Picture, TColor Value,
                       int32_t Pos, uint16_t Flags, const TRect& SourceRect) {
  if (!Canvas) return;
  TRect painted;
  if (!(Flags & dbClip)) {
    DrawBitmapExt(Canvas, Target, SourceCanvas, painted, Picture, nullptr, Value, Flags, SourceRect);
    return;
  }
  const auto p = static_cast<uint32_t>(Pos);
  // Pos packs dx in the low 16 bits and dy in the high 16, both unsigned: 0x00050003 gives dx = 3
  // and dy = 5.
  const int dx = static_cast<int>(p & 0xFFFF), dy = static_cast<int>(p >> 16);
  const TRect clip{Target.Left + dx, Target.Top + dy, Target.Right + dx, Target.Bottom + dy};
  // The clip is the target rectangle moved by (dx, dy), while drawing still uses the unmoved
  // target.
  Canvas->SelectClipRect(&clip);
  try {
    DrawBitmapExt(Canvas, Target, SourceCanvas, painted, Picture, nullptr, Value, Flags, SourceRect);
  } catch (...) {
    // Clears the clip before rethrowing, so a failed draw does not leave the canvas clipped.
    Canvas->SelectClipRect(nullptr);
    throw;
  }
  Canvas->SelectClipRect(nullptr);
}

void ClipDrawBitmap(TCanvas* Canvas, const TRect& Target, TBitmap* Bitmap, TColor Value, int32_t Pos, uint16_t Flags) {
  if (!Canvas || !Bitmap) return;
  HPALETTE old = nullptr;
  const bool usePalette = (Flags & dbPalette) && Bitmap->GetPalette() && PaletteRealizable();
  if (usePalette) {
    old = Canvas->SelectPalette(Bitmap->GetPalette());
    Canvas->RealizePalette();
  }
  ClipDrawBitmapExt(Canvas, Target, Bitmap->GetCanvas(), Bitmap, Value, Pos, Flags,
                    TRect{0, 0, Bitmap->GetWidth(), Bitmap->GetHeight()});
  if (usePalette) Canvas->SelectPalette(old);
}

// ---------------------------------------------------------------------------------------
// TORVWave

TORVWave::TORVWave(TPersistent* Owner) : TORVCustomWave(Owner) {}

TORVWave::~TORVWave() {
  // Stops only when there is data that could be playing from this object's buffer.
  if (FMemoryWave) Stop();
}

std::unique_ptr<TORVWave> TORVWave::CreateFromFile(const QString& FileName) {
  auto w = std::make_unique<TORVWave>(nullptr);
  w->LoadFromFile(FileName);
  return w;
}

const TClassInfo& TORVWave::StaticClassInfo() {
  static const TClassInfo info = TClassBuilder<TORVWave, TPersistent>("TORVWave");
  return info;
}

// Holding no stream and holding a zero-length stream both count as empty.
bool TORVWave::GetEmpty() const { return !FMemoryWave || FMemoryWave->GetSize() == 0; }
int64_t TORVWave::GetSize() const { return FMemoryWave ? FMemoryWave->GetSize() : 0; }

TORVWaveInfo TORVWave::GetInfo() const {
  TORVWaveInfo info;
  if (GetEmpty()) return info;
  // A failed check leaves info at its defaults, so GetInfo never throws.
  try {
    GetWaveData(FMemoryWave.get(), info);
  } catch (const EORVErrorCheckingWave&) {
    // Stored data passed the check when it was loaded.
  }
  return info;
}

bool TORVWave::Play() {
  // Returns false when empty or when there is no output device; a failed play raises the OS error.
  if (GetEmpty() || waveOutGetNumDevs() == 0) return false;
  if (!sndPlaySoundMemory(FMemoryWave->Memory(), static_cast<size_t>(FMemoryWave->GetSize()),
                          SND_ASYNC | SND_NODEFAULT | SND_MEMORY))
    RaiseLastOSError();
  return true;
}

bool TORVWave::PlaySoundExt(TORVSndPlayMode aValue) {
  if (GetEmpty() || waveOutGetNumDevs() == 0) return false;
  UINT flags = SND_NODEFAULT | SND_MEMORY;
  if (aValue == sdAsync) flags |= SND_ASYNC;
  // Loop always plays asynchronously; any other mode plays synchronously and reports failure as
  // false instead of raising.
  if (aValue == sdLoop) flags |= SND_ASYNC | SND_LOOP;
  return sndPlaySoundMemory(FMemoryWave->Memory(), static_cast<size_t>(FMemoryWave->GetSize()), flags) != FALSE;
}

void TORVWave::Stop() { sndPlaySoundMemory(nullptr, 0, SND_MEMORY); }

void TORVWave::Adopt(std::unique_ptr<TMemoryStream> Data) {
  // Asynchronous play reads straight from FMemoryWave's memory, so it is stopped before the old
  // buffer is released.
  Stop();
  Data->SetPosition(0);
  FMemoryWave = std::move(Data);
  Changed();
}

void TORVWave::LoadBytes(TStream* Source, int64_t Count) {
  // A source of size zero clears the wave whatever Count says.
  if (Source->GetSize() == 0) {
    FreeWave();
    return;
  }
  const int64_t left = Source->GetSize() - Source->GetPosition();
  // Count must fit within what remains after the position; a negative Count is refused as well.
  if (Count < 0 || Count > left) throw EReadError(QStringLiteral("Stream read error"));
  auto data = std::make_unique<TMemoryStream>();
  data->SetSize(Count);
  if (Count > 0) Source->ReadBuffer(data->Memory(), Count);
  data->SetPosition(0);
  TORVWaveInfo info;
  // The copy is checked before adoption, so invalid data raises and leaves the current wave
  // untouched.
  if (!GetWaveData(data.get(), info)) throw EORVInvalidWave(ClassName() + QStringLiteral(": Cannot open file"));
  Adopt(std::move(data));
}

void TORVWave::LoadFromFile(const QString& FileName) {
  TFileStream f(FileName, fmOpenRead | fmShareExclusive);
  LoadBytes(&f, f.GetSize());
}

// Takes everything from the position to the end of the stream.
void TORVWave::LoadFromStream(TStream* Stream) { LoadBytes(Stream, Stream->GetSize() - Stream->GetPosition()); }

void TORVWave::LoadFromStreamEx(TStream* Stream) {
  // Reads the 32-bit length prefix that SaveToStreamEx writes, then exactly that many bytes.
  const int32_t n = ORVReadInt32(Stream);
  LoadBytes(Stream, n);
}

void TORVWave::LoadCompressedFromStream(TStream* Stream) {
  // Decodes the LZ block stream that SaveCompressedToStream writes, then validates it like any
  // other load.
  const QByteArray bytes = ReadBlockStream(Stream);
  TPointerStream s(bytes.constData(), bytes.size());
  LoadBytes(&s, bytes.size());
}

void TORVWave::SaveToStream(TStream* Stream) {
  if (GetEmpty()) return;
  Stream->WriteBuffer(FMemoryWave->Memory(), FMemoryWave->GetSize());
}

void TORVWave::SaveToStreamEx(TStream* Stream) {
  // An empty wave writes a length of 0 and no bytes, which LoadFromStreamEx reads back as a
  // zero-length load.
  ORVWriteInt32(Stream, static_cast<int32_t>(GetSize()));
  SaveToStream(Stream);
}

void TORVWave::SaveCompressedToStream(TStream* Stream) {
  // An empty wave still writes a block stream, one that decodes to no bytes.
  TPointerStream in(GetEmpty() ? nullptr : FMemoryWave->Memory(), GetSize());
  CompressStream(&in, Stream, GetSize(), cmLZ);
}

void TORVWave::SaveToFile(const QString& FileName) {
  // fmCreate replaces an existing file; an empty wave leaves it zero bytes long.
  TFileStream f(FileName, fmCreate);
  SaveToStream(&f);
}

void TORVWave::FreeWave() {
  Stop();
  FMemoryWave.reset();
  Changed();
}

void TORVWave::Assign(TPersistent* Source) {
  // Assigning null clears the wave and reports a change.
  if (!Source) {
    FreeWave();
    return;
  }
  if (auto* w = dynamic_cast<TORVWave*>(Source)) {
    // Self-assignment is skipped; otherwise the bytes are copied into a fresh buffer, so the two
    // waves never share memory.
    if (w == this) return;
    auto data = std::make_unique<TMemoryStream>();
    if (!w->GetEmpty()) data->WriteBuffer(w->FMemoryWave->Memory(), w->FMemoryWave->GetSize());
    Adopt(std::move(data));
    return;
  }
  TORVCustomWave::Assign(Source);
}

void TORVWave::DefineProperties(TFiler* Filer) {
  TORVCustomWave::DefineProperties(Filer);
  // Data is stored only when a stream exists; loading passes the whole property buffer to
  // LoadFromStream.
  Filer->DefineBinaryProperty(
      QStringLiteral("Data"),
      [this](const QByteArray& Data) {
        TPointerStream s(Data.constData(), Data.size());
        LoadFromStream(&s);
      },
      [this]() {
        TBytesStream s;
        SaveToStream(&s);
        return s.Bytes();
      },
      FMemoryWave != nullptr);
}

// ---------------------------------------------------------------------------------------
// TORVContainer

TORVContainer* ORVContainer = nullptr;

void RegisterContainerClasses() {
  // The static initialiser runs exactly once, so repeated calls never register a class twice.
  static const bool done = [] {
    RegisterClass<TORVBitmapListItem>();
    RegisterClass<TORVStringListItem>();
    RegisterClass<TORVWaveListItem>();
    RegisterClass<TORVImageListItem>();
    RegisterClass<TORVBitmapList>();
    RegisterClass<TORVStringList>();
    RegisterClass<TORVWaveList>();
    RegisterClass<TORVImageList>();
    RegisterClass<TORVContainer>();
    return true;
  }();
  (void)done;
}

TORVContainer* InitializeContainers() {
  RegisterContainerClasses();
  // Creates the process-wide container on the first call only; later calls return the same one.
  if (!ORVContainer) ORVContainer = new TORVContainer(nullptr);
  return ORVContainer;
}

void FinalizeContainers() {
  // Clears the global after deleting it, so a later InitializeContainers builds a new container.
  delete ORVContainer;
  ORVContainer = nullptr;
}

TORVContainer::TORVContainer(TComponent* AOwner)
    : TORVBaseController(AOwner),
      FBitmapList(new TORVBitmapList(this)),
      FImageList(new TORVImageList(this)),
      FWaveList(new TORVWaveList(this)),
      FStringList(new TORVStringList(this)) {
  // One handler sends the change events of all four lists to ListChanged, with the list as sender.
  const TNotifyEvent handler = [this](TObject* Sender) { ListChanged(Sender); };
  FBitmapList->SetOnChange(handler);
  FImageList->SetOnChange(handler);
  FWaveList->SetOnChange(handler);
  FStringList->SetOnChange(handler);
}

TORVContainer::~TORVContainer() {
  // Handlers are cleared first, so changes the lists raise while they are torn down no longer
  // reach this container.
  FBitmapList->SetOnChange(nullptr);
  FImageList->SetOnChange(nullptr);
  FWaveList->SetOnChange(nullptr);
  FStringList->SetOnChange(nullptr);
}

const TClassInfo& TORVContainer::StaticClassInfo() {
  static const TClassInfo info = TClassBuilder<TORVContainer, TORVBaseController>("TORVContainer");
  return info;
}

// The setters copy the given list's contents into the owned list; the owned list object never
// changes.
void TORVContainer::SetBitmapList(TORVBitmapList* Value) { FBitmapList->Assign(Value); }
void TORVContainer::SetImageList(TORVImageList* Value) { FImageList->Assign(Value); }
void TORVContainer::SetStringList(TORVStringList* Value) { FStringList->Assign(Value); }
void TORVContainer::SetWaveList(TORVWaveList* Value) { FWaveList->Assign(Value); }

void TORVContainer::ListChanged(TObject* Sender) {
  // A list's item reports its own changes through the list.
  if (auto* item = dynamic_cast<TORVListItem*>(Sender)) Sender = item->GetListOwner();
  // While the form is being edited (csDesigning), its container also fills the process-wide one.
  if (GetComponentState().Contains(csDesigning) && ORVContainer && ORVContainer != this) {
    // A container being designed copies the list that changed into the process-wide container, but
    // never into itself.
    if (Sender == FBitmapList) ORVContainer->SetBitmapList(FBitmapList);
    else if (Sender == FImageList) ORVContainer->SetImageList(FImageList);
    else if (Sender == FStringList) ORVContainer->SetStringList(FStringList);
    else if (Sender == FWaveList) ORVContainer->SetWaveList(FWaveList);
  }
  // Every change reaches ChangeHandler, with an item's list as sender in place of the item.
  ChangeHandler(Sender);
}
