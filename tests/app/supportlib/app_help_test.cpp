// The shell's helpers: the processor and version texts, and temporary files made from two threads.
#include "app/Support/app_help.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/utsname.h>

#include <QSet>
#include <thread>
#include <vector>

#include "peers/temp_dir.h"

namespace {

// The expected text comes from the running kernel, so the test is tied to no one architecture.
TEST(GetProcessorArch, IsTheKernelsMachineName) {
  utsname names{};
  ASSERT_EQ(uname(&names), 0);
  EXPECT_EQ(app::GetProcessorArch(), QString::fromLatin1(names.machine));
}

// A version shorter than six characters is expected whole, since left(6) then returns the entire
// string.
TEST(GetJustVersion, IsTheFirstSixCharactersOfTheBundlesVersion) {
  EXPECT_EQ(app::GetJustVersion(), QStringLiteral(TVX_BUNDLE_VERSION).left(6));
}

class TempFiles : public ::testing::Test {
 protected:
  // Set before the test body starts its threads, so the environment does not change while they
  // run.
  void SetUp() override { setenv("XDG_DATA_HOME", data_.path().c_str(), 1); }
  void TearDown() override { unsetenv("XDG_DATA_HOME"); }
  peers::TempDir data_{"tvx-tempfiles-"};
};

TEST_F(TempFiles, TwoThreadsGetDistinctEmptyPrivateFilesInTheBundleFolder) {
  constexpr int kPerThread = 50;
  // Each thread appends only to its own list, so the lists need no lock.
  std::vector<QString> made[2];
  std::thread threads[2];
  for (int t = 0; t < 2; ++t) {
    threads[t] = std::thread([&made, t] {
      for (int i = 0; i < kPerThread; ++i) {
        // A failed call adds nothing and shows later as a list shorter than kPerThread.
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
    ASSERT_EQ(list.size(), kPerThread);
    for (const QString& path : list) {
      paths.insert(path);
      EXPECT_TRUE(path.startsWith(folder)) << path.toStdString();
      struct stat info {};
      ASSERT_EQ(stat(path.toLocal8Bit().constData(), &info), 0) << path.toStdString();
      // The mask drops the file type bits; 0600 leaves reading and writing to the owner alone.
      EXPECT_EQ(info.st_mode & 0777, 0600u);
      EXPECT_EQ(info.st_size, 0);
    }
  }
  // The set merges equal paths, so 2 * 50 = 100 entries prove that no path was given twice, within
  // a thread or across both.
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
