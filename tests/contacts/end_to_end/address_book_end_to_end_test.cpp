// The address book end to end: a person another program adds shows in her group, and a contact we add with a SIP
// address reaches the book as X-SIP and has its presence subscribed at the registrar (kamailio).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "contacts/addr_book.h"
#include "platform/addressbook/address_book.h"
#include "registrar_book_fixture.h"

namespace {

using AddressBookEndToEnd = contacts_test::RegistrarBookFixture;
using contacts_test::Trace;

TEST_F(AddressBookEndToEnd, TheirContactShowsInItsGroupAndOursIsStoredAndSubscribed) {
  eds_.Peer({"add",
             "BEGIN:VCARD\nVERSION:3.0\nN:Zed;Anna;;;\nFN:Anna Zed\nTEL;TYPE=CELL:+4917012345\n"
             "CATEGORIES:Work\nEND:VCARD\n"});
  const QString address = Address();
  ASSERT_NO_FATAL_FAILURE(LogInAlice());

  ASSERT_NO_FATAL_FAILURE(OpenBook());
  contacts::NAddrBook& book = *book_;
  const int work = static_cast<int>(std::find_if(book.GroupSelector().begin(), book.GroupSelector().end(),
                                                 [](const auto& entry) { return entry.title == "Work"; }) -
                                    book.GroupSelector().begin());
  ASSERT_LT(work, book.GroupSelector().size());
  book.ChangeGroup(work);
  ASSERT_EQ(book.CurrentGroup().size(), 1);
  EXPECT_EQ(book.CurrentGroup()[0]->Name(), "Anna Zed");
  EXPECT_EQ(book.CurrentGroup()[0]->iLabels, QStringList({"mobile"}));

  const contacts::Row bob = contacts::NABRow::InitAsEmpty();
  contacts::NAddrBook::ConvertName("Bob Young", *bob);
  const QString sip = "sip:bob@" + address;
  bob->AddNumber(sip, "SIP");
  book.AddToOSXAB(bob);
  ASSERT_FALSE(bob->iId.isEmpty());
  EXPECT_EQ(book.CurrentGroup().size(), 2);
  const std::string exported = eds_.Export();
  EXPECT_NE(exported.find("X-SIP:" + sip.toStdString()), std::string::npos) << exported;

  // Kamailio's 2xx to the SUBSCRIBE for Bob shows it got it.
  const auto answered = [] {
    const std::string trace = Trace();
    const size_t sent = trace.find("SUBSCRIBE sip:bob@");
    const size_t answer = sent == std::string::npos ? sent : trace.find("SIP/2.0 2", sent);
    const size_t cseq = answer == std::string::npos ? answer : trace.find("CSeq:", answer);
    return cseq != std::string::npos &&
           trace.substr(cseq, trace.find('\n', cseq) - cseq).find("SUBSCRIBE") != std::string::npos;
  };
  run_until(answered);
  EXPECT_TRUE(answered()) << Trace();
}

}  // namespace
