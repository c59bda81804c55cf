// The browser's player against a private PulseAudio server: a text file named .wav shows the notice and no player;
// a WAV selected and double-clicked plays on the output named under "outputN" (its monitor carries the tone) and a
// reload stops it.
#include <QLabel>
#include <QTest>
#include <cmath>
#include <vector>

#include "app/RecPlayer/nrecord_player_view.h"
#include "finder_fixture.h"
#include "support/sound_signals.h"

namespace {

using recplayer_test::FinderTest;

// A 8000 Hz 16-bit mono WAV file of a 1000 Hz sine, `seconds` long.
QByteArray sine_wav(double seconds) {
  std::vector<int16_t> samples(static_cast<size_t>(seconds * media_test::kRate));
  media_test::fill_sine(samples, 1000, 0.5);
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
  // Double-clicks the row showing `name`.
  void double_click(recplayer::NRecordsFinder& finder, const QString& name) {
    ASSERT_TRUE(QTest::qWaitForWindowExposed(finder.window()));
    const int row = static_cast<int>(shown_names(finder).indexOf(name));
    ASSERT_GE(row, 0);
    QTableView* table = finder.tableView();
    const QPoint at = table->visualRect(table->model()->index(row, 0)).center();
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, at);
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
  put("tone.wav", sine_wav(3.0));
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

}  // namespace
