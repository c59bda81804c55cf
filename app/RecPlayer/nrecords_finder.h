// The recordings browser: one window at a time listing the WAV files of the recordings folder (newest first until the
// user sorts), playing the selected one, deleting it on request, and reloading about 1.0 s after the folder changes.
//
// The browser owns itself: Open creates it, and it destroys itself (later, on the loop) when its window closes.
// Main thread only.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>

#include "app/RecPlayer/folder_watch.h"
#include "app/RecPlayer/nrecords_model.h"
#include "engine/main_thread.h"
#include "engine/media/sound/sound_host.h"

class QItemSelection;
class QLabel;
class QSortFilterProxyModel;
class QTableView;

namespace hudkit {
class HudWindow;
}

namespace recplayer {

class NRecordPlayerView;

class NRecordsFinder : public QObject {
  Q_OBJECT

 public:
  // Opens the browser on `folder` (creating it when none is open) and brings its window to the front. The main
  // thread and the settings (the player's output device under "outputN") must outlive every browser.
  static void Open(const QString& folder, media::MainThread& main_thread, const media::SoundPreferences& settings);

  ~NRecordsFinder() override;

  // The text of the "filename" cell of a table row; empty for row -1.
  QString FileNameAtRow(int row) const;
  bool DirectoryExists() const;
  QString PathFromFileName(const QString& name) const;
  bool FileExists(const QString& name) const;

  // A file name selected again by the next reload (nothing in the program sets one yet).
  void SetLastSelectedFile(const QString& name) { LastSelectedFile = name; }
  void SelectionForget() { LastSelectedFile.clear(); }

  // Stops the player and hides it and the notice.
  void MediaUnload();
  // Opens the file for the player; shows the player, or the notice when the file cannot be played.
  void MediaLoadFromPath(const QString& path);

  // Rebuilds the list from the folder.
  void LoadRecords();
  // Sorts by creation date, newest first.
  void SortByDate();

  // Deletes the selected row's file; the folder watch then reloads.
  void clear();
  // Plays, unless a reload is in progress.
  void TableDoubleClick();

  // For the window's owner and tests; owned by the browser.
  hudkit::HudWindow* window() const { return IWindow.get(); }
  QTableView* tableView() const { return ITableView; }
  NRecordPlayerView* movieView() const { return IMovieView; }
  QLabel* labelField() const { return ILabelField; }

 private:
  NRecordsFinder(media::MainThread& main_thread, const media::SoundPreferences& settings);

  void InitializeData(const QString& folder);
  void InitializeEventStream();
  void SelectionChangingLock() { SelectionChangingLocked = true; }
  void SelectionChangingUnlock() { SelectionChangingLocked = false; }
  void SortingSetChanged() { SortingHasChanged = true; }
  void tableViewSelectionDidChange();
  void windowWillClose();
  bool eventFilter(QObject* watched, QEvent* event) override;
  // The selected row in the table's order, -1 for none.
  int SelectedRow() const;
  bool SelectRowOfFile(const QString& name);

  media::MainThread& main_thread_;
  const media::SoundPreferences& settings_;

  std::unique_ptr<hudkit::HudWindow> IWindow;
  QTableView* ITableView = nullptr;
  NRecordPlayerView* IMovieView = nullptr;
  QLabel* ILabelField = nullptr;
  NRecordsModel rows_;
  QSortFilterProxyModel* IArrayController = nullptr;
  FolderWatch Stream;
  QString MediaDir;
  QString LastSelectedFile;
  bool SortingHasChanged = false;
  bool SelectionChangingLocked = false;
};

// The open browser; null while none is open.
NRecordsFinder* GRecordsFinder();

}  // namespace recplayer
