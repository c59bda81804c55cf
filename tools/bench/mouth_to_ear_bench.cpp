// Mouth to ear through kamailio on a private PulseAudio server: the phone core (its stack, media engine and sound
// device) calls a baresip registered at kamailio, and a click fed into the caller's microphone source is looked for on
// the callee's speaker sink, then the reverse; beside it a second baresip calls the same baresip the same way. Each
// side places 10 calls (or the number given), PCMU on every one, and each click is found by cross-correlation.
// Printed per direction: the median, the spread and the largest distance from the median; then our sender and our
// receiver each beside baresip's (the same baresip at the other end), and the one-way path with our sender and our
// receiver (ours to baresip plus baresip to ours, less baresip to baresip) beside baresip to baresip, as ratios.
#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench_cli.h"
#include "engine/calls/calls.h"
#include "paced_feed.h"
#include "peers/kamailio.h"
#include "peers/pulse_server.h"
#include "phone/line_keys.h"
#include "phone_under_bench.h"
#include "pulse_baresip.h"
#include "sipp_step.h"
#include "timed_capture.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kDefaultCalls = 10;
constexpr std::size_t kClickSamples = 80;  // 10 ms
constexpr auto kCallBound = 10s;
// Jitter buffers and the sound server's streams settle before the first click.
constexpr auto kSettle = 2s;
constexpr auto kEarWindow = 1500ms;

// The click: 10 ms of loud noise, the same each time, then silence to the end of the frame.
bench::FeedFrame click_frame() {
  bench::FeedFrame frame{};
  unsigned state = 12345;
  for (std::size_t i = 0; i < kClickSamples; ++i) {
    state = state * 1103515245 + 12345;
    frame[i] = static_cast<int16_t>(static_cast<int>((state >> 16) % 24001) - 12000);
  }
  return frame;
}

// One mouth (a pipe source's feed) and one ear (a sink's monitor).
struct Direction {
  const char* name;
  bench::PacedFeed& mouth;
  bench::TimedCapture& ear;
  std::vector<double> ms;
  int missed = 0;
};

void click(Direction& direction) {
  const auto frame = click_frame();
  const auto [written, backlog] = direction.mouth.burst();
  const auto heard = direction.ear.find(std::span(frame).first(kClickSamples), written, kEarWindow);
  if (heard)
    direction.ms.push_back(std::chrono::duration<double, std::milli>(*heard - written - backlog).count());
  else
    ++direction.missed;
}

// A click each way in an answered call.
void click_both_ways(Direction& there, Direction& back) {
  std::this_thread::sleep_for(kSettle);
  click(there);
  std::this_thread::sleep_for(500ms);
  click(back);
}

// The phone core calls tester through kamailio; tester (auto answering) hangs up.
void ours_calls(int calls, uint16_t registrar, bench::PulseBaresip& callee, Direction& there, Direction& back) {
  bench::PhoneUnderBench phone;
  const phone::ServerPtr account = phone::NServer::ServerWithObject(
      {{"user", "alice"}, {"address", QStringLiteral("127.0.0.1:%1").arg(registrar)}, {"codec", 1}});
  phone::NLine& line = *phone.lines().line(1);
  for (int call = 0; call < calls; ++call) {
    phone.lines().SetState(phone::LnStateReady, account, line);
    phone.lines().SetState(phone::LnStateDialing, account, line);
    line.setValue(QStringLiteral("tester"), phone::line_key::kDial);
    phone.actions().DialAtLine(line);
    if (!bench::PhoneUnderBench::run_until([&] { return line.State() == phone::LnStateConnected; }, kCallBound)) {
      std::fprintf(stderr, "our call %d did not connect; baresip's log:\n%s\n", call + 1, callee.log().c_str());
      return;
    }
    click_both_ways(there, back);
    callee.hangup();
    if (!bench::PhoneUnderBench::run_until(
            [&] { return line.State() == phone::LnStateOff && engine::count_calls() == 0; }, kCallBound)) {
      std::fprintf(stderr, "our call %d did not end\n", call + 1);
      return;
    }
  }
}

void baresip_calls(int calls, const std::string& callee_uri, bench::PulseBaresip& caller, Direction& there,
                   Direction& back) {
  for (int call = 0; call < calls; ++call) {
    if (!caller.dial(callee_uri) || !caller.wait_for_event("CALL_ESTABLISHED", kCallBound)) {
      std::fprintf(stderr, "baresip's call %d did not connect; its log:\n%s\n", call + 1, caller.log().c_str());
      return;
    }
    click_both_ways(there, back);
    caller.hangup();
    caller.wait_for_event("CALL_CLOSED", kCallBound);
    std::this_thread::sleep_for(300ms);
  }
}

double median(const std::vector<double>& values) { return values.empty() ? 0 : bench::percentile(values, 0.5); }

void print_direction(const Direction& direction) {
  if (direction.ms.empty()) {
    std::printf("%-22s no click found (%d missed)\n", direction.name, direction.missed);
    return;
  }
  const double middle = median(direction.ms);
  const auto [low, high] = std::minmax_element(direction.ms.begin(), direction.ms.end());
  const double farthest = std::max(middle - *low, *high - middle);
  std::printf("%-22s median %6.1f ms  min %6.1f  max %6.1f  farthest from median %5.1f ms  found %zu/%zu\n",
              direction.name, middle, *low, *high, farthest, direction.ms.size(),
              direction.ms.size() + static_cast<std::size_t>(direction.missed));
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  const int calls = argc > 1 ? std::atoi(argv[1]) : kDefaultCalls;
  auto sound = peers::PulseServer::start({{"speaker", "Speaker"}, {"bspeaker", "Tester"}, {"cspeaker", "Carol"}},
                                         {{"microphone", "Microphone"}, {"bmic", "TesterMic"}, {"cmic", "CarolMic"}});
  auto kamailio = sound ? peers::Kamailio::start() : nullptr;
  if (!kamailio) {
    std::fprintf(stderr, "mouth_to_ear_bench: needs pulseaudio, pulseaudio-utils, kamailio and baresip\n");
    return 2;
  }
  const std::string registrar = "127.0.0.1:" + std::to_string(kamailio->port());
  auto tester = bench::PulseBaresip::start({"tester", registrar, "bspeaker", "bmic", true, 1});
  auto carol = bench::PulseBaresip::start({"carol", registrar, "cspeaker", "cmic", false, 1});
  if (!tester || !carol) return 2;

  const auto fifo = [&](const char* name) {
    return ::open(sound->fifo(name).c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  };
  const int our_fifo = fifo("microphone"), tester_fifo = fifo("bmic"), carol_fifo = fifo("cmic");
  {
    bench::PacedFeed our_mouth(our_fifo, -1, click_frame());
    bench::PacedFeed tester_mouth(tester_fifo, -1, click_frame());
    bench::PacedFeed carol_mouth(carol_fifo, -1, click_frame());
    bench::TimedCapture our_ear(sound->address(), "speaker.monitor");
    bench::TimedCapture tester_ear(sound->address(), "bspeaker.monitor");
    bench::TimedCapture carol_ear(sound->address(), "cspeaker.monitor");
    Direction ours_to_baresip{"ours -> tester", our_mouth, tester_ear, {}, 0};
    Direction baresip_to_ours{"tester -> ours", tester_mouth, our_ear, {}, 0};
    Direction baresip_to_baresip{"carol -> tester", carol_mouth, tester_ear, {}, 0};
    Direction baresip_back{"tester -> carol", tester_mouth, carol_ear, {}, 0};

    bench::print_load_average("before");
    ours_calls(calls, kamailio->port(), *tester, ours_to_baresip, baresip_to_ours);
    baresip_calls(calls, "sip:tester@" + registrar, *carol, baresip_to_baresip, baresip_back);
    bench::print_load_average("after");

    std::printf("%d calls each, PCMU, through kamailio, one click each way per call (10 ms noise, cross-correlated)\n",
                calls);
    for (const Direction* direction : {&ours_to_baresip, &baresip_to_ours, &baresip_to_baresip, &baresip_back})
      print_direction(*direction);
    // Both ends at tester's: the first pair shares its receiver, the second its sender.
    std::printf("senders into tester: ours %.1f ms, carol's %.1f ms, ratio %s\n", median(ours_to_baresip.ms),
                median(baresip_to_baresip.ms),
                bench::ratio(median(ours_to_baresip.ms), median(baresip_to_baresip.ms)).c_str());
    std::printf("receivers of tester: ours %.1f ms, carol's %.1f ms, ratio %s\n", median(baresip_to_ours.ms),
                median(baresip_back.ms), bench::ratio(median(baresip_to_ours.ms), median(baresip_back.ms)).c_str());
    // ours -> tester less carol -> tester leaves our sender less carol's; tester -> ours adds tester's sender (as
    // carol's) and our receiver.
    const double theirs = median(baresip_to_baresip.ms);
    const double ours = median(ours_to_baresip.ms) + median(baresip_to_ours.ms) - theirs;
    std::printf("one way with both ends ours %.1f ms, with both ends baresip %.1f ms, ratio %s\n", ours, theirs,
                bench::ratio(ours, theirs).c_str());
  }
  for (int fd : {our_fifo, tester_fifo, carol_fifo}) ::close(fd);
  return 0;
}
