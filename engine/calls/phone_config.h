// The process-wide phone configuration record, whose identity text decides whether the SIP stack starts.
//
// A plain global without a lock: written on the main thread by the phone facade and the SIP manager before SIP
// starts, read by the SIP event looper's stack start on the same thread.
#pragma once

namespace engine {

// Transport words of gPhoneConfig.transport.
enum phone_transport : int {
  PHONE_TRANSPORT_UDP = 0,
  PHONE_TRANSPORT_TCP = 1,
  PHONE_TRANSPORT_TLS = 2,
};

struct phone_config {
  char reserved[1024];
  int mode;      // 1 after init, 6 after initWithData; nothing reads it
  int sip_port;  // 5060, then the "sipPort" setting; nothing reads it (the stack start reads the setting)
  char identity[1024];
  int transport;  // phone_transport
  char reserved_end[2048];
};

}  // namespace engine

extern engine::phone_config gPhoneConfig;
