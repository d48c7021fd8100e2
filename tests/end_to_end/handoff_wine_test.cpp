// The hand-off to a Windows CyberLoad under real Wine, on the desktops people run, each started
// for the test alone: the real desktop starts our Win32 stand-in (cyberload_win32.c) through
// Wine in a private prefix and types the key script on virtual time. In one run of each desktop
// "the user" puts the focus on a window of their own in the middle of the script: no key may
// reach it, and, but on weston, which activates nothing, CyberLoad is brought back and gets
// every key string. Each run prints what reached the stand-in, for the record.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <list>
#include <sstream>
#include <tuple>

#include "tests/end_to_end/desktop_run.h"
#include "tests/support/wine_prefix.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Compositor = XSession::Compositor;

const DesktopEnvironment Environments[] = {
    {"XvfbWithOpenbox", Compositor::Off, true}, {"XvfbAlone", Compositor::Off, false},
    {"Mutter", Compositor::Mutter, false},      {"Sway", Compositor::Sway, false},
    {"Weston", Compositor::Weston, false},      {"Kwin", Compositor::Kwin, false},
    {"KwinX11", Compositor::KwinX11, false},
};

// What the stand-in logged: the keys it got (named as xev names them, Alt+F4 as "Alt+F4"), and
// whether it was asked to close and ended.
struct StandInLog {
  std::vector<std::string> keys;
  bool alt = false;  // an Alt press came
  bool close = false;
  bool ended = false;
  std::vector<std::string> files;
  std::optional<unsigned> shown;  // how it was asked to show its window (SW_SHOWMINIMIZED: 2)
};

StandInLog Read_Stand_In_Log(const std::string& path) {
  static const std::map<unsigned, std::string> names = {{13, "Return"}, {9, "Tab"},   {37, "Left"},
                                                        {39, "Right"},  {40, "Down"}, {32, "space"}};
  StandInLog log;
  std::ifstream file(path);
  for (std::string line; std::getline(file, line);) {
    if (line.ends_with('\r')) line.pop_back();  // a Windows program's text file
    std::istringstream words(line);
    std::string what;
    unsigned code = 0;
    words >> what;
    if (what == "keydown" && words >> code) log.keys.push_back(names.contains(code) ? names.at(code) : line);
    else if (what == "syskeydown" && words >> code && code == 18) log.alt = true;
    else if (what == "syskeydown" && code == 115) log.keys.push_back("Alt+F4");
    else if (what == "close") log.close = true;
    else if (what == "ended") log.ended = true;
    else if (what == "file") log.files.push_back(line.substr(5));
    else if (what == "shown" && words >> code) log.shown = code;
  }
  return log;
}

// A desktop, and whether the user steps in.
using Case = std::tuple<DesktopEnvironment, bool>;

class WineHandOff : public DesktopRun, public testing::WithParamInterface<Case> {
 protected:
  static const DesktopEnvironment& Environment() { return std::get<0>(GetParam()); }
  static bool User_Steps_In() { return std::get<1>(GetParam()); }

  void SetUp() override {
    const std::string stand_in = TOLVIK_CYBERLOAD_WIN32;
    if (stand_in.empty()) GTEST_SKIP() << "mingw-w64 is not installed: no Windows stand-in was built";
    if (const std::string missing = WinePrefix::Missing(TOLVIK_WINE_PREFIX); !missing.empty()) GTEST_SKIP() << missing;
    Start_Desktop(Environment());
    if (IsSkipped() || HasFatalFailure()) return;
    prefix_.emplace(TOLVIK_WINE_PREFIX);
    ASSERT_TRUE(prefix_->Made()) << "the prepared Wine prefix could not be copied";
    fs::copy_file(stand_in, fs::path(run_.Cyberload_Folder()) / "CyberLoad.exe");
    wine_env_.emplace_back("WINEPREFIX", prefix_->Path());
    wine_env_.emplace_back("WINEDEBUG", "-all");
    wine_env_.emplace_back("CYBERLOAD_WIN32_LOG", Log("cyberload"));
  }

  void TearDown() override {
    // Before the display goes: Wine's processes are clients of it.
    prefix_.reset();
    session_.reset();
  }

  std::optional<WinePrefix> prefix_;
  std::list<ScopedEnv> wine_env_;
};

TEST_P(WineHandOff, KeysGoOnlyIntoCyberLoadAndItIsClosedAtTheEnd) {
  const std::string editor = Log("editor");
  // Virtual seconds from CyberLoad's start: the first Return comes at 20, the tabs from 40.2,
  // the last Return at 43.5, Alt+F4 at 68.9. The user steps in between the tabs' Left (40.8)
  // and Down (41.3).
  bool shown = false, mapped = false, user_focused = false;
  double shown_after = 0;  // real seconds from the start
  std::chrono::steady_clock::time_point start_real;
  run_.desktop.on_start = [&] {
    start_real = std::chrono::steady_clock::now();
    run_.clock.At(1, [&] {
      shown = Wait_Until([&] { return Read_Stand_In_Log(Log("cyberload")).shown.has_value(); }, 60s);
      shown_after = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_real).count();
      // The run's first key comes 20 s after the start; on virtual time the desktop gets as
      // long to map the window (mutter takes a moment after Wine showed it). Not all do.
      mapped = Wait_Until([&] { return session_->Has_Window(" CyberLoad"); }, 15s);
    });
    if (User_Steps_In()) run_.clock.At(41, [&] { user_focused = Open_Users_Window(editor); });
  };
  Deliver();
  ASSERT_TRUE(shown) << "the stand-in's window never showed; the log: " << SessionLog();
  if (User_Steps_In()) {
    ASSERT_TRUE(user_focused) << "the user's window did not get the focus";
  }
  const bool ended = Run_Until([&] { return Read_Stand_In_Log(Log("cyberload")).ended; }, 15000);
  const StandInLog log = Read_Stand_In_Log(Log("cyberload"));

  EXPECT_EQ(log.files, std::vector<std::string>{"email1.txt"}) << "the message file was there for CyberLoad";
  // CyberLoad closes on the press of Alt+F4: the window that takes the focus then may see the
  // releases of Alt and F4, never a key press.
  const auto events = Read_Xev_Log(editor);
  const auto stray_release = [](const XevEvent& e) {
    return e.type == "KeyRelease" && (e.detail == "Alt_L" || e.detail == "F4");
  };
  const int releases = static_cast<int>(std::count_if(events.begin(), events.end(), stray_release));
  EXPECT_EQ(Key_Events(editor) - releases, 0) << "a key reached the user's window:\n" << Read_File(editor);
  // Alt+F4 apart: a window manager that binds it (openbox) closes the window itself.
  std::vector<std::string> typed, received;
  bool alt_f4_typed = false;
  for (const auto& op : Keys_Sent()) {
    if (op.argument == "{alt}{f4}") alt_f4_typed = true;
    else typed.push_back(Keysym(op.argument));
  }
  std::copy_if(log.keys.begin(), log.keys.end(), std::back_inserter(received),
               [](const std::string& key) { return key != "Alt+F4"; });
  EXPECT_EQ(received, typed) << "each key string typed reaches CyberLoad, in order";
  const int alt_f4_left_out = Count(SessionLog(), "keys not sent, the focus is not on CyberLoad: {alt}{f4}");
  EXPECT_EQ(Count(SessionLog(), "keys not sent") - alt_f4_left_out, 12 - static_cast<int>(typed.size()))
      << "each of the script's twelve key strings is either typed or logged";
  EXPECT_TRUE(ended) << "CyberLoad still running 15 s after the run";
  const bool asked = Count(SessionLog(), "CyberLoad asked to close its window") == 1;
  if (Environment().compositor != Compositor::Weston) {
    // Every other desktop lets the hand-off bring CyberLoad back after the user's click.
    EXPECT_EQ(typed, Script_Keys());
    EXPECT_TRUE(alt_f4_typed);
    EXPECT_TRUE(log.close && !asked) << "closed by its Alt+F4; its log:\n" << Read_File(Log("cyberload"));
  } else if (User_Steps_In()) {
    // weston follows its own seat alone: the keys after the user's click are left out.
    EXPECT_LT(typed.size(), Script_Keys().size());
  }

  const bool alt_f4_in = std::find(log.keys.begin(), log.keys.end(), "Alt+F4") != log.keys.end();
  std::cout << "| " << Environment().name << (User_Steps_In() ? " + user" : "") << " | shown after " << shown_after
            << " s, nCmdShow " << log.shown.value_or(0) << (mapped ? ", mapped" : ", not mapped")
            << " | user's window: " << user_focus_ << " | keys typed: " << typed.size()
            << " | keys received: " << received.size() << "/12" << (alt_f4_in ? " + Alt+F4" : (log.alt ? " + Alt" : ""))
            << " | closed by: "
            << (!log.close  ? "nothing"
                : asked     ? "WM_DELETE_WINDOW from tolvik"
                : alt_f4_in ? "Alt+F4 in Wine"
                            : "the window manager's Alt+F4")
            << " | keys into the user's window: " << Key_Events(editor) - releases
            << (releases ? " (releases of Alt+F4 after the close: " + std::to_string(releases) + ")" : "") << " |\n";
}

INSTANTIATE_TEST_SUITE_P(Desktops, WineHandOff, testing::Combine(testing::ValuesIn(Environments), testing::Bool()),
                         [](const testing::TestParamInfo<Case>& test) {
                           return std::string(std::get<0>(test.param).name) +
                                  (std::get<1>(test.param) ? "UserStepsIn" : "Plain");
                         });

}  // namespace
