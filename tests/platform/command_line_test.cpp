#include "platform/command_line.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

const ProgramDescription Fetcher{
    "tolvik", "Carries mail.", {{"--deliver-now", "deliver at once"}}, "/opt/t/tolvik.ini"};

TEST(GraphicalSession, MissingOnlyWhenQtWouldNeedAServerAndNoneIsNamed) {
  struct Case {
    const char* name;
    DisplayEnvironment environment;
    bool missing;
  };
  const Case cases[] = {
      {"nothing set: Qt's default is xcb", {"", "", ""}, true},
      {"X11 display", {":0", "", ""}, false},
      {"Wayland only", {"", "wayland-0", ""}, false},
      {"xcb asked for, no display", {"", "", "xcb"}, true},
      {"wayland asked for, no display", {"", "", "wayland-egl"}, true},
      {"a list of servers, none there", {"", "", "wayland;xcb"}, true},
      {"xcb with options, no display", {"", "", "xcb:nograb"}, true},
      {"offscreen needs no server", {"", "", "offscreen"}, false},
      {"a list that ends in one needing none", {"", "", "xcb;offscreen"}, false},
      {"minimal needs no server", {"", "", "minimal"}, false},
      {"vnc needs no server", {"", "", "vnc"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Graphical_Session_Missing(c.environment), c.missing);
  }
}

struct Outcome {
  // Empty means that the program should go on; a value means that it should end with that code.
  std::optional<int> exit_code;
  std::vector<std::string> options;
  std::string out, err;
};

Outcome Read(const std::vector<std::string>& arguments, const DisplayEnvironment& environment = {":5", "", ""}) {
  std::ostringstream out, err;
  const StartRequest request = Read_Command_Line(Fetcher, arguments, environment, out, err);
  return {request.exit_code, request.options, out.str(), err.str()};
}

TEST(CommandLine, HelpAndVersionPrintAndEndWithoutADisplay) {
  const DisplayEnvironment none{"", "", ""};
  const Outcome help = Read({"--help"}, none);
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_EQ(help.out,
            "Usage: tolvik [--deliver-now]\n"
            "Carries mail.\n"
            "\n"
            "  --deliver-now  deliver at once\n"
            "  --help         show this help and end\n"
            "  --version      show the version and end\n"
            "\n"
            "Settings: /opt/t/tolvik.ini\n");
  EXPECT_EQ(help.err, "");

  const Outcome version = Read({"--deliver-now", "--version"}, none);
  EXPECT_EQ(version.exit_code, 0);
  EXPECT_EQ(version.out, "tolvik 1.0 Beta\n");

  EXPECT_EQ(Read({"--bogus", "--help"}).exit_code, 0) << "help wins over an unknown argument";
}

TEST(CommandLine, GoesOnWithTheOptionsGiven) {
  const Outcome plain = Read({});
  EXPECT_EQ(plain.exit_code, std::nullopt);
  EXPECT_TRUE(plain.options.empty());
  const Outcome now = Read({"--deliver-now"});
  EXPECT_EQ(now.exit_code, std::nullopt);
  EXPECT_EQ(now.options, std::vector<std::string>{"--deliver-now"});
  EXPECT_EQ(now.out + now.err, "");
}

TEST(CommandLine, RefusesAnUnknownArgumentAndAMissingDisplayInOneLine) {
  // Two arguments are unknown, but the message names the first one, "-x", and stays on one line.
  const Outcome unknown = Read({"--deliver-now", "-x", "--later"});
  EXPECT_EQ(unknown.exit_code, Start_Refused_Exit);
  EXPECT_EQ(unknown.err, "tolvik: unknown argument \"-x\"; see tolvik --help\n");
  EXPECT_EQ(unknown.out, "");

  // The option is valid here, so the refusal can come from the empty environment alone.
  const Outcome no_display = Read({"--deliver-now"}, {"", "", ""});
  EXPECT_EQ(no_display.exit_code, Start_Refused_Exit);
  EXPECT_EQ(no_display.err, "tolvik needs a graphical session: DISPLAY is not set\n");
  EXPECT_EQ(no_display.out, "");
}

TEST(CommandLine, AnOptionWhoseWorkNeedsNoWindowNeedsNoDisplay) {
  const ProgramDescription setup{"tolvik-setup",
                                 "Sets tolvik up.",
                                 {{"--sign-in", "sign in", false}, {"--other", "a window"}},
                                 "/opt/t/tolvik.ini"};
  const DisplayEnvironment none{"", "", ""};
  struct Case {
    std::vector<std::string> arguments;
    std::optional<int> exit_code;
  };
  const Case cases[] = {
      {{"--sign-in"}, std::nullopt},
      {{"--sign-in", "--other"}, Start_Refused_Exit},
      {{"--other"}, Start_Refused_Exit},
      {{}, Start_Refused_Exit},
  };
  for (const Case& c : cases) {
    std::ostringstream out, err;
    const StartRequest request = Read_Command_Line(setup, c.arguments, none, out, err);
    EXPECT_EQ(request.exit_code, c.exit_code) << c.arguments.size();
    if (!c.exit_code) {
      EXPECT_EQ(request.options, c.arguments);
    }
  }
}

}  // namespace
