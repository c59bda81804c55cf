// The settings store as the request layer reads it (set once by NSIPCommands::SetSettings).
#pragma once

namespace phone {

// The stored boolean; NO while no store was set.
bool request_setting(const char* key);

}  // namespace phone
