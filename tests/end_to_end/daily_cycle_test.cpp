// One real daily cycle: tolvik-setup, driven by synthetic keys, writes the settings; the real
// tolvik, its wall clock started just before the scheduled minute, fetches three messages from
// Dovecot and hands them to a stand-in CyberLoad that copies the message files and logs the keys
// it receives in an xev window, all under Xvfb with openbox (or, built with TOLVIK_E2E_MUTTER, in
// mutter's Wayland session through XWayland). The checks share that one run.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "settings/ini.h"
#include "tests/support/private_user.h"
#include "settings/protect.h"
#include "tests/support/temp_folder.h"
#include "tests/support/x_session.h"
#include "tests/support/xdo_input.h"  // last: it brings Xlib's macros

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const std::string User = TOLVIK_DOVECOT_USER;
const std::string Password = TOLVIK_DOVECOT_PASSWORD;
const fs::path Dovecot_Dir = TOLVIK_DOVECOT_DIR;

constexpr const char* Setup_Title = "Tolvik Setup";
constexpr const char* Loaded_Title = "Tolvik Loaded...";
constexpr const char* Strip_Title = "Tolvik 1.0 Beta";
constexpr const char* Program_Title = "Tolvik";  // of the boxes without a title of their own
constexpr const char* CyberLoad_Title = " CyberLoad";

// The desktop the cycle runs on. In mutter's session Alt+F4 typed through XTest reaches CyberLoad
// itself, never the compositor, and tolvik asks CyberLoad to close through its window instead.
#ifdef TOLVIK_E2E_MUTTER
const XSession::Options Desktop{.compositor = XSession::Compositor::Mutter};
constexpr const char* Desktop_Name = "mutter --wayland --headless with XWayland";
constexpr bool Window_Manager_Takes_Alt_F4 = false;
#else
const XSession::Options Desktop{};
constexpr const char* Desktop_Name = "Xvfb with openbox";
constexpr bool Window_Manager_Takes_Alt_F4 = true;
#endif

// tolvik's wall clock starts 10 s before the scheduled 7:05 AM. The monotonic clock, which
// Qt's timers and the run's pauses use, stays real (--exclude-monotonic).
constexpr const char* Fake_Start = "2024-06-03 07:04:50";

struct Message {
  const char* name;       // in the Maildir: POP3 numbers follow the names
  const char* stored;     // as the server keeps it, LF line ends
  const char* delivered;  // the message file tolvik must write for it, readable (a new setup's default)
};

const Message Messages[] = {
    {"1000000001.e2e1:2,",
     "Return-Path: <ann@example.org>\n"
     "From: Ann Example <ann@example.org>\n"
     "To: joe@example.org\n"
     "Subject: Dots at the start\n"
     "Date: Mon, 03 Jun 2024 06:00:00 +0000\n"
     "\n"
     "First line\n"
     ".a line that begins with a dot\n"
     ".\n"
     "..two dots\n"
     "last line\n",
     // The server doubles a leading dot; the readable file, a new setup's default, has it undone.
     "From: Ann Example <ann@example.org>\r\rSubject: Dots at the start\r\r"
     "\r\nFirst line\r\n.a line that begins with a dot\r\n.\r\n..two dots\r\nlast line\r\n\r\n"},
    {"1000000002.e2e2:2,",
     "From: bob@example.org\n"
     "Reply-To: other@example.org\n"
     "To: joe@example.org\n"
     "Subject: Second\n"
     "MIME-Version: 1.0\n"
     "\n"
     "Hello Joe,\n"
     "see you at 7.\n",
     "From: bob@example.org\r\rSubject: Second\r\r\r\nHello Joe,\r\nsee you at 7.\r\n\r\n"},
    {"1000000003.e2e3:2,",
     "FROM: Carol <carol@example.org>\n"
     "subject: third, names in any case\n"
     "To: joe@example.org\n"
     "\n"
     "Just one line\n",
     "FROM: Carol <carol@example.org>\r\rsubject: third, names in any case\r\r\r\nJust one line\r\n\r\n"},
};

// Every file below `folder`, by relative path, with its contents.
std::map<std::string, std::string> Snapshot(const fs::path& folder) {
  std::map<std::string, std::string> files;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(folder, error); !error && it != fs::end(it); it.increment(error))
    if (it->is_regular_file()) files[fs::relative(it->path(), folder).string()] = Read_File(it->path().string());
  return files;
}

std::string Trimmed(std::string text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
  return text;
}

// A /proc file; "" when the process has gone (reading it then fails with ESRCH).
std::string Read_Proc_File(const fs::path& path) {
  std::string contents;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return contents;
  char buffer[4096];
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) contents.append(buffer, static_cast<size_t>(n));
  close(fd);
  return contents;
}

// Samples the command line and the environment of every process this test started, and of
// theirs (tolvik-setup, tolvik, the stand-in, xev, ...), for the password, until Stop.
class ProcessWatch {
 public:
  explicit ProcessWatch(std::string secret)
      : secret_(std::move(secret)), thread_([this] {
          while (!stop_) {
            scan();
            std::this_thread::sleep_for(50ms);
          }
        }) {}
  ~ProcessWatch() { Stop(); }
  void Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  // Read after Stop.
  std::set<std::string> programs_seen;  // "CyberLoad.exe" for the stand-in script
  std::set<std::string> exposures;

 private:
  void scan() {
    std::map<pid_t, pid_t> parents;
    std::error_code error;
    for (auto it = fs::directory_iterator("/proc", error); !error && it != fs::end(it); it.increment(error)) {
      const std::string name = it->path().filename().string();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      // "pid (comm) state ppid ...": comm may hold blanks and parentheses.
      const std::string stat = Read_Proc_File(it->path() / "stat");
      const size_t comm_end = stat.rfind(')');
      if (comm_end == std::string::npos) continue;
      std::istringstream rest(stat.substr(comm_end + 1));
      std::string state;
      pid_t parent = 0;
      if (rest >> state >> parent) parents[std::stoi(name)] = parent;
    }
    for (const auto& [pid, parent] : parents) {
      if (!descends_from_us(pid, parents)) continue;
      const fs::path folder = "/proc/" + std::to_string(pid);
      const std::string command = Read_Proc_File(folder / "cmdline");
      if (command.empty()) continue;
      std::string shown = command;
      std::replace(shown.begin(), shown.end(), '\0', ' ');
      programs_seen.insert(command.find("/CyberLoad.exe") != std::string::npos
                               ? "CyberLoad.exe"
                               : fs::path(command.substr(0, command.find('\0'))).filename().string());
      if (command.find(secret_) != std::string::npos) exposures.insert("command line: " + shown);
      if (Read_Proc_File(folder / "environ").find(secret_) != std::string::npos)
        exposures.insert("environment of " + shown);
    }
  }

  static bool descends_from_us(pid_t pid, const std::map<pid_t, pid_t>& parents) {
    for (int depth = 0; depth < 64; ++depth) {
      const auto up = parents.find(pid);
      if (up == parents.end() || up->second <= 1) return false;
      if (up->second == getpid()) return true;
      pid = up->second;
    }
    return false;
  }

  const std::string secret_;
  std::atomic<bool> stop_ = false;
  std::thread thread_;
};

// The stand-in for CyberLoad: keeps the message files it is handed, then logs the keys its
// window " CyberLoad" receives until the window is closed, and the exit status of xev.
std::string StandIn(const fs::path& cyberload, const fs::path& test) {
  return "#!/bin/sh\n"
         "cp " +
         (cyberload / "local_files/user_files").string() + "/email*.txt " + (test / "copied").string() + "/\n" +
         Xev_Command(CyberLoad_Title, (test / "xev.log").string()) +
         "\n"
         "echo $? > " +
         (test / "xev.status").string() + "\n";
}

struct TimedKeyPress {
  std::string key;
  long time_ms;  // the X server's time
};

// The key presses of an xev log with their times: xev prints "KeyPress event, ...", then a
// line with "time N," and one with "keysym 0x..., NAME)".
std::vector<TimedKeyPress> Key_Press_Times(const std::string& log_path) {
  static const std::regex time(R"(time (\d+),)");
  static const std::regex keysym(R"(keysym 0x[0-9a-f]+, (\w+)\))");
  std::vector<TimedKeyPress> presses;
  std::istringstream log(Read_File(log_path));
  bool in_press = false;
  for (std::string line; std::getline(log, line);) {
    std::smatch match;
    if (line.find(" event, serial ") != std::string::npos) {
      in_press = line.starts_with("KeyPress ");
      if (in_press) presses.push_back({"", -1});
    } else if (in_press && std::regex_search(line, match, time)) {
      presses.back().time_ms = std::stol(match[1]);
    } else if (in_press && std::regex_search(line, match, keysym)) {
      presses.back().key = match[1];
    }
  }
  return presses;
}

struct Cycle {
  std::string failure;  // where the run stopped short; empty when it went the whole way
  std::string missing;  // a program the desktop needs that is not installed: nothing ran
  fs::path folder;      // the test's own: programs, settings, user data, CyberLoad, logs
  fs::path cyberload;
  std::string port;
  int setup_status = -1;
  bool strip_shown_before_trigger = true;
  bool second_box_seen = false;  // a second tolvik's box "Tolvik is already running."
  int second_status = -1;
  bool first_running_after_second = false;
  bool cyberload_window_seen = false;
  bool cyberload_window_left = true;
  bool strip_hidden_after = false;
  bool tolvik_running_after = false;
  pid_t faketime = 0;                // tolvik's faketime, ended by a signal with the session
  bool faketime_memory_left = true;  // its shared memory still there after the session
  std::map<std::string, std::string> mailbox_before, mailbox_after;
  std::set<std::string> programs_seen, exposures;
};

// The X part of the cycle; returns where it stopped short, "" when it went the whole way.
std::string Run_On_Display(Cycle& cycle) {
  const fs::path& test = cycle.folder;
  if (Desktop.compositor != XSession::Compositor::Off) {
    if (const auto missing = XSession::Missing_Tools(Desktop.compositor); !missing.empty()) {
      cycle.missing = missing.front();
      return "";
    }
  }
  XSession x(Desktop);
  if (!x.Started()) {
    std::string missing;
    for (const auto& tool : XSession::Missing_Tools(true)) missing += " " + tool;
    return std::string(Desktop_Name) + " did not start: " + x.Failure() +
           "; missing:" + (missing.empty() ? " nothing" : missing);
  }
  XdoInput keys(x.Display_Name());
  if (!keys.Ready()) return "libxdo could not open the display";

  // The setup dialog is found and typed into as an X11 client (Qt would take Wayland there).
  const pid_t setup = x.Start_Client({"env", "QT_QPA_PLATFORM=xcb", "tolvik-setup"}, (test / "setup.log").string());
  if (setup == 0) return "tolvik-setup did not start";
  if (!Wait_Until([&] { return x.Focused_Window_Name() == Setup_Title; }, 15s))
    return "the setup dialog did not get the focus";
  Fill_Setup(keys, {"127.0.0.1", cycle.port, User, Password, "7", "05", cycle.cyberload.string() + "/", "None"});
  if (!x.Wait_Exit(setup, 10s, &cycle.setup_status)) return "tolvik-setup did not end after Save and Finish";

  const auto start = Clock::now();
  const pid_t tolvik =
      x.Start_Client({"faketime", "-m", "--exclude-monotonic", Fake_Start, "tolvik"}, (test / "tolvik.log").string());
  if (tolvik == 0) return "tolvik did not start: is faketime installed?";
  cycle.faketime = tolvik;
  if (!Wait_Until([&] { return x.Has_Window(Loaded_Title); }, 15s)) return "no announcement box";
  cycle.strip_shown_before_trigger = x.Has_Window(Strip_Title);
  if (!Wait_Until([&] { return x.Focused_Window_Name() == Loaded_Title; }))
    return "the announcement box did not get the focus";
  keys.Press({"Return"});
  if (!Wait_Until([&] { return !x.Has_Window(Loaded_Title); })) return "Return did not close the announcement box";

  if (!Wait_Until([&] { return x.Has_Window(Strip_Title); }, 30s)) return "the trigger never showed the window";
  const auto triggered = Clock::now();
  cycle.cyberload_window_seen = Wait_Until([&] { return x.Has_Window(CyberLoad_Title); }, 60s);
  if (!cycle.cyberload_window_seen) return "no window \" CyberLoad\" within 60 s of the trigger";
  // Alt+F4 comes about 85 s after the trigger; the stand-in then writes xev's exit status.
  if (!Wait_Until([&] { return fs::exists(test / "xev.status"); }, 100s))
    return "the stand-in's window was not closed within 100 s of the trigger";
  const auto closed = Clock::now();
  cycle.cyberload_window_left = x.Has_Window(CyberLoad_Title);
  cycle.strip_hidden_after = Wait_Until([&] { return !x.Has_Window(Strip_Title); }, 10s);
  cycle.tolvik_running_after = !x.Wait_Exit(tolvik, 0ms);

  // While it waits for the next day, a second tolvik from the same folder says that one runs
  // and ends; the first goes on waiting.
  const pid_t second = x.Start_Client({"tolvik"}, (test / "second.log").string());
  if (second == 0) return "the second tolvik did not start";
  cycle.second_box_seen = Wait_Until([&] { return x.Focused_Window_Name() == Program_Title; }, 15s);
  if (cycle.second_box_seen) keys.Press({"Return"});
  if (!x.Wait_Exit(second, 10s, &cycle.second_status)) return "the second tolvik did not end";
  cycle.first_running_after_second = !x.Wait_Exit(tolvik, 0ms);

  using Seconds = std::chrono::duration<double>;
  std::cout << Desktop_Name << ": tolvik started; trigger after " << Seconds(triggered - start).count()
            << " s; CyberLoad closed " << Seconds(closed - triggered).count()
            << " s after the trigger; Alt+F4 reached it as keys: "
            << (Has_Xev_Event((test / "xev.log").string(), "KeyPress", "F4") ? "yes" : "no") << "\n";
  return "";
}

Cycle Run_Cycle() {
  Cycle cycle;
  std::string pattern = (fs::temp_directory_path() / "tolvik-e2e-XXXXXX").string();
  if (!mkdtemp(pattern.data())) {
    cycle.failure = "no test folder";
    return cycle;
  }
  const fs::path test = cycle.folder = pattern;
  cycle.cyberload = test / "CyberLoad";

  // Everything either program writes for this user lands in the test folder.
  Use_Private_User_Folders(test);
  for (const char* sub : {"install", "copied"}) fs::create_directories(test / sub);
  unsetenv("QT_QPA_PLATFORM");
  // XSession starts its clients by name from PATH.
  const char* path = std::getenv("PATH");
  setenv("PATH", ((test / "install").string() + ":" + (path ? path : "/usr/bin:/bin")).c_str(), 1);

  // Both programs find tolvik.ini beside themselves.
  fs::copy_file(TOLVIK_PROGRAM, test / "install/tolvik");
  fs::copy_file(TOLVIK_SETUP_PROGRAM, test / "install/tolvik-setup");

  fs::create_directories(cycle.cyberload / "local_files/user_files");
  Write_File((cycle.cyberload / "CyberLoad.exe").string(), StandIn(cycle.cyberload, test));
  fs::permissions(cycle.cyberload / "CyberLoad.exe", fs::perms::owner_all | fs::perms::group_read |
                                                         fs::perms::group_exec | fs::perms::others_read |
                                                         fs::perms::others_exec);

  cycle.port = Trimmed(Read_File((Dovecot_Dir / "port").string()));
  if (cycle.port.empty()) {
    cycle.failure = "the Dovecot fixture wrote no port";
    return cycle;
  }
  for (const Message& message : Messages) {
    const fs::path file = Dovecot_Dir / "Maildir/cur" / message.name;
    Write_File(file.string(), message.stored);
    fs::permissions(file,
                    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
  }
  cycle.mailbox_before = Snapshot(Dovecot_Dir / "Maildir");

  ProcessWatch watch(Password);
  cycle.failure = Run_On_Display(cycle);  // every X client has ended when it returns
  watch.Stop();
  cycle.faketime_memory_left =
      cycle.faketime == 0 || fs::exists("/dev/shm/faketime_shm_" + std::to_string(cycle.faketime));
  cycle.programs_seen = watch.programs_seen;
  cycle.exposures = watch.exposures;
  cycle.mailbox_after = Snapshot(Dovecot_Dir / "Maildir");
  return cycle;
}

class DailyCycle : public testing::Test {
 protected:
  static void SetUpTestSuite() { cycle_ = new Cycle(Run_Cycle()); }
  static void TearDownTestSuite() {
    // Kept for a look when anything failed.
    if (testing::UnitTest::GetInstance()->current_test_suite()->Passed()) fs::remove_all(cycle_->folder);
    else std::cerr << "test folder kept: " << cycle_->folder << "\n";
    delete cycle_;
  }
  void SetUp() override {
    if (!cycle_->missing.empty()) GTEST_SKIP() << Desktop_Name << ": " << cycle_->missing << " is not installed";
    EXPECT_EQ(cycle_->failure, "");
  }
  static const Cycle& cycle() { return *cycle_; }
  static fs::path test(const std::string& name) { return cycle_->folder / name; }

 private:
  static inline Cycle* cycle_ = nullptr;
};

TEST_F(DailyCycle, SetupStoresTheSettingsWithThePasswordProtected) {
  EXPECT_EQ(cycle().setup_status, 0);
  const std::string ini = test("install/tolvik.ini").string();
  EXPECT_EQ(Read_Ini("mail", "server", ini), "127.0.0.1");
  EXPECT_EQ(Read_Ini("mail", "port", ini), cycle().port);
  EXPECT_EQ(Read_Ini("mail", "user", ini), User);
  EXPECT_EQ(Read_Ini("time", "hour", ini), "7");
  EXPECT_EQ(Read_Ini("time", "min", ini), "05");
  EXPECT_EQ(Read_Ini("time", "ampm", ini), "AM");
  EXPECT_EQ(Read_Ini("cl", "loc", ini), cycle().cyberload.string() + "/");
  EXPECT_EQ(Read_Ini("mail", "tls", ini), "off") << "None chosen in the list";
  // A new file's keys: each day's new mail, pipelined, decoded.
  EXPECT_EQ(Read_Ini("mail", "newonly", ini), "1");
  EXPECT_EQ(Read_Ini("mail", "pipelining", ini), "1");
  EXPECT_EQ(Read_Ini("cl", "readable", ini), "1");
  const std::string stored = Read_Ini("mail", "pass", ini);
  EXPECT_NE(stored, Password);
  EXPECT_EQ(Unprotect_Pass(stored), Password);

  const fs::path key = Protect_Key_Path();
  EXPECT_EQ(key, test("data/tolvik/key"));
  struct stat file {
  }, folder{};
  ASSERT_EQ(stat(key.c_str(), &file), 0);
  ASSERT_EQ(stat(key.parent_path().c_str(), &folder), 0);
  EXPECT_EQ(file.st_mode & 07777, 0600u);
  EXPECT_EQ(folder.st_mode & 07777, 0700u);
}

TEST_F(DailyCycle, TheTriggerWaitsForItsMinute) {
  EXPECT_FALSE(cycle().strip_shown_before_trigger) << "the window was up while the start-up box was";
}

TEST_F(DailyCycle, ASecondTolvikSaysOneIsRunningAndEndsLeavingTheFirstAlone) {
  EXPECT_TRUE(cycle().second_box_seen);
  EXPECT_EQ(cycle().second_status, 0);
  EXPECT_TRUE(cycle().first_running_after_second);
}

TEST_F(DailyCycle, CyberLoadReceivesEveryMessageFileByteForByte) {
  std::map<std::string, std::string> expected;
  for (size_t k = 0; k < std::size(Messages); ++k)
    expected["email" + std::to_string(k + 1) + ".txt"] = Messages[k].delivered;
  EXPECT_EQ(Snapshot(test("copied")), expected);
}

TEST_F(DailyCycle, CyberLoadGetsTheKeyScriptThenAltF4) {
  EXPECT_TRUE(cycle().cyberload_window_seen);
  const auto events = Read_Xev_Log(test("xev.log").string());
  // Under openbox the window manager takes F4 while Alt is down and closes the window, so xev
  // sees Alt_L alone, then the request to close. Under mutter xev gets Alt+F4 as keys, then
  // tolvik's request to close 2 s later.
  const std::vector<std::string> script{"Return", "Tab",  "Tab",   "Tab", "Left", "Down",
                                        "Right",  "Down", "space", "Tab", "Tab",  "Return"};
  std::vector<std::string> pressed = script;
  if (!Window_Manager_Takes_Alt_F4) pressed.push_back("F4");
  EXPECT_EQ(Pressed_Keys(events), pressed);
  EXPECT_TRUE(std::none_of(events.begin(), events.end(), [](const XevEvent& e) {
    return e.type.starts_with("Key") && e.synthetic;
  })) << "keys must come as typed (XTest), not sent to the window";
  const auto alt = std::find_if(events.begin(), events.end(),
                                [](const XevEvent& e) { return e.type == "KeyPress" && e.detail == "Alt_L"; });
  ASSERT_NE(alt, events.end()) << "no Alt+F4";
  EXPECT_TRUE(std::find_if(alt, events.end(), [](const XevEvent& e) {
                return e.type == "ClientMessage" && e.detail == "WM_DELETE_WINDOW";
              }) != events.end());
  EXPECT_EQ(Trimmed(Read_File(test("xev.status").string())), "0") << "xev did not end by closing its window";
  EXPECT_FALSE(cycle().cyberload_window_left);

  // The script's long pauses, on the X server's clock: 20.2 s from the first Return to the
  // first Tab, 25.4 s from the last Return to Alt+F4.
  const auto presses = Key_Press_Times(test("xev.log").string());
  ASSERT_EQ(presses.size(), pressed.size() + 1);
  ASSERT_EQ(presses[1].key, "Tab");
  ASSERT_EQ(presses[12].key, "Alt_L");
  const double to_tabs = static_cast<double>(presses[1].time_ms - presses[0].time_ms) / 1000.0;
  const double to_close = static_cast<double>(presses[12].time_ms - presses[11].time_ms) / 1000.0;
  EXPECT_GT(to_tabs, 18);
  EXPECT_LT(to_tabs, 40);
  EXPECT_GT(to_close, 23);
  EXPECT_LT(to_close, 50);
}

TEST_F(DailyCycle, TheRunCleansUpAndTolvikWaitsForTheNextDay) {
  EXPECT_TRUE(Snapshot(cycle().cyberload / "local_files/user_files").empty()) << "message files left";
  EXPECT_TRUE(cycle().strip_hidden_after);
  EXPECT_TRUE(cycle().tolvik_running_after);
  EXPECT_FALSE(cycle().faketime_memory_left) << "faketime's clock in /dev/shm, pid " << cycle().faketime;
}

TEST_F(DailyCycle, TheRunIsInTheSessionHistoryForTheUserAlone) {
  // No tray host here: the history is written all the same.
  const fs::path history = test("state/tolvik/history.log");
  const std::string lines = Read_File(history.string());
  EXPECT_TRUE(lines.starts_with("2024-06-03 7:0")) << lines;
  EXPECT_TRUE(lines.ends_with(" | 127.0.0.1 | 3 messages | 3 files written | handed to CyberLoad\n")) << lines;
  EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 1);
  const fs::path day = test("state/tolvik/sessions/2024-06-03.log");
  EXPECT_NE(Read_File(day.string()).find("RETR 3"), std::string::npos);
  for (const fs::path& path : {history, day, history.parent_path(), day.parent_path()}) {
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0) << path;
    EXPECT_EQ(info.st_mode & 0077, 0u) << path << " is open to others";
  }
}

TEST_F(DailyCycle, NothingIsLostFromTheMailbox) {
  EXPECT_EQ(cycle().mailbox_before.size(), std::size(Messages));
  EXPECT_EQ(cycle().mailbox_after, cycle().mailbox_before);
}

TEST_F(DailyCycle, ThePasswordIsExposedNowhere) {
  std::vector<std::string> holding;
  for (const auto& [name, contents] : Snapshot(cycle().folder))
    if (contents.find(Password) != std::string::npos) holding.push_back(name);
  EXPECT_EQ(holding, std::vector<std::string>{}) << "files under " << cycle().folder;

  // Dovecot logs the login, not the password.
  const std::string server_log = Read_File((Dovecot_Dir / "dovecot.log").string());
  EXPECT_NE(server_log.find("user=<" + User + ">"), std::string::npos);
  EXPECT_EQ(server_log.find(Password), std::string::npos);

  EXPECT_EQ(cycle().exposures, std::set<std::string>{});
  for (const char* program : {"tolvik-setup", "tolvik", "CyberLoad.exe", "xev"})
    EXPECT_TRUE(cycle().programs_seen.contains(program)) << program << " was never seen running";
}

}  // namespace
