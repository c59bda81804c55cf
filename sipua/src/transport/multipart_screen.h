// A look at the raw bytes of a received message before libosip2's parser sees them.
#pragma once

#include <cstddef>

namespace sipua {

// True when the message is multipart and one of its body parts names its Content-Type more than once: libosip2's
// MIME parser keeps all but the last of those for good, so such a message must not reach it. Reads at most
// `length` bytes; needs no terminating zero.
bool multipart_part_repeats_content_type(const char* bytes, size_t length);

}  // namespace sipua
