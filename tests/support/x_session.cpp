#include "tests/support/x_session.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <regex>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include "platform/x_client.h"
extern "C" {
#include <xdo.h>
}

namespace {

// xev's window titled `title`, logging the keyboard and the focus.
std::vector<std::string> xev_arguments(const std::string& title) {
  return {"-name", title, "-geometry", "300x200+10+10", "-event", "keyboard", "-event", "focus"};
}

// A name with a "/" is a path already; any other is looked up on PATH.
std::string find_on_path(const std::string& name) {
  if (name.find('/') != std::string::npos) return access(name.c_str(), X_OK) == 0 ? name : std::string();
  const char* path = std::getenv("PATH");
  std::stringstream folders(path ? path : "");
  for (std::string folder; std::getline(folders, folder, ':');) {
    if (folder.empty()) continue;
    folder += '/';
    folder += name;
    if (access(folder.c_str(), X_OK) == 0) return folder;
  }
  return {};
}

// faketime keeps its clock in shared memory named by its process id and removes it only at a
// normal exit; one ended by a signal leaves it behind, and enough leftovers make later starts
// fail with "shm_open failed: File exists".
void remove_faketime_files(pid_t pid) {
  std::error_code ignored;
  std::filesystem::remove("/dev/shm/faketime_shm_" + std::to_string(pid), ignored);
  std::filesystem::remove("/dev/shm/sem.faketime_sem_" + std::to_string(pid), ignored);
}

// True once the child has ended, while it is not yet reaped: its id still its own.
bool ended_unreaped(pid_t pid) {
  siginfo_t info{};
  return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

int ignore_error(Display*, XErrorEvent*) { return 0; }
int ignore_io_error(Display*) { return 0; }
void ignore_io_exit(Display*, void*) {}

// Runs `work` on a connection of its own. Windows may vanish under it (BadWindow), so errors
// are ignored meanwhile; the process's own handlers are put back afterwards, so that the code
// under test still meets the handlers it installed itself (or Xlib's).
template <typename Result, typename Work>
Result with_display(const std::string& name, Result fallback, Work work) {
  const XErrorHandler old_error = XSetErrorHandler(ignore_error);
  const XIOErrorHandler old_io_error = XSetIOErrorHandler(ignore_io_error);
  Result result = fallback;
  if (Display* display = name.empty() ? nullptr : XOpenDisplay(name.c_str())) {
    XSetIOErrorExitHandler(display, ignore_io_exit, nullptr);
    result = work(display);
    XSync(display, False);
    XCloseDisplay(display);
  }
  XSetErrorHandler(old_error);
  XSetIOErrorHandler(old_io_error);
  return result;
}

std::string window_name(Display* display, Window window) {
  char* name = nullptr;
  if (!XFetchName(display, window, &name) || !name) return {};
  std::string result = name;
  XFree(name);
  return result;
}

// Every window below `parent` with exactly this title, bottom of the stack first.
void all_titled(Display* display, Window parent, const std::string& title, std::vector<Window>& found) {
  Window root = 0, grandparent = 0, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(display, parent, &root, &grandparent, &children, &count)) return;
  for (unsigned i = 0; i < count; ++i) {
    if (window_name(display, children[i]) == title) found.push_back(children[i]);
    all_titled(display, children[i], title, found);
  }
  if (children) XFree(children);
}

Window find_titled(Display* display, Window parent, const std::string& title) {
  std::vector<Window> found;
  all_titled(display, parent, title, found);
  return found.empty() ? 0 : found.front();
}

bool viewable(Display* display, Window window) {
  XWindowAttributes attributes{};
  return XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable;
}

Window focused_window(Display* display) {
  Window window = 0;
  int revert = 0;
  XGetInputFocus(display, &window, &revert);
  return window;
}

// The items of a root window property of 32-bit format (atoms, windows).
std::vector<unsigned long> root_property(Display* display, const char* name, Atom type) {
  Atom actual = 0;
  int format = 0;
  unsigned long count = 0, remaining = 0;
  unsigned char* data = nullptr;
  std::vector<unsigned long> items;
  if (XGetWindowProperty(display, DefaultRootWindow(display), XInternAtom(display, name, False), 0, 4096, False, type,
                         &actual, &format, &count, &remaining, &data) == Success &&
      data) {
    const auto* values = reinterpret_cast<const unsigned long*>(data);
    items.assign(values, values + count);
    XFree(data);
  }
  return items;
}

// openbox announces _NET_SUPPORTED early; at the end of its start-up it puts the focus on its
// own check window. A client mapped before that is managed but not focused.
bool window_manager_ready(Display* display) {
  const auto supported = root_property(display, "_NET_SUPPORTED", XA_ATOM);
  const auto check = root_property(display, "_NET_SUPPORTING_WM_CHECK", XA_WINDOW);
  Window focus = 0;
  int revert = 0;
  XGetInputFocus(display, &focus, &revert);
  return std::count(supported.begin(), supported.end(), XInternAtom(display, "_NET_ACTIVE_WINDOW", False)) > 0 &&
         check.size() == 1 && focus == check[0];
}

// The first synthetic key on a new server switches the core keyboard over to the XTest device.
// A window manager meets that keymap change by dropping and taking again its key grabs, and
// keys sent meanwhile (Alt+F4) slip past it. So the first key is sent before it starts.
bool send_first_key(Display* display) {
  xdo_t* xdo = xdo_new_with_opened_display(display, nullptr, 0);
  if (!xdo) return false;
  xdo_send_keysequence_window(xdo, CURRENTWINDOW, "Shift_L", 0);
  xdo_free(xdo);
  return true;
}

// Reads the display number Xvfb writes once it accepts connections; -1 when it fails.
int read_display_number(int fd) {
  std::string text;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (text.find('\n') == std::string::npos) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd ready{fd, POLLIN, 0};
    if (left.count() <= 0 || poll(&ready, 1, static_cast<int>(left.count())) <= 0) return -1;
    char buffer[32];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) return -1;
    text.append(buffer, static_cast<size_t>(n));
  }
  return std::atoi(text.c_str());
}

}  // namespace

std::vector<std::string> XSession::Missing_Tools(bool window_manager) {
  std::vector<std::string> missing;
  for (const char* tool : {"Xvfb", "openbox", "xev"})
    if ((window_manager || std::strcmp(tool, "openbox") != 0) && find_on_path(tool).empty()) missing.push_back(tool);
  return missing;
}

std::vector<std::string> XSession::Missing_Tools(Compositor compositor) {
  std::vector<std::string> tools{"Xwayland", "xev"};
  switch (compositor) {
    case Compositor::Off: return Missing_Tools(false);
    case Compositor::Mutter: tools.insert(tools.end(), {"mutter", "dbus-run-session"}); break;
    case Compositor::Sway: tools.insert(tools.end(), {"sway", "swaymsg", "xhost", "setpriv"}); break;
    case Compositor::Weston: tools.insert(tools.end(), {"weston", "Xvfb"}); break;
    case Compositor::Kwin: tools.insert(tools.end(), {"kwin_wayland", "dbus-run-session"}); break;
    case Compositor::KwinX11: tools = {"Xvfb", "xev", "kwin_x11", "dbus-run-session"}; break;
  }
  std::vector<std::string> missing;
  for (const auto& tool : tools)
    if (find_on_path(tool).empty()) missing.push_back(tool);
  return missing;
}

XSession::XSession(Options options) : compositor_kind_(options.compositor) {
  if (options.compositor != Compositor::Off) {
    // wlroots (sway) looks for a free X display among the first 33 only: on a machine that
    // runs many X servers at once (tests side by side), a later try finds one.
    for (int attempt = 1;; ++attempt) {
      started_ = start_compositor(options.compositor);
      if (started_) return;
      Stop();
      if (attempt == 5 || failure_.find("No display available") == std::string::npos) return;
      failure_.clear();
      std::this_thread::sleep_for(std::chrono::seconds(2));
    }
  }
  if (!start_xvfb(options.display_number)) {
    Stop();
    return;
  }
  if (options.window_manager) {
    if (!with_display(display_name_, false, send_first_key)) {
      Stop();
      return;
    }
    window_manager_ = spawn({"openbox"}, "", {});
    const bool ready =
        window_manager_ > 0 &&
        Wait_Until([&] { return with_display(display_name_, false, window_manager_ready); }, std::chrono::seconds(10));
    if (!ready) {
      fail("openbox did not come up");
      Stop();
      return;
    }
  }
  started_ = true;
}

bool XSession::fail(std::string why) {
  if (failure_.empty()) failure_ = std::move(why);
  return false;
}

bool XSession::start_xvfb(int display_number) {
  int pipe_fds[2];
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) return fail("no pipe");
  std::vector<std::string> argv{"Xvfb"};
  if (display_number >= 0) argv.push_back(":" + std::to_string(display_number));
  for (const char* argument : {"-displayfd", "3", "-screen", "0", "1024x768x24", "-nolisten", "tcp", "-noreset"})
    argv.push_back(argument);
  server_ = spawn(argv, "", {.display_fd = pipe_fds[1]});
  close(pipe_fds[1]);
  display_number_ = server_ > 0 ? read_display_number(pipe_fds[0]) : -1;
  close(pipe_fds[0]);
  if (display_number_ < 0) return fail("Xvfb did not come up");
  display_name_ = ":" + std::to_string(display_number_);
  return true;
}

namespace {

// XWayland puts its socket in /tmp/.X11-unix, which must be everyone's (mode 1777); mutter
// refuses one it made itself under a umask.
void make_x11_socket_folder() {
  if (mkdir("/tmp/.X11-unix", 01777) == 0) chmod("/tmp/.X11-unix", 01777);
}

std::string read_text(const std::string& path) {
  std::ifstream file(path);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

std::string first_line(const std::string& path) {
  std::ifstream file(path);
  std::string line;
  std::getline(file, line);
  return line;
}

// kwin_wayland carries a file capability; where the process may not hold it (a container's
// bounding set), exec refuses it, and a plain copy runs. KWin takes its platform plugin only
// under its own name.
std::string runnable_kwin(const std::string& folder) {
  std::string installed = find_on_path("kwin_wayland");
  if (installed.empty() || getxattr(installed.c_str(), "security.capability", nullptr, 0) <= 0 ||
      prctl(PR_CAPBSET_READ, CAP_SYS_RESOURCE) == 1)
    return installed;
  const std::string copy = folder + "/kwin_wayland";
  std::error_code error;
  std::filesystem::copy_file(installed, copy, error);
  return error ? std::string() : copy;
}

}  // namespace

bool XSession::start_compositor(Compositor compositor) {
  std::string pattern = (std::filesystem::temp_directory_path() / "tolvik-wayland-XXXXXX").string();
  if (!mkdtemp(pattern.data())) return fail("no runtime folder");
  runtime_ = pattern;
  make_x11_socket_folder();
  const std::string log = runtime_ + "/compositor.log";
  const std::string display_file = runtime_ + "/display";
  // Run inside the session: lets the given user's X clients in (sway), writes where X clients
  // reach XWayland, and with "stay", stays, as the compositor ends with it (mutter, KWin).
  const std::string report = runtime_ + "/report.sh";
  std::ofstream(report) << "[ \"$1\" = - ] || xhost +si:localuser:\"$1\" >/dev/null\n"
                        << "echo \"$DISPLAY $XAUTHORITY\" > '" << display_file << "'\n"
                        << "[ \"$2\" = stay ] && exec sleep 1000000\n";
  std::vector<std::string> environment{"XDG_RUNTIME_DIR=" + runtime_, "WAYLAND_DISPLAY=", "XAUTHORITY="};
  std::vector<std::string> argv;
  switch (compositor) {
    case Compositor::Off: return false;
    case Compositor::Mutter:
      argv = {"dbus-run-session",
              "--",
              "mutter",
              "--wayland",
              "--headless",
              "--virtual-monitor",
              "1024x768",
              "--wayland-display=tolvik-wayland",
              "--",
              "sh",
              report,
              "-",
              "stay"};
      break;
    case Compositor::Kwin: {
      const std::string kwin = runnable_kwin(runtime_);
      if (kwin.empty()) return fail("kwin_wayland could not be copied");
      argv = {"dbus-run-session",        "--",      kwin,   "--virtual", "--xwayland", "--socket",
              "tolvik-wayland",          "--width", "1024", "--height",  "768",        "--exit-with-session",
              "sh " + report + " - stay"};
      break;
    }
    case Compositor::Sway: {
      // sway refuses to run as root: it runs as nobody then, and lets root's X clients in.
      const bool root = geteuid() == 0;
      const std::string config = runtime_ + "/sway.conf";
      const passwd* user = getpwuid(geteuid());
      std::ofstream(config) << "xwayland force\nexec sh " << report << " " << (user ? user->pw_name : "root") << "\n";
      if (root && (chown(runtime_.c_str(), 65534, 65534) != 0 || chmod(config.c_str(), 0644) != 0 ||
                   chmod(report.c_str(), 0644) != 0))
        return fail("the runtime folder could not be handed to nobody");
      if (root) argv = {"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"};
      argv.insert(argv.end(), {"sway", "-c", config});
      environment.insert(environment.end(),
                         {"WLR_BACKENDS=headless", "WLR_LIBINPUT_NO_DEVICES=1", "WLR_RENDERER=pixman"});
      break;
    }
    case Compositor::KwinX11:
      // No compositing: no OpenGL needed. The first key goes before it, as before openbox.
      if (!start_xvfb(-1) || !with_display(display_name_, false, send_first_key)) return false;
      argv = {"dbus-run-session", "--", "kwin_x11"};
      environment.emplace_back("KWIN_COMPOSE=N");
      break;
    case Compositor::Weston:
      // Only weston's X11 backend has a seat, so that anything holds the focus at all.
      if (!start_xvfb(-1)) return false;
      argv = {"weston",     "--backend=x11-backend.so", "--use-pixman",
              "--xwayland", "--socket=tolvik-wayland",  "--no-config"};
      break;
  }
  compositor_ = spawn(argv, log, {.environment = environment, .own_group = true});
  if (compositor_ <= 0) return fail(argv.front() + " could not be started");

  static const std::regex weston_display(R"(xserver listening on display (:\d+))");
  std::string xwayland;
  Wait_Until(
      [&] {
        if (compositor == Compositor::KwinX11) {
          xwayland = display_name_;  // the Xvfb's: no XWayland
        } else if (compositor == Compositor::Weston) {
          std::smatch match;
          const std::string text = read_text(log);
          if (std::regex_search(text, match, weston_display)) xwayland = match[1];
        } else if (const std::string line = first_line(display_file); !line.empty()) {
          std::istringstream parts(line);
          parts >> xwayland >> xauthority_;
        }
        if (!xwayland.empty()) return true;
        if (!Wait_Exit(compositor_, std::chrono::milliseconds(0))) return false;
        compositor_ = 0;  // it ended, and is reaped
        return true;
      },
      std::chrono::seconds(30));
  if (xwayland.empty()) {
    const std::string text = read_text(log);
    return fail(argv.front() +
                " gave no XWayland display; its log ends: " + text.substr(text.size() > 600 ? text.size() - 600 : 0));
  }
  display_name_ = xwayland;
  // The test's own connections (and the code under test) find the authority file as every X
  // client does, through the environment.
  if (!xauthority_.empty()) {
    if (const char* old = std::getenv("XAUTHORITY")) old_xauthority_ = old;
    setenv("XAUTHORITY", xauthority_.c_str(), 1);
    xauthority_set_ = true;
  }
  for (const auto& entry : std::filesystem::directory_iterator(runtime_)) {
    if (!entry.is_socket()) continue;
    const std::string name = entry.path().filename().string();
    if (name.starts_with("sway-ipc.")) sway_socket_ = entry.path().string();
    else if (name == "tolvik-wayland" || name.starts_with("wayland-")) wayland_socket_ = entry.path().string();
  }
  // Its window manager is ready once it names its check window.
  const bool managed = Wait_Until(
      [&] {
        return with_display(display_name_, false, [](Display* display) {
          return root_property(display, "_NET_SUPPORTING_WM_CHECK", XA_WINDOW).size() == 1;
        });
      },
      std::chrono::seconds(30));
  return managed || fail(argv.front() + ": XWayland " + display_name_ + " has no window manager");
}

pid_t XSession::spawn(const std::vector<std::string>& argv, const std::string& log_path, const Spawn& how) const {
  // Everything the child needs is made before fork: after it only async-signal-safe calls.
  const std::string program = find_on_path(argv[0]);
  if (program.empty()) return 0;
  std::vector<std::string> environment{how.environment};
  if (!display_name_.empty()) environment.push_back("DISPLAY=" + display_name_);
  else environment.push_back("DISPLAY=");
  if (!xauthority_.empty()) environment.push_back("XAUTHORITY=" + xauthority_);
  // The clients are in the Wayland session, as a desktop's programs are: Qt picks Wayland then.
  if (!wayland_socket_.empty()) environment.push_back("WAYLAND_DISPLAY=" + wayland_socket_);
  const auto given = [&](const char* entry) {
    const char* equals = std::strchr(entry, '=');
    const size_t length = equals ? static_cast<size_t>(equals - entry) + 1 : std::strlen(entry);
    return std::any_of(environment.begin(), environment.end(),
                       [&](const std::string& e) { return e.compare(0, length, entry, length) == 0; });
  };
  for (char** entry = environ; *entry; ++entry)
    if (!given(*entry)) environment.push_back(*entry);
  // An empty value given means: not set at all.
  std::erase_if(environment, [](const std::string& e) { return e.back() == '='; });
  std::vector<char*> args, envp;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  for (const auto& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
  args.push_back(nullptr);
  envp.push_back(nullptr);
  const char* log = log_path.empty() ? "/dev/null" : log_path.c_str();
  const pid_t parent = getpid();
  const int display_fd = how.display_fd;

  const pid_t pid = fork();
  if (pid != 0) return pid > 0 ? pid : 0;
  if (how.own_group) setpgid(0, 0);
  // Should the test die without stopping us (a crash, an exit from a library), we go too.
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (getppid() != parent) _exit(127);
  const int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
  const int out = open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (in < 0 || out < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(out, 2) < 0) _exit(127);
  // Xvfb writes its display number to fd 3.
  if (display_fd == 3 ? fcntl(3, F_SETFD, 0) < 0 : display_fd >= 0 && dup2(display_fd, 3) < 0) _exit(127);
  execve(program.c_str(), args.data(), envp.data());
  _exit(127);
}

pid_t XSession::Start_Client(const std::vector<std::string>& argv, const std::string& log_path) {
  if (!started_) return 0;
  const pid_t pid = spawn(argv, log_path, {});
  if (pid > 0) clients_.push_back(pid);
  return pid;
}

pid_t XSession::Start_Xev(const std::string& title, const std::string& log_path) {
  std::vector<std::string> argv = xev_arguments(title);
  argv.insert(argv.begin(), "xev");
  const pid_t pid = Start_Client(argv, log_path);
  if (pid <= 0) return 0;
  const bool ready = Wait_Until([&] { return Has_Window(title); }) &&
                     (!window_manager_ || Wait_Until([&] { return Focused_Window_Name() == title; }));
  if (!ready) {
    Stop_Client(pid);
    return 0;
  }
  return pid;
}

bool XSession::Wait_Exit(pid_t pid, std::chrono::milliseconds timeout, int* status) {
  // Seen ended but not yet reaped, so that its id is still its own while its files go.
  if (!Wait_Until([&] { return ended_unreaped(pid); }, timeout)) return false;
  remove_faketime_files(pid);
  int result = 0;
  waitpid(pid, &result, 0);
  std::erase(clients_, pid);
  if (status) *status = result;
  return true;
}

void XSession::Stop_Client(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  if (!Wait_Exit(pid, std::chrono::seconds(3))) {
    kill(pid, SIGKILL);
    Wait_Exit(pid, std::chrono::seconds(3));
  }
  std::erase(clients_, pid);
}

void XSession::Stop() {
  while (!clients_.empty()) Stop_Client(clients_.back());
  Stop_Client(window_manager_);
  // A compositor that ended by itself crashed: said here, for whoever reads the test's output.
  if (compositor_ > 0 && ended_unreaped(compositor_)) {
    const std::string text = read_text(runtime_ + "/compositor.log");
    std::cerr << "The compositor ended during the session; its log ends:\n"
              << text.substr(text.size() > 800 ? text.size() - 800 : 0) << "\n";
  }
  stop_group(compositor_);
  Stop_Client(server_);
  window_manager_ = compositor_ = server_ = 0;
  started_ = false;
  if (xauthority_set_) {
    if (old_xauthority_) setenv("XAUTHORITY", old_xauthority_->c_str(), 1);
    else unsetenv("XAUTHORITY");
    xauthority_set_ = false;
  }
  if (!runtime_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(runtime_, ignored);
    runtime_.clear();
    wayland_socket_.clear();
  }
}

// The compositor with what it started (XWayland, D-Bus, ...). The group is signalled while its
// leader is unreaped, so that its id cannot have passed to another process meanwhile.
void XSession::stop_group(pid_t leader) {
  if (leader <= 0) return;
  const auto ended = [&](std::chrono::milliseconds timeout) {
    return Wait_Until([&] { return ended_unreaped(leader); }, timeout);
  };
  kill(-leader, SIGTERM);
  ended(std::chrono::seconds(5));
  kill(-leader, SIGKILL);
  ended(std::chrono::seconds(5));
  waitpid(leader, nullptr, 0);
}

std::string XSession::Focused_Window_Name() const {
  return with_display(display_name_, std::string(), [](Display* display) {
    Window window = 0;
    int revert = 0;
    XGetInputFocus(display, &window, &revert);
    while (window != 0 && window != PointerRoot && window != DefaultRootWindow(display)) {
      if (std::string name = window_name(display, window); !name.empty()) return name;
      Window root = 0, parent = 0, *children = nullptr;
      unsigned count = 0;
      if (!XQueryTree(display, window, &root, &parent, &children, &count)) break;
      if (children) XFree(children);
      window = parent;
    }
    return std::string();
  });
}

bool XSession::Has_Window(const std::string& title) const { return Windows_Titled(title) > 0; }

int XSession::Windows_Titled(const std::string& title) const {
  return with_display(display_name_, 0, [&](Display* display) {
    std::vector<Window> found;
    all_titled(display, DefaultRootWindow(display), title, found);
    return static_cast<int>(std::count_if(found.begin(), found.end(), [&](Window w) { return viewable(display, w); }));
  });
}

bool XSession::Withdraw_Window(const std::string& title) const {
  return with_display(display_name_, false, [&](Display* display) {
    const Window window = find_titled(display, DefaultRootWindow(display), title);
    return window != 0 && XWithdrawWindow(display, window, DefaultScreen(display)) != 0;
  });
}

bool XSession::Map_Window(const std::string& title) const {
  return with_display(display_name_, false, [&](Display* display) {
    const Window window = find_titled(display, DefaultRootWindow(display), title);
    if (window) XMapWindow(display, window);
    return window != 0;
  });
}

bool XSession::Set_Class(const std::string& title, const std::string& name, const std::string& class_name) const {
  return with_display(display_name_, false, [&](Display* display) {
    const Window window = find_titled(display, DefaultRootWindow(display), title);
    std::string name_copy = name, class_copy = class_name;
    XClassHint hint{name_copy.data(), class_copy.data()};
    if (window) XSetClassHint(display, window, &hint);
    return window != 0;
  });
}

bool XSession::Focus_As_User(const std::string& title, pid_t client) const {
  // weston moves its focus on its own seat's input alone.
  if (compositor_kind_ == Compositor::Weston) return false;
  // A click into the window amounts to this: a window manager activates it; with none, it takes
  // the focus; sway is told through its own command.
  const bool activates = window_manager_ != 0 || compositor_kind_ == Compositor::Mutter ||
                         compositor_kind_ == Compositor::Kwin || compositor_kind_ == Compositor::KwinX11;
  const Window window = with_display(display_name_, Window{0}, [&](Display* display) {
    std::vector<Window> found;
    all_titled(display, DefaultRootWindow(display), title, found);
    for (const Window candidate : found) {
      if (!viewable(display, candidate) || (client > 0 && X_Client_Process(display, candidate) != client)) continue;
      if (activates) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = candidate;
        event.xclient.message_type = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = 2;
        XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask,
                   &event);
      } else if (compositor_kind_ == Compositor::Off) {
        XSetInputFocus(display, candidate, RevertToParent, CurrentTime);
      }
      return candidate;
    }
    return Window{0};
  });
  if (window && compositor_kind_ == Compositor::Sway) {
    const pid_t command = spawn({"swaymsg", "-s", sway_socket_, "[id=" + std::to_string(window) + "] focus"}, "", {});
    if (command <= 0 || waitpid(command, nullptr, 0) != command) return false;
  }
  return window != 0 && Wait_Until([&] {
           return with_display(display_name_, false,
                               [&](Display* display) { return focused_window(display) == window; });
         });
}

bool XSession::Minimize_Window(const std::string& title) const {
  return with_display(display_name_, false, [&](Display* display) {
    const Window window = find_titled(display, DefaultRootWindow(display), title);
    if (window && window_manager_) XIconifyWindow(display, window, DefaultScreen(display));
    else if (window) XUnmapWindow(display, window);
    return window != 0;
  });
}

bool Wait_Until(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

std::vector<XevEvent> Read_Xev_Log(const std::string& path) {
  static const std::regex start(R"(^(\w+) event, serial \d+, synthetic (YES|NO))");
  static const std::regex state(R"(state 0x([0-9a-f]+))");
  static const std::regex keysym(R"(keysym 0x[0-9a-f]+, (\w+)\))");
  static const std::regex message(R"(message 0x[0-9a-f]+ \((\w+)\))");
  std::vector<XevEvent> events;
  std::ifstream log(path);
  for (std::string line; std::getline(log, line);) {
    std::smatch match;
    if (std::regex_search(line, match, start)) {
      events.push_back({match[1], "", 0, match[2] == "YES"});
      continue;
    }
    if (events.empty()) continue;
    XevEvent& event = events.back();
    if (std::regex_search(line, match, state)) event.state = static_cast<unsigned>(std::stoul(match[1], nullptr, 16));
    if (std::regex_search(line, match, keysym) || std::regex_search(line, match, message)) event.detail = match[1];
  }
  return events;
}

bool Has_Xev_Event(const std::string& path, const std::string& type, const std::string& detail) {
  const auto events = Read_Xev_Log(path);
  return std::any_of(events.begin(), events.end(),
                     [&](const XevEvent& e) { return e.type == type && e.detail == detail; });
}

std::string Xev_Command(const std::string& title, const std::string& log) {
  std::string command = "xev";
  for (const std::string& argument : xev_arguments(title)) command += " '" + argument + "'";
  return command + " > '" + log + "' 2>&1";
}

namespace {

std::vector<std::string> keys_of(const std::vector<XevEvent>& events, const char* type) {
  static const std::regex modifier(
      R"((Shift|Control|Alt|Meta|Super|Hyper)_[LR]|ISO_Level3_Shift|Mode_switch|Caps_Lock|Num_Lock)");
  std::vector<std::string> keys;
  for (const auto& event : events)
    if (event.type == type && !std::regex_match(event.detail, modifier)) keys.push_back(event.detail);
  return keys;
}

}  // namespace

std::vector<std::string> Pressed_Keys(const std::vector<XevEvent>& events) { return keys_of(events, "KeyPress"); }

std::vector<std::string> Released_Keys(const std::vector<XevEvent>& events) { return keys_of(events, "KeyRelease"); }
