#pragma once
#include <cstdlib>

#include "tests/support/temp_folder.h"

// Points the XDG folder variable `variable` at a fresh folder while it lives.
class XdgFolder {
 public:
  explicit XdgFolder(const char* variable) : variable_(variable) { setenv(variable_, folder_.path().c_str(), 1); }
  ~XdgFolder() { unsetenv(variable_); }
  XdgFolder(const XdgFolder&) = delete;
  XdgFolder& operator=(const XdgFolder&) = delete;
  const TempFolder& folder() const { return folder_; }

 private:
  const char* variable_;
  TempFolder folder_;
};

// The protected password's key folder.
struct UserData : XdgFolder {
  UserData() : XdgFolder("XDG_DATA_HOME") {}
};

// Where tolvik keeps what it has delivered.
struct UserState : XdgFolder {
  UserState() : XdgFolder("XDG_STATE_HOME") {}
};
