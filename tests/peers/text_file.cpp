/*
 * Writes and reads whole files through streams; only writing reports failure.
 */
#include "peers/text_file.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace peers {

void write_text_file(const std::filesystem::path& path, const std::string& text) {
  std::ofstream file(path, std::ios::trunc);
  file << text;
  // Flushing here shows errors that the destructor would swallow; a failed open ends here too.
  if (!file.flush()) throw std::runtime_error("cannot write " + path.string());
}

std::string read_text_file(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

}  // namespace peers
