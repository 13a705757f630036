// Context menus of files and folders, the clipboard forms they write and read, and
// renaming through the folder.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QMimeData>
#include <QTimer>
#include <map>

#include "platform/shell/ContextMenu.h"
#include "platform/shell/ShellClipboard.h"
#include "platform/shell/ShellNamespace.h"
#include "tests/support/TestEnv.h"

namespace {

// ShellPathToPidl and the clipboard helpers take paths as bytes.
QByteArray Bytes(const QString& s) { return TextToPathBytes(s); }

// The folder of `dir` and the relative lists of some of its children.
struct TChildren {
  // Binds the folder through the desktop and keeps, for each child, only a clone of its last item
  // ID, which is relative to that folder as GetUIObjectOf expects; the absolute lists are freed at
  // once.
  explicit TChildren(const QString& dir, const QStringList& names) {
    PItemIDList parent = ShellPathToPidl(Bytes(dir));
    EXPECT_NE(parent, nullptr);
    ComPtr<IShellFolder> desktop;
    SHGetDesktopFolder(desktop.Put());
    desktop->BindToObject(parent, nullptr, IID_IShellFolder, Folder.PutVoid());
    ILFree(parent);
    for (const QString& n : names) {
      PItemIDList abs = ShellPathToPidl(Bytes(dir + QLatin1Char('/') + n));
      EXPECT_NE(abs, nullptr) << n.toStdString();
      Ids.push_back(ILClone(ILFindLastID(abs)));
      ILFree(abs);
    }
  }
  // TChildren owns the cloned IDs; the folder is released by its ComPtr.
  ~TChildren() {
    for (PItemIDList p : Ids) ILFree(p);
  }
  // Each call asks the folder for a new menu object covering all the held children.
  ComPtr<IContextMenu> Menu() {
    ComPtr<IContextMenu> m;
    std::vector<LPCITEMIDLIST> ids(Ids.begin(), Ids.end());
    EXPECT_EQ(Folder->GetUIObjectOf(nullptr, UINT(ids.size()), ids.data(), IID_IContextMenu, nullptr, m.PutVoid()), S_OK);
    return m;
  }
  ComPtr<IShellFolder> Folder;
  std::vector<PItemIDList> Ids;
};

// Command number → text of the menu's items.
std::map<UINT, QString> Items(HMENU menu) {
  std::map<UINT, QString> items;
  // Separators and submenus report id -1 and are skipped; '&' is removed so "&Open" compares as
  // "Open", and texts beyond 63 characters are cut off.
  for (int i = 0; i < GetMenuItemCount(menu); ++i) {
    const UINT id = GetMenuItemID(menu, i);
    if (id == UINT(-1)) continue;
    WCHAR text[64];
    GetMenuStringW(menu, id, text, 64, MF_BYCOMMAND);
    items[id] = QString::fromUtf16(text).remove(QLatin1Char('&'));
  }
  return items;
}

HRESULT Invoke(IContextMenu* menu, const char* verb) {
  CMINVOKECOMMANDINFO ici{};
  ici.cbSize = 36;
  // The handler is asked to show no interface, which is why rename later fails.
  ici.fMask = CMIC_MASK_FLAG_NO_UI;
  ici.lpVerb = verb;
  ici.nShow = 1;
  return menu->InvokeCommand(&ici);
}

class ContextMenuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test gets a fresh root with two folders and two files, and the clipboard is cleared so
    // no earlier copy or cut leaks in.
    Root = TestEnv::NewDir(QStringLiteral("menus"));
    QDir(Root).mkpath(QStringLiteral("folder"));
    QDir(Root).mkpath(QStringLiteral("target"));
    TestEnv::WriteFile(Root + QStringLiteral("/a.txt"), "alpha");
    TestEnv::WriteFile(Root + QStringLiteral("/b.txt"), "beta");
    ShellClipboard::Clear();
  }
  QString P(const char* rel) { return Root + QLatin1Char('/') + QString::fromUtf8(rel); }
  QString Root;
};

TEST_F(ContextMenuTest, CommandsAndTheirNumbersFollowTheFlags) {
  struct Case {
    QStringList names;
    UINT flags;
    std::map<UINT, QString> expected;
  } cases[] = {
      {{"a.txt"},
       CMF_EXPLORE | CMF_CANRENAME,
       {{1, "Open"}, {2, "Open With..."}, {17, "Cut"}, {18, "Copy"}, {19, "Rename"}, {22, "Delete"}, {24, "Properties"}}},
      {{"a.txt"}, CMF_EXPLORE, {{1, "Open"}, {2, "Open With..."}, {17, "Cut"}, {18, "Copy"}, {22, "Delete"}, {24, "Properties"}}},
      {{"a.txt", "b.txt"},
       CMF_EXPLORE | CMF_CANRENAME | CMF_EXTENDEDVERBS,
       {{1, "Open"}, {17, "Cut"}, {18, "Copy"}, {31, "Copy as Path"}, {22, "Delete"}, {24, "Properties"}}},
      {{"folder"},
       CMF_EXPLORE | CMF_CANRENAME,
       {{1, "Open"}, {17, "Cut"}, {18, "Copy"}, {21, "Paste"}, {22, "Delete"}, {19, "Rename"}, {23, "New Folder"},
        {24, "Properties"}}},
      {{"a.txt"}, CMF_DEFAULTONLY, {{1, "Open"}}},
  };
  for (const Case& c : cases) {
    TChildren ch(Root, c.names);
    ComPtr<IContextMenu> menu = ch.Menu();
    ASSERT_TRUE(menu);
    HMENU h = CreatePopupMenu();
    // With 1 as the first command number, each expected number is the item's offset plus one;
    // Rename appears only with CMF_CANRENAME, two files drop Open With, CMF_EXTENDEDVERBS adds
    // Copy as Path, and a folder adds Paste and New Folder.
    const HRESULT hr = menu->QueryContextMenu(h, 0, 1, 0x7FFF, c.flags);
    EXPECT_TRUE(SUCCEEDED(hr));
    EXPECT_EQ(Items(h), c.expected) << c.names.join(QLatin1Char(',')).toStdString() << " flags " << c.flags;
    // Open, number 1, is the default item in every case.
    EXPECT_EQ(GetMenuState(h, 1, MF_BYCOMMAND) & MF_DEFAULT, MF_DEFAULT);
    DestroyMenu(h);
  }
  // The verbs by number: rename is offset 18.
  TChildren one(Root, {QStringLiteral("a.txt")});
  char verb[32];
  ASSERT_EQ(one.Menu()->GetCommandString(kCmdRename, GCS_VERBA, nullptr, verb, sizeof verb), S_OK);
  EXPECT_STREQ(verb, "rename");
  // The menu must also answer for IContextMenu2.
  ComPtr<IContextMenu2> second = one.Menu().As<IContextMenu2>();
  EXPECT_TRUE(second);
}

TEST_F(ContextMenuTest, CopyThenPasteCopiesAndWritesEveryClipboardForm) {
  TChildren files(Root, {QStringLiteral("a.txt"), QStringLiteral("b.txt")});
  // Copy writes a URI list with CRLF after each entry, the GNOME form headed "copy" with '\n'
  // between entries and none after, the KDE flag "0", and an item ID list array.
  ASSERT_EQ(Invoke(files.Menu().Get(), "copy"), S_OK);
  const QMimeData* data = QGuiApplication::clipboard()->mimeData();
  ASSERT_NE(data, nullptr);
  const QByteArray a = ShellClipboard::PathToUri(Bytes(P("a.txt"))), b = ShellClipboard::PathToUri(Bytes(P("b.txt")));
  EXPECT_EQ(data->data(QStringLiteral("text/uri-list")), a + "\r\n" + b + "\r\n");
  EXPECT_EQ(data->data(QStringLiteral("x-special/gnome-copied-files")), "copy\n" + a + "\n" + b);
  EXPECT_EQ(data->data(QStringLiteral("application/x-kde-cutselection")), "0");
  PItemIDList parent = nullptr;
  std::vector<PItemIDList> children;
  // ReadIdListArray allocates the parent and children, and the caller frees them.
  ASSERT_TRUE(ShellClipboard::ReadIdListArray(data->data(QLatin1String(ShellIDListMimeType)), parent, children));
  EXPECT_EQ(children.size(), 2u);
  ILFree(parent);
  for (PItemIDList c : children) ILFree(c);
  // Pasting into another folder copies; the sources stay.
  TChildren target(Root, {QStringLiteral("target")});
  ASSERT_EQ(Invoke(target.Menu().Get(), "paste"), S_OK);
  EXPECT_TRUE(QFile::exists(P("target/a.txt")));
  EXPECT_TRUE(QFile::exists(P("target/b.txt")));
  EXPECT_TRUE(QFile::exists(P("a.txt")));
  // Pasting into their own folder makes copies beside them, never over them.
  TChildren self(Root, {QStringLiteral("folder")});
  TChildren inFolder(Root, {QStringLiteral("folder")});
  TestEnv::WriteFile(P("folder/c.txt"), "gamma");
  TChildren c(P("folder"), {QStringLiteral("c.txt")});
  ASSERT_EQ(Invoke(c.Menu().Get(), "copy"), S_OK);
  // Pasting c.txt into its own folder must leave two files: the original and a copy under another
  // name.
  ASSERT_EQ(Invoke(self.Menu().Get(), "paste"), S_OK);
  EXPECT_EQ(QDir(P("folder")).entryList(QDir::Files).size(), 2);
}

TEST_F(ContextMenuTest, CutThenPasteMovesAndEmptiesTheClipboard) {
  TChildren files(Root, {QStringLiteral("a.txt")});
  ASSERT_EQ(Invoke(files.Menu().Get(), "cut"), S_OK);
  // Cut marks the KDE form with "1" instead of "0".
  EXPECT_EQ(QGuiApplication::clipboard()->mimeData()->data(QStringLiteral("application/x-kde-cutselection")), "1");
  TChildren target(Root, {QStringLiteral("target")});
  ASSERT_EQ(Invoke(target.Menu().Get(), "paste"), S_OK);
  EXPECT_FALSE(QFile::exists(P("a.txt")));
  QFile moved(P("target/a.txt"));
  ASSERT_TRUE(moved.open(QIODevice::ReadOnly));
  EXPECT_EQ(moved.readAll(), "alpha");
  // After the move the clipboard holds no files, so the paste below has nothing to take.
  EXPECT_FALSE(ShellClipboard::HasFiles());
  // Nothing on the clipboard: paste fails and changes nothing.
  EXPECT_TRUE(FAILED(Invoke(target.Menu().Get(), "paste")));
}

TEST_F(ContextMenuTest, FilesFromOtherProgramsArePasted) {
  // The GNOME form alone, with a name that needs escaping.
  TestEnv::WriteFile(P("odd name #1%.txt"), "x");
  // The clipboard takes ownership of the data at setMimeData.
  auto* data = new QMimeData;
  data->setData(QStringLiteral("x-special/gnome-copied-files"),
                "copy\n" + ShellClipboard::PathToUri(Bytes(P("odd name #1%.txt"))));
  QGuiApplication::clipboard()->setMimeData(data);
  TChildren target(Root, {QStringLiteral("target")});
  ASSERT_EQ(Invoke(target.Menu().Get(), "paste"), S_OK);
  EXPECT_TRUE(QFile::exists(P("target/odd name #1%.txt")));
}

TEST_F(ContextMenuTest, DeleteGoesToTheTrash) {
  TChildren files(Root, {QStringLiteral("b.txt")});
  ASSERT_EQ(Invoke(files.Menu().Get(), "delete"), S_OK);
  EXPECT_FALSE(QFile::exists(P("b.txt")));
  // The trash is looked for under XDG_DATA_HOME, in the files folder of Trash.
  const QString trash = QFile::decodeName(qgetenv("XDG_DATA_HOME")) + QStringLiteral("/Trash");
  EXPECT_TRUE(QDir(trash + QStringLiteral("/files")).entryList(QDir::Files).contains(QStringLiteral("b.txt")));
}

TEST_F(ContextMenuTest, NewFolderAndCopyAsPathAndBadVerbs) {
  TChildren folder(Root, {QStringLiteral("folder")});
  ASSERT_EQ(Invoke(folder.Menu().Get(), "newfolder"), S_OK);
  ASSERT_EQ(Invoke(folder.Menu().Get(), "newfolder"), S_OK);
  // The second folder gets " (2)" instead of clashing with the first.
  EXPECT_EQ(QDir(P("folder")).entryList(QDir::Dirs | QDir::NoDotAndDotDot),
            QStringList({"New Folder", "New Folder (2)"}));
  TChildren two(Root, {QStringLiteral("a.txt"), QStringLiteral("b.txt")});
  ASSERT_EQ(Invoke(two.Menu().Get(), "copyaspath"), S_OK);
  // Each path is put in double quotes, with '\n' between them and none after the last.
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("\"%1\"\n\"%2\"").arg(P("a.txt"), P("b.txt")));
  EXPECT_EQ(Invoke(two.Menu().Get(), "frobnicate"), E_INVALIDARG);
  // A number passed as the verb is refused the same way as an unknown verb name.
  EXPECT_EQ(Invoke(two.Menu().Get(), MAKEINTRESOURCEA(99)), E_INVALIDARG);
  // Renaming through the menu needs a window to ask in.
  EXPECT_TRUE(FAILED(Invoke(two.Menu().Get(), "rename")));
}

TEST_F(ContextMenuTest, TrackingShowsARealMenuOrAsksTheChooser) {
  TChildren files(Root, {QStringLiteral("a.txt")});
  ComPtr<IContextMenu> menu = files.Menu();
  HMENU h = CreatePopupMenu();
  menu->QueryContextMenu(h, 0, 1, 0x7FFF, CMF_EXPLORE | CMF_CANRENAME);
  // The user picks "Rename" in the real menu.
  QTimer::singleShot(50, [] {
    auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!popup) return;
    for (QAction* a : popup->actions())
      if (a->text().remove(QLatin1Char('&')) == QLatin1String("Rename")) a->trigger();
    popup->close();
  });
  // TPM_RETURNCMD makes the call return the chosen command number, 19 for Rename.
  EXPECT_EQ(TrackPopupMenu(h, TPM_RETURNCMD | TPM_RIGHTBUTTON, 10, 10, 0, nullptr, nullptr), 19);
  // Dismissed: nothing chosen.
  QTimer::singleShot(50, [] {
    if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
  });
  // Closing the menu without a choice returns 0.
  EXPECT_EQ(TrackPopupMenu(h, TPM_RETURNCMD, 10, 10, 0, nullptr, nullptr), 0);
  // With a chooser set, no menu is shown and its answer, 18 for Copy, is returned; resetting it to
  // nullptr restores the real menu.
  SetMenuChooser([](HMENU) { return 18u; });
  EXPECT_EQ(TrackPopupMenu(h, TPM_RETURNCMD, 0, 0, 0, nullptr, nullptr), 18);
  SetMenuChooser(nullptr);
  DestroyMenu(h);
}

TEST_F(ContextMenuTest, SetNameOfRenamesButNeverOverwrites) {
  TChildren a(Root, {QStringLiteral("a.txt")});
  struct Case {
    const char16_t* name;
    bool ok;
  } cases[] = {{u"", false}, {u".", false}, {u"..", false}, {u"x/y", false}, {u"b.txt", false}};
  for (const Case& c : cases) {
    PItemIDList out = nullptr;
    EXPECT_TRUE(FAILED(a.Folder->SetNameOf(nullptr, a.Ids[0], reinterpret_cast<LPCWSTR>(c.name), 0, &out)))
        << QString::fromUtf16(c.name).toStdString();
    // A failed rename leaves the out list null.
    EXPECT_EQ(out, nullptr);
  }
  // The existing b.txt is untouched.
  QFile b(P("b.txt"));
  ASSERT_TRUE(b.open(QIODevice::ReadOnly));
  EXPECT_EQ(b.readAll(), "beta");
  PItemIDList out = nullptr;
  // Quotes, '$' and parentheses are kept literally in the new file name.
  ASSERT_EQ(a.Folder->SetNameOf(nullptr, a.Ids[0], reinterpret_cast<LPCWSTR>(u"renamed \"quoted\" $(x).txt"), 0, &out),
            S_OK);
  ASSERT_NE(out, nullptr);
  STRRET name{};
  // The display name comes back in pOleStr, which must be freed with CoTaskMemFree.
  ASSERT_EQ(a.Folder->GetDisplayNameOf(out, SHGDN_NORMAL, &name), S_OK);
  EXPECT_EQ(QString::fromUtf16(name.pOleStr), QStringLiteral("renamed \"quoted\" $(x).txt"));
  CoTaskMemFree(name.pOleStr);
  ILFree(out);
  EXPECT_TRUE(QFile::exists(P("renamed \"quoted\" $(x).txt")));
  EXPECT_FALSE(QFile::exists(P("a.txt")));
}

TEST(ShellClipboardForms, IdListArraysAndUrisRoundTripAndRejectDamage) {
  PItemIDList parent = ShellPathToPidl("/tmp");
  PItemIDList child = ShellPathToPidl("/tmp/x", true);
  ASSERT_TRUE(parent && child);
  // The array is built from the parent and the child's last item ID.
  const QByteArray data = ShellClipboard::MakeIdListArray(parent, {ILFindLastID(child)});
  PItemIDList p2 = nullptr;
  std::vector<PItemIDList> c2;
  ASSERT_TRUE(ShellClipboard::ReadIdListArray(data, p2, c2));
  EXPECT_TRUE(ILIsEqual(p2, parent));
  ASSERT_EQ(c2.size(), 1u);
  ILFree(p2);
  ILFree(c2[0]);
  // Every shorter prefix, down to the empty one, must be refused, with p2 reset to null.
  for (qsizetype cut = 0; cut < data.size(); ++cut) {
    EXPECT_FALSE(ShellClipboard::ReadIdListArray(data.left(cut), p2, c2)) << cut;
    EXPECT_EQ(p2, nullptr);
  }
  QByteArray lying = data;
  lying[0] = char(0x7F);  // a count far beyond the data
  EXPECT_FALSE(ShellClipboard::ReadIdListArray(lying, p2, c2));
  ILFree(parent);
  ILFree(child);
  // Paths with reserved characters and a byte that is not UTF-8 must survive the trip to a URI and
  // back.
  for (const QByteArray& path : {QByteArray("/plain/a.txt"), QByteArray("/sp ace/%/#/?"), QByteArray("/caf\xE9")})
    EXPECT_EQ(ShellClipboard::UriToPath(ShellClipboard::PathToUri(path)), path);
  EXPECT_EQ(ShellClipboard::PathToUri("/a b"), "file:///a%20b");
  // A URI that is not a file URI, or one with an escaped zero byte, gives an empty path.
  EXPECT_EQ(ShellClipboard::UriToPath("http://x/y"), QByteArray());
  EXPECT_EQ(ShellClipboard::UriToPath("file:///a%00b"), QByteArray());
}

}  // namespace
