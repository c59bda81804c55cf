// The account's REGISTER against a SIPp registrar, and what the program takes from its 200 (RFC 3261 section 10.2,
// RFC 3581 for rport).
//
// Each row is one SIPp run that answers only when the REGISTER carries, byte for byte, the Expires of the account's
// clamped period and the Allow and both Supported lines; an account's route leads it to SIPp while its registrar
// is elsewhere (the stack sends the first Route as the next hop, not as a header); its 200 sets the expiry and the top
// Via's rport and received. From the answer the registration's refresh period follows (45 75, 90 105, 100 100,
// 5000 3600), and a public port other than the Contact's is recorded (the same port, or rport without received, is
// not). The Via's transport and the TLS From's "epid" are read from the built request in register_requests_test.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "peers/sipp.h"
#include "peers/temp_dir.h"
#include "peers/text_file.h"
#include "peers/udp_peer.h"
#include "phone/nsip_commands.h"
#include "register/registration.h"
#include "requests/stack_lock.h"
#include "running_stack.h"

namespace phone {
namespace {

using namespace std::chrono_literals;

constexpr const char* kAllow = "INVITE, ACK, CANCEL,  BYE, REFER, NOTIFY, MESSAGE, SUBSCRIBE, INFO";

struct RegisterCase {
  const char* name;
  QString expired;
  bool route;
  const char* expires_sent;  // the REGISTER's Expires line
  int expires_answered;
  // Appended to the answer's top Via; "[$contact_port]" is the port of the REGISTER's Contact.
  const char* via_params;
  int period;
  bool port_recorded;
};

// A line of the message exactly as given (the regex's only special character in these lines is '.').
std::string whole_line(const std::string& line) { return "[[:cntrl:]]" + line + "[[:cntrl:]]"; }

// The text as an XML attribute value.
std::string xml_escaped(const std::string& text) {
  std::string escaped;
  for (const char c : text) {
    if (c == '<')
      escaped += "&lt;";
    else if (c == '>')
      escaped += "&gt;";
    else
      escaped += c;
  }
  return escaped;
}

std::string check(const std::string& name, const std::string& regexp) {
  return "      <ereg regexp=\"" + xml_escaped(regexp) + "\" search_in=\"msg\" check_it=\"true\" assign_to=\"" + name +
         "\"/>\n";
}

// A registrar that answers 200 to one REGISTER holding the lines; with a line missing it sends nothing.
std::string scenario(const std::vector<std::string>& lines, const RegisterCase& row) {
  std::string checks;
  std::string names;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    checks += check("line" + std::to_string(i), whole_line(lines[i]));
    names += "line" + std::to_string(i) + ",";
  }
  checks += check("via,sent_by,branch", "Via: SIP/2.0/UDP ([^;[:cntrl:]]*)[^[:cntrl:]]*branch=([^;[:cntrl:]]*)");
  checks += check("contact,contact_port", "Contact: <sip:[^@]*@[^:>]*:([0-9]+)");
  // Variables only checked, never sent, must be named as used.
  return "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\n<scenario name=\"register\">\n"
         "  <recv request=\"REGISTER\">\n    <action>\n" +
         checks +
         "    </action>\n  </recv>\n  <send><![CDATA[\nSIP/2.0 200 OK\n"
         "Via: SIP/2.0/UDP [$sent_by];branch=[$branch]" +
         row.via_params +
         "\n[last_From:]\n[last_To:];tag=sipp[call_number]\n[last_Call-ID:]\n[last_CSeq:]\n[last_Contact:]\n"
         "Expires: " +
         std::to_string(row.expires_answered) + "\nContent-Length: 0\n\n]]></send>\n  <Reference variables=\"" + names +
         "via,contact,contact_port\"/>\n</scenario>\n";
}

class RegisterAgainstSipp : public ::testing::Test {
 protected:
  ServerPtr account(const RegisterCase& row) const {
    auto server = std::make_shared<NServer>();
    server->setValue(QStringLiteral("127.0.0.1:%1").arg(sipp_port_), QStringLiteral("address"));
    server->setValue(QStringLiteral("alice"), QStringLiteral("user"));
    // With a route the registrar is elsewhere: the route alone leads the REGISTER to SIPp.
    const uint16_t registrar_port = row.route ? elsewhere_port_ : sipp_port_;
    server->setValue(QStringLiteral("sip:127.0.0.1:%1").arg(registrar_port), QStringLiteral("registrar"));
    server->setValue(row.expired, QStringLiteral("expired"));
    if (row.route)
      server->setValue(QStringLiteral("<sip:127.0.0.1:%1;lr>").arg(sipp_port_), QStringLiteral("dnsRoute"));
    return server;
  }

  static std::vector<std::string> expected_lines(const RegisterCase& row) {
    return {std::string("Expires: ") + row.expires_sent, std::string("Allow: ") + kAllow, "Supported: 100rel",
            "Supported: path"};
  }

  // The stack's event that answers the registration, or null; the caller frees it.
  static sipua::sipua_event* answer_to(int rid) {
    const auto until = std::chrono::steady_clock::now() + 5s;
    while (std::chrono::steady_clock::now() < until) {
      sipua::sipua_event* event = sipua::sipua_event_wait(0, 50);
      if (event == nullptr) continue;
      if (event->rid == rid && event->type == sipua::SIPUA_REGISTRATION_SUCCESS) return event;
      sipua::sipua_event_free(event);
    }
    return nullptr;
  }

  static int refresh_period_of(int rid) {
    StackLock lock(StackLock::kRequestTries);
    sipua::sipua_reg* registration = nullptr;
    return lock.held() && sipua::sipua_reg_find_id(&registration, rid) == 0 ? registration->reg_period : -1;
  }

  phone_test::RunningStack stack_;
  uint16_t sipp_port_ = 0;    // the running SIPp's
  peers::UdpPeer elsewhere_;  // a registrar that never answers
  uint16_t elsewhere_port_ = elsewhere_.port();
};

TEST_F(RegisterAgainstSipp, TheRegistrarGetsTheAccountsRegisterAndItsAnswerIsTaken) {
  // The other public port goes last: the port it records for the account stays for the rows after it.
  const RegisterCase cases[] = {
      {"30 asks 100 first", QStringLiteral("30"), false, "100", 45, "", 75, false},
      {"0 is the default", QStringLiteral("0"), false, "1200", 90, "", 105, false},
      {"empty is the default", QString(), false, "1200", 100, "", 100, false},
      {"7200 is at most 3600", QStringLiteral("7200"), false, "3600", 5000, "", 3600, false},
      {"the account's route", QStringLiteral("600"), true, "600", 600, "", 600, false},
      {"the contact's port", QStringLiteral("600"), false, "600", 600, ";rport=[$contact_port];received=198.51.100.7",
       600, false},
      {"rport without received", QStringLiteral("600"), false, "600", 600, ";rport=40000", 600, false},
      {"another public port", QStringLiteral("600"), false, "600", 600, ";rport=40000;received=198.51.100.7", 600,
       true},
  };
  for (const RegisterCase& row : cases) {
    SCOPED_TRACE(row.name);
    peers::TempDir dir("tvx-sipp-");
    peers::write_text_file(dir.path() / "register.xml", scenario(expected_lines(row), row));
    peers::Sipp sipp({"-sf", (dir.path() / "register.xml").string(), "-m", "1", "-nostdin", "-timeout", "20s"},
                     dir.path() / "sipp.log");
    sipp_port_ = sipp.port();
    const ServerPtr server = account(row);
    const int rid = NSIPCommands::SendRegister(*server);
    ASSERT_GE(rid, 0);
    sipua::sipua_event* answer = answer_to(rid);
    ASSERT_NE(answer, nullptr) << "SIPp did not answer:\n"
                               << phone_test::RunningStack::last_request("REGISTER") << "\n"
                               << peers::read_text_file(dir.path() / "sipp.log");
    EXPECT_EQ(NSIPCommands::RPortNeedsRestart(answer, QStringLiteral("alice")), row.port_recorded);
    EXPECT_EQ(NSIPCommands::UpdateExpireTime(answer, *server), 0);
    EXPECT_EQ(refresh_period_of(rid), row.period);
    sipua::sipua_event_free(answer);
    sipp.stop();
  }
}

}  // namespace
}  // namespace phone
