#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A command line cut into words as a POSIX shell cuts it: blanks (space, tab, line break)
// separate words; '...' keeps everything inside as it is; "..." keeps everything but a backslash
// before $ ` " \ or a line break; a backslash outside quotes keeps the next character (and
// joins lines). Nothing else is interpreted, as no shell runs: $NAME, ~, *, | and ; are plain
// characters. nullopt for an unclosed quote or a backslash at the very end.
std::optional<std::vector<std::string>> Split_Shell_Words(std::string_view line);
