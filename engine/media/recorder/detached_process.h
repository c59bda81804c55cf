// Starting a helper program that outlives the call that started it.
#pragma once

#include <string>
#include <vector>

namespace media {

// Starts `program` with `arguments` (argv[0] first) in a new process group, with our standard streams and
// environment but no other descriptor of ours and default signal handling; returns at once. A detached thread reaps
// the child when it ends, so no zombie stays. Returns 0, or the error number when the program could not be started
// (missing, not executable). Any thread; safe in a threaded process, nothing runs between fork and exec.
int start_detached_process(const std::string& program, const std::vector<std::string>& arguments);

}  // namespace media
