// The crash report as a person meets it: the program, logged in at kamailio, is killed by SIGSEGV and started again.
// Half a second after launch the report window offers the crash; Alt+S sends it to aiosmtpd, which holds one
// "CRASH (...)" mail carrying the report (its signal line) and this run's SIP trace.
// The next start offers nothing.
#include <signal.h>

#include <QJsonObject>

#include "peers/kamailio.h"
#include "peers/run_program.h"
#include "program_fixture.h"
#include "smtp_server.h"

namespace {

using namespace shell_test;

constexpr char kReportWindow[] = "problem report";

TEST_F(Tavrinolex, CrashIsOfferedOnceAtTheNextStartAndMailed) {
  auto kamailio = peers::Kamailio::start();
  ASSERT_NE(kamailio, nullptr);
  crashreport_test::SmtpServer relay(home_.path());
  write_settings({{"sipArray", alice_at(kamailio->port())},
                  {"smtpCrashRelay", relay.relay()},
                  {"smtpCrashTo", "crash@example.org"}});
  start();
  std::optional<std::string> window;
  ASSERT_TRUE(wait_for([&] { return (window = main_window()).has_value(); }, 20s)) << log();
  ASSERT_TRUE(wait_for([&] { return is_green(pixel(*window, kLightCentre)); }, 20s)) << log();
  // A first start has no report to offer.
  EXPECT_FALSE(window_named(kReportWindow).has_value());
  const int pid = program_pid();
  ASSERT_GT(pid, 0);
  ASSERT_EQ(::kill(pid, SIGSEGV), 0);
  ASSERT_TRUE(wait_for([&] { return exit_status().has_value(); }, 10s)) << log();
  EXPECT_EQ(exit_status(), 128 + SIGSEGV);

  start();
  const auto started = Clock::now();
  std::optional<std::string> report_window;
  ASSERT_TRUE(wait_for([&] { return (report_window = window_named(kReportWindow)).has_value(); }, 20s)) << log();
  EXPECT_GE(Clock::now() - started, 500ms);
  peers::run_program({"xdotool", "windowfocus", "--sync", *report_window, "key", "alt+s"});
  ASSERT_TRUE(wait_for([&] { return relay.mails().size() == 1; }, 20s)) << log();
  EXPECT_TRUE(wait_for([&] { return !window_named(kReportWindow).has_value(); }, 5s));
  const QJsonObject mail = relay.mails()[0].toObject();
  EXPECT_TRUE(mail["subject"].toString().startsWith(QStringLiteral("CRASH (")))
      << mail["subject"].toString().toStdString();
  const QJsonArray parts = mail["parts"].toArray();
  ASSERT_EQ(parts.size(), 3);
  const std::string report = parts[1].toObject()["text"].toString().toStdString();
  const std::string trace = parts[2].toObject()["text"].toString().toStdString();
  EXPECT_NE(report.find("Exception Type:  SIGSEGV"), std::string::npos) << report.substr(0, 300);
  EXPECT_EQ(report.find("Binary Images"), std::string::npos);
  // The trace is read as the window opens: it holds this run's start (the file is emptied at launch). This run's
  // REGISTER is not in it: the account lookup waits half a second before it, as long as the crash check does.
  EXPECT_NE(trace.find("sipua: Binding on port"), std::string::npos) << trace;
  program_->stop();

  start();
  ASSERT_TRUE(wait_for([&] { return main_window().has_value(); }, 20s)) << log();
  // The check runs 0.5 s after launch; give it time to (not) show.
  wait_for([] { return false; }, 2s);
  EXPECT_FALSE(window_named(kReportWindow).has_value());
  EXPECT_NE(read_file(settings_file()).find("LastCrashDate"), std::string::npos);
  program_->stop();
}

}  // namespace
