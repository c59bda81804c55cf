// The worker's UDP answers of one step, sent together.
#include "transport/held_answers.h"

#include <sys/uio.h>

#include <array>
#include <cstring>

#include "core/osip.h"
#include "core/trace.h"

namespace sipua {

namespace {

// As many as one batch of datagrams read; a fuller step sends each batch as it fills.
constexpr int kHeldAnswers = 32;

struct held {
  int socket = -1;
  int count = 0;
  std::array<char*, kHeldAnswers> texts{};
  std::array<sockaddr_storage, kHeldAnswers> destinations{};
  std::array<iovec, kHeldAnswers> buffers{};
  std::array<mmsghdr, kHeldAnswers> headers{};
};

// Touched only by the thread that holds: the worker.
held answers;
thread_local bool holding = false;

// A datagram the kernel refuses is passed over, as a failed sendto was for an answer: the request's
// retransmission gets the answer again.
void send_held() {
  for (int first = 0; first < answers.count;) {
    int sent = sendmmsg(answers.socket, &answers.headers[first], static_cast<unsigned>(answers.count - first), 0);
    if (sent < 0) {
      SIPUA_TRACE(trace_error, "sipua: an answer could not be sent\n");
      sent = 1;
    }
    first += sent;
  }
  for (int index = 0; index < answers.count; ++index) osip_free(answers.texts[index]);
  answers.count = 0;
}

}  // namespace

held_answers_step::held_answers_step() { holding = true; }

held_answers_step::~held_answers_step() {
  send_held();
  holding = false;
}

void send_held_answers() {
  if (holding) send_held();
}

bool hold_answer(int socket, char* text, size_t length, const sockaddr* destination, socklen_t destination_length) {
  if (!holding || destination_length > sizeof(sockaddr_storage)) return false;
  if (answers.count == kHeldAnswers || (answers.count > 0 && answers.socket != socket)) send_held();
  const int index = answers.count++;
  answers.socket = socket;
  answers.texts[index] = text;
  std::memcpy(&answers.destinations[index], destination, destination_length);
  answers.buffers[index] = iovec{text, length};
  msghdr& header = answers.headers[index].msg_hdr;
  header = msghdr{};
  header.msg_name = &answers.destinations[index];
  header.msg_namelen = destination_length;
  header.msg_iov = &answers.buffers[index];
  header.msg_iovlen = 1;
  return true;
}

}  // namespace sipua
