// Event records, the type table and the consumer's wait.
//
// Scenarios: every type has its name and text (24, 33 and 42 repeat 23, 32 and 41); building
// from a transaction copies its messages; the wait returns a queued event at once, wakes as
// soon as an event is queued (also one queued while it looks at the queue), returns null with a zero timeout, on
// timeout and while stopping; events queued under the lock wake the consumer once it is let go; a consumer waiting
// while the stack quits returns, and its later waits on the stopped stack wait out their time instead of returning at
// once.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "core/sipua_internal.h"
#include "sipua/sipua.h"
#include "support/parsed_message.h"
#include "support/trace_capture.h"

namespace sipua {
namespace {

using namespace std::chrono_literals;

TEST(EventTypes, NamesAndTextsFollowTheTable) {
  struct type_case {
    int type;
    const char* name;
    const char* text;
  };
  const type_case cases[] = {
      {.type = 0, .name = "SIPUA_REGISTRATION_NEW", .text = ""},
      {.type = 1, .name = "SIPUA_REGISTRATION_SUCCESS", .text = "User is successfully registred!"},
      {.type = 5, .name = "SIPUA_CALL_INVITE", .text = "New call received!"},
      {.type = 23, .name = "SIPUA_CALL_MESSAGE_SERVERFAILURE", .text = "5xx received for request!"},
      {.type = 24, .name = "SIPUA_CALL_MESSAGE_GLOBALFAILURE", .text = "5xx received for request!"},
      {.type = 25, .name = "SIPUA_CALL_CLOSED", .text = "Bye Received!"},
      {.type = 26, .name = "SIPUA_CALL_RELEASED", .text = "Call Context is released!"},
      {.type = 32, .name = "SIPUA_MESSAGE_SERVERFAILURE", .text = "5xx received for request outside call!"},
      {.type = 33, .name = "SIPUA_MESSAGE_GLOBALFAILURE", .text = "5xx received for request outside call!"},
      {.type = 35, .name = "SIPUA_SUBSCRIPTION_CLOSED", .text = ""},
      {.type = 41, .name = "SIPUA_SUBSCRIPTION_SERVERFAILURE", .text = "5xx received for SUBSCRIBE!"},
      {.type = 42, .name = "SIPUA_SUBSCRIPTION_GLOBALFAILURE", .text = "5xx received for SUBSCRIBE!"},
      {.type = 43, .name = "SIPUA_SUBSCRIPTION_NOTIFY", .text = "NOTIFY request for subscription!"},
      {.type = 46, .name = "SIPUA_IN_SUBSCRIPTION_RELEASED", .text = "Incoming Subscription has terminate!"},
      {.type = 49, .name = "SIPUA_NOTIFICATION_ANSWERED", .text = ""},
      {.type = 53, .name = "SIPUA_NOTIFICATION_GLOBALFAILURE", .text = ""},
      {.type = 54, .name = "SIPUA_PUBLISH_ANSWERED", .text = ""},
      {.type = 55, .name = "", .text = ""},
      {.type = -1, .name = "", .text = ""},
  };
  for (const type_case& tested : cases) {
    EXPECT_STREQ(sipua_event_name(tested.type), tested.name) << tested.type;
    EXPECT_STREQ(sipua_event_text(tested.type), tested.text) << tested.type;
  }
  EXPECT_EQ(SIPUA_NOTIFICATION_GLOBALFAILURE, 53);
}

TEST(EventTypes, EveryTypeBelow54HasAName) {
  for (int type = 0; type < 54; ++type) EXPECT_NE(std::string(sipua_event_name(type)), "") << type;
}

class EventQueue : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(sipua_init(), 0); }
  void TearDown() override { sipua_quit(); }

  static sipua_event* new_event(int type) {
    sipua_event* event = nullptr;
    EXPECT_EQ(sipua_event_init(&event, type), 0);
    return event;
  }
};

TEST_F(EventQueue, BuildingWritesTypeAndText) {
  sipua_event* event = new_event(SIPUA_CALL_RINGING);
  EXPECT_EQ(event->type, SIPUA_CALL_RINGING);
  EXPECT_STREQ(event->textinfo, "Remote phone is ringing!");
  EXPECT_EQ(event->request, nullptr);
  EXPECT_EQ(event->tid, 0);
  sipua_event_free(event);
  sipua_event_free(nullptr);
}

TEST_F(EventQueue, MessageEventCopiesTheTransactionsRequest) {
  const std::string text =
      "OPTIONS sip:bob@127.0.0.1 SIP/2.0\r\n"
      "Via: SIP/2.0/UDP 127.0.0.1:5070;branch=z9hG4bK1\r\n"
      "From: <sip:alice@127.0.0.1>;tag=1\r\nTo: <sip:bob@127.0.0.1>\r\n"
      "Call-ID: events-1\r\nCSeq: 1 OPTIONS\r\nContent-Length: 0\r\n\r\n";
  osip_message_t* request = sipua_test::parse_sip(text).release();
  ASSERT_NE(request, nullptr);
  osip_transaction_t* transaction = nullptr;
  ASSERT_EQ(_sipua_transaction_init(&transaction, NIST, sipua_ctx.fixed.osip, request), 0);
  transaction->orig_request = request;  // as the machine does when it takes the request

  sipua_event* event = sipua_event_init_for_message(SIPUA_MESSAGE_NEW, transaction);
  ASSERT_NE(event, nullptr);
  EXPECT_EQ(event->tid, transaction->transactionid);
  ASSERT_NE(event->request, nullptr);
  EXPECT_NE(event->request, request);
  EXPECT_STREQ(event->request->call_id->number, "events-1");
  EXPECT_EQ(event->response, nullptr);
  EXPECT_EQ(event->ack, nullptr);
  sipua_event_free(event);
  osip_list_add(&sipua_ctx.transactions, transaction, 0);  // freed, with its request, by sipua_quit
}

TEST_F(EventQueue, QueuedEventsComeOutInOrderWithoutWaiting) {
  sipua_event_add(new_event(SIPUA_CALL_INVITE));
  sipua_event_add(new_event(SIPUA_CALL_ACK));
  sipua_event* first = sipua_event_wait(0, 0);
  sipua_event* second = sipua_event_wait(0, 0);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(first->type, SIPUA_CALL_INVITE);
  EXPECT_EQ(second->type, SIPUA_CALL_ACK);
  sipua_event_free(first);
  sipua_event_free(second);
  EXPECT_EQ(sipua_event_wait(0, 0), nullptr);
}

TEST_F(EventQueue, WaitWithAnEmptyQueueTimesOut) {
  auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(sipua_event_wait(0, 200), nullptr);
  EXPECT_GE(std::chrono::steady_clock::now() - started, 150ms);
}

TEST_F(EventQueue, AnEventQueuedDuringAWaitEndsItEarly) {
  auto waiting = std::async(std::launch::async, [] { return sipua_event_wait(30, 0); });
  std::this_thread::sleep_for(100ms);
  ASSERT_EQ(sipua_lock(), 0);
  sipua_event_add(new_event(SIPUA_MESSAGE_NEW));
  sipua_unlock();
  ASSERT_EQ(waiting.wait_for(5s), std::future_status::ready);
  sipua_event* event = waiting.get();
  ASSERT_NE(event, nullptr);
  EXPECT_EQ(event->type, SIPUA_MESSAGE_NEW);
  sipua_event_free(event);
}

// The consumer would wake only to wait for the lock: events queued under it wake it once the lock is let go.
TEST_F(EventQueue, EventsQueuedUnderTheLockWakeTheConsumerWhenTheLockIsLetGo) {
  pollfd consumer{sipua_event_geteventsocket(), POLLIN, 0};
  ASSERT_EQ(sipua_lock(), 0);
  sipua_event_add(new_event(SIPUA_CALL_INVITE));
  sipua_event_add(new_event(SIPUA_CALL_ACK));
  EXPECT_EQ(poll(&consumer, 1, 0), 0) << "woken while the lock is held";
  sipua_unlock();
  EXPECT_EQ(poll(&consumer, 1, 0), 1) << "not woken once the lock was let go";
  for (int type : {SIPUA_CALL_INVITE, SIPUA_CALL_ACK}) {
    sipua_event* event = sipua_event_wait(0, 0);
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(event->type, type);
    sipua_event_free(event);
  }
  EXPECT_EQ(sipua_event_wait(0, 0), nullptr);
  EXPECT_EQ(poll(&consumer, 1, 0), 0) << "a wake-up left behind";
}

TEST_F(EventQueue, SpareWakeUpsAreDrainedBeforeTheWait) {
  for (int i = 0; i < 10; ++i) __sipua_wakeup_event();
  auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(sipua_event_wait(0, 300), nullptr);
  EXPECT_GE(std::chrono::steady_clock::now() - started, 250ms);
}

TEST_F(EventQueue, AWaitWokenWhileStoppingReturnsNothing) {
  auto waiting = std::async(std::launch::async, [] { return sipua_event_wait(30, 0); });
  std::this_thread::sleep_for(100ms);
  set_stack_stop_state(1);
  sipua_event_add(new_event(SIPUA_MESSAGE_NEW));
  ASSERT_EQ(waiting.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(waiting.get(), nullptr);
  set_stack_stop_state(0);
}

TEST_F(EventQueue, ManyEventsQueuedDuringWaitsAreAllTaken) {
  constexpr int kEvents = 2000;
  auto producing = std::async(std::launch::async, [] {
    for (int i = 0; i < kEvents; ++i) {
      sipua_event_add(new_event(SIPUA_MESSAGE_NEW));
      if (i % 7 == 0) std::this_thread::yield();
    }
  });
  int taken = 0;
  // A missed wake-up would leave an event queued while a wait runs out its 30 s.
  auto deadline = std::chrono::steady_clock::now() + 20s;
  while (taken < kEvents && std::chrono::steady_clock::now() < deadline) {
    if (sipua_event* event = sipua_event_wait(30, 0)) {
      ++taken;
      sipua_event_free(event);
    }
  }
  producing.get();
  EXPECT_EQ(taken, kEvents);
}

TEST_F(EventQueue, AConsumerWaitingWhileTheStackQuitsReturnsAndThenWaitsOutItsTime) {
  ASSERT_EQ(sipua_listen_addr(IPPROTO_UDP, "127.0.0.1", 0, AF_INET, 0), 0);
  std::atomic<bool> done{false};
  std::atomic<int> waits{0};
  auto consumer = std::async(std::launch::async, [&] {
    while (!done) {
      sipua_event_free(sipua_event_wait(0, 200));
      ++waits;
    }
  });
  std::this_thread::sleep_for(100ms);
  auto quitting = std::async(std::launch::async, [] { sipua_quit(); });
  ASSERT_EQ(quitting.wait_for(3s), std::future_status::ready);
  int at_quit = waits;
  std::this_thread::sleep_for(1s);
  // Waits of 200 ms on a stopped stack: a handful in a second, not a spinning loop.
  EXPECT_LE(waits - at_quit, 10);
  done = true;
  ASSERT_EQ(consumer.wait_for(3s), std::future_status::ready);
  EXPECT_EQ(sipua_event_wait(0, 0), nullptr);
}

}  // namespace
}  // namespace sipua
