/*
 * Tests the ini and registry settings classes against real files, each test in a fresh directory.
 * TIniFile reads and rewrites a file line by line. TMemIniFile and TORVMemIniFile keep the lines
 * in memory until UpdateFile. TRegistry keeps its keys in a store file for each root, and
 * TRegIniFile maps ini sections onto registry subkeys. Each test writes its own input, reads and
 * writes through one class, then checks the result through that class and often through the raw
 * bytes on disk, so layout and refused writes are checked in the file itself.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <thread>

#include "platform/runtime/IniFiles.h"
#include "platform/runtime/Registry.h"
#include "platform/runtime/Streams.h"
#include "settings/ORVIniCtrl.h"
#include "tests/support/TestEnv.h"

namespace {

// Returns an empty array when the file cannot be opened, so a missing file and an empty file
// compare the same and a failed open makes the comparison fail instead of crashing.
QByteArray ReadAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Each call makes a new directory, so no two tests share an ini file; the file itself is not
// created here.
QString Ini() { return TestEnv::NewDir(QStringLiteral("ini")) + QStringLiteral("/test.ini"); }

TEST(IniFile, PlainPlatformSemantics) {
  const QString path = Ini();
  // CRLF input full of lines the parser must skip or tolerate: text before any section, a line
  // without '=', a repeated key in other case, an unclosed bracket, and a second [main] that
  // differs from [Main] only in case.
  TestEnv::WriteFile(path,
                     "; a comment\r\n"
                     "stray line before any section\r\n"
                     "[Main]\r\n"
                     "  Key = spaced value  \r\n"
                     "Quoted=\"  kept blanks  \"\r\n"
                     "Number=0x1F\r\n"
                     "Bad=12abc\r\n"
                     "no equals sign here\r\n"
                     "key=second occurrence ignored\r\n"
                     "[Broken\r\n"
                     "Inside=yes\r\n"
                     "[main]\r\n"
                     "Later=not reached\r\n");
  TIniFile ini(path);
  // Sections and keys are matched without case, and the blanks around key and value are trimmed,
  // so the padded line under [Main] answers MAIN/key.
  EXPECT_EQ(ini.ReadString(QStringLiteral("MAIN"), QStringLiteral("key"), QString()), QStringLiteral("spaced value"));
  // The surrounding double quotes are removed while the blanks inside them stay.
  EXPECT_EQ(ini.ReadString(QStringLiteral("Main"), QStringLiteral("Quoted"), QString()), QStringLiteral("  kept blanks  "));
  // The 0x prefix is read as hex, so 0x1F gives 31.
  EXPECT_EQ(ini.ReadInteger(QStringLiteral("Main"), QStringLiteral("Number"), 0), 31);
  // Trailing letters make the whole number invalid, so the default -5 comes back rather than the
  // leading 12.
  EXPECT_EQ(ini.ReadInteger(QStringLiteral("Main"), QStringLiteral("Bad"), -5), -5);
  // Only the first section of a name counts: the later [main] matches Main without case, so its
  // keys are never reached.
  EXPECT_EQ(ini.ReadString(QStringLiteral("Main"), QStringLiteral("Later"), QStringLiteral("dflt")), QStringLiteral("dflt"));
  // The unclosed "[Broken" line still opens a section named Broken.
  EXPECT_EQ(ini.ReadString(QStringLiteral("Broken"), QStringLiteral("Inside"), QString()), QStringLiteral("yes"));
  EXPECT_TRUE(ini.SectionExists(QStringLiteral("broken")));
  EXPECT_FALSE(ini.SectionExists(QStringLiteral("Missing")));
  TStringList names;
  ini.ReadSection(QStringLiteral("Main"), &names);
  // ReadSection lists every key line in file order with its own spelling, so the duplicate "key"
  // is listed even though reads find the first one.
  EXPECT_EQ(names.ToStringList(), (QStringList{QStringLiteral("Key"), QStringLiteral("Quoted"), QStringLiteral("Number"),
                                               QStringLiteral("Bad"), QStringLiteral("key")}));
  ini.ReadSections(&names);
  // The later [main] is not listed again, because section names are compared without case.
  EXPECT_EQ(names.ToStringList(), (QStringList{QStringLiteral("Main"), QStringLiteral("Broken")}));

  // A write changes its own line only and keeps the file's line ends.
  ini.WriteString(QStringLiteral("main"), QStringLiteral("KEY"), QStringLiteral(" padded "));
  // A section that does not exist yet is appended at the end of the file.
  ini.WriteString(QStringLiteral("New"), QStringLiteral("A"), QStringLiteral("1"));
  const QByteArray text = ReadAll(path);
  // The key takes the caller's spelling KEY, and a value with blanks at either end is written in
  // quotes so that reading it back keeps them.
  EXPECT_TRUE(text.startsWith("; a comment\r\nstray line before any section\r\n[Main]\r\nKEY=\" padded \"\r\n"));
  // The appended section takes the CRLF line ends found in the file.
  EXPECT_TRUE(text.endsWith("[main]\r\nLater=not reached\r\n[New]\r\nA=1\r\n"));
  EXPECT_EQ(ini.ReadString(QStringLiteral("Main"), QStringLiteral("Key"), QString()), QStringLiteral(" padded "));
}

TEST(IniFile, WritesKeepTheSectionsShape) {
  const QString path = Ini();
  // A blank line and a comment sit between the two sections.
  TestEnv::WriteFile(path, "[A]\nx=1\n\n; about B\n[B]\ny=2\n");
  TIniFile ini(path);
  ini.WriteString(QStringLiteral("A"), QStringLiteral("z"), QStringLiteral("3"));
  // The new key goes right after the last key of [A], so the blank line and the comment still come
  // before [B].
  EXPECT_EQ(ReadAll(path), QByteArray("[A]\nx=1\nz=3\n\n; about B\n[B]\ny=2\n"));
  ini.DeleteKey(QStringLiteral("A"), QStringLiteral("x"));
  ini.EraseSection(QStringLiteral("B"));
  // Erasing [B] removes its header and key lines only; the blank line and comment before it stay.
  EXPECT_EQ(ReadAll(path), QByteArray("[A]\nz=3\n\n; about B\n"));
  EXPECT_FALSE(ini.ValueExists(QStringLiteral("A"), QStringLiteral("x")));
  // ValueExists also matches section and key without case.
  EXPECT_TRUE(ini.ValueExists(QStringLiteral("a"), QStringLiteral("Z")));
}

TEST(IniFile, InputThatWouldBreakTheFileIsRefusedAndTheFileKept) {
  const QString path = Ini();
  TestEnv::WriteFile(path, "[A]\nx=1\n");
  TIniFile ini(path);
  struct Case {
    QString section, ident, value;
  };
  // Each value, section or key would break a line, close or open a section header, split a key at
  // '=' or start a comment; empty section and key names are refused as well.
  const Case cases[] = {
      {QStringLiteral("A"), QStringLiteral("x"), QStringLiteral("1\n[Evil]\ny=2")},
      {QStringLiteral("A"), QStringLiteral("x"), QStringLiteral("a\rb")},
      {QStringLiteral("A]x"), QStringLiteral("x"), QStringLiteral("v")},
      {QStringLiteral("A"), QStringLiteral("a=b"), QStringLiteral("v")},
      {QStringLiteral("A"), QStringLiteral("[x"), QStringLiteral("v")},
      {QStringLiteral("A"), QStringLiteral(";x"), QStringLiteral("v")},
      {QStringLiteral("A"), QString(), QStringLiteral("v")},
      {QString(), QStringLiteral("x"), QStringLiteral("v")},
  };
  for (const Case& c : cases)
    EXPECT_THROW(ini.WriteString(c.section, c.ident, c.value), EIniFileException) << c.value.toStdString();
  // The refused writes left every byte of the file as it was, including no partial change.
  EXPECT_EQ(ReadAll(path), QByteArray("[A]\nx=1\n"));
}

TEST(IniFile, ReadOnlyUnreadableAndForeignFiles) {
  // Read-only: reads work, writes are refused and leave the file alone.
  const QString ro = Ini();
  TestEnv::WriteFile(ro, "[A]\nx=1\n");
  // Owner and group keep read permission but lose write permission.
  QFile::setPermissions(ro, QFileDevice::ReadOwner | QFileDevice::ReadGroup);
  TIniFile roIni(ro);
  EXPECT_EQ(roIni.ReadString(QStringLiteral("A"), QStringLiteral("x"), QString()), QStringLiteral("1"));
  EXPECT_THROW(roIni.WriteString(QStringLiteral("A"), QStringLiteral("x"), QStringLiteral("2")), EIniFileException);
  EXPECT_THROW(roIni.EraseSection(QStringLiteral("A")), EIniFileException);
  EXPECT_EQ(ReadAll(ro), QByteArray("[A]\nx=1\n"));

  // Unreadable (a directory stands in its place): defaults on reading, an error on writing.
  const QString dir = TestEnv::NewDir(QStringLiteral("unreadable")) + QStringLiteral("/dir.ini");
  // A directory in place of the ini file makes every open of the path fail.
  QDir().mkpath(dir);
  TIniFile unreadable(dir);
  EXPECT_EQ(unreadable.ReadString(QStringLiteral("A"), QStringLiteral("x"), QStringLiteral("d")), QStringLiteral("d"));
  EXPECT_THROW(unreadable.WriteString(QStringLiteral("A"), QStringLiteral("x"), QStringLiteral("2")), EIniFileException);
  // Unlike TIniFile, TMemIniFile reads in its constructor, so the failure surfaces as a throw
  // there.
  EXPECT_THROW(TMemIniFile mem(dir), EIniFileException);

  // Not UTF-8: read as well as can be, never rewritten (that would damage other lines).
  const QString latin = Ini();
  // The lone \xE9 byte is not valid UTF-8.
  TestEnv::WriteFile(latin, "[A]\nname=Caf\xE9\nx=1\n");
  TIniFile latinIni(latin);
  EXPECT_EQ(latinIni.ReadString(QStringLiteral("A"), QStringLiteral("x"), QString()), QStringLiteral("1"));
  EXPECT_THROW(latinIni.WriteString(QStringLiteral("A"), QStringLiteral("x"), QStringLiteral("2")), EIniFileException);
  EXPECT_EQ(ReadAll(latin), QByteArray("[A]\nname=Caf\xE9\nx=1\n"));
}

TEST(MemIniFile, NormalizeRenameAndStreams) {
  const QString path = Ini();
  TORVMemIniFile mem(path);
  TMemoryStream stream;
  // The text starts with a UTF-8 byte order mark, pads a key and its value, and uses '#' for
  // remarks.
  const QByteArray text("\xEF\xBB\xBF[Old]\n  a  =  1 # note \nb=2\n# only a remark\n[Other]\n");
  stream.WriteBuffer(text.constData(), text.size());
  stream.SetPosition(0);
  mem.LoadFromStream(&stream);
  // The value is taken as it stands after '=': its blanks and the '#' remark stay until Normalize.
  EXPECT_EQ(mem.ReadString(QStringLiteral("Old"), QStringLiteral("a"), QString()), QStringLiteral("  1 # note "));
  // Cutting at '#' removes the remark from the value and leaves a remark-only line empty; the key
  // loses its padding and the byte order mark is gone, while false keeps the value's blanks,
  // giving "a=  1 ".
  mem.Normalize(QStringLiteral("#"), false);
  EXPECT_EQ(mem.Lines(), (QStringList{QStringLiteral("[Old]"), QStringLiteral("a=  1 "), QStringLiteral("b=2"),
                                      QString(), QStringLiteral("[Other]")}));
  // With true the value's blanks are trimmed too, leaving "1".
  mem.Normalize(QString(), true);
  EXPECT_EQ(mem.ReadString(QStringLiteral("Old"), QStringLiteral("a"), QString()), QStringLiteral("1"));
  mem.RenameSection(QStringLiteral("OLD"), QStringLiteral("New"));
  // Renaming a section that does not exist changes nothing and does not throw.
  mem.RenameSection(QStringLiteral("Absent"), QStringLiteral("X"));
  EXPECT_EQ(mem.Lines().front(), QStringLiteral("[New]"));
  EXPECT_FALSE(QFileInfo::exists(path));  // nothing is written before UpdateFile
  mem.UpdateFile();
  // UpdateFile joins the lines with '\n' and ends the last one too.
  EXPECT_EQ(ReadAll(path), QByteArray("[New]\na=1\nb=2\n\n[Other]\n"));
}

TEST(Registry, KeysValuesAndKinds) {
  TRegistry reg;
  // The second argument lets OpenKey create the missing keys along the path.
  ASSERT_TRUE(reg.OpenKey(QStringLiteral("Software\\Test\\Kinds"), true));
  reg.WriteString(QStringLiteral("Text"), QStringLiteral("héllo\nworld"));
  reg.WriteInteger(QStringLiteral("Count"), -7);
  reg.WriteBinaryData(QStringLiteral("Blob"), QByteArray("\0\1\2\xFF", 4));
  TRegistry other(KEY_READ);
  // The leading backslash makes the path absolute; names match without case, and GetCurrentPath
  // keeps the caller's spelling without that backslash.
  ASSERT_TRUE(other.OpenKeyReadOnly(QStringLiteral("\\SOFTWARE\\test\\KINDS")));
  EXPECT_EQ(other.GetCurrentPath(), QStringLiteral("SOFTWARE\\test\\KINDS"));
  // Value names match without case, and the stored string keeps its non-ASCII letter and newline.
  EXPECT_EQ(other.ReadString(QStringLiteral("text")), QStringLiteral("héllo\nworld"));
  EXPECT_EQ(other.ReadInteger(QStringLiteral("Count")), -7);
  EXPECT_EQ(other.ReadBinaryData(QStringLiteral("Blob")), QByteArray("\0\1\2\xFF", 4));
  EXPECT_EQ(other.GetDataType(QStringLiteral("Blob")), rdBinary);
  // ReadInteger throws on a string value and on an absent one, whereas ReadString of an absent
  // value gives an empty string.
  EXPECT_THROW(other.ReadInteger(QStringLiteral("Text")), ERegistryException);
  EXPECT_THROW(other.ReadInteger(QStringLiteral("Absent")), ERegistryException);
  EXPECT_EQ(other.ReadString(QStringLiteral("Absent")), QString());
  // A registry opened with KEY_READ refuses writes.
  EXPECT_THROW(other.WriteString(QStringLiteral("x"), QStringLiteral("y")), ERegistryException);
  EXPECT_FALSE(other.OpenKeyReadOnly(QStringLiteral("\\Software\\Missing")));
  EXPECT_FALSE(other.OpenKey(QStringLiteral("\\Software\\Missing"), true));  // read access cannot create
  TStringList names;
  TRegistry parent;
  ASSERT_TRUE(parent.OpenKey(QStringLiteral("Software\\Test"), false));
  parent.GetKeyNames(&names);
  EXPECT_EQ(names.ToStringList(), QStringList{QStringLiteral("Kinds")});
  // DeleteKey finds the subkey without regard to case.
  EXPECT_TRUE(parent.DeleteKey(QStringLiteral("kinds")));
  EXPECT_FALSE(parent.KeyExists(QStringLiteral("Kinds")));
}

TEST(Registry, ADamagedStoreIsReportedAndNeverOverwritten) {
  // A whole root lives in one store file, which the test fills with text that cannot be parsed.
  const QString file = TRegistry::StoreFile(HKEY_USERS);
  TestEnv::WriteFile(file, "{ \"keys\": { broken");
  TRegistry reg;
  reg.SetRootKey(HKEY_USERS);
  // Both creating a key and only testing for one throw on the damaged store rather than treating
  // it as empty.
  EXPECT_THROW(reg.OpenKey(QStringLiteral("A"), true), ERegistryException);
  EXPECT_THROW(reg.KeyExists(QStringLiteral("A")), ERegistryException);
  // The damaged bytes are still there, so no call replaced the store with a fresh one.
  EXPECT_EQ(ReadAll(file), QByteArray("{ \"keys\": { broken"));
  // Removing the store lets later tests of this root start empty.
  QFile::remove(file);
}

TEST(Registry, TwoWritersAtOnceLoseNothing) {
  // Each writer holds its own lock file descriptor, so they exclude each other exactly as
  // two processes do.
  auto writer = [](const QString& prefix) {
    TRegistry reg;
    reg.SetRootKey(HKEY_CURRENT_CONFIG);
    reg.OpenKey(QStringLiteral("Race"), true);
    // Each thread writes 40 names of its own, a0 to a39 and b0 to b39, so any write one writer
    // saved over the other would show as a missing name.
    for (int i = 0; i < 40; ++i) reg.WriteInteger(prefix + QString::number(i), i);
  };
  std::thread a(writer, QStringLiteral("a"));
  std::thread b(writer, QStringLiteral("b"));
  a.join();
  b.join();
  TRegistry reg;
  reg.SetRootKey(HKEY_CURRENT_CONFIG);
  ASSERT_TRUE(reg.OpenKeyReadOnly(QStringLiteral("Race")));
  TStringList names;
  reg.GetValueNames(&names);
  // 40 values from each of the two writers.
  EXPECT_EQ(names.GetCount(), 80);
}

TEST(RegIniFile, SectionsAreSubkeys) {
  // Sections become subkeys of Software\IniView and keys become values in them.
  TRegIniFile ini(QStringLiteral("Software\\IniView"));
  ini.WriteString(QStringLiteral("S"), QStringLiteral("Name"), QStringLiteral("v"));
  ini.WriteInteger(QStringLiteral("S"), QStringLiteral("Int"), 42);
  ini.WriteBool(QStringLiteral("S"), QStringLiteral("Flag"), true);
  // An empty section addresses the values of Software\IniView itself.
  ini.WriteString(QString(), QStringLiteral("Top"), QStringLiteral("t"));
  EXPECT_EQ(ini.ReadString(QStringLiteral("s"), QStringLiteral("name"), QString()), QStringLiteral("v"));
  EXPECT_EQ(ini.ReadInteger(QStringLiteral("S"), QStringLiteral("Int"), 0), 42);
  // An integer value reads back as its decimal text.
  EXPECT_EQ(ini.ReadString(QStringLiteral("S"), QStringLiteral("Int"), QString()), QStringLiteral("42"));
  // A text that is not a number gives the default instead of throwing, unlike
  // TRegistry::ReadInteger.
  EXPECT_EQ(ini.ReadInteger(QStringLiteral("S"), QStringLiteral("Name"), -1), -1);
  EXPECT_TRUE(ini.ReadBool(QStringLiteral("S"), QStringLiteral("Flag"), false));
  EXPECT_TRUE(ini.SectionExists(QStringLiteral("S")));
  EXPECT_TRUE(ini.ValueExists(QString(), QStringLiteral("Top")));
  TStringList lines;
  ini.ReadSectionValues(QStringLiteral("S"), &lines);
  // ReadSectionValues lists each value as a name=value line.
  EXPECT_TRUE(lines.ToStringList().contains(QStringLiteral("Name=v")));
  ini.DeleteKey(QStringLiteral("S"), QStringLiteral("Name"));
  EXPECT_FALSE(ini.ValueExists(QStringLiteral("S"), QStringLiteral("Name")));
  ini.WriteString(QStringLiteral("T"), QStringLiteral("Name"), QStringLiteral("t"));
  ini.EraseSection(QStringLiteral("S"));
  EXPECT_FALSE(ini.SectionExists(QStringLiteral("S")));
  // Erasing the key's own values keeps the other sections.
  ini.EraseSection(QString());
  EXPECT_FALSE(ini.ValueExists(QString(), QStringLiteral("Top")));
  EXPECT_EQ(ini.ReadString(QStringLiteral("T"), QStringLiteral("Name"), QString()), QStringLiteral("t"));
  // A read-only view of a missing path reads defaults and creates nothing.
  TRegIniFile missing(QStringLiteral("Software\\NotThere"), KEY_READ);
  EXPECT_EQ(missing.ReadString(QStringLiteral("S"), QStringLiteral("x"), QStringLiteral("d")), QStringLiteral("d"));
  // The absolute path shows that the read-only view did not create its key.
  EXPECT_FALSE(TRegistry().KeyExists(QStringLiteral("\\Software\\NotThere")));
}

}  // namespace
