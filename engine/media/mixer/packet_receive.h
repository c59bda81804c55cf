// The receive side of the sessions: every packet oRTP hands the mixer in a round, decoded into its slot's audio pipe.
// Mixer thread only (inside ReceiveRound); packets stay oRTP's and are freed by the caller.
#pragma once

#include "engine/media/call_record.h"

struct msgb;

namespace media {

enum class RtpEventType { kNewSource, kPacket };

// An audio session's event: a new source empties its own slot's receive buffer (not the others'); a packet is
// decoded by packet_print.
void rtp_event_handler(RtpSession* session, RtpEventType type, msgb* packet);
// A video session's event: a new source empties its slot's remote-video queue; packets are not used.
void rtp_video_event_handler(RtpSession* session, RtpEventType type, msgb* packet);

// Decodes one audio packet by the slot's negotiated codec into the slot's audio pipe. Dropped: a packet of our own
// SSRC ("ssrc"), of another payload type (telephone events, comfort noise), one the codec refuses, or one the pipe
// has no room for.
void packet_print(RtpSession* session, msgb* packet);

// The new-source callbacks given to OpenRtpSession.
void on_new_audio_source(RtpSession* session);
void on_new_video_source(RtpSession* session);

}  // namespace media
