/*
 * Lets code that needs a desktop run without touching a real one: each override answers at once
 * with a fixed result, whatever it is asked, and keeps no state.
 */
#pragma once
#include <string>

#include "platform/desktop.h"

// A desktop with no programs, no windows and no files: every operation fails.
class NoDesktop : public Desktop {
 public:
  bool Start_Program(const std::string&) override { return false; }
  Activation Activate_Window(const std::string&) override { return Activation::No_Window; }
  Activation Activate_Program_Window(const std::string&) override { return Activation::No_Window; }
  bool Program_Has_Focus() override { return false; }
  // Returns nothing, so the caller cannot tell that the keys were dropped.
  void Send_Keys(const std::string&) override {}
  bool Has_Program_Window(const std::string&) override { return false; }
  bool Close_Program_Window(const std::string&) override { return false; }
  bool Delete_File(const std::string&) override { return false; }
};
