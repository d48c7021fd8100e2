#include "entry_checks.h"

#include <cctype>
#include <utility>
#include <vector>

namespace {

const std::string Sorry = "Sorry...";

bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_digit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

bool has_line_break(const std::string& text) { return text.find_first_of("\r\n") != std::string::npos; }

}  // namespace

std::optional<double> Read_Number(const std::string& text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && is_blank(text[begin])) ++begin;
  while (end > begin && is_blank(text[end - 1])) --end;

  size_t i = begin;
  if (i < end && (text[i] == '+' || text[i] == '-')) ++i;
  size_t digits = 0;
  while (i < end && is_digit(text[i])) ++i, ++digits;
  if (i < end && text[i] == '.') {
    ++i;
    while (i < end && is_digit(text[i])) ++i, ++digits;
  }
  if (digits == 0 || i != end) return std::nullopt;

  // Read by hand: strtod would take the locale's decimal point, not ".".
  double value = 0;
  double scale = 1;
  bool fraction = false;
  for (size_t j = begin; j < end; ++j) {
    const char c = text[j];
    if (c == '.') {
      fraction = true;
    } else if (is_digit(c)) {
      value = value * 10 + (c - '0');
      if (fraction) scale *= 10;
    }
  }
  value /= scale;
  return text[begin] == '-' ? -value : value;
}

std::optional<Refusal> Check_Entries(const Entries& e) {
  if (e.server.empty()) return Refusal{"A server must be specified.", Sorry};
  if (e.port.empty()) return Refusal{"A port must be specified.", Sorry};
  if (e.user.empty()) return Refusal{"A user must be specified.", Sorry};
  if (e.pass.empty()) return Refusal{"A password must be specified.", Sorry};
  if (e.path.empty()) return Refusal{"The path of CyberLoad was not specified...", "Sorry.."};
  const auto hour = Read_Number(e.hour);
  if (!hour || *hour < 1 || *hour > 12) return Refusal{"The hour is an invalid number [1-12 only].", Sorry};
  const auto minute = Read_Number(e.minute);
  if (!minute || *minute < 0 || *minute > 59) return Refusal{"The minute is an invalid number [0-59 only].", Sorry};
  return std::nullopt;
}

std::optional<Refusal> Check_Single_Lines(const Entries& e) {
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

Refusal Unprotected_Password_Refusal() {
  return {"The password could not be protected, so nothing was saved.", Sorry};
}

Refusal Unsaved_Settings_Refusal(const std::string& path) {
  return {"The settings could not be saved to " + path + ".", Sorry};
}
