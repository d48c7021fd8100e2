#pragma once
#include <cstdlib>

#include "temp_folder.h"

// Points the protected password's key folder at a fresh XDG_DATA_HOME while it lives.
class UserData {
 public:
  UserData() { setenv("XDG_DATA_HOME", folder_.path().c_str(), 1); }
  ~UserData() { unsetenv("XDG_DATA_HOME"); }
  UserData(const UserData&) = delete;
  UserData& operator=(const UserData&) = delete;
  const TempFolder& folder() const { return folder_; }

 private:
  TempFolder folder_;
};
