// The PIDF documents that tell a watcher the user's presence.
//
// No lock: pure functions.
#pragma once

#include <string>
#include <string_view>

namespace engine {

// The text with &, <, >, " and ' written as XML entities.
std::string xml_escape(std::string_view text);

// The document a watcher is shown: the closed one when 8 is asked for, else the one of the own state (2 open, 3 to 7
// open with an activity, anything else closed). The entity (a URI, escaped here) names the user.
std::string pidf_document(int presence_asked, int own_state, std::string_view entity);

}  // namespace engine
