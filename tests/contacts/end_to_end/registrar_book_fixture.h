// The address book's end-to-end fixture: a fresh Evolution Data Server book on a private bus, kamailio with its
// presence module as the registrar, the stack on the loopback address without sound, and the SIP trace for messages.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/calls/main_looper.h"
#include "nsip_fixture.h"
#include "peers/eds_session.h"
#include "peers/kamailio.h"
#include "phone/ntrace.h"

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

  peers::EdsSession eds_;
  std::unique_ptr<peers::Kamailio> kamailio_;
};

}  // namespace contacts_test
