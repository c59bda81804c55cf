// The size and date texts of the recordings table, as tables of cases: the unit steps at 1,025 of the unit below,
// sizes of 2 GiB and more, the 12-hour clock without an AM or PM sign, and nil for nil.
#include "app/RecPlayer/value_transformers.h"

#include <gtest/gtest.h>

namespace {

using recplayer::NDateTransformer;
using recplayer::NSizeTransformer;

TEST(NSizeTransformer, EachUnitTakesOverAt1025OfTheUnitBelow) {
  const struct {
    qint64 bytes;
    const char* shown;
  } cases[] = {
      {0, "0 B"},
      {1024, "1024 B"},
      {1025, "1 KB"},
      {1049599, "1024 KB"},
      {1049600, "1 MB"},
      {1074790399, "1024 MB"},
      {1074790400, "1 GB"},
      {2147483648LL, "2 GB"},
      {3000000000LL, "2 GB"},
      {3LL * 1073741824, "3 GB"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NSizeTransformer::transformedValue(c.bytes), QString::fromLatin1(c.shown)) << c.bytes;
    EXPECT_EQ(NSizeTransformer::transformedValue(QVariant(c.bytes)), QString::fromLatin1(c.shown)) << c.bytes;
  }
}

TEST(NSizeTransformer, NilGivesNil) { EXPECT_TRUE(NSizeTransformer::transformedValue(QVariant()).isNull()); }

TEST(NDateTransformer, HourIsOnThe12HourClockWithoutSign) {
  const struct {
    QTime time;
    const char* shown;
  } cases[] = {
      {QTime(14, 5), "03.05.2012 02:05"}, {QTime(0, 30), "03.05.2012 12:30"}, {QTime(12, 0), "03.05.2012 12:00"},
      {QTime(9, 59), "03.05.2012 09:59"}, {QTime(23, 1), "03.05.2012 11:01"},
  };
  for (const auto& c : cases) {
    const QDateTime date(QDate(2012, 5, 3), c.time);
    EXPECT_EQ(NDateTransformer::transformedValue(date), QString::fromLatin1(c.shown)) << c.shown;
    EXPECT_EQ(NDateTransformer::transformedValue(QVariant(date)), QString::fromLatin1(c.shown)) << c.shown;
  }
}

TEST(NDateTransformer, NilOrAnInvalidDateGivesNil) {
  EXPECT_TRUE(NDateTransformer::transformedValue(QVariant()).isNull());
  EXPECT_TRUE(NDateTransformer::transformedValue(QDateTime()).isNull());
}

}  // namespace
