// The profile reader and writer on arbitrary bytes as tolvik.ini, with arbitrary section, key and
// value. Input: section, key and value as libFuzzer's backslash-ended strings ("\\" is a
// backslash, "\" and any other byte ends the string), then the file's bytes.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <string_view>
#include <unistd.h>

#include "fuzz/fuzz_check.h"
#include "settings/ini.h"
#include "settings/profile.h"
#include "settings/utf16.h"

namespace {

std::string file_path;

bool Blank(char c) { return c == ' ' || c == '\t'; }

bool Holds_Line_Break(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

std::string Ascii_Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

std::string Ascii_Upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

// What the reader makes of a value: blanks at its ends dropped, then one pair of matching
// enclosing quotes.
std::string Read_Back(std::string_view value) {
  while (!value.empty() && Blank(value.front())) value.remove_prefix(1);
  while (!value.empty() && Blank(value.back())) value.remove_suffix(1);
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
    value = value.substr(1, value.size() - 2);
  return std::string(value);
}

bool Trimmed(std::string_view name) { return name.empty() || (!Blank(name.front()) && !Blank(name.back())); }

// Whether the reader finds an entry written as "[section]" and "key=value": it trims section and
// key names, splits the entry at its first "=", and takes a line beginning with "[" and holding a
// "]" for a section header.
bool Readable(const std::string& section, const std::string& key, const std::string& value) {
  if (!Trimmed(section) || !Trimmed(key) || key.find('=') != std::string::npos) return false;
  const std::string line = key + "=" + value;
  return !(line.front() == '[' && line.find(']') != std::string::npos);
}

void Write_File(const std::string& contents) {
  const int fd = open(file_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  FUZZ_REQUIRE(fd >= 0, "the harness can write its file");
  size_t done = 0;
  while (done < contents.size()) {
    const ssize_t n = write(fd, contents.data() + done, contents.size() - done);
    FUZZ_REQUIRE(n > 0, "the harness can write its file");
    done += static_cast<size_t>(n);
  }
  close(fd);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  static std::string folder = "/tmp/tolvik-fuzz-profile-XXXXXX";
  FUZZ_REQUIRE(mkdtemp(folder.data()) != nullptr, "the harness can make its folder");
  std::atexit([] { std::filesystem::remove_all(folder); });
  file_path = folder + "/tolvik.ini";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  const std::string section = input.ConsumeRandomLengthString(64);
  const std::string key = input.ConsumeRandomLengthString(64);
  const std::string value = input.ConsumeRandomLengthString(2000);
  const std::string contents = input.ConsumeRemainingBytesAsString();

  // Reading: from the file as tolvik does, at most 749 characters, and only bytes of the file.
  Write_File(contents);
  const std::string read = Read_Ini(section, key, file_path);
  FUZZ_REQUIRE(read.size() <= Ini_Value_Limit, "Read_Ini returns at most 749 characters");
  // A UTF-16 file is read as its 8-bit text.
  const std::string text = contents.starts_with(Utf16le_Bom)
                               ? Utf16le_To_8bit(std::string_view(contents).substr(Utf16le_Bom.size()))
                               : contents;
  const std::string found = Profile_Lookup(text, section, Ascii_Lower(key));
  FUZZ_REQUIRE(read == found.substr(0, Ini_Value_Limit), "Read_Ini returns the file's value, cut at 749");
  FUZZ_REQUIRE(!Holds_Line_Break(found), "a value holds no line break");
  FUZZ_REQUIRE(text.find(found) != std::string::npos, "a value is a stretch of the file");
  FUZZ_REQUIRE(To_Utf16le(Utf16le_To_8bit(To_Utf16le(text))) == To_Utf16le(text), "UTF-16 text goes back as it came");
  FUZZ_REQUIRE(Profile_Lookup(text, Ascii_Upper(section), Ascii_Upper(key)) == found,
               "section and key names match case-blind");

  // Writing.
  const auto stored = Profile_Store(contents, section, key, value);
  const bool refused = Holds_Line_Break(section) || Holds_Line_Break(key) || Holds_Line_Break(value);
  FUZZ_REQUIRE(stored.has_value() == !refused,
               "a write is refused exactly when a name or the value holds a line break");
  if (!stored) return 0;

  // Lines the write does not touch stay byte for byte: past the common beginning and end, what
  // was replaced is part of one line.
  size_t same_start = 0;
  while (same_start < contents.size() && same_start < stored->size() && contents[same_start] == (*stored)[same_start])
    ++same_start;
  size_t same_end = 0;
  while (same_start + same_end < contents.size() && same_start + same_end < stored->size() &&
         contents[contents.size() - 1 - same_end] == (*stored)[stored->size() - 1 - same_end])
    ++same_end;
  const std::string_view replaced =
      std::string_view(contents).substr(same_start, contents.size() - same_start - same_end);
  if (Holds_Line_Break(replaced))
    std::fprintf(stderr, "before \"%s\"\nafter \"%s\"\n", Shown(contents).c_str(), Shown(*stored).c_str());
  FUZZ_REQUIRE(!Holds_Line_Break(replaced), "a write changes one line at most");

  if (!Readable(section, key, value)) return 0;
  const std::string back = Profile_Lookup(*stored, section, key);
  if (back != Read_Back(value))
    std::fprintf(stderr, "before \"%s\"\nafter \"%s\"\nread \"%s\"\n", Shown(contents).c_str(), Shown(*stored).c_str(),
                 Shown(back).c_str());
  FUZZ_REQUIRE(back == Read_Back(value), "a written value reads back, trimmed and unquoted");
  FUZZ_REQUIRE(Profile_Lookup(*stored, Ascii_Upper(section), Ascii_Lower(key)) == back,
               "a written value reads back case-blind");
  const auto again = Profile_Store(*stored, section, key, value);
  FUZZ_REQUIRE(again && *again == *stored, "writing the same value twice leaves one entry");
  return 0;
}
