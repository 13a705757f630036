#include <gtest/gtest.h>

#include <QWidget>

#include "platform/controls/StdCtrls.h"
#include "foundation/ORVClass.h"
#include "platform/system/Messages.h"

#include "views/ORVControl.h"
#include "views/ORVShList.h"

TEST(ViewBase, ThemeModeFollowsParentGlobalOrOwnSetting) {
  // The library is started (the test program's environment): the platform theme is usable,
  // so ttmNone and ttmPlatform really differ here.
  ASSERT_NE(ApplicationObject, nullptr);
  ASSERT_EQ(ORVUseTheme(ttmPlatform), ttmPlatform);
  TORVBaseListView parent(nullptr);
  TORVBaseListView list(nullptr);
  // A new control is not themed, whatever its declared default says.
  EXPECT_EQ(list.GetThemeMode(), ttmNone);
  EXPECT_FALSE(list.IsThemed());
  list.SetThemeMode(ttmPlatform);
  EXPECT_EQ(list.EffectiveThemeMode(), ttmPlatform);
  EXPECT_TRUE(list.IsThemed());

  // A parent that publishes ThemeMode decides for a ParentThemeMode control, either way.
  parent.SetThemeMode(ttmNone);
  list.SetParentComponent(&parent);
  list.SetParentThemeMode(true);
  EXPECT_EQ(list.EffectiveThemeMode(), ttmNone);
  parent.SetThemeMode(ttmPlatform);
  list.SetThemeMode(ttmNone);
  EXPECT_EQ(list.EffectiveThemeMode(), ttmPlatform);

  // A parent without the property leaves it to the global mode when that is asked for,
  // else to the control's own mode.
  TPanel plain(nullptr);
  list.SetParentComponent(&plain);
  EXPECT_EQ(list.EffectiveThemeMode(), ttmNone);
  const TORVThemeMode global = ApplicationObject->GetThemeGlobalMode();
  ApplicationObject->SetThemeGlobalMode(ttmPlatform);
  list.SetThemeGlobalMode(true);
  EXPECT_EQ(list.EffectiveThemeMode(), ttmPlatform);
  ApplicationObject->SetThemeGlobalMode(ttmNone);
  list.SetThemeMode(ttmPlatform);  // stored, but the global mode rules
  EXPECT_EQ(list.GetThemeMode(), ttmPlatform);
  EXPECT_EQ(list.EffectiveThemeMode(), ttmNone);
  ApplicationObject->SetThemeGlobalMode(global);
  list.SetParentComponent(nullptr);
}

TEST(ViewBase, ThemeChangesReachTheChildControls) {
  TORVBaseListView list(nullptr);
  list.HandleNeeded();
  auto* child = new QWidget(list.GetWidget());
  int received = 0;
  HWND handle = AllocateWidgetHWnd(child, [&](TMessage& m) {
    if (m.Msg == CM_ORVTHEMECHANGED) ++received;
  });
  list.SetThemeMode(ttmPlatform);
  EXPECT_EQ(received, 1);
  list.SetThemeMode(ttmPlatform);  // the same value again: nothing
  EXPECT_EQ(received, 1);
  list.SetParentThemeMode(true);
  EXPECT_EQ(received, 2);
  // With the global mode in charge, the control's own mode changes quietly.
  list.SetThemeGlobalMode(true);
  EXPECT_EQ(received, 3);
  list.SetThemeMode(ttmNone);
  EXPECT_EQ(received, 3);
  DeallocateHWnd(handle);
}

TEST(ViewBase, PackagesAndStoredDefaults) {
  TORVBaseListView base(nullptr);
  TORVShellList list(nullptr);
  EXPECT_EQ(base.getORVPackage(), pi_ORV_TOOLS);
  EXPECT_EQ(list.getORVPackage(), pi_ORV_SHELL);
  // ThemeMode is written whenever it is not ttmPlatform, so a new control writes it.
  EXPECT_TRUE(IsStoredProp(&list, QStringLiteral("ThemeMode")));
  list.SetThemeMode(ttmPlatform);
  EXPECT_FALSE(IsStoredProp(&list, QStringLiteral("ThemeMode")));
  EXPECT_EQ(GetPropText(&list, QStringLiteral("Options")),
            QStringLiteral("[loShowFolders, loShowNonFolders, loAllowRename, loAllowDrag, loAllowDrop, loShellMenu]"));
  EXPECT_EQ(list.GetOptions().ToInt(), 574);
}

TEST(ViewBase, ColumnDescriptionsFollowTheirDataType) {
  TORVShellList list(nullptr);
  TORVShellListCustomColumns* cols = list.GetCustomColumns();
  ASSERT_EQ(cols->GetCount(), 5);
  const QStringList captions{QStringLiteral("Name"), QStringLiteral("Type"), QStringLiteral("Size"),
                             QStringLiteral("Attr"), QStringLiteral("Date Modified")};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(cols->GetItems(i)->GetCaption(), captions[i]);
  EXPECT_EQ(cols->GetItems(2)->GetAlignment(), taRightJustify);
  EXPECT_EQ(cols->GetItems(0)->GetWidth(), 180);
  TORVShellListCustomColumn* c = cols->AddColumn();
  c->SetDataType(cdAccessTime);
  EXPECT_EQ(c->GetCaption(), QStringLiteral("Last Access Time"));
  TORVShellListCustomColumn* copy = cols->AddColumn();
  c->SetCaption(QStringLiteral("Seen"));
  c->SetWidth(42);
  copy->Assign(c);
  EXPECT_EQ(copy->GetDataType(), cdAccessTime);
  EXPECT_EQ(copy->GetCaption(), QStringLiteral("Seen"));
  EXPECT_EQ(copy->GetWidth(), 42);
}
