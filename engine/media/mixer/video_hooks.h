// Where the mixer and the engine hand over to the video code (engine/media/video): codec set-up, the video pipes of a
// round, and video on an existing participant. The video RTP session itself is opened with the audio one
// (participant_slots.cpp).
//
// OpenVideoCodecs runs on the main thread; the others on the mixer thread, on slots it owns.
#pragma once

#include <cstddef>

namespace media {

struct CParticipant;
struct CPackage;

// AddParticipant's codec opening: the video decoders, then the H.264 and H.263 encoders for currentVideoFormat
// (each opened once per process).
void OpenVideoCodecs();

// Round step 2: the slot's video pipe is readable; reads the missing bytes of its current frame header and queues a
// complete one for the remote-video pipe.
void ReadRemoteVideoHeader(CParticipant& slot, std::size_t slot_index);

// Round step 4: local frame records from gPipeVideoLocal, sent by codec on the first slot with a video session.
void SendLocalVideo();

// Round step 5: while a slot's remote-video queue holds records, waits at most 5 ms for gPipeVideoRemote to be
// writable, then writes the slots' remote-video queues to it in slot order.
void WriteRemoteVideo();

// Command 10: opens the video session of the call's existing participant; false when the call has no participant,
// already has video, or the session does not open.
bool AddVideoToParticipant(const CPackage& command);

}  // namespace media
