// A real baresip 1.0 with its g711, g722, gsm and g726 modules calls the running stack on loopback; our 200 carries
// the answer sdp_complete_200ok writes from baresip's own offer.
// Scenarios (RFC 3264 §6.1, RFC 3551): baresip offers its codecs with G726-32 under a dynamic number; for the
// account's choice of follow-the-order, G.722, GSM and G726-32 the answer names the payload baresip offered for it
// (the dynamic one with baresip's own rtpmap line), baresip takes the answer and the call is established, its ACK
// reaches the stack, and baresip hangs up.
#include <gtest/gtest.h>
#include <osipparser2/osip_parser.h>

#include <chrono>
#include <memory>
#include <string>

#include "engine/calls/sdp.h"
#include "event_log.h"
#include "peers/baresip.h"
#include "peers/find_program.h"
#include "sipua/sipua.h"
#include "support/sdp_offers.h"
#include "support/stack_fixture.h"

namespace {

using namespace std::chrono_literals;

class BaresipAnswerTest : public sipua_test::StackFixture {
 protected:
  void SetUp() override {
    if (!peers::find_program("baresip")) GTEST_SKIP() << "baresip is not installed";
    StackFixture::SetUp();
    engine::sdp_set_fallback_address("127.0.0.1");
    // baresip listens on loopback only, so our Contact must name it for the ACK and the BYE to reach us.
    locked([&] { sipua::sipua_masquerade_contact("127.0.0.1", stack_port()); });
    baresip = peers::Baresip::start({.codec_modules = {"g722.so", "gsm.so", "g726.so"}});
    ASSERT_NE(baresip, nullptr) << "baresip did not start; see the test output";
  }
  void TearDown() override {
    baresip.reset();
    StackFixture::TearDown();
  }

  std::unique_ptr<peers::Baresip> baresip;
};

std::string body_of(osip_message_t* message) {
  osip_body_t* body = nullptr;
  return osip_message_get_body(message, 0, &body) >= 0 ? body->body : "";
}

// The payload baresip gives the encoding in its offer, empty when it offers none.
std::string offered_payload(const sdp_message_t* offer, const std::string& encoding) {
  sdp_media_t* audio = sipua::sipua_get_audio_media(const_cast<sdp_message_t*>(offer));
  for (int i = 0; audio != nullptr && i < osip_list_size(&audio->a_attributes); ++i) {
    auto* attribute = static_cast<sdp_attribute_t*>(osip_list_get(&audio->a_attributes, i));
    std::string value = attribute->a_att_value != nullptr ? attribute->a_att_value : "";
    if (std::string(attribute->a_att_field) == "rtpmap" && value.find(" " + encoding + "/") != std::string::npos) {
      return value.substr(0, value.find(' '));
    }
  }
  return "";
}

TEST_F(BaresipAnswerTest, BaresipTakesOurAnswerForEachCodecChoice) {
  struct choice_case {
    int codec;
    const char* encoding;  // baresip's rtpmap name of the codec the answer must carry first
  };
  const choice_case cases[] = {{0, "PCMU"}, {7, "G722"}, {3, "GSM"}, {4, "G726-32"}};
  const std::string uri = "sip:tvx@127.0.0.1:" + std::to_string(stack_port());
  for (const choice_case& c : cases) {
    SCOPED_TRACE(c.encoding);
    sdp_test::CodecSettings settings(c.codec, 0);
    sipua_test::EventLog events;
    ASSERT_TRUE(baresip->dial(uri));
    ASSERT_TRUE(events.wait_for(sipua::SIPUA_CALL_INVITE, 5s));
    const sipua_test::seen_event invite = *events.first(sipua::SIPUA_CALL_INVITE);
    std::string answer_text;
    std::string payload;
    locked([&] {
      sdp_test::parsed_sdp offer(sipua::sipua_get_remote_sdp(invite.did));
      ASSERT_NE(offer, nullptr);
      payload = offered_payload(offer.get(), c.encoding);
      ASSERT_FALSE(payload.empty()) << "baresip offers no " << c.encoding;
      osip_message_t* answer = nullptr;
      ASSERT_EQ(sipua::sipua_call_build_answer(invite.tid, 200, &answer), 0);
      call record{};
      record.did = invite.did;
      record.hold_state = -1;
      record.telephone_event = 1;
      ASSERT_EQ(engine::sdp_complete_200ok(&record, answer, "0 8 3 97 9 101\r\n", "34 125 \r\n"), 0);
      answer_text = body_of(answer);
      EXPECT_EQ(sipua::sipua_call_send_answer(invite.tid, 200, answer), 0);
    });
    EXPECT_NE(answer_text.find(" RTP/AVP " + payload + " "), std::string::npos) << answer_text;
    if (c.codec == 4) EXPECT_NE(answer_text.find("a=rtpmap:" + payload + " G726-32/8000"), std::string::npos);
    EXPECT_TRUE(baresip->wait_for_event("CALL_ESTABLISHED", 5s)) << answer_text;
    EXPECT_TRUE(events.wait_for(sipua::SIPUA_CALL_ACK, 5s));
    ASSERT_TRUE(baresip->hangup());
    EXPECT_TRUE(baresip->wait_for_event("CALL_CLOSED", 5s));
    EXPECT_TRUE(events.wait_for(sipua::SIPUA_CALL_CLOSED, 5s));
  }
}

}  // namespace
