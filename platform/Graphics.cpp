/*
 * Converts between the 0x00BBGGRR colour values, their names and Qt colours, and implements the
 * font and bitmap classes. Colour names come from one table that both the to-string and
 * from-string directions search. ColorToQColor resolves system colours through the application
 * palette at call time. TFont setters raise the change event only when a value really changes.
 * TBitmap keeps its pixels as a 32-bit RGB QImage and reads and writes them through the colour
 * conversions.
 */
#include "platform/Graphics.h"

#include <QApplication>
#include <QFont>
#include <QPalette>
#include <array>


namespace {

// Pairs a colour with its identifier; both directions of the name lookup scan this table.
struct TColorName {
  TColor Color;
  const char* Name;
};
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

// The first table entry with an equal value wins. Any other value becomes "$" and eight hex
// digits: 0x00123456 gives "$00123456".
QString ColorToString(TColor Color) {
  for (const auto& n : kColorNames)
    if (n.Color == Color) return QString::fromLatin1(n.Name);
  return QStringLiteral("$%1").arg(static_cast<uint32_t>(Color), 8, 16, QLatin1Char('0')).toUpper();
}

// The name match ignores case, so "CLRED" gives clRed.
bool IdentToColor(const QString& Ident, TColor& Color) {
  for (const auto& n : kColorNames)
    if (Ident.compare(QLatin1String(n.Name), Qt::CaseInsensitive) == 0) {
      Color = n.Color;
      return true;
    }
  return false;
}

// Names are tried first, then "$" or "0x" hex, then decimal, all after trimming. The accepted
// range covers both signed and unsigned 32-bit values: "-1" and "$FFFFFFFF" both give 0xFFFFFFFF.
TColor StringToColor(const QString& S) {
  TColor c;
  const QString t = S.trimmed();
  if (IdentToColor(t, c)) return c;
  bool ok = false;
  qlonglong v = 0;
  if (t.startsWith(QLatin1Char('$')))
    v = t.mid(1).toLongLong(&ok, 16);
  else if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
    v = t.mid(2).toLongLong(&ok, 16);
  else
    v = t.toLongLong(&ok, 10);
  if (!ok || v < INT32_MIN || v > UINT32_MAX)
    throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(S));
  return static_cast<TColor>(static_cast<uint32_t>(v));
}

// A top byte of 0xFF marks a system colour, and its low byte picks the palette role: 5 Base, 8
// Text, 13 Highlight, anything else (clBtnFace's 0x0F among them) Button. Other values are read as
// 0x00BBGGRR, so 0x0000FF is pure red.
QColor ColorToQColor(TColor Color) {
  const uint32_t c = static_cast<uint32_t>(Color);
  if ((c >> 24) == 0xFF) {
    const QPalette pal = QApplication::palette();
    switch (c & 0xFF) {
      case 5: return pal.color(QPalette::Base);
      case 8: return pal.color(QPalette::Text);
      case 13: return pal.color(QPalette::Highlight);
      default: return pal.color(QPalette::Button);
    }
  }
  return QColor(static_cast<int>(c & 0xFF), static_cast<int>((c >> 8) & 0xFF), static_cast<int>((c >> 16) & 0xFF));
}

// Alpha is dropped and the top byte is 0, so the result is always a plain colour.
TColor QColorToColor(const QColor& Color) {
  return static_cast<TColor>(static_cast<uint32_t>(Color.red()) | (static_cast<uint32_t>(Color.green()) << 8) |
                             (static_cast<uint32_t>(Color.blue()) << 16));
}

// ---------------------------------------------------------------------------------------

const TClassInfo& TFont::StaticClassInfo() {
  // Built on first call and shared afterwards; it exposes the four font properties through their
  // getter and setter pairs.
  static const TClassInfo info = TClassBuilder<TFont, TPersistent>("TFont")
                                     .Property("Color", &TFont::GetColor, &TFont::SetColor)
                                     .Property("Name", &TFont::GetName, &TFont::SetName)
                                     .Property("Size", &TFont::GetSize, &TFont::SetSize)
                                     .Property("Style", &TFont::GetStyle, &TFont::SetStyle);
  return info;
}

// The setters return early on an equal value, so assigning the same value raises no event.
void TFont::Changed() {
  if (FOnChange) FOnChange(this);
}
void TFont::SetName(const QString& Value) {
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

// A size of zero or less keeps QFont's default size; the colour is not part of QFont.
QFont TFont::ToQFont() const {
  QFont f(FName);
  if (FSize > 0) f.setPointSize(FSize);
  f.setBold(FStyle.Contains(fsBold));
  f.setItalic(FStyle.Contains(fsItalic));
  f.setUnderline(FStyle.Contains(fsUnderline));
  f.setStrikeOut(FStyle.Contains(fsStrikeOut));
  return f;
}

// Copies all four fields and then raises a single change event, not one per field; any other
// source goes to the base class.
void TFont::Assign(TPersistent* Source) {
  if (auto* f = dynamic_cast<TFont*>(Source)) {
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

const TClassInfo& TBitmap::StaticClassInfo() {
  static const TClassInfo info = TClassBuilder<TBitmap, TPersistent>("TBitmap");
  return info;
}

// A width or height of zero or less empties the bitmap. Otherwise the overlap is copied pixel by
// pixel: going from 10x10 to 20x5 keeps the top 5 rows of the first 10 columns, and the rest is
// white.
void TBitmap::SetSize(int32_t AWidth, int32_t AHeight) {
  if (AWidth <= 0 || AHeight <= 0) {
    FImage = QImage();
    return;
  }
  QImage img(AWidth, AHeight, QImage::Format_RGB32);
  img.fill(Qt::white);
  for (int y = 0; y < std::min(AHeight, FImage.height()); ++y)
    for (int x = 0; x < std::min(AWidth, FImage.width()); ++x) img.setPixel(x, y, FImage.pixel(x, y));
  FImage = std::move(img);
}

// Pixels read back as plain RGB colours; system colours written earlier are not recovered.
TColor TBitmap::GetPixel(int32_t X, int32_t Y) const {
  if (!FImage.valid(X, Y)) return clNone;
  return QColorToColor(QColor::fromRgb(FImage.pixel(X, Y)));
}

void TBitmap::SetPixel(int32_t X, int32_t Y, TColor Color) {
  if (!FImage.valid(X, Y)) return;
  // A system colour is resolved through the palette at the moment of writing.
  FImage.setPixel(X, Y, ColorToQColor(Color).rgb());
}

// An empty bitmap stays empty.
void TBitmap::Fill(TColor Color) {
  if (!FImage.isNull()) FImage.fill(ColorToQColor(Color));
}

// Converting to RGB32 gives every image the format that SetSize creates.
void TBitmap::SetImage(const QImage& Image) { FImage = Image.convertToFormat(QImage::Format_RGB32); }

void TBitmap::Assign(TPersistent* Source) {
  if (auto* b = dynamic_cast<TBitmap*>(Source)) {
    // copy() detaches the pixel data, so later edits to either bitmap stay separate.
    FImage = b->FImage.copy();
    return;
  }
  TPersistent::Assign(Source);
}
