/*
 * Converts between UTF-16LE bytes and UTF-8 by way of single code points. One direction joins
 * surrogate pairs and encodes with append_8bit; the other decodes with decode_8bit and splits what
 * lies above U+FFFF. Surrogates without a partner pass through both as ordinary three-byte values.
 */
#include "settings/utf16.h"

#include <utility>

namespace {

constexpr char32_t Replacement = 0xFFFD;

void append_8bit(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

void append_unit(std::string& out, char32_t unit) {
  out.push_back(static_cast<char>(unit & 0xFF));
  out.push_back(static_cast<char>(unit >> 8));
}

bool is_high_surrogate(char32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool is_low_surrogate(char32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// The code point that starts at `text[at]`, and its length in bytes; Replacement and 1 for a
// byte that starts no sequence. Surrogate code points are accepted (see the header).
std::pair<char32_t, size_t> decode_8bit(std::string_view text, size_t at) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  if (lead < 0x80) return {lead, 1};
  size_t length = 0;
  char32_t c = 0;
  // The least code point that needs this length; anything below it is an overlong form.
  char32_t smallest = 0;
  if ((lead & 0xE0) == 0xC0) {
    length = 2, c = lead & 0x1F, smallest = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, c = lead & 0x0F, smallest = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, c = lead & 0x07, smallest = 0x10000;
  } else {
    return {Replacement, 1};
  }
  if (at + length > text.size()) return {Replacement, 1};
  for (size_t i = 1; i < length; ++i) {
    // Only the lead byte is consumed on failure, so decoding resumes at the next byte and a valid
    // character there is not lost.
    if ((byte(at + i) & 0xC0) != 0x80) return {Replacement, 1};
    c = (c << 6) | (byte(at + i) & 0x3F);
  }
  // C0 80 decodes to 0, below 0x80, so each of its two bytes becomes a U+FFFD.
  if (c < smallest || c > 0x10FFFF) return {Replacement, 1};
  return {c, length};
}

}  // namespace

std::string Utf16le_To_8bit(std::string_view utf16) {
  std::string out;
  out.reserve(utf16.size());
  const size_t units = utf16.size() / 2;
  const auto unit = [&](size_t i) {
    return static_cast<char32_t>(static_cast<unsigned char>(utf16[2 * i]) |
                                 (static_cast<unsigned char>(utf16[2 * i + 1]) << 8));
  };
  for (size_t i = 0; i < units; ++i) {
    const char32_t u = unit(i);
    if (is_high_surrogate(u) && i + 1 < units && is_low_surrogate(unit(i + 1))) {
      // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The extra ++i skips the low half
      // just used.
      append_8bit(out, 0x10000 + ((u - 0xD800) << 10) + (unit(i + 1) - 0xDC00));
      ++i;
    } else {
      // A lone D800 takes the three-byte branch and becomes ED A0 80, which decode_8bit accepts.
      append_8bit(out, u);
    }
  }
  return out;
}

std::string To_Utf16le(std::string_view text) {
  std::string out;
  // An upper bound: no input byte yields more than two output bytes.
  out.reserve(text.size() * 2);
  for (size_t at = 0; at < text.size();) {
    const auto [c, length] = decode_8bit(text, at);
    at += length;
    if (c < 0x10000) {
      append_unit(out, c);
    } else {
      // The reverse of the joining above: 0x1F600 less 0x10000 is 0xF600, whose upper bits give
      // D83D and lower ten DE00.
      append_unit(out, 0xD800 + ((c - 0x10000) >> 10));
      append_unit(out, 0xDC00 + ((c - 0x10000) & 0x3FF));
    }
  }
  return out;
}
