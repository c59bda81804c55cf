// The growing formatter: texts of any length, and a formatting failure.
#include <gtest/gtest.h>

#include <string>

#include "address/address_discovery.h"

namespace sipua {
namespace {

std::string formatted_and_freed(char* text) {
  std::string copy = text != nullptr ? text : "(null)";
  osip_free(text);
  return copy;
}

TEST(GrowingFormatter, FormatsShortAndLongTexts) {
  EXPECT_EQ(formatted_and_freed(strdup_printf("%s:%d", "host", 5060)), "host:5060");
  std::string long_text(99, 'a');
  EXPECT_EQ(formatted_and_freed(strdup_printf("%s", long_text.c_str())), long_text);
  long_text.assign(100, 'b');
  EXPECT_EQ(formatted_and_freed(strdup_printf("%s", long_text.c_str())), long_text);
  long_text.assign(5000, 'c');
  EXPECT_EQ(formatted_and_freed(strdup_printf("<%s>", long_text.c_str())), "<" + long_text + ">");
}

TEST(GrowingFormatter, FormattingFailureGivesNoText) {
  // The C locale has no multibyte form for this wide character, at any buffer size.
  const wchar_t euro[] = {0x20ac, 0};
  EXPECT_EQ(strdup_printf("%ls", euro), nullptr);
}

}  // namespace
}  // namespace sipua
