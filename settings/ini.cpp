#include "settings/ini.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

#include "settings/profile.h"
#include "settings/replace_file.h"
#include "settings/utf16.h"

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
// regular file (a folder, a FIFO, no permission). The open never waits.
std::optional<std::string> read_file(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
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

// The file's text as the profile functions see it: a UTF-16 file (little-endian, with its
// byte-order mark) as 8-bit text, any other file as it is.
struct ProfileText {
  std::string text;
  bool utf16 = false;
};

ProfileText decoded(std::string contents) {
  if (!contents.starts_with(Utf16le_Bom)) return {std::move(contents), false};
  return {Utf16le_To_8bit(std::string_view(contents).substr(Utf16le_Bom.size())), true};
}

std::string encoded(const std::string& text, bool utf16) {
  return utf16 ? std::string(Utf16le_Bom) + To_Utf16le(text) : text;
}

// The file a write replaces: `path` itself, or when it is a symbolic link the file at the end of
// its links (which need not exist yet). nullopt for a loop of links.
std::optional<std::string> link_target(std::string path) {
  constexpr int Most_Links = 40;
  for (int links = 0; links < Most_Links; ++links) {
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
    std::string target(PATH_MAX, '\0');
    const ssize_t length = readlink(path.c_str(), target.data(), target.size());
    if (length < 0 || static_cast<size_t>(length) >= target.size()) return std::nullopt;
    target.resize(static_cast<size_t>(length));
    if (target.starts_with('/')) {
      path = target;
    } else {
      path = Folder_Of(path).append("/").append(target);
    }
  }
  return std::nullopt;
}

// Whether the mode bits give the user write permission, as a read-only file is read-only even
// for an administrator.
bool user_may_write(const struct stat& info) {
  if (info.st_uid == geteuid()) return (info.st_mode & S_IWUSR) != 0;
  if (info.st_gid == getegid()) return (info.st_mode & S_IWGRP) != 0;
  return (info.st_mode & S_IWOTH) != 0;
}

// A file the user may not write is not replaced, as the rename alone would allow it.
bool replace_file(const std::string& path, const std::string& contents) {
  struct stat old {};
  const bool exists = stat(path.c_str(), &old) == 0;
  if (exists && !user_may_write(old)) return false;
  return Replace_File(path, contents, exists ? (old.st_mode & 07777) : 0600);
}

}  // namespace

std::string Read_Ini(const std::string& section, const std::string& key, const std::string& file) {
  return IniSnapshot(file).Read(section, key);
}

IniSnapshot::IniSnapshot(const std::string& file) {
  auto contents = read_file(file);
  if (contents) text_ = decoded(std::move(*contents)).text;
}

std::string IniSnapshot::Read(const std::string& section, const std::string& key) const {
  std::string value = Profile_Lookup(text_, section, lower(key));
  if (value.size() > Ini_Value_Limit) value.resize(Ini_Value_Limit);
  return value;
}

bool Write_Ini_Entries(const std::vector<IniEntry>& entries, const std::string& file) {
  const auto target = link_target(file);
  if (!target) return false;
  const auto contents = read_file(*target);
  if (!contents) return false;
  const ProfileText old = decoded(*contents);
  std::string text = old.text;
  for (const IniEntry& entry : entries) {
    auto updated = Profile_Store(text, entry.section, upper(entry.key), entry.value);
    if (!updated) return false;
    text = std::move(*updated);
  }
  if (text == old.text) return true;
  return replace_file(*target, encoded(text, old.utf16));
}

bool Try_Write_Ini(const std::string& section, const std::string& key, const std::string& value,
                   const std::string& file) {
  return Write_Ini_Entries({{section, key, value}}, file);
}

void Write_Ini(const std::string& section, const std::string& key, const std::string& value, const std::string& file) {
  (void)Try_Write_Ini(section, key, value, file);
}
