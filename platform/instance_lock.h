#pragma once
#include <string>

// One tolvik per settings file: a lock on a file in the user's runtime folder ($XDG_RUNTIME_DIR,
// else tolvik's state folder), named after the settings file's real path. It is held from
// construction to destruction; the kernel lets go of it when the process dies, however it dies.
class InstanceLock {
 public:
  explicit InstanceLock(const std::string& settings_file);
  ~InstanceLock();
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

  // True when another process holds the lock for the same settings file. A lock file that cannot
  // be made at all, or that is not the user's own, stops no one: tolvik then runs as it would
  // without the lock.
  bool Taken_By_Another() const { return taken_by_another_; }

 private:
  int fd_ = -1;
  bool taken_by_another_ = false;
};
