// Feeds arbitrary offers, read from a message body as the stack reads every offer, to the codec negotiation and the
// SDP builders under settings taken from the input's first bytes; every answer built must parse again as SDP.
#include <osipparser2/osip_parser.h>
#include <osipparser2/sdp_message.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "common/osip_list_range.h"
#include "engine/calls/codec_order.h"
#include "engine/calls/phone_globals.h"
#include "engine/calls/sdp.h"
#include "engine/media/settings/media_settings.h"
#include "sdp/sdp_answer_text.h"
#include "sipua/sipua.h"

namespace {

// Splits each input into three settings bytes and an SDP offer, then runs the payload negotiation
// on every media line and the answer builders on the whole offer. Both steps share one parsed
// offer, which is freed after them. An answer that does not parse again aborts the process, which
// the fuzzer reports as a crash. This ACK is the message the builders write into; it has no body
// of its own, so a body found later came from them.
constexpr const char* kAck =
    "ACK sip:alice@127.0.0.1:5070 SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1:5060;branch=z9hG4bKack\r\n"
    "From: <sip:bob@127.0.0.1>;tag=b\r\nTo: <sip:alice@127.0.0.1>;tag=a\r\nCall-ID: c1\r\nCSeq: 1 ACK\r\n"
    "Content-Length: 0\r\n\r\n";
// The lengths of both tables are repeated as the moduli 4 and 3 in LLVMFuzzerTestOneInput, so a
// new entry needs its modulus raised.
constexpr const char* kOrders[] = {"0 8 3 97 98 9 101\r\n", "98 97 101\r\n", "", nullptr};
constexpr const char* kVideoOrders[] = {"34 125 \r\n", "\r\n", nullptr};

// Only text that the parser rejects aborts; a failed init is passed over.
void must_parse(const std::string& text) {
  sdp_message_t* sdp = nullptr;
  if (sdp_message_init(&sdp) != 0) return;
  if (sdp_message_parse(sdp, text.c_str()) != 0) std::abort();
  sdp_message_free(sdp);
}

void must_parse_body(osip_message_t* message) {
  osip_body_t* body = nullptr;
  // A negative result means that there is no body, which is accepted.
  if (osip_message_get_body(message, 0, &body) >= 0) must_parse(body->body);
}

void negotiate_every_line(const sdp_message_t* offer, const char* order, const char* video_order) {
  for (const sdp_media_t* media : sipua::elements_of<sdp_media_t>(&offer->m_medias)) {
    // The two bits of `mode` give the two switches every combination: mode 2 passes 0 and 1.
    for (int mode = 0; mode < 4; ++mode) {
      char payloads[engine::kPayloadTextSize];
      char rtpmaps[engine::kRtpmapTextSize];
      int h264 = 0;
      int h263_1998 = 0;
      engine::retrive_payload_types(media, payloads, rtpmaps, mode & 1, mode >> 1, &h264, &h263_1998, order,
                                    video_order);
    }
  }
}

void build_answers(sdp_message_t* offer, std::uint8_t flags, const char* order, const char* video_order) {
  call record{};
  // Flags 0x05 give hold_state 1, no video and audio port 20000; flags 0x02 give -1, video and
  // port 0.
  record.hold_state = (flags & 1) != 0 ? 1 : -1;
  record.video_wanted = (flags >> 1) & 1;
  record.media_audio_port = (flags & 4) != 0 ? 20000 : 0;
  // Each round gets a fresh message but the same record and offer, so changes made in the first
  // round carry into the second.
  for (int reinvite = 0; reinvite < 2; ++reinvite) {
    osip_message_t* message = nullptr;
    if (osip_message_init(&message) != 0) return;
    if (osip_message_parse(message, kAck, std::char_traits<char>::length(kAck)) == 0) {
      if (engine::sdp_complete_message(&record, offer, message, reinvite, order, video_order) == 0) {
        must_parse_body(message);
      }
      // Tried even when the answer above was refused.
      if (engine::sdp_add_new_offer(&record, message) == 0) must_parse_body(message);
    }
    osip_message_free(message);
  }
  // The 200 answer's lines, which sdp_complete_200ok writes after the dialog's offer.
  engine::answer_plan plan{order, video_order, 20000, 20002, (flags & 8) != 0, false, "a=sendrecv\r\n"};
  engine::answer_outcome outcome;
  const std::string media = engine::media_answers(offer, plan, outcome);
  // media_answers gives no session lines, so session_part goes in front to make a complete SDP
  // text.
  if (!outcome.audio_failed) must_parse(engine::session_part(1, 2, "127.0.0.1") + media);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // osip needs this before its first parse; libFuzzer calls the function once, ahead of all
  // inputs.
  parser_init();
  engine::sdp_set_fallback_address("127.0.0.1");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Three bytes are enough: the offer's body is then empty.
  if (size < 3) return 0;
  // Bytes 9, 5, 0x50 give codec 1, video codec 2, iLBC on, the empty order and the "\r\n" video
  // order.
  currentCodec = data[0] % 8;
  currentVideoCodec = data[1] % 3;
  engine::set_ilbc_switch((data[2] & 0x10) != 0);
  const char* order = kOrders[(data[2] >> 5) % 4];
  const char* video_order = kVideoOrders[data[1] / 3 % 3];
  osip_message_t* carrier = nullptr;
  if (osip_message_init(&carrier) != 0) return 0;
  sdp_message_t* offer = nullptr;
  if (osip_message_set_body(carrier, reinterpret_cast<const char*>(data + 3), size - 3) == 0 &&
      osip_message_set_content_type(carrier, "application/sdp") == 0) {
    offer = sipua::sipua_get_sdp_info(carrier);
  }
  // Null when a setter failed or the body gave no SDP.
  if (offer != nullptr) {
    negotiate_every_line(offer, order, video_order);
    build_answers(offer, data[2], order, video_order);
    sdp_message_free(offer);
  }
  osip_message_free(carrier);
  // The other globals are set anew for each input; this one is cleared so that nothing carries
  // over to the next.
  sessionVideoCodec = 0;
  return 0;
}
