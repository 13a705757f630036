/*
 * Checks that deleting with FOF_ALLOWUNDO moves items into a trash folder rather than removing
 * them. The trash has a files part and an info part holding one .trashinfo record per item. The
 * tests cover the record's form and percent-encoded path, and collision names that skip any name
 * taken in either part. They also cover refusing to trash the folder that holds the trash, and
 * which trash folder a separate tmpfs mount uses, by what its top-level .Trash is.
 */
#include <gtest/gtest.h>

#include <QDateTime>
#include <QRegularExpression>

#include "platform/shell/FileOperations.h"
#include "platform/system/XdgDirs.h"
#include "tests/fileops/FileOpsTree.h"

using namespace FileOpsTree;

namespace {

std::string HomeTrash() { return Xdg::HomeTrash().toStdString(); }

TEST(Trash, DeleteWithUndoGoesToTheHomeTrash) {
  const std::string dir = NewDir();
  MakeSampleTree(dir + "/tree", "/nonexistent");
  const auto tree = Snapshot(dir + "/tree");
  Write(dir + "/100% sure?.txt", "x");
  // One second is taken off so that a DeletionDate with whole-second precision still does not
  // compare as earlier.
  const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
  ASSERT_EQ(Op(FO_DELETE, {dir + "/tree", dir + "/100% sure?.txt"}, {}, kQuiet | FOF_ALLOWUNDO).Code, 0);
  EXPECT_FALSE(Exists(dir + "/tree"));
  EXPECT_EQ(Snapshot(HomeTrash() + "/files/tree"), tree);
  const std::string info = Read(HomeTrash() + "/info/100% sure?.txt.trashinfo");
  // The record must be exactly three lines: the original path, percent-encoded (% as %25, space as
  // %20, ? as %3F in the expected string), and a time with no zone.
  const QRegularExpression form(QStringLiteral(
      "^\\[Trash Info\\]\nPath=(.*)\nDeletionDate=(\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d)\n$"));
  const auto m = form.match(QString::fromStdString(info));
  ASSERT_TRUE(m.hasMatch()) << info;
  EXPECT_EQ(m.captured(1).toStdString(), dir + "/100%25%20sure%3F.txt");
  const QDateTime when = QDateTime::fromString(m.captured(2), Qt::ISODate);
  EXPECT_GE(when, before);
  EXPECT_LE(when, QDateTime::currentDateTime().addSecs(1));
}

TEST(Trash, NamesAreNeverOverwritten) {
  const std::string dir = NewDir();
  // A stale record without its file, and a file without its record, both keep their names.
  MakeDir(HomeTrash());
  MakeDir(HomeTrash() + "/files", 0700);
  MakeDir(HomeTrash() + "/info", 0700);
  Write(HomeTrash() + "/info/n.txt.trashinfo", "stale");
  Write(HomeTrash() + "/files/n (2).txt", "orphan");
  for (const char* content : {"first", "second"}) {
    Write(dir + "/n.txt", content);
    ASSERT_EQ(Op(FO_DELETE, {dir + "/n.txt"}, {}, kQuiet | FOF_ALLOWUNDO).Code, 0);
  }
  EXPECT_EQ(Read(HomeTrash() + "/info/n.txt.trashinfo"), "stale");
  EXPECT_EQ(Read(HomeTrash() + "/files/n (2).txt"), "orphan");
  // The first n.txt skips n.txt (its record exists) and n (2).txt (its file exists) and takes n
  // (3).txt; the second takes n (4).txt.
  EXPECT_EQ(Read(HomeTrash() + "/files/n (3).txt"), "first");
  EXPECT_EQ(Read(HomeTrash() + "/files/n (4).txt"), "second");
  EXPECT_TRUE(Exists(HomeTrash() + "/info/n (4).txt.trashinfo"));
  // No record is written for the orphan's name, and the stale record keeps its content.
  EXPECT_FALSE(Exists(HomeTrash() + "/info/n (2).txt.trashinfo"));
}

TEST(Trash, TheTrashCannotGoIntoItself) {
  const std::string data = Xdg::DataHome().toStdString();
  MakeDir(HomeTrash());
  // The home trash lives inside the data home, so trashing the data home would move the trash into
  // itself; the call fails and the trash stays.
  EXPECT_NE(Op(FO_DELETE, {data}, {}, kQuiet | FOF_ALLOWUNDO).Code, 0);
  EXPECT_TRUE(Exists(HomeTrash()));
}

// Trash on a file system of its own: which folder takes the item.
struct TMountCase {
  const char* Name;
  const char* Prepare;  // what $topdir/.Trash is: "" none, "sticky", "plain", "link"
  const char* Expected; // the trash folder, below $topdir
};

// Test listings and failures name the case, not its bytes.
void PrintTo(const TMountCase& c, std::ostream* os) { *os << c.Name; }

class MountTrash : public ::testing::TestWithParam<TMountCase> {};

TEST_P(MountTrash, UsesTheTrashOfTheMount) {
  const TMountCase& c = GetParam();
  const std::string dir = NewDir();
  TSmallMount top(dir + "/mnt", "size=4m");
  if (!top.Ok()) GTEST_SKIP() << "cannot mount a tmpfs here";
  const std::string shared = top.Path() + "/.Trash";
  const std::string prep = c.Prepare;
  if (prep == "sticky") MakeDir(shared, 01777);
  if (prep == "plain") MakeDir(shared, 0777);
  if (prep == "link") {
    MakeDir(dir + "/elsewhere", 01777);
    symlink((dir + "/elsewhere").c_str(), shared.c_str());
  }
  MakeDir(top.Path() + "/docs");
  Write(top.Path() + "/docs/f", "data");
  const std::string uid = std::to_string(getuid());
  std::string expected = std::string(c.Expected);
  // Expected holds UID as a placeholder for the real user ID, so for user 1000 .Trash/UID becomes
  // .Trash/1000.
  expected.replace(expected.find("UID"), 3, uid);
  EXPECT_EQ(FileOperations::TrashFolderFor(QByteArray::fromStdString(top.Path() + "/docs/f")).toStdString(),
            top.Path() + "/" + expected);
  ASSERT_EQ(Op(FO_DELETE, {top.Path() + "/docs/f"}, {}, kQuiet | FOF_ALLOWUNDO).Code, 0);
  EXPECT_EQ(Read(top.Path() + "/" + expected + "/files/f"), "data");
  // Path= is relative to the top of the mount there.
  EXPECT_NE(Read(top.Path() + "/" + expected + "/info/f.trashinfo").find("\nPath=docs/f\n"), std::string::npos);
  // When .Trash is a link, nothing may be written where the link points.
  if (prep == "link") {
    EXPECT_TRUE(Snapshot(dir + "/elsewhere").empty());
  }
  struct stat st;
  ASSERT_EQ(lstat((top.Path() + "/" + expected).c_str(), &st), 0);
  // Whichever trash folder is chosen is made private to the user, mode 0700.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// Only a real .Trash folder with the sticky bit serves as a shared trash, with a subfolder per
// user. Without it, without the sticky bit, or when it is a link, the per-user .Trash-UID at the
// top of the mount is used.
INSTANTIATE_TEST_SUITE_P(Trash, MountTrash,
                         ::testing::Values(TMountCase{"NoSharedTrash", "", ".Trash-UID"},
                                           TMountCase{"StickySharedTrash", "sticky", ".Trash/UID"},
                                           TMountCase{"SharedTrashWithoutStickyBit", "plain", ".Trash-UID"},
                                           TMountCase{"SharedTrashIsALink", "link", ".Trash-UID"}),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
