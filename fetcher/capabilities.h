#pragma once
#include <string_view>

// Whether a complete CAPA reply (status line, one capability per line, the closing ".") is
// positive and lists `name` (case-blind) as the first word of one of its lines, as in
// Offers_Capability(reply, "PIPELINING") or Offers_Capability(reply, "STLS").
bool Offers_Capability(std::string_view capa_reply, std::string_view name);
