// The walk of the recordings folder over fixture folders: a missing folder, names by case and folder, unreadable
// entries (a dangling link, as the tests run as root), a link loop walked once, links to files, folders named .wav;
// the creation date by birth time.
#include "app/RecPlayer/records_listing.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "fixture_folder.h"

namespace {

using recplayer::ListRecords;
using recplayer_test::FixtureFolder;

QStringList names_of(const std::vector<recplayer::NRecord>& records) {
  QStringList names;
  for (const auto& record : records) {
    names.append(record.filename);
  }
  names.sort();
  return names;
}

TEST(ListRecords, MissingFolderGivesNoRows) { EXPECT_TRUE(ListRecords("/nonexistent/tvx-recordings").empty()); }

TEST(ListRecords, OnlyReadableLowerCaseWavFilesAreListedByTheirRelativePath) {
  FixtureFolder folder;
  folder.write("b.wav", 2000);
  folder.write("A.WAV");
  folder.write("c.wav.txt");
  folder.write("x/a.wav");
  folder.write("x/y/deep.wav");
  QDir(folder.path()).mkpath("folder.wav");
  folder.link("missing.wav", "gone.wav");
  const auto records = ListRecords(folder.path());
  EXPECT_EQ(names_of(records), (QStringList{"b.wav", "x/a.wav", "x/y/deep.wav"}));
  const auto b = std::find_if(records.begin(), records.end(), [](const auto& r) { return r.filename == "b.wav"; });
  ASSERT_NE(b, records.end());
  EXPECT_EQ(b->filesize, 2000);
  EXPECT_TRUE(b->creationdate.isValid());
}

TEST(ListRecords, LinkLoopIsWalkedOnceAndLinksToFilesAreListed) {
  FixtureFolder folder;
  folder.write("x/a.wav", 300);
  folder.link("..", "x/up");
  folder.link(folder.path() + "/x/a.wav", "linked.wav");
  const auto records = ListRecords(folder.path());
  EXPECT_EQ(names_of(records), (QStringList{"linked.wav", "x/a.wav"}));
  for (const auto& record : records) {
    EXPECT_EQ(record.filesize, 300) << record.filename.toStdString();
  }
  EXPECT_EQ(recplayer::SubfoldersOf(folder.path()), QStringList{folder.path() + "/x"});
}

// A file changed after it was born stays as old as it was born where the file system keeps birth times (the tests'
// temporary folders do); procfs keeps none, so its files are dated by their last change.
TEST(CreationDate, IsTheBirthTimeElseTheLastModification) {
  FixtureFolder folder;
  folder.write("a.wav");
  const QString path = folder.path() + "/a.wav";
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadWrite));
  const QDateTime changed = QDateTime::currentDateTime().addDays(1);
  ASSERT_TRUE(file.setFileTime(changed, QFileDevice::FileModificationTime));
  file.close();
  const QDateTime born = QFileInfo(path).birthTime();
  ASSERT_TRUE(born.isValid()) << "the temporary folder keeps no birth times";
  EXPECT_EQ(recplayer::CreationDate(path), born);
  EXPECT_LT(recplayer::CreationDate(path), changed.addSecs(-3600));

  const QString no_birth = "/proc/self/status";
  ASSERT_FALSE(QFileInfo(no_birth).birthTime().isValid());
  EXPECT_EQ(recplayer::CreationDate(no_birth), QFileInfo(no_birth).lastModified());
  EXPECT_TRUE(recplayer::CreationDate(no_birth).isValid());
}

TEST(PathFromFileName, NeedsAFolderAndAName) {
  EXPECT_EQ(recplayer::PathFromFileName("/r", "x/a.wav"), "/r/x/a.wav");
  EXPECT_TRUE(recplayer::PathFromFileName("", "a.wav").isEmpty());
  EXPECT_TRUE(recplayer::PathFromFileName("/r", "").isEmpty());
}

}  // namespace
