#pragma once

#include <optional>
#include <string>
#include <string_view>

// Netstrings ("5:hello,"), the framing of baresip's ctrl_tcp module.
namespace peers {

std::string netstring(std::string_view payload);

// Removes one complete netstring from the front of `buffer` and returns its payload; nullopt while the buffer holds
// only part of one. Throws std::runtime_error when the buffer does not start with a netstring.
std::optional<std::string> take_netstring(std::string& buffer);

}  // namespace peers
