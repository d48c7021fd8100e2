#include "platform/key_string.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <optional>

namespace {

struct NamedKey {
  std::string_view name;
  std::string_view keysym;
};

// X keysym names are case-sensitive: "Return", not "return".
constexpr std::array<NamedKey, 24> named_keys{{
    {"enter", "Return"},  {"tab", "Tab"},    {"left", "Left"},           {"right", "Right"},  {"up", "Up"},
    {"down", "Down"},     {"esc", "Escape"}, {"escape", "Escape"},       {"home", "Home"},    {"end", "End"},
    {"pgup", "Prior"},    {"pgdn", "Next"},  {"backspace", "BackSpace"}, {"bs", "BackSpace"}, {"bksp", "BackSpace"},
    {"delete", "Delete"}, {"del", "Delete"}, {"insert", "Insert"},       {"ins", "Insert"},   {"space", "space"},
    {"{", "U007B"},       {"}", "U007D"},    {"break", "Break"},         {"help", "Help"},
}};

constexpr std::array<NamedKey, 3> modifiers{{
    {"alt", "alt"},
    {"ctrl", "ctrl"},
    {"shift", "shift"},
}};

std::string lower(std::string_view text) {
  std::string result(text);
  // std::tolower is undefined for most negative values, so each byte goes through unsigned char.
  std::transform(result.begin(), result.end(), result.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return result;
}

std::optional<std::string> find(std::string_view name, const auto& table) {
  for (const auto& entry : table)
    if (entry.name == name) return std::string(entry.keysym);
  return std::nullopt;
}

// "f1" .. "f12" -> "F1" .. "F12".
std::optional<std::string> function_key(std::string_view name) {
  // Two digits at most, so the number cannot overflow: "f12" passes, "f123" stops here.
  if (name.size() < 2 || name.size() > 3 || name[0] != 'f') return std::nullopt;
  int number = 0;
  for (char c : name.substr(1)) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
    number = number * 10 + (c - '0');
  }
  // The leading-zero test keeps "f01" from passing as F1.
  if (number < 1 || number > 12 || name[1] == '0') return std::nullopt;
  return std::string("F").append(std::to_string(number));
}

std::optional<std::string> character_key(unsigned char c) {
  if (c == ' ') return "space";
  if (c == '\t') return "Tab";
  if (c == '\r' || c == '\n') return "Return";
  if (std::isalnum(c)) return std::string(1, static_cast<char>(c));
  // Printable ASCII and Latin-1: XStringToKeysym maps "U00XX" to the character's own keysym.
  if ((c > 0x20 && c < 0x7f) || c >= 0xa0) {
    // Room for "U", four digits and the terminating null, e.g. "U0021" for "!".
    char name[8];
    std::snprintf(name, sizeof name, "U%04X", static_cast<unsigned>(c));
    return std::string(name);
  }
  return std::nullopt;
}

}  // namespace

std::vector<std::string> Key_Chords(std::string_view key_string) {
  std::vector<std::string> chords;
  std::string held;  // modifiers waiting for their key, e.g. "alt+"
  size_t i = 0;
  while (i < key_string.size()) {
    std::optional<std::string> key;
    const char c = key_string[i];
    // "{}}" names the closing brace itself.
    const size_t close = c != '{'                           ? std::string_view::npos
                         : key_string.substr(i, 3) == "{}}" ? i + 2
                                                            : key_string.find('}', i + 1);
    if (close == std::string_view::npos) {
      key = character_key(static_cast<unsigned char>(c));
      i += 1;
    } else {
      // For "{{}" the name is "{", found among the named keys; for "{}" it is empty and matches
      // nothing.
      const std::string name = lower(key_string.substr(i + 1, close - i - 1));
      i = close + 1;
      if (auto modifier = find(name, modifiers)) {
        // "{ctrl}{alt}" grows this to "ctrl+alt+"; continue skips the clear below, so the prefix
        // lasts until a key.
        held += *modifier + "+";
        continue;
      }
      key = find(name, named_keys);
      if (!key) key = function_key(name);
    }
    if (key) chords.push_back(held + *key);
    // Cleared even when no key was found: "{alt}{typo}a" gives plain "a", not "alt+a".
    held.clear();
  }
  return chords;
}
