// The real tolvik told to end by the session (SIGTERM at shutdown, SIGHUP at logout) in the
// middle of a delivery run, its message file written: it ends as Quit ends it, the file deleted.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <sys/wait.h>

#include "tests/support/event_loop.h"
#include "tests/support/faulty_pop3_server.h"
#include "tests/support/pop3_scripts.h"
#include "tests/support/private_user.h"
#include "tests/support/settings_file.h"
#include "tests/support/temp_folder.h"
#include "tests/support/x_session.h"

namespace {

namespace fs = std::filesystem;

// The parameter is the signal number handed to kill(), so both signals must pass the same checks.
class Termination : public testing::TestWithParam<int> {};

TEST_P(Termination, ARunEndedByTheSessionDeletesItsMessageFile) {
  // False asks for the tools without a window manager, matching the session started below with
  // window_manager off.
  const auto missing = XSession::Missing_Tools(false);
  if (!missing.empty()) GTEST_SKIP() << missing.front() << " is not installed";
  TempFolder folder;
  Use_Private_User_Folders(folder.path());
  // Must come before tolvik is started: a running process does not see later changes to its
  // parent's environment.
  unsetenv("QT_QPA_PLATFORM");  // tolvik on the X server, as on a desktop
  const fs::path install = folder.path() / "install", cyberload = folder.path() / "cyberload";
  fs::create_directories(install);
  fs::create_directories(cyberload / "local_files/user_files");
  // tolvik runs from a copy in the temporary folder, next to the tolvik.ini written below.
  fs::copy_file(TOLVIK_PROGRAM, install / "tolvik");
  // A CyberLoad that starts and ends at once: the run goes on with its script regardless.
  Write_File((cyberload / "CyberLoad.exe").string(), "#!/bin/sh\nexit 0\n");
  // The script is started as a program, so it needs the execute bit.
  fs::permissions(cyberload / "CyberLoad.exe", fs::perms::owner_all);

  const std::string mail = Mail("ann@example.org", "Note", "Hello\r\n");
  // Seven replies answer six commands because the first, "+OK ready", is the greeting sent before
  // any command. RETR 1 is followed directly by QUIT, with no DELE between them.
  FaultyPop3Server server(
      {"USER bob\r\n", "PASS s3cret\r\n", "STAT\r\n", "LIST\r\n", "RETR 1\r\n", "QUIT\r\n"},
      {"+OK ready\r\n", "+OK\r\n", "+OK\r\n", Status_Reply(1), List_Reply({mail}), Retr_Reply(mail), "+OK bye\r\n"});
  // Written only once the server exists, since its port goes into the settings.
  Write_Settings((install / "tolvik.ini").string(), {{{"cl", "loc"}, cyberload.string() + "/"},
                                                     {{"time", "hour"}, "7"},
                                                     {{"time", "min"}, "05"},
                                                     {{"time", "ampm"}, "AM"},
                                                     {{"mail", "server"}, "127.0.0.1"},
                                                     {{"mail", "port"}, std::to_string(server.Port())},
                                                     {{"mail", "user"}, "bob"},
                                                     {{"mail", "pass"}, "s3cret"}});

  XSession x(XSession::Options{.window_manager = false});
  ASSERT_TRUE(x.Started()) << x.Failure();
  const pid_t tolvik = x.Start_Client({(install / "tolvik").string(), "--deliver-now"}, folder.file("tolvik.log"));
  ASSERT_GT(tolvik, 0);
  const fs::path message = cyberload / "local_files/user_files/email1.txt";
  // The signal must wait for this file: sent earlier, it could end tolvik before anything was
  // written, and the check that the file is gone would prove nothing.
  ASSERT_TRUE(Run_Until([&] { return fs::exists(message); }, 30000)) << Read_File(folder.file("tolvik.log"));

  kill(tolvik, GetParam());
  int status = 0;
  // A wait of zero makes each try a mere poll, leaving the 10 s limit to Run_Until.
  EXPECT_TRUE(Run_Until([&] { return x.Wait_Exit(tolvik, std::chrono::milliseconds(0), &status); }, 10000))
      << "tolvik did not end";
  // A process killed by an unhandled SIGTERM or SIGHUP fails WIFEXITED, so this passes only if
  // tolvik exited by itself with code 0.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "ended as Quit ends it, status " << status;
  EXPECT_FALSE(fs::exists(message)) << "the message file is left for the handheld";
  EXPECT_EQ(Read_File((folder.path() / "state/tolvik/history.log").string()), "")
      << "the run it ended is not recorded as if it had gone through";
}

// The suffix names the occasion, not the signal: the SIGTERM case is
// Signals/Termination.ARunEndedByTheSessionDeletesItsMessageFile/Shutdown.
INSTANTIATE_TEST_SUITE_P(Signals, Termination, testing::Values(SIGTERM, SIGHUP),
                         [](const testing::TestParamInfo<int>& test) {
                           return test.param == SIGTERM ? std::string("Shutdown") : std::string("Logout");
                         });

}  // namespace
