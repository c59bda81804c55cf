// The address book over Evolution Data Server with a large book: opening it to rows and groups in the list, one
// search keystroke, the memory above an empty book, and 500 contacts added by another program, each figure beside
// addressbook-export of the same book in the same run.
//
//   address_book_bench             runs 10,000 contacts (200 groups) and then 50,000 (1000 groups), each in a
//                                  process of its own (libebook keeps its bus for the life of a process)
//   address_book_bench N GROUPS    one run
// Two numbers per contact, one in ten with a 96 x 96 PHOTO. Bounds at 10,000: open 300 ms, a keystroke 16 ms of
// main-thread time, 50 MiB, 2 ms of main-thread time per added contact; at 50,000 the figures stand without bounds.
#include <time.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>

#include "contacts/addr_book.h"
#include "peers/eds_session.h"
#include "peers/run_program.h"
#include "platform/addressbook/address_book.h"
#include "platform/user_defaults.h"

namespace {

constexpr int kPhotoEvery = 10;
constexpr int kAddedByOthers = 500;

double ThreadMs() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

double ResidentMiB() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  return 0;
}

// Runs the event loop, sleeping between events, until `done` holds or a minute has passed: the main thread's time is
// then the time its work took, not that of a loop polling for the book's next notification.
void WaitIdle(const std::function<bool()>& done) {
  QTimer wake;
  wake.start(50);
  QElapsedTimer bound;
  bound.start();
  while (!done() && bound.elapsed() < 60000) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

void Figure(const char* what, double value, const char* unit, double exporter_ms, double bound) {
  std::printf("  %-44s %10.2f %-3s  ratio to the exporter %.3f", what, value, unit, value / exporter_ms);
  if (bound > 0) std::printf("  (bound %.0f%s)", bound, value <= bound ? "" : ", PAST IT");
  std::printf("\n");
}

int OneRun(int contacts, int groups) {
  const bool bounded = contacts <= 10000;
  peers::EdsSession eds;
  platform::UserDefaults defaults(QString::fromStdString((eds.folder() / "defaults.json").string()));

  addressbook::AddressBookStore empty_store;
  empty_store.Open();
  contacts::NAddrBook empty_book(empty_store, defaults);
  empty_book.ReadFromOSXAB();
  const double empty_rss = ResidentMiB();

  eds.Peer({"add-many", std::to_string(contacts), std::to_string(groups), std::to_string(kPhotoEvery)});
  QElapsedTimer clock;
  clock.start();
  eds.Export();
  const double exporter_ms = static_cast<double>(clock.nsecsElapsed()) / 1e6;

  clock.restart();
  addressbook::AddressBookStore store;
  store.Open();
  contacts::NAddrBook book(store, defaults);
  book.ReadFromOSXAB();
  const double open_ms = static_cast<double>(clock.nsecsElapsed()) / 1e6;
  const double rss_above = ResidentMiB() - empty_rss;

  double slowest_key = 0;
  const QString typed = QStringLiteral("first12");
  for (qsizetype length = 1; length <= typed.size(); ++length) {
    const double before = ThreadMs();
    book.SearchFieldAction(typed.left(length));
    slowest_key = std::max(slowest_key, ThreadMs() - before);
  }
  book.SearchFieldAction(QString());

  const double before_adds = ThreadMs();
  const qsizetype target = book.Nodes().size() + kAddedByOthers;
  eds.Peer({"add-many", std::to_string(kAddedByOthers), std::to_string(groups), std::to_string(kPhotoEvery)});
  const double peer_wait = ThreadMs() - before_adds;
  WaitIdle([&] { return book.Nodes().size() >= target; });
  const double per_add = (ThreadMs() - before_adds - peer_wait) / kAddedByOthers;

  std::printf("%d contacts, %d groups (listed %lld rows, %lld groups; added rows seen: %lld of %d)\n", contacts, groups,
              static_cast<long long>(book.Nodes().size() - kAddedByOthers),
              static_cast<long long>(book.GroupSelector().size() - 2),
              static_cast<long long>(book.Nodes().size() - (target - kAddedByOthers)), kAddedByOthers);
  Figure("addressbook-export --format=vcard", exporter_ms, "ms", exporter_ms, 0);
  Figure("open to rows and groups in the model", open_ms, "ms", exporter_ms, bounded ? 300 : 0);
  Figure("slowest search keystroke, main thread", slowest_key, "ms", exporter_ms, bounded ? 16 : 0);
  Figure("RSS above an empty book", rss_above, "MiB", exporter_ms, bounded ? 50 : 0);
  Figure("main-thread time per contact added by another", per_add, "ms", exporter_ms, bounded ? 2 : 0);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc == 3) return OneRun(std::atoi(argv[1]), std::atoi(argv[2]));
  int failed = 0;
  for (const char* size : {"10000 200", "50000 1000"}) {
    const std::string command = "'" + QCoreApplication::applicationFilePath().toStdString() + "' " + size;
    failed |= std::system(command.c_str());
  }
  return failed != 0 ? 1 : 0;
}
