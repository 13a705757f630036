// XML settings files that load must save into files that load again: what the reader lets
// through, the writer must not turn into something the reader refuses.
#include <gtest/gtest.h>

#include <QFile>

#include "settings/ORVIniCtrl.h"
#include "settings/ORVXmlUtils.h"
#include "tests/support/TestEnv.h"

namespace {

struct TXmlCase {
  const char* Name;
  QByteArray Text;
};

class XmlFiles : public ::testing::TestWithParam<TXmlCase> {};

TEST_P(XmlFiles, ALoadedFileSavesIntoOneThatLoadsAgain) {
  const QString dir = TestEnv::NewDir(QStringLiteral("xml"));
  const QString file = dir + QStringLiteral("/store.xml");
  TestEnv::WriteFile(file, GetParam().Text);
  {
    TORVIniCtrl store(nullptr);
    store.SetIniPrefix(ppFixed);
    store.SetXmlFile(file);
    store.SetTarget(itXml);
    store.WriteString(QStringLiteral("Main"), QStringLiteral("Written"), QStringLiteral(" value "));
    store.Save();
  }
  QDomDocument again;
  ASSERT_NO_THROW(again = XmlLoadFile(file)) << QFile(file).open(QIODevice::ReadOnly);
  TORVIniCtrl reread(nullptr);
  reread.SetIniPrefix(ppFixed);
  reread.SetXmlFile(file);
  reread.SetTarget(itXml);
  EXPECT_EQ(reread.ReadString(QStringLiteral("Main"), QStringLiteral("Written"), QString()), QStringLiteral(" value "));
}

INSTANTIATE_TEST_SUITE_P(
    Files, XmlFiles,
    ::testing::Values(
        // Found by fuzzing: instructions at the start of a file that the reader takes there
        // but nowhere else.
        TXmlCase{"InstructionWithoutANameFirst",
                 QByteArray::fromBase64("PD9gPz48P3ltbCB2ZXJGLT8+Cjxyb290Pi9vbwo8L3Jvb3Q+Cg==")},
        TXmlCase{"InstructionWithANameTheReaderRefusesLater",
                 QByteArray::fromBase64("PD9hPz48P23auXktPz4KPHJvb3Q+L29vCjwvcm9vdD4=")},
        TXmlCase{"StylesheetInstruction",
                 "<?xml version=\"1.0\"?>\n<?xml-stylesheet href=\"s.css\"?>\n<root><Main><A>1</A></Main></root>\n"},
        TXmlCase{"CommentsAndBlankValues", "<root><!-- kept --><Main><A>  </A></Main></root>"}),
    [](const ::testing::TestParamInfo<TXmlCase>& info) { return std::string(info.param.Name); });

}  // namespace
