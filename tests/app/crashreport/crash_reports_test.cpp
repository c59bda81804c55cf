// The crash report files and the SIP trace as the report window reads them, in a temporary HOME:
//
// - the start-up question: a report is offered once; a newer one again; names with fewer than three "_" parts are
//   ignored; with every report deleted LastCrashDate goes, so the next report is offered whatever its date;
// - the newest report: the first listed of two with one date, cut at 65,536 bytes and before "Binary Images", and
//   back to a whole character when the cut splits one;
// - the trace through the real ring file, wrapped and not, and tracing going on where it stood after the read.
#include "app/CrashReport/crash_reports.h"

#include <gtest/gtest.h>

#include <QFile>
#include <cstdlib>

#include "app/CrashReport/crash_handler.h"
#include "app/CrashReport/ncrash_log.h"
#include "peers/temp_dir.h"
#include "phone/ntrace.h"
#include "platform/user_defaults.h"

namespace {

class CrashReports : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("XDG_CACHE_HOME", (home_.path() / "cache").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home_.path() / "config").c_str(), 1);
    folder_ = app::CrashReportsFolder();
    std::filesystem::create_directories(folder_.toStdString());
  }
  void TearDown() override { phone::NTrace::CloseTraceFile(); }

  void write_report(const QString& name, const QByteArray& text) const {
    QFile file(folder_ + QLatin1Char('/') + name);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
  }
  void remove_report(const QString& name) const { QFile::remove(folder_ + QLatin1Char('/') + name); }

  peers::TempDir home_{"tvx-crash-home-"};
  QString folder_;
  platform::UserDefaults defaults_{QString::fromStdString((home_.path() / "defaults.json").string())};
};

TEST_F(CrashReports, EachNewReportIsOfferedOnce) {
  const QString last = QStringLiteral("LastCrashDate");
  EXPECT_FALSE(app::NCrashLog::HadCrashed(defaults_));
  write_report(QStringLiteral("Tavrinolex_2026-03-01-101010_host.crash"), "one");
  EXPECT_TRUE(app::NCrashLog::HadCrashed(defaults_));
  EXPECT_EQ(defaults_.string(last), QStringLiteral("2026-03-01-101010"));
  EXPECT_FALSE(app::NCrashLog::HadCrashed(defaults_));

  // Names without three "_" parts, of another program or not ending in ".crash" do not count.
  for (const char* other : {"Tavrinolex_2027-01-01-000000.crash", "Other_2027-01-01-000000_host.crash",
                            "Tavrinolex_2027-01-01-000000_host.log"})
    write_report(QString::fromLatin1(other), "x");
  EXPECT_FALSE(app::NCrashLog::HadCrashed(defaults_));

  write_report(QStringLiteral("Tavrinolex_2026-03-02-000000_host.crash"), "two");
  EXPECT_TRUE(app::NCrashLog::HadCrashed(defaults_));
  EXPECT_EQ(defaults_.string(last), QStringLiteral("2026-03-02-000000"));

  remove_report(QStringLiteral("Tavrinolex_2026-03-01-101010_host.crash"));
  remove_report(QStringLiteral("Tavrinolex_2026-03-02-000000_host.crash"));
  EXPECT_FALSE(app::NCrashLog::HadCrashed(defaults_));
  EXPECT_FALSE(defaults_.has_stored(last));
  write_report(QStringLiteral("Tavrinolex_2020-01-01-000000_host.crash"), "old");
  EXPECT_TRUE(app::NCrashLog::HadCrashed(defaults_));
}

TEST_F(CrashReports, NewestReportIsReadCut) {
  EXPECT_TRUE(app::NCrashLog::GetReport().isEmpty());
  write_report(QStringLiteral("Tavrinolex_2026-03-01-101010_b.crash"), "second");
  write_report(QStringLiteral("Tavrinolex_2026-03-01-101010_a.crash"), "first");
  write_report(QStringLiteral("Tavrinolex_2026-02-01-101010_z.crash"), "older");
  EXPECT_EQ(app::NCrashLog::GetReport(), QStringLiteral("first"));

  const QByteArray long_report(qsizetype{70} * 1024, 'r');
  const QByteArray with_images = QByteArray(1000, 's') + "\nBinary Images:\n0x1000 libc.so";
  // "é" is two bytes; the cut at 65,536 falls between them.
  const QByteArray split = QByteArray(65535, 'u') + "\xc3\xa9" + QByteArray(100, 'v');
  struct Case {
    QByteArray text;
    QString expected;
  } cases[] = {
      {long_report, QString(65536, QLatin1Char('r'))},
      {with_images, QString(1000, QLatin1Char('s')) + QLatin1Char('\n')},
      {split, QString(65535, QLatin1Char('u'))},
  };
  int day = 10;
  for (const Case& one : cases) {
    write_report(QStringLiteral("Tavrinolex_2026-04-%1-000000_h.crash").arg(day++), one.text);
    EXPECT_EQ(app::NCrashLog::GetReport(), one.expected);
  }
}

TEST_F(CrashReports, TraceIsReadOldestFirstAndGoesOn) {
  EXPECT_TRUE(app::NCrashLog::GetTrace().isEmpty());
  ASSERT_TRUE(phone::NTrace::OpenTraceFile(true, 0));
  phone::NTrace::StoreText("REGISTER sip:a");
  EXPECT_EQ(app::NCrashLog::GetTrace(), QStringLiteral("REGISTER sip:a"));

  // Past the ring's size the next write starts over at the beginning.
  phone::NTrace::StoreText(QByteArray(phone::NTrace::kRingSize, 'o'));
  phone::NTrace::StoreText("newer");
  const QString wrapped = app::NCrashLog::GetTrace();
  EXPECT_TRUE(wrapped.startsWith(QStringLiteral("TER sip:a"))) << wrapped.left(20).toStdString();
  EXPECT_TRUE(wrapped.endsWith(QStringLiteral("oooonewer")));
  EXPECT_EQ(wrapped.size(), phone::NTrace::kRingSize + 14);

  phone::NTrace::StoreText(" more");
  EXPECT_TRUE(app::NCrashLog::GetTrace().endsWith(QStringLiteral("newer more")));
}

}  // namespace
