// An OpenSSL socket BIO whose writes never raise SIGPIPE, for the TLS connections.
#pragma once

#include <openssl/bio.h>

namespace sipua {

// A BIO over the socket that does not close it; writes use MSG_NOSIGNAL, so a peer that went away is an error
// return. Null when out of memory. The caller (or the SSL object it is given to) frees it.
BIO* new_stream_bio(int socket);

}  // namespace sipua
