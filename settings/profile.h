#pragma once
#include <optional>
#include <string>
#include <string_view>

// The profile (INI) file format with the rules of the Windows profile functions, on the
// contents of a file held in memory. Sections "[name]", entries "key=value"; names match
// case-blind (ASCII letters only); lines end in CR LF, LF or CR.

// The value of `key` in `section`, or "" when the section or key is missing. Blanks around the
// value are dropped and one matching pair of enclosing quotes (' or ") is removed. Only the
// first section of a name is searched, and in it the first entry of a key wins.
std::string Profile_Lookup(std::string_view contents, std::string_view section, std::string_view key);

// The contents after writing `key`=`value` into `section`: an existing key gets the new value in
// place (keeping its spelling), a new key goes after the section's last entry, a new section
// goes at the end of the file. Lines a write does not touch stay byte for byte. nullopt when
// the section, key or value holds CR or LF: such a write would add lines of its own.
std::optional<std::string> Profile_Store(std::string_view contents, std::string_view section, std::string_view key,
                                         std::string_view value);
