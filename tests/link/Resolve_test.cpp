// Finding a shortcut's target after it moved.
#include <QFileInfo>

#include "platform/system/Exceptions.h"
#include "tests/link/LinkFixture.h"

namespace {

class ResolveTest : public LinkTest {
 protected:
  void SetUp() override {
    LinkTest::SetUp();
    // tree/b/deep and tree/c are empty places within the same tree that the document can be moved
    // to.
    for (const char* d : {"tree/a", "tree/b/deep", "tree/c"}) QDir(Dir).mkpath(QString::fromLatin1(d));
    Doc = P(QStringLiteral("tree/a/doc.txt"));
    TestEnv::WriteFile(Doc, "the document");
    Name = P(QStringLiteral("doc.lnk"));
    TORVShellLink L(nullptr);
    L.SetPath(Doc);
    L.SetDescription(QStringLiteral("kept"));
    ASSERT_TRUE(L.Save(Name));
  }
  // Reads the path held by the underlying shell link, not the component's Path property, which
  // Resolve leaves alone. The zeroed buffer holds MAX_PATH characters plus a terminator, and
  // SLGP_RAWPATH asks for the path unexpanded.
  static QString LinkPath(TORVShellLink& L) {
    std::vector<WCHAR> buf(MAX_PATH + 1);
    L.GetShellLink()->GetPath(buf.data(), static_cast<int>(buf.size()), nullptr, SLGP_RAWPATH);
    return QString::fromUtf16(buf.data());
  }
  static void Move(const QString& from, const QString& to) { ASSERT_TRUE(QFile::rename(from, to)); }

  QString Doc, Name;
};

TEST_F(ResolveTest, TargetInPlaceNeedsNothing) {
  TORVShellLink L(nullptr);
  ASSERT_TRUE(L.Load(Name, STGM_READ));
  // With the target where it was saved, Resolve does not throw and the stored path stays the same.
  EXPECT_NO_THROW(L.Resolve(nullptr, SLR_NO_UI));
  EXPECT_EQ(LinkPath(L), Doc);
}

TEST_F(ResolveTest, FindsTheTargetMovedOrRenamedWithinItsTree) {
  struct Case {
    const char* What;
    const char* NewPlace;
  };
  const Case cases[] = {
      {"into a sibling's subfolder", "tree/b/deep/doc.txt"},
      {"renamed in its folder", "tree/a/renamed.txt"},
      {"renamed and moved", "tree/c/other name.txt"},
  };
  // Each case moves the document and checks that it is found, then moves it back so the next case
  // starts from tree/a/doc.txt.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    const QString moved = P(QString::fromLatin1(c.NewPlace));
    Move(Doc, moved);
    TORVShellLink L(nullptr);
    ASSERT_TRUE(L.Load(Name, STGM_READ));
    EXPECT_NO_THROW(L.Resolve(nullptr, SLR_NO_UI));
    EXPECT_EQ(LinkPath(L), moved);
    EXPECT_EQ(L.GetPath(), Doc);  // the properties are not read again
    Move(moved, Doc);
  }
}

// A file of the same name in tree/c, with other content and size, must lose to the real document
// moved deeper into tree/b/deep.
TEST_F(ResolveTest, TheSameFilePrevailsOverANearerNamesake) {
  TestEnv::WriteFile(P(QStringLiteral("tree/c/doc.txt")), "an impostor of another size");
  Move(Doc, P(QStringLiteral("tree/b/deep/doc.txt")));
  TORVShellLink L(nullptr);
  ASSERT_TRUE(L.Load(Name, STGM_READ));
  L.Resolve(nullptr, SLR_NO_UI);
  EXPECT_EQ(LinkPath(L), P(QStringLiteral("tree/b/deep/doc.txt")));
}

TEST_F(ResolveTest, FailsCleanlyWhenTheTargetCannotBeFound) {
  // The document goes to a separate folder from TestEnv, outside the tree the search looks
  // through.
  const QString elsewhere = TestEnv::NewDir(QStringLiteral("elsewhere")) + QStringLiteral("/doc.txt");
  Move(Doc, elsewhere);
  const QByteArray before = Read(Name);
  // With or without SLR_UPDATE, a failed resolve throws and keeps the stored path. The bytes
  // compared afterwards show that nothing was written to the file.
  for (DWORD flags : {DWORD{SLR_NO_UI}, DWORD{SLR_NO_UI | SLR_UPDATE}}) {
    TORVShellLink L(nullptr);
    ASSERT_TRUE(L.Load(Name, STGM_READ));
    EXPECT_THROW(L.Resolve(nullptr, flags), EOleSysError);
    EXPECT_EQ(LinkPath(L), Doc);
  }
  EXPECT_EQ(Read(Name), before);

  // Not asked to search: the moved file is not looked for.
  Move(elsewhere, P(QStringLiteral("tree/c/doc.txt")));
  TORVShellLink L(nullptr);
  ASSERT_TRUE(L.Load(Name, STGM_READ));
  // The document now sits in tree/c under its old name, where a search would find it, so only
  // SLR_NOSEARCH accounts for the throw.
  EXPECT_THROW(L.Resolve(nullptr, SLR_NO_UI | SLR_NOSEARCH), EOleSysError);
}

// The first block resolves without SLR_UPDATE and finds the file unchanged. The second, with
// SLR_UPDATE, rewrites it, and "kept" read back shows the other properties survive.
TEST_F(ResolveTest, UpdateWritesTheFoundTargetIntoTheFile) {
  const QString moved = P(QStringLiteral("tree/c/doc.txt"));
  Move(Doc, moved);
  {
    TORVShellLink L(nullptr);
    ASSERT_TRUE(L.Load(Name, STGM_READ));
    L.Resolve(nullptr, SLR_NO_UI);
    TORVShellLink Check(nullptr);
    ASSERT_TRUE(Check.Load(Name, STGM_READ));
    EXPECT_EQ(Check.GetPath(), Doc);  // without SLR_UPDATE the file stays
  }
  TORVShellLink L(nullptr);
  ASSERT_TRUE(L.Load(Name, STGM_READ));
  L.Resolve(nullptr, SLR_NO_UI | SLR_UPDATE);
  TORVShellLink Check(nullptr);
  ASSERT_TRUE(Check.Load(Name, STGM_READ));
  EXPECT_EQ(Check.GetPath(), moved);
  EXPECT_EQ(Check.GetDescription(), QStringLiteral("kept"));
}

// A new component has no target to look for, so Resolve throws.
TEST_F(ResolveTest, ALinkWithoutTargetRaises) {
  TORVShellLink L(nullptr);
  EXPECT_THROW(L.Resolve(nullptr, SLR_NO_UI), EOleSysError);
}

}  // namespace
