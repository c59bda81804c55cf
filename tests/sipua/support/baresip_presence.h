// A real baresip publishing its presence to kamailio's presence server, for the tests that watch it through kamailio.
#pragma once

#include <memory>
#include <string>

#include "peers/baresip.h"
#include "peers/kamailio.h"

namespace sipua_test {

struct PublishingBaresip {
  std::unique_ptr<peers::Kamailio> kamailio;
  std::unique_ptr<peers::Baresip> baresip;  // registered as sip:tester@ kamailio, its state open
};

// Starts kamailio with its presence modules and baresip registered there, and waits until kamailio holds baresip's
// open state (so that a watcher's first NOTIFY carries it). Null members and a test failure when a step fails.
PublishingBaresip start_publishing_baresip();

// The stack's SUBSCRIBE from sip:<watcher>@ kamailio to baresip's presence: the sid, or the stack's error. Takes the
// stack's lock; the caller must not hold it.
int subscribe_to_baresip(const peers::Kamailio& kamailio, const std::string& watcher);

// The URI at which a watcher reaches the stack's user: the stack itself, or, with `relay`, a kamailio registrar
// started into it, the user registered there for the stack's contact. Empty, with a test failure, when that fails.
// Takes the stack's lock; the caller must not hold it.
std::string stack_presentity(const std::string& user, int stack_port, std::unique_ptr<peers::Kamailio>* relay);

}  // namespace sipua_test
