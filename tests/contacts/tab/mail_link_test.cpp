// The mailto link of another program's address text: one encoded address, whatever "?", "&" or "=" it holds, and
// none for control characters; menu titles keep "&" as text.
#include "contacts/Tab/mail_link.h"

#include <gtest/gtest.h>

namespace {

TEST(MailLink, TheWholeAddressIsOneEncodedPath) {
  struct Case {
    const char* address;
    const char* link;  // empty: no link
  };
  const Case cases[] = {
      {"anna@example.org", "mailto:anna@example.org"},
      {"x@y?attach=/etc/passwd", "mailto:x@y%3Fattach%3D%2Fetc%2Fpasswd"},
      {"a&cc=b@c", "mailto:a%26cc%3Db@c"},
      {"x@y#frag", "mailto:x@y%23frag"},
      {"x@y\r\nBcc: z@w", ""},
      {"x@y\tz", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    const QUrl link = contacts::MailLink(QString::fromUtf8(c.address));
    EXPECT_EQ(link.toEncoded().toStdString(), c.link) << c.address;
    if (link.isValid()) {
      EXPECT_FALSE(link.hasQuery()) << c.address;
      EXPECT_EQ(link.path(QUrl::FullyDecoded), QString::fromUtf8(c.address)) << c.address;
    }
  }
}

TEST(MailLink, MenuTitlesKeepAmpersandsAsText) {
  EXPECT_EQ(contacts::PlainMenuTitle(QStringLiteral("Tom & Jerry")), QStringLiteral("Tom && Jerry"));
  EXPECT_EQ(contacts::PlainMenuTitle(QStringLiteral("&&")), QStringLiteral("&&&&"));
}

}  // namespace
