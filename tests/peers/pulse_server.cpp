/*
 * Starts a private PulseAudio daemon from a generated script and offers its commands and recorded
 * audio to tests. Startup has a fixed order: write the script, launch, wait for an answer, attach
 * one parec recorder per sink, wait for data, and only then export PULSE_SERVER. Everything meets
 * in one temporary directory, which holds the socket, fifos, logs and recordings. Commands run as
 * short pactl processes whose captured text is the only sign of success, as their exit status is
 * not read.
 */
#include "peers/pulse_server.h"

#include <stdlib.h>

#include <cctype>
#include <fstream>
#include <iostream>
#include <iterator>
#include <thread>

#include "peers/find_program.h"
#include "peers/log_tail.h"
#include "peers/text_file.h"

namespace peers {
namespace {

using namespace std::chrono_literals;

constexpr auto kAnswerTimeout = 10s;
constexpr auto kCommandTimeout = 5s;
constexpr auto kPollInterval = 20ms;

void report(const std::string& message) { std::cerr << "[peers] pulseaudio: " << message << '\n'; }

std::filesystem::path fifo_path(const std::filesystem::path& dir, const std::string& name) {
  return dir / (name + ".fifo");
}

// The defaults are set here, before any recorder connects: changing the default input later would move the
// recorders of the monitors along with it.
std::string startup_script(const std::filesystem::path& dir, const std::vector<PulseSink>& sinks,
                           const std::vector<PulsePipeSource>& sources) {
  std::string script =
      "load-module module-native-protocol-unix socket=" + (dir / "native").string() + " auth-anonymous=1\n";
  for (const auto& sink : sinks) {
    script += "load-module module-null-sink sink_name=" + sink.name +
              " sink_properties=device.description=" + sink.description + "\n";
  }
  for (const auto& source : sources) {
    script += "load-module module-pipe-source source_name=" + source.name +
              " file=" + fifo_path(dir, source.name).string() +
              " format=s16le rate=8000 channels=1 source_properties=device.description=" + source.description + "\n";
  }
  if (!sinks.empty()) {
    script += "set-default-sink " + sinks.front().name + "\n";
  }
  if (!sources.empty()) {
    script += "set-default-source " + sources.front().name + "\n";
  }
  return script;
}

std::vector<std::string> command_line(const std::filesystem::path& program, const std::filesystem::path& dir) {
  // env gives the server a home and runtime directory of its own; -n skips the system's default script.
  return {"env",
          "HOME=" + dir.string(),
          "XDG_RUNTIME_DIR=" + dir.string(),
          program.string(),
          "-n",
          "--daemonize=no",
          "--exit-idle-time=-1",
          "--use-pid-file=no",
          "--log-target=stderr",
          "-F",
          (dir / "startup.pa").string()};
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

std::unique_ptr<PulseServer> PulseServer::start(const std::vector<PulseSink>& sinks,
                                                const std::vector<PulsePipeSource>& sources) {
  const auto program = find_program("pulseaudio");
  if (!program) {
    report("not installed (scripts/install-deps.sh --test installs it)");
    return nullptr;
  }
  auto dir = std::make_unique<TempDir>("tvx-pulse-");
  // The script has to be on disk before the launch, since the command line names it with -F.
  write_text_file(dir->path() / "startup.pa", startup_script(dir->path(), sinks, sources));
  const auto log = dir->path() / "pulseaudio.log";
  auto process = std::make_unique<Process>(command_line(*program, dir->path()), log);
  // From here the object owns the process and the directory, so each early return below also stops
  // the daemon and its recorders through the destructor.
  auto server = std::make_unique<PulseServer>(Token{}, std::move(dir), std::move(process));
  if (!server->wait_until_answering(kAnswerTimeout)) {
    report("no answer within " + std::to_string(kAnswerTimeout.count()) + " s; log:\n" + log_tail(log));
    return nullptr;
  }
  for (const auto& sink : sinks) {
    server->record_monitor(sink.name);
  }
  if (!server->wait_until_recording(sinks, kAnswerTimeout)) {
    report("the monitor recorders did not start within " + std::to_string(kAnswerTimeout.count()) + " s");
    return nullptr;
  }
  ::setenv("PULSE_SERVER", server->address().c_str(), 1);
  return server;
}

PulseServer::PulseServer(Token, std::unique_ptr<TempDir> dir, std::unique_ptr<Process> process)
    : dir_(std::move(dir)), process_(std::move(process)) {}

PulseServer::~PulseServer() {
  ::unsetenv("PULSE_SERVER");
  // Recorders are clients of the server, so they are stopped first, while it can still be running.
  recorders_.clear();
  process_->stop();
}

std::string PulseServer::address() const { return "unix:" + (dir_->path() / "native").string(); }

std::filesystem::path PulseServer::fifo(const std::string& name) const { return fifo_path(dir_->path(), name); }

std::optional<std::string> PulseServer::pactl(const std::vector<std::string>& arguments) {
  // Process appends to its log, so the count gives each call a fresh file; otherwise a command
  // would also return the output of earlier ones.
  static int count = 0;
  const auto log = dir_->path() / ("pactl-" + std::to_string(++count) + ".out");
  std::vector<std::string> argv = {"pactl", "--server=" + address()};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  Process command(argv, log);
  const auto deadline = std::chrono::steady_clock::now() + kCommandTimeout;
  while (command.running()) {
    if (std::chrono::steady_clock::now() >= deadline) {
      // Leaving here destroys command, whose destructor stops the hung pactl.
      return std::nullopt;
    }
    std::this_thread::sleep_for(kPollInterval / 4);
  }
  return read_file(log);
}

std::optional<uint32_t> PulseServer::load_module(const std::vector<std::string>& arguments) {
  std::vector<std::string> command = {"load-module"};
  command.insert(command.end(), arguments.begin(), arguments.end());
  const auto output = pactl(command);
  // On success pactl prints the index, so "23" and a newline yield 23. Output that starts with no
  // digit is taken as an error text and goes into the report.
  if (!output || output->empty() || !std::isdigit(static_cast<unsigned char>(output->front()))) {
    report("load-module refused: " + output.value_or("(no answer)"));
    return std::nullopt;
  }
  return static_cast<uint32_t>(std::stoul(*output));
}

bool PulseServer::unload_module(uint32_t index) {
  const auto output = pactl({"unload-module", std::to_string(index)});
  // A successful unload prints nothing, so any text counts as a refusal.
  return output && output->empty();
}

bool PulseServer::wait_until_answering(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // A server that has exited ends the wait early instead of using up the timeout.
  while (std::chrono::steady_clock::now() < deadline && process_->running()) {
    // The socket check avoids spawning pactl before there is anything to connect to.
    if (std::filesystem::exists(dir_->path() / "native")) {
      const auto info = pactl({"info"});
      if (info && info->find("Server Name") != std::string::npos) {
        return true;
      }
    }
    std::this_thread::sleep_for(kPollInterval);
  }
  return false;
}

// A recorder writes nothing for its first second or so; tests start once every monitor delivers.
bool PulseServer::wait_until_recording(const std::vector<PulseSink>& sinks, std::chrono::milliseconds timeout) {
  // At 8000 samples of 2 bytes per second, 1600 bytes are 800 samples, or 100 ms of sound.
  constexpr std::uintmax_t kWarmBytes = 1600;
  // One deadline covers all sinks together, not each in turn.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (const auto& sink : sinks) {
    std::error_code error;
    // For a file that does not exist yet, file_size returns the largest uintmax_t, which is not
    // below 1600, so the error code has to be tested as well.
    while (std::filesystem::file_size(monitor_file(sink.name), error) < kWarmBytes || error) {
      if (std::chrono::steady_clock::now() >= deadline) {
        return false;
      }
      std::this_thread::sleep_for(kPollInterval);
    }
  }
  return true;
}

std::filesystem::path PulseServer::monitor_file(const std::string& sink) const {
  return dir_->path() / (sink + ".monitor.raw");
}

void PulseServer::record_monitor(const std::string& sink) {
  // Process sends stdout to its log path, so passing the monitor file there makes parec's raw
  // samples land in it.
  recorders_.push_back(std::make_unique<Process>(
      std::vector<std::string>{"parec", "--server=" + address(), "--device=" + sink + ".monitor", "--raw",
                               "--format=s16le", "--rate=8000", "--channels=1", "--latency-msec=20"},
      monitor_file(sink)));
}

std::vector<int16_t> PulseServer::monitor_samples(const std::string& name) const {
  const std::string bytes = read_file(monitor_file(name));
  // The recorder may be in the middle of a write: halving drops an odd last byte, so 7 bytes give
  // 3 samples.
  std::vector<int16_t> samples(bytes.size() / 2);
  for (size_t i = 0; i < samples.size(); ++i) {
    // Joins the low byte first, as s16le has it: 0x34 0x12 becomes 0x1234, and 0xFE 0xFF becomes
    // -2. The uint8_t casts keep a negative char from spreading its sign over the high byte.
    samples[i] =
        static_cast<int16_t>(static_cast<uint8_t>(bytes[2 * i]) | (static_cast<uint8_t>(bytes[2 * i + 1]) << 8));
  }
  return samples;
}

}  // namespace peers
