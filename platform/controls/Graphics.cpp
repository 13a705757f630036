/*
 * Converts colours to and from names, numbers and Qt colours, and implements the font, bitmap and
 * canvas objects that draw on Qt images. A TColor keeps red in its low byte with green and blue
 * above it, and a top byte of 0xFF makes ColorToQColor take the colour from the application
 * palette instead. TBitmap holds its pixels in an opaque 32-bit QImage, together with a pixel
 * format and colour table that decide how SaveToBytes writes a BMP through GetDIBits and BuildBmp.
 * LoadFromBytes reads such a file through ReadBmp, which checks each field against the buffer
 * before using it. TCanvas works on whatever image Target() gives it and does fills and
 * raster-operation copies pixel by pixel, keeping to its clip rectangle and to monochrome targets.
 */
#include "platform/controls/Graphics.h"

#include <QApplication>
#include <QFont>
#include <QPalette>
#include <QFile>
#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <set>

#include "platform/runtime/Streams.h"


namespace {

struct TColorName {
  TColor Color;
  const char* Name;
};
// The one table behind name lookups in both directions; names are matched without regard to case.
constexpr std::array<TColorName, 22> kColorNames{{
    {clBlack, "clBlack"},       {clMaroon, "clMaroon"},   {clGreen, "clGreen"},
    {clOlive, "clOlive"},       {clNavy, "clNavy"},       {clPurple, "clPurple"},
    {clTeal, "clTeal"},         {clGray, "clGray"},       {clSilver, "clSilver"},
    {clRed, "clRed"},           {clLime, "clLime"},       {clYellow, "clYellow"},
    {clBlue, "clBlue"},         {clFuchsia, "clFuchsia"}, {clAqua, "clAqua"},
    {clWhite, "clWhite"},       {clWindow, "clWindow"},   {clWindowText, "clWindowText"},
    {clBtnFace, "clBtnFace"},   {clHighlight, "clHighlight"}, {clNone, "clNone"},
    {clDefault, "clDefault"},
}};

}  // namespace

QString ColorToString(TColor Color) {
  for (const auto& n : kColorNames)
    if (n.Color == Color) return QString::fromLatin1(n.Name);
  // A colour without a name is written as $ and eight upper-case hex digits, so 0x0080FF becomes
  // "$000080FF".
  return QStringLiteral("$%1").arg(static_cast<uint32_t>(Color), 8, 16, QLatin1Char('0')).toUpper();
}

bool IdentToColor(const QString& Ident, TColor& Color) {
  for (const auto& n : kColorNames)
    if (Ident.compare(QLatin1String(n.Name), Qt::CaseInsensitive) == 0) {
      Color = n.Color;
      return true;
    }
  return false;
}

QString ColorToIdentValue(int64_t Value) {
  for (const auto& n : kColorNames)
    if (n.Color == static_cast<TColor>(Value)) return QLatin1String(n.Name);
  // An empty string means the value has no name.
  return QString();
}

bool IdentToColorValue(const QString& Ident, int64_t& Value) {
  TColor c = 0;
  if (!IdentToColor(Ident, c)) return false;
  Value = c;
  return true;
}

TColor StringToColor(const QString& S) {
  TColor c;
  const QString t = S.trimmed();
  // A name is tried first; after that a $ or 0x prefix is read as hex and anything else as
  // decimal.
  if (IdentToColor(t, c)) return c;
  bool ok = false;
  qlonglong v = 0;
  if (t.startsWith(QLatin1Char('$')))
    v = t.mid(1).toLongLong(&ok, 16);
  else if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
    v = t.mid(2).toLongLong(&ok, 16);
  else
    v = t.toLongLong(&ok, 10);
  // Values from INT32_MIN to UINT32_MAX are accepted and kept as their low 32 bits, so "-1" and
  // "$FFFFFFFF" give the same colour.
  if (!ok || v < INT32_MIN || v > UINT32_MAX)
    throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(S));
  return static_cast<TColor>(static_cast<uint32_t>(v));
}

QColor ColorToQColor(TColor Color) {
  const uint32_t c = static_cast<uint32_t>(Color);
  // A top byte of 0xFF takes the colour from the application palette by its low byte; any low byte
  // other than the three listed gives the Button colour.
  if ((c >> 24) == 0xFF) {
    const QPalette pal = QApplication::palette();
    switch (c & 0xFF) {
      case 5: return pal.color(QPalette::Base);
      case 8: return pal.color(QPalette::Text);
      case 13: return pal.color(QPalette::Highlight);
      default: return pal.color(QPalette::Button);
    }
  }
  // Worked example: $000080FF gives red 255, green 128 and blue 0.
  return QColor(static_cast<int>(c & 0xFF), static_cast<int>((c >> 8) & 0xFF), static_cast<int>((c >> 16) & 0xFF));
}

TColor QColorToColor(const QColor& Color) {
  // Only red, green and blue are kept; alpha is dropped, so the result's top byte is zero.
  return static_cast<TColor>(static_cast<uint32_t>(Color.red()) | (static_cast<uint32_t>(Color.green()) << 8) |
                             (static_cast<uint32_t>(Color.blue()) << 16));
}

// ---------------------------------------------------------------------------------------

const TClassInfo& TFont::StaticClassInfo() {
  // Height is Stored(false) because GetHeight computes it from Size, so Size alone carries the
  // value.
  static const TClassInfo info = TClassBuilder<TFont, TPersistent>("TFont")
                                     .Property("Color", &TFont::GetColor, &TFont::SetColor)
                                     .Property("Name", &TFont::GetName, &TFont::SetName)
                                     .Property("Size", &TFont::GetSize, &TFont::SetSize)
                                     .Property("Height", &TFont::GetHeight, &TFont::SetHeight)
                                     .Stored(false)
                                     .Property("Style", &TFont::GetStyle, &TFont::SetStyle);
  return info;
}

void TFont::Changed() {
  if (FOnChange) FOnChange(this);
}
void TFont::SetName(const QString& Value) {
  // Each setter calls Changed only on a real change, so storing the same value again fires no
  // OnChange.
  if (Value == FName) return;
  FName = Value;
  Changed();
}
void TFont::SetSize(int32_t Value) {
  if (Value == FSize) return;
  FSize = Value;
  Changed();
}
void TFont::SetColor(TColor Value) {
  if (Value == FColor) return;
  FColor = Value;
  Changed();
}
void TFont::SetStyle(TFontStyles Value) {
  if (Value == FStyle) return;
  FStyle = Value;
  Changed();
}

// Converts points to pixels at 96 per inch, rounded and negated: Size 10 gives -(960 + 36) / 72 =
// -13.
int32_t TFont::GetHeight() const { return -(FSize * 96 + 36) / 72; }

void TFont::SetHeight(int32_t Value) {
  // A negative height is the character height in pixels at 96 pixels per inch, a positive
  // one the cell height; both give a point size.
  const int32_t pixels = Value < 0 ? -Value : Value * 3 / 4 + 1;
  // Worked example: -13 gives 13 pixels and (936 + 48) / 96 = 10 points, and 16 gives 13 pixels
  // and the same 10; the result is never below 1.
  SetSize(std::max<int32_t>(1, (pixels * 72 + 48) / 96));
}

QFont TFont::ToQFont() const {
  // A family this machine lacks gives way to the desktop's sans serif font.
  QFont f(FName);
  f.setFamilies({FName, QStringLiteral("Sans Serif")});
  f.setStyleHint(QFont::SansSerif);
  // A size of 0 or less keeps the font's default point size.
  if (FSize > 0) f.setPointSize(FSize);
  f.setBold(FStyle.Contains(fsBold));
  f.setItalic(FStyle.Contains(fsItalic));
  f.setUnderline(FStyle.Contains(fsUnderline));
  f.setStrikeOut(FStyle.Contains(fsStrikeOut));
  return f;
}

void TFont::Assign(TPersistent* Source) {
  if (auto* f = dynamic_cast<TFont*>(Source)) {
    // The fields are copied directly, so OnChange fires once for the whole assignment rather than
    // once per property.
    FName = f->FName;
    FSize = f->FSize;
    FColor = f->FColor;
    FStyle = f->FStyle;
    Changed();
    return;
  }
  TPersistent::Assign(Source);
}

// ---------------------------------------------------------------------------------------

TColor ColorToRGB(TColor Color) {
  const uint32_t c = static_cast<uint32_t>(Color);
  // Palette colours are resolved through the current palette; all others just lose their top byte.
  if ((c >> 24) == 0xFF) return QColorToColor(ColorToQColor(Color));
  return static_cast<TColor>(c & 0xFFFFFF);
}

namespace {

const QString kInvalidBitmap = QStringLiteral("Bitmap image is not valid");

constexpr QRgb kWhite = 0xFFFFFFFFu;
constexpr QRgb kBlack = 0xFF000000u;

// Any TColor, palette colours included, as an opaque QRgb.
QRgb ToQRgb(TColor Color) { return ColorToQColor(ColorToRGB(Color)).rgb() | 0xFF000000u; }

// Only pure white stays white and every other colour turns black, which is how monochrome images
// are kept.
QRgb MonoOf(QRgb Pixel) { return (Pixel & 0xFFFFFFu) == 0xFFFFFFu ? kWhite : kBlack; }

QRgb QuadToRgb(const RGBQUAD& q) { return qRgb(q.rgbRed, q.rgbGreen, q.rgbBlue); }
// RGBQUAD stores blue first, as BMP colour tables do, with its fourth byte 0.
RGBQUAD RgbToQuad(QRgb c) { return RGBQUAD{static_cast<uint8_t>(qBlue(c)), static_cast<uint8_t>(qGreen(c)), static_cast<uint8_t>(qRed(c)), 0}; }

// Little-endian fields of a byte buffer, bounds checked by the caller.
uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t U32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}
void Put16(QByteArray& b, uint16_t v) {
  b.append(static_cast<char>(v & 0xFF));
  b.append(static_cast<char>(v >> 8));
}
void Put32(QByteArray& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.append(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// The sixteen colours every 4-bit table starts from.
const std::array<QRgb, 16> kVga16{
    qRgb(0, 0, 0),     qRgb(128, 0, 0),   qRgb(0, 128, 0),   qRgb(128, 128, 0), qRgb(0, 0, 128),   qRgb(128, 0, 128),
    qRgb(0, 128, 128), qRgb(192, 192, 192), qRgb(128, 128, 128), qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(255, 255, 0),
    qRgb(0, 0, 255),   qRgb(255, 0, 255), qRgb(0, 255, 255), qRgb(255, 255, 255)};

// Any Bits other than 1 or 4 gets the 8-bit table. Worked example: 16 fixed colours plus 6 * 6 * 6
// = 216 cube colours make 232, and 24 greys from 8 to 238 in steps of 10 fill it to 256.
std::vector<QRgb> StandardTable(int Bits) {
  std::vector<QRgb> t;
  if (Bits == 1) return {qRgb(0, 0, 0), qRgb(255, 255, 255)};
  t.assign(kVga16.begin(), kVga16.end());
  if (Bits == 4) return t;
  // 8 bits: the sixteen, a 6x6x6 colour cube, then greys.
  for (int r = 0; r < 6; ++r)
    for (int g = 0; g < 6; ++g)
      for (int b = 0; b < 6; ++b) t.push_back(qRgb(r * 51, g * 51, b * 51));
  for (int i = 0; t.size() < 256; ++i) t.push_back(qRgb(8 + i * 10, 8 + i * 10, 8 + i * 10));
  return t;
}

// Finds the table index closest to c by squared differences weighted 3 for red, 4 for green and 2
// for blue; among equal distances the first wins, and an exact match stops the search. The cache
// keeps each colour's answer for the rest of one conversion.
int Nearest(const std::vector<QRgb>& Table, QRgb c, std::map<QRgb, int>& Cache) {
  auto it = Cache.find(c);
  if (it != Cache.end()) return it->second;
  int best = 0;
  int64_t bestD = INT64_MAX;
  for (size_t i = 0; i < Table.size(); ++i) {
    const int dr = qRed(c) - qRed(Table[i]), dg = qGreen(c) - qGreen(Table[i]), db = qBlue(c) - qBlue(Table[i]);
    const int64_t d = static_cast<int64_t>(dr) * dr * 3 + static_cast<int64_t>(dg) * dg * 4 + static_cast<int64_t>(db) * db * 2;
    if (d < bestD) {
      bestD = d;
      best = static_cast<int>(i);
      if (d == 0) break;
    }
  }
  Cache.emplace(c, best);
  return best;
}

// Rows are padded to whole 32-bit words: width 3 at 24 bits gives (72 + 31) / 32 * 4 = 12 bytes.
int RowBytes(int Width, int Bits) { return ((Width * Bits + 31) / 32) * 4; }

// Applies a raster operation to the low 24 bits of a source and a destination pixel.
uint32_t ApplyRop(DWORD Rop, uint32_t S, uint32_t D) {
  // The operations work on whole bit patterns and ~ sets the top byte too, so callers mask the
  // result to 24 bits. Any code not listed copies the source.
  switch (Rop) {
    case SRCPAINT: return S | D;
    case SRCAND: return S & D;
    case SRCINVERT: return S ^ D;
    case SRCERASE: return S & ~D;
    case NOTSRCCOPY: return ~S;
    case NOTSRCERASE: return ~(S | D);
    case MERGEPAINT: return ~S | D;
    case DSTINVERT: return ~D;
    case BLACKNESS: return 0;
    case WHITENESS: return 0xFFFFFF;
    default: return S;
  }
}

// These three ignore the source, so BitBlt needs no source canvas for them.
bool RopUsesSource(DWORD Rop) { return Rop != DSTINVERT && Rop != BLACKNESS && Rop != WHITENESS; }

// Reads a BMP file. Only the forms whose every byte is checked against the buffer are read
// here; run-length coded files go to Qt's reader, which works on the same bounded buffer.
bool ReadBmp(const QByteArray& Bytes, QImage& Image, std::vector<RGBQUAD>& Table, int& Bits) {
  const auto* p = reinterpret_cast<const uint8_t*>(Bytes.constData());
  const int64_t size = Bytes.size();
  // The buffer must hold the 14-byte file header and at least a 12-byte info header, and must
  // start with 'BM'.
  if (size < 14 + 12 || p[0] != 'B' || p[1] != 'M') return false;
  const uint32_t offBits = U32(p + 10);
  const uint32_t hdr = U32(p + 14);
  // The header size comes from the file and is checked against the buffer before any field inside
  // the header is read.
  if (hdr < 12 || 14 + static_cast<int64_t>(hdr) > size) return false;
  int64_t width, height;
  uint32_t compression = 0, clrUsed = 0;
  const uint8_t* h = p + 14;
  // Headers shorter than 40 bytes must be the 12-byte core header, which has 16-bit sizes and
  // 3-byte table entries.
  bool core = hdr < 40;
  if (core) {
    if (hdr != 12) return false;
    width = U16(h + 4);
    // The height is signed: a negative value means the rows are stored top-down.
    height = static_cast<int16_t>(U16(h + 6));
    Bits = U16(h + 10);
  } else {
    width = static_cast<int32_t>(U32(h + 4));
    height = static_cast<int32_t>(U32(h + 8));
    Bits = U16(h + 14);
    compression = U32(h + 16);
    clrUsed = U32(h + 32);
  }
  const bool topDown = height < 0;
  height = std::llabs(height);
  // Sides are capped at 65535 and the area at 2^28 pixels, which also bounds the QImage allocated
  // below.
  if (width <= 0 || height <= 0 || width > 65535 || height > 65535 || width * height > (int64_t{1} << 28)) return false;
  uint32_t masks[3] = {0, 0, 0};
  int64_t tablePos = 14 + hdr;
  if (compression == 3 /* BI_BITFIELDS */) {
    if (Bits != 16 && Bits != 32) return false;
    // Bitfield masks sit inside headers of 52 bytes or more; otherwise they take the 12 bytes
    // right after the header, and the table position moves past them.
    const uint8_t* m = hdr >= 52 ? h + 40 : p + tablePos;
    if (hdr < 52) {
      if (tablePos + 12 > size) return false;
      tablePos += 12;
    }
    for (int i = 0; i < 3; ++i) masks[i] = U32(m + 4 * i);
  } else if (compression == 1 || compression == 2) {
    // Run-length coded 8- and 4-bit files.
    QImage img = QImage::fromData(Bytes, "BMP");
    if (img.isNull()) return false;
    Image = img.convertToFormat(QImage::Format_RGB32);
    Table.clear();
    for (QRgb c : img.colorTable()) Table.push_back(RgbToQuad(c));
    return true;
  } else if (compression != 0) {
    return false;
  }
  if (Bits != 1 && Bits != 4 && Bits != 8 && Bits != 16 && Bits != 24 && Bits != 32) return false;
  Table.clear();
  if (Bits <= 8) {
    // A clrUsed of 0, or one larger than 2^Bits, means the full table: 8 bits gives 256 entries.
    const int64_t entries = clrUsed == 0 || clrUsed > (1u << Bits) ? (int64_t{1} << Bits) : clrUsed;
    const int quad = core ? 3 : 4;
    // A short buffer is accepted only when clrUsed is 0 and at least one entry is present; the
    // loop then reads as many whole entries as fit.
    if (tablePos + entries * quad > size) {
      // Some writers leave the unused entries out.
      if (clrUsed != 0 || tablePos + quad > size) return false;
    }
    for (int64_t i = 0; i < entries && tablePos + (i + 1) * quad <= size; ++i) {
      const uint8_t* q = p + tablePos + i * quad;
      Table.push_back(RGBQUAD{q[0], q[1], q[2], 0});
    }
  }
  const int64_t row = RowBytes(static_cast<int>(width), Bits);
  int64_t pixels = offBits;
  // An offset that points before the end of the table or past the buffer is replaced by the
  // position right after the entries that were read.
  if (pixels < tablePos || pixels > size) pixels = tablePos + static_cast<int64_t>(Table.size()) * (core ? 3 : 4);
  // The last row need not carry its padding.
  const int64_t needed = row * (height - 1) + (width * Bits + 7) / 8;
  if (pixels + needed > size) return false;

  // shiftOf counts a mask's trailing zero bits; scale stretches the masked field to 0..255 with
  // rounding, so 31 under 0x7C00 gives (31 * 255 + 15) / 31 = 255.
  auto shiftOf = [](uint32_t mask) { int s = 0; while (mask && !(mask & 1)) { mask >>= 1; ++s; } return s; };
  auto scale = [](uint32_t v, uint32_t mask, int shift) -> int {
    const uint32_t m = mask >> shift;
    if (m == 0) return 0;
    return static_cast<int>((static_cast<uint64_t>((v & mask) >> shift) * 255 + m / 2) / m);
  };
  if (Bits == 16 && compression == 0) {
    // Uncompressed 16-bit pixels use five bits each for red, green and blue.
    masks[0] = 0x7C00;
    masks[1] = 0x03E0;
    masks[2] = 0x001F;
  }
  const int rs = shiftOf(masks[0]), gs = shiftOf(masks[1]), bs = shiftOf(masks[2]);

  QImage img(static_cast<int>(width), static_cast<int>(height), QImage::Format_RGB32);
  for (int64_t y = 0; y < height; ++y) {
    const uint8_t* src = p + pixels + y * row;
    // Bottom-up files fill the image from its last line upward.
    auto* dst = reinterpret_cast<QRgb*>(img.scanLine(static_cast<int>(topDown ? y : height - 1 - y)));
    for (int64_t x = 0; x < width; ++x) {
      QRgb c = kBlack;
      switch (Bits) {
        case 1:
        case 4:
        case 8: {
          const int64_t bit = x * Bits;
          // Pixels are packed from the high bits of each byte: at 4 bits, x = 0 reads the high
          // nibble and x = 1 the low one. An index past the table gives black.
          const int idx = (src[bit / 8] >> (8 - Bits - bit % 8)) & ((1 << Bits) - 1);
          c = idx < static_cast<int>(Table.size()) ? QuadToRgb(Table[static_cast<size_t>(idx)]) : kBlack;
          break;
        }
        case 16: {
          const uint32_t v = U16(src + x * 2);
          c = qRgb(scale(v, masks[0], rs), scale(v, masks[1], gs), scale(v, masks[2], bs));
          break;
        }
        // The stored bytes are in the order blue, green, red.
        case 24: c = qRgb(src[x * 3 + 2], src[x * 3 + 1], src[x * 3]); break;
        case 32:
          if (compression == 3) {
            const uint32_t v = U32(src + x * 4);
            c = qRgb(scale(v, masks[0], rs), scale(v, masks[1], gs), scale(v, masks[2], bs));
          } else {
            // Uncompressed 32-bit pixels ignore their fourth byte.
            c = qRgb(src[x * 4 + 2], src[x * 4 + 1], src[x * 4]);
          }
          break;
      }
      // Every pixel is made opaque; the rest of the file compares colours with alpha set.
      dst[x] = c | 0xFF000000u;
    }
  }
  Image = std::move(img);
  return true;
}

// Writes an uncompressed BMP: the 14-byte file header, a 40-byte info header, the colour table and
// then the bottom-up pixel rows from GetDIBits.
QByteArray BuildBmp(const TBitmap& Bitmap, int Bits) {
  QByteArray pixels;
  std::vector<RGBQUAD> table;
  if (!GetDIBits(Bitmap, Bits, pixels, table)) throw EInvalidGraphic(kInvalidBitmap);
  const uint32_t tableBytes = static_cast<uint32_t>(table.size() * 4);
  // Worked example: an 8-bit table of 256 entries puts the pixels at 14 + 40 + 1024 = 1078.
  const uint32_t offBits = 14 + 40 + tableBytes;
  QByteArray b;
  b.reserve(static_cast<qsizetype>(offBits) + pixels.size());
  b.append("BM");
  Put32(b, offBits + static_cast<uint32_t>(pixels.size()));
  Put32(b, 0);
  Put32(b, offBits);
  Put32(b, 40);
  Put32(b, static_cast<uint32_t>(Bitmap.GetWidth()));
  // A positive height marks the rows as bottom-up, the order in which GetDIBits writes them.
  Put32(b, static_cast<uint32_t>(Bitmap.GetHeight()));
  Put16(b, 1);
  Put16(b, static_cast<uint16_t>(Bits));
  Put32(b, 0);
  Put32(b, static_cast<uint32_t>(pixels.size()));
  Put32(b, 0);
  Put32(b, 0);
  Put32(b, 0);
  Put32(b, 0);
  for (const RGBQUAD& q : table) {
    b.append(static_cast<char>(q.rgbBlue));
    b.append(static_cast<char>(q.rgbGreen));
    b.append(static_cast<char>(q.rgbRed));
    b.append('\0');
  }
  b.append(pixels);
  return b;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// TBitmap

TBitmap::TBitmap() = default;
TBitmap::~TBitmap() = default;

const TClassInfo& TBitmap::StaticClassInfo() {
  static const TClassInfo info = TClassBuilder<TBitmap, TPersistent>("TBitmap");
  return info;
}

void TBitmap::Changed() {
  if (FOnChange) FOnChange(this);
}

void TBitmap::SetSize(int32_t AWidth, int32_t AHeight) {
  // Negative sizes count as 0; a zero side empties the image but still stores both sides.
  AWidth = std::max(AWidth, 0);
  AHeight = std::max(AHeight, 0);
  if (AWidth == FWidth && AHeight == FHeight) return;
  if (AWidth == 0 || AHeight == 0) {
    FWidth = AWidth;
    FHeight = AHeight;
    FImage = QImage();
    Changed();
    return;
  }
  QImage img(AWidth, AHeight, QImage::Format_RGB32);
  // A null image means the allocation failed.
  if (img.isNull()) throw EInvalidGraphicOperation(QStringLiteral("Out of system resources"));
  // New area starts white and the old pixels are kept in the top-left overlap: growing 10x10 to
  // 20x5 keeps the top 5 rows of 10 pixels.
  img.fill(kWhite);
  if (!FImage.isNull()) {
    const int w = std::min(AWidth, FImage.width());
    const int h = std::min(AHeight, FImage.height());
    for (int y = 0; y < h; ++y) std::memcpy(img.scanLine(y), FImage.constScanLine(y), static_cast<size_t>(w) * 4);
  }
  FImage = std::move(img);
  FWidth = AWidth;
  FHeight = AHeight;
  Changed();
}

void TBitmap::ReleaseImage() {
  // The image is dropped while the colour table and pixel format stay.
  FImage = QImage();
  FWidth = 0;
  Changed();
}

TColor TBitmap::GetPixel(int32_t X, int32_t Y) const {
  // Outside the image, or with no image at all, clNone is answered.
  if (!FImage.valid(X, Y)) return clNone;
  return QColorToColor(QColor::fromRgb(FImage.pixel(X, Y)));
}

void TBitmap::SetPixel(int32_t X, int32_t Y, TColor Color) {
  if (!FImage.valid(X, Y)) return;
  const QRgb c = ToQRgb(Color);
  // A monochrome bitmap stores only black or white.
  FImage.setPixel(X, Y, FMonochrome ? MonoOf(c) : c);
}

void TBitmap::Fill(TColor Color) {
  if (FImage.isNull()) return;
  const QRgb c = ToQRgb(Color);
  FImage.fill(FMonochrome ? MonoOf(c) : c);
}

void TBitmap::SetImage(const QImage& Image) {
  // The image is converted to the bitmap's 32-bit layout; a colour table loaded earlier no longer
  // describes it and is cleared.
  FImage = Image.convertToFormat(QImage::Format_RGB32);
  FWidth = FImage.width();
  FHeight = FImage.height();
  if (FMonochrome) MakeBlackAndWhite();
  FColorTable.clear();
  Changed();
}

void TBitmap::MakeBlackAndWhite() {
  for (int y = 0; y < FImage.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(FImage.scanLine(y));
    for (int x = 0; x < FImage.width(); ++x) line[x] = MonoOf(line[x]);
  }
}

void TBitmap::SetMonochrome(bool Value) {
  // Every write to a monochrome bitmap keeps it black and white already.
  if (Value && FMonochrome) return;
  // Turning monochrome on converts the pixels and makes the format 1-bit; turning it off only
  // resets the format to pfDevice and leaves the pixels as they are.
  if (Value) {
    MakeBlackAndWhite();
    FPixelFormat = pf1bit;
    FColorTable.clear();
  } else if (FMonochrome) {
    FPixelFormat = pfDevice;
  }
  // OnChange fires only when the flag itself changes.
  if (Value == FMonochrome) return;
  FMonochrome = Value;
  Changed();
}

void TBitmap::SetPixelFormat(TPixelFormat Value) {
  // pf1bit means monochrome; any other format turns monochrome off first and then drops the colour
  // table.
  if (Value == pf1bit) {
    SetMonochrome(true);
    return;
  }
  if (FMonochrome) SetMonochrome(false);
  FPixelFormat = Value;
  FColorTable.clear();
}

HPALETTE TBitmap::GetPalette() const {
  if (FColorTable.empty()) return nullptr;
  // The handle is the address of this bitmap's own colour table, so it is meaningful only while
  // the bitmap lives and the table stays unchanged; an empty table gives a null handle.
  return reinterpret_cast<HPALETTE>(const_cast<std::vector<RGBQUAD>*>(&FColorTable));
}

TColor TBitmap::GetTransparentColor() const {
  if (FTransparentColor != clDefault) return FTransparentColor;
  if (FImage.isNull()) return clNone;
  // Without a set colour the bottom-left pixel is used (white for a monochrome bitmap), with bit
  // 0x02000000 set in the answer.
  const TColor c = FMonochrome ? clWhite : GetPixel(0, FHeight - 1);
  return static_cast<TColor>(static_cast<uint32_t>(c) | 0x02000000u);
}

TCanvas* TBitmap::GetCanvas() {
  // The canvas is made on first use and lives as long as the bitmap does.
  if (!FCanvas) FCanvas = std::make_unique<TBitmapCanvas>(this);
  return FCanvas.get();
}

void TBitmap::Assign(TPersistent* Source) {
  if (auto* b = dynamic_cast<TBitmap*>(Source)) {
    // Assigning a bitmap to itself changes nothing and fires no OnChange.
    if (b == this) return;
    // The image is copied deeply, so later drawing on either bitmap leaves the other one alone.
    FImage = b->FImage.copy();
    FWidth = b->FWidth;
    FHeight = b->FHeight;
    FMonochrome = b->FMonochrome;
    FPixelFormat = b->FPixelFormat;
    FColorTable = b->FColorTable;
    FTransparentColor = b->FTransparentColor;
    Changed();
    return;
  }
  TPersistent::Assign(Source);
}

QByteArray TBitmap::SaveToBytes() const {
  // 24 bits unless the bitmap is monochrome, asks for 32 bits, or has a colour table with a 1-, 4-
  // or 8-bit format.
  int bits = 24;
  if (FMonochrome) bits = 1;
  else if (FPixelFormat == pf32bit) bits = 32;
  else if ((FPixelFormat == pf4bit || FPixelFormat == pf8bit || FPixelFormat == pf1bit) && !FColorTable.empty())
    bits = FPixelFormat == pf1bit ? 1 : FPixelFormat == pf4bit ? 4 : 8;
  if (bits < 24 && !FMonochrome) {
    // A colour the table lacks (a run-length file's skipped pixels, say) would turn into
    // its nearest entry: such a picture is written with its colours whole.
    std::set<QRgb> table;
    for (const RGBQUAD& q : FColorTable) table.insert(QuadToRgb(q) | 0xFF000000u);
    // The scan stops at the first pixel whose colour is missing from the table.
    for (int y = 0; y < FImage.height() && bits < 24; ++y) {
      const auto* row = reinterpret_cast<const QRgb*>(FImage.constScanLine(y));
      for (int x = 0; x < FImage.width(); ++x)
        if (!table.count(row[x] | 0xFF000000u)) {
          bits = 24;
          break;
        }
    }
  }
  return BuildBmp(*this, bits);
}

void TBitmap::SaveToStream(TStream* Stream) const {
  const QByteArray b = SaveToBytes();
  Stream->WriteBuffer(b.constData(), b.size());
}

void TBitmap::LoadFromBytes(const QByteArray& Bytes) {
  QImage img;
  std::vector<RGBQUAD> table;
  int bits = 0;
  // A failed read throws before any field changes, so the bitmap keeps its old picture.
  if (!ReadBmp(Bytes, img, table, bits)) throw EInvalidGraphic(kInvalidBitmap);
  FImage = std::move(img);
  FWidth = FImage.width();
  FHeight = FImage.height();
  FColorTable = std::move(table);
  FMonochrome = false;
  FPixelFormat = bits == 1 ? pf1bit : bits == 4 ? pf4bit : bits == 8 ? pf8bit : bits == 16 ? pf16bit : bits == 32 ? pf32bit : pf24bit;
  // A two-colour table of black and white, in either order, makes the bitmap monochrome; other
  // 1-bit tables keep their own colours.
  if (bits == 1 && FColorTable.size() == 2) {
    const QRgb a = QuadToRgb(FColorTable[0]) | 0xFF000000u, b = QuadToRgb(FColorTable[1]) | 0xFF000000u;
    FMonochrome = (a == kBlack && b == kWhite) || (a == kWhite && b == kBlack);
  }
  if (bits == 1 && !FMonochrome) FPixelFormat = pf1bit;
  Changed();
}

void TBitmap::LoadFromStream(TStream* Stream) {
  const int64_t n = Stream->GetSize() - Stream->GetPosition();
  // Reads from the current position to the end; an empty remainder, or one larger than INT32_MAX,
  // is rejected.
  if (n <= 0 || n > INT32_MAX) throw EInvalidGraphic(kInvalidBitmap);
  QByteArray bytes(static_cast<qsizetype>(n), Qt::Uninitialized);
  Stream->ReadBuffer(bytes.data(), n);
  LoadFromBytes(bytes);
}

void TBitmap::SaveToFile(const QString& FileName) const {
  TFileStream f(FileName, fmCreate);
  SaveToStream(&f);
}

void TBitmap::LoadFromFile(const QString& FileName) {
  TFileStream f(FileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(&f);
}

// Converts the image to bottom-up BMP rows of Bits per pixel, each padded as RowBytes gives, and
// for 1, 4 and 8 bits fills ColorTable with exactly 2^Bits entries. 16 bits, and a null image,
// answer false.
bool GetDIBits(const TBitmap& Bitmap, int Bits, QByteArray& Pixels, std::vector<RGBQUAD>& ColorTable) {
  const QImage& img = Bitmap.Image();
  if (img.isNull() || (Bits != 1 && Bits != 4 && Bits != 8 && Bits != 24 && Bits != 32)) return false;
  const int w = img.width(), h = img.height();
  const int row = RowBytes(w, Bits);
  Pixels = QByteArray(static_cast<qsizetype>(row) * h, '\0');
  ColorTable.clear();
  if (Bits >= 24) {
    for (int y = 0; y < h; ++y) {
      const auto* src = reinterpret_cast<const QRgb*>(img.constScanLine(h - 1 - y));
      auto* dst = reinterpret_cast<uint8_t*>(Pixels.data()) + static_cast<qsizetype>(y) * row;
      for (int x = 0; x < w; ++x) {
        // 32-bit rows leave each pixel's fourth byte at 0 from the zero-filled buffer.
        const int step = Bits / 8;
        dst[x * step] = static_cast<uint8_t>(qBlue(src[x]));
        dst[x * step + 1] = static_cast<uint8_t>(qGreen(src[x]));
        dst[x * step + 2] = static_cast<uint8_t>(qRed(src[x]));
      }
    }
    return true;
  }
  const size_t entries = size_t{1} << Bits;
  std::vector<QRgb> table;
  const std::vector<RGBQUAD>& own = Bitmap.GetColorTable();
  // The bitmap's own table is used when it fits in 2^Bits entries and the bitmap is not
  // monochrome.
  if (!own.empty() && own.size() <= entries && !Bitmap.GetMonochrome()) {
    for (const RGBQUAD& q : own) table.push_back(QuadToRgb(q));
    // The entries a short table leaves out are written black, as a file's pixels that name
    // them read: such pixels keep their colour.
    table.resize(entries, kBlack);
  } else if (Bits > 1) {
    // The bitmap's own colours when they fit, in the order of their values.
    std::set<QRgb> seen;
    // Counting stops once one more colour than the table can hold has been found.
    for (int y = 0; y < h && seen.size() <= entries; ++y) {
      const auto* src = reinterpret_cast<const QRgb*>(img.constScanLine(y));
      for (int x = 0; x < w && seen.size() <= entries; ++x) seen.insert(src[x] | 0xFF000000u);
    }
    if (seen.size() <= entries) {
      // Worked example: an image of only black and white at 4 bits gets a two-colour table with
      // black first, and the other 14 entries are written as zero quads.
      table.assign(seen.begin(), seen.end());
    } else {
      table = StandardTable(Bits);
    }
  } else {
    // Monochrome bitmaps, and 1-bit output without a fitting table of their own, use black and
    // white.
    table = StandardTable(1);
  }
  for (QRgb& c : table) c |= 0xFF000000u;
  std::map<QRgb, int> cache;
  for (int y = 0; y < h; ++y) {
    const auto* src = reinterpret_cast<const QRgb*>(img.constScanLine(h - 1 - y));
    auto* dst = reinterpret_cast<uint8_t*>(Pixels.data()) + static_cast<qsizetype>(y) * row;
    for (int x = 0; x < w; ++x) {
      const int idx = Nearest(table, src[x] | 0xFF000000u, cache);
      const int bit = x * Bits;
      // Each index is ORed into its byte from the high bits down, the same packing ReadBmp reads;
      // the buffer starts zeroed, so nothing has to be cleared first.
      dst[bit / 8] = static_cast<uint8_t>(dst[bit / 8] | (idx << (8 - Bits - bit % 8)));
    }
  }
  for (size_t i = 0; i < entries; ++i) ColorTable.push_back(i < table.size() ? RgbToQuad(table[i]) : RGBQUAD{});
  return true;
}

// ---------------------------------------------------------------------------------------
// TCanvas

void TCanvas::SelectClipRect(const TRect* Rect) {
  // A null rectangle removes the clip; the clip's right and bottom edges are exclusive.
  FHasClip = Rect != nullptr;
  FClip = Rect ? *Rect : TRect{};
}

HPALETTE TCanvas::SelectPalette(HPALETTE Palette) {
  // Only the handle is stored; the previous one is returned so the caller can select it back.
  HPALETTE old = FPalette;
  FPalette = Palette;
  return old;
}

TColor TCanvas::GetPixel(int32_t X, int32_t Y) {
  QImage* img = Target();
  // Without a target image, or outside it, clNone is answered.
  if (!img || !img->valid(X, Y)) return clNone;
  return QColorToColor(QColor::fromRgb(img->pixel(X, Y)));
}

void TCanvas::SetPixel(int32_t X, int32_t Y, TColor Color) {
  QImage* img = Target();
  if (!img || !img->valid(X, Y)) return;
  // Pixels outside the clip are left alone.
  if (FHasClip && (X < FClip.Left || X >= FClip.Right || Y < FClip.Top || Y >= FClip.Bottom)) return;
  const QRgb c = ToQRgb(Color);
  img->setPixel(X, Y, TargetMonochrome() ? MonoOf(c) : c);
  TargetChanged();
}

void TCanvas::FillRect(const TRect& Rect) {
  QImage* img = Target();
  if (!img || img->isNull()) return;
  // The rectangle is cut to the image and then to the clip; an empty result draws nothing but
  // still reports a change.
  int x0 = std::max(Rect.Left, 0), x1 = std::min(Rect.Right, img->width());
  int y0 = std::max(Rect.Top, 0), y1 = std::min(Rect.Bottom, img->height());
  if (FHasClip) {
    x0 = std::max(x0, FClip.Left);
    x1 = std::min(x1, FClip.Right);
    y0 = std::max(y0, FClip.Top);
    y1 = std::min(y1, FClip.Bottom);
  }
  QRgb c = ToQRgb(FBrush.GetColor());
  if (TargetMonochrome()) c = MonoOf(c);
  for (int y = y0; y < y1; ++y) {
    auto* line = reinterpret_cast<QRgb*>(img->scanLine(y));
    for (int x = x0; x < x1; ++x) line[x] = c;
  }
  TargetChanged();
}

void TCanvas::BitBlt(const TRect& Dest, TCanvas* SourceCanvas, const TRect& Source, DWORD Rop) {
  QImage* dst = Target();
  if (!dst || dst->isNull()) return;
  const int dw = Dest.Width(), dh = Dest.Height(), sw = Source.Width(), sh = Source.Height();
  // An empty destination draws nothing.
  if (dw <= 0 || dh <= 0) return;
  const bool useSource = RopUsesSource(Rop);
  QImage srcCopy;
  const QImage* src = nullptr;
  bool srcMono = false;
  QRgb srcBk = kWhite;
  if (useSource) {
    if (!SourceCanvas || sw <= 0 || sh <= 0) return;
    src = SourceCanvas->Target();
    if (!src || src->isNull()) return;
    // Copying within one image reads from a snapshot, so overlapping areas read pixels that have
    // not yet been overwritten.
    if (src == dst) {
      srcCopy = src->copy();
      src = &srcCopy;
    }
    srcMono = SourceCanvas->TargetMonochrome();
    // The source background decides which colour-source pixels become white on a monochrome
    // destination.
    srcBk = ToQRgb(SourceCanvas->FBkColor) & 0xFFFFFFu;
  }
  const bool dstMono = TargetMonochrome();
  const uint32_t bk = ToQRgb(FBkColor) & 0xFFFFFFu, text = ToQRgb(FTextColor) & 0xFFFFFFu;
  int x0 = std::max(Dest.Left, 0), x1 = std::min(Dest.Right, dst->width());
  int y0 = std::max(Dest.Top, 0), y1 = std::min(Dest.Bottom, dst->height());
  if (FHasClip) {
    x0 = std::max(x0, FClip.Left);
    x1 = std::min(x1, FClip.Right);
    y0 = std::max(y0, FClip.Top);
    y1 = std::min(y1, FClip.Bottom);
  }
  for (int y = y0; y < y1; ++y) {
    // Source coordinates scale by integer division, so a 4-wide destination from a 2-wide source
    // reads columns 0, 0, 1 and 1. Rows and columns outside the source are skipped and keep their
    // pixels.
    const int64_t sy = Source.Top + (static_cast<int64_t>(y - Dest.Top) * sh) / dh;
    if (useSource && (sy < 0 || sy >= src->height())) continue;
    auto* line = reinterpret_cast<QRgb*>(dst->scanLine(y));
    const auto* sline = useSource ? reinterpret_cast<const QRgb*>(src->constScanLine(static_cast<int>(sy))) : nullptr;
    for (int x = x0; x < x1; ++x) {
      uint32_t s = 0;
      if (useSource) {
        const int64_t sx = Source.Left + (static_cast<int64_t>(x - Dest.Left) * sw) / dw;
        if (sx < 0 || sx >= src->width()) continue;
        s = sline[sx] & 0xFFFFFFu;
        // From monochrome to colour, white becomes this canvas's background colour and black its
        // text colour; from colour to monochrome, the source background becomes white and
        // everything else black.
        if (srcMono && !dstMono)
          s = s == 0xFFFFFFu ? bk : text;
        else if (!srcMono && dstMono)
          s = s == srcBk ? 0xFFFFFFu : 0;
      }
      uint32_t r = ApplyRop(Rop, s, line[x] & 0xFFFFFFu) & 0xFFFFFFu;
      // A monochrome destination keeps only pure white; any other result turns black.
      if (dstMono) r = r == 0xFFFFFFu ? 0xFFFFFFu : 0;
      line[x] = r | 0xFF000000u;
    }
  }
  TargetChanged();
}

void TCanvas::CopyRect(const TRect& Dest, TCanvas* SourceCanvas, const TRect& Source) {
  // The canvas's copy mode is used as the raster operation.
  BitBlt(Dest, SourceCanvas, Source, FCopyMode);
}

void TCanvas::Draw(int32_t X, int32_t Y, TBitmap* Bitmap) {
  if (!Bitmap || Bitmap->Empty()) return;
  const TRect r{0, 0, Bitmap->GetWidth(), Bitmap->GetHeight()};
  // Draws the whole bitmap at its own size, with its top-left corner at (X, Y).
  BitBlt(TRect{X, Y, X + r.Right, Y + r.Bottom}, Bitmap->GetCanvas(), r, FCopyMode);
}

void TCanvas::StretchDraw(const TRect& Dest, TBitmap* Bitmap) {
  if (!Bitmap || Bitmap->Empty()) return;
  // The whole bitmap is scaled into Dest.
  BitBlt(Dest, Bitmap->GetCanvas(), TRect{0, 0, Bitmap->GetWidth(), Bitmap->GetHeight()}, FCopyMode);
}

void TCanvas::BrushCopy(const TRect& Dest, TBitmap* Bitmap, const TRect& Source, TColor Color) {
  if (!Bitmap || Bitmap->Empty()) return;
  // The picture with its pixels of Color in the brush colour, then copied as it is.
  TBitmap copy;
  copy.SetSize(Source.Width(), Source.Height());
  // An empty source rectangle gives an empty copy, and nothing is drawn.
  if (copy.Empty()) return;
  copy.GetCanvas()->BitBlt(TRect{0, 0, Source.Width(), Source.Height()}, Bitmap->GetCanvas(), Source, SRCCOPY);
  const QRgb key = ToQRgb(Color) & 0xFFFFFFu;
  const QRgb brush = ToQRgb(FBrush.GetColor());
  QImage& img = copy.MutableImage();
  for (int y = 0; y < img.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
    for (int x = 0; x < img.width(); ++x)
      if ((line[x] & 0xFFFFFFu) == key) line[x] = brush;
  }
  // The recoloured copy is drawn into Dest, scaled, with SRCCOPY whatever the copy mode is.
  BitBlt(Dest, copy.GetCanvas(), TRect{0, 0, Source.Width(), Source.Height()}, SRCCOPY);
}
