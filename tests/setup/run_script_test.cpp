// scripts/run.sh, which `make run` calls with the folder of both programs.
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include "tests/support/temp_folder.h"

namespace {

// A stand-in program that notes its name in `log`; the setup stand-in saves when SAVE=1.
void write_program(const std::filesystem::path& file, const std::string& body) {
  Write_File(file.string(), "#!/bin/sh\nhere=$(dirname \"$0\")\n" + body);
  std::filesystem::permissions(file, std::filesystem::perms::owner_all);
}

TEST(RunScript, OpensSetupFirstOnlyWithoutSettingsAndStartsTolvikAfterASave) {
  struct Case {
    const char* name;
    bool settings_before;
    bool setup_saves;
    const char* log;  // the programs started, in order
  };
  const Case cases[] = {
      {"first run, saved", false, true, "setup\ntolvik\n"},
      {"first run, closed unsaved", false, false, "setup\n"},
      {"settings present", true, false, "tolvik\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    const auto bin = folder.path() / "bin folder";
    std::filesystem::create_directory(bin);
    write_program(bin / "tolvik-setup",
                  "echo setup >> \"$here/log\"\n[ \"$SAVE\" = 1 ] && echo '[cl]' > \"$here/tolvik.ini\"\nexit 0\n");
    write_program(bin / "tolvik", "echo tolvik >> \"$here/log\"\n");
    if (c.settings_before) Write_File((bin / "tolvik.ini").string(), "[cl]\n");

    const std::string command = std::string("SAVE=") + (c.setup_saves ? "1" : "0") + " '" TOLVIK_RUN_SCRIPT "' '" +
                                bin.string() + "' 2>/dev/null";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(Read_File((bin / "log").string()), c.log);
  }
}

}  // namespace
