#include "pop3/delivered_record.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/native_path.h"
#include "settings/replace_file.h"

namespace {

// Letters, digits, '.', '-' and '@' as they are, any other byte as %XX: no name can hold a
// separator, and two accounts never share a file.
std::string File_Name_Part(const std::string& text) {
  static constexpr char Hex[] = "0123456789ABCDEF";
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

}  // namespace

std::string Delivered_Record_Path(const std::string& server, const std::string& port, const std::string& user) {
  return State_Folder() + "/" + File_Name_Part(user) + "_" + File_Name_Part(server) + "_" + File_Name_Part(port) +
         ".delivered";
}

std::set<std::string> Read_Delivered_Record(const std::string& path) {
  std::set<std::string> ids;
  std::ifstream file(path, std::ios::binary);
  std::string line;
  while (std::getline(file, line))
    if (!line.empty()) ids.insert(line);
  return ids;
}

bool Write_Delivered_Record(const std::string& path, const std::set<std::string>& ids) {
  std::error_code error;
  const std::filesystem::path folder = std::filesystem::path(path).parent_path();
  std::filesystem::create_directories(folder, error);
  if (error) return false;
  std::string contents;
  for (const std::string& id : ids) contents.append(id).append("\n");
  return Replace_File(path, contents, 0600);
}
