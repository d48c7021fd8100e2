#include "platform/process_tree.h"

#include <cstdio>
#include <fstream>
#include <string>

namespace {

// The parent of `pid` from /proc/<pid>/stat; 0 when the process is gone.
pid_t parent_of(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(file, line)) return 0;
  // "pid (name) state ppid ...": the name may hold blanks and parentheses.
  const size_t name_end = line.rfind(')');
  if (name_end == std::string::npos) return 0;
  char state = 0;
  long parent = 0;
  if (std::sscanf(line.c_str() + name_end + 1, " %c %ld", &state, &parent) != 2) return 0;
  return static_cast<pid_t>(parent);
}

}  // namespace

bool Descends_From(pid_t pid, pid_t ancestor) {
  if (pid <= 0 || ancestor <= 0) return false;
  // Bounded: the table may change while it is read.
  for (int depth = 0; depth < 256 && pid > 1; ++depth) {
    if (pid == ancestor) return true;
    pid = parent_of(pid);
  }
  return false;
}
