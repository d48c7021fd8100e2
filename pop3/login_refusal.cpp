#include "pop3/login_refusal.h"

#include <algorithm>

#include "pop3/capabilities.h"
#include "pop3/case_blind.h"

namespace {

// Whether `code` is `wanted` or one of its sub-codes.
bool is_code(std::string_view code, std::string_view wanted) {
  if (code.size() > wanted.size() && code[wanted.size()] == '/') code = code.substr(0, wanted.size());
  return Same_Case_Blind(code, wanted);
}

constexpr int Seconds_Per_Day = 24 * 3600;

}  // namespace

LoginRefusal Classify_Login_Refusal(std::string_view reply) {
  constexpr std::string_view Opening = "-ERR [";
  if (reply.size() < Opening.size() || !Same_Case_Blind(reply.substr(0, Opening.size()), Opening))
    return LoginRefusal::Refused;
  reply.remove_prefix(Opening.size());
  const size_t close = reply.find(']');
  if (close == std::string_view::npos) return LoginRefusal::Refused;
  const std::string_view code = reply.substr(0, close);
  if (is_code(code, "LOGIN-DELAY")) return LoginRefusal::Too_Soon;
  if (is_code(code, "IN-USE") || is_code(code, "SYS/TEMP")) return LoginRefusal::Transient;
  return LoginRefusal::Refused;
}

std::optional<int> Announced_Login_Delay(std::string_view capa_reply) {
  const auto arguments = Capability_Arguments(capa_reply, "LOGIN-DELAY");
  if (!arguments) return std::nullopt;
  // The seconds, then perhaps a blank and "USER".
  const std::string_view digits = arguments->substr(0, arguments->find(' '));
  if (digits.empty()) return std::nullopt;
  int seconds = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    seconds = std::min(seconds * 10 + (c - '0'), Seconds_Per_Day);
  }
  return seconds;
}
