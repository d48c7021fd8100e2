// Both programs as built, started the way a user or a login script starts them: --help and
// --version answer without a display, a missing display is one line and exit 2, not Qt's abort.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/wait.h>

#include "tests/support/temp_folder.h"
#include "tests/support/unprivileged_user.h"

namespace {

// An exit_code of -1 stands for a run that did not exit normally.
struct ProgramRun {
  int exit_code = -1;
  std::string out, err;
};

// Runs `program` with `arguments` and no display of any kind (nor Qt's offscreen platform).
ProgramRun Run_Without_Display(const std::string& program, const std::string& arguments) {
  TempFolder folder;
  const std::string out = folder.file("out"), err = folder.file("err");
  // The paths are in single quotes, so they may hold blanks but no single quote. `arguments` is
  // left bare for the shell to split, and "" adds none. Input comes from /dev/null, so a program
  // that reads it meets the end at once.
  const std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM '" + program + "' " + arguments +
                              " >'" + out + "' 2>'" + err + "' </dev/null";
  const int status = std::system(command.c_str());
  ProgramRun run;
  // system() gives a wait status, not an exit code. A crash shows as -1 or as the shell's 128 plus
  // the signal, 134 for an abort, and neither matches the 0 or 2 the tests expect.
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.out = Read_File(out);
  run.err = Read_File(err);
  return run;
}

// `name` is what the program must call itself in its output, and also the file name of its copy in
// the install test.
struct Program {
  const char* name;
  const char* path;
};
const Program Programs[] = {{"tolvik", TOLVIK_PROGRAM}, {"tolvik-setup", TOLVIK_SETUP_PROGRAM}};

TEST(ProgramCommandLine, HelpAndVersionNeedNoDisplay) {
  for (const Program& program : Programs) {
    SCOPED_TRACE(program.name);
    const ProgramRun help = Run_Without_Display(program.path, "--help");
    EXPECT_EQ(help.exit_code, 0);
    EXPECT_TRUE(help.out.starts_with("Usage: " + std::string(program.name))) << help.out;
    EXPECT_NE(help.out.find("--version"), std::string::npos);
    const std::string beside = std::filesystem::path(program.path).parent_path().string() + "/tolvik.ini";
    // The line breaks on both sides make this the whole last line, not just a matching tail.
    EXPECT_TRUE(help.out.ends_with("\nSettings: " + beside + "\n")) << "the built programs' folder is writable";
    EXPECT_EQ(help.err, "");

    const ProgramRun version = Run_Without_Display(program.path, "--version");
    EXPECT_EQ(version.exit_code, 0);
    EXPECT_EQ(version.out, std::string(program.name) + " 1.0 Beta\n");
    EXPECT_EQ(version.err, "");
  }
  // Outside the loop because the option is tolvik's alone.
  EXPECT_NE(Run_Without_Display(TOLVIK_PROGRAM, "--help").out.find("--deliver-now"), std::string::npos);
}

TEST(ProgramCommandLine, WithoutADisplayEachSaysSoInOneLine) {
  for (const Program& program : Programs) {
    SCOPED_TRACE(program.name);
    const ProgramRun run = Run_Without_Display(program.path, "");
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_EQ(run.err, std::string(program.name) + " needs a graphical session: DISPLAY is not set\n");
    EXPECT_EQ(run.out, "");
  }
  // Delivering at once needs the display as well.
  EXPECT_EQ(Run_Without_Display(TOLVIK_PROGRAM, "--deliver-now").exit_code, 2);
}

TEST(ProgramCommandLine, AnUnknownArgumentIsAUsageError) {
  for (const Program& program : Programs) {
    SCOPED_TRACE(program.name);
    const ProgramRun run = Run_Without_Display(program.path, "--now");
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_EQ(run.err, std::string(program.name) + ": unknown argument \"--now\"; see " + program.name + " --help\n");
  }
  EXPECT_EQ(Run_Without_Display(TOLVIK_SETUP_PROGRAM, "--deliver-now").exit_code, 2) << "the fetcher's option only";
}

// An install under /usr, run by a user: both name the user's own file, as they would use it.
TEST(ProgramCommandLine, HelpNamesTheUsersFileWhereTheProgramsFolderIsNotTheirs) {
  namespace fs = std::filesystem;
  TempFolder root;
  // Replaces the folder's permissions: other users may pass through to `bin` by its path but
  // cannot list the folder.
  fs::permissions(root.path(), fs::perms::owner_all | fs::perms::others_exec);
  const fs::path bin = root.path() / "bin";
  fs::create_directory(bin);
  for (const Program& program : Programs) fs::copy_file(program.path, bin / program.name);
  // Has to follow the copying, which needs to write here. Without the write permission, the folder
  // is not a place for the settings file.
  fs::permissions(bin, fs::perms::owner_write, fs::perm_options::remove);
  const UnprivilegedUser user;
  for (const Program& program : Programs) {
    SCOPED_TRACE(program.name);
    const auto help = user.Run([&] {
      // XDG_CONFIG_HOME is fixed here, so the expected path does not depend on who runs the tests.
      const std::string command =
          "env -u DISPLAY XDG_CONFIG_HOME=/home/ann/.config '" + (bin / program.name).string() + "' --help </dev/null";
      FILE* out = popen(command.c_str(), "r");
      std::string text;
      char buffer[4096];
      // fread returns 0 at the end of the output. If popen failed, the loop is skipped and the
      // empty text fails the check below.
      for (size_t n; out && (n = fread(buffer, 1, sizeof buffer, out)) > 0;) text.append(buffer, n);
      if (out) pclose(out);
      return text;
    });
    // Tested before `help` is dereferenced, since the run as the other user may bring back no
    // text.
    ASSERT_TRUE(help);
    EXPECT_TRUE(help->ends_with("\nSettings: /home/ann/.config/tolvik/tolvik.ini\n")) << *help;
  }
  // Files can be removed from a folder only while it is writable, so the permission is put back
  // for the clean-up.
  fs::permissions(bin, fs::perms::owner_write, fs::perm_options::add);
}

}  // namespace
