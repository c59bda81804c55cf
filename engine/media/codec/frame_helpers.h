// Small sample and frame helpers of the codec layer. Pure functions, callable from any thread.
#pragma once

#include <cstddef>
#include <cstdint>

namespace media {

// out[i] = a[i] + b[i], saturated to -32768..32767, for `count` samples; `out` may be `a` or `b`.
void CombineSamples(const std::int16_t* a, const std::int16_t* b, std::int16_t* out, std::size_t count);

// Bytes of a G.729 frame of type 0 to 4 (0, 2, 8, 10, 15); 0 for any other type.
int g729_frame_length(int frame_type);

}  // namespace media
