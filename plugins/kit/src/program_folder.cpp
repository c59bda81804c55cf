/*
 * Reads the recorded folder, checks a folder for the program, and starts it by forking twice.
 * LaunchDetached repeats the folder check itself, then gathers two results: the first child's exit
 * status tells whether the second fork worked, and the pipe tells whether the exec did. The caller
 * is blocked until both are known, but not while the program runs.
 */
#include "plugins/kit/program_folder.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QtDebug>
#include <cerrno>

namespace plugin_kit {

namespace {

// The descriptor pair of a pipe, closed on destruction.
struct Pipe {
  int ends[2] = {-1, -1};
  Pipe() {
    // O_CLOEXEC makes a successful exec close the write end, which the parent reads as end of
    // file.
    if (::pipe2(ends, O_CLOEXEC) != 0) ends[0] = ends[1] = -1;
  }
  ~Pipe() {
    for (int end : ends)
      if (end >= 0) ::close(end);
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  void close_write() {
    ::close(ends[1]);
    // Keeps the destructor from closing the number again, which could by then belong to another
    // file.
    ends[1] = -1;
  }
};

// In the first child: a session of its own, then the program as a grandchild, so that nobody has to reap it. The
// grandchild writes its exec error into the pipe; a successful exec closes the pipe unwritten.
[[noreturn]] void start_in_new_session(const char* program, int error_pipe) {
  ::setsid();
  const pid_t grandchild = ::fork();
  if (grandchild == 0) {
    const int null = ::open("/dev/null", O_RDONLY);
    if (null >= 0) ::dup2(null, STDIN_FILENO);
    char* const argv[] = {const_cast<char*>(program), nullptr};
    ::execv(program, argv);
    // Saved at once, because the write below may change errno.
    const int error = errno;
    (void)!::write(error_pipe, &error, sizeof error);
    ::_exit(127);
  }
  ::_exit(grandchild < 0 ? 1 : 0);
}

}  // namespace

QString LastStartPath(const QString& domain) {
  const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
  QFile document(folder + QLatin1Char('/') + domain + QLatin1Char('/') + domain + QStringLiteral(".json"));
  if (!document.open(QIODevice::ReadOnly)) return {};
  return QJsonDocument::fromJson(document.readAll()).object().value(QStringLiteral("LastStartPath")).toString();
}

bool IsApplicationFolder(const QString& folder) {
  if (!QDir::isAbsolutePath(folder) || !QFileInfo(folder).isDir()) return false;
  const QFileInfo program(folder + QStringLiteral("/tavrinolex"));
  return program.isFile() && program.isExecutable();
}

bool LaunchDetached(const QString& folder) {
  if (!IsApplicationFolder(folder)) {
    qWarning().noquote() << "Tavrinolex plug-in: no program at" << folder;
    return false;
  }
  // Encoded before the fork, so the children need no allocation; in a process with several
  // threads, the heap's lock could be held by a thread they lack.
  const QByteArray program = QFile::encodeName(folder + QStringLiteral("/tavrinolex"));
  Pipe error_pipe;
  if (error_pipe.ends[0] < 0) return false;
  const pid_t child = ::fork();
  if (child == 0) start_in_new_session(program.constData(), error_pipe.ends[1]);
  // Must come before the read: while the parent holds a write end itself, the pipe never reaches
  // end of file and the read would hang.
  error_pipe.close_write();
  if (child < 0) return false;
  int status = 0;
  // The first child exits right after its fork, so this wait is short and leaves no zombie. A
  // signal that interrupts the wait just repeats it.
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  int exec_error = 0;
  ssize_t got = 0;
  // Waits until the exec closes the pipe (0 bytes) or fails and sends its errno (sizeof(int)
  // bytes).
  while ((got = ::read(error_pipe.ends[0], &exec_error, sizeof exec_error)) < 0 && errno == EINTR) {
  }
  // Both results are needed: when the second fork fails, the pipe also closes unwritten and `got`
  // is 0, and just the exit status 1 shows the failure.
  const bool started = WIFEXITED(status) && WEXITSTATUS(status) == 0 && got == 0;
  if (!started) qWarning().noquote() << "Tavrinolex plug-in: cannot start" << QFile::decodeName(program);
  return started;
}

}  // namespace plugin_kit
