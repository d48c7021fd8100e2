#include "platform/command_line.h"

#include <algorithm>
#include <cstdlib>
#include <sstream>

namespace {

std::string variable(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// The platforms Qt tries in turn, from a list such as "wayland;xcb"; each may carry options
// after a colon ("xcb:nograb").
std::vector<std::string> platforms(const std::string& list) {
  std::vector<std::string> names;
  std::istringstream entries(list);
  for (std::string entry; std::getline(entries, entry, ';');)
    if (!entry.empty()) names.push_back(entry.substr(0, entry.find(':')));
  return names;
}

bool needs_display_server(const std::string& platform) { return platform == "xcb" || platform.starts_with("wayland"); }

void print_help(const ProgramDescription& program, std::ostream& out) {
  out << "Usage: " << program.name;
  for (const ProgramOption& option : program.options) out << " [" << option.name << "]";
  out << "\n" << program.purpose << "\n\n";
  std::vector<ProgramOption> all = program.options;
  all.push_back({"--help", "show this help and end"});
  all.push_back({"--version", "show the version and end"});
  size_t width = 0;
  for (const ProgramOption& option : all) width = std::max(width, std::char_traits<char>::length(option.name));
  for (const ProgramOption& option : all)
    out << "  " << option.name << std::string(width + 2 - std::char_traits<char>::length(option.name), ' ')
        << option.help << "\n";
  out << "\nSettings: " << program.settings_file << "\n";
}

}  // namespace

DisplayEnvironment DisplayEnvironment::From_Process() {
  return {variable("DISPLAY"), variable("WAYLAND_DISPLAY"), variable("QT_QPA_PLATFORM")};
}

bool Graphical_Session_Missing(const DisplayEnvironment& environment) {
  if (!environment.display.empty() || !environment.wayland_display.empty()) return false;
  const auto chosen = platforms(environment.qpa_platform);
  return std::all_of(chosen.begin(), chosen.end(), needs_display_server);
}

bool StartRequest::Given(const std::string& option) const {
  return std::find(options.begin(), options.end(), option) != options.end();
}

StartRequest Read_Command_Line(const ProgramDescription& program, const std::vector<std::string>& arguments,
                               const DisplayEnvironment& environment, std::ostream& out, std::ostream& err) {
  StartRequest request;
  std::string unknown;
  for (const std::string& argument : arguments) {
    if (argument == "--help") {
      print_help(program, out);
      return {0, {}};
    }
    if (argument == "--version") {
      out << program.name << " " << Tolvik_Version << "\n";
      return {0, {}};
    }
    const bool known = std::any_of(program.options.begin(), program.options.end(),
                                   [&](const ProgramOption& option) { return argument == option.name; });
    if (known) request.options.push_back(argument);
    else if (unknown.empty()) unknown = argument;
  }
  if (!unknown.empty()) {
    err << program.name << ": unknown argument \"" << unknown << "\"; see " << program.name << " --help\n";
    return {Start_Refused_Exit, {}};
  }
  const auto needs_display = [&](const std::string& given) {
    return std::any_of(program.options.begin(), program.options.end(),
                       [&](const ProgramOption& option) { return given == option.name && option.needs_display; });
  };
  const bool windowless =
      !request.options.empty() && std::none_of(request.options.begin(), request.options.end(), needs_display);
  if (!windowless && Graphical_Session_Missing(environment)) {
    err << program.name << " needs a graphical session: DISPLAY is not set\n";
    return {Start_Refused_Exit, {}};
  }
  return request;
}
