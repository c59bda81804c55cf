// The dialer plug-in in tvx-dialer-host (--batch), with a recording stand-in of the program on a private bus.
//
// - Loaded, it registers the dialer "TvxDialer" of class TvxDL4Plugin as "Tavrinolex".
// - A dialed number reaches DialerEvent as [host version and a zero byte, the number and a zero byte, int16 0]; the
//   version is "1.2" when the host gives no "BundleVersion". The number may take 1023 bytes (1024 with its zero).
// - An empty number, one with control characters or one past the bound: "Please enter a number!", nothing sent.
// - No usable LastStartPath (none, relative, no program in the folder, a program that cannot be executed): "Can't
//   communicate with Tavrinolex!" and nothing sent, even with the program running.
// - A stopped program is started from LastStartPath and gets the number; one that answers UnknownMethod twice (its
//   handler not installed yet) gets it on the third try.
#include <QJsonArray>

#include "hosts_fixture.h"

namespace {

using namespace plugins_test;

class DialerHost : public PluginHosts {
 protected:
  HostRun dial(const std::string& number, const std::vector<std::string>& options = {}) const {
    std::vector<std::string> arguments = {"--batch"};
    arguments.insert(arguments.end(), options.begin(), options.end());
    arguments.insert(arguments.end(), {"--dial", number});
    return run_host("tvx-dialer-host", arguments);
  }
  // The items of the only DialerEvent recorded.
  QJsonArray delivered_items() const {
    const std::vector<QJsonObject> events = recorded("DialerEvent");
    return events.size() == 1 ? events.front().value("items").toArray() : QJsonArray();
  }
};

constexpr char kCannotCommunicate[] = "alert: Tavrinolex: Can't communicate with Tavrinolex!";
constexpr char kEnterANumber[] = "alert: Tavrinolex: Please enter a number!";

TEST_F(DialerHost, RegistersTvxDialerAsTavrinolex) {
  const HostRun run = run_host("tvx-dialer-host", {"--batch"});
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.output, "TvxDialer\tTvxDL4Plugin\tTavrinolex\n");
}

TEST_F(DialerHost, HandsTheVersionTheNumberAndFlagZeroToTheRunningProgram) {
  struct Case {
    const char* name;
    std::vector<std::string> options;
    std::string number;
    std::string version;  // what the event's first item says
  };
  const Case cases[] = {
      {"the host's version", {"--bundle-version", "4.2"}, "5551234", "4.2"},
      {"no host version", {"--bundle-version", ""}, "+49 30 1234", "1.2"},
      {"1023 bytes", {}, std::string(1023, '7'), TVX_HOST_VERSION},
  };
  write_last_start_path(stand_in_folder());
  start_stand_in();
  for (const Case& each : cases) {
    std::filesystem::remove(home_.path() / "records.jsonl");
    const HostRun run = dial(each.number, each.options);
    EXPECT_EQ(run.exit_status, 0) << each.name;
    EXPECT_EQ(run.output.find("alert"), std::string::npos) << each.name << ": " << run.output;
    const QJsonArray items = delivered_items();
    ASSERT_EQ(items.size(), 3) << each.name;
    EXPECT_EQ(items[0].toObject().value("ay").toString().toStdString(), hex_with_zero(each.version)) << each.name;
    EXPECT_EQ(items[1].toObject().value("ay").toString().toStdString(), hex_with_zero(each.number)) << each.name;
    EXPECT_EQ(items[2].toObject(), QJsonObject({{"n", 0}})) << each.name;
  }
  // Nothing else was started: every event came to the running stand-in.
  EXPECT_EQ(recorded("ready").size(), 0u);
}

TEST_F(DialerHost, RefusesNumbersTheProgramWouldNotTake) {
  write_last_start_path(stand_in_folder());
  start_stand_in();
  for (const std::string& number :
       {std::string(), std::string("555\t1234"), std::string("555\x7f"), std::string(1024, '7')}) {
    const HostRun run = dial(number);
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_NE(run.output.find(kEnterANumber), std::string::npos) << number.size() << ": " << run.output;
  }
  settle_stand_in();
  EXPECT_TRUE(recorded("DialerEvent").empty());
}

TEST_F(DialerHost, CannotCommunicateWithoutAUsableLastStartPath) {
  const std::filesystem::path no_program = home_.path() / "empty";
  std::filesystem::create_directories(no_program);
  const std::filesystem::path not_executable = home_.path() / "plain";
  std::filesystem::create_directories(not_executable);
  std::ofstream(not_executable / "tavrinolex") << "#!/bin/sh\n";
  start_stand_in();
  for (const std::string& path :
       {std::string(), std::string("Tavrinolex"), no_program.string(), not_executable.string()}) {
    if (!path.empty()) write_last_start_path(path);
    const HostRun run = dial("5551234");
    EXPECT_NE(run.output.find(kCannotCommunicate), std::string::npos) << path << ": " << run.output;
  }
  settle_stand_in();
  EXPECT_TRUE(recorded("DialerEvent").empty());
}

TEST_F(DialerHost, StartsAStoppedProgramThatThenGetsTheNumber) {
  write_last_start_path(stand_in_folder());
  const HostRun run = dial("5551234");
  EXPECT_EQ(run.output.find("alert"), std::string::npos) << run.output;
  ASSERT_EQ(recorded("ready").size(), 1u) << run.output;
  const QJsonArray items = delivered_items();
  ASSERT_EQ(items.size(), 3) << run.output;
  EXPECT_EQ(items[1].toObject().value("ay").toString().toStdString(), hex_with_zero("5551234"));
}

TEST_F(DialerHost, RetriesUnknownMethodUntilTheHandlerIsInstalled) {
  write_last_start_path(stand_in_folder());
  start_stand_in({"--unknown", "2"});
  const HostRun run = dial("5551234");
  EXPECT_EQ(run.output.find("alert"), std::string::npos) << run.output;
  EXPECT_EQ(recorded("refused").size(), 2u);
  EXPECT_EQ(delivered_items().size(), 3) << run.output;
}

}  // namespace
