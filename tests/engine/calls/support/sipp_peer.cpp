// SIPp runs and the capture of sent messages.
#include "support/sipp_peer.h"

#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>

#include "peers/sip_text.h"
#include "sipua/sipua.h"

namespace calls_test {
namespace {

// Guards gSent: keep_sent appends under it and all() copies under it, so the searches below scan
// their own copy without holding it.
std::mutex gSentLock;
std::vector<std::string> gSent;

// The stack's callback is a plain function with no object to write to, so the texts go to
// file-level storage. Received messages and ones that cannot be turned into text are left out.
void keep_sent(osip_message_t* message, int received) {
  if (received != 0) return;
  char* text = nullptr;
  size_t length = 0;
  if (osip_message_to_str(message, &text, &length) != 0) return;
  std::lock_guard<std::mutex> hold(gSentLock);
  // Copied by length, then released with osip_free because libosip2 allocated the buffer.
  gSent.emplace_back(text, length);
  osip_free(text);
}

// A file that cannot be opened reads as empty text.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream file(path);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// The closing space ends the code: 200 gives "SIP/2.0 200 ", which is matched against the start of
// a message.
std::string status_prefix(int status) { return "SIP/2.0 " + std::to_string(status) + " "; }

}  // namespace

// Patches the scenario's text, writes the copy into the run's own temporary directory, builds the
// command line and starts SIPp on that copy, so the original stays untouched.
SippPeer::SippPeer(const std::string& scenario, int target_port,
                   const std::vector<std::pair<std::string, std::string>>& keys, int calls, int pause_ms,
                   bool media_port)
    : dir_("tvx-calls-sipp-") {
  // SIPp reads status lines when it loads the scenario, so those come in as "@name@" marks replaced here.
  std::string text = read_file(std::filesystem::path(TVX_CALL_SCENARIOS) / scenario);
  for (const auto& [name, value] : keys) {
    if (name.empty() || name[0] != '@') continue;
    // The search resumes behind the inserted value, so a value that contains its own name is not
    // replaced again and the loop ends.
    for (std::size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + value.size()))
      text.replace(at, name.size(), value);
  }
  const std::filesystem::path scenario_file = dir_.path() / scenario;
  // The temporary stream closes at the end of this statement, so the file is written out before
  // SIPp is started to read it.
  std::ofstream(scenario_file) << text;
  std::vector<std::string> arguments = {"-sf",
                                        scenario_file.string(),
                                        "-m",
                                        std::to_string(calls),
                                        "-d",
                                        std::to_string(pause_ms),
                                        "-nostdin",
                                        "-timeout",
                                        "30s",
                                        "-timeout_error",
                                        "-trace_err",
                                        "-error_file",
                                        (dir_.path() / "errors.log").string()};
  // The second pass takes what the first skipped: {"user", "bob"} becomes -key user bob, and
  // {"-r", "5"} becomes -r 5. An option is followed by its value even when that is empty.
  for (const auto& [name, value] : keys) {
    if (!name.empty() && name[0] == '@') continue;
    if (name.empty() || name[0] != '-') arguments.push_back("-key");
    arguments.push_back(name);
    arguments.push_back(value);
  }
  if (target_port > 0) arguments.push_back("127.0.0.1:" + std::to_string(target_port));
  sipp_ = std::make_unique<peers::Sipp>(arguments, dir_.path() / "sipp.log", media_port);
}

std::string SippPeer::uri(const std::string& user) const {
  return "<sip:" + user + "@127.0.0.1:" + std::to_string(port()) + ">";
}

bool SippPeer::finished(std::chrono::milliseconds within) { return sipp_->ends_within(within); }

std::string SippPeer::log() const {
  return read_file(dir_.path() / "sipp.log") + read_file(dir_.path() / "errors.log");
}

// Clears the store before registering the callback, so a case does not see texts kept for an
// earlier one.
SentMessages::SentMessages() {
  std::lock_guard<std::mutex> hold(gSentLock);
  gSent.clear();
  sipua::sipua_set_cbsip_message(keep_sent);
}

SentMessages::~SentMessages() { sipua::sipua_set_cbsip_message(nullptr); }

std::vector<std::string> SentMessages::all() const {
  std::lock_guard<std::mutex> hold(gSentLock);
  return gSent;
}

// CSeq reads like "1 INVITE", so its tail is compared with the method: 8 characters against 6,
// from position 2. Requiring the longer size first keeps that subtraction from wrapping below
// zero.
std::string SentMessages::last_answer(int status, const std::string& method) const {
  std::vector<std::string> sent = all();
  for (auto message = sent.rbegin(); message != sent.rend(); ++message) {
    std::optional<std::string> cseq = peers::header_value(*message, "CSeq");
    bool answers_method = cseq.has_value() && cseq->size() > method.size() &&
                          cseq->compare(cseq->size() - method.size(), method.size(), method) == 0;
    if (message->rfind(status_prefix(status), 0) == 0 && answers_method) return *message;
  }
  return "";
}

std::string SentMessages::last_request(const std::string& method) const {
  std::vector<std::string> sent = all();
  for (auto message = sent.rbegin(); message != sent.rend(); ++message)
    if (message->rfind(method + " ", 0) == 0) return *message;
  return "";
}

int SentMessages::answers(int status) const {
  int found = 0;
  // Counts by status alone, so a 200 to an INVITE and a 200 to a BYE both count.
  for (const std::string& message : all()) found += message.rfind(status_prefix(status), 0) == 0 ? 1 : 0;
  return found;
}

std::string body_of(const std::string& message) {
  std::size_t end = message.find("\r\n\r\n");
  return end == std::string::npos ? "" : message.substr(end + 4);
}

}  // namespace calls_test
