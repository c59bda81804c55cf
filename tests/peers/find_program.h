#pragma once

#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string_view>

namespace peers {

// The executable `name` from PATH, then from `extra_dirs` (e.g. /usr/sbin, often missing from PATH for non-root users);
// a name with a slash is taken as it is when executable.
std::optional<std::filesystem::path> find_program(std::string_view name,
                                                  std::initializer_list<std::string_view> extra_dirs = {});

}  // namespace peers
