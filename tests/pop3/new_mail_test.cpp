/*
 * Checks the path from a POP3 server's replies to the choice of mail to fetch, all on texts held
 * in memory. A listing is scanned into pairs of number and id, Select_New_Mail sets these against
 * the ids already delivered, and Record_After_Delivery makes the next record from the old one, the
 * listing and the ids just fetched. CAPA and LIST replies are held to the same frame: a +OK status
 * line, then lines up to a lone dot. The tests share no state, only the helper Ids, which builds a
 * listing without any reply text.
 */
#include <gtest/gtest.h>

#include "pop3/capabilities.h"
#include "pop3/new_mail.h"
#include "pop3/scan_listing.h"
#include "tests/support/id_sets.h"

namespace {

TEST(ScanListing, ReadsNumbersAndWordsAndPassesOverWhatIsNoListingLine) {
  // Four lines count: 1, 2, 5 and 7. Passed over are "x 55" (no number), 0, 2147483648 (one more
  // than an int holds) and "4" (no word); the line for 9 comes after the dot that ends the
  // listing.
  const auto lines = Scan_Listing(
      "+OK\r\n1 whqtswO00WBw418f9t5JxYwZ\r\n2 a!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~\r\n"
      "x 55\r\n0 zero\r\n2147483648 beyond-int\r\n4\r\n5  two spaces\r\n7 4096 extra\r\n.\r\n9 after-end\r\n");
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0].number, 1);
  EXPECT_EQ(lines[0].word, "whqtswO00WBw418f9t5JxYwZ");
  EXPECT_EQ(lines[1].word, "a!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~") << "every printable byte is legal in an id";
  EXPECT_EQ(lines[2].number, 5);
  EXPECT_EQ(lines[2].word, "two");
  EXPECT_EQ(lines[3].word, "4096") << "a LIST line: the size, whatever follows it";
  EXPECT_TRUE(Scan_Listing("-ERR unknown command\r\n").empty());
}

TEST(ScanListing, TheUniqueIdsAreTheListingsLines) {
  // Good and bad lines are mixed, with the numbers out of order. The word on the line for 40000 is
  // a control byte and a tab: the test fixes no result for it, only that both scanners treat it
  // alike.
  const std::string reply = "+OK\r\n1 a\r\nx 55\r\n3 ccc extra\r\n2  b\r\n40000 \x01\t\r\n.\r\n";
  const std::vector<ListingLine> lines = Scan_Listing(reply);
  const UniqueIds ids = Scan_Unique_Ids(reply);
  ASSERT_EQ(ids.size(), lines.size());
  ASSERT_EQ(ids.ids.size(), lines.size());
  // The numbers and the ids are parallel: entry k of one belongs to entry k of the other, in the
  // order of the reply.
  for (size_t k = 0; k < lines.size(); ++k) {
    EXPECT_EQ(ids.numbers[k], lines[k].number);
    EXPECT_EQ(ids.ids[k], lines[k].word);
  }
  EXPECT_EQ(Scan_Unique_Ids("-ERR\r\n").size(), 0u);
}

// One buffer of ids, sorted once: found exactly, each once, in byte order.
TEST(IdSet, FindsExactlyTheIdsItWasGivenEachOnce) {
  IdList list;
  // Seven ids go in unsorted, with "a" and "b" twice, so five must remain. "\xFF" has to sort
  // last, which holds only if bytes are compared as unsigned.
  for (const char* id : {"b", "a", "ab", "b", "", "\xFF", "a"}) list.Add(id);
  // The list is given up to the set here and must not be read afterwards.
  const IdSet set(std::move(list));
  std::vector<std::string> in_order;
  for (size_t k = 0; k < set.size(); ++k) in_order.emplace_back(set[k]);
  EXPECT_EQ(in_order, (std::vector<std::string>{"", "a", "ab", "b", "\xFF"}));
  // The ids not found lie close to those that are: another case, one byte longer than "ab", or one
  // byte value below "\xFF". A search that matched prefixes or stopped at the nearest neighbour
  // would fail here.
  const struct {
    const char* id;
    bool found;
  } cases[] = {{"a", true},  {"ab", true},   {"b", true},   {"", true},   {"\xFF", true},
               {"A", false}, {"abc", false}, {"ba", false}, {"c", false}, {"\xFE", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(set.Contains(c.id), c.found);
  }
  EXPECT_FALSE(IdSet().Contains("a"));
}

// The store holds at most Mail_Limit messages, but the listings go on: new mail beyond the
// 32767th message is found, and the ids delivered there stay in the record.
TEST(ScanListing, NumbersBeyondTheStoresCapAreListed) {
  const std::string uidl = "+OK\r\n32767 old\r\n32768 delivered\r\n40000 new\r\n2147483647 last\r\n.\r\n";
  std::vector<int> numbers;
  for (const ListingLine& line : Scan_Listing(uidl)) numbers.push_back(line.number);
  EXPECT_EQ(numbers, (std::vector<int>{32767, 32768, 40000, 2147483647}));
  // Two of the four listed ids are in the record, so only 40000 and 2147483647 are chosen,
  // although five would be allowed.
  const NewMail chosen = Select_New_Mail(Scan_Unique_Ids(uidl), Id_Set({"old", "delivered"}), 5);
  EXPECT_EQ(chosen.numbers, (std::vector<int>{40000, 2147483647}));
  EXPECT_EQ(As_Set(Record_After_Delivery(Id_Set({"old", "delivered"}), Scan_Unique_Ids(uidl), chosen.ids)),
            (std::set<std::string>{"old", "delivered", "new", "last"}));
  // The second argument bounds the result: with a total of 1, the line for 40000 has no slot and
  // is dropped.
  EXPECT_EQ(Listed_Sizes("+OK\r\n1 10\r\n40000 20\r\n.\r\n", 1), std::vector<uint64_t>{10});
}

TEST(Capabilities, APositiveReplyListingTheNameOnALineOfItsOwn) {
  const std::string capa = "+OK\r\nCAPA\r\nTOP\r\nUIDL\r\nRESP-CODES\r\npipelining\r\nSASL PLAIN\r\nSTLS\r\n.\r\n";
  EXPECT_TRUE(Offers_Capability(capa, "PIPELINING")) << "case-blind";
  EXPECT_TRUE(Offers_Capability(capa, "SASL"));
  EXPECT_TRUE(Offers_Capability(capa, "STLS"));
  EXPECT_FALSE(Offers_Capability(capa, "PLAIN")) << "an argument is no capability";
  EXPECT_FALSE(Offers_Capability(capa, "PIPE"));
  EXPECT_FALSE(Offers_Capability("+OK PIPELINING\r\nTOP\r\n.\r\n", "PIPELINING")) << "the status line is none";
  EXPECT_FALSE(Offers_Capability("+OK\r\n.\r\nPIPELINING\r\n", "PIPELINING")) << "nothing after the end";
  EXPECT_FALSE(Offers_Capability("-ERR PIPELINING\r\n", "PIPELINING"));
}

// Builds a listing in the order given, repeated numbers included. Number and id are added
// together, which keeps the two lists in step.
UniqueIds Ids(std::initializer_list<std::pair<int, const char*>> lines) {
  UniqueIds listing;
  for (const auto& [number, id] : lines) {
    listing.numbers.push_back(number);
    listing.ids.Add(id);
  }
  return listing;
}

TEST(NewMail, TheOldestUndeliveredFirstAtMostSoMany) {
  // Listed out of order on purpose: the results below must be sorted by message number, not by
  // place in the listing.
  const auto server = Ids({{3, "c"}, {1, "a"}, {2, "b"}, {4, "d"}, {5, "e"}});
  struct Case {
    const char* name;
    std::set<std::string> delivered;
    size_t at_most;
    std::vector<int> numbers;
    std::vector<std::string> ids;
    // Counts all listed messages not yet delivered, also those that at_most leaves out: 5 in the
    // first case, where only 3 are chosen.
    size_t undelivered;
  };
  const Case cases[] = {
      {"nothing delivered yet", {}, 3, {1, 2, 3}, {"a", "b", "c"}, 5},
      {"exactly as many as fit", {"a", "b"}, 3, {3, 4, 5}, {"c", "d", "e"}, 3},
      {"gaps left by earlier days", {"a", "c", "x-gone"}, 5, {2, 4, 5}, {"b", "d", "e"}, 3},
      {"all delivered", {"a", "b", "c", "d", "e"}, 5, {}, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const NewMail chosen = Select_New_Mail(server, Id_Set(c.delivered), c.at_most);
    EXPECT_EQ(chosen.numbers, c.numbers);
    EXPECT_EQ(chosen.ids, c.ids);
    EXPECT_EQ(chosen.undelivered, c.undelivered);
    // With three undelivered and room for three nothing is left waiting; with five and room for
    // three there is.
    EXPECT_EQ(chosen.More_Waiting(), c.undelivered > c.at_most);
  }
}

TEST(NewMail, ANumberListedTwiceIsOneMessageUnderItsFirstId) {
  // The fuzzer's listing: before, RETR 4 went out twice and the message filled two of the five.
  const auto server = Ids({{1, "a"}, {4, "b"}, {3, "c"}, {4, "d"}});
  const NewMail fresh = Select_New_Mail(server, {}, 5);
  EXPECT_EQ(fresh.numbers, (std::vector<int>{1, 3, 4}));
  EXPECT_EQ(fresh.ids, (std::vector<std::string>{"a", "c", "b"}));
  EXPECT_EQ(fresh.undelivered, 3u);
  // With "b" in the record, the second line for 4 must not bring the message back as new, though
  // its id "d" is in no record.
  const NewMail after = Select_New_Mail(server, Id_Set({"b"}), 5);
  EXPECT_EQ(after.numbers, (std::vector<int>{1, 3})) << "message 4 was delivered under its first id";
  EXPECT_EQ(after.undelivered, 2u);
}

TEST(NewMail, TheRecordKeepsWhatTheServerStillHoldsAndAddsTheDelivered) {
  const auto server = Ids({{1, "a"}, {2, "c"}, {3, "d"}});
  // "b" is dropped because the server no longer lists it, and "d" is added as just delivered.
  EXPECT_EQ(As_Set(Record_After_Delivery(Id_Set({"a", "b", "c"}), server, {"d"})),
            (std::set<std::string>{"a", "c", "d"}));
  EXPECT_EQ(As_Set(Record_After_Delivery(Id_Set({"a"}), {}, {})), std::set<std::string>{})
      << "an empty server keeps nothing";
  EXPECT_EQ(As_Set(Record_After_Delivery(Id_Set({"a"}), Ids({{1, "a"}, {2, "a"}}), {"a"})), std::set<std::string>{"a"})
      << "each id once";
}

}  // namespace

namespace {

TEST(ListedSizes, ReadsTheSizeOfEachListedMessage) {
  constexpr uint64_t None = Size_Not_Listed;
  struct Case {
    const char* name;
    std::string reply;
    // The result has exactly this many entries; message n has its size at index n - 1.
    int total;
    std::vector<uint64_t> sizes;
  };
  // A line that gives no usable size leaves its slot at None instead of shifting the others: sizes
  // for 3 and 1 alone give {10, None, 30}. A size must be digits throughout, so "12x" is refused
  // and not read as 12, and twenty nines exceed what 64 bits hold.
  const Case cases[] = {
      {"in order", "+OK 2 messages\r\n1 120\r\n2 5\r\n.\r\n", 2, {120, 5}},
      {"out of order, one missing", "+OK\r\n3 30\r\n1 10\r\n.\r\n", 3, {10, None, 30}},
      {"blanks and a tail after the size", "+OK\r\n1   77 extra\r\n2 8\r\n.\r\n", 2, {77, 8}},
      {"the first of two lines for a number", "+OK\r\n1 10\r\n1 99\r\n.\r\n", 1, {10}},
      {"not a size", "+OK\r\n1 x\r\n2 -4\r\n3 12x\r\n4\r\n5 \r\n.\r\n", 5, {None, None, None, None, None}},
      {"numbers outside the store", "+OK\r\n0 5\r\n3 5\r\n99999999999999999999 5\r\n.\r\n", 2, {None, None}},
      {"a size too large for 64 bits", "+OK\r\n1 99999999999999999999\r\n.\r\n", 1, {None}},
      {"the status line is no listing", "+OK 1 2\r\n.\r\n", 1, {None}},
      {"a last line without CR LF", "+OK\r\n1 5\r\n2 6", 2, {5, None}},
      {"LF alone ends no line", "+OK\r\n1 5\n2 6\r\n.\r\n", 2, {None, None}},
      {"a refusal lists nothing", "-ERR\r\n1 5\r\n.\r\n", 1, {None}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Listed_Sizes(c.reply, c.total), c.sizes);
  }
}

TEST(ListedSizes, ReadsAFullListing) {
  constexpr int Full = 32767;
  std::string reply = "+OK\r\n";
  // Sizes run from 1000 to 1976 and then start again, so neighbours always differ and a result
  // shifted by one entry shows.
  for (int k = 1; k <= Full; ++k) reply += std::to_string(k) + " " + std::to_string(1000 + k % 977) + "\r\n";
  const std::vector<uint64_t> sizes = Listed_Sizes(reply + ".\r\n", Full);
  ASSERT_EQ(sizes.size(), size_t(Full));
  // ASSERT stops at the first wrong size, where EXPECT could report thousands.
  for (int k = 1; k <= Full; ++k) ASSERT_EQ(sizes[size_t(k - 1)], uint64_t(1000 + k % 977)) << k;
}

}  // namespace
