// REGISTER with digest authentication over TCP and over TLS against a real kamailio (its tls module, with a
// server certificate from the tests' own CA for IP 127.0.0.1).
//
// Scenarios: a REGISTER sent by the stack over the stream transport is challenged with 401 and, answered with
// the Authorization built from the challenge (RFC 3261 22.2, RFC 2617), saved with 200; both answers come back on
// the stack's own connection (RFC 3261 18.2.2); after kamailio closes the idle connection
// (tcp_connection_lifetime), the next REGISTER connects again and succeeds.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "auth/auth.h"
#include "core/sipua_internal.h"
#include "peers/kamailio.h"
#include "peers/sip_text.h"
#include "register/registration.h"
#include "request/request_builders.h"
#include "support/digest_answer.h"
#include "support/parsed_message.h"
#include "support/stream_stack_fixture.h"
#include "support/test_certificates.h"

namespace sipua {
namespace {

using namespace std::chrono_literals;
using sipua_test::eventually;
using sipua_test::parse_sip;
using sipua_test::text_of;

constexpr const char* kRealm = "tavrinolex.test";
constexpr const char* kPassword = "stream secret 9";
constexpr int kIdleSeconds = 2;

std::mutex answers_mutex;
std::vector<std::string> answers;

void keep_answers(osip_message_t* message, int received) {
  if (received == 0 || !MSG_IS_RESPONSE(message)) return;
  char* text = nullptr;
  size_t length = 0;
  if (osip_message_to_str(message, &text, &length) != 0) return;
  std::lock_guard<std::mutex> hold(answers_mutex);
  answers.emplace_back(text, length);
  osip_free(text);
}

class StreamRegister : public sipua_test::StreamStackFixture, public testing::WithParamInterface<bool> {
 protected:
  bool secure() const { return GetParam(); }

  void SetUp() override {
    StreamStackFixture::SetUp();
    {
      std::lock_guard<std::mutex> hold(answers_mutex);
      answers.clear();
    }
    peers::KamailioOptions options;
    options.digest_realm = kRealm;
    options.digest_password = kPassword;
    options.tcp_connection_lifetime = kIdleSeconds;
    sipua_tls_ctx params{};
    if (secure()) {
      certificates_ = sipua_test::TestCertificates::make();
      ASSERT_NE(certificates_, nullptr);
      options.tls_certificate = certificates_->path("server.pem");
      options.tls_private_key = certificates_->path("server.key");
      copy_text(params.root_ca_cert, certificates_->path("ca.pem").c_str());
    }
    ASSERT_EQ(sipua_set_tls_ctx(&params), 0);
    kamailio_ = peers::Kamailio::start(options);
    ASSERT_NE(kamailio_, nullptr) << "kamailio did not start; see the test output";
    listen(secure());
    sipua_set_cbsip_message(keep_answers);
    registrar_port_ = secure() ? kamailio_->tls_port() : kamailio_->port();
    const std::string registrar = "sip:127.0.0.1:" + std::to_string(registrar_port_);
    osip_message_t* request = nullptr;
    locked([&] {
      ASSERT_EQ(generating_register(&registration_, &request, secure() ? "TLS" : "TCP", "<sip:alice@127.0.0.1>",
                                    registrar.c_str(), nullptr, 60),
                0);
    });
    request_.reset(request);
  }

  void TearDown() override {
    StreamStackFixture::TearDown();
    request_.reset();
  }

  // Sends the REGISTER with the next CSeq; the status of its final answer (0 when none came).
  int send_register() {
    ++cseq_;
    locked([&] {
      osip_free(request_->cseq->number);
      request_->cseq->number = osip_strdup(std::to_string(cseq_).c_str());
      osip_message_force_update(request_.get());
    });
    if (send_text(text_of(request_.get()), "127.0.0.1", registrar_port_) != 0) return 0;
    int status = 0;
    const std::string cseq = std::to_string(cseq_) + " REGISTER";
    eventually(
        [&] {
          std::lock_guard<std::mutex> hold(answers_mutex);
          for (const std::string& answer : answers)
            if (peers::status_code(answer) >= 200 && peers::header_value(answer, "CSeq") == cseq) {
              status = peers::status_code(answer);
              last_answer_ = answer;
            }
          return status != 0;
        },
        5s);
    return status;
  }

  // Replaces the request's Authorization with one answering the last challenge.
  int answer_challenge() {
    message_ptr answer = parse_sip(last_answer_);
    if (answer == nullptr) return -100;
    auto* challenge = static_cast<osip_www_authenticate_t*>(osip_list_get(&answer->www_authenticates, 0));
    if (challenge == nullptr) return -101;
    int result = 0;
    locked([&] { result = sipua_test::answer_challenge(request_.get(), challenge, "alice", kPassword); });
    return result;
  }

  void register_with_digest() {
    ASSERT_EQ(send_register(), 401);
    ASSERT_EQ(answer_challenge(), 0);
    EXPECT_EQ(send_register(), 200) << last_answer_;
  }

  const char* closed_trace() const { return secure() ? "TLS closed\n" : "End of stream"; }

  std::unique_ptr<sipua_test::TestCertificates> certificates_;
  std::unique_ptr<peers::Kamailio> kamailio_;
  int registrar_port_ = 0;
  sipua_reg registration_{};
  message_ptr request_;
  int cseq_ = 0;
  std::string last_answer_;
};

TEST_P(StreamRegister, ChallengedRegisterIsSavedWithTheAnswer) {
  register_with_digest();
  EXPECT_EQ(trace.count_containing("New binding with"), 1);
}

TEST_P(StreamRegister, NextRegisterConnectsAgainAfterKamailioClosedTheIdleConnection) {
  register_with_digest();
  ASSERT_TRUE(eventually([&] { return trace.count_containing(closed_trace()) >= 1; }, 20s));
  // kamailio may still accept the last answer to its challenge or challenge afresh.
  int status = send_register();
  if (status == 401 && answer_challenge() == 0) status = send_register();
  EXPECT_EQ(status, 200) << last_answer_;
  EXPECT_EQ(trace.count_containing("New binding with"), 2);
}

INSTANTIATE_TEST_SUITE_P(Transport, StreamRegister, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "Tls" : "Tcp"; });

}  // namespace
}  // namespace sipua
