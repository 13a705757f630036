// Item containers: a component that owns an ordered list of items of one item class and
// stores them in a binary form, in streams and in files that start with a type magic.
//
// Container stream (little-endian): a 32-bit item count; in the indexed form (files) a
// table of count 32-bit stream positions, one per item; then the items. Every item starts
// with a flags byte (01h compressed, 02h a description follows, 04h an identifier
// follows, 08h a payload follows, 10h/20h/40h/80h the pixel format of a bitmap), then the
// description (a length byte and that many UTF-8 bytes), then the identifier (32-bit),
// then the item class's own payload. docs/containers.md has the details.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "containers/ORVBaseController.h"
#include "foundation/ORVClass.h"
#include "platform/runtime/Streams.h"
#include "platform/runtime/TypInfo.h"

enum TORVContainerSource { sdComponent, sdFile, sdAppResource, sdLibResource, sdPath };
enum TORVListItemClassType { icImageList, icBitmap, icWave, icStringList, icGeneric, icImageListItem, icInvalid };

template <>
inline const TEnumInfo& EnumInfo<TORVContainerSource>() {
  static const TEnumInfo info{"TORVContainerSource", {"sdComponent", "sdFile", "sdAppResource", "sdLibResource", "sdPath"}};
  return info;
}
template <>
inline const TEnumInfo& EnumInfo<TORVListItemClassType>() {
  static const TEnumInfo info{"TORVListItemClassType",
                              {"icImageList", "icBitmap", "icWave", "icStringList", "icGeneric", "icImageListItem",
                               "icInvalid"}};
  return info;
}

// Bits of an item's flags byte, in a namespace of their own: the list view's find kinds
// use some of the same names.
namespace ORVItemFlags {
constexpr uint8_t ifCompressed = 0x01;
constexpr uint8_t ifDescription = 0x02;
constexpr uint8_t ifIdent = 0x04;
constexpr uint8_t ifData = 0x08;
constexpr uint8_t ifMono = 0x10;
constexpr uint8_t if4bit = 0x20;
constexpr uint8_t if8bit = 0x40;
constexpr uint8_t if16bit = 0x80;
}  // namespace ORVItemFlags

// The file magic of a list kind: a length byte and the characters ("\x08ORVBML30"); the
// invalid kind has the single length byte 0.
QByteArray ContainerMagic(TORVListItemClassType Type);
// The message of the error raised for a file of another kind (or too short to be one).
QString ContainerFileError(const QString& FileName, const QString& ClassName);

// Little-endian integers on streams; short reads raise EReadError.
int32_t ORVReadInt32(TStream* Stream);
void ORVWriteInt32(TStream* Stream, int32_t Value);
uint8_t ORVReadByte(TStream* Stream);
void ORVWriteByte(TStream* Stream, uint8_t Value);
// A 32-bit length and that many bytes; a length below zero or beyond the stream's end
// raises EReadError before anything is allocated.
QByteArray ORVReadSizedBytes(TStream* Stream);
void ORVWriteSizedBytes(TStream* Stream, const QByteArray& Bytes);
// The bytes from the stream's position to its end.
QByteArray ORVReadRest(TStream* Stream);

class TORVItemList;

class TORVListItem : public TORVCustomComponent {
 public:
  explicit TORVListItem(TComponent* AOwner);
  // Leaves the list that holds it.
  ~TORVListItem() override;
  static const TClassInfo& StaticClassInfo();
  const TClassInfo* ClassInfo() const override { return &StaticClassInfo(); }

  const QString& GetDescription() const { return FDescription; }
  void SetDescription(const QString& Value);
  uint16_t GetIdent() const { return FIdent; }
  void SetIdent(uint16_t Value);
  bool GetCompressed() const { return FCompressed; }
  void SetCompressed(bool Value);
  // The position in the list that holds the item; -1 when no list holds it.
  int GetListIndex() const;
  // The component whose list holds the item (null when none).
  TComponent* GetListOwner() const;
  bool Empty() const { return GetEmpty(); }

  virtual bool GetEmpty() const { return false; }
  // Each item class reads and writes the common header first, then its payload.
  virtual void ReadData(TStream* Stream);
  virtual void WriteData(TStream* Stream);
  // The flags byte the item is written with.
  virtual uint8_t GetHeaderFlags() const;
  virtual void FreeData() {}

  void LoadFromStream(TStream* Stream) { ReadData(Stream); }
  void SaveToStream(TStream* Stream) { WriteData(Stream); }

  // Also tells the container that holds the item, with the item as sender.
  void Changed() override;

  // Stored descriptions: the item is written inside the list that holds it and, read
  // inside a list of its kind, joins that list.
  bool HasParent() const override { return true; }
  TComponent* GetParentComponent() const override { return GetListOwner(); }
  void SetParentComponent(TComponent* Value) override;

 protected:
  // Writes the flags byte (GetHeaderFlags) with its description and identifier; returns
  // the flags written.
  uint8_t WriteHeader(TStream* Stream);
  // Reads the header into Description, Ident and Compressed; returns the flags read.
  uint8_t ReadHeader(TStream* Stream);
  // The binary property "Internal": the item's WriteData form.
  void DefineProperties(TFiler* Filer) override;

 private:
  friend class TORVItemList;
  QString FDescription;
  uint16_t FIdent = 0;
  bool FCompressed = false;
  TORVItemList* FList = nullptr;
};

// The owned list of items behind a container and behind a drawable list. It does the
// list work and the binary forms; the component that holds it notifies.
class TORVItemList {
 public:
  // Owner creates the items and is told of their changes when RouteChanges.
  TORVItemList(TComponent* Owner, bool RouteChanges);
  ~TORVItemList();
  TORVItemList(const TORVItemList&) = delete;
  TORVItemList& operator=(const TORVItemList&) = delete;

  const TClassInfo* GetListClass() const { return FListClass; }
  void SetListClass(const TClassInfo* Value) { FListClass = Value; }
  TORVListItemClassType GetListType() const { return FListType; }
  void SetListType(TORVListItemClassType Value) { FListType = Value; }
  TComponent* GetOwner() const { return FOwner; }
  bool GetRouteChanges() const { return FRouteChanges; }

  int Count() const { return static_cast<int>(FItems.size()); }
  // Raises EListError "List index out of bounds (n)" outside the list.
  TORVListItem* Get(int Index) const;
  TORVListItem* ByName(const QString& Name) const;
  int IndexOf(const TORVListItem* Item) const;

  // A new item of the list's class, owned by the owner component, not yet in the list.
  std::unique_ptr<TORVListItem> NewItem() const;
  // Takes Item (new when null) into the list; an item held by another list leaves it.
  int Add(TORVListItem* Item);
  void Insert(int Index, TORVListItem* Item);
  void Delete(int Index);
  void Clear();
  void Move(int OldIndex, int NewIndex);
  // Appends a copy of every item of Source (which may not be this list).
  void AddCopiesOf(const TORVItemList& Source);
  // Takes the item out without freeing it.
  void Remove(TORVListItem* Item);
  void ForEach(const std::function<void(TORVListItem*)>& Proc) const;

  void WriteItems(TStream* Stream, bool Indexed) const;
  // Reads a whole list into new items, which the caller takes only when every one was
  // read; on an error nothing is kept and the list is untouched.
  std::vector<std::unique_ptr<TORVListItem>> ReadItems(TStream* Stream, bool Indexed) const;
  // Replaces the items with the ones read.
  void Adopt(std::vector<std::unique_ptr<TORVListItem>> Items);

  void SaveToFile(const QString& FileName) const;
  // Raises the magic error (see ContainerFileError) before reading anything when the file
  // is of another kind.
  std::vector<std::unique_ptr<TORVListItem>> ReadFile(const QString& FileName) const;

 private:
  void CheckIndex(int Index, int Limit) const;
  TComponent* FOwner;
  bool FRouteChanges;
  const TClassInfo* FListClass = nullptr;
  TORVListItemClassType FListType = icInvalid;
  std::vector<TORVListItem*> FItems;
};

// Implemented by the components that hold a TORVItemList, so that items read from a
// stored description inside one can join it.
class IORVItemHost {
 public:
  virtual ~IORVItemHost() = default;
  virtual TORVItemList& ItemList() = 0;
  // Appends an item read inside the host; the host becomes its owner.
  virtual void AdoptStreamedItem(TORVListItem* Item) = 0;
};

class TORVCustomContainer : public TORVBaseController, public IORVItemHost {
 public:
  explicit TORVCustomContainer(TComponent* AOwner);
  ~TORVCustomContainer() override;
  static const TClassInfo& StaticClassInfo();
  const TClassInfo* ClassInfo() const override { return &StaticClassInfo(); }

  bool GetDefaultCompressed() const { return FDefault; }
  void SetDefaultCompressed(bool Value) { FDefault = Value; }
  TORVPathPrefix GetFilePrefix() const { return FPrefix; }
  void SetFilePrefix(TORVPathPrefix Value);
  TORVContainerSource GetSource() const { return FSource; }
  void SetSource(TORVContainerSource Value);
  const QString& GetFileName() const { return FFileName; }
  void SetFileName(const QString& Value) { FFileName = Value; }

  int GetCount() const { return FList.Count(); }
  bool GetEmpty() const { return FList.Count() == 0; }
  TORVListItem* GetContents(int Index) const { return FList.Get(Index); }
  TORVListItem* GetContentsByName(const QString& Name) const { return FList.ByName(Name); }
  TORVListItemClassType GetListType() const { return FList.GetListType(); }

  int Add(TORVListItem* aValue);
  void Insert(int Index, TORVListItem* aValue);
  void AddList(TORVCustomContainer* aValue);
  void Delete(int Index);
  void Clear();
  void Move(int OldIndex, int NewIndex);
  int IndexOf(const TORVListItem* aValue) const { return FList.IndexOf(aValue); }

  void Assign(TPersistent* Source) override;
  void SaveToStream(TStream* Stream);
  // On an error the container keeps its items.
  void LoadFromStream(TStream* Stream);
  void SaveToFile(const QString& FileName);
  void LoadFromFile(const QString& FileName);

  void GetChildren(const std::function<void(TComponent*)>& Proc, TComponent* Root) override;
  TORVItemList& ItemList() override { return FList; }
  void AdoptStreamedItem(TORVListItem* Item) override;

 protected:
  // Set by each concrete container in its constructor.
  void SetItemClass(const TClassInfo* ListClass, TORVListItemClassType ListType);

 private:
  bool FDefault = false;
  TORVPathPrefix FPrefix = ppProgram;
  TORVContainerSource FSource = sdComponent;
  QString FFileName;
  TORVItemList FList;
};
