#include "support/sound_server.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <memory>
#include <sstream>

#include "engine/media/sound/audio_device_list.h"
#include "support/sound_signals.h"

namespace media_test {
namespace {

using namespace std::chrono_literals;

constexpr auto kMicrophonePiece = 20ms;
constexpr std::size_t kMicrophonePieceSamples = 160;

}  // namespace

peers::PulseServer* sound_server() {
  static const std::unique_ptr<peers::PulseServer> server =
      peers::PulseServer::start({{"speaker", "Speaker"}, {"headset", "Headset"}}, {{"microphone", "Microphone"}});
  return server.get();
}

std::string bundle_dir() { return TVX_BUNDLE_DIR; }

std::string tones_dir() { return bundle_dir() + "/Contents/Resources/Tones"; }

std::string TestPreferences::text_setting(std::string_view key) const {
  const auto found = texts.find(key);
  return found == texts.end() ? "" : found->second;
}

MicrophoneFeeder::MicrophoneFeeder(double frequency) : thread_([this, frequency] { run(frequency); }) {}

MicrophoneFeeder::~MicrophoneFeeder() {
  stop_ = true;
  thread_.join();
}

void MicrophoneFeeder::run(double frequency) {
  // The source holds the fifo open for reading, so opening it to write does not wait.
  const int fd = ::open(sound_server()->fifo("microphone").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    return;
  }
  std::array<int16_t, kMicrophonePieceSamples> piece;
  auto next = std::chrono::steady_clock::now();
  for (std::size_t offset = 0; !stop_; offset += piece.size()) {
    fill_sine(piece, frequency, 0.5, offset);
    [[maybe_unused]] const auto written = ::write(fd, piece.data(), sizeof piece);
    next += kMicrophonePiece;
    std::this_thread::sleep_until(next);
  }
  ::close(fd);
}

uint32_t output_id(const std::string& description) {
  return media::NAudioDeviceList::GetDevIdForName(false, description);
}

std::optional<double> stream_gain_db(const std::string& media_name) {
  const auto listing = sound_server()->pactl({"list", "sink-inputs"});
  if (!listing) {
    return std::nullopt;
  }
  // Each sink input's block starts with "Sink Input #"; its "Volume: mono: 59616 /  91% / -2.50 dB" line comes
  // before its properties.
  std::istringstream lines(*listing);
  std::string line;
  std::optional<double> db;
  while (std::getline(lines, line)) {
    if (line.find("Sink Input #") == 0) {
      db.reset();
    } else if (const auto at = line.find("Volume: mono:"); at != std::string::npos) {
      const auto slash = line.rfind('/');
      db = slash == std::string::npos ? std::nullopt : std::optional(std::stod(line.substr(slash + 1)));
    } else if (line.find("media.name = \"" + media_name + "\"") != std::string::npos) {
      return db;
    }
  }
  return std::nullopt;
}

std::size_t settled_monitor_length(const std::string& sink) {
  // What has been played by now reaches the recording within its latency; on a busy machine the recorder lags, so
  // the recording is read once it has grown by that much beyond its present length.
  constexpr std::size_t kRecorderLag = 3200;
  std::size_t length = sound_server()->monitor_samples(sink).size();
  const std::size_t wanted = length + kRecorderLag;
  for (const auto deadline = std::chrono::steady_clock::now() + 5s;
       length < wanted && std::chrono::steady_clock::now() < deadline;
       length = sound_server()->monitor_samples(sink).size()) {
    std::this_thread::sleep_for(20ms);
  }
  return length;
}

std::vector<int16_t> monitor_after(const std::string& sink, std::size_t from) {
  settled_monitor_length(sink);
  auto samples = sound_server()->monitor_samples(sink);
  if (from >= samples.size()) {
    return {};
  }
  return {samples.begin() + static_cast<std::ptrdiff_t>(from), samples.end()};
}

}  // namespace media_test
