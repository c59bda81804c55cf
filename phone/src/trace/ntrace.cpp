// NTrace and NTraceLog: the trace ring file over a buffered stdio stream (no flush per line), opened 0600 in a
// 0700 folder.
#include "phone/ntrace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <cstdio>

#include "platform/bundle.h"
#include "trace/trace_text.h"

namespace phone {

namespace {

// Keeps one open trace file as a ring: StoreText writes on from the stream's position and returns
// to the start once that position has passed kRingSize. The position is thus the seam between the
// newest text before it and the oldest after it, and LoadTextInto joins the two parts oldest
// first. CloseTraceFile returns the position, and OpenTraceFile takes it as `seek` to go on there.
// AddString also feeds the open window, with or without a file.
std::FILE* gFile = nullptr;       // main thread only
TraceTextSink* gTrace = nullptr;  // main thread only

bool make_private_folder(const QString& path) {
  QFileInfo info(path);
  if (info.exists() && !info.isDir()) QFile::remove(path);
  if (!QDir().mkpath(path)) return false;
  // mkpath also succeeds for a folder that exists already, whatever its mode, so the mode is set
  // on each opening.
  return ::chmod(QFile::encodeName(path).constData(), 0700) == 0;
}

std::FILE* open_private_file(const QString& path, bool truncate) {
  int flags = O_RDWR | O_CLOEXEC | (truncate ? O_CREAT | O_TRUNC : 0);
  int fd = ::open(QFile::encodeName(path).constData(), flags, 0600);
  if (fd < 0) return nullptr;
  // open applies 0600 only to a file it creates; fchmod covers one that was there before. Once
  // fdopen succeeds the stream owns the descriptor, and fclose closes both.
  std::FILE* file = ::fchmod(fd, 0600) == 0 ? ::fdopen(fd, "r+") : nullptr;
  if (file == nullptr) ::close(fd);
  return file;
}

QByteArray read_at(qint64 offset, qint64 most) {
  QByteArray bytes(static_cast<qsizetype>(most), '\0');
  if (std::fseek(gFile, static_cast<long>(offset), SEEK_SET) != 0) return {};
  bytes.resize(static_cast<qsizetype>(std::fread(bytes.data(), 1, static_cast<size_t>(most), gFile)));
  return bytes;
}

}  // namespace

QString NTrace::TraceFilePath() {
  QString folder = platform::caches_folder();
  return folder.isEmpty() ? QStringLiteral("/Tvx.log") : folder + QStringLiteral("/Tvx.log");
}

bool NTrace::OpenTraceFile(bool truncate, qint64 seek) {
  CloseTraceFile();
  QString folder = platform::caches_folder();
  if (!folder.isEmpty() && !make_private_folder(folder)) return false;
  gFile = open_private_file(TraceFilePath(), truncate);
  if (gFile == nullptr) return false;
  if (!truncate && std::fseek(gFile, static_cast<long>(seek), SEEK_SET) != 0) {
    CloseTraceFile();
    return false;
  }
  return true;
}

qint64 NTrace::CloseTraceFile() {
  if (gFile == nullptr) return 0;
  qint64 position = std::ftell(gFile);
  std::fclose(gFile);
  gFile = nullptr;
  return position < 0 ? 0 : position;
}

void NTrace::StoreText(QByteArrayView bytes) {
  if (gFile == nullptr || bytes.isEmpty()) return;
  long position = std::ftell(gFile);
  if (position > kRingSize) {
    // What lies beyond is the stale end of the previous pass.
    std::fflush(gFile);
    if (::ftruncate(::fileno(gFile), position) != 0) return;
    std::rewind(gFile);
  }
  std::fwrite(bytes.data(), 1, static_cast<size_t>(bytes.size()), gFile);
}

void NTrace::AddString(const QString& text) {
  if (text.isEmpty()) return;
  StoreText(text.toUtf8());
  if (gTrace != nullptr) gTrace->append(text);
}

void NTrace::SetOpenWindow(TraceTextSink* window) { gTrace = window; }

void NTrace::LoadTextInto(TraceTextSink& sink) {
  sink.clear();
  if (gFile == nullptr) return;
  std::fflush(gFile);
  long position = std::ftell(gFile);
  if (position < 0) return;
  QString text = whole_characters(read_at(position, kPartLimit));
  if (position > 0) text += whole_characters(read_at(0, std::min<qint64>(position, kPartLimit)));
  // read_at has moved the position, which is also where the next StoreText writes. Going back
  // keeps the seam in place, and stdio needs a seek between reading and writing on one stream.
  std::fseek(gFile, position, SEEK_SET);
  if (!text.isEmpty()) sink.append(text);
}

void NTraceLog::AddString(const std::string& line) { NTrace::AddString(QString::fromStdString(line)); }

}  // namespace phone
