#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

// Building and reading SIP text in tests, without the stack under test.
namespace peers {

// Joins the start line and header lines with CR LF, appends "Content-Length" with the body size unless one of the
// lines already has that header, then the empty line and the body.
std::string sip_message(std::initializer_list<std::string_view> lines, std::string_view body = {});

// The start line without its line end.
std::string first_line(std::string_view message);

// Value of the first header named `name` (case-insensitive, full names only), trimmed; nullopt when absent.
std::optional<std::string> header_value(std::string_view message, std::string_view name);

// Status code of a response, 0 when the message is not a response.
int status_code(std::string_view message);

// What follows the empty line that ends the headers; empty when there is none.
std::string message_body(std::string_view message);

}  // namespace peers
