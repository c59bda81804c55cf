// Test certificates made by the openssl command.
#include "support/test_certificates.h"

#include <cstdlib>
#include <iostream>
#include <vector>

#include "peers/log_tail.h"
#include "peers/text_file.h"

namespace sipua_test {
namespace {

// Builds a set of keys and certificates by running openssl commands in a new temporary directory.
// The CA comes first, then each request() writes a key and a CSR that the matching sign() turns
// into a certificate. The first failing command ends the work with null; otherwise the directory
// passes to the returned object, which owns it.
constexpr const char* kNewKey = "-newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes";

// Signs NAME.csr with the test CA for the given days; "openssl ca" takes dates in the past, which x509 refuses.
constexpr const char* kCaConfig = R"([ca]
default_ca = test_ca
[test_ca]
dir = .
database = index.txt
new_certs_dir = .
certificate = ca.pem
private_key = ca.key
serial = serial
default_md = sha256
policy = any_name
copy_extensions = copy
unique_subject = no
default_days = 30
[any_name]
commonName = supplied
)";

// The name serves as file name and common name and goes to the shell unquoted, so it must be one
// plain word. The alternative names reach the certificate only through copy_extensions in the CA
// configuration.
std::string request(const std::string& name, const std::string& subject_alt_names) {
  return std::string("openssl req ") + kNewKey + " -keyout " + name + ".key -out " + name + ".csr -subj /CN=" + name +
         " -addext subjectAltName=" + subject_alt_names;
}

// Without dates the certificate gets the configuration's default_days, 30. The -batch flag keeps
// openssl from waiting for a confirmation.
std::string sign(const std::string& name, const std::string& dates = "") {
  return "openssl ca -batch -notext -config ca.cnf -in " + name + ".csr -out " + name + ".pem " + dates;
}

}  // namespace

std::unique_ptr<TestCertificates> TestCertificates::make() {
  auto dir = std::make_unique<peers::TempDir>("tvx-certs-");
  peers::write_text_file(dir->path() / "ca.cnf", kCaConfig);
  // "openssl ca" needs its database and serial file to exist before the first signing.
  peers::write_text_file(dir->path() / "index.txt", "");
  peers::write_text_file(dir->path() / "serial", "1000\n");
  // Order matters: signing needs ca.pem and ca.key, and the last step reads the server.key made by
  // the server's request. The password contains spaces, hence its quotes.
  const std::vector<std::string> steps = {
      std::string("openssl req -x509 ") + kNewKey + " -keyout ca.key -out ca.pem -days 30 -subj /CN=TavrinolexTestCA",
      request("server", "IP:127.0.0.1,DNS:sip.tavrinolex.test"),
      sign("server"),
      request("elsewhere", "DNS:elsewhere.tavrinolex.test"),
      sign("elsewhere"),
      request("expired", "IP:127.0.0.1"),
      sign("expired", "-startdate 20200101000000Z -enddate 20200201000000Z"),
      std::string("openssl req -x509 ") + kNewKey +
          " -keyout self.key -out self.pem -days 30 -subj /CN=self -addext subjectAltName=IP:127.0.0.1",
      std::string("openssl pkey -in server.key -aes256 -passout 'pass:") + kKeyPassword + "' -out server-locked.key",
  };
  const std::string log = (dir->path() / "openssl.log").string();
  for (const std::string& step : steps) {
    // Each std::system call starts a new shell, so every command changes directory again. Output
    // is appended, which keeps the earlier steps in the log.
    const std::string command = "cd '" + dir->path().string() + "' && " + step + " >>'" + log + "' 2>&1";
    if (std::system(command.c_str()) != 0) {
      std::cerr << "[certificates] failed: " << step << "\n" << peers::log_tail(log) << '\n';
      return nullptr;
    }
  }
  return std::make_unique<TestCertificates>(std::move(dir));
}

}  // namespace sipua_test
