// A publication against a SIPp server scenario that gives a true 412 Conditional Request Failed.
//
// Scenario (RFC 3903 4.4, 6): the first PUBLISH gets 200 with an entity tag; the next carries it in SIP-If-Match and
// gets 412; the one after that goes without SIP-If-Match (a fresh publication) and gets 200. Each answer comes from
// a SIPp server scenario run of its own.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/sipua_internal.h"
#include "event_log.h"
#include "peers/sip_text.h"
#include "peers/sipp.h"
#include "peers/temp_dir.h"
#include "peers/text_file.h"
#include "support/stack_fixture.h"

namespace sipua {
namespace {

using namespace std::chrono_literals;

// Answers one PUBLISH with the status line and extra header lines. Each PUBLISH has a Call-ID of its own, so each
// answer is a SIPp run of its own.
std::string scenario(const std::string& status, const std::string& extra) {
  return "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\n<scenario name=\"publish\">\n"
         "  <recv request=\"PUBLISH\"/>\n  <send><![CDATA[\nSIP/2.0 " +
         status + "\n[last_Via:]\n[last_From:]\n[last_To:];tag=sipp[call_number]\n[last_Call-ID:]\n[last_CSeq:]\n" +
         extra + "Content-Length: 0\n\n]]></send>\n</scenario>\n";
}

std::mutex sent_lock;
std::vector<std::string> sent_publishes;

void keep_publishes(osip_message_t* message, int received) {
  if (received || !MSG_IS_REQUEST(message) || std::string(message->sip_method) != "PUBLISH") return;
  char* text = nullptr;
  size_t length = 0;
  if (osip_message_to_str(message, &text, &length) != 0) return;
  std::lock_guard<std::mutex> hold(sent_lock);
  sent_publishes.emplace_back(text, length);
  osip_free(text);
}

class PublishAgainstSipp : public sipua_test::StackFixture {
 protected:
  int publish() {
    int result = 0;
    std::string to = "<sip:alice@127.0.0.1:" + std::to_string(port) + ">";
    locked([&] {
      osip_message_t* message = nullptr;
      result = sipua_build_publish(&message, to.c_str(), "<sip:alice@127.0.0.1>", nullptr, "presence", "600",
                                   "application/pidf+xml", "<presence/>");
      if (result == 0) result = sipua_publish(message, "sip:alice@127.0.0.1");
    });
    return result;
  }

  // Publishes to a SIPp that answers with the status line: the status the stack reported.
  int published(const std::string& status_line, const std::string& extra) {
    peers::TempDir dir("tvx-sipp-");
    peers::write_text_file(dir.path() / "publish.xml", scenario(status_line, extra));
    peers::Sipp sipp({"-sf", (dir.path() / "publish.xml").string(), "-m", "1", "-nostdin", "-timeout", "20s"},
                     dir.path() / "sipp.log");
    port = sipp.port();
    EXPECT_EQ(publish(), 0);
    int status = 0;
    EXPECT_TRUE(sipua_test::eventually(
        [&] {
          sipua_event* event = sipua_event_wait(0, 50);
          if (event == nullptr) return false;
          if (event->type >= SIPUA_MESSAGE_ANSWERED && event->type <= SIPUA_MESSAGE_GLOBALFAILURE &&
              event->response != nullptr)
            status = event->response->status_code;
          sipua_event_free(event);
          return status != 0;
        },
        5s));
    sipp.stop();
    return status;
  }

  std::optional<std::string> if_match(size_t index) {
    std::lock_guard<std::mutex> hold(sent_lock);
    return index < sent_publishes.size() ? peers::header_value(sent_publishes[index], "SIP-If-Match") : std::nullopt;
  }

  uint16_t port = 0;  // the running SIPp's
};

TEST_F(PublishAgainstSipp, TagRefusedWith412IsForgotten) {
  sent_publishes.clear();
  sipua_set_cbsip_message(keep_publishes);
  EXPECT_EQ(published("200 OK", "SIP-ETag: t-412\nExpires: 600\n"), 200);
  EXPECT_EQ(published("412 Conditional Request Failed", ""), 412);
  EXPECT_EQ(published("200 OK", "SIP-ETag: t-fresh\nExpires: 600\n"), 200);
  EXPECT_EQ(if_match(0), std::nullopt);
  EXPECT_EQ(if_match(1), "t-412");
  EXPECT_EQ(if_match(2), std::nullopt);
  sipua_set_cbsip_message(nullptr);
}

}  // namespace
}  // namespace sipua
