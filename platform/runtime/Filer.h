// Stored descriptions: the text form in which a window (or any component) keeps its
// components and their published properties, and the reader and writer of that form.
// docs/stored-descriptions.md describes the format.
//
// Reading a description into a root:
//   1. every component is found by name among the root's components or created through the
//      class registry (RegisterClass<T>()) with the root as owner, and put inside its
//      enclosing component with SetParentComponent;
//   2. while reading, every component read (the root too) is in csLoading and csReading;
//   3. references to components are resolved once the whole description has been read,
//      so a reference may name a component that comes later;
//   4. then, in reading order, each one leaves csReading and gets Loaded.
// Errors raise EReadError (EClassNotFound for an unknown class) whose message ends in the
// line number, "(line 12)". A reader that fails frees every component it created; the
// root, and components that already existed, stay with whatever properties were read.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

#include "platform/runtime/Classes.h"
#include "platform/runtime/TypInfo.h"

namespace filer_detail {
struct TValueNode;
struct TPropNode;
struct TObjectNode;
}  // namespace filer_detail

enum TValueType { vaNull, vaInteger, vaFloat, vaString, vaIdent, vaSet, vaList, vaCollection, vaBinary };

class TFiler {
 public:
  using TReaderProc = std::function<void(TReader& Reader)>;
  using TWriterProc = std::function<void(TWriter& Writer)>;
  using TBinaryReaderProc = std::function<void(const QByteArray& Data)>;
  using TBinaryWriterProc = std::function<QByteArray()>;

  virtual ~TFiler() = default;
  // Called from DefineProperties for a property the table does not hold. The reader calls
  // ReadData when the description holds Name (ReadData reads one value through the
  // reader); the writer calls WriteData when HasData (WriteData writes one value). A
  // legacy name that is read but never written passes no WriteData.
  virtual void DefineProperty(const QString& Name, const TReaderProc& ReadData, const TWriterProc& WriteData,
                              bool HasData) = 0;
  virtual void DefineBinaryProperty(const QString& Name, const TBinaryReaderProc& ReadData,
                                    const TBinaryWriterProc& WriteData, bool HasData) = 0;
  TComponent* GetRoot() const { return FRoot; }

 protected:
  explicit TFiler(TComponent* Root) : FRoot(Root) {}
  TComponent* FRoot;
};

class TReader : public TFiler {
 public:
  ~TReader() override;

  void DefineProperty(const QString& Name, const TReaderProc& ReadData, const TWriterProc& WriteData,
                      bool HasData) override;
  void DefineBinaryProperty(const QString& Name, const TBinaryReaderProc& ReadData,
                            const TBinaryWriterProc& WriteData, bool HasData) override;

  // The value of the property being read by a DefineProperty procedure. Each Read call
  // takes the value; reading it as the wrong type raises EReadError.
  TValueType NextValue() const;
  QString ReadIdent();
  QString ReadString();
  int32_t ReadInteger();
  int64_t ReadInt64();
  double ReadFloat();
  bool ReadBoolean();
  QStringList ReadSet();
  QStringList ReadStrings();
  QByteArray ReadBinary();
  void SkipValue();
  // The line of the value being read.
  int Line() const;

 private:
  friend void ReadRootFromText(TComponent*, const QString&);
  friend std::unique_ptr<TComponent> ReadComponentFromText(const QString&);
  struct TFixup {
    TObject* Instance;
    const TPropInfo* Prop;
    QString Target;
    QString Path;
    int Line;
  };

  explicit TReader(TComponent* Root);
  void ReadRoot(const filer_detail::TObjectNode& Node);
  void ReadChild(TComponent* Parent, const filer_detail::TObjectNode& Node, int Depth);
  void BeginLoading(TComponent* Component);
  void ReadProperties(TPersistent* Instance, const std::vector<filer_detail::TPropNode>& Props,
                      const QString& Path, int Depth);
  void ReadProperty(TPersistent* Instance, const filer_detail::TPropNode& Prop, const QString& Path, int Depth);
  void ApplyValue(TPersistent* Instance, const TPropInfo& Prop, const filer_detail::TValueNode& Value,
                  const QString& Path, int Depth);
  void ResolveFixups();
  void Abort();
  const filer_detail::TValueNode& TakeValue(TValueType Expected);

  std::vector<TComponent*> FLoaded;   // reading order, root first
  std::vector<TComponent*> FCreated;  // by this reader, freed when it fails
  std::vector<TFixup> FFixups;
  // The value DefineProperty procedures read.
  const filer_detail::TValueNode* FValue = nullptr;
  bool FConsumed = false;
  QString FDefineName;
  bool FDefineHandled = false;
};

class TWriter : public TFiler {
 public:
  void DefineProperty(const QString& Name, const TReaderProc& ReadData, const TWriterProc& WriteData,
                      bool HasData) override;
  void DefineBinaryProperty(const QString& Name, const TBinaryReaderProc& ReadData,
                            const TBinaryWriterProc& WriteData, bool HasData) override;

  // One value for a DefineProperty procedure.
  void WriteIdent(const QString& Ident);
  void WriteString(const QString& Value);
  void WriteInteger(int64_t Value);
  void WriteFloat(double Value);
  void WriteBoolean(bool Value);
  void WriteSet(const QStringList& Members);
  void WriteStrings(const QStringList& Lines);
  void WriteBinary(const QByteArray& Data);

 private:
  friend QString WriteComponentToText(TComponent*);
  explicit TWriter(TComponent* Root) : TFiler(Root) {}
  void WriteComponent(TComponent* Component);
  void WriteProperties(TPersistent* Instance, const QString& Prefix, int Depth);
  void WriteProperty(TPersistent* Instance, const TPropInfo& Prop, const QString& Prefix, int Depth);
  void BeginProperty(const QString& Name);
  void EndProperty(const QString& Name);
  void BeginValue();
  void WriteCollection(TCollection* Collection, int Depth);
  QString Indent() const;
  QString ReferenceName(TComponent* Target) const;

  QString FText;
  int FIndent = 0;
  QString FPrefix;
  int FValues = 0;
  bool FInProperty = false;
  std::vector<TComponent*> FWritten;
};

// Reads a description into an existing root (the usual way a window is built: its
// constructor reads its own description). The description's class must be the root's
// class or an ancestor of it; a root without a name takes the description's (with "_1",
// "_2" ... added when its owner already has a component of that name).
void ReadRootFromText(TComponent* Root, const QString& Text);
// Creates the component the description names, without an owner, and reads it.
std::unique_ptr<TComponent> ReadComponentFromText(const QString& Text);
// The same from a file (UTF-8); an unreadable file raises EReadError naming it.
void ReadRootFromFile(TComponent* Root, const QString& FileName);
std::unique_ptr<TComponent> ReadComponentFromFile(const QString& FileName);

// Writes Root with the components its GetChildren lists (for a plain root, every owned
// component that has no parent), each with its children nested inside.
QString WriteComponentToText(TComponent* Root);
// Replaces the file only once the whole description has been written.
void WriteComponentToFile(TComponent* Root, const QString& FileName);

// Window descriptions ship under resources/. They are looked up, in this order, in the
// directories added here, in "resources" next to the program, and in the program's
// compiled-in Qt resources (":/resources").
void AddResourceDirectory(const QString& Dir);
void RemoveResourceDirectory(const QString& Dir);
// Empty when no directory holds the file.
QString FindResourceFile(const QString& Name);
// Raises EReadError "Resource %s not found" when no directory holds it.
void ReadRootFromResource(TComponent* Root, const QString& Name);
