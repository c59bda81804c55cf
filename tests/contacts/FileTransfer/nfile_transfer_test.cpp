// The file transfer with the real message history (an SQLite file), file MESSAGEs parsed by libosip2 and a real
// Downloads folder; the request layer is a recorder (its wire format is the request layer's own test). Offers,
// the user's answers, data packets in order and out of it, the refusals, and what is left in the folder.
#include "contacts/FileTransfer/nfile_transfer.h"

#include <gtest/gtest.h>
#include <osipparser2/osip_parser.h>

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>

#include "contacts/SMS/nall_sms.h"
#include "peers/sip_text.h"
#include "peers/temp_dir.h"
#include "platform/base64_coding.h"
#include "platform/user_defaults.h"

namespace contacts {
namespace {

namespace fs = std::filesystem;

// A multiple of 3, so a full packet encodes without padding.
constexpr int kPacketBytes = 1536;  // 2048 Base64 characters

using Message = std::unique_ptr<osip_message_t, void (*)(osip_message_t*)>;

// The text parsed by libosip2 (the test fails when it does not parse).
Message parsed(const std::string& text) {
  // Static, so the parser is initialised once per process however many messages are parsed.
  static const int parser = parser_init();
  osip_message_t* message = nullptr;
  EXPECT_EQ(parser, 0);
  EXPECT_EQ(osip_message_init(&message), 0);
  // Ownership is taken before parsing, so the message is freed even when the text does not parse.
  Message owned(message, &osip_message_free);
  EXPECT_EQ(osip_message_parse(message, text.data(), text.size()), 0) << text;
  return owned;
}

// A file MESSAGE from the peer.
std::string packet(const std::string& tag, const std::string& body, const std::string& from = "bob@tvx.test") {
  // The From tag carries the kind of packet, the transfer's tag and the offset, and the From
  // address names the sender. The To is always alice, which one test has to change by hand.
  return peers::sip_message({"MESSAGE sip:alice@127.0.0.1 SIP/2.0", "Via: SIP/2.0/UDP 127.0.0.1;branch=z9hG4bKp",
                             "From: \"Bob B\" <sip:" + from + ">;tag=" + tag, "To: <sip:alice@127.0.0.1>",
                             "Call-ID: f@127.0.0.1", "CSeq: 1 MESSAGE", "Content-Type: text/plain"},
                            body);
}

// Gives the parsed packet another Content-Length ("" for none), which the parser would not have let through.
void set_content_length(osip_message_t* message, const std::string& length) {
  // Freeing leaves the message's own pointer as it was. It has to be cleared, or osip_message_free
  // would free the header a second time.
  osip_content_length_free(message->content_length);
  message->content_length = nullptr;
  if (!length.empty()) osip_message_set_content_length(message, length.c_str());
}

// One call to the sending service as the recorder saw it; the server argument is not kept.
struct SentAnswer {
  QString user;
  QByteArray from_tag;
  QByteArray body;
};

// The transfer and the history need each other. The transfer is built first and reaches the
// history through a function that is looked up at each call; the history is built second and gets
// a plain pointer to the transfer. history_ is declared after files_, so it is destroyed first and
// that pointer stays valid for its whole life.
class NFileTransferTest : public ::testing::Test {
 protected:
  NFileTransferTest() {
    // Has to exist beforehand, because a missing folder makes offers fail instead of being
    // created.
    fs::create_directory(downloads());
    // The largest size an offer may have; the refusal test offers 1048577, one byte more.
    defaults_.set(QStringLiteral("fileReceiveMaxSize"), 1048576);
    account_ = phone::NServer::ServerWithObject({{"user", "alice"}, {"address", "tvx.test"}, {"active", true}});
    // history_ is still null here, so the function returning it must not be called before the
    // constructor ends.
    files_ = std::make_unique<NFileTransfer>(NFileTransfer::Services{
        defaults_, [this]() -> NAllSMS& { return *history_; }, [this] { return phone::ServerList{account_}; },
        [this](const QString& user, const QByteArray& tag, const QByteArray& body, const phone::NServer&) {
          // Returning true reports the answer as sent; the tests then read it from sent_.
          sent_.push_back({user, tag, body});
          return true;
        },
        QString::fromStdString(downloads().string())});
    NAllSMS::Services services;
    services.path = QString::fromStdString((home_.path() / "SMS.dat").string());
    // Numbers pass unchanged, so the peer stays plain "bob" in the rows and in the answers.
    services.corrected_number = [](const QString& number) { return number; };
    services.logged_addresses = [] { return QStringList{QStringLiteral("tvx.test")}; };
    services.is_logged_account = [](const QString& text) { return text == QLatin1String("tvx.test"); };
    services.files = files_.get();
    history_ = std::make_unique<NAllSMS>(services);
  }

  fs::path downloads() const { return home_.path() / "Downloads"; }
  size_t entries() const { return static_cast<size_t>(std::distance(fs::directory_iterator(downloads()), {})); }

  bool offer(const std::string& body, const std::string& tag = "file/header_ab12") {
    // The parsed message is a temporary that lives until the end of the statement, long enough for
    // Receive to use the raw pointer.
    return files_->Receive(parsed(packet(tag, body)).get(), true, true);
  }
  // Without a length the header stays as built; an empty string removes it and any other text
  // replaces it. This happens after parsing, so Receive sees a length the parser would have
  // rejected.
  bool data(const std::string& tag, const std::string& body, const std::string& from = "bob@tvx.test",
            std::optional<std::string> length = std::nullopt) {
    const Message message = parsed(packet(tag, body, from));
    if (length) set_content_length(message.get(), *length);
    return files_->Receive(message.get(), false, true);
  }
  // The last row of the shown conversation.
  const NSMSMessage& row() const { return history_->messages().message(history_->messages().rowCount() - 1); }
  // Presses button 1, the user's yes, on the last row, so the offer has to be the newest row.
  // Button 2 is the stop.
  void accept() { history_->FileButtonPressed(history_->messages().rowCount() - 1, 1); }

  // Sends the bytes in Base64 packets with their running offsets; whether every packet was accepted.
  bool send_all(const QByteArray& bytes, quint32& offset, const std::string& tag = "ab12") {
    for (qsizetype at = 0; at < bytes.size(); at += kPacketBytes) {
      const std::string piece = platform::base64Encoding(bytes.mid(at, kPacketBytes)).toStdString();
      // A packet's offset counts Base64 characters up to and including that packet, not file
      // bytes: the first full packet says 2048, the second 4096.
      offset += piece.size();
      // Stops at the first refusal, with the offset already counting the refused packet.
      if (!data("file/data_" + tag + ":" + std::to_string(offset), piece)) return false;
    }
    return true;
  }

  peers::TempDir home_{"tvx-files-home-"};
  platform::UserDefaults defaults_{QString::fromStdString((home_.path() / "defaults.json").string())};
  phone::ServerPtr account_;
  std::vector<SentAnswer> sent_;
  std::unique_ptr<NFileTransfer> files_;
  std::unique_ptr<NAllSMS> history_;
};

TEST_F(NFileTransferTest, AnAcceptedFileArrivesWholeAndOwnerOnly) {
  ASSERT_TRUE(offer("report.pdf:102400:1"));
  const QString path = QString::fromStdString((downloads() / "report.pdf").string());
  EXPECT_EQ(row().type, kFileOfferIn);
  // The row's text holds the tag, a colon and the full path, so the name is already chosen when
  // the offer arrives.
  EXPECT_EQ(row().msg, QStringLiteral("ab12:") + path);
  accept();
  ASSERT_EQ(sent_.size(), 1u);
  EXPECT_EQ(sent_[0].user, QStringLiteral("bob"));
  // The answer goes back under the same tag, with the kind changed from header to message.
  EXPECT_EQ(sent_[0].from_tag, "file/message_ab12");
  EXPECT_EQ(sent_[0].body, "YES");
  EXPECT_EQ(row().type, kFileReceiving);

  QByteArray bytes(102400, Qt::Uninitialized);
  // The fixed seed gives the same bytes in every run. The range is filled as 25600 four-byte
  // numbers, so the size has to be a multiple of 4.
  QRandomGenerator(7).fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
  quint32 offset = 0;
  // Makes 67 packets: 66 full ones and a last one of 1024 bytes, which is 1368 characters, so the
  // offset ends at 66 * 2048 + 1368 = 136536.
  ASSERT_TRUE(send_all(bytes, offset));
  EXPECT_EQ(entries(), 0u);  // unnamed until complete
  EXPECT_EQ(row().progress, 100);
  // An empty body at the final offset ends the transfer. The tag is in capitals here to show that
  // its case does not matter.
  ASSERT_TRUE(data("file/data_AB12:" + std::to_string(offset), ""));
  EXPECT_EQ(row().type, kFileReceived);
  std::ifstream in(downloads() / "report.pdf", std::ios::binary);
  const std::string got{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // Hashes keep a failure message to 32 bytes a side instead of the whole file.
  EXPECT_EQ(QCryptographicHash::hash(QByteArray::fromStdString(got), QCryptographicHash::Sha256),
            QCryptographicHash::hash(bytes, QCryptographicHash::Sha256));
  EXPECT_EQ(fs::status(downloads() / "report.pdf").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  // Done: a late packet is taken and ignored.
  EXPECT_TRUE(data("file/data_ab12:" + std::to_string(offset), ""));
}

TEST_F(NFileTransferTest, OffersAreRefusedWithoutSizeFlagTagNameFolderOrRoom) {
  // The tag alone is 256 characters, one more than is accepted.
  const std::string long_tag = "file/header_" + std::string(256, 't');
  // Each row breaks one requirement and keeps the rest valid, so a refusal points to that
  // requirement. The last two names come out empty once the path parts are taken away.
  const struct {
    std::string body;
    std::string tag;
  } cases[] = {
      {"report.pdf:0:1", "file/header_ab12"},
      {"report.pdf:1000:0", "file/header_ab12"},
      {"report.pdf:1000:1", "file/header_"},
      {"report.pdf:1000:1", long_tag},
      {"", "file/header_ab12"},
      {"report.pdf:1048577:1", "file/header_ab12"},
      {"..:1000:1", "file/header_ab12"},
      {"x/..:1000:1", "file/header_ab12"},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(offer(c.body, c.tag)) << c.body << " " << c.tag;
    EXPECT_FALSE(files_->HasFile(QStringLiteral("ab12"))) << c.body;
  }
  // A refused offer adds no row, so the user is never asked about it.
  EXPECT_EQ(history_->messages().rowCount(), 0);
  // Removes an empty folder only, so it also relies on the refusals having left nothing there. The
  // offer that follows would be valid if the folder existed.
  fs::remove(downloads());
  EXPECT_FALSE(offer("report.pdf:1000:1"));
  EXPECT_FALSE(fs::exists(downloads()));
}

TEST_F(NFileTransferTest, OfferedNamesAreMadeSafeAndTakenNamesSkipped) {
  std::ofstream(downloads() / "report.pdf") << "mine";
  peers::TempDir outside{"tvx-files-outside-"};
  std::ofstream(outside.path() / "target") << "outside";
  // The link occupies the second name, so the third offer gets number 3 and the link's target has
  // to stay untouched.
  fs::create_symlink(outside.path() / "target", downloads() / "report (2).pdf");
  const struct {
    std::string body;
    std::string tag;
    std::string name;
  } cases[] = {
      {"x/../../y:10:1", "file/header_t1", "y"},
      {".hidden\x1b:10:1", "file/header_t2", "_hidden_"},
      {"report.pdf:10:1", "file/header_t3", "report (3).pdf"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(offer(c.body, c.tag)) << c.body;
    EXPECT_EQ(row().fileName().toStdString(), (downloads() / c.name).string());
  }
  // The last row is the offer tagged t3, the one whose name had to avoid the taken ones.
  history_->FileButtonPressed(history_->messages().rowCount() - 1, 1);
  ASSERT_TRUE(data("file/data_t3:4", "QUJD"));
  // The empty packet completes the file with 3 of the 10 offered bytes received, so the offered
  // size is an upper limit and not a required length.
  ASSERT_TRUE(data("file/data_t3:4", ""));
  std::ifstream in(outside.path() / "target");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "outside");
  std::ifstream made(downloads() / "report (3).pdf");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(made), {}), "ABC");
}

TEST_F(NFileTransferTest, NoDataIsTakenBeforeTheUsersYesNorFromAnotherSender) {
  ASSERT_TRUE(offer("report.pdf:1000:1"));
  // The packet is correct in every other way; only the user's answer is lacking.
  EXPECT_FALSE(data("file/data_ab12:4", "QUJD"));
  EXPECT_EQ(row().type, kFileOfferIn);  // the offer stays
  accept();
  EXPECT_FALSE(data("file/data_ab12:4", "QUJD", "eve@tvx.test"));
  // The user name matches and the host does not, so both parts of the sender's address count.
  EXPECT_FALSE(data("file/data_ab12:4", "QUJD", "bob@elsewhere.test"));
  EXPECT_EQ(row().type, kFileReceiving);
  // A STOP from somebody else must not end the transfer.
  files_->MessageReceived(parsed(packet("file/message_ab12", "STOP", "eve@tvx.test")).get());
  EXPECT_TRUE(files_->HasFile(QStringLiteral("ab12")));
  // The host is compared without regard to case. The offset is still 4, so the refused packets
  // before it wrote nothing.
  EXPECT_TRUE(data("file/data_ab12:4", "QUJD", "bob@TVX.test"));
  EXPECT_TRUE(data("file/data_ab12:4", ""));
  EXPECT_EQ(row().type, kFileReceived);
}

TEST_F(NFileTransferTest, RefusedPacketsFailTheRowsButKeepTheTransfer) {
  ASSERT_TRUE(offer("report.pdf:1000:1"));
  accept();
  // The transfer expects offset 4 with four characters. The short body claims 8 in both its offset
  // and its length but brings 4, and the last row has a right length with an offset that runs
  // ahead.
  const struct {
    const char* what;
    std::string tag;
    std::string body;
    std::optional<std::string> length;
  } cases[] = {
      {"no Content-Length", "file/data_ab12:4", "QUJD", ""},
      {"short body", "file/data_ab12:8", "QUJD", "8"},
      {"outside the alphabet", "file/data_ab12:4", "QU*D", std::nullopt},
      {"offset not decimal", "file/data_ab12:4x", "QUJD", std::nullopt},
      {"offset ahead", "file/data_ab12:8", "QUJD", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(data(c.tag, c.body, "bob@tvx.test", c.length)) << c.what;
    // The row shows the failure while the transfer is kept, which is what lets the peer carry on
    // below.
    EXPECT_EQ(row().type, kFileFailed) << c.what;
    EXPECT_TRUE(files_->HasFile(QStringLiteral("ab12"))) << c.what;
  }
  // The record kept: the same packet twice, then the rest.
  EXPECT_TRUE(data("file/data_ab12:4", "QUJD"));
  // After the first packet the next one has to end at 4 + 4 = 8, so a repeated 4 is out of order
  // and is not written twice.
  EXPECT_FALSE(data("file/data_ab12:4", "QUJD"));
  // Decodes to "DEF" and brings the running offset to 8, so the repeat did not move it.
  EXPECT_TRUE(data("file/data_ab12:8", "REVG"));
  EXPECT_TRUE(data("file/data_ab12:8", ""));
  EXPECT_EQ(row().type, kFileReceived);
  std::ifstream in(downloads() / "report.pdf");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "ABCDEF");
}

TEST_F(NFileTransferTest, AnEndedTransferLeavesNothingAndRefusesLaterPackets) {
  const struct {
    const char* what;
    std::function<void()> end;
  } cases[] = {
      {"past the size", [this] { EXPECT_FALSE(data("file/data_ab12:20", "QUJDREVGR0hJSktM")); }},
      {"STOP from the peer", [this] { files_->MessageReceived(parsed(packet("file/message_ab12", "STOP")).get()); }},
      {"NO from the peer", [this] { files_->MessageReceived(parsed(packet("file/message_ab12", "NO")).get()); }},
      {"the user's stop", [this] { history_->FileButtonPressed(history_->messages().rowCount() - 1, 2); }},
  };
  // Every round reuses the tag ab12, which works because the round before has removed its
  // transfer.
  for (const auto& c : cases) {
    sent_.clear();
    ASSERT_TRUE(offer("report.pdf:10:1")) << c.what;
    accept();
    ASSERT_TRUE(data("file/data_ab12:4", "QUJD")) << c.what;
    c.end();
    EXPECT_EQ(row().type, kFileFailed) << c.what;
    EXPECT_FALSE(files_->HasFile(QStringLiteral("ab12"))) << c.what;
    // Offset 8 would have been the next one in order, so the refusal comes from the transfer being
    // gone.
    EXPECT_FALSE(data("file/data_ab12:8", "QUJD")) << c.what;
    EXPECT_EQ(entries(), 0u) << c.what;
  }
  // sent_ is cleared at the start of each round, so this is the last round's answer: the user's
  // stop tells the peer NO.
  EXPECT_EQ(sent_.back().body, "NO");
}

// The desktop's Downloads folder, as user-dirs.dirs of a temporary HOME names it.
TEST_F(NFileTransferTest, TheDesktopsDownloadsFolderIsTheOneUserDirsNames) {
  // The environment belongs to the whole process. Both values are saved here and put back before
  // the first assertion, so a failure cannot leave later tests with the temporary home.
  const QByteArray home = qgetenv("HOME");
  const QByteArray config = qgetenv("XDG_CONFIG_HOME");
  qputenv("HOME", QByteArray::fromStdString(home_.path().string()));
  // If set, it would take the place of $HOME/.config and the file written below would not be read.
  qunsetenv("XDG_CONFIG_HOME");
  fs::create_directories(home_.path() / ".config");
  std::ofstream(home_.path() / ".config" / "user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"$HOME/Incoming\"\n";
  auto offer_to_desktop = [this] {
    // The last service, the folder path, is left empty, so the transfer has to find the desktop's
    // folder by itself. A new object is made for each call and looks it up afresh.
    NFileTransfer desktop(NFileTransfer::Services{
        defaults_,
        [this]() -> NAllSMS& { return *history_; },
        [] { return phone::ServerList{}; },
        [](const QString&, const QByteArray&, const QByteArray&, const phone::NServer&) { return false; },
        {}});
    return desktop.Receive(parsed(packet("file/header_ef56", "report.pdf:10:1")).get(), true, true);
  };
  // Asked first while the folder is named but does not exist: the offer has to be refused and the
  // folder not made.
  const bool without_folder = offer_to_desktop();
  const bool made = fs::exists(home_.path() / "Incoming");
  fs::create_directory(home_.path() / "Incoming");
  const bool with_folder = offer_to_desktop();
  qputenv("HOME", home);
  // A null value means the variable was not set before, which differs from being set to empty, so
  // it is removed again.
  if (config.isNull()) {
    qunsetenv("XDG_CONFIG_HOME");
  } else {
    qputenv("XDG_CONFIG_HOME", config);
  }
  EXPECT_FALSE(without_folder);
  EXPECT_FALSE(made);
  ASSERT_TRUE(with_folder);
  EXPECT_EQ(row().fileName().toStdString(), (home_.path() / "Incoming" / "report.pdf").string());
}

TEST_F(NFileTransferTest, UnknownAndEmptyTagsAreRefusedWithoutTouchingTextRows) {
  // The text begins like a file row, with a tag and a colon, but its type has to stay that of a
  // received text.
  history_->AddMessage("ab12: a text", QStringLiteral("bob"), QStringLiteral("tvx.test"), true, 0);
  EXPECT_FALSE(data("file/data_zz99:4", "QUJD"));
  EXPECT_FALSE(data("file/data_:10", "QUJD"));
  EXPECT_EQ(row().type, kSmsReceived);
  // No offer is known under this tag, so there is nobody to answer and nothing may reach the
  // sending service.
  EXPECT_FALSE(files_->SendAnswer(QStringLiteral("YES"), QStringLiteral("zz99")));
  EXPECT_TRUE(sent_.empty());
}

TEST_F(NFileTransferTest, TheFailureOfAnAnswerAddsAnErrorRowWithItsReason) {
  ASSERT_TRUE(offer("report.pdf:1000:1"));
  const int rows = history_->messages().rowCount();
  // Stands for our own YES coming back as failed, so the sender is alice, and the recipient is
  // changed to bob below.
  const Message failed = parsed(packet("file/message_ab12", "YES", "alice@tvx.test"));
  osip_uri_t* to = failed.get()->to->url;
  // The name belongs to the message and is freed with it later, so the old one is released and the
  // new one allocated with osip's own functions.
  osip_free(to->username);
  to->username = osip_strdup("bob");
  files_->MessageFailure(failed.get(), false, QStringLiteral("Temporarily Unavailable"));
  // The error is a row of its own, added after the offer's row.
  ASSERT_EQ(history_->messages().rowCount(), rows + 1);
  EXPECT_TRUE(row().msg.contains(QStringLiteral("Temporarily Unavailable"))) << row().msg.toStdString();
}

}  // namespace
}  // namespace contacts
