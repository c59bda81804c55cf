// Presence at scale, in two parts; prints figures, nothing is compared with a limit.
//
// Fan-out: 100 scripted watchers (UDP sockets on loopback, each answering its NOTIFYs with 200) subscribe one after
// another to the SIP manager in this process, which allows them all. A new own state is timed from the call of
// NotifySubscribersOfNewState to the last of the 100 NOTIFYs on the wire (the kernel's arrival time at the watcher's
// socket), beside a real kamailio whose presence server fans a PUBLISH of the same document out to 100 watchers of
// the same kind, timed from the PUBLISH's sending. The own state alternates between busy and online; the median and
// the slowest of the rounds, and the ratio of the medians, are printed.
//
// Upkeep: 5 accounts registered with scripted servers that grant every request, 100 presence and voicemail
// subscriptions taking all the slots; the main-thread time of one SubscribeTimer run, which then sends nothing.
#include <time.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMap>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench_cli.h"
#include "engine/calls/main_looper.h"
#include "engine/calls/presence.h"
#include "engine/media/settings/setting_keys.h"
#include "peers/kamailio.h"
#include "peers/udp_peer.h"
#include "phone/npreferences.h"
#include "phone/nsip.h"
#include "phone/nsip_commands.h"
#include "phone/ntrace.h"
#include "phone/presence_seams.h"
#include "platform/app_help.h"
#include "platform/main_thread.h"
#include "platform/user_defaults.h"
#include "sipua/sipua.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kWatchers = 100;
constexpr int kRounds = 20;
constexpr int kAccounts = 5;
constexpr int kTimerRuns = 200;
constexpr auto kWait = 15s;

// A 200 to the request, with the headers of a dialog's answer; a To without a tag gets one. A Contact (a header
// value) is granted 600 s.
std::string answer_to(const std::string& request, const std::string& contact) {
  std::string answer = "SIP/2.0 200 OK\r\n";
  for (const char* name : {"Via", "From", "To", "Call-ID", "CSeq"}) {
    std::string value = peers::header_value(request, name).value_or("");
    if (std::string(name) == "To" && value.find(";tag=") == std::string::npos) value += ";tag=granted";
    answer += std::string(name) + ": " + value + "\r\n";
  }
  if (!contact.empty()) answer += "Contact: " + contact + ";expires=600\r\nExpires: 600\r\n";
  return answer + "Content-Length: 0\r\n\r\n";
}

bool is_request(const peers::Datagram& datagram, const char* method) {
  return datagram.bytes.rfind(std::string(method) + " ", 0) == 0;
}

void run_loop_for(std::chrono::milliseconds time) {
  QElapsedTimer elapsed;
  elapsed.start();
  while (elapsed.elapsed() < time.count()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

double milliseconds(Clock::duration span) { return std::chrono::duration<double, std::milli>(span).count(); }

// A watcher subscribed to alice at a port: it answers every NOTIFY and keeps the arrival of the first one since the
// round began.
class Watcher {
 public:
  explicit Watcher(int index) : user_("w" + std::to_string(index)) {}

  void subscribe(uint16_t port) {
    const std::string self = "127.0.0.1:" + std::to_string(peer_.port());
    peer_.send_to(port, peers::sip_message({"SUBSCRIBE sip:alice@127.0.0.1:" + std::to_string(port) + " SIP/2.0",
                                            "Via: SIP/2.0/UDP " + self + ";branch=z9hG4bK" + user_ + ";rport",
                                            "From: <sip:" + user_ + "@127.0.0.1>;tag=" + user_,
                                            "To: <sip:alice@127.0.0.1:" + std::to_string(port) + ">",
                                            "Call-ID: " + user_ + "@bench", "CSeq: 1 SUBSCRIBE",
                                            "Contact: <sip:" + user_ + "@" + self + ">", "Event: presence",
                                            "Expires: 600", "Accept: application/pidf+xml", "Max-Forwards: 70"}));
  }
  // What came before (retransmissions included) is answered and forgotten.
  void begin_round() {
    poll();
    notified_.reset();
  }
  // Reads what waits without blocking; true once a NOTIFY came in this round.
  bool poll() {
    while (std::optional<peers::Datagram> datagram = peer_.receive(0ms)) {
      if (!is_request(*datagram, "NOTIFY")) continue;
      peer_.send_to(datagram->from_port, answer_to(datagram->bytes, ""));
      if (!notified_) {
        notified_ = datagram->received_at;
        body_ = peers::message_body(datagram->bytes);
      }
    }
    return notified_.has_value();
  }
  Clock::time_point notified() const { return *notified_; }
  const std::string& body() const { return body_; }

 private:
  std::string user_;
  peers::UdpPeer peer_;
  std::optional<Clock::time_point> notified_;
  std::string body_;
};

// All watchers: `idle` runs between polls (the manager's main loop, or a short sleep).
template <typename Idle>
bool all_notified(std::vector<std::unique_ptr<Watcher>>& watchers, Idle idle) {
  const auto until = Clock::now() + kWait;
  while (Clock::now() < until) {
    const bool all = std::all_of(watchers.begin(), watchers.end(), [](auto& watcher) { return watcher->poll(); });
    if (all) return true;
    idle();
  }
  return false;
}

// Subscribes the watchers one at a time, each once the one before was told its first NOTIFY: a burst of 100
// SUBSCRIBEs is no part of what is measured.
template <typename Idle>
bool subscribe_all(std::vector<std::unique_ptr<Watcher>>& watchers, uint16_t port, Idle idle) {
  for (auto& watcher : watchers) {
    watcher->subscribe(port);
    const auto until = Clock::now() + kWait;
    while (!watcher->poll() && Clock::now() < until) idle();
    if (!watcher->poll()) return false;
  }
  return true;
}

std::vector<std::unique_ptr<Watcher>> make_watchers() {
  std::vector<std::unique_ptr<Watcher>> watchers;
  for (int i = 0; i < kWatchers; ++i) watchers.push_back(std::make_unique<Watcher>(i));
  return watchers;
}

Clock::time_point last_notified(const std::vector<std::unique_ptr<Watcher>>& watchers) {
  Clock::time_point last{};
  for (const auto& watcher : watchers) last = std::max(last, watcher->notified());
  return last;
}

struct Rounds {
  std::vector<double> fan_out_ms;  // start to the last NOTIFY
  std::vector<double> call_ms;     // the call itself, main thread (ours only)
};

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

double slowest(const std::vector<double>& values) {
  return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

// The manager over a fresh settings store with the accounts, its stack started on loopback.
class Manager {
 public:
  explicit Manager(const QVariantList& accounts, phone::PresenceBook* book = nullptr)
      : defaults_(folder_.filePath(QStringLiteral("settings.json"))) {
    defaults_.set(setting::kSipArray, accounts);
    defaults_.set(setting::kBlock1Enabled, false);
    store_ = std::make_unique<phone::NPreferences>(defaults_, nullptr, main_thread_, folder_.path());
    store_->initialize();
    const engine::PhoneServices services{main_thread_, *store_, trace_, app_help_};
    manager_ = std::make_unique<phone::NSIP>(*store_, defaults_, main_thread_, services,
                                             phone::NSIP::Seams{nullptr, nullptr, nullptr, book, nullptr, nullptr});
    manager_->Start();
    sipua::sipua_lock();
    sipua::sipua_set_option(sipua::SIPUA_OPT_IPV4_FOR_GATEWAY, "127.0.0.1");
    port_ = static_cast<uint16_t>(sipua::sipua_get_sip_port());
    sipua::sipua_unlock();
  }
  ~Manager() {
    manager_->Stop();
    run_loop_for(1s);
    main_thread_.begin_quit();
    manager_.reset();
  }

  phone::NSIP& nsip() { return *manager_; }
  uint16_t port() const { return port_; }

 private:
  QTemporaryDir folder_;
  platform::QtMainThread main_thread_;
  platform::UserDefaults defaults_;
  std::unique_ptr<phone::NPreferences> store_;
  phone::NTraceLog trace_;
  platform::NAppHelp app_help_{QStringLiteral("/nonexistent")};
  std::unique_ptr<phone::NSIP> manager_;
  uint16_t port_ = 0;
};

// Our fan-out; `document` receives the busy document the watchers got, for kamailio's PUBLISH.
std::optional<Rounds> measure_manager(std::string& document) {
  Manager manager(QVariantList{});
  auto watchers = make_watchers();
  const auto loop = [] { QCoreApplication::processEvents(QEventLoop::AllEvents, 1); };
  if (!subscribe_all(watchers, manager.port(), loop)) return std::nullopt;
  Rounds rounds;
  for (int round = 0; round < kRounds; ++round) {
    run_loop_for(100ms);
    for (auto& watcher : watchers) watcher->begin_round();
    const int state = round % 2 == 0 ? engine::PRESENCE_BUSY : engine::PRESENCE_ONLINE;
    const auto start = Clock::now();
    phone::NSIPCommands::NotifySubscribersOfNewState(state);
    rounds.call_ms.push_back(milliseconds(Clock::now() - start));
    if (!all_notified(watchers, loop)) return std::nullopt;
    rounds.fan_out_ms.push_back(milliseconds(last_notified(watchers) - start));
    if (round == 0) document = watchers.front()->body();
  }
  return rounds;
}

// The PUBLISHes of alice's state to kamailio, each modifying the one before by its entity tag.
class Publisher {
 public:
  explicit Publisher(uint16_t port) : port_(port) {}
  // Sends the document; the 200's SIP-ETag is read later by `answered`.
  void publish(const std::string& document) {
    const std::string alice = "sip:alice@127.0.0.1:" + std::to_string(port_);
    const std::string sequence = std::to_string(++sent_);
    std::string headers = "PUBLISH " + alice +
                          " SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1:" + std::to_string(peer_.port()) +
                          ";branch=z9hG4bK-pub" + sequence + ";rport\r\nFrom: <" + alice + ">;tag=pub\r\nTo: <" +
                          alice + ">\r\nCall-ID: pub@bench\r\nCSeq: " + sequence +
                          " PUBLISH\r\nMax-Forwards: 70\r\nEvent: presence\r\nExpires: 600\r\n"
                          "Content-Type: application/pidf+xml\r\n";
    if (!etag_.empty()) headers += "SIP-If-Match: " + etag_ + "\r\n";
    peer_.send_to(port_, headers + "Content-Length: " + std::to_string(document.size()) + "\r\n\r\n" + document);
  }
  // True once the last PUBLISH got its 200.
  bool answered() {
    while (std::optional<peers::Datagram> datagram = peer_.receive(0ms)) {
      if (peers::status_code(datagram->bytes) != 200) continue;
      etag_ = peers::header_value(datagram->bytes, "SIP-ETag").value_or(etag_);
      answered_ = std::stoi(peers::header_value(datagram->bytes, "CSeq").value_or("0"));
    }
    return answered_ == sent_;
  }

 private:
  uint16_t port_;
  peers::UdpPeer peer_;
  int sent_ = 0;
  int answered_ = 0;
  std::string etag_;
};

// The online form of our busy document: the same lines without the activities.
std::string online_document(std::string document) {
  const size_t start = document.find("<es:activities>");
  const size_t end = document.find("</es:activities>");
  if (start != std::string::npos && end != std::string::npos)
    document.erase(start, end + std::string("</es:activities>\n").size() - start);
  return document;
}

std::optional<Rounds> measure_kamailio(const std::string& busy) {
  peers::KamailioOptions options;
  options.presence = true;
  auto kamailio = peers::Kamailio::start(options);
  if (kamailio == nullptr) return std::nullopt;
  auto watchers = make_watchers();
  const auto pause = [] { std::this_thread::sleep_for(1ms); };
  if (!subscribe_all(watchers, kamailio->port(), pause)) return std::nullopt;
  Publisher publisher(kamailio->port());
  const std::string online = online_document(busy);
  Rounds rounds;
  for (int round = 0; round < kRounds; ++round) {
    std::this_thread::sleep_for(100ms);
    for (auto& watcher : watchers) watcher->begin_round();
    const auto start = Clock::now();
    publisher.publish(round % 2 == 0 ? busy : online);
    if (!all_notified(watchers, pause)) return std::nullopt;
    rounds.fan_out_ms.push_back(milliseconds(last_notified(watchers) - start));
    const auto until = Clock::now() + kWait;
    while (!publisher.answered() && Clock::now() < until) pause();
  }
  return rounds;
}

// A registrar and presence server that grants every request; counts the SUBSCRIBEs.
class GrantingServers {
 public:
  GrantingServers() {
    for (int i = 0; i < kAccounts; ++i) servers_.push_back(std::make_unique<peers::UdpPeer>());
    thread_ = std::thread([this] { serve(); });
  }
  ~GrantingServers() {
    stop_ = true;
    thread_.join();
  }
  uint16_t port(int index) const { return servers_[index]->port(); }
  int subscribes() const { return subscribes_; }

 private:
  void serve() {
    while (!stop_) {
      for (auto& server : servers_) {
        while (std::optional<peers::Datagram> datagram = server->receive(1ms)) {
          if (datagram->bytes.rfind("SIP/2.0", 0) == 0) continue;
          // A registration keeps the Contact it names; a subscription's dialog gets the server's.
          const bool registration = is_request(*datagram, "REGISTER");
          if (is_request(*datagram, "SUBSCRIBE")) ++subscribes_;
          const std::string contact = registration ? peers::header_value(datagram->bytes, "Contact").value_or("")
                                                   : "<sip:granted@127.0.0.1:" + std::to_string(server->port()) + ">";
          server->send_to(datagram->from_port, answer_to(datagram->bytes, contact));
        }
      }
    }
  }

  std::vector<std::unique_ptr<peers::UdpPeer>> servers_;
  std::atomic<bool> stop_ = false;
  std::atomic<int> subscribes_ = 0;
  std::thread thread_;
};

// The watched users of each account's address, set once the accounts are registered.
class Book : public phone::PresenceBook {
 public:
  void VoicemailWaiting(const osip_message_t*) override {}
  QString SetAvailability(bool, const QString&, const QString&, int) override { return {}; }
  QString SetAvailability(bool, const QString&, const QString&, int, int) override { return {}; }
  QString NameForNumber(const QString&) const override { return {}; }
  QStringList SubscribedUsersForServer(const QString& address) const override { return watched.value(address); }
  void IncommingSMS(const QString&, const QString&, const QString&, int) override {}
  void AddUser(const QString&, const QString&, const QString&) override {}
  bool MessagesTabShown() const override { return false; }

  QMap<QString, QStringList> watched;
};

int occupied_slots() {
  int occupied = 0;
  while (occupied < engine::kPresenceSlots && engine::jsubscription_find_subscription(occupied)) ++occupied;
  return occupied;
}

double thread_cpu_seconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

struct TimerRun {
  int occupied = 0;
  int sent = 0;  // SUBSCRIBEs the timer runs sent
  double wall_us = 0;
  double cpu_us = 0;
};

std::optional<TimerRun> measure_subscribe_timer() {
  GrantingServers servers;
  QVariantList accounts;
  for (int i = 0; i < kAccounts; ++i)
    accounts.append(QVariantMap{{"user", QStringLiteral("bench%1").arg(i)},
                                {"address", QStringLiteral("127.0.0.1:%1").arg(servers.port(i))},
                                {"active", true}});
  Book book;
  Manager manager(accounts, &book);
  QElapsedTimer waited;
  waited.start();
  while (phone::NSIP::LoggedServers().size() < kAccounts && waited.elapsed() < kWait / 1ms) run_loop_for(20ms);
  run_loop_for(1s);  // the voicemail subscriptions take their slots
  const phone::ServerList logged = phone::NSIP::LoggedServers();
  if (logged.size() < kAccounts) return std::nullopt;
  // The presence subscriptions fill the slots the voicemail ones left.
  const int per_account = (engine::kPresenceSlots - occupied_slots()) / kAccounts;
  for (const phone::ServerPtr& server : logged) {
    QStringList users;
    for (int n = 0; n < per_account; ++n) users.append(QStringLiteral("contact%1").arg(n));
    book.watched.insert(server->text("address"), users);
    phone::NSIPCommands::StartSubscribe(users, server, true);
  }
  while (occupied_slots() < engine::kPresenceSlots && waited.elapsed() < 2 * kWait / 1ms) run_loop_for(20ms);
  run_loop_for(500ms);
  TimerRun run;
  run.occupied = occupied_slots();
  const int before = servers.subscribes();
  const auto start = Clock::now();
  const double cpu_start = thread_cpu_seconds();
  for (int i = 0; i < kTimerRuns; ++i) manager.nsip().SubscribeTimer();
  run.cpu_us = (thread_cpu_seconds() - cpu_start) * 1e6 / kTimerRuns;
  run.wall_us = std::chrono::duration<double, std::micro>(Clock::now() - start).count() / kTimerRuns;
  run_loop_for(500ms);
  run.sent = servers.subscribes() - before;
  return run;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  // No sound server: the phone goes on without sound rather than spawn one.
  qputenv("PULSE_SERVER", "unix:/nonexistent/pulse");
  engine::set_listen_address("127.0.0.1");
  bench::print_load_average("before");
  std::string document;
  std::fprintf(stderr, "manager fan-out\n");
  const std::optional<Rounds> ours = measure_manager(document);
  std::fprintf(stderr, "kamailio fan-out\n");
  const std::optional<Rounds> kamailio = ours ? measure_kamailio(document) : std::nullopt;
  std::fprintf(stderr, "subscribe timer\n");
  const std::optional<TimerRun> timer = measure_subscribe_timer();
  bench::print_load_average("after");

  std::printf("a new own state to %d watchers, %d rounds: ms from the start to the last NOTIFY\n", kWatchers, kRounds);
  std::printf("%-9s  %8s  %8s  %s\n", "side", "median", "slowest", "call (median, ms)");
  if (ours)
    std::printf("%-9s  %8.2f  %8.2f  %.2f\n", "manager", median(ours->fan_out_ms), slowest(ours->fan_out_ms),
                median(ours->call_ms));
  else
    std::printf("manager    did not reach all %d watchers\n", kWatchers);
  if (kamailio)
    std::printf("%-9s  %8.2f  %8.2f  -\n", "kamailio", median(kamailio->fan_out_ms), slowest(kamailio->fan_out_ms));
  else
    std::printf("kamailio   did not reach all %d watchers\n", kWatchers);
  if (ours && kamailio)
    std::printf("ratio manager/kamailio (medians): %s\n",
                bench::ratio(median(ours->fan_out_ms), median(kamailio->fan_out_ms)).c_str());
  if (timer)
    std::printf(
        "SubscribeTimer with %d slots on %d accounts: %.1f us wall, %.1f us CPU per run (%d runs), %d "
        "SUBSCRIBEs sent\n",
        timer->occupied, kAccounts, timer->wall_us, timer->cpu_us, kTimerRuns, timer->sent);
  else
    std::printf("SubscribeTimer: the %d accounts did not register\n", kAccounts);
  return ours && kamailio && timer ? 0 : 1;
}
