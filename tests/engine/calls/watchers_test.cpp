// Watchers of the user's presence against a scripted watcher on loopback, the stack running for real.
//
// Scenarios (RFC 6665, RFC 3863):
// - a new watcher's SUBSCRIBE is accepted with 202 (4.2.1.1) and takes a slot with its user and host; the
//   result is 1 for Expires 0 and 0 for Expires 3600 or none; the 101st watcher gets no 202;
// - an active NOTIFY carries Subscription-State "active;expires=", Event, Content-Type application/pidf+xml and the
//   document of the own state, byte for byte; a pending or terminated one carries no body (4.2.2);
// - the own state's changes reach the watcher; a NOTIFY asking for 8 shows closed whatever the own state;
// - a refresh repeats what the watcher was last told: pending stays pending (202 and a pending NOTIFY), blocked
//   stays closed; an unsubscribe (Expires 0) is answered 200 with "terminated;reason=timeout" and frees the slot
//   (4.2.1.4); a refused watcher is forgotten once told, and its refresh after a refusal that was lost is answered
//   "Closed Subscription";
// - the Event value is found as the first extension header; a subscription that runs out frees its slot;
// - the stack's lock held 300 ms delays the NOTIFY, held past 1.5 s makes it fail with -1.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "caller_peer.h"
#include "engine/calls/presence.h"
#include "peers/sip_text.h"
#include "presence/pidf_document.h"
#include "support/presence_events.h"
#include "support/stack_fixture.h"

namespace engine {
namespace {

using namespace std::chrono_literals;
using sipua_test::CallerPeer;
using sipua_test::peer_request;

const std::string kCallId = "watch-1";

// What reached the watcher in a window: the answers to its SUBSCRIBEs and the NOTIFYs, which it answered 200.
struct watcher_mail {
  std::vector<std::string> answers;
  std::vector<std::string> notifies;
};

class Watchers : public sipua_test::StackFixture {
 protected:
  void SetUp() override {
    StackFixture::SetUp();
    if (!stack_takes_watchers()) GTEST_SKIP() << "the stack's incoming-subscription operations are not built yet";
    presence_test::clear_presence_tables();
    peer.emplace(stack_port());
    // Contacts name the loopback address, where the watcher's requests come from.
    locked([] { ASSERT_EQ(sipua::sipua_set_option(sipua::SIPUA_OPT_IPV4_FOR_GATEWAY, "127.0.0.1"), 0); });
  }
  void TearDown() override {
    presence_test::clear_presence_tables();
    StackFixture::TearDown();
  }

  // The stack's answer builder refuses a transaction id of 0 as a bad parameter once it is built; until then every
  // call is refused alike.
  bool stack_takes_watchers() {
    osip_message_t* answer = nullptr;
    int result = 0;
    locked([&] { result = sipua::sipua_insubscription_build_answer(0, 202, &answer); });
    return result == sipua::SIPUA_BADPARAMETER;
  }

  // The watcher's SUBSCRIBE; `expires` empty sends none.
  void subscribe(int cseq, const std::string& expires, const std::string& call_id = kCallId) {
    std::string headers = "Event: presence\r\n" + (expires.empty() ? "" : "Expires: " + expires + "\r\n");
    peer->send({.method = "SUBSCRIBE", .call_id = call_id, .cseq = cseq, .to_tag = to_tag, .extra_headers = headers});
  }

  // Pumps the stack's events as the SIP event thread does until a watcher's SUBSCRIBE was handled: its result.
  std::optional<int> handle_watcher(std::chrono::milliseconds within = 3000ms) {
    auto deadline = std::chrono::steady_clock::now() + within;
    while (std::chrono::steady_clock::now() < deadline) {
      sipua::sipua_event* event = sipua::sipua_event_wait(0, 50);
      if (event == nullptr) continue;
      locked([&] { sipua::sipua_default_action(event); });
      std::optional<int> result;
      if (event->type == sipua::SIPUA_IN_SUBSCRIPTION_NEW) {
        result = jinsubscription_new(event);
        did = event->did;
      }
      sipua::sipua_event_free(event);
      if (result) return result;
    }
    return std::nullopt;
  }

  // Everything that reaches the watcher within the window, retransmissions left out; its NOTIFYs are answered 200
  // at once.
  watcher_mail mail(std::chrono::milliseconds window = 700ms) {
    watcher_mail result;
    auto deadline = std::chrono::steady_clock::now() + window;
    while (std::chrono::steady_clock::now() < deadline) {
      std::optional<peers::Datagram> datagram = peer->udp().receive(20ms);
      if (!datagram) continue;
      const std::string& bytes = datagram->bytes;
      if (peers::first_line(bytes).starts_with("NOTIFY ")) {
        peer->send_raw(ok_to(bytes));
        if (result.notifies.empty() || result.notifies.back() != bytes) result.notifies.push_back(bytes);
      } else if (peers::status_code(bytes) >= 200 && (result.answers.empty() || result.answers.back() != bytes)) {
        result.answers.push_back(bytes);
      }
      if (to_tag.empty() && peers::status_code(bytes) > 100) to_tag = CallerPeer::to_tag(bytes);
    }
    return result;
  }

  // A new watcher, accepted: jinsubscription_new's result.
  int new_watcher(const std::string& expires = "3600") {
    subscribe(1, expires);
    std::optional<int> result = handle_watcher();
    EXPECT_TRUE(result.has_value());
    watcher_mail accepted = mail(300ms);
    EXPECT_EQ(CallerPeer::statuses(accepted.answers), std::vector<int>{202});
    return result.value_or(-99);
  }

  static std::string ok_to(const std::string& request) {
    auto header = [&](const char* name) {
      return std::string(name) + ": " + peers::header_value(request, name).value_or("");
    };
    return peers::sip_message(
        {"SIP/2.0 200 OK", header("Via"), header("From"), header("To"), header("Call-ID"), header("CSeq")});
  }

  static std::string body_of(const std::string& message) {
    std::size_t end = message.find("\r\n\r\n");
    return end == std::string::npos ? "" : message.substr(end + 4);
  }

  static const std::string& only(const std::vector<std::string>& messages) {
    static const std::string none;
    EXPECT_EQ(messages.size(), 1u);
    return messages.empty() ? none : messages.front();
  }

  std::optional<CallerPeer> peer;
  std::string to_tag;
  int did = 0;
};

// A thread that holds the stack's lock for the time; it holds it when this returns. Past the NOTIFY's bound means
// well past 1.5 s, so that a loaded machine's late wake-ups still end the tries first.
std::thread hold_stack_lock(std::chrono::milliseconds held) {
  std::atomic<bool> holding{false};
  std::thread holder([&holding, held] {
    sipua::sipua_lock();
    holding = true;
    std::this_thread::sleep_for(held);
    sipua::sipua_unlock();
  });
  while (!holding) std::this_thread::sleep_for(1ms);
  return holder;
}

TEST_F(Watchers, NewWatcherIsAcceptedAndTakesASlot) {
  EXPECT_EQ(new_watcher(), 0);
  std::optional<jinsubscription> slot = jinsubscription_find_insubscription(0);
  ASSERT_TRUE(slot.has_value());
  EXPECT_EQ(slot->did, did);
  EXPECT_STREQ(slot->remote_uri, "alice@127.0.0.1");
  EXPECT_STREQ(slot->remote_user, "alice");
  EXPECT_STREQ(slot->remote_host, "127.0.0.1");
  EXPECT_EQ(slot->ss_status, sipua::SIPUA_SS_ACTIVE);
  EXPECT_EQ(slot->state, sipua::SIPUA_IN_SUBSCRIPTION_NEW);

  char host[256] = "";
  EXPECT_EQ(jinsubscription_get_for_user("alice", host), did);
  EXPECT_STREQ(host, "127.0.0.1");
  EXPECT_EQ(jinsubscription_get_for_user("Alice", nullptr), 0);
}

TEST_F(Watchers, ExpiresDecidesWhetherTheSubscribeEndsIt) {
  struct expires_case {
    const char* expires;
    int result;
  } cases[] = {{"0", 1}, {"3600", 0}, {"", 0}};
  int cseq = 1;
  for (const expires_case& c : cases) {
    std::string call_id = std::string("expires-") + (c.expires[0] ? c.expires : "none");
    to_tag.clear();
    subscribe(cseq++, c.expires, call_id);
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(handle_watcher(), c.result) << c.expires;
    EXPECT_GE(std::chrono::steady_clock::now() - started, 300ms);
    EXPECT_EQ(CallerPeer::statuses(mail(300ms).answers), std::vector<int>{202}) << c.expires;
  }
  EXPECT_EQ(jinsubscription_get_number_of_pending_insubscriptions(), 2);
}

TEST_F(Watchers, ActiveNotifyCarriesTheOwnStateDocument) {
  new_watcher();
  struct state_case {
    int own_state;
    int asked;
  } cases[] = {{PRESENCE_ONLINE, PRESENCE_ONLINE},
               {PRESENCE_AWAY, PRESENCE_ONLINE},
               {PRESENCE_BUSY, PRESENCE_UNKNOWN},
               {PRESENCE_ONLINE, PRESENCE_CLOSED},
               {PRESENCE_CLOSED, PRESENCE_ONLINE}};
  for (const state_case& c : cases) {
    jinsubscription_SetMyState(c.own_state);
    ASSERT_EQ(__jinsubscription_send_notify(did, sipua::SIPUA_SS_ACTIVE, 0, c.asked, "presence"), 0);
    std::string notify = only(mail().notifies);
    EXPECT_TRUE(peers::header_value(notify, "Subscription-State").value_or("").starts_with("active;expires="));
    EXPECT_EQ(peers::header_value(notify, "Event"), "presence");
    EXPECT_EQ(peers::header_value(notify, "Content-Type"), "application/pidf+xml");
    EXPECT_EQ(body_of(notify), pidf_document(c.asked, c.own_state, "sip:bob@127.0.0.1")) << c.own_state;
  }
}

TEST_F(Watchers, PendingAndTerminatedNotifiesCarryNoBody) {
  new_watcher();
  struct state_case {
    int ss_status;
    int reason;
    const char* event;
    const char* subscription_state;
  } cases[] = {{sipua::SIPUA_SS_PENDING, 0, "presence", "pending;expires="},
               {sipua::SIPUA_SS_TERMINATED, sipua::SIPUA_SS_REASON_REJECTED, nullptr, "terminated;reason=rejected"}};
  for (const state_case& c : cases) {
    ASSERT_EQ(__jinsubscription_send_notify(did, c.ss_status, c.reason, PRESENCE_ONLINE, c.event), 0);
    std::string notify = only(mail().notifies);
    EXPECT_TRUE(peers::header_value(notify, "Subscription-State").value_or("").starts_with(c.subscription_state));
    EXPECT_EQ(peers::header_value(notify, "Event").has_value(), c.event != nullptr);
    EXPECT_FALSE(peers::header_value(notify, "Content-Type").has_value());
    EXPECT_EQ(body_of(notify), "");
  }
}

TEST_F(Watchers, RefreshRepeatsWhatTheWatcherWasTold) {
  new_watcher();
  struct told_case {
    int ss_status;
    int asked;
    int refresh_answer;
    const char* subscription_state;
    bool closed_document;
  } cases[] = {
      {sipua::SIPUA_SS_PENDING, PRESENCE_PENDING, 202, "pending;expires=", false},
      {sipua::SIPUA_SS_ACTIVE, PRESENCE_CLOSED, 200, "active;expires=", true},
      {sipua::SIPUA_SS_ACTIVE, PRESENCE_ONLINE, 200, "active;expires=", false},
  };
  int cseq = 2;
  jinsubscription_SetMyState(PRESENCE_BUSY);
  for (const told_case& c : cases) {
    ASSERT_EQ(__jinsubscription_send_notify(did, c.ss_status, 0, c.asked, "presence"), 0);
    mail();
    subscribe(cseq++, "3600");
    EXPECT_EQ(handle_watcher(), 0);
    watcher_mail refreshed = mail();
    EXPECT_EQ(CallerPeer::statuses(refreshed.answers), std::vector<int>{c.refresh_answer});
    std::string notify = only(refreshed.notifies);
    EXPECT_TRUE(peers::header_value(notify, "Subscription-State").value_or("").starts_with(c.subscription_state));
    if (c.ss_status == sipua::SIPUA_SS_ACTIVE)
      EXPECT_EQ(body_of(notify), pidf_document(c.asked, PRESENCE_BUSY, "sip:bob@127.0.0.1"));
    else
      EXPECT_EQ(body_of(notify), "");
    EXPECT_EQ(jinsubscription_get_number_of_pending_insubscriptions(), 1);
  }
}

TEST_F(Watchers, UnsubscribeIsAnsweredAndFreesTheSlot) {
  new_watcher();
  __jinsubscription_send_notify(did, sipua::SIPUA_SS_ACTIVE, 0, PRESENCE_ONLINE, "presence");
  mail();
  subscribe(2, "0");
  EXPECT_EQ(handle_watcher(), 1);
  watcher_mail ended = mail();
  EXPECT_EQ(CallerPeer::statuses(ended.answers), std::vector<int>{200});
  EXPECT_EQ(peers::header_value(only(ended.notifies), "Subscription-State"), "terminated;reason=timeout");
  EXPECT_EQ(jinsubscription_get_number_of_pending_insubscriptions(), 0);
}

TEST_F(Watchers, RefusedWatcherIsForgotten) {
  new_watcher();
  ASSERT_EQ(__jinsubscription_send_notify(did, sipua::SIPUA_SS_TERMINATED, 0, PRESENCE_CLOSED, "presence"), 0);
  EXPECT_EQ(peers::header_value(only(mail().notifies), "Subscription-State"), "terminated;reason=deactivated");
  EXPECT_EQ(jinsubscription_get_number_of_pending_insubscriptions(), 0);
}

TEST_F(Watchers, RefreshAfterALostRefusalIsAnsweredClosed) {
  new_watcher();
  std::thread holder = hold_stack_lock(3000ms);
  EXPECT_EQ(__jinsubscription_send_notify(did, sipua::SIPUA_SS_TERMINATED, 0, PRESENCE_CLOSED, "presence"), -1);
  holder.join();
  subscribe(2, "3600");
  EXPECT_EQ(handle_watcher(), 0);
  watcher_mail refreshed = mail();
  ASSERT_EQ(CallerPeer::statuses(refreshed.answers), std::vector<int>{200});
  EXPECT_EQ(peers::first_line(refreshed.answers.front()), "SIP/2.0 200 Closed Subscription");
  EXPECT_EQ(peers::header_value(only(refreshed.notifies), "Subscription-State"), "terminated;reason=deactivated");
  EXPECT_EQ(jinsubscription_get_number_of_pending_insubscriptions(), 0);
}

TEST_F(Watchers, EventValueIsFoundAsTheFirstExtensionHeader) {
  new_watcher();
  std::string refresh = peer->text({.method = "SUBSCRIBE",
                                    .call_id = kCallId,
                                    .cseq = 2,
                                    .to_tag = to_tag,
                                    .extra_headers = "Event: presence;id=7\r\nExpires: 3600\r\n"});
  refresh.erase(refresh.find("Max-Forwards: 70\r\n"), 18);
  peer->send_raw(refresh);
  EXPECT_EQ(handle_watcher(), 0);
  EXPECT_EQ(peers::header_value(only(mail().notifies), "Event"), "presence;id=7");
}

TEST_F(Watchers, SubscriptionThatRunsOutFreesItsSlot) {
  EXPECT_EQ(new_watcher("1"), 0);
  EXPECT_EQ(jinsubscription_get_number_of_pending_insubscriptions(), 1);
  EXPECT_TRUE(
      sipua_test::eventually([] { return jinsubscription_get_number_of_pending_insubscriptions() == 0; }, 2500ms));
}

TEST_F(Watchers, HundredAndFirstWatcherGetsNoAnswer) {
  for (int nid = 1; nid <= kPresenceSlots; ++nid) {
    presence_test::HandEvent event(sipua::SIPUA_IN_SUBSCRIPTION_NEW, 100000 + nid, 100000 + nid);
    ASSERT_EQ(jinsubscription_proceeding(event.get()), 0);
  }
  subscribe(1, "3600");
  EXPECT_EQ(handle_watcher(), -1);
  EXPECT_EQ(CallerPeer::statuses(mail(500ms).answers), std::vector<int>{});
}

TEST_F(Watchers, BusyStackLockDelaysTheNotifyUntilItsBound) {
  new_watcher();
  struct hold_case {
    std::chrono::milliseconds held;
    int result;
  } cases[] = {{300ms, 0}, {3000ms, -1}};
  for (const hold_case& c : cases) {
    std::thread holder = hold_stack_lock(c.held);
    int result = __jinsubscription_send_notify(did, sipua::SIPUA_SS_ACTIVE, 0, PRESENCE_ONLINE, "presence");
    holder.join();
    EXPECT_EQ(result, c.result) << c.held.count();
    EXPECT_EQ(mail().notifies.size(), c.result == 0 ? 1u : 0u);
  }
}

}  // namespace
}  // namespace engine
