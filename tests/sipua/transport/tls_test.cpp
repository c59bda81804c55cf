// The TLS transport against TLS peers of our own and certificates made by the openssl command.
//
// Scenarios: the TLS parameters' -5 and -3 rules and the swap of client and server credentials; a server
// certificate from the given CA for the dialled address is accepted and the message arrives; self-signed,
// expired and wrong-host certificates (IP SAN and DNS name, RFC 5922 7.1) are refused with their traces; port
// 5060 becomes 5061; without a server certificate an incoming connection is refused; with one (its key under a
// password) the handshake finishes on the worker thread and a request is answered on the same connection
// (RFC 3261 18.2.2); a client that connects and stays silent does not stall the stack; one peer's bad bytes
// (plain text, a broken record after its handshake) close only that peer; a full table refuses the newcomer and
// keeps its established connections.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/sipua_internal.h"
#include "peers/free_port.h"
#include "peers/tcp_peer.h"
#include "support/certificate_stack_fixture.h"
#include "support/stream_stack_fixture.h"
#include "support/test_certificates.h"
#include "support/tls_peer.h"
#include "transport/connection_table.h"
#include "transport/tls_context.h"
#include "transport/transport.h"

namespace sipua {
namespace {

using namespace std::chrono_literals;
using sipua_test::bye_outside_dialog;
using sipua_test::eventually;
using sipua_test::TestCertificates;

// Starts from a value-initialised struct, so the client fields stay empty and a call with the CA
// alone stores no credentials of our own. The four arguments are all strings and the key comes
// before the certificate, so a swapped pair still compiles.
sipua_tls_ctx params_with(const std::string& ca, const std::string& server_key = "",
                          const std::string& server_password = "", const std::string& server_cert = "") {
  sipua_tls_ctx params{};
  copy_text(params.root_ca_cert, ca.c_str());
  copy_text(params.server_key, server_key.c_str());
  copy_text(params.server_passwd, server_password.c_str());
  copy_text(params.server_cert, server_cert.c_str());
  return params;
}

TEST(TlsParameters, IncompleteCredentialsAreRefusedAndKeepWhatWasStored) {
  struct parameter_case {
    const char* name;
    sipua_tls_ctx params;
    int expected;
  };
  // Each row starts from an empty struct and names just the fields it fills, so whatever is
  // missing from the row is what its expected code is about.
  auto with = [](auto fill) {
    sipua_tls_ctx params{};
    fill(params);
    return params;
  };
  // Half of a certificate and key pair gives -5. Once both are there, as in the two rows that fill
  // certificate and key, the missing password gives -3. Nothing at all is valid and gives 0.
  const parameter_case cases[] = {
      {.name = "all empty", .params = {}, .expected = 0},
      {.name = "client certificate without key",
       .params = with([](sipua_tls_ctx& p) { copy_text(p.client_cert, "c.pem"); }),
       .expected = -5},
      {.name = "client key without certificate",
       .params = with([](sipua_tls_ctx& p) { copy_text(p.client_key, "k.pem"); }),
       .expected = -5},
      {.name = "client key without password",
       .params = with([](sipua_tls_ctx& p) {
         copy_text(p.client_cert, "c.pem");
         copy_text(p.client_key, "k.pem");
       }),
       .expected = -3},
      {.name = "server certificate without key",
       .params = with([](sipua_tls_ctx& p) { copy_text(p.server_cert, "s.pem"); }),
       .expected = -5},
      {.name = "server key without password",
       .params = with([](sipua_tls_ctx& p) {
         copy_text(p.server_cert, "s.pem");
         copy_text(p.server_key, "k.pem");
       }),
       .expected = -3},
  };
  sipua_tls_ctx kept = params_with("kept-ca.pem");
  for (const parameter_case& each : cases) {
    // Stored afresh before each row because the "all empty" row succeeds and replaces the stored
    // CA with an empty one. Without this the next refused row would find "" instead of
    // "kept-ca.pem".
    ASSERT_EQ(sipua_set_tls_ctx(&kept), 0);
    EXPECT_EQ(sipua_set_tls_ctx(&each.params), each.expected) << each.name;
    if (each.expected != 0) EXPECT_STREQ(stored_tls_params().root_ca_cert, "kept-ca.pem") << each.name;
  }
  clear_tls_params();
}

// Credentials given for one side are copied to the empty other side, checked in both directions:
// server to client first, then client to server.
TEST(TlsParameters, OneSideServesAsBoth) {
  sipua_tls_ctx server_only = params_with("ca.pem", "s.key", "pw-s", "s.pem");
  ASSERT_EQ(sipua_set_tls_ctx(&server_only), 0);
  EXPECT_STREQ(stored_tls_params().client_cert, "s.pem");
  EXPECT_STREQ(stored_tls_params().client_key, "s.key");
  EXPECT_STREQ(stored_tls_params().client_passwd, "pw-s");

  sipua_tls_ctx client_only{};
  copy_text(client_only.client_cert, "c.pem");
  copy_text(client_only.client_key, "c.key");
  copy_text(client_only.client_passwd, "pw-c");
  ASSERT_EQ(sipua_set_tls_ctx(&client_only), 0);
  EXPECT_STREQ(stored_tls_params().server_cert, "c.pem");
  EXPECT_STREQ(stored_tls_params().server_key, "c.key");
  EXPECT_STREQ(stored_tls_params().server_passwd, "pw-c");
  // The first call stored "ca.pem", so an empty CA here shows that a successful call replaces the
  // whole set and does not merge it with the earlier one.
  EXPECT_STREQ(stored_tls_params().root_ca_cert, "");
  clear_tls_params();
}

// Listening is left to each test, which lets it choose the credentials and set options or host
// names first. Tests with a server of their own use the stack as the TLS client; those with a
// TlsClient or TcpPeer use it as the server.
class TlsTransport : public sipua_test::CertificateStackFixture {
 protected:
  void SetUp() override {
    // path() dereferences certificates_, so this check comes first. A fatal failure in SetUp makes
    // gtest skip the test body, which would otherwise use the null pointer.
    ASSERT_NE(certificates_, nullptr);
    CertificateStackFixture::SetUp();
  }

  // Listens with the test CA trusted and, when asked, the server certificate with its locked key.
  void listen_trusting_ca(bool with_server_certificate) {
    // The locked key needs its password here, or the parameters would be refused with -3. They are
    // stored before listen() so that the transport starts with them.
    sipua_tls_ctx params = with_server_certificate ? params_with(path("ca.pem"), path("server-locked.key"),
                                                                 TestCertificates::kKeyPassword, path("server.pem"))
                                                   : params_with(path("ca.pem"));
    ASSERT_EQ(sipua_set_tls_ctx(&params), 0);
    listen(true);
  }

  // Maps the name to loopback through the stack's DNS cache option, so a test can dial a host name
  // while its server runs on this machine.
  void name_host(const char* host) {
    sipua_dns_cache entry{};
    copy_text(entry.host, host);
    copy_text(entry.ip, "127.0.0.1");
    locked([&] { ASSERT_EQ(sipua_set_option(SIPUA_OPT_DNS_CACHE, &entry), 0); });
  }

  // Reads the listening port at the time of the call, so use it after listen_trusting_ca(). The
  // Call-ID is what a test then looks for in the bytes its server received.
  std::string bye(const std::string& call_id) { return bye_outside_dialog("TLS", listening_port(), call_id); }

  static std::string path(const std::string& name) { return certificates_->path(name); }
};

TEST_F(TlsTransport, VerifiedServerReceivesTheMessage) {
  listen_trusting_ca(false);
  sipua_test::TlsServer server(path("server.pem"), path("server.key"));
  EXPECT_EQ(send_text(bye("tls-verified"), "127.0.0.1", server.port()), 0);
  // A send result of 0 is not taken as proof of delivery; the decrypted bytes at the server are.
  EXPECT_TRUE(server.receive_until("Call-ID: tls-verified", 3s)) << server.received();
  EXPECT_EQ(trace.count("Failed to verify remote certificate\n"), 0);
}

TEST_F(TlsTransport, VerifiedServerByNameReceivesTheMessage) {
  listen_trusting_ca(false);
  name_host("sip.tavrinolex.test");
  sipua_test::TlsServer server(path("server.pem"), path("server.key"));
  EXPECT_EQ(send_text(bye("tls-by-name"), "sip.tavrinolex.test", server.port()), 0);
  EXPECT_TRUE(server.receive_until("Call-ID: tls-by-name", 3s)) << server.received();
}

TEST_F(TlsTransport, UntrustedOrWrongCertificatesAreRefused) {
  struct refusal_case {
    const char* certificate;
    const char* host;
    const char* failure;
  };
  // The "elsewhere" certificate appears twice because an address and a name are matched
  // differently: dialled by IP it fails with the address mismatch, dialled by name with the host
  // name mismatch.
  const refusal_case cases[] = {
      {.certificate = "self", .host = "127.0.0.1", .failure = "verification failure: self signed certificate\n"},
      {.certificate = "expired", .host = "127.0.0.1", .failure = "verification failure: certificate has expired\n"},
      {.certificate = "elsewhere", .host = "127.0.0.1", .failure = "verification failure: IP address mismatch\n"},
      {.certificate = "elsewhere",
       .host = "sip.tavrinolex.test",
       .failure = "verification failure: host name mismatch\n"},
  };
  listen_trusting_ca(false);
  name_host("sip.tavrinolex.test");
  for (const refusal_case& each : cases) {
    // The counts below expect exactly one trace per row, so the traces of the previous row must go
    // first.
    trace.clear();
    sipua_test::TlsServer server(path(std::string(each.certificate) + ".pem"),
                                 path(std::string(each.certificate) + ".key"));
    EXPECT_EQ(send_text(bye("tls-refused"), each.host, server.port()), -1) << each.certificate;
    EXPECT_EQ(trace.count("Failed to verify remote certificate\n"), 1) << each.certificate;
    EXPECT_EQ(trace.count(each.failure), 1) << each.certificate << " towards " << each.host;
    // The failed send alone would not show that nothing leaked, so the server is watched a little
    // longer to see that the request never reached it.
    EXPECT_FALSE(server.receive_until("Call-ID: tls-refused", 200ms)) << each.certificate;
  }
}

TEST_F(TlsTransport, PortOfPlainSipBecomesTheTlsPort) {
  listen_trusting_ca(false);
  // The result is ignored because the test runs no server on 5061. The destination in the trace is
  // enough to show that 5060 was replaced.
  send_text(bye("tls-port"), "127.0.0.1", 5060);
  EXPECT_EQ(trace.count_containing("(to dest=127.0.0.1:5061)"), 1);
}

TEST_F(TlsTransport, IncomingConnectionWithoutServerCertificateIsRefused) {
  listen_trusting_ca(false);
  sipua_test::TlsClient client(listening_port());
  EXPECT_FALSE(client.connected());
  // The client can notice the refusal before the trace is there, so the trace is polled instead of
  // being read once.
  EXPECT_TRUE(eventually([&] { return trace.count("TLS connection rejected\n") == 1; }));
}

TEST_F(TlsTransport, AcceptedConnectionCarriesTheAnswer) {
  listen_trusting_ca(true);
  sipua_test::TlsClient client(listening_port());
  ASSERT_TRUE(client.connected());
  // The BYE belongs to no dialog, hence the 481. It names port 5999, where the test opens nothing,
  // so an answer read by this client has come back over the connection it opened itself.
  ASSERT_TRUE(client.send(bye_outside_dialog("TLS", 5999, "tls-accepted")));
  EXPECT_TRUE(client.receive_until("SIP/2.0 481", 3s)) << client.received();
  EXPECT_EQ(trace.count("New TLS connection accepted\n"), 1);
}

TEST_F(TlsTransport, SilentClientDoesNotStallTheStack) {
  listen_trusting_ca(true);
  peers::TcpPeer silent(listening_port());
  // Waits until the stack has taken the silent connection. Otherwise the TLS client could be
  // served first and the test would pass without any handshake pending beside it.
  ASSERT_TRUE(eventually([&] { return trace.count_containing("creating TLS socket at index") == 1; }));
  sipua_test::TlsClient client(listening_port());
  ASSERT_TRUE(client.connected());
  ASSERT_TRUE(client.send(bye_outside_dialog("TLS", 5999, "tls-beside-silent")));
  // The bound only guards a hang: a stalled stack would answer once its 10 s handshake bound closed the silent
  // peer, so the answer must come while that handshake still waits.
  EXPECT_TRUE(client.receive_until("SIP/2.0 481", 30s)) << client.received();
  EXPECT_EQ(trace.count_containing("took too long - close it"), 0);
  // The silent peer must still be connected after the answer, which shows that the other client
  // was not served at the price of closing this one.
  EXPECT_FALSE(silent.closed_within(100ms));
}

TEST_F(TlsTransport, BadPeerClosesOnlyItself) {
  // A record header of an unknown content type, then bytes that belong to no record.
  const std::string broken_record = std::string("\x63\x03\x03\x00\x05", 5) + "hello";
  struct bad_peer_case {
    const char* name;
    std::function<void(int port)> misbehave;
  };
  // Both vectors are declared outside the lambdas, which capture them by reference, so the bad
  // peers stay open until the test ends. The error awaited below is then caused by their bytes and
  // not by a destructor closing the socket.
  std::vector<std::unique_ptr<sipua_test::TlsClient>> bad_clients;
  std::vector<std::unique_ptr<peers::TcpPeer>> plain_peers;
  const bad_peer_case cases[] = {
      {.name = "plain text",
       .misbehave =
           [&](int port) {
             plain_peers.push_back(std::make_unique<peers::TcpPeer>(port));
             plain_peers.back()->send("hello\r\n\r\n");
             EXPECT_TRUE(plain_peers.back()->closed_within(3s));
           }},
      {.name = "broken record after the handshake",
       .misbehave =
           [&](int port) {
             bad_clients.push_back(std::make_unique<sipua_test::TlsClient>(port));
             ASSERT_TRUE(bad_clients.back()->connected());
             // A full request and answer first proves that the handshake is over and the session
             // works, so the broken record hits an established connection.
             ASSERT_TRUE(bad_clients.back()->send(bye_outside_dialog("TLS", 5999, "tls-bad-before")));
             ASSERT_TRUE(bad_clients.back()->receive_until("SIP/2.0 481", 3s));
             // The header literal is built with an explicit length of 5 because its fourth byte is
             // zero; without the length the string would stop after three bytes.
             bad_clients.back()->send_raw(broken_record);
           }},
  };
  listen_trusting_ca(true);
  for (const bad_peer_case& each : cases) {
    trace.clear();
    std::vector<std::unique_ptr<sipua_test::TlsClient>> good;
    for (int i = 0; i < 3; ++i) {
      good.push_back(std::make_unique<sipua_test::TlsClient>(listening_port()));
      ASSERT_TRUE(good.back()->connected()) << each.name;
    }
    // The three good connections must be established before the bad peer acts, or the test would
    // not show that existing sessions survive it.
    ASSERT_TRUE(eventually([&] { return trace.count("New TLS connection accepted\n") >= 3; })) << each.name;
    each.misbehave(listening_port());
    // Waiting for the error first makes sure the stack has already dealt with the bad bytes when
    // the good peers send their requests.
    ASSERT_TRUE(eventually([&] { return trace.count_containing("SSL ERROR") >= 1; })) << each.name;
    for (size_t i = 0; i < good.size(); ++i) {
      ASSERT_TRUE(good[i]->send(bye_outside_dialog("TLS", 5999, "tls-good-" + std::to_string(i)))) << each.name;
      EXPECT_TRUE(good[i]->receive_until("SIP/2.0 481", 3s)) << each.name << ", good peer " << i;
    }
  }
}

TEST_F(TlsTransport, FullTableRefusesTheNewcomerAndKeepsTheEstablished) {
  // Every connection in this test comes from the loopback address, so the share of one address is
  // raised to the whole table. The limit reached is then the table itself.
  int whole_table = kConnectionCount;
  locked([&] { ASSERT_EQ(sipua_set_option(SIPUA_OPT_STREAM_SHARE_PER_ADDRESS, &whole_table), 0); });
  listen_trusting_ca(true);
  sipua_test::TlsClient established(listening_port());
  ASSERT_TRUE(established.connected());
  ASSERT_TRUE(established.send(bye_outside_dialog("TLS", 5999, "tls-first")));
  ASSERT_TRUE(established.receive_until("Call-ID: tls-first", 3s));

  std::vector<std::unique_ptr<peers::TcpPeer>> newcomers;
  // Together with the established client this makes kConnectionCount + 1 connections, one more
  // than the table holds, so exactly the last newcomer is refused. Plain TCP peers are enough, as
  // a connection takes its place before any handshake.
  for (int i = 0; i < kConnectionCount; ++i) newcomers.push_back(std::make_unique<peers::TcpPeer>(listening_port()));
  EXPECT_TRUE(newcomers.back()->closed_within(3s));
  EXPECT_TRUE(eventually([&] { return trace.count("TLS connection table full - new connection closed\n") == 1; }));

  // A new Call-ID is needed because the first answer is already among the received bytes; looking
  // for "tls-first" again would succeed without a second answer.
  ASSERT_TRUE(established.send(bye_outside_dialog("TLS", 5999, "tls-after-newcomers")));
  EXPECT_TRUE(established.receive_until("Call-ID: tls-after-newcomers", 3s)) << established.received();
}

}  // namespace
}  // namespace sipua
