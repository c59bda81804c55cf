// The worker's UDP answers of one step, held and sent together by one sendmmsg instead of a sendto each.
//
// Lock: only the worker thread holds answers; a send on any other thread goes out at once. The held texts are
// owned here from the moment they are held until they are sent.
#pragma once

#include <sys/socket.h>

#include <cstddef>

namespace sipua {

// Run by the worker for the length of one step: answers sent meanwhile on this thread are held.
class held_answers_step {
 public:
  held_answers_step();
  ~held_answers_step();  // sends what is held
  held_answers_step(const held_answers_step&) = delete;
  held_answers_step& operator=(const held_answers_step&) = delete;
};

// True when the answer was held: `text`, allocated by osip_malloc, is then owned here and freed once sent. False
// when this thread holds no answers; the caller sends and frees the text itself.
bool hold_answer(int socket, char* text, size_t length, const sockaddr* destination, socklen_t destination_length);

// Sends what this thread holds now, so that a message sent next at once (a request) leaves after the answers sent
// before it: a NOTIFY must not overtake its REFER's 202. Does nothing on a thread that holds nothing.
void send_held_answers();

}  // namespace sipua
