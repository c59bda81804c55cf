// Being transferred: a SIPp transferor calls the phone core (its lines answered as by a click, the transfer request
// accepted as the main window does with `advAutoRefer` on) and an auto-answering baresip in one run, one call at a
// time; once answered it sends a REFER to a SIPp callee, which answers at once. For each side it prints the
// transfers completed of those attempted, the time from the REFER to the final NOTIFY (median and 90th percentile),
// the CPU time per transfer of the transferee's process, and the ratios of the two.
#include <unistd.h>

#include <QCoreApplication>
#include <QRegularExpression>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "bench_cli.h"
#include "callee_run.h"
#include "engine/media/settings/setting_keys.h"
#include "peers/baresip.h"
#include "peers/free_port.h"
#include "peers/process.h"
#include "peers/sip_text.h"
#include "peers/temp_dir.h"
#include "phone/line_keys.h"
#include "phone/nsip_commands.h"
#include "phone_under_bench.h"
#include "sipp_step.h"

namespace {

using namespace std::chrono_literals;

constexpr int kDefaultCalls = 20;
// One transfer a second, one at a time (-l 1): the transferred call and the one to the target fit in the lines.
constexpr int kRate = 1;
constexpr int kTargetCallMs = 100;

struct Measured {
  bench::SippResult sipp;
  std::vector<double> transfer_ms;  // REFER to final NOTIFY of each completed transfer
  double cpu_ms_per_transfer = 0;
};

// One message of SIPp's message log: when it went or came (seconds of the day) and its text.
struct LoggedMessage {
  double at = 0;
  bool sent = false;
  std::string text;
};

// SIPp's message log: each message follows a rule of dashes ending in its date and time (microseconds) and a line
// saying whether it was sent or received.
std::vector<LoggedMessage> read_message_log(const std::filesystem::path& path) {
  std::vector<LoggedMessage> messages;
  std::ifstream file(path);
  for (std::string line; std::getline(file, line);) {
    if (line.rfind("-----", 0) == 0 && line.size() > 15) {
      const std::string clock = line.substr(line.size() - 15);  // HH:MM:SS.uuuuuu
      LoggedMessage message;
      message.at =
          std::stod(clock.substr(0, 2)) * 3600 + std::stod(clock.substr(3, 2)) * 60 + std::stod(clock.substr(6));
      std::getline(file, line);
      message.sent = line.find(" sent") != std::string::npos;
      messages.push_back(message);
    } else if (!messages.empty() && (!line.empty() || !messages.back().text.empty())) {
      messages.back().text += line + "\r\n";
    }
  }
  return messages;
}

// SIPp measures whole milliseconds, too coarse for a peer that finishes within one: the times of its message log
// instead, from each call's first REFER to its first NOTIFY whose subscription is terminated.
std::vector<double> transfer_times(const std::filesystem::path& path) {
  std::map<std::string, double> referred_at;
  std::vector<double> times;
  for (const LoggedMessage& message : read_message_log(path)) {
    const std::string call_id = peers::header_value(message.text, "Call-ID").value_or("");
    if (message.sent && message.text.rfind("REFER ", 0) == 0) {
      referred_at.emplace(call_id, message.at);
      continue;
    }
    const bool final_notify =
        !message.sent && message.text.rfind("NOTIFY ", 0) == 0 &&
        peers::header_value(message.text, "Subscription-State").value_or("").rfind("terminated", 0) == 0;
    const auto referred = referred_at.find(call_id);
    if (!final_notify || referred == referred_at.end()) continue;
    if (message.at >= referred->second) times.push_back((message.at - referred->second) * 1000);
    referred_at.erase(referred);
  }
  return times;
}

// The main window's part: a transfer request places the target on the referring line.
class AcceptingWindow : public phone::CallEventsWindow {
 public:
  void CallDialDirect(const QString& refer_to, const phone::ServerPtr&, const QString& referred_by,
                      int call_id) override {
    phone::NLine* line = lines->GetReferLine(referred_by);
    if (line == nullptr) return;
    lines->SetState(phone::LnStateHolded, nullptr, *line);
    line->setValue(QString(refer_to).remove(QRegularExpression(QStringLiteral("^sip:"))), phone::line_key::kDial);
    line->setValue(referred_by, phone::line_key::kReferredBy);
    line->setValue(call_id, phone::line_key::kReferredCallId);
    lines->SetState(phone::LnStateConnected, nullptr, *line);
    phone::NSIPCommands::ReInitBlindConnectionLine(line);
  }
  void CallTransfer() override {}
  phone::NLines* lines = nullptr;
};

// A line button of the main window: a line answered by a click stays selected only with one, as in the program.
class LineButton : public phone::LineButton {
 public:
  explicit LineButton(int slot) : slot_(slot) {}
  int tag() const override { return slot_; }
  bool IsPressed() const override { return pressed_; }
  void SetPressed(bool pressed) override { pressed_ = pressed; }
  void SetImageName(const QString&) override {}

 private:
  int slot_;
  bool pressed_ = false;
};

// The transfer target: a SIPp callee on its own port that answers each call and ends it after a moment.
class TransferTarget {
 public:
  explicit TransferTarget(int calls)
      : port_(peers::free_udp_port()),
        sipp_({"sipp", "-sf", TVX_CALL_UAS_SCENARIO, "-i", "127.0.0.1", "-p", std::to_string(port_), "-mp",
               std::to_string(peers::free_udp_port()), "-m", std::to_string(calls), "-d", std::to_string(kTargetCallMs),
               "-nostdin", "-timeout", std::to_string(calls * 5 + 20) + "s"},
              dir_.path() / "sipp.log") {
    std::this_thread::sleep_for(300ms);
  }
  std::string uri() const { return "sip:bench@127.0.0.1:" + std::to_string(port_); }

 private:
  peers::TempDir dir_{"tvx-transfer-bench-"};
  uint16_t port_;
  peers::Process sipp_;
};

Measured measure(uint16_t port, pid_t transferee, int calls, const bench::CalleePump& pump) {
  Measured measured;
  TransferTarget target(calls);
  const peers::TempDir dir("tvx-transferor-");
  const std::filesystem::path messages = dir.path() / "messages.log";
  const bench::SippStep step{
      .target_port = port,
      .user = "tester",
      .rate = kRate,
      .length = std::chrono::seconds(calls / kRate),
      .extra_arguments = {"-l", "1", "-key", "target", target.uri(), "-trace_msg", "-message_file", messages.string()}};
  const bench::CalleeRun run = bench::run_at_callee(
      transferee, [&] { return bench::run_sipp_step(TVX_TRANSFER_SCENARIO, step); }, pump);
  measured.sipp = run.sipp;
  measured.transfer_ms = transfer_times(messages);
  if (!measured.transfer_ms.empty())
    measured.cpu_ms_per_transfer = run.cpu_seconds * 1000 / static_cast<double>(measured.transfer_ms.size());
  return measured;
}

// Answers a ringing line as a click on it does.
void answer_ringing(phone::NLines& lines) {
  for (int slot = 1; slot < 6; ++slot) {
    if (lines.line(slot)->State() == phone::LnStateRinging) lines.SelectLine(*lines.line(slot));
  }
}

Measured measure_phone(int calls) {
  AcceptingWindow window;
  bench::PhoneUnderBench phone(&window);
  window.lines = &phone.lines();
  LineButton buttons[] = {LineButton(1), LineButton(2), LineButton(3), LineButton(4), LineButton(5)};
  for (LineButton& button : buttons) phone.lines().GetImageForLineButton(button);
  // A caller without an account of ours rings as a peer.
  phone.defaults().set(setting::kAdvFoneConn, true);
  return measure(phone.sip_port(), getpid(), calls, [&](const std::atomic<bool>& done) {
    bench::pump_qt_loop(done, [&] { answer_ringing(phone.lines()); });
  });
}

Measured measure_baresip(int calls) {
  peers::BaresipOptions options;
  options.auto_answer = true;
  auto baresip = peers::Baresip::start(options);
  if (baresip == nullptr) return {};
  return measure(baresip->sip_port(), baresip->process_group(), calls, bench::wait_for);
}

void print_side(const char* name, const Measured& measured) {
  if (measured.sipp.ran)
    std::printf("%-8s %5zu/%-5zu %8.3f %8.3f %8.3f\n", name, measured.transfer_ms.size(), measured.sipp.sent,
                bench::percentile(measured.transfer_ms, 0.5), bench::percentile(measured.transfer_ms, 0.9),
                measured.cpu_ms_per_transfer);
  else
    std::printf("%-8s did not run\n", name);
}

void print_run(int calls, const Measured& ours, const Measured& theirs) {
  std::printf(
      "%d transfers, one at a time, from a SIPp transferor to a SIPp callee (answers at once, ends after %d ms): "
      "completed/attempted, REFER to final NOTIFY p50 and p90 (ms), CPU per transfer of the transferee (ms)\n",
      calls, kTargetCallMs);
  print_side("phone", ours);
  print_side("baresip", theirs);
  std::printf(
      "ratios phone/baresip: REFER to final NOTIFY p50 %s, cpu per transfer %s\n",
      bench::ratio(bench::percentile(ours.transfer_ms, 0.5), bench::percentile(theirs.transfer_ms, 0.5)).c_str(),
      bench::ratio(ours.cpu_ms_per_transfer, theirs.cpu_ms_per_transfer).c_str());
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  const auto run = bench::measure_side_by_side<Measured>(argc, argv, kDefaultCalls, measure_phone, measure_baresip);
  if (!run) return 2;
  print_run(run->calls, run->ours, run->theirs);
  return !run->ours.transfer_ms.empty() && !run->theirs.transfer_ms.empty() ? 0 : 1;
}
