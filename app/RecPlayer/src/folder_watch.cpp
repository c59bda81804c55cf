// The folder watch over QFileSystemWatcher.
#include "app/RecPlayer/folder_watch.h"

#include <QFileInfo>

#include "app/RecPlayer/records_listing.h"

namespace recplayer {
namespace {

// How long changes are gathered before one call: the latency of the watch.
constexpr int kLatencyMs = 1000;

}  // namespace

FolderWatch::FolderWatch(std::function<void()> changed, QObject* parent)
    : QObject(parent), changed_(std::move(changed)) {
  latency_.setSingleShot(true);
  latency_.setInterval(kLatencyMs);
  connect(&latency_, &QTimer::timeout, this, [this] { changed_(); });
  connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, &FolderWatch::on_change);
}

void FolderWatch::start(const QString& folder) {
  stop();
  folder_ = folder;
  rewatch();
}

void FolderWatch::rewatch() {
  if (folder_.isEmpty()) {
    return;
  }
  QStringList wanted;
  if (QFileInfo(folder_).isDir()) {
    wanted = SubfoldersOf(folder_);
    wanted.prepend(folder_);
  }
  const QStringList watched = watcher_.directories();
  QStringList gone;
  for (const QString& folder : watched) {
    if (!wanted.contains(folder)) {
      gone.append(folder);
    }
  }
  if (!gone.isEmpty()) {
    watcher_.removePaths(gone);
  }
  QStringList added;
  for (const QString& folder : wanted) {
    if (!watched.contains(folder)) {
      added.append(folder);
    }
  }
  if (!added.isEmpty()) {
    watcher_.addPaths(added);
  }
}

void FolderWatch::stop() {
  latency_.stop();
  if (!watcher_.directories().isEmpty()) {
    watcher_.removePaths(watcher_.directories());
  }
  folder_.clear();
}

void FolderWatch::on_change() {
  // The first change starts the wait; later ones fall into the same call.
  if (!latency_.isActive()) {
    latency_.start();
  }
}

}  // namespace recplayer
