// The recordings browser's controller: its window, the reload, the selection and the player.
#include "app/RecPlayer/nrecords_finder.h"

#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QSortFilterProxyModel>

#include "app/HudKit/hud_window.h"
#include "app/RecPlayer/nrecord_player_view.h"
#include "app/Widgets/npicture_button.h"
#include "engine/media/settings/setting_keys.h"
#include "engine/media/sound/audio_device_list.h"
#include "ui_RecordsFinder.h"

namespace recplayer {
namespace {

// Runs the recordings browser as a single self-owned object. Open builds it in a fixed order: the
// folder is set, then watched, then listed. From then on the folder watch calls LoadRecords, a
// selection change loads the file into the player, and a double click plays it.
// SelectionChangingLocked is held during a reload so that table signals leave the player alone.
// Closing the window unregisters the browser at once and destroys it later.
constexpr int kFileNameWidth = 200;
constexpr int kFileSizeWidth = 80;

// The QPointer turns null by itself when the browser is destroyed, so it cannot dangle.
QPointer<NRecordsFinder>& TheFinder() {
  static QPointer<NRecordsFinder> finder;
  return finder;
}

}  // namespace

NRecordsFinder* GRecordsFinder() { return TheFinder().data(); }

void NRecordsFinder::Open(const QString& folder, media::MainThread& main_thread,
                          const media::SoundPreferences& settings) {
  // An open browser keeps the folder it was opened with; the arguments matter only when a new one
  // is made.
  if (!TheFinder()) {
    auto* finder = new NRecordsFinder(main_thread, settings);
    TheFinder() = finder;
    finder->InitializeData(folder);
    finder->InitializeEventStream();
    finder->LoadRecords();
  }
  TheFinder()->IWindow->show();
  TheFinder()->IWindow->raise();
  TheFinder()->IWindow->activateWindow();
}

NRecordsFinder::NRecordsFinder(media::MainThread& main_thread, const media::SoundPreferences& settings)
    : main_thread_(main_thread),
      settings_(settings),
      IWindow(std::make_unique<hudkit::HudWindow>()),
      Stream([this] { LoadRecords(); }) {
  // The page lives only as long as this constructor, so the widgets kept in the members must
  // belong to the window before it ends.
  QWidget page;
  Ui::RecordsFinder layout;
  layout.setupUi(&page);
  IWindow->setWindowTitle(page.windowTitle());
  IWindow->resize(page.size());
  IWindow->setContentView(&page);
  IWindow->setButtonView(layout.IButtonView);
  IWindow->awakeFromNib();
  IWindow->installEventFilter(this);
  ITableView = layout.ITableView;
  IMovieView = layout.IMovieView;
  ILabelField = layout.ILabelField;

  IArrayController = new QSortFilterProxyModel(this);
  IArrayController->setSourceModel(&rows_);
  IArrayController->setSortRole(NRecordsModel::kSortRole);
  ITableView->setModel(IArrayController);
  ITableView->horizontalHeader()->setStretchLastSection(true);
  // Wide enough for a whole "Tvx-yy-mm-dd-HHMMSS.wav": recordings of one day differ only at the end of the name.
  ITableView->horizontalHeader()->resizeSection(NRecordsModel::kFileName, kFileNameWidth);
  ITableView->horizontalHeader()->resizeSection(NRecordsModel::kFileSize, kFileSizeWidth);
  ITableView->verticalHeader()->hide();

  connect(layout.ICloseButton, &QAbstractButton::clicked, IWindow.get(), &hudkit::HudWindow::performClose);
  connect(layout.IDeleteButton, &QAbstractButton::clicked, this, &NRecordsFinder::clear);
  // Only the user's header clicks count as sorting; SortByDate sorts the same way without them.
  connect(ITableView->horizontalHeader(), &QHeaderView::sectionClicked, this, [this] { SortingSetChanged(); });
  // Must come after setModel, which gives the table a new selection model; a connection to the
  // earlier one would miss the changes.
  connect(ITableView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          &NRecordsFinder::tableViewSelectionDidChange);
  connect(ITableView, &QAbstractItemView::doubleClicked, this, &NRecordsFinder::TableDoubleClick);
  MediaUnload();
}

NRecordsFinder::~NRecordsFinder() {
  // The table goes before the rows it shows.
  IWindow.reset();
  // A new browser may have been opened while this one waited for its deletion, so only its own
  // entry is cleared.
  if (TheFinder() == this) {
    TheFinder() = nullptr;
  }
}

QString NRecordsFinder::FileNameAtRow(int row) const {
  // Rows are counted in the sorted order of the table, not in that of rows_.
  if (row < 0 || row >= IArrayController->rowCount()) {
    return {};
  }
  return IArrayController->index(row, NRecordsModel::kFileName).data().toString();
}

bool NRecordsFinder::DirectoryExists() const { return !MediaDir.isEmpty() && QFileInfo(MediaDir).isDir(); }

QString NRecordsFinder::PathFromFileName(const QString& name) const {
  return recplayer::PathFromFileName(MediaDir, name);
}

bool NRecordsFinder::FileExists(const QString& name) const { return RecordFileExists(MediaDir, name); }

void NRecordsFinder::MediaUnload() {
  IMovieView->setSound(nullptr);
  IMovieView->hide();
  ILabelField->hide();
}

void NRecordsFinder::MediaLoadFromPath(const QString& path) {
  // The device is looked up at each load, so a changed output setting applies from the next file
  // selected.
  const uint32_t device = media::NAudioDeviceList::GetDevIdForName(false, settings_.text_setting(setting::kOutputN));
  auto sound = media::NSound::initWithContentsOfFile(path.toStdString(), device, main_thread_);
  if (!sound) {
    MediaUnload();
    ILabelField->show();
    return;
  }
  IMovieView->setSound(std::move(sound));
  ILabelField->hide();
  IMovieView->show();
}

void NRecordsFinder::InitializeData(const QString& folder) {
  MediaDir = folder;
  SelectionForget();
  SortingHasChanged = false;
  SelectionChangingUnlock();
}

void NRecordsFinder::InitializeEventStream() { Stream.start(MediaDir); }

void NRecordsFinder::LoadRecords() {
  // Until the unlock, tableViewSelectionDidChange and TableDoubleClick return early. Each way out
  // of this method must unlock, or the table would stop reacting.
  SelectionChangingLock();
  rows_.setRecords({});
  rows_.setRecords(ListRecords(MediaDir));
  // Picks up subfolders made since the last reload; without it, changes inside them would go
  // unnoticed.
  Stream.rewatch();
  const bool any = rows_.rowCount() > 0;
  ITableView->setEnabled(any);
  // After one header click the user's order is kept for as long as this browser lives.
  if (any && !SortingHasChanged) {
    SortByDate();
  }
  // The row is selected while the lock is still on, so the player stays as it was; the other path
  // unloads it.
  if (any && !LastSelectedFile.isEmpty() && SelectRowOfFile(LastSelectedFile)) {
    SelectionForget();
    SelectionChangingUnlock();
    return;
  }
  ITableView->clearSelection();
  MediaUnload();
  SelectionForget();
  SelectionChangingUnlock();
}

void NRecordsFinder::SortByDate() { ITableView->sortByColumn(NRecordsModel::kCreationDate, Qt::DescendingOrder); }

bool NRecordsFinder::SelectRowOfFile(const QString& name) {
  for (int row = 0; row < IArrayController->rowCount(); ++row) {
    if (FileNameAtRow(row) == name) {
      ITableView->selectRow(row);
      return true;
    }
  }
  return false;
}

int NRecordsFinder::SelectedRow() const {
  const QModelIndexList selected = ITableView->selectionModel()->selectedRows();
  return selected.isEmpty() ? -1 : selected.front().row();
}

void NRecordsFinder::clear() {
  // Without a selection the row is -1, the name is empty and FileExists fails, so nothing is
  // deleted.
  const QString name = FileNameAtRow(SelectedRow());
  if (FileExists(name)) {
    // A link goes, not the file it points at.
    QFile::remove(PathFromFileName(name));
  }
}

void NRecordsFinder::tableViewSelectionDidChange() {
  if (SelectionChangingLocked) {
    return;
  }
  const QString name = FileNameAtRow(SelectedRow());
  // The file may have gone since the last reload, so the disk is asked again.
  if (FileExists(name)) {
    MediaLoadFromPath(PathFromFileName(name));
  } else {
    MediaUnload();
  }
}

void NRecordsFinder::TableDoubleClick() {
  if (!SelectionChangingLocked) {
    IMovieView->play();
  }
}

bool NRecordsFinder::eventFilter(QObject* watched, QEvent* event) {
  if (watched == IWindow.get() && event->type() == QEvent::Close) {
    windowWillClose();
  }
  return QObject::eventFilter(watched, event);
}

void NRecordsFinder::windowWillClose() {
  // Stopping first drops a gathered change that would otherwise reload a browser about to go.
  Stream.stop();
  MediaDir.clear();
  // Cleared now rather than in the destructor, so that an Open before the deletion creates a new
  // browser instead of reviving this one.
  TheFinder() = nullptr;
  // The window is still handling its close event here, and the destructor deletes the window, so
  // the deletion has to wait for the loop.
  deleteLater();
}

}  // namespace recplayer
