// The call handler tests' fixture.
#include "support/handler_fixture.h"

#include "engine/calls/calls.h"
#include "engine/calls/sdp.h"
#include "peers/find_program.h"
#include "peers/sip_text.h"
#include "sipua/sipua.h"

namespace calls_test {

void HandlerFixture::SetUp() {
  // The skip leaves SetUp before the stack starts. TearDown still runs then, with media and sent
  // still null, so its resets must work on empty pointers.
  if (!peers::find_program("sipp")) GTEST_SKIP() << "sipp is not installed";
  StackFixture::SetUp();
  engine::sdp_set_fallback_address("127.0.0.1");
  // SIPp sends its in-dialog requests to our Contact, which must name loopback.
  locked([&] {
    sipua::sipua_masquerade_contact("127.0.0.1", stack_port());
    ASSERT_EQ(sipua::sipua_set_option(sipua::SIPUA_OPT_IPV4_FOR_GATEWAY, "127.0.0.1"), 0);
  });
  engine::__call_init();
  media = std::make_unique<MediaCalls>();
  sent = std::make_unique<SentMessages>();
}

void HandlerFixture::TearDown() {
  sent.reset();
  media.reset();
  StackFixture::TearDown();
}

int HandlerFixture::answers_sent(int status, int at_least) {
  sipua_test::eventually([&] { return sent->answers(status) >= at_least; }, std::chrono::milliseconds(2000));
  return sent->answers(status);
}

std::string HandlerFixture::answer_to_invite(int status, int cseq) {
  // The whole header value is compared, so cseq 2 wants "2 INVITE" and does not match "12 INVITE".
  const std::string wanted = std::to_string(cseq) + " INVITE";
  auto answers_that_invite = [&] { return peers::header_value(sent->last_answer(status), "CSeq") == wanted; };
  sipua_test::eventually(answers_that_invite, std::chrono::milliseconds(2000));
  // After a timeout this is still the newest answer of the status, perhaps to another INVITE, or
  // whatever last_answer gives when there is none.
  return sent->last_answer(status);
}

call* HandlerFixture::record_of(int cid) {
  for (call& record : engine::calls)
    if (record.in_use != 0 && record.cid == cid) return &record;
  return nullptr;
}

}  // namespace calls_test
