// The shell's helpers: picture fitting, the processor and version texts, and temporary files made from two threads.
#include "app/app_help.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/utsname.h>

#include <QSet>
#include <thread>
#include <vector>

#include "peers/temp_dir.h"

namespace {

// Checks the helpers against independent sources: a table of worked picture sizes, uname for the
// processor name and stat for the temporary files. The TempFiles fixture points XDG_DATA_HOME at
// its own directory, so returned paths can be compared with a known root. One of its tests makes
// files from two threads, the other blocks the bundle folder to reach the fallback.
TEST(ScaleImageProportionally, FitsTheBoxKeepingTheProportions) {
  struct Case {
    QSizeF image;
    QSizeF box;
    bool can_enlarge;
    QSizeF fitted;
  };
  // The smaller ratio decides: 3000x1000 in 300x300 gives min(0.1, 0.3) = 0.1, hence 300x100. For
  // 100x50 the ratio is min(3, 6) = 3, applied only when can_enlarge is set. A zero side in the
  // picture or the box gives 0x0.
  const Case cases[] = {
      {{3000, 1000}, {300, 300}, false, {300, 100}}, {{1000, 3000}, {300, 300}, false, {100, 300}},
      {{100, 50}, {300, 300}, false, {100, 50}},     {{100, 50}, {300, 300}, true, {300, 150}},
      {{100, 100}, {300, 200}, true, {200, 200}},    {{100, 0}, {300, 300}, true, {0, 0}},
      {{100, 50}, {300, 0}, true, {0, 0}},           {{0, 0}, {300, 300}, false, {0, 0}},
  };
  for (const Case& c : cases) {
    const QSizeF fitted = app::ScaleImageProportionally(c.image, c.box, c.can_enlarge);
    EXPECT_DOUBLE_EQ(fitted.width(), c.fitted.width()) << c.image.width() << "x" << c.image.height();
    EXPECT_DOUBLE_EQ(fitted.height(), c.fitted.height()) << c.image.width() << "x" << c.image.height();
  }
}

TEST(GetProcessorArch, IsTheKernelsMachineName) {
  utsname names{};
  ASSERT_EQ(uname(&names), 0);
  EXPECT_EQ(app::GetProcessorArch(), QString::fromLatin1(names.machine));
}

TEST(GetJustVersion, IsAtMostSixCharactersOfTheVersion) {
  const QString version = app::GetJustVersion();
  EXPECT_FALSE(version.isEmpty());
  EXPECT_LE(version.size(), 6);
}

class TempFiles : public ::testing::Test {
 protected:
  void SetUp() override { setenv("XDG_DATA_HOME", data_.path().c_str(), 1); }
  void TearDown() override { unsetenv("XDG_DATA_HOME"); }
  peers::TempDir data_{"tvx-tempfiles-"};
};

TEST_F(TempFiles, TwoThreadsGetDistinctEmptyPrivateFilesInTheBundleFolder) {
  constexpr int kPerThread = 50;
  // Each thread appends to its own vector, so no lock is needed; both are read only after the
  // joins.
  std::vector<QString> made[2];
  std::thread threads[2];
  for (int t = 0; t < 2; ++t) {
    threads[t] = std::thread([&made, t] {
      for (int i = 0; i < kPerThread; ++i) {
        if (auto path = app::MakeTempFileRef()) {
          made[t].push_back(*path);
        }
      }
    });
  }
  for (auto& thread : threads) {
    thread.join();
  }
  QSet<QString> paths;
  const QString folder = QString::fromStdString(data_.path().string()) + "/com.qelm.Tavrinolex/Tvx_TEMP";
  for (const auto& list : made) {
    // A failed creation adds nothing to its list, so it shows up here as a short count.
    ASSERT_EQ(list.size(), kPerThread);
    for (const QString& path : list) {
      paths.insert(path);
      EXPECT_TRUE(path.startsWith(folder)) << path.toStdString();
      struct stat info {};
      ASSERT_EQ(stat(path.toLocal8Bit().constData(), &info), 0) << path.toStdString();
      EXPECT_EQ(info.st_mode & 0777, 0600u);
      EXPECT_EQ(info.st_size, 0);
    }
  }
  // The set drops duplicates, so 100 entries mean that no path was handed out twice, within one
  // thread or across both.
  EXPECT_EQ(paths.size(), 2 * kPerThread);
}

TEST_F(TempFiles, AnUnwritableBundleFolderFallsBackToTheDataFolder) {
  const auto bundle = data_.path() / "com.qelm.Tavrinolex";
  // A plain file where the folder should be: it can be neither found nor made.
  FILE* blocker = fopen(bundle.c_str(), "w");
  ASSERT_NE(blocker, nullptr);
  fclose(blocker);
  const auto path = app::MakeTempFileRef();
  ASSERT_TRUE(path.has_value());
  EXPECT_TRUE(path->startsWith(QString::fromStdString(data_.path().string()) + "/Tvx_TEMP")) << path->toStdString();
}

}  // namespace
