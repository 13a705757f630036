// Colours, points, rectangles, fonts and bitmaps: as much of the control library's
// graphics classes as the library's foundation needs, over Qt's painting types.
#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QString>

#include "platform/Classes.h"
#include "platform/Sets.h"
#include "platform/TypInfo.h"

// 0x00BBGGRR for a plain colour; the top byte marks system colours (0xFF) and the special
// values clNone and clDefault.
using TColor = int32_t;

constexpr TColor clBlack = 0x000000;
constexpr TColor clMaroon = 0x000080;
constexpr TColor clGreen = 0x008000;
constexpr TColor clOlive = 0x008080;
constexpr TColor clNavy = 0x800000;
constexpr TColor clPurple = 0x800080;
constexpr TColor clTeal = 0x808000;
constexpr TColor clGray = 0x808080;
constexpr TColor clSilver = 0xC0C0C0;
constexpr TColor clRed = 0x0000FF;
constexpr TColor clLime = 0x00FF00;
constexpr TColor clYellow = 0x00FFFF;
constexpr TColor clBlue = 0xFF0000;
constexpr TColor clFuchsia = 0xFF00FF;
constexpr TColor clAqua = 0xFFFF00;
constexpr TColor clWhite = 0xFFFFFF;
constexpr TColor clWindow = static_cast<TColor>(0xFF000005u);
constexpr TColor clWindowText = static_cast<TColor>(0xFF000008u);
constexpr TColor clBtnFace = static_cast<TColor>(0xFF00000Fu);
constexpr TColor clHighlight = static_cast<TColor>(0xFF00000Du);
constexpr TColor clNone = 0x1FFFFFFF;
constexpr TColor clDefault = 0x20000000;

// The colour's name ("clRed") when it has one, otherwise "$" and eight hexadecimal digits.
QString ColorToString(TColor Color);
// Accepts the names, "$hex", "0x" hex and decimal; raises EConvertError otherwise.
TColor StringToColor(const QString& S);
bool IdentToColor(const QString& Ident, TColor& Color);
// RGB for painting; system colours resolve through the application's palette.
QColor ColorToQColor(TColor Color);
TColor QColorToColor(const QColor& Color);

struct TPoint {
  int32_t X = 0;
  int32_t Y = 0;
  friend bool operator==(const TPoint&, const TPoint&) = default;
};

struct TRect {
  int32_t Left = 0;
  int32_t Top = 0;
  int32_t Right = 0;
  int32_t Bottom = 0;
  int32_t Width() const { return Right - Left; }
  int32_t Height() const { return Bottom - Top; }
  friend bool operator==(const TRect&, const TRect&) = default;
};

enum TFontStyle { fsBold, fsItalic, fsUnderline, fsStrikeOut };
using TFontStyles = TSet<TFontStyle, 8>;
template <>
inline const TEnumInfo& EnumInfo<TFontStyle>() {
  static const TEnumInfo info{"TFontStyle", {"fsBold", "fsItalic", "fsUnderline", "fsStrikeOut"}};
  return info;
}

class TFont : public TPersistent {
 public:
  TFont() = default;
  static const TClassInfo& StaticClassInfo();
  const TClassInfo* ClassInfo() const override { return &StaticClassInfo(); }

  const QString& GetName() const { return FName; }
  void SetName(const QString& Value);
  int32_t GetSize() const { return FSize; }
  void SetSize(int32_t Value);
  TColor GetColor() const { return FColor; }
  void SetColor(TColor Value);
  TFontStyles GetStyle() const { return FStyle; }
  void SetStyle(TFontStyles Value);
  QFont ToQFont() const;

  const TNotifyEvent& GetOnChange() const { return FOnChange; }
  void SetOnChange(TNotifyEvent Value) { FOnChange = std::move(Value); }
  void Assign(TPersistent* Source) override;

 private:
  void Changed();
  QString FName = QStringLiteral("Sans Serif");
  int32_t FSize = 8;
  TColor FColor = clWindowText;
  TFontStyles FStyle;
  TNotifyEvent FOnChange;
};

// A device-independent bitmap of 32-bit pixels.
class TBitmap : public TPersistent {
 public:
  TBitmap() = default;
  static const TClassInfo& StaticClassInfo();
  const TClassInfo* ClassInfo() const override { return &StaticClassInfo(); }

  int32_t GetWidth() const { return FImage.width(); }
  int32_t GetHeight() const { return FImage.height(); }
  // Keeps what fits of the old contents; new area is white.
  void SetSize(int32_t AWidth, int32_t AHeight);
  bool Empty() const { return FImage.isNull(); }
  // Pixels outside the bitmap read as clNone and are not written.
  TColor GetPixel(int32_t X, int32_t Y) const;
  void SetPixel(int32_t X, int32_t Y, TColor Color);
  void Fill(TColor Color);
  const QImage& Image() const { return FImage; }
  void SetImage(const QImage& Image);
  void Assign(TPersistent* Source) override;

 private:
  QImage FImage;
};
