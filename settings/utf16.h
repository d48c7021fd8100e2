#pragma once
#include <string>
#include <string_view>

// UTF-16 little-endian text and the programs' 8-bit text (UTF-8 on this system), both ways.
// A surrogate without its partner becomes a 3-byte sequence of its own and goes back as it came,
// so a file read and written again keeps every code unit. Bytes that are no UTF-8 become U+FFFD.

inline constexpr std::string_view Utf16le_Bom = "\xFF\xFE";

// The code units of `utf16` (its byte-order mark already removed) as 8-bit text; a last odd byte
// is dropped.
std::string Utf16le_To_8bit(std::string_view utf16);

// `text` as UTF-16 little-endian code units, without a byte-order mark.
std::string To_Utf16le(std::string_view text);
