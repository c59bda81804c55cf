// The address book over a fresh Evolution Data Server book: the session, the store, settings in a temporary file
// and the list, read once the test has filled the book through the other program.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QString>
#include <QStringList>
#include <memory>
#include <string>

#include "contacts/addr_book.h"
#include "peers/eds_session.h"
#include "platform/addressbook/address_book.h"
#include "platform/user_defaults.h"
#include "private_bus.h"

namespace contacts_test {

inline QCoreApplication& App() {
  static int argc = 1;
  static char name[] = "contacts_test";
  static char* argv[] = {name, nullptr};
  static QCoreApplication app(argc, argv);
  return app;
}

// A vCard of a person; `more` holds further lines, each ending in a line feed.
inline std::string Card(const std::string& family, const std::string& given, const std::string& more) {
  return "BEGIN:VCARD\nVERSION:3.0\nN:" + family + ";" + given + ";;;\nFN:" + given + " " + family + "\n" + more +
         "END:VCARD\n";
}

class BookFixture : public ::testing::Test {
 protected:
  BookFixture() : defaults_(QString::fromStdString((eds_.folder() / "defaults.json").string())) { App(); }

  // The UIDs of the cards the other program added, in order.
  QStringList Add(const std::vector<std::string>& cards) {
    std::vector<std::string> arguments{"add"};
    arguments.insert(arguments.end(), cards.begin(), cards.end());
    return QString::fromStdString(eds_.Peer(arguments)).split('\n');
  }

  void Open() {
    ASSERT_TRUE(store_.Open());
    book_ = std::make_unique<contacts::NAddrBook>(store_, defaults_);
    book_->ReadFromOSXAB();
  }

  QStringList Names() const {
    QStringList names;
    for (const contacts::Row& row : book_->CurrentGroup()) names.append(row->Name());
    return names;
  }

  QStringList Titles() const {
    QStringList titles;
    for (const auto& entry : book_->GroupSelector()) titles.append(entry.title);
    return titles;
  }

  // Runs the event loop until `done` holds (bounded); its last answer.
  static bool Await(const std::function<bool()>& done) {
    platform_test::run_events_until(done);
    return done();
  }

  peers::EdsSession eds_;
  platform::UserDefaults defaults_;
  addressbook::AddressBookStore store_;
  std::unique_ptr<contacts::NAddrBook> book_;
};

}  // namespace contacts_test
