// The stored TLS parameters and the OpenSSL contexts built from them for the TLS and DTLS transports.
#include "transport/tls_context.h"

#include <arpa/inet.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <cstring>

#include "core/sipua_internal.h"

namespace sipua {

namespace {

// Keeps one process-wide set of TLS parameters and turns key, certificate and password arguments
// into SSL_CTX objects. Both context builders start from new_context, then add credentials and
// trust anchors. The CA list and the DH file come from the stored set, not from arguments, so
// sipua_set_tls_ctx has to run before a context is built. Handshakes go through without enforcing
// verification, so the client depends on expect_server_host before the handshake and verify_server
// after it.
sipua_tls_ctx sipua_tls_ctx_params{};

// OpenSSL counts only the intermediate CA certificates here: 3 allows a leaf, three intermediates
// and the root.
constexpr int kClientVerifyDepth = 3;
constexpr int kServerVerifyDepth = 5;
constexpr unsigned char kSessionIdContext[4] = {'t', 'v', 'x', '1'};
// Workarounds for broken peers, the server's cipher order, and no resumption on renegotiation.
constexpr uint64_t kContextOptions =
    SSL_OP_ALL | SSL_OP_CIPHER_SERVER_PREFERENCE | SSL_OP_NO_SESSION_RESUMPTION_ON_RENEGOTIATION;

bool empty(const char* text) { return text == nullptr || text[0] == '\0'; }

// 0 when the side's credentials are whole; -5 certificate and key apart, -3 a key without its password.
int check_side(const char* key, const char* password, const char* cert) {
  // A certificate without a key, or a key without a certificate, gives -5. Both empty passes even
  // when a password is set, because the next test needs a key.
  if (empty(cert) != empty(key)) return SIPUA_SYNTAXERROR;
  if (!empty(key) && empty(password)) return SIPUA_WRONG_STATE;
  return SIPUA_OK;
}

// OpenSSL calls this while it reads an encrypted key; password is the userdata the context
// builders set just before loading. The result is the length copied, 0 when there is no password.
int password_cb(char* buffer, int size, int /*rwflag*/, void* password) {
  const char* text = static_cast<const char*>(password);
  // Without the size test, a size of 0 would wrap around in the subtraction below and lift the
  // bound on the copy.
  if (empty(text) || size <= 0) return 0;
  size_t length = strnlen(text, static_cast<size_t>(size) - 1);
  std::memcpy(buffer, text, length);
  buffer[length] = '\0';
  return static_cast<int>(length);
}

SSL_CTX* new_context(int protocol, bool server) {
  const SSL_METHOD* method = nullptr;
  // TLS and DTLS number their versions separately, so the floor has to be chosen together with the
  // method.
  int minimum = 0;
  if (protocol == IPPROTO_TCP) {
    method = server ? TLS_server_method() : TLS_client_method();
    minimum = TLS1_2_VERSION;
  } else if (protocol == IPPROTO_UDP) {
    method = server ? DTLS_server_method() : DTLS_client_method();
    minimum = DTLS1_2_VERSION;
  } else {
    return nullptr;
  }
  // Repeated calls do no harm: OpenSSL initialises itself once per process.
  OPENSSL_init_ssl(OPENSSL_INIT_LOAD_SSL_STRINGS | OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr);
  SSL_CTX* context = SSL_CTX_new(method);
  if (context == nullptr) {
    SIPUA_TRACE(trace_error, "sipua: Couldn't create SSL_CTX!\n");
    return nullptr;
  }
  SSL_CTX_set_min_proto_version(context, minimum);
  SSL_CTX_set_options(context, kContextOptions);
  // A client handshake then completes even when the chain fails, but the outcome is still recorded
  // for SSL_get_verify_result. A server sends no certificate request.
  SSL_CTX_set_verify(context, SSL_VERIFY_NONE, nullptr);
  SSL_CTX_set_default_passwd_cb(context, password_cb);
  return context;
}

void load_trust_anchors(SSL_CTX* context) {
  const char* ca_file = sipua_tls_ctx_params.root_ca_cert;
  if (empty(ca_file)) {
    SSL_CTX_set_default_verify_paths(context);
    return;
  }
  // A failure is only traced and does not fall back to the default paths. If the file yields no
  // anchor, the context is still built, but verify_server will refuse the peers.
  if (SSL_CTX_load_verify_locations(context, ca_file, nullptr) != 1)
    SIPUA_TRACE(trace_error, "sipua: Couldn't read CA list\n");
}

// Parameters from the file when one is given; OpenSSL's automatic ones otherwise and when it cannot be read.
void load_dh_params(SSL_CTX* context, const char* file) {
  // Switched on first so that each early return below leaves the automatic parameters in force; it
  // is switched off only after the file's parameters are accepted.
  SSL_CTX_set_dh_auto(context, 1);
  if (empty(file)) return;
  BIO* stream = BIO_new_file(file, "r");
  if (stream == nullptr) {
    SIPUA_TRACE(trace_error, "sipua: Couldn't open DH file!\n");
    return;
  }
  EVP_PKEY* parameters = PEM_read_bio_Parameters(stream, nullptr);
  BIO_free(stream);
  // The context takes ownership of the parameters only on success, so the failure branch frees
  // them. EVP_PKEY_free accepts null, which covers a file that did not parse.
  if (parameters == nullptr || SSL_CTX_set0_tmp_dh_pkey(context, parameters) != 1) {
    SIPUA_TRACE(trace_error, "sipua: Couldn't set DH param!\n");
    EVP_PKEY_free(parameters);
    return;
  }
  SSL_CTX_set_dh_auto(context, 0);
}

bool is_ip_literal(const char* host) {
  // Sized for IPv6, which also holds the shorter IPv4 form; the parsed bytes are not used. A
  // bracketed IPv6 text does not parse and so counts as a name.
  unsigned char address[sizeof(in6_addr)];
  return inet_pton(AF_INET, host, address) == 1 || inet_pton(AF_INET6, host, address) == 1;
}

}  // namespace

int sipua_set_tls_ctx(const sipua_tls_ctx* params) {
  if (params == nullptr) return SIPUA_BADPARAMETER;
  // Both sides are checked before anything is cleared, so a refused call leaves the earlier
  // parameters in place.
  int result = check_side(params->client_key, params->client_passwd, params->client_cert);
  if (result == 0) result = check_side(params->server_key, params->server_passwd, params->server_cert);
  if (result != 0) return result;
  // This wipes the store before the copying starts, so params must not be the reference returned
  // by stored_tls_params.
  clear_tls_params();
  sipua_tls_ctx& stored = sipua_tls_ctx_params;
  // The certificate alone decides, since check_side has ensured that a key and a password come
  // with it. With only a server certificate, client is false and the client fields receive the
  // server's values; with neither, all six stay cleared.
  bool client = !empty(params->client_cert);
  bool server = !empty(params->server_cert);
  if (client || server) {
    copy_text(stored.client_key, client ? params->client_key : params->server_key);
    copy_text(stored.client_passwd, client ? params->client_passwd : params->server_passwd);
    copy_text(stored.client_cert, client ? params->client_cert : params->server_cert);
    copy_text(stored.server_key, server ? params->server_key : params->client_key);
    copy_text(stored.server_passwd, server ? params->server_passwd : params->client_passwd);
    copy_text(stored.server_cert, server ? params->server_cert : params->client_cert);
  }
  copy_text(stored.random_file, params->random_file);
  copy_text(stored.dh_param, params->dh_param);
  copy_text(stored.root_ca_cert, params->root_ca_cert);
  return SIPUA_OK;
}

const sipua_tls_ctx& stored_tls_params() { return sipua_tls_ctx_params; }

void clear_tls_params() {
  // Unlike a plain memset, OPENSSL_cleanse is not optimised away, so the passwords really leave
  // memory.
  OPENSSL_cleanse(&sipua_tls_ctx_params, sizeof sipua_tls_ctx_params);
  sipua_tls_ctx_params = sipua_tls_ctx{};
}

SSL_CTX* initialize_client_ctx(const char* key_file, const char* cert_file, const char* password, int protocol) {
  SSL_CTX* context = new_context(protocol, false);
  if (context == nullptr) return nullptr;
  SSL_CTX_set_default_passwd_cb_userdata(context, const_cast<char*>(password));
  if (!empty(cert_file)) {
    // Credential failures are only traced for a client, which still gets a context and can connect
    // without its own certificate.
    if (SSL_CTX_use_certificate_chain_file(context, cert_file) != 1)
      SIPUA_TRACE(trace_error, "sipua: Couldn't read client certificate file %s!\n", cert_file);
    if (SSL_CTX_use_PrivateKey_file(context, key_file, SSL_FILETYPE_PEM) != 1)
      SIPUA_TRACE(trace_error, "sipua: Couldn't read client pkey file %s!\n", key_file);
  }
  // The context only borrowed the password pointer; dropping it here keeps the context from
  // outliving the caller's text.
  SSL_CTX_set_default_passwd_cb_userdata(context, nullptr);
  load_trust_anchors(context);
  SSL_CTX_set_verify_depth(context, kClientVerifyDepth);
  // The error queue belongs to the thread, and entries left over from loading would distort a
  // later SSL_get_error.
  ERR_clear_error();
  return context;
}

SSL_CTX* initialize_server_ctx(const char* key_file, const char* cert_file, const char* password, int protocol) {
  if (protocol == IPPROTO_UDP) SIPUA_TRACE(trace_info, "DTLSv1 server method\n");
  if (protocol == IPPROTO_TCP) SIPUA_TRACE(trace_info, "TLS server method\n");
  SSL_CTX* context = new_context(protocol, true);
  if (context == nullptr) return nullptr;
  if (protocol == IPPROTO_UDP) {
    SIPUA_TRACE(trace_info, "DTLS read ahead\n");
    // A datagram has to be taken from the socket in one read, as whatever a short read leaves
    // behind is lost.
    SSL_CTX_set_read_ahead(context, 1);
  }
  SSL_CTX_set_default_passwd_cb_userdata(context, const_cast<char*>(password));
  if (SSL_CTX_use_certificate_chain_file(context, cert_file) != 1)
    SIPUA_TRACE(trace_error, "sipua: Couldn't read certificate file!\n");
  load_trust_anchors(context);
  SSL_CTX_set_verify_depth(context, kServerVerifyDepth);
  bool key_loaded = SSL_CTX_use_PrivateKey_file(context, key_file, SSL_FILETYPE_PEM) == 1;
  SSL_CTX_set_default_passwd_cb_userdata(context, nullptr);
  ERR_clear_error();
  if (!key_loaded) {
    SIPUA_TRACE(trace_error, "sipua: Couldn't read key file: %s\n", key_file);
    SSL_CTX_free(context);
    return nullptr;
  }
  // A certificate that failed to load above was only traced; it ends here, because the key then
  // has nothing to match.
  if (SSL_CTX_check_private_key(context) != 1) {
    SIPUA_TRACE(trace_error, "check_private_key: Key '%s' does not match the public key of the certificate\n",
                key_file);
    SSL_CTX_free(context);
    ERR_clear_error();
    return nullptr;
  }
  load_dh_params(context, sipua_tls_ctx_params.dh_param);
  // OpenSSL resumes a session only under the context bytes it was created with.
  SSL_CTX_set_session_id_context(context, kSessionIdContext, sizeof kSessionIdContext);
  return context;
}

void expect_server_host(SSL* ssl, const char* host) {
  // Without a host no expectation is set, and verify_server then judges the chain alone.
  if (empty(host)) return;
  if (is_ip_literal(host)) {
    // SNI carries DNS names only, so a literal is just compared with the certificate's IP address
    // entries.
    X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), host);
    return;
  }
  SSL_set_tlsext_host_name(ssl, host);
  SSL_set1_host(ssl, host);
}

bool verify_server(SSL* ssl) {
  // This test must come before the result is read: SSL_get_verify_result also reports X509_V_OK
  // when the peer sent no certificate. The call returns a counted reference, hence the X509_free
  // below.
  X509* certificate = SSL_get1_peer_certificate(ssl);
  if (certificate == nullptr) {
    SIPUA_TRACE(trace_error, "No certificate received\n");
    return false;
  }
  tls_dump_cert_info("tls_connect: remote certificate: ", certificate);
  X509_free(certificate);
  long result = SSL_get_verify_result(ssl);
  if (result == X509_V_OK) return true;
  SIPUA_TRACE(trace_error, "Failed to verify remote certificate\n");
  tls_dump_verification_failure(result);
  return false;
}

}  // namespace sipua
