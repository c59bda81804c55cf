// A self-wake pipe: the write end never blocks, the read end is read after poll says it is ready.
//
// Lock: not needed; any thread may write. The creator owns the pipe and closes it with jpipe_close.
#pragma once

#include <cstddef>

#include "common/unique_fd.h"

namespace sipua {

struct jpipe_t {
  tvx::UniqueFd read_end;
  tvx::UniqueFd write_end;
};

// A wake-up is this one byte.
constexpr char kWakeupByte = 'w';
// Readers drain at most this many bytes per readable wait.
constexpr size_t kDrainBytes = 499;

// A new pipe, or null; the caller owns it until jpipe_close.
jpipe_t* jpipe();
int jpipe_close(jpipe_t* pipe);
int jpipe_write(jpipe_t* pipe, const void* bytes, size_t length);
int jpipe_read(jpipe_t* pipe, void* buffer, size_t size);
int jpipe_get_read_descr(jpipe_t* pipe);
// Reads and discards up to kDrainBytes pending bytes.
void jpipe_drain(jpipe_t* pipe);

}  // namespace sipua
