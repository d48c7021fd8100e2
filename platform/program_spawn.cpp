// Starting programs: found by path, Windows programs through Wine, never through a shell.
#include "program_spawn.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "native_path.h"

extern char** environ;

namespace {

bool is_windows_program(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char magic[2] = {};
  const bool mz = read(fd, magic, 2) == 2 && magic[0] == 'M' && magic[1] == 'Z';
  close(fd);
  return mz;
}

bool is_executable_file(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0;
}

// Looked up here rather than by posix_spawnp, which is not needed for the program itself.
std::string find_on_path(const std::string& name) {
  const char* path = std::getenv("PATH");
  const std::string folders = path ? path : "/usr/local/bin:/usr/bin:/bin";
  size_t start = 0;
  while (start <= folders.size()) {
    size_t end = folders.find(':', start);
    if (end == std::string::npos) end = folders.size();
    // An empty or relative entry names a folder relative to wherever we are: not trusted.
    if (end > start && folders[start] == '/') {
      const std::string candidate = folders.substr(start, end - start) + "/" + name;
      if (is_executable_file(candidate)) return candidate;
    }
    start = end + 1;
  }
  return {};
}

// posix_spawn (not spawnp, not execvp): a file that is no program fails with ENOEXEC instead of
// being handed to /bin/sh. The child gets a session of its own, so it outlives us untouched.
pid_t spawn_detached(const std::vector<std::string>& arguments, const std::string& folder) {
  std::vector<char*> argv;
  for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  // Our sockets and files are none of the program's business.
  posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);

  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t no_signals, all_signals;
  sigemptyset(&no_signals);
  sigfillset(&all_signals);
  // Signals we block or ignore stay ours: the program starts with the defaults.
  posix_spawnattr_setsigmask(&attributes, &no_signals);
  posix_spawnattr_setsigdefault(&attributes, &all_signals);
  posix_spawnattr_setflags(&attributes,
                           POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  pid_t pid = 0;
  const int error = posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) return 0;

  // Reaped in the background so that no zombie is left; the run never waits for the program.
  std::thread([pid] {
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return pid;
}

}  // namespace

// X11 has no generic way to start a program minimised; Wine's start command has one.
pid_t Start_Detached(const std::string& path) {
  std::error_code error;
  const std::filesystem::path program = std::filesystem::absolute(Native_Path(path), error);
  if (error) return 0;
  const std::string folder = program.parent_path().string();
  if (is_windows_program(program.string())) {
    const std::string wine = find_on_path("wine");
    if (wine.empty()) return 0;
    return spawn_detached({wine, "start", "/min", "/unix", program.string()}, folder);
  }
  return spawn_detached({program.string()}, folder);
}
