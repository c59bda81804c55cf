// The process-wide media settings that the mixer reads and the call set-up writes.
//
// Plain globals without a lock: the frame size is written and read by the mixer thread only; the others are written
// on the main thread before a call's media starts and read by the mixer afterwards.
#pragma once

#include <cstdint>

// Bytes of 16-bit 8000 Hz PCM in one audio frame: 320 (20 ms) or 480 (30 ms, iLBC); set at each participant set-up,
// and the last set-up applies to every participant.
extern int gSampleSize;
// The frame's duration in milliseconds: 20 or 30, set with gSampleSize.
extern int gInterval;
// Video frames per second.
extern int currentVideoFPS;
// The last video RTP timestamp sent.
extern std::uint32_t rtp_vts;
// Echo cancellation when the mixer thread starts: non-zero switches it on.
extern int defaultEchoCancelation;
// The video codec of the session: 1 H.263, 2 H.264.
extern int sessionVideoCodec;
// The picture format of the video codecs: 0 QCIF, 1 CIF, 2 4CIF.
extern int currentVideoFormat;

namespace media {

inline constexpr int kFrameBytes20ms = 320;
// The largest frame in samples (30 ms).
inline constexpr int kMaxFrameSamples = 240;

}  // namespace media
