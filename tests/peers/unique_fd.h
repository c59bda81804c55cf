// The test peers hold their descriptors in the stack's owned-descriptor type.
#pragma once

#include "common/unique_fd.h"

namespace peers {
using tvx::UniqueFd;
}  // namespace peers
