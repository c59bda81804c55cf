// The crash handler. Everything it needs is prepared at install time; in the handler only async-signal-safe calls
// are made (open, write, read, close, time, backtrace_symbols_fd, raise) and texts are built in fixed buffers.
#include "app/CrashReport/crash_handler.h"

#include <execinfo.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <array>
#include <csignal>
#include <cstring>
#include <ctime>

#include "platform/bundle.h"

namespace app {

namespace {

constexpr std::array kSignals{SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr size_t kPathBytes = 4096;
constexpr size_t kTextBytes = 256;
constexpr int kMostFrames = 128;
constexpr size_t kAlternateStackBytes = size_t{64} * 1024;

// Filled once by InstallCrashHandler, read only by the handler.
char gFolder[kPathBytes] = {};
char gHost[kTextBytes] = {};
char gVersion[kTextBytes] = {};
bool gInstalled = false;

// A text built in a fixed buffer, cut when full.
class FixedText {
 public:
  void add(const char* text) {
    while (*text != '\0' && length_ + 1 < sizeof bytes_) bytes_[length_++] = *text++;
    bytes_[length_] = '\0';
  }
  void add_number(long value, int width) {
    char digits[24];
    int count = 0;
    do {
      digits[count++] = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (value > 0 && count < static_cast<int>(sizeof digits));
    for (; count < width; --width) add("0");
    while (count > 0) {
      char one[2] = {digits[--count], '\0'};
      add(one);
    }
  }
  const char* text() const { return bytes_; }
  size_t length() const { return length_; }

 private:
  char bytes_[kPathBytes] = {};
  size_t length_ = 0;
};

// The UTC date and time of `seconds` as YYYY-MM-DD-HHMMSS, by the civil calendar (gmtime is not signal-safe).
void add_date(FixedText& text, time_t seconds) {
  long days = static_cast<long>(seconds / 86400);
  long rest = static_cast<long>(seconds % 86400);
  days += 719468;
  long era = days / 146097;
  long day_of_era = days - era * 146097;
  long year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  long day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  long month_index = (5 * day_of_year + 2) / 153;
  long day = day_of_year - (153 * month_index + 2) / 5 + 1;
  long month = month_index < 10 ? month_index + 3 : month_index - 9;
  long year = year_of_era + era * 400 + (month <= 2 ? 1 : 0);
  text.add_number(year, 4);
  text.add("-");
  text.add_number(month, 2);
  text.add("-");
  text.add_number(day, 2);
  text.add("-");
  text.add_number(rest / 3600, 2);
  text.add_number(rest / 60 % 60, 2);
  text.add_number(rest % 60, 2);
}

const char* signal_name(int signal_number) {
  switch (signal_number) {
    case SIGSEGV:
      return "SIGSEGV";
    case SIGBUS:
      return "SIGBUS";
    case SIGILL:
      return "SIGILL";
    case SIGFPE:
      return "SIGFPE";
    default:
      return "SIGABRT";
  }
}

void write_text(int fd, const char* text, size_t length) {
  while (length > 0) {
    ssize_t written = ::write(fd, text, length);
    if (written <= 0) return;
    text += written;
    length -= static_cast<size_t>(written);
  }
}

void write_text(int fd, const FixedText& text) { write_text(fd, text.text(), text.length()); }

void copy_maps(int fd) {
  int maps = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
  if (maps < 0) return;
  char chunk[4096];
  for (ssize_t got = ::read(maps, chunk, sizeof chunk); got > 0; got = ::read(maps, chunk, sizeof chunk))
    write_text(fd, chunk, static_cast<size_t>(got));
  ::close(maps);
}

void write_report(int signal_number) {
  const time_t now = ::time(nullptr);
  FixedText path;
  path.add(gFolder);
  path.add("/Tavrinolex_");
  add_date(path, now);
  path.add("_");
  path.add(gHost);
  path.add(".crash");
  int fd = ::open(path.text(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return;
  FixedText head;
  head.add("Process:         Tavrinolex [");
  head.add_number(::getpid(), 1);
  head.add("]\nVersion:         ");
  head.add(gVersion);
  head.add("\nDate/Time:       ");
  add_date(head, now);
  head.add(" UTC\nException Type:  ");
  head.add(signal_name(signal_number));
  head.add("\nCrashed Thread:  ");
  head.add_number(::gettid(), 1);
  head.add("\n\nBacktrace:\n");
  write_text(fd, head);
  void* frames[kMostFrames];
  backtrace_symbols_fd(frames, backtrace(frames, kMostFrames), fd);
  const char kImages[] = "\nBinary Images:\n";
  write_text(fd, kImages, sizeof kImages - 1);
  copy_maps(fd);
  ::close(fd);
}

void on_crash(int signal_number) {
  int saved_errno = errno;
  write_report(signal_number);
  errno = saved_errno;
  // The handler was reset on entry and the signal is not blocked: this is its default action.
  ::raise(signal_number);
}

void copy_text(char* into, size_t size, const QByteArray& text) {
  std::strncpy(into, text.constData(), size - 1);
  into[size - 1] = '\0';
}

}  // namespace

QString CrashReportsFolder() { return platform::caches_folder() + QStringLiteral("/CrashReports"); }

bool InstallCrashHandler(const QString& version) {
  if (gInstalled) return true;
  const QString folder = CrashReportsFolder();
  if (!QDir().mkpath(folder) || ::chmod(QFile::encodeName(folder).constData(), 0700) != 0) return false;
  copy_text(gFolder, sizeof gFolder, QFile::encodeName(folder));
  char host[kTextBytes] = {};
  if (::gethostname(host, sizeof host - 1) != 0 || host[0] == '\0') std::strcpy(host, "localhost");
  // The host is a part of the file name: no folder separator in it.
  for (char* byte = host; *byte != '\0'; ++byte)
    if (*byte == '/') *byte = '-';
  copy_text(gHost, sizeof gHost, host);
  copy_text(gVersion, sizeof gVersion, version.toUtf8());
  // The first call loads the unwinder, which must not happen inside the handler.
  void* frame = nullptr;
  backtrace(&frame, 1);

  static std::array<char, kAlternateStackBytes> alternate_stack;
  stack_t stack{};
  stack.ss_sp = alternate_stack.data();
  stack.ss_size = alternate_stack.size();
  ::sigaltstack(&stack, nullptr);
  struct sigaction action {};
  action.sa_handler = on_crash;
  action.sa_flags = SA_RESETHAND | SA_NODEFER | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  for (int signal_number : kSignals) ::sigaction(signal_number, &action, nullptr);
  gInstalled = true;
  return true;
}

}  // namespace app
