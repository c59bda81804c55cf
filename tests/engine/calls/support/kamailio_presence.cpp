/*
 * Runs presence exchanges between the stack and a kamailio server started for each test.
 * Publishing builds a PIDF document, sends it under the stack's lock and steps the loop until the
 * observer installed in SetUp has stored the answer's status in publish_status_. Subscribing and
 * refreshing only send; what comes back is handled when the test steps the loop. The URIs contain
 * the server's port, so they can be built only once SetUp has started it.
 */
#include "support/kamailio_presence.h"

#include <osipparser2/osip_parser.h>

#include <chrono>

#include "support/presence_events.h"

namespace presence_test {
namespace {

using namespace std::chrono_literals;

std::string pidf(const std::string& user, const char* basic) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<presence xmlns=\"urn:ietf:params:xml:ns:pidf\" entity=\"sip:" +
         user + "@127.0.0.1\">\n<tuple id=\"t1\"><status><basic>" + basic + "</basic></status></tuple>\n</presence>\n";
}

// The failure types count too: without them a refused PUBLISH would leave publish_status_ at 0 and
// the wait would run its full 5 seconds.
bool is_message_answer(int type) {
  return type == sipua::SIPUA_MESSAGE_ANSWERED || type == sipua::SIPUA_MESSAGE_REQUESTFAILURE ||
         type == sipua::SIPUA_MESSAGE_SERVERFAILURE || type == sipua::SIPUA_MESSAGE_GLOBALFAILURE;
}

}  // namespace

void KamailioPresenceTest::SetUp() {
  StackFixture::SetUp();
  clear_presence_tables();
  peers::KamailioOptions server = options();
  server.presence = true;
  kamailio = peers::Kamailio::start(server);
  ASSERT_NE(kamailio, nullptr);
  locked([] { ASSERT_EQ(sipua::sipua_set_option(sipua::SIPUA_OPT_IPV4_FOR_GATEWAY, "127.0.0.1"), 0); });
  // The status is taken from any message answer, without matching it to a PUBLISH, so no other
  // message should be waiting for its answer while publish_document runs.
  loop.observer = [this](const sipua::sipua_event& event) {
    if (is_message_answer(event.type) && event.response != nullptr) publish_status_ = event.response->status_code;
  };
}

void KamailioPresenceTest::TearDown() {
  // The stack goes down while the server is still there, the reverse of the order in SetUp.
  StackFixture::TearDown();
  kamailio.reset();
  clear_presence_tables();
}

std::string KamailioPresenceTest::uri(const std::string& user) const {
  return "<sip:" + user + "@127.0.0.1:" + std::to_string(kamailio->port()) + ">";
}

void KamailioPresenceTest::publish(const std::string& user, const char* basic) {
  publish_document(user, pidf(user, basic));
}

void KamailioPresenceTest::publish_document(const std::string& user, const std::string& document) {
  locked([&] {
    osip_message_t* message = nullptr;
    ASSERT_EQ(sipua::sipua_build_publish(&message, uri(user).c_str(), uri(user).c_str(), nullptr, "presence", "600",
                                         "application/pidf+xml", document.c_str()),
              0);
    ASSERT_EQ(sipua::sipua_publish(message, ("sip:" + user + "@127.0.0.1").c_str()), 0);
  });
  // Until kamailio has stored the state, its first NOTIFY to a new watcher carries no document (state 0), and
  // that NOTIFY can arrive after the one the publication sends.
  publish_status_ = 0;
  auto deadline = std::chrono::steady_clock::now() + 5s;
  while (publish_status_ == 0 && std::chrono::steady_clock::now() < deadline) loop.step();
  // A 0 here means that no answer came in 5 seconds; any other value is the status the server
  // answered with.
  ASSERT_EQ(publish_status_, 200);
}

int KamailioPresenceTest::subscribe(const std::string& watcher, const std::string& presentity) {
  int sid = 0;
  locked([&] { sid = send_presence_subscribe(uri(presentity), uri(watcher)); });
  return sid;
}

void KamailioPresenceTest::refresh(int did) {
  locked([&] {
    osip_message_t* request = nullptr;
    // When building fails, the assertion leaves the lambda before the null request is touched or
    // sent.
    ASSERT_EQ(sipua::sipua_subscribe_build_refresh_request(did, &request), 0);
    osip_message_set_header(request, "Expires", "600");
    osip_message_set_header(request, "Event", "presence");
    ASSERT_EQ(sipua::sipua_subscribe_send_refresh_request(did, request), 0);
  });
}

}  // namespace presence_test
