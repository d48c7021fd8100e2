/*
 * Checks the setup's entries and words the message for the first one that fails; nullopt means the
 * check passed. Check_Entries runs Check_Account first and adds the path and time, so the account
 * can also be checked alone. The remaining functions cover line breaks, the length of the
 * protected password and failures while saving.
 */
#include "setup/entry_checks.h"

#include "pop3/tls_setting.h"
#include "settings/ini.h"
#include "settings/scheduled_time.h"

#include <utility>
#include <vector>

namespace {

const std::string Sorry = "Sorry...";

bool has_line_break(const std::string& text) { return text.find_first_of("\r\n") != std::string::npos; }

}  // namespace

std::optional<Refusal> Check_Account(const Entries& e) {
  if (e.server.empty()) return Refusal{"A server must be specified.", Sorry};
  if (e.port.empty()) return Refusal{"A port must be specified.", Sorry};
  if (!Port_Number(e.port)) return Refusal{"The port must be a whole number from 1 to 65535.", Sorry};
  if (e.user.empty()) return Refusal{"A user must be specified.", Sorry};
  // An empty password passes if one is stored already or comes from elsewhere.
  if (e.pass.empty() && !e.password_stored && !e.password_elsewhere)
    return Refusal{"A password must be specified.", Sorry};
  return std::nullopt;
}

std::optional<Refusal> Check_Entries(const Entries& e) {
  if (auto refusal = Check_Account(e)) return refusal;
  if (e.path.empty()) return Refusal{"The path of CyberLoad was not specified...", "Sorry.."};
  const auto hour = Read_Whole_Number(e.hour);
  if (!hour || *hour < 1 || *hour > 12) return Refusal{"The hour is an invalid number [1-12 only].", Sorry};
  const auto minute = Read_Whole_Number(e.minute);
  // No lower bound is needed: Read_Whole_Number gives nullopt for "-1".
  if (!minute || *minute > 59) return Refusal{"The minute is an invalid number [0-59 only].", Sorry};
  return std::nullopt;
}

std::optional<Refusal> Check_Single_Lines(const Entries& e) {
  // The pointers refer into `e`, so the table must not outlive this call. The names appear in the
  // message, telling the user which entry to retype.
  const std::vector<std::pair<const std::string*, const char*>> fields = {
      {&e.path, "CyberLoad Path"}, {&e.hour, "hour"},      {&e.minute, "minute"}, {&e.server, "POP3 Server"},
      {&e.port, "Port"},           {&e.user, "User Name"}, {&e.pass, "Pass"},
  };
  for (const auto& [text, name] : fields) {
    if (has_line_break(*text)) {
      return Refusal{std::string("The ") + name + " entry holds a line break. Please type it on one line.", Sorry};
    }
  }
  return std::nullopt;
}

std::optional<Refusal> Check_Protected_Length(const std::string& protected_pass) {
  // Measured on the protected text, which is longer than what was typed: Protect_Pass turns 8
  // characters into 64. A text of exactly the limit passes.
  if (protected_pass.size() > Ini_Value_Limit) return Refusal{"The password is too long.", Sorry};
  return std::nullopt;
}

// `why` must be a full sentence with its full stop, as Make_Key_Private returns it, since another
// sentence is appended.
Refusal Unusable_Key_Refusal(const std::string& why) { return {why + " Nothing was saved.", Sorry}; }

Refusal Unprotected_Password_Refusal() { return {"The password could not be protected, so nothing was saved.", Sorry}; }

Refusal Unsaved_Settings_Refusal(const std::string& path) {
  return {"The settings could not be saved to " + path + ".", Sorry};
}
