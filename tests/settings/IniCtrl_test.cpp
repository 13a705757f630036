/*
 * Tests the settings store on its INI file, registry, in-memory INI and XML back ends. MakeStore
 * points each store at a fresh directory and registry key. Values are written and saved through
 * one store, then read through a second store built the same way, so only what reached storage is
 * seen. TSample publishes one property of each streamed kind, with Secret not stored, for object
 * streaming. Other tests pin section resolution, file name derivation, list counters, fallbacks
 * for malformed compound values, XML rules, and which back ends write only on Save.
 */
#include <gtest/gtest.h>

#include <QDate>
#include <QDateTime>
#include <QDirIterator>
#include <QMap>
#include <QFile>
#include <QFileInfo>
#include <cmath>

#include "foundation/ORVSysIn.h"
#include "settings/ORVIniCtrl.h"
#include "settings/ORVXmlUtils.h"
#include "tests/support/TestEnv.h"

enum TSampleKind { skNone, skOne, skTwo };
template <>
inline const TEnumInfo& EnumInfo<TSampleKind>() {
  // Gives the names, in declaration order, under which the reflection layer knows each TSampleKind
  // value.
  static const TEnumInfo info{"TSampleKind", {"skNone", "skOne", "skTwo"}};
  return info;
}
using TSampleKinds = TSet<TSampleKind, 8>;

// An object with one published property of each kind the store streams.
class TSample : public TPersistent {
 public:
  static const TClassInfo& StaticClassInfo() {
    // The defaults given here (5, skOne, empty set, false) equal the field initializers, so a
    // fresh TSample sits at its defaults. Stored(false) keeps Secret out of the store whatever its
    // value.
    static const TClassInfo info = TClassBuilder<TSample, TPersistent>("TSample")
                                       .Property("Count", &TSample::GetCount, &TSample::SetCount, 5)
                                       .Property("Kind", &TSample::GetKind, &TSample::SetKind, skOne)
                                       .Property("Kinds", &TSample::GetKinds, &TSample::SetKinds, TSampleKinds{})
                                       .Property("Flag", &TSample::GetFlag, &TSample::SetFlag, false)
                                       .Property("Ratio", &TSample::GetRatio, &TSample::SetRatio)
                                       .Property("Caption", &TSample::GetCaption, &TSample::SetCaption)
                                       .Property("Secret", &TSample::GetSecret, &TSample::SetSecret)
                                       .Stored(false);
    return info;
  }
  const TClassInfo* ClassInfo() const override { return &StaticClassInfo(); }
  int32_t GetCount() const { return Count; }
  void SetCount(int32_t v) { Count = v; }
  TSampleKind GetKind() const { return Kind; }
  void SetKind(TSampleKind v) { Kind = v; }
  TSampleKinds GetKinds() const { return Kinds; }
  void SetKinds(TSampleKinds v) { Kinds = v; }
  bool GetFlag() const { return Flag; }
  void SetFlag(bool v) { Flag = v; }
  double GetRatio() const { return Ratio; }
  void SetRatio(double v) { Ratio = v; }
  QString GetCaption() const { return Caption; }
  void SetCaption(const QString& v) { Caption = v; }
  QString GetSecret() const { return Secret; }
  void SetSecret(const QString& v) { Secret = v; }

  // These initializers must match the declared defaults, since
  // WriteObjectSkipsDefaultsZerosAndEmptyTexts expects a fresh object to write nothing.
  int32_t Count = 5;
  TSampleKind Kind = skOne;
  TSampleKinds Kinds;
  bool Flag = false;
  double Ratio = 0;
  QString Caption;
  QString Secret;
};

namespace {

// A store on the given back end whose files lie in a fresh directory.
std::unique_ptr<TORVIniCtrl> MakeStore(TORVIniTarget target, const QString& dir) {
  auto s = std::make_unique<TORVIniCtrl>(nullptr);
  // ppFixed uses the INI file name as given instead of moving it under the config directory, as
  // FileNamesAndCounters shows.
  s->SetIniPrefix(ppFixed);
  // The store appends the extension, so the files become store.ini and store.xml.
  s->SetIniFile(dir + QStringLiteral("/store"));
  s->SetXmlFile(dir + QStringLiteral("/store"));
  // The key takes the directory's own name, so each test's registry data is kept apart.
  s->SetRegPath(QStringLiteral("Software\\Tests\\") + QFileInfo(dir).fileName());
  s->SetTarget(target);
  return s;
}

// Each file under `dir` by path: its bytes and its modification time. With `age` the files
// are first dated back a year, so that any rewrite shows in the time.
QMap<QString, QByteArray> AgedFiles(const QString& dir, bool age = true) {
  QMap<QString, QByteArray> files;
  // Hidden files and subdirectories are included, so no file the back end writes escapes the
  // comparison.
  QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    if (age) {
      QFile f(path);
      f.open(QIODevice::ReadWrite);
      // Dating files a year back makes any rewrite during the test show as a newer time, even
      // where timestamps are coarse.
      f.setFileTime(QDateTime::currentDateTimeUtc().addYears(-1), QFileDevice::FileModificationTime);
    }
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    // The time is appended to the bytes, so one map comparison catches a change in content and a
    // mere touch alike.
    files.insert(path, f.readAll() + "\n@" +
                           QByteArray::number(QFileInfo(path).lastModified().toMSecsSinceEpoch()));
  }
  return files;
}

class AllBackends : public ::testing::TestWithParam<TORVIniTarget> {};

TEST_P(AllBackends, EveryValueKindSurvivesAFreshStore) {
  const QString dir = TestEnv::NewDir(QStringLiteral("store"));
  // Edge blanks, quotes, a semicolon, brackets, an equals sign, non-ASCII and a character beyond
  // the basic plane all have to survive each back end's format.
  const QString tricky = QStringLiteral("  blanks, \"quotes\" ; [brackets] = ü 😀 ");
  TFont font;
  font.SetName(QStringLiteral("DejaVu Sans"));
  font.SetSize(11);
  font.SetColor(clNavy);
  font.SetStyle({fsBold, fsStrikeOut});
  TStringList list, colors;
  list.SetStrings({QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three")});
  colors.SetStrings({QStringLiteral("Back=clRed"), QStringLiteral("Fore=$00123456")});
  const double date = 44284;                     // 2021-03-29
  // One second past noon, 0.5 + 1/86400 day; the 1e-8 day tolerance below is under a millisecond.
  const double dateTime = 44284 + 0.5 + 1.0 / 86400;  // 12:00:01
  const double time = 0.25;
  TSample sample;
  sample.Count = 9;
  sample.Kind = skTwo;
  sample.Kinds = {skNone, skTwo};
  sample.Flag = true;
  sample.Ratio = 0.1;
  sample.Caption = QStringLiteral("hi");
  // Secret is set but not stored, so it must read back empty.
  sample.Secret = QStringLiteral("never stored");
  {
    auto s = MakeStore(GetParam(), dir);
    s->WriteString(QStringLiteral("Plain"), QStringLiteral("Tricky"), tricky);
    s->WriteInteger(QStringLiteral("Plain"), QStringLiteral("Int"), -123456);
    s->WriteBool(QStringLiteral("Plain"), QStringLiteral("Bool"), true);
    s->WriteFloat(QStringLiteral("Plain"), QStringLiteral("Float"), 0.1);
    s->WriteDate(QStringLiteral("Plain"), QStringLiteral("Date"), date);
    s->WriteDateTime(QStringLiteral("Plain"), QStringLiteral("DateTime"), dateTime);
    s->WriteTime(QStringLiteral("Plain"), QStringLiteral("Time"), time);
    s->WriteColor(QStringLiteral("Plain"), QStringLiteral("Color"), 0x00123456);
    s->WritePoint(QStringLiteral("Plain"), QStringLiteral("Point"), TPoint{-3, 4});
    s->WriteRect(QStringLiteral("Plain"), QStringLiteral("Rect"), TRect{1, 2, 3, 4});
    s->WriteFont(QStringLiteral("Plain"), QStringLiteral("Font"), &font);
    s->WriteStrings(QStringLiteral("List"), QStringLiteral("Item"), &list);
    s->WriteColorList(QStringLiteral("Colors"), &colors);
    s->WriteObject(QStringLiteral("Object"), &sample);
    // Encoded values go to section Coded under one key per mode, "M" plus the mode's number.
    s->SetEncoded(true);
    for (TORVIniCryptMode mode : {icmKey, icmTextKey}) {
      s->SetCryptMode(mode);
      s->WriteString(QStringLiteral("Coded"), QStringLiteral("M%1").arg(mode), tricky);
    }
    // Save must run before the store is destroyed, because the in-memory back end keeps its
    // changes until then.
    s->Save();
  }
  // A second store on the same directory sees only what the first put into storage.
  auto s = MakeStore(GetParam(), dir);
  EXPECT_EQ(s->ReadString(QStringLiteral("Plain"), QStringLiteral("Tricky"), QString()), tricky);
  EXPECT_EQ(s->ReadInteger(QStringLiteral("Plain"), QStringLiteral("Int"), 0), -123456);
  EXPECT_TRUE(s->ReadBool(QStringLiteral("Plain"), QStringLiteral("Bool"), false));
  // An exact comparison requires the stored float text to give back the very same double.
  EXPECT_EQ(s->ReadFloat(QStringLiteral("Plain"), QStringLiteral("Float"), 0), 0.1);
  EXPECT_EQ(s->ReadDate(QStringLiteral("Plain"), QStringLiteral("Date"), 0), date);
  EXPECT_NEAR(s->ReadDateTime(QStringLiteral("Plain"), QStringLiteral("DateTime"), 0), dateTime, 1e-8);
  EXPECT_NEAR(s->ReadTime(QStringLiteral("Plain"), QStringLiteral("Time"), 0), time, 1e-8);
  EXPECT_EQ(s->ReadColor(QStringLiteral("Plain"), QStringLiteral("Color"), clNone), 0x00123456);
  EXPECT_EQ(s->ReadPoint(QStringLiteral("Plain"), QStringLiteral("Point")), (TPoint{-3, 4}));
  EXPECT_EQ(s->ReadRect(QStringLiteral("Plain"), QStringLiteral("Rect")), (TRect{1, 2, 3, 4}));
  TFont back;
  EXPECT_TRUE(s->ReadFont(QStringLiteral("Plain"), QStringLiteral("Font"), &back));
  EXPECT_EQ(back.GetName(), font.GetName());
  EXPECT_EQ(back.GetSize(), 11);
  EXPECT_EQ(back.GetColor(), clNavy);
  EXPECT_EQ(back.GetStyle(), (TFontStyles{fsBold, fsStrikeOut}));
  TStringList readList;
  s->ReadStrings(QStringLiteral("List"), QStringLiteral("Item"), &readList);
  EXPECT_EQ(readList.ToStringList(), list.ToStringList());
  TStringList readColors;
  s->ReadColorList(QStringLiteral("Colors"), &readColors);
  EXPECT_EQ(readColors.ToStringList(), colors.ToStringList());
  TSample readSample;
  s->ReadObject(QStringLiteral("Object"), &readSample);
  EXPECT_EQ(readSample.Count, 9);
  EXPECT_EQ(readSample.Kind, skTwo);
  EXPECT_EQ(readSample.Kinds, (TSampleKinds{skNone, skTwo}));
  EXPECT_TRUE(readSample.Flag);
  EXPECT_EQ(readSample.Ratio, 0.1);
  EXPECT_EQ(readSample.Caption, QStringLiteral("hi"));
  EXPECT_EQ(readSample.Secret, QString());
  s->SetEncoded(true);
  for (TORVIniCryptMode mode : {icmKey, icmTextKey}) {
    s->SetCryptMode(mode);
    // The crypt mode must match the one used to write each key, or the text would not decode.
    EXPECT_EQ(s->ReadString(QStringLiteral("Coded"), QStringLiteral("M%1").arg(mode), QString()), tricky) << mode;
    // An absent value gives the default back through encoding and decoding.
    EXPECT_EQ(s->ReadString(QStringLiteral("Coded"), QStringLiteral("Absent"), QStringLiteral("dflt ü")),
              QStringLiteral("dflt ü"));
  }
  // With encoding off, the stored text of M0 is read raw; its differing from the plain text shows
  // that encoding changed it.
  s->SetEncoded(false);
  EXPECT_NE(s->ReadString(QStringLiteral("Coded"), QStringLiteral("M0"), QString()), tricky);
  s->EraseSection(QStringLiteral("Plain"));
  EXPECT_EQ(s->ReadInteger(QStringLiteral("Plain"), QStringLiteral("Int"), 77), 77);
  // Item0 is the key of the list's first entry, so counters start at zero; Item1 and Item2 remain.
  s->DeleteKey(QStringLiteral("List"), QStringLiteral("Item0"));
  s->ReadStrings(QStringLiteral("List"), QStringLiteral("Item"), &readList);
  EXPECT_EQ(readList.GetCount(), 0);  // reading stops at the first missing entry
}

TEST_P(AllBackends, ListsObeyMaxEntriesAndStopAtTheFirstEmptyValue) {
  auto s = MakeStore(GetParam(), TestEnv::NewDir(QStringLiteral("lists")));
  TStringList five, read;
  five.SetStrings({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d"), QStringLiteral("e")});
  // With the limit at 3 only a, b and c are written; raising it before reading shows that d and e
  // never reached storage.
  s->SetMaxEntries(3);
  s->WriteStrings(QStringLiteral("L"), QStringLiteral("I"), &five);
  s->SetMaxEntries(16);
  s->ReadStrings(QStringLiteral("L"), QStringLiteral("I"), &read);
  EXPECT_EQ(read.ToStringList(), (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
  TStringList gap;
  gap.SetStrings({QStringLiteral("x"), QString(), QStringLiteral("z")});
  // x, an empty text and z overwrite I0 to I2, and reading then ends at the empty I1.
  s->WriteStrings(QStringLiteral("L"), QStringLiteral("I"), &gap);
  s->ReadStrings(QStringLiteral("L"), QStringLiteral("I"), &read);
  EXPECT_EQ(read.ToStringList(), QStringList{QStringLiteral("x")});
  // The alpha counter names entries with letters, NA to NE, instead of numbers.
  s->SetAlphaCounter(true);
  s->WriteStrings(QStringLiteral("Alpha"), QStringLiteral("N"), &five);
  TStringList names;
  s->ReadSection(QStringLiteral("Alpha"), &names);
  EXPECT_EQ(names.ToStringList(), (QStringList{QStringLiteral("NA"), QStringLiteral("NB"), QStringLiteral("NC"),
                                               QStringLiteral("ND"), QStringLiteral("NE")}));
}

// Each instance is named after its back end's enum name.
INSTANTIATE_TEST_SUITE_P(Settings, AllBackends, ::testing::Values(itIniFile, itRegistry, itMemIniFile, itXml),
                         [](const auto& info) { return EnumName(info.param).toStdString(); });

// A bare store uses itAuto, which resolves to the registry under the application title, with key
// 41579 and at most 16 list entries.
TEST(IniCtrl, DefaultsGoToTheRegistryUnderTheApplicationTitle) {
  TORVIniCtrl s(nullptr);
  EXPECT_EQ(s.GetTarget(), itAuto);
  EXPECT_EQ(s.GetEffectiveTarget(), itRegistry);
  EXPECT_EQ(s.GetEncKey(), 41579);
  EXPECT_EQ(s.GetMaxEntries(), 16);
  s.WriteString(QStringLiteral("General"), QStringLiteral("A"), QStringLiteral("value"));
  TRegistry reg(KEY_READ);
  // A section becomes a subkey: Software, then the application title, then the section.
  ASSERT_TRUE(reg.OpenKeyReadOnly(QStringLiteral("Software\\") + Application()->GetTitle() + QStringLiteral("\\General")));
  EXPECT_EQ(reg.ReadString(QStringLiteral("A")), QStringLiteral("value"));
  // "#ROOT" puts values into the path's own key.
  s.WriteString(QStringLiteral("#ROOT"), QStringLiteral("B"), QStringLiteral("root value"));
  ASSERT_TRUE(reg.OpenKeyReadOnly(QStringLiteral("\\Software\\") + Application()->GetTitle()));
  EXPECT_EQ(reg.ReadString(QStringLiteral("B")), QStringLiteral("root value"));
  EXPECT_TRUE(s.SectionExists(QStringLiteral("General")));
  EXPECT_TRUE(s.ValueExists(QStringLiteral("General"), QStringLiteral("A")));
  // Save writes nothing for back ends that write at once.
  const QString store = QFile::decodeName(qgetenv("XDG_CONFIG_HOME")) + QStringLiteral("/orv-registry");
  const QMap<QString, QByteArray> before = AgedFiles(store);
  // Without files the comparison below would pass trivially.
  ASSERT_FALSE(before.isEmpty());
  s.Save();
  EXPECT_EQ(AgedFiles(store, false), before);
}

TEST(IniCtrl, SaveOnTheIniFileBackEndWritesNothing) {
  // The INI file back end writes each value at once, so store.ini exists before Save, and Save
  // must leave its bytes and time untouched.
  const QString dir = TestEnv::NewDir(QStringLiteral("saveini"));
  auto s = MakeStore(itIniFile, dir);
  s->WriteString(QStringLiteral("S"), QStringLiteral("V"), QStringLiteral("1"));
  const QMap<QString, QByteArray> before = AgedFiles(dir);
  ASSERT_TRUE(before.contains(dir + QStringLiteral("/store.ini")));
  s->Save();
  EXPECT_EQ(AgedFiles(dir, false), before);
}

TEST(IniCtrl, SectionNameResolution) {
  TORVIniCtrl s(nullptr);
  // An empty name resolves to the current section, which starts as Common.
  EXPECT_EQ(s.ResolveSection(QString()), QStringLiteral("Common"));
  EXPECT_EQ(s.ResolveSection(QStringLiteral("#ROOT")), QString());  // registry
  // A name of blanks counts as empty.
  EXPECT_EQ(s.ResolveSection(QStringLiteral("  ")), QStringLiteral("Common"));
  // Resolving a real name also makes it current, as the next line shows.
  EXPECT_EQ(s.ResolveSection(QStringLiteral("Named")), QStringLiteral("Named"));
  EXPECT_EQ(s.ResolveSection(QString()), QStringLiteral("Named"));
  s.SetIniPrefix(ppFixed);
  s.SetIniFile(TestEnv::NewDir(QStringLiteral("res")) + QStringLiteral("/r.ini"));
  s.SetTarget(itIniFile);
  // With Common off on the INI back end, section names get the user and a dot in front, and #ROOT
  // becomes an ordinary name.
  s.SetCommon(false);
  s.SetUser(QStringLiteral("bob"));
  EXPECT_EQ(s.ResolveSection(QStringLiteral("#ROOT")), QStringLiteral("bob.#ROOT"));
  // NetUser replaces the user with CurrentUserName().
  s.SetNetUser(true);
  EXPECT_EQ(s.GetUser(), CurrentUserName());
  EXPECT_EQ(s.ResolveSection(QStringLiteral("X")), CurrentUserName() + QStringLiteral(".X"));
  s.SetSection(QStringLiteral("Y"));
  // SetSection keeps the resolved name, user prefix included.
  EXPECT_EQ(s.GetSection(), CurrentUserName() + QStringLiteral(".Y"));
  // SectionExists takes the text as it is.
  s.WriteString(QStringLiteral("Z"), QStringLiteral("v"), QStringLiteral("1"));
  // WriteString stored Z under the user prefix, but SectionExists looks up the name literally.
  EXPECT_FALSE(s.SectionExists(QStringLiteral("Z")));
  EXPECT_TRUE(s.SectionExists(CurrentUserName() + QStringLiteral(".Z")));
}

TEST(IniCtrl, FileNamesAndCounters) {
  TORVIniCtrl s(nullptr);
  const QString exe = QFileInfo(Application()->GetExeName()).fileName();
  // By default the INI file is named after the executable and placed in the home config directory.
  EXPECT_EQ(s.GetIniFileName(), TestEnv::Home() + QStringLiteral("/.config/") + exe + QStringLiteral(".ini"));
  s.SetIniFile(QStringLiteral("/x/settings"));
  EXPECT_EQ(s.GetIniFile(), QStringLiteral("/x/settings.ini"));
  // Without ppFixed only the file's base name is kept, under the config directory.
  EXPECT_EQ(s.GetIniFileName(), TestEnv::Home() + QStringLiteral("/.config/settings.ini"));
  s.SetIniPrefix(ppFixed);
  EXPECT_EQ(s.GetIniFileName(), QStringLiteral("/x/settings.ini"));
  s.SetXmlFile(QStringLiteral("/x/data"));
  EXPECT_EQ(s.GetXmlFileName(), QStringLiteral("/x/data.xml"));
  s.SetRegPath(QStringLiteral("Software\\Mine"));
  // The registry path gains a trailing backslash.
  EXPECT_EQ(s.GetRegPathName(), QStringLiteral("Software\\Mine\\"));
  s.SetMaxEntries(40);
  s.SetAlphaCounter(true);
  // The alpha counter caps entries at 26, one per letter: 40 becomes 26, and 27 set later is
  // capped too.
  EXPECT_EQ(s.GetMaxEntries(), 26);
  s.SetMaxEntries(27);
  EXPECT_EQ(s.GetMaxEntries(), 26);
}

TEST(IniCtrl, CompoundValuesFallBack) {
  auto s = MakeStore(itMemIniFile, TestEnv::NewDir(QStringLiteral("compound")));
  struct Case {
    const char* text;
    TRect rect;
    TPoint point;
  };
  // A text without exactly four comma parts gives an all-zero rect, never the default; a
  // non-numeric part reads as 0, so " 1 , x ,3, 4" gives {1, 0, 3, 4}. Points never take the
  // default either.
  const Case cases[] = {
      {"1,2,3", {}, {1, 0}},        {"1,2,3,4,5", {}, {1, 0}},     {"7", {}, {}},
      {"a,b,c,d", {0, 0, 0, 0}, {}}, {" 1 , x ,3, 4", {1, 0, 3, 4}, {1, 0}}, {",5", {}, {}},
  };
  for (const Case& c : cases) {
    s->WriteString(QStringLiteral("C"), QStringLiteral("V"), QString::fromLatin1(c.text));
    EXPECT_EQ(s->ReadRect(QStringLiteral("C"), QStringLiteral("V"), TRect{9, 9, 9, 9}), c.rect) << c.text;
    EXPECT_EQ(s->ReadPoint(QStringLiteral("C"), QStringLiteral("V"), TPoint{9, 9}), c.point) << c.text;
  }
  TFont font;
  font.SetName(QStringLiteral("Unchanged"));
  // A missing value returns false and leaves the font untouched.
  EXPECT_FALSE(s->ReadFont(QStringLiteral("C"), QStringLiteral("Missing"), &font));
  s->WriteString(QStringLiteral("C"), QStringLiteral("F"), QStringLiteral("A,1,clRed,1,0,0"));  // six parts
  // Six parts still return true yet change nothing, so the name stays "Unchanged".
  EXPECT_TRUE(s->ReadFont(QStringLiteral("C"), QStringLiteral("F"), &font));
  EXPECT_EQ(font.GetName(), QStringLiteral("Unchanged"));
  s->WriteString(QStringLiteral("C"), QStringLiteral("F"), QStringLiteral("B,big,clRed,1,0,0,0"));
  EXPECT_TRUE(s->ReadFont(QStringLiteral("C"), QStringLiteral("F"), &font));
  // A non-numeric size falls back to 10 while the other parts still apply.
  EXPECT_EQ(font.GetSize(), 10);
  EXPECT_EQ(font.GetStyle(), TFontStyles{fsBold});
  s->WriteString(QStringLiteral("C"), QStringLiteral("F"), QStringLiteral("C,9,clRed,yes,0,0,0"));
  EXPECT_THROW(s->ReadFont(QStringLiteral("C"), QStringLiteral("F"), &font), EConvertError);
  // The bad fourth part throws and the name stays B, so the font takes none of the fields of a
  // text that fails.
  EXPECT_EQ(font.GetName(), QStringLiteral("B"));
  // "1,000" fails too, so a comma is not read as a group separator; each bad text fails for float,
  // date and colour.
  for (const char* bad : {"not a number", "1.5.5", "1,000"}) {
    s->WriteString(QStringLiteral("C"), QStringLiteral("Bad"), QString::fromLatin1(bad));
    EXPECT_THROW(s->ReadFloat(QStringLiteral("C"), QStringLiteral("Bad"), 0), EConvertError);
    EXPECT_THROW(s->ReadDate(QStringLiteral("C"), QStringLiteral("Bad"), 0), EConvertError);
    EXPECT_THROW(s->ReadColor(QStringLiteral("C"), QStringLiteral("Bad"), 0), EConvertError);
  }
}

TEST(IniCtrl, DatesWithOtherSeparatorsAreRead) {
  auto s = MakeStore(itMemIniFile, TestEnv::NewDir(QStringLiteral("dates")));
  s->WriteDate(QStringLiteral("D"), QStringLiteral("V"), 44284);
  // The date is taken in the store's own format and only its separators are changed below.
  QString text = s->ReadString(QStringLiteral("D"), QStringLiteral("V"), QString());
  for (QChar other : {QLatin1Char('.'), QLatin1Char('-'), QLatin1Char('/')}) {
    QString changed = text;
    // Every character that is not a letter or digit becomes the other separator.
    for (QChar& c : changed)
      if (!c.isLetterOrNumber()) c = other;
    s->WriteString(QStringLiteral("D"), QStringLiteral("V"), changed);
    EXPECT_EQ(s->ReadDate(QStringLiteral("D"), QStringLiteral("V"), 0), 44284) << changed.toStdString();
  }
}

TEST(IniCtrl, XmlBackEnd) {
  const QString dir = TestEnv::NewDir(QStringLiteral("xml"));
  auto s = MakeStore(itXml, dir);
  // The handler renames the XML root element, checked in the file below.
  s->SetOnGetXmlRootName([](TObject*, QString& name) { name = QStringLiteral("settings"); });
  s->Clear();
  // A value of blanks only must come back exactly, not trimmed.
  s->WriteString(QStringLiteral("S"), QStringLiteral("V"), QStringLiteral("   "));
  s->WriteString(QStringLiteral("S"), QStringLiteral("W"), QStringLiteral("<&>"));
  EXPECT_FALSE(s->SectionExists(QStringLiteral("S")));
  EXPECT_FALSE(s->ValueExists(QStringLiteral("S"), QStringLiteral("V")));
  // Names XML cannot hold, and texts with characters it cannot hold, are refused.
  EXPECT_THROW(s->WriteString(QStringLiteral("bad name"), QStringLiteral("V"), QStringLiteral("x")), EORVXmlError);
  EXPECT_THROW(s->WriteString(QStringLiteral("S"), QStringLiteral("V"), QStringLiteral("a\x01")), EORVXmlError);
  s->Save();
  QFile f(dir + QStringLiteral("/store.xml"));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QByteArray xml = f.readAll();
  EXPECT_TRUE(xml.contains("<settings>"));
  // '<' and '&' are escaped in the file while '>' stays as it is.
  EXPECT_TRUE(xml.contains("&lt;&amp;>"));
  // A second store reads the saved file back.
  auto again = MakeStore(itXml, dir);
  EXPECT_EQ(again->ReadString(QStringLiteral("S"), QStringLiteral("V"), QString()), QStringLiteral("   "));
  EXPECT_EQ(again->ReadString(QStringLiteral("S"), QStringLiteral("W"), QString()), QStringLiteral("<&>"));
  TStringList sections;
  again->ReadSections(&sections);
  // Only S is listed, so the root element does not count as a section.
  EXPECT_EQ(sections.ToStringList(), QStringList{QStringLiteral("S")});
}

TEST(IniCtrl, MalformedXmlIsReportedAndKept) {
  const QString dir = TestEnv::NewDir(QStringLiteral("badxml"));
  TestEnv::WriteFile(dir + QStringLiteral("/store.xml"), "<root><S><V>1</V></root>");
  TORVIniCtrl s(nullptr);
  s.SetXmlFile(dir + QStringLiteral("/store"));
  // A broken file throws when the target is set and again on reading.
  EXPECT_THROW(s.SetTarget(itXml), EORVXmlError);
  EXPECT_THROW(s.ReadString(QStringLiteral("S"), QStringLiteral("V"), QString()), EORVXmlError);
  s.Save();
  QFile f(dir + QStringLiteral("/store.xml"));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  // Save after the failed load leaves the broken file's bytes as they were.
  EXPECT_EQ(f.readAll(), QByteArray("<root><S><V>1</V></root>"));
}

TEST(IniCtrl, InMemoryChangesWaitForSaveAndFollowTheFileName) {
  const QString dir = TestEnv::NewDir(QStringLiteral("mem"));
  auto s = MakeStore(itMemIniFile, dir);
  s->WriteString(QStringLiteral("S"), QStringLiteral("V"), QStringLiteral("1"));
  // The in-memory back end writes nothing before Save.
  EXPECT_FALSE(QFileInfo::exists(dir + QStringLiteral("/store.ini")));
  s->SetIniFile(dir + QStringLiteral("/renamed"));
  // Save writes under the file name current at that moment, so store.ini never appears.
  s->Save();
  EXPECT_FALSE(QFileInfo::exists(dir + QStringLiteral("/store.ini")));
  EXPECT_TRUE(QFileInfo::exists(dir + QStringLiteral("/renamed.ini")));
  // Clear empties memory only; Load rereads renamed.ini.
  s->Clear();
  EXPECT_EQ(s->ReadString(QStringLiteral("S"), QStringLiteral("V"), QStringLiteral("gone")), QStringLiteral("gone"));
  s->Load();
  EXPECT_EQ(s->ReadString(QStringLiteral("S"), QStringLiteral("V"), QString()), QStringLiteral("1"));
}

TEST(IniCtrl, WriteObjectSkipsDefaultsZerosAndEmptyTexts) {
  auto s = MakeStore(itMemIniFile, TestEnv::NewDir(QStringLiteral("obj")));
  TSample sample;  // all at their defaults
  // Every property is at its default, Ratio is zero and Caption is empty, so nothing is written.
  s->WriteObject(QStringLiteral("O"), &sample);
  TStringList names;
  s->ReadSection(QStringLiteral("O"), &names);
  EXPECT_EQ(names.GetCount(), 0);
  sample.Flag = true;
  sample.Caption = QStringLiteral("c");
  s->WriteObject(QStringLiteral("O"), &sample);
  s->ReadSection(QStringLiteral("O"), &names);
  // Only the two changed properties appear, in declaration order.
  EXPECT_EQ(names.ToStringList(), (QStringList{QStringLiteral("Flag"), QStringLiteral("Caption")}));
  // Properties that are absent keep their values on reading.
  TSample target;
  // Count and Ratio are not in the store, so reading must leave 42 and 2.5 in place.
  target.Count = 42;
  target.Ratio = 2.5;
  s->ReadObject(QStringLiteral("O"), &target);
  EXPECT_EQ(target.Count, 42);
  EXPECT_EQ(target.Ratio, 2.5);
  EXPECT_TRUE(target.Flag);
  EXPECT_EQ(target.Caption, QStringLiteral("c"));
}

}  // namespace
