// OpenSSL contexts of the TLS and DTLS transports, the stored TLS parameters and the TLS trace texts.
#pragma once

#include <openssl/ssl.h>

#include "sipua/sipua.h"

namespace sipua {

// The parameters last stored by sipua_set_tls_ctx.
const sipua_tls_ctx& stored_tls_params();
void clear_tls_params();

// New contexts (the caller frees them with SSL_CTX_free), or null. Protocol 6: TLS, 17: DTLS; 1.2 at least.
// The server context is null without a readable key that matches its certificate. Neither verifies during the
// handshake: the client checks the result afterwards (verify_server).
SSL_CTX* initialize_client_ctx(const char* key_file, const char* cert_file, const char* password, int protocol);
SSL_CTX* initialize_server_ctx(const char* key_file, const char* cert_file, const char* password, int protocol);

// Before the client handshake: the host the account dialled is named (SNI unless it is an IP literal) and is
// checked against the server certificate's names or IP addresses.
void expect_server_host(SSL* ssl, const char* host);
// After the client handshake: true when the server sent a certificate that verified for the expected host; traces
// "No certificate received\n" or "Failed to verify remote certificate\n" with the failure's text otherwise.
bool verify_server(SSL* ssl);

// Traces the text of an SSL_get_error code.
void print_ssl_error(int code);
void tls_dump_cert_info(const char* label, X509* certificate);
void tls_dump_verification_failure(long code);

}  // namespace sipua
