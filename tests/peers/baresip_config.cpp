#include "peers/baresip_config.h"

namespace peers {
namespace {

// menu.so carries the commands (dial, hangup, quit) that ctrl_tcp runs; aubridge is a player that needs no device.
// ausine makes 48 kHz only: baresip resamples it for the 8 kHz codecs.
constexpr const char* kFixedLines = R"(poll_method epoll
net_interface 127.0.0.1
call_local_timeout 120
module_path /usr/lib/baresip/modules
module g711.so
)";
constexpr const char* kFixedModules = R"(module aubridge.so
module ctrl_tcp.so
module_tmp account.so
module_app menu.so
)";
constexpr const char* kFixedTail = R"(ausrc_srate 48000
ausrc_channels 2
audio_player aubridge,tvx
audio_alert aubridge,tvx
)";

// The contact module sends the messages; it must come before the presence module, which watches its contacts.
std::string application_modules(const BaresipOptions& options) {
  std::string modules;
  if (options.presence || !options.contacts.empty()) modules += "module_app contact.so\n";
  if (options.presence) modules += "module_app presence.so\n";
  return modules;
}

// The source's module (the text before the comma), its recorder, and their settings.
std::string audio_modules(const BaresipOptions& options) {
  const std::string source = options.audio_source.substr(0, options.audio_source.find(','));
  // aubridge is loaded anyway, as the player.
  std::string modules = source != "aubridge" ? "module " + source + ".so\n" : "";
  if (!options.recording_dir.empty()) modules += "module sndfile.so\n";
  return modules;
}

std::string audio_settings(const BaresipOptions& options) {
  std::string settings = "audio_source " + options.audio_source + "\n";
  if (!options.recording_dir.empty()) settings += "snd_path " + options.recording_dir + "\n";
  return settings;
}

}  // namespace

std::string baresip_config(uint16_t sip_port, uint16_t control_port, const BaresipOptions& options) {
  std::string codecs;
  for (const std::string& module : options.codec_modules) codecs += "module " + module + "\n";
  std::string config = std::string(kFixedLines) + codecs + audio_modules(options) + kFixedModules +
                       application_modules(options) + audio_settings(options) + kFixedTail +
                       "sip_listen 127.0.0.1:" + std::to_string(sip_port) +
                       "\nctrl_tcp_listen 127.0.0.1:" + std::to_string(control_port) + "\n";
  if (options.max_calls > 0) config += "call_max_calls " + std::to_string(options.max_calls) + "\n";
  return config;
}

std::string baresip_accounts(const BaresipOptions& options) {
  std::string account = options.registrar.empty() ? "<sip:" + options.user + "@127.0.0.1>;regint=0"
                                                  : "<sip:" + options.user + "@" + options.registrar + ">;regint=600";
  if (!options.registrar_transport.empty()) {
    // The transport goes inside the address, so that both the registrar and the outgoing proxy use it.
    account.insert(account.find('>'), ";transport=" + options.registrar_transport);
  }
  if (options.auto_answer) account += ";answermode=auto";
  if (options.publish_interval > 0) account += ";pubint=" + std::to_string(options.publish_interval);
  return account + "\n";
}

std::string baresip_contacts(const BaresipOptions& options) {
  std::string contacts;
  for (const BaresipContact& contact : options.contacts)
    contacts += "<" + contact.uri + ">" + (contact.watch ? ";presence=p2p" : "") + "\n";
  return contacts;
}

}  // namespace peers
