// The RFC 3489 test series that classifies the NAT between this host and a STUN server, decided in the order of
// the flow chart (RFC 3489 10.1): test I, test II, test I to the changed address, test III.
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <iostream>
#include <vector>

#include "common/unique_fd.h"
#include "stun_check.h"
#include "stun_local.h"
#include "stun_random.h"
#include "stun_request.h"

namespace engine {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kCycles = 7;
constexpr auto kCycleWait = std::chrono::milliseconds(150);

// One test of the series: the requests sent for it (each resend carries a new id) and whether one was answered.
struct series_test {
  series_test(int test_number, Socket test_socket) : number(test_number), socket(test_socket) {}
  int number;
  Socket socket;
  bool answered = false;
  std::vector<stun_expected_answer> sent;
};

class nat_series {
 public:
  nat_series(const StunAddress4& dest, int port, Socket a, Socket b)
      : dest_(dest),
        port_(port),
        a_(a),
        b_(b),
        test1_{1, a},
        test10_{10, a},
        test2_{2, b},
        test3_{3, b},
        test11_{11, a} {}

  // False when the wait failed.
  bool run(StunAddress4* source);
  // Test I to the changed address runs only once test II has had all its cycles unanswered: a request to the
  // changed address opens a restricted NAT's filter to it, and test II's answer would then get through.
  bool needs_changed_address_test() const;
  StunNatType result(bool verbose, bool* preserve_port, bool* hairpin) const;

 private:
  void send_due_tests();
  void send(series_test& test, const StunAddress4& to);
  void receive(Socket socket, StunAddress4* source);
  series_test* test_of(Socket socket, const StunMessage& answer, const StunAddress4& from);
  void take_answer(series_test& test, const StunMessage& answer, StunAddress4* source);

  StunAddress4 dest_;
  int port_;
  Socket a_;
  Socket b_;
  series_test test1_, test10_, test2_, test3_, test11_;
  StunAddress4 mapped_{};
  StunAddress4 changed_{};
  StunAddress4 test10_dest_{};
  bool mapped_same_ = true;
  bool preserve_port_ = false;
  bool changed_address_phase_ = false;
  int cycle_ = 0;
  // When the next cycle's requests go: counted from the last requests sent, so stray datagrams cannot defer it.
  Clock::time_point next_send_ = Clock::now();
};

bool nat_series::run(StunAddress4* source) {
  while (true) {
    const auto now = Clock::now();
    if (now >= next_send_) {
      if (++cycle_ > kCycles) {
        if (changed_address_phase_ || !needs_changed_address_test()) return true;
        changed_address_phase_ = true;
        cycle_ = 1;
      }
      send_due_tests();
      next_send_ = Clock::now() + kCycleWait;
      continue;
    }
    pollfd sockets[] = {{a_, POLLIN, 0}, {b_, POLLIN, 0}};
    auto wait = std::chrono::ceil<std::chrono::milliseconds>(next_send_ - now);
    int ready = poll(sockets, 2, static_cast<int>(wait.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) {
      std::cerr << "Error " << errno << " " << std::strerror(errno) << " in select" << std::endl;
      return false;
    }
    if (sockets[0].revents != 0) receive(a_, source);
    if (sockets[1].revents != 0) receive(b_, source);
  }
}

bool nat_series::needs_changed_address_test() const {
  return test1_.answered && !test2_.answered && test10_dest_.addr != 0 && test10_dest_.port != 0 &&
         !current_stun_local_layer().is_local_address(mapped_.addr);
}

void nat_series::send_due_tests() {
  if (changed_address_phase_) {
    if (!test10_.answered) send(test10_, test10_dest_);
    return;
  }
  if (!test1_.answered) send(test1_, dest_);
  if (!test2_.answered) send(test2_, dest_);
  if (!test3_.answered) send(test3_, dest_);
  if (test1_.answered && !test11_.answered && mapped_.addr != 0 && mapped_.port != 0) send(test11_, mapped_);
}

void nat_series::send(series_test& test, const StunAddress4& to) {
  UInt128 id{};
  stunSendTest(test.socket, to, StunAtrString{}, StunAtrString{}, test.number, false, &id);
  test.sent.push_back(make_expected_answer(test.number, to, id));
}

void nat_series::receive(Socket socket, StunAddress4* source) {
  char msg[STUN_MAX_MESSAGE_SIZE];
  int msgLen = sizeof msg;
  StunAddress4 from{};
  if (!getMessage(socket, msg, &msgLen, &from.addr, &from.port, false)) return;
  StunMessage answer;
  if (!stunParseMessage(msg, static_cast<unsigned int>(msgLen), answer, false)) return;
  if (series_test* test = test_of(socket, answer, from)) take_answer(*test, answer, source);
}

series_test* nat_series::test_of(Socket socket, const StunMessage& answer, const StunAddress4& from) {
  for (series_test* test : {&test1_, &test10_, &test2_, &test3_, &test11_}) {
    // Test II is decided before the changed address is asked: a late answer may only have passed the opened filter.
    if (test->socket != socket || (test == &test2_ && changed_address_phase_)) continue;
    for (stun_expected_answer expected : test->sent) {
      expected.changed = changed_;
      if (answer_matches(expected, answer, from)) return test;
    }
  }
  return nullptr;
}

void nat_series::take_answer(series_test& test, const StunMessage& answer, StunAddress4* source) {
  bool first = !test.answered;
  test.answered = true;
  if (test.number == 1 && first) {
    mapped_ = answer.mappedAddress.ipv4;
    preserve_port_ = mapped_.port == port_;
    changed_ = answer.changedAddress.ipv4;
    test10_dest_ = StunAddress4{dest_.port, changed_.addr};
    // The tests that need test 1's answer start a full series of their own at once.
    cycle_ = 0;
    next_send_ = Clock::now();
    if (source != nullptr) *source = mapped_;
  } else if (test.number == 10 && first) {
    mapped_same_ = answer.mappedAddress.ipv4 == mapped_;
  }
}

StunNatType nat_series::result(bool verbose, bool* preserve_port, bool* hairpin) const {
  bool is_nat = !current_stun_local_layer().is_local_address(mapped_.addr);
  if (preserve_port != nullptr) *preserve_port = preserve_port_;
  if (hairpin != nullptr) *hairpin = test11_.answered;
  if (verbose) {
    std::cerr << "test I = " << test1_.answered << std::endl
              << "test II = " << test2_.answered << std::endl
              << "test III = " << test3_.answered << std::endl
              << "test I(2) = " << test10_.answered << std::endl
              << "is nat  = " << is_nat << std::endl
              << "mapped IP same = " << mapped_same_ << std::endl
              << "hairpin = " << test11_.answered << std::endl
              << "preserver port = " << preserve_port_ << std::endl;
  }
  if (!test1_.answered) return StunTypeBlocked;
  if (!is_nat) return test2_.answered ? StunTypeOpen : StunTypeFirewall;
  if (test2_.answered) return StunTypeIndependentFilter;
  if (!test10_.answered) return StunTypeUnknown;
  if (!mapped_same_) return StunTypeDependentMapping;
  return test3_.answered ? StunTypeDependentFilter : StunTypePortDependedFilter;
}

}  // namespace

StunNatType stunNatType(const StunAddress4& dest, bool verbose, bool* preserve_port, bool* hairpin, int port,
                        StunAddress4* source) {
  stun_check(dest.addr != 0 && dest.port != 0, "dest.addr != 0 && dest.port != 0");
  if (hairpin != nullptr) *hairpin = false;
  if (port == 0) port = stunRandomPort();
  uint32_t interface_ip = source != nullptr ? source->addr : 0;
  const tvx::UniqueFd a(openPort(static_cast<uint16_t>(port), interface_ip, verbose));
  const tvx::UniqueFd b(openPort(static_cast<uint16_t>(port + 1), interface_ip, verbose));
  StunNatType type = StunTypeFailure;
  if (!a.valid() || !b.valid()) {
    std::cerr << "Some problem opening port/interface to send on" << std::endl;
  } else {
    nat_series series(dest, port, a.get(), b.get());
    if (series.run(source)) type = series.result(verbose, preserve_port, hairpin);
  }
  return type;
}

}  // namespace engine
