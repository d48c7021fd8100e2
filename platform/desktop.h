#pragma once
#include <memory>
#include <string>

// The desktop operations the hand-off to the synchronisation program needs. Paths are given
// in the system's own (Windows) form and turned into native ones here.
class Desktop {
 public:
  virtual ~Desktop() = default;
  // Starts the program file as a process of its own, minimised where the platform lets us;
  // false when it cannot be started.
  [[nodiscard]] virtual bool Start_Program(const std::string& path) = 0;
  // Brings the top-level window titled exactly `title` (else one whose title begins with it)
  // to the front with the keyboard focus; false when no window matches.
  [[nodiscard]] virtual bool Activate_Window(const std::string& title) = 0;
  // Types a key string ("{enter}", "{tab}", "{alt}{f4}", " ", ...) into the focused window.
  virtual void Send_Keys(const std::string& key_string) = 0;
  // False when the file does not exist or cannot be removed.
  [[nodiscard]] virtual bool Delete_File(const std::string& path) = 0;
};

// The desktop on X11 through libxdo. Without a display every window operation fails softly.
std::unique_ptr<Desktop> Make_X11_Desktop();
