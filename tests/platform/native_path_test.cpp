#include "platform/native_path.h"

#include <cstdlib>
#include <gtest/gtest.h>

namespace {

TEST(NativePath, TurnsWindowsPathsIntoLinuxOnes) {
  setenv("WINEPREFIX", "/home/u/.wine", 1);
  EXPECT_EQ(Native_Path("c:\\Program Files\\Cybiko\\CyberLoad\\CyberLoad.exe"),
            "/home/u/.wine/dosdevices/c:/Program Files/Cybiko/CyberLoad/CyberLoad.exe");
  EXPECT_EQ(Native_Path("D:\\x"), "/home/u/.wine/dosdevices/d:/x");
  EXPECT_EQ(Native_Path("/opt/cl/local_files\\user_files\\email1.txt"), "/opt/cl/local_files/user_files/email1.txt");
  EXPECT_EQ(Native_Path("/opt/bin\\tolvik.ini"), "/opt/bin/tolvik.ini");
  EXPECT_EQ(Native_Path("relative"), "relative");
  unsetenv("WINEPREFIX");
  const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
  setenv("HOME", "/home/v", 1);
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
    EXPECT_EQ(Anchored_Path(c.path, "/opt/tolvik/bin/"), c.anchored);
  }
}

TEST(StateFolder, IsTheUsersStateFolderWhenThatIsAbsolute) {
  const char* saved = std::getenv("XDG_STATE_HOME");
  const std::string restore = saved ? saved : "";
  const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
  setenv("XDG_STATE_HOME", "/srv/state", 1);
  EXPECT_EQ(State_Folder(), "/srv/state/tolvik");
  setenv("XDG_STATE_HOME", "relative/state", 1);  // not absolute: ignored
  EXPECT_EQ(State_Folder(), home + "/.local/state/tolvik");
  unsetenv("XDG_STATE_HOME");
  EXPECT_EQ(State_Folder(), home + "/.local/state/tolvik");
  if (saved) setenv("XDG_STATE_HOME", restore.c_str(), 1);
}

}  // namespace
