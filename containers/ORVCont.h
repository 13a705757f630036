// The lists built on the item containers: bitmap, string and wave lists, the image list
// with its strip items, the wave object, the stored forms of bitmaps, texts and sounds
// inside an item, the bitmap drawing routines, and the container that owns one list of
// each kind (with the process-wide one).
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

#include "containers/ORVBaseController.h"
#include "containers/ORVCustomContainer.h"
#include "foundation/ORVObject.h"
#include "foundation/intfORVBase.h"
#include "platform/runtime/Collections.h"
#include "platform/controls/Graphics.h"
#include "platform/controls/ImgList.h"
#include "platform/runtime/Streams.h"

enum TORVSavePixelFormat { spfDefault, spfMono, spf4bit, spf8bit, spf16bit };
enum TORVChannelMode { cmUnknown, cmMono, cmStereo };
enum TORVWaveFormat { wfUnknown, wfPCM };
enum TORVSndPlayMode { sdSync, sdAsync, sdLoop };

template <>
inline const TEnumInfo& EnumInfo<TORVSavePixelFormat>() {
  static const TEnumInfo info{"TORVSavePixelFormat", {"spfDefault", "spfMono", "spf4bit", "spf8bit", "spf16bit"}};
  return info;
}

// The colour count a pixel format stores with: -1 (the bitmap's own file form), 2, 16, 256,
// 65536.
int32_t SavePixelColors(TORVSavePixelFormat Format);
// The flags bit of a pixel format (0 for spfDefault) and the format of a flags byte.
uint8_t SavePixelFlag(TORVSavePixelFormat Format);
TORVSavePixelFormat SavePixelFromFlags(uint8_t Flags);

struct TORVWaveInfo {
  int32_t Size = 0;
  int32_t SampleRate = 0;
  TORVChannelMode Channels = cmUnknown;
  TORVWaveFormat Format = wfUnknown;
  uint16_t BitsCount = 0;
};

class EORVInvalidWave : public Exception { using Exception::Exception; };
class EORVErrorCheckingWave : public Exception { using Exception::Exception; };

// The RIFF check: true when the stream holds "RIFF", a size, "WAVE" and "fmt "; Info gets
// the format chunk's fields. False for a missing or empty stream or another tag. Raises
// EORVErrorCheckingWave when the stream ends inside the header. The position is 0 after.
bool GetWaveData(TStream* Stream, TORVWaveInfo& Info);

// ---------------------------------------------------------------------------------------
// Stored forms of a bitmap and a text inside an item

// A BMP file of the bitmap with Colors colours (2, 16, 256; 65536 and more as 24 bits per
// pixel). Raises Exception "Bitmap image is not valid" for a bitmap without pixels.
QByteArray DIBFileFromBitmap(const TBitmap* Bitmap, int32_t Colors);
// Colors -1 writes the bitmap's own file form. Compressed: an LZ block stream; otherwise a
// 32-bit length and the bytes.
void WriteBitmapPayload(TStream* Stream, const TBitmap* Bitmap, int32_t Colors, bool Compressed);
// Leaves Bitmap as it was when the payload is cut short or is not a bitmap.
void ReadBitmapPayload(TStream* Stream, TBitmap* Bitmap, bool Compressed);
// The lines, each ended by CR LF, in UTF-8.
void WriteTextPayload(TStream* Stream, const TStrings* Lines, bool Compressed);
void ReadTextPayload(TStream* Stream, TStrings* Lines, bool Compressed);

// ---------------------------------------------------------------------------------------
// Bitmap drawing

constexpr uint16_t dbClip = 0x0001;
constexpr uint16_t dbCenter = 0x0008;
constexpr uint16_t dbStretch = 0x0010;
constexpr uint16_t dbTile = 0x0020;
constexpr uint16_t dbTransparent = 0x0040;
constexpr uint16_t dbBrushCopy = 0x0080;
constexpr uint16_t dbMask = 0x0100;
constexpr uint16_t dbKeepWidth = 0x0200;   // with dbStretch: the width follows the height
constexpr uint16_t dbKeepHeight = 0x0400;  // with dbStretch: the height follows the width
constexpr uint16_t dbPalette = 0x1000;

// An image and mask pair from a picture and a colour: the mask is white where the picture
// has Color and black elsewhere; the image is the picture with those pixels black.
void MakeImageAndMask(TBitmap* Picture, TColor Color, TBitmap* Image, TBitmap* Mask);

// Draws SourceRect of SourceCanvas into Target of Canvas. Picture is the mask canvas for
// dbMask and the source bitmap for dbBrushCopy. Painted gets the rectangle drawn on.
void DrawBitmapExt(TCanvas* Canvas, const TRect& Target, TCanvas* SourceCanvas, TRect& Painted, TPersistent* Picture,
                   HPALETTE Palette, TColor Value, uint16_t Flags, const TRect& SourceRect);
void DrawBitmap(TCanvas* Canvas, const TRect& Target, TBitmap* Bitmap, TRect& Painted, TColor Value, uint16_t Flags);
// With dbClip, drawing is confined to Target moved right by the low 16 bits of Pos and down
// by its high 16 bits.
void ClipDrawBitmapExt(TCanvas* Canvas, const TRect& Target, TCanvas* SourceCanvas, TPersistent* Picture, TColor Value,
                       int32_t Pos, uint16_t Flags, const TRect& SourceRect);
void ClipDrawBitmap(TCanvas* Canvas, const TRect& Target, TBitmap* Bitmap, TColor Value, int32_t Pos, uint16_t Flags);

// ---------------------------------------------------------------------------------------
// Waves

class TORVCustomWave : public TORVObject {
 public:
  explicit TORVCustomWave(TPersistent* Owner) : TORVObject(Owner) {}
  virtual bool PlaySoundExt(TORVSndPlayMode aValue) = 0;
  bool PlaySound(TORVSndPlayMode aValue) { return PlaySoundExt(aValue); }
};

// A sound: a complete RIFF WAVE file image in memory. Loading replaces the data only once
// the new bytes have passed the RIFF check.
class TORVWave : public TORVCustomWave {
 public:
  explicit TORVWave(TPersistent* Owner = nullptr);
  ~TORVWave() override;
  static std::unique_ptr<TORVWave> CreateFromFile(const QString& FileName);
  static const TClassInfo& StaticClassInfo();
  const TClassInfo* ClassInfo() const override { return &StaticClassInfo(); }

  bool GetEmpty() const;
  int64_t GetSize() const;
  TORVWaveInfo GetInfo() const;
  int32_t GetSampleRate() const { return GetInfo().SampleRate; }
  TORVChannelMode GetChannelMode() const { return GetInfo().Channels; }
  TORVWaveFormat GetFormat() const { return GetInfo().Format; }
  uint16_t GetBits() const { return GetInfo().BitsCount; }
  TMemoryStream* GetMemoryWave() const { return FMemoryWave.get(); }

  bool PlaySoundExt(TORVSndPlayMode aValue) override;
  // Plays in the background; false when empty or without an output device. Raises EOSError
  // when the platform cannot play the data.
  bool Play();
  void Stop();

  virtual void LoadFromFile(const QString& FileName);
  // From the stream's position to its end.
  virtual void LoadFromStream(TStream* Stream);
  virtual void SaveToFile(const QString& FileName);
  virtual void SaveToStream(TStream* Stream);
  void LoadFromStreamEx(TStream* Stream);
  void SaveToStreamEx(TStream* Stream);
  void LoadCompressedFromStream(TStream* Stream);
  void SaveCompressedToStream(TStream* Stream);
  void FreeWave();
  void Assign(TPersistent* Source) override;

 protected:
  void DefineProperties(TFiler* Filer) override;

 private:
  void LoadBytes(TStream* Source, int64_t Count);
  void Adopt(std::unique_ptr<TMemoryStream> Data);
  std::unique_ptr<TMemoryStream> FMemoryWave;
};

// ---------------------------------------------------------------------------------------
// The drawable list base

class TORVCustomImageList : public TCustomImageList, public IORVComponent, public IORVItemHost {
 public:
  explicit TORVCustomImageList(TComponent* AOwner);
  ~TORVCustomImageList() override;
  static const TClassInfo& StaticClassInfo();
  const TClassInfo* ClassInfo() const override { return &StaticClassInfo(); }

  HRESULT QueryInterface(REFIID riid, void** ppv) override { return TComponent::QueryInterface(riid, ppv); }
  ULONG AddRef() override { return TComponent::AddRef(); }
  ULONG Release() override { return TComponent::Release(); }
  TORVPackageID getORVPackage() override { return pi_ORV_RTLX; }

  const TORVAboutVar& GetAbout() const { return FAbout; }
  void SetAbout(const TORVAboutVar&) {}
  bool GetDefaultCompressed() const { return FDefault; }
  void SetDefaultCompressed(bool Value) { FDefault = Value; }
  TORVPathPrefix GetFilePrefix() const { return FPrefix; }
  void SetFilePrefix(TORVPathPrefix Value);
  TORVContainerSource GetSource() const { return FSource; }
  void SetSource(TORVContainerSource Value);
  const QString& GetFileName() const { return FFileName; }
  void SetFileName(const QString& Value) { FFileName = Value; }
  int32_t GetIndex() const { return FIndex; }
  // Raises EInvalidGraphicOperation for a value not below Count.
  void SetIndex(int32_t Value);
  TORVSavePixelFormat GetDefaultPixelFormat() const { return FDefaultPixel; }
  void SetDefaultPixelFormat(TORVSavePixelFormat Value) { FDefaultPixel = Value; }
  const TNotifyEvent& GetOnChange() const { return FOnChange; }
  void SetOnChange(TNotifyEvent Value) { FOnChange = std::move(Value); }

  int GetCount() const { return FList.Count(); }
  bool Empty() const { return GetEmpty(); }
  virtual bool GetEmpty() const { return FList.Count() == 0; }
  virtual TORVListItem* GetItem(int Index) const { return FList.Get(Index); }
  TORVListItem* GetContents(int Index) const { return FList.Get(Index); }
  TORVListItem* GetContentsByName(const QString& Name) const { return FList.ByName(Name); }

  void BeginUpdate();
  void EndUpdate(bool aValue);
  bool IsUpdating() const { return FUpdateCount > 0; }
  // Fires OnChange unless updating or being destroyed.
  virtual void Change();

  virtual int Add(TORVListItem* aValue);
  void Insert(int Index, TORVListItem* aValue);
  void AddList(TORVCustomImageList* aValue);
  void Delete(int Index);
  void Clear();
  void Move(int OldIndex, int NewIndex);
  int IndexOf(const TORVListItem* aValue) const { return FList.IndexOf(aValue); }

  void Assign(TPersistent* Source) override;
  void SaveToStream(TStream* Stream) { WriteList(Stream, false); }
  void LoadFromStream(TStream* Stream) { ReadList(Stream, false); }
  void SaveToFile(const QString& FileName);
  void LoadFromFile(const QString& FileName);

  // Drawing interface: ListIndex (index) selects the item, Index (item) the image in it.
  virtual TCanvas* BmpCanvas(int index) = 0;
  virtual TRect ItemRect(int index, int item) = 0;
  virtual int32_t Dimensions(int index, uint8_t tp) = 0;
  virtual int32_t ItemCount(int index) = 0;
  virtual bool IsValidItem(int index, int item) = 0;
  virtual void GetBitmapItem(int index, int item, TBitmap* tb) = 0;
  virtual bool Masked(int index) = 0;
  virtual HPALETTE Palette(int index) = 0;
  virtual TColor TransparentColor(int index, int item) = 0;
  virtual TColor GetColorAtPoint(TPoint aPoint, int index, int item) = 0;
  virtual void Draw(TCanvas* Canvas, int32_t X, int32_t Y, int ListIndex, int Index) = 0;
  virtual TRect DrawExt(TCanvas* Canvas, const TRect& target, uint16_t flags, int ListIndex, int Index) = 0;
  virtual void ClipDraw(TCanvas* Canvas, const TRect& target, uint16_t flags, int32_t pos, TColor transColor,
                        int ListIndex, int index) = 0;

  void GetChildren(const std::function<void(TComponent*)>& Proc, TComponent* Root) override;
  TORVItemList& ItemList() override { return FList; }
  void AdoptStreamedItem(TORVListItem* Item) override;

  // The position on the form ("Left" in the low, "Top" in the high 16 bits).
  int32_t GetDesignInfo() const { return FDesignInfo; }
  void SetDesignInfo(int32_t Value) { FDesignInfo = Value; }

 protected:
  void* GetInterface(REFIID riid) override;
  void DefineProperties(TFiler* Filer) override;
  virtual void ReadList(TStream* Stream, bool Indexed);
  virtual void WriteList(TStream* Stream, bool Indexed);
  void SetItemClass(const TClassInfo* ListClass, TORVListItemClassType ListType);

 private:
  TORVAboutVar FAbout;
  uint16_t FUpdateCount = 0;
  bool FDefault = false;
  TORVPathPrefix FPrefix = ppProgram;
  TORVContainerSource FSource = sdComponent;
  QString FFileName;
  TORVItemList FList;
  int32_t FIndex = 0;
  TORVSavePixelFormat FDefaultPixel = spfDefault;
  TNotifyEvent FOnChange;
  int32_t FDesignInfo = 0;
};

// ---------------------------------------------------------------------------------------
// Bitmap list

class TORVBitmapListItem : public TORVListItem {
 public:
  explicit TORVBitmapListItem(TComponent* AOwner);
  ~TORVBitmapListItem() override;
  static const TClassInfo& StaticClassInfo();
  const TClassInfo* ClassInfo() const override { return &StaticClassInfo(); }

  TBitmap* GetBitmap() const { return FBitmap.get(); }
  void SetBitmap(TBitmap* Value);
  TORVSavePixelFormat GetPixelFormat() const { return FPixelFormat; }
  void SetPixelFormat(TORVSavePixelFormat Value);

  bool GetEmpty() const override;
  void ReadData(TStream* Stream) override;
  void WriteData(TStream* Stream) override;
  uint8_t GetHeaderFlags() const override;
  void FreeData() override;
  void Assign(TPersistent* Source) override;

 private:
  std::unique_ptr<TBitmap> FBitmap;
  TORVSavePixelFormat FPixelFormat = spfDefault;
};

class TORVBitmapList : public TORVCustomImageList {
 public:
  explicit TORVBitmapList(TComponent* AOwner);
  static const TClassInfo& StaticClassInfo();
  const TClassInfo* ClassInfo() const override { return &StaticClassInfo(); }

  // The bitmap of the item at Index (null when there is none).
  TBitmap* GetCurrentItem() const;
  TORVBitmapListItem* GetItems(int Index) const { return static_cast<TORVBitmapListItem*>(GetContents(Index)); }
  TORVBitmapListItem* GetItemByName(const QString& Name) const {
    return static_cast<TORVBitmapListItem*>(GetContentsByName(Name));
  }

  TCanvas* BmpCanvas(int index) override;
  TRect ItemRect(int index, int item) override;
  int32_t Dimensions(int index, uint8_t tp) override;
  int32_t ItemCount(int index) override;
  bool IsValidItem(int index, int item) override;
  void GetBitmapItem(int index, int item, TBitmap* tb) override;
  bool Masked(int index) override { return false; }
  HPALETTE Palette(int index) override;
  TColor TransparentColor(int index, int item) override;
  TColor GetColorAtPoint(TPoint aPoint, int index, int item) override;
  void Draw(TCanvas* Canvas, int32_t X, int32_t Y, int ListIndex, int Index) override;
  TRect DrawExt(TCanvas* Canvas, const TRect& target, uint16_t flags, int ListIndex, int Index) override;
  void ClipDraw(TCanvas* Canvas, const TRect& target, uint16_t flags, int32_t pos, TColor transColor, int ListIndex,
                int index) override;

 private:
  TBitmap* BitmapOf(int index) const;
};

// ---------------------------------------------------------------------------------------
// String list and wave list

class TORVStringListItem : public TORVListItem {
 public:
  explicit TORVStringListItem(TComponent* AOwner);
  ~TORVStringListItem() override;
  static const TClassInfo& StaticClassInfo();
  const TClassInfo* ClassInfo() const override { return &StaticClassInfo(); }

  TStringList* GetItems() const { return FStrList.get(); }
  void SetItems(TStrings* Value);

  bool GetEmpty() const override { return FStrList->GetCount() == 0; }
  void ReadData(TStream* Stream) override;
  void WriteData(TStream* Stream) override;
  uint8_t GetHeaderFlags() const override;
  void FreeData() override { FStrList->Clear(); }
  void Assign(TPersistent* Source) override;

 private:
  std::unique_ptr<TStringList> FStrList;
};

class TORVWaveListItem : public TORVListItem {
 public:
  explicit TORVWaveListItem(TComponent* AOwner);
  ~TORVWaveListItem() override;
  static const TClassInfo& StaticClassInfo();
  const TClassInfo* ClassInfo() const override { return &StaticClassInfo(); }

  TORVWave* GetWave() const { return FWave.get(); }
  void SetWave(TORVWave* Value) { FWave->Assign(Value); }

  bool GetEmpty() const override { return FWave->GetEmpty(); }
  void ReadData(TStream* Stream) override;
  void WriteData(TStream* Stream) override;
  uint8_t GetHeaderFlags() const override;
  void FreeData() override { FWave->FreeWave(); }
  void Assign(TPersistent* Source) override;

 private:
  std::unique_ptr<TORVWave> FWave;
};

class TORVStringList : public TORVCustomContainer {
 public:
  explicit TORVStringList(TComponent* AOwner);
  static const TClassInfo& StaticClassInfo();
  const TClassInfo* ClassInfo() const override { return &StaticClassInfo(); }
  TORVStringListItem* GetItems(int Index) const { return static_cast<TORVStringListItem*>(GetContents(Index)); }
  TORVStringListItem* GetItemByName(const QString& Name) const {
    return static_cast<TORVStringListItem*>(GetContentsByName(Name));
  }
};

class TORVWaveList : public TORVCustomContainer {
 public:
  explicit TORVWaveList(TComponent* AOwner);
  static const TClassInfo& StaticClassInfo();
  const TClassInfo* ClassInfo() const override { return &StaticClassInfo(); }
  TORVWaveListItem* GetItems(int Index) const { return static_cast<TORVWaveListItem*>(GetContents(Index)); }
  TORVWaveListItem* GetItemByName(const QString& Name) const {
    return static_cast<TORVWaveListItem*>(GetContentsByName(Name));
  }
};

// ---------------------------------------------------------------------------------------
// Image lists

enum TORVDrawingStyle { dsFocus, dsSelected, dsNormal, dsTransparent };
enum TORVImageType { itImage, itMask };

template <>
inline const TEnumInfo& EnumInfo<TORVDrawingStyle>() {
  static const TEnumInfo info{"TORVDrawingStyle", {"dsFocus", "dsSelected", "dsNormal", "dsTransparent"}};
  return info;
}
template <>
inline const TEnumInfo& EnumInfo<TORVImageType>() {
  static const TEnumInfo info{"TORVImageType", {"itImage", "itMask"}};
  return info;
}

// One cell of an image item: its x offset in the strips, whether it was given a mask, and a
// second flag that travels with the record.
struct TORVImageInfo {
  int16_t X = 0;
  uint8_t HasMask = 0;
  uint8_t Flag = 0;
};

// A set of equally sized images (cells) side by side in one strip bitmap, with an optional
// monochrome mask strip of the same layout (white: transparent). The strips grow by AllocBy
// cells at a time and never exceed 32768 pixels.
class TORVImageListItem : public TORVListItem {
 public:
  static constexpr int32_t MaxStripWidth = 32768;

  explicit TORVImageListItem(TComponent* AOwner);
  ~TORVImageListItem() override;
  // Raises EInvalidGraphicOperation "Invalid image size" for a side of 0 or less.
  static std::unique_ptr<TORVImageListItem> CreateSize(int32_t AWidth, int32_t AHeight);
  static const TClassInfo& StaticClassInfo();
  const TClassInfo* ClassInfo() const override { return &StaticClassInfo(); }

  int32_t GetAllocBy() const { return FAllocBy; }
  void SetAllocBy(int32_t Value) { FAllocBy = Value; }
  int32_t GetWidth() const { return FWidth; }
  void SetWidth(int32_t Value);
  int32_t GetHeight() const { return FHeight; }
  void SetHeight(int32_t Value);
  bool GetMasked() const { return FMasked; }
  void SetMasked(bool Value);
  TORVSavePixelFormat GetPixelFormat() const { return FPixelFormat; }
  void SetPixelFormat(TORVSavePixelFormat Value) { FPixelFormat = Value; }
  TColor GetBKColor() const { return FBKColor; }
  void SetBKColor(TColor Value) { FBKColor = Value; }
  TColor GetBlendColor() const { return FBlendColor; }
  void SetBlendColor(TColor Value) { FBlendColor = Value; }
  TORVDrawingStyle GetDrawingStyle() const { return FDrawingStyle; }
  void SetDrawingStyle(TORVDrawingStyle Value) { FDrawingStyle = Value; }
  TORVImageType GetImageType() const { return FImageType; }
  void SetImageType(TORVImageType Value) { FImageType = Value; }
  bool GetShareImages() const { return FShareImages; }
  void SetShareImages(bool Value) { FShareImages = Value; }
  int GetCount() const { return static_cast<int>(FInfo.size()); }
  int32_t GetUsed() const { return FUsed; }
  const std::vector<TORVImageInfo>& GetInfo() const { return FInfo; }
  TBitmap* GetImageBitmap() const { return FImage.get(); }
  TBitmap* GetImageMaskBitmap() const { return FMask.get(); }

  // Pictures must be Height high and a multiple of Width wide ("Invalid image size");
  // only their first cell is used. A missing Image does nothing (Add: -1).
  int Add(TBitmap* Image, TBitmap* Mask);
  int AddMasked(TBitmap* Image, TColor MaskColor);
  void Insert(int Index, TBitmap* Image, TBitmap* Mask);
  void InsertMasked(int Index, TBitmap* Image, TColor MaskColor);
  void Replace(int Index, TBitmap* Image, TBitmap* Mask);
  void ReplaceMasked(int Index, TBitmap* Image, TColor MaskColor);
  // An index not below Count does nothing.
  void Delete(int Index);
  void Move(int OldIndex, int NewIndex);
  void AddImages(TORVImageListItem* aValue);
  void InsertImages(int Index, TORVImageListItem* aValue);
  void Clear();

  void GetBitmap(int Index, TBitmap* Image);
  void GetMaskBitmap(int Index, TBitmap* MaskBmp);
  TRect GetImageRect(int Index) const;
  TColor TransparentColor(int Index) const;
  TColor GetColorAtPoint(TPoint aPoint, int Index) const;

  // Cuts a picture file into Count cells; raises the base exception for an empty picture
  // or one whose width Count does not divide.
  bool LoadFromBitmap(const QString& FileName, int Count, bool aMasked);
  void SaveToFile(const QString& FileName);
  // A file of another kind raises the base exception; the item stays as it was.
  void LoadFromFile(const QString& FileName);

  void Draw(TCanvas* Canvas, int32_t X, int32_t Y, int Index);
  TRect DrawExt(TCanvas* Canvas, const TRect& target, uint16_t flags, int Index);
  void ClipDraw(TCanvas* Canvas, const TRect& target, uint16_t flags, int32_t pos, TColor transColor, int index);

  bool GetEmpty() const override { return FInfo.empty(); }
  void ReadData(TStream* Stream) override;
  void WriteData(TStream* Stream) override;
  uint8_t GetHeaderFlags() const override;
  void FreeData() override { Clear(); }
  void Assign(TPersistent* Source) override;

 protected:
  void DefineProperties(TFiler* Filer) override;

 private:
  void CheckPicture(TBitmap* Picture) const;
  void CheckIndex(int Index) const;
  void AppendCell();
  void RenumberCells();
  void CopyCells(TBitmap* Strip, int32_t FromX, int32_t ToX, int32_t Width);
  void MaskedDraw(TCanvas* Canvas, int32_t X, int32_t Y, int Index);
  void ReadStrips(TStream* Stream);
  void TakeFrom(TORVImageListItem& Other);

  int32_t FAllocBy = 4;
  int32_t FHeight = 16;
  int32_t FUsed = 0;
  int32_t FWidth = 16;
  TORVSavePixelFormat FPixelFormat = spfDefault;
  TColor FBKColor = clNone;
  TColor FBlendColor = clNone;
  TORVDrawingStyle FDrawingStyle = dsNormal;
  std::unique_ptr<TBitmap> FImage;
  std::unique_ptr<TBitmap> FMask;
  std::vector<TORVImageInfo> FInfo;
  TORVImageType FImageType = itImage;
  bool FMasked = false;
  bool FShareImages = false;
};

class TORVImageList : public TORVCustomImageList {
 public:
  explicit TORVImageList(TComponent* AOwner);
  static const TClassInfo& StaticClassInfo();
  const TClassInfo* ClassInfo() const override { return &StaticClassInfo(); }

  // The item at Index (null when there is none).
  TORVImageListItem* GetCurrentItem() const;
  TORVImageListItem* GetItems(int Index) const { return static_cast<TORVImageListItem*>(GetContents(Index)); }
  TORVImageListItem* GetItemByName(const QString& Name) const {
    return static_cast<TORVImageListItem*>(GetContentsByName(Name));
  }

  void Assign(TPersistent* Source) override;

  TCanvas* BmpCanvas(int index) override;
  TRect ItemRect(int index, int item) override;
  int32_t Dimensions(int index, uint8_t tp) override;
  int32_t ItemCount(int index) override;
  bool IsValidItem(int index, int item) override;
  void GetBitmapItem(int index, int item, TBitmap* tb) override;
  bool Masked(int index) override;
  HPALETTE Palette(int index) override;
  TColor TransparentColor(int index, int item) override;
  TColor GetColorAtPoint(TPoint aPoint, int index, int item) override;
  void Draw(TCanvas* Canvas, int32_t X, int32_t Y, int ListIndex, int Index) override;
  TRect DrawExt(TCanvas* Canvas, const TRect& target, uint16_t flags, int ListIndex, int Index) override;
  void ClipDraw(TCanvas* Canvas, const TRect& target, uint16_t flags, int32_t pos, TColor transColor, int ListIndex,
                int index) override;
};

// ---------------------------------------------------------------------------------------
// The container of one list of each kind

class TORVContainer : public TORVBaseController {
 public:
  explicit TORVContainer(TComponent* AOwner);
  ~TORVContainer() override;
  static const TClassInfo& StaticClassInfo();
  const TClassInfo* ClassInfo() const override { return &StaticClassInfo(); }

  TORVBitmapList* GetBitmapList() const { return FBitmapList; }
  void SetBitmapList(TORVBitmapList* Value);
  TORVImageList* GetImageList() const { return FImageList; }
  void SetImageList(TORVImageList* Value);
  TORVStringList* GetStringList() const { return FStringList; }
  void SetStringList(TORVStringList* Value);
  TORVWaveList* GetWaveList() const { return FWaveList; }
  void SetWaveList(TORVWaveList* Value);

 private:
  void ListChanged(TObject* Sender);
  TORVBitmapList* FBitmapList;
  TORVImageList* FImageList;
  TORVWaveList* FWaveList;
  TORVStringList* FStringList;
};

// The process-wide container: made by InitializeContainers during start-up, freed by
// FinalizeContainers; null before and after. Nothing in the program fills it.
extern TORVContainer* ORVContainer;
TORVContainer* InitializeContainers();
void FinalizeContainers();
// Makes the list and item classes known to the class registry (once per process).
void RegisterContainerClasses();
