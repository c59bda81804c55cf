// The browser's window over fixture folders: a missing or empty folder gives an empty, disabled list; rows newest
// first; one browser at a time; a file written by another process appears, also in a subfolder made later; the delete
// button removes the selected file (a link, not its target) and its row, leaving nothing selected; reloads keep the
// user's order after a header click and closing resets it; a remembered file name is selected again by the reload.
#include <QTest>

#include "finder_fixture.h"
#include "peers/run_program.h"

namespace {

using recplayer_test::FinderTest;

TEST_F(FinderTest, MissingOrEmptyFolderShowsAnEmptyDisabledList) {
  for (const QString& folder : {QString("/nonexistent/tvx-recordings"), folder_.path()}) {
    auto* finder = open(folder);
    ASSERT_NE(finder, nullptr);
    EXPECT_EQ(finder->tableView()->model()->rowCount(), 0);
    EXPECT_FALSE(finder->tableView()->isEnabled());
    EXPECT_TRUE(finder->FileNameAtRow(-1).isEmpty());
    close();
  }
}

TEST_F(FinderTest, RowsAreNewestFirstAndOneBrowserIsOpenAtATime) {
  folder_.write_in_order({"old.wav", "x/middle.wav", "new.wav"});
  auto* finder = open(folder_.path());
  ASSERT_NE(finder, nullptr);
  EXPECT_TRUE(finder->window()->isVisible());
  EXPECT_TRUE(finder->tableView()->isEnabled());
  EXPECT_EQ(shown_names(*finder), (QStringList{"new.wav", "x/middle.wav", "old.wav"}));
  EXPECT_EQ(open("/somewhere/else"), finder);
  EXPECT_EQ(finder->tableView()->model()->rowCount(), 3);
}

TEST_F(FinderTest, FileWrittenByAnotherProcessIntoASubfolderAppears) {
  folder_.write("x/a.wav");
  auto* finder = open(folder_.path());
  peers::run_program({"sh", "-c", "echo tone > x/b.wav"}, folder_.fs_path());
  EXPECT_TRUE(app_test::wait_until([&] { return shown_names(*finder).contains("x/b.wav"); }));
}

// The system's watch covers no tree: a subfolder made while the browser is open is watched from the reload on.
TEST_F(FinderTest, FilesOfASubfolderMadeWhileOpenAppear) {
  folder_.write("a.wav");
  auto* finder = open(folder_.path());
  folder_.write("later/b.wav");
  ASSERT_TRUE(app_test::wait_until([&] { return shown_names(*finder).contains("later/b.wav"); }));
  peers::run_program({"sh", "-c", "echo tone > later/c.wav"}, folder_.fs_path());
  EXPECT_TRUE(app_test::wait_until([&] { return shown_names(*finder).contains("later/c.wav"); }));
}

TEST_F(FinderTest, DeletingTheSelectedFileRemovesItsRowAndLeavesNothingSelected) {
  folder_.write_in_order({"keep.wav", "x/target.wav"});
  folder_.link(folder_.path() + "/x/target.wav", "link.wav");
  auto* finder = open(folder_.path());
  ASSERT_EQ(shown_names(*finder).size(), 3);
  const int row = static_cast<int>(shown_names(*finder).indexOf("link.wav"));
  finder->tableView()->selectRow(row);
  finder->clear();
  EXPECT_TRUE(app_test::wait_until([&] { return !shown_names(*finder).contains("link.wav"); }));
  EXPECT_TRUE(QFileInfo::exists(folder_.path() + "/x/target.wav"));
  EXPECT_EQ(selected_row(*finder), -1);
  EXPECT_EQ(shown_names(*finder).size(), 2);
}

TEST_F(FinderTest, ReloadsKeepTheUsersOrderAndReopeningSortsNewestFirst) {
  folder_.write_in_order({"b.wav", "a.wav", "c.wav"});
  auto* finder = open(folder_.path());
  finder->window()->resize(480, 360);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(finder->window()));
  QHeaderView* header = finder->tableView()->horizontalHeader();
  const QPoint name_header(header->sectionViewportPosition(0) + 5, header->height() / 2);
  QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, name_header);
  const QStringList users = shown_names(*finder);
  ASSERT_NE(users, (QStringList{"c.wav", "a.wav", "b.wav"}));
  finder->LoadRecords();
  EXPECT_EQ(shown_names(*finder), users);
  close();
  finder = open(folder_.path());
  EXPECT_EQ(shown_names(*finder), (QStringList{"c.wav", "a.wav", "b.wav"}));
}

TEST_F(FinderTest, RememberedFileIsSelectedByTheReload) {
  folder_.write_in_order({"a.wav", "x/b.wav", "c.wav"});
  auto* finder = open(folder_.path());
  finder->SetLastSelectedFile("x/b.wav");
  finder->LoadRecords();
  EXPECT_EQ(finder->FileNameAtRow(selected_row(*finder)), "x/b.wav");
  finder->LoadRecords();
  EXPECT_EQ(selected_row(*finder), -1);
}

}  // namespace
