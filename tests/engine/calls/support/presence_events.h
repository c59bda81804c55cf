// Stack events for the presence tables, built by hand around messages that libosip2 parses from text.
#pragma once

#include <osipparser2/osip_message.h>

#include <string>

#include "sipua/sipua.h"
#include "support/parsed_message.h"

namespace presence_test {

// An event record that owns the messages it points to.
class HandEvent {
 public:
  explicit HandEvent(int type, int sid_or_nid = 1, int did = 1);

  // The SUBSCRIBE a contact subscription was started with, To "<sip:user@host>" plus the To parameters.
  HandEvent& with_subscribe(const std::string& to_user, const std::string& to_host, const std::string& to_params = "",
                            const std::string& extra_headers = "");
  HandEvent& with_response(int status, const std::string& reason);
  // A contact's NOTIFY with the content type (none when empty) and the body.
  HandEvent& with_notify(const std::string& content_type, const std::string& body);
  // A watcher's SUBSCRIBE from user@host.
  HandEvent& with_watcher_subscribe(const std::string& from_user, const std::string& from_host,
                                    const std::string& extra_headers);
  // The sid and nid, and the did.
  HandEvent& with_ids(int sid_or_nid, int did);
  HandEvent& with_state(int ss_status, int ss_reason = 0);
  HandEvent& with_textinfo(const std::string& text);

  const sipua::sipua_event* get() const { return &event_; }

 private:
  sipua::sipua_event event_{};
  sipua_test::parsed_message request_;
  sipua_test::parsed_message response_;
};

// Empties both presence tables and sets the own state back to online.
void clear_presence_tables();

}  // namespace presence_test
