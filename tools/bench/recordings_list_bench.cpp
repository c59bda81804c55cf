// The recordings browser's reload: LoadRecords over 2,000 recordings in 40 subfolders, and again after one new file,
// beside find listing the same folder with sizes and times. Runs under any Qt platform (offscreen without a display).
// Prints wall times and their ratio; nothing is compared against a limit.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include "app/HudKit/hud_window.h"
#include "app/RecPlayer/nrecords_finder.h"
#include "platform/main_thread.h"

namespace {

constexpr int kFolders = 40;
constexpr int kRecordings = 2000;
constexpr int kRuns = 10;

class NoSettings : public media::SoundPreferences {
 public:
  std::string text_setting(std::string_view) const override { return {}; }
  void UpdateAudio() override {}
};

void make_recordings(const QString& root) {
  for (int i = 0; i < kRecordings; ++i) {
    const QString folder = QStringLiteral("%1/sub%2").arg(root).arg(i % kFolders);
    QDir().mkpath(folder);
    QFile file(QStringLiteral("%1/Tvx-%2.wav").arg(folder).arg(i));
    file.open(QIODevice::WriteOnly);
    file.write(QByteArray(4096, '\0'));
  }
}

// The median wall time of `step` in milliseconds, each run after `before`.
double median_ms(const std::function<void()>& before, const std::function<void()>& step) {
  std::vector<double> times;
  for (int run = 0; run < kRuns; ++run) {
    before();
    QElapsedTimer timer;
    timer.start();
    step();
    times.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

void run_find(const QString& root) {
  QProcess find;
  find.setStandardOutputFile(QProcess::nullDevice());
  find.start("find", {root, "-name", "*.wav", "-printf", "%s %T@ %p\\n"});
  find.waitForFinished(-1);
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("DISPLAY")) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  QApplication application(argc, argv);
  QTemporaryDir root;
  make_recordings(root.path());
  platform::QtMainThread main_thread;
  NoSettings settings;
  recplayer::NRecordsFinder::Open(root.path(), main_thread, settings);
  recplayer::NRecordsFinder* finder = recplayer::GRecordsFinder();

  const auto nothing = [] {};
  int added = 0;
  const auto add_one = [&] {
    QFile file(QStringLiteral("%1/sub0/new-%2.wav").arg(root.path()).arg(added++));
    file.open(QIODevice::WriteOnly);
    file.write(QByteArray(4096, '\0'));
  };
  const double load = median_ms(nothing, [&] { finder->LoadRecords(); });
  const double reload = median_ms(add_one, [&] { finder->LoadRecords(); });
  const double find = median_ms(nothing, [&] { run_find(root.path()); });
  std::printf("recordings: %d in %d subfolders, median of %d runs\n", kRecordings, kFolders, kRuns);
  std::printf("LoadRecords:                 %8.2f ms  (%.2f x find)\n", load, load / find);
  std::printf("LoadRecords after one file:  %8.2f ms  (%.2f x find)\n", reload, reload / find);
  std::printf("find -printf:                %8.2f ms\n", find);
  finder->window()->close();
  return 0;
}
