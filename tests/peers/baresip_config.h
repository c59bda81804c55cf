#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace peers {

// The account of a harness baresip: never registers, takes calls to sip:tester@127.0.0.1.
inline constexpr const char* kBaresipAor = "sip:tester@127.0.0.1";

// A contact of baresip's; with `watch` (and the presence module) it SUBSCRIBEs to the contact's presence directly at
// that address ("presence=p2p").
struct BaresipContact {
  std::string uri;  // e.g. "sip:tvx@127.0.0.1:5060"
  bool watch = false;
};

// What a test needs from its baresip.
struct BaresipOptions {
  // The account's user, in place of kBaresipAor's "tester" (with or without a registrar).
  std::string user = "tester";
  // "127.0.0.1:port" of a registrar the account registers with (as sip:tester@ that address); empty: no
  // registration.
  std::string registrar;
  // "tcp": the account registers and calls over TCP; empty: over UDP.
  std::string registrar_transport;
  bool auto_answer = false;  // answers every call at once
  int max_calls = 0;         // calls at once; 0 keeps baresip's default (4)
  // Audio codec modules loaded after g711, in this order (e.g. "g722.so", "gsm.so", "g726.so").
  std::vector<std::string> codec_modules;
  // Loads the presence module: baresip answers watchers with its own state, SUBSCRIBEs to the watched contacts and,
  // with publish_interval, PUBLISHes its state to the registrar.
  bool presence = false;
  // Seconds of each PUBLISH of its state (needs presence and a registrar); 0: it never publishes.
  int publish_interval = 0;
  // The contacts file, in order; the first is the current contact, which Baresip::send_message writes to.
  std::vector<BaresipContact> contacts;
  // Traces every SIP message it sends and receives into its log (Baresip::wait_for_request reads them there).
  bool sip_trace = false;
  // Its audio source as "module,argument": "aufile,/path/tone.wav" plays a 48 kHz stereo S16 wav file once;
  // "aubridge,NAME" is a bridge device that nothing plays into, so its calls send no audio.
  std::string audio_source = "ausine,440";
  // Non-empty: the sndfile module writes the audio it sends and receives in each call into this folder
  // ("dump-<time>-enc.wav" and "dump-<time>-dec.wav").
  std::string recording_dir;
};

// baresip's "config" file: SIP on 127.0.0.1:sip_port (UDP and TCP), ctrl_tcp on 127.0.0.1:control_port, media on
// loopback, BaresipOptions::audio_source (a sine tone by default) as its only audio source and no sound device.
std::string baresip_config(uint16_t sip_port, uint16_t control_port, const BaresipOptions& options = {});

// baresip's "accounts" file.
std::string baresip_accounts(const BaresipOptions& options = {});

// baresip's "contacts" file.
std::string baresip_contacts(const BaresipOptions& options = {});

}  // namespace peers
