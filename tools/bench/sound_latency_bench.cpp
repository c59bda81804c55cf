// Latency through the call sound device beside PulseAudio's own tools doing the same work, on a private server with a
// null sink and a pipe source: a burst written into the speaker pipe until it shows on the sink's monitor, and a burst
// fed into the pipe source until it reaches the microphone pipe. pacat and parec, at the same buffer sizes, carry the
// same bursts. Each figure is the median of several bursts; the speaker pipe is kept at most two frames full, so the
// deliberate 400 ms silence after an underrun and the backlog it leaves are not counted.
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <optional>
#include <thread>
#include <vector>

#include "engine/media/media.h"
#include "engine/media/sound/pulse_stream.h"
#include "paced_feed.h"
#include "peers/pulse_server.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kBursts = 9;
constexpr int16_t kLoud = 12000;

class NoPreferences : public media::SoundPreferences {
 public:
  std::string text_setting(std::string_view) const override { return ""; }
  void UpdateAudio() override {}
};

// Marks the moment the first loud sample arrives after arm().
class BurstDetector {
 public:
  void arm() {
    heard_ = {};
    armed_ = true;
  }
  void feed(const int16_t* samples, std::size_t count) {
    if (!armed_) {
      return;
    }
    for (std::size_t i = 0; i < count; ++i) {
      if (samples[i] > kLoud / 2 || samples[i] < -kLoud / 2) {
        heard_ = Clock::now().time_since_epoch().count();
        armed_ = false;
        return;
      }
    }
  }
  std::optional<Clock::time_point> wait(std::chrono::milliseconds timeout) const {
    const auto deadline = Clock::now() + timeout;
    while (armed_ && Clock::now() < deadline) {
      std::this_thread::sleep_for(1ms);
    }
    return armed_ ? std::nullopt : std::optional(Clock::time_point(Clock::duration(heard_.load())));
  }

 private:
  std::atomic<bool> armed_ = false;
  std::atomic<Clock::rep> heard_ = 0;
};

// Reads 16-bit samples from `fd` into the detector until stopped.
class FdReader {
 public:
  FdReader(int fd, BurstDetector& detector) : fd_(fd), detector_(detector), thread_([this] { run(); }) {}
  ~FdReader() {
    stop_ = true;
    thread_.join();
  }

 private:
  void run() {
    std::array<int16_t, 256> buffer;
    while (!stop_) {
      const auto got = ::read(fd_, buffer.data(), sizeof buffer);
      if (got > 0) {
        detector_.feed(buffer.data(), static_cast<std::size_t>(got) / 2);
      } else {
        std::this_thread::sleep_for(1ms);
      }
    }
  }
  int fd_;
  BurstDetector& detector_;
  std::atomic<bool> stop_ = false;
  std::thread thread_;
};

double median_ms(std::vector<double> values) {
  if (values.empty()) {
    return -1;
  }
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// The median delay of kBursts bursts from `feed` to `detector`, less the audio waiting before each burst.
double measure(bench::PacedFeed& feed, BurstDetector& detector) {
  std::this_thread::sleep_for(1000ms);  // past the start's silence, buffers settled
  std::vector<double> delays;
  for (int i = 0; i < kBursts; ++i) {
    detector.arm();
    const auto [written, backlog] = feed.burst();
    if (const auto heard = detector.wait(2000ms)) {
      delays.push_back(std::chrono::duration<double, std::milli>(*heard - written - backlog).count());
    }
    std::this_thread::sleep_for(300ms);
  }
  return median_ms(delays);
}

// The burst: a square wave at a quarter of the rate, loud enough to stand out of any rounding.
bench::FeedFrame loud_frame() {
  bench::FeedFrame loud;
  for (std::size_t i = 0; i < loud.size(); ++i) {
    loud[i] = i % 4 < 2 ? kLoud : -kLoud;
  }
  return loud;
}

double ms(std::optional<std::chrono::microseconds> latency) {
  return latency ? static_cast<double>(latency->count()) / 1000.0 : -1;
}

void monitor_callback(pa_stream* stream, size_t, void* detector) {
  const void* data = nullptr;
  size_t bytes = 0;
  while (pa_stream_readable_size(stream) > 0 && pa_stream_peek(stream, &data, &bytes) == 0 && bytes > 0) {
    if (data) {
      static_cast<BurstDetector*>(detector)->feed(static_cast<const int16_t*>(data), bytes / 2);
    }
    pa_stream_drop(stream);
  }
}

void print_row(const char* path, double ours, double server_figure, double peer) {
  std::printf("%-28s ours %7.1f ms  server says %7.1f ms  difference %6.1f ms  peer %7.1f ms  ratio %.2f\n", path, ours,
              server_figure, ours - server_figure, peer, peer > 0 ? ours / peer : 0.0);
}

}  // namespace

int main() {
  auto server = peers::PulseServer::start({{"speaker", "Speaker"}}, {{"microphone", "Microphone"}});
  auto connection = server ? media::PulseConnection::shared() : nullptr;
  if (!connection) {
    std::fprintf(stderr, "sound_latency_bench: no private sound server\n");
    return 1;
  }
  BurstDetector monitor_detector;
  std::unique_ptr<media::PulseStream> monitor;
  {
    media::PulseConnection::Lock lock(*connection);
    monitor = media::PulseStream::open(*connection, media::PulseStream::Direction::kRecord, "monitor",
                                       "speaker.monitor", 80, monitor_callback, &monitor_detector);
    monitor->cork(false);
  }
  const int fifo = ::open(server->fifo("microphone").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  media::make_sound_pipes();
  NoPreferences preferences;
  media::SoundDevice device(preferences);
  device.CreateDefaultAU();
  device.TestDefaultAU();
  device.StartRendering();

  double ours_speaker = 0;
  double ours_microphone = 0;
  {
    bench::PacedFeed speaker_feed(pipedesc[media::kPipeWrite], pipedesc[media::kPipeRead], loud_frame());
    ours_speaker = measure(speaker_feed, monitor_detector);
  }
  const double speaker_figure = ms(device.Latency(media::SoundDevice::Unit::kPlayback));
  double monitor_figure = 0;
  {
    media::PulseConnection::Lock lock(*connection);
    monitor_figure = ms(monitor->latency());
  }
  {
    BurstDetector microphone_detector;
    bench::PacedFeed microphone_feed(fifo, -1, loud_frame());
    FdReader reader(soundFromMic[media::kPipeRead], microphone_detector);
    ours_microphone = measure(microphone_feed, microphone_detector);
  }
  const double microphone_figure = ms(device.Latency(media::SoundDevice::Unit::kCapture));
  device.CloseDefaultAU();

  const std::string common = " --server=" + server->address() + " --raw --format=s16le --rate=8000 --channels=1 ";
  double peer_speaker = 0;
  double peer_microphone = 0;
  if (FILE* pacat = ::popen(("pacat" + common + "--latency-msec=40 --device=speaker").c_str(), "w")) {
    bench::PacedFeed feed(::fileno(pacat), -1, loud_frame());
    peer_speaker = measure(feed, monitor_detector);
  }
  if (FILE* parec = ::popen(("parec" + common + "--latency-msec=20 --device=microphone").c_str(), "r")) {
    BurstDetector detector;
    bench::PacedFeed feed(fifo, -1, loud_frame());
    FdReader reader(::fileno(parec), detector);
    peer_microphone = measure(feed, detector);
  }
  // The peers are left to end with the server.
  print_row("speaker pipe -> sink monitor", ours_speaker, speaker_figure + monitor_figure, peer_speaker);
  print_row("pipe source -> mic pipe", ours_microphone, microphone_figure, peer_microphone);
  {
    media::PulseConnection::Lock lock(*connection);
    monitor.reset();
  }
  ::close(fifo);
  media::close_sound_pipes();
  return 0;
}
