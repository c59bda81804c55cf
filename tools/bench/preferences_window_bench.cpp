// The first showing of the preferences window with 20 accounts and 30 sound devices of a private PulseAudio server
// (null sinks), and 10,000 trace lines appended to the trace window standing at its 50,000-character bound: time and
// resident memory. No peer shows these windows, so only figures are printed; the trace lines are also timed into a
// bare QPlainTextEdit for scale. Needs a display (the run script starts Xvfb) and pulseaudio.
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QWindow>
#include <cstdio>
#include <functional>
#include <memory>

#include "app/PhoneWindows/npreferences_window.h"
#include "app/PhoneWindows/ntrace_window.h"
#include "engine/media/settings/setting_keys.h"
#include "engine/media/sound/audio_device_list.h"
#include "peers/pulse_server.h"
#include "peers/temp_dir.h"
#include "phone/npreferences.h"
#include "phone/ntrace.h"
#include "platform/main_thread.h"
#include "platform/user_defaults.h"
#include "process_usage.h"

namespace {

constexpr int kAccounts = 20;
constexpr int kSinks = 30;
constexpr int kTraceLines = 10000;

long resident_kb() { return bench::process_usage(getpid()).resident_kb; }

QVariantList accounts() {
  QVariantList list;
  for (int i = 0; i < kAccounts; ++i) {
    list.append(QVariantMap{{"user", QStringLiteral("user%1").arg(i)},
                            {"address", QStringLiteral("sip%1.example.com").arg(i)},
                            {"active", i % 2 == 0},
                            {"protocol", 0}});
  }
  return list;
}

QString trace_line(int i) {
  return QStringLiteral("SIP/2.0 200 OK\r\nVia: SIP/2.0/UDP 192.0.2.1:5060;branch=z9hG4bK%1\r\n").arg(i);
}

void show_preferences(const std::filesystem::path& folder) {
  platform::UserDefaults defaults(QString::fromStdString((folder / "settings.json").string()));
  platform::QtMainThread main_thread;
  phone::NPreferences store(defaults, nullptr, main_thread, QString::fromStdString(folder.string()));
  store.initialize();
  defaults.set(setting::kSipArray, accounts());
  const long before = resident_kb();
  QElapsedTimer timer;
  timer.start();
  phone::NPreferencesWindow window({store, defaults, nullptr, [] {}, [] { return 0; }, {}, {}});
  window.showWindow();
  // Up to the first painting, which follows the X server's expose.
  while ((window.windowHandle() == nullptr || !window.windowHandle()->isExposed()) && timer.elapsed() < 10000) {
    QApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
  }
  QApplication::processEvents();
  const double ms = double(timer.nsecsElapsed()) / 1e6;
  std::printf("preferences first showing, %d accounts, %zu output devices: %.1f ms, resident +%ld KB\n", kAccounts,
              media::NAudioDeviceList::GetDeviceList(false).size(), ms, resident_kb() - before);
}

double append_lines(const std::function<void(const QString&)>& append) {
  QElapsedTimer timer;
  timer.start();
  for (int i = 0; i < kTraceLines; ++i) append(trace_line(i));
  return double(timer.nsecsElapsed()) / 1e6;
}

void trace_lines(const std::filesystem::path& folder) {
  qputenv("XDG_CACHE_HOME", QByteArray::fromStdString(folder.string()));
  phone::NTrace::OpenTraceFile(true, 0);
  phone::NTraceWindow* window = phone::NTraceWindow::Open();
  window->append(QString(phone::NTraceWindow::kMostCharacters, QLatin1Char('x')));
  QApplication::processEvents();
  const long before = resident_kb();
  const double ours = append_lines([](const QString& line) { phone::NTrace::AddString(line); });
  const long grown = resident_kb() - before;
  window->close();
  QPlainTextEdit bare;
  bare.show();
  bare.setPlainText(QString(phone::NTraceWindow::kMostCharacters, QLatin1Char('x')));
  const double plain = append_lines([&](const QString& line) {
    QTextCursor cursor(bare.document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(line);
  });
  std::printf("trace window, %d lines at the bound (file and window): %.1f ms (%.1f us a line), resident +%ld KB\n",
              kTraceLines, ours, ours * 1000 / kTraceLines, grown);
  std::printf("bare QPlainTextEdit, the same lines, unbounded: %.1f ms; ratio ours/bare %.2f\n", plain, ours / plain);
  phone::NTrace::CloseTraceFile();
}

}  // namespace

int main(int argc, char** argv) {
  // The server records every sink it starts with; the others are loaded after, as a user's devices would be.
  const auto pulse = peers::PulseServer::start({{"sink0", "Sink0"}});
  if (pulse == nullptr) std::printf("no sound server: the device pop-ups stay empty\n");
  for (int i = 1; pulse != nullptr && i < kSinks; ++i) {
    const std::string name = "sink" + std::to_string(i);
    pulse->load_module(
        {"module-null-sink", "sink_name=" + name, "sink_properties=device.description=Sink" + std::to_string(i)});
  }
  QApplication application(argc, argv);
  peers::TempDir folder("tvx-prefs-bench-");
  show_preferences(folder.path());
  trace_lines(folder.path());
  return 0;
}
