// The reply framer on arbitrary bytes, fed in arbitrary pieces, against a plain framing of the
// whole stream at once.
//
// Input: the first 8 bytes say which of up to 64 expected replies are multi-line (one bit each,
// the count in the ninth byte), the tenth the length of the pieces; the rest is the stream.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "pop3/reply_framer.h"

namespace {

using Kind = ReplyFramer::Kind;

// Reply after reply, each ending at the first end mark of its kind in what is left.
std::vector<std::string> Plain_Framing(std::string_view stream, const std::vector<Kind>& kinds) {
  std::vector<std::string> replies;
  for (const Kind kind : kinds) {
    if (stream.empty()) break;
    const std::string_view mark = kind == Kind::One_Line || stream[0] == '-' ? "\r\n" : "\r\n.\r\n";
    const size_t found = stream.find(mark);
    if (found == std::string_view::npos) break;
    replies.emplace_back(stream.substr(0, found + mark.size()));
    stream.remove_prefix(found + mark.size());
  }
  return replies;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 10) return 0;
  uint64_t multi_line = 0;
  for (size_t i = 0; i < 8; ++i) multi_line = multi_line << 8 | data[i];
  std::vector<Kind> kinds;
  for (unsigned k = 0; k < data[8] % 65; ++k)
    kinds.push_back(multi_line >> (k % 64) & 1 ? Kind::Multi_Line : Kind::One_Line);
  const size_t piece = data[9] % 23 + 1;
  const std::string_view stream(reinterpret_cast<const char*>(data) + 10, size - 10);

  ReplyFramer framer;
  for (const Kind kind : kinds) framer.Expect(kind);
  std::vector<std::string> replies;
  std::string reply;
  for (size_t from = 0; from < stream.size(); from += piece) {
    framer.Add(stream.substr(from, piece));
    while (framer.Next(reply)) replies.push_back(reply);
  }
  FUZZ_REQUIRE(replies == Plain_Framing(stream, kinds), "the replies are those of the whole stream framed at once");
  FUZZ_REQUIRE(framer.Awaited() == kinds.size() - replies.size(), "each reply taken out is one expected less");
  return 0;
}
