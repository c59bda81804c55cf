// G.711 mu-law and A-law (ITU-T G.711) by the classic segment algorithm, on 16-bit host-order PCM.
// Pure functions: no state, callable from any thread.
#pragma once

#include <cstddef>
#include <cstdint>

namespace media {

// Segment 0 to 7 of a biased magnitude (the first segment end at or above it), 8 above 0x7FFF.
int val_seg(int magnitude);

std::uint8_t s16_to_ulaw(std::int16_t sample);
std::int16_t ulaw_to_s16(std::uint8_t code);
std::uint8_t s16_to_alaw(std::int16_t sample);
std::int16_t alaw_to_s16(std::uint8_t code);

// Encode `bytes` bytes of PCM (bytes / 2 samples) into as many codes; decode `count` codes into as many samples.
void mulaw_enc(const std::int16_t* pcm, std::size_t bytes, std::uint8_t* codes);
void alaw_enc(const std::int16_t* pcm, std::size_t bytes, std::uint8_t* codes);
void mulaw_dec(const std::uint8_t* codes, std::size_t count, std::int16_t* pcm);
void alaw_dec(const std::uint8_t* codes, std::size_t count, std::int16_t* pcm);

// Checked forms: both lengths non-zero and the output at least half the input (in bytes); the input length on
// success, 0 when a length is refused.
std::size_t Encode_PCMU(const std::int16_t* pcm, std::size_t in_bytes, std::uint8_t* codes, std::size_t out_bytes);
std::size_t Encode_PCMA(const std::int16_t* pcm, std::size_t in_bytes, std::uint8_t* codes, std::size_t out_bytes);

}  // namespace media
