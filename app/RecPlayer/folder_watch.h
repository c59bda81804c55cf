// The watch on the recordings folder: the folder and each of its subfolders watched one by one (the system's watch
// covers no tree), the changes of one second run together into one call about 1.0 s after the first. Main thread
// only; the callback runs on the main thread's loop.
#pragma once

#include <QFileSystemWatcher>
#include <QObject>
#include <QTimer>
#include <functional>

namespace recplayer {

class FolderWatch : public QObject {
  Q_OBJECT

 public:
  // Watches nothing until start().
  FolderWatch(std::function<void()> changed, QObject* parent = nullptr);

  // Watches `folder` and its subfolders from now on.
  void start(const QString& folder);
  // Watches the subfolders as they are now: new ones are added, gone ones dropped. Call at every reload.
  void rewatch();
  // Watches nothing more and drops a pending call.
  void stop();

 private:
  void on_change();

  std::function<void()> changed_;
  QString folder_;
  QFileSystemWatcher watcher_;
  QTimer latency_;
};

}  // namespace recplayer
