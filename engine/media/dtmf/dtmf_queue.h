// The keys waiting to be sent as RFC 2833 telephone events, first in, first out.
//
// Mixer thread only, no lock. The slot pointers handed out point into gDTMFs and stay valid for the life of the
// process; the key in the first slot is the one being sent and keeps its place until RemoveDTMF frees it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace media {

inline constexpr std::size_t kDTMFSlots = 20;
// The value of a free slot; an event of this code cannot be queued.
inline constexpr std::uint8_t kFreeDTMFSlot = 0x7F;

// Queued event codes in the order they were added, from slot 0; kFreeDTMFSlot after the last.
extern std::uint8_t gDTMFs[kDTMFSlots];

// Marks every slot free.
void InitDTMF();

// Queues an event code after the others; dropped when all 20 slots are taken or the code is kFreeDTMFSlot.
void AddDTMF(std::uint8_t event_code);

// The oldest queued key, or null when the queue is empty.
std::uint8_t* GetDTMFToSend();

// Frees the key in `slot` (a pointer from GetDTMFToSend); the keys after it move up. Null does nothing.
void RemoveDTMF(std::uint8_t* slot);

}  // namespace media
