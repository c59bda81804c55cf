// The own card: the e-mail of the contact the settings name, and nothing made when none is named.
#include "platform/addressbook/own_card.h"

#include <gtest/gtest.h>

#include "peers/eds_session.h"

namespace {

// Checks the own-card lookup from both sides: with a contact marked as self it gives that card's
// preferred address, with none marked an empty one. Counting the cards in the book's export before
// and after shows that the lookup adds nothing.
size_t Cards(const std::string& exported) {
  size_t count = 0;
  for (size_t at = exported.find("BEGIN:VCARD"); at != std::string::npos; at = exported.find("BEGIN:VCARD", at + 1))
    ++count;
  return count;
}

TEST(OwnCard, TheNamedCardsPreferredEmail) {
  const peers::EdsSession eds;
  const std::string uid = eds.Peer(
      {"add",
       "BEGIN:VCARD\nVERSION:3.0\nN:Me;Myself\nEMAIL:first@example.org\nEMAIL;TYPE=HOME,PREF:pref@example.org\n"
       "END:VCARD\n"});
  eds.Peer({"set-self", uid});
  EXPECT_EQ(addressbook::OwnCardEmail(), "pref@example.org");
}

TEST(OwnCard, NoneNamedGivesNoneAndAddsNoContact) {
  const peers::EdsSession eds;
  eds.Peer({"add", "BEGIN:VCARD\nVERSION:3.0\nN:Zed;Anna\nEMAIL:anna@example.org\nEND:VCARD\n"});
  const size_t before = Cards(eds.Export());
  EXPECT_EQ(addressbook::OwnCardEmail(), QString());
  EXPECT_EQ(Cards(eds.Export()), before);
  // Rules out an export that failed both times, where 0 would equal 0.
  EXPECT_EQ(before, 1u);
}

}  // namespace
