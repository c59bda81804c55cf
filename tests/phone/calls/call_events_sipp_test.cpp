// The call rows of the dispatch against SIPp callers: a new INVITE on the block list, under do-not-disturb, without
// a free line, to a To without user, refused by the engine (no common codec, no free record), from a peer without
// account and with a quoted display name; the caller's name from the CRM before the address book; the announcements
// reaching a media player and the CRM on a private session bus. As transferee (RFC 3515), against a SIPp transferor
// and target: the REFER handed to the window or declined, and the one final NOTIFY that ends the REFER's
// subscription whether the call to the target is answered, hung up while it rings, or given up by the stack for
// want of a final answer (the stack's clock moved past its wait). The stack runs on loopback; its events are handed
// to the manager's SIPHandler as the event thread would.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QUrlQuery>
#include <chrono>
#include <set>
#include <string>

#include "bus_applications.h"
#include "call_events_fixture.h"
#include "core/clock.h"
#include "core/sipua_internal.h"
#include "engine/calls/calls.h"
#include "peers/sip_text.h"
#include "peers/sipp.h"
#include "peers/temp_dir.h"
#include "peers/text_file.h"
#include "phone/desktop_announcer.h"
#include "phone/nsip_commands.h"
#include "private_bus.h"
#include "url_catcher.h"

namespace phone {
namespace {

using namespace std::chrono_literals;

// The To of a caller's INVITE by default.
constexpr char kToAlice[] = "<sip:alice@[remote_ip]:[remote_port]>";

// A caller whose INVITE (From display name and user, and To, as given) ends with the final answer `final`, which it
// acknowledges.
std::string caller_scenario(const std::string& display_name, const std::string& payloads, int final,
                            const std::string& user = "sipp", const std::string& to = kToAlice) {
  return "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\n<scenario name=\"caller\">\n"
         "  <send retrans=\"500\"><![CDATA[\nINVITE sip:alice@[remote_ip]:[remote_port] SIP/2.0\n"
         "Via: SIP/2.0/UDP [local_ip]:[local_port];branch=[branch]\n"
         "From: " +
         display_name + " <sip:" + user + "@[local_ip]:[local_port]>;tag=[call_number]\nTo: " + to +
         "\nCall-ID: [call_id]\nCSeq: 1 INVITE\nContact: <sip:sipp@[local_ip]:[local_port]>\nMax-Forwards: 70\n"
         "Content-Type: application/sdp\nContent-Length: [len]\n\n"
         "v=0\no=sipp 1 1 IN IP4 127.0.0.1\ns=-\nc=IN IP4 127.0.0.1\nt=0 0\nm=audio 40000 RTP/AVP " +
         payloads +
         "\n]]></send>\n  <recv response=\"100\" optional=\"true\"/>\n  <recv response=\"101\" optional=\"true\"/>\n  "
         "<recv response=\"180\" optional=\"true\"/>\n"
         "  <recv response=\"" +
         std::to_string(final) +
         "\"/>\n  <send><![CDATA[\nACK sip:alice@[remote_ip]:[remote_port] SIP/2.0\n"
         "Via: SIP/2.0/UDP [local_ip]:[local_port];branch=[branch]\n"
         "From: <sip:sipp@[local_ip]:[local_port]>;tag=[call_number]\n"
         "To: " +
         to + "[peer_tag_param]\nCall-ID: [call_id]\nCSeq: 1 ACK\nContent-Length: 0\n\n]]></send>\n</scenario>\n";
}

// A transferor: its call is answered, then it sends a REFER with the headers, takes our 202 and the final NOTIFY
// (no event thread runs to send the first), and ends the call.
std::string transferor_scenario(const std::string& refer_headers, int notify_wait_ms = 10000) {
  const std::string dialog =
      "From: sipp <sip:sipp@[local_ip]:[local_port]>;tag=[call_number]\n"
      "To: <sip:alice@[remote_ip]:[remote_port]>[peer_tag_param]\nCall-ID: [call_id]\n";
  const std::string via = "Via: SIP/2.0/UDP [local_ip]:[local_port];branch=[branch]\n";
  return "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\n<scenario name=\"transferor\">\n"
         "  <send retrans=\"500\"><![CDATA[\nINVITE sip:alice@[remote_ip]:[remote_port] SIP/2.0\n" +
         via +
         "From: sipp <sip:sipp@[local_ip]:[local_port]>;tag=[call_number]\nTo: <sip:alice@[remote_ip]:[remote_port]>\n"
         "Call-ID: [call_id]\nCSeq: 1 INVITE\nContact: <sip:sipp@[local_ip]:[local_port]>\nMax-Forwards: 70\n"
         "Content-Type: application/sdp\nContent-Length: [len]\n\n"
         "v=0\no=sipp 1 1 IN IP4 127.0.0.1\ns=-\nc=IN IP4 127.0.0.1\nt=0 0\nm=audio 40000 RTP/AVP 0\n]]></send>\n"
         "  <recv response=\"100\" optional=\"true\"/>\n  <recv response=\"101\" optional=\"true\"/>\n  <recv "
         "response=\"180\" optional=\"true\"/>\n"
         "  <recv response=\"200\" rrs=\"true\"/>\n"
         "  <send><![CDATA[\nACK [next_url] SIP/2.0\n" +
         via + dialog +
         "CSeq: 1 ACK\nContent-Length: 0\n\n]]></send>\n"
         "  <send retrans=\"500\"><![CDATA[\nREFER [next_url] SIP/2.0\n" +
         via + dialog + "CSeq: 2 REFER\nContact: <sip:sipp@[local_ip]:[local_port]>\n" + refer_headers +
         "Content-Length: 0\n\n]]></send>\n"
         "  <recv response=\"202\"/>\n"
         "  <recv request=\"NOTIFY\" timeout=\"" +
         std::to_string(notify_wait_ms) +
         "\"/>\n"
         "  <send><![CDATA[\nSIP/2.0 200 OK\n[last_Via:]\n[last_From:]\n[last_To:]\n[last_Call-ID:]\n"
         "[last_CSeq:]\nContent-Length: 0\n\n]]></send>\n"
         "  <send retrans=\"500\"><![CDATA[\nBYE [next_url] SIP/2.0\n" +
         via + dialog + "CSeq: 3 BYE\nContent-Length: 0\n\n]]></send>\n  <recv response=\"200\"/>\n</scenario>\n";
}

// A transfer target that rings and never answers: our CANCEL gets its 200 and the INVITE its 487.
std::string ringing_target_scenario() {
  const std::string answered = "[last_Via:]\n[last_From:]\n[last_To:];tag=ring[call_number]\n[last_Call-ID:]\n";
  return "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\n<scenario name=\"ringing\">\n"
         "  <recv request=\"INVITE\"/>\n  <send><![CDATA[\nSIP/2.0 180 Ringing\n" +
         answered +
         "[last_CSeq:]\nContact: <sip:target@[local_ip]:[local_port]>\nContent-Length: 0\n\n]]></send>\n"
         "  <recv request=\"CANCEL\" timeout=\"15000\"/>\n  <send><![CDATA[\nSIP/2.0 200 OK\n" +
         answered +
         "[last_CSeq:]\nContent-Length: 0\n\n]]></send>\n  <send><![CDATA[\nSIP/2.0 487 Request Terminated\n" +
         answered +
         "CSeq: [last_cseq_number] INVITE\nContent-Length: 0\n\n]]></send>\n  <recv request=\"ACK\"/>\n</scenario>\n";
}

// A transfer target that sends one provisional answer (status line and To as given) and then says nothing more: no
// final answer ever comes.
std::string silent_target_scenario(const std::string& provisional, const std::string& to) {
  return "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\n<scenario name=\"silent\">\n"
         "  <recv request=\"INVITE\"/>\n  <send><![CDATA[\nSIP/2.0 " +
         provisional + "\n[last_Via:]\n[last_From:]\n" + to +
         "\n[last_Call-ID:]\n[last_CSeq:]\nContact: <sip:target@[local_ip]:[local_port]>\nContent-Length: 0\n\n"
         "]]></send>\n</scenario>\n";
}

// A transfer target that answers at once, then answers our hold and takes our BYE.
std::string answering_target_scenario() {
  const std::string answer =
      "[last_Via:]\n[last_From:]\n[last_To:]TAG\n[last_Call-ID:]\n[last_CSeq:]\n"
      "Contact: <sip:target@[local_ip]:[local_port]>\nContent-Type: application/sdp\nContent-Length: [len]\n\n"
      "v=0\no=target 1 1 IN IP4 127.0.0.1\ns=-\nc=IN IP4 127.0.0.1\nt=0 0\nm=audio 40002 RTP/AVP 0\n";
  std::string first = answer;
  first.replace(first.find("TAG"), 3, ";tag=answer[call_number]");
  std::string hold = answer;
  hold.replace(hold.find("TAG"), 3, "");
  return "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\n<scenario name=\"answering\">\n"
         "  <recv request=\"INVITE\"/>\n  <send><![CDATA[\nSIP/2.0 200 OK\n" +
         first +
         "]]></send>\n  <recv request=\"ACK\"/>\n  <recv request=\"INVITE\" timeout=\"15000\"/>\n"
         "  <send><![CDATA[\nSIP/2.0 200 OK\n" +
         hold +
         "a=recvonly\n]]></send>\n  <recv request=\"ACK\"/>\n  <recv request=\"BYE\" timeout=\"15000\"/>\n"
         "  <send><![CDATA[\nSIP/2.0 200 OK\n[last_Via:]\n[last_From:]\n[last_To:]\n[last_Call-ID:]\n"
         "[last_CSeq:]\nContent-Length: 0\n\n]]></send>\n</scenario>\n";
}

class CallEventsTest : public phone_test::CallEventsFixture {
 protected:
  // A SIPp caller that expects the final answer.
  std::unique_ptr<peers::Sipp> caller(const std::string& display_name, const std::string& payloads, int final,
                                      const std::string& user = "sipp", const std::string& to = kToAlice) {
    peers::write_text_file(dir_.path() / "caller.xml", caller_scenario(display_name, payloads, final, user, to));
    return std::make_unique<peers::Sipp>(std::vector<std::string>{"-sf", (dir_.path() / "caller.xml").string(),
                                                                  "127.0.0.1:" + std::to_string(stack_->port()), "-m",
                                                                  "1", "-nostdin", "-timeout", "15s"},
                                         dir_.path() / "sipp.log");
  }

  // A SIPp transferor that calls us, REFERs the call with `refer_headers` and waits for the final NOTIFY.
  std::unique_ptr<peers::Sipp> transferor(const std::string& refer_headers, int notify_wait_ms,
                                          const std::string& timeout) {
    peers::write_text_file(dir_.path() / "transferor.xml", transferor_scenario(refer_headers, notify_wait_ms));
    return std::make_unique<peers::Sipp>(std::vector<std::string>{"-sf", (dir_.path() / "transferor.xml").string(),
                                                                  "127.0.0.1:" + std::to_string(stack_->port()), "-m",
                                                                  "1", "-nostdin", "-timeout", timeout},
                                         dir_.path() / "sipp.log");
  }

  // Whether SIPp ended its scenario (it exits after its ACK) within a bound.
  static bool sipp_done(peers::Sipp& sipp) { return sipp.ends_within(5s); }

  // Runs the stack's events until the REFER of a call: the event thread's 202 goes first, then the manager gets it.
  bool dispatch_until_refer(std::chrono::milliseconds span) {
    const auto until = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < until) {
      QCoreApplication::processEvents();
      sipua::sipua_event* event = sipua::sipua_event_wait(0, 20);
      if (event == nullptr) continue;
      const bool refer = event->type == sipua::SIPUA_CALL_MESSAGE_NEW && event->request != nullptr &&
                         qstrcmp(event->request->sip_method, "REFER") == 0;
      if (refer && sipua::sipua_lock() == 0) {
        sipua::sipua_call_send_answer(event->tid, 202, nullptr);
        sipua::sipua_unlock();
      }
      manager_->SIPHandler(*event);
      sipua::sipua_event_free(event);
      if (refer) return true;
    }
    return false;
  }

  // The newest NOTIFY the stack sent in the call of that Call-ID. The stack's worker sends it; on a busy machine an
  // earlier row's NOTIFY is still the newest for a while.
  std::string notify_of(const std::string& call_id, std::chrono::milliseconds bound = 3s) {
    std::string notify;
    const auto sent_by = std::chrono::steady_clock::now() + bound;
    do {
      dispatch_for(50ms);
      notify = phone_test::RunningStack::last_request("NOTIFY");
    } while (peers::header_value(notify, "Call-ID").value_or("") != call_id &&
             std::chrono::steady_clock::now() < sent_by);
    return notify;
  }

  peers::TempDir dir_{"tvx-sipp-"};
};

TEST_F(CallEventsTest, CallsNoLineShowsAreEndedAndTheirRecordsFreed) {
  const struct {
    const char* name;
    bool blocked;
    int busy_lines;
    int busy_records;  // made records in use, without dialogs
    const char* payloads;
    int final;
    int rings;  // 180s sent before the final answer
    const char* to;
  } cases[] = {
      {"a blocked caller gets 486", true, 0, 0, "0 8 101", 486, 1, kToAlice},
      {"no free line: 486", false, 5, 0, "0 8 101", 486, 1, kToAlice},
      {"a To without user: 486", false, 0, 0, "0 8 101", 486, 1, "<sip:[remote_ip]:[remote_port]>"},
      {"no common codec: 415 and no ring", false, 0, 0, "18", 415, 0, kToAlice},
      {"no free record: the engine's 486 and no ring", false, 0, 5, "0 8 101", 486, 0, kToAlice},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    engine::__call_init();
    defaults_->set(QStringLiteral("block2Enabled"), row.blocked);
    defaults_->set(QStringLiteral("block2"), QVariantList{QVariantMap{{"user", "sipp"}}});
    for (int slot = 1; slot <= row.busy_lines; ++slot) {
      line(slot).setValue(900 + slot, QStringLiteral("callId"));
      bring_to(slot, LnStateCalling);
    }
    for (int index = 0; index < row.busy_records; ++index) {
      engine::calls[index].in_use = 1;
      engine::calls[index].cid = 800 + index;
      engine::calls[index].slot_state = engine::SLOT_ACTIVE;
    }
    const int finals_before = answers_sent(row.final);
    const int rings_before = answers_sent(180);
    auto sipp = caller("\"Sipp\"", row.payloads, row.final, "sipp", row.to);
    dispatch_for(2500ms);
    EXPECT_TRUE(sipp_done(*sipp)) << peers::read_text_file(dir_.path() / "sipp.log");
    EXPECT_GT(answers_sent(row.final) - finals_before, 0);
    EXPECT_EQ(answers_sent(180) - rings_before, row.rings);
    EXPECT_EQ(ringing_line(), nullptr);
    EXPECT_EQ(engine::count_calls(), row.busy_records);
    for (int slot = 1; slot <= row.busy_lines; ++slot) call_lines_->SetState(LnStateOff, nullptr, line(slot));
  }
}

TEST_F(CallEventsTest, APeerWithoutAccountRingsUnderAPseudoAccountWithItsNameUnquoted) {
  defaults_->set(QStringLiteral("advFoneConn"), true);
  auto sipp = caller(
      "\"Bo\x83\xC2"
      "b\"",
      "0 8 101", 486);
  dispatch_for(1500ms);
  NLine* line = ringing_line();
  ASSERT_NE(line, nullptr) << peers::read_text_file(dir_.path() / "sipp.log");
  ASSERT_NE(line->Server(), nullptr);
  EXPECT_TRUE(line->Server()->IsLocal());
  EXPECT_EQ(line->Server()->text(QStringLiteral("address")), QStringLiteral("127.0.0.1"));
  EXPECT_EQ(line->text(QStringLiteral("refUser")), QStringLiteral("sipp"));
  EXPECT_EQ(line->text(QStringLiteral("name1")), QStringLiteral("Bob"));
  ASSERT_NE(line->LastTempCall(), nullptr);
  EXPECT_EQ(line->LastTempCall()->iHardNumber, QString::fromLatin1(NCRow::kLocalPeerNumber));
  EXPECT_EQ(announcer_.announced, QStringList{"sipp"});
  EXPECT_EQ(announcer_.pauses, 1);
  ASSERT_FALSE(notices_.notices.isEmpty());
  EXPECT_EQ(std::get<1>(notices_.notices.last()), QStringLiteral("Bob (sipp)"));
  EXPECT_TRUE(actions_->HangUpLine(*line));
  dispatch_for(500ms);
  EXPECT_TRUE(sipp_done(*sipp)) << peers::read_text_file(dir_.path() / "sipp.log");
}

// Answering a line that is not selected selects it on its way to Connected, while it still rings: with an account
// logged in (an unknown caller's pseudo-account is one) that selection must not answer the call a second time.
TEST_F(CallEventsTest, AnsweringARingingLineNotSelectedKeepsItsCallUpWithOneAnswer) {
  const struct {
    const char* name;
    bool account;  // else the caller is unknown and rings under a pseudo-account
  } cases[] = {
      {"an unknown caller", false},
      {"a caller of a logged-in account", true},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    engine::__call_init();
    if (row.account) {
      manager_->AddServer(NServer::ServerWithObject(
          {{"user", "alice"}, {"address", "127.0.0.1"}, {"regId", 0}, {"status", 1}, {"codec", 1}}));
    }
    const int answers_before = answers_sent(200);
    const int refusals_before = answers_sent(400);
    auto sipp = caller("\"Sipp\"", "0 8 101", 200);
    const auto until = std::chrono::steady_clock::now() + 5s;
    while (ringing_line() == nullptr && std::chrono::steady_clock::now() < until) dispatch_for(20ms);
    NLine* ringing = ringing_line();
    ASSERT_NE(ringing, nullptr) << peers::read_text_file(dir_.path() / "sipp.log");
    ASSERT_NE(ringing->Server(), nullptr);
    EXPECT_EQ(ringing->Server()->IsLocal(), !row.account);
    EXPECT_FALSE(call_lines_->SelectedLines().contains(ringing->Id()));
    actions_->AnswerCall(*ringing);
    EXPECT_EQ(ringing->State(), LnStateConnected);
    EXPECT_TRUE(call_lines_->SelectedLines().contains(ringing->Id()));
    EXPECT_TRUE(sipp_done(*sipp)) << peers::read_text_file(dir_.path() / "sipp.log");
    EXPECT_EQ(answers_sent(200) - answers_before, 1);
    EXPECT_EQ(answers_sent(400) - refusals_before, 0);
    EXPECT_NE(engine::call_locate_call_by_cid(ringing->callId()), nullptr);
    actions_->HangUpLine(*ringing);
    call_lines_->SetState(LnStateOff, nullptr, *ringing);
    manager_->RemoveLocalServers();
  }
}

TEST_F(CallEventsTest, TheCrmNamesTheCallerFirstThenTheAddressBookAlone) {
  const struct {
    const char* name;
    const char* crm;
    const char* book;
    const char* shown;
    int is_daylite;
    const char* abid;
  } cases[] = {
      {"the CRM knows the caller", "Dora Crm", "Bob Book", "Dora Crm", 1, ""},
      {"only the address book does", nullptr, "Bob Book", "Bob Book", 0, "ab-sipp"},
      {"nobody does: the display name", nullptr, nullptr, "Sipp", 0, ""},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    engine::__call_init();
    names_.crm.clear();
    names_.book.clear();
    if (row.crm != nullptr) names_.crm.insert(QStringLiteral("sipp"), QString::fromUtf8(row.crm));
    if (row.book != nullptr) names_.book.insert(QStringLiteral("sipp"), QString::fromUtf8(row.book));
    auto sipp = caller("\"Sipp\"", "0 8 101", 486);
    dispatch_for(1200ms);
    NLine* ringing = ringing_line();
    ASSERT_NE(ringing, nullptr) << peers::read_text_file(dir_.path() / "sipp.log");
    EXPECT_EQ(ringing->text(QStringLiteral("name1")), QString::fromUtf8(row.shown));
    EXPECT_EQ(ringing->valueForKey(QStringLiteral("isDaylite")).toInt(), row.is_daylite);
    ASSERT_NE(ringing->LastTempCall(), nullptr);
    EXPECT_EQ(ringing->LastTempCall()->iName, QString::fromUtf8(row.shown));
    EXPECT_EQ(ringing->LastTempCall()->iABid, QString::fromLatin1(row.abid));
    // The fallback is on again for the address book's other callers.
    EXPECT_TRUE(names_.crm_fallback);
    EXPECT_TRUE(actions_->HangUpLine(*ringing));
    dispatch_for(500ms);
    EXPECT_TRUE(sipp_done(*sipp)) << peers::read_text_file(dir_.path() / "sipp.log");
  }
}

TEST_F(CallEventsTest, AnIncomingCallPausesThePlayingPlayerAfterAMomentAndReachesTheCrmWithItsNumberWhole) {
  peers::TempDir bus_folder("tvx-bus-");
  platform_test::PrivateBus bus(bus_folder.path());
  const QString address = QString::fromStdString(bus.address());
  platform_test::MprisPlayer playing(address, QStringLiteral("org.mpris.MediaPlayer2.vlc"), QStringLiteral("Playing"));
  platform_test::MprisPlayer paused(address, QStringLiteral("org.mpris.MediaPlayer2.mpv"), QStringLiteral("Paused"));
  platform_test::CrmApplication crm(address);
  platform_test::UrlCatcher urls(QStringLiteral("daylite4"));
  {
    DesktopAnnouncer desktop(QDBusConnection::connectToBus(address, QStringLiteral("tvx-phone-under-test")));
    announcer_.desktop = &desktop;
    defaults_->set(QStringLiteral("advFoneConn"), true);
    auto sipp = caller("\"Amp\"", "0 8 101", 486, "a&b");
    QElapsedTimer since_invite;
    const auto until = std::chrono::steady_clock::now() + 3s;
    while (playing.pauses() == 0 && std::chrono::steady_clock::now() < until) {
      QCoreApplication::processEvents();
      sipua::sipua_event* event = sipua::sipua_event_wait(0, 10);
      if (event == nullptr) continue;
      if (event->type == sipua::SIPUA_CALL_INVITE && !since_invite.isValid()) since_invite.start();
      manager_->SIPHandler(*event);
      sipua::sipua_event_free(event);
    }
    ASSERT_TRUE(since_invite.isValid()) << peers::read_text_file(dir_.path() / "sipp.log");
    EXPECT_EQ(playing.pauses(), 1);
    // The pause waits for its moment after the INVITE (a coarse timer may fire 5 % early).
    EXPECT_GE(since_invite.elapsed(), 285);
    dispatch_for(300ms);
    EXPECT_EQ(paused.pauses(), 0);
    ASSERT_EQ(urls.urls().size(), 1);
    EXPECT_EQ(QUrlQuery(urls.urls().first()).queryItemValue(QStringLiteral("number"), QUrl::FullyDecoded),
              QStringLiteral("a&b"));
    ASSERT_EQ(crm.calls().size(), 1);
    EXPECT_EQ(crm.calls().first(), (QStringList{QStringLiteral("applscpt"), QStringLiteral("a&b"), QString()}));
    NLine* ringing = ringing_line();
    ASSERT_NE(ringing, nullptr);
    EXPECT_TRUE(actions_->HangUpLine(*ringing));
    dispatch_for(500ms);
    EXPECT_TRUE(sipp_done(*sipp)) << peers::read_text_file(dir_.path() / "sipp.log");
    announcer_.desktop = nullptr;
  }
  QDBusConnection::disconnectFromBus(QStringLiteral("tvx-phone-under-test"));
}

TEST_F(CallEventsTest, DoNotDisturbShowsTheCallerForAnInstantAndEndsTheCallHalfASecondLater) {
  manager_->SetDontDisturb(true);
  auto sipp = caller("\"Sipp\"", "0 8 101", 486);
  // SIPp may take a while to start on a busy machine; the hang-up follows the INVITE by half a second.
  const auto invited_by = std::chrono::steady_clock::now() + 3s;
  while (engine::count_calls() == 0 && std::chrono::steady_clock::now() < invited_by) dispatch_for(20ms);
  EXPECT_EQ(ringing_line(), nullptr);
  EXPECT_EQ(engine::count_calls(), 1);
  dispatch_for(1500ms);
  EXPECT_TRUE(sipp_done(*sipp)) << peers::read_text_file(dir_.path() / "sipp.log");
  EXPECT_GT(answers_sent(486), 0);
  EXPECT_EQ(engine::count_calls(), 0);
  EXPECT_EQ(history_->Rows(NCalls::Missed).size(), 1);
  EXPECT_EQ(announcer_.pauses, 0);
  ASSERT_FALSE(notices_.notices.isEmpty());
  EXPECT_EQ(std::get<0>(notices_.notices.last()), QStringLiteral("Call while you do not want to be disturbed"));
}

}  // namespace
}  // namespace phone

namespace phone {
namespace {

TEST_F(CallEventsTest, AnAcceptedReferAsksTheUserOrEndsWithADeclineAndAFinalNotifyReportsTheOutcome) {
  const struct {
    const char* name;
    std::string headers;
    const char* referred_by;  // as handed to the window; null: its From
    bool held;                // else connected and not selected, which no REFER may concern
  } cases[] = {
      {"with Referred-By", "Refer-To: <sip:carol@127.0.0.1>\nReferred-By: <sip:sipp@127.0.0.1>\n",
       "<sip:sipp@127.0.0.1>", true},
      {"without Referred-By: its From", "Refer-To: <sip:carol@127.0.0.1>\n", nullptr, true},
      {"without Refer-To: 603", "Referred-By: <sip:sipp@127.0.0.1>\n", nullptr, true},
      {"no line it concerns: 603", "Refer-To: <sip:carol@127.0.0.1>\nReferred-By: <sip:sipp@127.0.0.1>\n", nullptr,
       false},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    engine::__call_init();
    call_window_.requests.clear();
    const std::unique_ptr<peers::Sipp> sipp = transferor(row.headers, 10000, "15s");
    dispatch_for(1000ms);
    NLine* answered = ringing_line();
    ASSERT_NE(answered, nullptr) << peers::read_text_file(dir_.path() / "sipp.log");
    // Selecting the ringing line answers it.
    call_lines_->SelectLine(*answered);
    ASSERT_EQ(answered->State(), LnStateConnected);
    // A held line is the one a REFER may concern (a connected one only while selected, which a line without
    // button is not once answered).
    if (row.held) ASSERT_TRUE(call_lines_->SetState(LnStateHolded, nullptr, *answered));
    ASSERT_TRUE(dispatch_until_refer(5s)) << peers::read_text_file(dir_.path() / "sipp.log");
    dispatch_for(100ms);
    const bool accepted = row.held && std::string(row.headers).find("Refer-To") != std::string::npos;
    std::string ringing;  // of the call: its Call-ID is the dialog's
    for (const std::string& sent : phone_test::RunningStack::sent())
      if (sent.rfind("SIP/2.0 180 ", 0) == 0) ringing = sent;
    const std::string call_id = peers::header_value(ringing, "Call-ID").value_or("");
    ASSERT_FALSE(call_id.empty()) << ringing;
    if (!accepted) {
      EXPECT_TRUE(call_window_.requests.isEmpty());
      const std::string notify = notify_of(call_id);
      EXPECT_NE(notify.find("terminated;reason=noresource"), std::string::npos) << notify;
      EXPECT_NE(notify.find("\r\n\r\nSIP/2.0 603 Declined"), std::string::npos) << notify;
    } else {
      ASSERT_EQ(call_window_.requests.size(), 1);
      const auto& request = call_window_.requests.first();
      EXPECT_EQ(request.refer_to, QStringLiteral("<sip:carol@127.0.0.1>"));
      if (row.referred_by != nullptr)
        EXPECT_EQ(request.referred_by, QString::fromLatin1(row.referred_by));
      else
        EXPECT_TRUE(request.referred_by.contains(QStringLiteral("sip:sipp@127.0.0.1")))
            << request.referred_by.toStdString();
      EXPECT_EQ(request.call_id, answered->callId());
      // The event thread keeps the Call-ID of its first NOTIFY, the dialog's; the final one carries it.
      call* record = engine::call_locate_call_by_cid(request.call_id);
      ASSERT_NE(record, nullptr);
      std::snprintf(record->refer_notify_call_id, sizeof record->refer_notify_call_id, "%s", call_id.c_str());
      EXPECT_TRUE(events_->SendReferResult(request.call_id, QStringLiteral("SIP/2.0 200 OK")));
      const std::string notify = notify_of(call_id);
      EXPECT_NE(notify.find("Event: refer\r\n"), std::string::npos) << notify;
      EXPECT_NE(notify.find("Content-Type: message/sipfrag\r\n"), std::string::npos) << notify;
      EXPECT_EQ(peers::header_value(notify, "Call-ID").value_or(""), call_id) << notify;
      EXPECT_EQ(peers::header_value(notify, "Subscription-State").value_or(""), "terminated;reason=noresource")
          << notify;
      EXPECT_TRUE(notify.ends_with("\r\n\r\nSIP/2.0 200 OK")) << notify;
    }
    dispatch_for(1500ms);
    EXPECT_TRUE(sipp_done(*sipp)) << peers::read_text_file(dir_.path() / "sipp.log");
    for (int slot = 1; slot < 6; ++slot) call_lines_->SetState(LnStateOff, nullptr, line(slot));
  }
  EXPECT_FALSE(events_->SendReferResult(4242, QStringLiteral("SIP/2.0 200 OK")));
}

// RFC 3515 2.4.5, 2.4.7: the subscription an accepted REFER made ends with one NOTIFY of the outcome of the call to
// the target, also when it is hung up before any answer or given up by the stack without a final one (RFC 3261
// 13.3.1.1 leaves that wait to the UA), and no later answer in the call sends another.
TEST_F(CallEventsTest, ACallPlacedForAReferEndsItsTransferWithOneFinalNotify) {
  enum class Course { kHungUpWhileRinging, kAnsweredThenHeld, kNeverAnswered };
  const struct {
    const char* name;
    std::string target;
    Course course;
    std::chrono::milliseconds bound;  // for the final NOTIFY
    const char* sipfrag;
  } cases[] = {
      {"hung up while it rings: 487", ringing_target_scenario(), Course::kHungUpWhileRinging, 5s,
       "SIP/2.0 487 Request Terminated"},
      {"answered, then held: only the 200", answering_target_scenario(), Course::kAnsweredThenHeld, 5s,
       "SIP/2.0 200 OK"},
      // With the early dialog of the 180 the stack reports no answer first; without one, only the release.
      {"rings and never answers: 408 once the stack gives up",
       silent_target_scenario("180 Ringing", "[last_To:];tag=silent[call_number]"), Course::kNeverAnswered, 5s,
       "SIP/2.0 408 Request Timeout"},
      {"only trying, never an answer: 408 once the stack gives up", silent_target_scenario("100 Trying", "[last_To:]"),
       Course::kNeverAnswered, 5s, "SIP/2.0 408 Request Timeout"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    engine::__call_init();
    call_window_.requests.clear();
    peers::write_text_file(dir_.path() / "target.xml", row.target);
    peers::Sipp target({"-sf", (dir_.path() / "target.xml").string(), "-m", "1", "-nostdin", "-timeout", "60s"},
                       dir_.path() / "target.log");
    const std::string target_uri = "target@127.0.0.1:" + std::to_string(target.port());
    const std::unique_ptr<peers::Sipp> sipp =
        transferor("Refer-To: <sip:" + target_uri + ">\nReferred-By: <sip:sipp@127.0.0.1>\n", 15000, "60s");
    dispatch_for(1000ms);
    NLine* referring = ringing_line();
    ASSERT_NE(referring, nullptr) << peers::read_text_file(dir_.path() / "sipp.log");
    call_lines_->SelectLine(*referring);
    ASSERT_TRUE(call_lines_->SetState(LnStateHolded, nullptr, *referring));
    ASSERT_TRUE(dispatch_until_refer(5s)) << peers::read_text_file(dir_.path() / "sipp.log");
    dispatch_for(100ms);
    ASSERT_EQ(call_window_.requests.size(), 1);
    const auto request = call_window_.requests.first();
    std::string ringing;  // of the referring call: its Call-ID is the dialog's
    for (const std::string& sent : phone_test::RunningStack::sent())
      if (sent.rfind("SIP/2.0 180 ", 0) == 0) ringing = sent;
    const std::string call_id = peers::header_value(ringing, "Call-ID").value_or("");
    ASSERT_FALSE(call_id.empty()) << ringing;

    // The window's acceptance: the referring line takes the call to the target.
    referring->setValue(QString::fromStdString(target_uri), QStringLiteral("dial"));
    referring->setValue(request.referred_by, QStringLiteral("referredBy"));
    referring->setValue(request.call_id, QStringLiteral("referredCallId"));
    ASSERT_TRUE(call_lines_->SetState(LnStateConnected, nullptr, *referring));
    const int placed = NSIPCommands::ReInitBlindConnectionLine(referring);
    ASSERT_GT(placed, 0);
    const auto target_reached = [&] {
      const auto until = std::chrono::steady_clock::now() + 5s;
      while (std::chrono::steady_clock::now() < until) {
        const call* record = engine::call_locate_call_by_cid(placed);
        if (record != nullptr && record->did > 0) return true;
        dispatch_for(20ms);
      }
      return false;
    };
    if (row.course == Course::kHungUpWhileRinging) {
      // The window's hang-up button once the target rings.
      ASSERT_TRUE(target_reached()) << peers::read_text_file(dir_.path() / "target.log");
      EXPECT_TRUE(actions_->HangUpLine(*referring));
      call_lines_->SetState(LnStateOff, nullptr, *referring);
    }
    // The stack gives up a call without a final answer 180 s after its INVITE; its clock stands in for the wait.
    struct ClockReset {
      ~ClockReset() { sipua::sipua_clock_reset(); }
    } clock_reset;
    if (row.course == Course::kNeverAnswered) {
      // The target ends its scenario once its provisional answer is out.
      ASSERT_TRUE(sipp_done(target)) << peers::read_text_file(dir_.path() / "target.log");
      dispatch_for(200ms);
      sipua::sipua_clock_advance(181);
      for (int pass = 0; pass < 10; ++pass) {
        sipua::__sipua_wakeup();
        dispatch_for(20ms);
      }
    }
    const std::string notify = notify_of(call_id, row.bound);
    EXPECT_EQ(peers::header_value(notify, "Subscription-State").value_or(""), "terminated;reason=noresource") << notify;
    EXPECT_NE(notify.find("Event: refer\r\n"), std::string::npos) << notify;
    EXPECT_TRUE(notify.ends_with(std::string("\r\n\r\n") + row.sipfrag)) << notify;
    if (row.course == Course::kAnsweredThenHeld) {
      // The hold's 200 is an answer of the same call.
      actions_->LineButtonPressedForLine(*referring);
      EXPECT_EQ(referring->State(), LnStateHolded);
      dispatch_for(1000ms);
      EXPECT_TRUE(actions_->HangUpLine(*referring));
      call_lines_->SetState(LnStateOff, nullptr, *referring);
    }
    dispatch_for(1500ms);
    EXPECT_TRUE(sipp_done(*sipp)) << peers::read_text_file(dir_.path() / "sipp.log");
    // Retransmissions of a NOTIFY keep its CSeq.
    std::set<std::string> notifies;
    for (const std::string& sent : phone_test::RunningStack::sent())
      if (sent.rfind("NOTIFY ", 0) == 0 && peers::header_value(sent, "Call-ID").value_or("") == call_id)
        notifies.insert(peers::header_value(sent, "CSeq").value_or(""));
    EXPECT_EQ(notifies.size(), 1u);
    if (row.course == Course::kAnsweredThenHeld)
      EXPECT_TRUE(sipp_done(target)) << peers::read_text_file(dir_.path() / "target.log");
    for (int slot = 1; slot < 6; ++slot) call_lines_->SetState(LnStateOff, nullptr, line(slot));
  }
}

}  // namespace
}  // namespace phone
