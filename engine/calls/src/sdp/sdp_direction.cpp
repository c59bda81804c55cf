// The direction of an SDP media line, from its own attributes or the session's.
#include <cstring>

#include "common/osip_list_range.h"
#include "engine/calls/sdp.h"

namespace engine {
namespace {

// The direction an attribute names, or -1.
int direction_of(const sdp_attribute_t* attribute) {
  const char* field = attribute->a_att_field;
  if (field == nullptr) return -1;
  if (std::strcmp(field, "sendonly") == 0) return SDP_SENDONLY;
  if (std::strcmp(field, "recvonly") == 0) return SDP_RECVONLY;
  if (std::strcmp(field, "sendrecv") == 0) return SDP_SENDRECV;
  if (std::strcmp(field, "inactive") == 0) return SDP_INACTIVE;
  return -1;
}

int first_direction(const osip_list_t* attributes) {
  for (const sdp_attribute_t* attribute : sipua::elements_of<sdp_attribute_t>(attributes)) {
    if (int direction = direction_of(attribute); direction >= 0) return direction;
  }
  return -1;
}

}  // namespace

int _sdp_analyse_attribute(const sdp_message_t* sdp, const sdp_media_t* media) {
  if (media != nullptr) {
    if (int direction = first_direction(&media->a_attributes); direction >= 0) return direction;
  }
  if (sdp != nullptr) {
    if (int direction = first_direction(&sdp->a_attributes); direction >= 0) return direction;
  }
  return SDP_SENDRECV;
}

}  // namespace engine
