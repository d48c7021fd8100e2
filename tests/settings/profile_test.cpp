/*
 * Checks reading and writing of sectioned key=value text that is held in strings, so no test here
 * touches a file. The lookup table hands Profile_Lookup a whole text, a section and a key and
 * compares the value that comes back. The store table adds a value and compares the complete new
 * text byte for byte, which also pins what must stay untouched. The last two tests cover what
 * Profile_Store refuses and feed its output back into both functions.
 */
#include "settings/profile.h"

#include <gtest/gtest.h>

namespace {

// contents and expected carry their own length because one row holds a NUL byte, at which a C
// string would end. An expected "" stands for an empty value, a missing key and a missing section
// alike, so the result does not tell them apart.
struct LookupCase {
  const char* name;
  // The NUL row counts its bytes by hand: 6 for [mail], 2 for CR LF, 5 for user=, 3 for a, NUL and
  // b, and 2 for the last CR LF make 18. A change to that text needs a new count.
  std::string contents;
  const char* section;
  const char* key;
  std::string expected;
};

TEST(ProfileLookup, FollowsTheProfileRules) {
  // Outer blanks go before the quotes do: a quoted value keeps the blanks inside its quotes, while
  // those around an unquoted bob smith are dropped.
  const LookupCase cases[] = {
      {"upper-case file key, lower-case lookup", "[mail]\r\nSERVER=pop.example.org\r\n", "mail", "server",
       "pop.example.org"},
      {"section matched case-blind", "[MAIL]\r\nserver=x\r\n", "mail", "server", "x"},
      {"blanks around value and key dropped", "[mail]\r\n  user \t=  bob smith \t\r\n", "mail", "user", "bob smith"},
      {"double quotes removed, inner blanks kept", "[mail]\r\nuser=\" bob \"\r\n", "mail", "user", " bob "},
      {"single quotes removed", "[mail]\r\nuser='bob'\r\n", "mail", "user", "bob"},
      {"mismatched quotes stay", "[mail]\r\nuser=\"bob'\r\n", "mail", "user", "\"bob'"},
      {"lone quote stays", "[mail]\r\nuser=\"\r\n", "mail", "user", "\""},
      {"inner quotes stay", "[mail]\r\nuser=a\"b\"c\r\n", "mail", "user", "a\"b\"c"},
      {"empty value", "[mail]\r\nuser=\r\n", "mail", "user", ""},
      {"missing key", "[mail]\r\nuser=bob\r\n", "mail", "pass", ""},
      {"missing section", "[mail]\r\nuser=bob\r\n", "time", "user", ""},
      {"key of another section not found", "[cl]\r\nuser=x\r\n[mail]\r\nport=1\r\n", "mail", "user", ""},
      {"LF line ends", "[mail]\nuser=bob\nport=110\n", "mail", "port", "110"},
      {"CR line ends", "[mail]\ruser=bob\rport=110\r", "mail", "port", "110"},
      {"mixed line ends", "[mail]\r\nuser=bob\nport=110\r", "mail", "port", "110"},
      {"no final line end", "[mail]\r\nuser=bob", "mail", "user", "bob"},
      {"byte-order mark skipped", "\xEF\xBB\xBF[mail]\r\nuser=bob\r\n", "mail", "user", "bob"},
      {"lines before the first section belong to none", "user=early\r\n[mail]\r\nport=1\r\n", "mail", "user", ""},
      {"first of two keys wins", "[mail]\r\nuser=first\r\nuser=second\r\n", "mail", "user", "first"},
      {"only the first section of a name is searched", "[mail]\r\nport=1\r\n[mail]\r\nuser=bob\r\n", "mail", "user",
       ""},
      {"comment lines are ordinary", "[mail]\r\n;user=no\r\nuser=yes\r\n", "mail", "user", "yes"},
      {"no inline comments", "[mail]\r\nuser=v ; x\r\n", "mail", "user", "v ; x"},
      {"value keeps later equals signs", "[mail]\r\npass=a=b==\r\n", "mail", "pass", "a=b=="},
      {"header name ends at the last bracket", "[a]b]\r\nk=v\r\n", "a]b", "k", "v"},
      {"blanks inside brackets ignored", "  [ mail ] trailing\r\nk=v\r\n", "mail", "k", "v"},
      {"bracket line without close is no header", "[mail]\r\n[oops\r\nk=v\r\n", "mail", "k", "v"},
      {"a line without equals is no entry", "[mail]\r\nuser\r\n", "mail", "user", ""},
      {"non-ASCII letters are not folded", "[mail]\r\n\xC9t\xE9=x\r\n", "mail", "\xE9t\xE9", ""},
      {"NUL bytes are ordinary characters", std::string("[mail]\r\nuser=a\0b\r\n", 18), "mail", "user",
       std::string("a\0b", 3)},
      {"empty file", "", "mail", "user", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Profile_Lookup(c.contents, c.section, c.key), c.expected);
  }
}

struct StoreCase {
  const char* name;
  std::string before;
  const char* section;
  const char* key;
  const char* value;
  std::string after;
};

TEST(ProfileStore, WritesByteExactFiles) {
  // In these rows an added line ends in CR LF, and a last line without an end gets one first:
  // HOUR=7 becomes HOUR=7 CR LF MIN=00 CR LF. A replaced line keeps its own end and its key's
  // spelling, but not the blanks around the equals sign.
  const StoreCase cases[] = {
      {"new file", "", "cl", "LOC", "c:\\x\\", "[cl]\r\nLOC=c:\\x\\\r\n"},
      {"new section at the end", "[cl]\r\nLOC=x\r\n", "time", "HOUR", "7", "[cl]\r\nLOC=x\r\n[time]\r\nHOUR=7\r\n"},
      {"new section after a missing final line end", "[cl]\r\nLOC=x", "time", "HOUR", "7",
       "[cl]\r\nLOC=x\r\n[time]\r\nHOUR=7\r\n"},
      {"new key after the section's last entry", "[time]\r\nHOUR=7\r\n\r\n[mail]\r\nPORT=1\r\n", "time", "MIN", "00",
       "[time]\r\nHOUR=7\r\nMIN=00\r\n\r\n[mail]\r\nPORT=1\r\n"},
      {"new key in a section without entries", "[time]\r\n[mail]\r\n", "time", "MIN", "00",
       "[time]\r\nMIN=00\r\n[mail]\r\n"},
      {"new key after a last line without line end", "[time]\r\nHOUR=7", "time", "MIN", "00",
       "[time]\r\nHOUR=7\r\nMIN=00\r\n"},
      {"in-place replace keeps spelling and neighbours", "; mine\r\n[mail]\r\nServer = old \r\nPORT=1\r\n", "mail",
       "SERVER", "new", "; mine\r\n[mail]\r\nServer=new\r\nPORT=1\r\n"},
      {"in-place replace keeps an LF line end", "[mail]\nSERVER=old\nPORT=1\n", "mail", "SERVER", "new",
       "[mail]\nSERVER=new\nPORT=1\n"},
      {"section matched case-blind", "[MAIL]\r\nuser=a\r\n", "mail", "USER", "b", "[MAIL]\r\nuser=b\r\n"},
      {"only the first section of a name is written", "[mail]\r\nA=1\r\n[mail]\r\nUSER=x\r\n", "mail", "USER", "y",
       "[mail]\r\nA=1\r\nUSER=y\r\n[mail]\r\nUSER=x\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Profile_Store(c.before, c.section, c.key, c.value), c.after);
  }
}

// A line break inside a part would start a line of its own: the value bob CR LF PASS=x would add a
// second entry, PASS=x, to the section.
TEST(ProfileStore, RefusesLineBreaksInAnyPart) {
  const std::string before = "[mail]\r\nUSER=bob\r\n";
  EXPECT_FALSE(Profile_Store(before, "mail", "USER", "bob\r\nPASS=x"));
  EXPECT_FALSE(Profile_Store(before, "mail", "USER", "bob\nx"));
  EXPECT_FALSE(Profile_Store(before, "mail", "USER", "bob\r"));
  EXPECT_FALSE(Profile_Store(before, "mail\n[x", "USER", "bob"));
  EXPECT_FALSE(Profile_Store(before, "mail", "US\nER", "bob"));
}

TEST(ProfileStore, ReadsBackWhatItWrote) {
  std::string contents;
  // The first round adds both keys and the second replaces them, so the text below has each key
  // once only if a repeated store leaves no duplicate.
  for (int round = 0; round < 2; ++round) {
    for (const char* key : {"LOC", "HOUR"}) contents = *Profile_Store(contents, "cl", key, "v");
  }
  EXPECT_EQ(contents, "[cl]\r\nLOC=v\r\nHOUR=v\r\n");
  EXPECT_EQ(Profile_Lookup(contents, "cl", "hour"), "v");
}

}  // namespace
