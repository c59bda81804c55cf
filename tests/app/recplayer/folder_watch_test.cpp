// The folder watch: changes written by another process into a subfolder are seen, a burst of files gives one call,
// a subfolder made later is watched after a rewatch, and a stopped watch calls nothing.
#include "app/RecPlayer/folder_watch.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include "fixture_folder.h"
#include "gui_wait.h"
#include "peers/run_program.h"

namespace {

using recplayer_test::FixtureFolder;

// Runs the loop for `ms` milliseconds.
void run_loop_for(int ms) {
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < ms) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
}

class FolderWatchTest : public testing::Test {
 protected:
  void SetUp() override { folder_.write("sub/first.wav"); }

  FixtureFolder folder_;
  int calls_ = 0;
  recplayer::FolderWatch watch_{[this] { ++calls_; }};
};

TEST_F(FolderWatchTest, FileWrittenByAnotherProcessIntoASubfolderIsSeen) {
  watch_.start(folder_.path());
  peers::run_program({"sh", "-c", "echo tone > sub/new.wav"}, folder_.fs_path());
  EXPECT_TRUE(app_test::wait_until([&] { return calls_ > 0; }));
}

TEST_F(FolderWatchTest, BurstOfTwentyFilesGivesOneCall) {
  watch_.start(folder_.path());
  for (int i = 0; i < 20; ++i) {
    folder_.write(QStringLiteral("sub/burst%1.wav").arg(i));
  }
  ASSERT_TRUE(app_test::wait_until([&] { return calls_ > 0; }));
  run_loop_for(1500);
  EXPECT_EQ(calls_, 1);
}

TEST_F(FolderWatchTest, SubfolderMadeLaterIsWatchedAfterARewatch) {
  watch_.start(folder_.path());
  folder_.write("later/a.wav");
  ASSERT_TRUE(app_test::wait_until([&] { return calls_ == 1; }));
  watch_.rewatch();
  folder_.write("later/b.wav");
  EXPECT_TRUE(app_test::wait_until([&] { return calls_ == 2; }));
}

TEST_F(FolderWatchTest, StoppedWatchCallsNothing) {
  watch_.start(folder_.path());
  folder_.write("sub/a.wav");
  watch_.stop();
  folder_.write("sub/b.wav");
  run_loop_for(1500);
  EXPECT_EQ(calls_, 0);
}

}  // namespace
