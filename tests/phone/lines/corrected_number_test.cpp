// Number correction: punctuation, letters, addresses and the "+" conversion.
#include "phone/corrected_number.h"

#include <gtest/gtest.h>

#include "peers/temp_dir.h"
#include "platform/user_defaults.h"

namespace {

// One settings object serves every row, so each row writes abConv itself before its call and takes
// nothing over from the row before.
TEST(CorrectedNumber, Table) {
  const peers::TempDir folder("tvx-number-");
  platform::UserDefaults defaults(QString::fromStdString((folder.path() / "d.json").string()));
  defaults.register_defaults({{"abConvStr", "00"}, {"abConv", false}});
  struct Case {
    bool ab_conv;
    bool convert;
    QString text;
    QString corrected;
  };
  const Case cases[] = {
      {false, true, "", ""},
      {false, true, "(030) 123-45 67", "0301234567"},
      {false, true, "+49 30 1234", "+49301234"},
      {false, true, "alice smith@example.org", "alicesmith@example.org"},
      {false, true, "a.b-c", "a.b-c"},
      {false, true, "1.2.3@10.0.0.1", "123@10.0.0.1"},
      {false, true, "*21#!\"$%&`'(),-./:;<>=?[]^_{}|\\ 5", "*21#5"},
      {true, true, "+4930", "004930"},
      {true, false, "+4930", "+4930"},
      {true, true, "+", "+"},
      {true, true, "+49 (30) 12", "00493012"},
  };
  for (const Case& c : cases) {
    defaults.set("abConv", c.ab_conv);
    EXPECT_EQ(phone::CorrectedNumber(c.text, c.convert, defaults), c.corrected) << c.text.toStdString();
  }
  // These calls leave out the convert argument and still convert: "011" gives "0114930", and an
  // empty abConvStr keeps the plus.
  defaults.set("abConv", true);
  defaults.set("abConvStr", "");
  EXPECT_EQ(phone::CorrectedNumber("+4930", defaults), "+4930");
  defaults.set("abConvStr", "011");
  EXPECT_EQ(phone::CorrectedNumber("+4930", defaults), "0114930");
}

}  // namespace
