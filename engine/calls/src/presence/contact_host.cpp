// Host comparison for unsubscribing every contact of an account: the whole host must match, so "example.com" does
// not take the contacts of "notexample.com".
#include "presence/contact_host.h"

#include <strings.h>

namespace engine {
namespace {

// An IPv6 reference keeps its brackets and the colons inside them.
std::string_view host_part(std::string_view text) {
  if (text.starts_with('[')) return text.substr(0, text.find(']') + 1);
  return text.substr(0, text.find_first_of(":;>"));
}

}  // namespace

std::string_view uri_host(std::string_view uri) {
  std::size_t at = uri.find('@');
  if (at == std::string_view::npos) return {};
  return host_part(uri.substr(at + 1));
}

bool contact_on_server(std::string_view remote_uri, std::string_view server) {
  std::string_view host = uri_host(remote_uri);
  std::string_view server_host = host_part(server);
  return !host.empty() && host.size() == server_host.size() &&
         strncasecmp(host.data(), server_host.data(), host.size()) == 0;
}

}  // namespace engine
