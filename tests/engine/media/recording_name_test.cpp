// Names of finished recordings.
// Scenarios:
// - the time stamp is the local time as "Tvx-%y-%m-%d-%H%M%S";
// - the path is "<directory>/<stamp>.wav", or the bare "<stamp>.wav" without a directory;
// - a path handed out before, or a file already there, moves the name on to "-2", "-3", ...
#include "engine/media/recorder/recording_name.h"

#include <gtest/gtest.h>

#include <fstream>

#include "peers/temp_dir.h"
#include "support/recording_places.h"

namespace {

TEST(RecordingNameTest, StampIsTheLocalTime) {
  const media_test::ScopedEnvironment zone("TZ", "UTC");
  tzset();
  struct Case {
    std::time_t when;
    const char* stamp;
  };
  for (const auto& c : {Case{0, "Tvx-70-01-01-000000"}, Case{1798761599, "Tvx-26-12-31-235959"},
                        Case{1767236645, "Tvx-26-01-01-030405"}}) {
    EXPECT_EQ(media::recording_time_stamp(c.when), c.stamp);
  }
}

TEST(RecordingNameTest, PathsAreNewEvenWithinOneSecond) {
  peers::TempDir dir("tvx-names-");
  const std::string folder = dir.path().string();
  EXPECT_EQ(media::unique_recording_path(folder, "Tvx-a"), folder + "/Tvx-a.wav");
  EXPECT_EQ(media::unique_recording_path(folder, "Tvx-a"), folder + "/Tvx-a-2.wav");
  EXPECT_EQ(media::unique_recording_path(folder, "Tvx-a"), folder + "/Tvx-a-3.wav");
  EXPECT_EQ(media::unique_recording_path(folder, "Tvx-b"), folder + "/Tvx-b.wav");

  std::ofstream(dir.path() / "Tvx-c.wav") << "earlier";
  std::ofstream(dir.path() / "Tvx-c-2.wav") << "earlier";
  EXPECT_EQ(media::unique_recording_path(folder, "Tvx-c"), folder + "/Tvx-c-3.wav");

  EXPECT_EQ(media::unique_recording_path("", "Tvx-d"), "Tvx-d.wav");
  EXPECT_EQ(media::unique_recording_path("", "Tvx-d"), "Tvx-d-2.wav");
}

}  // namespace
