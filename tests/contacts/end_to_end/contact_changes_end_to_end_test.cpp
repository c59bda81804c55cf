// Contacts other components add, with the account logged in at kamailio: a number the book already names under
// that name is refused; a new one reaches the book and its address is watched at once.
#include <gtest/gtest.h>

#include "contacts/contact_changes.h"
#include "contacts/contact_names.h"
#include "contacts/daylite_users.h"
#include "phone/nsip.h"
#include "registrar_book_fixture.h"

namespace {

using ContactChangesEndToEnd = contacts_test::RegistrarBookFixture;
using contacts_test::Trace;

TEST_F(ContactChangesEndToEnd, AKnownNumberIsRefusedAndANewOneIsStoredAndWatched) {
  eds_.Peer({"add", "BEGIN:VCARD\nVERSION:3.0\nN:Zed;Anna;;;\nFN:Anna Zed\nTEL:+4917012345\nEND:VCARD\n"});
  const QString address = Address();
  ASSERT_NO_FATAL_FAILURE(LogInAlice());

  ASSERT_NO_FATAL_FAILURE(OpenBook());
  contacts::NAddrBook& book = *book_;
  contacts::DayliteUsers daylite;
  contacts::ContactNames names(book, *defaults_, daylite, [] { return QStringList(); });
  contacts::ContactChanges changes(book, names);

  EXPECT_FALSE(changes.AddUser("Anna Zed", "017012345", {}));
  EXPECT_EQ(book.Nodes().size(), 1);

  const QString bob = "sip:bob@" + address;
  EXPECT_TRUE(changes.AddUser("Bob Young", bob, {}));
  ASSERT_EQ(book.Nodes().size(), 2);
  EXPECT_EQ(book.CurrentGroup()[0]->Name(), "Bob Young");
  EXPECT_EQ(book.CurrentGroup()[0]->iLabels, QStringList({"mobile"}));
  run_until([] { return Trace().find("SUBSCRIBE sip:bob@") != std::string::npos; });
  EXPECT_NE(Trace().find("SUBSCRIBE sip:bob@"), std::string::npos);
  run_until([&] { return eds_.Export().find("Bob") != std::string::npos; });
  EXPECT_NE(eds_.Export().find(bob.toStdString()), std::string::npos) << eds_.Export();
}

}  // namespace
