/*
 * Implements the settings store declared in the header. Each value operation first turns its
 * section text into a stored section name through ResolveSection, which also records it as the
 * last section. It then runs one read or write through WithBackend, which picks the ini file, the
 * registry, the in-memory ini or the XML document by the effective target. The in-memory ini and
 * the XML document are cached in the component and built by Load; Save writes them out, while ini
 * and registry access opens a fresh object for each call. Typed values other than integers and
 * booleans travel as text through ReadString and WriteString, so they pass through the optional
 * string encoding.
 */
#include "settings/ORVIniCtrl.h"

#include <QDateTime>
#include <QFileInfo>
#include <QLocale>
#include <cmath>

#include "foundation/ORVSysIn.h"
#include "platform/runtime/Streams.h"
#include "settings/ORVXmlUtils.h"

// Maps the component's root choice to the native registry handle. Any value outside the
// enumeration falls through to HKEY_CURRENT_USER.
HKEY RegRootKeyValue(TORVRegRootKey Root) {
  switch (Root) {
    case rpClassesRoot: return HKEY_CLASSES_ROOT;
    case rpCurrentUser: return HKEY_CURRENT_USER;
    case rpLocalMachine: return HKEY_LOCAL_MACHINE;
    case rpUsers: return HKEY_USERS;
    case rpCurrentConfig: return HKEY_CURRENT_CONFIG;
    case rpDynData: return HKEY_DYN_DATA;
  }
  return HKEY_CURRENT_USER;
}

// ---------------------------------------------------------------------------------------
// Encodings

namespace {

// Each encoded byte is stored as one character in the range U+0100 to U+01FF. For example, byte
// 0x41 becomes U+0141.
constexpr char16_t kByteBase = 0x0100;

// Symmetric stream transform over bytes. Each output byte is the input XORed with the high byte of
// a 16-bit state. The state then advances from the encoded byte, so encoding and decoding stay in
// step. With the default key 41579, the first state high byte is 41579 >> 8 = 162, so the first
// byte is XORed with 162.
QByteArray KeyStream(const QByteArray& In, uint16_t Key, bool Decode) {
  QByteArray out(In.size(), Qt::Uninitialized);
  uint32_t k = Key;
  for (qsizetype i = 0; i < In.size(); ++i) {
    const auto in = static_cast<uint8_t>(In[i]);
    const auto x = static_cast<uint8_t>(in ^ (k >> 8));
    out[i] = static_cast<char>(x);
    // On encode the encoded byte is x; on decode it is the input. Feeding the other byte would
    // make the two directions diverge after the first byte.
    const uint32_t c = Decode ? in : x;  // the stored byte drives the stream both ways
    // The mask keeps the state within 16 bits, so k >> 8 is always a single byte.
    k = ((c + k) * 28931u + 51378u) & 0xFFFFu;
  }
  return out;
}

// One character per byte keeps the encoded text free of control characters, blanks and line
// breaks.
QString BytesToText(const QByteArray& Bytes) {
  QString s(Bytes.size(), Qt::Uninitialized);
  for (qsizetype i = 0; i < Bytes.size(); ++i) s[i] = QChar(static_cast<char16_t>(kByteBase + static_cast<uint8_t>(Bytes[i])));
  return s;
}

// Inverse of BytesToText. Any character outside U+0100 to U+01FF cannot have come from
// BytesToText, so it is rejected rather than truncated to a byte.
QByteArray TextToBytes(const QString& S) {
  QByteArray b(S.size(), Qt::Uninitialized);
  for (qsizetype i = 0; i < S.size(); ++i) {
    const char16_t c = S[i].unicode();
    if (c < kByteBase || c > kByteBase + 0xFF) throw EConvertError(QStringLiteral("The encoded text is damaged"));
    b[i] = static_cast<char>(c - kByteBase);
  }
  return b;
}

}  // namespace

// The text is transformed as UTF-8 bytes, so any Unicode text round-trips. The output has one
// character per UTF-8 byte.
QString ORVKeyEncode(const QString& S, uint16_t Key) { return BytesToText(KeyStream(S.toUtf8(), Key, false)); }

QString ORVKeyDecode(const QString& S, uint16_t Key) {
  return QString::fromUtf8(KeyStream(TextToBytes(S), Key, true));
}

// Produces printable ASCII in the form "<byte count>:<groups>". Every 3 encoded bytes become 4
// characters, each holding 6 bits plus 48, so all characters lie from '0' to 'o'. For example, 5
// bytes are padded with one space to 6 and give "5:" followed by 8 characters.
QString ORVTextKeyEncode(const QString& S, uint16_t Key) {
  QByteArray bytes = KeyStream(S.toUtf8(), Key, false);
  // The true byte count is kept before padding, so the decoder can cut the padding off again.
  const qsizetype length = bytes.size();
  // Empty input still emits one group, so the body is never empty. "0:" plus 4 characters decodes
  // back to an empty string.
  if (bytes.isEmpty())
    bytes = QByteArray("  \0", 3);
  else
    while (bytes.size() % 3 != 0) bytes.append(' ');
  QString out = QString::number(length) + QLatin1Char(':');
  for (qsizetype i = 0; i < bytes.size(); i += 3) {
    const uint32_t v = (static_cast<uint32_t>(static_cast<uint8_t>(bytes[i])) << 16) |
                       (static_cast<uint32_t>(static_cast<uint8_t>(bytes[i + 1])) << 8) |
                       static_cast<uint32_t>(static_cast<uint8_t>(bytes[i + 2]));
    // The shifts 18, 12, 6 and 0 take the four 6-bit fields from the top down; % 64 isolates each
    // field.
    for (int shift : {18, 12, 6, 0}) out += QChar(static_cast<char16_t>(((v >> shift) % 64) + 48));
  }
  return out;
}

// Reverses ORVTextKeyEncode. It checks the prefix and the body shape before decoding and throws
// EConvertError on any mismatch.
QString ORVTextKeyDecode(const QString& S, uint16_t Key) {
  const qsizetype colon = S.indexOf(QLatin1Char(':'));
  bool ok = false;
  // A missing colon (-1) or a colon at position 0 leaves ok false, so either case throws below.
  const qlonglong length = colon > 0 ? S.left(colon).toLongLong(&ok) : 0;
  const QString body = S.mid(colon + 1);
  // The body must consist of whole 4-character groups. The stated length may not exceed the bytes
  // those groups carry; for example, 8 characters allow at most 6 bytes.
  if (!ok || length < 0 || body.size() % 4 != 0 || length > body.size() / 4 * 3)
    throw EConvertError(QStringLiteral("The encoded text is damaged"));
  QByteArray bytes;
  bytes.reserve(body.size() / 4 * 3);
  for (qsizetype i = 0; i < body.size(); i += 4) {
    uint32_t v = 0;
    for (qsizetype j = 0; j < 4; ++j) {
      const char16_t c = body[i + j].unicode();
      // Only characters from '0' (value 0) to 'o' (value 63) are legal digits, so v never exceeds
      // 24 bits.
      if (c < u'0' || c > u'o') throw EConvertError(QStringLiteral("The encoded text is damaged"));
      v = v * 64 + (c - u'0');
    }
    bytes.append(static_cast<char>((v >> 16) & 0xFF)).append(static_cast<char>((v >> 8) & 0xFF)).append(static_cast<char>(v & 0xFF));
  }
  // Drops the padding bytes the encoder added to fill the last group.
  bytes.truncate(static_cast<qsizetype>(length));
  return QString::fromUtf8(KeyStream(bytes, Key, true));
}

// ---------------------------------------------------------------------------------------
// TORVRegIniFile, TORVMemIniFile

TORVRegIniFile::TORVRegIniFile(HKEY Root, const QString& Path, bool ReadOnly)
    : TRegIniFile(Root, Path, ReadOnly ? KEY_READ : KEY_ALL_ACCESS), FORVFileName(Path) {
  // Turns on lazy writing for the registry connection this ini view wraps.
  Registry().SetLazyWrite(true);
}

// Reads from the stream's current position to its end. A null stream or an empty remainder leaves
// the contents empty.
void TORVMemIniFile::LoadFromStream(TStream* AValue) {
  QByteArray data;
  if (AValue) {
    const int64_t size = AValue->GetSize() - AValue->GetPosition();
    if (size > 0) {
      data.resize(static_cast<qsizetype>(size));
      // Shrinks the buffer to the count Read actually returned, so a short read leaves no
      // uninitialised tail.
      data.resize(static_cast<qsizetype>(AValue->Read(data.data(), size)));
    }
  }
  // Drops a leading UTF-8 byte order mark, so the first line's name does not begin with it.
  if (data.startsWith("\xEF\xBB\xBF")) data.remove(0, 3);
  FLines.Lines = SplitIniLines(QString::fromUtf8(data));
}

// Works on a copy of the lines and assigns it back at the end. Lines without '=' (section headers,
// comments, blanks) are only cut at the comment token and trimmed. For a key line, the token is
// searched in the value only. For example, with ";" and TrimValue, "a = 1 ; note" becomes "a=1".
// The name is always trimmed; the value is trimmed only when TrimValue is set. An empty ARemToken
// cuts nothing.
void TORVMemIniFile::Normalize(const QString& ARemToken, bool TrimValue) {
  QStringList lines = FLines.Lines;
  for (QString& line : lines) {
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    if (eq < 0) {
      if (!ARemToken.isEmpty()) {
        const qsizetype rem = line.indexOf(ARemToken);
        if (rem >= 0) line = line.left(rem).trimmed();
      }
      continue;
    }
    QString value = line.mid(eq + 1);
    if (!ARemToken.isEmpty()) {
      const qsizetype rem = value.indexOf(ARemToken);
      if (rem >= 0) value = value.left(rem);
    }
    if (TrimValue) value = value.trimmed();
    line = line.left(eq).trimmed() + QLatin1Char('=') + value;
  }
  FLines.Lines = lines;
}

// Matches the whole line, ignoring case but not surrounding blanks, against "[old]". Only the
// first matching header is renamed; if none matches, nothing changes.
void TORVMemIniFile::RenameSection(const QString& AOldName, const QString& ANewName) {
  const QString old = QLatin1Char('[') + AOldName + QLatin1Char(']');
  for (QString& line : FLines.Lines)
    if (line.compare(old, Qt::CaseInsensitive) == 0) {
      line = QLatin1Char('[') + ANewName + QLatin1Char(']');
      return;
    }
}

// ---------------------------------------------------------------------------------------
// The XML back end seen as an ini file.

namespace {

// Ini view over the cached XML document. Sections are child elements of the document element, and
// idents are child elements of a section, with the value as element text. It keeps a reference to
// the document, so it must not outlive the document it was built on.
class TXmlIni : public TCustomIniFile {
 public:
  TXmlIni(QDomDocument& Doc) : TCustomIniFile(QString()), FDoc(Doc) {}

  QString ReadString(const QString& Section, const QString& Ident, const QString& Default) override {
    const QDomElement v = Value(Section, Ident);
    return v.isNull() ? Default : XmlElementText(v);
  }
  // Names and value are checked before any element is created, so a rejected write leaves the
  // document unchanged. XmlForceChild creates the section and key elements when they are missing.
  void WriteString(const QString& Section, const QString& Ident, const QString& Value) override {
    XmlCheckName(Section);
    XmlCheckName(Ident);
    if (!XmlIsValidText(Value))
      throw EORVXmlError(QStringLiteral("The value of '%1' holds characters that XML cannot store").arg(Ident));
    QDomElement s = XmlForceChild(FDoc, FDoc.documentElement(), Section);
    XmlSetElementText(FDoc, XmlForceChild(FDoc, s, Ident), Value);
  }
  void ReadSection(const QString& Section, TStrings* Strings) override {
    Strings->SetStrings(ChildNames(XmlFindChild(FDoc.documentElement(), Section)));
  }
  void ReadSections(TStrings* Strings) override { Strings->SetStrings(ChildNames(FDoc.documentElement())); }
  void ReadSectionValues(const QString& Section, TStrings* Strings) override {
    QStringList lines;
    const QDomElement s = XmlFindChild(FDoc.documentElement(), Section);
    for (QDomElement e = s.firstChildElement(); !e.isNull(); e = e.nextSiblingElement())
      lines << e.tagName() + QLatin1Char('=') + XmlElementText(e);
    Strings->SetStrings(lines);
  }
  void EraseSection(const QString& Section) override {
    const QDomElement s = XmlFindChild(FDoc.documentElement(), Section);
    if (!s.isNull()) FDoc.documentElement().removeChild(s);
  }
  void DeleteKey(const QString& Section, const QString& Ident) override {
    QDomElement s = XmlFindChild(FDoc.documentElement(), Section);
    const QDomElement v = XmlFindChild(s, Ident);
    if (!v.isNull()) s.removeChild(v);
  }
  // Does nothing: the document is written only by TORVIniCtrl::Save.
  void UpdateFile() override {}
  // This view always answers false to both existence queries. TORVIniCtrl answers them itself for
  // the XML target, and ReadObject detects absence by other means.
  bool SectionExists(const QString&) override { return false; }
  bool ValueExists(const QString&, const QString&) override { return false; }

 private:
  QDomElement Value(const QString& Section, const QString& Ident) const {
    return XmlFindChild(XmlFindChild(FDoc.documentElement(), Section), Ident);
  }
  static QStringList ChildNames(const QDomElement& Parent) {
    QStringList names;
    for (QDomElement e = Parent.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) names << e.tagName();
    return names;
  }
  QDomDocument& FDoc;
};

// Dates are stored as whole days counted from 30 Dec 1899, and times as the fraction of a day. For
// example, two days after that base gives 2.0, and 12:00 gives 0.5.
double DateToValue(const QDate& d) { return static_cast<double>(QDate(1899, 12, 30).daysTo(d)); }
double TimeToValue(const QTime& t) { return t.msecsSinceStartOfDay() / 86400000.0; }
// Floor rather than truncation, so a negative value such as -0.5 lands on the day before the base
// date.
QDate ValueToDate(double v) { return QDate(1899, 12, 30).addDays(static_cast<qint64>(std::floor(v))); }
QTime ValueToTime(double v) {
  const double frac = std::fabs(v - std::floor(v));
  // Rounds to the millisecond. The modulo turns a fraction that rounds up to a full day into
  // midnight, so QTime never receives 86400000.
  return QTime::fromMSecsSinceStartOfDay(static_cast<int>(std::llround(frac * 86400000.0)) % 86400000);
}

}  // namespace

// ---------------------------------------------------------------------------------------
// TORVIniCtrl

TORVIniCtrl::TORVIniCtrl(TComponent* AOwner) : TORVCustomComponent(AOwner) {}

TORVIniCtrl::~TORVIniCtrl() = default;

const TClassInfo& TORVIniCtrl::StaticClassInfo() {
  using C = TORVIniCtrl;
  // Publishes the component's properties with their defaults. These defaults equal the field
  // initializers in the header. About is registered as not stored.
  static const TClassInfo info = TClassBuilder<C, TComponent>("TORVIniCtrl")
                                     .Property("About", &C::GetAbout, &C::SetAbout)
                                     .Stored(false)
                                     .Property("Common", &C::GetCommon, &C::SetCommon, true)
                                     .Property("NetUser", &C::GetNetUser, &C::SetNetUser, false)
                                     .Property("IniFile", &C::GetIniFile, &C::SetIniFile, QString())
                                     .Property("User", &C::GetUser, &C::SetUser, QString())
                                     .Property("IniPrefix", &C::GetIniPrefix, &C::SetIniPrefix, ppWindows)
                                     .Property("MemIniUtf8", &C::GetMemIniUtf8, &C::SetMemIniUtf8, false)
                                     .Property("RegRoot", &C::GetRegRoot, &C::SetRegRoot, rpCurrentUser)
                                     .Property("RegPath", &C::GetRegPath, &C::SetRegPath, QString())
                                     .Property("XmlFile", &C::GetXmlFile, &C::SetXmlFile, QString())
                                     .Property("AlphaCounter", &C::GetAlphaCounter, &C::SetAlphaCounter, false)
                                     .Property("MaxEntries", &C::GetMaxEntries, &C::SetMaxEntries, 16)
                                     .Property("Target", &C::GetTarget, &C::SetTarget, itAuto)
                                     .Property("EncKey", &C::GetEncKey, &C::SetEncKey, 41579)
                                     .Property("Encoded", &C::GetEncoded, &C::SetEncoded, false)
                                     .Property("CryptMode", &C::GetCryptMode, &C::SetCryptMode, icmKey)
                                     .Property("OnEncodeString", &C::GetOnEncodeString, &C::SetOnEncodeString)
                                     .Property("OnDecodeString", &C::GetOnDecodeString, &C::SetOnDecodeString)
                                     .Property("OnGetXmlRootName", &C::GetOnGetXmlRootName, &C::SetOnGetXmlRootName);
  return info;
}

// ---- properties

void TORVIniCtrl::SetNetUser(bool Value) {
  // Turning the flag on copies the current login name into User; turning it off keeps whatever
  // User holds.
  FNetUser = Value;
  if (Value) FUser = GetUserNameText();
}

void TORVIniCtrl::SetIniFile(const QString& Value) {
  FIniFile = Value;
  // Adds ".ini" only when the name has no extension; an empty name stays empty.
  if (!FIniFile.isEmpty() && ExtractFileExt(FIniFile).isEmpty()) FIniFile += QStringLiteral(".ini");
  // A live in-memory ini follows the new name, using the effective path including any prefix
  // directory.
  if (FTarget == itMemIniFile && FMemIniFile) FMemIniFile->Rename(GetIniFileName(), false);
}

// The resolved name is kept only as the last section, which GetSection then returns. For example,
// with Common off and User "bob", setting "Win" makes GetSection return "bob.Win".
void TORVIniCtrl::SetSection(const QString& Value) { ResolveSection(Value); }

void TORVIniCtrl::SetMemIniUtf8(bool Value) {
  if (Value == FMemIniUtf8) return;
  FMemIniUtf8 = Value;
  // Load rebuilds the in-memory ini, so unsaved in-memory changes are discarded.
  if (FMemIniFile) Load();
}

void TORVIniCtrl::SetXmlFile(const QString& Value) {
  FXmlFile = Value;
  if (!FXmlFile.isEmpty() && ExtractFileExt(FXmlFile).isEmpty()) FXmlFile += QStringLiteral(".xml");
}

void TORVIniCtrl::SetAlphaCounter(bool Value) {
  FAlphaCounter = Value;
  // Letter counters run from A to Z, so at most 26 entries can be named.
  if (Value && FMaxEntries > 26) FMaxEntries = 26;
}

void TORVIniCtrl::SetMaxEntries(uint8_t Value) {
  // While letter counters are on, values over 26 are ignored and the old maximum stays.
  if (FAlphaCounter && Value > 26) return;
  FMaxEntries = Value;
}

void TORVIniCtrl::SetTarget(TORVIniTarget Value) {
  FHTarget = Value;
  // Auto resolves to the registry. The requested value is kept for GetTarget, and the resolved one
  // drives every back-end choice.
  FTarget = Value == itAuto ? itRegistry : Value;
  // Drops any cached in-memory ini or XML document, so their unsaved contents are lost.
  Load();
}

QString TORVIniCtrl::GetUserNameText() { return CurrentUserName(); }

QString TORVIniCtrl::GetXmlRootName() {
  QString name = QStringLiteral("root");
  // The handler may replace the default name "root" before a new XML document is created.
  if (FOnGetXmlRootName) FOnGetXmlRootName(this, name);
  return name;
}

QString TORVIniCtrl::EncodeString(const QString& S) {
  switch (FCryptMode) {
    case icmKey: return ORVKeyEncode(S, FKey);
    case icmTextKey: return ORVTextKeyEncode(S, FKey);
    case icmCustom: {
      QString data = S;
      // Without a handler, the custom mode stores the text unchanged. The same holds for
      // DecodeString below.
      if (FOnEncodeString) FOnEncodeString(this, data);
      return data;
    }
  }
  return S;
}

QString TORVIniCtrl::DecodeString(const QString& S) {
  switch (FCryptMode) {
    case icmKey: return ORVKeyDecode(S, FKey);
    case icmTextKey: return ORVTextKeyDecode(S, FKey);
    case icmCustom: {
      QString data = S;
      if (FOnDecodeString) FOnDecodeString(this, data);
      return data;
    }
  }
  return S;
}

// ---- names

QString TORVIniCtrl::GetIniFileName() const {
  // An empty IniFile falls back to the executable's name with ".ini".
  QString name = FIniFile.isEmpty() ? ChangeFileExt(Application()->GetExeName(), QStringLiteral(".ini")) : FIniFile;
  // For any prefix other than ppFixed, only the file name part is kept and placed in the prefix
  // directory. For example, "conf/app.ini" becomes "<prefix dir>/app.ini". With ppFixed, the name
  // is used as given.
  if (FIniPrefix != ppFixed) {
    QString dir = PathPrefixDirectory(FIniPrefix);
    if (!dir.endsWith(QLatin1Char('/'))) dir += QLatin1Char('/');
    name = dir + QFileInfo(name).fileName();
  }
  return name;
}

QString TORVIniCtrl::GetXmlFileName() const {
  return FXmlFile.isEmpty() ? ChangeFileExt(Application()->GetExeName(), QStringLiteral(".xml")) : FXmlFile;
}

QString TORVIniCtrl::GetRegPathName() const {
  // A path of blanks counts as empty. A non-empty path always ends in one backslash, so keys are
  // appended directly.
  if (!FRegPath.trimmed().isEmpty())
    return FRegPath.endsWith(QLatin1Char('\\')) ? FRegPath : FRegPath + QLatin1Char('\\');
  if (ApplicationObject) return ApplicationObject->GetDefaultRegPath();
  return DefaultRegPath(QString(), Application()->GetTitle(), Application()->GetExeName(), QString());
}

QString TORVIniCtrl::ResolveSection(const QString& S) {
  // Blank text reuses the last resolved section, or "Common" if there is none. That name is
  // already resolved, so it gets no second user prefix, and the last section is left unchanged.
  if (S.trimmed().isEmpty()) return FLastSection.trimmed().isEmpty() ? QStringLiteral("Common") : FLastSection;
  QString name;
  // Registry sections take no user prefix. "#ROOT" becomes the empty name, which addresses the
  // path key itself.
  if (FTarget == itRegistry)
    name = S == QLatin1String("#ROOT") ? QString() : S;
  else if (FCommon)
    name = S;
  else if (FNetUser)
    name = GetUserNameText() + QLatin1Char('.') + S;
  else
    name = FUser + QLatin1Char('.') + S;
  FLastSection = name;
  return name;
}

// ---- back ends

template <class F>
decltype(auto) TORVIniCtrl::WithBackend(bool Write, F&& Op) {
  // Each case returns Op's result directly, so every branch must yield the same type for
  // decltype(auto) to deduce one return type.
  switch (FTarget) {
    case itIniFile: {
      // A new ini file object is opened for this one operation and destroyed when the case scope
      // ends.
      TIniFile ini(GetIniFileName());
      return Op(static_cast<TCustomIniFile&>(ini));
    }
    case itMemIniFile: {
      // The in-memory ini and the XML document are built on first use if Load has not run or
      // SetTarget dropped them.
      if (!FMemIniFile) Load();
      return Op(static_cast<TCustomIniFile&>(*FMemIniFile));
    }
    case itXml: {
      if (FXml.isNull()) Load();
      // The view wraps the cached document by reference, so writes change FXml, and they reach
      // disk only through Save.
      TXmlIni xml(FXml);
      return Op(static_cast<TCustomIniFile&>(xml));
    }
    case itRegistry:
    case itAuto:
      break;
  }
  // Reads open the key read-only; only writes ask for full access.
  TORVRegIniFile reg(RegRootKeyValue(FRootKey), GetRegPathName(), !Write);
  return Op(static_cast<TCustomIniFile&>(reg));
}

void TORVIniCtrl::Load() {
  // Both caches are always dropped first. For the ini and registry targets, Load therefore just
  // frees them.
  FMemIniFile.reset();
  FXml = QDomDocument();
  if (FTarget == itMemIniFile) {
    // Ini text is UTF-8 on this platform either way, so MemIniUtf8 changes nothing here.
    FMemIniFile = std::make_unique<TORVMemIniFile>(GetIniFileName());
  } else if (FTarget == itXml) {
    const QString file = GetXmlFileName();
    // An existing file is parsed; otherwise a new document is created with the root name from
    // GetXmlRootName.
    FXml = QFileInfo::exists(file) ? XmlLoadFile(file) : XmlNewDocument(GetXmlRootName());
  }
}

// Only the two cached back ends have anything to write. Without a prior load, there is nothing to
// save.
void TORVIniCtrl::Save() {
  if (FTarget == itMemIniFile && FMemIniFile)
    FMemIniFile->UpdateFile();
  else if (FTarget == itXml && !FXml.isNull())
    XmlSaveFile(FXml, GetXmlFileName());
}

void TORVIniCtrl::Clear() {
  if (FMemIniFile) FMemIniFile->Clear();
  // The XML document is replaced by an empty one whenever XML is the target or a document is
  // loaded. The in-memory ini is cleared in memory only until Save.
  if (FTarget == itXml || !FXml.isNull()) FXml = XmlNewDocument(GetXmlRootName());
}

// ---- values

QString TORVIniCtrl::ReadString(const QString& S, const QString& N, const QString& ADefault) {
  const QString section = ResolveSection(S);
  if (!FCoded) return WithBackend(false, [&](TCustomIniFile& f) { return f.ReadString(section, N, ADefault); });
  // The default is encoded before the lookup, so a missing value decodes back to ADefault itself.
  // This works because encode and decode round-trip.
  const QString def = EncodeString(ADefault);
  return DecodeString(WithBackend(false, [&](TCustomIniFile& f) { return f.ReadString(section, N, def); }));
}

void TORVIniCtrl::WriteString(const QString& S, const QString& N, const QString& Value) {
  const QString section = ResolveSection(S);
  // Only string traffic is encoded. Integers and booleans below go to the back end unencoded even
  // when Encoded is on.
  const QString stored = FCoded ? EncodeString(Value) : Value;
  WithBackend(true, [&](TCustomIniFile& f) { f.WriteString(section, N, stored); });
}

int32_t TORVIniCtrl::ReadInteger(const QString& S, const QString& N, int32_t ADefault) {
  const QString section = ResolveSection(S);
  return WithBackend(false, [&](TCustomIniFile& f) { return f.ReadInteger(section, N, ADefault); });
}

void TORVIniCtrl::WriteInteger(const QString& S, const QString& N, int32_t Value) {
  const QString section = ResolveSection(S);
  WithBackend(true, [&](TCustomIniFile& f) { f.WriteInteger(section, N, Value); });
}

bool TORVIniCtrl::ReadBool(const QString& S, const QString& N, bool ADefault) {
  const QString section = ResolveSection(S);
  return WithBackend(false, [&](TCustomIniFile& f) { return f.ReadBool(section, N, ADefault); });
}

void TORVIniCtrl::WriteBool(const QString& S, const QString& N, bool Value) {
  const QString section = ResolveSection(S);
  WithBackend(true, [&](TCustomIniFile& f) { f.WriteBool(section, N, Value); });
}

double TORVIniCtrl::ReadFloat(const QString& S, const QString& N, double ADefault) {
  // Goes through ReadString, so a float is decoded when encoding is on. An empty or missing value
  // gives ADefault.
  const QString text = ReadString(S, N, QString());
  if (text.isEmpty()) return ADefault;
  bool ok = false;
  // The C locale always uses '.' for decimals, matching QString::number in WriteFloat. Rejecting
  // group separators means "1,000" fails instead of reading as 1000.
  QLocale c = QLocale::c();
  c.setNumberOptions(QLocale::RejectGroupSeparator);
  const double v = c.toDouble(text.trimmed(), &ok);
  // Text that is present but not a number throws rather than falling back to the default.
  if (!ok) throw EConvertError(QStringLiteral("'%1' is not a valid floating point value").arg(text));
  return v;
}

void TORVIniCtrl::WriteFloat(const QString& S, const QString& N, double Value) {
  // The shortest text that reads back as the same number.
  WriteString(S, N, QString::number(Value, 'g', QLocale::FloatingPointShortest));
}

QString TORVIniCtrl::DateFormat() const {
  // The user's short format, with the year in full: a two-digit year would not read back
  // as the date that was written.
  QString f = QLocale::system().dateFormat(QLocale::ShortFormat);
  // For example, "dd/MM/yy" becomes "dd/MM/yyyy". A format that already has "yyyy" is left
  // unchanged.
  if (!f.contains(QLatin1String("yyyy"))) f.replace(QLatin1String("yy"), QLatin1String("yyyy"));
  return f;
}

QString TORVIniCtrl::TimeFormat() const {
  QString f = QLocale::system().timeFormat(QLocale::LongFormat);
  // Zone names do not parse back; seconds are needed for the value to survive.
  f.remove(QLatin1Char('t')).replace(QLatin1String("  "), QLatin1String(" "));
  f = f.trimmed();
  // For example, "h:mm AP" becomes "h:mm:ss AP".
  if (!f.contains(QLatin1String("ss"))) f.replace(QLatin1String("mm"), QLatin1String("mm:ss"));
  return f;
}

// The date separator is the first non-letter in the date format, or '/' if the format has none.
// Text that lacks that separator has '.', '-' and '/' rewritten to it. For example, with
// "dd.MM.yyyy", "01/02/2024" is parsed as "01.02.2024". Text that neither form accepts throws
// EConvertError.
double TORVIniCtrl::ParseDate(QString Text, const QString& Format, bool WithTime) const {
  const QString dateFormat = DateFormat();
  QChar sep = QLatin1Char('/');
  for (QChar c : dateFormat)
    if (!c.isLetter()) {
      sep = c;
      break;
    }
  if (!Text.contains(sep))
    for (QChar from : {QLatin1Char('.'), QLatin1Char('-'), QLatin1Char('/')}) Text.replace(from, sep);
  const QLocale locale = QLocale::system();
  const QString t = Text.trimmed();
  if (WithTime) {
    const QDateTime dt = locale.toDateTime(t, Format);
    if (dt.isValid()) return DateToValue(dt.date()) + TimeToValue(dt.time());
    // A date-time written at midnight may carry the date alone.
    const QDate d = locale.toDate(t, dateFormat);
    if (d.isValid()) return DateToValue(d);
  } else {
    const QDate d = locale.toDate(t, Format);
    if (d.isValid()) return DateToValue(d);
  }
  throw EConvertError(QStringLiteral("'%1' is not a valid date").arg(Text));
}

double TORVIniCtrl::ReadDate(const QString& S, const QString& N, double ADefault) {
  const QString text = ReadString(S, N, QString());
  return text.isEmpty() ? ADefault : ParseDate(text, DateFormat(), false);
}

void TORVIniCtrl::WriteDate(const QString& S, const QString& N, double Value) {
  WriteString(S, N, QLocale::system().toString(ValueToDate(Value), DateFormat()));
}

double TORVIniCtrl::ReadDateTime(const QString& S, const QString& N, double ADefault) {
  const QString text = ReadString(S, N, QString());
  // The format is the same date, space and time format that WriteDateTime writes.
  return text.isEmpty() ? ADefault : ParseDate(text, DateFormat() + QLatin1Char(' ') + TimeFormat(), true);
}

void TORVIniCtrl::WriteDateTime(const QString& S, const QString& N, double Value) {
  const QLocale locale = QLocale::system();
  WriteString(S, N, locale.toString(ValueToDate(Value), DateFormat()) + QLatin1Char(' ') +
                        locale.toString(ValueToTime(Value), TimeFormat()));
}

double TORVIniCtrl::ReadTime(const QString& S, const QString& N, double ADefault) {
  const QString text = ReadString(S, N, QString());
  if (text.isEmpty()) return ADefault;
  // The result is only a day fraction in [0, 1), with no date part.
  const QTime t = QLocale::system().toTime(text.trimmed(), TimeFormat());
  if (!t.isValid()) throw EConvertError(QStringLiteral("'%1' is not a valid time").arg(text));
  return TimeToValue(t);
}

void TORVIniCtrl::WriteTime(const QString& S, const QString& N, double Value) {
  WriteString(S, N, QLocale::system().toString(ValueToTime(Value), TimeFormat()));
}

TColor TORVIniCtrl::ReadColor(const QString& S, const QString& N, TColor ADefault) {
  // The default is passed as text, so a missing value converts back to ADefault.
  return StringToColor(ReadString(S, N, ColorToString(ADefault)));
}

void TORVIniCtrl::WriteColor(const QString& S, const QString& N, TColor Value) { WriteString(S, N, ColorToString(Value)); }

namespace {
// Text that is not a whole number reads as 0 instead of throwing.
int32_t IntOr0(const QString& s) {
  bool ok = false;
  const int32_t v = s.trimmed().toInt(&ok);
  return ok ? v : 0;
}
}  // namespace

TPoint TORVIniCtrl::ReadPoint(const QString& S, const QString& N, TPoint ADefault) {
  const QString text = ReadString(S, N, QStringLiteral("%1,%2").arg(ADefault.X).arg(ADefault.Y));
  const qsizetype comma = text.indexOf(QLatin1Char(','));
  // A comma that is missing, first or last gives a zero point, not ADefault. For example, ",5"
  // gives {0,0}, while "a,5" gives {0,5}. A missing key reads the default text and returns
  // ADefault.
  if (comma <= 0 || comma >= text.size() - 1) return TPoint{};
  return TPoint{IntOr0(text.left(comma)), IntOr0(text.mid(comma + 1))};
}

void TORVIniCtrl::WritePoint(const QString& S, const QString& N, TPoint Value) {
  WriteString(S, N, QStringLiteral("%1,%2").arg(Value.X).arg(Value.Y));
}

TRect TORVIniCtrl::ReadRect(const QString& S, const QString& N, TRect ADefault) {
  const QString text = ReadString(
      S, N, QStringLiteral("%1,%2,%3,%4").arg(ADefault.Left).arg(ADefault.Top).arg(ADefault.Right).arg(ADefault.Bottom));
  const QStringList parts = text.split(QLatin1Char(','));
  // Any count other than exactly four comma-separated parts gives an empty rect rather than
  // ADefault.
  if (parts.size() != 4) return TRect{};
  return TRect{IntOr0(parts[0]), IntOr0(parts[1]), IntOr0(parts[2]), IntOr0(parts[3])};
}

void TORVIniCtrl::WriteRect(const QString& S, const QString& N, TRect Value) {
  WriteString(S, N, QStringLiteral("%1,%2,%3,%4").arg(Value.Left).arg(Value.Top).arg(Value.Right).arg(Value.Bottom));
}

// Expects "name,size,color,bold,italic,underline,strikeout" as written by WriteFont. It returns
// false only when the value is empty or missing. It returns true, leaving the font untouched, when
// the part count is not seven or the font is null.
bool TORVIniCtrl::ReadFont(const QString& S, const QString& N, TFont* Font) {
  const QString text = ReadString(S, N, QString());
  if (text.isEmpty()) return false;
  const QStringList parts = text.split(QLatin1Char(','));
  if (parts.size() != 7 || !Font) return true;
  // Everything is parsed before anything is set, so a bad part leaves the font as it was.
  bool ok = false;
  int32_t size = parts[1].trimmed().toInt(&ok);
  // A size that is not a number falls back to 10.
  if (!ok) size = 10;
  const TColor color = StringToColor(parts[2]);
  TFontStyles style;
  const TFontStyle flags[] = {fsBold, fsItalic, fsUnderline, fsStrikeOut};
  for (int i = 0; i < 4; ++i) {
    const QString part = parts[3 + i].trimmed();
    const int v = part.toInt(&ok);
    // Each style flag must be an integer; any non-zero value sets the style.
    if (!ok) throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(part));
    if (v != 0) style.Include(flags[i]);
  }
  Font->SetName(parts[0]);
  Font->SetSize(size);
  Font->SetColor(color);
  Font->SetStyle(style);
  return true;
}

void TORVIniCtrl::WriteFont(const QString& S, const QString& N, TFont* Font) {
  // A null font writes nothing, so the stored value stays as it was.
  if (!Font) return;
  const TFontStyles st = Font->GetStyle();
  auto b = [&](TFontStyle f) { return st.Contains(f) ? QStringLiteral("1") : QStringLiteral("0"); };
  WriteString(S, N,
              QStringList{Font->GetName(), QString::number(Font->GetSize()), ColorToString(Font->GetColor()), b(fsBold),
                          b(fsItalic), b(fsUnderline), b(fsStrikeOut)}
                  .join(QLatin1Char(',')));
}

void TORVIniCtrl::WriteColorList(const QString& S, TStrings* Strings) {
  // Each "name=value" line becomes its own key. The section is not erased first, so keys not in
  // the list remain.
  for (int i = 0; i < Strings->GetCount(); ++i) WriteString(S, Strings->GetName(i), Strings->GetValueFromIndex(i));
}

// Returns the section's "name=value" lines, the form WriteColorList writes.
void TORVIniCtrl::ReadColorList(const QString& S, TStrings* Strings) { ReadSectionValues(S, Strings); }

QString TORVIniCtrl::CounterName(const QString& IdentPrefix, int Counter) const {
  // Counter 0 gives "PrefixA" and counter 25 gives "PrefixZ" in letter mode; otherwise the names
  // are "Prefix0", "Prefix1" and so on.
  if (FAlphaCounter) return IdentPrefix + QChar(static_cast<char16_t>(u'A' + Counter));
  return IdentPrefix + QString::number(Counter);
}

void TORVIniCtrl::WriteStringsExt(const QString& S, const QString& IdentPrefix, int aMax, TStrings* Strings) {
  // The section is erased first, so entries left from a longer earlier list do not survive.
  EraseSection(S);
  if (FAlphaCounter) aMax = std::min(aMax, 26);
  const int n = std::min(Strings->GetCount(), aMax);
  for (int i = 0; i < n; ++i) WriteString(S, CounterName(IdentPrefix, i), Strings->Get(i));
}

void TORVIniCtrl::WriteStrings(const QString& S, const QString& IdentPrefix, TStrings* Strings) {
  WriteStringsExt(S, IdentPrefix, FMaxEntries, Strings);
}

void TORVIniCtrl::ReadStringsExt(const QString& S, const QString& IdentPrefix, int aMax, TStrings* Strings) {
  Strings->Clear();
  if (FAlphaCounter) aMax = std::min(aMax, 26);
  for (int i = 0; i < aMax; ++i) {
    const QString v = ReadString(S, CounterName(IdentPrefix, i), QString());
    // The first empty or missing entry ends the list, so an empty string written in the middle
    // cuts the list short on reading.
    if (v.isEmpty()) break;
    Strings->Add(v);
  }
}

void TORVIniCtrl::ReadStrings(const QString& S, const QString& IdentPrefix, TStrings* Strings) {
  ReadStringsExt(S, IdentPrefix, FMaxEntries, Strings);
}

namespace {
// NeverStored always wins. Otherwise the property is stored unless its StoredTest says no.
bool IsStored(const TObject* Object, const TPropInfo& P) {
  if (P.NeverStored) return false;
  return !P.StoredTest || P.StoredTest(Object);
}
}  // namespace

// Writes each writable, stored, readable property under its own name in the section. Ordinal kinds
// are skipped when they equal their declared default, floats when zero, and strings when empty.
// Booleans are written as 1 or 0, enumerations as their ordinal, and sets as their bit mask. Other
// kinds are ignored.
void TORVIniCtrl::WriteObject(const QString& S, TObject* Object) {
  if (!Object) return;
  for (const TPropInfo* p : GetPropList(Object)) {
    if (!p->Writable || !IsStored(Object, *p) || !p->Get) continue;
    const TPropValue v = p->Get(Object);
    const bool isDefault = p->HasDefault && v == p->Default;
    switch (p->Kind) {
      case tkInteger:
        if (!isDefault) WriteInteger(S, p->Name, static_cast<int32_t>(std::get<int64_t>(v)));
        break;
      case tkBoolean:
        if (!isDefault) WriteInteger(S, p->Name, std::get<bool>(v) ? 1 : 0);
        break;
      case tkEnumeration:
        if (!isDefault) WriteInteger(S, p->Name, std::get<TOrdinal>(v).Value);
        break;
      case tkSet:
        if (!isDefault) WriteInteger(S, p->Name, static_cast<int32_t>(std::get<TSetBits>(v).Value));
        break;
      case tkInt64:
        // 64-bit integers are written as decimal text, since WriteInteger carries only 32 bits.
        if (!isDefault) WriteString(S, p->Name, QString::number(std::get<int64_t>(v)));
        break;
      case tkFloat:
        if (std::get<double>(v) != 0) WriteFloat(S, p->Name, std::get<double>(v));
        break;
      case tkString:
        if (!std::get<QString>(v).isEmpty()) WriteString(S, p->Name, std::get<QString>(v));
        break;
      default:
        break;
    }
  }
}

// Mirrors WriteObject and sets only properties whose key is present, so absent keys keep the
// object's current values.
void TORVIniCtrl::ReadObject(const QString& S, TObject* Object) {
  if (!Object) return;
  // Absence is told by reading twice with different defaults, which works on every back
  // end (the XML back end answers no ValueExists).
  auto readInt = [&](const QString& name, int32_t& out) {
    const int32_t a = ReadInteger(S, name, 0);
    if (a != 0) {
      out = a;
      return true;
    }
    // After a 0 from the first read, a 1 from the second means the key is absent. A 0 both times
    // means a stored 0.
    if (ReadInteger(S, name, 1) == 1) return false;
    out = 0;
    return true;
  };
  // Sentinel default for text reads. It is returned only when the key is missing, so it tells
  // absence from a stored empty string.
  const QString absent = QStringLiteral("\x01\x02absent\x02\x01");
  for (const TPropInfo* p : GetPropList(Object)) {
    if (!p->Writable || !IsStored(Object, *p) || !p->Set) continue;
    int32_t i = 0;
    switch (p->Kind) {
      case tkInteger:
        if (readInt(p->Name, i)) p->Set(*p, Object, static_cast<int64_t>(i));
        break;
      case tkBoolean:
        if (readInt(p->Name, i)) p->Set(*p, Object, i != 0);
        break;
      case tkEnumeration:
        if (readInt(p->Name, i)) p->Set(*p, Object, TOrdinal{i});
        break;
      case tkSet:
        if (readInt(p->Name, i)) p->Set(*p, Object, TSetBits{static_cast<uint32_t>(i)});
        break;
      case tkInt64: {
        const QString text = ReadString(S, p->Name, absent);
        if (text == absent) break;
        bool ok = false;
        const qlonglong v = text.trimmed().toLongLong(&ok);
        // Present text that is not a 64-bit integer throws, and the property is left as it was.
        if (!ok) throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(text));
        p->Set(*p, Object, static_cast<int64_t>(v));
        break;
      }
      case tkFloat: {
        // NaN as the default marks a missing key, because no stored text parses to NaN here.
        // Present text that is not a number throws from ReadFloat.
        const double v = ReadFloat(S, p->Name, std::nan(""));
        if (!std::isnan(v)) p->Set(*p, Object, v);
        break;
      }
      case tkString: {
        const QString text = ReadString(S, p->Name, absent);
        if (text != absent) p->Set(*p, Object, text);
        break;
      }
      default:
        break;
    }
  }
}

void TORVIniCtrl::ReadSection(const QString& S, TStrings* Strings) {
  const QString section = ResolveSection(S);
  WithBackend(false, [&](TCustomIniFile& f) { f.ReadSection(section, Strings); });
}

void TORVIniCtrl::ReadSections(TStrings* Strings) {
  WithBackend(false, [&](TCustomIniFile& f) { f.ReadSections(Strings); });
}

void TORVIniCtrl::ReadSectionValues(const QString& S, TStrings* Strings) {
  const QString section = ResolveSection(S);
  WithBackend(false, [&](TCustomIniFile& f) { f.ReadSectionValues(section, Strings); });
}

bool TORVIniCtrl::SectionExists(const QString& S) {
  // Answers false for XML without asking the back end. S is passed as given, not through
  // ResolveSection, so the last section is unchanged.
  if (FTarget == itXml) return false;
  return WithBackend(false, [&](TCustomIniFile& f) { return f.SectionExists(S); });
}

bool TORVIniCtrl::ValueExists(const QString& S, const QString& N) {
  // The section is resolved, and becomes the last section, even for the XML target, which always
  // answers false.
  const QString section = ResolveSection(S);
  if (FTarget == itXml) return false;
  return WithBackend(false, [&](TCustomIniFile& f) { return f.ValueExists(section, N); });
}

void TORVIniCtrl::DeleteKey(const QString& S, const QString& N) {
  const QString section = ResolveSection(S);
  // Opened in write mode, so the registry key gets full access for the deletion.
  WithBackend(true, [&](TCustomIniFile& f) { f.DeleteKey(section, N); });
}

void TORVIniCtrl::EraseSection(const QString& S) {
  const QString section = ResolveSection(S);
  WithBackend(true, [&](TCustomIniFile& f) { f.EraseSection(section); });
}
