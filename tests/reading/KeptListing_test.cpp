// A folder's kept listing follows the changes of its children one by one and finds each
// child by its name, after many came, went and changed.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <map>
#include <fcntl.h>
#include <sys/stat.h>
#include <string>

#include "platform/shell/ShellReader.h"
#include "shell/ORVShPIDL.h"
#include "tests/support/TestEnv.h"

namespace {

std::string Name(const char* prefix, int i) {
  char text[32];
  std::snprintf(text, sizeof text, "%s%04d", prefix, i);
  return text;
}

TEST(KeptListing, FindsEveryChildByNameAfterManyCameWentAndChanged) {
  const QString dir = TestEnv::NewDir(QStringLiteral("kept"));
  constexpr int kFiles = 3000, kNew = 1000;
  auto path = [&](const std::string& name) { return dir + QLatin1Char('/') + QString::fromStdString(name); };
  for (int i = 0; i < kFiles; ++i) TestEnv::WriteFile(path(Name("f", i)), QByteArray(i % 200, 'x'));
  TPidlOwner folderId(PathToPidl(dir));
  ASSERT_TRUE(folderId);
  ComPtr<IShellFolder> folder;
  ASSERT_TRUE(BindToFolder(DesktopFolder().Get(), folderId.Get(), folder));
  ShellReader::TListingPtr listing = ShellReader::Open(folderId.Get(), folder);
  ASSERT_TRUE(listing && listing->Wait(20000));
  const QByteArray dirPath = QFile::encodeName(dir);
  WIN32_FIND_DATAW fd;
  // Asked once, the listing keeps its index of names from then on.
  ASSERT_TRUE(ShellReader::KeptFindData(dirPath, Name("f", 0), fd));

  std::map<std::string, TPidlPtr> ids;
  listing->Take(0, SHCONTF_FOLDERS | SHCONTF_NONFOLDERS | SHCONTF_INCLUDEHIDDEN,
                [&](TPidlPtr id, const ShellReader::TChild&) {
                  STRRET sr{};
                  if (FAILED(folder->GetDisplayNameOf(id.get(), SHGDN_INFOLDER | SHGDN_FORPARSING, &sr))) return;
                  const std::string name = StrRetToText(id.get(), sr).toStdString();
                  FreeStrRet(sr);
                  ids[name] = std::move(id);
                });
  ASSERT_EQ(ids.size(), size_t(kFiles));
  auto child = [&](const std::string& name) { return TPidlOwner(ILCombine(folderId.Get(), ids.at(name).get())); };

  // A third goes, others change size, new ones come: in turns, as a busy folder changes.
  for (int i = 0; i < kFiles; ++i) {
    const std::string name = Name("f", i);
    if (i % 3 == 0) {
      ASSERT_TRUE(QFile::remove(path(name)));
      ShellReader::ChildRemoved(child(name).Get());
    } else if (i % 5 == 0) {
      TestEnv::WriteFile(path(name), QByteArray(300, 'y'));
      ShellReader::ChildChanged(child(name).Get());
    }
    if (i % 3 == 2 && i / 3 < kNew) {
      const std::string added = Name("n", i / 3);
      TestEnv::WriteFile(path(added), QByteArray(7, 'z'));
      TPidlOwner id(PathToPidl(path(added)));
      ShellReader::ChildAdded(id.Get());
    }
  }
  ASSERT_TRUE(ShellReader::WaitForReads(20000));

  for (int i = 0; i < kFiles; ++i) {
    const std::string name = Name("f", i);
    const bool found = ShellReader::KeptFindData(dirPath, name, fd);
    if (i % 3 == 0) {
      EXPECT_FALSE(found) << name << " was removed";
      continue;
    }
    ASSERT_TRUE(found) << name;
    EXPECT_EQ(fd.nFileSizeLow, i % 5 == 0 ? 300u : DWORD(i % 200)) << name;
  }
  for (int i = 0; i < kNew; ++i) {
    ASSERT_TRUE(ShellReader::KeptFindData(dirPath, Name("n", i), fd)) << Name("n", i);
    EXPECT_EQ(fd.nFileSizeLow, 7u);
  }
  size_t count = 0;
  listing->Take(0, SHCONTF_FOLDERS | SHCONTF_NONFOLDERS | SHCONTF_INCLUDEHIDDEN,
                [&](TPidlPtr, const ShellReader::TChild&) { ++count; });
  EXPECT_EQ(count, size_t(QDir(dir).entryList(QDir::Files | QDir::Hidden).size()));
}

// A folder changed after its read began and before its watch was in place is read again
// once the watch is; one that did not change since is not.
TEST(KeptListing, AChangeMadeBeforeTheWatchWasInPlaceIsReadOnceItIs) {
  const QString dir = TestEnv::NewDir(QStringLiteral("unwatched"));
  TestEnv::WriteFile(dir + QStringLiteral("/before"));
  const QByteArray dirPath = QFile::encodeName(dir);
  // The folder's own times lie in the past: its read begins after them.
  const timespec past[2] = {{1000000, 0}, {1000000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, dirPath.constData(), past, 0), 0);
  TPidlOwner folderId(PathToPidl(dir));
  ComPtr<IShellFolder> folder;
  ASSERT_TRUE(BindToFolder(DesktopFolder().Get(), folderId.Get(), folder));
  ShellReader::TListingPtr listing = ShellReader::Open(folderId.Get(), folder);
  ASSERT_TRUE(listing && listing->Wait(20000));
  auto count = [&] {
    size_t n = 0;
    listing->Take(0, SHCONTF_FOLDERS | SHCONTF_NONFOLDERS | SHCONTF_INCLUDEHIDDEN,
                  [&](TPidlPtr, const ShellReader::TChild&) { ++n; });
    return n;
  };
  ASSERT_EQ(count(), 1u);

  // Unchanged since its read: not read again.
  const uint64_t listings = ShellReader::Counts().Listings;
  ShellReader::Watched(dirPath);
  ASSERT_TRUE(ShellReader::WaitForReads(20000));
  EXPECT_EQ(ShellReader::Counts().Listings, listings);
  EXPECT_EQ(count(), 1u);

  // Changed while nobody watched it: read again, and the new file is in.
  TestEnv::WriteFile(dir + QStringLiteral("/meanwhile"));
  ShellReader::Watched(dirPath);
  ASSERT_TRUE(ShellReader::WaitForReads(20000));
  ASSERT_TRUE(listing->Wait(20000));
  EXPECT_EQ(count(), 2u);
  WIN32_FIND_DATAW fd;
  EXPECT_TRUE(ShellReader::KeptFindData(dirPath, "meanwhile", fd));
}

}  // namespace
