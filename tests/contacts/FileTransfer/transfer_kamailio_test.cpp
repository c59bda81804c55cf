// A file received through the real stack: the manager logged in at a real kamailio as alice, a scripted peer
// registered there as bob offering the file, answering our MESSAGEs 200 and sending its Base64 packets; every
// packet's answer read on the wire. The file transfer works on the real message history and a real Downloads folder.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "contacts/FileTransfer/nfile_transfer.h"
#include "contacts/SMS/nall_sms.h"
#include "engine/calls/main_looper.h"
#include "nsip_fixture.h"
#include "peers/kamailio.h"
#include "peers/sip_text.h"
#include "peers/temp_dir.h"
#include "peers/udp_peer.h"
#include "phone/nsip_commands.h"
#include "platform/base64_coding.h"
#include "platform/user_defaults.h"

namespace contacts {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// A multiple of 3, so a full packet becomes 2048 Base64 characters without padding.
constexpr int kPacketBytes = 1536;

// Every header line of the name, in order, as the request carries them.
std::vector<std::string> header_lines(const std::string& message, const std::string& name) {
  std::vector<std::string> lines;
  std::istringstream in(message);
  // getline removes the line feed only, so the empty line that ends the headers reads as a single
  // carriage return. The body is not searched.
  for (std::string line; std::getline(in, line) && line != "\r";) {
    // The name has to start the line, with the same case and a colon after it; the trailing
    // carriage return is dropped.
    if (line.rfind(name + ":", 0) == 0) lines.push_back(line.substr(0, line.size() - 1));
  }
  return lines;
}

// Runs the engine and the scripted peer in one thread: the tests wait through run_until, and the
// peer's socket is read inside its condition.
class TransferKamailio : public phone_test::NsipFixture {
 protected:
  void SetUp() override {
    fs::create_directory(downloads());
    // Points at a socket that does not exist, so that no sound server is reached.
    qputenv("PULSE_SERVER", "unix:/nonexistent/pulse");
    engine::set_listen_address("127.0.0.1");
    kamailio_ = peers::Kamailio::start();
    ASSERT_NE(kamailio_, nullptr);
    // The history does not exist yet; the function looks it up at each call, so the two objects
    // can be built one after the other.
    files_ = std::make_unique<NFileTransfer>(NFileTransfer::Services{
        files_defaults_, [this]() -> NAllSMS& { return *history_; }, &phone::NSIP::LoggedServers,
        &phone::NSIPCommands::SendFileMessage, QString::fromStdString(downloads().string())});
    NAllSMS::Services services;
    services.path = QString::fromStdString((home_.path() / "SMS.dat").string());
    services.corrected_number = [](const QString& number) { return number; };
    services.logged_addresses = [this] { return QStringList{address()}; };
    services.is_logged_account = [this](const QString& text) { return text == address(); };
    services.files = files_.get();
    history_ = std::make_unique<NAllSMS>(services);
    // Both have to be set before the manager is made below.
    files_seam_ = files_.get();
    messages_seam_ = history_.get();
    make_manager({QVariantMap{{"user", "alice"}, {"address", address()}, {"active", true}}});
    manager_->Start();
    announce_loopback();
    // The login is asynchronous, and the wait does not report its outcome here, so the count is
    // asserted once more afterwards.
    run_until([] { return phone::NSIP::LoggedServers().size() == 1; });
    ASSERT_EQ(phone::NSIP::LoggedServers().size(), 1);
    // Without this registration kamailio would not know where to deliver alice's answers to bob.
    ASSERT_EQ(send("REGISTER", "sip:" + address().toStdString(), "reg", "", "", {"Expires: 300"}), 200);
  }

  // Includes the port, because kamailio is reached on the port it was started with.
  QString address() const { return QStringLiteral("127.0.0.1:%1").arg(kamailio_->port()); }
  std::string bob() const { return "bob@" + address().toStdString(); }
  fs::path downloads() const { return home_.path() / "Downloads"; }

  // A request from bob through kamailio: the status of its final answer, 0 when none came. MESSAGEs of ours that
  // reach bob meanwhile are answered 200 and kept.
  int send(const std::string& method, const std::string& uri, const std::string& tag, const std::string& type,
           const std::string& body, std::initializer_list<std::string> more = {}) {
    // A new number for each request makes its branch and Call-ID unique, so a late answer to an
    // earlier request is not taken for this one.
    const std::string sequence = std::to_string(++sent_);
    // A REGISTER names bob's own address in its To.
    const std::string to = method == "REGISTER" ? "sip:" + bob() : uri;
    std::string text = method + " " + uri + " SIP/2.0\r\n";
    for (const std::string& line :
         {"Via: SIP/2.0/UDP 127.0.0.1:" + std::to_string(peer_.port()) + ";branch=z9hG4bK-f" + sequence + ";rport",
          "From: <sip:" + bob() + ">;tag=" + tag, "To: <" + to + ">", "Call-ID: file-" + sequence, "CSeq: 1 " + method,
          std::string("Max-Forwards: 70"), "Contact: <sip:bob@127.0.0.1:" + std::to_string(peer_.port()) + ">"})
      text += line + "\r\n";
    for (const std::string& line : more) text += line + "\r\n";
    if (!type.empty()) text += "Content-Type: " + type + "\r\n";
    text += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    peer_.send_to(kamailio_->port(), text);
    int status = 0;
    run_until([&] {
      // Empties the socket on each turn, then lets the loop run, since alice's side answers from
      // that loop.
      while (const auto datagram = peer_.receive(5ms)) {
        const std::string& bytes = datagram->bytes;
        if (bytes.rfind("MESSAGE ", 0) == 0) {
          answer_ok(bytes);
        } else if (peers::status_code(bytes) >= 200 && peers::header_value(bytes, "Call-ID") == "file-" + sequence) {
          status = peers::status_code(bytes);
        }
      }
      return status != 0;
    });
    return status;
  }

  int data(const std::string& tag, const std::string& body) {
    // The kind of packet is all in the From tag, so offers are sent through here as well.
    return send("MESSAGE", "sip:alice@" + address().toStdString(), tag, "text/plain", body);
  }

  void answer_ok(const std::string& request) {
    // Each MESSAGE that arrives is kept, a retransmitted one included, so a count of one also
    // shows that none was repeated.
    received_.push_back(request);
    std::string text = "SIP/2.0 200 OK\r\n";
    // All Via lines are copied in their order, because the answer finds its way back through them.
    for (const std::string& line : header_lines(request, "Via")) text += line + "\r\n";
    // The values are used without a check, so the request has to carry these headers.
    for (const char* name : {"From", "Call-ID", "CSeq"})
      text += name + (": " + *peers::header_value(request, name)) + "\r\n";
    // The answering side adds its own tag to the To header.
    text += "To: " + *peers::header_value(request, "To") + ";tag=bob\r\nContent-Length: 0\r\n\r\n";
    peer_.send_to(kamailio_->port(), text);
  }

  const NSMSMessage& row() const { return history_->messages().message(history_->messages().rowCount() - 1); }

  // Declared before the objects that keep files in it, so it is removed after they are gone.
  peers::TempDir home_{"tvx-transfer-home-"};
  // The transfer's own: the fixture's store is made with the manager, after the transfer.
  platform::UserDefaults files_defaults_{QString::fromStdString((home_.path() / "defaults.json").string())};
  std::unique_ptr<peers::Kamailio> kamailio_;
  std::unique_ptr<NFileTransfer> files_;
  std::unique_ptr<NAllSMS> history_;
  peers::UdpPeer peer_;
  std::vector<std::string> received_;
  int sent_ = 0;
};

TEST_F(TransferKamailio, AnAcceptedFileArrivesWholeThroughTheStack) {
  // 20480 bytes make 14 packets: 13 full ones and a last one of 512 bytes, or 684 characters, so
  // the offset ends at 13 * 2048 + 684 = 27308.
  QByteArray bytes(20480, Qt::Uninitialized);
  QRandomGenerator(11).fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
  ASSERT_EQ(data("file/header_ab12", "report.pdf:" + std::to_string(bytes.size()) + ":1"), 200);
  EXPECT_EQ(row().type, kFileOfferIn);
  // A refusal by the file transfer reaches the peer as a 403, where a packet that is taken gets a
  // 200.
  EXPECT_EQ(data("file/data_ab12:4", "QUJD"), 403);  // before the user's YES
  // A second offer, with a size of zero, is refused and adds no row, so the last row is still the
  // first offer when the button is pressed below.
  EXPECT_EQ(data("file/header_cd34", "report.pdf:0:1"), 403);

  history_->FileButtonPressed(history_->messages().rowCount() - 1, 1);
  ASSERT_EQ(row().type, kFileReceiving);
  // The YES leaves from the engine's loop, so the loop has to run while the peer listens. It is
  // answered at once, as a real phone would do.
  run_until([&] {
    while (const auto datagram = peer_.receive(5ms))
      if (datagram->bytes.rfind("MESSAGE ", 0) == 0) answer_ok(datagram->bytes);
    return !received_.empty();
  });
  ASSERT_EQ(received_.size(), 1u);
  const std::string& yes = received_[0];
  // The From names the host without the port, although the account's address has one.
  EXPECT_EQ(peers::header_value(yes, "From"), "<sip:alice@127.0.0.1>;tag=file/message_ab12") << yes;
  EXPECT_EQ(peers::header_value(yes, "Expires"), "120");
  EXPECT_EQ(peers::message_body(yes), "YES");

  quint32 offset = 0;
  std::string repeated;
  for (qsizetype at = 0; at < bytes.size(); at += kPacketBytes) {
    const std::string piece = platform::base64Encoding(bytes.mid(at, kPacketBytes)).toStdString();
    offset += piece.size();
    const std::string tag = "file/data_ab12:" + std::to_string(offset);
    ASSERT_EQ(data(tag, piece), 200) << tag;
    // Only the first packet is sent twice. The refusal of the repeat must not move the offset, or
    // the second packet would fail its assertion.
    if (repeated.empty()) {
      EXPECT_EQ(data(tag, piece), 403);  // the same packet again
      repeated = tag;
    }
  }
  // The empty packet at the final offset completes the file and gives it its name in the folder.
  ASSERT_EQ(data("file/data_ab12:" + std::to_string(offset), ""), 200);
  EXPECT_EQ(row().type, kFileReceived);
  std::ifstream in(downloads() / "report.pdf", std::ios::binary);
  const std::string got{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  EXPECT_EQ(QCryptographicHash::hash(QByteArray::fromStdString(got), QCryptographicHash::Sha256),
            QCryptographicHash::hash(bytes, QCryptographicHash::Sha256));
}

}  // namespace
}  // namespace contacts
