// AES-128 block encryption (FIPS-197) for Milenage, over OpenSSL with one process-wide key.
#include <openssl/evp.h>

#include <memory>

#include "auth/auth.h"

namespace sipua {

namespace {

struct cipher_context_deleter {
  void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};

// The key schedule of the last RijndaelKeySchedule; used under the stack's lock only.
std::unique_ptr<EVP_CIPHER_CTX, cipher_context_deleter> Ekey;
bool key_ready = false;

}  // namespace

void RijndaelKeySchedule(const uint8_t key[16]) {
  if (Ekey == nullptr) Ekey.reset(EVP_CIPHER_CTX_new());
  key_ready = Ekey != nullptr && EVP_EncryptInit_ex(Ekey.get(), EVP_aes_128_ecb(), nullptr, key, nullptr) == 1 &&
              EVP_CIPHER_CTX_set_padding(Ekey.get(), 0) == 1;
}

void RijndaelEncrypt(const uint8_t input[16], uint8_t output[16]) {
  int written = 0;
  // Without a usable key the block comes out zero, which no MAC check accepts.
  if (!key_ready || EVP_EncryptUpdate(Ekey.get(), output, &written, input, 16) != 1 || written != 16)
    for (int i = 0; i < 16; ++i) output[i] = 0;
}

}  // namespace sipua
