// A window's stored description with a folder component and a shell tree bound to it: the
// class is known by name, the reference is resolved, the tree follows the folder once its
// window exists, and the event names it accepts but never writes are dropped.
#include "platform/runtime/Filer.h"
#include "tests/treeview/TreeFixture.h"

namespace {

class TTreeForm : public TComponent {
 public:
  using TComponent::TComponent;
  static const TClassInfo& StaticClassInfo() {
    static const TClassInfo info = TClassBuilder<TTreeForm, TComponent>("TTreeForm");
    return info;
  }
  const TClassInfo* ClassInfo() const override { return &StaticClassInfo(); }
};

TEST(ShellTreeStoredForm, ReadsBindsFollowsAndDropsTheLegacyEvents) {
  TORVStartup library;
  RegisterClass<TTreeForm>();
  const QString dir = TestEnv::NewDir(QStringLiteral("stored"));
  QDir().mkpath(dir + QStringLiteral("/inner"));
  TTreeForm form(nullptr);
  ReadRootFromText(&form, QStringLiteral("object Form1: TTreeForm\n"
                                         "  object ShellFolder1: TORVShellFolder\n"
                                         "    RootFolder = '%1'\n"
                                         "  end\n"
                                         "  object ShellTree1: TORVShellTree\n"
                                         "    Folder = ShellFolder1\n"
                                         "    ShowCheckBoxes = True\n"
                                         "    Options = [toShowFolders, toShowNonFolders, toColorCompressed]\n"
                                         "    ChangeDelay = 250\n"
                                         "    FileFilter = '*.txt,\"a b\"'\n"
                                         "    OnDragDrop = SomeHandler\n"
                                         "    OnDragOver = SomeHandler\n"
                                         "    OnEndDrag = SomeHandler\n"
                                         "    OnCompare = 'AnotherHandler'\n"
                                         "    OnStartDrag = SomeHandler\n"
                                         "  end\n"
                                         "end\n")
                              .arg(dir));
  auto* folder = dynamic_cast<TORVShellFolder*>(form.FindComponent(QStringLiteral("ShellFolder1")));
  auto* tree = dynamic_cast<TORVShellTree*>(form.FindComponent(QStringLiteral("ShellTree1")));
  ASSERT_TRUE(folder && tree);
  EXPECT_EQ(tree->GetFolder(), folder);
  EXPECT_EQ(tree->GetChangeDelay(), 250);
  EXPECT_TRUE(tree->GetShowNonFolders());
  EXPECT_EQ(tree->GetFileFilter(), QStringLiteral("*.txt,\"a b\""));
  // No window, no nodes; the window brings the root and follows the folder.
  EXPECT_EQ(tree->GetItems()->GetCount(), 0);
  tree->GetWidget()->resize(400, 500);
  tree->GetWidget()->show();
  tree->HandleNeeded();
  ASSERT_NE(tree->GetSelectedItem(), nullptr);
  EXPECT_EQ(tree->GetSelectedItem()->GetPath(), dir);
  const QString written = WriteComponentToText(tree);
  EXPECT_TRUE(written.contains(QStringLiteral("ChangeDelay = 250"))) << written.toStdString();
  EXPECT_TRUE(written.contains(QStringLiteral("toColorCompressed"))) << written.toStdString();
  for (const char* name : {"OnDragDrop", "OnDragOver", "OnEndDrag", "OnCompare", "OnStartDrag"})
    EXPECT_FALSE(written.contains(QString::fromLatin1(name))) << name;
  // The folder component going away unbinds the tree.
  delete folder;
  EXPECT_EQ(tree->GetFolder(), nullptr);
  EXPECT_EQ(tree->GetItems()->GetCount(), 0);
}

}  // namespace
