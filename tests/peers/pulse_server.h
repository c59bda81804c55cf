#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "peers/process.h"
#include "peers/temp_dir.h"

namespace peers {

struct PulseSink {
  std::string name;         // e.g. "speaker"
  std::string description;  // what the phone lists, e.g. "Speaker"
};

// A source fed through a fifo (module-pipe-source), 8000 Hz 16-bit mono.
struct PulsePipeSource {
  std::string name;
  std::string description;
};

// A private PulseAudio server for one test program: a unix socket in its own temporary directory (HOME and
// XDG_RUNTIME_DIR point there too), null sinks, and a recorder on every sink's monitor from the start, because an
// idle null sink runs slow. PULSE_SERVER is set in this process while the server lives, so the code under test finds
// it. Works as root (pulseaudio only warns in user mode).
class PulseServer {
  struct Token {
    explicit Token() = default;
  };

 public:
  // Null, with the reason and the end of the server's log on stderr, when pulseaudio is missing or does not answer
  // within a few seconds. The first sink is the default output, the first pipe source the default input.
  static std::unique_ptr<PulseServer> start(const std::vector<PulseSink>& sinks,
                                            const std::vector<PulsePipeSource>& sources = {});

  PulseServer(Token, std::unique_ptr<TempDir> dir, std::unique_ptr<Process> process);
  // Stops the recorders and the server and unsets PULSE_SERVER.
  ~PulseServer();
  PulseServer(const PulseServer&) = delete;
  PulseServer& operator=(const PulseServer&) = delete;

  const std::filesystem::path& dir() const { return dir_->path(); }
  std::string address() const;
  // The fifo that feeds pipe source `name`.
  std::filesystem::path fifo(const std::string& name) const;

  // Runs pactl against this server; its output (stdout and stderr), or none when it did not end within a few seconds.
  std::optional<std::string> pactl(const std::vector<std::string>& arguments);
  // load-module: the module's index, or none when the server refused it.
  std::optional<uint32_t> load_module(const std::vector<std::string>& arguments);
  bool unload_module(uint32_t index);

  // The samples the monitor of sink `name` has recorded so far: 8000 Hz, 16-bit mono.
  std::vector<int16_t> monitor_samples(const std::string& name) const;

 private:
  bool wait_until_answering(std::chrono::milliseconds timeout);
  bool wait_until_recording(const std::vector<PulseSink>& sinks, std::chrono::milliseconds timeout);
  void record_monitor(const std::string& sink);
  std::filesystem::path monitor_file(const std::string& sink) const;

  std::unique_ptr<TempDir> dir_;
  std::unique_ptr<Process> process_;
  std::vector<std::unique_ptr<Process>> recorders_;
};

}  // namespace peers
