// The address book's end-to-end fixture: a fresh Evolution Data Server book on a private bus, kamailio with its
// presence module as the registrar, the stack on the loopback address without sound, and the SIP trace for messages.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "contacts/addr_book.h"
#include "engine/calls/main_looper.h"
#include "nsip_fixture.h"
#include "peers/eds_session.h"
#include "peers/kamailio.h"
#include "phone/nsip.h"
#include "phone/ntrace.h"
#include "platform/addressbook/address_book.h"

namespace contacts_test {

struct TraceText : phone::TraceTextSink {
  void clear() override { text.clear(); }
  void append(const QString& more) override { text += more; }
  QString text;
};

// The SIP trace so far.
inline std::string Trace() {
  TraceText trace;
  phone::NTrace::LoadTextInto(trace);
  return trace.text.toStdString();
}

class RegistrarBookFixture : public phone_test::NsipFixture {
 protected:
  void SetUp() override {
    qputenv("XDG_CACHE_HOME", QByteArray::fromStdString((folder_.path() / "cache").string()));
    ASSERT_TRUE(phone::NTrace::OpenTraceFile(true, 0));
    kamailio_ = peers::Kamailio::start({.presence = true});
    ASSERT_NE(kamailio_, nullptr);
    engine::set_listen_address("127.0.0.1");
    qputenv("PULSE_SERVER", "unix:/nonexistent/pulse");
  }
  void TearDown() override { phone::NTrace::CloseTraceFile(); }

  // "127.0.0.1:port" of kamailio.
  QString Address() const { return QStringLiteral("127.0.0.1:%1").arg(kamailio_->port()); }
  // The manager started with alice's account at kamailio, logged in when this returns without a failure.
  void LogInAlice() {
    phone::NSIP& manager = make_manager({QVariantMap{{"user", "alice"}, {"address", Address()}, {"active", true}}});
    manager.Start();
    announce_loopback();
    run_until([] { return phone::NSIP::LoggedServers().size() == 1; });
    ASSERT_EQ(phone::NSIP::LoggedServers().size(), 1);
  }

  // The store opened and the list read, as the book stands now.
  void OpenBook() {
    ASSERT_TRUE(store_.Open());
    book_ = std::make_unique<contacts::NAddrBook>(store_, *defaults_);
    book_->ReadFromOSXAB();
  }

  peers::EdsSession eds_;
  std::unique_ptr<peers::Kamailio> kamailio_;
  addressbook::AddressBookStore store_;
  std::unique_ptr<contacts::NAddrBook> book_;
};

}  // namespace contacts_test
