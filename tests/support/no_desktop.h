#pragma once
#include <string>

#include "desktop.h"

// A desktop with no programs, no windows and no files: every operation fails.
class NoDesktop : public Desktop {
 public:
  bool Start_Program(const std::string&) override { return false; }
  bool Activate_Window(const std::string&) override { return false; }
  void Send_Keys(const std::string&) override {}
  bool Delete_File(const std::string&) override { return false; }
};
