// The call requests' SDP offers read by a SIPp UAS (RFC 3264 sections 5 and 8, RFC 4733 for telephone-event).
//
// Scenarios: a call through the account is answered, held, resumed, sent a digit and ended; per `codec` the offer's
// m= line and rtpmap lines (iLBC off), the port even in 10500-14594 and moved past the ports of calls in use, +4
// with two calls in use; the hold offer says 0.0.0.0 and sendonly with a raised version, the resume sendrecv with
// the next version and, for a video call, its video part; the INFO digit's body byte for byte, and none with
// `dtmf` 2.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <chrono>
#include <regex>
#include <string>
#include <thread>

#include "engine/calls/calls.h"
#include "engine/calls/codec_order.h"
#include "line_fakes.h"
#include "peers/sipp.h"
#include "peers/temp_dir.h"
#include "peers/text_file.h"
#include "peers/udp_peer.h"
#include "phone/nline.h"
#include "phone/nsip_commands.h"
#include "requests/stack_lock.h"
#include "running_stack.h"

namespace phone {
namespace {

using namespace std::chrono_literals;

class IntSettings : public engine::PhoneSettings {
 public:
  std::string text_setting(std::string_view) const override { return {}; }
  bool bool_setting(std::string_view) const override { return false; }
  int int_setting(std::string_view key) const override { return key == "dtmf" ? dtmf : 0; }
  double float_setting(std::string_view) const override { return 0; }
  void UpdateAudio() override {}
  int dtmf = 0;
};

// Answers the INVITE and two re-INVITEs with SDP, the INFO and the BYE with 200, two REFERs with 202.
std::string uas_scenario() {
  const std::string ok_with_sdp =
      "  <send><![CDATA[\nSIP/2.0 200 OK\n[last_Via:]\n[last_From:]\n[last_To:];tag=sipp[call_number]\n"
      "[last_Call-ID:]\n[last_CSeq:]\nContact: <sip:bob@[local_ip]:[local_port]>\nContent-Type: application/sdp\n"
      "Content-Length: [len]\n\nv=0\no=bob 1 1 IN IP4 127.0.0.1\ns=-\nc=IN IP4 127.0.0.1\nt=0 0\n"
      "m=audio 40000 RTP/AVP 0 8 3 97 9 101\na=rtpmap:101 telephone-event/8000\n]]></send>\n";
  const std::string ok =
      "  <send><![CDATA[\nSIP/2.0 200 OK\n[last_Via:]\n[last_From:]\n[last_To:]\n[last_Call-ID:]\n[last_CSeq:]\n"
      "Content-Length: 0\n\n]]></send>\n";
  const std::string accepted =
      "  <send><![CDATA[\nSIP/2.0 202 Accepted\n[last_Via:]\n[last_From:]\n[last_To:]\n[last_Call-ID:]\n"
      "[last_CSeq:]\nContent-Length: 0\n\n]]></send>\n";
  const std::string invite = "  <recv request=\"INVITE\"/>\n" + ok_with_sdp + "  <recv request=\"ACK\"/>\n";
  const std::string refer = "  <recv request=\"REFER\"/>\n" + accepted;
  return "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\n<scenario name=\"offers\">\n" + invite + invite + invite +
         "  <recv request=\"INFO\"/>\n" + ok + refer + refer + "  <recv request=\"BYE\"/>\n" + ok + "</scenario>\n";
}

struct OfferCase {
  const char* name;
  int codec;
  const char* m_line_payloads;  // after "m=audio <port> RTP/AVP "
  std::vector<std::string> rtpmaps;
};

// Whether SIPp ran its scenario to the end within a bound.
bool finished(peers::Sipp& sipp) { return sipp.ends_within(10s); }

int count_sent(const std::string& method) {
  int count = 0;
  for (const std::string& message : phone_test::RunningStack::sent()) count += message.rfind(method + " ", 0) == 0;
  return count;
}

// The newest request of the method once more than `before` of them went out (the stack's worker sends them);
// empty after a bound.
std::string next_request(const std::string& method, int before) {
  const auto until = std::chrono::steady_clock::now() + 3s;
  while (count_sent(method) <= before && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(20ms);
  return phone_test::RunningStack::last_request(method);
}

std::string body_of(const std::string& message) {
  const auto start = message.find("\r\n\r\n");
  return start == std::string::npos ? std::string() : message.substr(start + 4);
}

class CallOffersAgainstSipp : public ::testing::Test {
 protected:
  CallOffersAgainstSipp() {
    services_.manager = &manager_;
    NSIPCommands::SetSettings(&settings_);
    engine::__call_init();
    engine::set_ilbc_switch(false);
  }
  ~CallOffersAgainstSipp() override {
    NSIPCommands::SetSettings(nullptr);
    engine::__call_init();
  }

  ServerPtr account(int codec) const {
    return NServer::ServerWithObject(
        {{"user", "alice"}, {"address", QStringLiteral("127.0.0.1:%1").arg(sipp_port_)}, {"codec", codec}});
  }

  // The line of a call being dialled to bob.
  std::unique_ptr<NLine> dialled_line(const ServerPtr& server) {
    auto line = std::make_unique<NLine>(1, services_);
    line->SetState(LnStateReady, server);
    line->SetState(LnStateDialing, server);
    line->setValue(QStringLiteral("bob"), QStringLiteral("dial"));
    return line;
  }

  // Waits for the answer to the call's (re-)INVITE and acknowledges it as the engine would; false on none.
  static bool acknowledge_answer(call& record) {
    const auto until = std::chrono::steady_clock::now() + 5s;
    while (std::chrono::steady_clock::now() < until) {
      sipua::sipua_event* event = sipua::sipua_event_wait(0, 50);
      if (event == nullptr) continue;
      const bool answered = event->type == sipua::SIPUA_CALL_ANSWERED && event->cid == record.cid;
      if (answered) {
        record.did = event->did;
        StackLock lock(StackLock::kRequestTries);
        sipua::sipua_call_send_ack(event->did, nullptr);
      }
      sipua::sipua_event_free(event);
      if (answered) return true;
    }
    return false;
  }

  IntSettings settings_;
  phone_test::FakeManager manager_;
  LineServices services_;
  phone_test::RunningStack stack_;
  peers::UdpPeer silent_;                // where the calls go while no SIPp runs, so they reach no other test's peer
  uint16_t sipp_port_ = silent_.port();  // then the running SIPp's
};

// Groups: 1 the session id, 2 the local address, 3 the audio port. The connection is the local address unless held.
std::regex offer_pattern(const std::string& version, bool hold, const std::string& media) {
  return std::regex("^v=0\r\no=Tavrinolex ([0-9]+) " + version + " IN IP4 ([0-9.]+)\r\ns=conversation\r\nc=IN IP4 " +
                    (hold ? std::string("0\\.0\\.0\\.0") : std::string("\\2")) +
                    "\r\nt=0 0\r\nm=audio ([0-9]+) RTP/AVP " + media + "\r\n");
}

TEST_F(CallOffersAgainstSipp, TheOfferHoldResumeAndDigitOfACallByCodec) {
  const std::vector<std::string> all = {"a=rtpmap:0 PCMU/8000", "a=rtpmap:8 PCMA/8000", "a=rtpmap:3 GSM/8000",
                                        "a=rtpmap:97 G726-32/8000", "a=rtpmap:9 G722/8000"};
  const OfferCase cases[] = {
      {"the order", 0, "0 8 3 97 9 101", all},
      {"PCMU", 1, "0 101", {"a=rtpmap:0 PCMU/8000"}},
      {"G722", 7, "9 101", {"a=rtpmap:9 G722/8000"}},
      {"iLBC off follows the order", 5, "0 8 3 97 9 101", all},
  };
  for (const OfferCase& row : cases) {
    SCOPED_TRACE(row.name);
    peers::TempDir dir("tvx-sipp-");
    peers::write_text_file(dir.path() / "uas.xml", uas_scenario());
    peers::Sipp sipp({"-sf", (dir.path() / "uas.xml").string(), "-m", "1", "-nostdin", "-timeout", "20s"},
                     dir.path() / "sipp.log");
    sipp_port_ = sipp.port();
    const ServerPtr server = account(row.codec);
    auto line = dialled_line(server);
    const int cid = NSIPCommands::Call(line.get(), false, QString());
    ASSERT_GT(cid, 0);
    line->setValue(cid, QStringLiteral("callId"));
    call* record = engine::call_locate_call_by_cid(cid);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->slot_state, engine::SLOT_CALLING_OUT);
    EXPECT_EQ(record->media_audio_port % 2, 0);
    EXPECT_GE(record->media_audio_port, 10500);
    EXPECT_LE(record->media_audio_port, 14594);
    ASSERT_TRUE(acknowledge_answer(*record)) << peers::read_text_file(dir.path() / "sipp.log");

    const std::string offer = body_of(phone_test::RunningStack::last_request("INVITE"));
    std::smatch found;
    ASSERT_TRUE(std::regex_search(offer, found, offer_pattern("1", false, row.m_line_payloads))) << offer;
    EXPECT_EQ(std::stoi(found[3]), record->media_audio_port);
    for (const std::string& rtpmap : row.rtpmaps) EXPECT_NE(offer.find(rtpmap + "\r\n"), std::string::npos) << rtpmap;
    EXPECT_EQ(offer.find("iLBC"), std::string::npos);
    EXPECT_NE(offer.find("a=rtpmap:101 telephone-event/8000\r\na=fmtp:101 0-16\r\na=sendrecv\r\n"), std::string::npos);
    record->sdp_session_id = std::stoi(found[1]);
    record->local_audio_port = record->media_audio_port;

    ASSERT_EQ(NSIPCommands::HoldLine(line.get()), 0);
    ASSERT_TRUE(acknowledge_answer(*record));
    const std::string hold = body_of(phone_test::RunningStack::last_request("INVITE"));
    EXPECT_TRUE(std::regex_search(hold, offer_pattern("2", true, row.m_line_payloads))) << hold;
    EXPECT_NE(hold.find("a=sendonly\r\n"), std::string::npos);
    EXPECT_EQ(record->slot_state, engine::SLOT_ON_HOLD);
    EXPECT_EQ(record->hold_state, engine::kHoldSent);

    record->video_active = 1;
    record->local_video_port = 11600;
    ASSERT_EQ(NSIPCommands::UnHoldLine(line.get()), 0);
    ASSERT_TRUE(acknowledge_answer(*record));
    const std::string resume = body_of(phone_test::RunningStack::last_request("INVITE"));
    EXPECT_TRUE(std::regex_search(resume, offer_pattern("3", false, row.m_line_payloads))) << resume;
    EXPECT_NE(resume.find("a=sendrecv\r\nm=video 11600 RTP/AVP "), std::string::npos) << resume;
    EXPECT_EQ(record->slot_state, engine::SLOT_ACTIVE);
    EXPECT_EQ(record->hold_state, engine::kHoldNone);

    NSIPCommands::SendDTMF(u'5', line.get());
    const std::string info = next_request("INFO", count_sent("INFO"));
    EXPECT_EQ(body_of(info), "Signal=5\r\nDuration=250\r\n");
    EXPECT_NE(info.find("Content-Type: application/dtmf-relay"), std::string::npos);

    const int infos = count_sent("INFO");
    settings_.dtmf = 2;
    NSIPCommands::SendDTMF(u'7', line.get());
    settings_.dtmf = 0;
    EXPECT_EQ(count_sent("INFO"), infos);

    for (const auto& [dial, refer_to] : {std::pair{"carol", QStringLiteral("<sip:carol@127.0.0.1:%1>").arg(sipp_port_)},
                                         std::pair{"carol@example.net", QStringLiteral("<sip:carol@example.net>")}}) {
      NLine target(2, services_);
      target.setValue(QString::fromLatin1(dial), QStringLiteral("dial"));
      const int refers = count_sent("REFER");
      // The stack refuses a request that overlaps the previous REFER until SIPp's 202 for it has come.
      int result = sipua::SIPUA_WRONG_STATE;
      for (int tries = 0; tries < 50 && result == sipua::SIPUA_WRONG_STATE; ++tries) {
        if (tries > 0) std::this_thread::sleep_for(100ms);
        result = NSIPCommands::BlindConnection(&target, line.get());
      }
      EXPECT_EQ(result, 0);
      const std::string sent = next_request("REFER", refers);
      EXPECT_NE(sent.find("Refer-to: " + refer_to.toStdString() + "\r\n"), std::string::npos) << sent;
    }

    NSIPCommands::TerminateCall(line.get());
    EXPECT_EQ(engine::call_locate_call_by_cid(cid), nullptr);
    EXPECT_TRUE(finished(sipp)) << peers::read_text_file(dir.path() / "sipp.log");
    engine::__call_init();
  }
}

struct PortCase {
  const char* name;
  int calls_in_use;
  int port_in_use;  // a call's local audio port, 0 for none
  int audio;        // the offer's and the record's audio port
  int video;        // the record's media video port
};

// No peer answers: only the INVITE's offer and the record it fills are looked at.
TEST_F(CallOffersAgainstSipp, TheShiftComesBeforeTheInUseCheck) {
  const PortCase cases[] = {
      {"alone", 0, 0, 12000, 13000},
      {"one call in use", 1, 0, 12000, 13000},
      {"two calls in use", 2, 0, 12004, 13004},
      {"a call on the port", 1, 12000, 12002, 13000},
      {"two calls, one on the shifted port", 2, 12004, 12006, 13004},
  };
  for (const PortCase& row : cases) {
    SCOPED_TRACE(row.name);
    engine::__call_init();
    for (int i = 0; i < row.calls_in_use; ++i) {
      engine::calls[i].in_use = 1;
      engine::calls[i].slot_state = engine::SLOT_ACTIVE;
      engine::calls[i].cid = 1000 + i;
    }
    if (row.port_in_use != 0) engine::calls[0].local_audio_port = row.port_in_use;
    const ServerPtr server = account(1);
    server->setValue(12000, QStringLiteral("rtpPort"));
    server->setValue(13000, QStringLiteral("rtpVideoPort"));
    auto line = dialled_line(server);
    const int invites = count_sent("INVITE");
    const int cid = NSIPCommands::Call(line.get(), false, QString());
    ASSERT_GT(cid, 0);
    const call* record = engine::call_locate_call_by_cid(cid);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->media_audio_port, row.audio);
    EXPECT_EQ(record->media_video_port, row.video);
    const std::string offer = body_of(next_request("INVITE", invites));
    EXPECT_NE(offer.find("m=audio " + std::to_string(row.audio) + " RTP/AVP 0 101\r\n"), std::string::npos) << offer;
    StackLock lock(StackLock::kRequestTries);
    sipua::sipua_call_terminate(cid, 0);
  }
}

TEST_F(CallOffersAgainstSipp, TheDialledNumberAndThePeerMakeTheRequestUri) {
  const QString sipp = QStringLiteral("127.0.0.1:%1").arg(sipp_port_);
  const struct {
    const char* name;
    QString dial;
    bool p2p;
    std::string request_line;
  } cases[] = {
      {"at the account's address", QStringLiteral("bob"), false, "INVITE sip:bob@" + sipp.toStdString() + " SIP/2.0"},
      {"with its own host", QStringLiteral("carol@192.0.2.9"), false, "INVITE sip:carol@192.0.2.9 SIP/2.0"},
      {"to the peer", QStringLiteral("bob"), true, "INVITE sip:bob@127.0.0.1:5999 SIP/2.0"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    auto line = dialled_line(account(1));
    line->setValue(row.dial, QStringLiteral("dial"));
    const int invites = count_sent("INVITE");
    const int cid = NSIPCommands::Call(line.get(), row.p2p, row.p2p ? QStringLiteral("127.0.0.1:5999") : QString());
    ASSERT_GT(cid, 0);
    const std::string invite = next_request("INVITE", invites);
    EXPECT_EQ(invite.rfind(row.request_line + "\r\n", 0), 0u) << invite;
    EXPECT_NE(invite.find("Supported: replaces\r\n"), std::string::npos);
    StackLock lock(StackLock::kRequestTries);
    sipua::sipua_call_terminate(cid, 0);
  }
  EXPECT_EQ(NSIPCommands::Call(nullptr, false, QString()), -1);
  auto empty = dialled_line(account(1));
  empty->setValue(QString(), QStringLiteral("dial"));
  EXPECT_EQ(NSIPCommands::Call(empty.get(), false, QString()), -1);
}

}  // namespace
}  // namespace phone
