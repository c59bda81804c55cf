// Reading baresip's SIP trace out of its log.
//
// Scenarios: messages between status lines are found with their transport and addresses, their text whole (CR LF
// kept, a body included); a message still being written and a "#" line without an address line are left out;
// colour sequences are removed from status lines; the contact list gives each contact's status, the current one
// and one with a display name included, and none for a URI it does not list whole.
#include "peers/baresip_trace.h"

#include <gtest/gtest.h>

namespace {

using peers::traced_sip_messages;

const std::string kMessage =
    "MESSAGE sip:tester@127.0.0.1:5070 SIP/2.0\r\nCSeq: 1 MESSAGE\r\nContent-Length: 2\r\n\r\nhi";
const std::string kAnswer = "SIP/2.0 200 OK\r\nCSeq: 1 MESSAGE\r\n\r\n";

std::string traced(const std::string& addresses, const std::string& text) {
  return "\x1b[36;1m#\n" + addresses + "\n" + text + "\x1b[;m\n";
}

TEST(BaresipTrace, MessagesAreFoundWithTheirAddressesAndWholeText) {
  const std::string log = "baresip is ready.\n" + traced("UDP 127.0.0.1:5080 -> 127.0.0.1:5070", kMessage) +
                          "aubridge: created device 'tvx'\n" + traced("TCP 127.0.0.1:5070 -> 127.0.0.1:5080", kAnswer);
  const auto messages = traced_sip_messages(log);
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0].transport, "UDP");
  EXPECT_EQ(messages[0].source, "127.0.0.1:5080");
  EXPECT_EQ(messages[0].destination, "127.0.0.1:5070");
  EXPECT_EQ(messages[0].text, kMessage);
  EXPECT_EQ(messages[1].transport, "TCP");
  EXPECT_EQ(messages[1].destination, "127.0.0.1:5080");
  EXPECT_EQ(messages[1].text, kAnswer);
}

TEST(BaresipTrace, IncompleteOrUnaddressedEntriesAreLeftOut) {
  struct entry_case {
    const char* name;
    std::string log;
  } cases[] = {
      {"still being written", "\x1b[36;1m#\nUDP 127.0.0.1:1 -> 127.0.0.1:2\nMESSAGE sip:a@b SIP/2.0\r\n"},
      {"no address line yet", "\x1b[36;1m#\n"},
      {"no arrow", traced("UDP 127.0.0.1:1", kMessage)},
  };
  for (const entry_case& c : cases) EXPECT_TRUE(traced_sip_messages(c.log).empty()) << c.name;
  EXPECT_EQ(traced_sip_messages(cases[2].log + traced("UDP 127.0.0.1:1 -> 127.0.0.1:2", kAnswer)).size(), 1u);
}

TEST(BaresipTrace, ColoursAreRemoved) {
  EXPECT_EQ(peers::without_colours("presence: update status of 'x' from '\x1b[32mOnline\x1b[;m' to '\x1b[31mOffline"),
            "presence: update status of 'x' from 'Online' to 'Offline");
  EXPECT_EQ(peers::without_colours("plain"), "plain");
}

TEST(BaresipTrace, ContactListGivesEachContactsStatus) {
  const std::string listing =
      "\n--- Contacts (2) ---\n>     \x1b[32mUnknown\x1b[;m  <sip:bob@127.0.0.1:5075>\n"
      "      \x1b[32mOnline\x1b[;m Carol <sip:carol@127.0.0.1:5076>\n\n";
  struct status_case {
    const char* uri;
    std::optional<std::string> status;
  } cases[] = {{"sip:bob@127.0.0.1:5075", "Unknown"},
               {"sip:carol@127.0.0.1:5076", "Online"},
               {"sip:carol@127.0.0.1:507", std::nullopt},
               {"sip:dave@127.0.0.1", std::nullopt}};
  for (const status_case& c : cases) EXPECT_EQ(peers::contact_status(listing, c.uri), c.status) << c.uri;
}

}  // namespace
