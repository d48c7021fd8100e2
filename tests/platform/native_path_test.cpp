#include "platform/native_path.h"

#include <cstdlib>
#include <gtest/gtest.h>

#include "tests/support/scoped_env.h"

namespace {

TEST(NativePath, TurnsWindowsPathsIntoLinuxOnes) {
  setenv("WINEPREFIX", "/home/u/.wine", 1);
  EXPECT_EQ(Native_Path("c:\\Program Files\\Cybiko\\CyberLoad\\CyberLoad.exe"),
            "/home/u/.wine/dosdevices/c:/Program Files/Cybiko/CyberLoad/CyberLoad.exe");
  // The drive letter is lower-cased and becomes a folder under dosdevices; a path without a drive
  // just has its backslashes turned.
  EXPECT_EQ(Native_Path("D:\\x"), "/home/u/.wine/dosdevices/d:/x");
  EXPECT_EQ(Native_Path("/opt/cl/local_files\\user_files\\email1.txt"), "/opt/cl/local_files/user_files/email1.txt");
  EXPECT_EQ(Native_Path("/opt/bin\\tolvik.ini"), "/opt/bin/tolvik.ini");
  EXPECT_EQ(Native_Path("relative"), "relative");
  unsetenv("WINEPREFIX");
  const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
  setenv("HOME", "/home/v", 1);
  // With WINEPREFIX unset, the prefix is .wine in HOME.
  EXPECT_EQ(Native_Path("c:\\a"), "/home/v/.wine/dosdevices/c:/a");
  setenv("HOME", home.c_str(), 1);
}

TEST(AnchoredPath, TakesARelativePathInTheFolderAndLeavesOthers) {
  struct Case {
    const char* path;
    const char* anchored;
  };
  const Case cases[] = {
      {"CyberLoad\\", "/opt/tolvik/bin/CyberLoad\\"},
      {"./cl/", "/opt/tolvik/bin/./cl/"},
      {"../cl", "/opt/tolvik/bin/../cl"},
      {"/srv/cl/", "/srv/cl/"},
      {"\\srv\\cl\\", "\\srv\\cl\\"},
      {"c:\\Program Files\\Cybiko\\", "c:\\Program Files\\Cybiko\\"},
      {"D:x", "D:x"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(Anchored_Path(c.path, "/opt/tolvik/bin"), c.anchored);
    // A slash at the folder's end must not be doubled, so both spellings expect one result.
    EXPECT_EQ(Anchored_Path(c.path, "/opt/tolvik/bin/"), c.anchored);
  }
}

TEST(UserFolders, AreTheUsersXdgFoldersWhenThoseAreAbsolute) {
  const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
  const struct {
    const char* variable;
    std::string (*folder)();
    const char* absolute;
    std::string fallback;
  } cases[] = {
      {"XDG_STATE_HOME", State_Folder, "/srv/state/tolvik", home + "/.local/state/tolvik"},
      {"XDG_CONFIG_HOME", Config_Folder, "/srv/state", home + "/.config"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.variable);
    ScopedEnv variable(c.variable, "/srv/state");
    EXPECT_EQ(c.folder(), c.absolute);
    setenv(c.variable, "relative/state", 1);  // not absolute: ignored
    EXPECT_EQ(c.folder(), c.fallback);
    unsetenv(c.variable);
    EXPECT_EQ(c.folder(), c.fallback);
  }
}

}  // namespace
