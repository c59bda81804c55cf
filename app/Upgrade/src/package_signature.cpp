// Ed25519 signature checks with OpenSSL.
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <memory>

#include "app/Upgrade/package_install.h"

namespace upgrade {
namespace {

// The deleters let unique_ptr release OpenSSL's C objects on every return path, early failures
// included.
struct BioFree {
  void operator()(BIO* bio) const { BIO_free(bio); }
};
struct KeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct ContextFree {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

// The BIO reads straight from the bytes of `pem` without copying them, so it must not outlive
// them. Text that does not parse as a PEM public key gives a null pointer.
std::unique_ptr<EVP_PKEY, KeyFree> read_public_key(const QByteArray& pem) {
  const std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(pem.constData(), static_cast<int>(pem.size())));
  if (!bio) return nullptr;
  return std::unique_ptr<EVP_PKEY, KeyFree>(PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr));
}

}  // namespace

bool SignatureIsValid(const QByteArray& data, const QByteArray& signature, const QByteArray& public_key_pem) {
  const auto key = read_public_key(public_key_pem);
  // A key of another type, such as RSA, parses too but is turned down here.
  if (!key || EVP_PKEY_id(key.get()) != EVP_PKEY_ED25519) return false;
  const std::unique_ptr<EVP_MD_CTX, ContextFree> context(EVP_MD_CTX_new());
  // The digest stays null because Ed25519 does its own hashing; naming one makes the call fail.
  if (!context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1) return false;
  // Ed25519 verifies only in one shot, so the whole data must be in memory. A mismatch gives 0 and
  // other errors may be negative, hence the comparison with 1.
  return EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature.constData()),
                          static_cast<size_t>(signature.size()),
                          reinterpret_cast<const unsigned char*>(data.constData()),
                          static_cast<size_t>(data.size())) == 1;
}

}  // namespace upgrade
