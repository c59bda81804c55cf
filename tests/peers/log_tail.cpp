/*
 * Reads a peer's log, either its last lines for a report or what was added after a mark. The mark
 * is a byte offset, so log_end has to be called before the action whose output log_says_since
 * looks for.
 */
#include "peers/log_tail.h"

#include <deque>
#include <fstream>
#include <iterator>
#include <system_error>

namespace peers {

std::string log_tail(const std::filesystem::path& log_path, size_t lines) {
  std::ifstream log(log_path);
  std::deque<std::string> kept;
  for (std::string line; std::getline(log, line);) {
    kept.push_back(std::move(line));
    // Keeps memory bounded on a long log: with lines = 2, a log of a, b, c yields b and c.
    if (kept.size() > lines) kept.pop_front();
  }
  std::string tail;
  for (const auto& line : kept) tail.append(line).append("\n");
  return tail;
}

size_t log_end(const std::filesystem::path& log_path) {
  std::error_code error;
  const auto size = std::filesystem::file_size(log_path, error);
  return error ? 0 : static_cast<size_t>(size);
}

bool log_says_since(const std::filesystem::path& log_path, size_t mark, std::string_view words) {
  std::ifstream log(log_path, std::ios::binary);
  log.seekg(static_cast<std::streamoff>(mark));
  const std::string written{std::istreambuf_iterator<char>(log), std::istreambuf_iterator<char>()};
  return written.find(words) != std::string::npos;
}

}  // namespace peers
