#include "pop3/capabilities.h"

#include "pop3/case_blind.h"

bool Offers_Capability(std::string_view capa_reply, std::string_view name) {
  return Capability_Arguments(capa_reply, name).has_value();
}

std::optional<std::string_view> Capability_Arguments(std::string_view capa_reply, std::string_view name) {
  if (!capa_reply.starts_with("+OK")) return std::nullopt;
  size_t line_start = capa_reply.find("\r\n");
  while (line_start != std::string_view::npos) {
    line_start += 2;
    const size_t line_end = capa_reply.find("\r\n", line_start);
    if (line_end == std::string_view::npos) break;
    const std::string_view line = capa_reply.substr(line_start, line_end - line_start);
    if (line == ".") break;
    const size_t blank = line.find(' ');
    if (Same_Case_Blind(line.substr(0, blank), name))
      return blank == std::string_view::npos ? "" : line.substr(blank + 1);
    line_start = line_end;
  }
  return std::nullopt;
}
