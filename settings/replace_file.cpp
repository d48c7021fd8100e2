/*
 * Writes the contents to a temporary file beside the target and renames it into place, removing it
 * if a step fails.
 */
#include "settings/replace_file.h"

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/file_io.h"

std::string Folder_Of(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

bool Replace_File(const std::string& path, std::string_view contents, mode_t mode) {
  std::string temp = Folder_Of(path) + "/.tolvik-replace.XXXXXX";
  const int fd = mkstemp(temp.data());
  if (fd < 0) return false;
  // mkstemp creates the file 0600, and fchmod sets `mode` regardless of the umask, before the
  // target's name points to it.
  const bool written = fchmod(fd, mode) == 0 && Write_All(fd, contents) && fsync(fd) == 0;
  const bool closed = close(fd) == 0;
  if (written && closed && rename(temp.c_str(), path.c_str()) == 0) return true;
  unlink(temp.c_str());
  return false;
}
