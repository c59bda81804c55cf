// SDP read from messages, transactions and calls, and the audio and video lines picked out of it.
//
// Scenarios and the RFC clauses they check:
// - only SDP (application/sdp, any case) and multipart bodies are parsed; the first part that parses wins,
//   so an SDP second in a multipart/mixed body is found (RFC 3261 7.4, RFC 2046 5.1);
// - the first audio and video media, the media-level connection before the session-level one (RFC 4566 5.7);
// - a server transaction's peer SDP is in its request and a client's in its answer; a call's SDP comes from
//   the dialog's newest INVITE exchange, the outgoing one on equal creation times, and the exchange before it
//   (RFC 3264 offer/answer per INVITE transaction);
// - unknown ids give no SDP.
#include "call/sdp_accessors.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "call/call.h"
#include "core/id_pass.h"
#include "core/linked_records.h"
#include "core/sipua_internal.h"
#include "support/parsed_message.h"
#include "support/stack_fixture.h"

namespace sipua {
namespace {

using sipua_test::parse_sip;
using sipua_test::parsed_message;

struct sdp_deleter {
  void operator()(sdp_message_t* sdp) const { sdp_message_free(sdp); }
};
using sdp_ptr = std::unique_ptr<sdp_message_t, sdp_deleter>;

// Session-level connection address, media-level one for audio when given.
std::string sdp_text(const std::string& session_address, const std::string& audio_address = "") {
  std::string text = "v=0\r\no=- 1 1 IN IP4 " + session_address + "\r\ns=-\r\nc=IN IP4 " + session_address +
                     "\r\nt=0 0\r\nm=audio 49170 RTP/AVP 0 8\r\n";
  if (!audio_address.empty()) text += "c=IN IP4 " + audio_address + "\r\n";
  return text + "m=video 51372 RTP/AVP 34\r\n";
}

std::string message_text(const std::string& start_line, const std::string& content_type, const std::string& body) {
  std::string text = start_line +
                     "\r\n"
                     "Via: SIP/2.0/UDP 127.0.0.1:5998;branch=z9hG4bKsdp\r\n"
                     "From: <sip:alice@127.0.0.1>;tag=alice-tag\r\n"
                     "To: <sip:bob@127.0.0.1>;tag=bob-tag\r\n"
                     "Call-ID: sdp-1@127.0.0.1\r\n"
                     "CSeq: 20 INVITE\r\n"
                     "Contact: <sip:alice@127.0.0.1:5998>\r\n";
  if (!content_type.empty()) text += "Content-Type: " + content_type + "\r\n";
  return text + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

parsed_message invite_with(const std::string& content_type, const std::string& body) {
  return parse_sip(message_text("INVITE sip:bob@127.0.0.1 SIP/2.0", content_type, body));
}

parsed_message ok_with(const std::string& content_type, const std::string& body) {
  return parse_sip(message_text("SIP/2.0 200 OK", content_type, body));
}

// The session-level connection address of the parsed SDP, empty for none.
std::string session_address(const sdp_ptr& sdp) {
  return sdp != nullptr && sdp->c_connection != nullptr ? sdp->c_connection->c_addr : "";
}

TEST(SdpOfMessages, OnlySdpAndMultipartBodiesAreRead) {
  parser_init();
  struct body_case {
    const char* name;
    std::string content_type;
    std::string body;
    std::string expected_address;
  };
  const std::string multipart_body =
      "--b1\r\nContent-Type: text/plain\r\n\r\nnot a session\r\n"
      "--b1\r\nContent-Type: application/sdp\r\n\r\n" +
      sdp_text("192.0.2.2") + "\r\n--b1--\r\n";
  const body_case cases[] = {
      {.name = "application/sdp",
       .content_type = "application/sdp",
       .body = sdp_text("192.0.2.1"),
       .expected_address = "192.0.2.1"},
      {.name = "type in capitals",
       .content_type = "Application/SDP",
       .body = sdp_text("192.0.2.1"),
       .expected_address = "192.0.2.1"},
      {.name = "SDP second in multipart",
       .content_type = "multipart/mixed;boundary=b1",
       .body = multipart_body,
       .expected_address = "192.0.2.2"},
      {.name = "plain text", .content_type = "text/plain", .body = sdp_text("192.0.2.1"), .expected_address = ""},
      {.name = "no content type", .content_type = "", .body = sdp_text("192.0.2.1"), .expected_address = ""},
      {.name = "body that is no SDP",
       .content_type = "application/sdp",
       .body = "hello there\r\n",
       .expected_address = ""},
      // The parser read past the end of lines ended by LF alone.
      {.name = "lines ended by LF alone",
       .content_type = "application/sdp",
       .body = "v=0\no=- 1 1 IN IP4 192.0.2.1\ns=-\nc=IN IP4 192.0.2.1\nt=0 0\nm=audio 4000 RTP/AVP "
               "0\nm=applipmap:116000 udp "
               "wb?\n",
       .expected_address = "192.0.2.1"},
      {.name = "mixed line ends",
       .content_type = "application/sdp",
       .body = "v=0\r\no=- 1 1 IN IP4 192.0.2.1\ns=-\rc=IN IP4 192.0.2.3\r\nt=0 0\nm=audio 4000 RTP/AVP 0",
       .expected_address = "192.0.2.3"},
  };
  for (const body_case& test : cases) {
    parsed_message invite = invite_with(test.content_type, test.body);
    ASSERT_NE(invite, nullptr) << test.name;
    sdp_ptr sdp(sipua_get_sdp_info(invite.get()));
    EXPECT_EQ(session_address(sdp), test.expected_address) << test.name;
  }
  EXPECT_EQ(sipua_get_sdp_info(nullptr), nullptr);
}

TEST(SdpOfMessages, AudioAndVideoMediaWithTheirConnections) {
  parser_init();
  parsed_message with_media_connection = invite_with("application/sdp", sdp_text("192.0.2.1", "192.0.2.9"));
  sdp_ptr sdp(sipua_get_sdp_info(with_media_connection.get()));
  ASSERT_NE(sdp, nullptr);
  ASSERT_NE(sipua_get_audio_media(sdp.get()), nullptr);
  EXPECT_STREQ(sipua_get_audio_media(sdp.get())->m_port, "49170");
  ASSERT_NE(sipua_get_video_media(sdp.get()), nullptr);
  EXPECT_STREQ(sipua_get_video_media(sdp.get())->m_port, "51372");
  EXPECT_EQ(sipua_get_media(sdp.get(), "VIDEO"), sipua_get_video_media(sdp.get()));
  EXPECT_STREQ(sipua_get_audio_connection(sdp.get())->c_addr, "192.0.2.9");
  EXPECT_STREQ(sipua_get_video_connection(sdp.get())->c_addr, "192.0.2.1");

  parsed_message session_only = invite_with("application/sdp", sdp_text("192.0.2.1"));
  sdp_ptr plain(sipua_get_sdp_info(session_only.get()));
  ASSERT_NE(plain, nullptr);
  EXPECT_STREQ(sipua_get_audio_connection(plain.get())->c_addr, "192.0.2.1");
  EXPECT_EQ(sipua_get_media(plain.get(), "application"), nullptr);
  EXPECT_EQ(sipua_get_connection(plain.get(), "application"), nullptr);
  EXPECT_EQ(sipua_get_audio_media(nullptr), nullptr);
}

// A call with its outgoing INVITE and a re-INVITE from the peer in its dialog, each with offer and answer.
class SdpOfCalls : public sipua_test::StackFixture {
 protected:
  void SetUp() override {
    StackFixture::SetUp();
    ASSERT_EQ(sipua_lock(), 0);
    ASSERT_EQ(sipua_call_init(&call), 0);
    link_first(sipua_ctx.calls, call);
    parsed_message ok = ok_with("application/sdp", sdp_text("192.0.2.20"));
    ASSERT_EQ(sipua_dialog_init_as_uac(&dialog, ok.get()), 0);
    link_first(call->dialogs, dialog);
    sipua_update();

    // Own offer 192.0.2.10, the peer's answer 192.0.2.20.
    call->out_tr = exchange(ICT, sdp_text("192.0.2.10"), sdp_text("192.0.2.20"), 10);
    // The peer's re-offer 192.0.2.30, own answer 192.0.2.40.
    reinvite = exchange(IST, sdp_text("192.0.2.30"), sdp_text("192.0.2.40"), 20);
    osip_list_add(dialog->inc_trs, reinvite, 0);
  }

  void TearDown() override {
    sipua_unlock();
    StackFixture::TearDown();
  }

  osip_transaction_t* exchange(osip_fsm_type_t kind, const std::string& offer, const std::string& answer, time_t born) {
    parsed_message invite = invite_with("application/sdp", offer);
    osip_transaction_t* transaction = nullptr;
    EXPECT_EQ(_sipua_transaction_init(&transaction, kind, sipua_ctx.fixed.osip, invite.get()), 0);
    transaction->orig_request = invite.release();
    transaction->last_response = ok_with("application/sdp", answer).release();
    transaction->birth_time = born;
    return transaction;
  }

  sipua_call* call = nullptr;
  sipua_dialog* dialog = nullptr;
  osip_transaction_t* reinvite = nullptr;
};

TEST_F(SdpOfCalls, PeerSdpIsInTheRequestOfServerAndTheAnswerOfClientTransactions) {
  EXPECT_EQ(session_address(sdp_ptr(_sipua_get_remote_sdp(reinvite))), "192.0.2.30");
  EXPECT_EQ(session_address(sdp_ptr(_sipua_get_local_sdp(reinvite))), "192.0.2.40");
  EXPECT_EQ(session_address(sdp_ptr(_sipua_get_remote_sdp(call->out_tr))), "192.0.2.20");
  EXPECT_EQ(session_address(sdp_ptr(_sipua_get_local_sdp(call->out_tr))), "192.0.2.10");
  EXPECT_EQ(_sipua_get_remote_sdp(nullptr), nullptr);
}

TEST_F(SdpOfCalls, DialogSdpComesFromItsNewestInviteExchange) {
  EXPECT_EQ(session_address(sdp_ptr(sipua_get_remote_sdp(dialog->did))), "192.0.2.30");
  EXPECT_EQ(session_address(sdp_ptr(sipua_get_local_sdp(dialog->did))), "192.0.2.40");
  EXPECT_EQ(session_address(sdp_ptr(sipua_get_previous_local_sdp(dialog->did))), "192.0.2.10");

  reinvite->birth_time = call->out_tr->birth_time;
  EXPECT_EQ(session_address(sdp_ptr(sipua_get_remote_sdp(dialog->did))), "192.0.2.20");
  EXPECT_EQ(session_address(sdp_ptr(sipua_get_local_sdp(dialog->did))), "192.0.2.10");
}

TEST_F(SdpOfCalls, TransactionIdsGiveThatExchangesSdp) {
  EXPECT_EQ(session_address(sdp_ptr(sipua_get_remote_sdp_from_tid(call->out_tr->transactionid))), "192.0.2.20");
  EXPECT_EQ(session_address(sdp_ptr(sipua_get_local_sdp_from_tid(reinvite->transactionid))), "192.0.2.40");
}

TEST_F(SdpOfCalls, UnknownIdsGiveNoSdp) {
  EXPECT_EQ(sipua_get_remote_sdp(0), nullptr);
  EXPECT_EQ(trace.count("sipua: No call here?\n"), 0);
  EXPECT_EQ(sipua_get_local_sdp(dialog->did + 1000), nullptr);
  EXPECT_EQ(sipua_get_remote_sdp_from_tid(reinvite->transactionid + 1000), nullptr);
  EXPECT_EQ(trace.count("sipua: No call here?\n"), 2);

  osip_list_remove(dialog->inc_trs, 0);
  osip_list_add(&sipua_ctx.transactions, reinvite, 0);
  osip_list_add(&sipua_ctx.transactions, call->out_tr, 0);
  call->out_tr = nullptr;
  EXPECT_EQ(sipua_get_remote_sdp(dialog->did), nullptr);
}

}  // namespace
}  // namespace sipua
