/*
 * Keeps registry keys for each root as a JSON tree in one file per root, where each node holds a
 * "keys" object of child nodes and a "values" object whose entries carry a "type" and "data".
 * Lookups load the file afresh on each call and walk the tree with FindNode. Every change goes
 * through Mutate, which takes the exclusive lock for the store directory, reloads the file, edits
 * a copy through ModifyNode and writes it back atomically. TRegistry holds only the root, the
 * access mask and the open key's path between calls. TRegIniFile maps ini sections onto subkeys by
 * opening a separate TRegistry for each call.
 */
#include "platform/runtime/Registry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <functional>

#include "platform/system/XdgDirs.h"

namespace {

const QString kKeys = QStringLiteral("keys");
const QString kValues = QStringLiteral("values");
const QString kType = QStringLiteral("type");
const QString kData = QStringLiteral("data");

// A null result marks a root without a store file; SetRootKey refuses such roots,
// HKEY_PERFORMANCE_DATA among them.
QString RootName(HKEY root) {
  switch (root) {
    case HKEY_CLASSES_ROOT: return QStringLiteral("HKEY_CLASSES_ROOT");
    case HKEY_CURRENT_USER: return QStringLiteral("HKEY_CURRENT_USER");
    case HKEY_LOCAL_MACHINE: return QStringLiteral("HKEY_LOCAL_MACHINE");
    case HKEY_USERS: return QStringLiteral("HKEY_USERS");
    case HKEY_CURRENT_CONFIG: return QStringLiteral("HKEY_CURRENT_CONFIG");
    case HKEY_DYN_DATA: return QStringLiteral("HKEY_DYN_DATA");
    default: return QString();
  }
}

QString StoreDir() { return QFile::decodeName(Xdg::ConfigHome()) + QStringLiteral("/orv-registry"); }

// Empty parts are dropped, so "\A\\B\" and "A\B" both give ["A", "B"], and a path of only
// backslashes gives no parts, meaning the root node.
QStringList SplitPath(const QString& path) {
  QStringList parts;
  for (const QString& p : path.split(QLatin1Char('\\'), Qt::SkipEmptyParts)) parts << p;
  return parts;
}

// The stored spelling of `name` among the object's keys, or a null string.
QString FindName(const QJsonObject& map, const QString& name) {
  // An exact match is tried first; otherwise the first key that matches without regard to case
  // wins, in the object's key order.
  if (map.contains(name)) return name;
  for (auto it = map.begin(); it != map.end(); ++it)
    if (it.key().compare(name, Qt::CaseInsensitive) == 0) return it.key();
  return QString();
}

QJsonObject LoadStore(HKEY root) {
  const QString file = TRegistry::StoreFile(root);
  // Leftovers of a killed writer are removed before reading, so they do not pile up beside the
  // store.
  RemoveUnfinishedWrites(file);
  QFile f(file);
  // A store that does not exist yet reads as an empty tree.
  if (!f.exists()) return QJsonObject();
  if (!f.open(QIODevice::ReadOnly))
    throw ERegistryException(QStringLiteral("Unable to read the registry file %1: %2").arg(file, f.errorString()));
  const QByteArray data = f.readAll();
  QJsonParseError err{};
  const QJsonDocument doc = QJsonDocument::fromJson(data, &err);
  // Throwing here stops Mutate before it writes, so a damaged file is never replaced by a tree
  // built from nothing.
  if (err.error != QJsonParseError::NoError || !doc.isObject())
    throw ERegistryException(QStringLiteral("The registry file %1 is damaged (%2 at offset %3); it was left unchanged")
                                 .arg(file, err.errorString())
                                 .arg(err.offset));
  return doc.object();
}

// Finds the node of a key path; false when some part is missing.
bool FindNode(const QJsonObject& store, const QStringList& parts, QJsonObject& node) {
  // With no parts the store object itself is the node, so the root always exists.
  node = store;
  for (const QString& p : parts) {
    const QJsonObject keys = node.value(kKeys).toObject();
    const QString name = FindName(keys, p);
    if (name.isNull()) return false;
    node = keys.value(name).toObject();
  }
  return true;
}

// Applies `change` to the node of the path, creating missing keys when `create`; false
// (and nothing changed) when the path is missing and not created, or `change` declines.
bool ModifyNode(QJsonObject& node, const QStringList& parts, int i, bool create,
                const std::function<bool(QJsonObject&)>& change) {
  // The recursion bottoms out at the target node; a false from `change` unwinds without any of the
  // inserts below, leaving the caller's tree untouched.
  if (i == parts.size()) return change(node);
  QJsonObject keys = node.value(kKeys).toObject();
  QString name = FindName(keys, parts[i]);
  if (name.isNull()) {
    if (!create) return false;
    // A created key keeps the spelling the caller gave.
    name = parts[i];
  }
  // QJsonObject values are copies, so the changed child and its "keys" object must be put back on
  // the way up for the change to reach the store.
  QJsonObject child = keys.value(name).toObject();
  if (!ModifyNode(child, parts, i + 1, create, change)) return false;
  keys.insert(name, child);
  node.insert(kKeys, keys);
  return true;
}

// Holds an exclusive flock on "<dir>/.lock" for its lifetime; closing the descriptor in the
// destructor releases it. One lock covers every root's file in the directory.
class TStoreLock {
 public:
  explicit TStoreLock(const QString& dir) {
    // The directory is created first so the lock file can be opened on a fresh system.
    QDir().mkpath(dir);
    FFd = ::open(QFile::encodeName(dir + QStringLiteral("/.lock")).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (FFd < 0 || flock(FFd, LOCK_EX) != 0)
      throw ERegistryException(QStringLiteral("Unable to lock the registry in %1").arg(dir));
  }
  ~TStoreLock() {
    if (FFd >= 0) ::close(FFd);
  }
  TStoreLock(const TStoreLock&) = delete;
  TStoreLock& operator=(const TStoreLock&) = delete;

 private:
  int FFd = -1;
};

// Read, change and write back under the store's lock. Returns what `change` returned.
bool Mutate(HKEY root, const QStringList& parts, bool create, const std::function<bool(QJsonObject&)>& change) {
  TStoreLock lock(StoreDir());
  QJsonObject store = LoadStore(root);
  // When the path is missing or `change` declines, nothing is written and the lock is released on
  // return.
  if (!ModifyNode(store, parts, 0, create, change)) return false;
  try {
    WriteFileAtomically(TRegistry::StoreFile(root), QJsonDocument(store).toJson(QJsonDocument::Indented));
  } catch (const EIniFileException& e) {
    // The write error is passed on as a registry error so callers see one exception type.
    throw ERegistryException(e.Message());
  }
  return true;
}

// Reads without the lock; the atomic rename on writing means a reader sees either the old file or
// the new one.
QJsonObject NodeOf(HKEY root, const QString& path, bool& found) {
  QJsonObject node;
  found = FindNode(LoadStore(root), SplitPath(path), node);
  return node;
}

QJsonObject ValueOf(HKEY root, const QString& path, const QString& name, bool& found) {
  const QJsonObject node = NodeOf(root, path, found);
  if (!found) return QJsonObject();
  const QJsonObject values = node.value(kValues).toObject();
  const QString stored = FindName(values, name);
  // `found` turns false when the key exists but the value does not.
  found = !stored.isNull();
  return found ? values.value(stored).toObject() : QJsonObject();
}

// Any other type string, or a missing one, reads as rdUnknown; rdExpandString is never produced
// here.
TRegDataType TypeOf(const QJsonObject& v) {
  const QString t = v.value(kType).toString();
  if (t == QLatin1String("string")) return rdString;
  if (t == QLatin1String("integer")) return rdInteger;
  if (t == QLatin1String("binary")) return rdBinary;
  return rdUnknown;
}

[[noreturn]] void BadType(const QString& name) {
  throw ERegistryException(QStringLiteral("Invalid data type for '%1'").arg(name));
}

}  // namespace

QString TRegistry::StoreFile(HKEY Root) { return StoreDir() + QLatin1Char('/') + RootName(Root) + QStringLiteral(".json"); }

void TRegistry::SetRootKey(HKEY Value) {
  // The unknown root is shown in hexadecimal in the message; the open key stays open.
  if (RootName(Value).isEmpty()) throw ERegistryException(QStringLiteral("Unknown registry root %1").arg(Value, 0, 16));
  CloseKey();
  FRootKey = Value;
}

QString TRegistry::Resolve(const QString& Key) const {
  // Without an open key a relative name also counts from the root. With "Software" open, "Vendor"
  // resolves to "Software\Vendor" and "\Vendor" to "Vendor".
  if (Key.startsWith(QLatin1Char('\\')) || !FOpen) return SplitPath(Key).join(QLatin1Char('\\'));
  return (SplitPath(FCurrentPath) + SplitPath(Key)).join(QLatin1Char('\\'));
}

bool TRegistry::OpenKey(const QString& Key, bool CanCreate) {
  const QString path = Resolve(Key);
  // Only the write bits that KEY_READ does not share count, so KEY_READ alone opens read-only
  // while KEY_WRITE or KEY_ALL_ACCESS opens for writing.
  const bool writable = (FAccess & KEY_WRITE & ~KEY_READ) != 0;
  bool found = false;
  NodeOf(FRootKey, path, found);
  if (!found) {
    if (!CanCreate || !writable) return false;
    // The change accepts every node, so Mutate only creates the missing keys along the path.
    Mutate(FRootKey, SplitPath(path), true, [](QJsonObject&) { return true; });
  }
  FCurrentPath = path;
  FOpen = true;
  // An existing key is opened read-only too when the access lacks write bits.
  FReadOnly = !writable;
  return true;
}

bool TRegistry::OpenKeyReadOnly(const QString& Key) {
  const QString path = Resolve(Key);
  bool found = false;
  NodeOf(FRootKey, path, found);
  if (!found) return false;
  FCurrentPath = path;
  FOpen = true;
  FReadOnly = true;
  return true;
}

void TRegistry::CloseKey() {
  FOpen = false;
  FReadOnly = false;
  FCurrentPath.clear();
}

void TRegistry::CheckWritable() const {
  if (!FOpen) throw ERegistryException(QStringLiteral("No registry key is open"));
  if (FReadOnly) throw ERegistryException(QStringLiteral("The registry key %1 is open for reading only").arg(FCurrentPath));
}

bool TRegistry::KeyExists(const QString& Key) {
  bool found = false;
  NodeOf(FRootKey, Resolve(Key), found);
  return found;
}

bool TRegistry::CreateKey(const QString& Key) {
  // Returns true for an existing key as well, after rewriting the store unchanged.
  return Mutate(FRootKey, SplitPath(Resolve(Key)), true, [](QJsonObject&) { return true; });
}

bool TRegistry::DeleteKey(const QString& Key) {
  QStringList parts = SplitPath(Resolve(Key));
  // An empty path names the root, which cannot be deleted.
  if (parts.isEmpty()) return false;
  // The last part is removed from its parent's "keys"; everything under it goes with it because
  // subkeys are nested inside their key's node.
  const QString last = parts.takeLast();
  return Mutate(FRootKey, parts, false, [&](QJsonObject& node) {
    QJsonObject keys = node.value(kKeys).toObject();
    const QString name = FindName(keys, last);
    if (name.isNull()) return false;
    keys.remove(name);
    node.insert(kKeys, keys);
    return true;
  });
}

bool TRegistry::ValueExists(const QString& Name) {
  // With no open key every value is reported missing rather than raising.
  if (!FOpen) return false;
  bool found = false;
  ValueOf(FRootKey, FCurrentPath, Name, found);
  return found;
}

bool TRegistry::DeleteValue(const QString& Name) {
  CheckWritable();
  return Mutate(FRootKey, SplitPath(FCurrentPath), false, [&](QJsonObject& node) {
    QJsonObject values = node.value(kValues).toObject();
    const QString name = FindName(values, Name);
    if (name.isNull()) return false;
    values.remove(name);
    node.insert(kValues, values);
    return true;
  });
}

void TRegistry::GetKeyNames(TStrings* Strings) {
  bool found = false;
  const QJsonObject node = FOpen ? NodeOf(FRootKey, FCurrentPath, found) : QJsonObject();
  // Names come back with their stored spelling; a key deleted since it was opened gives an empty
  // list.
  Strings->SetStrings(found ? node.value(kKeys).toObject().keys() : QStringList());
}

void TRegistry::GetValueNames(TStrings* Strings) {
  bool found = false;
  const QJsonObject node = FOpen ? NodeOf(FRootKey, FCurrentPath, found) : QJsonObject();
  Strings->SetStrings(found ? node.value(kValues).toObject().keys() : QStringList());
}

TRegDataType TRegistry::GetDataType(const QString& Name) {
  bool found = false;
  const QJsonObject v = FOpen ? ValueOf(FRootKey, FCurrentPath, Name, found) : QJsonObject();
  return found ? TypeOf(v) : rdUnknown;
}

QString TRegistry::ReadString(const QString& Name) {
  bool found = false;
  const QJsonObject v = FOpen ? ValueOf(FRootKey, FCurrentPath, Name, found) : QJsonObject();
  // A missing string is empty; only a present value of another type raises.
  if (!found) return QString();
  if (TypeOf(v) != rdString) BadType(Name);
  return v.value(kData).toString();
}

int32_t TRegistry::ReadInteger(const QString& Name) {
  bool found = false;
  const QJsonObject v = FOpen ? ValueOf(FRootKey, FCurrentPath, Name, found) : QJsonObject();
  if (!found || TypeOf(v) != rdInteger) BadType(Name);
  const double d = v.value(kData).toDouble();
  // Both signed and unsigned 32-bit ranges are accepted so that values stored by other writers as
  // unsigned read back. For example, 4294967295 becomes the int64 4294967295, then the uint32
  // 0xFFFFFFFF, then the int32 -1; fractions are cut toward zero by the int64 cast.
  if (d < INT32_MIN || d > UINT32_MAX) BadType(Name);
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<int64_t>(d)));
}

QByteArray TRegistry::ReadBinaryData(const QString& Name) {
  bool found = false;
  const QJsonObject v = FOpen ? ValueOf(FRootKey, FCurrentPath, Name, found) : QJsonObject();
  if (!found || TypeOf(v) != rdBinary) BadType(Name);
  // Binary data is kept as base64 text, because JSON has no byte type.
  return QByteArray::fromBase64(v.value(kData).toString().toLatin1());
}

namespace {
void PutValue(HKEY root, const QString& path, const QString& Name, const QJsonObject& value) {
  // The path is created when missing, so a write recreates a key that another process deleted
  // after it was opened.
  Mutate(root, SplitPath(path), true, [&](QJsonObject& node) {
    QJsonObject values = node.value(kValues).toObject();
    const QString stored = FindName(values, Name);
    // Overwriting keeps the stored spelling of the name, so "Size" does not add a second entry
    // beside an existing "size".
    values.insert(stored.isNull() ? Name : stored, value);
    node.insert(kValues, values);
    return true;
  });
}
}  // namespace

void TRegistry::WriteString(const QString& Name, const QString& Value) {
  CheckWritable();
  PutValue(FRootKey, FCurrentPath, Name, QJsonObject{{kType, QStringLiteral("string")}, {kData, Value}});
}

void TRegistry::WriteInteger(const QString& Name, int32_t Value) {
  CheckWritable();
  PutValue(FRootKey, FCurrentPath, Name, QJsonObject{{kType, QStringLiteral("integer")}, {kData, Value}});
}

void TRegistry::WriteBinaryData(const QString& Name, const QByteArray& Value) {
  CheckWritable();
  PutValue(FRootKey, FCurrentPath, Name,
           QJsonObject{{kType, QStringLiteral("binary")}, {kData, QString::fromLatin1(Value.toBase64())}});
}

// ---------------------------------------------------------------------------------------
// TRegIniFile

TRegIniFile::TRegIniFile(const QString& FileName, uint32_t AAccess) : TRegIniFile(HKEY_CURRENT_USER, FileName, AAccess) {}

TRegIniFile::TRegIniFile(HKEY Root, const QString& FileName, uint32_t AAccess)
    : TCustomIniFile(FileName), FRegistry(AAccess) {
  // An unknown root raises here, before any key is opened.
  FRegistry.SetRootKey(Root);
  // The key is opened from the root; when it cannot be opened, calls later rebuild paths from
  // FBase anyway.
  Open(FileName);
}

void TRegIniFile::Open(const QString& Path) {
  // FBase is stored without leading, trailing or doubled backslashes, so SectionPath can join it
  // to section names.
  FBase = SplitPath(Path).join(QLatin1Char('\\'));
  if ((FRegistry.GetAccess() & KEY_WRITE & ~KEY_READ) != 0)
    FRegistry.OpenKey(QLatin1Char('\\') + FBase, true);
  else
    FRegistry.OpenKeyReadOnly(QLatin1Char('\\') + FBase);
}

QString TRegIniFile::SectionPath(const QString& Section) const {
  // With FBase "Software\App", section "Main" gives "\Software\App\Main" and the empty section
  // gives "\Software\App"; the leading backslash makes Resolve start at the root.
  return QLatin1Char('\\') + (SplitPath(FBase) + SplitPath(Section)).join(QLatin1Char('\\'));
}

namespace {
// A registry object positioned on a section, opened for reading or writing.
struct TSectionKey {
  TRegistry Reg;
  bool Open = false;
  // Each call uses its own registry object with the same root and access, so FRegistry's open key
  // is never moved.
  TSectionKey(const TRegistry& base, const QString& path, bool write) : Reg(base.GetAccess()) {
    Reg.SetRootKey(base.GetRootKey());
    Open = write ? Reg.OpenKey(path, true) : Reg.OpenKeyReadOnly(path);
    // Writing into a section that cannot be opened for writing, such as under read-only access,
    // raises instead of failing silently.
    if (write && !Open) throw ERegistryException(QStringLiteral("Unable to create the registry key %1").arg(path));
  }
};
}  // namespace

QString TRegIniFile::ReadString(const QString& Section, const QString& Ident, const QString& Default) {
  TSectionKey key(FRegistry, SectionPath(Section), false);
  if (!key.Open || !key.Reg.ValueExists(Ident)) return Default;
  switch (key.Reg.GetDataType(Ident)) {
    case rdString: return key.Reg.ReadString(Ident);
    // Integer values are read as their decimal text; binary values fall back to Default.
    case rdInteger: return QString::number(key.Reg.ReadInteger(Ident));
    default: return Default;
  }
}

void TRegIniFile::WriteString(const QString& Section, const QString& Ident, const QString& Value) {
  TSectionKey key(FRegistry, SectionPath(Section), true);
  key.Reg.WriteString(Ident, Value);
}

int32_t TRegIniFile::ReadInteger(const QString& Section, const QString& Ident, int32_t Default) {
  TSectionKey key(FRegistry, SectionPath(Section), false);
  if (!key.Open || !key.Reg.ValueExists(Ident)) return Default;
  if (key.Reg.GetDataType(Ident) == rdInteger) return key.Reg.ReadInteger(Ident);
  // String values go to the base class's number parsing, which accepts decimal and hexadecimal
  // text.
  return TCustomIniFile::ReadInteger(Section, Ident, Default);
}

void TRegIniFile::WriteInteger(const QString& Section, const QString& Ident, int32_t Value) {
  TSectionKey key(FRegistry, SectionPath(Section), true);
  key.Reg.WriteInteger(Ident, Value);
}

bool TRegIniFile::ReadBool(const QString& Section, const QString& Ident, bool Default) {
  // Any nonzero integer reads as true.
  return ReadInteger(Section, Ident, Default ? 1 : 0) != 0;
}

void TRegIniFile::WriteBool(const QString& Section, const QString& Ident, bool Value) {
  WriteInteger(Section, Ident, Value ? 1 : 0);
}

void TRegIniFile::ReadSection(const QString& Section, TStrings* Strings) {
  TSectionKey key(FRegistry, SectionPath(Section), false);
  if (key.Open)
    key.Reg.GetValueNames(Strings);
  else
    Strings->Clear();
}

void TRegIniFile::ReadSections(TStrings* Strings) {
  TSectionKey key(FRegistry, SectionPath(QString()), false);
  if (key.Open)
    key.Reg.GetKeyNames(Strings);
  else
    Strings->Clear();
}

void TRegIniFile::ReadSectionValues(const QString& Section, TStrings* Strings) {
  TStringList names;
  ReadSection(Section, &names);
  QStringList lines;
  for (int i = 0; i < names.GetCount(); ++i)
    lines << names.Get(i) + QLatin1Char('=') + ReadString(Section, names.Get(i), QString());
  Strings->SetStrings(lines);
}

void TRegIniFile::EraseSection(const QString& Section) {
  TRegistry reg(FRegistry.GetAccess());
  reg.SetRootKey(FRegistry.GetRootKey());
  if (!SplitPath(Section).isEmpty()) {
    // A named section is a subkey, deleted with everything under it.
    reg.DeleteKey(SectionPath(Section));
    return;
  }
  // The empty section is the key itself, whose subkeys are the other sections: erasing it
  // empties its values and leaves the sections alone.
  if (!reg.OpenKey(SectionPath(Section), false)) return;
  TStringList names;
  reg.GetValueNames(&names);
  for (int i = 0; i < names.GetCount(); ++i) reg.DeleteValue(names.Get(i));
}

void TRegIniFile::DeleteKey(const QString& Section, const QString& Ident) {
  // The read-only probe keeps a missing section from being created by the writer opened next.
  TSectionKey key(FRegistry, SectionPath(Section), false);
  if (!key.Open) return;
  TSectionKey writer(FRegistry, SectionPath(Section), true);
  writer.Reg.DeleteValue(Ident);
}

bool TRegIniFile::SectionExists(const QString& Section) {
  // Read access suffices, and the fresh object leaves FRegistry's open key where it is.
  TRegistry reg(KEY_READ);
  reg.SetRootKey(FRegistry.GetRootKey());
  return reg.KeyExists(SectionPath(Section));
}

bool TRegIniFile::ValueExists(const QString& Section, const QString& Ident) {
  TSectionKey key(FRegistry, SectionPath(Section), false);
  return key.Open && key.Reg.ValueExists(Ident);
}
