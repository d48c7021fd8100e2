#include "platform/instance_lock.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/native_path.h"
#include "platform/private_folder.h"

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

// In the user's runtime folder, else in tolvik's state folder when that is a real folder of the
// user's: never in the shared temporary folder, where another user could make the file first.
// Empty when there is no such folder.
std::string lock_file(const std::string& settings_file) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::string folder;
  if (runtime && runtime[0] == '/') folder = runtime;
  else if (Unfit_Private_Folder(State_Folder()).empty()) folder = State_Folder();
  else return {};
  char name[64];
  std::snprintf(name, sizeof name, "tolvik-%016llx.lock",
                static_cast<unsigned long long>(name_hash(real_path(settings_file))));
  return folder + "/" + name;
}

}  // namespace

InstanceLock::InstanceLock(const std::string& settings_file) {
  const std::string file = lock_file(settings_file);
  if (file.empty()) return;
  fd_ = open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
  if (fd_ < 0) return;
  // Only a lock file of the user's own counts: another user's could keep tolvik from starting.
  struct stat info {};
  if (fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != geteuid()) {
    close(fd_);
    fd_ = -1;
    return;
  }
  int result;
  do {
    result = flock(fd_, LOCK_EX | LOCK_NB);
  } while (result != 0 && errno == EINTR);
  taken_by_another_ = result != 0 && errno == EWOULDBLOCK;
}

InstanceLock::~InstanceLock() {
  if (fd_ >= 0) close(fd_);
}
