#include "platform/instance_lock.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <unistd.h>

namespace {

// The settings file's path with every link resolved, so two ways to one file meet; a file not
// yet made is named through its folder.
std::string real_path(const std::string& file) {
  char resolved[PATH_MAX];
  if (realpath(file.c_str(), resolved)) return resolved;
  const std::filesystem::path path(file);
  if (realpath(path.parent_path().empty() ? "." : path.parent_path().c_str(), resolved))
    return (std::filesystem::path(resolved) / path.filename()).string();
  return file;
}

// FNV-1a: a short, stable name for a path of any length.
uint64_t name_hash(const std::string& text) {
  uint64_t hash = 14695981039346656037ull;
  for (const char c : text) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211ull;
  }
  return hash;
}

std::string lock_file(const std::string& settings_file) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  const bool private_folder = runtime && runtime[0] == '/';
  char name[64];
  // The shared temporary folder gets the user in the name, so users do not meet.
  if (private_folder) {
    std::snprintf(name, sizeof name, "tolvik-%016llx.lock",
                  static_cast<unsigned long long>(name_hash(real_path(settings_file))));
  } else {
    std::snprintf(name, sizeof name, "tolvik-%u-%016llx.lock", static_cast<unsigned>(geteuid()),
                  static_cast<unsigned long long>(name_hash(real_path(settings_file))));
  }
  const std::filesystem::path folder =
      private_folder ? std::filesystem::path(runtime) : std::filesystem::temp_directory_path();
  return (folder / name).string();
}

}  // namespace

InstanceLock::InstanceLock(const std::string& settings_file) {
  fd_ = open(lock_file(settings_file).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd_ < 0) return;
  int result;
  do {
    result = flock(fd_, LOCK_EX | LOCK_NB);
  } while (result != 0 && errno == EINTR);
  taken_by_another_ = result != 0 && errno == EWOULDBLOCK;
}

InstanceLock::~InstanceLock() {
  if (fd_ >= 0) close(fd_);
}
