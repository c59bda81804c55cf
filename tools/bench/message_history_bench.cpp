// The message history with 100,000 rows, as one conversation of 100,000 and as 1,000 of 100: the store's opening
// beyond an empty one, choosing the big conversation until its last row is painted, PageUp steps to the top, the
// resident memory with it shown beyond the empty store, and one committed row beside Debian python3's sqlite3 with
// the same settings (as a ratio). Runs the pane on Qt's offscreen platform. Prints figures; nothing is compared
// against a limit.
#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QProcess>
#include <QScrollBar>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "contacts/SMS/nall_sms.h"
#include "contacts/SMS/nsms_pane.h"

namespace {

constexpr int kRows = 100000;
// Both commit measurements use this count, so their medians rest on equally many samples.
constexpr int kCommits = 300;

double ms_since(const QElapsedTimer& timer) { return static_cast<double>(timer.nsecsElapsed()) / 1e6; }

long resident_kb() {
  std::ifstream status("/proc/self/status");
  // For a line such as "VmRSS:   51234 kB", substr(6) drops the label and stol skips the blanks
  // and stops at the unit, giving 51234. Without such a line the result is 0.
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return 0;
}

contacts::NAllSMS::Services services(const QString& path) {
  contacts::NAllSMS::Services s;
  s.path = path;
  // Nothing is sent: the callback ignores its arguments and returns 0, so the history runs without
  // a SIP stack.
  s.send = [](const QString&, const QByteArray&, const QString&) { return 0; };
  s.corrected_number = [](const QString& number) { return number; };
  s.logged_addresses = [] { return QStringList{QStringLiteral("example.org")}; };
  s.is_logged_account = [](const QString&) { return true; };
  return s;
}

// Fills the store's file: `conversations` of `each` rows, one text of about 60 characters each.
void fill(const QString& path, int conversations, int each) {
  { contacts::SmsStore made(path); }
  // The store opened and closed above has left its tables in the file; the rows now go in through
  // a separate connection, past the store's own insert path.
  QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("filler"));
  db.setDatabaseName(path);
  db.open();
  // One transaction holds all the rows, as a commit for each of 100,000 would make the filling
  // very slow.
  db.transaction();
  QSqlQuery user(db);
  user.prepare(QStringLiteral("INSERT INTO Users (number) VALUES (?)"));
  QSqlQuery row(db);
  row.prepare(QStringLiteral("INSERT INTO Messages (user, msg, type, date) VALUES (?, ?, ?, ?)"));
  qint64 date = 1700000000000;
  for (int c = 0; c < conversations; ++c) {
    user.addBindValue(QStringLiteral("+4930%1").arg(100000 + c));
    user.exec();
    // The messages refer to their conversation by this row id, so it is read right after the
    // user's insert.
    const qint64 id = user.lastInsertId().toLongLong();
    for (int r = 0; r < each; ++r) {
      row.addBindValue(id);
      row.addBindValue(QStringLiteral("Message %1 of the conversation, a line of some sixty characters.").arg(r));
      // Types alternate, 1 for even rows and 2 for odd ones, so a conversation holds both.
      row.addBindValue(r % 2 == 0 ? 1 : 2);
      // The date grows by 1000 ms per row and is not reset between conversations, so no two rows
      // share one and insertion order is date order.
      row.addBindValue(date += 1000);
      row.exec();
    }
  }
  db.commit();
  db.close();
  // The handle must let go of the connection before removeDatabase, or Qt warns that it is still
  // in use.
  db = QSqlDatabase();
  QSqlDatabase::removeDatabase(QStringLiteral("filler"));
}

// The times are in milliseconds. choose_ms stays 0 for a store without conversations, and the
// PageUp figures stay 0 when no paging is asked for. resident_kb is the whole process's memory, so
// only its difference from another run says anything.
struct Shown {
  double open_ms = 0;
  double choose_ms = 0;
  double page_up_median_ms = 0;
  double page_up_worst_ms = 0;
  int page_up_steps = 0;
  int rows_loaded = 0;
  long resident_kb = 0;
};

// Opens the store, shows the pane, chooses the conversation and pages up to its top.
Shown show(const QString& path, bool page_up) {
  Shown shown;
  QElapsedTimer timer;
  timer.start();
  contacts::NAllSMS history(services(path));
  // Only the history's construction is timed here; the pane is built afterwards.
  shown.open_ms = ms_since(timer);
  contacts::NSmsPane pane(history, nullptr, nullptr);
  pane.show();
  pane.repaint();
  if (history.users().rowCount() > 0) {
    timer.restart();
    history.Select(0);
    pane.layout().messagesView->scrollToBottom();
    // repaint draws at once, whereas update would only queue the painting and leave it out of the
    // time.
    pane.layout().messagesView->viewport()->repaint();
    shown.choose_ms = ms_since(timer);
  }
  std::vector<double> steps;
  QWidget* list = pane.layout().messagesView;
  // The step limit ends the loop even if the top is never reached.
  for (int step = 0; page_up && step < 100000; ++step) {
    QScrollBar* bar = pane.layout().messagesView->verticalScrollBar();
    // The bar at its minimum only means the top of the rows loaded so far. Paging ends when the
    // model also has no more to fetch.
    if (bar->value() == bar->minimum() && !history.messages().canFetchMore({})) break;
    timer.restart();
    QKeyEvent key(QEvent::KeyPress, Qt::Key_PageUp, Qt::NoModifier);
    QApplication::sendEvent(list, &key);
    // Work that the key press has queued is run inside the timed step, before the painting.
    QApplication::processEvents();
    pane.layout().messagesView->viewport()->repaint();
    steps.push_back(ms_since(timer));
  }
  if (!steps.empty()) {
    std::sort(steps.begin(), steps.end());
    // The steps are sorted, so the middle one is the median; for an even count it is the upper of
    // the two middle ones, index 2 of 4.
    shown.page_up_median_ms = steps[steps.size() / 2];
    shown.page_up_worst_ms = steps.back();
  }
  shown.page_up_steps = static_cast<int>(steps.size());
  shown.rows_loaded = history.messages().rowCount();
  // Read while the history and the pane still exist, so that their memory is counted.
  shown.resident_kb = resident_kb();
  return shown;
}

double our_commit_ms(const QString& path) {
  contacts::SmsStore store(path);
  // The user is added before the timing starts, so each sample covers one message insert alone.
  const qint64 user = store.add_user(QStringLiteral("bench"), {}, {});
  std::vector<double> times;
  for (int i = 0; i < kCommits; ++i) {
    QElapsedTimer timer;
    timer.start();
    store.insert(user, QStringLiteral("a text"), 2, i);
    times.push_back(ms_since(timer));
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

// The same single-row commit by Debian's python3 sqlite3 module; -1 when it cannot run.
double python_commit_ms(const QString& path) {
  // With isolation_level=None the module opens no transaction of its own, so every INSERT commits
  // by itself and is timed with its commit. The script prints its median in milliseconds, the same
  // middle element as our_commit_ms takes.
  const QString script =
      QStringLiteral(
          "import sqlite3, sys, time\n"
          "db = sqlite3.connect(sys.argv[1], isolation_level=None)\n"
          "db.execute('PRAGMA journal_mode=WAL'); db.execute('PRAGMA synchronous=FULL')\n"
          "db.execute('CREATE TABLE IF NOT EXISTS t (id INTEGER PRIMARY KEY, msg TEXT, type INTEGER, date INTEGER)')\n"
          "times = []\n"
          "for i in range(%1):\n"
          "    s = time.perf_counter(); db.execute('INSERT INTO t (msg, type, date) VALUES (?, ?, ?)', ('a text', 2, "
          "i))\n"
          "    times.append(time.perf_counter() - s)\n"
          "times.sort(); print(times[len(times) // 2] * 1000)\n")
          .arg(kCommits);
  QProcess python;
  python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), script, path});
  // A failed start, a run beyond 120 s and a non-zero exit code all give -1.
  if (!python.waitForFinished(120000) || python.exitCode() != 0) return -1;
  return python.readAllStandardOutput().trimmed().toDouble();
}

}  // namespace

int main(int argc, char** argv) {
  // Must be set before QApplication is constructed, which is when Qt chooses its platform plugin.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  QTemporaryDir folder;
  const QString empty = folder.filePath("empty.dat");
  const QString big = folder.filePath("big.dat");
  const QString many = folder.filePath("many.dat");
  fill(big, 1, kRows);
  // kRows / 100 makes 1,000 conversations of 100, the same total as the big store.
  fill(many, kRows / 100, 100);

  show(empty, false);  // the first opening loads the driver and the fonts
  const Shown base = show(empty, false);
  // Runs before the store of many conversations is opened, so that one's memory cannot enter this
  // resident figure. Only this run pages up.
  const Shown one = show(big, true);
  const Shown thousand = show(many, false);
  std::printf("opening: empty %.2f ms; 1 x %d +%.2f ms; 1000 x 100 +%.2f ms\n", base.open_ms, kRows,
              one.open_ms - base.open_ms, thousand.open_ms - base.open_ms);
  std::printf("choosing the conversation of %d to its last row painted: %.2f ms\n", kRows, one.choose_ms);
  std::printf("PageUp to the top (%d steps, %d rows read): median %.2f ms, worst %.2f ms a step\n", one.page_up_steps,
              one.rows_loaded, one.page_up_median_ms, one.page_up_worst_ms);
  std::printf("resident memory with it shown: +%ld KiB beyond the empty store\n", one.resident_kb - base.resident_kb);
  const double ours = our_commit_ms(folder.filePath("commits.dat"));
  const double python = python_commit_ms(folder.filePath("python.dat"));
  // A ratio below 1 means our commit is the faster; 0.00 stands for a Python run that gave no
  // time.
  std::printf("one committed row (synchronous FULL): %.3f ms; python3 sqlite3 %.3f ms; ratio %.2f\n", ours, python,
              python > 0 ? ours / python : 0.0);
  return 0;
}
