/*
 * Turns the port and TLS settings from text into checked values, with nullopt for what is not
 * accepted, and words the message for an unknown TLS value.
 */
#include "pop3/tls_setting.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace {

constexpr int Pop3s_Port = 995;

std::string Lower_Case(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return text;
}

}  // namespace

std::optional<int> Port_Number(const std::string& text) {
  int port = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, port);
  // from_chars stops at the first character that is no digit, so "995x" leaves `stop` short of
  // `end`; a number too large for int comes back as an error.
  if (text.empty() || error != std::errc() || stop != end || port < 1 || port > 65535) return std::nullopt;
  return port;
}

std::optional<TlsMode> Tls_Setting(const std::string& tls, const std::string& port) {
  const std::string value = Lower_Case(tls);
  // A port that is no valid number never equals 995, so it gives Off here.
  if (value.empty()) return Port_Number(port) == Pop3s_Port ? TlsMode::On : TlsMode::Off;
  if (value == "on") return TlsMode::On;
  if (value == "off") return TlsMode::Off;
  if (value == "starttls") return TlsMode::Starttls;
  return std::nullopt;
}

std::string Unknown_Tls_Setting_Text(const std::string& tls) {
  return "Unknown value \"" + tls + "\" of TLS in the [mail] section of tolvik.ini: TLS takes on, off or starttls.";
}
