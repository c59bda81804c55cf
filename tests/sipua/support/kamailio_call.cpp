// The call through kamailio of the kamailio tests.
#include "support/kamailio_call.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>

#include "sipua/sipua.h"

namespace sipua_test {
namespace {

using namespace std::chrono_literals;

// Applies to each wait, not to a whole call: placing one makes four waits in turn, up to 40 s.
constexpr auto kSipTimeout = 10s;
constexpr const char* kSdp =
    "v=0\r\no=Tavrinolex 1 1 IN IP4 127.0.0.1\r\ns=conversation\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
    "m=audio 41000 RTP/AVP 0\r\na=rtpmap:0 PCMU/8000\r\na=sendrecv\r\n";

// The cid of the sent INVITE, or the failure.
int send_invite(uint16_t kamailio_port, const char* user, const char* password) {
  if (sipua::sipua_lock() != 0) return sipua::SIPUA_WRONG_STATE;
  // Stored before the INVITE goes out, so the stack has the credentials at hand when the 407
  // arrives.
  int result = sipua::sipua_add_authentication_info(user, user, password, nullptr, "127.0.0.1");
  osip_message_t* invite = nullptr;
  // The port in the To URI is kamailio's; the From carries none.
  const std::string to = "<sip:tester@127.0.0.1:" + std::to_string(kamailio_port) + ">";
  const std::string from = std::string("<sip:") + user + "@127.0.0.1>";
  // Each step runs only while the result is 0, so the first error is what the caller gets; after a
  // send, the result is the send's own.
  if (result == 0) result = sipua::sipua_call_build_initial_invite(&invite, to.c_str(), from.c_str(), nullptr, nullptr);
  if (result == 0) {
    add_sdp(invite);
    result = sipua::sipua_call_send_initial_invite(invite);
  }
  sipua::sipua_unlock();
  return result;
}

}  // namespace

void add_sdp(osip_message_t* message) {
  // The length leaves out the terminating null, which is not part of the body.
  osip_message_set_body(message, kSdp, std::strlen(kSdp));
  osip_message_set_content_type(message, "application/sdp");
}

std::pair<int, int> place_answered_call(EventDriver& driver, peers::Baresip& baresip, uint16_t kamailio_port,
                                        const char* user, const char* password) {
  const int cid = send_invite(kamailio_port, user, password);
  EXPECT_GT(cid, 0);
  // No call exists, so the error takes the cid's place and nothing is waited for.
  if (cid <= 0) return {cid, 0};
  EXPECT_TRUE(driver.run_until_type(sipua::SIPUA_CALL_RINGING, kSipTimeout));
  // The challenge comes before the ringing, so once ringing is seen it is looked up in the record
  // without another wait.
  const driven_event* challenge = driver.last(sipua::SIPUA_CALL_REQUESTFAILURE);
  EXPECT_NE(challenge, nullptr);
  if (challenge != nullptr) EXPECT_EQ(challenge->status, 407);
  EXPECT_TRUE(baresip.wait_for_event("CALL_INCOMING", kSipTimeout).has_value());
  EXPECT_TRUE(baresip.accept());
  EXPECT_TRUE(driver.run_until_type(sipua::SIPUA_CALL_ANSWERED, kSipTimeout));
  const driven_event* answered = driver.last(sipua::SIPUA_CALL_ANSWERED);
  // The cid is still returned, so the caller can tell an unanswered call (cid, 0) from one that
  // was not sent.
  if (answered == nullptr) return {cid, 0};
  EXPECT_EQ(answered->cid, cid);
  const int did = answered->did;
  // The driver steps under this same lock and has released it by now; the ACK needs the did taken
  // from the answer.
  if (sipua::sipua_lock() == 0) {
    EXPECT_EQ(sipua::sipua_call_send_ack(did, nullptr), 0);
    sipua::sipua_unlock();
  } else {
    ADD_FAILURE() << "the stack stopped";
  }
  // Waited for after the ACK, as that completes the INVITE handshake on baresip's side.
  EXPECT_TRUE(baresip.wait_for_event("CALL_ESTABLISHED", kSipTimeout).has_value());
  return {cid, did};
}

void end_call_by_stack(EventDriver& driver, peers::Baresip& baresip, int cid, int did) {
  // An ASSERT leaves only this helper, so the calling test goes on unless it checks for fatal
  // failures.
  ASSERT_EQ(sipua::sipua_lock(), 0);
  EXPECT_EQ(sipua::sipua_call_terminate(cid, did), 0);
  sipua::sipua_unlock();
  EXPECT_TRUE(baresip.wait_for_event("CALL_CLOSED", kSipTimeout).has_value());
  // Fatal because last() is dereferenced next. The wait looks at the driver's whole record, so an
  // earlier event of this type would end it at once and be the one checked.
  ASSERT_TRUE(driver.run_until_type(sipua::SIPUA_CALL_MESSAGE_ANSWERED, kSipTimeout));
  EXPECT_EQ(driver.last(sipua::SIPUA_CALL_MESSAGE_ANSWERED)->status, 200);
  EXPECT_EQ(driver.last(sipua::SIPUA_CALL_MESSAGE_ANSWERED)->cid, cid);
}

void end_call_by_baresip(EventDriver& driver, peers::Baresip& baresip, int cid) {
  EXPECT_TRUE(baresip.hangup());
  // Fatal for the same reason: without a closed event, last() returns null.
  ASSERT_TRUE(driver.run_until_type(sipua::SIPUA_CALL_CLOSED, kSipTimeout));
  EXPECT_EQ(driver.last(sipua::SIPUA_CALL_CLOSED)->cid, cid);
  EXPECT_TRUE(baresip.wait_for_event("CALL_CLOSED", kSipTimeout).has_value());
}

}  // namespace sipua_test
