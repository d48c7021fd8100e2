// Where tolvik.ini is, asked as a user who may write only their own files: as root every folder
// is writable, which would hide the rule.
#include "settings/settings_path.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "settings/ini.h"
#include "tests/support/temp_folder.h"
#include "tests/support/unprivileged_user.h"

namespace {

namespace fs = std::filesystem;

// A folder tree the unprivileged user can walk: their own folder and home, and a folder of
// programs they may not write, as /usr/bin.
struct Install {
  // Declared first, since the paths below are built from it, and so destroyed last, after the
  // destructor has opened system again.
  TempFolder root;
  UnprivilegedUser user;
  std::string own = root.file("own"), shared = root.file("shared"), system = root.file("system");
  // config is only a name here: no folder is made for it, so a save has to create it.
  std::string home = root.file("home"), config = home + "/.config";

  Install() {
    // Mode 0711 lets the other user pass through the root to a folder they can name, without
    // listing it.
    fs::permissions(root.path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    for (const std::string& folder : {own, shared, system, home}) fs::create_directory(folder);
    EXPECT_TRUE(user.Hand_Over(own) && user.Hand_Over(home));
    // Open to everyone by its mode but not handed over, so being able to write must count, not
    // ownership.
    fs::permissions(shared, fs::perms::all);
    // Mode 0555: everyone may read and enter the folder, and no one but root may write it.
    fs::permissions(system, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
  }
  // Gives the owner write permission back, without which files left in the folder could not be
  // removed.
  ~Install() { fs::permissions(system, fs::perms::owner_all); }
};

TEST(SettingsPath, BesideProgramsTheUserMayWriteElseInTheUsersConfigurationFolder) {
  Install install;
  const struct {
    const char* name;
    std::string program_folder;
    std::string expected;
  } cases[] = {
      {"a folder of the user's own", install.own, install.own + "/tolvik.ini"},
      {"a folder everyone may write", install.shared, install.shared + "/tolvik.ini"},
      {"a system folder", install.system, install.config + "/tolvik/tolvik.ini"},
      {"a folder that is gone", install.root.file("gone"), install.config + "/tolvik/tolvik.ini"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(install.user.Run([&] { return Settings_Path_For(c.program_folder, install.config); }), c.expected);
  }
}

TEST(SettingsPath, TheFirstSaveOfAUserMakesTheirFoldersPrivate) {
  Install install;
  const auto saved = install.user.Run([&] {
    const std::string file = Settings_Path_For(install.system, install.config);
    // Shows that the system folder really is closed to this user, so the fallback path is needed.
    const bool beside_refused = !Try_Write_Ini("mail", "user", "ann", install.system + "/tolvik.ini");
    return std::string(beside_refused ? "refused beside, " : "written beside, ") +
           (Try_Write_Ini("mail", "user", "ann", file) ? "saved" : "not saved");
  });
  ASSERT_EQ(saved, "refused beside, saved");

  const std::string file = install.config + "/tolvik/tolvik.ini";
  EXPECT_EQ(Read_Ini("mail", "user", file), "ann");
  const struct {
    std::string path;
    mode_t mode;
  } made[] = {{install.config, 0700}, {install.config + "/tolvik", 0700}, {file, 0600}};
  for (const auto& m : made) {
    SCOPED_TRACE(m.path);
    struct stat info {};
    ASSERT_EQ(stat(m.path.c_str(), &info), 0);
    // The mask 07777 takes in the set-ID and sticky bits, which must be clear as well.
    EXPECT_EQ(info.st_mode & 07777, m.mode);
    // The owner shows that the user made these and not the process that runs the test.
    EXPECT_EQ(info.st_uid, install.user.Uid());
  }
}

TEST(SettingsPath, ForTheRunningProgramItIsBesideItsWritableFolder) {
  char exe[4096] = {};
  // readlink adds no NUL; the zeroed buffer and the byte held back provide it.
  ASSERT_GT(readlink("/proc/self/exe", exe, sizeof exe - 1), 0);
  EXPECT_EQ(Settings_Path(), fs::path(exe).parent_path().string() + "/tolvik.ini");
}

}  // namespace
