#pragma once
// What a program's command line asks for, settled before any window is made: --help and
// --version print and end, an unknown argument ends with a usage error, and a program that
// would need a display it does not have says so in one line instead of Qt's abort.
#include <optional>
#include <ostream>
#include <string>
#include <vector>

// The version both programs print; the fetcher's window caption carries it too.
inline constexpr const char* Tolvik_Version = "1.0 Beta";

// Exit code of a start that cannot go on: a usage error, or no graphical session.
inline constexpr int Start_Refused_Exit = 2;

struct ProgramOption {
  const char* name;           // "--deliver-now"
  const char* help;           // one line
  bool needs_display = true;  // false: the option's work is done without a window
};

struct ProgramDescription {
  const char* name;                    // "tolvik", as it is invoked
  const char* purpose;                 // one line under the usage line
  std::vector<ProgramOption> options;  // besides --help and --version
  std::string settings_file;           // named at the end of the help
};

// The variables that decide whether Qt can open a window.
struct DisplayEnvironment {
  std::string display;          // DISPLAY
  std::string wayland_display;  // WAYLAND_DISPLAY
  std::string qpa_platform;     // QT_QPA_PLATFORM, "" when unset
  static DisplayEnvironment From_Process();
};

// True when Qt would look for an X11 or Wayland server and neither DISPLAY nor WAYLAND_DISPLAY
// names one. A platform that needs no server (offscreen, minimal, vnc, ...) never counts as
// missing one.
bool Graphical_Session_Missing(const DisplayEnvironment& environment);

struct StartRequest {
  std::optional<int> exit_code;      // set: end now with this code, nothing else to do
  std::vector<std::string> options;  // the program's own options that were given
  bool Given(const std::string& option) const;
};

// Reads `arguments` (without the program name). --help and --version print to `out` and end
// with 0, whatever else is given and whether or not there is a display; an unknown argument
// and a missing graphical session print one line to `err` and end with Start_Refused_Exit. A
// start given only options that need no display needs no graphical session.
StartRequest Read_Command_Line(const ProgramDescription& program, const std::vector<std::string>& arguments,
                               const DisplayEnvironment& environment, std::ostream& out, std::ostream& err);
