#include "pop3/reply_framer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Kind = ReplyFramer::Kind;

struct Expected {
  Kind kind;
  std::string reply;
};

// A pipelined stream: a one-line reply, then multi-line ones with dot-stuffed lines, an empty
// one, a refusal where a multi-line reply was expected, and a line "." that is no end.
const std::vector<Expected> Stream = {
    {Kind::One_Line, "+OK Logged in.\r\n"},
    {Kind::Multi_Line, "+OK 22 octets\r\nSubject: a\r\n\r\n..dot\r\n.\r\n"},
    {Kind::Multi_Line, "+OK\r\n.\r\n"},
    {Kind::Multi_Line, "-ERR no such message\r\n"},
    {Kind::Multi_Line, "+OK\r\n...\r\n.. \r\nx.\r\n\r\n.\r\n"},
    {Kind::One_Line, "-ERR\r\n"},
    {Kind::Multi_Line, "+OK 3 octets\r\n\r\n\r\n.\r\n"},
};

std::string Whole_Stream() {
  std::string bytes;
  for (const Expected& e : Stream) bytes += e.reply;
  return bytes;
}

// Feeds the stream cut at `cuts`, taking out replies after each arrival. Checks that a reply
// comes out exactly when its last byte has arrived, and returns them all.
std::vector<std::string> Frame(const std::string& bytes, std::vector<size_t> cuts) {
  ReplyFramer framer;
  for (const Expected& e : Stream) framer.Expect(e.kind);
  std::vector<std::string> replies;
  cuts.push_back(bytes.size());
  size_t from = 0;
  for (const size_t cut : cuts) {
    framer.Add(std::string_view(bytes).substr(from, cut - from));
    from = cut;
    std::string reply;
    while (framer.Next(reply)) replies.push_back(reply);
    size_t ended = 0, whole = 0;
    for (const Expected& e : Stream) {
      ended += e.reply.size();
      if (ended <= cut) ++whole;
    }
    EXPECT_EQ(replies.size(), whole) << "after " << cut << " bytes";
  }
  return replies;
}

std::vector<std::string> Expected_Replies() {
  std::vector<std::string> replies;
  replies.reserve(Stream.size());
  for (const Expected& e : Stream) replies.push_back(e.reply);
  return replies;
}

TEST(ReplyFramer, EveryCutOfAPipelinedStreamGivesTheSameReplies) {
  const std::string bytes = Whole_Stream();
  for (size_t first = 0; first <= bytes.size(); ++first) {
    for (size_t second = first; second <= bytes.size(); ++second) {
      SCOPED_TRACE("cut at " + std::to_string(first) + " and " + std::to_string(second));
      ASSERT_EQ(Frame(bytes, {first, second}), Expected_Replies());
    }
  }
}

TEST(ReplyFramer, OneByteAtATime) {
  const std::string bytes = Whole_Stream();
  std::vector<size_t> cuts;
  for (size_t k = 1; k < bytes.size(); ++k) cuts.push_back(k);
  EXPECT_EQ(Frame(bytes, cuts), Expected_Replies());
}

TEST(ReplyFramer, NothingComesOutBeyondTheRepliesExpected) {
  ReplyFramer framer;
  framer.Expect(Kind::One_Line);
  framer.Add("+OK\r\n+OK unasked\r\n");
  std::string reply;
  ASSERT_TRUE(framer.Next(reply));
  EXPECT_EQ(reply, "+OK\r\n");
  EXPECT_FALSE(framer.Next(reply));
  EXPECT_EQ(framer.Awaited(), 0u);
  framer.Expect(Kind::Multi_Line);
  framer.Add("x\r\n.\r\n");
  ASSERT_TRUE(framer.Next(reply));
  EXPECT_EQ(reply, "+OK unasked\r\nx\r\n.\r\n") << "the kept bytes begin the next reply";
  framer.Clear();
  framer.Expect(Kind::One_Line);
  EXPECT_FALSE(framer.Next(reply)) << "a new connection starts with nothing";
}

}  // namespace
