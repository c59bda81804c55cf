// Certificates for the TLS and DTLS tests, made with the openssl command in a temporary directory: a test CA and
// server certificates signed by it, a self-signed one and an expired one.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "peers/temp_dir.h"

namespace sipua_test {

class TestCertificates {
 public:
  // Null, with openssl's output on stderr, when a certificate cannot be made.
  static std::unique_ptr<TestCertificates> make();

  explicit TestCertificates(std::unique_ptr<peers::TempDir> dir) : dir_(std::move(dir)) {}

  std::string path(const std::string& name) const { return (dir_->path() / name).string(); }
  const std::filesystem::path& dir() const { return dir_->path(); }

  // Files, each NAME.pem with its key NAME.key: "ca" (the test CA); "server" (by the CA, for IP 127.0.0.1 and
  // sip.tavrinolex.test); "elsewhere" (by the CA, for elsewhere.tavrinolex.test only); "self" (self-signed, for
  // 127.0.0.1); "expired" (by the CA, for 127.0.0.1, valid only in 2020). "server-locked.key" is the server key
  // under kKeyPassword.
  static constexpr const char* kKeyPassword = "key pass 7";

 private:
  std::unique_ptr<peers::TempDir> dir_;
};

}  // namespace sipua_test
