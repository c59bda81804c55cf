// The browser opened on a fixture folder, with the main thread and settings it needs; closed at the end.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QHeaderView>
#include <QTableView>

#include "app/HudKit/hud_window.h"
#include "app/RecPlayer/nrecords_finder.h"
#include "app/Widgets/named_image.h"
#include "fixture_folder.h"
#include "gui_wait.h"
#include "platform/main_thread.h"
#include "support/sound_server.h"

namespace recplayer_test {

// Tests work on the one browser that a global holds, and TearDown closes it while the folder, main
// thread and settings it was opened with still exist.
class FinderTest : public testing::Test {
 protected:
  void SetUp() override { app::SetPicturesFolder(TVX_PICTURES_DIR); }
  void TearDown() override { close(); }

  // The result is read back from the global, so a call while a browser is up returns that one,
  // whatever the folder.
  recplayer::NRecordsFinder* open(const QString& folder) {
    recplayer::NRecordsFinder::Open(folder, main_thread_, settings_);
    return recplayer::GRecordsFinder();
  }
  // Closes the window and lets the browser destroy itself.
  void close() {
    // With no browser open this does nothing, so a test may close early and TearDown still runs.
    if (auto* finder = recplayer::GRecordsFinder()) {
      // QPointer turns null once the browser is destroyed, so the wait needs no access to the
      // object itself.
      QPointer<recplayer::NRecordsFinder> gone(finder);
      finder->window()->performClose();
      ASSERT_TRUE(app_test::wait_until([&] { return gone.isNull(); }));
    }
  }
  static QStringList shown_names(const recplayer::NRecordsFinder& finder) {
    QStringList names;
    for (int row = 0; row < finder.tableView()->model()->rowCount(); ++row) {
      names.append(finder.FileNameAtRow(row));
    }
    return names;
  }
  static int selected_row(const recplayer::NRecordsFinder& finder) {
    const auto rows = finder.tableView()->selectionModel()->selectedRows();
    // -1 stands for no selection, since rows count from 0.
    return rows.isEmpty() ? -1 : rows.front().row();
  }

  FixtureFolder folder_;
  platform::QtMainThread main_thread_;
  media_test::TestPreferences settings_;
};

}  // namespace recplayer_test
