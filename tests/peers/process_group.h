#pragma once

#include <sys/types.h>

#include <vector>

// Process groups and children, to stop servers and to prove that nothing of them was left behind.
namespace peers {

// Pids of the processes in the group (zombies included), read from /proc.
std::vector<pid_t> process_group_members(pid_t process_group);

// Whether any process, zombie or not, is still in the group.
bool process_group_exists(pid_t process_group);

// Waits for a child of this process to exit and reaps it.
void reap_child(pid_t child);

}  // namespace peers
