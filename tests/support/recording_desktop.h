#pragma once
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/desktop.h"
#include "platform/native_path.h"
#include "tests/support/virtual_clock.h"

// A desktop that records each operation with its virtual time. Deletes are real, so the
// message files a run wrote are gone afterwards. With `through` set, every operation is done
// by that (real) desktop and its answers count instead of the ones set here.
class RecordingDesktop : public Desktop {
 public:
  struct Operation {
    double at;
    std::string what;  // "start", "activate", "activate program", "keys", "close", "delete"
    std::string argument;
    bool operator==(const Operation&) const = default;
  };

  explicit RecordingDesktop(VirtualClock& clock) : clock_(clock) {}

  bool Start_Program(const std::string& path) override {
    Record("start", path);
    if (on_start) on_start();
    return through ? through->Start_Program(path) : program_starts;
  }
  Activation Activate_Window(const std::string& title) override {
    Record("activate", title);
    return through ? through->Activate_Window(title) : activation;
  }
  Activation Activate_Program_Window(const std::string& title) override {
    Record("activate program", title);
    return through ? through->Activate_Program_Window(title) : program_activation();
  }
  bool Program_Has_Focus() override { return through ? through->Program_Has_Focus() : program_focused(); }
  void Send_Keys(const std::string& key_string) override {
    Record("keys", key_string);
    if (through) through->Send_Keys(key_string);
    if (on_keys) on_keys(key_string);
  }
  bool Has_Program_Window(const std::string& title) override {
    return through ? through->Has_Program_Window(title) : program_running;
  }
  bool Close_Program_Window(const std::string& title) override {
    Record("close", title);
    return through ? through->Close_Program_Window(title) : program_running;
  }
  bool Delete_File(const std::string& path) override {
    Record("delete", path);
    return through ? through->Delete_File(path) : unlink(Native_Path(path).c_str()) == 0;
  }

  std::vector<Operation> operations;
  std::function<void()> on_start;  // runs as the program starts, as CyberLoad would
  // Runs once the keys are typed: a real program takes its time over them, virtual time not.
  std::function<void(const std::string&)> on_keys;
  bool program_starts = true;
  Activation activation = Activation::Focused;
  std::function<bool()> program_focused = [] { return true; };  // asked before each key string
  std::function<Activation()> program_activation = [] { return Activation::Not_Focused; };
  bool program_running = false;  // its window still there after Alt+F4, when asked to close
  Desktop* through = nullptr;

 private:
  void Record(const char* what, const std::string& argument) { operations.push_back({clock_.Now(), what, argument}); }

  VirtualClock& clock_;
};
