/*
 * Floods a SIP peer on loopback with OPTIONS requests over one TCP connection and counts the 200
 * answers. A writer thread sends as fast as the socket takes the data while the calling thread
 * reads, so that unread answers do not stall the peer. The two share the socket and a counter;
 * shutting the socket down releases a blocked writer, and only after the join are its results
 * read. Two helpers read and reset the peak memory that Linux keeps for a process.
 */
#include "tcp_pipeline.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <ctime>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>

#include "common/unique_fd.h"

namespace bench {
namespace {

// The trailing space completes the status code; the text is 12 characters long, which sets how
// much count_answers() carries over.
constexpr std::string_view kAnswered = "SIP/2.0 200 ";
// Bounds how long the reader sleeps without data, and so how late it notices the deadline.
constexpr int kReadPollMs = 100;

// The number goes into the branch, the From tag and the Call-ID, so that each request is a
// transaction of its own and not a retransmission.
std::string options_request(uint16_t port, uint16_t local_port, size_t number) {
  const std::string target = "127.0.0.1:" + std::to_string(port);
  const std::string tag = std::to_string(number);
  return "OPTIONS sip:tester@" + target + " SIP/2.0\r\nVia: SIP/2.0/TCP 127.0.0.1:" + std::to_string(local_port) +
         ";rport;branch=z9hG4bK-pipe-" + tag + "\r\nFrom: <sip:bench@127.0.0.1>;tag=" + tag + "\r\nTo: <sip:tester@" +
         target + ">\r\nCall-ID: pipe-" + tag + "@bench\r\nCSeq: 1 OPTIONS\r\nMax-Forwards: 70\r\n" +
         "Accept: text/plain\r\nContent-Length: 0\r\n\r\n";
}

uint16_t local_port_of(int socket) {
  sockaddr_in local{};
  socklen_t length = sizeof local;
  getsockname(socket, reinterpret_cast<sockaddr*>(&local), &length);
  return ntohs(local.sin_port);
}

int connect_to(uint16_t port) {
  const int connection = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connection >= 0 && connect(connection, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
    return connection;
  if (connection >= 0) close(connection);
  return -1;
}

// send() may take only part of the text, so the loop goes on from what was accepted. MSG_NOSIGNAL
// turns a closed connection into a false result instead of a SIGPIPE that would end the process.
bool write_all(int socket, const std::string& text) {
  for (size_t written = 0; written < text.size();) {
    const ssize_t sent = send(socket, text.data() + written, text.size() - written, MSG_NOSIGNAL);
    if (sent <= 0) return false;
    written += static_cast<size_t>(sent);
  }
  return true;
}

// Counts the answer lines in the stream; `carry` keeps the end of the last read, where a line may be cut.
size_t count_answers(std::string& carry, const char* bytes, size_t length) {
  carry.append(bytes, length);
  size_t found = 0;
  size_t position = 0;
  while ((position = carry.find(kAnswered, position)) != std::string::npos) {
    ++found;
    position += kAnswered.size();
  }
  // Keeps 11 characters, one fewer than the text sought: a cut line such as "SIP/2.0 2" is
  // completed by the next read, while an answer already counted can never fit whole and be counted
  // twice.
  const size_t keep = kAnswered.size() - 1;
  carry.erase(0, carry.size() > keep ? carry.size() - keep : 0);
  return found;
}

}  // namespace

PipelineResult pipeline_options(uint16_t port, size_t count, std::chrono::seconds within) {
  tvx::UniqueFd connection(connect_to(port));
  PipelineResult result;
  if (!connection.valid()) return result;
  result.connected = true;
  const uint16_t local_port = local_port_of(connection.get());
  std::atomic<size_t> sent{0};
  const auto start = std::chrono::steady_clock::now();
  // A plain double is enough, because it is read only after writer.join().
  double writer_cpu = 0;
  std::thread writer([&] {
    for (size_t number = 0; number < count; ++number) {
      if (!write_all(connection.get(), options_request(port, local_port, number))) break;
      sent = number + 1;
    }
    // The thread clock must be read inside the writer itself, as its last act; it covers building
    // the requests as well as sending them.
    timespec used{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &used);
    writer_cpu = static_cast<double>(used.tv_sec) + static_cast<double>(used.tv_nsec) / 1e9;
  });
  const auto deadline = start + within;
  std::string carry;
  char buffer[65536];
  auto last_answer = start;
  while (result.answered < count && std::chrono::steady_clock::now() < deadline) {
    pollfd readable{connection.get(), POLLIN, 0};
    // Both a timeout and an interrupted poll lead back to the deadline test.
    if (poll(&readable, 1, kReadPollMs) <= 0) continue;
    const ssize_t received = recv(connection.get(), buffer, sizeof buffer, 0);
    if (received <= 0) break;
    const size_t answers = count_answers(carry, buffer, static_cast<size_t>(received));
    if (answers > 0) last_answer = std::chrono::steady_clock::now();
    result.answered += answers;
  }
  // A writer held back by the peer's flow control is let go.
  shutdown(connection.get(), SHUT_RDWR);
  writer.join();
  result.sent = sent;
  result.writer_cpu_seconds = writer_cpu;
  // Measured to the last answer, so the idle wait before a deadline is not counted; with no answer
  // at all it is 0.
  result.seconds = std::chrono::duration<double>(last_answer - start).count();
  return result;
}

// Gives 0 when the process or its VmHWM line cannot be read.
long peak_resident_kb(int pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(file, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  return 0;
}

void reset_peak_resident() {
  // 5 resets the peak (Documentation/filesystems/proc.rst, clear_refs).
  std::ofstream("/proc/self/clear_refs") << "5";
}

}  // namespace bench
