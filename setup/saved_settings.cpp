/*
 * Translates between tolvik.ini and the dialog: reading turns keys into shown values with defaults
 * for the missing ones, and saving turns checked entries into a list of keys. Nothing is written
 * here; the caller passes the list on.
 */
#include "setup/saved_settings.h"

#include <algorithm>
#include <cctype>

namespace {

// `value`, or `fallback` when the file holds none.
std::string or_default(const std::string& value, const std::string& fallback) {
  return value.empty() ? fallback : value;
}

std::string lower_case(std::string text) {
  // The unsigned char parameter matters: std::tolower is undefined for negative values, which
  // bytes above 127 can be.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return text;
}

}  // namespace

ShownSettings Read_ShownSettings(const std::string& file) {
  ShownSettings shown;
  const IniSnapshot ini(file);
  const std::string tls = ini.Read("mail", "tls");
  const std::string port = ini.Read("mail", "port");
  // Either key alone is enough to decide the security; with neither, the default TLS stands. This
  // must precede the port, whose fallback depends on it.
  if (!tls.empty() || !port.empty()) shown.security = Stored_Security(tls, port);
  shown.server = ini.Read("mail", "server");
  shown.port = or_default(port, Usual_Port(shown.security));
  shown.user = ini.Read("mail", "user");
  shown.hour = or_default(ini.Read("time", "hour"), shown.hour);
  shown.minute = or_default(ini.Read("time", "min"), shown.minute);
  // Anything but "pm" in any letter case, a missing key included, means am.
  shown.pm = lower_case(ini.Read("time", "ampm")) == "pm";
  shown.path = or_default(ini.Read("cl", "loc"), shown.path);
  shown.password_stored = !ini.Read("mail", "pass").empty();
  shown.pass_command = !ini.Read("mail", "passcmd").empty();
  return shown;
}

std::vector<IniEntry> New_File_Entries() {
  return {{"mail", "newonly", "1"}, {"mail", "pipelining", "1"}, {"cl", "readable", "1"}};
}

std::vector<IniEntry> Entries_To_Save(const Entries& typed, const ScheduledTime& time, Security security,
                                      const std::optional<std::string>& protected_pass, bool new_file) {
  std::vector<IniEntry> entries = {{"cl", "loc", typed.path},        {"time", "hour", time.Hour()},
                                   {"time", "min", time.Minute()},   {"time", "ampm", time.Half()},
                                   {"mail", "server", typed.server}, {"mail", "port", typed.port},
                                   {"mail", "user", typed.user}};
  // Without a new password the key is left out altogether, since an empty value would replace the
  // stored one.
  if (protected_pass) entries.push_back({"mail", "pass", *protected_pass});
  entries.push_back({"mail", "tls", Tls_Value(security)});
  if (new_file) {
    for (auto& entry : New_File_Entries()) entries.push_back(std::move(entry));
  }
  return entries;
}
