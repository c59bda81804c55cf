// Remote video: frame headers read from a slot's video pipe, queued per slot and forwarded to the remote-video pipe
// in slot order. Mixer thread only.
#pragma once

#include "engine/media/video/video_slot.h"

namespace media {

// Reads the missing bytes of the slot's current header from its video pipe `pipe` (non-blocking; reads of at most 4
// bytes, until the header is whole or the pipe has nothing more). A whole header with the magic is stamped with
// `slot_index` and queued; when the queue's fill, the header's length and the header itself would pass 1 MiB, the queue
// is emptied first. A whole header with another magic is dropped and empties the queue. Records dropped from the queue
// have their data freed; a record without the magic is not trusted with its pointer.
void ReadRemoteVideoHeader(VideoSlot& slot, int pipe, int slot_index);

// Writes the slot's queue to `remote_pipe` (non-blocking) in whole records; what did not fit stays at the front of
// the queue. The reader of the pipe takes over the data of the records written.
void WriteRemoteVideoQueue(VideoSlot& slot, int remote_pipe);

// Drops the slot's queued records (freeing their data) and the header being read.
void removeVideoGarbage(VideoSlot& slot);

}  // namespace media
