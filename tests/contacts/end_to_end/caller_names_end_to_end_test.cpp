// A caller named by the address book through the phone core: baresip, a contact of the book under its SIP address,
// calls the running manager; the ringing line and its history row carry the contact's name and id, and a caller the
// book lacks keeps its number.
#include <gtest/gtest.h>

#include <string>

#include "contacts/addr_book.h"
#include "contacts/contact_names.h"
#include "contacts/daylite_users.h"
#include "live_calls_fixture.h"
#include "peers/eds_session.h"
#include "phone/ncrow.h"
#include "phone/nline.h"
#include "platform/addressbook/address_book.h"

namespace {

class CallerNamesEndToEnd : public phone_test::LiveCallsFixture {
 protected:
  // The book read with the card, and the core's names asking it.
  void OpenBook(const std::string& card) {
    eds_.Peer({"add", card});
    ASSERT_TRUE(store_.Open());
    book_ = std::make_unique<contacts::NAddrBook>(store_, *defaults_);
    book_->ReadFromOSXAB();
    ASSERT_EQ(book_->Nodes().size(), 1);
    names_real_ = std::make_unique<contacts::ContactNames>(*book_, *defaults_, daylite_);
    names_.real = names_real_.get();
  }
  // The line baresip's call rings on, or null.
  phone::NLine* Ringing() {
    const std::string uri = "sip:alice@127.0.0.1:" + std::to_string(sip_port_);
    if (!baresip_->dial(uri) || !run_until([this] { return ringing_line() != nullptr; })) return nullptr;
    return ringing_line();
  }
  void TearDown() override {
    hang_up_all();
    names_.real = nullptr;
  }

  peers::EdsSession eds_;
  addressbook::AddressBookStore store_;
  std::unique_ptr<contacts::NAddrBook> book_;
  contacts::DayliteUsers daylite_;
  std::unique_ptr<contacts::ContactNames> names_real_;
};

TEST_F(CallerNamesEndToEnd, ACallerInTheBookRingsUnderTheContactsName) {
  OpenBook("BEGIN:VCARD\nVERSION:3.0\nN:Zed;Anna;;;\nFN:Anna Zed\nTEL;TYPE=CELL:+4917012345\nX-SIP:sip:tester@" +
           registrar().toStdString() + "\nEND:VCARD\n");
  phone::NLine* line = Ringing();
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(line->text(QStringLiteral("name1")), QStringLiteral("Anna Zed"));
  ASSERT_NE(line->LastTempCall(), nullptr);
  EXPECT_EQ(line->LastTempCall()->iName, QStringLiteral("Anna Zed"));
  EXPECT_EQ(line->LastTempCall()->iABid, book_->Nodes()[0]->iId);
  EXPECT_FALSE(line->LastTempCall()->iABid.isEmpty());
}

TEST_F(CallerNamesEndToEnd, ACallerTheBookLacksKeepsItsNumber) {
  OpenBook("BEGIN:VCARD\nVERSION:3.0\nN:Zed;Anna;;;\nFN:Anna Zed\nX-SIP:sip:testers@example.org\nEND:VCARD\n");
  phone::NLine* line = Ringing();
  ASSERT_NE(line, nullptr);
  EXPECT_NE(line->text(QStringLiteral("name1")), QStringLiteral("Anna Zed"));
  ASSERT_NE(line->LastTempCall(), nullptr);
  EXPECT_TRUE(line->LastTempCall()->iABid.isEmpty());
}

}  // namespace
