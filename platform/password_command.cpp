// The password command: started without a shell, its output read until it ends or its time is up.
#include "platform/password_command.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/find_on_path.h"
#include "platform/shell_words.h"
#include "platform/spawn_parts.h"

namespace {

// Enough of its errors for the box: the first line is what is shown.
constexpr size_t Error_Output_Kept = 4096;

// While it has not ended yet, how often to look again once its output is closed.
constexpr int Exit_Poll_Milliseconds = 20;

PasswordCommandResult failed(std::string why) { return {std::nullopt, "The password command " + std::move(why)}; }

std::string first_line(const std::string& text) {
  std::string line = text.substr(0, text.find('\n'));
  if (line.ends_with('\r')) line.pop_back();
  return line;
}

struct Pipe {
  int read_end = -1;
  int write_end = -1;
  bool open() {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return false;
    read_end = ends[0];
    write_end = ends[1];
    return true;
  }
  void close_read() {
    if (read_end >= 0) close(read_end);
    read_end = -1;
  }
  void close_write() {
    if (write_end >= 0) close(write_end);
    write_end = -1;
  }
  ~Pipe() {
    close_read();
    close_write();
  }
  Pipe() = default;
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
};

// In a process group of its own, so that a timeout ends what it started as well.
pid_t spawn(const std::vector<std::string>& words, const std::string& program, int out, int err, int& error) {
  const std::vector<char*> argv = Spawn_Array(words);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err, STDERR_FILENO);
  posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);

  posix_spawnattr_t attributes;
  Init_Spawn_Attributes(attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);

  pid_t pid = 0;
  error = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  return error == 0 ? pid : 0;
}

void kill_and_reap(pid_t pid) {
  kill(-pid, SIGKILL);
  while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}

// Reads both outputs until they close and the process has ended, or until `limit` has passed.
// False on a timeout or too much output, with `why` set; the process is then still to be killed.
bool read_until_ended(pid_t pid, Pipe& out, Pipe& err, std::chrono::milliseconds limit, std::string& output,
                      std::string& errors, int& status, std::string& why) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::array<char, 65536> buffer{};
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      why = "did not finish within " + std::to_string(std::chrono::duration_cast<std::chrono::seconds>(limit).count()) +
            " s.";
      return false;
    }
    std::array<pollfd, 2> watched{{{out.read_end, POLLIN, 0}, {err.read_end, POLLIN, 0}}};
    const bool closed = out.read_end < 0 && err.read_end < 0;
    if (closed) {
      const pid_t ended = waitpid(pid, &status, WNOHANG);
      if (ended == pid) return true;
    }
    const int wait = closed ? static_cast<int>(std::min<long>(left.count(), Exit_Poll_Milliseconds))
                            : static_cast<int>(left.count());
    if (poll(watched.data(), watched.size(), wait) < 0 && errno != EINTR) {
      why = std::string("could not be read: ") + std::strerror(errno);
      return false;
    }
    for (size_t i = 0; i < watched.size(); ++i) {
      if (watched[i].fd < 0 || watched[i].revents == 0) continue;
      Pipe& pipe = i == 0 ? out : err;
      const ssize_t got = read(pipe.read_end, buffer.data(), buffer.size());
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        pipe.close_read();
        continue;
      }
      const auto size = static_cast<size_t>(got);
      if (i == 0) {
        if (output.size() + size > Password_Command_Output_Limit) {
          why = "printed more than " + std::to_string(Password_Command_Output_Limit / 1024) + " KB.";
          return false;
        }
        output.append(buffer.data(), size);
      } else {
        errors.append(buffer.data(), std::min(size, Error_Output_Kept - std::min(errors.size(), Error_Output_Kept)));
      }
    }
  }
}

}  // namespace

PasswordCommandResult Run_Password_Command(const std::string& command, std::chrono::milliseconds limit) {
  const std::optional<std::vector<std::string>> words = Split_Shell_Words(command);
  if (!words) return failed("has an unclosed quote or ends in a backslash.");
  if (words->empty()) return failed("is empty.");
  const std::string& name = words->front();
  const std::string program = name.find('/') != std::string::npos ? name : Find_On_Path(name);
  if (program.empty()) return failed("could not be started: " + name + " is not on PATH.");

  Pipe out, err;
  if (!out.open() || !err.open()) return failed(std::string("could not be started: ") + std::strerror(errno));
  int error = 0;
  const pid_t pid = spawn(*words, program, out.write_end, err.write_end, error);
  out.close_write();
  err.close_write();
  if (pid <= 0) return failed("could not be started: " + name + ": " + std::strerror(error));

  std::string output, errors, why;
  int status = 0;
  if (!read_until_ended(pid, out, err, limit, output, errors, status, why)) {
    kill_and_reap(pid);
    return failed(why);
  }
  const std::string said = first_line(errors);
  if (WIFSIGNALED(status))
    return failed("failed (signal " + std::to_string(WTERMSIG(status)) + ")" + (said.empty() ? "." : ": " + said));
  if (WEXITSTATUS(status) != 0)
    return failed("failed (exit " + std::to_string(WEXITSTATUS(status)) + ")" + (said.empty() ? "." : ": " + said));
  std::string password = first_line(output);
  if (password.empty()) return failed("printed no password.");
  return {std::move(password), ""};
}
