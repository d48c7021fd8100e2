#include "pop3/delivered_record.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/native_path.h"
#include "platform/private_folder.h"
#include "settings/replace_file.h"

namespace {

constexpr char Hex[] = "0123456789ABCDEF";

// The record's first line: it holds a blank, which no escaped id does.
constexpr std::string_view Heading = "tolvik delivered ids, escaped";

// Letters, digits, '.', '-' and '@' as they are, any other byte as %XX: no name can hold a
// separator, and two accounts never share a file.
std::string File_Name_Part(const std::string& text) {
  std::string part;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
        c == '@') {
      part += c;
    } else {
      part += '%';
      part += Hex[byte >> 4];
      part += Hex[byte & 15];
    }
  }
  return part;
}

void Append_Escaped(std::string_view id, std::string& out) {
  for (const char c : id) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x21 && byte <= 0x7E && c != '%') {
      out += c;
    } else {
      out += '%';
      out += Hex[byte >> 4];
      out += Hex[byte & 15];
    }
  }
}

int Hex_Value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A line of the record as the id it holds; a '%' not followed by two hex digits stands for itself.
std::string Unescaped(std::string_view line) {
  std::string id;
  for (size_t i = 0; i < line.size(); ++i) {
    const int high = line[i] == '%' && i + 2 < line.size() ? Hex_Value(line[i + 1]) : -1;
    const int low = high >= 0 ? Hex_Value(line[i + 2]) : -1;
    if (low < 0) {
      id += line[i];
      continue;
    }
    id += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return id;
}

// The whole file, when it is a regular file within the limit; else `unusable` says why.
std::string Record_Contents(const std::string& path, std::string& unusable) {
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ELOOP) unusable = path + " is a link, not a file";
    else if (errno != ENOENT) unusable = path + " cannot be read: " + std::strerror(errno);
    return {};
  }
  struct stat info {};
  std::string contents;
  if (fstat(fd, &info) != 0) unusable = path + " cannot be examined: " + std::strerror(errno);
  else if (!S_ISREG(info.st_mode)) unusable = path + " is not a regular file";
  else if (info.st_size > Delivered_Record_Limit) unusable = path + " is larger than 64 MiB";
  else contents.resize(static_cast<size_t>(info.st_size));
  size_t got = 0;
  while (unusable.empty() && got < contents.size()) {
    const ssize_t n = read(fd, contents.data() + got, contents.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) unusable = path + " cannot be read: " + std::strerror(errno);
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  close(fd);
  contents.resize(unusable.empty() ? got : 0);
  return contents;
}

}  // namespace

std::string Delivered_Record_Path(const std::string& server, const std::string& port, const std::string& user) {
  return State_Folder() + "/" + File_Name_Part(user) + "_" + File_Name_Part(server) + "_" + File_Name_Part(port) +
         ".delivered";
}

DeliveredRecord Read_Delivered_Record(const std::string& path) {
  DeliveredRecord record;
  record.unusable = Unfit_Private_Folder(Folder_Of(path));
  if (!record.unusable.empty()) return record;
  const std::string contents = Record_Contents(path, record.unusable);
  const std::string_view text = contents;
  const bool escaped = text.substr(0, text.find('\n')) == Heading;
  IdList ids;
  ids.Reserve(static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) + 1, text.size());
  for (size_t at = escaped ? Heading.size() + 1 : 0; at < text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(at, end - at);
    if (!line.empty()) ids.Add(escaped && line.find('%') != std::string_view::npos ? Unescaped(line) : line);
    at = end + 1;
  }
  record.ids = IdSet(std::move(ids));
  return record;
}

bool Write_Delivered_Record(const std::string& path, const IdSet& ids) {
  if (!Unfit_Private_Folder(Folder_Of(path)).empty()) return false;
  std::string contents(Heading);
  contents += '\n';
  for (size_t k = 0; k < ids.size(); ++k) {
    Append_Escaped(ids[k], contents);
    contents += '\n';
  }
  return Replace_File(path, contents, 0600);
}
