// A window's stored description with a folder component and a shell list bound to it:
// the reference is resolved, the list fills once loaded, and the event names the list
// accepts but never writes are dropped.
#include "platform/runtime/Filer.h"
#include "views/ORVStartup.h"
#include "tests/listview/ListFixture.h"

namespace {

class TStoredForm : public TComponent {
 public:
  using TComponent::TComponent;
  static const TClassInfo& StaticClassInfo() {
    static const TClassInfo info = TClassBuilder<TStoredForm, TComponent>("TStoredForm");
    return info;
  }
  const TClassInfo* ClassInfo() const override { return &StaticClassInfo(); }
};

TEST(ShellListStoredForm, ReadsBindsFillsAndDropsTheLegacyEvents) {
  TORVStartup library;
  RegisterClass<TStoredForm>();
  const QString dir = TestEnv::NewDir(QStringLiteral("stored"));
  for (const char* name : {"a.txt", "b.txt", "c.txt"}) TestEnv::WriteFile(dir + QLatin1Char('/') + QLatin1String(name), "x");
  TStoredForm form(nullptr);
  ReadRootFromText(&form, QStringLiteral("object Form1: TStoredForm\n"
                                         "  object ShellFolder1: TORVShellFolder\n"
                                         "    RootFolder = '%1'\n"
                                         "  end\n"
                                         "  object ShellList1: TORVShellList\n"
                                         "    Folder = ShellFolder1\n"
                                         "    ViewStyle = vsReport\n"
                                         "    OnDragDrop = SomeHandler\n"
                                         "    OnCompare = 'AnotherHandler'\n"
                                         "  end\n"
                                         "end\n")
                              .arg(dir));
  auto* folder = dynamic_cast<TORVShellFolder*>(form.FindComponent(QStringLiteral("ShellFolder1")));
  auto* list = dynamic_cast<TORVShellList*>(form.FindComponent(QStringLiteral("ShellList1")));
  ASSERT_TRUE(folder && list);
  EXPECT_EQ(list->GetFolder(), folder);
  EXPECT_EQ(folder->GetActiveFolder()->GetPath(), dir);
  list->GetWidget()->resize(600, 300);
  list->GetWidget()->show();
  list->HandleNeeded();
  EXPECT_TRUE(QTest::qWaitFor([&] { return list->GetItemsCount() == 3; }, 5000)) << list->GetItemsCount();
  // Controls are written by the window that holds them; the list's own description keeps
  // what it stores and drops the legacy events.
  const QString written = WriteComponentToText(list);
  EXPECT_TRUE(written.contains(QStringLiteral("ViewStyle = vsReport"))) << written.toStdString();
  EXPECT_FALSE(written.contains(QStringLiteral("OnDragDrop")));
  EXPECT_FALSE(written.contains(QStringLiteral("OnCompare")));
  list->SetFolder(nullptr);
}

}  // namespace
