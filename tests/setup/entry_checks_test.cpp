/*
 * Pins down three plain functions that judge the setup dialog's raw strings, without opening a
 * window. Each returns an optional refusal: empty means accepted, otherwise it carries the message
 * and the title to show. Three of the four tests are tables whose rows state the entries or one
 * edit to them and the message due. The wordings and limits are compared literally, so a change to
 * either has to be made here too.
 */
#include "setup/entry_checks.h"

#include <gtest/gtest.h>

namespace {

// Blanks and tabs round plain digits are accepted; signs, points and exponents are refused even
// where the value would be in range, so "07" passes as the hour while "+7" and "7.5" do not.
// "99999999999" does not fit a 32-bit integer and has to be refused rather than wrap round into
// the range.
TEST(CheckEntries, TakesOnlyWholeNumbersForTheTime) {
  // Set by position: server, port, user, pass, hour, minute, path. The two flags after them keep
  // their defaults.
  const Entries good{"pop.example.org", "110", "ann", "secret", "7", "00", "c:\\Cybiko\\"};
  const char* const hour_refused = "The hour is an invalid number [1-12 only].";
  const char* const minute_refused = "The minute is an invalid number [0-59 only].";
  struct Case {
    const char* hour;
    const char* minute;
    const char* message;  // nullptr: accepted
  };
  const Case cases[] = {
      {"7", "00", nullptr},        {"07", "5", nullptr},
      {" 12 ", "\t59", nullptr},   {"1", "0", nullptr},
      {"7.5", "00", hour_refused}, {"7", "30.0", minute_refused},
      {"+7", "00", hour_refused},  {"7", "-1", minute_refused},
      {"0", "00", hour_refused},   {"13", "00", hour_refused},
      {"7", "60", minute_refused}, {"", "00", hour_refused},
      {"7", " ", minute_refused},  {"1e1", "00", hour_refused},
      {"7", "5a", minute_refused}, {"99999999999", "00", hour_refused},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.hour) + ":" + c.minute);
    Entries entries = good;
    entries.hour = c.hour;
    entries.minute = c.minute;
    const auto refusal = Check_Entries(entries);
    // A mismatch ends the test here, before the message of a refusal that is not there could be
    // read.
    ASSERT_EQ(refusal.has_value(), c.message != nullptr);
    if (refusal) {
      EXPECT_EQ(refusal->message, c.message);
    }
  }
}

// An empty password passes when one is stored or when the sign-in needs none. The port is judged
// before the password, so "pop" with no password at all reports the port. A leading zero is no
// fault: "0995" is taken.
TEST(CheckEntries, LetsThePasswordStayEmptyOnlyWhileOneIsStoredAndTakesOnlyARealPort) {
  struct Case {
    const char* name;
    const char* port;
    const char* pass;
    bool stored;
    const char* message;     // nullptr: accepted
    bool elsewhere = false;  // OAuth 2.0 or PASSCMD
  };
  const char* const no_password = "A password must be specified.";
  const char* const no_port = "The port must be a whole number from 1 to 65535.";
  const Case cases[] = {
      {"typed", "995", "secret", false, nullptr},
      {"typed over a stored one", "995", "secret", true, nullptr},
      {"kept", "995", "", true, nullptr},
      {"none at all", "995", "", false, no_password},
      {"port 0995", "0995", "", true, nullptr},
      {"port letters", "pop", "", true, no_port},
      {"port letters, before the password", "pop", "", false, no_port},
      {"none needed: OAuth 2.0 or a password command", "995", "", false, nullptr, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Entries entries{"pop.example.org", c.port, "ann", c.pass, "7", "00", "c:\\Cybiko\\", c.stored, c.elsewhere};
    const auto refusal = Check_Entries(entries);
    ASSERT_EQ(refusal.has_value(), c.message != nullptr);
    if (refusal) {
      EXPECT_EQ(refusal->message, c.message);
    }
  }
}

TEST(CheckProtectedLength, RefusesWhatTolvikCouldNotReadBackWhole) {
  // The limit is on the length of the protected text, not of what was typed: 749 is the last
  // length taken, 750 the first refused.
  EXPECT_FALSE(Check_Protected_Length(std::string(749, 'A')));
  const auto refusal = Check_Protected_Length(std::string(750, 'A'));
  ASSERT_TRUE(refusal);
  EXPECT_EQ(refusal->message, "The password is too long.");
  EXPECT_EQ(refusal->title, "Sorry...");
}

// With a break in both path and server the path is named, and with one in both server and password
// the server is, so the order is not the one in which the dialog shows its fields.
TEST(CheckSingleLines, NamesTheFirstFieldHoldingALineBreakInTheOrderOfWriting) {
  const Entries good{"pop.example.org", "110", "ann", "secret", "7", "00", "c:\\Cybiko\\"};
  struct Case {
    const char* name;
    // A plain function pointer is enough, as the lambdas below capture nothing.
    void (*edit)(Entries&);
    const char* message;  // nullptr: accepted
  };
  const Case cases[] = {
      {"all on one line", [](Entries&) {}, nullptr},
      {"blanks and tabs", [](Entries& e) { e.server = " \t "; }, nullptr},
      {"server LF", [](Entries& e) { e.server = "pop\nexample"; },
       "The POP3 Server entry holds a line break. Please type it on one line."},
      {"port CR", [](Entries& e) { e.port = "110\r"; },
       "The Port entry holds a line break. Please type it on one line."},
      {"user CR LF", [](Entries& e) { e.user = "ann\r\nPASS x"; },
       "The User Name entry holds a line break. Please type it on one line."},
      {"password LF", [](Entries& e) { e.pass = "\nsecret"; },
       "The Pass entry holds a line break. Please type it on one line."},
      {"path LF", [](Entries& e) { e.path = "c:\\\n"; },
       "The CyberLoad Path entry holds a line break. Please type it on one line."},
      {"hour LF", [](Entries& e) { e.hour = "7\n"; }, "The hour entry holds a line break. Please type it on one line."},
      {"minute CR", [](Entries& e) { e.minute = "\r0"; },
       "The minute entry holds a line break. Please type it on one line."},
      {"path before server", [](Entries& e) { e.server = e.path = "a\nb"; },
       "The CyberLoad Path entry holds a line break. Please type it on one line."},
      {"server before password", [](Entries& e) { e.server = e.pass = "a\rb"; },
       "The POP3 Server entry holds a line break. Please type it on one line."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Entries entries = good;
    c.edit(entries);
    const auto refusal = Check_Single_Lines(entries);
    ASSERT_EQ(refusal.has_value(), c.message != nullptr);
    if (refusal) {
      EXPECT_EQ(refusal->message, c.message);
      EXPECT_EQ(refusal->title, "Sorry...");
    }
  }
}

}  // namespace
