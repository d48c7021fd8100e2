#pragma once
#include <memory>
#include <string>

// The desktop operations the hand-off to the synchronisation program needs. Paths are given
// in the system's own (Windows) form and turned into native ones here.
class Desktop {
 public:
  enum class Activation {
    Focused,      // the window holds the keyboard focus
    No_Window,    // no shown or minimised window has the title
    Not_Focused,  // the window manager or compositor did not give it the focus
  };

  virtual ~Desktop() = default;
  // Starts the program file as a process of its own, its window shown so that it can hold the
  // focus (an X11 window started minimised cannot); false when it cannot be started. The program started last is the
  // one Program_Has_Focus and Close_Program_Window know.
  [[nodiscard]] virtual bool Start_Program(const std::string& path) = 0;
  // Brings the shown or minimised top-level window titled exactly `title` (else one whose
  // title begins with it), the started program's before any other's, to the front and waits a
  // moment for it to take the keyboard focus.
  [[nodiscard]] virtual Activation Activate_Window(const std::string& title) = 0;
  // The same for the started program's own windows only: never another program's.
  [[nodiscard]] virtual Activation Activate_Program_Window(const std::string& title) = 0;
  // True when the window holding the keyboard focus belongs to the program started last (its
  // main window or a dialog of it) and is neither minimised nor hidden, for the window manager
  // or for the program: only then does a key typed reach it.
  [[nodiscard]] virtual bool Program_Has_Focus() = 0;
  // Types a key string ("{enter}", "{tab}", "{alt}{f4}", " ", ...) into the focused window.
  virtual void Send_Keys(const std::string& key_string) = 0;
  // True while the program started last has a shown or minimised window titled `title`
  // (exactly, else by prefix).
  [[nodiscard]] virtual bool Has_Program_Window(const std::string& title) = 0;
  // Asks the program started last to close its window titled `title` (exactly, else by
  // prefix) through the window protocol, as the window manager's close does; false when the
  // program has no such window.
  [[nodiscard]] virtual bool Close_Program_Window(const std::string& title) = 0;
  // False when the file does not exist or cannot be removed.
  [[nodiscard]] virtual bool Delete_File(const std::string& path) = 0;
};

// The desktop on X11 through libxdo. Without a display every window operation fails softly.
std::unique_ptr<Desktop> Make_X11_Desktop();
