// Answers to a real kamailio's digest challenges (pv_www_authenticate, www_challenge).
//
// Scenarios: a REGISTER built by the stack is challenged with 401; resent with the Authorization header built
// from the challenge it gets 200 (RFC 3261 section 22.2), both when the challenge offers qop=auth (RFC 2617)
// and when it offers none (the RFC 2069 form); a wrong password is challenged again; the cached challenge
// answers the next REGISTER of the same Call-ID with its own client nonce and nc 2 and gets 200 without a new
// challenge.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "auth/auth.h"
#include "core/sipua_internal.h"
#include "peers/kamailio.h"
#include "peers/udp_peer.h"
#include "register/registration.h"
#include "request/request_builders.h"
#include "support/digest_answer.h"
#include "support/parsed_message.h"
#include "support/stack_fixture.h"

namespace sipua {
namespace {

using namespace std::chrono_literals;
using sipua_test::parse_sip;
using sipua_test::text_of;

constexpr const char* kRealm = "tavrinolex.test";
constexpr const char* kPassword = "open sesame: 42";

class KamailioDigest : public sipua_test::StackFixture, public testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    StackFixture::SetUp();
    peers::KamailioOptions options;
    options.digest_realm = kRealm;
    options.digest_password = kPassword;
    options.challenge_qop = GetParam();
    kamailio_ = peers::Kamailio::start(options);
    ASSERT_NE(kamailio_, nullptr) << "kamailio did not start; see the test output";
    const std::string registrar = "sip:127.0.0.1:" + std::to_string(kamailio_->port());
    osip_message_t* request = nullptr;
    locked([&] {
      ASSERT_EQ(
          generating_register(&registration_, &request, "UDP", "<sip:alice@127.0.0.1>", registrar.c_str(), nullptr, 60),
          0);
    });
    request_.reset(request);
  }

  // Sends the REGISTER with the next CSeq and a new branch; the status code of its final answer (0 for none).
  int send_register() {
    locked([&] {
      ++cseq_;
      osip_free(request_->cseq->number);
      request_->cseq->number = osip_strdup(std::to_string(cseq_).c_str());
      osip_generic_param_t* branch =
          find_param(&static_cast<osip_via_t*>(osip_list_get(&request_->vias, 0))->via_params, "branch");
      osip_free(branch->gvalue);
      branch->gvalue = osip_strdup(("z9hG4bK-auth-" + std::to_string(cseq_)).c_str());
      osip_message_force_update(request_.get());
      wire_ = text_of(request_.get());
    });
    if (!peer_.send_to(kamailio_->port(), wire_)) return 0;
    auto answer =
        peer_.receive_matching(3s, [](const peers::Datagram& d) { return peers::status_code(d.bytes) >= 200; });
    if (!answer) return 0;
    last_answer_ = answer->bytes;
    return peers::status_code(answer->bytes);
  }

  // Replaces the request's Authorization with one answering the last 401.
  int answer_challenge(const char* password) {
    message_ptr answer = parse_sip(last_answer_);
    if (answer == nullptr) return -100;
    auto* challenge = static_cast<osip_www_authenticate_t*>(osip_list_get(&answer->www_authenticates, 0));
    if (challenge == nullptr) return -101;
    int result = 0;
    locked([&] {
      result = sipua_test::answer_challenge(request_.get(), challenge, "alice", password);
      if (result == 0) result = _sipua_store_nonce(request_->call_id->number, challenge, 401);
    });
    return result;
  }

  // Answers from the nonce cache, as the credentials step does for a request sent without a new challenge.
  int answer_from_cache() {
    int result = -102;
    locked([&] {
      sipua_test::drop_authorizations(request_.get());
      for (sipua_nonce_entry& entry : sipua_ctx.nonces) {
        if (entry.call_id == nullptr || std::string(entry.call_id) != request_->call_id->number) continue;
        ++entry.nonce_count;
        result = sipua_test::add_authorization(request_.get(), entry.challenge, "alice", kPassword, entry.cnonce,
                                               entry.nonce_count);
      }
    });
    return result;
  }

  std::unique_ptr<peers::Kamailio> kamailio_;
  peers::UdpPeer peer_;
  sipua_reg registration_{};
  message_ptr request_;
  int cseq_ = 0;
  std::string wire_;
  std::string last_answer_;
};

TEST_P(KamailioDigest, ChallengedRegisterIsAcceptedWithTheAnswer) {
  ASSERT_EQ(send_register(), 401);
  EXPECT_EQ(peers::header_value(last_answer_, "WWW-Authenticate").value_or("").find("qop") != std::string::npos,
            GetParam());
  ASSERT_EQ(answer_challenge(kPassword), 0);
  EXPECT_EQ(send_register(), 200) << wire_;
}

TEST_P(KamailioDigest, WrongPasswordIsChallengedAgain) {
  ASSERT_EQ(send_register(), 401);
  ASSERT_EQ(answer_challenge("not the password"), 0);
  EXPECT_EQ(send_register(), 401) << wire_;
}

TEST_P(KamailioDigest, CachedChallengeAnswersTheNextRegister) {
  ASSERT_EQ(send_register(), 401);
  ASSERT_EQ(answer_challenge(kPassword), 0);
  ASSERT_EQ(send_register(), 200);
  ASSERT_EQ(answer_from_cache(), 0);
  if (GetParam()) EXPECT_NE(wire_.find("nc=00000001"), std::string::npos);
  EXPECT_EQ(send_register(), 200) << wire_;
  if (GetParam()) EXPECT_NE(wire_.find("nc=00000002"), std::string::npos) << wire_;
}

INSTANTIATE_TEST_SUITE_P(Qop, KamailioDigest, testing::Bool(), [](const testing::TestParamInfo<bool>& info) {
  return info.param ? "Offered" : "NotOffered";
});

}  // namespace
}  // namespace sipua
