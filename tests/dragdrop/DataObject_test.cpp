// The shell data object: the formats it offers, its answers, and the bytes of the item ID
// array and of the file list; its format enumerator and the drop source.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QMimeData>
#include <QUrl>
#include <cstring>
#include <memory>

#include "platform/shell/DragDrop.h"
#include "platform/shell/ShellClipboard.h"
#include "platform/shell/ShellNamespace.h"
#include "platform/system/ClipboardFormats.h"
#include "shell/ORVShPIDL.h"
#include "tests/support/TestEnv.h"
#include "views/ORVShDragDrop.h"
#include "views/ORVStartup.h"

namespace {

// Copies four bytes from offset `at` in host byte order, which also avoids an unaligned read. The
// caller must make sure `at + 4` is within the array; the tests assert a minimum size before they
// read.
uint32_t U32(const QByteArray& d, qsizetype at) {
  uint32_t v;
  std::memcpy(&v, d.constData() + at, 4);
  return v;
}

// Takes exactly the byte count ILGetSize reports for the list, so it can be compared byte for byte
// with a block the data object wrote.
QByteArray ListBytes(LPCITEMIDLIST p) { return QByteArray(reinterpret_cast<const char*>(p), ILGetSize(p)); }

// Each test gets a fresh directory holding a.txt, b.txt and c.txt, each one byte long.
class DataObjectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Dir = TestEnv::NewDir(QStringLiteral("dnd"));
    for (const char* name : {"a.txt", "b.txt", "c.txt"})
      TestEnv::WriteFile(Dir + QLatin1Char('/') + QLatin1String(name), "x");
  }

  // Element 0 the folder's absolute list, then the named children relative to it.
  std::unique_ptr<TORVShellPIDLS> Set(const QStringList& names) {
    // The order matters: element 0 must be the folder's absolute list before any child is added.
    // Each child contributes only the last ID of its absolute list, which makes it relative to
    // that folder.
    auto set = std::make_unique<TORVShellPIDLS>();
    TPidlOwner folder(ShellPathToPidl(QFile::encodeName(Dir)));
    set->Add(folder.Get());
    for (const QString& n : names) {
      TPidlOwner full(ShellPathToPidl(QFile::encodeName(Dir + QLatin1Char('/') + n)));
      set->Add(ILFindLastID(full.Get()));
    }
    return set;
  }

  // Asks for content in an HGLOBAL and returns a copy of the whole block, or an empty array when
  // GetData fails; `hr`, if given, receives the answer. The medium is zero-initialised, so
  // ReleaseStgMedium has nothing to free when the call failed.
  static QByteArray Get(IDataObject* o, CLIPFORMAT cf, HRESULT* hr = nullptr) {
    const FORMATETC f{cf, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    STGMEDIUM m{};
    const HRESULT r = o->GetData(&f, &m);
    if (hr) *hr = r;
    QByteArray bytes;
    if (r == S_OK) {
      EXPECT_EQ(m.tymed, TYMED_HGLOBAL);
      EXPECT_EQ(m.pUnkForRelease, nullptr);
      bytes = QByteArray(static_cast<const char*>(GlobalLock(m.hGlobal)), qsizetype(GlobalSize(m.hGlobal)));
      GlobalUnlock(m.hGlobal);
    }
    ReleaseStgMedium(&m);
    return bytes;
  }

  TORVStartup Library;
  QString Dir;
};

// Three children plus the folder give a count field of 3 followed by 4 offsets. The header is
// therefore 4 + 16 = 20 bytes, and the folder's list starts at offset 20.
TEST_F(DataObjectTest, IdListArrayHoldsTheFolderThenEachObjectWithOffsetsThatAddUp) {
  auto set = Set({QStringLiteral("a.txt"), QStringLiteral("b.txt"), QStringLiteral("c.txt")});
  auto object = MakeCom<TORVShellDataObject>(set.get());
  const QByteArray cida = Get(object.Get(), ORVShellIDListFormat());
  ASSERT_GE(cida.size(), 20);
  EXPECT_EQ(U32(cida, 0), 3u);
  EXPECT_EQ(U32(cida, 4), 4u + 4u * 4u);
  QByteArray expected;
  // Each offset is 20 plus the bytes of all lists before it. For example, list 1 sits at 20 + the
  // size of the folder's list.
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(U32(cida, 4 + 4 * k), uint32_t(16 + 4 + expected.size())) << "offset of list " << k;
    expected += ListBytes(set->GetItem(k));
  }
  EXPECT_EQ(cida.mid(20), expected);
  // What the shell reads back names the same lists.
  PItemIDList parent = nullptr;
  std::vector<PItemIDList> children;
  // The parser must hand back the folder as the parent and the three children. All of them are
  // freed here before the count is checked, so nothing leaks if a check fails.
  ASSERT_TRUE(ShellClipboard::ReadIdListArray(cida, parent, children));
  EXPECT_TRUE(PidlsEqual(parent, set->GetItem(0)));
  ILFree(parent);
  for (PItemIDList c : children) ILFree(c);
  EXPECT_EQ(children.size(), 3u);
}

// The name contains non-ASCII characters, which checks that the narrow list carries
// QFile::encodeName bytes unchanged.
TEST_F(DataObjectTest, FileListIsDropFilesWithNarrowNamesEachEndedAndOneMoreZero) {
  const QString odd = QString::fromUtf8("n\xC3\xA4me \xE6\x96\x87.txt");
  TestEnv::WriteFile(Dir + QLatin1Char('/') + odd, "x");
  auto object = MakeCom<TORVShellDataObject>(Set({QStringLiteral("a.txt"), odd}).get());
  const QByteArray drop = Get(object.Get(), CF_HDROP);
  ASSERT_GE(drop.size(), 20);
  // These are the DROPFILES fields: the first name at offset 20, the point at zero, a zero
  // non-client flag and a zero wide flag, so the names are narrow.
  EXPECT_EQ(U32(drop, 0), 20u);
  EXPECT_EQ(U32(drop, 4), 0u);
  EXPECT_EQ(U32(drop, 8), 0u);
  EXPECT_EQ(U32(drop, 12), 0u);
  EXPECT_EQ(U32(drop, 16), 0u);
  const QByteArray a = QFile::encodeName(Dir + QStringLiteral("/a.txt"));
  const QByteArray b = QFile::encodeName(Dir + QLatin1Char('/') + odd);
  EXPECT_EQ(drop.mid(20), a + '\0' + b + '\0' + '\0');
  // Asked again, the same bytes in a block of its own.
  EXPECT_EQ(Get(object.Get(), CF_HDROP), drop);
}

// The desktop is the folder and the Trash its child. The Trash has no path, so the name list is a
// single empty name followed by the end zero, which makes two zero bytes after the header.
TEST_F(DataObjectTest, AnObjectWithoutAPathGivesAnEmptyName) {
  auto set = std::make_unique<TORVShellPIDLS>();
  set->Add(DesktopPidl());  // the desktop, whose virtual children have no path
  PItemIDList trash = SystemFolderToPidl(sfRecycleBin);
  ASSERT_NE(trash, nullptr);
  set->Add(trash);
  FreePidl(trash);
  auto object = MakeCom<TORVShellDataObject>(set.get());
  EXPECT_EQ(Get(object.Get(), CF_HDROP).mid(20), QByteArray("\0\0", 2));
}

// The Trash dragged with two files, first and between them: the file list carries an empty
// name for it, and whoever reads the list (a drop here, another program through the
// clipboard forms) gets both files.
TEST_F(DataObjectTest, FilesDraggedWithAnObjectWithoutAPathAreAllCarried) {
  const QByteArray a = QFile::encodeName(Dir + QStringLiteral("/a.txt"));
  const QByteArray b = QFile::encodeName(Dir + QStringLiteral("/b.txt"));
  PItemIDList trash = SystemFolderToPidl(sfRecycleBin);
  ASSERT_NE(trash, nullptr);
  TPidlOwner trashOwner(trash);
  TPidlOwner fileA(ShellPathToPidl(a)), fileB(ShellPathToPidl(b));
  // The Trash is tried first and between the files, because an empty name in either place must not
  // cut the list short.
  const std::vector<std::vector<LPCITEMIDLIST>> orders = {{trash, fileA.Get(), fileB.Get()},
                                                          {fileA.Get(), trash, fileB.Get()}};
  for (const auto& order : orders) {
    auto set = std::make_unique<TORVShellPIDLS>();
    set->Add(DesktopPidl());  // the children below are the desktop's: their absolute lists
    for (LPCITEMIDLIST p : order) set->Add(p);
    auto object = MakeCom<TORVShellDataObject>(set.get());
    QList<QByteArray> paths;
    // Both readers, the file list and the MIME conversion, must drop the empty name and keep a and
    // b in their original order.
    ASSERT_TRUE(DragDrop::DataObjectFiles(object.Get(), paths));
    EXPECT_EQ(paths, QList<QByteArray>({a, b}));
    std::unique_ptr<QMimeData> mime(DragDrop::DataObjectToMime(object.Get(), false));
    ASSERT_NE(mime, nullptr);
    ASSERT_EQ(mime->urls().size(), 2);
    EXPECT_EQ(QFile::encodeName(mime->urls()[0].toLocalFile()), a);
    EXPECT_EQ(QFile::encodeName(mime->urls()[1].toLocalFile()), b);
  }
}

// HDROP is answered as long as the medium mask includes HGLOBAL; ISTREAM alone gets DV_E_TYMED,
// and a wrong aspect gets DV_E_FORMATETC. Every case uses lindex 7, so a non-default lindex is not
// refused.
TEST_F(DataObjectTest, AnswersFollowAspectFormatAndMedium) {
  auto object = MakeCom<TORVShellDataObject>(Set({QStringLiteral("a.txt")}).get());
  struct TCase {
    CLIPFORMAT Format;
    DWORD Aspect;
    DWORD Medium;
    HRESULT Answer;
  } cases[] = {
      {CF_HDROP, DVASPECT_CONTENT, TYMED_HGLOBAL, S_OK},
      {CF_HDROP, DVASPECT_CONTENT, TYMED_HGLOBAL | TYMED_ISTREAM, S_OK},
      {CF_HDROP, DVASPECT_CONTENT, TYMED_ISTREAM, DV_E_TYMED},
      {CF_HDROP, DVASPECT_ICON, TYMED_HGLOBAL, DV_E_FORMATETC},
      {ORVShellIDListFormat(), DVASPECT_CONTENT, TYMED_HGLOBAL, S_OK},
      {CF_TEXT, DVASPECT_CONTENT, TYMED_HGLOBAL, S_OK},
      {CF_UNICODETEXT, DVASPECT_CONTENT, TYMED_HGLOBAL, DV_E_FORMATETC},
      {0, DVASPECT_CONTENT, TYMED_HGLOBAL, DV_E_FORMATETC},
  };
  for (const TCase& c : cases) {
    const FORMATETC f{c.Format, nullptr, c.Aspect, 7, c.Medium};
    EXPECT_EQ(object->QueryGetData(&f), c.Answer) << "format " << c.Format << " medium " << c.Medium;
  }
  // The listed text delivers nothing; a refused format hands out no block.
  HRESULT hr = S_OK;
  EXPECT_TRUE(Get(object.Get(), CF_TEXT, &hr).isEmpty());
  EXPECT_EQ(hr, E_OUTOFMEMORY);
  Get(object.Get(), CF_UNICODETEXT, &hr);
  EXPECT_EQ(hr, DV_E_FORMATETC);

  STGMEDIUM m{};
  const FORMATETC f{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
  EXPECT_EQ(object->GetDataHere(&f, &m), E_NOTIMPL);
  EXPECT_EQ(object->SetData(&f, &m, FALSE), E_NOTIMPL);
  FORMATETC out{};
  // `ptd` points at an unrelated non-null address so the test can see it come back cleared in
  // `out`. The lindex of 3 must be carried over.
  FORMATETC in{CF_HDROP, reinterpret_cast<DVTARGETDEVICE*>(&m), DVASPECT_CONTENT, 3, TYMED_HGLOBAL};
  EXPECT_EQ(object->GetCanonicalFormatEtc(&in, &out), DATA_S_SAMEFORMATETC);
  EXPECT_EQ(out.ptd, nullptr);
  EXPECT_EQ(out.lindex, 3);
  DWORD connection = 1;
  EXPECT_EQ(object->DAdvise(&f, 0, nullptr, &connection), OLE_E_ADVISENOTSUPPORTED);
  EXPECT_EQ(object->DUnadvise(1), OLE_E_ADVISENOTSUPPORTED);
  // The pointer is preset to a non-null value so the test proves EnumDAdvise writes null into it.
  IEnumSTATDATA* advise = reinterpret_cast<IEnumSTATDATA*>(&m);
  EXPECT_EQ(object->EnumDAdvise(&advise), OLE_E_ADVISENOTSUPPORTED);
  EXPECT_EQ(advise, nullptr);
}

// Only DATADIR_GET gets an enumerator; the refused direction leaves the out pointer null.
TEST_F(DataObjectTest, EnumeratorListsThreeFormatsThenStops) {
  auto object = MakeCom<TORVShellDataObject>(Set({QStringLiteral("a.txt")}).get());
  IEnumFORMATETC* raw = nullptr;
  EXPECT_EQ(object->EnumFormatEtc(DATADIR_SET, &raw), E_NOTIMPL);
  EXPECT_EQ(raw, nullptr);
  ASSERT_EQ(object->EnumFormatEtc(DATADIR_GET, &raw), S_OK);
  auto e = ComPtr<IEnumFORMATETC>::Attach(raw);

  // Ten slots, so asking for more than the three formats cannot overrun. `fetched` starts at 99 so
  // a missing write would be seen.
  FORMATETC got[10]{};
  ULONG fetched = 99;
  // The order is the ID list, then HDROP, then text, each as HGLOBAL content with lindex -1.
  EXPECT_EQ(e->Next(10, got, &fetched), S_OK);
  ASSERT_EQ(fetched, 3u);
  EXPECT_EQ(got[0].cfFormat, ORVShellIDListFormat());
  EXPECT_EQ(got[1].cfFormat, CF_HDROP);
  EXPECT_EQ(got[2].cfFormat, CF_TEXT);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(got[i].dwAspect, DVASPECT_CONTENT);
    EXPECT_EQ(got[i].lindex, -1);
    EXPECT_EQ(got[i].tymed, TYMED_HGLOBAL);
  }
  EXPECT_EQ(e->Next(10, got, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 0u);

  EXPECT_EQ(e->Reset(), S_OK);
  EXPECT_EQ(e->Skip(2), S_OK);
  EXPECT_EQ(e->Next(1, got, nullptr), S_OK);
  EXPECT_EQ(got[0].cfFormat, CF_TEXT);
  EXPECT_EQ(e->Reset(), S_OK);
  // Skipping past the end answers S_FALSE and leaves the position at 3, the count of formats, not
  // at 5.
  EXPECT_EQ(e->Skip(5), S_FALSE);
  EXPECT_EQ(static_cast<TORVShellEnumFormatEtc*>(e.Get())->GetCurrentIndex(), 3);

  IEnumFORMATETC* cloned = nullptr;
  // The clone is taken after the position reached the end, yet its first Next returns the first
  // format.
  ASSERT_EQ(e->Clone(&cloned), S_OK);
  auto c = ComPtr<IEnumFORMATETC>::Attach(cloned);
  EXPECT_EQ(c->Next(1, got, &fetched), S_OK);
  EXPECT_EQ(got[0].cfFormat, ORVShellIDListFormat());
}

TEST_F(DataObjectTest, TheFormatNumberIsTheRegisteredOneWhateverTheCase) {
  // Registered clipboard formats are numbered from 0xC000 up. Registration ignores the case of the
  // name, so a lowercase name yields the same number.
  EXPECT_GE(ORVShellIDListFormat(), 0xC000);
  EXPECT_EQ(ORVShellIDListFormat(), RegisterClipboardFormatW(u"shell idlist array"));
}

// Escape cancels even while the left button is held. A held left button (with Control too)
// continues the drag, and release drops. GiveFeedback asks for the default cursors for every
// effect tried.
TEST(DropSourceTest, EscapeCancelsTheLeftButtonKeepsGoingReleaseDrops) {
  auto source = MakeCom<TORVShellDropSource>();
  EXPECT_EQ(source->QueryContinueDrag(TRUE, MK_LBUTTON), DRAGDROP_S_CANCEL);
  EXPECT_EQ(source->QueryContinueDrag(FALSE, MK_LBUTTON | MK_CONTROL), S_OK);
  EXPECT_EQ(source->QueryContinueDrag(FALSE, 0), DRAGDROP_S_DROP);
  // Only the left button keeps a drag going: releasing it while the right is held drops.
  EXPECT_EQ(source->QueryContinueDrag(FALSE, MK_RBUTTON), DRAGDROP_S_DROP);
  for (DWORD effect : {DROPEFFECT_NONE, DROPEFFECT_COPY, DROPEFFECT_MOVE | DROPEFFECT_LINK})
    EXPECT_EQ(source->GiveFeedback(effect), DRAGDROP_S_USEDEFAULTCURSORS);
}

}  // namespace
