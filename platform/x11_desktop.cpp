// The desktop operations on X11: windows through Xlib, keys through libxdo (programs are started
// by program_spawn.cpp). Kept free of Qt: Xlib's macros (KeyPress, FocusIn, None) break Qt headers
// included after them.
#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include <unistd.h>

#include "desktop.h"
#include "key_string.h"
#include "native_path.h"
#include "program_spawn.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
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

  bool Start_Program(const std::string& path) override { return Start_Detached(path) != 0; }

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
