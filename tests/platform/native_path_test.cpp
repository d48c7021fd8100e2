#include "native_path.h"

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

}  // namespace
