// Trace texts of the TLS and DTLS transports: OpenSSL error codes, certificates and verification failures.
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <array>
#include <utility>

#include "core/sipua_internal.h"
#include "transport/tls_context.h"

namespace sipua {

namespace {

// Turns OpenSSL result codes and certificates into trace lines. Verification codes are looked up
// in a table and SSL_get_error codes in a switch, each with a fallback text for values it does not
// list. Certificates are reduced to their subject and issuer names. The public functions return
// nothing, so the trace is their only result.
constexpr std::array<std::pair<long, const char*>, 34> kVerificationTexts{{
    {2, "unable to get issuer certificate"},
    {3, "unable to get certificate CRL"},
    {4, "unable to decrypt certificate's signature"},
    {5, "unable to decrypt CRL's signature"},
    {6, "unable to decode issuer public key"},
    {7, "certificate signature failure"},
    {8, "CRL signature failure"},
    {9, "certificate is not yet valid"},
    {10, "certificate has expired"},
    {11, "CRL is not yet valid"},
    {12, "CRL has expired"},
    {13, "format error in certificate's notBefore field"},
    {14, "format error in certificate's notAfter field"},
    {15, "format error in CRL's lastUpdate field"},
    {16, "format error in CRL's nextUpdate field"},
    {17, "out of memory"},
    {18, "self signed certificate"},
    {19, "self signed certificate in certificate chain"},
    {20, "unable to get local issuer certificate"},
    {21, "unable to verify the first certificate"},
    {22, "certificate chain too long"},
    {23, "certificate revoked"},
    {24, "invalid CA certificate"},
    {25, "path length constraint exceeded"},
    {26, "unsupported certificate purpose"},
    {27, "certificate not trusted"},
    {28, "certificate rejected"},
    {29, "subject issuer mismatch"},
    {30, "authority and subject key identifier mismatch"},
    {31, "authority and issuer serial number mismatch"},
    {32, "key usage does not include certificate signing"},
    {50, "application verification failure"},
    {X509_V_ERR_HOSTNAME_MISMATCH, "host name mismatch"},
    {X509_V_ERR_IP_ADDRESS_MISMATCH, "IP address mismatch"},
}};
// The build stops if the OpenSSL headers number these two differently. The array length must
// follow the rows: 31 codes from 2 to 32, then 50, 62 and 64 make 34. With a row too few, the
// spare element would pair code 0 with a null text.
static_assert(X509_V_ERR_HOSTNAME_MISMATCH == 62 && X509_V_ERR_IP_ADDRESS_MISMATCH == 64);

// Each text carries its own newline, so print_ssl_error adds none.
const char* ssl_error_text(int code) {
  switch (code) {
    case SSL_ERROR_NONE:
      return "SSL ERROR NONE - OK\n";
    case SSL_ERROR_SSL:
      return "SSL ERROR\n";
    case SSL_ERROR_WANT_READ:
      return "SSL want read\n";
    case SSL_ERROR_WANT_WRITE:
      return "SSL want write\n";
    case SSL_ERROR_SYSCALL:
      return "SSL ERROR SYSCALL\n";
    case SSL_ERROR_ZERO_RETURN:
      return "SSL ERROR ZERO RETURN - SHUTDOWN\n";
    // Reached by the remaining codes, such as SSL_ERROR_WANT_X509_LOOKUP.
    default:
      return "SSL problem\n";
  }
}

}  // namespace

void print_ssl_error(int code) { SIPUA_TRACE(trace_info, "%s", ssl_error_text(code)); }

void tls_dump_cert_info(const char* label, X509* certificate) {
  char subject[512] = "";
  char issuer[512] = "";
  // The names belong to the certificate and are not freed here. A name too long for the buffer is
  // cut and still terminated.
  X509_NAME_oneline(X509_get_subject_name(certificate), subject, sizeof subject);
  X509_NAME_oneline(X509_get_issuer_name(certificate), issuer, sizeof issuer);
  SIPUA_TRACE(trace_info, "%s subject:%s\n", label, subject);
  SIPUA_TRACE(trace_info, "%s issuer: %s\n", label, issuer);
}

void tls_dump_verification_failure(long code) {
  const char* text = "unknown errror";
  // The loop runs through the whole table; as no code appears twice, at most one row matches. Code
  // 10 gives "certificate has expired", while 33 keeps the fallback.
  for (const auto& [known, known_text] : kVerificationTexts)
    if (known == code) text = known_text;
  SIPUA_TRACE(trace_error, "verification failure: %s\n", text);
}

}  // namespace sipua
