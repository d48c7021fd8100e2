#pragma once
#include <optional>
#include <string>
#include <string_view>

// Base64 of the standard alphabet, padded, as SASL carries its messages.
std::string Base64_Encode(std::string_view bytes);

// The bytes behind padded base64 text; nullopt for text that is not such base64.
std::optional<std::string> Base64_Decode(std::string_view text);
