#pragma once
#include <string>
#include <vector>

// Longest value Read_Ini returns: its buffer holds 750 characters, one kept for the NUL.
inline constexpr size_t Ini_Value_Limit = 749;

// The value of `key` (looked up in lower case) in `section` of `file`, at most 749 characters;
// "" for a missing or unreadable file, section or key. Only a regular file is read, and the open
// never waits (a FIFO reads as unreadable).
std::string Read_Ini(const std::string& section, const std::string& key, const std::string& file);

// The file read once, as it stood when this was made; Read looks up in it as Read_Ini does in
// the file. A program that reads many settings at once reads them from one of these.
class IniSnapshot {
 public:
  explicit IniSnapshot(const std::string& file);
  std::string Read(const std::string& section, const std::string& key) const;

 private:
  std::string text_;  // as the profile rules see it; empty for a missing or unreadable file
};

// Writes `key` (in upper case) = `value` into `section` of `file`; false when the file was not
// written. A new file is made 0600: it holds the protected password. The file is replaced atomically (a temporary file
// in the same folder, then rename), so a crash or a full disk leaves the old file whole. A section, key or value
// holding CR or LF is refused and the file is left as it was.
[[nodiscard]] bool Try_Write_Ini(const std::string& section, const std::string& key, const std::string& value,
                                 const std::string& file);

// Try_Write_Ini for callers that go on whatever happened: a failed write is not reported.
void Write_Ini(const std::string& section, const std::string& key, const std::string& value, const std::string& file);

struct IniEntry {
  std::string section;
  std::string key;
  std::string value;
};

// Writes every entry (its key in upper case) into `file` in one replace, as Try_Write_Ini writes
// one: all of them or, when false is returned, none, the old file left byte for byte.
//
// Both writers keep the file's kind: a symbolic link stays a link, and the file it points to is
// replaced in that file's folder; a file the user has no write permission for is not replaced;
// a UTF-16 file (little-endian, with its byte-order mark) is read as 8-bit text and written
// back in UTF-16.
[[nodiscard]] bool Write_Ini_Entries(const std::vector<IniEntry>& entries, const std::string& file);
