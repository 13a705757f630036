/*
 * Checks the shortcut component in two parts. The first part covers the pure conversions: between
 * the hot-key word and TShortCut, and between show commands and platform numbers. The second part
 * uses the LinkTest fixture to save and load shortcut files. Most cases take TLinkProps snapshots
 * before and after a step and compare them. Others patch header bytes by hand and write them back,
 * to see how values the component never writes itself are read.
 */
#include <QFileInfo>

#include "platform/system/Exceptions.h"
#include "platform/shell/ShellIds.h"
#include "platform/shell/ShellNamespace.h"
#include "tests/link/LinkFixture.h"

namespace {

// ---------------------------------------------------------------------------------------
// Conversions

TEST(LinkConversions, HotKeyWordAndShortCut) {
  // Pairs a hot-key word with the shortcut it must convert to in both directions. The word keeps
  // the key in its low byte and the modifiers in its high byte, so the Shift case turns 0x0141
  // into 0x2041.
  struct Case {
    WORD Word;
    TShortCut ShortCut;
  };
  // Ctrl+Alt+S; Shift+A; Ctrl+Shift+Alt+F5 (VK 0x74); a bare key.
  const Case both[] = {{0x0653, 0xC053}, {0x0141, 0x2041}, {0x0774, 0xE074}, {0x0070, 0x0070}};
  // Checking each pair both ways makes the two conversions agree with each other, not just with
  // one direction.
  for (const Case& c : both) {
    EXPECT_EQ(ShortCutToHotKey(c.ShortCut), c.Word) << std::hex << c.ShortCut;
    EXPECT_EQ(HotKeyToShortCut(c.Word), c.ShortCut) << std::hex << c.Word;
  }
  // The extended-key flag has no shortcut bit.
  EXPECT_EQ(HotKeyToShortCut(0x0E53), 0xC053);
  // Bits of the shortcut between the key byte and the modifiers are not part of the key.
  EXPECT_EQ(ShortCutToHotKey(0x1F53), 0x0053);
}

TEST(LinkConversions, ShowCommands) {
  EXPECT_EQ(ShowCmdToPlatform(SW_SHOWNORMAL_), 1);
  EXPECT_EQ(ShowCmdToPlatform(SW_SHOWMAXIMIZED_), 3);
  EXPECT_EQ(ShowCmdToPlatform(SW_SHOWMINIMIZED_), 2);
  // Covers the three platform numbers the component knows, in the order 1, 2, 3.
  const std::pair<int, TORVShellLinkShowCmd> known[] = {
      {1, SW_SHOWNORMAL_}, {2, SW_SHOWMINIMIZED_}, {3, SW_SHOWMAXIMIZED_}};
  for (auto [cmd, state] : known) {
    // Starts v at a state different from the expected one, so a call that answered true without
    // writing v would fail.
    TORVShellLinkShowCmd v = state == SW_SHOWNORMAL_ ? SW_SHOWMAXIMIZED_ : SW_SHOWNORMAL_;
    EXPECT_TRUE(PlatformToShowCmd(cmd, v));
    EXPECT_EQ(v, state);
  }
  // Each unknown number must answer false and leave v untouched. 7 is among them, and the
  // foreign-header case below relies on that.
  for (int other : {0, 4, 5, 7, 11, -1}) {
    TORVShellLinkShowCmd v = SW_SHOWMAXIMIZED_;
    EXPECT_FALSE(PlatformToShowCmd(other, v)) << other;
    EXPECT_EQ(v, SW_SHOWMAXIMIZED_) << other;
  }
}

// ---------------------------------------------------------------------------------------
// Saving and loading

TEST_F(LinkTest, RoundTripKeepsEveryProperty) {
  const QString name = P(QStringLiteral("full.lnk"));
  TORVShellLink A(nullptr);
  Fill(A);
  ASSERT_TRUE(A.Save(name));

  TORVShellLink B(nullptr);
  ASSERT_TRUE(B.Load(name, STGM_READ));
  TLinkProps expected = TLinkProps::Of(A);
  expected.FileName.clear();  // Load reads a file; it does not name it
  EXPECT_EQ(TLinkProps::Of(B), expected);

  // What was loaded saves again unchanged.
  const QString again = P(QStringLiteral("again.lnk"));
  ASSERT_TRUE(B.Save(again));
  TORVShellLink C(nullptr);
  ASSERT_TRUE(C.Load(again, STGM_READ));
  EXPECT_EQ(TLinkProps::Of(C), expected);
}

TEST_F(LinkTest, HeaderHoldsShowCommandAndHotKeyWord) {
  const QByteArray b = SaveFull(P(QStringLiteral("h.lnk")));
  // Makes sure the first 0x4C bytes exist before any of the header offsets below is read.
  ASSERT_GE(b.size(), 0x4C);
  EXPECT_EQ(U32At(b, 0), 0x4Cu);
  EXPECT_EQ(U32At(b, 0x3C), 3u);       // SW_SHOWMAXIMIZED
  EXPECT_EQ(U16At(b, 0x40), 0x0653);   // Ctrl+Alt+S
  EXPECT_EQ(U32At(b, 0x38), 3u);       // icon index
}

TEST_F(LinkTest, ForeignHeaderValuesReadThroughTheConversions) {
  const QString name = P(QStringLiteral("patched.lnk"));
  QByteArray b = SaveFull(name);
  // Patches in values the component does not write itself. The hot-key word with the extended flag
  // must still read as 0xC053.
  PutU16(b, 0x40, 0x0E53);  // with the extended-key flag
  PutU32(b, 0x3C, 7);       // show minimised without activating
  Write(name, b);

  TORVShellLink L(nullptr);
  // Presets the show command, so that leaving it untouched can be told apart from resetting it.
  L.SetShowCmd(SW_SHOWMINIMIZED_);
  ASSERT_TRUE(L.Load(name, STGM_READ));
  EXPECT_EQ(L.GetHotKey(), 0xC053);
  EXPECT_EQ(L.GetShowCmd(), SW_SHOWMINIMIZED_);  // 7 is none of ours: left as it was
  // A second load after switching to normal shows that 7 keeps whatever state was there, rather
  // than forcing one fallback.
  L.SetShowCmd(SW_SHOWNORMAL_);
  ASSERT_TRUE(L.Load(name, STGM_READ));
  EXPECT_EQ(L.GetShowCmd(), SW_SHOWNORMAL_);
}

// The path and the ID list name different files; after loading, the path must follow the ID list.
TEST_F(LinkTest, IDListWinsOverPath) {
  const QString other = P(QStringLiteral("other.txt"));
  TestEnv::WriteFile(other, "x");
  TPidlPtr pidl(ShellPathToPidl(TextToPathBytes(other)));
  ASSERT_TRUE(pidl);
  const QString name = P(QStringLiteral("id.lnk"));
  TORVShellLink A(nullptr);
  A.SetPath(Target);
  A.SetIDList(pidl.get());
  ASSERT_TRUE(A.Save(name));
  A.SetIDList(nullptr);

  TORVShellLink B(nullptr);
  ASSERT_TRUE(B.Load(name, STGM_READ));
  EXPECT_EQ(B.GetPath(), other);
  PItemIDList stored = nullptr;
  ASSERT_EQ(B.GetShellLink()->GetIDList(&stored), S_OK);
  // storedOwner holds the list handed out through GetIDList for the rest of the test, as pidl does
  // for the one built above.
  TPidlPtr storedOwner(stored);
  EXPECT_TRUE(ILIsEqual(stored, pidl.get()));
}

// Setters write the file through only once it exists. Before that, they just store the value.
TEST_F(LinkTest, SettingAPropertyRewritesAnExistingShortcutOnly) {
  const QString name = P(QStringLiteral("live.lnk"));
  TORVShellLink L(nullptr);
  L.SetFileName(name);
  L.SetDescription(QStringLiteral("no file yet"));
  EXPECT_FALSE(QFileInfo::exists(name));  // nothing written while the file does not exist

  L.SetPath(Target);
  ASSERT_TRUE(L.Save());
  L.SetDescription(QStringLiteral("changed"));  // rewrites at once
  TORVShellLink R(nullptr);
  ASSERT_TRUE(R.Load(name, STGM_READ));
  EXPECT_EQ(R.GetDescription(), QStringLiteral("changed"));
  EXPECT_EQ(R.GetPath(), Target);

  // While read from a stored description, setters only store.
  L.SetLoading(true);
  L.SetDescription(QStringLiteral("while loading"));
  L.SetLoading(false);
  ASSERT_TRUE(R.Load(name, STGM_READ));
  EXPECT_EQ(R.GetDescription(), QStringLiteral("changed"));
}

// Here FileName names an existing file that is not a shortcut, so none of the setters may write to
// it.
TEST_F(LinkTest, SettingAPropertyNeverOverwritesAFileThatIsNoShortcut) {
  const QString doc = P(QStringLiteral("notes.txt"));
  TestEnv::WriteFile(doc, "precious");
  TORVShellLink L(nullptr);
  L.SetFileName(doc);
  L.SetDescription(QStringLiteral("oops"));
  L.SetPath(Target);
  EXPECT_EQ(Read(doc), QByteArray("precious"));
  // An explicit Save is the caller's decision.
  EXPECT_TRUE(L.Save());
  // After the explicit Save, the same file loads as a shortcut.
  EXPECT_TRUE(L.Load());
}

TEST_F(LinkTest, FailedLoadLeavesEveryPropertyUnchanged) {
  TORVShellLink L(nullptr);
  Fill(L);
  L.SetFileName(P(QStringLiteral("named.lnk")));
  const TLinkProps before = TLinkProps::Of(L);
  TestEnv::WriteFile(P(QStringLiteral("text.lnk")), "just some text\n");
  TestEnv::WriteFile(P(QStringLiteral("empty.lnk")), "");
  QDir(Dir).mkpath(QStringLiteral("folder.lnk"));
  for (const char* bad : {"missing.lnk", "text.lnk", "empty.lnk", "folder.lnk", ""}) {
    // The last entry passes an empty QString instead of a path inside Dir.
    EXPECT_FALSE(L.Load(bad[0] ? P(QString::fromLatin1(bad)) : QString(), STGM_READ)) << bad;
    EXPECT_EQ(TLinkProps::Of(L), before) << bad;
  }
}

TEST_F(LinkTest, SaveFailuresAnswerFalseAndKeepTheOldFile) {
  TORVShellLink L(nullptr);
  Fill(L);
  EXPECT_FALSE(L.Save(P(QStringLiteral("no/such/folder/x.lnk"))));
  EXPECT_FALSE(L.Save(QString()));

  const QString name = P(QStringLiteral("keep.lnk"));
  ASSERT_TRUE(L.Save(name));
  const QByteArray good = Read(name);
  // Clears FileName so that SetDescription stores the value without trying to rewrite any file
  // itself.
  L.SetFileName(QString());
  L.SetDescription(QString(0x10000, u'x'));  // longer than a shortcut can hold
  EXPECT_FALSE(L.Save(name));
  EXPECT_EQ(Read(name), good);
  // No .tmp file may stay behind in Dir after the failed save.
  EXPECT_EQ(QDir(Dir).entryList(QDir::Hidden | QDir::Files).filter(QStringLiteral(".tmp")), QStringList());
}

TEST_F(LinkTest, SavingOverASymbolicLinkReplacesTheLinkNotItsTarget) {
  const QString victim = P(QStringLiteral("victim.txt"));
  TestEnv::WriteFile(victim, "keep me");
  const QString name = P(QStringLiteral("sym.lnk"));
  ASSERT_TRUE(QFile::link(victim, name));
  TORVShellLink L(nullptr);
  Fill(L);
  ASSERT_TRUE(L.Save(name));
  EXPECT_EQ(Read(victim), QByteArray("keep me"));
  // The name is now a regular file, and the file it used to point to is untouched.
  EXPECT_FALSE(QFileInfo(name).isSymLink());
}

TEST_F(LinkTest, ResetClearsPropertiesButNotTheIDList) {
  TPidlPtr pidl(ShellPathToPidl(TextToPathBytes(Target)));
  TORVShellLink L(nullptr);
  // A new component starts without an ID list.
  EXPECT_EQ(L.GetIDList(), nullptr);
  Fill(L);
  L.SetFileName(P(QStringLiteral("x.lnk")));
  L.SetIDList(pidl.get());
  L.Reset();
  TLinkProps empty;
  EXPECT_EQ(TLinkProps::Of(L), empty);
  EXPECT_EQ(L.GetIDList(), pidl.get());
  // After Reset, the component still holds the same ID list and still has a shell link object.
  EXPECT_NE(L.GetShellLink(), nullptr);
}

TEST_F(LinkTest, PublishedPropertiesAndDefaults) {
  const TClassInfo& info = TORVShellLink::StaticClassInfo();
  QStringList names;
  for (const TPropInfo* p : info.AllProperties()) names << p->Name;
  for (const char* n : {"FileName", "Path", "Description", "IconLocation", "IconIndex", "Arguments", "HotKey",
                        "ShowCmd", "WorkingDirectory"})
    EXPECT_TRUE(names.contains(QString::fromLatin1(n))) << n;
  // IDList is not among the published properties.
  EXPECT_FALSE(names.contains(QStringLiteral("IDList")));

  RegisterClass<TORVShellLink>();
  std::unique_ptr<TComponent> c(FindClass(QStringLiteral("TORVShellLink"))->Create(nullptr));
  auto* L = dynamic_cast<TORVShellLink*>(c.get());
  ASSERT_NE(L, nullptr);
  for (const TPropInfo* p : info.AllProperties()) {
    // About is skipped in the default check below.
    if (p->Name == QStringLiteral("About")) continue;
    // On a freshly created component, no published property counts as stored.
    EXPECT_FALSE(IsStoredProp(L, *p)) << p->Name.toStdString();
  }
  SetPropText(L, QStringLiteral("ShowCmd"), QStringLiteral("SW_SHOWMINIMIZED_"));
  // 49235 is 0xC053 in decimal, so the text form reaches the same hot key as the numeric one.
  SetPropText(L, QStringLiteral("HotKey"), QStringLiteral("49235"));
  EXPECT_EQ(L->GetShowCmd(), SW_SHOWMINIMIZED_);
  EXPECT_EQ(L->GetHotKey(), 0xC053);
  // Non-default values now count as stored.
  EXPECT_TRUE(IsStoredProp(L, QStringLiteral("ShowCmd")));
  EXPECT_TRUE(IsStoredProp(L, QStringLiteral("HotKey")));
}

}  // namespace
