#include "peers/log_tail.h"

#include <deque>
#include <fstream>

namespace peers {

std::string log_tail(const std::filesystem::path& log_path, size_t lines) {
  std::ifstream log(log_path);
  std::deque<std::string> kept;
  for (std::string line; std::getline(log, line);) {
    kept.push_back(std::move(line));
    if (kept.size() > lines) kept.pop_front();
  }
  std::string tail;
  for (const auto& line : kept) tail.append(line).append("\n");
  return tail;
}

}  // namespace peers
