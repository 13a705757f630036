// The folder component: its root folder by name or path, the legacy names it reads,
// OnChange, and the exceptions and owner windows of the shell modules.
#include "platform/runtime/Filer.h"
#include "platform/controls/Forms.h"
#include "shell/ORVShConsts.h"
#include "shell/ORVShExceptions.h"
#include "tests/commands/CommandsFixture.h"

namespace {

// ORVShFolderInitialize runs once for the suite, before any of its tests.
class FolderTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ORVShFolderInitialize(); }
  QString Path(const TORVShellFolder& f) { return f.GetActiveFolder()->GetPath(); }
  // Compares the active folder's absolute list with the given one using PidlsEqual.
  bool At(const TORVShellFolder& f, LPCITEMIDLIST list) {
    return PidlsEqual(f.GetActiveFolder()->GetAbsoluteID(), list);
  }
};

TEST_F(FolderTest, ANewComponentShowsTheDesktopAndStoresNoRoot) {
  TORVShellFolder f(nullptr);
  EXPECT_TRUE(At(f, DesktopPidl()));
  EXPECT_EQ(f.GetRootFolder(), QStringLiteral("sfDesktop"));
  EXPECT_FALSE(IsStoredProp(&f, QStringLiteral("RootFolder")));
  EXPECT_TRUE(f.GetObserveChanges());
  // The same name in other letters changes nothing.
  f.SetRootFolder(QStringLiteral("SFDESKTOP"));
  EXPECT_EQ(f.GetRootFolder(), QStringLiteral("sfDesktop"));
  EXPECT_FALSE(IsStoredProp(&f, QStringLiteral("RootFolder")));
  // The history holds a single entry.
  EXPECT_EQ(f.GetBackwardPathList()->GetCount(), 1);
}

TEST_F(FolderTest, RootFolderByNameOrPath) {
  TORVShellFolder f(nullptr);
  TPidlOwner computer(SystemFolderToPidl(sfMyComputer));
  f.SetRootFolder(QStringLiteral("sfMyComputer"));
  EXPECT_TRUE(At(f, computer.Get()));
  // A root set by a named system folder is stored.
  EXPECT_TRUE(IsStoredProp(&f, QStringLiteral("RootFolder")));
  const QString dir = TestEnv::NewDir(QStringLiteral("root"));
  f.SetRootFolder(dir);
  EXPECT_EQ(Path(f), dir);
  // The system drive's root by its drive letter: "c:\" and "c:" alone.
  f.SetRootFolder(QStringLiteral("c:\\"));
  EXPECT_EQ(Path(f), QStringLiteral("/"));
  // Moving away to dir first shows that "C:" on its own also leads to "/".
  f.SetRootFolder(dir);
  f.SetRootFolder(QStringLiteral("C:"));
  EXPECT_EQ(Path(f), QStringLiteral("/"));
  f.SetRootFolder(QStringLiteral("/"));
  EXPECT_EQ(Path(f), QStringLiteral("/"));
  // Texts that name nothing keep the folder but are kept as the root.
  for (const char* text : {"sfCustomFolder", "/no/such/folder/here", "nonsense words", "d:\\", "c:\\x"}) {
    f.SetRootFolder(QString::fromLatin1(text));
    EXPECT_EQ(Path(f), QStringLiteral("/")) << text;
    EXPECT_EQ(f.GetRootFolder(), QString::fromLatin1(text));
  }
}

TEST_F(FolderTest, ChDirToSpecialFoldersLeavesTheRoot) {
  TORVShellFolder f(nullptr);
  TPidlOwner panel(SystemFolderToPidl(sfControlPanel));
  f.ChDir(sfControlPanel);
  EXPECT_TRUE(At(f, panel.Get()));
  // Changing to a special folder leaves RootFolder as it was.
  EXPECT_EQ(f.GetRootFolder(), QStringLiteral("sfDesktop"));
  // sfCustomFolder does not move the component, which stays at the control panel.
  f.ChDir(sfCustomFolder);
  EXPECT_TRUE(At(f, panel.Get()));
}

TEST_F(FolderTest, OnChangeFiresOnceAfterAllViewsWereTold) {
  TORVShellFolder f(nullptr);
  TLogView a(&f), b(&f);
  f.RegisterView(&a);
  f.RegisterView(&b);
  QStringList seen;
  // The handler records each view's log size at the moment it runs. "a=3 b=3" shows both views got
  // all three calls before OnChange fired, and fired only once.
  f.SetOnChange([&](TObject* sender) {
    EXPECT_EQ(sender, &f);
    seen << QStringLiteral("change a=%1 b=%2").arg(a.Log.size()).arg(b.Log.size());
  });
  f.ChDir(TestEnv::Home());
  EXPECT_EQ(seen, QStringList{"change a=3 b=3"});
  // RefreshControls and LevelUp each fire OnChange once more.
  f.RefreshControls();
  EXPECT_EQ(seen.size(), 2);
  f.LevelUp();
  EXPECT_EQ(seen.size(), 3);
  f.UnRegisterView(&a);
  f.UnRegisterView(&b);
}

TEST_F(FolderTest, StoredDescriptionsAndTheLegacyNames) {
  const QString dir = TestEnv::NewDir(QStringLiteral("stored"));
  TORVShellFolder f(nullptr);
  f.SetName(QStringLiteral("ShellFolder1"));
  f.SetRootFolder(dir);
  f.SetOptions({foFolders, foNonFolders, foIncludeHidden});
  f.SetCompressedColor(clBlue);
  f.SetSortType(stName);
  f.SetSortOrder(soDesc);
  // The stored text names RootFolder but not the legacy SystemFolder or ObserveChanges, and holds
  // a single object.
  const QString text = WriteComponentToText(&f);
  EXPECT_TRUE(text.contains(QStringLiteral("RootFolder")));
  EXPECT_FALSE(text.contains(QStringLiteral("SystemFolder")));
  EXPECT_FALSE(text.contains(QStringLiteral("ObserveChanges")));
  EXPECT_EQ(text.count(QStringLiteral("object ")), 1);  // the shared image lists are not its parts
  auto read = ReadComponentFromText(text);
  auto* g = dynamic_cast<TORVShellFolder*>(read.get());
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(Path(*g), dir);
  EXPECT_EQ(g->GetSortOrder(), soDesc);
  EXPECT_EQ(g->GetSortType(), stName);
  EXPECT_EQ(g->GetCompressedColor(), clBlue);
  // Reading empties the history of the constructor's desktop.
  EXPECT_EQ(g->GetBackwardPathList()->GetCount(), 1);
  // Legacy properties read as follows. A named SystemFolder becomes the root, sfCustomFolder or an
  // unknown name falls back to "sfDesktop", and CustomFolder's path becomes the root. Writing the
  // component again never emits CustomFolder.
  struct Case {
    QString property;
    QString expectedRoot;
  } cases[] = {
      {QStringLiteral("SystemFolder = sfMyComputer"), QStringLiteral("sfMyComputer")},
      {QStringLiteral("SystemFolder = sfCustomFolder"), QStringLiteral("sfDesktop")},
      {QStringLiteral("SystemFolder = sfNoSuchThing"), QStringLiteral("sfDesktop")},
      {QStringLiteral("CustomFolder = '%1'").arg(dir), dir},
  };
  for (const Case& c : cases) {
    // A minimal one-object text holding just the legacy property.
    auto legacy = ReadComponentFromText(QStringLiteral("object ShellFolder1: TORVShellFolder\n  %1\nend\n").arg(c.property));
    auto* h = dynamic_cast<TORVShellFolder*>(legacy.get());
    ASSERT_NE(h, nullptr) << c.property.toStdString();
    EXPECT_EQ(h->GetRootFolder(), c.expectedRoot) << c.property.toStdString();
    EXPECT_FALSE(WriteComponentToText(h).contains(QStringLiteral("CustomFolder")));
  }
}

TEST(ShellErrors, MessagesByIdentifier) {
  EXPECT_EQ(ErrorMessageTable(),
            QStringList({"Operation not supported in this version of the shell", "Invalid folder"}));
  // The message is looked up by index in ErrorMessageTable; 1 gives "Invalid folder".
  EXPECT_EQ(QString::fromStdString(EORVException::CreateRes(1).what()), QStringLiteral("Invalid folder"));
  // An index past the table's end gives an empty message.
  EXPECT_EQ(EORVException::CreateRes(7).Message(), QString());
  // Text 0 has no placeholder, so the extra argument leaves it unchanged.
  EXPECT_EQ(EORVException::CreateResFmt(0, {QStringLiteral("x")}).Message(), ErrorMessageTable()[0]);
  EORVInvalidFolder e = EORVException::CreateRes<EORVInvalidFolder>(1);
  // The made exception carries code 0, while the one CreateShellItem throws below carries 1.
  EXPECT_EQ(e.GetErrorCode(), 0);
  TORVShellController c(nullptr);
  try {
    // A path that does not exist throws EORVInvalidFolder, so delete is never reached.
    delete c.CreateShellItem(QStringLiteral("/no/such/path/anywhere"));
    FAIL() << "no exception";
  } catch (const EORVInvalidFolder& invalid) {
    EXPECT_EQ(invalid.Message(), QStringLiteral("Invalid folder"));
    EXPECT_EQ(invalid.GetErrorCode(), 1);
  }
  EXPECT_EQ(LoadShellText(SORVDateModified), QStringLiteral("Date Modified"));
  // An unknown identifier gives empty text.
  EXPECT_EQ(LoadShellText(65100), QString());
}

class TTestDialog : public TORVShellBaseDialog {
 public:
  using TORVShellBaseDialog::TORVShellBaseDialog;
  // Shows nothing and always reports success, so the base dialog can be instantiated.
  bool Execute(HWND) override { return true; }
};

// A form whose window handle is whatever it was built with.
class TTestForm : public TCustomForm {
 public:
  explicit TTestForm(HWND h) : TCustomForm(nullptr), FHandle(h) {}
  HWND GetHandle() const override { return FHandle; }

 private:
  HWND FHandle;
};

TEST(ShellDialogs, OwnerWindowByOwnerHandle) {
  // Two real windows with empty message handlers, freed at the end.
  HWND formWindow = AllocateHWnd([](TMessage&) {});
  HWND given = AllocateHWnd([](TMessage&) {});
  TTestForm form(formWindow);
  TComponent plain(nullptr);
  TTestDialog onForm(&form), onPlain(&plain), alone(nullptr);
  struct Case {
    TTestDialog* dialog;
    TORVShellParentHandle mode;
    // pwNone gives no owner. pwOwnerForm gives the form's window only when the owner is a form.
    // pwApplication gives the application's handle.
    HWND expected;
  } cases[] = {
      {&onForm, pwNone, nullptr},
      {&onForm, pwOwnerForm, formWindow},
      {&onPlain, pwOwnerForm, nullptr},
      {&alone, pwOwnerForm, nullptr},
      {&alone, pwApplication, Application()->GetHandle()},
  };
  for (const Case& c : cases) {
    c.dialog->SetOwnerHandle(c.mode);
    EXPECT_EQ(DialogOwnerWindow(c.dialog, nullptr), c.expected) << int(c.mode);
    // A non-null window passed in is returned in every mode.
    EXPECT_EQ(DialogOwnerWindow(c.dialog, given), given);
  }
  DeallocateHWnd(given);
  DeallocateHWnd(formWindow);
}

}  // namespace
