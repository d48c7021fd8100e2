#include "ini.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

#include "file_io.h"
#include "native_path.h"
#include "profile.h"

namespace {

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

std::string upper(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::toupper(c); });
  return s;
}

// The whole file, "" when it does not exist, nullopt when it exists but cannot be read as a
// regular file (a folder, no permission).
std::optional<std::string> read_file(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? std::optional<std::string>("") : std::nullopt;
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    return std::nullopt;
  }
  std::string contents;
  contents.resize(static_cast<size_t>(info.st_size));
  size_t done = 0;
  for (;;) {
    if (done == contents.size()) contents.resize(contents.size() + 4096);  // the file grew
    const ssize_t n = read(fd, contents.data() + done, contents.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  close(fd);
  contents.resize(done);
  return contents;
}


std::string folder_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

bool replace_file(const std::string& path, const std::string& contents) {
  std::string temp = folder_of(path) + "/.tolvik.ini.XXXXXX";
  const int fd = mkstemp(temp.data());
  if (fd < 0) return false;
  struct stat old {};
  const mode_t mode = stat(path.c_str(), &old) == 0 ? (old.st_mode & 07777) : 0644;
  const bool written = fchmod(fd, mode) == 0 && Write_All(fd, contents) && fsync(fd) == 0;
  const bool closed = close(fd) == 0;
  if (written && closed && rename(temp.c_str(), path.c_str()) == 0) return true;
  unlink(temp.c_str());
  return false;
}

}  // namespace

std::string Settings_Path() { return Native_Path(Program_Folder() + "\\tolvik.ini"); }

std::string Read_Ini(const std::string& section, const std::string& key, const std::string& file) {
  const auto contents = read_file(file);
  if (!contents) return {};
  std::string value = Profile_Lookup(*contents, section, lower(key));
  if (value.size() > Ini_Value_Limit) value.resize(Ini_Value_Limit);
  return value;
}

bool Try_Write_Ini(const std::string& section, const std::string& key, const std::string& value,
                   const std::string& file) {
  const auto contents = read_file(file);
  if (!contents) return false;
  const auto updated = Profile_Store(*contents, section, upper(key), value);
  if (!updated) return false;
  if (*updated == *contents) return true;
  return replace_file(file, *updated);
}

void Write_Ini(const std::string& section, const std::string& key, const std::string& value,
               const std::string& file) {
  (void)Try_Write_Ini(section, key, value, file);
}
