// Column mapping, sort requests and column descriptions of the shell list.
#include <QDir>

#include "ListFixture.h"
#include "platform/controls/Themes.h"

namespace {

// A trashed entry after the freedesktop Trash layout, deleted from `original`.
void Trash(const QString& name, const QString& original) {
  const QString trash = QFile::decodeName(qgetenv("XDG_DATA_HOME")) + QStringLiteral("/Trash");
  TestEnv::WriteFile(trash + QStringLiteral("/files/") + name, "x");
  TestEnv::WriteFile(trash + QStringLiteral("/info/") + name + QStringLiteral(".trashinfo"),
                     QStringLiteral("[Trash Info]\nPath=%1\nDeletionDate=2024-01-02T03:04:05\n").arg(original).toUtf8());
}

}  // namespace

TEST_F(ListTest, TheTrashSortsByOriginalLocation) {
  Trash(QStringLiteral("aaa.txt"), QStringLiteral("/srv/zeta/aaa.txt"));
  Trash(QStringLiteral("bbb.txt"), QStringLiteral("/srv/alpha/bbb.txt"));
  Trash(QStringLiteral("ccc.txt"), QStringLiteral("/srv/mid/ccc.txt"));
  Folder->ChDir(sfRecycleBin);
  List->SetDefaultColumns(true);
  List->SetViewStyle(vsReport);
  List->SetFolder(Folder.get());
  int32_t location = -1;
  for (int32_t i = 0; i < List->GetColumns()->GetCount(); ++i)
    if (List->GetColumns()->GetItem(i)->GetCaption() == QLatin1String("Original location")) location = i;
  ASSERT_GT(location, 0);
  // The Trash's own property 4 is not the storage set's type column.
  EXPECT_EQ(List->GetCustomColumns()->GetItems(List->GetColumns()->GetItem(location)->GetTag())->GetDataType(), cdCustom);
  List->SortColumn(location, sdAscending);
  EXPECT_EQ(Rows(), (QStringList{QStringLiteral("bbb.txt"), QStringLiteral("ccc.txt"), QStringLiteral("aaa.txt")}));
  List->SortColumn(location, sdDescending);
  EXPECT_EQ(Rows(), (QStringList{QStringLiteral("aaa.txt"), QStringLiteral("ccc.txt"), QStringLiteral("bbb.txt")}));
}

TEST_F(ListTest, SortColumnWithANegativeIndexDoesNothing) {
  File(QStringLiteral("small"), 10);
  File(QStringLiteral("big"), 5000);
  File(QStringLiteral("mid"), 2000);
  List->SetDefaultColumns(true);
  List->SetViewStyle(vsReport);
  Bind();
  List->SortColumn(cdSize, sdAscending);
  const QStringList before = Rows();
  const int32_t column = List->GetSortColumnIndex();
  List->SortColumn(-1, sdDescending);
  EXPECT_EQ(Rows(), before);
  EXPECT_EQ(List->GetSortDirection(), sdAscending);
  EXPECT_EQ(List->GetSortColumnIndex(), column);
  // The direction property and a second click on the column still sort the current column.
  List->SetSortDirection(sdDescending);
  QStringList reversed = before;
  std::reverse(reversed.begin(), reversed.end());
  EXPECT_EQ(Rows(), reversed);
}

TEST(ListHeader, CaptionsAreDrawnWithoutPrefixOrClipping) {
  // One line, centred vertically, no clipping, "&" as it is, an ellipsis at the end.
  EXPECT_EQ(TORVShellList::HeaderTextFlags(taLeftJustify), 0x8924u);
  EXPECT_EQ(TORVShellList::HeaderTextFlags(taCenter), 0x8924u | DT_CENTER);
  EXPECT_EQ(TORVShellList::HeaderTextFlags(taRightJustify), 0x8924u | DT_RIGHT);
}

TEST(ListColumnDescriptions, ItemsCanBeWrittenByIndex) {
  TORVShellList list(nullptr);
  TORVShellListCustomColumns* cols = list.GetCustomColumns();
  TORVShellListCustomColumn* source = cols->AddColumn();
  source->SetDataType(cdAccessDateTime);
  source->SetCaption(QStringLiteral("Seen"));
  source->SetWidth(77);
  cols->SetItems(1, source);
  EXPECT_EQ(cols->GetItems(1)->GetDataType(), cdAccessDateTime);
  EXPECT_EQ(cols->GetItems(1)->GetCaption(), QStringLiteral("Seen"));
  EXPECT_EQ(cols->GetItems(1)->GetWidth(), 77);
  // A copy, not the same description.
  EXPECT_NE(cols->GetItems(1), source);
  EXPECT_EQ(cols->GetCount(), 6);
}
