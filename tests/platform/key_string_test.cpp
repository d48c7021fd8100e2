#include "platform/key_string.h"

#include <gtest/gtest.h>

namespace {

using Chords = std::vector<std::string>;

// An empty chords list means that the string must type nothing.
struct Case {
  const char* name;
  std::string key_string;
  Chords chords;
};

// The row for braces themselves splits into {{} and {}}, so a closing brace right after the
// opening one is a name if another closing brace follows, while {} alone gives nothing.
TEST(KeyChords, TurnKeyStringsIntoXChords) {
  const Case cases[] = {
      // The hand-off's own strings.
      {"enter", "{enter}", {"Return"}},
      {"tab", "{tab}", {"Tab"}},
      {"arrows", "{left}{down}{right}{up}", {"Left", "Down", "Right", "Up"}},
      {"alt held for f4 is one chord", "{alt}{f4}", {"alt+F4"}},
      {"one space", " ", {"space"}},
      // Other brace names, case-blind, with case-sensitive keysyms.
      {"upper-case names", "{ENTER}{Tab}{F4}", {"Return", "Tab", "F4"}},
      {"function keys", "{f1}{f9}{f12}", {"F1", "F9", "F12"}},
      {"editing keys",
       "{esc}{home}{end}{pgup}{pgdn}{backspace}{bs}{delete}{del}{insert}",
       {"Escape", "Home", "End", "Prior", "Next", "BackSpace", "BackSpace", "Delete", "Delete", "Insert"}},
      {"modifiers stack and apply to the next key only", "{ctrl}{alt}{delete}x", {"ctrl+alt+Delete", "x"}},
      {"a modifier applies to a plain character", "{alt}f{shift}{tab}", {"alt+f", "shift+Tab"}},
      // Characters outside braces are typed as themselves.
      {"letters and digits", "aZ09", {"a", "Z", "0", "9"}},
      {"punctuation by code", "!~+%^(", {"U0021", "U007E", "U002B", "U0025", "U005E", "U0028"}},
      {"tab and line ends", "\t\r\n", {"Tab", "Return", "Return"}},
      {"latin-1 character", "\xe9", {"U00E9"}},
      {"braces themselves", "{{}{}}", {"U007B", "U007D"}},
      {"unclosed brace is typed", "{tab", {"U007B", "t", "a", "b"}},
      {"mixed text", "a {enter}b", {"a", "space", "Return", "b"}},
      // What is not a key is skipped, never typed as letters.
      {"unknown name", "{tab}{bogus}{enter}", {"Tab", "Return"}},
      {"unknown name takes its modifier with it", "{alt}{bogus}x", {"x"}},
      {"f0 and f13 are unknown", "{f0}{f13}{f}", {}},
      {"empty braces", "{}", {}},
      {"modifier with no key", "x{alt}", {"x"}},
      {"control characters", std::string("\x01\x1b\x7f", 3), {}},
      {"empty string", "", {}},
  };
  for (const auto& c : cases) {
    // Adds the row's name to a failure; EXPECT_EQ then lets the remaining rows run.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Key_Chords(c.key_string), c.chords);
  }
}

}  // namespace
