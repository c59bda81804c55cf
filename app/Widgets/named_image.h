// The program's pictures by name for the windows: the look-up lives in platform/, below the contact lists that use
// it too. Main thread only.
#pragma once

#include "platform/named_image.h"

namespace app {

using platform::NamedImage;
using platform::SetPicturesFolder;

}  // namespace app
