// The shell list as a user meets it: large selections, details that follow the disk,
// icons, messages instead of silence, type-ahead and renaming.
#include <sys/stat.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QFontDatabase>
#include <QHeaderView>
#include <QLineEdit>
#include <QScrollBar>
#include <QStandardPaths>

#include "ListFixture.h"
#include "platform/controls/Forms.h"
#include "platform/controls/ImgList.h"
#include "platform/system/SingleInstance.h"
#include "shell/ORVShExceptions.h"
#include "shell/ORVShPIDL.h"

namespace {

// The messages the program would show, instead of showing them.
class TShownMessages {
 public:
  // Installs a hook on the application's exception handling that records each exception as text
  // instead of showing it: the framework's Exception gives its Message, and any other
  // std::exception gives what(). Tests then read Texts to see what the user would have been told.
  TShownMessages() {
    Application()->SetOnException([this](TObject*, const std::exception& e) {
      // dynamic_cast yields null when the exception is not the framework's Exception type, and
      // then the what() branch is taken.
      const auto* ex = dynamic_cast<const Exception*>(&e);
      Texts << (ex ? ex->Message() : QString::fromUtf8(e.what()));
    });
  }
  // Clears the hook so that no handler keeps pointing at this object after it is destroyed.
  ~TShownMessages() { Application()->SetOnException(nullptr); }
  // Kept in arrival order; the tests check its size and its last entry.
  QStringList Texts;
};

}  // namespace

// Adds helpers to ListTest: binding in report view, reading one cell by its column caption,
// opening the inline editor on a named row, and typing keys into the view.
class ListUseTest : public ListTest {
 protected:
  // Report style with the shell's own columns, as the example program shows it.
  void BindReport(const QString& path = QString()) {
    // Both settings are made before Bind, so the folder is first shown already in report style
    // with the shell's columns.
    List->SetDefaultColumns(true);
    List->SetViewStyle(vsReport);
    Bind(path);
  }
  // Linear search over the column captions. It returns -1 when no caption matches, and the first
  // match when two share a caption.
  int32_t ColumnOf(const QString& caption) {
    for (int32_t i = 0; i < List->GetColumns()->GetCount(); ++i)
      if (List->GetColumns()->GetItem(i)->GetCaption() == caption) return i;
    return -1;
  }
  QString Cell(const QString& name, const QString& caption) {
    const int32_t row = RowOf(name), col = ColumnOf(caption);
    if (row < 0 || col < 1) return QStringLiteral("<none>");
    return List->GetItem(row)->GetSubItems().value(col - 1);
  }
  // findChild returns the first QLineEdit under the list widget, or null when no editor is open.
  QLineEdit* Editor() { return List->GetWidget()->findChild<QLineEdit*>(); }
  // Selects the row first, then asks its item to start editing. It returns null when EditCaption
  // refuses.
  QLineEdit* OpenEditor(const QString& name) {
    List->SetSelectedRows({RowOf(name)});
    if (!List->GetItem(RowOf(name))->EditCaption()) return nullptr;
    return Editor();
  }
  // Each character is a separate key click on the report view, stopping at the terminating NUL.
  // Clicks sent this close together count as one type-ahead prefix.
  void Type(const char* text) {
    for (const char* c = text; *c; ++c) QTest::keyClick(ReportView(), *c);
  }
};

// ---- large selections

TEST_F(ListUseTest, SelectAllThenAChangeRefreshesWithOneSelectionSummary) {
  // The names are zero-padded to five digits, f00000.txt to f19999.txt, so name order matches
  // number order.
  constexpr int kFiles = 20000;
  for (int i = 0; i < kFiles; ++i) TestEnv::WriteFile(Dir + QStringLiteral("/f%1.txt").arg(i, 5, 10, QLatin1Char('0')));
  int summaries = 0;
  int32_t lastCount = 0;
  // Counts selection summaries and keeps the last reported count; the third argument is not used
  // here.
  List->SetOnSelectionInfo([&](TObject*, int32_t count, int64_t) {
    ++summaries;
    lastCount = count;
  });
  // Observing changes is turned on before binding, so the later file is seen through a
  // notification and not a manual refresh.
  Folder->SetObserveChanges(true);
  BindReport();
  ASSERT_EQ(List->GetItemsCount(), kFiles);
  // Ctrl+A selects every row. Both the list's count and the count in the last summary must reach
  // 20000.
  QTest::keyClick(ReportView(), Qt::Key_A, Qt::ControlModifier);
  ASSERT_EQ(List->GetSelCount(), kFiles);
  EXPECT_EQ(lastCount, kFiles);

  // Reset here so that only summaries caused by the new file and the sort below are counted; the
  // timer covers both.
  summaries = 0;
  QElapsedTimer t;
  t.start();
  File(QStringLiteral("new.txt"));
  // Waits up to 20 s for the notification to add the row. The new file is not selected, so the
  // single summary still reports 20000.
  ASSERT_TRUE(QTest::qWaitFor([&] { return List->GetItemsCount() == kFiles + 1; }, 20000));
  EXPECT_EQ(summaries, 1);
  EXPECT_EQ(lastCount, kFiles);
  EXPECT_EQ(List->GetSelCount(), kFiles);
  EXPECT_FALSE(List->IsRowSelected(RowOf(QStringLiteral("new.txt"))));

  // A sort with every row selected keeps them all, again with one summary.
  summaries = 0;
  // Sorting reorders all 20001 rows; the 20000 selected ones must still be selected afterwards.
  List->SortColumn(cdSize, sdDescending);
  EXPECT_EQ(List->GetSelCount(), kFiles);
  EXPECT_EQ(summaries, 1);
  // The whole work stays far from the minutes it took when every row was selected alone.
  EXPECT_LT(t.elapsed(), 15000);
}

// With rows 0, 2 and 4 of six selected, inverting selects 1, 3 and 5. This must produce one
// summary, not one per row that changed.
TEST_F(ListUseTest, InvertSelectionIsOneChange) {
  for (int i = 0; i < 6; ++i) File(QStringLiteral("%1.txt").arg(i));
  int summaries = 0;
  List->SetOnSelectionInfo([&](TObject*, int32_t, int64_t) { ++summaries; });
  BindReport();
  List->SetSelectedRows({0, 2, 4});
  // Reset after SetSelectedRows, so that only the inversion's summaries are counted.
  summaries = 0;
  List->InvertSelection();
  EXPECT_EQ(SelectedNames(), (QStringList{QStringLiteral("1.txt"), QStringLiteral("3.txt"), QStringLiteral("5.txt")}));
  EXPECT_EQ(summaries, 1);
}

// ---- details that follow the disk

TEST_F(ListUseTest, AModifiedFileShowsItsNewSizeAfterTheNotification) {
  // A 1000-byte file shows as "1 KB". Appending 6000 bytes makes 7000, which must then show as "7
  // KB".
  File(QStringLiteral("grows.txt"), 1000, 2);
  Folder->SetObserveChanges(true);
  BindReport();
  ASSERT_EQ(Cell(QStringLiteral("grows.txt"), QStringLiteral("Size")), QStringLiteral("1 KB"));
  // The modification date is taken before the write, so the test can check that it changes as
  // well.
  const QString before = Cell(QStringLiteral("grows.txt"), QStringLiteral("Date modified"));
  QFile f(Dir + QStringLiteral("/grows.txt"));
  ASSERT_TRUE(f.open(QIODevice::Append));
  f.write(QByteArray(6000, 'y'));
  f.close();
  // Polls for up to 5 s, because the notification arrives asynchronously.
  EXPECT_TRUE(QTest::qWaitFor([&] { return Cell(QStringLiteral("grows.txt"), QStringLiteral("Size")) == QStringLiteral("7 KB"); },
                              5000));
  EXPECT_NE(Cell(QStringLiteral("grows.txt"), QStringLiteral("Date modified")), before);
}

TEST_F(ListUseTest, F5ReadsTheFolderAgain) {
  File(QStringLiteral("a.txt"), 10);
  BindReport();  // no change notification: only F5 can tell
  List->SetSelectedRows({RowOf(QStringLiteral("a.txt"))});
  File(QStringLiteral("b.txt"), 3000);
  // Overwrites a.txt with 5000 bytes, so after F5 its size must read "5 KB".
  TestEnv::WriteFile(Dir + QStringLiteral("/a.txt"), QByteArray(5000, 'z'));
  QTest::keyClick(ReportView(), Qt::Key_F5);
  EXPECT_EQ(Rows(), (QStringList{QStringLiteral("a.txt"), QStringLiteral("b.txt")}));
  EXPECT_EQ(Cell(QStringLiteral("a.txt"), QStringLiteral("Size")), QStringLiteral("5 KB"));
  // The selection is restored by name across the re-read.
  EXPECT_EQ(SelectedNames(), QStringList{QStringLiteral("a.txt")});
}

// Three names that differ only in case. The selection must come back by exact name, so only
// Report.txt is selected again.
TEST_F(ListUseTest, ARefreshReselectsExactlyTheNamesThatWereSelected) {
  File(QStringLiteral("report.txt"));
  File(QStringLiteral("Report.txt"));
  File(QStringLiteral("REPORT.TXT"));
  BindReport();
  List->SetSelectedRows({RowOf(QStringLiteral("Report.txt"))});
  List->RefreshData();
  EXPECT_EQ(SelectedNames(), QStringList{QStringLiteral("Report.txt")});
}

// 500 files in descending name order. Every third row is selected, which is rows 0, 3, …, 498, so
// 167 names.
TEST_F(ListUseTest, ARefreshKeepsAScatteredSelectionAndTheFocusInADescendingSort) {
  for (int i = 0; i < 500; ++i) File(QStringLiteral("n%1.txt").arg(i, 3, 10, QLatin1Char('0')), 1);
  BindReport();
  List->SortColumn(cdName, sdDescending);
  std::vector<int32_t> rows;
  QStringList names;
  for (int32_t row = 0; row < List->GetItemsCount(); row += 3) {
    rows.push_back(row);
    // Names are captured, not row numbers, because the rows move after the refresh.
    names << List->GetItem(row)->GetCaption();
  }
  List->SetSelectedRows(rows);
  List->SetFocusedIndex(RowOf(QStringLiteral("n250.txt")));
  File(QStringLiteral("n2500.txt"), 1);  // a new row among them moves every row below it
  // m.txt sorts after every n-name in a descending sort, so it adds a row at the end.
  File(QStringLiteral("m.txt"), 1);
  List->RefreshData();
  QStringList now = SelectedNames();
  // Both lists are sorted, so the comparison checks the set of names and not their row order.
  now.sort();
  names.sort();
  EXPECT_EQ(now, names);
  // Focus must follow the name n250.txt to wherever its row now is.
  EXPECT_EQ(List->GetFocusedIndex(), RowOf(QStringLiteral("n250.txt")));
}

TEST_F(ListUseTest, ARefreshKeepsTheRowAtTheTopWhereTheUserScrolled) {
  for (int i = 0; i < 300; ++i) File(QStringLiteral("f%1.txt").arg(i, 3, 10, QLatin1Char('0')), 1);
  BindReport();
  List->SetTopIndex(RowOf(QStringLiteral("f150.txt")));
  // Lets the view apply the scroll before the top index is read back.
  QApplication::processEvents();
  ASSERT_EQ(List->GetTopIndex(), RowOf(QStringLiteral("f150.txt")));
  // New files above and below the rows in view, then the folder is read again.
  File(QStringLiteral("a-new.txt"), 1);
  File(QStringLiteral("z-new.txt"), 1);
  // In the default ascending order, a-new.txt lands above f150.txt and shifts it down one row. The
  // top row must follow the name, not keep its old index.
  List->RefreshData();
  QApplication::processEvents();
  EXPECT_EQ(List->GetItem(List->GetTopIndex())->GetCaption(), QStringLiteral("f150.txt"));
  // The row at the top went: the view starts at the beginning again, nothing worse.
  QFile::remove(Dir + QStringLiteral("/f150.txt"));
  // Once the top row's file is gone, the only requirement is a valid top index.
  List->RefreshData();
  QApplication::processEvents();
  EXPECT_GE(List->GetTopIndex(), 0);
}

// ---- what is on screen

TEST_F(ListUseTest, IconsComeFromTheTypeThroughTheIconTheme) {
  for (const char* n : {"photo.png", "photo2.png", "notes.txt", "archive.zip", "page.html", "run.sh", "font.ttf"})
    File(QString::fromLatin1(n));
  BindReport();
  // Reads the shell item's icon index for the row with the given name.
  auto icon = [&](const char* name) { return List->RowShellItem(RowOf(QString::fromLatin1(name)))->GetIconIndex(); };
  // One image per type: two pictures share it, other types have their own.
  EXPECT_EQ(icon("photo.png"), icon("photo2.png"));
  // Six types must give at least five distinct indexes, which leaves room for one pair to share an
  // icon through the theme.
  QSet<int> distinct;
  for (const char* n : {"photo.png", "notes.txt", "archive.zip", "page.html", "run.sh", "font.ttf"}) distinct << icon(n);
  EXPECT_GE(distinct.size(), 5);
  // What is drawn differs by type too: not one blank page for every file.
  TCustomImageList* images = List->GetSmallImages();
  ASSERT_NE(images, nullptr);
  QList<QImage> seen;
  for (const char* n : {"photo.png", "notes.txt", "archive.zip", "page.html", "run.sh", "font.ttf"}) {
    // Each icon is rendered at 16×16 and compared pixel by pixel. seen keeps only images that
    // differ, and at least five must remain.
    const QImage image = images->GetIcon(icon(n)).pixmap(16, 16).toImage();
    EXPECT_FALSE(image.isNull()) << n;
    if (!seen.contains(image)) seen << image;
  }
  EXPECT_GE(seen.size(), 5);
}

TEST_F(ListUseTest, LinksCarryTheLinkOverlay) {
  File(QStringLiteral("target.txt"));
  // The link target is relative, so link.txt resolves to target.txt in the same folder; symlink
  // returns 0 on success.
  ASSERT_EQ(symlink("target.txt", QFile::encodeName(Dir + QStringLiteral("/link.txt")).constData()), 0);
  BindReport();
  // The link must get a non-negative overlay index with a real image. The plain file must get a
  // negative index.
  const int32_t overlay = List->GetItem(RowOf(QStringLiteral("link.txt")))->GetOverlayIndex();
  EXPECT_GE(overlay, 0);
  EXPECT_FALSE(List->OverlayImage(overlay).isNull());
  EXPECT_LT(List->GetItem(RowOf(QStringLiteral("target.txt")))->GetOverlayIndex(), 0);
  // With overlays turned off, the same index must yield a null image.
  List->SetShowOverlayIcon(false);
  EXPECT_TRUE(List->OverlayImage(overlay).isNull());
}

// The control panel is bound by hand with SetFolder after ChDir, because BindReport takes a path.
TEST_F(ListUseTest, ControlPanelItemsHaveIconsAndFollowTheNameArrow) {
  Folder->ChDir(sfControlPanel);
  List->SetDefaultColumns(true);
  List->SetViewStyle(vsReport);
  List->SetFolder(Folder.get());
  ASSERT_GE(List->GetItemsCount(), 2);
  // Each applet shows its subject, not one icon for all.
  QList<QImage> seen;
  // Every applet row needs a non-negative image index that renders to a non-null image. At least
  // four distinct images must appear.
  for (int32_t row = 0; row < List->GetItemsCount(); ++row) {
    const int32_t index = List->GetItem(row)->GetImageIndex();
    ASSERT_GE(index, 0) << row;
    const QImage image = List->GetSmallImages()->GetIcon(index).pixmap(16, 16).toImage();
    EXPECT_FALSE(image.isNull()) << row;
    if (!seen.contains(image)) seen << image;
  }
  EXPECT_GE(seen.size(), 4);
  // The first order read is taken as ascending. The descending order must be its exact reverse,
  // and sorting ascending again must restore it.
  const QStringList ascending = Rows();
  List->SortColumn(cdName, sdDescending);
  QStringList reversed = ascending;
  std::reverse(reversed.begin(), reversed.end());
  EXPECT_EQ(Rows(), reversed);
  List->SortColumn(cdName, sdAscending);
  EXPECT_EQ(Rows(), ascending);
}

TEST_F(ListUseTest, AttributesSayWhatEachEntryIs) {
  File(QStringLiteral("plain.txt"));
  File(QStringLiteral("locked.txt"));
  // Mode 0444 removes every write bit, which the list must show as "R".
  chmod(QFile::encodeName(Dir + QStringLiteral("/locked.txt")).constData(), 0444);
  SubDir(QStringLiteral("folder"));
  ASSERT_EQ(symlink("plain.txt", QFile::encodeName(Dir + QStringLiteral("/link")).constData()), 0);
  File(QStringLiteral(".hidden"));
  List->SetOptions(List->GetOptions() + TORVShellListOptions{loShowHidden});
  BindReport();
  // Expected Attributes text for each entry: empty for a plain file, R for read-only, D for a
  // folder, L for a symlink, H for a dot-file.
  const struct {
    const char* Name;
    const char* Attributes;
  } cases[] = {{"plain.txt", ""}, {"locked.txt", "R"}, {"folder", "D"}, {"link", "L"}, {".hidden", "H"}};
  for (const auto& c : cases)
    EXPECT_EQ(Cell(QString::fromLatin1(c.Name), QStringLiteral("Attributes")), QString::fromLatin1(c.Attributes)) << c.Name;
}

TEST_F(ListUseTest, AChangeOfAttributesShowsAfterTheNotification) {
  File(QStringLiteral("soon-locked.txt"));
  Folder->SetObserveChanges(true);
  BindReport();
  // Starts from an empty attribute cell, then expects "R" within 5 s of the chmod.
  ASSERT_EQ(Cell(QStringLiteral("soon-locked.txt"), QStringLiteral("Attributes")), QString());
  chmod(QFile::encodeName(Dir + QStringLiteral("/soon-locked.txt")).constData(), 0444);
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return Cell(QStringLiteral("soon-locked.txt"), QStringLiteral("Attributes")) == QLatin1String("R"); }, 5000));
}

// ---- messages instead of silence

TEST_F(ListUseTest, AFolderThatCannotBeListedIsReportedAndTheViewsStay) {
  File(QStringLiteral("here.txt"));
  File(QStringLiteral("plain-file.txt"));
  SubDir(QStringLiteral("locked"));
  // Mode 0 on the folder denies listing it to every user except root.
  chmod(QFile::encodeName(Dir + QStringLiteral("/locked")).constData(), 0);
  BindReport();
  const QStringList before = Rows();
  struct TCase {
    QString Path;
    const char* Reason;
  };
  // Each case pairs a path with a phrase that the error message must contain.
  std::vector<TCase> cases = {{Dir + QStringLiteral("/missing"), "there is no such folder"},
                              {Dir + QStringLiteral("/plain-file.txt"), "not a folder"}};
  // Root reads every folder: the permission case needs an ordinary user.
  if (geteuid() != 0) cases.push_back({Dir + QStringLiteral("/locked"), "permission to read it is denied"});
  // Each ChDir must throw EORVInvalidFolder with a message that names the path and the reason. If
  // it returns normally, ADD_FAILURE records that and the loop goes on. Either way, the active
  // folder and the rows must stay as they were.
  for (const TCase& c : cases) {
    try {
      Folder->ChDir(c.Path);
      ADD_FAILURE() << "no message for " << c.Path.toStdString();
    } catch (const EORVInvalidFolder& e) {
      EXPECT_TRUE(e.Message().contains(c.Path)) << e.Message().toStdString();
      EXPECT_TRUE(e.Message().contains(QString::fromLatin1(c.Reason))) << e.Message().toStdString();
    }
    EXPECT_EQ(Folder->GetActiveFolder()->GetPath(), Dir) << c.Path.toStdString();
    EXPECT_EQ(Rows(), before) << c.Path.toStdString();
  }
  // Restores permissions so the folder can be read and emptied again.
  chmod(QFile::encodeName(Dir + QStringLiteral("/locked")).constData(), 0755);
}

TEST_F(ListUseTest, OpeningAFolderThatVanishedSaysSoAndStays) {
  SubDir(QStringLiteral("gone"));
  File(QStringLiteral("stays.txt"));
  BindReport();
  // Created before the double click, so the hook is in place when the opening fails.
  TShownMessages shown;
  // The folder is removed after binding and without observation, so its row is still listed when
  // it is opened.
  QDir(Dir + QStringLiteral("/gone")).removeRecursively();
  const int32_t row = RowOf(QStringLiteral("gone"));
  List->SetSelectedRows({row});
  // The click goes to the centre of the row's label rectangle, which must be valid for the click
  // to land on the row.
  const QRect r = List->RowDisplayRect(row, drLabel);
  ASSERT_TRUE(r.isValid());
  QTest::mouseDClick(ReportView()->viewport(), Qt::LeftButton, {}, r.center());
  // Exactly one message must appear. It names the path and says the folder does not exist.
  ASSERT_EQ(shown.Texts.size(), 1);
  EXPECT_TRUE(shown.Texts[0].contains(Dir + QStringLiteral("/gone"))) << shown.Texts[0].toStdString();
  EXPECT_TRUE(shown.Texts[0].contains(QStringLiteral("no such folder"))) << shown.Texts[0].toStdString();
  EXPECT_EQ(Folder->GetActiveFolder()->GetPath(), Dir);
  // The view stays where it was, still listing the vanished folder.
  EXPECT_EQ(Rows(), (QStringList{QStringLiteral("gone"), QStringLiteral("stays.txt")}));
}

// ---- sorting keeps the user's place

TEST_F(ListUseTest, TheViewFollowsTheSelectedRowAfterASort) {
  // Sizes are 1 + (i*37) % 300 bytes. Since 37 and 300 share no factor, these run through 1…300
  // once each, so a size sort has no ties; for example, n005.txt gets 1 + 185 = 186 bytes.
  for (int i = 0; i < 300; ++i) File(QStringLiteral("n%1.txt").arg(i, 3, 10, QLatin1Char('0')), 1 + (i * 37) % 300);
  BindReport();
  // A 200-pixel-high widget fits only some rows, so the sort can move the selected row out of
  // view, and the view must scroll to it.
  List->GetWidget()->resize(500, 200);
  // Gives the resize time to take effect before the sort.
  QTest::qWait(20);
  const int32_t row = RowOf(QStringLiteral("n005.txt"));
  List->SetSelectedRows({row});
  List->SetFocusedIndex(row);
  List->SortColumn(cdSize, sdDescending);
  const int32_t now = RowOf(QStringLiteral("n005.txt"));
  EXPECT_EQ(SelectedNames(), QStringList{QStringLiteral("n005.txt")});
  EXPECT_EQ(List->GetFocusedIndex(), now);
  // drBounds is the row's full rectangle. It must overlap the viewport, meaning the row is at
  // least partly visible.
  const QRect shown = List->RowDisplayRect(now, drBounds);
  EXPECT_TRUE(ReportView()->viewport()->rect().intersects(shown)) << now;
}

// ---- type-ahead

TEST_F(ListUseTest, TypeAheadFindsByPrefixIgnoringCaseWrapsAndSelects) {
  for (const char* n : {"a.txt", "apple", "banana", "big.bin", "Bigger", "cherry"}) File(QString::fromLatin1(n));
  BindReport();
  // "big" matches both big.bin and Bigger; big.bin comes first in name order and is chosen.
  Type("big");
  EXPECT_EQ(SelectedNames(), QStringList{QStringLiteral("big.bin")});
  EXPECT_EQ(List->GetFocusedIndex(), RowOf(QStringLiteral("big.bin")));
  // Waiting longer than the keyboard input interval ends the current prefix, so the next key
  // starts a new search.
  QTest::qWait(QApplication::keyboardInputInterval() + 100);
  // Upper case finds lower case; the same letter again steps on and wraps to the top.
  QTest::keyClick(ReportView(), 'A', Qt::ShiftModifier);
  EXPECT_EQ(SelectedNames(), QStringList{QStringLiteral("a.txt")});
  // Only a.txt and apple start with "a". Each repeat of the same letter moves to the next match,
  // and after apple it wraps back to a.txt.
  QTest::keyClick(ReportView(), 'a');
  EXPECT_EQ(SelectedNames(), QStringList{QStringLiteral("apple")});
  QTest::keyClick(ReportView(), 'a');
  EXPECT_EQ(SelectedNames(), QStringList{QStringLiteral("a.txt")});
  QTest::qWait(QApplication::keyboardInputInterval() + 100);
  // No match: the selection stays.
  Type("zz");
  EXPECT_EQ(SelectedNames(), QStringList{QStringLiteral("a.txt")});
}

// ---- renaming in place

TEST_F(ListUseTest, TheEditorOffersTheNameWithoutItsExtension) {
  File(QStringLiteral("report.final.txt"));
  File(QStringLiteral(".profile"));
  SubDir(QStringLiteral("photos.2024"));
  List->SetOptions(List->GetOptions() + TORVShellListOptions{loShowHidden});
  BindReport();
  const struct {
    const char* Name;
    const char* Selected;
  } cases[] = {{"report.final.txt", "report.final"}, {".profile", ".profile"}, {"photos.2024", "photos.2024"}};
  for (const auto& c : cases) {
    QLineEdit* editor = OpenEditor(QString::fromLatin1(c.Name));
    ASSERT_NE(editor, nullptr) << c.Name;
    EXPECT_EQ(editor->selectedText(), QString::fromLatin1(c.Selected)) << c.Name;
    EXPECT_EQ(editor->selectionStart(), 0) << c.Name;
    // Escape cancels the edit, and the short wait lets the editor close before the next case opens
    // one.
    QTest::keyClick(editor, Qt::Key_Escape);
    QTest::qWait(20);
  }
}

TEST_F(ListUseTest, ARefusedNameIsExplainedAndTheEditorStaysOpen) {
  File(QStringLiteral("a.txt"), 5);
  File(QStringLiteral("b.md"), 7);
  BindReport();
  TShownMessages shown;
  const struct {
    const char* Typed;
    const char* Reason;
  } cases[] = {{"b.md", "already exists"}, {"x/y.txt", "cannot contain \"/\""}};
  for (const auto& c : cases) {
    QLineEdit* editor = OpenEditor(QStringLiteral("a.txt"));
    ASSERT_NE(editor, nullptr);
    editor->setText(QString::fromLatin1(c.Typed));
    QTest::keyClick(editor, Qt::Key_Return);
    QTest::qWait(50);
    ASSERT_FALSE(shown.Texts.isEmpty()) << c.Typed;
    EXPECT_TRUE(shown.Texts.last().contains(QString::fromLatin1(c.Reason))) << shown.Texts.last().toStdString();
    EXPECT_TRUE(shown.Texts.last().contains(QString::fromLatin1(c.Typed))) << shown.Texts.last().toStdString();
    EXPECT_TRUE(List->IsEditing()) << c.Typed;
    // The same editor object must still be there, so it was kept open and not closed and reopened.
    ASSERT_EQ(Editor(), editor);
    EXPECT_EQ(editor->text(), QString::fromLatin1(c.Typed));
    QTest::keyClick(editor, Qt::Key_Escape);
    QTest::qWait(20);
  }
  // Nothing was lost or moved.
  EXPECT_EQ(QFileInfo(Dir + QStringLiteral("/a.txt")).size(), 5);
  EXPECT_EQ(QFileInfo(Dir + QStringLiteral("/b.md")).size(), 7);
}

TEST_F(ListUseTest, TheRenamedRowStaysSelected) {
  File(QStringLiteral("first.txt"));
  File(QStringLiteral("second.txt"));
  BindReport();
  QLineEdit* editor = OpenEditor(QStringLiteral("first.txt"));
  ASSERT_NE(editor, nullptr);
  // "zz-last.txt" sorts after second.txt, so the row moves. Selection and focus must move with it.
  editor->setText(QStringLiteral("zz-last.txt"));
  QTest::keyClick(editor, Qt::Key_Return);
  ASSERT_TRUE(QTest::qWaitFor([&] { return RowOf(QStringLiteral("zz-last.txt")) >= 0; }, 2000));
  EXPECT_EQ(SelectedNames(), QStringList{QStringLiteral("zz-last.txt")});
  EXPECT_EQ(List->GetFocusedIndex(), RowOf(QStringLiteral("zz-last.txt")));
}

// ---- changes taken in place

namespace {

// A label for SCOPED_TRACE, plus the column and direction to sort by.
struct TOrderCase {
  const char* Name;
  TORVShellItemDetailsColumn Column;
  TORVShellSortDirection Direction;
};

}  // namespace

class ListChangesTest : public ListUseTest {
 protected:
  // Marks every item: a mark that survives a change shows that its row was not made again.
  void MarkItems() {
    // The cache is reached through a const reference; the cast lets the test write each item's
    // data field.
    TORVShellItemsList& items = const_cast<TORVShellItemsList&>(List->GetItemsCache());
    // 7 is the mark. A newly made item reads 0, which is how the test tells a kept item from a
    // remade one.
    for (TORVCustomShellItem* it : items.GetList()) it->SetData(7);
  }
  uint32_t MarkOf(const QString& name) {
    TORVShellItemsList& items = const_cast<TORVShellItemsList&>(List->GetItemsCache());
    for (TORVCustomShellItem* it : items.GetList())
      if (it->GetDisplayName() == name) return it->GetData();
    // ~0u, with every bit set, is returned when no item has that name, and it matches neither 0
    // nor 7.
    return ~0u;
  }
  void Rename(const QString& from, const QString& to) {
    // Renames directly on disk, so the list learns of the change only through its notification.
    ASSERT_EQ(::rename(QFile::encodeName(Dir + QLatin1Char('/') + from).constData(),
                       QFile::encodeName(Dir + QLatin1Char('/') + to).constData()),
              0);
  }
};

// Created, deleted, renamed and grown files: the rows that stay keep their items, the
// selection and the focus, and the rows are exactly those a new read gives, in its order,
// in every order the user can sort by.
TEST_F(ListChangesTest, ChangesAreTakenInPlaceInEveryOrder) {
  const TOrderCase cases[] = {
      {"name", cdName, sdAscending},          {"name, descending", cdName, sdDescending},
      {"size", cdSize, sdDescending},         {"modified", cdWriteDateTime, sdAscending},
      {"type", cdTypeName, sdAscending},      {"attributes", cdAttributes, sdAscending},
  };
  Folder->SetObserveChanges(true);
  for (const TOrderCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Each case gets its own subfolder, with spaces replaced; "name, descending" becomes
    // "case-name,-descending".
    const QString sub = QStringLiteral("case-%1").arg(c.Name).replace(QLatin1Char(' '), QLatin1Char('-'));
    const QString base = Dir;
    // Dir is switched so that File and SubDir write into the case's subfolder; it is set back to
    // base at the end of the pass.
    Dir = base + QLatin1Char('/') + sub;
    QDir().mkpath(Dir);
    File(QStringLiteral("b.txt"), 200, 5);
    File(QStringLiteral("d.png"), 400, 3);
    File(QStringLiteral("f.txt"), 600, 1);
    File(QStringLiteral("h.md"), 800, 7);
    File(QStringLiteral("j.txt"), 1000, 2);
    SubDir(QStringLiteral("m-folder"));
    BindReport();
    List->SortColumn(c.Column, c.Direction);
    // d, h and j are selected and h has the focus. j is deleted below, so the selection must
    // shrink to d and h.
    List->SetSelectedRows({RowOf(QStringLiteral("d.png")), RowOf(QStringLiteral("h.md")), RowOf(QStringLiteral("j.txt"))});
    List->SetFocusedIndex(RowOf(QStringLiteral("h.md")));
    MarkItems();

    // After these changes the folder holds a-new, z-new, k-renamed, d, f, h, m-folder and
    // c-folder, which makes the 8 rows checked below.
    File(QStringLiteral("a-new.txt"), 500, 4);
    File(QStringLiteral("z-new.sh"), 50);
    QFile::remove(Dir + QStringLiteral("/j.txt"));
    Rename(QStringLiteral("b.txt"), QStringLiteral("k-renamed.txt"));
    File(QStringLiteral("f.txt"), 5000);  // grows, and is newer now
    SubDir(QStringLiteral("c-folder"));
    // Waits until all four kinds of change are visible: a new folder, a removal, a rename and a
    // new size.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return RowOf(QStringLiteral("c-folder")) >= 0 && RowOf(QStringLiteral("j.txt")) < 0 &&
                     RowOf(QStringLiteral("k-renamed.txt")) >= 0 && Cell(QStringLiteral("f.txt"), QStringLiteral("Size")) == QStringLiteral("5 KB"); },
        10000));
    // Waits for outstanding folder reads to end, then lets their results be applied before
    // anything is checked.
    ASSERT_TRUE(Folder->WaitForReads(5000));
    QApplication::processEvents();

    EXPECT_EQ(MarkOf(QStringLiteral("d.png")), 7u);
    EXPECT_EQ(MarkOf(QStringLiteral("h.md")), 7u);
    EXPECT_EQ(MarkOf(QStringLiteral("m-folder")), 7u);
    // A new file gets a fresh item, so its mark is 0.
    EXPECT_EQ(MarkOf(QStringLiteral("a-new.txt")), 0u);
    QStringList selected = SelectedNames();
    selected.sort();
    EXPECT_EQ(selected, (QStringList{QStringLiteral("d.png"), QStringLiteral("h.md")}));
    EXPECT_EQ(List->GetFocusedIndex(), RowOf(QStringLiteral("h.md")));
    const QStringList inPlace = Rows();
    // A new read of the folder gives the same rows in the same order.
    QTest::keyClick(ReportView(), Qt::Key_F5);
    ASSERT_TRUE(Folder->WaitForReads(5000));
    EXPECT_EQ(inPlace, Rows());
    EXPECT_EQ(inPlace.size(), 8);
    Dir = base;
  }
}

// Whatever comes between two looks at the listing, the rows end as the folder is: a file
// made and removed again, a file renamed twice, a file removed and made again.
TEST_F(ListChangesTest, QuickSuccessionsEndAsTheFolderIs) {
  File(QStringLiteral("again.txt"), 10);
  File(QStringLiteral("one.txt"));
  File(QStringLiteral("stays.txt"));
  Folder->SetObserveChanges(true);
  BindReport();
  MarkItems();
  // brief.txt is created and removed, one.txt is renamed twice, and again.txt is removed and made
  // again with 3000 bytes.
  File(QStringLiteral("brief.txt"));
  QFile::remove(Dir + QStringLiteral("/brief.txt"));
  Rename(QStringLiteral("one.txt"), QStringLiteral("two.txt"));
  Rename(QStringLiteral("two.txt"), QStringLiteral("three.txt"));
  QFile::remove(Dir + QStringLiteral("/again.txt"));
  File(QStringLiteral("again.txt"), 3000);
  ASSERT_TRUE(QTest::qWaitFor([&] { return RowOf(QStringLiteral("three.txt")) >= 0 && RowOf(QStringLiteral("one.txt")) < 0; }, 10000));
  ASSERT_TRUE(Folder->WaitForReads(5000));
  // Changes arriving in the quiet period are applied before the check below.
  QTest::qWait(700);  // the list's quiet period, for anything still on its way
  // Neither brief.txt nor the intermediate two.txt may remain, and again.txt must show its new
  // size.
  EXPECT_EQ(Rows(), (QStringList{QStringLiteral("again.txt"), QStringLiteral("stays.txt"), QStringLiteral("three.txt")}));
  EXPECT_EQ(Cell(QStringLiteral("again.txt"), QStringLiteral("Size")), QStringLiteral("3 KB"));
  EXPECT_EQ(MarkOf(QStringLiteral("stays.txt")), 7u);
}

// Many rows going at once (more than are looked for one by one) leave the owner's list as
// well as the rows: no item freed stays behind in it.
TEST_F(ListChangesTest, ManyRowsGoingAtOnceLeaveNoItemBehind) {
  // file-00 to file-29 are made, and later file-00 to file-19 are removed, leaving 10.
  for (int i = 0; i < 30; ++i) File(QStringLiteral("file-%1.txt").arg(i, 2, 10, QLatin1Char('0')));
  Folder->SetObserveChanges(true);
  BindReport();
  // GetShellItemsCount counts the items the list holds, which can differ from the rows shown.
  ASSERT_EQ(List->GetShellItemsCount(), 30);
  MarkItems();
  for (int i = 0; i < 20; ++i) QFile::remove(Dir + QStringLiteral("/file-%1.txt").arg(i, 2, 10, QLatin1Char('0')));
  ASSERT_TRUE(QTest::qWaitFor([&] { return List->GetItemsCount() == 10; }, 10000));
  ASSERT_TRUE(Folder->WaitForReads(5000));
  EXPECT_EQ(List->GetShellItemsCount(), 10);
  EXPECT_EQ(MarkOf(QStringLiteral("file-25.txt")), 7u);  // taken in place, not read again
  // The rows made again free every item the list owns, once.
  QTest::keyClick(ReportView(), Qt::Key_F5);
  ASSERT_TRUE(Folder->WaitForReads(5000));
  EXPECT_EQ(List->GetShellItemsCount(), 10);
}

// Rows the filter hides follow the folder too: one that goes leaves no item behind, one
// that comes stays hidden, and the filter taken away shows exactly the folder.
TEST_F(ListChangesTest, HiddenRowsFollowTheFolderToo) {
  File(QStringLiteral("a.txt"));
  File(QStringLiteral("hidden.png"));
  File(QStringLiteral("other.png"));
  Folder->SetObserveChanges(true);
  BindReport();
  // With the filter set to "*.txt", one row is shown while all three items are held.
  List->SetFiltered(true);
  List->SetFileFilter(QStringLiteral("*.txt"));
  ASSERT_EQ(Rows(), QStringList{QStringLiteral("a.txt")});
  ASSERT_EQ(List->GetShellItemsCount(), 3);
  MarkItems();
  QFile::remove(Dir + QStringLiteral("/hidden.png"));
  File(QStringLiteral("new.png"));
  File(QStringLiteral("b.txt"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return RowOf(QStringLiteral("b.txt")) >= 0; }, 10000));
  ASSERT_TRUE(Folder->WaitForReads(5000));
  QTest::qWait(700);
  EXPECT_EQ(Rows(), (QStringList{QStringLiteral("a.txt"), QStringLiteral("b.txt")}));
  // hidden.png is gone and new.png and b.txt have come, so four items are held: a, b, new and
  // other.
  EXPECT_EQ(List->GetShellItemsCount(), 4);
  EXPECT_EQ(MarkOf(QStringLiteral("a.txt")), 7u);
  List->SetFiltered(false);
  // With the filter off, every file held must show, new.png included.
  EXPECT_EQ(Rows(), (QStringList{QStringLiteral("a.txt"), QStringLiteral("b.txt"), QStringLiteral("new.png"),
                                 QStringLiteral("other.png")}));
}

// More changes than the listing remembers one by one: the rows are made again, exactly.
TEST_F(ListChangesTest, AFloodOfChangesMakesTheRowsAgainExactly) {
  File(QStringLiteral("old.txt"));
  Folder->SetObserveChanges(true);
  BindReport();
  MarkItems();
  constexpr int kFiles = 6000;
  // 6000 files arriving after binding exceed what the listing follows one by one, so the rows are
  // rebuilt.
  for (int i = 0; i < kFiles; ++i) File(QStringLiteral("n%1.txt").arg(i, 5, 10, QLatin1Char('0')));
  ASSERT_TRUE(QTest::qWaitFor([&] { return List->GetItemsCount() == kFiles + 1; }, 30000));
  ASSERT_TRUE(Folder->WaitForReads(10000));
  QTest::qWait(700);
  QStringList rows = Rows();
  EXPECT_EQ(rows.size(), kFiles + 1);
  // In name order n00000.txt comes first and old.txt last.
  EXPECT_EQ(rows.front(), QStringLiteral("n00000.txt"));
  EXPECT_EQ(rows.back(), QStringLiteral("old.txt"));
  // removeDuplicates returns how many entries it dropped; 0 means no name appears twice.
  EXPECT_EQ(rows.removeDuplicates(), 0);
}

// ---- the environment

TEST(Fonts, NamesInCjkScriptsHaveAFont) {
  // The project's install script brings a font for them; without one they show as boxes.
  for (auto system : {QFontDatabase::SimplifiedChinese, QFontDatabase::Japanese, QFontDatabase::Korean})
    EXPECT_FALSE(QFontDatabase::families(system).isEmpty()) << system;
}

TEST(RuntimeDir, AMissingRuntimeDirectoryIsMadePrivatelyAndQuietly) {
  // Both variables are saved so they can be put back at the end.
  const QByteArray saved = qgetenv("XDG_RUNTIME_DIR"), savedTmp = qgetenv("TMPDIR");
  const QString base = TestEnv::NewDir(QStringLiteral("tmp"));
  qputenv("TMPDIR", QFile::encodeName(base));
  qunsetenv("XDG_RUNTIME_DIR");
  // With XDG_RUNTIME_DIR unset, EnsureRuntimeDir must make base/runtime-<uid>, for example
  // runtime-1000 for uid 1000, and set the variable to it.
  ASSERT_TRUE(EnsureRuntimeDir());
  const QString dir = QFile::decodeName(qgetenv("XDG_RUNTIME_DIR"));
  EXPECT_EQ(dir, base + QStringLiteral("/runtime-%1").arg(getuid()));
  struct stat st {};
  ASSERT_EQ(stat(QFile::encodeName(dir).constData(), &st), 0);
  // st_mode & 0777 keeps only the permission bits, which must be owner-only.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // Static, because the handler lambda must capture nothing to convert to a function pointer, and
  // it can still reach a static local.
  static QStringList warnings;
  warnings.clear();
  const QtMessageHandler previous =
      qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& m) { warnings << m; });
  EXPECT_EQ(QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation), dir);
  qInstallMessageHandler(previous);
  EXPECT_TRUE(warnings.isEmpty()) << warnings.join(QLatin1Char(0x0a)).toStdString();
  // A folder someone else could enter is closed first.
  chmod(QFile::encodeName(dir).constData(), 0755);
  qunsetenv("XDG_RUNTIME_DIR");
  ASSERT_TRUE(EnsureRuntimeDir());
  ASSERT_EQ(stat(QFile::encodeName(dir).constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  qputenv("XDG_RUNTIME_DIR", saved);
  // An empty saved TMPDIR is treated as unset and removed again.
  if (savedTmp.isEmpty())
    qunsetenv("TMPDIR");
  else
    qputenv("TMPDIR", savedTmp);
}
