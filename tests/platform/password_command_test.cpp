#include "platform/password_command.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <thread>

#include <sys/stat.h>

#include "tests/support/temp_folder.h"

namespace {

using namespace std::chrono_literals;

struct Case {
  const char* name;
  std::string command;
  std::optional<std::string> password;
  std::string failure;
};

void Expect_Outcomes(const std::vector<Case>& cases, std::chrono::milliseconds limit = Password_Command_Limit) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PasswordCommandResult result = Run_Password_Command(c.command, limit);
    EXPECT_EQ(result.password, c.password);
    EXPECT_EQ(result.failure, c.failure);
  }
}

TEST(PasswordCommand, ItsFirstLineIsThePassword) {
  Expect_Outcomes({
      {"the first line only", R"(printf 'hunter2\nsecond line\n')", "hunter2", ""},
      {"without a line end", "printf s3cret", "s3cret", ""},
      {"a CR LF line end", R"(printf 'pw\r\n')", "pw", ""},
      {"blanks inside stay", R"(printf '%s\n' '  a b  ')", "  a b  ", ""},
      {"quoted words as one argument each", R"(printf '%s|%s\n' "a b" c\ d)", "a b|c d", ""},
      {"no shell expands anything", R"(printf '%s\n' $HOME;x)", "$HOME;x", ""},
      {"a path names the program", R"(/usr/bin/printf 'tok\n')", "tok", ""},
      {"errors printed beside", R"(sh -c 'echo warning >&2; echo pw')", "pw", ""},
      {"megabytes of errors are read and dropped", R"(sh -c 'head -c 3000000 /dev/zero >&2; echo pw')", "pw", ""},
      {"a long token", "head -c 900000 /dev/zero", std::string(900000, '\0'), ""},
  });
}

TEST(PasswordCommand, AFailureIsToldInWords) {
  Expect_Outcomes({
      {"an exit code and the first line of errors",
       R"(sh -c 'echo "gpg: decryption failed: No secret key" >&2; echo more >&2; echo pw; exit 2')", std::nullopt,
       "The password command failed (exit 2): gpg: decryption failed: No secret key"},
      {"an exit code alone", "false", std::nullopt, "The password command failed (exit 1)."},
      {"a signal", R"(sh -c 'kill -TERM $$')", std::nullopt, "The password command failed (signal 15)."},
      {"no output", "true", std::nullopt, "The password command printed no password."},
      {"an empty first line", R"(printf '\npw\n')", std::nullopt, "The password command printed no password."},
      {"a program that is not there", "no-such-program-27 x", std::nullopt,
       "The password command could not be started: no-such-program-27 is not on PATH."},
      {"a file that is no program", "/etc/passwd", std::nullopt,
       "The password command could not be started: /etc/passwd: Permission denied"},
      {"an unclosed quote", "printf 'pw", std::nullopt,
       "The password command has an unclosed quote or ends in a backslash."},
      {"nothing", "  ", std::nullopt, "The password command is empty."},
  });
}

TEST(PasswordCommand, AScriptWithoutItsInterpreterLineIsNotHandedToAShell) {
  TempFolder folder;
  const std::string script = folder.file("pw");
  Write_File(script, "echo pw\n");
  chmod(script.c_str(), 0700);
  Expect_Outcomes({{"no #! line", script, std::nullopt,
                    "The password command could not be started: " + script + ": Exec format error"}});
}

TEST(PasswordCommand, OneThatPrintsMegabytesIsStopped) {
  Expect_Outcomes({
      {"one long line", "head -c 5000000 /dev/zero", std::nullopt, "The password command printed more than 1024 KB."},
      {"without end", "yes", std::nullopt, "The password command printed more than 1024 KB."},
      {"a password, then megabytes", R"(sh -c 'echo pw; head -c 2000000 /dev/zero')", std::nullopt,
       "The password command printed more than 1024 KB."},
  });
}

TEST(PasswordCommand, OneThatHangsIsKilledWithWhatItStarted) {
  TempFolder folder;
  const std::string pid_file = folder.file("pid");
  Expect_Outcomes(
      {
          {"waiting", "sleep 60", std::nullopt, "The password command did not finish within 1 s."},
          {"its output closed, still running", R"(sh -c 'exec >&- 2>&-; sleep 60')", std::nullopt,
           "The password command did not finish within 1 s."},
          {"ended, while what it started holds its output", "sh -c 'sleep 60 & echo $! >" + pid_file + "; echo pw'",
           std::nullopt, "The password command did not finish within 1 s."},
      },
      1500ms);
  const std::string pid_text = Read_File(pid_file);
  ASSERT_FALSE(pid_text.empty());
  const std::string stat_file = "/proc/" + std::to_string(std::stoi(pid_text)) + "/stat";
  // SIGKILL ends it soon, not at once: gone, or a zombie of its new parent.
  std::string state = Read_File(stat_file);
  for (int i = 0; i < 500 && !state.empty() && state.find(") Z ") == std::string::npos; ++i) {
    std::this_thread::sleep_for(10ms);
    state = Read_File(stat_file);
  }
  if (!state.empty()) {
    EXPECT_NE(state.find(") Z "), std::string::npos) << state;
  }
}

}  // namespace
