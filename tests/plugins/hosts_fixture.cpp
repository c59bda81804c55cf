#include "hosts_fixture.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>

#include <QJsonDocument>
#include <fstream>
#include <sstream>
#include <thread>

#include "peers/run_program.h"

namespace plugins_test {

namespace {

// Polls `done` every 50 ms; whether it held within `limit`.
bool poll(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  // The condition is tested before the deadline, so it is evaluated at least once even with a
  // limit of zero.
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(50ms);
  }
  return true;
}

// For the shell script in `stand_in_folder()`; the word itself must hold no single quote.
std::string quoted(const std::string& word) { return "'" + word + "'"; }

}  // namespace

// A file that is missing or can't be opened reads as empty text, so callers may poll before it
// exists.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::filesystem::path application_folder() { return TVX_BUNDLE_DIR; }

std::filesystem::path built_bundle(const std::string& name) {
  return application_folder() / "Contents" / "Frameworks" / (name + ".bundle");
}

std::string hex_with_zero(const std::string& text) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  // Unsigned, because a negative `char` would index before the table. "Hi" is 0x48 0x69 and gives
  // "486900".
  for (const unsigned char byte : text) {
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 15];
  }
  return hex + "00";
}

PluginHosts::PluginHosts() { ::prctl(PR_SET_CHILD_SUBREAPER, 1); }

void PluginHosts::stop_started_copy(int pid) {
  // `kill` with zero or a negative number would signal a whole process group.
  ASSERT_GT(pid, 0);
  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  // `waitpid` works only on children, and the copy becomes one when its own parent has ended,
  // through the constructor's `prctl`.
  EXPECT_TRUE(poll([pid] { return ::waitpid(pid, nullptr, WNOHANG) == pid; }, 10s));
}

std::filesystem::path PluginHosts::plugin_folder() const {
  return data() / "com.qelm.Tavrinolex" / "Address Book Plug-Ins";
}

void PluginHosts::write_last_start_path(const std::string& path, const std::string& domain) const {
  // The stream creates no folders, and opening it replaces the whole settings document.
  std::filesystem::create_directories(config() / domain);
  std::ofstream(config() / domain / (domain + ".json"))
      << QJsonDocument(QJsonObject{{"LastStartPath", QString::fromStdString(path)}}).toJson().toStdString();
}

std::vector<std::string> PluginHosts::stand_in_command(const std::vector<std::string>& options) const {
  std::vector<std::string> command = {"/usr/bin/python3", TVX_STAND_IN, "--record",
                                      (home_.path() / "records.jsonl").string()};
  command.insert(command.end(), options.begin(), options.end());
  return command;
}

std::filesystem::path PluginHosts::stand_in_folder(const std::vector<std::string>& options) const {
  const std::filesystem::path folder = home_.path() / "Tavrinolex";
  std::filesystem::create_directories(folder);
  std::string script = "#!/bin/sh\nexec";
  for (const std::string& word : stand_in_command(options)) script += " " + quoted(word);
  std::ofstream(folder / "tavrinolex") << script << "\n";
  std::filesystem::permissions(folder / "tavrinolex", std::filesystem::perms::owner_all);
  return folder;
}

void PluginHosts::start_stand_in(const std::vector<std::string>& options) {
  std::vector<std::string> command = environment();
  const std::vector<std::string> stand_in = stand_in_command(options);
  command.insert(command.end(), stand_in.begin(), stand_in.end());
  stand_in_ = std::make_unique<peers::Process>(command, home_.path() / "stand-in.log");
  ASSERT_TRUE(wait_for_records("ready")) << read_file(home_.path() / "stand-in.log");
}

std::vector<std::string> PluginHosts::environment() const {
  return {"env",
          "HOME=" + home_.path().string(),
          "XDG_CONFIG_HOME=" + config().string(),
          "XDG_DATA_HOME=" + data().string(),
          "XDG_CACHE_HOME=" + (home_.path() / "cache").string(),
          "DBUS_SESSION_BUS_ADDRESS=" + bus_.address()};
}

HostRun PluginHosts::run_host(const std::string& host, const std::vector<std::string>& arguments) const {
  std::vector<std::string> command = environment();
  command.push_back((application_folder() / host).string());
  command.insert(command.end(), arguments.begin(), arguments.end());
  const std::filesystem::path log = home_.path() / (host + ".log");
  // Keeps output of an earlier run of the same host out of `run.output`.
  std::filesystem::remove(log);
  // Not run_program: a program the plug-in starts keeps the host's output open after the host has ended.
  peers::Process process(command, log);
  HostRun run;
  // On a timeout the status stays -1, and the output so far is still returned.
  if (process.ends_within(60s)) run.exit_status = process.exit_status();
  run.output = read_file(log);
  return run;
}

std::vector<QJsonObject> PluginHosts::recorded(const std::string& member) const {
  std::vector<QJsonObject> records;
  std::istringstream lines(read_file(home_.path() / "records.jsonl"));
  for (std::string line; std::getline(lines, line);) {
    // A line still being written doesn't parse and yields an empty object, which matches no named
    // member; a later poll finds it whole.
    const QJsonObject record = QJsonDocument::fromJson(QByteArray::fromStdString(line)).object();
    if (record.value("member").toString().toStdString() == member) records.push_back(record);
  }
  return records;
}

bool PluginHosts::wait_for_records(const std::string& member, size_t count) const {
  return poll([&] { return recorded(member).size() >= count; }, 20s);
}

void PluginHosts::settle_stand_in() const {
  // Counted before the call, so earlier Shows can't satisfy the wait: with 2 recorded, it waits
  // for 3.
  const size_t shown = recorded("Show").size();
  peers::run_program({"gdbus", "call", "--address", bus_.address(), "--dest", "com.qelm.Tavrinolex", "--object-path",
                      "/com/qelm/Tavrinolex", "--method", "com.qelm.Tavrinolex.Show"});
  ASSERT_TRUE(wait_for_records("Show", shown + 1));
}

}  // namespace plugins_test
