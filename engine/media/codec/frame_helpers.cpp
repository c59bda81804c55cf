// Saturating sample sums and the G.729 frame-length table.
#include "engine/media/codec/frame_helpers.h"

#include <algorithm>
#include <array>
#include <limits>

namespace media {

// Adds two sample buffers with clipping instead of wraparound, and looks up G.729 frame sizes in a
// fixed table.
void CombineSamples(const std::int16_t* a, const std::int16_t* b, std::int16_t* out, std::size_t count) {
  constexpr int kLow = std::numeric_limits<std::int16_t>::min();
  constexpr int kHigh = std::numeric_limits<std::int16_t>::max();
  for (std::size_t i = 0; i < count; ++i) {
    // The sum is formed in int and cannot overflow before the clamp: 30000 + 10000 is 40000,
    // stored as 32767.
    out[i] = static_cast<std::int16_t>(std::clamp(a[i] + b[i], kLow, kHigh));
  }
}

int g729_frame_length(int frame_type) {
  constexpr std::array<int, 5> kLengths = {0, 2, 8, 10, 15};
  if (frame_type < 0 || frame_type >= static_cast<int>(kLengths.size())) {
    return 0;
  }
  return kLengths[static_cast<std::size_t>(frame_type)];
}

}  // namespace media
