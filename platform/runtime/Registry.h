// The registry: a file-backed key store, one file per root key, in
// $XDG_CONFIG_HOME/orv-registry (see docs/registry.md).
//
// Keys are hierarchical ("Software\Vendor\Program"), compared without regard to case and
// keeping the case they were created with. Values are strings, 32-bit integers or binary
// data. Every change reads the store afresh, changes it and writes it back as a new file
// renamed over the old one, under an exclusive lock, so that readers never see a torn
// file and two processes writing at once lose neither change. A damaged store is reported
// (ERegistryException) and never overwritten.
#pragma once

#include <QByteArray>
#include <QString>

#include "platform/runtime/Classes.h"
#include "platform/runtime/Collections.h"
#include "platform/runtime/IniFiles.h"

using HKEY = uint32_t;
constexpr HKEY HKEY_CLASSES_ROOT = 0x80000000u;
constexpr HKEY HKEY_CURRENT_USER = 0x80000001u;
constexpr HKEY HKEY_LOCAL_MACHINE = 0x80000002u;
constexpr HKEY HKEY_USERS = 0x80000003u;
constexpr HKEY HKEY_PERFORMANCE_DATA = 0x80000004u;
constexpr HKEY HKEY_CURRENT_CONFIG = 0x80000005u;
constexpr HKEY HKEY_DYN_DATA = 0x80000006u;

constexpr uint32_t KEY_READ = 0x20019;
constexpr uint32_t KEY_WRITE = 0x20006;
constexpr uint32_t KEY_ALL_ACCESS = 0xF003F;

class ERegistryException : public Exception { using Exception::Exception; };

enum TRegDataType { rdUnknown, rdString, rdExpandString, rdInteger, rdBinary };

class TRegistry : public TObject {
 public:
  TRegistry() = default;
  explicit TRegistry(uint32_t AAccess) : FAccess(AAccess) {}

  HKEY GetRootKey() const { return FRootKey; }
  // Closes the open key. Raises ERegistryException for an unknown root.
  void SetRootKey(HKEY Value);
  uint32_t GetAccess() const { return FAccess; }
  void SetAccess(uint32_t Value) { FAccess = Value; }
  bool GetLazyWrite() const { return FLazyWrite; }
  void SetLazyWrite(bool Value) { FLazyWrite = Value; }

  // A key name starting with "\" is taken from the root, others from the open key.
  // Creates the key when missing and CanCreate is set (and the access allows writing).
  bool OpenKey(const QString& Key, bool CanCreate);
  bool OpenKeyReadOnly(const QString& Key);
  void CloseKey();
  bool HasOpenKey() const { return FOpen; }
  // The open key's path from the root, without a leading backslash.
  QString GetCurrentPath() const { return FCurrentPath; }

  bool KeyExists(const QString& Key);
  bool CreateKey(const QString& Key);
  // Removes the key with everything under it.
  bool DeleteKey(const QString& Key);
  bool ValueExists(const QString& Name);
  bool DeleteValue(const QString& Name);
  void GetKeyNames(TStrings* Strings);
  void GetValueNames(TStrings* Strings);
  TRegDataType GetDataType(const QString& Name);

  // Reading a value of another kind raises ERegistryException; a missing string reads
  // as empty, a missing integer or binary value raises.
  QString ReadString(const QString& Name);
  int32_t ReadInteger(const QString& Name);
  QByteArray ReadBinaryData(const QString& Name);
  // Writing raises ERegistryException without an open key opened for writing, or when
  // the store cannot be written.
  void WriteString(const QString& Name, const QString& Value);
  void WriteInteger(const QString& Name, int32_t Value);
  void WriteBinaryData(const QString& Name, const QByteArray& Value);

  // The file that holds a root key's store.
  static QString StoreFile(HKEY Root);

 private:
  QString Resolve(const QString& Key) const;
  void CheckWritable() const;
  HKEY FRootKey = HKEY_CURRENT_USER;
  uint32_t FAccess = KEY_ALL_ACCESS;
  bool FLazyWrite = true;
  bool FOpen = false;
  bool FReadOnly = false;
  QString FCurrentPath;
};

// The registry seen as an ini file: a section is a subkey of the key opened at creation
// (the empty section is that key itself), a value a named value in it. Integers and
// Booleans are stored as integer values and read from integer or numeric string values.
class TRegIniFile : public TCustomIniFile {
 public:
  // Opens FileName (a key path) under HKEY_CURRENT_USER, creating it unless AAccess is
  // read-only.
  explicit TRegIniFile(const QString& FileName, uint32_t AAccess = KEY_ALL_ACCESS);
  TRegIniFile(HKEY Root, const QString& FileName, uint32_t AAccess);
  TRegistry& Registry() { return FRegistry; }

  QString ReadString(const QString& Section, const QString& Ident, const QString& Default) override;
  void WriteString(const QString& Section, const QString& Ident, const QString& Value) override;
  int32_t ReadInteger(const QString& Section, const QString& Ident, int32_t Default) override;
  void WriteInteger(const QString& Section, const QString& Ident, int32_t Value) override;
  bool ReadBool(const QString& Section, const QString& Ident, bool Default) override;
  void WriteBool(const QString& Section, const QString& Ident, bool Value) override;
  void ReadSection(const QString& Section, TStrings* Strings) override;
  void ReadSections(TStrings* Strings) override;
  void ReadSectionValues(const QString& Section, TStrings* Strings) override;
  void EraseSection(const QString& Section) override;
  void DeleteKey(const QString& Section, const QString& Ident) override;
  void UpdateFile() override {}
  bool SectionExists(const QString& Section) override;
  bool ValueExists(const QString& Section, const QString& Ident) override;

 private:
  void Open(const QString& Path);
  QString SectionPath(const QString& Section) const;
  TRegistry FRegistry;
  QString FBase;
};
