#pragma once
// A private X server for tests: Xvfb on a free display, optionally with openbox as the window
// manager, or the XWayland of a Wayland compositor started for the test alone; plus the X
// clients a test starts on it. Everything is stopped by process id.
// Link the target tolvik_x_session (Xlib stays inside its .cpp, away from Qt headers).
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

class XSession {
 public:
  // KwinX11 is KWin as the window manager of an Xvfb, the others Wayland compositors.
  enum class Compositor { Off, Mutter, Sway, Weston, Kwin, KwinX11 };
  struct Options {
    bool window_manager = true;  // start openbox and wait until it manages the screen
    int display_number = -1;     // -1: the first free display
    // Instead of Xvfb: this compositor, headless (weston inside an Xvfb, for a seat), with
    // XWayland, in a runtime folder of its own.
    Compositor compositor = Compositor::Off;
  };

  // The programs this kind of session needs that are not on PATH (Xvfb, openbox, xev).
  static std::vector<std::string> Missing_Tools(bool window_manager);
  static std::vector<std::string> Missing_Tools(Compositor compositor);

  explicit XSession(Options options);
  XSession() : XSession(Options{}) {}
  ~XSession() { Stop(); }
  XSession(const XSession&) = delete;
  XSession& operator=(const XSession&) = delete;

  // False when the server (or the window manager) did not come up; Failure() says why.
  bool Started() const { return started_; }
  const std::string& Failure() const { return failure_; }
  const std::string& Display_Name() const { return display_name_; }  // ":N"
  int Display_Number() const { return display_number_; }
  // sway's IPC socket, as SWAYSOCK names it for the clients of a sway session; "" elsewhere.
  const std::string& Sway_Socket() const { return sway_socket_; }

  // Starts an X client on this display; its stdout and stderr go to `log_path` ("" discards).
  // In a compositor's session it also finds the compositor (WAYLAND_DISPLAY), as on a desktop.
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
  // given), as the user would by clicking into it, and waits until it holds the focus. False
  // also where a test has no way to do that (weston, which follows only its own seat).
  bool Focus_As_User(const std::string& title, pid_t client = 0) const;

 private:
  struct Spawn {
    std::vector<std::string> environment = {};  // added to (and replacing) the inherited one
    int display_fd = -1;                        // handed to the child as fd 3
    bool own_group = false;                     // a process group of its own, stopped as a whole
  };
  pid_t spawn(const std::vector<std::string>& argv, const std::string& log_path, const Spawn& how) const;
  bool start_xvfb(int display_number);
  bool start_compositor(Compositor compositor);
  static void stop_group(pid_t leader);
  bool fail(std::string why);

  bool started_ = false;
  std::string failure_;
  int display_number_ = -1;
  std::string display_name_;
  std::string xauthority_;  // the XWayland's authority file, when it has one
  std::optional<std::string> old_xauthority_;
  bool xauthority_set_ = false;
  Compositor compositor_kind_ = Compositor::Off;
  std::string runtime_;         // the compositor's XDG_RUNTIME_DIR
  std::string sway_socket_;     // sway's IPC socket, for focusing as the user would
  std::string wayland_socket_;  // the compositor's, for its clients (WAYLAND_DISPLAY)
  pid_t server_ = 0;
  pid_t window_manager_ = 0;
  pid_t compositor_ = 0;
  std::vector<pid_t> clients_;
};

// Polls `condition` every few milliseconds until it holds or the timeout passes.
bool Wait_Until(const std::function<bool()>& condition, std::chrono::milliseconds timeout = std::chrono::seconds(5));

// One event from an xev log.
struct XevEvent {
  std::string type;        // "KeyPress", "KeyRelease", "FocusIn", "FocusOut", "ClientMessage", ...
  std::string detail;      // the keysym name of a key event, the message of a ClientMessage
  unsigned state = 0;      // modifier state of a key event (0x8: Alt)
  bool synthetic = false;  // sent with XSendEvent rather than typed (XTest counts as typed)
};
std::vector<XevEvent> Read_Xev_Log(const std::string& path);
// True when the xev log holds an event of this type and detail (a keysym, a message).
bool Has_Xev_Event(const std::string& path, const std::string& type, const std::string& detail);
// A shell command that runs xev as Start_Xev does, its window titled `title`, logging to `log`:
// for stand-in programs that are started otherwise.
std::string Xev_Command(const std::string& title, const std::string& log);
// The keysym names of the key presses (or releases), in order, the modifier keys themselves
// (Shift_L, Alt_L, ...) left out: a modifier shows in the other events' state. A release is
// named as xev reads it then: "Z" pressed with Shift may be released as "z" once Shift is up.
std::vector<std::string> Pressed_Keys(const std::vector<XevEvent>& events);
std::vector<std::string> Released_Keys(const std::vector<XevEvent>& events);
