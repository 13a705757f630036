// Windows read from stored descriptions: the tree of controls, alignment and anchors when
// the window is resized, the splitter, the page control's pages, the report list, the
// handlers a description names, and the errors a damaged description gives.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <memory>

#include "platform/controls/Forms.h"
#include "platform/controls/Menus.h"
#include "platform/controls/StdCtrls.h"
#include "platform/runtime/Filer.h"
#include "tests/support/TestEnv.h"

namespace {

// Form class whose handlers a description can name. StaticClassInfo publishes each method under
// the string the description uses, and ClassInfo returns that table so lookups by name on this
// instance find them. Each handler appends a line to Log, so tests can check which handlers ran
// and in what order.
class TTestForm : public TForm {
 public:
  using TForm::TForm;
  static const TClassInfo& StaticClassInfo() {
    static const TClassInfo info = TClassBuilder<TTestForm, TForm>("TTestForm")
                                       .Method("Clicked", &TTestForm::Clicked)
                                       .Method("Changed", &TTestForm::Changed)
                                       .Method("Shown", &TTestForm::Shown)
                                       .Method("Created", &TTestForm::Created)
                                       .Method("Asked", &TTestForm::Asked);
    return info;
  }
  const TClassInfo* ClassInfo() const override { return &StaticClassInfo(); }
  // The sender is the component the description attached the handler to, so its name shows which
  // control fired.
  void Clicked(TObject* Sender) { Log << QStringLiteral("click ") + static_cast<TComponent*>(Sender)->GetName(); }
  void Changed(TObject*) { Log << QStringLiteral("change"); }
  void Shown(TObject* Sender) { Log << QStringLiteral("show ") + static_cast<TComponent*>(Sender)->GetName(); }
  void Created(TObject*) { Log << QStringLiteral("create"); }
  // Close-query handler: it logs the question and answers with AllowClose, which a test flips to
  // refuse or permit closing.
  void Asked(TObject*, bool& CanClose) {
    Log << QStringLiteral("ask");
    CanClose = AllowClose;
  }
  // Finds a component by name and casts it to the expected class. A missing or wrongly typed
  // component records a failure naming it and still returns null.
  template <class T>
  T* Get(const char* Name) {
    auto* c = dynamic_cast<T*>(FindComponent(QLatin1String(Name)));
    EXPECT_NE(c, nullptr) << Name;
    return c;
  }
  QStringList Log;
  bool AllowClose = true;
};

// Window description the layout tests check against. The four panels and the page control use
// Align, the splitter has none, and the button and edit use Anchors. At 400 by 300 the top and
// bottom panels take 30 rows each, leaving 240 for Left1 (100 wide), the splitter (3) and Pages
// (the remaining 297 from 103). The doubled ampersand is how a label caption holds one ampersand.
const char* kWindow = R"(object Form1: TTestForm
  Left = 10
  Top = 20
  ClientWidth = 400
  ClientHeight = 300
  Caption = 'Test window'
  OnCreate = Created
  OnCloseQuery = Asked
  object Top1: TPanel
    Left = 0
    Top = 0
    Width = 400
    Height = 30
    Align = alTop
    object Go: TButton
      Left = 330
      Top = 2
      Width = 60
      Height = 25
      Anchors = [akTop, akRight]
      Caption = '&Go'
      OnClick = Clicked
    end
    object Path: TEdit
      Left = 5
      Top = 2
      Width = 320
      Height = 25
      Anchors = [akLeft, akTop, akRight]
      OnChange = Changed
    end
  end
  object Left1: TPanel
    Left = 0
    Top = 30
    Width = 100
    Height = 240
    Align = alLeft
  end
  object Splitter1: TSplitter
    Left = 100
    Top = 30
    Width = 3
    Height = 240
  end
  object Pages: TPageControl
    Left = 103
    Top = 30
    Width = 297
    Height = 240
    Align = alClient
    ActivePage = Second
    object First: TTabSheet
      Caption = 'First'
      OnShow = Shown
    end
    object Second: TTabSheet
      Caption = 'Second'
      OnShow = Shown
      object Box: TGroupBox
        Left = 5
        Top = 5
        Width = 200
        Height = 100
        Caption = 'Box'
        object Name1: TLabel
          Left = 10
          Top = 20
          Caption = 'A && B'
        end
      end
    end
  end
  object Bottom1: TPanel
    Left = 0
    Top = 270
    Width = 400
    Height = 30
    Align = alBottom
    BevelOuter = bvLowered
  end
end
)";

class ControlsTest : public ::testing::Test {
 protected:
  // Runs once per suite. The description names classes by string, so the standard controls and
  // TTestForm must be registered before any Read.
  static void SetUpTestSuite() {
    RegisterStdControls();
    RegisterClass<TTestForm>();
  }
  // Writes the text to a fresh directory under the name Window.desc, which the damaged-description
  // test looks for in error messages. It then reads the text into a new form with no owner, so the
  // returned unique_ptr is what frees it.
  std::unique_ptr<TTestForm> Read(const QString& text) {
    const QString file = TestEnv::NewDir(QStringLiteral("desc")) + QStringLiteral("/Window.desc");
    TestEnv::WriteFile(file, text.toUtf8());
    auto form = std::make_unique<TTestForm>(nullptr);
    form->ReadDescription(file);
    return form;
  }
};

TEST_F(ControlsTest, AWindowIsBuiltFromItsDescriptionAndLaidOut) {
  auto form = Read(QString::fromLatin1(kWindow));
  // OnCreate fires during ReadDescription itself, before the form is shown.
  EXPECT_EQ(form->Log, QStringList{QStringLiteral("create")});
  form->ShowForm();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form->GetWidget()));
  EXPECT_EQ(form->GetWidget()->windowTitle(), QStringLiteral("Test window"));
  EXPECT_EQ(form->GetClientWidth(), 400);
  EXPECT_EQ(form->GetClientHeight(), 300);
  // The aligned panels share the window: top, bottom, left, then the client area.
  EXPECT_EQ(form->Get<TPanel>("Top1")->BoundsRect(), QRect(0, 0, 400, 30));
  EXPECT_EQ(form->Get<TPanel>("Bottom1")->BoundsRect(), QRect(0, 270, 400, 30));
  EXPECT_EQ(form->Get<TPanel>("Left1")->BoundsRect(), QRect(0, 30, 100, 240));
  EXPECT_EQ(form->Get<TSplitter>("Splitter1")->BoundsRect(), QRect(100, 30, 3, 240));
  EXPECT_EQ(form->Get<TPageControl>("Pages")->BoundsRect(), QRect(103, 30, 297, 240));
  // The child controls sit in their parents' widgets.
  EXPECT_EQ(form->Get<TButton>("Go")->GetWidget()->parentWidget(), form->Get<TPanel>("Top1")->GetWidget());
  EXPECT_EQ(form->Get<TLabel>("Name1")->GetWidget()->parentWidget(), form->Get<TGroupBox>("Box")->GetWidget());

  // Wider: the anchored button moves with the right edge, the edit field stretches.
  form->GetWidget()->resize(500, 350);
  // Lets the resize event reach the layout code before the rectangles are read.
  QApplication::processEvents();
  EXPECT_EQ(form->Get<TPanel>("Top1")->BoundsRect(), QRect(0, 0, 500, 30));
  // The button keeps its 10-pixel gap to the right edge (400 - 330 - 60), so at width 500 it sits
  // at 500 - 10 - 60 = 430.
  EXPECT_EQ(form->Get<TButton>("Go")->BoundsRect(), QRect(430, 2, 60, 25));
  // Anchored on both sides, the edit keeps left 5 and its 75-pixel right gap (400 - 325), so its
  // width becomes 500 - 5 - 75 = 420.
  EXPECT_EQ(form->Get<TEdit>("Path")->BoundsRect(), QRect(5, 2, 420, 25));
  EXPECT_EQ(form->Get<TPanel>("Bottom1")->BoundsRect(), QRect(0, 320, 500, 30));
  // The client area takes what the others leave: 500 - 103 = 397 wide and 350 - 30 - 30 = 290
  // high.
  EXPECT_EQ(form->Get<TPageControl>("Pages")->BoundsRect(), QRect(103, 30, 397, 290));
}

TEST_F(ControlsTest, HandlersNamedByTheDescriptionRunAndPagesShow) {
  auto form = Read(QString::fromLatin1(kWindow));
  form->ShowForm();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form->GetWidget()));
  auto* pages = form->Get<TPageControl>("Pages");
  // ActivePage = Second in the description picks the page, while tab order follows the order in
  // which the pages appear.
  EXPECT_EQ(pages->GetActivePage(), form->Get<TTabSheet>("Second"));
  EXPECT_EQ(static_cast<QTabWidget*>(pages->GetWidget())->tabText(0), QStringLiteral("First"));
  form->Log.clear();
  // Only the page being shown fires OnShow, so the log holds one line.
  pages->SetActivePageIndex(0);
  EXPECT_EQ(form->Log, QStringList{QStringLiteral("show First")});

  form->Log.clear();
  QTest::mouseClick(form->Get<TButton>("Go")->GetWidget(), Qt::LeftButton);
  // Each typed character changes the text, so there is one change entry per key.
  QTest::keyClicks(form->Get<TEdit>("Path")->GetWidget(), QStringLiteral("ab"));
  EXPECT_EQ(form->Log, (QStringList{QStringLiteral("click Go"), QStringLiteral("change"), QStringLiteral("change")}));
  // A disabled button does not click.
  form->Get<TButton>("Go")->SetEnabled(false);
  form->Log.clear();
  QTest::mouseClick(form->Get<TButton>("Go")->GetWidget(), Qt::LeftButton);
  EXPECT_TRUE(form->Log.isEmpty());
  // The label shows one ampersand for two.
  EXPECT_EQ(static_cast<QLabel*>(form->Get<TLabel>("Name1")->GetWidget())->text(), QStringLiteral("A & B"));
}

TEST_F(ControlsTest, CloseAsksFirstAndAHandlerErrorDoesNotEscape) {
  auto form = Read(QString::fromLatin1(kWindow));
  form->ShowForm();
  form->AllowClose = false;
  // Close returns whether the window actually closed. OnCloseQuery runs on every attempt, which is
  // why two asks are logged.
  EXPECT_FALSE(form->Close());
  EXPECT_TRUE(form->GetWidget()->isVisible());
  form->AllowClose = true;
  EXPECT_TRUE(form->Close());
  EXPECT_FALSE(form->GetWidget()->isVisible());
  EXPECT_EQ(form->Log.count(QStringLiteral("ask")), 2);

  // An exception in a handler goes to the application's handler, not through Qt.
  QString shown;
  Application()->SetOnException([&](TObject*, const std::exception& e) { shown = QString::fromUtf8(e.what()); });
  form->Get<TButton>("Go")->SetOnClick([](TObject*) { throw Exception(QStringLiteral("no such folder")); });
  // The form was closed above, so it is shown again for the click to reach the button.
  form->ShowForm();
  QTest::mouseClick(form->Get<TButton>("Go")->GetWidget(), Qt::LeftButton);
  // Removed before the check so that a failing expectation does not leave the handler holding this
  // test's local.
  Application()->SetOnException(nullptr);
  EXPECT_TRUE(shown.contains(QStringLiteral("no such folder"))) << shown.toStdString();
}

TEST_F(ControlsTest, TheSplitterResizesTheControlBeforeItWithinLimits) {
  auto form = Read(QString::fromLatin1(kWindow));
  form->ShowForm();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form->GetWidget()));
  auto* splitter = form->Get<TSplitter>("Splitter1");
  // FindControl picks the control the splitter resizes, here the aligned panel to its left.
  EXPECT_EQ(splitter->FindControl(), form->Get<TPanel>("Left1"));
  // Moving by 50 widens Left1 from 100 to 150, and the splitter and the client-aligned page
  // control follow to 150 and 153.
  splitter->MoveBy(50);
  EXPECT_EQ(form->Get<TPanel>("Left1")->GetWidth(), 150);
  EXPECT_EQ(splitter->GetLeft(), 150);
  EXPECT_EQ(form->Get<TPageControl>("Pages")->GetLeft(), 153);
  // Oversized moves either way are clamped, so neither neighbour drops below GetMinSize.
  splitter->MoveBy(-1000);
  EXPECT_EQ(form->Get<TPanel>("Left1")->GetWidth(), splitter->GetMinSize());
  splitter->MoveBy(5000);
  EXPECT_EQ(form->Get<TPageControl>("Pages")->GetWidth(), splitter->GetMinSize());
}

TEST_F(ControlsTest, TheReportListKeepsRowsAndColumns) {
  TListView list(nullptr);
  auto* c = static_cast<TListViewColumn*>(list.GetColumns()->Add());
  c->SetCaption(QStringLiteral("One"));
  c->SetWidth(70);
  static_cast<TListViewColumn*>(list.GetColumns()->Add())->SetCaption(QStringLiteral("Two"));
  // AddRow returns the new row's index.
  EXPECT_EQ(list.AddRow(QStringLiteral("a"), {QStringLiteral("x")}), 0);
  EXPECT_EQ(list.AddRow(QStringLiteral("b"), {QStringLiteral("y")}), 1);
  // Deleting row 0 moves "b" up to index 0, and deleting an index beyond the rows is ignored.
  list.DeleteRow(0);
  list.DeleteRow(7);  // no such row: nothing
  ASSERT_EQ(list.GetRowCount(), 1);
  EXPECT_EQ(list.GetRow(0).GetCaption(), QStringLiteral("b"));
  EXPECT_EQ(list.GetRow(0).GetSubItems(), QStringList{QStringLiteral("y")});
}

TEST_F(ControlsTest, ADamagedDescriptionNamesTheFileAndTheLine) {
  struct TCase {
    const char* Body;
    const char* Message;
  } cases[] = {
      {"object Form1: TTestForm\n  object P: TPanel\n    Align = alSideways\n  end\nend\n", "(line 3)"},
      {"object Form1: TTestForm\n  object P: TNoSuchControl\n  end\nend\n", "Class TNoSuchControl not found (line 2)"},
      {"object Form1: TTestForm\n  OnCreate = NoSuchHandler\nend\n", "NoSuchHandler"},
      {"object Form1: TTestForm\n  object P: TPanel\n", "(line 3)"},
  };
  for (const TCase& c : cases) {
    try {
      Read(QString::fromLatin1(c.Body));
      ADD_FAILURE() << "no error for " << c.Body;
    } catch (const EReadError& e) {
      EXPECT_TRUE(e.Message().contains(QStringLiteral("Window.desc"))) << e.Message().toStdString();
      EXPECT_TRUE(e.Message().contains(QLatin1String(c.Message))) << e.Message().toStdString();
    }
  }
  TTestForm form(nullptr);
  // A file that does not exist raises the same EReadError.
  EXPECT_THROW(form.ReadDescription(QStringLiteral("NoSuchWindow.desc")), EReadError);
}

// The program ends with its main window, the first form made through the application object:
// windows still open beside it (an events log, a find window) do not keep it running, and
// closing one of them does not end it.
TEST(MainForm, ClosingTheMainFormEndsTheRunWhileOtherWindowsAreOpen) {
  // Owned by the application but not made by CreateForm, so it must not become the main form.
  std::unique_ptr<TForm> before(new TForm(Application()));  // owned by it, not made through it
  TForm* main = nullptr;
  TForm* log = nullptr;
  // The first form CreateForm makes becomes the main form; the second does not.
  Application()->CreateForm(main);
  Application()->CreateForm(log);
  EXPECT_EQ(Application()->GetMainForm(), main);
  EXPECT_EQ(Application()->GetMainFormHandle(), main->GetHandle());
  QDialog find;
  main->ShowForm();
  log->ShowForm();
  find.show();
  int steps = 0;
  // Shared and captured by value, so timers still queued after Run returns can see that the test
  // is over; the test clears it right after Run.
  auto running = std::make_shared<bool>(true);
  // Each step runs in a later turn of the event loop. First the log window closes, which must
  // leave the run going, then the main form closes, which must end it.
  QTimer::singleShot(0, [&, running] {
    log->Close();
    ++steps;
    QTimer::singleShot(0, [&, running] {
      if (!*running) return;
      main->Close();
      ++steps;
      // Comes only when closing the main form left the run going.
      QTimer::singleShot(0, [running] {
        // If the run is still going, it exits with 7, so the code check fails instead of the test
        // hanging.
        if (*running) QCoreApplication::exit(7);
      });
    });
  });
  const int code = Application()->Run();
  *running = false;
  // Run returns 0 when it is ended by closing the main form.
  EXPECT_EQ(code, 0);
  EXPECT_EQ(steps, 2);
  EXPECT_TRUE(Application()->GetTerminated());
  // Destroying the forms clears the application's main form and its handle.
  delete log;
  delete main;
  EXPECT_EQ(Application()->GetMainForm(), nullptr);
  EXPECT_EQ(Application()->GetMainFormHandle(), nullptr);
}

TEST(ShortCuts, TextsAndShortCuts) {
  const struct {
    const char* Text;
    uint16_t ShortCut;
  } cases[] = {{"Ctrl+Alt+S", 0xC053}, {"ctrl+alt+s", 0xC053}, {"Alt+Ctrl+S", 0xC053}, {"Shift+F5", 0x2074},
               {"Del", 0x002E},        {"Ctrl+", 0},            {"Ctrl+Bogus", 0},     {"", 0}};
  // Parsing ignores case and modifier order; an empty text, a missing key and an unknown key name
  // all give 0.
  for (const auto& c : cases) EXPECT_EQ(TextToShortCut(QLatin1String(c.Text)), c.ShortCut) << c.Text;
  // Formatting writes Ctrl before Alt, and its output parses back to the same value.
  EXPECT_EQ(ShortCutToText(0xC053), QStringLiteral("Ctrl+Alt+S"));
  EXPECT_EQ(TextToShortCut(ShortCutToText(0x2074)), 0x2074);
}

TEST(Fonts, HeightsOfStoredDescriptionsGivePointSizes) {
  TFont f;
  // Negative heights are the character heights that stored descriptions give. GetSize converts
  // them to points, while GetHeight still returns the height that was set.
  f.SetHeight(-11);
  EXPECT_EQ(f.GetSize(), 8);
  EXPECT_EQ(f.GetHeight(), -11);
  f.SetHeight(-16);
  EXPECT_EQ(f.GetSize(), 12);
  // A family the machine lacks still gives a usable font.
  f.SetName(QStringLiteral("No Such Family 123"));
  // A missing family still resolves to some installed family, so the resolved name is not empty.
  EXPECT_FALSE(QFontInfo(f.ToQFont()).family().isEmpty());
}

}  // namespace
