#pragma once
#include <optional>
#include <string_view>

// Whether a complete CAPA reply (status line, one capability per line, the closing ".") is
// positive and lists `name` (case-blind) as the first word of one of its lines, as in
// Offers_Capability(reply, "PIPELINING") or Offers_Capability(reply, "STLS").
bool Offers_Capability(std::string_view capa_reply, std::string_view name);

// The arguments of capability `name` (case-blind) in a complete CAPA reply: the rest of its line
// after the first word and one blank, "" when it has none; nullopt when the reply is negative or
// does not list it, as in Capability_Arguments(reply, "LOGIN-DELAY") giving "900".
std::optional<std::string_view> Capability_Arguments(std::string_view capa_reply, std::string_view name);
