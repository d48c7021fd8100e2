// The real dialog on a real X server (Xvfb, with openbox when it is there to draw the frame).
#include "setup/form1.h"

#include <QApplication>
#include <QGroupBox>
#include <QLineEdit>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QTest>
#include <QWindow>
#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <iostream>
#include <optional>
#include <sstream>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "tests/support/recording_boxes.h"
#include "tests/support/temp_folder.h"
#include "setup/twips.h"

namespace {

// Lets a test be skipped, or run without a frame, when a program is not installed. An empty item
// of PATH is passed over. With "/bin:/usr/bin" the first turn looks in "/bin" and moves begin to
// 5, the second takes the rest up to 13, and begin at 14 ends the loop.
bool on_path(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string folders = path ? path : "";
  for (size_t begin = 0; begin <= folders.size();) {
    const size_t end = std::min(folders.find(':', begin), folders.size());
    const std::string candidate = folders.substr(begin, end - begin) + "/" + program;
    if (end > begin && access(candidate.c_str(), X_OK) == 0) return true;
    begin = end + 1;
  }
  return false;
}

// A child process, ended with SIGTERM when the object goes.
class Child {
 public:
  // argv points into the strings of args, which is taken by value so that they last through the
  // call. The closing nullptr marks the end of the list for the new program.
  explicit Child(std::vector<std::string> args, const posix_spawn_file_actions_t* actions = nullptr) {
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    // The -1 keeps the destructor from signalling a process that was never started.
    if (posix_spawnp(&pid_, argv[0], actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
  }
  ~Child() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    // Reaps the child, so that no zombie is left and the process is really gone when the
    // destructor returns.
    waitpid(pid_, nullptr, 0);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  bool started() const { return pid_ > 0; }

 private:
  pid_t pid_ = -1;
};

// Xvfb on a display it picks itself; `display` is empty when it did not come up.
class VirtualScreen {
 public:
  VirtualScreen() {
    int ends[2];
    if (pipe(ends) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child needs the writing end alone, whose number it gets on its command line.
    posix_spawn_file_actions_addclose(&actions, ends[0]);
    server_.emplace(std::vector<std::string>{"Xvfb", "-displayfd", std::to_string(ends[1]), "-screen", "0",
                                             "800x600x24", "-dpi", "96", "-nolisten", "tcp"},
                    &actions);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's copy of the writing end has to go before the read: while it is open, a server
    // that dies would not show as end of file and the loop would wait for ever.
    close(ends[1]);
    // Xvfb writes the display number once it accepts clients; EOF means it gave up.
    std::string number;
    char c;
    while (read(ends[0], &c, 1) == 1 && c != '\n') number.push_back(c);
    close(ends[0]);
    if (!number.empty()) display = ":" + number;
  }

  std::string display;

 private:
  std::optional<Child> server_;
};

// What `command` prints.
std::string output_of(const std::string& command) {
  std::string output;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[512];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
    pclose(pipe);
  }
  return output;
}

// The numbers of a property as xprop prints it ("NAME(TYPE) = 0x3, 0x26, ...").
std::vector<unsigned long> property_numbers(WId window, const std::string& name) {
  const std::string line = output_of("xprop -id " + std::to_string(window) + " " + name);
  std::vector<unsigned long> numbers;
  const size_t equals = line.find('=');
  if (equals == std::string::npos) return numbers;
  std::istringstream in(line.substr(equals + 1));
  // Base 0 lets stoul take the 0x prefix, and it skips the blank after a comma by itself.
  for (std::string item; std::getline(in, item, ',');) numbers.push_back(std::stoul(item, nullptr, 0));
  return numbers;
}

bool window_manager_running() {
  return std::system("xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'") == 0;
}

TEST(SetupDialogOnScreen, EveryControlLiesInsideTheClientArea) {
  if (!on_path("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
  VirtualScreen screen;
  ASSERT_FALSE(screen.display.empty()) << "Xvfb did not start";
  // Has to be set before openbox, xprop and QApplication start, as they find the display through
  // the environment.
  setenv("DISPLAY", screen.display.c_str(), 1);
  setenv("QT_QPA_PLATFORM", "xcb", 1);

  // Declared after the screen and before the application, so that at the end the dialog and Qt go
  // first, then openbox, then Xvfb.
  std::optional<Child> window_manager;
  if (on_path("openbox")) {
    window_manager.emplace(std::vector<std::string>{"openbox", "--sm-disable"});
    if (!QTest::qWaitFor(window_manager_running, 10000)) std::cout << "openbox did not come up: no window frame\n";
  }

  int argc = 1;
  char name[] = "setup_screen_tests";
  char* argv[] = {name, nullptr};
  QApplication app(argc, argv);
  TempFolder folder;
  RecordingBoxes boxes;
  Form1 form(boxes, folder.file("tolvik.ini"));
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));

  // With 1440 twips to the inch, 4215 by 5220 comes to 281 by 348 pixels at 96 dpi.
  const QSize client(Twips_To_Pixels(4215, form.logicalDpiX()), Twips_To_Pixels(5220, form.logicalDpiY()));
  EXPECT_EQ(form.size(), client);
  EXPECT_EQ(form.windowHandle()->geometry().size(), client) << "as the X server has it";

  // What the window manager is asked for: Motif hints (flags, functions, decorations) with close,
  // without minimise or maximise, and a size that cannot change.
  const auto motif = property_numbers(form.winId(), "_MOTIF_WM_HINTS");
  ASSERT_GE(motif.size(), 3u);
  constexpr unsigned long Functions = 0x1, Decorations = 0x2;
  constexpr unsigned long Func_Minimize = 0x8, Func_Maximize = 0x10, Func_Close = 0x20;
  constexpr unsigned long Decor_Minimize = 0x20, Decor_Maximize = 0x40;
  EXPECT_EQ(motif[0] & (Functions | Decorations), Functions | Decorations);
  // Masking with three bits and comparing with one says both that close is offered and that
  // minimise and maximise are not.
  EXPECT_EQ(motif[1] & (Func_Minimize | Func_Maximize | Func_Close), Func_Close);
  EXPECT_EQ(motif[2] & (Decor_Minimize | Decor_Maximize), 0u);
  const std::string size_hints = output_of("xprop -id " + std::to_string(form.winId()) + " WM_NORMAL_HINTS");
  const std::string fixed = std::to_string(client.width()) + " by " + std::to_string(client.height());
  EXPECT_NE(size_hints.find("minimum size: " + fixed), std::string::npos) << size_hints;
  EXPECT_NE(size_hints.find("maximum size: " + fixed), std::string::npos) << size_hints;

  const auto controls = form.findChildren<QWidget*>();
  // Keeps the loop below from passing on an empty or shortened list.
  ASSERT_GE(controls.size(), 23);
  for (const QWidget* control : controls) {
    SCOPED_TRACE(control->objectName().toStdString());
    EXPECT_TRUE(control->isVisible());
    // A control in a frame has its position relative to that frame, so it is mapped to the dialog
    // before the comparison.
    const QRect on_dialog(control->mapTo(&form, QPoint(0, 0)), control->size());
    EXPECT_TRUE(form.rect().contains(on_dialog))
        << "at " << on_dialog.x() << "," << on_dialog.y() << " size " << on_dialog.width() << "x" << on_dialog.height();
    if (control->parentWidget() != &form) {
      EXPECT_TRUE(control->parentWidget()->rect().contains(control->geometry())) << "inside its frame";
    }
  }

  // Reading the window back from the server also waits until it has drawn what Qt sent.
  const QImage drawn = form.screen()->grabWindow(form.winId()).toImage();
  ASSERT_EQ(drawn.size(), client);
  EXPECT_NE(drawn.pixel(form.Text1->geometry().center()), drawn.pixel(form.Frame1->geometry().topLeft() + QPoint(2, 2)))
      << "a text box is drawn in the client area";

  const std::string shot = (std::filesystem::current_path() / "setup_dialog.png").string();
  // Takes the whole screen, so a window frame shows too; the quotes keep a path with blanks in one
  // piece.
  EXPECT_EQ(std::system(("import -window root '" + shot + "'").c_str()), 0);
  EXPECT_GT(std::filesystem::file_size(shot), 0u);
  std::cout << "screenshot: " << shot << "\n";
}

}  // namespace
