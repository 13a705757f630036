// The settings store: named values in sections over an ini file, the registry, an
// in-memory ini file or an XML file, with per-user section names, optional encoding of
// stored strings, numbered string lists, compound values and whole objects.
#pragma once

#include <QDomDocument>
#include <QString>
#include <functional>
#include <memory>

#include "foundation/ORVClass.h"
#include "foundation/ORVCustomComponent.h"
#include "platform/controls/Graphics.h"
#include "platform/runtime/IniFiles.h"
#include "platform/runtime/Registry.h"
#include "platform/runtime/TypInfo.h"

class TStream;

enum TORVIniTarget { itIniFile, itRegistry, itAuto, itMemIniFile, itXml };
enum TORVIniCryptMode { icmKey, icmTextKey, icmCustom };
enum TORVRegRootKey { rpClassesRoot, rpCurrentUser, rpLocalMachine, rpUsers, rpCurrentConfig, rpDynData };

// Names are listed in the order of the enumerators, so each name's position equals its value. This
// holds for all three tables.
template <>
inline const TEnumInfo& EnumInfo<TORVIniTarget>() {
  static const TEnumInfo info{"TORVIniTarget", {"itIniFile", "itRegistry", "itAuto", "itMemIniFile", "itXml"}};
  return info;
}
template <>
inline const TEnumInfo& EnumInfo<TORVIniCryptMode>() {
  static const TEnumInfo info{"TORVIniCryptMode", {"icmKey", "icmTextKey", "icmCustom"}};
  return info;
}
template <>
inline const TEnumInfo& EnumInfo<TORVRegRootKey>() {
  static const TEnumInfo info{"TORVRegRootKey",
                              {"rpClassesRoot", "rpCurrentUser", "rpLocalMachine", "rpUsers", "rpCurrentConfig", "rpDynData"}};
  return info;
}

// Values outside the enumeration map to HKEY_CURRENT_USER.
HKEY RegRootKeyValue(TORVRegRootKey Root);

using TORVIniCryptEvent = std::function<void(TObject* Sender, QString& data)>;
using TORVIniCtrlGetXmlRoot = std::function<void(TObject* Sender, QString& ARootName)>;

// The string encodings. The key stream works on bytes: a text goes in as its UTF-8 bytes,
// and the encoded bytes come out as characters U+0100 + byte, one each, so that every
// back end stores them unharmed (no blanks to trim, no line breaks, no characters XML
// refuses) and decoding restores the text exactly. Decoding text that no encoding could
// have produced raises EConvertError.
QString ORVKeyEncode(const QString& S, uint16_t Key);
QString ORVKeyDecode(const QString& S, uint16_t Key);
// Produces only ASCII characters from '0' to 'o' after a decimal byte count and a colon, so the
// output also suits stores that keep only plain text.
QString ORVTextKeyEncode(const QString& S, uint16_t Key);
QString ORVTextKeyDecode(const QString& S, uint16_t Key);

// The registry back end's ini view, opened on a root and a path.
class TORVRegIniFile : public TRegIniFile {
 public:
  // ReadOnly opens with KEY_READ; otherwise the key is opened with KEY_ALL_ACCESS.
  TORVRegIniFile(HKEY Root, const QString& Path, bool ReadOnly);
  // Returns the registry path the object was opened on.
  const QString& GetFileName() const { return FORVFileName; }

 private:
  QString FORVFileName;
};

class TORVMemIniFile : public TMemIniFile {
 public:
  explicit TORVMemIniFile(const QString& FileName) : TMemIniFile(FileName) {}
  ~TORVMemIniFile() override { Clear(); }
  // Replaces the contents by the stream's lines (UTF-8).
  void LoadFromStream(TStream* AValue);
  // Cuts comments starting with ARemToken and trims names, and values when TrimValue.
  void Normalize(const QString& ARemToken, bool TrimValue);
  // Only the first header matching "[AOldName]", ignoring case, is renamed.
  void RenameSection(const QString& AOldName, const QString& ANewName);
};

// The component behind the store. Requested target, effective target, naming and encoding
// settings, and the cached in-memory ini and XML document all live here. The value methods route
// each operation through ResolveSection and WithBackend.
class TORVIniCtrl : public TORVCustomComponent {
 public:
  explicit TORVIniCtrl(TComponent* AOwner);
  ~TORVIniCtrl() override;
  static const TClassInfo& StaticClassInfo();
  const TClassInfo* ClassInfo() const override { return &StaticClassInfo(); }

  // Properties
  bool GetCommon() const { return FCommon; }
  // When Common is on, non-registry sections are used as given; when off, they get a user prefix.
  void SetCommon(bool Value) { FCommon = Value; }
  bool GetNetUser() const { return FNetUser; }
  void SetNetUser(bool Value);
  const QString& GetIniFile() const { return FIniFile; }
  void SetIniFile(const QString& Value);
  // Returns the last resolved section name, which includes any user prefix.
  const QString& GetSection() const { return FLastSection; }
  void SetSection(const QString& Value);
  const QString& GetUser() const { return FUser; }
  void SetUser(const QString& Value) { FUser = Value; }
  TORVPathPrefix GetIniPrefix() const { return FIniPrefix; }
  void SetIniPrefix(TORVPathPrefix Value) { FIniPrefix = Value; }
  // Null unless the target is the in-memory ini and it has been loaded.
  TORVMemIniFile* GetMemIniFile() const { return FMemIniFile.get(); }
  bool GetMemIniUtf8() const { return FMemIniUtf8; }
  void SetMemIniUtf8(bool Value);
  TORVRegRootKey GetRegRoot() const { return FRootKey; }
  void SetRegRoot(TORVRegRootKey Value) { FRootKey = Value; }
  const QString& GetRegPath() const { return FRegPath; }
  void SetRegPath(const QString& Value) { FRegPath = Value; }
  const QString& GetXmlFile() const { return FXmlFile; }
  void SetXmlFile(const QString& Value);
  // Null when no XML document is cached.
  QDomDocument* GetXml() { return FXml.isNull() ? nullptr : &FXml; }
  bool GetAlphaCounter() const { return FAlphaCounter; }
  void SetAlphaCounter(bool Value);
  uint8_t GetMaxEntries() const { return FMaxEntries; }
  void SetMaxEntries(uint8_t Value);
  // Returns the requested target, which may be itAuto; GetEffectiveTarget returns the one actually
  // used.
  TORVIniTarget GetTarget() const { return FHTarget; }
  void SetTarget(TORVIniTarget Value);
  TORVIniTarget GetEffectiveTarget() const { return FTarget; }
  uint16_t GetEncKey() const { return FKey; }
  // Values encoded under one key must be read back with the same key.
  void SetEncKey(uint16_t Value) { FKey = Value; }
  bool GetEncoded() const { return FCoded; }
  // Affects only values that travel as text; integers, booleans and the integer kinds of
  // ReadObject and WriteObject are stored plain.
  void SetEncoded(bool Value) { FCoded = Value; }
  TORVIniCryptMode GetCryptMode() const { return FCryptMode; }
  void SetCryptMode(TORVIniCryptMode Value) { FCryptMode = Value; }
  const TORVIniCryptEvent& GetOnEncodeString() const { return FOnEncodeString; }
  void SetOnEncodeString(TORVIniCryptEvent Value) { FOnEncodeString = std::move(Value); }
  const TORVIniCryptEvent& GetOnDecodeString() const { return FOnDecodeString; }
  void SetOnDecodeString(TORVIniCryptEvent Value) { FOnDecodeString = std::move(Value); }
  const TORVIniCtrlGetXmlRoot& GetOnGetXmlRootName() const { return FOnGetXmlRootName; }
  void SetOnGetXmlRootName(TORVIniCtrlGetXmlRoot Value) { FOnGetXmlRootName = std::move(Value); }

  // The virtual hooks let a subclass supply the login name, its own encoding and the XML root
  // name.
  virtual QString GetUserNameText();
  virtual QString EncodeString(const QString& S);
  virtual QString DecodeString(const QString& S);
  virtual QString GetXmlRootName();

  // Names in effect
  QString GetIniFileName() const;
  QString GetXmlFileName() const;
  QString GetRegPathName() const;
  // The section name a section text resolves to; becomes the last section.
  QString ResolveSection(const QString& S);

  // Values
  QString ReadString(const QString& S, const QString& N, const QString& ADefault);
  void WriteString(const QString& S, const QString& N, const QString& Value);
  int32_t ReadInteger(const QString& S, const QString& N, int32_t ADefault);
  void WriteInteger(const QString& S, const QString& N, int32_t Value);
  bool ReadBool(const QString& S, const QString& N, bool ADefault);
  void WriteBool(const QString& S, const QString& N, bool Value);
  double ReadFloat(const QString& S, const QString& N, double ADefault);
  void WriteFloat(const QString& S, const QString& N, double Value);
  double ReadDate(const QString& S, const QString& N, double ADefault);
  void WriteDate(const QString& S, const QString& N, double Value);
  double ReadDateTime(const QString& S, const QString& N, double ADefault);
  void WriteDateTime(const QString& S, const QString& N, double Value);
  double ReadTime(const QString& S, const QString& N, double ADefault);
  void WriteTime(const QString& S, const QString& N, double Value);
  TColor ReadColor(const QString& S, const QString& N, TColor ADefault);
  void WriteColor(const QString& S, const QString& N, TColor Value);
  TPoint ReadPoint(const QString& S, const QString& N, TPoint ADefault = {});
  void WritePoint(const QString& S, const QString& N, TPoint Value);
  TRect ReadRect(const QString& S, const QString& N, TRect ADefault = {});
  void WriteRect(const QString& S, const QString& N, TRect Value);
  bool ReadFont(const QString& S, const QString& N, TFont* Font);
  void WriteFont(const QString& S, const QString& N, TFont* Font);
  void WriteColorList(const QString& S, TStrings* Strings);
  void ReadColorList(const QString& S, TStrings* Strings);
  void WriteStringsExt(const QString& S, const QString& IdentPrefix, int aMax, TStrings* Strings);
  void WriteStrings(const QString& S, const QString& IdentPrefix, TStrings* Strings);
  void ReadStringsExt(const QString& S, const QString& IdentPrefix, int aMax, TStrings* Strings);
  void ReadStrings(const QString& S, const QString& IdentPrefix, TStrings* Strings);
  void WriteObject(const QString& S, TObject* Object);
  void ReadObject(const QString& S, TObject* Object);

  void ReadSection(const QString& S, TStrings* Strings);
  void ReadSections(TStrings* Strings);
  void ReadSectionValues(const QString& S, TStrings* Strings);
  bool SectionExists(const QString& S);
  bool ValueExists(const QString& S, const QString& N);
  void DeleteKey(const QString& S, const QString& N);
  void EraseSection(const QString& S);

  void Load();
  void Save();
  void Clear();

 private:
  // Runs Op against the back end chosen by the effective target. Write selects full access for the
  // registry.
  template <class F>
  decltype(auto) WithBackend(bool Write, F&& Op);
  QString CounterName(const QString& IdentPrefix, int Counter) const;
  QString DateFormat() const;
  QString TimeFormat() const;
  double ParseDate(QString Text, const QString& Format, bool WithTime) const;

  // Defaults to true, so non-registry sections carry no user prefix unless changed.
  bool FCommon = true;
  bool FNetUser = false;
  QString FIniFile;
  // Written by ResolveSection for every non-blank section text; reused when a blank text is
  // resolved.
  QString FLastSection;
  // The prefix for non-registry sections when neither Common nor NetUser is on.
  QString FUser;
  TORVPathPrefix FIniPrefix = ppWindows;
  // Owned cache for the in-memory ini target; dropped by Load.
  std::unique_ptr<TORVMemIniFile> FMemIniFile;
  bool FMemIniUtf8 = false;
  TORVRegRootKey FRootKey = rpCurrentUser;
  QString FRemoteComputer;
  QString FRegPath;
  QString FXmlFile;
  // Cached document for the XML target. A null document means not loaded.
  QDomDocument FXml;
  bool FAlphaCounter = false;
  // The default list length for WriteStrings and ReadStrings; capped at 26 while AlphaCounter is
  // on.
  uint8_t FMaxEntries = 16;
  // Never itAuto: SetTarget maps it to itRegistry.
  TORVIniTarget FTarget = itRegistry;
  // The target exactly as requested, returned by GetTarget.
  TORVIniTarget FHTarget = itAuto;
  // The key for the built-in key stream modes.
  uint16_t FKey = 41579;
  bool FCoded = false;
  TORVIniCryptMode FCryptMode = icmKey;
  TORVIniCryptEvent FOnEncodeString;
  TORVIniCryptEvent FOnDecodeString;
  TORVIniCtrlGetXmlRoot FOnGetXmlRootName;
};
