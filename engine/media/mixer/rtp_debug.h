// Debugging aids of the RTP sessions: the SDES report hook, which ignores what it is told, and a dump of a buffer
// into a numbered file.
//
// Any thread; no lock. Nothing is handed out: the buffer stays the caller's and the file is closed on return.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/media/call_record.h"

namespace media {

// Told of one SDES item of a source; prints and keeps nothing.
void sdes_print(RtpSession* session, std::uint32_t ssrc, int item);

// Writes the `length` bytes at `data` to "<directory>/<prefix><suffix>_<number, 4 digits>", replacing that file:
// 0 when all of them were written, -1 otherwise (no name part or data, a folder that cannot take the file).
int _dump_data(const char* directory, const char* prefix, const char* suffix, int number, const void* data,
               std::size_t length);

}  // namespace media
