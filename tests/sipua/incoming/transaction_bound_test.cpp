// The bound on live transactions, against a scripted loopback peer.
//
// Scenarios (RFC 3261): distinct requests outside dialogs above the bound get 503 with Retry-After at once and
// leave no transaction behind (21.5.4); a retransmission of a request answered before, inside Timer J's 32 s,
// still gets the same answer from its transaction (17.2.2).
#include <gtest/gtest.h>

#include <string>

#include "caller_peer.h"
#include "core/sipua_internal.h"
#include "peers/sip_text.h"
#include "support/stack_fixture.h"
#include "transaction/transaction_lists.h"

namespace sipua {
namespace {

using sipua_test::CallerPeer;
using sipua_test::peer_request;

class TransactionBound : public sipua_test::StackFixture {
 protected:
  // What the bound counts: libosip2's transactions and the finished answers left of answered ones.
  int live_transactions() {
    int live = 0;
    locked([&] { live = live_transaction_count(); });
    return live;
  }
};

TEST_F(TransactionBound, RequestsAboveTheBoundGet503AndRetransmissionsTheirOwnAnswer) {
  constexpr int kBound = 20;
  int bound = kBound;
  locked([&] { ASSERT_EQ(sipua_set_option(SIPUA_OPT_LIVE_TRANSACTIONS, &bound), 0); });
  CallerPeer peer(stack_port());
  auto bye = [](int number) {
    return peer_request{.method = "BYE",
                        .call_id = "flood-" + std::to_string(number),
                        .to_tag = "b1",
                        .branch = "flood" + std::to_string(number)};
  };
  for (int number = 0; number < kBound; ++number) {
    ASSERT_TRUE(peer.send(bye(number)));
    ASSERT_TRUE(peer.answer_with(481, "flood-" + std::to_string(number), "BYE").has_value()) << number;
  }
  for (int number = kBound; number < kBound + 5; ++number) {
    ASSERT_TRUE(peer.send(bye(number)));
    std::optional<std::string> refused = peer.answer_with(503, "flood-" + std::to_string(number), "BYE");
    ASSERT_TRUE(refused.has_value()) << number;
    EXPECT_EQ(peers::header_value(*refused, "Retry-After"), "10");
  }
  EXPECT_EQ(live_transactions(), kBound);
  EXPECT_EQ(trace.count("sipua: too many live transactions - request refused with 503\n"), 5);

  // The first request again, as a retransmission: what is left of its transaction answers as before, nothing is
  // refused.
  ASSERT_TRUE(peer.send(bye(0)));
  EXPECT_TRUE(peer.answer_with(481, "flood-0", "BYE").has_value());
  EXPECT_EQ(trace.count("sipua: too many live transactions - request refused with 503\n"), 5);
}

}  // namespace
}  // namespace sipua
