/*
 * Looks for a program by trying a list of directories in order, PATH first and the caller's extra
 * ones after it, and returns the first hit. The environment is read anew on each search, so a
 * changed PATH counts at once.
 */
#include "peers/find_program.h"

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace peers {
namespace {

// The error_code form makes a missing path a plain false instead of an exception. Directories
// often pass X_OK too, hence the test for a regular file.
bool is_executable_file(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(path, error) && ::access(path.c_str(), X_OK) == 0;
}

std::vector<std::filesystem::path> search_dirs(std::initializer_list<std::string_view> extra_dirs) {
  std::vector<std::filesystem::path> dirs;
  const char* path_variable = std::getenv("PATH");
  std::string_view path = path_variable != nullptr ? path_variable : "/usr/local/bin:/usr/bin:/bin";
  while (!path.empty()) {
    const auto colon = path.find(':');
    dirs.emplace_back(path.substr(0, colon));
    // "/a:/b" first yields "/a" and leaves "/b"; without another colon the whole rest is taken and
    // the loop ends.
    path.remove_prefix(colon == std::string_view::npos ? path.size() : colon + 1);
  }
  dirs.insert(dirs.end(), extra_dirs.begin(), extra_dirs.end());
  return dirs;
}

}  // namespace

std::optional<std::filesystem::path> find_program(std::string_view name,
                                                  std::initializer_list<std::string_view> extra_dirs) {
  if (name.find('/') != std::string_view::npos) {
    return is_executable_file(name) ? std::optional<std::filesystem::path>(name) : std::nullopt;
  }
  for (const auto& dir : search_dirs(extra_dirs)) {
    const auto candidate = dir / name;
    // An empty PATH entry would turn the candidate into a path relative to the current directory,
    // so it is skipped.
    if (!dir.empty() && is_executable_file(candidate)) {
      return candidate;
    }
  }
  return std::nullopt;
}

}  // namespace peers
