// The message history as the phone reaches it: received and own texts and where they land, the new-message sign,
// sending with at most two re-sends, the rows of file transfers and their buttons, and the account list. The
// request layer, the address book and the file transfer are hand-written stand-ins; the store is a real file.
#include "contacts/SMS/nall_sms.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <deque>

#include "peers/temp_dir.h"
#include "phone/corrected_number.h"
#include "phone/message_class.h"
#include "platform/user_defaults.h"

namespace contacts {
namespace {

// The arguments of one call of Services::send. Calls are recorded even when the planned result
// refuses them.
struct SentText {
  QString number;
  QByteArray text;
  QString account;
};

// `tags` stands for the transfers that are still alive. SendAnswer records the answer before it
// reports `answers_go`, so a test can tell an answer that was tried and failed from one never
// tried.
class FakeFiles final : public SmsFileTransfer {
 public:
  bool HasFile(const QString& tag) const override { return tags.contains(tag); }
  void RemoveFile(const QString& tag) override { tags.removeAll(tag); }
  bool SendAnswer(const QString& answer, const QString& tag) override {
    answers.append(answer + QLatin1Char(' ') + tag);
    return answers_go;
  }
  QStringList tags;
  QStringList answers;
  bool answers_go = true;
};

// The log lines the history writes while it lives.
class LogRecorder {
 public:
  // The list is cleared here because it outlives each recorder; lines of an earlier test would
  // otherwise satisfy a later one.
  LogRecorder() {
    lines().clear();
    previous_ =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) { lines().append(text); });
  }
  ~LogRecorder() { qInstallMessageHandler(previous_); }
  // Static because Qt takes the handler as a plain function pointer: the lambda can capture
  // nothing, so it cannot reach a member.
  static QStringList& lines() {
    static QStringList recorded;
    return recorded;
  }

 private:
  QtMessageHandler previous_;
};

// Each test gets its own folder and a history over it. The services hand the history callbacks
// into this fixture, so a test steers it through `results_`, `logged_` and `files_` and reads the
// effects from `sent_` and `revealed_`.
class NAllSMSTest : public ::testing::Test {
 protected:
  // Done in the body, when every member the callbacks use has been constructed.
  NAllSMSTest() { sms_ = make(); }

  // Opens the same SMS.dat on each call, so `sms_ = make()` is a restart of the history. The new
  // history is built before the old one is destroyed; a test that replaces the file has to reset
  // `sms_` first.
  std::unique_ptr<NAllSMS> make() {
    NAllSMS::Services services;
    services.path = QString::fromStdString((dir_.path() / "SMS.dat").string());
    services.send = [this](const QString& number, const QByteArray& text, const QString& account) {
      sent_.push_back({number, text, account});
      // With nothing planned a send succeeds: 0 means the request layer took the text, -1 that it
      // refused.
      if (results_.empty()) return 0;
      const int result = results_.front();
      results_.pop_front();
      return result;
    };
    services.corrected_number = [this](const QString& number) { return phone::CorrectedNumber(number, defaults_); };
    services.logged_addresses = [this] { return logged_; };
    services.is_logged_account = [this](const QString& text) { return logged_.contains(text); };
    services.reveal_file = [this](const QString& path) { revealed_.append(path); };
    services.files = &files_;
    auto sms = std::make_unique<NAllSMS>(services);
    // The history learns of accounts through this call; changing `logged_` alone does not tell it.
    sms->LoggingChangeNotification();
    return sms;
  }

  // The types of the shown conversation's rows, oldest first.
  std::vector<int> shown_types() const {
    std::vector<int> types;
    for (int row = 0; row < sms_->messages().rowCount(); ++row) types.push_back(sms_->messages().message(row).type);
    return types;
  }

  // Declared first because the path of `defaults_` is built from it, and so destroyed last, after
  // the history that keeps its file there.
  peers::TempDir dir_{"tvx-sms-"};
  platform::UserDefaults defaults_{QString::fromStdString((dir_.path() / "defaults.json").string())};
  QStringList logged_{QStringLiteral("example.org")};
  std::vector<SentText> sent_;
  std::deque<int> results_;
  FakeFiles files_;
  QStringList revealed_;
  // Declared last, so it is destroyed first, while the members its callbacks and `files` pointer
  // refer to still exist.
  std::unique_ptr<NAllSMS> sms_;
};

// Reads the type back from the store, not from the model, so a row that is only shown correctly
// does not pass.
TEST_F(NAllSMSTest, MessageClassesReachTheStoreAsTheirTypes) {
  const std::vector<std::pair<int, int>> cases = {
      {phone::kPlainText, kSmsReceived}, {phone::kHtmlText, kSmsReceivedHtml}, {kSentByUserClass, kSmsSent}};
  for (const auto& [message_class, type] : cases) {
    const qint64 id = sms_->AddMessage("text", QStringLiteral("alice"), {}, true, message_class);
    ASSERT_GE(id, 0);
    EXPECT_EQ(sms_->store().page(sms_->users().user(0).id, std::nullopt, 1).first().type, type);
  }
  // An empty text is refused with -1 and leaves no row, so the count stays at the three from the
  // loop.
  EXPECT_EQ(sms_->AddMessage("", QStringLiteral("alice"), {}, true, phone::kPlainText), -1);
  EXPECT_EQ(sms_->messages().rowCount(), 3);
}

// Without spaces, brackets, dots and dashes each spelling is +493012345. The conversation keeps
// the spelling it was made with, here the first.
TEST_F(NAllSMSTest, NumbersThatDifferInFormattingShareOneConversation) {
  sms_->AddMessage("one", QStringLiteral("+49 (30) 123-45"), {}, true, phone::kPlainText);
  sms_->AddMessage("two", QStringLiteral("+4930 12345"), {}, true, phone::kPlainText);
  sms_->AddMessage("three", QStringLiteral("+49.30.123.45"), {}, true, phone::kPlainText);
  ASSERT_EQ(sms_->users().rowCount(), 1);
  EXPECT_EQ(sms_->messages().rowCount(), 3);
  EXPECT_EQ(sms_->users().user(0).number, QStringLiteral("+49 (30) 123-45"));
}

TEST_F(NAllSMSTest, WithTheTabHiddenAKnownPartnerIsSelectedAndANewOneIsMarkedUnread) {
  sms_->AddMessage("hi", QStringLiteral("bob"), {}, true, phone::kPlainText);
  sms_->AddMessage("hi", QStringLiteral("carol"), {}, true, phone::kPlainText);
  // Moves the selection off bob's conversation, so that finding it selected below can only come
  // from the next text.
  sms_->Select(sms_->ExistsUserNumber(QStringLiteral("carol"), false));
  // A known partner while the tab is hidden: its conversation is selected.
  sms_->AddMessage("again", QStringLiteral("bob"), {}, false, phone::kPlainText);
  EXPECT_EQ(sms_->selected(), sms_->ExistsUserNumber(QStringLiteral("bob"), false));
  EXPECT_TRUE(sms_->SignShown());
  // A new partner while others exist: made, not selected, marked.
  sms_->AddMessage("new", QStringLiteral("dave"), {}, false, phone::kPlainText);
  // ExistsUserNumber gives the row in the user list, which is what Unread, index and selected work
  // with. Looking it up by number keeps the test free of the list's order.
  const int dave = sms_->ExistsUserNumber(QStringLiteral("dave"), false);
  EXPECT_EQ(sms_->selected(), sms_->ExistsUserNumber(QStringLiteral("bob"), false));
  EXPECT_TRUE(sms_->users().Unread(dave));
  // The unread mark also has to reach the view, as an icon in the decoration role.
  EXPECT_FALSE(sms_->users().data(sms_->users().index(dave), Qt::DecorationRole).isNull());
  // The sign opens the conversation with the new text; once it is read the sign goes.
  sms_->SelectUserWithNewMessage();
  EXPECT_EQ(sms_->selected(), dave);
  EXPECT_FALSE(sms_->users().Unread(dave));
  EXPECT_FALSE(sms_->SignShown());
}

// The fourth argument of AddMessage says whether the tab is on screen. Only a received text that
// is seen starts the timer.
TEST_F(NAllSMSTest, TheSignGoesFourSecondsAfterATextSeenOnScreen) {
  sms_->AddMessage("seen", QStringLiteral("erin"), {}, true, phone::kPlainText);
  EXPECT_TRUE(sms_->SignShown());
  EXPECT_TRUE(sms_->SignOffTimer().isActive());
  EXPECT_EQ(sms_->SignOffTimer().interval(), 4000);
  // An unseen text has to stop the running timer, or the sign would go four seconds after the
  // first text while this one is still unread.
  sms_->AddMessage("unseen", QStringLiteral("erin"), {}, false, phone::kPlainText);
  EXPECT_FALSE(sms_->SignOffTimer().isActive());
  // The user's own text must not start the timer again: the unseen one is still waiting.
  sms_->AddMessage("mine", QStringLiteral("erin"), {}, true, kSentByUserClass);
  EXPECT_FALSE(sms_->SignOffTimer().isActive());
  QSignalSpy sign(sms_.get(), &NAllSMS::signChanged);
  sms_->AddMessage("seen again", QStringLiteral("erin"), {}, true, phone::kPlainText);
  // wait() counts only a signal that comes during the wait, so one emitted inside AddMessage
  // cannot satisfy it. Ten seconds leave ample room for the four of the timer.
  ASSERT_TRUE(sign.wait(10000));
  EXPECT_FALSE(sms_->SignShown());
}

// C3 BC is a valid "ü", while FF and FE never occur in UTF-8. Each bad byte becomes one U+FFFD and
// the rest of the text is kept.
TEST_F(NAllSMSTest, InvalidUtf8BecomesReplacementCharacters) {
  sms_->AddMessage(QByteArray("Gr\xc3\xbc\xff\xfe"), QStringLiteral("frank"), {}, true, phone::kPlainText);
  EXPECT_EQ(sms_->messages().message(0).msg, QStringLiteral("Gr\u00fc\uFFFD\uFFFD"));
}

// Send makes the first request, failures one and two each make another, and failure three writes
// the error row: three requests in all. The re-sends add no rows, so one sent row stands before
// the error.
TEST_F(NAllSMSTest, AFailedTextIsSentAgainTwiceThenBecomesAnErrorRow) {
  LogRecorder log;
  // AddUser also selects the conversation, and Send writes to the selected one.
  sms_->AddUser(QStringLiteral("gina"), {}, QStringLiteral("example.org"));
  ASSERT_TRUE(sms_->Send(QStringLiteral("hello")));
  ASSERT_EQ(sent_.size(), 1U);
  EXPECT_EQ(sent_[0].text, QByteArray("hello"));
  EXPECT_EQ(sent_[0].account, QStringLiteral("example.org"));
  for (int failure = 1; failure <= 3; ++failure)
    sms_->MessageFailureToUser(QStringLiteral("gina"), QStringLiteral("Temporarily Unavailable"),
                               QStringLiteral("example.org"), QStringLiteral("hello"), {});
  EXPECT_EQ(sent_.size(), 3U);
  EXPECT_TRUE(log.lines().contains(QStringLiteral("Trying to send SMS again (1).")));
  EXPECT_TRUE(log.lines().contains(QStringLiteral("Trying to send SMS again (2).")));
  EXPECT_EQ(shown_types(), (std::vector<int>{kSmsSent, kSmsError}));
  EXPECT_TRUE(sms_->messages().message(1).msg.endsWith(QStringLiteral(" (Temporarily Unavailable)")));
  // A new text starts its own count.
  ASSERT_TRUE(sms_->Send(QStringLiteral("again")));
  sms_->MessageFailureToUser(QStringLiteral("gina"), QStringLiteral("Temporarily Unavailable"),
                             QStringLiteral("example.org"), QStringLiteral("again"), {});
  // Three requests for "hello", one for "again" and its first re-send make five. A count carried
  // over from "hello" would have stopped at four.
  EXPECT_EQ(sent_.size(), 5U);
}

// Covers the two ways a text is refused for good: by the request layer during Send, and by a later
// answer for which another try is pointless.
TEST_F(NAllSMSTest, RefusalsBecomeErrorRowsAtOnce) {
  struct Case {
    const char* what;
    int send_result;
    const char* reason;  // of a later failure; null for none
    // The first case has no reason phrase to look for, so its error row is checked for the
    // partner's number instead.
    const char* error_holds;
  };
  const std::vector<Case> cases = {
      {"the request layer refuses", -1, nullptr, "gina"},
      {"forbidden", 0, "Forbidden", " (Forbidden)"},
      {"method not allowed", 0, "Method Not Allowed", " (Method Not Allowed)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The history is closed before its files are removed. The -wal and -shm files are SQLite's
    // companions to the database and have to go with it, or the next case would not start from an
    // empty store.
    sms_ = nullptr;
    std::filesystem::remove_all(dir_.path() / "SMS.dat");
    std::filesystem::remove_all(dir_.path() / "SMS.dat-wal");
    std::filesystem::remove_all(dir_.path() / "SMS.dat-shm");
    sms_ = make();
    sent_.clear();
    results_ = {c.send_result};
    sms_->AddUser(QStringLiteral("gina"), {}, QStringLiteral("example.org"));
    // Send returns true even when the request layer refuses: the text was handled, and its fate
    // shows in the row.
    ASSERT_TRUE(sms_->Send(QStringLiteral("hello")));
    if (c.reason != nullptr)
      sms_->MessageFailureToUser(QStringLiteral("gina"), QString::fromLatin1(c.reason), QStringLiteral("example.org"),
                                 QStringLiteral("hello"), {});
    EXPECT_EQ(sent_.size(), 1U);
    ASSERT_FALSE(shown_types().empty());
    // Only the last row is compared, because the rows before it depend on whether the refusal came
    // during Send or afterwards.
    EXPECT_EQ(shown_types().back(), kSmsError);
    EXPECT_TRUE(sms_->messages().message(sms_->messages().rowCount() - 1).msg.contains(QLatin1String(c.error_holds)));
  }
}

// Each refusal has one cause: first no conversation, then an empty text with hank selected, then a
// proper text after the account list has been emptied.
TEST_F(NAllSMSTest, NothingIsSentWithoutConversationAccountOrText) {
  EXPECT_FALSE(sms_->Send(QStringLiteral("to nobody")));
  sms_->AddUser(QStringLiteral("hank"), {}, {});
  EXPECT_FALSE(sms_->Send(QString()));
  logged_.clear();
  sms_->LoggingChangeNotification();
  EXPECT_FALSE(sms_->Send(QStringLiteral("no account")));
  EXPECT_TRUE(sent_.empty());
  // A failure for someone without a conversation is dropped.
  sms_->MessageFailureToUser(QStringLiteral("stranger"), QStringLiteral("Busy"), QStringLiteral("example.org"),
                             QStringLiteral("x"), {});
  // Only hank is left, so the failure did not create a conversation for the stranger.
  EXPECT_EQ(sms_->users().rowCount(), 1);
}

// Button 1 accepts and button 2 declines. A yes that cannot be sent leaves the offer open for
// another press, while a no takes effect locally even if the answer never leaves.
TEST_F(NAllSMSTest, FileButtonsAnswerTheOfferAndMoveItsRows) {
  struct Case {
    const char* what;
    int button;
    bool answer_goes;
    int type_after;
    bool transfer_kept;
  };
  const std::vector<Case> cases = {
      {"yes sent", 1, true, kFileReceiving, true},
      {"yes not sent: press again", 1, false, kFileOfferIn, true},
      {"no sent", 2, true, kFileFailed, false},
      {"no not sent still refuses", 2, false, kFileFailed, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Set up anew for each case, since declining removes the transfer.
    files_.tags = {QStringLiteral("t1")};
    files_.answers.clear();
    files_.answers_go = c.answer_goes;
    const qint64 id =
        sms_->AskForFileDownload(QStringLiteral("t1"), QStringLiteral("/tmp/a.txt"), QStringLiteral("ivy"), {}, true);
    ASSERT_GE(id, 0);
    // All cases share ivy's conversation, so the new offer is its last row.
    const int row = sms_->messages().rowCount() - 1;
    ASSERT_EQ(sms_->messages().message(row).type, kFileOfferIn);
    sms_->FileButtonPressed(row, c.button);
    EXPECT_EQ(files_.answers, QStringList{(c.button == 2 ? QStringLiteral("NO t1") : QStringLiteral("YES t1"))});
    EXPECT_EQ(sms_->messages().message(row).type, c.type_after);
    EXPECT_EQ(files_.HasFile(QStringLiteral("t1")), c.transfer_kept);
    // Clears the tag for the next case.
    sms_->ChangeFile(QStringLiteral("t1"), kFileFailed);
  }
}

// The row's type decides what a button does: on an offer button 2 declines, on a received file it
// reveals the path. Neither press may send the partner an answer or change the row.
TEST_F(NAllSMSTest, AReceivedFileIsRevealedByItsSecondButtonOnly) {
  sms_->AskForFileDownload(QStringLiteral("t2"), QStringLiteral("/tmp/b.png"), QStringLiteral("jack"), {}, true);
  sms_->ChangeFile(QStringLiteral("t2"), kFileReceived);
  sms_->FileButtonPressed(0, 1);
  EXPECT_TRUE(revealed_.isEmpty());
  sms_->FileButtonPressed(0, 2);
  EXPECT_EQ(revealed_, QStringList{QStringLiteral("/tmp/b.png")});
  EXPECT_TRUE(files_.answers.isEmpty());
  EXPECT_EQ(sms_->messages().message(0).type, kFileReceived);
}

TEST_F(NAllSMSTest, AFailedFileMessageFailsEveryRowOfItsTransfer) {
  files_.tags = {QStringLiteral("t3")};
  sms_->AskForFileDownload(QStringLiteral("t3"), QStringLiteral("/tmp/c"), QStringLiteral("kim"), {}, true);
  // Begins with the transfer's tag but is plain text, so it must keep its type when the rows of t3
  // fail.
  sms_->AddMessage("t3: not a file row", QStringLiteral("kim"), {}, true, phone::kPlainText);
  // The tag in the last argument makes this the failure of a file message: it fails the rows and
  // drops the transfer, where a text without a tag would be sent again.
  sms_->MessageFailureToUser(QStringLiteral("kim"), QStringLiteral("Busy"), QStringLiteral("example.org"),
                             QStringLiteral("data"), QStringLiteral("t3"));
  EXPECT_EQ(shown_types(), (std::vector<int>{kFileFailed, kSmsReceived}));
  EXPECT_FALSE(files_.HasFile(QStringLiteral("t3")));
  EXPECT_TRUE(sent_.empty());
}

TEST_F(NAllSMSTest, TheAccountListFollowsTheLoggedInAccounts) {
  logged_ = {QStringLiteral("a.example"), QStringLiteral("b.example")};
  sms_->LoggingChangeNotification();
  EXPECT_EQ(sms_->accounts().stringList(), (QStringList{QStringLiteral("a.example"), QStringLiteral("b.example")}));
  logged_ = {QStringLiteral("c.example"), QStringLiteral("b.example")};
  sms_->LoggingChangeNotification();
  // The list does not simply copy the order it is given: "c, b" arrives and "b, c" is kept. The
  // chosen account must be one still logged in.
  EXPECT_EQ(sms_->accounts().stringList(), (QStringList{QStringLiteral("b.example"), QStringLiteral("c.example")}));
  EXPECT_EQ(sms_->account(), QStringLiteral("b.example"));
  // A conversation's own account is chosen with it.
  sms_->AddUser(QStringLiteral("leo"), {}, QStringLiteral("c.example"));
  EXPECT_EQ(sms_->account(), QStringLiteral("c.example"));
}

TEST_F(NAllSMSTest, RemovingAConversationRemovesItsRowsForGood) {
  sms_->AddMessage("one", QStringLiteral("mia"), {}, true, phone::kPlainText);
  sms_->AddMessage("two", QStringLiteral("ned"), {}, true, phone::kPlainText);
  sms_->Select(sms_->ExistsUserNumber(QStringLiteral("mia"), false));
  // Taken before the removal, because afterwards no row leads to this id any more.
  const qint64 mia = sms_->users().user(sms_->selected()).id;
  sms_->RemoveSelected();
  EXPECT_EQ(sms_->users().rowCount(), 1);
  EXPECT_EQ(sms_->users().user(0).number, QStringLiteral("ned"));
  sms_ = make();
  EXPECT_EQ(sms_->users().rowCount(), 1);
  // Asks the store directly by the old id: rows left without their user would not show in any
  // conversation.
  EXPECT_TRUE(sms_->store().page(mia, std::nullopt, 10).isEmpty());
}

TEST_F(NAllSMSTest, ConversationsAndTheirRowsSurviveARestart) {
  // The literal is split because a hex escape takes every hex digit that follows, so "\x9fe" would
  // be read as one escape.
  sms_->AddMessage(
      "Gr\xc3\xbc\xc3\x9f"
      "e",
      QStringLiteral("olga"), QStringLiteral("example.org"), true, phone::kPlainText);
  sms_->Send(QStringLiteral("reply"));
  sms_ = make();
  ASSERT_EQ(sms_->users().rowCount(), 1);
  EXPECT_EQ(sms_->users().user(0).server, QStringLiteral("example.org"));
  sms_->Select(0);
  ASSERT_EQ(sms_->messages().rowCount(), 2);
  EXPECT_EQ(sms_->messages().message(0).msg, QStringLiteral("Gr\u00fc\u00dfe"));
  EXPECT_EQ(sms_->messages().message(1).msg, QStringLiteral("reply"));
  EXPECT_EQ(shown_types(), (std::vector<int>{kSmsReceived, kSmsSent}));
}

TEST_F(NAllSMSTest, RowsComeInPagesFromTheNewest) {
  // One and a half pages: were the page 100 rows, texts 0 to 149 would be stored, the first page
  // would hold 50 to 149, and one fetch would add 0 to 49 in front.
  for (int i = 0; i < 3 * SmsMessagesModel::kPageSize / 2; ++i)
    sms_->AddMessage(QByteArray::number(i), QStringLiteral("pat"), {}, true, phone::kPlainText);
  // Reopened so that the rows come from the store by page and not from a model that saw each one
  // arrive.
  sms_ = make();
  sms_->Select(0);
  EXPECT_EQ(sms_->messages().rowCount(), SmsMessagesModel::kPageSize);
  EXPECT_EQ(sms_->messages().message(0).msg, QString::number(SmsMessagesModel::kPageSize / 2));
  ASSERT_TRUE(sms_->messages().canFetchMore({}));
  sms_->messages().fetchMore({});
  EXPECT_EQ(sms_->messages().rowCount(), 3 * SmsMessagesModel::kPageSize / 2);
  EXPECT_FALSE(sms_->messages().canFetchMore({}));
  EXPECT_EQ(sms_->messages().message(0).msg, QStringLiteral("0"));
}

TEST_F(NAllSMSTest, ModelsKeepTheirContractsThroughEveryChange) {
  for (int i = 0; i < 3 * SmsMessagesModel::kPageSize / 2; ++i)
    sms_->AddMessage(QByteArray::number(i), QStringLiteral("pat"), {}, true, phone::kPlainText);
  sms_ = make();
  // The testers page the models themselves.
  QAbstractItemModelTester users(&sms_->users(), QAbstractItemModelTester::FailureReportingMode::Fatal);
  QAbstractItemModelTester messages(&sms_->messages(), QAbstractItemModelTester::FailureReportingMode::Fatal);
  sms_->Select(0);
  sms_->AskForFileDownload(QStringLiteral("t4"), QStringLiteral("/tmp/d"), QStringLiteral("pat"), {}, true);
  // A new partner while the tab is hidden: marked unread but not selected, so the t4 offer stays
  // the last shown row and SelectUserWithNewMessage has somewhere to go.
  sms_->AddMessage("x", QStringLiteral("Quinn"), {}, false, phone::kPlainText);
  QSignalSpy changed(&sms_->messages(), &QAbstractItemModel::dataChanged);
  sms_->ChangeFile(QStringLiteral("t4"), kFileReceiving);
  ASSERT_EQ(changed.size(), 1);
  // The third argument of dataChanged lists the changed roles. A view that rereads only those
  // would keep showing the offer's button if its role were left out.
  EXPECT_TRUE(changed.at(0).at(2).value<QList<int>>().contains(SmsMessagesModel::kHideBtn1Role));
  const QModelIndex last = sms_->messages().index(sms_->messages().rowCount() - 1);
  EXPECT_TRUE(sms_->messages().setData(last, 40, SmsMessagesModel::kProgressRole));
  EXPECT_EQ(last.data(SmsMessagesModel::kProgressRole).toInt(), 40);
  sms_->SelectUserWithNewMessage();
  // Two conversations exist, so the first removal has to select the remaining one, or the second
  // would have nothing to remove.
  sms_->RemoveSelected();
  sms_->RemoveSelected();
  EXPECT_EQ(sms_->users().rowCount(), 0);
  EXPECT_EQ(sms_->messages().rowCount(), 0);
}

}  // namespace
}  // namespace contacts
