// Files of random bytes are read without harm: the ini classes take what they can, the
// XML reader reads or reports the file.
#include <gtest/gtest.h>

#include <QRandomGenerator>

#include "platform/runtime/IniFiles.h"
#include "settings/ORVXmlUtils.h"
#include "tests/support/TestEnv.h"

namespace {

QByteArray RandomBytes(QRandomGenerator& rng) {
  // Taking sizeof minus one leaves out only the literal's terminating nul, so the explicit zero
  // byte at the end stays in the alphabet.
  static constexpr char kAlphabet[] = "[]=;\r\n \t\"'<>/?!&#abcXYZ019\xC3\xA4\xFF\x00";
  static const QByteArray alphabet(kAlphabet, sizeof kAlphabet - 1);
  QByteArray b;
  // Lengths run from 0 to 299; zero gives an empty file.
  const int length = static_cast<int>(rng.bounded(0, 300));
  for (int i = 0; i < length; ++i)
    b += rng.bounded(4) == 0 ? static_cast<char>(rng.bounded(256)) : alphabet[static_cast<qsizetype>(rng.bounded(alphabet.size()))];
  return b;
}

TEST(Malformed, RandomFilesAreReadWithoutHarm) {
  // A fixed seed makes the 300 files the same on every run.
  QRandomGenerator rng(7);
  const QString dir = TestEnv::NewDir(QStringLiteral("random"));
  const QString ini = dir + QStringLiteral("/r.ini");
  const QString xml = dir + QStringLiteral("/r.xml");
  for (int round = 0; round < 300; ++round) {
    const QByteArray bytes = RandomBytes(rng);
    TestEnv::WriteFile(ini, bytes);
    TIniFile file(ini);
    TStringList sections, values;
    file.ReadSections(&sections);
    for (int i = 0; i < sections.GetCount(); ++i) {
      file.ReadSectionValues(sections.Get(i), &values);
      for (int j = 0; j < values.GetCount(); ++j) {
        if (values.IndexOfName(values.GetName(j)) != j) continue;  // the first of equal names counts
        // ReadString must agree with the value ReadSectionValues listed for the first line of each
        // name.
        EXPECT_EQ(file.ReadString(sections.Get(i), values.GetName(j), QStringLiteral("\x01")), values.GetValueFromIndex(j));
      }
    }
    // TMemIniFile must also load the same bytes without throwing.
    TMemIniFile mem(ini);
    mem.ReadSections(&sections);
    TestEnv::WriteFile(xml, bytes);
    try {
      // The XML reader either throws EORVXmlError, which is accepted, or returns a document that
      // has a root element.
      const QDomDocument doc = XmlLoadFile(xml);
      EXPECT_FALSE(doc.documentElement().isNull());
    } catch (const EORVXmlError&) {
    }
  }
}

}  // namespace
