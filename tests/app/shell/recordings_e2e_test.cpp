// Call recording and the recordings browser as a person uses them: the program under Xvfb calls baresip through
// kamailio, records from the call view and hangs up; a stereo 8000 Hz "Tvx-...wav" appears in the recordings folder.
// The main menu's Recordings item opens the browser; a double click on its top row plays the recording into the
// sound server's speaker, and the delete button removes the file.
#include <cmath>

#include "logged_in_program.h"
#include "peers/ffprobe.h"

namespace {

using namespace shell_test;

using RecordingsEndToEnd = LoggedInProgram;

// Points of the browser window: its top row and the delete button.
constexpr QPoint kTopRow{112, 66};
constexpr QPoint kDeleteButton{423, 324};

std::vector<std::filesystem::path> recordings_in(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> found;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("Tvx-", 0) == 0 && entry.path().extension() == ".wav") found.push_back(entry.path());
  }
  return found;
}

double loudness(const std::vector<int16_t>& samples, std::size_t from) {
  double sum = 0;
  for (std::size_t i = from; i < samples.size(); ++i) sum += double(samples[i]) * samples[i];
  return samples.size() > from ? std::sqrt(sum / double(samples.size() - from)) : 0;
}

TEST_F(RecordingsEndToEnd, RecordedCallIsListedPlayedAndDeleted) {
  const std::optional<std::string> window = start_logged_in();
  ASSERT_TRUE(window.has_value()) << log();
  ASSERT_TRUE(call_tester(*window)) << log();
  click(*window, kCallViewRecordButton);
  std::this_thread::sleep_for(2s);
  click(*window, kCallViewEndButton);
  ASSERT_TRUE(baresip_->wait_for_event("CALL_CLOSED", 10s).has_value()) << log();

  const std::filesystem::path folder = home_.path() / "Music" / "com.qelm.Tavrinolex";
  ASSERT_TRUE(wait_for([&] { return recordings_in(folder).size() == 1; }, 20s))
      << peers::run_program({"find", home_.path().string(), "-name", "*Tvx*"}).output << log();
  const std::filesystem::path recording = recordings_in(folder).front();
  const auto probe = peers::probe_audio_stream(recording);
  EXPECT_EQ(peers::probe_field(probe, "channels"), "2") << peers::audio_format_text(probe);
  EXPECT_EQ(peers::probe_field(probe, "sample_rate"), "8000") << peers::audio_format_text(probe);

  // Main menu, Call, Recordings.
  click(*window, {150, 20});
  std::this_thread::sleep_for(300ms);
  peers::run_program({"xdotool", "click", "3"});
  std::this_thread::sleep_for(500ms);
  peers::run_program({"xdotool", "key", "Down", "Down", "Down", "Right", "Down", "Down", "Down", "Down", "Return"});
  std::optional<std::string> browser;
  ASSERT_TRUE(wait_for(
      [&] {
        const std::string found =
            peers::run_program({"xdotool", "search", "--onlyvisible", "--name", "^Recordings$"}).output;
        if (!found.empty()) browser = found.substr(0, found.find('\n'));
        return browser.has_value();
      },
      10s))
      << log();

  const std::size_t before = media_test::sound_server()->monitor_samples("speaker").size();
  std::this_thread::sleep_for(1s);
  peers::run_program({"xdotool", "mousemove", "--window", *browser, std::to_string(kTopRow.x()),
                      std::to_string(kTopRow.y()), "click", "--repeat", "2", "--delay", "80", "1"});
  EXPECT_TRUE(
      wait_for([&] { return loudness(media_test::sound_server()->monitor_samples("speaker"), before) > 100; }, 10s))
      << log();

  click(*browser, kDeleteButton);
  EXPECT_TRUE(wait_for([&] { return !std::filesystem::exists(recording); }, 5s)) << log();
}

}  // namespace
