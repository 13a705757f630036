// Arbitrary bytes as an XML settings file. Loading either gives a document with a document
// element or raises EORVXmlError; the settings store reads every section and value of a
// loaded file, writes one, saves, and the saved file loads with the written value.
#include <QFile>
#include <cstdint>

#include "fuzz/FuzzSupport.h"
#include "platform/runtime/Collections.h"
#include "settings/ORVIniCtrl.h"
#include "settings/ORVXmlUtils.h"

using fuzzsupport::Check;

namespace {
std::string xmlPath;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  xmlPath = fuzzsupport::MakeSandbox("xml-fuzz") + "/store.xml";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 16) return 0;
  const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  QDomDocument doc;
  try {
    doc = XmlLoadBytes(bytes, QStringLiteral("fuzz.xml"));
  } catch (const EORVXmlError&) {
    return 0;
  }
  Check(!doc.documentElement().isNull());

  fuzzsupport::WriteAll(xmlPath, data, size);
  TORVIniCtrl store(nullptr);
  store.SetIniPrefix(ppFixed);
  store.SetXmlFile(QFile::decodeName(xmlPath.c_str()));
  try {
    store.SetTarget(itXml);
  } catch (const EORVXmlError&) {
    abort();  // the bytes loaded above
  }
  TStringList sections, values;
  store.ReadSections(&sections);
  QString section = QStringLiteral("Fresh");
  for (const QString& s : sections.ToStringList()) {
    store.ReadSectionValues(s, &values);
    store.ReadString(s, QStringLiteral("Value"), QString());
    if (XmlIsValidName(s)) section = s;
  }
  const QString value = QStringLiteral("  blanks <&> \"q\" \u00fc ");
  store.WriteString(section, QStringLiteral("Written"), value);
  store.Save();
  TORVIniCtrl reread(nullptr);
  reread.SetIniPrefix(ppFixed);
  reread.SetXmlFile(QFile::decodeName(xmlPath.c_str()));
  reread.SetTarget(itXml);
  Check(reread.ReadString(section, QStringLiteral("Written"), QString()) == value);
  return 0;
}
