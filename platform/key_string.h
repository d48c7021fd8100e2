#pragma once
#include <string>
#include <string_view>
#include <vector>

// Turns a key string into the X key chords that type it, one chord per key press, in order:
// "{enter}{tab}" -> {"Return", "Tab"}, "{alt}{f4}" -> {"alt+F4"}, " " -> {"space"}.
//
// - "{name}" is one press of the named key; names are case-blind ("{ENTER}" = "{enter}").
// - "{alt}", "{ctrl}" and "{shift}" hold their modifier down during the key that follows;
//   they stack ("{ctrl}{alt}{delete}" -> "ctrl+alt+Delete").
// - "{{}" and "{}}" type a brace; a "{" without a closing "}" is typed as itself.
// - Any other character is typed as itself (letters and digits by name, other printable
//   characters as "U" + four hex digits, tab and line ends as Tab and Return).
// - An unknown name in braces is skipped, together with any modifier held for it, so that a
//   mistyped name never sends stray letters to the target window. A modifier with no key after
//   it, and control characters other than tab and line ends, are skipped too.
std::vector<std::string> Key_Chords(std::string_view key_string);
