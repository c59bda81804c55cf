#pragma once

// The process-wide media pipes between the sound device's callbacks, the main thread and the mixer thread.
//
// Each pipe is a pair of descriptors {read end, write end}, both -1 while closed (0 is a valid descriptor, so a closed
// pair never names one). Audio crosses them as 16-bit signed mono samples at 8000 Hz in host byte order. The pairs are
// plain globals, made and closed on the main thread; the threads that move media only read and write through them.

namespace media {

inline constexpr int kPipeRead = 0;
inline constexpr int kPipeWrite = 1;

}  // namespace media

// Mixed far-end audio: mixer thread -> playback callback. Non-blocking.
extern int pipedesc[2];
// Microphone audio: capture callback -> mixer thread. Non-blocking.
extern int soundFromMic[2];
// Command records: main thread -> mixer thread. Non-blocking, in packet mode: a short command is read alone.
extern int gPipeToMixer[2];
// A 4-byte participant count after each command: mixer thread -> main thread. Blocking.
extern int gPipeFromMixer[2];
// Video codec pipes: made and closed only. Non-blocking.
extern int gPipeToVideoDecoder[2];
extern int gPipeFromVideoDecoder[2];
extern int gPipeToVideoEncoder[2];
extern int gPipeFromVideoEncoder[2];
// Video pipes: received video data, local frame headers, and the one-byte video on/off control. Non-blocking.
extern int gPipeVideoRemote[2];
extern int gPipeVideoLocal[2];
extern int gPipeVideoLocalControl[2];

namespace media {

// Makes the eight pipes of a sound start (commands, speaker, microphone, replies, the four video codec pipes), all
// non-blocking except the reply pipe. Pipes still open from an earlier start are closed first, so a second start
// leaks nothing. Returns false when a pipe could not be made or set up; that pair then stays closed, with one line on
// standard error.
bool make_sound_pipes();

// Closes the eight pipes of a sound start and sets their descriptors to -1. Closed pairs are skipped, so a second call
// does nothing.
void close_sound_pipes();

// Makes each of the three video pipes that is closed, non-blocking. Returns false when one could not be made.
bool make_video_pipes();

// Closes the three video pipes and sets their descriptors to -1.
void close_video_pipes();

// Closes both ends of `pair` that are open and sets both to -1.
void close_pipe_pair(int pair[2]);

// True when either end of the pair is open.
bool pipe_is_open(const int pair[2]);

}  // namespace media
