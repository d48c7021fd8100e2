#pragma once
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

// The longest a password command may take: it may ask the user (a pinentry), but a run that
// waits on it longer is stuck.
inline constexpr std::chrono::milliseconds Password_Command_Limit{30'000};

// The most output a password command may print: a password or an access token is a few KB.
inline constexpr size_t Password_Command_Output_Limit = size_t{1} << 20;

struct PasswordCommandResult {
  std::optional<std::string> password;  // the first line it printed, without its line end
  std::string failure;                  // otherwise why not, in words for a box and the history
};

// Runs `command`, its words split as a shell splits them (Split_Shell_Words) but without a
// shell: the first word is the program (found on PATH when it names no folder), the others its
// arguments. Its input is empty; its output is read until it ends. It fails when the program
// cannot be started, exits other than with 0, prints an empty first line, prints more than
// Password_Command_Output_Limit, or is not done within `limit` (then it and the processes it
// started in its group are killed). The words name its exit code and its first line of errors,
// as "The password command failed (exit 1): gpg: decryption failed: No secret key".
PasswordCommandResult Run_Password_Command(const std::string& command,
                                           std::chrono::milliseconds limit = Password_Command_Limit);
