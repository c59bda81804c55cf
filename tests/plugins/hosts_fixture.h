// The plug-in hosts as the tests run them: in batch mode on a private session bus, with fresh HOME and XDG folders,
// the program played by a recording stand-in of its dial-entry service (tavrinolex_stand_in.py), either running
// already or in an application folder whose "tavrinolex" starts it, for the plug-ins to launch.
#pragma once

#include <gtest/gtest.h>

#include <QJsonObject>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "peers/process.h"
#include "peers/temp_dir.h"
#include "private_bus.h"

namespace plugins_test {

using namespace std::chrono_literals;

std::string read_file(const std::filesystem::path& path);
// The built application folder, where the hosts and Contents/Frameworks lie.
std::filesystem::path application_folder();
// The built bundle of that name in Contents/Frameworks.
std::filesystem::path built_bundle(const std::string& name);
// The hex of the text's bytes and a zero byte, as the stand-in records an "ay".
std::string hex_with_zero(const std::string& text);

struct HostRun {
  int exit_status = -1;
  std::string output;  // stdout and stderr
};

class PluginHosts : public ::testing::Test {
 protected:
  // Makes this process the reaper of the programs the plug-ins start in sessions of their own.
  PluginHosts();

  std::filesystem::path config() const { return home_.path() / "config"; }
  std::filesystem::path data() const { return home_.path() / "data"; }
  // The user's plug-in folder of the address-book host.
  std::filesystem::path plugin_folder() const;

  // Writes `LastStartPath` into the settings document of the domain.
  void write_last_start_path(const std::string& path, const std::string& domain = "com.qelm.Tavrinolex") const;
  // An application folder whose "tavrinolex" starts the stand-in with these options.
  std::filesystem::path stand_in_folder(const std::vector<std::string>& options = {}) const;
  // Starts the stand-in now and waits until it owns its name.
  void start_stand_in(const std::vector<std::string>& options = {});

  // Ends a copy of the stand-in that a plug-in started (this process reaps it, see the constructor).
  static void stop_started_copy(int pid);

  // Runs a host (a program of the application folder) to its end, within a minute.
  HostRun run_host(const std::string& host, const std::vector<std::string>& arguments) const;

  // The stand-in's records of this member, in order.
  std::vector<QJsonObject> recorded(const std::string& member) const;
  // Waits until the stand-in has `count` records of the member; whether it has them.
  bool wait_for_records(const std::string& member, size_t count = 1) const;
  // Calls the stand-in's Show and waits for its record: what was sent to it before is recorded by then.
  void settle_stand_in() const;

  peers::TempDir home_{"tvx-plugins-"};
  platform_test::PrivateBus bus_{home_.path()};
  std::unique_ptr<peers::Process> stand_in_;

 private:
  std::vector<std::string> environment() const;
  std::vector<std::string> stand_in_command(const std::vector<std::string>& options) const;
};

}  // namespace plugins_test
