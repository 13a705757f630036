// Symbolic links and desktop launchers loaded through the shell link.
#include <QFileInfo>
#include <QStandardPaths>

#include "tests/link/LinkFixture.h"

namespace {

using LauncherTest = LinkTest;

// Symbolic links load as shortcuts whose path is the link's target, made absolute against the
// folder the link lives in. A link that points nowhere still loads and gives the missing target's
// path.
TEST_F(LauncherTest, SymbolicLinkGivesItsTargetAsPath) {
  const QString rel = P(QStringLiteral("rel-link"));
  // The link text is relative, so getting Target back shows it was resolved against Dir, where
  // rel-link lives.
  ASSERT_TRUE(QFile::link(QStringLiteral("app/run me.sh"), rel));  // relative to its folder
  const QString dangling = P(QStringLiteral("dangling"));
  ASSERT_TRUE(QFile::link(P(QStringLiteral("gone/away")), dangling));

  TORVShellLink L(nullptr);
  ASSERT_TRUE(L.Load(rel, STGM_READ));
  EXPECT_EQ(L.GetPath(), Target);
  EXPECT_EQ(L.GetArguments(), QString());
  EXPECT_EQ(L.GetDescription(), QString());
  // The same component loads a second time, and a target that does not exist must not make Load
  // fail.
  ASSERT_TRUE(L.Load(dangling, STGM_READ));
  EXPECT_EQ(L.GetPath(), P(QStringLiteral("gone/away")));

  // A link named relative to the current folder still has its target taken from its own.
  const QString cwd = QDir::currentPath();
  // With the current folder set to Dir, the bare name "rel-link" finds the link. The old folder is
  // restored before the assertion, so a failure cannot leave later tests in Dir.
  ASSERT_TRUE(QDir::setCurrent(Dir));
  const bool loaded = L.Load(QStringLiteral("rel-link"), STGM_READ);
  QDir::setCurrent(cwd);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(L.GetPath(), Target);
}

// Each case loads into a component first set up by Fill, so every empty expected field also shows
// that Load clears properties the entry does not set.
TEST_F(LauncherTest, DesktopEntriesGiveTargetAndSettings) {
  struct Case {
    const char* What;
    QByteArray Text;
    QString Path, Arguments, WorkingDirectory, IconLocation, Description;
  };
  const QString folder = P(QStringLiteral("work"));
  // In the first case the comment line is ignored, and so are the %U field code, Comment[de] and
  // the later action group. The quoted Exec program becomes the path, and "\s" becomes a space.
  // "sh" is looked up on the search path. A file URL has %20 decoded and gives a local path, and a
  // web URL is kept as it is.
  const Case cases[] = {
      {"application",
       "# a comment\n[Desktop Entry]\nType=Application\nName=Run\nExec=\"" + Target.toUtf8() +
           "\" --name \"a b\" %U\nPath=" + folder.toUtf8() +
           "\nIcon=utilities-terminal\nComment=Says\\shello\nComment[de]=Sagt hallo\n[Desktop Action x]\nExec=/bin/false\n",
       Target, QStringLiteral("--name \"a b\""), folder, QStringLiteral("utilities-terminal"), QStringLiteral("Says hello")},
      {"program from the search path", "[Desktop Entry]\nType=Application\nExec=sh -c true\n",
       QStandardPaths::findExecutable(QStringLiteral("sh")), QStringLiteral("-c true"), {}, {}, {}},
      {"local link", "[Desktop Entry]\nType=Link\nURL=file://" + Dir.toUtf8() + "/app/run%20me.sh\n", Target, {}, {}, {}, {}},
      {"web link", "[Desktop Entry]\nType=Link\nURL=https://example.org/a?b=c\nIcon=web\n",
       QStringLiteral("https://example.org/a?b=c"), {}, {}, QStringLiteral("web"), {}},
  };
  for (const Case& c : cases) {
    const QString name = P(QStringLiteral("e.desktop"));
    Write(name, c.Text);
    TORVShellLink L(nullptr);
    Fill(L);
    ASSERT_TRUE(L.Load(name, STGM_READ)) << c.What;
    EXPECT_EQ(L.GetPath(), c.Path) << c.What;
    EXPECT_EQ(L.GetArguments(), c.Arguments) << c.What;
    EXPECT_EQ(L.GetWorkingDirectory(), c.WorkingDirectory) << c.What;
    EXPECT_EQ(L.GetIconLocation(), c.IconLocation) << c.What;
    EXPECT_EQ(L.GetDescription(), c.Description) << c.What;
  }
}

// A wrong or missing type, an empty Exec, a Link without URL, keys outside or in another group, or
// an unclosed group header make Load fail, and all properties stay as they were.
TEST_F(LauncherTest, EntriesThatAreNoLaunchersAreRefused) {
  const QByteArray bad[] = {
      "[Desktop Entry]\nType=Directory\nName=x\n",
      "[Desktop Entry]\nName=no type\nExec=/bin/true\n",
      "[Desktop Entry]\nType=Application\nExec=\n",
      "[Desktop Entry]\nType=Link\n",
      "Type=Application\nExec=/bin/true\n",
      "[Other Group]\nType=Application\nExec=/bin/true\n",
      "[Desktop Entry\nType=Application\nExec=/bin/true\n",
  };
  for (const QByteArray& text : bad) {
    const QString name = P(QStringLiteral("bad.desktop"));
    Write(name, text);
    TORVShellLink L(nullptr);
    Fill(L);
    const TLinkProps before = TLinkProps::Of(L);
    EXPECT_FALSE(L.Load(name, STGM_READ)) << text.toStdString();
    EXPECT_EQ(TLinkProps::Of(L), before) << text.toStdString();
  }
}

// A ".desktop" name makes Save write a desktop entry. The arguments hold a quote, "%", "$" and a
// backslash, which must come back unchanged through the Exec line.
TEST_F(LauncherTest, SavingUnderALauncherNameWritesALauncher) {
  const QString name = P(QStringLiteral("Run me.desktop"));
  TORVShellLink A(nullptr);
  Fill(A);
  A.SetArguments(QStringLiteral("--say \"50% of $HOME\" back\\slash"));
  ASSERT_TRUE(A.Save(name));
  EXPECT_TRUE(Read(name).startsWith("[Desktop Entry]\n"));

  TORVShellLink B(nullptr);
  ASSERT_TRUE(B.Load(name, STGM_READ));
  EXPECT_EQ(B.GetPath(), A.GetPath());
  EXPECT_EQ(B.GetArguments(), A.GetArguments());
  EXPECT_EQ(B.GetWorkingDirectory(), A.GetWorkingDirectory());
  EXPECT_EQ(B.GetIconLocation(), A.GetIconLocation());
  EXPECT_EQ(B.GetDescription(), A.GetDescription());

  // A property change keeps the file a launcher.
  B.SetFileName(name);
  // Once SetFileName ties B to the file, setting a property rewrites the file at once, still as a
  // launcher.
  B.SetDescription(QStringLiteral("new comment"));
  EXPECT_TRUE(Read(name).contains("Comment=new comment\n"));
}

}  // namespace
