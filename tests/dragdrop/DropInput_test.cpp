// Drops and pastes from outside: file lists in every form other programs use, and what the
// folders' drop targets make of them, including data that lies and drops that would lose
// files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QMimeData>
#include <cstring>
#include <memory>

#include "platform/shell/DragDrop.h"
#include "platform/shell/ShellClipboard.h"
#include "platform/shell/ShellNamespace.h"
#include "shell/ORVShController.h"
#include "shell/ORVShPIDL.h"
#include "tests/support/TestEnv.h"
#include "views/ORVShDragDrop.h"
#include "views/ORVStartup.h"

namespace {

// `first` is the offset of the first name; 20 puts the names directly after the header. The point
// and the non-client flag are zero, and `wide` selects UTF-16 names.
QByteArray Header(uint32_t first, bool wide) {
  DROPFILES h{first, 0, 0, FALSE, wide ? TRUE : FALSE};
  return QByteArray(reinterpret_cast<const char*>(&h), sizeof h);
}

TEST(DropFilesTest, ReadsNarrowAndWideBlocksAndRefusesBlocksThatLie) {
  QList<QByteArray> paths;
  // A block built by MakeDropFiles must read back as the same paths, spaces included.
  ASSERT_TRUE(DragDrop::ReadDropFiles(DragDrop::MakeDropFiles({"/tmp/a b", "/etc/hosts"}), paths));
  EXPECT_EQ(paths, QList<QByteArray>({"/tmp/a b", "/etc/hosts"}));
  QByteArray wide = Header(20, true);
  const std::u16string name = u"/tmp/\u00e4";
  wide.append(reinterpret_cast<const char*>(name.data()), qsizetype(name.size() * 2));
  // Four zero bytes are one UTF-16 zero that ends the name and another that ends the list. The
  // path comes back as the UTF-8 form of the same name.
  wide.append(4, '\0');
  ASSERT_TRUE(DragDrop::ReadDropFiles(wide, paths));
  EXPECT_EQ(paths, QList<QByteArray>({QByteArray("/tmp/\xC3\xA4")}));

  // Every block here must be refused. The cases cover a block shorter than its header, a first
  // name outside the block or inside the header, a missing terminator or end mark, a relative
  // name, an odd byte count in a wide block, and an empty list.
  struct TCase {
    const char* What;
    QByteArray Block;
  } bad[] = {
      {"shorter than its header", QByteArray("\x14\0\0\0", 4)},
      {"first name beyond the end", Header(400, false) + "/a\0\0"},
      {"first name inside the header", Header(8, false) + "/a\0\0"},
      {"no terminating zero", Header(20, false) + "/a"},
      {"names but no end mark", Header(20, false) + QByteArray("/a\0/b", 5)},
      {"a relative name", Header(20, false) + QByteArray("a.txt\0\0", 7)},
      {"a wide name cut in half", Header(20, true) + QByteArray("/\0a", 3)},
      {"no name at all", Header(20, false) + QByteArray("\0", 1)},
  };
  for (const TCase& c : bad) EXPECT_FALSE(DragDrop::ReadDropFiles(c.Block, paths)) << c.What;
}

// An object with no path is an empty name among the others: the names after it are read,
// and what lies behind the end mark is not.
TEST(DropFilesTest, EmptyNamesAreSkippedAndTheNamesAfterThemRead) {
  // The names /a, empty, /b, empty are each followed by one UTF-16 zero, so the empty name sits
  // between two real names in a wide block.
  QByteArray wideMiddle = Header(20, true);
  for (const std::u16string& n : {std::u16string(u"/a"), std::u16string(), std::u16string(u"/b"), std::u16string()}) {
    wideMiddle.append(reinterpret_cast<const char*>(n.data()), qsizetype(n.size() * 2));
    wideMiddle.append(2, '\0');
  }
  struct TCase {
    const char* What;
    QByteArray Block;
    QList<QByteArray> Paths;  // empty: refused
  } cases[] = {
      {"first", DragDrop::MakeDropFiles({"", "/a", "/b"}), {"/a", "/b"}},
      {"between", DragDrop::MakeDropFiles({"/a", "", "/b"}), {"/a", "/b"}},
      {"last", DragDrop::MakeDropFiles({"/a", "/b", ""}), {"/a", "/b"}},
      {"wide, between", wideMiddle, {"/a", "/b"}},
      {"only objects without a path", DragDrop::MakeDropFiles({"", ""}), {}},
      {"bytes behind the end mark", Header(20, false) + QByteArray("/a\0\0junk", 8), {"/a"}},
      {"a name behind the end mark", Header(20, false) + QByteArray("/a\0\0rel\0\0", 9), {"/a"}},
  };
  // A refusal is expected exactly when no paths are listed. Each case starts from a fresh list so
  // nothing carries over from the last one.
  for (const TCase& c : cases) {
    QList<QByteArray> paths;
    EXPECT_EQ(DragDrop::ReadDropFiles(c.Block, paths), !c.Paths.isEmpty()) << c.What;
    EXPECT_EQ(paths, c.Paths) << c.What;
  }
}

// src/a.txt and target/a.txt hold different text so a drop onto the taken name shows which copy
// survived. The clipboard is cleared before and after each test so no test sees another's
// contents.
class DropTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Root = TestEnv::NewDir(QStringLiteral("drop"));
    QDir(Root).mkpath(QStringLiteral("target/inner"));
    QDir(Root).mkpath(QStringLiteral("src"));
    TestEnv::WriteFile(P("src/a.txt"), "new a");
    TestEnv::WriteFile(P("src/b.txt"), "b");
    TestEnv::WriteFile(P("target/a.txt"), "old a");
    ShellClipboard::Clear();
  }
  void TearDown() override { ShellClipboard::Clear(); }
  QString P(const QString& rel) const { return Root + QLatin1Char('/') + rel; }
  QString P(const char* rel) const { return P(QString::fromUtf8(rel)); }
  QByteArray B(const char* rel) const { return QFile::encodeName(P(rel)); }
  // A missing file reads as a marker that no test expects, rather than as empty content.
  static QByteArray Read(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
  }
  // Passing `kdeCut` adds the KDE cut marker beside the URI list. The result is null when nothing
  // usable came in, which the URI list test relies on.
  ComPtr<IDataObject> Offer(const QByteArray& uriList, const char* kdeCut = nullptr) {
    QMimeData mime;
    mime.setData(QStringLiteral("text/uri-list"), uriList);
    if (kdeCut) mime.setData(QStringLiteral("application/x-kde-cutselection"), kdeCut);
    return DragDrop::MimeToDataObject(&mime);
  }
  // The shell's drop target of a folder, as a view asks for it.
  ComPtr<IDropTarget> TargetOf(const char* rel) {
    // The desktop folder is asked for the drop target of one absolute item. The returned pointer
    // stays null when the folder gives none.
    TPidlOwner abs(ShellPathToPidl(B(rel)));
    LPCITEMIDLIST list = abs.Get();
    ComPtr<IDropTarget> target;
    DesktopFolder()->GetUIObjectOf(nullptr, 1, &list, IID_IDropTarget, nullptr, target.PutVoid());
    return target;
  }
  // DragEnter, DragOver and Drop as a view hands them on; the effect the target settled on.
  DWORD DropOn(IDropTarget* target, IDataObject* data, DWORD keys, HRESULT* answer = nullptr) {
    // The effect is reset before each call because each call writes back the effect it chose. Drop
    // gets `keys` without the left button, as when the button is released. The effect from
    // DragOver is kept so the drop can be checked against it.
    DWORD effect = DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK;
    target->DragEnter(data, keys | MK_LBUTTON, 0, 0, &effect);
    effect = DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK;
    target->DragOver(keys | MK_LBUTTON, 0, 0, &effect);
    const DWORD offered = effect;
    effect = DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK;
    const HRESULT hr = target->Drop(data, keys, 0, 0, &effect);
    if (answer) *answer = hr;
    EXPECT_EQ(offered, effect) << "the drop does what the cursor showed";
    return effect;
  }

  TORVStartup Library;
  QString Root;
};

// Only `file` URIs with an empty or local host that name an existing file count. A case with 0
// files expects Offer to give no data object at all.
TEST_F(DropTest, OnlyLocalFilesThatExistComeInFromAUriList) {
  const QByteArray a = ShellClipboard::PathToUri(B("src/a.txt"));
  struct TCase {
    const char* What;
    QByteArray List;
    int Files;
  } cases[] = {
      {"a local file", a + "\r\n", 1},
      {"a comment and blank lines around it", "# from somewhere\r\n\r\n" + a + "\r\n\r\n", 1},
      {"bare LF line ends", a + "\n" + ShellClipboard::PathToUri(B("src/b.txt")), 2},
      {"web addresses", "http://example.org/a.txt\r\nsmb://server/share/x\r\n", 0},
      {"a relative reference", "src/a.txt\r\nfile:src/a.txt\r\n", 0},
      {"another host's file", "file://elsewhere" + QFile::encodeName(P("src/a.txt")) + "\r\n", 0},
      {"a file that does not exist", ShellClipboard::PathToUri(B("src/gone.txt")) + "\r\n", 0},
      {"an escaped zero", "file:///tmp/a%00b\r\n", 0},
      {"malformed escapes", "file:///%%zz%\r\n", 0},
      {"one good among bad ones", "http://x/\r\n" + a + "\r\nfile://h/x\r\n", 1},
  };
  for (const TCase& c : cases) {
    ComPtr<IDataObject> data = Offer(c.List);
    QList<QByteArray> paths;
    if (c.Files == 0) {
      EXPECT_FALSE(data) << c.What;
      continue;
    }
    ASSERT_TRUE(data) << c.What;
    ASSERT_TRUE(DragDrop::DataObjectFiles(data.Get(), paths)) << c.What;
    EXPECT_EQ(paths.size(), c.Files) << c.What;
    // Every accepted case lists src/a.txt first, so the first path is always that file.
    EXPECT_EQ(paths.first(), B("src/a.txt")) << c.What;
  }
}

TEST_F(DropTest, AnItemIdArrayWhoseOffsetsLieIsLeftOutButTheFilesStillCome) {
  QMimeData mime;
  mime.setData(QStringLiteral("text/uri-list"), ShellClipboard::PathToUri(B("src/a.txt")) + "\r\n");
  QByteArray lying("\x01\0\0\0\x0C\0\0\0\xF0\xFF\0\0\0\0", 14);  // list 1 far beyond the end
  mime.setData(QLatin1String(ShellIDListMimeType), lying);
  ComPtr<IDataObject> data = DragDrop::MimeToDataObject(&mime);
  ASSERT_TRUE(data);
  const FORMATETC f{ORVShellIDListFormat(), nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
  // The ID list array that fails to parse is not offered as a format at all, while the URI list
  // still yields the files. The direct parse confirms the array itself is refused.
  EXPECT_EQ(data->QueryGetData(&f), DV_E_FORMATETC);
  QList<QByteArray> paths;
  EXPECT_TRUE(DragDrop::DataObjectFiles(data.Get(), paths));
  PItemIDList parent = nullptr;
  std::vector<PItemIDList> children;
  EXPECT_FALSE(ShellClipboard::ReadIdListArray(lying, parent, children));
}

// Only an existing folder this process can write to gets a target; a file or a missing path gets
// none. The superuser can write regardless of mode bits, so that case is skipped. Mode 0755 is put
// back afterwards.
TEST_F(DropTest, WritableFoldersHaveADropTargetFilesAndReadOnlyFoldersNone) {
  EXPECT_TRUE(TargetOf("target"));
  EXPECT_FALSE(TargetOf("src/a.txt"));
  EXPECT_FALSE(TargetOf("src/gone"));
  if (geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
  QDir(Root).mkpath(QStringLiteral("locked"));
  chmod(QFile::encodeName(P("locked")).constData(), 0555);
  EXPECT_FALSE(TargetOf("locked"));
  chmod(QFile::encodeName(P("locked")).constData(), 0755);
}

// Control forces a copy, and the source remains. With no keys the drop stays on the same disk and
// moves. The copy is removed in between so the move does not land on a taken name.
TEST_F(DropTest, ControlCopiesShiftMovesAndASameDiskDropMoves) {
  auto target = TargetOf("target/inner");
  ASSERT_TRUE(target);
  auto data = Offer(ShellClipboard::PathToUri(B("src/b.txt")));
  EXPECT_EQ(DropOn(target.Get(), data.Get(), MK_CONTROL), DROPEFFECT_COPY);
  EXPECT_EQ(Read(P("target/inner/b.txt")), "b");
  EXPECT_TRUE(QFile::exists(P("src/b.txt")));
  QFile::remove(P("target/inner/b.txt"));
  EXPECT_EQ(DropOn(target.Get(), data.Get(), 0), DROPEFFECT_MOVE);
  EXPECT_EQ(Read(P("target/inner/b.txt")), "b");
  EXPECT_FALSE(QFile::exists(P("src/b.txt")));
}

// Every key state must end in DROPEFFECT_NONE with S_OK. Afterwards `target` still holds exactly
// a.txt and inner, with inner's file intact.
TEST_F(DropTest, AFolderDroppedIntoItselfOrItsChildIsRefusedAndStaysWhole) {
  TestEnv::WriteFile(P("target/inner/keep.txt"), "keep");
  auto data = Offer(ShellClipboard::PathToUri(B("target")));
  for (const char* into : {"target", "target/inner"}) {
    auto target = TargetOf(into);
    ASSERT_TRUE(target);
    for (DWORD keys : {DWORD(0), MK_CONTROL, MK_SHIFT}) {
      HRESULT hr = E_FAIL;
      EXPECT_EQ(DropOn(target.Get(), data.Get(), keys, &hr), DROPEFFECT_NONE) << into << " keys " << keys;
      EXPECT_EQ(hr, S_OK);
    }
  }
  EXPECT_EQ(Read(P("target/inner/keep.txt")), "keep");
  EXPECT_EQ(QDir(P("target")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
            QStringList({"a.txt", "inner"}));
}

TEST_F(DropTest, ADropOntoATakenNameWithoutAWindowKeepsBothFiles) {
  // With no window and no prompt, the colliding name gets a suffix: a.txt becomes "a (2).txt", and
  // the old a.txt keeps its text.
  auto target = DragDrop::CreateFolderDropTarget(B("target"), nullptr, /*noUi=*/true);
  auto data = Offer(ShellClipboard::PathToUri(B("src/a.txt")));
  EXPECT_EQ(DropOn(target.Get(), data.Get(), MK_CONTROL), DROPEFFECT_COPY);
  EXPECT_EQ(Read(P("target/a.txt")), "old a");
  EXPECT_EQ(Read(P("target/a (2).txt")), "new a");
}

TEST_F(DropTest, WhatOffersNoFilesIsRefused) {
  auto target = TargetOf("target");
  DWORD effect = DROPEFFECT_COPY;
  // A null data object is answered S_OK but with no effect.
  EXPECT_EQ(target->DragEnter(nullptr, MK_LBUTTON, 0, 0, &effect), S_OK);
  EXPECT_EQ(effect, DROPEFFECT_NONE);
  // A data object of virtual objects offers an empty name: nothing to copy.
  TORVShellPIDLS set;
  set.Add(DesktopPidl());
  PItemIDList trash = SystemFolderToPidl(sfRecycleBin);
  set.Add(trash);
  FreePidl(trash);
  auto virtualItems = MakeCom<TORVShellDataObject>(&set);
  effect = DROPEFFECT_COPY;
  // The only name is empty, so Drop fails and reports no effect.
  EXPECT_EQ(target->Drop(virtualItems.Get(), 0, 0, 0, &effect), E_FAIL);
  EXPECT_EQ(effect, DROPEFFECT_NONE);
}

// The clipboard as other programs leave it: the paste sees it and a cut there is a move here.
TEST_F(DropTest, PasteTakesWhatOtherProgramsPutOnTheClipboard) {
  // Each case offers src/a.txt in one clipboard form. The gnome form marks a move with a first
  // line of "cut", the KDE marker with "1". "copy" and "0" are copies, as is a URI list without a
  // marker.
  TORVShellController c{nullptr};
  std::unique_ptr<TORVCustomShellItem> folder(c.CreateShellItem(P("target/inner")));
  std::unique_ptr<TORVCustomShellItem> file(c.CreateShellItem(P("src/b.txt")));
  const QByteArray uri = ShellClipboard::PathToUri(B("src/a.txt"));
  struct TCase {
    const char* Format;
    QByteArray Data;
    const char* Kde;
    bool Moves;
  } cases[] = {
      {"text/uri-list", uri + "\r\n", nullptr, false},
      {"x-special/gnome-copied-files", "copy\n" + uri, nullptr, false},
      {"text/uri-list", uri + "\r\n", "0", false},
      {"x-special/gnome-copied-files", "cut\n" + uri, nullptr, true},
      {"text/uri-list", uri + "\r\n", "1", true},
  };
  for (const TCase& k : cases) {
    SCOPED_TRACE(std::string(k.Format) + (k.Kde ? k.Kde : "") + (k.Moves ? " cut" : " copy"));
    // The source is rewritten and the destination removed so every case starts from the same files
    // whatever the previous case moved.
    TestEnv::WriteFile(P("src/a.txt"), "new a");
    QFile::remove(P("target/inner/a.txt"));
    auto* mime = new QMimeData;
    mime->setData(QLatin1String(k.Format), k.Data);
    if (k.Kde) mime->setData(QStringLiteral("application/x-kde-cutselection"), k.Kde);
    QApplication::clipboard()->setMimeData(mime);
    EXPECT_TRUE(folder->GetCanPaste());
    // A file item never accepts a paste, whatever the clipboard holds.
    EXPECT_FALSE(file->GetCanPaste());
    ASSERT_TRUE(c.PasteFromClipboard(folder.get()));
    EXPECT_EQ(Read(P("target/inner/a.txt")), "new a");
    EXPECT_EQ(QFile::exists(P("src/a.txt")), !k.Moves);
  }
  // Plain text offers no files, so the folder can no longer paste.
  QApplication::clipboard()->setText(QStringLiteral("just words"));
  EXPECT_FALSE(folder->GetCanPaste());
}

}  // namespace
