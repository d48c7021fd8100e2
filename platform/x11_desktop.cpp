// The desktop operations on X11: windows through Xlib, keys through libxdo. Kept free of Qt:
// Xlib's macros (KeyPress, FocusIn, None) break Qt headers included after them.
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "desktop.h"
#include "key_string.h"
#include "native_path.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
extern "C" {
#include <xdo.h>
}

extern char** environ;

namespace {

// --- starting a program -------------------------------------------------------------------

bool is_windows_program(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char magic[2] = {};
  const bool mz = read(fd, magic, 2) == 2 && magic[0] == 'M' && magic[1] == 'Z';
  close(fd);
  return mz;
}

bool is_executable_file(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0;
}

// Looked up here rather than by posix_spawnp, which is not needed for the program itself.
std::string find_on_path(const std::string& name) {
  const char* path = std::getenv("PATH");
  const std::string folders = path ? path : "/usr/local/bin:/usr/bin:/bin";
  size_t start = 0;
  while (start <= folders.size()) {
    size_t end = folders.find(':', start);
    if (end == std::string::npos) end = folders.size();
    // An empty or relative entry names a folder relative to wherever we are: not trusted.
    if (end > start && folders[start] == '/') {
      const std::string candidate = folders.substr(start, end - start) + "/" + name;
      if (is_executable_file(candidate)) return candidate;
    }
    start = end + 1;
  }
  return {};
}

// posix_spawn (not spawnp, not execvp): a file that is no program fails with ENOEXEC instead of
// being handed to /bin/sh. The child gets a session of its own, so it outlives us untouched.
bool spawn_detached(const std::vector<std::string>& arguments, const std::string& folder) {
  std::vector<char*> argv;
  for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  // Our sockets and files are none of the program's business.
  posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);

  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t no_signals, all_signals;
  sigemptyset(&no_signals);
  sigfillset(&all_signals);
  // Signals we block or ignore stay ours: the program starts with the defaults.
  posix_spawnattr_setsigmask(&attributes, &no_signals);
  posix_spawnattr_setsigdefault(&attributes, &all_signals);
  posix_spawnattr_setflags(&attributes,
                           POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  pid_t pid = 0;
  const int error = posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) return false;

  // Reaped in the background so that no zombie is left; the run never waits for the program.
  std::thread([pid] {
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return true;
}

// --- the X connection ---------------------------------------------------------------------

// Xlib's default handler exits the process on asynchronous errors (BadWindow when a window
// vanishes, BadMatch when focusing an iconified one). They are expected here: ignore them.
int ignore_x_error(Display*, XErrorEvent*) { return 0; }
int ignore_x_io_error(Display*) { return 0; }

void install_error_handlers() {
  static std::once_flag once;
  std::call_once(once, [] {
    XSetErrorHandler(ignore_x_error);
    XSetIOErrorHandler(ignore_x_io_error);
  });
}

// The window's title: _NET_WM_NAME where the client sets one, else WM_NAME.
std::string window_title(Display* display, Window window) {
  for (const Atom property : {XInternAtom(display, "_NET_WM_NAME", False), XA_WM_NAME}) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, property, 0, 1024, False, AnyPropertyType, &type,
                           &format, &count, &remaining, &data) != Success)
      return {};
    std::string title = data && format == 8 ? std::string(reinterpret_cast<char*>(data), count) : "";
    if (data) XFree(data);
    if (!title.empty()) return title;
  }
  return {};
}

// Every titled window below `parent`, bottom of the stack first. Our own walk rather than
// xdo_search_windows, which frees an unset pointer when a window vanishes during the search.
void titled_windows(Display* display, Window parent, std::vector<std::pair<Window, std::string>>& found) {
  Window root = 0, grandparent = 0, *children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(display, parent, &root, &grandparent, &children, &count)) return;
  for (unsigned int i = 0; i < count; ++i) {
    if (std::string title = window_title(display, children[i]); !title.empty())
      found.emplace_back(children[i], std::move(title));
    titled_windows(display, children[i], found);
  }
  if (children) XFree(children);
}

// The window titled exactly `title`, else one whose title begins with it; 0 when none.
Window find_window(Display* display, const std::string& title) {
  std::vector<std::pair<Window, std::string>> windows;
  titled_windows(display, DefaultRootWindow(display), windows);
  for (const auto& [window, name] : windows)
    if (name == title) return window;
  for (const auto& [window, name] : windows)
    if (name.starts_with(title)) return window;
  return 0;
}

bool window_manager_activates(Display* display) {
  const Atom active = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, remaining = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, DefaultRootWindow(display),
                         XInternAtom(display, "_NET_SUPPORTED", False), 0, 4096, False, XA_ATOM,
                         &type, &format, &count, &remaining, &data) != Success)
    return false;
  bool supported = false;
  if (data && format == 32) {
    const Atom* atoms = reinterpret_cast<const Atom*>(data);
    supported = std::find(atoms, atoms + count, active) != atoms + count;
  }
  if (data) XFree(data);
  return supported;
}

// Asks the window manager to activate the window (it raises, restores and focuses it); with
// none, raises and focuses it directly. Plain Xlib: xdo_activate_window reads an unset
// structure when the window has just vanished.
void activate(Display* display, Window window) {
  if (window_manager_activates(display)) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = 2;  // from a pager: window managers honour it without a user time
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, DefaultRootWindow(display), False,
               SubstructureRedirectMask | SubstructureNotifyMask, &event);
  } else {
    XRaiseWindow(display, window);
    XSetInputFocus(display, window, RevertToParent, CurrentTime);
  }
  XSync(display, False);
}

class X11_Desktop final : public Desktop {
 public:
  ~X11_Desktop() override {
    if (xdo_) xdo_free(xdo_);
  }

  // X11 has no generic way to start a program minimised; Wine's start command has one.
  bool Start_Program(const std::string& path) override {
    std::error_code error;
    const std::filesystem::path program = std::filesystem::absolute(Native_Path(path), error);
    if (error) return false;
    const std::string folder = program.parent_path().string();
    if (is_windows_program(program.string())) {
      const std::string wine = find_on_path("wine");
      if (wine.empty()) return false;
      return spawn_detached({wine, "start", "/min", "/unix", program.string()}, folder);
    }
    return spawn_detached({program.string()}, folder);
  }

  bool Activate_Window(const std::string& title) override {
    if (title.empty()) return false;
    xdo_t* xdo = connection();
    if (!xdo) return false;
    const Window window = find_window(xdo->xdpy, title);
    if (window) activate(xdo->xdpy, window);
    return window != 0;
  }

  void Send_Keys(const std::string& key_string) override {
    xdo_t* xdo = connection();
    if (!xdo) return;
    // CURRENTWINDOW sends through XTest to whatever has the focus, like a real keyboard.
    for (const auto& chord : Key_Chords(key_string))
      xdo_send_keysequence_window(xdo, CURRENTWINDOW, chord.c_str(), 0);
    XSync(xdo->xdpy, False);
  }

  bool Delete_File(const std::string& path) override {
    return unlink(Native_Path(path).c_str()) == 0;
  }

 private:
  // Opened at first use, and again after the server went away, so that a program started
  // before the X server (or outliving one) still reaches the display.
  xdo_t* connection() {
    // A round trip first: it finds a broken connection before anything relies on its replies.
    if (xdo_ && !lost_) XSync(xdo_->xdpy, False);
    if (xdo_ && lost_) {
      xdo_free(xdo_);
      xdo_ = nullptr;
    }
    if (xdo_) return xdo_;
    install_error_handlers();
    Display* display = XOpenDisplay(nullptr);
    if (!display) return nullptr;
    lost_ = false;
    XSetIOErrorExitHandler(display, on_connection_lost, this);
    xdo_ = xdo_new_with_opened_display(display, DisplayString(display), 1);
    if (!xdo_) XCloseDisplay(display);
    return xdo_;
  }

  // Called by Xlib instead of exit() when the server connection breaks.
  static void on_connection_lost(Display*, void* self) { static_cast<X11_Desktop*>(self)->lost_ = true; }

  xdo_t* xdo_ = nullptr;
  bool lost_ = false;
};

}  // namespace

std::unique_ptr<Desktop> Make_X11_Desktop() { return std::make_unique<X11_Desktop>(); }
