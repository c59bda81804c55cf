/*
 * Makes stack events by hand from SIP text, so that presence handlers can be called without a
 * peer, and empties the presence tables between tests. Each message builder writes a text, has
 * osip parse it, keeps the result in the HandEvent and points the event at it. The builders return
 * the object itself so that calls can be chained; a second request builder replaces the first
 * one's request, while a response stands beside it.
 */
#include "support/presence_events.h"

#include <gtest/gtest.h>
#include <osipparser2/osip_parser.h>

#include <cstring>

#include "engine/calls/presence.h"

namespace presence_test {
namespace {

// `from` and `to` go in whole, with their brackets and tags. The block does not end the headers:
// the caller adds its own, then Content-Length and the empty line. Call-ID, CSeq number and branch
// are the same in every message built here.
std::string common_headers(const std::string& method, const std::string& from, const std::string& to) {
  return "Via: SIP/2.0/UDP 127.0.0.1:5070;branch=z9hG4bK-presence\r\n"
         "From: " +
         from + "\r\nTo: " + to +
         "\r\n"
         "Call-ID: presence-test@127.0.0.1\r\nCSeq: 20 " +
         method +
         "\r\n"
         "Contact: <sip:peer@127.0.0.1:5070>\r\nMax-Forwards: 70\r\n";
}

sipua_test::parsed_message must_parse(const std::string& text) {
  // The static makes parser_init run once, at the first parse, before osip is given any text.
  static bool parser_ready = (parser_init(), true);
  (void)parser_ready;
  sipua_test::parsed_message message = sipua_test::parse_sip(text);
  // Does not stop the test: after a failed parse the caller gets null and the event carries no
  // message.
  EXPECT_NE(message, nullptr) << text;
  return message;
}

}  // namespace

// The one id is stored as both sid and nid, so the same constructor serves outgoing and incoming
// subscriptions.
HandEvent::HandEvent(int type, int sid_or_nid, int did) {
  event_.type = type;
  event_.tid = 1;
  with_ids(sid_or_nid, did);
}

HandEvent& HandEvent::with_subscribe(const std::string& to_user, const std::string& to_host,
                                     const std::string& to_params, const std::string& extra_headers) {
  std::string to = "<sip:" + to_user + "@" + to_host + ">" + to_params;
  request_ = must_parse("SUBSCRIBE sip:" + to_user + "@" + to_host + " SIP/2.0\r\n" +
                        common_headers("SUBSCRIBE", "<sip:me@127.0.0.1>;tag=mine", to) + "Event: presence\r\n" +
                        extra_headers + "Content-Length: 0\r\n\r\n");
  // The event only borrows the message, so it can be used no longer than this HandEvent lives.
  event_.request = request_.get();
  return *this;
}

HandEvent& HandEvent::with_response(int status, const std::string& reason) {
  response_ = must_parse("SIP/2.0 " + std::to_string(status) + " " + reason + "\r\n" +
                         common_headers("SUBSCRIBE", "<sip:me@127.0.0.1>;tag=mine", "<sip:bob@example.com>;tag=his") +
                         "Content-Length: 0\r\n\r\n");
  event_.response = response_.get();
  return *this;
}

HandEvent& HandEvent::with_notify(const std::string& content_type, const std::string& body) {
  // An empty type leaves the header out altogether instead of sending it without a value.
  std::string type_line = content_type.empty() ? "" : "Content-Type: " + content_type + "\r\n";
  // Content-Length is the body's size in bytes, not characters: a UTF-8 "é" counts as 2.
  request_ = must_parse("NOTIFY sip:me@127.0.0.1 SIP/2.0\r\n" +
                        common_headers("NOTIFY", "<sip:bob@example.com>;tag=his", "<sip:me@127.0.0.1>;tag=mine") +
                        "Event: presence\r\nSubscription-State: active;expires=600\r\n" + type_line +
                        "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
  event_.request = request_.get();
  return *this;
}

HandEvent& HandEvent::with_watcher_subscribe(const std::string& from_user, const std::string& from_host,
                                             const std::string& extra_headers) {
  // Without a user the "@" goes too: an empty user at "example.com" gives
  // "<sip:example.com>;tag=watcher". No Event header is added here, unlike in with_subscribe, so a
  // test that wants one passes it in the extra headers.
  std::string from = "<sip:" + from_user + (from_user.empty() ? "" : "@") + from_host + ">;tag=watcher";
  request_ =
      must_parse("SUBSCRIBE sip:me@127.0.0.1 SIP/2.0\r\n" + common_headers("SUBSCRIBE", from, "<sip:me@127.0.0.1>") +
                 extra_headers + "Content-Length: 0\r\n\r\n");
  event_.request = request_.get();
  return *this;
}

HandEvent& HandEvent::with_ids(int sid_or_nid, int did) {
  event_.sid = sid_or_nid;
  event_.nid = sid_or_nid;
  event_.did = did;
  return *this;
}

HandEvent& HandEvent::with_state(int ss_status, int ss_reason) {
  event_.ss_status = ss_status;
  event_.ss_reason = ss_reason;
  return *this;
}

HandEvent& HandEvent::with_textinfo(const std::string& text) {
  // Longer text is cut to one byte less than the field, and the last byte is left as it was.
  std::strncpy(event_.textinfo, text.c_str(), sizeof event_.textinfo - 1);
  return *this;
}

void clear_presence_tables() {
  // Each round asks again from the start and removes what it found, so the loop ends only because
  // the removal takes the entry out of the table. The pointer passed is to the local copy in the
  // optional, not to the table's own entry.
  while (std::optional<engine::jsubscription> slot = engine::jsubscription_find_subscription(0))
    engine::jsubscription_remove(&*slot);
  while (std::optional<engine::jinsubscription> slot = engine::jinsubscription_find_insubscription(0))
    engine::jinsubscription_remove(&*slot);
  // Reset as well, or a state set by one test would carry over into the next.
  engine::jinsubscription_SetMyState(engine::PRESENCE_ONLINE);
}

}  // namespace presence_test
