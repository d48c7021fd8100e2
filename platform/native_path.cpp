#include "platform/native_path.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <pwd.h>
#include <unistd.h>

namespace {

std::string home_folder() {
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return "/";
}

std::string wine_prefix() {
  if (const char* prefix = std::getenv("WINEPREFIX"); prefix && *prefix) return prefix;
  return home_folder() + "/.wine";
}

// The separator is required: "c:file" is no drive path here, so Native_Path only swaps its
// slashes.
bool is_drive_path(const std::string& path) {
  return path.size() >= 3 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':' &&
         (path[2] == '\\' || path[2] == '/');
}

}  // namespace

std::string Native_Path(const std::string& path) {
  std::string native = path;
  std::replace(native.begin(), native.end(), '\\', '/');
  if (!is_drive_path(path)) return native;
  const char drive = static_cast<char>(std::tolower(static_cast<unsigned char>(path[0])));
  // "C:\Games\a.txt" ends as "/dosdevices/c:/Games/a.txt" inside the prefix: substr(2) drops the
  // drive but keeps the slash.
  return wine_prefix() + "/dosdevices/" + drive + ":" + native.substr(2);
}

std::string Config_Folder() {
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config == '/') return config;
  return home_folder() + "/.config";
}

std::string State_Folder() {
  if (const char* state = std::getenv("XDG_STATE_HOME"); state && *state == '/') return std::string(state) + "/tolvik";
  return home_folder() + "/.local/state/tolvik";
}

std::string Anchored_Path(const std::string& path, const std::string& folder) {
  const bool absolute = path.starts_with('/') || path.starts_with('\\') ||
                        (path.size() >= 2 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':');
  if (path.empty() || absolute) return path;
  return folder.ends_with('/') ? folder + path : folder + "/" + path;
}

std::string Program_Folder() {
  std::error_code error;
  // The kernel's link to the running executable, so neither the working folder nor argv[0]
  // matters.
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return ".";
  return exe.parent_path().string();
}
