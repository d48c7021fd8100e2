#include <gtest/gtest.h>

#include "tests/support/window_fixture.h"

namespace {

// The order first, prev, next, last is relied on by Buttons_Of and by the table rows, which fill
// the struct by position. The defaulted comparison lets EXPECT_EQ check all four at once.
struct Buttons {
  bool first, prev, next, last;
  bool operator==(const Buttons&) const = default;
};

Buttons Buttons_Of(const Frm_POP3_Conn& w) {
  return {w.Cmd_First.Enabled, w.Cmd_Prev.Enabled, w.Cmd_Next.Enabled, w.Cmd_Last.Enabled};
}

void Set_Buttons(Frm_POP3_Conn& w, bool enabled) {
  for (CommandButton* b : {&w.Cmd_First, &w.Cmd_Prev, &w.Cmd_Next, &w.Cmd_Last}) b->Enabled = enabled;
}

// A store of `count` messages whose fields name their number.
void Fill_Store(Frm_POP3_Conn& w, int count) {
  // The total and the four arrays are set together, since the window reads both. Messages are
  // numbered from 1, so the loop below runs from 1 to count inclusive.
  w.mailbox.mail_total = static_cast<int16_t>(count);
  for (MailArray* array : {&w.mailbox.mail_from, &w.mailbox.mail_to, &w.mailbox.mail_subject, &w.mailbox.mail_body})
    array->Resize(count);
  for (int k = 1; k <= count; ++k) {
    const std::string n = std::to_string(k);
    w.mailbox.mail_from(k) = "From: " + n;
    w.mailbox.mail_to(k) = "To: " + n;
    w.mailbox.mail_subject(k) = "Subject: " + n;
    w.mailbox.mail_body(k) = "\r\nbody " + n + "\r\n";
  }
}

TEST(Viewer, ShowMailFillsTheFourFields) {
  WindowFixture f;
  Frm_POP3_Conn& w = f.Load();
  Fill_Store(w, 3);
  w.Show_Mail(2);
  EXPECT_EQ(w.Txt_From.Text, "From: 2");
  EXPECT_EQ(w.Txt_To.Text, "To: 2");
  EXPECT_EQ(w.Txt_Subject.Text, "Subject: 2");
  EXPECT_EQ(w.Txt_Body.Text, "\r\nbody 2\r\n");
  // Numbers just below and just above the store, a negative one, and 40000, which is more than a
  // 16-bit total can hold. Message 2 has to stay on show after each.
  for (int outside : {0, 4, -1, 40000}) {
    w.Show_Mail(outside);
    EXPECT_EQ(w.Txt_From.Text, "From: 2");
  }
}

// A move takes place when the position text gives a number and the target is a different message
// within the store. Next from 2 of 3 goes to 3 and disables next and last; next from 1 goes to 2
// and enables all four. Typing 50 makes prev aim at 49, outside the store, so nothing changes,
// while first still goes to 1.
TEST(Viewer, NavigationFollowsItsTable) {
  enum Handler { First, Prev, Next, Last };
  struct Case {
    const char* name;
    int messages;
    const char* position;
    Handler handler;
    bool buttons_before;       // handlers never look at them
    const char* new_position;  // nullptr: nothing changes
    // Left empty in rows without a new position, where the loop compares with the earlier buttons
    // instead.
    Buttons after;
  };
  const Case cases[] = {
      {"next from 1 of 3", 3, "1", Next, true, "2", {true, true, true, true}},
      {"next from 2 of 3", 3, "2", Next, true, "3", {true, true, false, false}},
      {"next at the last", 3, "3", Next, true, nullptr, {}},
      {"prev from 2 of 3", 3, "2", Prev, true, "1", {false, false, true, true}},
      {"prev from 3 of 3", 3, "3", Prev, true, "2", {true, true, true, true}},
      {"last from 1 of 3", 3, "1", Last, true, "3", {true, true, false, false}},
      {"first from 3 of 3", 3, "3", First, true, "1", {false, false, true, true}},
      {"first at 1", 3, "1", First, true, nullptr, {}},
      {"prev at 1", 3, "1", Prev, true, nullptr, {}},
      {"next while its button is disabled", 3, "1", Next, false, "2", {true, true, true, true}},
      {"last while its button is disabled", 3, "2", Last, false, "3", {true, true, false, false}},
      {"one message: next", 1, "1", Next, true, nullptr, {}},
      {"one message: last", 1, "1", Last, true, nullptr, {}},
      {"one message: first", 1, "1", First, true, nullptr, {}},
      {"one message: prev", 1, "1", Prev, true, nullptr, {}},
      {"empty position: next", 3, "", Next, true, nullptr, {}},
      {"empty position: prev", 3, "", Prev, true, nullptr, {}},
      {"empty position: first", 3, "", First, true, nullptr, {}},
      {"empty position: last", 3, "", Last, true, nullptr, {}},
      {"letters", 3, "two", Next, true, nullptr, {}},
      {"a number with blanks", 3, " 2 ", Next, true, "3", {true, true, false, false}},
      {"typed beyond the store: prev", 3, "50", Prev, true, nullptr, {}},
      {"typed beyond the store: first", 3, "50", First, true, "1", {false, false, true, true}},
      {"negative: next", 3, "-4", Next, true, nullptr, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WindowFixture f;
    Frm_POP3_Conn& w = f.Load();
    Fill_Store(w, c.messages);
    w.txt_Position.Text = c.position;
    // Gives 0 for an empty text or letters, so no message is shown beforehand; " 2 " gives 2, as
    // leading blanks are skipped and reading stops at the trailing one.
    const long shown = std::strtol(c.position, nullptr, 10);
    if (shown >= 1 && shown <= c.messages) w.Show_Mail(static_cast<int>(shown));
    Set_Buttons(w, c.buttons_before);
    // Recorded after the set-up and before the click, so that a row with no new position can prove
    // that nothing moved.
    const std::string from_before = w.Txt_From.Text;
    const Buttons buttons_before = Buttons_Of(w);

    switch (c.handler) {
      case First: w.Cmd_First_Click(); break;
      case Prev: w.Cmd_Prev_Click(); break;
      case Next: w.Cmd_Next_Click(); break;
      case Last: w.Cmd_Last_Click(); break;
    }

    if (!c.new_position) {
      EXPECT_EQ(w.txt_Position.Text, c.position);
      EXPECT_EQ(w.Txt_From.Text, from_before);
      EXPECT_EQ(Buttons_Of(w), buttons_before);
      continue;
    }
    EXPECT_EQ(w.txt_Position.Text, c.new_position);
    // Fill_Store put the number into the fields, so the text proves that the message shown matches
    // the new position.
    EXPECT_EQ(w.Txt_From.Text, std::string("From: ") + c.new_position);
    EXPECT_EQ(w.Txt_Body.Text, std::string("\r\nbody ") + c.new_position + "\r\n");
    EXPECT_EQ(Buttons_Of(w), c.after);
  }
}

TEST(Viewer, HandlersBeforeAnyMailChangeNothing) {
  WindowFixture f;
  Frm_POP3_Conn& w = f.Load();
  w.txt_Position.Text = "1";
  w.Cmd_Next_Click();
  w.Cmd_Last_Click();
  // Prev and first would do nothing at position 1 even with mail, so 2 is used to show that the
  // empty store is what holds them back.
  w.txt_Position.Text = "2";
  w.Cmd_Prev_Click();
  w.Cmd_First_Click();
  EXPECT_EQ(w.txt_Position.Text, "2");
  EXPECT_EQ(w.Txt_From.Text, "");
  EXPECT_EQ(Buttons_Of(w), (Buttons{true, true, true, true}));
}

}  // namespace
