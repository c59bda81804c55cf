// The capability headers of answers to OPTIONS.
#include "response/options_capabilities.h"

#include "core/whole_headers.h"

namespace sipua {

int add_options_capabilities(osip_message_t* answer) {
  int result = add_header(answer, "Allow", kAllowedMethods);
  if (result == 0) result = add_header(answer, "Accept", kAcceptedBodies);
  if (result == 0) result = add_header(answer, "Supported", kSupportedExtensions);
  return result;
}

}  // namespace sipua
