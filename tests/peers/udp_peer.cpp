/*
 * Lets a test send and receive single UDP datagrams on the loopback address. The public receive
 * calls turn their timeout into one fixed deadline and share a single step that waits, reads one
 * datagram and stamps it. Asking the kernel for arrival stamps at construction is what lets that
 * step report when a datagram came instead of when it was read.
 */
#include "peers/udp_peer.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "peers/loopback.h"

namespace peers {
namespace {

using Clock = std::chrono::steady_clock;

// The largest value of UDP's 16-bit length field, so no datagram is cut off.
constexpr size_t kMaxDatagram = 65535;

// Rounded up, so that a wait never ends just before its deadline.
int milliseconds_until(Clock::time_point deadline) {
  const auto remaining = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
  // A negative timeout would make poll wait without limit, so a deadline in the past becomes 0,
  // which still finds datagrams already queued.
  return static_cast<int>(std::max<std::chrono::milliseconds::rep>(remaining.count(), 0));
}

// Waits until `fd` is readable; false when the deadline passes first.
bool wait_readable(int fd, Clock::time_point deadline) {
  while (true) {
    pollfd entry{.fd = fd, .events = POLLIN, .revents = 0};
    // The remaining time is worked out anew each turn, so signals that interrupt the wait do not
    // extend it.
    const int ready = ::poll(&entry, 1, milliseconds_until(deadline));
    if (ready > 0) {
      return true;
    }
    if (ready == 0 || errno != EINTR) {
      return false;
    }
  }
}

// The kernel's arrival stamp moved onto the steady clock; now when the datagram carries none.
Clock::time_point arrival_time(msghdr& header) {
  for (cmsghdr* control = CMSG_FIRSTHDR(&header); control != nullptr; control = CMSG_NXTHDR(&header, control)) {
    if (control->cmsg_level != SOL_SOCKET || control->cmsg_type != SCM_TIMESTAMPNS) continue;
    timespec stamp{};
    // Copied because the control data need not be aligned for a timespec.
    std::memcpy(&stamp, CMSG_DATA(control), sizeof stamp);
    const auto arrived =
        std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::seconds(stamp.tv_sec) + std::chrono::nanoseconds(stamp.tv_nsec)));
    // The stamp is wall clock time, so only the age is carried over: stamped at 0.100 s and read
    // at 0.350 s, the datagram gets the steady time 250 ms ago. If the wall clock was set back
    // meanwhile, the age would be negative; zero then keeps the arrival out of the future.
    const auto waited = std::chrono::system_clock::now() - arrived;
    return Clock::now() - std::chrono::duration_cast<Clock::duration>(std::max(waited, decltype(waited)::zero()));
  }
  return Clock::now();
}

}  // namespace

UdpPeer::UdpPeer(uint16_t port) : socket_(bind_loopback(SOCK_DGRAM, port)) {
  if (!socket_.valid()) {
    throw std::system_error(errno, std::system_category(), "bind UDP 127.0.0.1:" + std::to_string(port));
  }
  port_ = bound_port(socket_.get());
  // Arrival stamps: a test that reads late under load still sees when each datagram came.
  const int on = 1;
  ::setsockopt(socket_.get(), SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
}

bool UdpPeer::send_to(uint16_t port, std::string_view bytes) {
  const auto address = loopback_address(port);
  const auto sent = ::sendto(socket_.get(), bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&address),
                             sizeof address);
  // Also false on an error, as -1 never equals a size.
  return sent == static_cast<ssize_t>(bytes.size());
}

std::optional<Datagram> UdpPeer::receive(std::chrono::milliseconds timeout) {
  return receive_before(Clock::now() + timeout);
}

std::optional<Datagram> UdpPeer::receive_matching(std::chrono::milliseconds timeout,
                                                  const DatagramPredicate& predicate) {
  const auto deadline = Clock::now() + timeout;
  // All turns share one deadline, so unwanted datagrams do not prolong the wait.
  while (auto datagram = receive_before(deadline)) {
    if (predicate(*datagram)) {
      return datagram;
    }
  }
  return std::nullopt;
}

// Waits out the window even when datagrams have come, since more may follow; only a failed wait or
// read ends it sooner.
std::vector<Datagram> UdpPeer::receive_all(std::chrono::milliseconds window) {
  const auto deadline = Clock::now() + window;
  std::vector<Datagram> datagrams;
  while (auto datagram = receive_before(deadline)) {
    datagrams.push_back(std::move(*datagram));
  }
  return datagrams;
}

std::optional<Datagram> UdpPeer::receive_before(Clock::time_point deadline) {
  if (!wait_readable(socket_.get(), deadline)) {
    return std::nullopt;
  }
  std::array<char, kMaxDatagram> buffer;
  sockaddr_in from{};
  iovec data{.iov_base = buffer.data(), .iov_len = buffer.size()};
  // The CMSG macros read cmsghdr structures in this buffer, hence the alignment; it has room for
  // one time stamp.
  alignas(cmsghdr) std::array<char, CMSG_SPACE(sizeof(timespec))> control{};
  msghdr header{.msg_name = &from,
                .msg_namelen = sizeof from,
                .msg_iov = &data,
                .msg_iovlen = 1,
                .msg_control = control.data(),
                .msg_controllen = control.size(),
                .msg_flags = 0};
  const auto received = ::recvmsg(socket_.get(), &header, 0);
  // A failed read looks like a timeout to the caller. Zero is no failure: an empty datagram is
  // valid and is returned with empty bytes.
  if (received < 0) {
    return std::nullopt;
  }
  return Datagram{.bytes = std::string(buffer.data(), static_cast<size_t>(received)),
                  .from_port = ntohs(from.sin_port),
                  .received_at = arrival_time(header)};
}

}  // namespace peers
