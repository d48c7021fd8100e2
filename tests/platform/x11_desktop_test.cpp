/*
 * Tries the X11 desktop on real programs, files and X servers. Started scripts write their
 * arguments, folder and process numbers to the file named by RECORD, and Read_Record turns that
 * back into fields to compare. The window tests open xev windows on an X server of their own, act
 * through the Desktop, and then ask the session which window has the focus and xev's logs which
 * keys and messages arrived. Scoped variables set PATH, WINEPREFIX, RECORD and DISPLAY, and
 * DISPLAY has to be in place before the desktop that uses it is made. Two shared functions hold
 * the same expectations with and without a window manager.
 */
#include "platform/desktop.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/scoped_env.h"
#include "tests/support/temp_folder.h"
#include "tests/support/x_session.h"

namespace {

namespace fs = std::filesystem;

// Works in another folder until the end of the scope.
class ScopedFolder {
 public:
  // The old folder is noted before the change. The working folder belongs to the whole process, so
  // relative paths everywhere follow it until the scope ends.
  explicit ScopedFolder(const fs::path& folder) : old_(fs::current_path()) { fs::current_path(folder); }
  ~ScopedFolder() { fs::current_path(old_); }
  // A copy would go back to the old folder a second time, perhaps in the middle of another scope.
  ScopedFolder(const ScopedFolder&) = delete;
  ScopedFolder& operator=(const ScopedFolder&) = delete;

 private:
  fs::path old_;
};

// Replaces every "@" with the folder.
std::string At(const std::string& text, const fs::path& folder) {
  // For the folder /tmp/t, "@/wine-bin:/usr/bin:/bin" becomes "/tmp/t/wine-bin:/usr/bin:/bin".
  std::string result;
  for (char c : text) result += c == '@' ? folder.string() : std::string(1, c);
  return result;
}

// A program that writes to $RECORD its arguments, its working folder and its /proc stat line.
const std::string recorder =
    "#!/bin/sh\n"
    "{ for a in \"$@\"; do printf 'arg=%s\\n' \"$a\"; done\n"
    "  printf 'cwd=%s\\n' \"$(pwd -P)\"\n"
    "  printf 'stat=%s\\n' \"$(cat /proc/$$/stat)\"; } > \"$RECORD.part\" && mv \"$RECORD.part\" \"$RECORD\"\n";

// The mode is set last and replaces the one the new file got from the umask.
void Put_File(const fs::path& path, const std::string& contents, fs::perms mode) {
  fs::create_directories(path.parent_path());
  Write_File(path.string(), contents);
  fs::permissions(path, mode);
}

// What a started program reported about itself. The numbers stay 0 if the stat line did not come.
struct Record {
  std::vector<std::string> args;
  std::string cwd;
  pid_t pid = 0;
  pid_t session = 0;
};

// Waits for the recorder's file and reads it.
std::optional<Record> Read_Record(const std::string& path) {
  // The recorder writes to a ".part" file and renames it at the end, so once this name exists its
  // contents are complete.
  if (!Wait_Until([&] { return fs::exists(path); })) return std::nullopt;
  Record record;
  std::istringstream lines(Read_File(path));
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("arg=")) record.args.push_back(line.substr(4));
    if (line.starts_with("cwd=")) record.cwd = line.substr(4);
    // Example: "stat=4242 (run me.sh) S 4200 4242 4242 ..." is cut after the last ")", which
    // leaves "S 4200 4242 4242 ...": the state, the parent, the group and then the session, 4242.
    if (line.starts_with("stat=")) {
      // pid (name) state ppid pgrp session ...; the name may hold spaces and parentheses.
      std::istringstream fields(line.substr(line.rfind(')') + 1));
      std::string state;
      pid_t ppid = 0, group = 0;
      fields >> state >> ppid >> group >> record.session;
      // Reads the number right after "stat=" and stops at the space. It is the script's own
      // process and not that of cat, because $$ keeps the main shell's number inside $( ).
      record.pid = std::stoi(line.substr(5));
    }
  }
  return record;
}

// Once the program has ended, its process must be gone: reaped, not left as a zombie.
bool Reaped(pid_t pid) {
  // An ended process keeps its /proc entry until it has been waited for, so the entry's
  // disappearance is the proof.
  return Wait_Until([&] { return !fs::exists("/proc/" + std::to_string(pid)); });
}

// Mode 744: the owner may run the file, others may only read it.
const fs::perms executable = fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read;
// Mode 600, with no right to execute, for Windows programs that wine only reads and for files that
// must be refused.
const fs::perms readable = fs::perms::owner_read | fs::perms::owner_write;

struct StartCase {
  const char* name;
  const char* file;  // the program file under the test folder ("" for none)
  std::string contents;
  fs::perms mode;
  const char* path;      // as given to Start_Program; "@" is the test folder
  const char* path_env;  // PATH while it starts; "@/wine-bin" holds a stand-in wine
  // The result expected from Start_Program; when false, the fields after it are not looked at.
  bool started;
  std::vector<std::string> args;  // what the started program was called with
  const char* cwd;                // its working folder, under the test folder
};

TEST(X11DesktopStart, StartsProgramsDetachedInTheirFolderNeverThroughAShell) {
  TempFolder temp;
  // The recorder reports its folder with `pwd -P`, which resolves symbolic links, so the expected
  // path has to be resolved too.
  const fs::path root = fs::canonical(temp.path());
  // A stand-in wine: reg takes a moment and notes what it set, in which prefix; start records.
  Put_File(
      root / "wine-bin/wine",
      "#!/bin/sh\n"
      "if [ \"$1\" = reg ]; then sleep 0.3; printf '%s|%s\\n' \"$WINEPREFIX\" \"$*\" >> \"$RECORD.reg\"; exit 0; fi\n" +
          recorder.substr(recorder.find('\n') + 1),
      executable);
  // Used as the whole PATH of one case, so that no wine can be found even on a machine that has
  // one.
  fs::create_directories(root / "empty-bin");
  // Windows programs begin with the letters MZ. The length 8 is given because the text holds NUL
  // bytes, which would cut it short after the third byte.
  const std::string exe("MZ\x90\0\3\0\0\0", 8);
  // The order counts: the last case starts "@/win", which is a folder there because the wine case
  // before it put its program inside.
  const StartCase cases[] = {
      {"a path with a space and a semicolon",
       "Cyber Load;x/run me.sh",
       recorder,
       executable,
       "@/Cyber Load;x/run me.sh",
       "/usr/bin:/bin",
       true,
       {},
       "Cyber Load;x"},
      {"a drive path inside the Wine prefix",
       "prefix/dosdevices/c:/Program Files/CL/CyberLoad.exe",
       recorder,
       executable,
       "c:\\Program Files\\CL\\CyberLoad.exe",
       "/usr/bin:/bin",
       true,
       {},
       "prefix/dosdevices/c:/Program Files/CL"},
      {"a relative path with backslashes",
       "bin/prog",
       recorder,
       executable,
       "bin\\prog",
       "/usr/bin:/bin",
       true,
       {},
       "bin"},
      {"a Windows program through wine, its window shown",
       "win/CyberLoad.exe",
       exe,
       readable,
       "@/win/CyberLoad.exe",
       "@/wine-bin:/usr/bin:/bin",
       true,
       {"start", "/unix", "@/win/CyberLoad.exe"},
       "win"},
      {"a Windows program without wine",
       "nowine/CyberLoad.exe",
       exe,
       executable,
       "@/nowine/CyberLoad.exe",
       "@/empty-bin",
       false,
       {},
       ""},
      {"a missing file", "", "", readable, "@/missing/CyberLoad.exe", "/usr/bin:/bin", false, {}, ""},
      {"a file that may not be executed",
       "plain/prog",
       recorder,
       readable,
       "@/plain/prog",
       "/usr/bin:/bin",
       false,
       {},
       ""},
      // execvp would hand this to /bin/sh.
      {"a text without a #! line",
       "nosh/prog",
       "printf x > \"$RECORD\"\n",
       executable,
       "@/nosh/prog",
       "/usr/bin:/bin",
       false,
       {},
       ""},
      {"a folder", "", "", readable, "@/win", "/usr/bin:/bin", false, {}, ""},
  };
  const auto desktop = Make_X11_Desktop();
  const ScopedFolder in_root(root);  // for the relative path
  // Wine keeps its drives under dosdevices, so "c:\Program Files\CL\CyberLoad.exe" has to be found
  // at prefix/dosdevices/c:/Program Files/CL/CyberLoad.exe below the root.
  ScopedEnv prefix("WINEPREFIX", (root / "prefix").string());
  int index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (*c.file) Put_File(root / c.file, c.contents, c.mode);
    // A new file for each case, so the record of an earlier program cannot be taken for this
    // one's.
    const std::string record_path = (root / ("record-" + std::to_string(++index))).string();
    ScopedEnv record_env("RECORD", record_path);
    bool started = false;
    {
      // PATH is narrowed just for the start. The started program inherits it, which is why the
      // cases that run keep /usr/bin and /bin: the recorder needs cat and mv.
      ScopedEnv path_env("PATH", At(c.path_env, root));
      started = desktop->Start_Program(At(c.path, root));
    }
    // A wrong result ends the whole test, since waiting for a record would make no sense.
    ASSERT_EQ(started, c.started);
    if (!c.started) continue;
    const auto record = Read_Record(record_path);
    ASSERT_TRUE(record) << "the program did not run";
    std::vector<std::string> args;
    // The expected arguments carry "@" as well and can be filled in only now that the folder is
    // known.
    for (const auto& arg : c.args) args.push_back(At(arg, root));
    EXPECT_EQ(record->args, args);
    EXPECT_EQ(record->cwd, (root / c.cwd).string());
    // A process that has made a session of its own leads it, and the session's number is then the
    // process's number.
    EXPECT_EQ(record->session, record->pid) << "not in a session of its own";
    EXPECT_TRUE(Reaped(record->pid)) << "left as a zombie";
    // Wine lets a window started minimised take the focus only with this, set before the start.
    if (!c.args.empty()) {
      // Only the wine case has arguments. Its reg step sleeps 0.3 s before it notes anything, and
      // this file is read without a wait, so the check also shows that reg had ended before the
      // program was started.
      EXPECT_EQ(Read_File(record_path + ".reg"), (root / "prefix").string() +
                                                     "|reg add HKCU\\Software\\Wine\\AppDefaults\\CyberLoad.exe\\X11 "
                                                     "Driver /v UseTakeFocus /t REG_SZ /d N /f\n");
    }
  }
}

struct DeleteCase {
  const char* name;
  const char* file;  // made under the test folder first; a trailing "/" makes a folder
  const char* path;  // as given to Delete_File; "@" is the test folder
  bool deleted;
  // True takes away the right to write in the parent folder while the file is being deleted.
  bool read_only_folder = false;
};

TEST(X11DesktopDelete, RemovesTheFileAndReportsWhatCannotBeRemoved) {
  TempFolder temp;
  const fs::path& root = temp.path();
  // Here too the drive path "c:\CL\email2.txt" is looked up below prefix/dosdevices/c:.
  ScopedEnv prefix("WINEPREFIX", (root / "prefix").string());
  std::vector<DeleteCase> cases = {
      {"a native path", "a.txt", "@/a.txt", true},
      {"backslashes after the folder", "cl/local_files/user_files/email1.txt",
       "@/cl/local_files\\user_files\\email1.txt", true},
      {"a drive path inside the Wine prefix", "prefix/dosdevices/c:/CL/email2.txt", "c:\\CL\\email2.txt", true},
      {"a missing file", "", "@/gone.txt", false},
      {"a folder", "folder/", "@/folder", false},
  };
  // The superuser may remove it all the same.
  if (geteuid() != 0) cases.push_back({"a file in a read-only folder", "locked/a.txt", "@/locked/a.txt", false, true});
  const auto desktop = Make_X11_Desktop();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = root / c.file;
    // A folder has to be refused and left standing, even though it is empty.
    if (std::string(c.file).ends_with('/')) fs::create_directories(file);
    else if (*c.file) Put_File(file, "x", readable);
    // Removing a name needs the right to write in its folder, not in the file. Read and search
    // stay allowed, so the check below can still see the file.
    if (c.read_only_folder) fs::permissions(file.parent_path(), fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_EQ(desktop->Delete_File(At(c.path, root)), c.deleted);
    // The case without a file made nothing, so there only the result counts.
    if (*c.file) {
      EXPECT_EQ(fs::exists(file), !c.deleted);
    }
    // Given back so that the file can be removed when the test cleans up.
    if (c.read_only_folder) fs::permissions(file.parent_path(), fs::perms::owner_all);
  }
}

int Unused_Display_Number() {
  // Test processes running side by side begin at different numbers: process 12345 starts at 300 +
  // 345 = 645. An X server leaves a socket and a lock file, and either one marks a number as
  // taken. The number is found, not reserved.
  for (int number = 300 + getpid() % 500;; ++number)
    if (!fs::exists("/tmp/.X11-unix/X" + std::to_string(number)) &&
        !fs::exists("/tmp/.X" + std::to_string(number) + "-lock"))
      return number;
}

TEST(X11DesktopWithoutDisplay, WindowOperationsFailAndProgramsAndFilesStillWork) {
  TempFolder temp;
  const fs::path root = fs::canonical(temp.path());
  Put_File(root / "prog", recorder, executable);
  ScopedEnv path("PATH", "/usr/bin:/bin");  // for the recorder's tools
  // Three ways to have no server. nullopt removes the variable, which is not the same as setting
  // it to nothing.
  const struct {
    const char* name;
    std::optional<std::string> display;
  } cases[] = {
      {"DISPLAY unset", std::nullopt},
      {"DISPLAY empty", ""},
      {"no server on the display", ":" + std::to_string(Unused_Display_Number())},
  };
  int index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedEnv display("DISPLAY", c.display);
    const std::string record_path = (root / ("record-" + std::to_string(++index))).string();
    ScopedEnv record_env("RECORD", record_path);
    // Made inside the loop, after DISPLAY is set, and it has to succeed without a server.
    const auto desktop = Make_X11_Desktop();
    EXPECT_EQ(desktop->Activate_Window(" CyberLoad"), Desktop::Activation::No_Window);
    EXPECT_FALSE(desktop->Program_Has_Focus());
    EXPECT_FALSE(desktop->Close_Program_Window(" CyberLoad"));
    // Has no result to check; it must simply return without ending the process.
    desktop->Send_Keys("{enter}{alt}{f4}");
    EXPECT_TRUE(desktop->Start_Program((root / "prog").string()));
    EXPECT_TRUE(Read_Record(record_path));
    Write_File((root / "email1.txt").string(), "x");
    EXPECT_TRUE(desktop->Delete_File((root / "email1.txt").string()));
  }
}

TEST(X11DesktopDisplay, ReachesAServerStartedLaterAndOneRestarted) {
  if (const auto missing = XSession::Missing_Tools(false); !missing.empty())
    GTEST_SKIP() << missing.front() << " is not installed";
  const int number = Unused_Display_Number();
  ScopedEnv display("DISPLAY", ":" + std::to_string(number));
  // Made while no server has that number, and used unchanged through both rounds: it has to
  // connect again when needed and not just once at the start.
  const auto desktop = Make_X11_Desktop();
  EXPECT_EQ(desktop->Activate_Window(" CyberLoad"), Desktop::Activation::No_Window);
  for (const char* round : {"a server started after the desktop", "the server started again"}) {
    SCOPED_TRACE(round);
    // Ends with its round, so the second server starts on the same number after the first has
    // gone, and the desktop is left with a dead connection each time.
    XSession session({.window_manager = false, .display_number = number});
    ASSERT_TRUE(session.Started());
    ASSERT_GT(session.Start_Xev(" CyberLoad", ""), 0);
    EXPECT_EQ(desktop->Activate_Window(" CyberLoad"), Desktop::Activation::Focused);
    EXPECT_TRUE(Wait_Until([&] { return session.Focused_Window_Name() == " CyberLoad"; }));
  }
  // The connection is broken: Xlib would end the process here unless told otherwise.
  EXPECT_EQ(desktop->Activate_Window(" CyberLoad"), Desktop::Activation::No_Window);
  desktop->Send_Keys("{enter}");
}

// Each test gets its own Xvfb, with or without openbox, and a desktop that uses it.
template <bool Window_Manager>
class XDesktopTest : public testing::Test {
 protected:
  // Skipping or failing here keeps the test body from running. The server comes first, then
  // DISPLAY with its name, and the desktop last, as it finds the server through that variable.
  void SetUp() override {
    if (const auto missing = XSession::Missing_Tools(Window_Manager); !missing.empty())
      GTEST_SKIP() << missing.front() << " is not installed";
    session_.emplace(XSession::Options{.window_manager = Window_Manager});
    ASSERT_TRUE(session_->Started());
    display_.emplace("DISPLAY", session_->Display_Name());
    desktop_ = Make_X11_Desktop();
  }

  std::string Log(const std::string& name) const { return temp_.file(name + ".log"); }
  std::string Focus() const { return session_->Focused_Window_Name(); }
  // A change of focus passes through the X server and perhaps a window manager, so it is waited
  // for and not read once.
  bool Focus_Becomes(const std::string& title) const {
    return Wait_Until([&] { return Focus() == title; });
  }

  // The members are destroyed in reverse order: the desktop first, then DISPLAY goes back to its
  // old value, then the X server ends, and the folder with the logs goes last. Changing the order
  // would take the server away from a desktop still in use.
  TempFolder temp_;
  std::optional<XSession> session_;
  std::optional<ScopedEnv> display_;
  std::unique_ptr<Desktop> desktop_;
};
using X11DesktopUnderOpenbox = XDesktopTest<true>;
using X11DesktopWithoutWindowManager = XDesktopTest<false>;

std::vector<std::string> Pressed(const std::string& log) { return Pressed_Keys(Read_Xev_Log(log)); }

// True once every key pressed so far has been released too.
bool All_Released(const std::string& log, size_t count) {
  // Both counts come from one reading of the log. Waiting for the releases too means that no
  // counted key is still down when the next step begins.
  const auto events = Read_Xev_Log(log);
  return Pressed_Keys(events).size() >= count && Released_Keys(events).size() >= count;
}

TEST_F(X11DesktopUnderOpenbox, ActivatesTheExactTitleElseAPrefixComparedCaseSensitively) {
  // Started in this order; each new or activated window goes on top of the others.
  for (const char* title : {" CYBERLOAD", " CyberLoad", " CyberLoad Setup", "Tolvik [1.0] (beta)*"})
    ASSERT_GT(session_->Start_Xev(title, ""), 0) << title;
  struct Step {
    const char* name;
    const char* title;
    const char* focused;  // the window that must get the focus; nullptr: activation fails
  };
  // The steps put the look-alike titles now below, now above the one asked for, so that a
  // search taking its first hit unconfirmed, or trying the prefix first, picks a wrong one.
  const Step steps[] = {
      {"exact title", " CyberLoad", " CyberLoad"},
      {"exact title with regex characters", "Tolvik [1.0] (beta)*", "Tolvik [1.0] (beta)*"},
      {"exact title, look-alikes below it", " CyberLoad", " CyberLoad"},
      {"exact title in capitals", " CYBERLOAD", " CYBERLOAD"},
      {"prefix", " CyberLoad S", " CyberLoad Setup"},
      {"exact title, look-alikes above it", " CyberLoad", " CyberLoad"},
      {"prefix with regex characters", "Tolvik [1.0]", "Tolvik [1.0] (beta)*"},
      {"prefix in capitals, look-alikes below it", " CYBER", " CYBERLOAD"},
      {"exact title again", " CyberLoad", " CyberLoad"},
      {"prefix in capitals, look-alikes around it", " CYBER", " CYBERLOAD"},
      {"no such title", "Nothing", nullptr},
      {"without the leading space", "CyberLoad", nullptr},
      {"in another case", " cyberload", nullptr},
      {"longer than every title", " CyberLoad Setup 2", nullptr},
      {"a dot is no wildcard", " Cyber.oad", nullptr},
      {"empty title", "", nullptr},
  };
  // In the first step " CyberLoad Setup" lies above " CyberLoad" and begins with the same text, so
  // a search by prefix from the top would take it. The exact title has to win before any prefix is
  // tried.
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    // Noted before the attempt, because one that finds nothing must leave the focus where it was.
    const std::string before = Focus();
    if (step.focused) {
      EXPECT_EQ(desktop_->Activate_Window(step.title), Desktop::Activation::Focused);
      EXPECT_TRUE(Focus_Becomes(step.focused)) << "the focus is on \"" << Focus() << '"';
    } else {
      EXPECT_EQ(desktop_->Activate_Window(step.title), Desktop::Activation::No_Window);
      EXPECT_EQ(Focus(), before);
    }
  }
}

TEST_F(X11DesktopUnderOpenbox, ActivationRestoresAMinimisedWindow) {
  ASSERT_GT(session_->Start_Xev(" CyberLoad", ""), 0);
  ASSERT_GT(session_->Start_Xev("Tolvik", ""), 0);
  ASSERT_TRUE(session_->Minimize_Window(" CyberLoad"));
  // Minimising takes a moment, and the activation would prove nothing if the window were still on
  // the screen.
  ASSERT_TRUE(Wait_Until([&] { return !session_->Has_Window(" CyberLoad"); }));
  EXPECT_EQ(desktop_->Activate_Window(" CyberLoad"), Desktop::Activation::Focused);
  // Checked without a wait: when Activate_Window reports Focused, the window has to be visible
  // again already.
  EXPECT_TRUE(session_->Has_Window(" CyberLoad"));
}

TEST_F(X11DesktopUnderOpenbox, TypesIntoTheFocusedWindowAndAltF4ClosesIt) {
  const std::string log = Log("cyberload");
  const pid_t xev = session_->Start_Xev(" CyberLoad", log);
  ASSERT_GT(xev, 0);
  // Names in braces stand for special keys and everything else is typed as it is. The last text is
  // three keys in one call, so these seven calls press nine keys.
  for (const char* keys : {"{enter}", "{tab}", "{left}", "{down}", "{right}", " ", "aZ!"}) desktop_->Send_Keys(keys);
  // Named as X names them: the space bar is "space" and "!" is "exclam". The capital is one entry,
  // "Z", with no separate one for Shift.
  const std::vector<std::string> expected{"Return", "Tab", "Left", "Down", "Right", "space", "a", "Z", "exclam"};
  EXPECT_TRUE(Wait_Until([&] { return All_Released(log, expected.size()); }));
  EXPECT_EQ(Pressed(log), expected);
  for (const auto& event : Read_Xev_Log(log)) {
    if (event.type.starts_with("Key")) {
      // X marks events that another client sent directly as synthetic, and many programs ignore
      // those. The keys have to look as if they came from the keyboard.
      EXPECT_FALSE(event.synthetic) << event.type << ' ' << event.detail;
    }
  }

  desktop_->Send_Keys("{alt}{f4}");
  int status = -1;
  // The window manager asks the window to close and xev then ends by itself with status 0; a
  // killed process would not pass the next check.
  ASSERT_TRUE(session_->Wait_Exit(xev, std::chrono::seconds(5), &status)) << "the window stayed";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // Read once xev has exited, when nothing more can be added to its log.
  const auto events = Read_Xev_Log(log);
  EXPECT_TRUE(std::any_of(events.begin(), events.end(), [](const XevEvent& e) {
    return e.type == "ClientMessage" && e.detail == "WM_DELETE_WINDOW";
  })) << "closed otherwise than by the window manager's close";
}

TEST_F(X11DesktopWithoutWindowManager, RaisesAndFocusesAndTypesIntoTheFocusedWindow) {
  const std::string first = Log("first"), second = Log("second");
  ASSERT_GT(session_->Start_Xev(" CyberLoad", first), 0);
  ASSERT_GT(session_->Start_Xev(" CyberLoad Setup", second), 0);
  // Shows that the focus found below is the desktop's own work: no window manager is there to hand
  // it out.
  ASSERT_EQ(Focus(), "") << "nothing but the desktop may focus a window here";

  ASSERT_EQ(desktop_->Activate_Window(" CyberLoad"), Desktop::Activation::Focused);
  ASSERT_EQ(Focus(), " CyberLoad");
  desktop_->Send_Keys("{tab}");
  desktop_->Send_Keys("{alt}{f4}");
  // With nobody to catch Alt+F4, the F4 arrives in the window itself. Alt is not listed as a key
  // of its own but checked in the event's state below.
  const std::vector<std::string> first_keys{"Tab", "F4"};
  EXPECT_TRUE(Wait_Until([&] { return All_Released(first, first_keys.size()); }));
  EXPECT_EQ(Pressed(first), first_keys);
  for (const auto& event : Read_Xev_Log(first)) {
    if (event.type == "KeyPress" && event.detail == "F4") {
      // 0x8 is the X mask Mod1, where the usual keyboard map has Alt.
      EXPECT_TRUE(event.state & 0x8) << "F4 without Alt";
    }
  }
  EXPECT_TRUE(session_->Has_Window(" CyberLoad")) << "no window manager, so Alt+F4 closes nothing";

  ASSERT_EQ(desktop_->Activate_Window(" CyberLoad Setup"), Desktop::Activation::Focused);
  ASSERT_EQ(Focus(), " CyberLoad Setup");
  desktop_->Send_Keys("x");
  const std::vector<std::string> second_keys{"x"};
  EXPECT_TRUE(Wait_Until([&] { return All_Released(second, second_keys.size()); }));
  EXPECT_EQ(Pressed(second), second_keys);
  // The first log must be as it was before: the "x" went to the focused window alone.
  EXPECT_EQ(Pressed(first), first_keys);

  // An unmapped window is no window the user sees: the prefix finds the other one.
  ASSERT_TRUE(session_->Minimize_Window(" CyberLoad"));
  ASSERT_TRUE(Wait_Until([&] { return !session_->Has_Window(" CyberLoad"); }));
  // The exact title belongs to a hidden window, so the search goes on to the prefix and finds "
  // CyberLoad Setup", the one left on the screen.
  EXPECT_EQ(desktop_->Activate_Window(" CyberLoad"), Desktop::Activation::Focused);
  EXPECT_EQ(Focus(), " CyberLoad Setup");
  EXPECT_EQ(desktop_->Activate_Window(" CyberLoad2"), Desktop::Activation::No_Window);
}

// The desktop tells the started program's windows (its main window and a dialog, made by its
// children) from every other one, another program's of the same title too, and closes only its own.
void Expect_Program_Windows_Told_Apart(XSession& session, Desktop& desktop, const TempFolder& temp) {
  // One log per window, so that each key and each request to close can be traced to the window
  // that got it.
  const std::string own = temp.file("own.log"), dialog = temp.file("dialog.log"), other = temp.file("other.log"),
                    editor = temp.file("editor.log");
  ASSERT_GT(session.Start_Xev("Editor", editor), 0);
  const pid_t other_program = session.Start_Xev(" CyberLoad", other);
  ASSERT_GT(other_program, 0);
  const fs::path program = temp.path() / "cyberload";
  // The script starts two xev processes in the background and waits for them. The windows
  // therefore belong to its children and not to the process that was started, and the desktop has
  // to recognise them all the same.
  Put_File(program,
           "#!/bin/sh\n" + Xev_Command(" CyberLoad", own) + " &\n" + Xev_Command(" CyberLoad - Transfer", dialog) +
               " &\nwait\n",
           executable);
  ASSERT_TRUE(desktop.Start_Program(program.string()));
  // Two windows bear the title " CyberLoad", the other program's and the started one's, so the
  // count tells that both are up.
  ASSERT_TRUE(Wait_Until(
      [&] { return session.Windows_Titled(" CyberLoad") == 2 && session.Has_Window(" CyberLoad - Transfer"); }));

  const struct {
    const char* name;
    const char* title;
    // 0 where the title is enough to name the window; " CyberLoad" is on two windows, so there the
    // process decides.
    pid_t client;
    bool own;
  } focus_cases[] = {
      {"the user's editor", "Editor", 0, false},
      {"another program's window of the same title", " CyberLoad", other_program, false},
      {"the program's dialog", " CyberLoad - Transfer", 0, true},
  };
  for (const auto& c : focus_cases) {
    SCOPED_TRACE(c.name);
    // The focus is moved from outside the desktop, which must find out by itself whose window has
    // it.
    ASSERT_TRUE(session.Focus_As_User(c.title, c.client));
    EXPECT_EQ(desktop.Program_Has_Focus(), c.own);
  }

  // From the other program's window, activation goes to the program's own of that title.
  ASSERT_TRUE(session.Focus_As_User(" CyberLoad", other_program));
  ASSERT_EQ(desktop.Activate_Window(" CyberLoad"), Desktop::Activation::Focused);
  EXPECT_TRUE(desktop.Program_Has_Focus());
  desktop.Send_Keys("{tab}");
  EXPECT_TRUE(Wait_Until([&] { return All_Released(own, 1); }));
  // The two windows cannot be told apart by title; the logs show which one received the key.
  EXPECT_EQ(Pressed(own), std::vector<std::string>{"Tab"});
  EXPECT_EQ(Pressed(other), std::vector<std::string>{});

  // Closed by title: the main window, then by prefix the dialog; never the other program's.
  for (const auto& [log, windows_left] : {std::pair{own, 1}, std::pair{dialog, 0}}) {
    SCOPED_TRACE(log);
    const int left = windows_left;  // a structured binding cannot be captured by clang's lambdas
    EXPECT_TRUE(desktop.Close_Program_Window(" CyberLoad"));
    // The other program's window is the + 1. Three windows stand at first; closing the main one
    // leaves 2 = 1 + 1, and closing the dialog leaves 1 = 0 + 1.
    EXPECT_TRUE(Wait_Until([&] {
      return session.Windows_Titled(" CyberLoad") + session.Windows_Titled(" CyberLoad - Transfer") == left + 1;
    }));
    // The window was asked to close by message and its program was not killed; the log is that of
    // the window due in this round.
    EXPECT_TRUE(Has_Xev_Event(log, "ClientMessage", "WM_DELETE_WINDOW"));
  }
  EXPECT_FALSE(desktop.Close_Program_Window(" CyberLoad")) << "only the other program's window is left";
  EXPECT_TRUE(session.Has_Window(" CyberLoad"));
  // Having the same title was not enough for a request to close, even once it was the last window
  // bearing it.
  EXPECT_FALSE(Has_Xev_Event(other, "ClientMessage", "WM_DELETE_WINDOW"));
  EXPECT_EQ(Pressed(editor), std::vector<std::string>{});
}

// A Windows program, started by Wine on its own, is known by the class Wine gives its windows;
// a withdrawn window of its is neither activated nor asked to close.
void Expect_Wine_Program_Known_By_Class(XSession& session, Desktop& desktop, const TempFolder& temp) {
  const std::string own = temp.file("wine-own.log");
  const fs::path& root = temp.path();
  Put_File(root / "wine-bin/wine",
           "#!/bin/sh\n[ \"$1\" = reg ] && exit 0\nexec " + Xev_Command(" CyberLoad", own) + "\n", executable);
  Put_File(root / "win/CyberLoad.exe", std::string("MZ\x90\0\3\0\0\0", 8), readable);
  ASSERT_GT(session.Start_Xev("Notepad", ""), 0);
  // Plays a second Wine program: it has a class of the same kind, but with another program's name.
  ASSERT_TRUE(session.Set_Class("Notepad", "notepad.exe", "notepad.exe"));
  {
    const char* path = std::getenv("PATH");
    ScopedEnv path_env("PATH", (root / "wine-bin").string() + ":" + (path ? path : "/usr/bin:/bin"));
    ASSERT_TRUE(desktop.Start_Program((root / "win/CyberLoad.exe").string()));
  }
  ASSERT_TRUE(Wait_Until([&] { return session.Has_Window(" CyberLoad"); }));
  // The class is the started file's name in lower case: CyberLoad.exe gives "cyberload.exe". It
  // can be set only once the window exists.
  ASSERT_TRUE(session.Set_Class(" CyberLoad", "cyberload.exe", "cyberload.exe"));

  ASSERT_TRUE(session.Focus_As_User("Notepad"));
  EXPECT_FALSE(desktop.Program_Has_Focus()) << "another Wine program";
  ASSERT_TRUE(session.Withdraw_Window(" CyberLoad"));
  ASSERT_TRUE(Wait_Until([&] { return !session.Has_Window(" CyberLoad"); }));
  // A minimised window is restored under openbox, as tested above; a withdrawn one counts as no
  // window, and the focus must not move.
  EXPECT_EQ(desktop.Activate_Window(" CyberLoad"), Desktop::Activation::No_Window);
  EXPECT_EQ(session.Focused_Window_Name(), "Notepad");
  EXPECT_FALSE(desktop.Close_Program_Window(" CyberLoad"));

  ASSERT_TRUE(session.Map_Window(" CyberLoad"));
  ASSERT_TRUE(Wait_Until([&] { return session.Has_Window(" CyberLoad"); }));
  // The window may have gained the focus by appearing, so it is moved away again; otherwise the
  // activation would have nothing to do.
  ASSERT_TRUE(session.Focus_As_User("Notepad"));
  ASSERT_EQ(desktop.Activate_Window(" CyberLoad"), Desktop::Activation::Focused);
  EXPECT_TRUE(desktop.Program_Has_Focus());
  EXPECT_TRUE(desktop.Close_Program_Window(" CyberLoad"));
  EXPECT_TRUE(Wait_Until([&] { return !session.Has_Window(" CyberLoad"); }));
  // The only earlier attempt to close came while the window was withdrawn and reported failure, so
  // this request belongs to the call just made.
  EXPECT_TRUE(Has_Xev_Event(own, "ClientMessage", "WM_DELETE_WINDOW"));
}

TEST_F(X11DesktopUnderOpenbox, TellsTheStartedProgramsWindowsFromOthersAndClosesOnlyThose) {
  Expect_Program_Windows_Told_Apart(*session_, *desktop_, temp_);
}

// The same expectations with no manager to help: windows then lie directly on the root window, and
// nothing but the desktop and the test moves the focus.
TEST_F(X11DesktopWithoutWindowManager, TellsTheStartedProgramsWindowsFromOthersAndClosesOnlyThose) {
  Expect_Program_Windows_Told_Apart(*session_, *desktop_, temp_);
}

TEST_F(X11DesktopUnderOpenbox, KnowsAWindowsProgramByItsWineClassAndPassesOverAWithdrawnWindow) {
  Expect_Wine_Program_Known_By_Class(*session_, *desktop_, temp_);
}

// Here a withdrawn window and a minimised one are both simply unmapped, and neither may be found.
TEST_F(X11DesktopWithoutWindowManager, KnowsAWindowsProgramByItsWineClassAndPassesOverAWithdrawnWindow) {
  Expect_Wine_Program_Known_By_Class(*session_, *desktop_, temp_);
}

}  // namespace
