#include <gtest/gtest.h>

#include "views/ORVControl.h"
#include "views/ORVShList.h"

TEST(ViewBase, ThemeModeFollowsParentGlobalOrOwnSetting) {
  TORVBaseListView parent(nullptr);
  TORVBaseListView list(nullptr);
  // A new control is not themed, whatever its declared default says.
  EXPECT_EQ(list.GetThemeMode(), ttmNone);
  EXPECT_FALSE(list.IsThemed());

  list.SetThemeMode(ttmPlatform);
  EXPECT_EQ(list.EffectiveThemeMode(), ORVUseTheme(ttmPlatform));

  // A parent that publishes ThemeMode decides for a ParentThemeMode control.
  parent.SetThemeMode(ttmNone);
  list.SetParentComponent(&parent);
  list.SetParentThemeMode(true);
  EXPECT_EQ(list.EffectiveThemeMode(), ttmNone);

  // A parent without the property leaves it to the control's own mode.
  TComponent plain(nullptr);
  list.SetParentComponent(&plain);
  EXPECT_EQ(list.EffectiveThemeMode(), ORVUseTheme(ttmPlatform));
  list.SetParentComponent(nullptr);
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
