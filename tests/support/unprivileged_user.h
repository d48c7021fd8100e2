#pragma once
#include <functional>
#include <grp.h>
#include <optional>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// A user who may write only what is theirs, for tests of folders a user cannot write: as root
// (CI) that is nobody, whose files are the ones the test hands over; as anyone else the caller,
// who is such a user already.
class UnprivilegedUser {
 public:
  UnprivilegedUser() {
    if (geteuid() != 0) return;
    const passwd* nobody = getpwnam("nobody");
    uid_ = nobody ? nobody->pw_uid : 65534;
    gid_ = nobody ? nobody->pw_gid : 65534;
  }

  uid_t Uid() const { return uid_; }

  // Makes `path` theirs; false when it could not.
  bool Hand_Over(const std::string& path) const { return geteuid() != 0 || chown(path.c_str(), uid_, gid_) == 0; }

  // Runs `work` in a child process as this user and gives back what it returned; nullopt when
  // the child could not become the user or did not end by itself.
  std::optional<std::string> Run(const std::function<std::string()>& work) const {
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0) return std::nullopt;
    const pid_t child = fork();
    if (child == 0) {
      close(pipe_ends[0]);
      if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(gid_) != 0 || setuid(uid_) != 0)) _exit(121);
      const std::string text = work();
      const bool written = write(pipe_ends[1], text.data(), text.size()) == static_cast<ssize_t>(text.size());
      _exit(written ? 0 : 122);
    }
    close(pipe_ends[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = read(pipe_ends[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
    close(pipe_ends[0]);
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
      return std::nullopt;
    return text;
  }

 private:
  uid_t uid_ = geteuid();
  gid_t gid_ = getegid();
};
