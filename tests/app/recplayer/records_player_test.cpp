// The browser's player against a private PulseAudio server: a text file named .wav shows the notice and no player;
// a WAV selected and double-clicked plays on the output named under "outputN" (its monitor carries the tone) and a
// reload or a new selection stops it; stopping and playing again starts from the beginning.
#include <QLabel>
#include <QTest>
#include <cmath>
#include <vector>

#include "app/RecPlayer/nrecord_player_view.h"
#include "finder_fixture.h"
#include "support/sound_signals.h"

namespace {

using recplayer_test::FinderTest;

// One part of a test sound: a sine of `hz` for `seconds`.
struct Tone {
  double hz;
  double seconds;
};

// A 8000 Hz 16-bit mono WAV file of the tones one after another.
QByteArray tones_wav(std::initializer_list<Tone> tones) {
  std::vector<int16_t> samples;
  for (const Tone& tone : tones) {
    std::vector<int16_t> part(static_cast<size_t>(tone.seconds * media_test::kRate));
    media_test::fill_sine(part, tone.hz, 0.5);
    samples.insert(samples.end(), part.begin(), part.end());
  }
  const auto data_bytes = static_cast<quint32>(samples.size() * 2);
  QByteArray wav;
  const auto put32 = [&](quint32 v) { wav.append(reinterpret_cast<const char*>(&v), 4); };
  const auto put16 = [&](quint16 v) { wav.append(reinterpret_cast<const char*>(&v), 2); };
  wav.append("RIFF");
  put32(36 + data_bytes);
  wav.append("WAVEfmt ");
  put32(16);
  put16(1);
  put16(1);
  put32(8000);
  put32(16000);
  put16(2);
  put16(16);
  wav.append("data");
  put32(data_bytes);
  wav.append(reinterpret_cast<const char*>(samples.data()), static_cast<int>(data_bytes));
  return wav;
}

// The power of `hz` in the loudest half second for it that the headset's monitor recorded after `from`.
double heard_power(std::size_t from, double hz) {
  const auto heard = media_test::monitor_after("headset", from);
  return media_test::tone_power(media_test::loudest_half_second(heard, hz), hz);
}

class RecordsPlayerTest : public FinderTest {
 protected:
  void SetUp() override {
    FinderTest::SetUp();
    ASSERT_NE(media_test::sound_server(), nullptr);
    settings_.texts["outputN"] = "Headset";
  }
  void put(const QString& name, const QByteArray& content) {
    QFile file(folder_.path() + "/" + name);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
  }
  // Clicks the row showing `name`, and clicks it again as a double click when `twice`.
  void click_row(recplayer::NRecordsFinder& finder, const QString& name, bool twice) {
    ASSERT_TRUE(QTest::qWaitForWindowExposed(finder.window()));
    const int row = static_cast<int>(shown_names(finder).indexOf(name));
    ASSERT_GE(row, 0);
    QTableView* table = finder.tableView();
    const QPoint at = table->visualRect(table->model()->index(row, 0)).center();
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, at);
    if (twice) {
      QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, at);
    }
  }
  void double_click(recplayer::NRecordsFinder& finder, const QString& name) { click_row(finder, name, true); }
  // Plays `name` by a double click until the headset's monitor carries its first tone, `hz`; the monitor's length
  // before.
  std::size_t play_until_heard(recplayer::NRecordsFinder& finder, const QString& name, double hz) {
    const auto start = media_test::sound_server()->monitor_samples("headset").size();
    double_click(finder, name);
    EXPECT_TRUE(finder.movieView()->isPlaying());
    EXPECT_TRUE(app_test::wait_until([&] { return heard_power(start, hz) > 0.01; }, 10000));
    return start;
  }
};

TEST_F(RecordsPlayerTest, FileThatCannotBePlayedShowsTheNoticeAndNoPlayer) {
  put("b.wav", "this is no sound file\n");
  auto* finder = open(folder_.path());
  finder->tableView()->selectRow(0);
  EXPECT_TRUE(finder->labelField()->isVisible());
  EXPECT_FALSE(finder->movieView()->isVisible());
  EXPECT_FALSE(finder->movieView()->hasSound());
}

TEST_F(RecordsPlayerTest, DoubleClickPlaysOnTheChosenOutputAndAReloadStopsIt) {
  put("tone.wav", tones_wav({{1000, 3.0}}));
  auto* finder = open(folder_.path());
  const auto start = media_test::sound_server()->monitor_samples("headset").size();
  double_click(*finder, "tone.wav");
  EXPECT_TRUE(finder->movieView()->isVisible());
  EXPECT_FALSE(finder->labelField()->isVisible());
  ASSERT_TRUE(finder->movieView()->isPlaying());
  ASSERT_TRUE(app_test::wait_until(
      [&] { return media_test::sound_server()->monitor_samples("headset").size() > start + media_test::kRate; }));
  const auto heard = media_test::monitor_after("headset", start);
  EXPECT_GT(media_test::tone_power(heard, 1000), 20 * media_test::tone_power(heard, 1500));
  finder->LoadRecords();
  EXPECT_FALSE(finder->movieView()->isPlaying());
  EXPECT_FALSE(finder->movieView()->isVisible());
}

TEST_F(RecordsPlayerTest, NewSelectionStopsThePlayingRecordingAndItsPlayerPlaysAtTheFirstPress) {
  put("one.wav", tones_wav({{1000, 4.0}}));
  put("two.wav", tones_wav({{1500, 4.0}}));
  auto* finder = open(folder_.path());
  play_until_heard(*finder, "one.wav", 1000);
  click_row(*finder, "two.wav", false);
  EXPECT_FALSE(finder->movieView()->isPlaying());
  EXPECT_TRUE(finder->movieView()->hasSound());
  EXPECT_TRUE(finder->movieView()->isVisible());
  const auto stopped = media_test::settled_monitor_length("headset");
  ASSERT_TRUE(app_test::wait_until(
      [&] { return media_test::sound_server()->monitor_samples("headset").size() > stopped + media_test::kRate; }));
  EXPECT_LT(heard_power(stopped, 1000), 0.001);
  // The player of the new selection plays at the first press.
  QTest::mouseClick(finder->movieView(), Qt::LeftButton);
  EXPECT_TRUE(finder->movieView()->isPlaying());
  EXPECT_TRUE(app_test::wait_until([&] { return heard_power(stopped, 1500) > 0.01; }, 10000));
}

// Every pause goes back to the beginning: stopped in the second tone, the player starts again with the first.
TEST_F(RecordsPlayerTest, StoppingAndPlayingAgainStartsFromTheBeginning) {
  put("steps.wav", tones_wav({{1000, 1.5}, {1500, 3.0}}));
  auto* finder = open(folder_.path());
  const auto start = play_until_heard(*finder, "steps.wav", 1000);
  ASSERT_TRUE(app_test::wait_until([&] { return heard_power(start, 1500) > 0.01; }, 10000));
  QTest::mouseClick(finder->movieView(), Qt::LeftButton);
  EXPECT_FALSE(finder->movieView()->isPlaying());
  EXPECT_EQ(finder->movieView()->text(), "Play");
  const auto stopped = media_test::settled_monitor_length("headset");
  QTest::mouseClick(finder->movieView(), Qt::LeftButton);
  EXPECT_TRUE(finder->movieView()->isPlaying());
  EXPECT_EQ(finder->movieView()->text(), "Stop");
  ASSERT_TRUE(app_test::wait_until([&] { return heard_power(stopped, 1000) > 0.01; }, 10000));
  const auto again = media_test::monitor_after("headset", stopped);
  const std::span<const int16_t> first_second(again.data(), std::min<std::size_t>(again.size(), media_test::kRate));
  EXPECT_GT(media_test::tone_power(first_second, 1000), 20 * media_test::tone_power(first_second, 1500));
}

}  // namespace
