#pragma once
// A private X server for tests: Xvfb on a free display, optionally with openbox as the window
// manager, plus the X clients a test starts on it. Everything is stopped by process id.
// Link the target tolvik_x_session (Xlib stays inside its .cpp, away from Qt headers).
#include <chrono>
#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

class X_Session {
 public:
  struct Options {
    bool window_manager = true;  // start openbox and wait until it manages the screen
    int display_number = -1;     // -1: the first free display
  };

  // The programs this kind of session needs that are not on PATH (Xvfb, openbox, xev).
  static std::vector<std::string> Missing_Tools(bool window_manager);

  explicit X_Session(Options options);
  X_Session() : X_Session(Options{}) {}
  ~X_Session() { Stop(); }
  X_Session(const X_Session&) = delete;
  X_Session& operator=(const X_Session&) = delete;

  // False when the server (or the window manager) did not come up.
  bool Started() const { return started_; }
  const std::string& Display_Name() const { return display_name_; }  // ":N"
  int Display_Number() const { return display_number_; }

  // Starts an X client on this display; its stdout and stderr go to `log_path` ("" discards).
  pid_t Start_Client(const std::vector<std::string>& argv, const std::string& log_path = "");
  // Starts `xev` with a window titled `title`, logging keyboard and focus events, and waits
  // until the window is mapped (and, under the window manager, focused). 0 on failure.
  pid_t Start_Xev(const std::string& title, const std::string& log_path);
  // True once the client has ended (reaped), within the timeout; `status` as from waitpid.
  bool Wait_Exit(pid_t pid, std::chrono::milliseconds timeout, int* status = nullptr);
  // Ends one client (SIGTERM, then SIGKILL) and reaps it.
  void Stop_Client(pid_t pid);
  // Ends every client, then openbox, then the server.
  void Stop();

  // The title of the window holding the keyboard focus (or of its nearest titled ancestor);
  // "" when the focus is on no window.
  std::string Focused_Window_Name() const;
  // True when a mapped window with exactly this title exists.
  bool Has_Window(const std::string& title) const;
  // The number of mapped windows with exactly this title.
  int Windows_Titled(const std::string& title) const;
  // Minimises the window with exactly this title: asks the window manager to iconify it, or,
  // with none, unmaps it. False when there is no such window.
  bool Minimize_Window(const std::string& title) const;
  // Withdraws the window with exactly this title (as a program hiding it does), or maps it again.
  bool Withdraw_Window(const std::string& title) const;
  bool Map_Window(const std::string& title) const;
  // Gives the window with exactly this title the class a program would (WM_CLASS).
  bool Set_Class(const std::string& title, const std::string& name, const std::string& class_name) const;
  // Puts the focus on the window with exactly this title (of that client, when `client` is
  // given), as the user would by clicking into it, and waits until it holds the focus.
  bool Focus_As_User(const std::string& title, pid_t client = 0) const;

 private:
  pid_t spawn(const std::vector<std::string>& argv, const std::string& log_path, int display_fd);

  bool started_ = false;
  int display_number_ = -1;
  std::string display_name_;
  pid_t server_ = 0;
  pid_t window_manager_ = 0;
  std::vector<pid_t> clients_;
};

// Polls `condition` every few milliseconds until it holds or the timeout passes.
bool Wait_Until(const std::function<bool()>& condition,
                std::chrono::milliseconds timeout = std::chrono::seconds(5));

// One event from an xev log.
struct Xev_Event {
  std::string type;    // "KeyPress", "KeyRelease", "FocusIn", "FocusOut", "ClientMessage", ...
  std::string detail;  // the keysym name of a key event, the message of a ClientMessage
  unsigned state = 0;  // modifier state of a key event (0x8: Alt)
  bool synthetic = false;  // sent with XSendEvent rather than typed (XTest counts as typed)
};
std::vector<Xev_Event> Read_Xev_Log(const std::string& path);
// The keysym names of the key presses (or releases), in order, the modifier keys themselves
// (Shift_L, Alt_L, ...) left out: a modifier shows in the other events' state. A release is
// named as xev reads it then: "Z" pressed with Shift may be released as "z" once Shift is up.
std::vector<std::string> Pressed_Keys(const std::vector<Xev_Event>& events);
std::vector<std::string> Released_Keys(const std::vector<Xev_Event>& events);
