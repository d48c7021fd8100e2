/*
 * Gives the fuzz targets a check that reports to stderr and then traps, a helper that makes
 * arbitrary bytes printable for those reports, and a suffix test.
 */
#pragma once
#include <cstdio>
#include <string>
#include <string_view>

// A broken property stops the run like a crash, so libFuzzer keeps the input that broke it.
#define FUZZ_REQUIRE(condition, what)                                                                        \
  do {                                                                                                       \
    if (!(condition)) {                                                                                      \
      std::fprintf(stderr, "\nproperty broken: %s\n  check: %s\n  at %s:%d\n", (what), #condition, __FILE__, \
                   __LINE__);                                                                                \
      __builtin_trap();                                                                                      \
    }                                                                                                        \
  } while (0)

// Bytes as C-escaped text, for the messages of broken properties.
inline std::string Shown(std::string_view bytes, size_t limit = 200) {
  std::string out;
  // `limit` counts input bytes, not output characters, so the escaped text can grow to four times
  // as long.
  for (size_t i = 0; i < bytes.size() && i < limit; ++i) {
    // Where char is signed, 0xe9 would otherwise reach snprintf as a negative int and be cut to
    // "\xff".
    const unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (c == '\r') out += "\\r";
    else if (c == '\n') out += "\\n";
    else if (c == '\\') out += "\\\\";
    else if (c >= 0x20 && c < 0x7f) out += static_cast<char>(c);
    else {
      // Four characters, as in "\x1b", and the terminating null.
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    }
  }
  if (bytes.size() > limit) out += "...";
  return out;
}

inline bool Ends_With(std::string_view text, std::string_view end) {
  // The size test must come first: with a longer `end` the subtraction would wrap and substr would
  // throw. An empty `end` matches every text.
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}
