// A stream stack fixture whose suite shares one set of test certificates, made before its first test and removed
// after its last.
#pragma once

#include <memory>

#include "support/stream_stack_fixture.h"
#include "support/test_certificates.h"

namespace sipua_test {

class CertificateStackFixture : public StreamStackFixture {
 protected:
  static void SetUpTestSuite() { certificates_ = TestCertificates::make(); }
  static void TearDownTestSuite() { certificates_.reset(); }

  // Null when openssl could not make them; a test's SetUp asserts on it first.
  static inline std::unique_ptr<TestCertificates> certificates_;
};

}  // namespace sipua_test
