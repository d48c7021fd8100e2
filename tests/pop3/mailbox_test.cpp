/*
 * Checks Count_Mails, which sizes a MailStore from a LIST reply, and Parse_Mail, which splits a
 * RETR reply into one entry of that store. Tables of replies pin down single cases; then random
 * replies are run through both routines and through slow reference versions written here, and the
 * resulting stores must agree. The stores start out filled with earlier text, so an entry touched
 * or kept by mistake shows up. Counting comes before parsing in real use, since Parse_Mail refuses
 * an index the store has no entry for.
 */
#include "pop3/mailbox.h"

#include <gtest/gtest.h>

#include <cctype>
#include <random>
#include <string>
#include <vector>

namespace {

// Starts with the CR LF that ends the line before it, so a search for it finds a full stop alone
// on its line and not one at the end of a text line.
const std::string Dot_Line = "\r\n.\r\n";

// Shows CR and LF in failure messages.
std::string Visible(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\r') out += "\\r";
    else if (c == '\n') out += "\\n";
    else out += c;
  }
  return out;
}

std::string Repeated(const std::string& text, int times) {
  std::string out;
  while (times-- > 0) out += text;
  return out;
}

// The CR LF of the last listing line and the ".\r\n" added at the end together form Dot_Line. With
// no listing lines the status line supplies that CR LF.
std::string List_Reply(int lines) {
  std::string reply = "+OK " + std::to_string(lines) + " messages\r\n";
  for (int k = 1; k <= lines; ++k) reply += std::to_string(k) + " " + std::to_string(1000 + k % 977) + "\r\n";
  return reply + ".\r\n";
}

// A store as an earlier session left it: every entry holds something, so that a routine which
// clears or resizes what it must not is seen.
MailStore Earlier_Store(int entries) {
  MailStore store;
  store.mail_total = static_cast<int16_t>(entries);
  for (MailArray* array : {&store.mail_from, &store.mail_to, &store.mail_subject, &store.mail_body})
    array->Resize(entries);
  for (int k = 1; k <= entries; ++k) {
    store.mail_from(k) = "From: earlier " + std::to_string(k);
    store.mail_to(k) = "To: earlier " + std::to_string(k);
    store.mail_subject(k) = "Subject: earlier " + std::to_string(k);
    store.mail_body(k) = "\r\nearlier body " + std::to_string(k) + "\r\n";
  }
  return store;
}

// Compares the four arrays and the total, but not mail_header, which lets a store that keeps
// headers be compared with one that does not. The sizes are asserted before the entries are read,
// and a failed ASSERT_EQ leaves this helper only, so the calling test goes on.
void Expect_Same_Store(const MailStore& actual, const MailStore& expected) {
  EXPECT_EQ(actual.mail_total, expected.mail_total);
  ASSERT_EQ(actual.mail_body.Entries(), expected.mail_body.Entries());
  for (auto array : {&MailStore::mail_from, &MailStore::mail_to, &MailStore::mail_subject, &MailStore::mail_body}) {
    ASSERT_EQ((actual.*array).Entries(), (expected.*array).Entries());
    for (int k = 1; k <= (expected.*array).Entries(); ++k) {
      SCOPED_TRACE(k);
      EXPECT_EQ(Visible((actual.*array)(k)), Visible((expected.*array)(k)));
    }
  }
}

// The routines exactly as worded, one character at a time, positions from 1.
int16_t Reference_Count_Mails(const std::string& reply, MailStore& store) {
  const long length = static_cast<long>(reply.size());
  const auto at = [&](long p) { return reply[static_cast<size_t>(p - 1)]; };
  // A reply without its closing line returns before the store is touched. Past this point
  // mail_total is already 0, so a reply that lists nothing also returns 1 but leaves 0 behind,
  // with the arrays unchanged.
  if (length < 5 || reply.substr(reply.size() - 5) != Dot_Line) return 1;
  store.mail_total = 0;
  long count = 0;
  // The break after the status line is counted in place of the last listing line's, which belongs
  // to the closing. "+OK\r\n1 120\r\n.\r\n" has 15 characters, so p runs to 8 and meets the one
  // break at 4: one mail. The bound also passes over a break directly before the closing:
  // "+OK\r\n\r\n.\r\n" has 10 characters, p stops at 3, and the count is 0.
  for (long p = 1; p <= length - 7; ++p) {
    if (at(p) == '\r' && at(p + 1) == '\n') {
      ++count;
      ++p;
    }
  }
  // The limit is applied before the cast, because 40000 does not fit in int16_t and would come out
  // negative.
  store.mail_total = static_cast<int16_t>(count > Mail_Limit ? Mail_Limit : count);
  if (store.mail_total == 0) return 1;
  for (MailArray* array : {&store.mail_from, &store.mail_to, &store.mail_subject, &store.mail_body})
    array->Resize(store.mail_total);
  return 0;
}

int16_t Reference_Parse_Mail(const std::string& reply, int index, MailStore& store) {
  if (index < 1 || index > store.mail_body.Entries()) return 1;
  std::string line;
  bool header = true;
  // The body is emptied as soon as the index is accepted, even if the reply then proves too short
  // to scan. The other three fields keep their earlier text until a matching header line arrives.
  store.mail_body(index) = "";
  auto line_break = [&] {
    // The first empty line ends the header and, with header now false, is itself added to the body
    // further down. That is why a body after a header begins with "\r\n".
    if (line.empty() && header) header = false;
    std::string upper = line;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // rfind with position 0 can match at the start alone, so "Reply-To:" does not pass for "To:".
    // The line is stored as received, not in upper case.
    if (header && upper.rfind("FROM:", 0) == 0) store.mail_from(index) = line;
    if (header && upper.rfind("TO:", 0) == 0) store.mail_to(index) = line;
    if (header && upper.rfind("SUBJECT:", 0) == 0) store.mail_subject(index) = line;
    if (!header) store.mail_body(index) = store.mail_body(index).str() + line + "\r\n";
    line = "";
  };
  const long length = static_cast<long>(reply.size());
  const auto mid = [&](long p, size_t n) { return reply.substr(static_cast<size_t>(p - 1), n); };
  // The bound keeps a full five-character window in reach, so a break within the last four
  // characters is missed. "+OK\r\nFrom: a\r\nxy" has 16 characters and p stops at 12, one short of
  // the break at 13; one more character at the end and the From line is stored.
  for (long p = 1; p <= length - 4; ++p) {
    // Tested before the plain break, since the marker begins with a CR LF too. That CR LF ends the
    // last line, which line_break still has to store.
    if (mid(p, 5) == Dot_Line) {
      line_break();
      return 0;
    }
    if (mid(p, 2) == "\r\n") {
      line_break();
      // Steps over the LF, which would otherwise become the first character of the next line.
      ++p;
    } else {
      line += mid(p, 1);
    }
  }
  // What was stored up to here stays in the entry although the result is 1.
  return 1;
}

TEST(CountMails, SizesTheStoreFromTheListReply) {
  struct Case {
    const char* name;
    std::string reply;
    int16_t result;
    int16_t mail_total;  // the earlier store has 3
    bool resized;        // else the earlier entries stay as they were
  };
  const Case cases[] = {
      {"status and closing line only", "+OK 0 messages (0 octets)\r\n.\r\n", 1, 0, false},
      {"closing line alone", "\r\n.\r\n", 1, 0, false},
      {"one listing line", "+OK 1 messages (120 octets)\r\n1 120\r\n.\r\n", 0, 1, true},
      {"three listing lines", List_Reply(3), 0, 3, true},
      {"contents of the lines not read", "+OK\r\n\r\n.\r\n.\r\n", 0, 2, true},
      {"empty listing lines, a break at every other position", "+OK\r\n" + Repeated("\r\n", 1000) + "1\r\n.\r\n", 0,
       1001, true},
      {"lone CR and LF are not breaks", "+OK\r\n1 \r2\n3\r\n.\r\n", 0, 1, true},
      {"as many lines as the store holds", List_Reply(Mail_Limit), 0, Mail_Limit, true},
      {"more lines than the store holds", List_Reply(40000), 0, Mail_Limit, true},
      {"no closing line", "+OK 2 messages\r\n1 120\r\n2 130\r\n", 1, 3, false},
      {"closing line without its last LF", "+OK 1 messages\r\n1 120\r\n.\r", 1, 3, false},
      {"shorter than the closing line", ".\r\n", 1, 3, false},
      {"empty", "", 1, 3, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const MailStore earlier = Earlier_Store(3);
    MailStore store = earlier;
    EXPECT_EQ(Count_Mails(c.reply, store), c.result);
    EXPECT_EQ(store.mail_total, c.mail_total);
    // The expected store is sized from new, so even where three entries become three again none of
    // the earlier text may survive.
    if (c.resized) {
      MailStore sized;
      sized.mail_total = c.mail_total;
      for (MailArray* array : {&sized.mail_from, &sized.mail_to, &sized.mail_subject, &sized.mail_body})
        array->Resize(c.mail_total);
      Expect_Same_Store(store, sized);
    } else {
      MailStore kept = earlier;
      kept.mail_total = c.mail_total;
      Expect_Same_Store(store, kept);
    }
  }
}

// Headers are kept from the listing on while asked for, and none is left once they are not.
TEST(CountMails, SizesTheHeadersOnlyWhileTheyAreKept) {
  MailStore store;
  // Has to be set before Count_Mails, which sizes mail_header along with the other arrays.
  store.keep_headers = true;
  ASSERT_EQ(Count_Mails(List_Reply(2), store), 0);
  EXPECT_EQ(store.mail_header.Entries(), 2);
  ASSERT_EQ(Parse_Mail("+OK\r\nFrom: a\r\n\r\nx\r\n.\r\n", 1, store), 0);
  EXPECT_EQ(store.mail_header(1), "From: a\r\n");
  store.keep_headers = false;
  ASSERT_EQ(Count_Mails(List_Reply(2), store), 0);
  EXPECT_EQ(store.mail_header.Entries(), 0);
  // Reading an entry that does not exist gives an empty text here and not an error.
  EXPECT_EQ(store.mail_header(1), "");
}

TEST(ParseMail, SplitsTheRetrReply) {
  // The texts Earlier_Store puts in entry 2, expected wherever a reply has no matching header
  // line.
  const std::string from = "From: earlier 2", to = "To: earlier 2", subject = "Subject: earlier 2";
  struct Case {
    const char* name;
    std::string reply;
    int16_t result;
    std::string from, to, subject, body;
  };
  const Case cases[] = {
      {"status, three header lines, two body lines",
       "+OK 120 octets\r\nFrom: Ann <ann@example.org>\r\nTo: bob@example.org\r\nSubject: Hello\r\n\r\n"
       "A\r\nB\r\n.\r\n",
       0, "From: Ann <ann@example.org>", "To: bob@example.org", "Subject: Hello", "\r\nA\r\nB\r\n"},
      {"single body line", "+OK\r\nSubject: s\r\n\r\nonly line\r\n.\r\n", 0, from, to, "Subject: s",
       "\r\nonly line\r\n"},
      {"no empty line after the header", "+OK\r\nFrom: a\r\nTo: b\r\nSubject: last\r\n.\r\n", 0, "From: a", "To: b",
       "Subject: last", ""},
      {"end marker straight after the status line", "+OK\r\n.\r\n", 0, from, to, subject, ""},
      {"names in any case, stored as received", "+OK\r\nfROM: a\r\nto: b\r\nSUBJECT: c\r\n\r\nx\r\n.\r\n", 0, "fROM: a",
       "to: b", "SUBJECT: c", "\r\nx\r\n"},
      {"second To line wins", "+OK\r\nTo: first\r\nCc: c\r\nTo: second\r\n\r\nx\r\n.\r\n", 0, from, "To: second",
       subject, "\r\nx\r\n"},
      {"names not at the start or not followed by the colon",
       "+OK\r\nReply-To: r\r\nFrom : f\r\n Subject: s\r\nX-From: x\r\nTos: t\r\n\r\nx\r\n.\r\n", 0, from, to, subject,
       "\r\nx\r\n"},
      {"header names in the body go to the body only", "+OK\r\nFrom: real\r\n\r\nFrom: x\r\nSubject: fwd\r\n.\r\n", 0,
       "From: real", to, subject, "\r\nFrom: x\r\nSubject: fwd\r\n"},
      {"a blank line does not end the header", "+OK\r\n \r\nTo: b\r\n\r\nx\r\n.\r\n", 0, from, "To: b", subject,
       "\r\nx\r\n"},
      {"doubled leading full stops kept", "+OK\r\n\r\n..\r\n..dots\r\n.\r\n", 0, from, to, subject,
       "\r\n..\r\n..dots\r\n"},
      {"lone CR and lone LF inside a line", "+OK\r\nSubject: a\rb\nc\r\r\n\r\nx\ry\nz\n\r\n.\r\n", 0, from, to,
       "Subject: a\rb\nc\r", "\r\nx\ry\nz\n\r\n"},
      {"only the first end marker counts", "+OK\r\n\r\nA\r\n.\r\nB\r\n.\r\n", 0, from, to, subject, "\r\nA\r\n"},
      {"empty body after the empty line", "+OK\r\nTo: b\r\n\r\n.\r\n", 0, from, "To: b", subject, "\r\n"},
      {"no end marker: incomplete last line dropped", "+OK\r\nFrom: a\r\n\r\nA\r\nincomplete", 1, "From: a", to,
       subject, "\r\nA\r\n"},
      {"no end marker: last complete line dropped too", "+OK\r\n\r\nA\r\nB\r\n", 1, from, to, subject, "\r\nA\r\n"},
      {"no end marker: a break in the last four characters is not seen", "+OK\r\nFrom: a\r\nxy", 1, from, to, subject,
       ""},
      {"no end marker: a break just before them is", "+OK\r\nFrom: a\r\nxyz", 1, "From: a", to, subject, ""},
      {"too short to scan", "\r\n.\r", 1, from, to, subject, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Entry 2 of 3 is parsed so that it has a neighbour on both sides.
    MailStore store = Earlier_Store(3);
    EXPECT_EQ(Parse_Mail(c.reply, 2, store), c.result);
    EXPECT_EQ(Visible(store.mail_from(2)), Visible(c.from));
    EXPECT_EQ(Visible(store.mail_to(2)), Visible(c.to));
    EXPECT_EQ(Visible(store.mail_subject(2)), Visible(c.subject));
    EXPECT_EQ(Visible(store.mail_body(2)), Visible(c.body));

    // Takes over entry 2 from the result, so the comparison can fail only through entries 1 and 3,
    // the total or the array sizes.
    MailStore others = Earlier_Store(3);
    others.mail_from(2) = store.mail_from(2);
    others.mail_to(2) = store.mail_to(2);
    others.mail_subject(2) = store.mail_subject(2);
    others.mail_body(2) = store.mail_body(2);
    Expect_Same_Store(store, others);
  }
}

TEST(ParseMail, KeepsTheWholeHeaderOnlyWhenAsked) {
  const struct {
    const char* name;
    std::string reply;
    std::string header;
  } cases[] = {
      {"folded lines and all", "+OK 9 octets\r\nFrom: a\r\nSubject: one\r\n two\r\nX: y\r\n\r\nbody\r\n.\r\n",
       "From: a\r\nSubject: one\r\n two\r\nX: y\r\n"},
      {"no empty line after the header", "+OK\r\nFrom: a\r\nTo: b\r\n.\r\n", "From: a\r\nTo: b\r\n"},
      {"no header", "+OK\r\n\r\nbody\r\n.\r\n", ""},
      {"end marker straight after the status line", "+OK\r\n.\r\n", ""},
      {"no end marker: the incomplete line dropped", "+OK\r\nFrom: a\r\nSubj", "From: a\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MailStore kept = Earlier_Store(3);
    kept.keep_headers = true;
    // Done by hand because Count_Mails, which would size the headers, is not run in this test.
    kept.mail_header.Resize(3);
    MailStore plain = Earlier_Store(3);
    // Both stores parse the same reply, so that keeping the header is shown to change neither the
    // result nor the four usual fields. The kept header leaves out the status line and the empty
    // line that ends it.
    EXPECT_EQ(Parse_Mail(c.reply, 2, kept), Parse_Mail(c.reply, 2, plain));
    EXPECT_EQ(Visible(kept.mail_header(2)), Visible(c.header));
    Expect_Same_Store(kept, plain);
    EXPECT_EQ(plain.mail_header.Entries(), 0);
    EXPECT_EQ(plain.mail_header(2), "");
  }
}

TEST(ParseMail, IndexOutsideTheStoreChangesNothing) {
  const std::string reply = "+OK\r\nFrom: a\r\n\r\nx\r\n.\r\n";
  struct Case {
    const char* name;
    int entries;
    int index;
  };
  // Entries run from 1, so with three of them 0 and 4 are the nearest misses. The index must be
  // checked before the body is cleared, or the comparison with the earlier store would fail.
  const Case cases[] = {
      {"zero", 3, 0},
      {"negative", 3, -1},
      {"one past the last", 3, 4},
      {"store never sized", 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const MailStore earlier = Earlier_Store(c.entries);
    MailStore store = earlier;
    EXPECT_EQ(Parse_Mail(reply, c.index, store), 1);
    Expect_Same_Store(store, earlier);
  }
}

TEST(ParseMail, BodyKeepsNoSlackFromAnEarlierLargerMessage) {
  MailStore store = Earlier_Store(1);
  const std::string line(76, 'x');
  std::string large = "+OK\r\n\r\n", small = large;
  for (int i = 0; i < 10000; ++i) large += line + "\r\n";
  for (int i = 0; i < 100; ++i) small += line + "\r\n";
  ASSERT_EQ(Parse_Mail(large + ".\r\n", 1, store), 0);
  ASSERT_EQ(Parse_Mail(small + ".\r\n", 1, store), 0);
  // The body is the reply without "+OK\r\n", five characters: 2 for the empty line and 100 times
  // 78, which makes 7802.
  EXPECT_EQ(store.mail_body(1).size(), small.size() - 5);
  // The first message left a body of 780002 characters. A buffer reused from it would be far above
  // the 15604 allowed here.
  EXPECT_LT(store.mail_body(1).capacity(), 2 * store.mail_body(1).size());
}

// Replies built from the pieces the routines look at, in random order.
std::string Random_Reply(std::mt19937& random, size_t most_pieces) {
  static const std::vector<std::string> pieces = {
      "\r", "\n",    "\r\n",    "\r\n", "\r\n\r\n", ".",          "..",       "\r\n.\r\n", "a",      "Z",   " ",
      ":",  "From:", "fRoM: x", "To:",  "TO: y",    "Subject: s", "sUbJeCt:", "Reply-To:", "From :", "+OK "};
  std::uniform_int_distribution<size_t> piece(0, pieces.size() - 1), count(0, most_pieces);
  std::string reply;
  for (size_t n = count(random); n > 0; --n) reply += pieces[piece(random)];
  // Gives about half the replies a sure ending; the others have one only if the pieces happen to
  // supply it.
  if (random() % 2 == 0) reply += Dot_Line;
  return reply;
}

TEST(Mailbox, AgreesWithCharacterByCharacterReference) {
  // The fixed seed makes a failing round come back on the next run.
  std::mt19937 random(20240604);
  const std::string earlier_from = Earlier_Store(2).mail_from(2);
  int counted = 0, split = 0;  // rounds that sized a store, and that stored a header line and a body
  for (int round = 0; round < 20000; ++round) {
    // Now and then a long one, so that long stretches of text are counted too.
    const std::string reply = Random_Reply(random, round % 16 == 0 ? 1000 : 40);
    SCOPED_TRACE(Visible(reply));

    MailStore fast = Earlier_Store(2), slow = Earlier_Store(2);
    const int16_t count_result = Count_Mails(reply, fast);
    ASSERT_EQ(count_result, Reference_Count_Mails(reply, slow));
    Expect_Same_Store(fast, slow);
    counted += count_result == 0;

    // Count_Mails may have resized the stores, so both are filled again; otherwise entry 2 could
    // be missing and Parse_Mail would merely refuse the index.
    fast = Earlier_Store(2);
    slow = Earlier_Store(2);
    ASSERT_EQ(Parse_Mail(reply, 2, fast), Reference_Parse_Mail(reply, 2, slow));
    Expect_Same_Store(fast, slow);
    // A body of two characters is just the empty line after the header, so more than that means
    // text was stored as well.
    split += fast.mail_from(2) != earlier_from && fast.mail_body(2).size() > 2;
    // Failures inside Expect_Same_Store do not end this loop by themselves; without the return one
    // disagreement could be reported for thousands of rounds.
    if (HasFailure()) return;
  }
  // Agreement would prove little if nearly all replies were refused, so a minimum of rounds must
  // have sized a store and split a message.
  EXPECT_GT(counted, 2000);
  EXPECT_GT(split, 500);
}

}  // namespace
