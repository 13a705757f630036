// The platform's extended combo box: entries and their rows, images, the text field, keys,
// messages and bulk updates.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QComboBox>
#include <QLineEdit>
#include <QPainter>
#include <QTest>
#include <memory>

#include "platform/controls/ComboBoxEx.h"
#include "platform/controls/Forms.h"
#include "platform/controls/Icons.h"
#include "tests/support/TestEnv.h"

namespace {

QIcon Solid(QColor Color) {
  QPixmap pm(16, 16);
  pm.fill(Color);
  return QIcon(pm);
}

QRgb PixelAt(const QIcon& Icon, int X, int Y) { return Icon.pixmap(16, 16).toImage().pixel(X, Y); }

class ComboBoxExTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Combo = std::make_unique<TCustomComboBoxEx>(nullptr);
    Combo->GetWidget()->resize(300, 30);
    Combo->GetWidget()->show();
    Combo->HandleNeeded();
    Images = ImageList_Create(16, 16, 0, 0, 0);
    ImageList_AddQIcon(Images, Solid(Qt::red));
    ImageList_AddQIcon(Images, Solid(Qt::blue));
    Application()->SetOnException([this](TObject*, const std::exception& e) {
      const auto* ex = dynamic_cast<const Exception*>(&e);
      Errors << (ex ? ex->Message() : QString::fromUtf8(e.what()));
    });
  }
  void TearDown() override {
    Application()->SetOnException(nullptr);
    Combo.reset();
    ImageList_Destroy(Images);
  }
  QComboBox* Host() const { return static_cast<QComboBox*>(Combo->GetWidget()); }
  LRESULT Send(UINT Msg, WPARAM W = 0, LPARAM L = 0) { return SendMessageW(Combo->GetHandle(), Msg, W, L); }

  std::unique_ptr<TCustomComboBoxEx> Combo;
  HIMAGELIST Images = nullptr;
  QStringList Errors;
};

}  // namespace

TEST_F(ComboBoxExTest, EntriesAreRowsAndFollowTheirChanges) {
  TComboExItems* items = Combo->GetItemsEx();
  items->AddItem(QStringLiteral("top"), 0, 1, -1, 0);
  TComboExItem* deep = items->AddItem(QStringLiteral("deep"), 0, 1, -1, 3);
  ASSERT_EQ(Host()->count(), 2);
  EXPECT_EQ(Host()->itemText(1), QStringLiteral("deep"));
  // Adding entries chooses none, and the text field keeps what it shows.
  EXPECT_EQ(Combo->GetItemIndex(), -1);
  EXPECT_EQ(Combo->GetText(), QString());

  deep->SetCaption(QStringLiteral("deeper"));
  EXPECT_EQ(Host()->itemText(1), QStringLiteral("deeper"));

  // The indent widens an entry's row by its steps.
  QStyleOptionViewItem option;
  option.initFrom(Host()->view());
  const int w0 = Host()->itemDelegate()->sizeHint(option, Host()->model()->index(0, 0)).width();
  deep->SetCaption(QStringLiteral("top"));
  const int w3 = Host()->itemDelegate()->sizeHint(option, Host()->model()->index(1, 0)).width();
  EXPECT_EQ(w3 - w0, 3 * kComboExIndentWidth);

  // Inside a bulk update of the entries, rows change once, when it ends.
  items->BeginUpdate();
  deep->SetCaption(QStringLiteral("later"));
  EXPECT_EQ(Host()->itemText(1), QStringLiteral("top"));
  items->EndUpdate();
  EXPECT_EQ(Host()->itemText(1), QStringLiteral("later"));

  // A bulk update of the strings holds the painting.
  Combo->GetItems()->BeginUpdate();
  Combo->GetItems()->BeginUpdate();
  EXPECT_FALSE(Host()->updatesEnabled());
  Combo->GetItems()->EndUpdate();
  EXPECT_FALSE(Host()->updatesEnabled());
  Combo->GetItems()->EndUpdate();
  EXPECT_TRUE(Host()->updatesEnabled());
}

TEST_F(ComboBoxExTest, MessagesDeleteCountAndChoose) {
  for (const char* s : {"a", "b", "c"}) Combo->GetItems()->Add(QString::fromLatin1(s));
  EXPECT_EQ(Send(CB_GETCOUNT), 3);
  EXPECT_EQ(Send(CB_SETCURSEL, 2), 2);
  EXPECT_EQ(Send(CB_GETCURSEL), 2);
  EXPECT_EQ(Combo->GetText(), QStringLiteral("c"));
  EXPECT_EQ(Send(CB_DELETESTRING, 0), 2);
  EXPECT_EQ(Combo->GetItems()->Get(0), QStringLiteral("b"));
  EXPECT_EQ(Host()->itemText(0), QStringLiteral("b"));
  EXPECT_EQ(Send(CB_DELETESTRING, 5), CB_ERR);
  EXPECT_EQ(Send(CB_DELETESTRING, static_cast<WPARAM>(-1)), CB_ERR);
  // Deleting the chosen entry chooses none and keeps the text.
  EXPECT_EQ(Send(CB_DELETESTRING, 1), 1);
  EXPECT_EQ(Send(CB_GETCURSEL), -1);
  EXPECT_EQ(Combo->GetText(), QStringLiteral("c"));
  EXPECT_EQ(Send(CB_SETCURSEL, static_cast<WPARAM>(-1)), CB_ERR);
  EXPECT_EQ(Combo->GetText(), QString());
  Send(CB_RESETCONTENT);
  EXPECT_EQ(Host()->count(), 0);
}

TEST_F(ComboBoxExTest, ImagesSelectedImagesAndOverlaysFromAPostedList) {
  TComboExItem* item = Combo->GetItemsEx()->AddItem(QStringLiteral("x"), 0, 1, -1, 0);
  PostMessageW(Combo->GetHandle(), CBEM_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(Images));
  EXPECT_TRUE(Host()->itemIcon(0).isNull()) << "a posted list arrives with the event loop";
  QCoreApplication::processEvents();
  EXPECT_EQ(Send(CBEM_GETIMAGELIST), reinterpret_cast<LRESULT>(Images));
  ASSERT_FALSE(Host()->itemIcon(0).isNull());
  EXPECT_EQ(PixelAt(Combo->EntryIcon(item, false), 8, 8), QColor(Qt::red).rgb());
  EXPECT_EQ(PixelAt(Combo->EntryIcon(item, true), 8, 8), QColor(Qt::blue).rgb());
  // The text field shows the chosen entry's selected image.
  EXPECT_EQ(PixelAt(Host()->itemIcon(0), 8, 8), QColor(Qt::blue).rgb());

  // An overlay is drawn over the image's lower left corner, and nowhere else.
  const QRgb corner = PixelAt(Combo->EntryIcon(item, false), 2, 13);
  item->SetOverlayImageIndex(1);
  EXPECT_NE(PixelAt(Combo->EntryIcon(item, false), 2, 13), corner);
  EXPECT_EQ(PixelAt(Combo->EntryIcon(item, false), 13, 2), QColor(Qt::red).rgb());

  // The list is the owner's: set to none, no image is drawn from it any more.
  EXPECT_EQ(Send(CBEM_SETIMAGELIST, 0, 0), reinterpret_cast<LRESULT>(Images));
  EXPECT_TRUE(Host()->itemIcon(0).isNull());
}

TEST_F(ComboBoxExTest, KeysReachTheControlAndEnterIsItsOwn) {
  Combo->GetItems()->Add(QStringLiteral("typed"));
  std::vector<uint16_t> keys;
  Combo->SetOnKeyDown([&](TObject*, uint16_t& Key, TShiftState) {
    keys.push_back(Key);
    if (Key == 'X') Key = 0;  // swallowed
  });
  int changes = 0, selects = 0;
  Combo->SetOnChange([&](TObject*) { ++changes; });
  Combo->SetOnSelect([&](TObject*) { ++selects; });
  QLineEdit* edit = Host()->lineEdit();
  ASSERT_NE(edit, nullptr);
  edit->setFocus();
  QTest::keyClicks(edit, QStringLiteral("tyXped"));
  EXPECT_EQ(Combo->GetText(), QStringLiteral("typed"));
  EXPECT_EQ(changes, 5);
  QTest::keyClick(edit, Qt::Key_Return);
  EXPECT_EQ(keys.back(), VK_RETURN);
  // Enter neither adds the text as an entry nor chooses the entry of the same caption.
  EXPECT_EQ(Host()->count(), 1);
  EXPECT_EQ(Combo->GetItemIndex(), -1);
  EXPECT_EQ(selects, 0);
  EXPECT_EQ(Combo->GetText(), QStringLiteral("typed"));

  // A character handler may type another character instead, once.
  keys.clear();
  Combo->SetOnKeyPress([](TObject*, QChar& C) {
    if (C == QLatin1Char('q')) C = QLatin1Char('Q');
  });
  QTest::keyClicks(edit, QStringLiteral("q"));
  EXPECT_EQ(Combo->GetText(), QStringLiteral("typedQ"));
  EXPECT_EQ(keys.size(), 1u);
}

TEST_F(ComboBoxExTest, ChoosingFromTheListSelectsOnceAndErrorsGoToTheApplication) {
  for (const char* s : {"a", "b"}) Combo->GetItems()->Add(QString::fromLatin1(s));
  int selects = 0;
  Combo->SetOnSelect([&](TObject*) {
    ++selects;
    throw Exception(QStringLiteral("handler failed"));
  });
  Combo->SetDroppedDown(true);
  ASSERT_TRUE(QTest::qWaitFor([&] { return Host()->view()->isVisible(); }, 2000));
  Host()->view()->setCurrentIndex(Host()->model()->index(1, 0));
  QTest::keyClick(Host()->view(), Qt::Key_Return);
  EXPECT_EQ(selects, 1);
  EXPECT_EQ(Combo->GetItemIndex(), 1);
  EXPECT_EQ(Errors, QStringList{QStringLiteral("handler failed")});
  // Choosing from program code is no user's choice.
  Combo->SetItemIndex(0);
  EXPECT_EQ(selects, 1);
}

TEST_F(ComboBoxExTest, FixedListStyleHasNoTextField) {
  Combo->GetItems()->Add(QStringLiteral("one"));
  Combo->GetItems()->Add(QStringLiteral("two"));
  Combo->SetStyle(csExDropDownList);
  EXPECT_EQ(Host()->lineEdit(), nullptr);
  Combo->SetText(QStringLiteral("two"));
  EXPECT_EQ(Combo->GetItemIndex(), 1);
  Combo->SetStyle(csExDropDown);
  ASSERT_NE(Host()->lineEdit(), nullptr);
  Combo->SetMaxLength(4);
  QTest::keyClicks(Host()->lineEdit(), QStringLiteral("abcdefg"));
  EXPECT_LE(Combo->GetText().size(), 4);
}
