/*
 * Clones a prepared Wine prefix into a temporary folder and takes it down again. The constructor
 * walks the prepared tree, hard-linking what shared() picks out and copying other files; the
 * destructor ends the clone's Wine processes before removing the folder. An empty folder_ means
 * there is nothing to clean up.
 */
#include "tests/support/wine_prefix.h"

#include <cstdlib>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Shared by every copy: Wine never writes there once the prefix is made.
bool shared(const fs::path& relative) {
  const std::string path = relative.generic_string();
  return path.starts_with("drive_c/windows/system32/") || path.starts_with("drive_c/windows/winsxs/");
}

bool on_path(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string folders = path ? path : "";
  // For "/usr/bin:/bin", start is 0, then 9, then 14, past the size of 13. Without the npos check,
  // end + 1 would wrap to 0 and loop forever. Empty entries are skipped.
  for (size_t start = 0, end; start <= folders.size(); start = end + 1) {
    end = folders.find(':', start);
    if (end == std::string::npos) end = folders.size();
    if (end > start && access((folders.substr(start, end - start) + "/" + name).c_str(), X_OK) == 0) return true;
  }
  return false;
}

// Ends every process of the prefix (the program, its services and wineserver) and waits.
void end_wine_processes(const std::string& prefix) {
  std::vector<std::string> environment{"WINEPREFIX=" + prefix};
  for (char** entry = environ; *entry; ++entry)
    if (!std::string(*entry).starts_with("WINEPREFIX=")) environment.emplace_back(*entry);
  std::vector<char*> envp;
  // The pointers lead into the strings of `environment`, which must not change from here until the
  // spawn.
  envp.reserve(environment.size() + 1);
  for (auto& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  char program[] = "wineserver", kill_all[] = "-k";
  char* argv[] = {program, kill_all, nullptr};
  pid_t pid = 0;
  if (posix_spawnp(&pid, program, nullptr, nullptr, argv, envp.data()) == 0) waitpid(pid, nullptr, 0);
}

}  // namespace

std::string WinePrefix::Missing(const fs::path& prepared) {
  if (!on_path("wine")) return "wine is not installed";
  std::error_code error;
  if (!fs::exists(prepared / "system.reg", error)) return "no prepared Wine prefix at " + prepared.string();
  return {};
}

WinePrefix::WinePrefix(const fs::path& prepared) {
  std::string pattern = (fs::temp_directory_path() / "tolvik-wine-XXXXXX").string();
  // mkdtemp fills in the X's in place, so `pattern` then holds the real name.
  if (!mkdtemp(pattern.data())) return;
  folder_ = pattern;
  const fs::path copy = Path();
  std::error_code error;
  fs::create_directory(copy, error);
  for (auto entry = fs::recursive_directory_iterator(prepared, error); !error && entry != fs::end(entry);
       entry.increment(error)) {
    const fs::path relative = entry->path().lexically_relative(prepared);
    // Looks at a link itself, not its target, so a relative link is recreated and resolves inside
    // the copy.
    const fs::file_status status = entry->symlink_status(error);
    if (error) break;
    if (fs::is_symlink(status)) fs::copy_symlink(entry->path(), copy / relative, error);
    else if (fs::is_directory(status)) fs::create_directory(copy / relative, error);
    else if (shared(relative)) fs::create_hard_link(entry->path(), copy / relative, error);
    else fs::copy_file(entry->path(), copy / relative, error);
  }
  made_ = !error;
}

WinePrefix::~WinePrefix() {
  if (folder_.empty()) return;
  if (made_) end_wine_processes(Path());
  std::error_code ignored;
  // Removing a hard link leaves the prepared prefix's own file in place.
  fs::remove_all(folder_, ignored);
}
