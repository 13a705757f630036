// The library's start-up: stored descriptions name the library's components only after it,
// the error before it names the missing call, the modules end in reverse, and start-ups
// nest. CTest runs each case in a process of its own, so every case starts unstarted.
#include <gtest/gtest.h>

#include "containers/ORVCont.h"
#include "foundation/ORVClass.h"
#include "platform/runtime/Filer.h"
#include "platform/system/ClipboardFormats.h"
#include "shell/ORVShFolder.h"
#include "tests/support/TestEnv.h"
#include "views/ORVShList.h"
#include "views/ORVStartup.h"

namespace {

class TStartupForm : public TComponent {
 public:
  using TComponent::TComponent;
  static const TClassInfo& StaticClassInfo() {
    static const TClassInfo info = TClassBuilder<TStartupForm, TComponent>("TStartupForm");
    return info;
  }
  const TClassInfo* ClassInfo() const override { return &StaticClassInfo(); }
};

QString Description(const QString& dir) {
  return QStringLiteral("object Form1: TStartupForm\n"
                        "  object ShellFolder1: TORVShellFolder\n"
                        "    RootFolder = '%1'\n"
                        "  end\n"
                        "  object ShellList1: TORVShellList\n"
                        "    Folder = ShellFolder1\n"
                        "  end\n"
                        "end\n")
      .arg(dir);
}

TEST(Startup, ADescriptionReadBeforeStartUpNamesTheMissingCall) {
  RegisterClass<TStartupForm>();
  ASSERT_FALSE(ORVStarted());
  TStartupForm form(nullptr);
  try {
    ReadRootFromText(&form, Description(TestEnv::NewDir(QStringLiteral("before"))));
    ADD_FAILURE() << "the description was read before the start-up";
  } catch (const EClassNotFound& e) {
    const QString text = e.Message();
    EXPECT_TRUE(text.contains(QStringLiteral("Class TORVShellFolder not found (line 2)"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("TORVStartup"))) << text.toStdString();
  }
}

TEST(Startup, AfterStartUpADescriptionBindsAndTheModulesExist) {
  RegisterClass<TStartupForm>();
  const QString dir = TestEnv::NewDir(QStringLiteral("after"));
  TestEnv::WriteFile(dir + QStringLiteral("/a.txt"), "x");
  // The registered clipboard formats by name.
  auto formats = [] {
    QStringList names;
    WCHAR name[64];
    for (UINT f = 0xC000; GetClipboardFormatNameW(f, name, 64) > 0; ++f) names << QString::fromUtf16(name);
    return names;
  };
  EXPECT_FALSE(formats().contains(QStringLiteral("Shell IDList Array")));
  {
    TORVStartup library;
    EXPECT_TRUE(ORVStarted());
    EXPECT_TRUE(formats().contains(QStringLiteral("Shell IDList Array")));
    ASSERT_NE(ApplicationObject, nullptr);
    ASSERT_NE(ORVContainer, nullptr);
    TStartupForm form(nullptr);
    ReadRootFromText(&form, Description(dir));
    auto* folder = dynamic_cast<TORVShellFolder*>(form.FindComponent(QStringLiteral("ShellFolder1")));
    auto* list = dynamic_cast<TORVShellList*>(form.FindComponent(QStringLiteral("ShellList1")));
    ASSERT_TRUE(folder && list);
    EXPECT_EQ(list->GetFolder(), folder);
    EXPECT_EQ(folder->GetActiveFolder()->GetPath(), dir);
  }
  // Finalised in reverse: the application object and the container are gone.
  EXPECT_FALSE(ORVStarted());
  EXPECT_EQ(ApplicationObject, nullptr);
  EXPECT_EQ(ORVContainer, nullptr);
  // The classes stay registered: a later description still reads.
  TStartupForm again(nullptr);
  EXPECT_NO_THROW(ReadRootFromText(&again, Description(dir)));
}

TEST(Startup, StartUpsNestAndOnlyTheOutermostEnds) {
  auto outer = std::make_unique<TORVStartup>();
  TORVApplication* app = ApplicationObject;
  ASSERT_NE(app, nullptr);
  {
    TORVStartup inner;
    EXPECT_EQ(ApplicationObject, app);
  }
  EXPECT_TRUE(ORVStarted());
  EXPECT_EQ(ApplicationObject, app);
  outer.reset();
  EXPECT_FALSE(ORVStarted());
  EXPECT_EQ(ApplicationObject, nullptr);
  // An unmatched shutdown does nothing.
  ORVShutdown();
  EXPECT_FALSE(ORVStarted());
  // And the library starts again.
  TORVStartup next;
  EXPECT_NE(ApplicationObject, nullptr);
}

}  // namespace
