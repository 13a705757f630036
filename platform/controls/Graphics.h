// Colours, points, rectangles, fonts and bitmaps: as much of the control library's
// graphics classes as the library's foundation needs, over Qt's painting types.
#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QString>
#include <memory>
#include <vector>

#include "platform/runtime/Classes.h"
#include "platform/system/Sets.h"
#include "platform/runtime/TypInfo.h"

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
// A colour property's names in stored descriptions (clBtnFace, clBlue, ...), besides numbers.
QString ColorToIdentValue(int64_t Value);
bool IdentToColorValue(const QString& Ident, int64_t& Value);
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
  // The size as a pixel height at 96 pixels per inch (negative: the character height).
  int32_t GetHeight() const;
  void SetHeight(int32_t Value);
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

// ---------------------------------------------------------------------------------------
// Bitmaps and canvases

class TStream;
class TCanvas;

// A bitmap file or payload that is not a bitmap the platform can read.
class EInvalidGraphic : public Exception { using Exception::Exception; };
// An operation on a picture that its size or state does not allow.
class EInvalidGraphicOperation : public Exception { using Exception::Exception; };

// A colour table; bitmaps read from files with 1, 4 or 8 bits per pixel keep theirs.
struct HPALETTE__;
using HPALETTE = HPALETTE__*;

struct RGBQUAD {
  uint8_t rgbBlue = 0;
  uint8_t rgbGreen = 0;
  uint8_t rgbRed = 0;
  uint8_t rgbReserved = 0;
};

// How the bitmap writes itself as a file: pfDevice and pf24bit as 24 bits per pixel.
enum TPixelFormat { pfDevice, pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit, pfCustom };

// Raster operations of block copies: each result pixel is a bitwise function of the
// source pixel (S) and the destination pixel (D).
constexpr DWORD SRCCOPY = 0x00CC0020;      // S
constexpr DWORD SRCPAINT = 0x00EE0086;     // S | D
constexpr DWORD SRCAND = 0x008800C6;       // S & D
constexpr DWORD SRCINVERT = 0x00660046;    // S ^ D
constexpr DWORD SRCERASE = 0x00440328;     // S & ~D
constexpr DWORD NOTSRCCOPY = 0x00330008;   // ~S
constexpr DWORD NOTSRCERASE = 0x001100A6;  // ~(S | D)
constexpr DWORD MERGEPAINT = 0x00BB0226;   // ~S | D
constexpr DWORD DSTINVERT = 0x00550009;    // ~D
constexpr DWORD BLACKNESS = 0x00000042;
constexpr DWORD WHITENESS = 0x00FF0062;
using TCopyMode = DWORD;

// Stretch modes; every stretch of this platform drops eliminated pixels (nearest pixel).
constexpr int BLACKONWHITE = 1;
constexpr int WHITEONBLACK = 2;
constexpr int COLORONCOLOR = 3;

// The colour's RGB value: system colours resolved, the palette-relative (02000000h) and
// palette-index (01000000h) marks dropped.
TColor ColorToRGB(TColor Color);

// A device-independent bitmap of 32-bit pixels. A monochrome bitmap holds only black and
// white. A bitmap may be 0 pixels wide and still have a height (strips that grow).
class TBitmap : public TPersistent {
 public:
  TBitmap();
  ~TBitmap() override;
  static const TClassInfo& StaticClassInfo();
  const TClassInfo* ClassInfo() const override { return &StaticClassInfo(); }

  int32_t GetWidth() const { return FWidth; }
  int32_t GetHeight() const { return FHeight; }
  void SetWidth(int32_t Value) { SetSize(Value, FHeight); }
  void SetHeight(int32_t Value) { SetSize(FWidth, Value); }
  // Keeps what fits of the old contents; new area is white.
  void SetSize(int32_t AWidth, int32_t AHeight);
  // No pixels (either side 0).
  bool Empty() const { return FImage.isNull(); }
  // Whether the bitmap has pixels the platform can draw from.
  bool HandleAllocated() const { return !FImage.isNull(); }
  // Releases the pixels; the bitmap keeps its height and becomes 0 pixels wide.
  void ReleaseImage();
  // Pixels outside the bitmap read as clNone and are not written.
  TColor GetPixel(int32_t X, int32_t Y) const;
  void SetPixel(int32_t X, int32_t Y, TColor Color);
  void Fill(TColor Color);
  const QImage& Image() const { return FImage; }
  void SetImage(const QImage& Image);
  void Assign(TPersistent* Source) override;

  // Turning monochrome on keeps white pixels white and turns every other pixel black.
  bool GetMonochrome() const { return FMonochrome; }
  void SetMonochrome(bool Value);
  TPixelFormat GetPixelFormat() const { return FPixelFormat; }
  void SetPixelFormat(TPixelFormat Value);
  // The colour table the bitmap was read with (null when it has none).
  HPALETTE GetPalette() const;
  const std::vector<RGBQUAD>& GetColorTable() const { return FColorTable; }
  // clDefault (the start value) means the pixel at the bottom-left corner.
  TColor GetTransparentColor() const;
  void SetTransparentColor(TColor Value) { FTransparentColor = Value; }
  TCanvas* GetCanvas();

  // The platform's bitmap file form (BMP): 1 bit per pixel for monochrome bitmaps, the
  // colour table's depth for 4- and 8-bit ones, 24 bits otherwise (32 for pf32bit).
  void SaveToStream(TStream* Stream) const;
  // Reads a BMP file from the stream's position to its end; raises EInvalidGraphic
  // "Bitmap image is not valid" for anything else, leaving the bitmap as it was.
  void LoadFromStream(TStream* Stream);
  void LoadFromBytes(const QByteArray& Bytes);
  QByteArray SaveToBytes() const;
  void SaveToFile(const QString& FileName) const;
  void LoadFromFile(const QString& FileName);

  const TNotifyEvent& GetOnChange() const { return FOnChange; }
  void SetOnChange(TNotifyEvent Value) { FOnChange = std::move(Value); }
  void Changed();

 private:
  friend class TBitmapCanvas;
  friend class TCanvas;
  QImage& MutableImage() { return FImage; }
  void MakeBlackAndWhite();
  QImage FImage;
  int32_t FWidth = 0;
  int32_t FHeight = 0;
  bool FMonochrome = false;
  TPixelFormat FPixelFormat = pfDevice;
  std::vector<RGBQUAD> FColorTable;
  TColor FTransparentColor = clDefault;
  std::unique_ptr<TCanvas> FCanvas;
  TNotifyEvent FOnChange;
};

// The pixels of a bitmap in a device-independent layout: rows bottom-up, each padded to 4
// bytes, at Bits bits per pixel (1, 4, 8, 24 or 32), with a colour table of 2^Bits
// entries below 24 bits. Colours map to the nearest entry of the table: black and white for
// 1 bit, the bitmap's own colours when they fit the table, otherwise a standard table.
// False for a bitmap without pixels or an unsupported depth.
bool GetDIBits(const TBitmap& Bitmap, int Bits, QByteArray& Pixels, std::vector<RGBQUAD>& ColorTable);

class TBrush : public TPersistent {
 public:
  TColor GetColor() const { return FColor; }
  void SetColor(TColor Value) { FColor = Value; }

 private:
  TColor FColor = clWhite;
};

// Drawing on a picture. Block copies follow the platform's rules: a monochrome source
// drawn on a colour picture gives the canvas's background colour for white and its text
// colour for black; a colour source drawn on a monochrome picture gives white for the
// source canvas's background colour and black for every other colour.
class TCanvas : public TPersistent {
 public:
  TCanvas() = default;
  TBrush* GetBrush() { return &FBrush; }
  TCopyMode GetCopyMode() const { return FCopyMode; }
  void SetCopyMode(TCopyMode Value) { FCopyMode = Value; }
  TColor GetBkColor() const { return FBkColor; }
  void SetBkColor(TColor Value) { FBkColor = Value; }
  TColor GetTextColor() const { return FTextColor; }
  void SetTextColor(TColor Value) { FTextColor = Value; }
  int GetStretchBltMode() const { return FStretchMode; }
  void SetStretchBltMode(int Value) { FStretchMode = Value; }
  // Drawing outside the rectangle leaves the picture alone; null removes the clipping.
  void SelectClipRect(const TRect* Rect);
  bool HasClipRect() const { return FHasClip; }
  TRect GetClipRect() const { return FClip; }
  // Palettes are realised by a true-colour display without effect; the canvas keeps the
  // palette selected into it.
  HPALETTE SelectPalette(HPALETTE Palette);
  int RealizePalette() { return 0; }

  TColor GetPixel(int32_t X, int32_t Y);
  void SetPixel(int32_t X, int32_t Y, TColor Color);
  void FillRect(const TRect& Rect);
  // Copies Source of SourceCanvas into Dest with the copy mode, stretched by dropping
  // pixels when the sizes differ.
  void CopyRect(const TRect& Dest, TCanvas* SourceCanvas, const TRect& Source);
  void Draw(int32_t X, int32_t Y, TBitmap* Bitmap);
  void StretchDraw(const TRect& Dest, TBitmap* Bitmap);
  // Copies Source of Bitmap into Dest, pixels of Color taking the brush colour.
  void BrushCopy(const TRect& Dest, TBitmap* Bitmap, const TRect& Source, TColor Color);
  // One block copy with an explicit raster operation (the copy mode stays).
  void BitBlt(const TRect& Dest, TCanvas* SourceCanvas, const TRect& Source, DWORD Rop);

  virtual QImage* Target() = 0;
  virtual bool TargetMonochrome() const = 0;
  virtual void TargetChanged() {}

 private:
  TBrush FBrush;
  TCopyMode FCopyMode = SRCCOPY;
  TColor FBkColor = clWhite;
  TColor FTextColor = clBlack;
  int FStretchMode = COLORONCOLOR;
  bool FHasClip = false;
  TRect FClip;
  HPALETTE FPalette = nullptr;
};

// The canvas of a bitmap, drawing into its pixels.
class TBitmapCanvas : public TCanvas {
 public:
  explicit TBitmapCanvas(TBitmap* Bitmap) : FBitmap(Bitmap) {}
  QImage* Target() override { return &FBitmap->MutableImage(); }
  bool TargetMonochrome() const override { return FBitmap->GetMonochrome(); }
  void TargetChanged() override { FBitmap->Changed(); }

 private:
  TBitmap* FBitmap;
};

// A canvas over a picture someone else owns (a window's backing image, a test picture).
class TImageCanvas : public TCanvas {
 public:
  explicit TImageCanvas(QImage* Image) : FImage(Image) {}
  QImage* Target() override { return FImage; }
  bool TargetMonochrome() const override { return false; }

 private:
  QImage* FImage;
};
