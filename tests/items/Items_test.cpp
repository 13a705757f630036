/*
 * Tests of the shell item type. Each case builds an item from a path or an item ID list through
 * the fixture's controller, then checks what it answers against files the case makes in its own
 * folder: flags, sizes, dates, detail texts, icons, paste state, overlay and drive type. Some
 * cases use POSIX calls (sparse truncation, raw byte names, chmod, symlinks) to build files that
 * Qt calls alone would not give. Items for missing, virtual or null objects are expected to answer
 * with -1, 0.0 or empty text rather than throw. The one exception case is a path that names
 * nothing.
 */
#include <fcntl.h>
#include <unistd.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QUrl>

#include "platform/shell/ShellColumns.h"
#include "platform/shell/ShellNamespace.h"
#include "platform/system/SysUtils.h"
#include "shell/ORVShExceptions.h"
#include "tests/items/ItemsFixture.h"

namespace {

class ItemTest : public ::testing::Test {
 protected:
  // Root is set from TestEnv::NewDir before every test body, and every P path is built on it.
  void SetUp() override { Root = TestEnv::NewDir(QStringLiteral("items")); }
  // Plain concatenation with no normalizing, e.g. P("sub/child.txt") gives Root +
  // "/sub/child.txt".
  QString P(const QString& rel) { return Root + QLatin1Char('/') + rel; }
  // Takes ownership of what CreateFromPath returns. For a path that names nothing, that call
  // throws EORVInvalidFolder instead (see CreatingFromAPathThatNamesNothingRaises).
  std::unique_ptr<TORVShellItem> Item(const QString& path) {
    return std::unique_ptr<TORVShellItem>(TORVShellItem::CreateFromPath(path, &C));
  }
  QString Root;
  // Items made in a test body are locals destroyed before the fixture, so none outlives the
  // controller they were given.
  TORVShellController C{nullptr};
};

// The desktop is the namespace root but reports no folder flag, no file data and no capabilities.
// Its parent folder is the desktop folder itself.
TEST_F(ItemTest, TheDesktopItem) {
  std::unique_ptr<TORVShellItem> d(TORVShellItem::CreateFromPIDL(DesktopPidl(), &C));
  EXPECT_TRUE(d->GetIsNamespaceRoot());
  EXPECT_TRUE(d->IsDesktop());
  EXPECT_FALSE(d->GetIsFolder());
  EXPECT_TRUE(d->GetFileProperties().Empty());
  EXPECT_TRUE(d->GetFileCapabilities().Empty());
  // All thirteen getters run before the loop starts, so a failure message does not say which flag
  // was set.
  for (bool v : {d->GetCanCopy(), d->GetCanLink(), d->GetCanRename(), d->GetHasPropSheet(), d->GetIsDropTarget(),
                 d->GetIsGhosted(), d->GetIsReadOnly(), d->GetIsHidden(), d->GetHasRemovableMedia(),
                 d->GetIsCompressed(), d->GetIsFileSystemAncestor(), d->GetHasSubFolder(), d->GetIsShared()})
    EXPECT_FALSE(v);
  EXPECT_EQ(d->GetParentFolder().Get(), DesktopFolder().Get());
  EXPECT_EQ(d->GetDisplayName(), QStringLiteral("Desktop"));
  EXPECT_EQ(d->GetItems()->GetCount(), 0);
}

// A folder reports size 0, yet both its size column and FormatSizeKB of that 0 are empty text, not
// "0".
TEST_F(ItemTest, AFolderOnDisk) {
  QDir(Root).mkdir(QStringLiteral("folder"));
  auto f = Item(P(QStringLiteral("folder")));
  EXPECT_TRUE(f->GetIsFileSystem());
  EXPECT_TRUE(f->GetIsFileFolder());
  EXPECT_TRUE(f->GetIsFolder());
  EXPECT_FALSE(f->GetIsFile());
  EXPECT_EQ(f->GetFileSize(), 0);
  EXPECT_EQ(f->GetDetailItem(cdSize), QString());
  EXPECT_EQ(FormatSizeKB(f->GetFileSize()), QString());
  EXPECT_EQ(f->GetDisplayName(), QStringLiteral("folder"));
  EXPECT_EQ(f->GetExtDisplayName(), QStringLiteral("folder"));
  EXPECT_EQ(f->GetPath(), P(QStringLiteral("folder")));
  EXPECT_TRUE(f->GetFileProperties().Contains(fpFolder));
  EXPECT_TRUE(f->GetFileProperties().Contains(fpFileSystem));
  EXPECT_TRUE(f->GetFileCapabilities().Contains(fcCanRename));
}

TEST_F(ItemTest, AFileAndItsDetails) {
  // 1536 bytes, exactly 1.5 KiB, so the formatted size has a fraction.
  TestEnv::WriteFile(P(QStringLiteral("data.txt")), QByteArray(1536, 'x'));
  SetMTime(P(QStringLiteral("data.txt")), 2021);
  auto f = Item(P(QStringLiteral("data.txt")));
  EXPECT_TRUE(f->GetIsFile());
  EXPECT_FALSE(f->GetIsFolder());
  EXPECT_EQ(f->GetFileSize(), 1536);
  EXPECT_EQ(f->GetDetailItem(cdSize), QStringLiteral("1536"));
  EXPECT_EQ(f->GetExtension(), QStringLiteral(".txt"));
  // 1536 / 1024 = 1.5, shown with two decimals as "1.50 KB".
  EXPECT_EQ(FormatSizeKB(1536), QStringLiteral("1.50 KB"));
  // 1536 MiB / 1024 = 1,572,864 KB: group separators and two decimals still apply to large values.
  // The LL suffix makes the product 64-bit.
  EXPECT_EQ(FormatSizeKB(1536 * 1024 * 1024LL), QStringLiteral("1,572,864.00 KB"));
  EXPECT_EQ(f->GetDetailItem(cdName), QStringLiteral("data.txt"));
  EXPECT_EQ(DateTimeToQDateTime(f->GetModifiedDate()).date().year(), 2021);
  EXPECT_FALSE(f->GetDetailItem(cdWriteDate).isEmpty());
  EXPECT_EQ(f->GetDetailItem(cdCustom), QString());
  TStringList* details = f->GetDetails();
  // The details list has 13 entries. Index 0 is the name; indices 5 and 6 are date texts, checked
  // in DatesFromTheYear2050OnAreZero.
  ASSERT_EQ(details->GetCount(), 13);
  EXPECT_EQ(details->Get(0), QStringLiteral("data.txt"));
  EXPECT_FALSE(details->Get(4).isEmpty());
  EXPECT_FALSE(f->GetTypeName().isEmpty());
}

TEST_F(ItemTest, SizesBeyondFourGibibytes) {
  const QString path = P(QStringLiteral("big.bin"));
  int fd = ::open(QFile::encodeName(path).constData(), O_CREAT | O_WRONLY, 0644);
  ASSERT_GE(fd, 0);
  // 5 GiB + 7 = 5,368,709,127 bytes, beyond 32 bits. Both the number and its column text must keep
  // every digit.
  const int64_t size = 5LL * 1024 * 1024 * 1024 + 7;
  ASSERT_EQ(ftruncate(fd, size), 0);  // sparse: costs no disk
  ::close(fd);
  auto f = Item(path);
  EXPECT_EQ(f->GetFileSize(), size);
  EXPECT_EQ(f->GetDetailItem(cdSize), QString::number(size));
}

// Letters come from the name and the mode: a leading dot gives H, no write bits gives R, and both
// give "HR" in that order.
TEST_F(ItemTest, AttributeLetters) {
  struct {
    const char* Name;
    mode_t Mode;
    const char* Letters;
    TORVShellFileAttributes Set;
  } cases[] = {
      {"plain", 0644, "", {}},
      {"readonly", 0444, "R", {faReadOnly}},
      {".hidden", 0644, "H", {faHidden}},
      {".both", 0444, "HR", {faHidden, faReadOnly}},
  };
  // A file without write bits is read-only for root as well, who could write it anyway.
  for (const auto& c : cases) {
    const QString path = P(QString::fromLatin1(c.Name));
    TestEnv::WriteFile(path, "x");
    // chmod runs after WriteFile, so the write can still open even the 0444 cases.
    chmod(QFile::encodeName(path).constData(), c.Mode);
    auto f = Item(path);
    EXPECT_EQ(f->GetFileAttributesStr(), QString::fromLatin1(c.Letters)) << c.Name;
    EXPECT_TRUE(f->GetFileAttributes() == c.Set) << c.Name;
  }
}

// A modification time in 2051 is reported as 0.0, and every text derived from it is empty.
TEST_F(ItemTest, DatesFromTheYear2050OnAreZero) {
  const QString path = P(QStringLiteral("future"));
  TestEnv::WriteFile(path, "x");
  SetMTime(path, 2051);
  auto f = Item(path);
  EXPECT_EQ(f->GetModifiedDate(), 0.0);
  EXPECT_EQ(f->GetDetailItem(cdWriteDate), QString());
  // The texts made from the value are empty whichever route fills the details.
  EXPECT_EQ(f->GetDetails()->Get(5), QString());
  EXPECT_EQ(f->GetDetails()->Get(6), QString());
}

// A missing folder path must raise EORVInvalidFolder with message "Invalid folder" and code 1. Any
// other exception type escapes and fails the test.
TEST_F(ItemTest, CreatingFromAPathThatNamesNothingRaises) {
  try {
    Item(P(QStringLiteral("no/such/dir")));
    FAIL() << "no exception";
  } catch (const EORVInvalidFolder& e) {
    EXPECT_EQ(e.Message(), QStringLiteral("Invalid folder"));
    EXPECT_EQ(e.GetErrorCode(), 1);
  }
}

// Nothing is read before the removal, so the first reads find no file and give -1, -1.0 and empty
// attribute text. The display name still comes from the item ID.
TEST_F(ItemTest, AnItemWhoseFileVanishedKeepsItsUnloadedValues) {
  const QString path = P(QStringLiteral("gone"));
  TestEnv::WriteFile(path, "xyz");
  auto f = Item(path);
  QFile::remove(path);
  EXPECT_EQ(f->GetFileSize(), -1);
  EXPECT_EQ(f->GetModifiedDate(), -1.0);
  EXPECT_EQ(f->GetFileAttributesStr(), QString());
  EXPECT_EQ(f->GetDisplayName(), QStringLiteral("gone"));
}

TEST_F(ItemTest, NamesThatAreNotUtf8RoundTrip) {
  // Bytes 0xFF 0xFE are not valid UTF-8, so the name cannot be written through a QString path.
  const QByteArray raw = QFile::encodeName(Root) + "/bad\xff\xfe-name";
  int fd = ::open(raw.constData(), O_CREAT | O_WRONLY, 0644);
  ASSERT_GE(fd, 0);
  ::close(fd);
  // The item comes from enumerating the folder, not from parsing a text path, so its text form is
  // produced by the item itself.
  TPidlOwner dir(PathToPidl(Root));
  TRecordingView view(&C);
  C.Enumerate(dir.Get(), &view, {eoFolders, eoNonFolders});
  ASSERT_EQ(view.Items.GetCount(), 1);
  TORVCustomShellItem* item = view.Items.GetItem(0);
  // The path parses back to the same object.
  TPidlOwner back(PathToPidl(item->GetPath()));
  ASSERT_TRUE(back);
  EXPECT_TRUE(PidlsEqual(back.Get(), item->GetAbsoluteID()));
  // Converting the item's path text back to bytes must give exactly the bytes on disk.
  EXPECT_EQ(TextToPathBytes(item->GetPath()), raw);
  EXPECT_EQ(item->GetFileSize(), 0);
}

// The size is read before Assign, so the copy must carry a loaded value. 5 is the length of
// "hello".
TEST_F(ItemTest, AssignCopiesCachedValuesAndOwnsItsLists) {
  TestEnv::WriteFile(P(QStringLiteral("a.txt")), "hello");
  auto a = Item(P(QStringLiteral("a.txt")));
  a->SetData(7);
  a->SetLevel(3);
  a->SetChecked(true);
  (void)a->GetFileSize();
  // b starts empty and takes everything, including its item ID, from Assign.
  TORVShellItem b(&C);
  b.Assign(a.get());
  a.reset();  // the copy must not lean on the source
  EXPECT_EQ(b.GetDisplayName(), QStringLiteral("a.txt"));
  EXPECT_EQ(b.GetFileSize(), 5);
  EXPECT_EQ(b.GetData(), 7u);
  EXPECT_EQ(b.GetLevel(), 3);
  EXPECT_TRUE(b.GetChecked());
  EXPECT_TRUE(b.GetIsFile());
  EXPECT_EQ(PidlToPath(b.GetAbsoluteID()), P(QStringLiteral("a.txt")));
}

// The callback fires only on a change. The item starts unchecked, so false→no call, true→call,
// true→no call, false→call, giving {true, false}.
TEST_F(ItemTest, CheckingNotifiesOnlyOnChange) {
  TestEnv::WriteFile(P(QStringLiteral("c")), "");
  auto f = Item(P(QStringLiteral("c")));
  std::vector<bool> calls;
  f->SetOnCheckItem([&](TObject* sender, bool v) {
    EXPECT_EQ(sender, f.get());
    calls.push_back(v);
  });
  f->SetChecked(false);
  f->SetChecked(true);
  f->SetChecked(true);
  f->SetChecked(false);
  EXPECT_EQ(calls, (std::vector<bool>{true, false}));
}

// The Computer object from CSIDL_DRIVES is a folder outside the file system, so it has size -1 and
// an empty size column.
TEST_F(ItemTest, VirtualObjectsHaveNoFileData) {
  TPidlOwner computer;
  ASSERT_EQ(SHGetSpecialFolderLocation(nullptr, CSIDL_DRIVES, computer.Put()), S_OK);
  std::unique_ptr<TORVShellItem> c(TORVShellItem::CreateFromPIDL(computer.Get(), &C));
  EXPECT_EQ(c->GetDisplayName(), QStringLiteral("Computer"));
  EXPECT_TRUE(c->GetIsFolder());
  EXPECT_FALSE(c->GetIsFileSystem());
  EXPECT_EQ(c->GetFileSize(), -1);
  EXPECT_EQ(c->GetDetailItem(cdSize), QString());
}

// Neither a null item ID nor a null controller makes the getters throw. They answer null, empty,
// false or -1.
TEST_F(ItemTest, EmptyItemsAnswerQuietly) {
  std::unique_ptr<TORVShellItem> e(TORVShellItem::CreateFromPIDL(nullptr, &C));
  EXPECT_EQ(e->GetAbsoluteID(), nullptr);
  EXPECT_EQ(e->GetDisplayName(), QString());
  EXPECT_FALSE(e->GetIsFolder());
  TORVShellItem none(nullptr);
  EXPECT_FALSE(none.GetCanCopy());
  EXPECT_FALSE(none.GetIsFileSystem());
  EXPECT_EQ(none.GetFileSize(), -1);
}

// The parent shell folder, the parent folder and the parent interface are the same object.
TEST_F(ItemTest, TheParentShellFolderIsTheFolderThatHoldsTheItem) {
  QDir(Root).mkdir(QStringLiteral("sub"));
  TestEnv::WriteFile(P(QStringLiteral("sub/child.txt")), "c");
  auto f = Item(P(QStringLiteral("sub/child.txt")));
  ComPtr<IShellFolder> parent = f->GetParentShellFolder();
  ASSERT_TRUE(parent);
  EXPECT_EQ(parent.Get(), f->GetParentFolder().Get());
  EXPECT_EQ(parent.Get(), f->GetParentShellFolderIntf().Get());
  // The item's own relative list names it in that folder.
  STRRET name{};
  // SHGDN_FORPARSING gives the full path, so parent plus relative ID names the file.
  ASSERT_EQ(parent->GetDisplayNameOf(f->GetRelativeID(), SHGDN_FORPARSING, &name), S_OK);
  EXPECT_EQ(StrRetToText(f->GetRelativeID(), name), P(QStringLiteral("sub/child.txt")));
  // The STRRET is freed after its text is taken.
  FreeStrRet(name);
}

TEST_F(ItemTest, DetailsInfoGivesEachColumnsTitleTextAndState) {
  TestEnv::WriteFile(P(QStringLiteral("data.txt")), QByteArray(1536, 'x'));
  auto f = Item(P(QStringLiteral("data.txt")));
  const TShellItemDetailsInfoArray info = f->GetDetailsInfo();
  ASSERT_GE(info.size(), 4u);
  EXPECT_EQ(info[0].Title, QStringLiteral("Name"));
  EXPECT_EQ(info[0].View, QStringLiteral("data.txt"));
  EXPECT_TRUE(info[0].Flags & SHCOLSTATE_ONBYDEFAULT);
  bool sawSize = false, sawType = false;
  for (const TShellItemDetailsInfo& column : info) {
    if (column.Title == QStringLiteral("Size")) {
      sawSize = true;
      // Either a KB unit or the 1.5 figure is accepted, so the check does not fix one exact
      // format.
      EXPECT_TRUE(column.View.contains(QStringLiteral("KB")) || column.View.contains(QStringLiteral("1.5")))
          << column.View.toStdString();
    }
    if (column.Title == QStringLiteral("Type")) {
      sawType = true;
      EXPECT_EQ(column.View, f->GetTypeName());
    }
  }
  EXPECT_TRUE(sawSize);
  EXPECT_TRUE(sawType);
  std::unique_ptr<TORVShellItem> empty(TORVShellItem::CreateFromPIDL(nullptr, &C));
  // An item without an object has no columns at all.
  EXPECT_TRUE(empty->GetDetailsInfo().empty());
}

TEST_F(ItemTest, GetIconCopiesTheIconOfEachKindAndClearsForNone) {
  TestEnv::WriteFile(P(QStringLiteral("picture.png")), "not really");
  auto f = Item(P(QStringLiteral("picture.png")));
  for (TORVShellIconType type : {itSmallClosed, itSmallOpen, itLargeClosed, itLargeOpen}) {
    SCOPED_TRACE(int(type));
    TIcon icon;
    f->GetIcon(type, icon);
    ASSERT_FALSE(icon.Empty());
    // A copy of its own: the item's icon stays when the copy goes.
    EXPECT_NE(icon.GetHandle(), (type == itSmallClosed ? f->GetSmallIcon() : type == itSmallOpen ? f->GetSmallOpenIcon()
                                 : type == itLargeClosed ? f->GetLargeIcon() : f->GetLargeOpenIcon())->GetHandle());
  }
  TIcon small, large;
  f->GetIcon(itSmallClosed, small);
  f->GetIcon(itLargeClosed, large);
  // availableSizes().value(0) is a default QSize with width -1 when an icon lists no sizes.
  EXPECT_LT(small.ToQIcon().availableSizes().value(0).width(), large.ToQIcon().availableSizes().value(0).width());
  // An item without an object gives no icon, and clears the one it was given.
  std::unique_ptr<TORVShellItem> empty(TORVShellItem::CreateFromPIDL(nullptr, &C));
  empty->GetIcon(itLargeClosed, large);
  EXPECT_TRUE(large.Empty());
}

TEST_F(ItemTest, CanPasteOnlyIntoFoldersWhileTheClipboardHoldsFiles) {
  QDir(Root).mkdir(QStringLiteral("target"));
  TestEnv::WriteFile(P(QStringLiteral("file.txt")), "f");
  QClipboard* clipboard = QGuiApplication::clipboard();
  // QClipboard takes ownership of the QMimeData given to setMimeData, and each offer replaces the
  // previous one.
  auto offer = [&](const char* mimeType, const QByteArray& bytes) {
    auto* data = new QMimeData;
    data->setData(QString::fromLatin1(mimeType), bytes);
    clipboard->setMimeData(data);
  };
  // Files put there by this program or by another one, as a URI list.
  offer("text/uri-list", QUrl::fromLocalFile(P(QStringLiteral("file.txt"))).toEncoded() + "\r\n");
  EXPECT_TRUE(Item(P(QStringLiteral("target")))->GetCanPaste());
  // A file is no paste target, even while the clipboard holds files.
  EXPECT_FALSE(Item(P(QStringLiteral("file.txt")))->GetCanPaste());
  // Bytes that are no item ID array, and plain text, are nothing to paste.
  offer(ShellIDListMimeType, QByteArray("x"));
  EXPECT_FALSE(Item(P(QStringLiteral("target")))->GetCanPaste());
  offer("text/plain", QByteArray("x"));
  EXPECT_FALSE(Item(P(QStringLiteral("target")))->GetCanPaste());
  clipboard->clear();
  // An empty clipboard gives false as well.
  EXPECT_FALSE(Item(P(QStringLiteral("target")))->GetCanPaste());
}

TEST_F(ItemTest, OverlayIconIndexMarksLinksOnly) {
  TestEnv::WriteFile(P(QStringLiteral("plain.txt")), "p");
  ASSERT_TRUE(QFile::link(P(QStringLiteral("plain.txt")), P(QStringLiteral("link.txt"))));
  // An ordinary file has overlay index -1.
  EXPECT_EQ(Item(P(QStringLiteral("plain.txt")))->GetOverlayIconIndex(), -1);
  auto link = Item(P(QStringLiteral("link.txt")));
  ASSERT_TRUE(link->GetIsLink());
  const int32_t overlay = link->GetOverlayIconIndex();
  EXPECT_GE(overlay, 0);
  SHFILEINFOW info{};
  // A symlink's overlay must match what SHGetFileInfoW returns for the same path with
  // SHGFI_LINKOVERLAY.
  EXPECT_EQ(overlay, int32_t(SHGetFileInfoW(reinterpret_cast<LPCWSTR>(P(QStringLiteral("link.txt")).utf16()), 0,
                                            &info, sizeof info, SHGFI_LINKOVERLAY)));
}

TEST_F(ItemTest, DriveTypeFollowsTheMountAndVirtualObjectsHaveNoRoot) {
  // /dev/shm is checked only where it exists as a folder.
  if (QFileInfo(QStringLiteral("/dev/shm")).isDir()) {
    std::unique_ptr<TORVShellItem> shm(TORVShellItem::CreateFromPath(QStringLiteral("/dev/shm"), &C));
    EXPECT_EQ(shm->GetDriveType(), int32_t(DRIVE_RAMDISK));
  }
  // The root of a mount lies on some real drive; a folder below it is no drive's root.
  std::unique_ptr<TORVShellItem> root(TORVShellItem::CreateFromPath(QStringLiteral("/"), &C));
  // / must report one of the real drive kinds, from DRIVE_REMOVABLE up to DRIVE_RAMDISK.
  EXPECT_GE(root->GetDriveType(), int32_t(DRIVE_REMOVABLE));
  EXPECT_LE(root->GetDriveType(), int32_t(DRIVE_RAMDISK));
  // The test folder is not a mount root, so it reports DRIVE_NO_ROOT_DIR.
  EXPECT_EQ(Item(Root)->GetDriveType(), int32_t(DRIVE_NO_ROOT_DIR));
  TPidlOwner computer;
  ASSERT_EQ(SHGetSpecialFolderLocation(nullptr, CSIDL_DRIVES, computer.Put()), S_OK);
  std::unique_ptr<TORVShellItem> c(TORVShellItem::CreateFromPIDL(computer.Get(), &C));
  // A virtual folder has no root on any drive.
  EXPECT_EQ(c->GetDriveType(), int32_t(DRIVE_NO_ROOT_DIR));
}

}  // namespace
