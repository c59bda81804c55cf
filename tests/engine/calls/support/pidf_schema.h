// Validation of PIDF documents (RFC 3863) by xmllint against the schema.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace presence_test {

// xmllint's verdict on the document against the PIDF schema, with its messages and the document on failure.
::testing::AssertionResult valid_pidf(const std::string& document);

}  // namespace presence_test
