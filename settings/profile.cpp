#include "settings/profile.h"

#include <vector>

namespace {

constexpr std::string_view utf8_bom = "\xEF\xBB\xBF";
constexpr std::string_view new_line = "\r\n";

bool is_blank(char c) { return c == ' ' || c == '\t'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
  return s;
}

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  return true;
}

// One line of the file: `text` without its line end, which is `end` (may be empty at EOF).
struct Line {
  size_t start;
  std::string_view text;
  std::string_view end;
};

// The lines of `contents` one at a time, a UTF-8 byte-order mark at its start passed over.
class LineWalk {
 public:
  explicit LineWalk(std::string_view contents)
      : contents_(contents), pos_(contents.starts_with(utf8_bom) ? utf8_bom.size() : 0) {}

  std::optional<Line> Next() {
    if (pos_ >= contents_.size()) return std::nullopt;
    const size_t start = pos_;
    const size_t stop = contents_.find_first_of("\r\n", pos_);
    if (stop == std::string_view::npos) {
      pos_ = contents_.size();
      return Line{start, contents_.substr(start), {}};
    }
    const size_t end_length =
        (contents_[stop] == '\r' && stop + 1 < contents_.size() && contents_[stop + 1] == '\n') ? 2 : 1;
    pos_ = stop + end_length;
    return Line{start, contents_.substr(start, stop - start), contents_.substr(stop, end_length)};
  }

 private:
  std::string_view contents_;
  size_t pos_;
};

std::vector<Line> split_lines(std::string_view contents) {
  std::vector<Line> lines;
  LineWalk walk(contents);
  while (const auto line = walk.Next()) lines.push_back(*line);
  return lines;
}

// The section name of a header line, or nullopt for any other line. The name ends at the
// line's last "]"; what follows it is ignored.
std::optional<std::string_view> header_name(std::string_view text) {
  text = trim(text);
  if (!text.starts_with('[')) return std::nullopt;
  const size_t close = text.rfind(']');
  if (close == std::string_view::npos) return std::nullopt;
  return trim(text.substr(1, close - 1));
}

struct Entry {
  std::string_view key;
  std::string_view value;
};

std::optional<Entry> entry_of(std::string_view text) {
  const size_t equals = text.find('=');
  if (equals == std::string_view::npos) return std::nullopt;
  return Entry{trim(text.substr(0, equals)), trim(text.substr(equals + 1))};
}

// Where a section lies in the split lines: its header line and one past its last line.
struct Span {
  size_t header;
  size_t end;
};

std::optional<Span> find_section(const std::vector<Line>& lines, std::string_view section) {
  for (size_t i = 0; i < lines.size(); ++i) {
    const auto name = header_name(lines[i].text);
    if (!name || !same_name(*name, section)) continue;
    size_t end = i + 1;
    while (end < lines.size() && !header_name(lines[end].text)) ++end;
    return Span{i, end};
  }
  return std::nullopt;
}

std::string_view unquote(std::string_view value) {
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
    return value.substr(1, value.size() - 2);
  return value;
}

bool holds_line_break(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

}  // namespace

std::string Profile_Lookup(std::string_view contents, std::string_view section, std::string_view key) {
  // One pass with nothing kept: a large file costs its reading and no more.
  bool in_section = false;
  LineWalk walk(contents);
  while (const auto line = walk.Next()) {
    if (const auto name = header_name(line->text)) {
      if (in_section) return {};  // only the first section of the name is searched
      in_section = same_name(*name, section);
      continue;
    }
    if (!in_section) continue;
    const auto entry = entry_of(line->text);
    if (entry && same_name(entry->key, key)) return std::string(unquote(entry->value));
  }
  return {};
}

std::optional<std::string> Profile_Store(std::string_view contents, std::string_view section, std::string_view key,
                                         std::string_view value) {
  if (holds_line_break(section) || holds_line_break(key) || holds_line_break(value)) return std::nullopt;
  const auto lines = split_lines(contents);
  std::string result;
  result.reserve(contents.size() + section.size() + key.size() + value.size() + 8);

  const auto span = find_section(lines, section);
  if (!span) {
    result.append(contents);
    if (!contents.empty() && contents.back() != '\n' && contents.back() != '\r') result.append(new_line);
    result.append("[").append(section).append("]").append(new_line);
    result.append(key).append("=").append(value).append(new_line);
    return result;
  }

  size_t last_entry = span->header;
  for (size_t i = span->header + 1; i < span->end; ++i) {
    const auto entry = entry_of(lines[i].text);
    if (!entry) continue;
    last_entry = i;
    if (!same_name(entry->key, key)) continue;
    const Line& line = lines[i];
    result.append(contents.substr(0, line.start));
    result.append(entry->key).append("=").append(value);
    result.append(line.end);
    result.append(contents.substr(line.start + line.text.size() + line.end.size()));
    return result;
  }

  // A new key goes right after the section's last entry (or its header).
  const Line& after = lines[last_entry];
  const size_t insert_at = after.start + after.text.size() + after.end.size();
  result.append(contents.substr(0, insert_at));
  if (after.end.empty()) result.append(new_line);
  result.append(key).append("=").append(value).append(new_line);
  result.append(contents.substr(insert_at));
  return result;
}
