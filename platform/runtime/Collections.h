// Lists of strings and collections of items, the two list kinds that published properties
// and stored descriptions know besides plain values.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

#include "platform/runtime/Classes.h"

// A list of strings, each with an optional object pointer that the list does not own.
class TStrings : public TPersistent {
 public:
  static const TClassInfo& StaticClassInfo();
  const TClassInfo* ClassInfo() const override { return &StaticClassInfo(); }

  virtual int GetCount() const = 0;
  virtual QString Get(int Index) const = 0;
  virtual void Put(int Index, const QString& S);
  virtual TObject* GetObject(int Index) const { return nullptr; }
  virtual void PutObject(int Index, TObject* AObject) {}
  virtual void Insert(int Index, const QString& S) = 0;
  virtual void Delete(int Index) = 0;
  virtual void Clear() = 0;

  // Returns the index the string went to (a sorted list decides itself; -1 when a sorted
  // list ignores a duplicate).
  virtual int Add(const QString& S);
  int AddObject(const QString& S, TObject* AObject);
  void InsertObject(int Index, const QString& S, TObject* AObject);
  void AddStrings(const TStrings* Strings);
  // Compared without regard to case unless the list says otherwise.
  virtual int IndexOf(const QString& S) const;
  int IndexOfObject(const TObject* AObject) const;
  void Exchange(int Index1, int Index2);
  void Move(int CurIndex, int NewIndex);

  // "Name=Value" lines.
  QString GetName(int Index) const;
  QString GetValueFromIndex(int Index) const;
  int IndexOfName(const QString& Name) const;
  QString GetValue(const QString& Name) const;
  // An empty value removes the line.
  void SetValue(const QString& Name, const QString& Value);

  // Lines joined by "\n", each one ended; SetText splits at "\r\n", "\n" and "\r".
  QString GetText() const;
  void SetText(const QString& Text);
  QStringList ToStringList() const;
  // Replaces the contents in one update.
  void SetStrings(const QStringList& Lines);
  bool Equals(const TStrings* Other) const;

  // Nested; change notifications wait for the outermost EndUpdate.
  void BeginUpdate();
  void EndUpdate();
  int GetUpdateCount() const { return FUpdateCount; }

  void Assign(TPersistent* Source) override;

 protected:
  virtual void SetUpdateState(bool Updating) {}
  virtual bool CompareCaseSensitive() const { return false; }
  void CheckIndex(int Index, int Limit) const;

 private:
  int FUpdateCount = 0;
};

enum TDuplicates { dupIgnore, dupAccept, dupError };

class TStringList : public TStrings {
 public:
  TStringList() = default;
  ~TStringList() override;
  static const TClassInfo& StaticClassInfo();
  const TClassInfo* ClassInfo() const override { return &StaticClassInfo(); }

  int GetCount() const override { return static_cast<int>(FItems.size()); }
  QString Get(int Index) const override;
  void Put(int Index, const QString& S) override;
  TObject* GetObject(int Index) const override;
  void PutObject(int Index, TObject* AObject) override;
  void Insert(int Index, const QString& S) override;
  void Delete(int Index) override;
  void Clear() override;
  int Add(const QString& S) override;
  int IndexOf(const QString& S) const override;

  // Binary search of a sorted list: true when found; Index is where S is or would go.
  bool Find(const QString& S, int& Index) const;
  void Sort();
  void CustomSort(const std::function<int(TStringList* List, int Index1, int Index2)>& Compare);

  bool GetSorted() const { return FSorted; }
  void SetSorted(bool Value);
  TDuplicates GetDuplicates() const { return FDuplicates; }
  void SetDuplicates(TDuplicates Value) { FDuplicates = Value; }
  bool GetCaseSensitive() const { return FCaseSensitive; }
  void SetCaseSensitive(bool Value);
  // Frees the objects of deleted lines and of the list itself.
  bool GetOwnsObjects() const { return FOwnsObjects; }
  void SetOwnsObjects(bool Value) { FOwnsObjects = Value; }

  const TNotifyEvent& GetOnChange() const { return FOnChange; }
  void SetOnChange(TNotifyEvent Value) { FOnChange = std::move(Value); }
  const TNotifyEvent& GetOnChanging() const { return FOnChanging; }
  void SetOnChanging(TNotifyEvent Value) { FOnChanging = std::move(Value); }

 protected:
  void SetUpdateState(bool Updating) override;
  bool CompareCaseSensitive() const override { return FCaseSensitive; }
  virtual void Changed();
  virtual void Changing();

 private:
  struct TItem {
    QString S;
    TObject* Object = nullptr;
  };
  int CompareStrings(const QString& A, const QString& B) const;
  void InsertItem(int Index, const QString& S, TObject* AObject);

  std::vector<TItem> FItems;
  bool FSorted = false;
  TDuplicates FDuplicates = dupIgnore;
  bool FCaseSensitive = false;
  bool FOwnsObjects = false;
  TNotifyEvent FOnChange;
  TNotifyEvent FOnChanging;
};

class TCollection;

// An item of a collection, created by it and freed with it; freeing an item takes it out.
class TCollectionItem : public TPersistent {
 public:
  explicit TCollectionItem(TCollection* Collection);
  ~TCollectionItem() override;
  static const TClassInfo& StaticClassInfo();
  const TClassInfo* ClassInfo() const override { return &StaticClassInfo(); }

  TCollection* GetCollection() const { return FCollection; }
  // Moves the item to another collection (or none, which leaves it to the caller).
  void SetCollection(TCollection* Value);
  int GetIndex() const;
  void SetIndex(int Value);
  // Unique within the collection, never reused.
  int GetID() const { return FID; }
  virtual QString GetDisplayName() const { return ClassName(); }
  TPersistent* GetPersistentOwner() const override;
  QString GetNamePath() const override;
  // Copies the published properties of an item of the same class.
  void Assign(TPersistent* Source) override;

 protected:
  // Tells the collection that this item (or, with AllItems, every item) changed.
  void Changed(bool AllItems);

 private:
  friend class TCollection;
  TCollection* FCollection = nullptr;
  int FID = 0;
};

enum TCollectionNotification { cnAdded, cnExtracting, cnDeleting };
using TCollectionItemFactory = std::function<TCollectionItem*(TCollection*)>;

// An owning list of items of one class.
class TCollection : public TPersistent {
 public:
  explicit TCollection(TCollectionItemFactory ItemFactory, TPersistent* AOwner = nullptr);
  ~TCollection() override;
  static const TClassInfo& StaticClassInfo();
  const TClassInfo* ClassInfo() const override { return &StaticClassInfo(); }

  template <class TItem>
  static TCollectionItemFactory FactoryOf() {
    return [](TCollection* C) -> TCollectionItem* { return new TItem(C); };
  }

  TCollectionItem* Add();
  TCollectionItem* Insert(int Index);
  void Delete(int Index);
  void Clear();
  int GetCount() const { return static_cast<int>(FItems.size()); }
  TCollectionItem* GetItem(int Index) const;
  TCollectionItem* FindItemID(int ID) const;
  int IndexOf(const TCollectionItem* Item) const;

  void BeginUpdate();
  void EndUpdate();
  int GetUpdateCount() const { return FUpdateCount; }

  // The object whose property this collection is (for names in messages).
  TPersistent* GetOwner() const { return FOwner; }
  TPersistent* GetPersistentOwner() const override { return FOwner; }
  QString GetNamePath() const override;
  // Replaces the items with copies of Source's (each item Assign).
  void Assign(TPersistent* Source) override;

 protected:
  // Called after a change to Item, or to the whole collection with nullptr, unless an
  // update is in progress; EndUpdate then reports the whole collection.
  virtual void Update(TCollectionItem* Item) {}
  virtual void Notify(TCollectionItem* Item, TCollectionNotification Action) {}
  void Changed();

 private:
  friend class TCollectionItem;
  void InsertItem(TCollectionItem* Item);
  void RemoveItem(TCollectionItem* Item);

  TCollectionItemFactory FItemFactory;
  TPersistent* FOwner = nullptr;
  std::vector<TCollectionItem*> FItems;
  int FNextID = 0;
  int FUpdateCount = 0;
};
