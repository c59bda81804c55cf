// The settings store as the request layer reads it (set once by NSIPCommands::SetSettings).
#pragma once

namespace phone {

// The stored boolean; NO while no store was set.
bool request_setting(const char* key);
// The stored integer; 0 while no store was set.
int request_int_setting(const char* key);

}  // namespace phone
