// The DTLS transport against openssl s_server -dtls and s_client -dtls, with certificates from the tests' own CA.
//
// Scenarios: a message from the stack reaches s_server after the stack's handshake as client, with the server's
// certificate verified for 127.0.0.1, and s_server's request on that association is answered over it; s_client's
// request reaches the stack as DTLS server (cookie exchange, RFC 6347 4.2.1) and its answer goes back; datagrams of
// 5 bytes or fewer are dropped without a trace; keep-alives to a registrar leave the DTLS socket in clear.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/sipua_internal.h"
#include "peers/log_tail.h"
#include "peers/process.h"
#include "peers/udp_peer.h"
#include "peers/unique_fd.h"
#include "register/registration.h"
#include "registration_by_hand.h"
#include "support/certificate_stack_fixture.h"
#include "support/parsed_message.h"
#include "support/stack_fixture.h"
#include "support/stream_stack_fixture.h"
#include "support/test_certificates.h"
#include "transport/transport.h"

namespace sipua {
namespace {

using namespace std::chrono_literals;
using sipua_test::eventually;

std::string read_log(const std::string& path) { return peers::log_tail(path, 400); }

// An openssl s_server or s_client whose standard input is a FIFO that the test holds open and writes to.
class OpensslDtls {
 public:
  OpensslDtls(const std::filesystem::path& dir, const std::string& name, const std::string& arguments)
      : fifo_((dir / (name + ".in")).string()), log_((dir / (name + ".log")).string()) {
    mkfifo(fifo_.c_str(), 0600);
    input_.reset(open(fifo_.c_str(), O_RDWR));
    process_ = std::make_unique<peers::Process>(
        std::vector<std::string>{"/bin/sh", "-c", "exec openssl " + arguments + " <'" + fifo_ + "'"}, log_);
  }
  bool write(const std::string& text) {
    return ::write(input_.get(), text.data(), text.size()) == ssize_t(text.size());
  }
  bool log_contains(const std::string& text, std::chrono::milliseconds within) const {
    return eventually([&] { return read_log(log_).find(text) != std::string::npos; }, within);
  }
  std::string log() const { return read_log(log_); }
  // The port of a server told to accept on port 0, from its "ACCEPT 127.0.0.1:<port>" line; 0 when that line did not
  // come within the time.
  uint16_t accepted_port(std::chrono::milliseconds within) const {
    constexpr std::string_view kAccept = "ACCEPT 127.0.0.1:";
    uint16_t port = 0;
    eventually(
        [&] {
          const std::string text = log();
          const auto at = text.find(kAccept);
          const auto end = at == std::string::npos ? std::string::npos : text.find('\n', at);
          if (end == std::string::npos) return false;
          port = static_cast<uint16_t>(std::stoi(text.substr(at + kAccept.size(), end - at - kAccept.size())));
          return true;
        },
        within);
    return port;
  }

 private:
  std::string fifo_;
  std::string log_;
  peers::UniqueFd input_;
  std::unique_ptr<peers::Process> process_;
};

class DtlsTransport : public sipua_test::CertificateStackFixture {
 protected:
  // The transport reads its own credentials from s.pem and skey.pem in the working directory.
  void SetUp() override {
    ASSERT_NE(certificates_, nullptr);
    const auto& dir = certificates_->dir();
    std::filesystem::copy_file(dir / "server.pem", dir / "s.pem", std::filesystem::copy_options::overwrite_existing);
    std::filesystem::copy_file(dir / "server.key", dir / "skey.pem", std::filesystem::copy_options::overwrite_existing);
    previous_dir_ = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    CertificateStackFixture::SetUp();
    sipua_tls_ctx params{};
    copy_text(params.root_ca_cert, certificates_->path("ca.pem").c_str());
    ASSERT_EQ(sipua_set_tls_ctx(&params), 0);
    ASSERT_EQ(sipua_listen_addr(IPPROTO_UDP, "127.0.0.1", 0, AF_INET, 1), 0);
  }

  void TearDown() override {
    CertificateStackFixture::TearDown();
    std::filesystem::current_path(previous_dir_);
  }

  int send_over_dtls(const std::string& text, int port) {
    sipua::message_ptr message = sipua_test::parse_sip(text);
    int result = -100;
    if (message != nullptr)
      locked([&] { result = tl_dtls.tl_send_message(nullptr, message.get(), "127.0.0.1", port, 0); });
    return result;
  }

  // With rport, so that the answer goes back to the port the request came from (RFC 3581).
  std::string bye(const std::string& call_id, int via_port) {
    std::string text = sipua_test::bye_outside_dialog("DTLS-UDP", via_port, call_id);
    return text.replace(text.find(";branch="), 0, ";rport");
  }

  std::filesystem::path previous_dir_;
};

TEST_F(DtlsTransport, StackAsClientTalksBothWaysWithOpensslServer) {
  OpensslDtls server(certificates_->dir(), "s_server",
                     "s_server -dtls -accept 127.0.0.1:0 -cert server.pem -key server.key");
  const uint16_t port = server.accepted_port(5s);
  ASSERT_NE(port, 0) << server.log();

  ASSERT_EQ(send_over_dtls(bye("dtls-to-server", tl_dtls.port), port), 0);
  EXPECT_TRUE(server.log_contains("Call-ID: dtls-to-server", 5s)) << server.log();
  EXPECT_EQ(trace.count("Failed to verify remote certificate\n"), 0);

  ASSERT_TRUE(server.write(bye("dtls-from-server", port)));
  EXPECT_TRUE(server.log_contains("SIP/2.0 481", 5s)) << server.log();
}

TEST_F(DtlsTransport, StackAsServerAnswersOpensslClient) {
  OpensslDtls client(certificates_->dir(), "s_client",
                     "s_client -dtls -connect 127.0.0.1:" + std::to_string(tl_dtls.port) + " -CAfile ca.pem");
  ASSERT_TRUE(client.log_contains("Verify return code: 0", 5s)) << client.log();
  ASSERT_TRUE(client.write(bye("dtls-from-client", 5999)));
  EXPECT_TRUE(client.log_contains("SIP/2.0 481", 5s)) << client.log();
  EXPECT_EQ(trace.count("New DTLS connection accepted\n"), 1);
}

TEST_F(DtlsTransport, ShortDatagramsAreDroppedWithoutATrace) {
  peers::UdpPeer peer;
  for (const char* bytes : {"", "a", "jaK", "12345"}) ASSERT_TRUE(peer.send_to(tl_dtls.port, bytes));
  ASSERT_TRUE(peer.send_to(tl_dtls.port, "123456"));
  ASSERT_TRUE(eventually([&] { return trace.count_containing("Message received from: 127.0.0.1") == 1; }));
  EXPECT_EQ(trace.count_containing("creating DTLS socket at index"), 1);
}

TEST_F(DtlsTransport, KeepAlivesLeaveInClear) {
  peers::UdpPeer registrar;
  locked([&] { sipua_test::list_registration_at(registrar.port()); });

  tl_dtls.tl_keepalive();
  auto datagram = registrar.receive(2s);
  ASSERT_TRUE(datagram);
  EXPECT_EQ(datagram->bytes, std::string("jaK\0", 4));
  EXPECT_EQ(trace.count("sipua: Keep Alive sent on DTLS!\n"), 1);
}

}  // namespace
}  // namespace sipua
