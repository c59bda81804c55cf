// A running stack on loopback with an empty call table, the media engine behind a recording stand-in, our sent
// messages kept, and the call event dispatch the test pumps.
#pragma once

#include <memory>
#include <string>

#include "peers/free_port.h"
#include "support/call_dispatch.h"
#include "support/media_calls.h"
#include "support/sipp_peer.h"
#include "support/stack_fixture.h"

namespace calls_test {

class HandlerFixture : public sipua_test::StackFixture {
 protected:
  void SetUp() override;
  void TearDown() override;

  // How many answers of the status we sent, once at least that many went out or 2 s passed (the stack's worker
  // sends them).
  int answers_sent(int status, int at_least = 1);
  // The newest answer of the status to the INVITE of that CSeq number, once the worker sent it or 2 s passed: the
  // handler only queues an answer, so one read at once may still find the answer to an earlier INVITE.
  std::string answer_to_invite(int status, int cseq);
  // The first record in use with the cid, or null.
  static call* record_of(int cid);

  std::unique_ptr<MediaCalls> media;
  std::unique_ptr<SentMessages> sent;
  CallDispatch dispatch;
};

}  // namespace calls_test
