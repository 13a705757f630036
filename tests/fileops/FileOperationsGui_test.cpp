// The questions an operation asks, answered the way a user would click.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QProgressDialog>
#include <chrono>
#include <thread>
#include <QTimer>

#include "platform/shell/FileOperations.h"
#include "tests/fileops/FileOpsTree.h"

using namespace FileOpsTree;

namespace {

// Clicks `answer` in every message box that comes up while it lives, and keeps their texts.
class TAnswerer {
 public:
  // Every 10 ms the timer looks at the active modal widget. A box already answered and still
  // closing is skipped through FLast. An error box (Critical icon) is closed with Ok rather than
  // the chosen answer, and the text of each box handled is kept.
  explicit TAnswerer(QMessageBox::StandardButton answer) : FAnswer(answer) {
    QObject::connect(&FTimer, &QTimer::timeout, [this] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box || box == FLast) return;
      FLast = box;
      Texts.push_back(box->text().toStdString());
      QAbstractButton* button = box->button(box->icon() == QMessageBox::Critical ? QMessageBox::Ok : FAnswer);
      if (button) button->click();
    });
    FTimer.start(10);
  }
  std::vector<std::string> Texts;

 private:
  QMessageBox::StandardButton FAnswer;
  QTimer FTimer;
  // QPointer turns null when its box is deleted, so a later box at the same address is not
  // mistaken for the answered one.
  QPointer<QMessageBox> FLast;
};

// FOF_NOCONFIRMATION is left out, so the replace and delete questions still come up.
constexpr FILEOP_FLAGS kAsk = FOF_SILENT | FOF_NOERRORUI;

struct TAnswerCase {
  const char* Name;
  QMessageBox::StandardButton Answer;
  int Code;
  bool Aborted;
  const char* Content;  // of the target afterwards
};

// Test listings and failures name the case, not its bytes.
void PrintTo(const TAnswerCase& c, std::ostream* os) { *os << c.Name; }

class ConfirmReplace : public ::testing::TestWithParam<TAnswerCase> {};

// Copying x into a folder that already has an x must ask exactly one question, whose text contains
// "Replace".
TEST_P(ConfirmReplace, AsksBeforeReplacing) {
  const TAnswerCase& c = GetParam();
  const std::string dir = NewDir();
  Write(dir + "/x", "new");
  MakeDir(dir + "/to");
  Write(dir + "/to/x", "old");
  TAnswerer user(c.Answer);
  const TResult r = Op(FO_COPY, {dir + "/x"}, {dir + "/to"}, kAsk);
  EXPECT_EQ(r.Code, c.Code);
  EXPECT_EQ(r.Aborted, c.Aborted);
  EXPECT_EQ(Read(dir + "/to/x"), c.Content);
  ASSERT_EQ(user.Texts.size(), 1u);
  EXPECT_NE(user.Texts[0].find("Replace"), std::string::npos);
}

// No keeps the old content with code 0 but reports an abort; Cancel also stops, with
// ERROR_CANCELLED.
INSTANTIATE_TEST_SUITE_P(FileOperations, ConfirmReplace,
                         ::testing::Values(TAnswerCase{"Yes", QMessageBox::Yes, 0, false, "new"},
                                           TAnswerCase{"No", QMessageBox::No, 0, true, "old"},
                                           TAnswerCase{"Cancel", QMessageBox::Cancel, int(ERROR_CANCELLED), true,
                                                       "old"}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(FileOperationsGui, YesToAllAsksOnce) {
  const std::string dir = NewDir();
  MakeDir(dir + "/to");
  std::vector<std::string> sources;
  for (const char* n : {"a", "b", "c"}) {
    Write(dir + "/" + n, "new");
    Write(dir + "/to/" + n, "old");
    sources.push_back(dir + "/" + n);
  }
  // The first answer, YesToAll, covers all three conflicts, so only one question comes up and even
  // the last file c is replaced.
  TAnswerer user(QMessageBox::YesToAll);
  EXPECT_EQ(Op(FO_MOVE, sources, {dir + "/to"}, kAsk).Code, 0);
  EXPECT_EQ(user.Texts.size(), 1u);
  EXPECT_EQ(Read(dir + "/to/c"), "new");
}

TEST(FileOperationsGui, DeleteAsksFirst) {
  const std::string dir = NewDir();
  Write(dir + "/keep", "k");
  {
    TAnswerer user(QMessageBox::No);
    // With FOF_ALLOWUNDO the question mentions the Trash, and answering No leaves the file in
    // place.
    const TResult r = Op(FO_DELETE, {dir + "/keep"}, {}, kAsk | FOF_ALLOWUNDO);
    EXPECT_TRUE(r.Aborted);
    ASSERT_EQ(user.Texts.size(), 1u);
    EXPECT_NE(user.Texts[0].find("Trash"), std::string::npos);
  }
  EXPECT_EQ(Read(dir + "/keep"), "k");
  TAnswerer user(QMessageBox::Yes);
  // Without FOF_ALLOWUNDO the question says "Permanently", and Yes removes the file.
  EXPECT_EQ(Op(FO_DELETE, {dir + "/keep"}, {}, kAsk).Code, 0);
  EXPECT_NE(user.Texts.at(0).find("Permanently"), std::string::npos);
  EXPECT_FALSE(Exists(dir + "/keep"));
}

TEST(FileOperationsGui, ErrorsAreShownUnlessSuppressed) {
  const std::string dir = NewDir();
  TAnswerer user(QMessageBox::Ok);
  // The error for a missing source is shown and names the file; the answerer closes that box with
  // Ok.
  EXPECT_EQ(Op(FO_COPY, {dir + "/missing"}, {dir}, FOF_SILENT | FOF_NOCONFIRMATION).Code, int(ERROR_FILE_NOT_FOUND));
  ASSERT_EQ(user.Texts.size(), 1u);
  EXPECT_NE(user.Texts[0].find("missing"), std::string::npos);
  // kQuiet suppresses the box, so the count stays at one while the code is the same.
  EXPECT_EQ(Op(FO_COPY, {dir + "/missing"}, {dir}, kQuiet).Code, int(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(user.Texts.size(), 1u);
}

TEST(FileOperationsGui, ProgressShowsForLongCopiesAndCancelLeavesNoTarget) {
  const std::string dir = NewDir();
  Write(dir + "/slow", std::string(1 << 20, 's'));
  MakeDir(dir + "/to");
  // Slow the copy down to about five seconds, so that the progress dialog comes up.
  FileOperations::SetCopyFaultHook([](int, long long) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return true;
  });
  bool seen = false;
  QTimer poll;
  // Every 20 ms, any visible progress dialog is noted and cancelled.
  QObject::connect(&poll, &QTimer::timeout, [&] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* progress = qobject_cast<QProgressDialog*>(w); progress && progress->isVisible()) {
        seen = true;
        progress->cancel();
      }
  });
  poll.start(20);
  const TResult r = Op(FO_COPY, {dir + "/slow"}, {dir + "/to"}, FOF_NOCONFIRMATION | FOF_NOERRORUI);
  // The hook is cleared straight after Op so later copies run at full speed.
  FileOperations::SetCopyFaultHook(nullptr);
  EXPECT_TRUE(seen);
  EXPECT_EQ(r.Code, int(ERROR_CANCELLED));
  EXPECT_TRUE(r.Aborted);
  // The cancelled copy leaves nothing in the target folder, and the source keeps its full
  // contents.
  EXPECT_TRUE(Snapshot(dir + "/to").empty());
  EXPECT_EQ(Read(dir + "/slow"), std::string(1 << 20, 's'));
}

}  // namespace
