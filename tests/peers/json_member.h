#pragma once

#include <optional>
#include <string>
#include <string_view>

// Just enough JSON for baresip's ctrl_tcp messages: flat objects of strings and literals.
namespace peers {

// The text as a JSON string literal, quotes included.
std::string json_quote(std::string_view text);

// The value of the top-level member `name` of a JSON object: a string unescaped, any other value as written (true,
// 12, {...}); nullopt when the object has no such member or is not well formed.
std::optional<std::string> json_member(std::string_view object, std::string_view name);

}  // namespace peers
