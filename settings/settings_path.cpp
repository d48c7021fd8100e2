#include "settings/settings_path.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/native_path.h"
#include "settings/replace_file.h"

namespace {

// Makes `folder` and the folders above it that are missing, each 0700. A folder that cannot be
// made is left to the save, which then says that it could not write.
void make_folders(const std::string& folder) {
  struct stat info {};
  if (stat(folder.c_str(), &info) == 0 || errno != ENOENT || folder == "/" || folder == ".") return;
  make_folders(Folder_Of(folder));
  mkdir(folder.c_str(), 0700);
}

}  // namespace

std::string Settings_Path_For(const std::string& program_folder, const std::string& config_folder) {
  // access() asks the kernel, so groups, ACLs and a read-only mount count as they do for a write.
  if (access(program_folder.c_str(), W_OK) == 0) return Native_Path(program_folder + "\\tolvik.ini");
  make_folders(config_folder + "/tolvik");
  return config_folder + "/tolvik/tolvik.ini";
}

std::string Settings_Path() { return Settings_Path_For(Program_Folder(), Config_Folder()); }
