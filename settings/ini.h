#pragma once
#include <string>

// Longest value Read_Ini returns: its buffer holds 750 characters, one kept for the NUL.
inline constexpr size_t Ini_Value_Limit = 749;

// The path of tolvik.ini: the program's own folder + "\tolvik.ini", as a native path.
std::string Settings_Path();

// The value of `key` (looked up in lower case) in `section` of `file`, at most 749 characters;
// "" for a missing or unreadable file, section or key.
std::string Read_Ini(const std::string& section, const std::string& key, const std::string& file);

// Writes `key` (in upper case) = `value` into `section` of `file`; false when the file was not
// written. The file is replaced atomically (a temporary file in the same folder, then rename),
// so a crash or a full disk leaves the old file whole. A section, key or value holding CR or LF
// is refused and the file is left as it was.
[[nodiscard]] bool Try_Write_Ini(const std::string& section, const std::string& key, const std::string& value,
                                 const std::string& file);

// Try_Write_Ini for callers that go on whatever happened: a failed write is not reported.
void Write_Ini(const std::string& section, const std::string& key, const std::string& value,
               const std::string& file);
