// The responder floor: the request's lines copied into the answer as text, or parsed and printed by libosip2.
#include "floor_responder.h"

#include <osipparser2/osip_parser.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>

#include "peers/loopback.h"
#include "stack_responder.h"

namespace bench {
namespace {

constexpr int kPollMs = 100;  // how soon the thread notices its end
// Terminated already in its first NOTIFY, the subscription leaves nothing to remember between
// datagrams, so CSeq can always be 1. Each line ends in CRLF because the text floor appends
// Content-Length straight after this block.
constexpr const char* kNotifyHeaders =
    "Max-Forwards: 70\r\nEvent: presence\r\nSubscription-State: terminated;reason=timeout\r\n"
    "Content-Type: application/pidf+xml\r\n";

// Lives for one datagram: `to` refers to the receive loop's local address and must not outlive
// that iteration, while `notifies` refers to a counter that lasts as long as the loop.
struct Sender {
  int socket;
  const sockaddr_in& to;
  uint16_t own_port;
  unsigned long& notifies;  // for fresh NOTIFY branches

  void send(std::string_view bytes) const {
    ::sendto(socket, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
  }
  // Each call uses up a number, so call it once per NOTIFY. The first gives branch z9hG4bKfloor1,
  // the next z9hG4bKfloor2; a repeated branch would look like a retransmission to the peer. The
  // counter is a reference, which is why a const method can raise it.
  std::string via() const {
    return "SIP/2.0/UDP 127.0.0.1:" + std::to_string(own_port) + ";branch=z9hG4bKfloor" + std::to_string(++notifies);
  }
};

// The bare floor: the lines it needs found by their names, as SIPp writes them.
struct RequestLines {
  // Views into the received datagram, valid only until the buffer is filled again. A header that
  // was not found stays empty.
  std::string_view via, from, to, call_id, cseq, contact;
  bool subscribe = false;
  bool request = false;
};

// Names are matched exactly, with their case and the single space after the colon; compact forms
// such as "v:" are not recognised.
RequestLines lines_of(std::string_view text) {
  RequestLines lines;
  lines.request = !text.starts_with("SIP/2.0");
  lines.subscribe = text.starts_with("SUBSCRIBE ");
  const std::pair<std::string_view, std::string_view*> wanted[] = {
      {"Via: ", &lines.via},         {"From: ", &lines.from}, {"To: ", &lines.to},
      {"Call-ID: ", &lines.call_id}, {"CSeq: ", &lines.cseq}, {"Contact: ", &lines.contact}};
  // The search starts at the first CRLF, which skips the start line. Each `start` is the CRLF
  // before a line, so the line begins 2 bytes later. Without a further CRLF, substr clips to the
  // end of the text and `start` becomes npos, ending the loop.
  for (size_t start = text.find("\r\n"); start != std::string_view::npos && start + 2 < text.size();) {
    const size_t end = text.find("\r\n", start + 2);
    const std::string_view line = text.substr(start + 2, end - start - 2);
    // The empty line ends the headers; text in a body is never taken for one.
    if (line.empty()) break;
    for (const auto& [name, value] : wanted)
      if (line.starts_with(name)) *value = line.substr(name.size());
    start = end;
  }
  return lines;
}

// "<sip:a@b>;expires=60" gives "sip:a@b"; a value without brackets is returned whole, parameters
// included.
std::string_view uri_in_brackets(std::string_view value) {
  const size_t open = value.find('<');
  const size_t close = value.find('>');
  return open != std::string_view::npos && close > open ? value.substr(open + 1, close - open - 1) : value;
}

void answer_as_text(std::string_view datagram, const Sender& sender) {
  const RequestLines lines = lines_of(datagram);
  // The peer's 200 to our NOTIFY arrives on this same socket and must not be answered.
  if (!lines.request) return;
  std::string answer = "SIP/2.0 200 OK\r\nVia: ";
  answer.append(lines.via).append("\r\nFrom: ").append(lines.from).append("\r\nTo: ").append(lines.to);
  answer.append(";tag=floor\r\nCall-ID: ").append(lines.call_id).append("\r\nCSeq: ").append(lines.cseq);
  answer.append("\r\nContent-Length: 0\r\n\r\n");
  sender.send(answer);
  if (!lines.subscribe) return;
  std::string notify = "NOTIFY ";
  notify.append(uri_in_brackets(lines.contact)).append(" SIP/2.0\r\nVia: ").append(sender.via());
  // The NOTIFY runs the other way in the dialog: the request's To, with the tag given in the 200,
  // becomes From, and its From becomes To.
  notify.append("\r\nFrom: ").append(lines.to).append(";tag=floor\r\nTo: ").append(lines.from);
  notify.append("\r\nCall-ID: ").append(lines.call_id).append("\r\nCSeq: 1 NOTIFY\r\n").append(kNotifyHeaders);
  notify.append("Content-Length: ").append(std::to_string(std::strlen(kClosedPresence))).append("\r\n\r\n");
  notify.append(kClosedPresence);
  sender.send(notify);
}

// The libosip2 floor.
struct MessageFree {
  void operator()(osip_message_t* message) const { osip_message_free(message); }
};
using Message = std::unique_ptr<osip_message_t, MessageFree>;

Message new_message() {
  osip_message_t* message = nullptr;
  osip_message_init(&message);
  return Message(message);
}

// The printed text is allocated by libosip2 and must go back through osip_free. A message that
// cannot be printed is not sent.
void send_printed(const Message& message, const Sender& sender) {
  char* text = nullptr;
  size_t length = 0;
  if (osip_message_to_str(message.get(), &text, &length) != 0) return;
  sender.send(std::string_view(text, length));
  osip_free(text);
}

// To, From and Call-ID of the request, as the answer and the NOTIFY share them.
bool copy_dialog_headers(const osip_message_t* request, osip_message_t* out, bool swapped) {
  osip_from_t* to = nullptr;
  osip_from_t* from = nullptr;
  if (osip_to_clone(request->to, &to) != 0 || osip_from_clone(request->from, &from) != 0) {
    osip_from_free(to);
    return false;
  }
  osip_to_set_tag(to, osip_strdup("floor"));
  // From here `out` owns both headers, so they are freed with it even if cloning the Call-ID
  // fails.
  out->to = swapped ? from : to;
  out->from = swapped ? to : from;
  return osip_call_id_clone(request->call_id, &out->call_id) == 0;
}

void answer_parsed(std::string_view datagram, const Sender& sender) {
  Message request = new_message();
  if (!request || osip_message_parse(request.get(), datagram.data(), datagram.size()) != 0) return;
  if (!MSG_IS_REQUEST(request.get()) || request->to == nullptr || request->from == nullptr) return;
  Message answer = new_message();
  // These setters keep the pointer they are given and the message frees it later, hence
  // osip_strdup; a literal would be freed as if it were heap memory.
  osip_message_set_version(answer.get(), osip_strdup("SIP/2.0"));
  osip_message_set_status_code(answer.get(), 200);
  osip_message_set_reason_phrase(answer.get(), osip_strdup("OK"));
  if (!copy_dialog_headers(request.get(), answer.get(), false) || osip_cseq_clone(request->cseq, &answer->cseq) != 0 ||
      osip_list_clone(&request->vias, &answer->vias, reinterpret_cast<int (*)(void*, void**)>(&osip_via_clone)) != 0)
    return;
  osip_message_set_content_length(answer.get(), "0");
  send_printed(answer, sender);
  auto* contact = static_cast<osip_contact_t*>(osip_list_get(&request->contacts, 0));
  if (!MSG_IS_SUBSCRIBE(request.get()) || contact == nullptr || contact->url == nullptr) return;
  Message notify = new_message();
  osip_uri_t* target = nullptr;
  if (osip_uri_clone(contact->url, &target) != 0) return;
  osip_message_set_method(notify.get(), osip_strdup("NOTIFY"));
  osip_message_set_version(notify.get(), osip_strdup("SIP/2.0"));
  // Ownership of `target` passes to the message here.
  osip_message_set_uri(notify.get(), target);
  if (!copy_dialog_headers(request.get(), notify.get(), true)) return;
  osip_message_set_via(notify.get(), sender.via().c_str());
  osip_message_set_cseq(notify.get(), "1 NOTIFY");
  osip_message_set_max_forwards(notify.get(), "70");
  osip_message_set_header(notify.get(), "Event", "presence");
  osip_message_set_header(notify.get(), "Subscription-State", "terminated;reason=timeout");
  osip_message_set_body(notify.get(), kClosedPresence, std::strlen(kClosedPresence));
  osip_message_set_content_type(notify.get(), "application/pidf+xml");
  send_printed(notify, sender);
}

}  // namespace

FloorResponder::FloorResponder(FloorKind kind) : kind_(kind), socket_(peers::bind_loopback(SOCK_DGRAM, 0)) {
  if (!socket_.valid()) throw std::system_error(errno, std::generic_category(), "floor responder bind");
  port_ = peers::bound_port(socket_.get());
  // libosip2's parser tables must be set up before the thread parses its first datagram.
  if (kind_ == FloorKind::libosip2) parser_init();
  // Started last, since the thread reads the socket, port and kind.
  thread_ = std::thread(&FloorResponder::answer_datagrams, this);
}

FloorResponder::~FloorResponder() {
  // An idle thread sees the flag once its current poll times out, so the join may take about 100
  // ms. The socket is closed only after that, when the members are destroyed.
  stopping_ = true;
  thread_.join();
}

void FloorResponder::answer_datagrams() {
  char buffer[65536];
  unsigned long notifies = 0;
  pollfd entry{socket_.get(), POLLIN, 0};
  while (!stopping_) {
    if (::poll(&entry, 1, kPollMs) <= 0) continue;
    sockaddr_in from{};
    socklen_t from_length = sizeof from;
    const ssize_t got =
        ::recvfrom(socket_.get(), buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &from_length);
    if (got <= 0) continue;
    // Both the answer and the NOTIFY go to the datagram's source address; Via and Contact are not
    // used for routing.
    const Sender sender{socket_.get(), from, port_, notifies};
    const std::string_view datagram(buffer, static_cast<size_t>(got));
    if (kind_ == FloorKind::bare)
      answer_as_text(datagram, sender);
    else
      answer_parsed(datagram, sender);
  }
}

}  // namespace bench
