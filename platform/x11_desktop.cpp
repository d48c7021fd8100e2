// The desktop operations on X11: windows through Xlib, keys through libxdo (programs are started
// by program_spawn.cpp). Kept free of Qt: Xlib's macros (KeyPress, FocusIn, None) break Qt headers
// included after them.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "platform/desktop.h"
#include "platform/key_string.h"
#include "platform/native_path.h"
#include "platform/process_tree.h"
#include "platform/program_spawn.h"
#include "platform/sway_ipc.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include "platform/x_client.h"
extern "C" {
#include <xdo.h>
}

namespace {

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
    if (XGetWindowProperty(display, window, property, 0, 1024, False, AnyPropertyType, &type, &format, &count,
                           &remaining, &data) != Success)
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

// The items of a 32-bit property (atoms, windows, cardinals); empty when it is not set.
std::vector<unsigned long> long_property(Display* display, Window window, Atom property, Atom type) {
  Atom actual = 0;
  int format = 0;
  unsigned long count = 0, remaining = 0;
  unsigned char* data = nullptr;
  std::vector<unsigned long> items;
  if (XGetWindowProperty(display, window, property, 0, 4096, False, type, &actual, &format, &count, &remaining,
                         &data) == Success &&
      data && format == 32) {
    const auto* values = reinterpret_cast<const unsigned long*>(data);
    items.assign(values, values + count);
  }
  if (data) XFree(data);
  return items;
}

// Shown, or minimised by the window manager (which unmaps it then but keeps it as iconic). A
// window that is merely unmapped is no window the user could see.
bool activatable(Display* display, Window window) {
  XWindowAttributes attributes{};
  if (!XGetWindowAttributes(display, window, &attributes)) return false;
  if (attributes.map_state == IsViewable) return true;
  const Atom wm_state = XInternAtom(display, "WM_STATE", False);
  const auto state = long_property(display, window, wm_state, wm_state);
  return !state.empty() && state[0] == IconicState;
}

// The window holding the keyboard focus and its ancestors up to the root, innermost first;
// empty when the focus is on no window (None, PointerRoot, the root).
std::vector<Window> focus_path(Display* display) {
  Window window = 0;
  int revert = 0;
  XGetInputFocus(display, &window, &revert);
  std::vector<Window> path;
  while (window != 0 && window != PointerRoot && window != DefaultRootWindow(display)) {
    path.push_back(window);
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, window, &root, &parent, &children, &count)) break;
    if (children) XFree(children);
    window = parent;
  }
  return path;
}

bool holds_focus(Display* display, Window window) {
  const auto path = focus_path(display);
  return std::find(path.begin(), path.end(), window) != path.end();
}

std::string lower_case(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The process of the client that made the window, as the X server knows it (a local client);
// else as the window's _NET_WM_PID says, which not every client sets. 0 when unknown.
pid_t window_process(Display* display, Window window) {
  if (const pid_t pid = X_Client_Process(display, window); pid > 0) return pid;
  const auto property = long_property(display, window, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL);
  return property.empty() ? 0 : static_cast<pid_t>(property[0]);
}

// True when the window is one of the program's: made by its process or a child of it, or for a
// Windows program, of the class Wine gives its windows.
bool belongs_to(Display* display, Window window, const StartedProgram& program) {
  if (program.pid > 0 && Descends_From(window_process(display, window), program.pid)) return true;
  if (!program.wine_class.empty()) {
    XClassHint hint{};
    if (XGetClassHint(display, window, &hint)) {
      const bool wine = (hint.res_name && lower_case(hint.res_name) == program.wine_class) ||
                        (hint.res_class && lower_case(hint.res_class) == program.wine_class);
      if (hint.res_name) XFree(hint.res_name);
      if (hint.res_class) XFree(hint.res_class);
      if (wine) return true;
    }
  }
  return false;
}

// Minimised or hidden: for the window manager (WM_STATE, _NET_WM_STATE_HIDDEN), or for Windows,
// which Wine tells by the initial state in its window's hints while it holds the window
// minimised (mutter shows such a window, yet Wine drops the keys typed into it).
bool minimised(Display* display, Window window, const StartedProgram& program) {
  const Atom wm_state = XInternAtom(display, "WM_STATE", False);
  if (const auto state = long_property(display, window, wm_state, wm_state); !state.empty() && state[0] == IconicState)
    return true;
  const auto net_state = long_property(display, window, XInternAtom(display, "_NET_WM_STATE", False), XA_ATOM);
  if (std::find(net_state.begin(), net_state.end(), XInternAtom(display, "_NET_WM_STATE_HIDDEN", False)) !=
      net_state.end())
    return true;
  if (program.wine_class.empty() || !belongs_to(display, window, program)) return false;
  XWMHints* hints = XGetWMHints(display, window);
  const bool iconic = hints && (hints->flags & StateHint) && hints->initial_state == IconicState;
  if (hints) XFree(hints);
  return iconic;
}

// The window titled exactly `title`, else one whose title begins with it; 0 when none.
Window best_match(const std::vector<std::pair<Window, std::string>>& windows, const std::string& title) {
  for (const auto& [window, name] : windows)
    if (name == title) return window;
  for (const auto& [window, name] : windows)
    if (name.starts_with(title)) return window;
  return 0;
}

// Among the shown or minimised windows, the program's own by `title` (see best_match); with
// `others_too`, else another program's. 0 when none.
Window find_window(Display* display, const std::string& title, const StartedProgram& program, bool others_too) {
  std::vector<std::pair<Window, std::string>> windows;
  titled_windows(display, DefaultRootWindow(display), windows);
  std::erase_if(windows, [&](const auto& entry) { return !activatable(display, entry.first); });
  const auto others = std::stable_partition(
      windows.begin(), windows.end(), [&](const auto& entry) { return belongs_to(display, entry.first, program); });
  if (const Window own = best_match({windows.begin(), others}, title); own || !others_too) return own;
  return best_match({others, windows.end()}, title);
}

// Sends WM_DELETE_WINDOW, as a window manager's close does; false when the window does not
// take part in that protocol.
bool ask_to_close(Display* display, Window window) {
  const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
  const Atom delete_window = XInternAtom(display, "WM_DELETE_WINDOW", False);
  const auto supported = long_property(display, window, protocols, XA_ATOM);
  if (std::find(supported.begin(), supported.end(), delete_window) == supported.end()) return false;
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = protocols;
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(delete_window);
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, window, False, NoEventMask, &event);
  XSync(display, False);
  return true;
}

// The window manager needs a moment after the request: 5-20 ms measured under openbox.
constexpr auto Focus_Wait = std::chrono::seconds(1);
constexpr auto Focus_Settle = std::chrono::milliseconds(100);

bool window_manager_activates(Display* display) {
  const auto supported =
      long_property(display, DefaultRootWindow(display), XInternAtom(display, "_NET_SUPPORTED", False), XA_ATOM);
  return std::find(supported.begin(), supported.end(), XInternAtom(display, "_NET_ACTIVE_WINDOW", False)) !=
         supported.end();
}

// Asks the window manager to activate the window (it raises, restores and focuses it); with
// none, raises and focuses it directly. Plain Xlib: xdo_activate_window reads an unset
// structure when the window has just vanished.
void activate(Display* display, Window window) {
  // sway turns _NET_ACTIVE_WINDOW into an "urgent" mark; its own command focuses the window.
  if (const char* sway = std::getenv("SWAYSOCK");
      sway && *sway && Run_Sway_Command(sway, "[id=" + std::to_string(window) + "] focus"))
    return;
  if (window_manager_activates(display)) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = 2;  // from a pager: window managers honour it without a user time
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
  } else {
    XRaiseWindow(display, window);
    XSetInputFocus(display, window, RevertToParent, CurrentTime);
  }
  XSync(display, False);
}

class X11Desktop final : public Desktop {
 public:
  ~X11Desktop() override {
    if (xdo_) xdo_free(xdo_);
  }

  bool Start_Program(const std::string& path) override {
    program_ = Start_Detached(path);
    return program_.started;
  }

  Activation Activate_Window(const std::string& title) override { return activate_titled(title, true); }

  Activation Activate_Program_Window(const std::string& title) override { return activate_titled(title, false); }

  bool Program_Has_Focus() override {
    xdo_t* xdo = connection();
    if (!xdo) return false;
    const auto path = focus_path(xdo->xdpy);
    const bool program =
        std::any_of(path.begin(), path.end(), [&](Window window) { return belongs_to(xdo->xdpy, window, program_); });
    return program && std::none_of(path.begin(), path.end(),
                                   [&](Window window) { return minimised(xdo->xdpy, window, program_); });
  }

  void Send_Keys(const std::string& key_string) override {
    xdo_t* xdo = connection();
    if (!xdo) return;
    // CURRENTWINDOW sends through XTest to whatever has the focus, like a real keyboard.
    for (const auto& chord : Key_Chords(key_string)) xdo_send_keysequence_window(xdo, CURRENTWINDOW, chord.c_str(), 0);
    XSync(xdo->xdpy, False);
  }

  bool Has_Program_Window(const std::string& title) override {
    xdo_t* xdo = title.empty() ? nullptr : connection();
    return xdo && find_window(xdo->xdpy, title, program_, false) != 0;
  }

  bool Close_Program_Window(const std::string& title) override {
    xdo_t* xdo = title.empty() ? nullptr : connection();
    if (!xdo) return false;
    const Window window = find_window(xdo->xdpy, title, program_, false);
    return window && ask_to_close(xdo->xdpy, window);
  }

  bool Delete_File(const std::string& path) override { return unlink(Native_Path(path).c_str()) == 0; }

 private:
  // With `others_too`, another program's window when the started one has none so titled.
  Activation activate_titled(const std::string& title, bool others_too) {
    xdo_t* xdo = title.empty() ? nullptr : connection();
    if (!xdo) return Activation::No_Window;
    Display* display = xdo->xdpy;
    const Window window = find_window(display, title, program_, others_too);
    if (!window) return Activation::No_Window;
    activate(display, window);
    const auto deadline = std::chrono::steady_clock::now() + Focus_Wait;
    // Restored too (a window manager may focus a window before it maps it again), and for a
    // moment: a window being mapped meanwhile (sway) may still take the focus from it.
    std::optional<std::chrono::steady_clock::time_point> held_since;
    for (auto now = std::chrono::steady_clock::now(); now < deadline; now = std::chrono::steady_clock::now()) {
      if (!holds_focus(display, window) || minimised(display, window, program_)) held_since.reset();
      else if (!held_since) held_since = now;
      else if (now - *held_since >= Focus_Settle) return Activation::Focused;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return Activation::Not_Focused;
  }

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
  static void on_connection_lost(Display*, void* self) { static_cast<X11Desktop*>(self)->lost_ = true; }

  xdo_t* xdo_ = nullptr;
  bool lost_ = false;
  StartedProgram program_;
};

}  // namespace

std::unique_ptr<Desktop> Make_X11_Desktop() { return std::make_unique<X11Desktop>(); }
