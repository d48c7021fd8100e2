#include "message/flowed_text.h"

std::string Join_Flowed(std::string_view text, bool delete_space) {
  std::string out;
  out.reserve(text.size());
  bool open = false;  // the last line written is flowed and waits for its continuation
  size_t open_depth = 0;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
    at = end + 1;

    size_t depth = 0;
    while (depth < line.size() && line[depth] == '>') ++depth;
    line.remove_prefix(depth);
    if (!line.empty() && line.front() == ' ') line.remove_prefix(1);
    const bool signature = line == "-- ";
    const bool flowed = !signature && !line.empty() && line.back() == ' ';
    if (flowed && delete_space) line.remove_suffix(1);

    // A flowed line never runs into another depth, nor into the signature's separator.
    const bool apart = open && (depth != open_depth || signature);
    if (apart) out += '\n';
    if (!open || apart) {
      if (depth > 0) out.append(depth, '>').append(" ");
    }
    out.append(line);
    open = flowed;
    open_depth = depth;
    if (!open) out += '\n';
  }
  if (open) out += '\n';
  return out;
}
