// The manifest's fields, the versions compared as decimal numbers, the file names allowed and the six-day interval.
#include "app/Upgrade/upgrade_manifest.h"

#include <gtest/gtest.h>

namespace {

TEST(UpgradeManifest, OffersAnUpdateOnlyForAStrictlyGreaterDecimalVersionAndAPlainName) {
  struct Case {
    const char* manifest;
    const char* running;
    bool newer;
  };
  const Case cases[] = {
      {"0.1:Tavrinolex.tar.xz", "0.1", false},       // equal
      {"1.10:Tavrinolex.tar.xz", "1.9", false},      // 1.10 is 1.1, below 1.9
      {"1.3:Tavrinolex.tar.xz", "1.2107", true},     //
      {"1.2107:Tavrinolex.tar.xz", "1.2106", true},  //
      {"Tavrinolex.tar.xz", "0.1", false},           // no colon
      {"9.0:", "0.1", false},                        // nothing after it
      {"9.0:::", "0.1", false},                      //
      {"::9.0::Tavrinolex.tar.xz", "0.1", true},     // leading and doubled colons count as one
      {"000000000009.5:x.tar.xz", "1.0", false},     // cut to 11 characters: "00000000000" is 0
      {"00000000009.5:x.tar.xz", "1.0", true},       // 11 characters: 9
      {"000000000019:x.tar.xz", "1.5", false},       // 12 characters: "00000000001" is 1, not 19
      {"9.0:../x", "0.1", false},                    // the name would leave the folder
      {"9.0:/abs", "0.1", false},                    //
      {"9.0:.hidden", "0.1", false},                 //
      {"9.0:a/b.tar.xz", "0.1", false},              //
      {"9.0:Tavrinolex.tar.xz:extra", "0.1", true},  // the name runs to the next colon
      {"beta:Tavrinolex.tar.xz", "0.1", false},      // no number: 0
  };
  for (const Case& c : cases) {
    const auto manifest = upgrade::ParseManifest(QByteArray(c.manifest));
    const bool newer = manifest && upgrade::IsPlainFileName(manifest->file_name) &&
                       upgrade::IsNewerVersion(manifest->version, QString::fromLatin1(c.running));
    EXPECT_EQ(newer, c.newer) << c.manifest << " against " << c.running;
  }
}

TEST(UpgradeManifest, KeepsAtMostElevenVersionAnd255NameCharactersOfTheFirstKilobyte) {
  const QByteArray name(300, 'n');
  const auto manifest = upgrade::ParseManifest("123456789012345:" + name);
  ASSERT_TRUE(manifest);
  EXPECT_EQ(manifest->version, QStringLiteral("12345678901"));
  EXPECT_EQ(manifest->file_name, QString(255, 'n'));
  // Past the first 1,023 bytes nothing is read: the name is missing.
  EXPECT_FALSE(upgrade::ParseManifest(QByteArray(1023, '9') + ":name"));
  const auto cut = upgrade::ParseManifest("2.0:" + QByteArray(1100, 'x'));
  ASSERT_TRUE(cut);
  EXPECT_EQ(cut->file_name.size(), 255);
}

// A manifest written by a text editor or by echo ends with a line end, which is no part of the name.
TEST(UpgradeManifest, TheNameEndsAtTheLineEnd) {
  for (const char* text :
       {"9.0:Tavrinolex-9.0.tar.xz\n", "9.0:Tavrinolex-9.0.tar.xz\r\n", "9.0:Tavrinolex-9.0.tar.xz\nmore"}) {
    const auto manifest = upgrade::ParseManifest(QByteArray(text));
    ASSERT_TRUE(manifest) << text;
    EXPECT_EQ(manifest->version, QStringLiteral("9.0")) << text;
    EXPECT_EQ(manifest->file_name, QStringLiteral("Tavrinolex-9.0.tar.xz")) << text;
  }
}

TEST(UpgradeManifest, ReadsTheLongestLeadingDecimalNumber) {
  struct Case {
    const char* text;
    double number;
  };
  const Case cases[] = {{"1.2107", 1.2107}, {"1.10", 1.1}, {"2", 2.0},  {"3.5b2", 3.5},
                        {".5", 0.5},        {"", 0.0},     {"x1", 0.0}, {"7.", 7.0}};
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(upgrade::VersionNumber(QString::fromLatin1(c.text)), c.number) << c.text;
}

TEST(UpgradeManifest, ChecksAutomaticallyOnceSixDaysHavePassed) {
  const QDateTime now = QDateTime::fromSecsSinceEpoch(2000000000, Qt::UTC);
  struct Case {
    std::optional<QDateTime> last;
    bool due;
  };
  const Case cases[] = {{std::nullopt, true},
                        {now.addSecs(-518399), false},
                        {now.addSecs(-518400), true},
                        {now.addSecs(-10), false},
                        {QDateTime(), true}};
  for (const Case& c : cases)
    EXPECT_EQ(upgrade::TimeToCheck(c.last, now), c.due) << (c.last ? c.last->toString().toStdString() : "none");
}

}  // namespace
