/*
 * Checks that a log put together from copied and shared pieces answers like one std::string of the
 * same characters. The first test builds each log beside its plain text and compares searches,
 * parts, starts and ends, with line breaks and words lying across the joins. The second looks at
 * memory instead: a large shared text is recognised by the address of its bytes, in the log and in
 * a copy of it, and clearing the log leaves the copy whole.
 */
#include "pop3/session_log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A shared text large enough to be held as a piece of its own, ending with `end`.
SharedText Large(char fill, const std::string& end) {
  // The fill alone is Shared_From characters long, so the text reaches that size whatever `end`
  // is, even empty.
  return SharedText(std::string(SessionLog::Shared_From, fill) + end);
}

// Logs of copied and shared pieces, each beside the same text as one std::string.
struct Built {
  const char* name;
  SessionLog log;
  std::string text;
};

std::vector<Built> Logs() {
  std::vector<Built> logs;
  // The two lists run in parallel: shared[k] says how parts[k] is added, so `shared` needs at
  // least as many entries as `parts`.
  const auto add = [&](const char* name, const std::vector<SharedText>& parts, const std::vector<bool>& shared) {
    Built built{name, {}, {}};
    for (size_t k = 0; k < parts.size(); ++k) {
      if (shared[k]) built.log.append_shared(parts[k]);
      else built.log.append(parts[k].str());
      built.text += parts[k].str();
    }
    logs.push_back(std::move(built));
  };
  add("empty", {}, {});
  add("copied only", {"cid=0\r\n", "connected\r\n"}, {false, false});
  add("a small shared text is copied in", {"ibuffer=", "+OK\r\n", "cid=5\r\n"}, {false, true, false});
  // The first "\r\n" has its CR in one piece and its LF in the next, and "\r\nline\r\n.\r\n" runs
  // over the second edge, so a search within single pieces would miss both.
  add("shared in the middle, CR LF across both edges",
      {"ibuffer=+OK\r", Large('b', "\r\nline\r"), "\n.\r\ntimed out\r\n"}, {false, true, false});
  add("shared first and last", {Large('x', "ab"), "cd", Large('y', "e\r")}, {true, false, true});
  // The run of q parts "conn" from "ected", so "connected" must not be found here although each
  // half ends a piece.
  add("two shared side by side", {Large('p', "conn"), Large('q', "ected\r\n")}, {true, true});
  return logs;
}

TEST(SessionLog, ReadsAsTheOneTextItHolds) {
  const std::vector<std::string> needles = {"c",         "\r\n",          "ab",        "bcd",
                                            "cde",       "e\r",           "\r\n.\r\n", "line",
                                            "connected", "timed out\r\n", "zz",        "\r\nline\r\n.\r\n"};
  for (const Built& b : Logs()) {
    SCOPED_TRACE(b.name);
    const SessionLog& log = b.log;
    ASSERT_EQ(log.str(), b.text);
    EXPECT_EQ(log.size(), b.text.size());
    EXPECT_EQ(log.empty(), b.text.empty());
    EXPECT_TRUE(log == b.text);
    EXPECT_FALSE(log == b.text + "x");
    // "cid=0\r\n" has 7 characters and "ibuffer=" has 8, so in some logs these starts fall exactly
    // where one appended part meets the next.
    std::vector<size_t> positions = {0, 1, 7, 8, b.text.size()};
    for (size_t k = 1; k < 4; ++k) positions.push_back(b.text.size() * k / 4);
    for (size_t from : positions) {
      // std::string::substr throws for a start past the end. A start equal to the size stays in,
      // and the empty log is tried at 0 alone.
      if (from > b.text.size()) continue;
      for (const std::string& needle : needles)
        EXPECT_EQ(log.find(needle, from), b.text.find(needle, from)) << "\"" << needle << "\" from " << from;
      EXPECT_EQ(log.substr(from, 9), b.text.substr(from, 9)) << from;
      EXPECT_EQ(log.substr(from), b.text.substr(from)) << from;
    }
    for (const std::string& needle : needles) {
      EXPECT_EQ(log.ends_with(needle), b.text.ends_with(needle)) << needle;
      EXPECT_EQ(log.starts_with(needle), b.text.starts_with(needle)) << needle;
    }
  }
}

TEST(SessionLog, HoldsALargeSharedTextWithoutCopyingItAndCopiesOfTheLogShareItToo) {
  const SharedText body = Large('m', "\r\n");
  SessionLog log("ibuffer=+OK\r\n");
  log.append_shared(body).append(".\r\n");
  const SessionLog copy = log;  // NOLINT(performance-unnecessary-copy-initialization): the copy is the point
  EXPECT_TRUE(log.Shares_Bytes_With(body));
  EXPECT_TRUE(copy.Shares_Bytes_With(body));
  int holding = 0;
  // Compares addresses, not characters: a piece counts when it begins at the first byte of `body`
  // itself, which a copied text could not do.
  for (const std::string_view piece : copy.Pieces()) holding += piece.data() == body.str().data();
  EXPECT_EQ(holding, 1) << "once";
  const SharedText small("ibuffer=+OK\r\n");
  SessionLog with_small;
  with_small.append_shared(small);
  EXPECT_FALSE(with_small.Shares_Bytes_With(small)) << "a small text is copied in";
  EXPECT_EQ(with_small, "ibuffer=+OK\r\n");
  EXPECT_EQ(copy.str(), "ibuffer=+OK\r\n" + body.str() + ".\r\n");

  log.clear();
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(log.capacity(), std::string().capacity()) << "its memory given back";
  // 13 is the length of "ibuffer=+OK\r\n" and 3 that of ".\r\n".
  EXPECT_EQ(copy.size(), 13 + body.size() + 3) << "a copy keeps what it shared";
}

}  // namespace
