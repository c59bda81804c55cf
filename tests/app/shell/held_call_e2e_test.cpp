// A call held as a person holds it: the program under Xvfb, logged in at kamailio, where baresip is registered as
// "tester" and answers at once; the call put on hold by a click on its line button.
//
// - End clicked on the held call: baresip gets the BYE and the call closes there;
// - quit (Ctrl+Q) with the call held: baresip gets the BYE;
// - while held, baresip receives the music on hold: its recording of what it received grows on while held, and holds
//   the music's first note and none of our microphone's tone.
#include <QFile>
#include <cstring>
#include <vector>

#include "logged_in_program.h"
#include "peers/sip_text.h"
#include "support/sound_signals.h"

namespace {

using namespace shell_test;

// Line 1's button: the buttons stand at (150, 80) in the window, 24 by 14.
constexpr QPoint kLineOneButton{162, 87};
constexpr double kMicrophoneHz = 440;  // LoggedInProgram's microphone
constexpr double kMusicFirstNoteHz = 261.63;

// A 16-bit PCM wav as baresip's sndfile module writes it.
struct Wav {
  int rate = 0;
  int channels = 0;
  std::vector<std::int16_t> frames;  // interleaved
};

std::optional<Wav> read_wav(const std::filesystem::path& path) {
  const std::string bytes = read_file(path);
  if (bytes.size() < 44 || bytes.compare(0, 4, "RIFF") != 0) return std::nullopt;
  Wav wav;
  std::size_t at = 12;
  while (at + 8 <= bytes.size()) {
    std::uint32_t size = 0;
    std::memcpy(&size, bytes.data() + at + 4, 4);
    const std::string id = bytes.substr(at, 4);
    if (id == "fmt " && at + 16 <= bytes.size()) {
      std::uint16_t channels = 0;
      std::uint32_t rate = 0;
      std::memcpy(&channels, bytes.data() + at + 10, 2);
      std::memcpy(&rate, bytes.data() + at + 12, 4);
      wav.channels = channels;
      wav.rate = static_cast<int>(rate);
    } else if (id == "data") {
      // A recording still being written has no final size yet: take what is there.
      const std::size_t length = (bytes.size() - at - 8) / 2;
      wav.frames.resize(length);
      if (length > 0) std::memcpy(wav.frames.data(), bytes.data() + at + 8, length * 2);
      break;
    }
    at += 8 + size + (size & 1);
  }
  if (wav.rate <= 0 || wav.channels <= 0) return std::nullopt;
  return wav;
}

// The first channel at 8000 Hz from the frame `from` on; the tones lie far below any rate's aliasing.
std::vector<std::int16_t> first_channel_at_8000_hz(const Wav& wav, std::size_t from) {
  const std::size_t step = static_cast<std::size_t>(std::max(1, wav.rate / media_test::kRate)) * wav.channels;
  std::vector<std::int16_t> samples;
  for (std::size_t i = from * wav.channels; i < wav.frames.size(); i += step) samples.push_back(wav.frames[i]);
  return samples;
}

std::size_t frames_of(const Wav& wav) { return wav.frames.size() / static_cast<std::size_t>(wav.channels); }

class HeldCallEndToEnd : public LoggedInProgram {
 protected:
  // Clicks line 1's button and waits until baresip acknowledged the sendonly re-INVITE.
  ::testing::AssertionResult hold_by_line_button(const std::string& window) {
    click(window, kLineOneButton);
    for (auto invite = baresip_->wait_for_request("INVITE", 10s); invite.has_value();
         invite = baresip_->wait_for_request("INVITE", 10s)) {
      if (peers::message_body(*invite).find("a=sendonly") == std::string::npos) continue;
      if (baresip_->wait_for_request("ACK", 10s).has_value()) return ::testing::AssertionSuccess();
      break;
    }
    return ::testing::AssertionFailure() << "no hold reached baresip";
  }
};

TEST_F(HeldCallEndToEnd, EndClickedOnACallHeldByItsLineButtonSendsTheBye) {
  const std::optional<std::string> window = start_logged_in();
  ASSERT_TRUE(window.has_value()) << log();
  ASSERT_TRUE(call_tester(*window)) << log();
  ASSERT_TRUE(hold_by_line_button(*window)) << log();

  click(*window, kCallViewEndButton);
  EXPECT_TRUE(baresip_->wait_for_request("BYE", 10s).has_value()) << log();
  EXPECT_TRUE(baresip_->wait_for_event("CALL_CLOSED", 10s).has_value());
}

TEST_F(HeldCallEndToEnd, QuitWithACallHeldByItsLineButtonSendsTheBye) {
  const std::optional<std::string> window = start_logged_in();
  ASSERT_TRUE(window.has_value()) << log();
  ASSERT_TRUE(call_tester(*window)) << log();
  ASSERT_TRUE(hold_by_line_button(*window)) << log();

  peers::run_program({"xdotool", "windowfocus", "--sync", *window, "key", "ctrl+q"});
  EXPECT_TRUE(baresip_->wait_for_request("BYE", 10s).has_value()) << log();
  EXPECT_TRUE(wait_for([&] { return exit_status().has_value(); }, 20s)) << log();
}

class HeldCallMusicEndToEnd : public HeldCallEndToEnd {
 protected:
  void SetUp() override {
    HeldCallEndToEnd::SetUp();
    if (HasFatalFailure()) return;
    // baresip again, recording what it receives.
    baresip_.reset();
    std::filesystem::create_directories(received());
    peers::BaresipOptions options;
    options.registrar = "127.0.0.1:" + std::to_string(kamailio_->port());
    options.auto_answer = true;
    options.sip_trace = true;
    options.recording_dir = received().string();
    baresip_ = peers::Baresip::start(options);
    ASSERT_NE(baresip_, nullptr);
  }

  std::filesystem::path received() const { return home_.path() / "received"; }

  // baresip's recording of what it received in the call ("dump-<time>-dec.wav").
  std::optional<std::filesystem::path> recording() const {
    for (const auto& entry : std::filesystem::directory_iterator(received()))
      if (entry.path().filename().string().ends_with("-dec.wav")) return entry.path();
    return std::nullopt;
  }
};

TEST_F(HeldCallMusicEndToEnd, TheHeldPeerReceivesTheMusicOnHold) {
  const std::optional<std::string> window = start_logged_in();
  ASSERT_TRUE(window.has_value()) << log();
  ASSERT_TRUE(wait_for([&] { return kamailio_->rpc("ul.dump").find("tester") != std::string::npos; }, 10s));
  ASSERT_TRUE(call_tester(*window)) << log();
  std::optional<std::filesystem::path> file;
  ASSERT_TRUE(wait_for([&] { return (file = recording()).has_value(); }, 10s));
  ASSERT_TRUE(hold_by_line_button(*window)) << log();

  std::optional<Wav> wav;
  ASSERT_TRUE(wait_for([&] { return (wav = read_wav(*file)).has_value(); }, 5s));
  const std::size_t held_from = frames_of(*wav);
  // Three seconds of the held call received: baresip records only what reaches it.
  const bool grew = wait_for(
      [&] {
        wav = read_wav(*file);
        return wav.has_value() && frames_of(*wav) >= held_from + 3 * static_cast<std::size_t>(wav->rate);
      },
      15s);
  EXPECT_TRUE(grew) << "nothing received while held";

  click(*window, kCallViewEndButton);
  ASSERT_TRUE(baresip_->wait_for_event("CALL_CLOSED", 10s).has_value()) << log();
  wav = read_wav(*file);
  ASSERT_TRUE(wav.has_value());
  // The recording's last second: the file lags behind what baresip received, so it is later than held_from.
  const std::size_t frames = frames_of(*wav);
  const std::size_t last_second = frames > static_cast<std::size_t>(wav->rate) ? frames - wav->rate : 0;
  const std::vector<std::int16_t> held = first_channel_at_8000_hz(*wav, std::max(held_from, last_second));
  const double music =
      media_test::tone_power(media_test::loudest_half_second(held, kMusicFirstNoteHz), kMusicFirstNoteHz);
  const double microphone = media_test::tone_power(media_test::loudest_half_second(held, kMicrophoneHz), kMicrophoneHz);
  EXPECT_GT(music, 0.0005) << held.size() << " samples";
  EXPECT_GT(music, 20 * microphone) << held.size() << " samples";
}

}  // namespace
