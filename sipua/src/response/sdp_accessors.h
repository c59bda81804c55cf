// Parsed SDP of calls and messages, and the audio and video lines in it. Every parsed SDP is the caller's to free.
#pragma once

#include <osipparser2/sdp_message.h>

#include "core/osip.h"

namespace sipua {

// The peer's or the own SDP of the dialog's last INVITE exchange; null without call, INVITE or SDP.
sdp_message_t* sipua_get_remote_sdp(int did);
sdp_message_t* sipua_get_local_sdp(int did);
// The same for the call transaction with the given id.
sdp_message_t* sipua_get_remote_sdp_from_tid(int tid);
sdp_message_t* sipua_get_local_sdp_from_tid(int tid);
// The own SDP of the INVITE before the dialog's last one.
sdp_message_t* sipua_get_previous_local_sdp(int did);

// Of one transaction: a server transaction's peer SDP is in its request, a client transaction's in its answer.
sdp_message_t* _sipua_get_remote_sdp(osip_transaction_t* transaction);
sdp_message_t* _sipua_get_local_sdp(osip_transaction_t* transaction);

// The first body of an SDP or multipart message that parses as SDP.
sdp_message_t* sipua_get_sdp_info(osip_message_t* message);

// First media of the kind ("audio", "video", compared without case), and its connection or the session's.
sdp_media_t* sipua_get_media(sdp_message_t* sdp, const char* kind);
sdp_connection_t* sipua_get_connection(sdp_message_t* sdp, const char* kind);
sdp_media_t* sipua_get_audio_media(sdp_message_t* sdp);
sdp_media_t* sipua_get_video_media(sdp_message_t* sdp);
sdp_connection_t* sipua_get_audio_connection(sdp_message_t* sdp);
sdp_connection_t* sipua_get_video_connection(sdp_message_t* sdp);

}  // namespace sipua
