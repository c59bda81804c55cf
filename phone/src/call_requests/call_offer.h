// The SDP offers of the request layer's call requests: the media globals from the account, the local address and
// the offer text with its body. Main thread; no lock needed (nothing here touches the stack's dialogs).
#pragma once

#include <osipparser2/osip_message.h>

#include <string>

#include "phone/nserver.h"

namespace phone {

// What an offer says besides the account's codecs.
struct OfferValues {
  int session_id = 0;
  int version = 1;
  std::string local;  // the address of "o=" and, unless on hold, of "c="
  bool hold = false;  // "c=" 0.0.0.0 and "a=sendonly"
  int audio_port = 0;
  int video_port = -1;  // the video part follows only for a port of 0 or more
  int h264_payload = 125;
};

// currentCodec, currentVideoCodec, currentVideoFormat from the account and currentVideoFPS from advVideoFPS; the
// account may be null (nothing is set).
void set_media_globals(const NServer* server);
// The address the stack advertises for the user towards the host (loopback when it finds none).
std::string local_address(const QString& user, const char* host);
// The whole offer with the account's payload lists (the defaults without account).
std::string offer_text(const NServer* server, const OfferValues& values);
// The offer as the message's body, Content-Type "application/sdp": 0, or -1.
int attach_offer(osip_message_t* message, const std::string& text);
// The user and host of the request URI, or empty.
const char* request_host(const osip_message_t* message);

}  // namespace phone
