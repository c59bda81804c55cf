// Call recording and the recordings browser as a person uses them: the program under Xvfb, with an older recording
// (a 1000 Hz tone) in its recordings folder, opens the browser from the main menu's Recordings item, calls baresip
// through kamailio, records from the call view and hangs up. The new stereo 8000 Hz "Tvx-...wav" shows up as a
// second row of the open browser soon after the converter's rename; opened again from the menu, the browser has it
// at the top, and a double click plays it (the 440 Hz tone of the call) into the sound server's speaker. The delete
// button removes the file and its row, leaving the older recording unselected.
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <cmath>
#include <sstream>

#include "logged_in_program.h"
#include "peers/ffprobe.h"
#include "support/sound_signals.h"

namespace {

using namespace shell_test;

// Points and strips of the browser window: its close and delete buttons, and its table's rows.
constexpr QPoint kCloseButton{15, 12};
constexpr QPoint kDeleteButton{423, 324};
constexpr int kFirstRowTop = 51;
constexpr int kRowHeight = 30;
constexpr int kNameColumnLeft = 16;
constexpr int kNameColumnRight = 208;
// A point of the size column right of its text.
constexpr int kSizeColumnBlank = 280;

// The window as the X server shows it.
QImage shot(const std::string& window) {
  return QGuiApplication::primaryScreen()->grabWindow(std::stoul(window)).toImage();
}

class RecordingsEndToEnd : public LoggedInProgram {
 protected:
  std::filesystem::path folder() const { return home_.path() / "Music" / "com.qelm.Tavrinolex"; }

  // Writes the older recording before the program starts.
  void put_older_recording() const {
    std::filesystem::create_directories(folder());
    const auto made =
        peers::run_program({"ffmpeg", "-loglevel", "error", "-f", "lavfi", "-i", "sine=frequency=1000:duration=4",
                            "-ar", "8000", "-ac", "1", (folder() / "older.wav").string()});
    ASSERT_EQ(made.exit_status, 0) << made.output;
  }

  std::vector<std::filesystem::path> recordings() const {
    std::vector<std::filesystem::path> found;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder(), error)) {
      const std::string name = entry.path().filename().string();
      if (name.rfind("Tvx-", 0) == 0 && entry.path().extension() == ".wav") found.push_back(entry.path());
    }
    return found;
  }

  // Main menu (the window's context menu), Call, Recordings; the browser window's X id.
  std::optional<std::string> open_browser(const std::string& window) const {
    peers::run_program({"xdotool", "mousemove", "--window", window, "150", "20", "click", "3"});
    std::this_thread::sleep_for(500ms);
    peers::run_program(
        {"xdotool", "key", "Down", "Down", "Down", "Down", "Right", "Down", "Down", "Down", "Down", "Return"});
    std::optional<std::string> browser;
    wait_for([&] { return (browser = browser_window()).has_value(); }, 10s);
    return browser;
  }
  // The X id of the browser's window while it is shown. xdotool also prints X errors, for windows (the menu's)
  // that went while it searched, so only a line of digits counts.
  static std::optional<std::string> browser_window() {
    std::istringstream found(
        peers::run_program({"xdotool", "search", "--onlyvisible", "--name", "^Recordings$"}).output);
    for (std::string line; std::getline(found, line);) {
      if (!line.empty() && line.find_first_not_of("0123456789") == std::string::npos) return line;
    }
    return std::nullopt;
  }

  // The number of rows from the top of the browser's table that show a name, as the X server draws them.
  static int rows_shown(const std::string& browser) {
    const QImage image = shot(browser);
    int rows = 0;
    while (row_has_text(image, rows)) ++rows;
    return rows;
  }
  static bool row_has_text(const QImage& image, int row) {
    const int top = kFirstRowTop + row * kRowHeight;
    for (int y = top + 2; y < top + kRowHeight - 2; ++y) {
      for (int x = kNameColumnLeft; x < kNameColumnRight; ++x) {
        if (image.valid(x, y) && qGray(image.pixel(x, y)) > 170) return true;
      }
    }
    return false;
  }
  // Whether some row of the table is drawn in the selection's colour.
  static bool any_row_selected(const std::string& browser) {
    const QImage image = shot(browser);
    const QColor selection(0x4a, 0x6f, 0xa5);
    for (int y = kFirstRowTop; y < kFirstRowTop + 4 * kRowHeight; ++y) {
      if (image.valid(kSizeColumnBlank, y) && image.pixelColor(kSizeColumnBlank, y) == selection) return true;
    }
    return false;
  }
};

// The power of the `hz` tone in the speaker's samples from `from` on.
double tone_after(std::size_t from, double hz) {
  return media_test::tone_power(media_test::monitor_after("speaker", from), hz);
}

TEST_F(RecordingsEndToEnd, RecordedCallIsListedAtTheTopPlayedAndDeleted) {
  ASSERT_NO_FATAL_FAILURE(put_older_recording());
  const std::optional<std::string> window = start_logged_in();
  ASSERT_TRUE(window.has_value()) << log();
  std::optional<std::string> browser = open_browser(*window);
  ASSERT_TRUE(browser.has_value()) << log();
  // Dragged aside, clear of the call view.
  peers::run_program({"xdotool", "windowmove", "--sync", *browser, "500", "300"});
  ASSERT_TRUE(wait_for([&] { return rows_shown(*browser) == 1; }, 5s));

  ASSERT_TRUE(call_tester(*window)) << log();
  click(*window, kCallViewRecordButton);
  std::this_thread::sleep_for(2s);
  click(*window, kCallViewEndButton);
  ASSERT_TRUE(baresip_->wait_for_event("CALL_CLOSED", 10s).has_value()) << log();

  ASSERT_TRUE(wait_for([&] { return recordings().size() == 1; }, 20s))
      << peers::run_program({"find", home_.path().string(), "-name", "*Tvx*"}).output << log();
  const Clock::time_point renamed = Clock::now();
  const std::filesystem::path recording = recordings().front();
  const auto probe = peers::probe_audio_stream(recording);
  EXPECT_EQ(peers::probe_field(probe, "channels"), "2") << peers::audio_format_text(probe);
  EXPECT_EQ(peers::probe_field(probe, "sample_rate"), "8000") << peers::audio_format_text(probe);
  // The watch's latency is 1.0 s; the bound leaves room for a loaded machine.
  EXPECT_TRUE(wait_for([&] { return rows_shown(*browser) == 2; }, 5s)) << log();
  std::printf(
      "the new recording was listed %lld ms after the rename\n",
      static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - renamed).count()));

  click(*browser, kCloseButton);
  ASSERT_TRUE(wait_for([&] { return !browser_window().has_value(); }, 5s));
  browser = open_browser(*window);
  ASSERT_TRUE(browser.has_value()) << log();
  ASSERT_TRUE(wait_for([&] { return rows_shown(*browser) == 2; }, 5s));

  // The top row is the new recording: its double click plays the call's 440 Hz, not the older 1000 Hz.
  const std::size_t before = media_test::sound_server()->monitor_samples("speaker").size();
  const std::string top_row_y = std::to_string(kFirstRowTop + kRowHeight / 2);
  peers::run_program(
      {"xdotool", "mousemove", "--window", *browser, "60", top_row_y, "click", "--repeat", "2", "--delay", "80", "1"});
  ASSERT_TRUE(wait_for(
      [&] { return media_test::sound_server()->monitor_samples("speaker").size() > before + 2 * media_test::kRate; },
      10s));
  EXPECT_GT(tone_after(before, 440), 20 * tone_after(before, 1000)) << log();
  EXPECT_TRUE(any_row_selected(*browser));

  click(*browser, kDeleteButton);
  EXPECT_TRUE(wait_for([&] { return !std::filesystem::exists(recording); }, 5s)) << log();
  EXPECT_TRUE(wait_for([&] { return rows_shown(*browser) == 1; }, 5s)) << log();
  EXPECT_FALSE(any_row_selected(*browser));
  EXPECT_TRUE(std::filesystem::exists(folder() / "older.wav"));
}

}  // namespace
