// Splitting dialled addresses: the schemes dropped, the first "@" after the first character splits, and the
// out-parameters written only when given.
#include "contacts/split_number.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct SplitCase {
  const char* text;
  bool split;
  const char* number;
  const char* server;  // null: no server part
};

class SplitNumberTable : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitNumberTable, GivesNumberAndServer) {
  const SplitCase& given = GetParam();
  QString number = QStringLiteral("untouched");
  QString server = QStringLiteral("untouched");
  EXPECT_EQ(contacts::SplitNumber(QString::fromUtf8(given.text), &number, &server), given.split);
  EXPECT_EQ(number, QString::fromUtf8(given.number));
  if (given.server == nullptr) {
    EXPECT_TRUE(server.isNull()) << server.toStdString();
  } else {
    EXPECT_EQ(server, QString::fromUtf8(given.server));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, SplitNumberTable,
    ::testing::Values(SplitCase{"123", false, "123", nullptr}, SplitCase{"123@pbx.example", true, "123", "pbx.example"},
                      SplitCase{"sip:bob@10.0.0.1:5060", true, "bob", "10.0.0.1:5060"},
                      SplitCase{"sip://bob@host", true, "bob", "host"},
                      SplitCase{"tel:+4930123", false, "+4930123", nullptr},
                      SplitCase{"tel://555", false, "555", nullptr},
                      // The schemes are matched as written: "SIP:" stays part of the number.
                      SplitCase{"SIP:bob@host", true, "SIP:bob", "host"},
                      // An "@" first is no split; only the first "@" splits.
                      SplitCase{"@host", false, "@host", nullptr}, SplitCase{"sip:@host", false, "@host", nullptr},
                      SplitCase{"a@b@c", true, "a", "b@c"}, SplitCase{"", false, "", nullptr},
                      SplitCase{"bob@", true, "bob", ""}),
    [](const ::testing::TestParamInfo<SplitCase>& info) { return "Case" + std::to_string(info.index); });

TEST(SplitNumber, WritesOnlyTheGivenParts) {
  QString number;
  EXPECT_TRUE(contacts::SplitNumber(QStringLiteral("7@srv"), &number, nullptr));
  EXPECT_EQ(number, QStringLiteral("7"));
  QString server;
  EXPECT_TRUE(contacts::SplitNumber(QStringLiteral("7@srv"), nullptr, &server));
  EXPECT_EQ(server, QStringLiteral("srv"));
  EXPECT_FALSE(contacts::SplitNumber(QStringLiteral("7"), nullptr, nullptr));
}

}  // namespace
