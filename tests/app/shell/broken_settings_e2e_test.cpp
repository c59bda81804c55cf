// A settings file the program cannot read, as a person meets it: the program under Xvfb in a fresh home whose
// settings file holds an account but is torn JSON, the notification daemon of python3-dbusmock on the session bus.
//
// - A notice names where the torn file was kept, and so does the log.
// - After the quit the kept file still holds the account byte for byte, and a fresh, valid settings file stands
//   beside it.
#include <QJsonDocument>
#include <QJsonParseError>
#include <fstream>

#include "peers/run_program.h"
#include "program_fixture.h"

namespace {

using namespace shell_test;

constexpr char kTornSettings[] = R"({"sipArray": [{"user": "alice", "address": "127.0.0.1:5060", "active": true})";

// The files of the settings folder whose name starts with the settings file's and goes on with ".broken-".
std::vector<std::filesystem::path> kept_copies(const std::filesystem::path& settings) {
  std::vector<std::filesystem::path> kept;
  const std::string prefix = settings.filename().string() + ".broken-";
  for (const auto& entry : std::filesystem::directory_iterator(settings.parent_path()))
    if (entry.path().filename().string().rfind(prefix, 0) == 0) kept.push_back(entry.path());
  return kept;
}

TEST_F(Tavrinolex, ATornSettingsFileIsKeptAsideAndTheUserIsToldWhere) {
  std::filesystem::create_directories(settings_file().parent_path());
  std::ofstream(settings_file()) << kTornSettings;
  start();
  std::optional<std::string> window;
  ASSERT_TRUE(wait_for([&] { return (window = main_window()).has_value(); }, 20s)) << log();

  const auto told = [&] { return notices_.texts().find("could not be read") != std::string::npos; };
  ASSERT_TRUE(wait_for(told, 10s)) << notices_.texts() << log();
  const std::vector<std::filesystem::path> kept = kept_copies(settings_file());
  ASSERT_EQ(kept.size(), 1U) << log();
  EXPECT_NE(notices_.texts().find(kept.front().string()), std::string::npos) << notices_.texts();
  EXPECT_NE(log().find("kept as " + kept.front().string()), std::string::npos) << log();

  peers::run_program({"xdotool", "windowfocus", "--sync", *window, "key", "ctrl+q"});
  ASSERT_TRUE(wait_for([&] { return exit_status().has_value(); }, 10s)) << log();
  EXPECT_EQ(read_file(kept.front()), kTornSettings);
  QJsonParseError error{};
  const QJsonDocument fresh = QJsonDocument::fromJson(QByteArray::fromStdString(read_file(settings_file())), &error);
  EXPECT_EQ(error.error, QJsonParseError::NoError) << read_file(settings_file());
  EXPECT_TRUE(fresh.isObject());
}

}  // namespace
