// Starting programs: found by path, Windows programs through Wine, never through a shell.
#include "platform/program_spawn.h"

#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/find_on_path.h"
#include "platform/native_path.h"
#include "platform/spawn_parts.h"

namespace {

bool is_windows_program(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char magic[2] = {};
  const bool mz = read(fd, magic, 2) == 2 && magic[0] == 'M' && magic[1] == 'Z';
  close(fd);
  return mz;
}

// posix_spawn (not spawnp, not execvp): a file that is no program fails with ENOEXEC instead of
// being handed to /bin/sh. The child gets a session of its own, so it outlives us untouched.
pid_t spawn_detached(const std::vector<std::string>& arguments, const std::string& folder,
                     const std::vector<std::string>& environment) {
  const std::vector<char*> argv = Spawn_Array(arguments);
  const std::vector<char*> envp = Spawn_Array(environment);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  // Our sockets and files are none of the program's business.
  posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);

  posix_spawnattr_t attributes;
  Init_Spawn_Attributes(attributes, POSIX_SPAWN_SETSID);

  pid_t pid = 0;
  const int error = posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  return error == 0 ? pid : 0;
}

void reap(pid_t pid) {
  while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}

// Reaped in the background so that no zombie is left; the run never waits for the program.
void reap_in_background(pid_t pid) {
  std::thread([pid] { reap(pid); }).detach();
}

// True once the process has ended (and is reaped), within the timeout.
bool ended_within(pid_t pid, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// A copy taken now: the program starts with the environment we had when asked to start it.
std::vector<std::string> current_environment() {
  std::vector<std::string> environment;
  for (char** entry = environ; *entry; ++entry) environment.emplace_back(*entry);
  return environment;
}

std::string lower_case(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// How long the setting may take before the program is started regardless: in a new prefix
// Wine builds the prefix first.
constexpr auto Wine_Setting_Limit = std::chrono::seconds(30);

}  // namespace

// Shown, not minimised: an iconic X11 window holds no focus, and a window Wine starts
// minimised stays minimised for Windows where the window manager shows it (mutter), so the
// keys typed into it are dropped. Some window managers give a Wine window the focus only with
// UseTakeFocus off, so that is set first, for this program alone, through Wine's own reg
// command: wineserver may hold the prefix's registry open (an earlier CyberLoad still running)
// and would write over an edited file.
StartedProgram Start_Detached(const std::string& path) {
  std::error_code error;
  const std::filesystem::path program = std::filesystem::absolute(Native_Path(path), error);
  if (error) return {};
  const std::string folder = program.parent_path().string();
  const std::vector<std::string> environment = current_environment();
  if (!is_windows_program(program.string())) {
    const pid_t pid = spawn_detached({program.string()}, folder, environment);
    if (pid > 0) reap_in_background(pid);
    return {pid > 0, pid, ""};
  }
  const std::string wine = Find_On_Path("wine");
  if (wine.empty()) return {};
  const std::string file = program.filename().string();
  const pid_t setting =
      spawn_detached({wine, "reg", "add", "HKCU\\Software\\Wine\\AppDefaults\\" + file + "\\X11 Driver", "/v",
                      "UseTakeFocus", "/t", "REG_SZ", "/d", "N", "/f"},
                     folder, environment);
  if (setting <= 0) return {};
  std::thread([=] {
    if (!ended_within(setting, Wine_Setting_Limit)) reap_in_background(setting);
    const pid_t start = spawn_detached({wine, "start", "/unix", program.string()}, folder, environment);
    if (start > 0) reap(start);
  }).detach();
  return {true, 0, lower_case(file)};
}
