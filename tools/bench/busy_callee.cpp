/*
 * Registers a UDP socket as a callee, then turns incoming INVITEs into arrival times a benchmark
 * can subtract. next_invite and drain read the same socket and both reply through answer_busy. The
 * Call-IDs kept in calls_ tell a new call from a retransmission, which next_invite answers but
 * does not report.
 */
#include "busy_callee.h"

#include <algorithm>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "peers/sip_text.h"
#include "peers/text_file.h"

namespace bench {

using namespace std::chrono_literals;

namespace {

bool starts_with_ignoring_case(const std::string& line, const std::string& prefix) {
  // The length test comes first so that std::equal does not read past a line shorter than the
  // prefix.
  return line.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), line.begin(), [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
         });
}

bool is_response(const std::string& bytes) { return bytes.rfind("SIP/2.0 ", 0) == 0; }

}  // namespace

void write_in_new_folder(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  peers::write_text_file(path, text);
}

bool held_within(std::chrono::milliseconds limit, const std::function<bool()>& done) {
  // The check comes before the deadline test and the sleep, so done runs at least once even with a
  // zero limit, and success returns without a further pause.
  for (const auto end = Clock::now() + limit; !done(); std::this_thread::sleep_for(20ms))
    if (Clock::now() > end) return false;
  return true;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  // For an even count this is the upper of the two middle values: 1, 2, 3, 4 gives index 2, so 3.
  return values.empty() ? 0 : values[values.size() / 2];
}

double ms_between(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

Callee::Callee(uint16_t registrar) : registrar_(registrar) {
  const std::string here = "127.0.0.1:" + std::to_string(socket_.port());
  socket_.send_to(registrar_,
                  peers::sip_message({"REGISTER sip:127.0.0.1:" + std::to_string(registrar_) + " SIP/2.0",
                                      "Via: SIP/2.0/UDP " + here + ";branch=z9hG4bK-bench-register", "Max-Forwards: 70",
                                      "From: <sip:tester@127.0.0.1>;tag=bench", "To: <sip:tester@127.0.0.1>",
                                      "Call-ID: bench-register@127.0.0.1", "CSeq: 1 REGISTER",
                                      "Contact: <sip:tester@" + here + ">", "Expires: 3600"}));
  const auto answer = socket_.receive_matching(5s, [](const peers::Datagram& d) { return is_response(d.bytes); });
  if (!answer || peers::status_code(answer->bytes) != 200) throw std::runtime_error("the callee did not register");
}

std::optional<Clock::time_point> Callee::next_invite() {
  const auto end = Clock::now() + 15s;
  while (Clock::now() < end) {
    const auto datagram = socket_.receive(500ms);
    if (!datagram || peers::first_line(datagram->bytes).rfind("INVITE ", 0) != 0) continue;
    answer_busy(*datagram);
    // insert reports true only for a Call-ID not seen before; a repeat has been answered above,
    // and the loop goes on waiting towards the same 15 s end.
    if (calls_.insert(peers::header_value(datagram->bytes, "Call-ID").value_or("")).second)
      return datagram->received_at;
  }
  return std::nullopt;
}

void Callee::drain() {
  for (const peers::Datagram& datagram : socket_.receive_all(100ms))
    if (peers::first_line(datagram.bytes).rfind("INVITE ", 0) == 0) answer_busy(datagram);
}

void Callee::answer_busy(const peers::Datagram& invite) {
  std::string answer = "SIP/2.0 486 Busy Here\r\n";
  std::istringstream lines(invite.bytes);
  // getline strips only the newline, so the blank line between headers and body reads as "\r" and
  // ends the loop before the body. Copying in order keeps several Via lines in the request's
  // sequence.
  for (std::string line; std::getline(lines, line) && line != "\r";) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    for (const char* name : {"Via:", "v:", "From:", "f:", "Call-ID:", "i:", "CSeq:"})
      if (starts_with_ignoring_case(line, name)) answer += line + "\r\n";
    if (starts_with_ignoring_case(line, "To:") || starts_with_ignoring_case(line, "t:"))
      answer += line + ";tag=busy\r\n";
  }
  socket_.send_to(invite.from_port, answer + "Content-Length: 0\r\n\r\n");
}

}  // namespace bench
