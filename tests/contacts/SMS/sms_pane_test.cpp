// The chat pane and its message list under Xvfb: cell heights in Arial, backgrounds as painted, the transfer
// buttons, the order of conversations, the preview panel, sending from the typing view, adding mode, the remove
// question and the notice of a history that cannot be kept.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QImage>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTest>
#include <fstream>

#include "contacts/SMS/nall_sms.h"
#include "contacts/SMS/ndrop_scroll_view.h"
#include "contacts/SMS/nsms_pane.h"
#include "contacts/SMS/sms_cell.h"
#include "contacts/SMS/sms_preview.h"
#include "contacts/SMS/sms_seams.h"
#include "peers/temp_dir.h"
#include "phone/message_class.h"

namespace contacts {
namespace {

// Stands in for the file transfer service. HasFile answers yes to each tag, so the history treats
// a tag as a live transfer, and SendAnswer keeps "answer tag" in sent, for example "NO t5", for a
// test to compare.
class Answers final : public SmsFileTransfer {
 public:
  bool HasFile(const QString& /*tag*/) const override { return true; }
  void RemoveFile(const QString& /*tag*/) override {}
  bool SendAnswer(const QString& answer, const QString& tag) override {
    sent.append(answer + QLatin1Char(' ') + tag);
    return true;
  }
  QStringList sent;
};

// Gives each test its own folder and one history over SMS.dat in it. Texts that the history sends
// end up in sent_ and transfer answers in answers_, so tests drive the pane or the history and
// then read these records.
class SmsPaneTest : public ::testing::Test {
 protected:
  // Builds a history on the given file with recording stubs for its services. Calling it again
  // with the same path reads back what an earlier history wrote, which is how a test imitates a
  // restart. LoggingChangeNotification is called before the history is handed out, so no test has
  // to do it.
  std::unique_ptr<NAllSMS> make(const QString& path) {
    NAllSMS::Services services;
    services.path = path;
    // The lambda captures the fixture and writes to sent_, so the history must not outlive the
    // fixture. The text arrives as UTF-8 bytes and is kept as "number:text".
    services.send = [this](const QString& number, const QByteArray& text, const QString& /*account*/) {
      sent_.append(number + QLatin1Char(':') + QString::fromUtf8(text));
      // Zero is what the history takes as success: the row of a text sent this way gets the type
      // kSmsSent.
      return 0;
    };
    services.corrected_number = [](const QString& number) { return number; };
    services.logged_addresses = [] { return QStringList{QStringLiteral("example.org")}; };
    services.is_logged_account = [](const QString& text) { return text == QLatin1String("example.org"); };
    services.files = &answers_;
    auto sms = std::make_unique<NAllSMS>(services);
    sms->LoggingChangeNotification();
    return sms;
  }
  QString path(const char* name) const { return QString::fromStdString((dir_.path() / name).string()); }

  peers::TempDir dir_{"tvx-sms-pane-"};
  Answers answers_;
  QStringList sent_;
  // Must stay the last member: its initializer uses dir_ and hands out a pointer to answers_ and a
  // lambda that writes to sent_. Being last, it is also destroyed first, while all three still
  // exist.
  std::unique_ptr<NAllSMS> sms_ = make(path("SMS.dat"));
};

TEST_F(SmsPaneTest, MessageRowsAreMeasuredInArialAndTransferRowsAreSeventyHigh) {
  EXPECT_EQ(QFontInfo(SmsTextFont()).family(), QStringLiteral("Liberation Sans"));
  // A line takes the font's height, rounded up to whole pixels by the layout.
  const QFontMetricsF metrics(SmsTextFont());
  // Solves the cell's formula, height = 25 + 1.1 * text height, for one line. With a line of 15
  // pixels the cell would be 41.5 high, and (41.5 - 25) / 1.1 gives 15 again.
  const qreal line = (NSMSCell1::CalculateIdealHeight(QStringLiteral("one line")) - 25) / 1.1;
  EXPECT_GE(line, metrics.height());
  EXPECT_LE(line, std::ceil(metrics.lineSpacing()));
  EXPECT_DOUBLE_EQ(NSMSCell1::CalculateIdealHeight(QStringLiteral("two\nlines")), 25 + 2.2 * line);
  // Without text just the fixed 25 remains; the empty string does not count as one line.
  EXPECT_DOUBLE_EQ(NSMSCell1::CalculateIdealHeight(QString()), 25);
  // A 60 KiB line without a blank wraps anywhere and stops at 800.
  EXPECT_NEAR(NSMSCell1::CalculateIdealHeight(QString(60 * 1024, QLatin1Char('x'))), 25 + 1.1 * 800, 1.1 * line);
  sms_->AddMessage(QByteArray(60 * 1024, 'y'), QStringLiteral("ann"), {}, true, phone::kPlainText);
  sms_->AskForFileDownload(QStringLiteral("t1"), QString(500, QLatin1Char('z')), QStringLiteral("ann"), {}, true);
  NSMSCell1 cells(*sms_);
  // The bound is 795, below the capped height of about 905 but far above a row of a few lines, so
  // the row must have been measured from its long text.
  EXPECT_GT(cells.HeightOfRow(sms_->messages().index(0)), 25 + 1.1 * 700);
  // The 500 characters of the file name do not count: a transfer row has a fixed height, which the
  // button rectangles rely on in the tests below.
  EXPECT_EQ(cells.HeightOfRow(sms_->messages().index(1)), 70);
  EXPECT_EQ(NSMSCell1::Identifier(sms_->messages().index(1)), QStringLiteral("transfer"));
  EXPECT_EQ(NSMSCell1::Identifier(sms_->messages().index(0)), QStringLiteral("message"));
}

TEST_F(SmsPaneTest, CellsPaintTheBackgroundOfTheirType) {
  const std::vector<std::pair<int, QColor>> cases = {
      {kSmsError, QColor::fromRgbF(1.0F, 0.9F, 0.9F)},
      {kFileFailed, QColor::fromRgbF(1.0F, 0.9F, 0.9F)},
      {kSmsSent, QColor::fromRgbF(0.92F, 0.92F, 0.92F)},
      {kFileSending, QColor::fromRgbF(0.85F, 1.0F, 1.0F)},
      {kFileReceived, QColor::fromRgbF(0.85F, 1.0F, 1.0F)},
      {kSmsReceived, Qt::white},
      {kSmsStatusIn, Qt::white},
  };
  const int user = sms_->AddUser(QStringLiteral("ben"), {}, {});
  sms_->Select(user);
  NSMSCell1 cells(*sms_);
  for (const auto& [type, colour] : cases) {
    SCOPED_TRACE(type);
    // Each case stores the same text, in the "tag:path" form of a file row, so the type alone can
    // account for a different background.
    sms_->AddMessageType(QStringLiteral("t:/tmp/f"), QStringLiteral("ben"), {}, true, type);
    // New rows are appended, so the one just added is the last.
    const QModelIndex index = sms_->messages().index(sms_->messages().rowCount() - 1);
    QImage image(260, 70, QImage::Format_RGB32);
    // Magenta is none of the expected colours. A cell that fails to paint its background leaves it
    // visible and fails the comparison.
    image.fill(Qt::magenta);
    {
      QPainter painter(&image);
      QStyleOptionViewItem option;
      option.rect = image.rect();
      cells.paint(&painter, option, index);
    }
    // The point is one pixel in from the left edge and on the last row but one (rows run from 0 to
    // 69). Names are compared because they hold eight bits per channel, as the image does, while a
    // QColor made from floats is finer and could differ from the pixel read back.
    EXPECT_EQ(QColor(image.pixel(1, 68)).name(), colour.name());
  }
}

TEST_F(SmsPaneTest, TransferButtonsReachTheHistoryByTheirTags) {
  sms_->AskForFileDownload(QStringLiteral("t5"), QStringLiteral("/tmp/f"), QStringLiteral("cat"), {}, true);
  NSMSCell1 cells(*sms_);
  QStyleOptionViewItem option;
  option.rect = QRect(0, 0, 260, 70);
  const QModelIndex index = sms_->messages().index(0);
  // Button 2 is the one that refuses the file. The rectangle comes from the cell's own ButtonRect,
  // so the click follows the button if the layout changes.
  const QPoint refuse = NSMSCell1::ButtonRect(option.rect, 2).center();
  QMouseEvent release(QEvent::MouseButtonRelease, refuse, refuse, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
  // The call goes through the base class, where editorEvent is public, whatever access an override
  // gives it.
  QAbstractItemDelegate& delegate = cells;
  EXPECT_TRUE(delegate.editorEvent(&release, &sms_->messages(), option, index));
  EXPECT_EQ(answers_.sent, QStringList{QStringLiteral("NO t5")});
  // Refusing does two things at once: the answer goes out with the tag of the row, and the row
  // itself becomes a failed transfer.
  EXPECT_EQ(sms_->messages().message(0).type, kFileFailed);
  // Its buttons are hidden now: a press does nothing.
  EXPECT_FALSE(delegate.editorEvent(&release, &sms_->messages(), option, index));
  EXPECT_EQ(answers_.sent.size(), 1);
}

TEST_F(SmsPaneTest, ConversationsAreOrderedByNumberIgnoringCase) {
  // Added out of order and in mixed case on purpose. A plain comparison by character code would
  // put the capitals first: Bob, Dora, alice, carl.
  for (const char* number : {"carl", "Bob", "alice", "Dora"}) sms_->AddUser(QString::fromLatin1(number), {}, {});
  QStringList shown;
  for (int row = 0; row < sms_->users().rowCount(); ++row) shown.append(sms_->users().user(row).number);
  EXPECT_EQ(shown, (QStringList{QStringLiteral("alice"), QStringLiteral("Bob"), QStringLiteral("carl"),
                                QStringLiteral("Dora")}));
  // The name stands alone when the user's last field equals the second argument. If the two
  // differ, the number is added in parentheses to tell the entries apart, and without a name the
  // number is all that is shown.
  EXPECT_EQ(NNumberToName(SmsUser{1, QStringLiteral("42"), QStringLiteral("Eve"), QStringLiteral("fb.example")},
                          QStringLiteral("fb.example")),
            QStringLiteral("Eve"));
  EXPECT_EQ(NNumberToName(SmsUser{1, QStringLiteral("42"), QStringLiteral("Eve"), QStringLiteral("x.example")},
                          QStringLiteral("fb.example")),
            QStringLiteral("Eve (42)"));
  EXPECT_EQ(NNumberToName(SmsUser{1, QStringLiteral("42"), {}, {}}, {}), QStringLiteral("42"));
}

TEST_F(SmsPaneTest, ThePreviewTogglesAndShowsFilesInsideTheProgram) {
  const QString desktop = path("run.desktop");
  // Launching this entry would create the file "ran". The check further down that "ran" does not
  // exist shows that the preview read the entry as text and did not start it.
  std::ofstream(desktop.toStdString()) << "[Desktop Entry]\nType=Application\nExec=touch " << path("ran").toStdString()
                                       << "\n";
  const QString png = path("picture.png");
  QImage picture(8, 6, QImage::Format_RGB32);
  picture.fill(Qt::red);
  ASSERT_TRUE(picture.save(png));
  SmsPreview preview;
  preview.Preview(desktop);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&preview));
  EXPECT_FALSE(preview.ShowsImage());
  EXPECT_TRUE(preview.ShownText().startsWith(QStringLiteral("[Desktop Entry]")));
  EXPECT_EQ(preview.windowTitle(), QStringLiteral("run.desktop"));
  // A second call with the path already on show closes the panel. The next call, with another
  // path, opens it again with the new content.
  preview.Preview(desktop);
  EXPECT_FALSE(preview.isVisible());
  preview.Preview(png);
  EXPECT_TRUE(preview.ShowsImage());
  preview.Preview(png);
  EXPECT_FALSE(preview.isVisible());
  EXPECT_FALSE(std::filesystem::exists(path("ran").toStdString()));
  // Only the head of a big file is read.
  const QString big = path("big.txt");
  std::ofstream(big.toStdString()) << std::string(SmsPreview::kTextBytes + 1000, 'b');
  preview.Preview(big);
  // The text is plain ASCII, one byte to a character, so the limit in bytes can be compared with a
  // length in characters.
  EXPECT_EQ(preview.ShownText().size(), SmsPreview::kTextBytes);
}

TEST_F(SmsPaneTest, ScrollingToTheTopReadsOlderRowsAndKeepsTheShownOnesInPlace) {
  // Writes two and a half pages whose texts are their own sequence numbers, so "0" marks the
  // oldest row and the last fetch gets only half a page.
  for (int i = 0; i < 5 * SmsMessagesModel::kPageSize / 2; ++i)
    sms_->AddMessage(QByteArray::number(i), QStringLiteral("ida"), {}, true, phone::kPlainText);
  // A fresh history has no rows loaded yet, so Select below reads one page rather than finding all
  // the rows just added. The new one is built before the assignment destroys the old one, so for a
  // moment both have the file open.
  sms_ = make(path("SMS.dat"));
  NSmsPane pane(*sms_, nullptr, nullptr);
  pane.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane));
  sms_->Select(0);
  NDropScrollView* list = pane.layout().messagesView;
  // Lays the rows out at once. Otherwise the scroll bar's range could still be that of the empty
  // list, and scrolling to the bottom would go nowhere.
  list->doItemsLayout();
  list->scrollToBottom();
  EXPECT_EQ(sms_->messages().rowCount(), SmsMessagesModel::kPageSize);
  for (const int rows : {2 * SmsMessagesModel::kPageSize, 5 * SmsMessagesModel::kPageSize / 2}) {
    // The first row read so far, at the top once scrolled there.
    const QString top = sms_->messages().message(0).msg;
    // Reaching the minimum triggers the fetch of the next older page. The older rows go in above,
    // and the list must move its position by their height so that the former first row stays at
    // the top of the view.
    list->verticalScrollBar()->setValue(list->verticalScrollBar()->minimum());
    EXPECT_EQ(sms_->messages().rowCount(), rows);
    EXPECT_EQ(list->indexAt(QPoint(1, 1)).data(SmsMessagesModel::kMsgRole).toString(), top);
  }
  EXPECT_EQ(sms_->messages().message(0).msg, QStringLiteral("0"));
  // All rows are loaded now, so the model has to report the end; further scrolling to the top must
  // not ask for more.
  EXPECT_FALSE(sms_->messages().canFetchMore({}));
}

TEST_F(SmsPaneTest, ReturnInTheTypingViewSendsAndEmptiesIt) {
  NSmsPane pane(*sms_, nullptr, nullptr);
  sms_->AddUser(QStringLiteral("dan"), {}, QStringLiteral("example.org"));
  pane.show();
  QTest::keyClicks(pane.layout().typingView, QStringLiteral("hi there"));
  // The label follows each key: "hi there" has eight characters, the blank included.
  EXPECT_EQ(pane.layout().lengthLabel->text(), QStringLiteral("8"));
  QTest::keyClick(pane.layout().typingView, Qt::Key_Return);
  EXPECT_EQ(sent_, QStringList{QStringLiteral("dan:hi there")});
  EXPECT_TRUE(pane.layout().typingView->toPlainText().isEmpty());
  EXPECT_EQ(sms_->messages().message(0).type, kSmsSent);
}

TEST_F(SmsPaneTest, AddingModeMakesAConversationOrLeavesWithout) {
  NSmsPane pane(*sms_, nullptr, nullptr);
  // isVisible is false for a child of a window that is not shown, so the checks on the combo box
  // and the button need the pane on screen.
  pane.show();
  pane.Action(2);
  ASSERT_TRUE(pane.InAddingMode());
  EXPECT_FALSE(pane.layout().userCombo->isVisible());
  EXPECT_TRUE(pane.layout().abButton->isVisible());
  EXPECT_EQ(pane.AddingField()->property("tag").toInt(), 10);
  pane.AddingField()->setText(QStringLiteral("5551234"));
  // In adding mode action 3 leaves it and drops what was typed; outside adding mode the same
  // action asks whether to remove the conversation.
  pane.Action(3);
  EXPECT_FALSE(pane.InAddingMode());
  EXPECT_EQ(sms_->users().rowCount(), 0);
  pane.Action(2);
  // The field must be empty again when adding mode is entered a second time. Had the text of the
  // first attempt stayed, the new number would read "55512345551234".
  QTest::keyClicks(pane.AddingField(), QStringLiteral("5551234"));
  QTest::keyClick(pane.AddingField(), Qt::Key_Return);
  EXPECT_FALSE(pane.InAddingMode());
  EXPECT_TRUE(pane.layout().userCombo->isVisible());
  ASSERT_EQ(sms_->users().rowCount(), 1);
  EXPECT_EQ(sms_->users().user(0).number, QStringLiteral("5551234"));
  EXPECT_EQ(sms_->selected(), 0);
  EXPECT_EQ(pane.layout().userCombo->currentText(), QStringLiteral("5551234"));
}

// An address book that is choosing a partner for adding mode.
class ChoosingBook final : public SmsAddressBook {
 public:
  QString NameForNumber(const QString& /*number*/, QString& /*abid*/) override { return {}; }
  // Stays true in both rounds below, so the rounds differ only in the flag passed to
  // OpenMessageForUser.
  bool SmsMode() const override { return true; }
  void SetSmsModeWithFilter(const QString& /*filter*/) override {}
};

TEST_F(SmsPaneTest, APartnerChosenInTheBookEndsAddingModeOnlyInMessageMode) {
  for (const bool sms_mode : {true, false}) {
    SCOPED_TRACE(sms_mode);
    // Each round has its own file, so the second does not find the partner added by the first. The
    // pane refers to this history and is declared inside the loop, so it is gone before the
    // history is replaced.
    sms_ = make(path(sms_mode ? "chosen.dat" : "kept.dat"));
    ChoosingBook book;
    NSmsPane pane(*sms_, nullptr, &book);
    pane.show();
    pane.Action(2);
    QTest::keyClicks(pane.AddingField(), QStringLiteral("555"));
    sms_->OpenMessageForUser(QStringLiteral("Ann"), QStringLiteral("5550001"), QStringLiteral("example.org"), sms_mode);
    EXPECT_EQ(pane.InAddingMode(), !sms_mode);
    EXPECT_EQ(pane.layout().userCombo->isVisible(), sms_mode);
    // The typed "555" is not added either way: only the chosen partner is.
    ASSERT_EQ(sms_->users().rowCount(), 1);
    EXPECT_EQ(sms_->users().user(0).number, QStringLiteral("5550001"));
    EXPECT_EQ(sms_->selected(), 0);
    EXPECT_EQ(sms_->account(), QStringLiteral("example.org"));
    EXPECT_EQ(pane.focusWidget(), pane.layout().typingView);
  }
}

TEST_F(SmsPaneTest, RemovingAsksWindowModallyFirst) {
  QWidget window;
  // The window is the parent and deletes the pane, hence the plain new.
  auto* pane = new NSmsPane(*sms_, nullptr, nullptr, &window);
  window.show();
  sms_->AddMessage("hello", QStringLiteral("eve"), {}, true, phone::kPlainText);
  pane->Action(3);
  // Action returns while the question is still open, so the test can press its buttons. A dialog
  // that ran its own event loop would block here.
  QMessageBox* question = pane->RemoveQuestion();
  ASSERT_NE(question, nullptr);
  EXPECT_EQ(question->windowModality(), Qt::WindowModal);
  EXPECT_EQ(sms_->users().rowCount(), 1);
  question->buttons().at(1)->click();  // cancel
  EXPECT_EQ(sms_->users().rowCount(), 1);
  pane->Action(3);
  ASSERT_NE(pane->RemoveQuestion(), nullptr);
  // The default button is the one that removes. Cancelling closed the first question without a
  // change, so a second one had to be asked.
  pane->RemoveQuestion()->defaultButton()->click();
  EXPECT_EQ(sms_->users().rowCount(), 0);
}

TEST_F(SmsPaneTest, AHistoryThatCannotBeKeptIsShown) {
  std::ofstream(path("text.dat").toStdString()) << "not a database";
  // The file holds plain text, so the history cannot use it and runs in memory; the notice names
  // the file so the user knows which one is meant.
  auto in_memory = make(path("text.dat"));
  NSmsPane pane(*in_memory, nullptr, nullptr);
  pane.show();
  EXPECT_TRUE(pane.layout().storeNotice->isVisible());
  EXPECT_TRUE(pane.layout().storeNotice->text().contains(path("text.dat")));
  NSmsPane usual(*sms_, nullptr, nullptr);
  usual.show();
  EXPECT_FALSE(usual.layout().storeNotice->isVisible());
}

TEST_F(SmsPaneTest, TheSignFollowsUnreadTexts) {
  // Shown before the pane exists, so that the pane is seen to hide it on construction, when
  // nothing is unread.
  QWidget sign;
  sign.show();
  NSmsPane pane(*sms_, &sign, nullptr);
  EXPECT_FALSE(sign.isVisible());
  sms_->AddMessage("one", QStringLiteral("fay"), {}, false, phone::kPlainText);
  sms_->AddMessage("two", QStringLiteral("gus"), {}, false, phone::kPlainText);
  EXPECT_TRUE(sign.isVisible());
  // Goes to the latest unread text, gus, not the first, fay. The sign is hidden after this step
  // although fay's conversation has not been selected.
  sms_->SelectUserWithNewMessage();
  EXPECT_EQ(sms_->users().user(sms_->selected()).number, QStringLiteral("gus"));
  EXPECT_FALSE(sign.isVisible());
  // The window hides the sign it was pressed on; the next text shows it again.
  sms_->AddMessage("three", QStringLiteral("gus"), {}, false, phone::kPlainText);
  ASSERT_TRUE(sign.isVisible());
  // Hidden from outside, without the pane being told. A pane that showed the sign only when the
  // count of unread texts left zero would miss this, as the text from gus is already waiting.
  sign.hide();
  sms_->AddMessage("four", QStringLiteral("hal"), {}, false, phone::kPlainText);
  EXPECT_TRUE(sign.isVisible());
}

}  // namespace
}  // namespace contacts
