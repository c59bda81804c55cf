#pragma once

#include <filesystem>
#include <string_view>

namespace peers {

// A fresh directory under /tmp, removed with everything in it on destruction. Throws std::system_error when it cannot
// be created.
class TempDir {
 public:
  // `prefix` starts the directory name, e.g. "tvx-kamailio-".
  explicit TempDir(std::string_view prefix);
  ~TempDir();

  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace peers
