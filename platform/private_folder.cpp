#include "platform/private_folder.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr mode_t Private_Folder = 0700;

}  // namespace

std::string Unfit_Private_Folder(const std::string& folder) {
  const std::filesystem::path path(folder);
  std::error_code ignored;  // a parent that cannot be made shows in the folder's own failure
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ignored);
  if (mkdir(folder.c_str(), Private_Folder) != 0 && errno != EEXIST)
    return folder + " cannot be made: " + std::strerror(errno);
  // Opened without following a link, so that what is checked is what is changed.
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  struct stat info {};
  if (fd < 0) {
    if (errno != ELOOP && errno != ENOTDIR) return folder + " cannot be opened: " + std::strerror(errno);
    const bool link = lstat(folder.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
    return folder + (link ? " is a link, not a folder" : " is not a folder");
  }
  std::string unfit;
  if (fstat(fd, &info) != 0) unfit = folder + " cannot be examined: " + std::strerror(errno);
  else if (info.st_uid != geteuid()) unfit = folder + " belongs to another user";
  else if ((info.st_mode & 07777) != Private_Folder && fchmod(fd, Private_Folder) != 0)
    unfit = folder + " cannot be made private: " + std::strerror(errno);
  close(fd);
  return unfit;
}
