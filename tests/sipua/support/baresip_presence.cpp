/*
 * Sets up both sides of presence tests: a baresip whose state the stack watches through kamailio,
 * and a stack user that a peer watches directly or through a registrar. A step that fails is
 * recorded as a gtest failure where the helper starts peers, and also shows in the result as a
 * null member or an empty string, so callers test the result before going on. The kamailio made by
 * the start is the one to pass to the subscription, since its port is part of both URIs.
 */
#include "support/baresip_presence.h"

#include <gtest/gtest.h>

#include <chrono>

#include "sipua/sipua.h"
#include "sipua/sipua_subscribe.h"
#include "support/kamailio_registration.h"

namespace sipua_test {
namespace {

using namespace std::chrono_literals;

constexpr auto kSipTimeout = 5s;
// How long each of baresip's publications lasts: short, as the start waits for one of them to lapse.
constexpr int kPublishSeconds = 3;
constexpr int kSubscriptionSeconds = 600;

std::string address(const peers::Kamailio& kamailio) { return "127.0.0.1:" + std::to_string(kamailio.port()); }

}  // namespace

PublishingBaresip start_publishing_baresip() {
  // Members are destroyed in reverse order, so baresip goes before the kamailio it is registered
  // with.
  PublishingBaresip peers{peers::Kamailio::start({.presence = true}), nullptr};
  EXPECT_NE(peers.kamailio, nullptr) << "kamailio did not start; see the test output";
  if (!peers.kamailio) return peers;
  peers.baresip = peers::Baresip::start({.registrar = address(*peers.kamailio),
                                         .presence = true,
                                         .publish_interval = kPublishSeconds,
                                         .sip_trace = true});
  EXPECT_NE(peers.baresip, nullptr) << "baresip did not start; see the test output";
  // Dropping a baresip that did not publish in time means a non-null one has been seen to publish;
  // kamailio stays in the result either way.
  if (peers.baresip && !peers.baresip->wait_for_publication(kSipTimeout)) {
    ADD_FAILURE() << "baresip's presence was not published; see " << peers.baresip->log_path();
    peers.baresip.reset();
  }
  return peers;
}

int subscribe_to_baresip(const peers::Kamailio& kamailio, const std::string& watcher) {
  if (sipua::sipua_lock() != 0) return sipua::SIPUA_WRONG_STATE;
  const std::string to = "<sip:tester@" + address(kamailio) + ">";
  const std::string from = "<sip:" + watcher + "@" + address(kamailio) + ">";
  osip_message_t* request = nullptr;
  int result = sipua::sipua_subscribe_build_initial_request(&request, to.c_str(), from.c_str(), nullptr, "presence",
                                                            kSubscriptionSeconds);
  if (result == 0) result = sipua::sipua_subscribe_send_initial_request(request);
  sipua::sipua_unlock();
  return result;
}

std::string stack_presentity(const std::string& user, int stack_port, std::unique_ptr<peers::Kamailio>* relay) {
  if (relay == nullptr) return "sip:" + user + "@127.0.0.1:" + std::to_string(stack_port);
  *relay = peers::Kamailio::start();
  if (!*relay) {
    ADD_FAILURE() << "kamailio did not start; see the test output";
    return "";
  }
  // On this failure the started kamailio stays with the caller in *relay.
  if (register_with_kamailio(**relay, user) == 0) {
    ADD_FAILURE() << "the stack's registration is not listed: " << (*relay)->rpc("ul.dump");
    return "";
  }
  return "sip:" + user + "@" + address(**relay);
}

}  // namespace sipua_test
