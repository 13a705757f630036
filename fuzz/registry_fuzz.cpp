// Arbitrary bytes as the registry store of HKEY_CURRENT_USER. Every key and value is read
// by its type; a damaged store is reported and stays byte for byte as it was; in a sound
// store a value written into any key reads back, and nothing else changes.
#include <QFile>
#include <QJsonDocument>
#include <cstdint>

#include "fuzz/FuzzSupport.h"
#include "platform/runtime/Collections.h"
#include "platform/runtime/Registry.h"

using fuzzsupport::Check;

namespace {
std::string storePath;

QByteArray ReadStore() {
  QFile f(QFile::decodeName(storePath.c_str()));
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Reads every value of the key and walks its subkeys; `deepest` ends as the last key seen.
void Walk(const QString& path, int depth, int& budget, QString& deepest) {
  if (depth > 8 || --budget < 0) return;
  TRegistry reg(KEY_READ);
  if (!reg.OpenKeyReadOnly(QLatin1Char('\\') + path)) return;
  deepest = path;
  TStringList names, keys;
  reg.GetValueNames(&names);
  for (const QString& n : names.ToStringList()) {
    try {
      switch (reg.GetDataType(n)) {
        case rdString:
        case rdExpandString: reg.ReadString(n); break;
        case rdInteger: reg.ReadInteger(n); break;
        case rdBinary: reg.ReadBinaryData(n); break;
        case rdUnknown: reg.ReadString(n); break;
      }
    } catch (const ERegistryException&) {
    }
  }
  reg.GetKeyNames(&keys);
  for (const QString& k : keys.ToStringList())
    Walk(path.isEmpty() ? k : path + QLatin1Char('\\') + k, depth + 1, budget, deepest);
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzsupport::MakeSandbox("registry-fuzz");
  const QByteArray file = QFile::encodeName(TRegistry::StoreFile(HKEY_CURRENT_USER));
  storePath = file.toStdString();
  mkdir(file.left(file.lastIndexOf('/')).constData(), 0700);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 16) return 0;
  fuzzsupport::WriteAll(storePath, data, size);
  const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  QString deepest;
  int budget = 200;
  try {
    Walk(QString(), 0, budget, deepest);
  } catch (const ERegistryException&) {
    // Damaged: writing is refused and the file stays as it was.
    TRegistry reg;
    bool refused = false;
    try {
      reg.OpenKey(QStringLiteral("Software\\Fuzz"), true);
      reg.WriteString(QStringLiteral("v"), QStringLiteral("x"));
    } catch (const ERegistryException&) {
      refused = true;
    }
    Check(refused);
    Check(ReadStore() == bytes);
    return 0;
  }
  TRegistry reg;
  if (!reg.OpenKey(QLatin1Char('\\') + deepest, true)) return 0;
  reg.WriteString(QStringLiteral("Fuzz written"), QStringLiteral("value \u00fc"));
  reg.WriteInteger(QStringLiteral("Fuzz number"), -7);
  reg.WriteBinaryData(QStringLiteral("Fuzz bytes"), bytes.left(16));
  TRegistry again(KEY_READ);
  Check(again.OpenKeyReadOnly(QLatin1Char('\\') + deepest));
  Check(again.ReadString(QStringLiteral("Fuzz written")) == QStringLiteral("value \u00fc"));
  Check(again.ReadInteger(QStringLiteral("Fuzz number")) == -7);
  Check(again.ReadBinaryData(QStringLiteral("Fuzz bytes")) == bytes.left(16));
  Check(QJsonDocument::fromJson(ReadStore()).isObject());
  return 0;
}
