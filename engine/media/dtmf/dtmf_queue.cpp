// The DTMF queue: queued codes stay packed from slot 0 in arrival order, so the lowest slot is always the oldest
// key and a slot freed in between never lets a newer key overtake an older one.
#include "engine/media/dtmf/dtmf_queue.h"

#include <algorithm>
#include <functional>
#include <iterator>

namespace media {

// Free from the start, also before the first InitDTMF.
std::uint8_t gDTMFs[kDTMFSlots] = {0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F,
                                   0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F};
static_assert(kFreeDTMFSlot == 0x7F);

namespace {

std::uint8_t* first_free_slot() { return std::find(std::begin(gDTMFs), std::end(gDTMFs), kFreeDTMFSlot); }

}  // namespace

void InitDTMF() { std::fill(std::begin(gDTMFs), std::end(gDTMFs), kFreeDTMFSlot); }

void AddDTMF(std::uint8_t event_code) {
  std::uint8_t* slot = first_free_slot();
  if (event_code == kFreeDTMFSlot || slot == std::end(gDTMFs)) {
    return;
  }
  *slot = event_code;
}

std::uint8_t* GetDTMFToSend() { return gDTMFs[0] == kFreeDTMFSlot ? nullptr : &gDTMFs[0]; }

void RemoveDTMF(std::uint8_t* slot) {
  const std::less<const std::uint8_t*> before;
  if (slot == nullptr || before(slot, std::begin(gDTMFs)) || !before(slot, std::end(gDTMFs))) {
    return;
  }
  std::copy(slot + 1, std::end(gDTMFs), slot);
  gDTMFs[kDTMFSlots - 1] = kFreeDTMFSlot;
}

}  // namespace media
