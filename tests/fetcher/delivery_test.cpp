/*
 * Runs the window's delivery timer against scripted POP3 sessions, a recording desktop and a clock
 * that tests control, then checks the message files, status texts, timed desktop operations and
 * timer states. Delivery loads the window, hooks its recorders in and ticks Timer1 once so that
 * Timer2 is armed; a test queues sessions on the socket and calls Run, which is one Timer2 tick.
 * Sessions have to be queued before the run that uses them, because a connection without a script
 * is refused. The helpers at the top give the expected bytes and times, and NewMailDays repeats
 * the cycle day by day against the record of delivered ids.
 */
#include <QEventLoop>
#include <QLineEdit>
#include <QTimer>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <set>

#include "pop3/delivered_record.h"
#include "message/message_file.h"
#include "platform/native_path.h"
#include "tests/support/pop3_scripts.h"
#include "tests/support/id_sets.h"
#include "tests/support/user_data.h"
#include "tests/support/window_fixture.h"

namespace {

using Operation = RecordingDesktop::Operation;

// The Received line is there to be dropped, as Message_File_Of has no trace of it, and the body
// line with two dots shows whether dots pass through unchanged. A non-empty `subject_line`
// replaces the whole Subject line, so it has to bring its own "Subject: ".
std::string Nth_Mail(int k, const std::string& subject_line = "") {
  const std::string n = std::to_string(k);
  return "Received: by example.org\r\nFrom: Sender " + n + " <s" + n + "@example.org>\r\n" +
         (subject_line.empty() ? "Subject: Note " + n : subject_line) + "\r\n\r\nBody of " + n + "\r\n..and a dot\r\n";
}

// Numbering starts at 1 like POP3 message numbers, so mail k sits at index k - 1.
std::vector<std::string> Mails(int count) {
  std::vector<std::string> mails;
  for (int k = 1; k <= count; ++k) mails.push_back(Nth_Mail(k));
  return mails;
}

// What the handheld gets for the k-th mail of Nth_Mail's form.
std::string Message_File_Of(int k, bool note) {
  // From and Subject are each followed by two carriage returns, then one CRLF opens the body. That
  // makes three carriage returns and a line feed between the subject and "Body of".
  const std::string n = std::to_string(k);
  std::string text = "From: Sender " + n + " <s" + n + "@example.org>\r\rSubject: Note " + n + "\r\r\r\nBody of " + n +
                     "\r\n..and a dot\r\n";
  // The note comes after the body's last CRLF and one more carriage return, but before the CRLF
  // that ends the file.
  if (note) text.append("\r").append(More_Mail_Note);
  return text + "\r\n";
}

// The window at the scheduled minute with its status line, its message files and its
// timers watched.
struct Delivery : WindowFixture {
  // Load_With runs while this reference is initialised, before the recorders below are
  // constructed. The hooks that fill them are therefore set only in the constructor's body; a hook
  // set earlier would write into members that don't exist yet.
  Frm_POP3_Conn& w;
  // Clock time and text of each status change. QLineEdit emits textChanged only when the text
  // differs, so writing the same status twice in a row leaves one entry.
  std::vector<std::pair<double, std::string>> statuses;
  std::map<int, std::string> files_at_start;  // what CyberLoad found
  std::pair<float, float> place_at_start;     // where the window stood as CyberLoad started

  // `extra` settings beside the defaults.
  explicit Delivery(const Settings& extra = {}) : w(Load_With(extra)) {
    // Drops whatever the load has shown, so that tests can compare the complete list of boxes with
    // what their run produced.
    boxes.shown.clear();
    QObject::connect(w.status, &QLineEdit::textChanged,
                     [this](const QString& text) { statuses.emplace_back(clock.Now(), text.toStdString()); });
    // The files have to be read at this moment: the run deletes them before it returns, so a test
    // could not see their contents afterwards.
    desktop.on_start = [this] {
      place_at_start = {w.Left(), w.Top()};
      // A number without a file gets no entry, so the map's size tells how many files CyberLoad
      // found, leftovers of earlier runs included.
      for (int k = 1; k <= 5; ++k)
        if (std::filesystem::exists(Message_File(k))) files_at_start[k] = Read_File(Message_File(k));
    };
    // The fixture starts ten seconds short of the scheduled minute. The tick at 7:05:00 is what
    // arms Timer2, which Run expects to find enabled.
    clock.Advance(10);  // 7:05:00
    w.Timer1_Timer();
  }

  // One tick of Timer2: one whole run. Returns its length in seconds.
  double Run() {
    // A failed expectation does not stop the function: the handler is called directly and would
    // run even with the timer off. The length is measured on the fixture's clock, not in real
    // time.
    EXPECT_TRUE(w.Timer2.Enabled());
    const double start = clock.Now();
    w.Timer2_Timer();
    return clock.Now() - start;
  }

  // Drops the times, for tests that check only the order and wording of the statuses.
  std::vector<std::string> Status_Texts() const {
    std::vector<std::string> texts;
    for (const auto& [at, text] : statuses) texts.push_back(text);
    return texts;
  }
};

// The hand-off's desktop operations for a run whose hand-off starts at `at`.
std::vector<Operation> Hand_Off_Operations(const std::string& folder, double at) {
  // `folder` has to end in a separator, since the names are simply appended. The deletes come 20 s
  // after the last {enter} (43.5 + 20 = 63.5), the second activation 5 s later and Alt+F4 another
  // 0.4 s later, at 68.9. Many tests use that 68.9 as the length of a complete hand-off.
  const std::string files = folder + "local_files\\user_files\\email";
  std::vector<Operation> ops = {{at, "start", folder + "CyberLoad.exe"},
                                {at + 20, "keys", "{enter}"},
                                {at + 40, "activate", " CyberLoad"},
                                {at + 40.2, "keys", "{tab}"},
                                {at + 40.4, "keys", "{tab}"},
                                {at + 40.6, "keys", "{tab}"},
                                {at + 40.8, "keys", "{left}"},
                                {at + 41.3, "keys", "{down}"},
                                {at + 41.8, "keys", "{right}"},
                                {at + 42.3, "keys", "{down}"},
                                {at + 42.8, "keys", " "},
                                {at + 43.3, "keys", "{tab}"},
                                {at + 43.4, "keys", "{tab}"},
                                {at + 43.5, "keys", "{enter}"}};
  // The five possible names are deleted whatever the number of mails, and at the same instant, so
  // no time passes between them.
  for (int k = 1; k <= 5; ++k) ops.push_back({at + 63.5, "delete", files + std::to_string(k) + ".txt"});
  ops.push_back({at + 68.5, "activate", " CyberLoad"});
  ops.push_back({at + 68.9, "keys", "{alt}{f4}"});
  ops.push_back({at + 68.9, "close", " CyberLoad"});  // gone already: nothing to ask
  return ops;
}

void Expect_Operations(const std::vector<Operation>& actual, const std::vector<Operation>& expected) {
  // In a helper, ASSERT leaves only the helper and the calling test goes on. It is needed here
  // because the loop indexes both vectors by the size of one.
  ASSERT_EQ(actual.size(), expected.size());
  for (size_t i = 0; i < actual.size(); ++i) {
    SCOPED_TRACE("operation " + std::to_string(i) + ": " + expected[i].what + " " + expected[i].argument);
    EXPECT_EQ(actual[i].what, expected[i].what);
    EXPECT_EQ(actual[i].argument, expected[i].argument);
    // The times are sums of fractions such as 40.2 that a double can't hold exactly, so they are
    // compared to within a millisecond.
    EXPECT_NEAR(actual[i].at, expected[i].at, 0.001);
  }
}

TEST(Delivery, ARunWritesTheMessagesAndHandsThemToCyberLoad) {
  struct Case {
    int mails;
    const char* getting;
    int files;
    double before_hand_off;
  };
  // For up to five mails the hand-off starts after the 10-second wait for the session, half a
  // second per file and 4.5 s more: 3 mails give 10 + 1.5 + 4.5 = 16. With seven mails those 4.5 s
  // fall away, which leaves 10 + 5 * 0.5 = 12.5.
  const Case cases[] = {
      {1, "Getting 1 email..", 1, 15},  {3, "Getting 3 emails..", 3, 16},        {4, "Getting 4 emails..", 4, 16.5},
      {5, "Getting 5 emails..", 5, 17}, {7, "Getting 5 of 7 emails..", 5, 12.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.getting);
    Delivery d;
    d.socket.Add_Session(Whole_Session(Mails(c.mails)));
    const double start = d.clock.Now();
    const double length = d.Run();

    std::map<int, std::string> expected_files;
    // The note belongs on the fifth file and only when more than five mails wait: with exactly
    // five, file 5 has none.
    for (int k = 1; k <= c.files; ++k) expected_files[k] = Message_File_Of(k, c.mails > 5 && k == 5);
    EXPECT_EQ(d.files_at_start, expected_files);
    for (int k = 1; k <= 5; ++k) EXPECT_FALSE(std::filesystem::exists(d.Message_File(k))) << "file " << k << " deleted";

    EXPECT_EQ(d.Status_Texts(),
              (std::vector<std::string>{"Checking Mail..", c.getting, "Opening CyberLoad...",
                                        "Waiting for CyberLoad to Finish it's Crud...", "Downloading Email...",
                                        "Almost done..", "Done.", "Deleting Mail Files..."}));
    Expect_Operations(d.desktop.operations, Hand_Off_Operations(d.w.Text4.Text, start + c.before_hand_off));
    // The run ends with Alt+F4, with no pause after it: for three mails 16 + 63.5 + 5.4 = 84.9 s.
    EXPECT_NEAR(length, c.before_hand_off + 63.5 + 5.4, 0.001);

    EXPECT_TRUE(d.w.Timer1.Enabled()) << "the next day is armed";
    EXPECT_FALSE(d.w.Timer2.Enabled());
    EXPECT_TRUE(d.w.isHidden());
    // The pair is compared exactly and not within a tolerance, hence the casts to float, the type
    // that `place_at_start` holds.
    const float parked_left = static_cast<float>(d.w.Screen_Width() - d.w.Width());
    const float parked_top = static_cast<float>((d.w.Screen_Height() - d.w.Height()) / 2000);
    EXPECT_EQ(d.place_at_start, std::make_pair(parked_left, parked_top)) << "parked at the top right";
    EXPECT_FLOAT_EQ(d.w.Left(), static_cast<float>(d.w.Screen_Width() / 2 - d.w.Width() / 2)) << "centred again";
    EXPECT_FLOAT_EQ(d.w.Top(), static_cast<float>(d.w.Screen_Height() * 0.85 / 2 - d.w.Height() / 2));
    // The file has one CRLF more than the composed text, so it is added here before comparing.
    EXPECT_EQ(d.w.Txt_Body.Text.str() + "\r\n", expected_files[c.files]) << "the last composed text stays in the body";
    EXPECT_EQ(d.w.Text5.Text, d.w.Txt_Body.Text);
    EXPECT_TRUE(d.w.Text5.Text.Shares_Bytes_With(d.w.Txt_Body.Text)) << "held once";
    EXPECT_TRUE(d.boxes.shown.empty());
  }
}

// A run without mail takes 15 s, the 10-second wait and a 5-second pause, and leaves Timer2 on and
// the window visible. Three such runs in a row show that repeating does not change the state, and
// the fourth run shows that a late delivery is still a normal one.
TEST(Delivery, AnEmptyMailboxRepeatsEveryFifteenSecondsUntilMailComes) {
  Delivery d;
  for (int run = 0; run < 3; ++run) {
    d.socket.Add_Session(Login("bob", "s3cret", 0) + List({}) + Quit());
    EXPECT_NEAR(d.Run(), 15, 0.001);
    EXPECT_TRUE(d.w.Timer2.Enabled());
    EXPECT_FALSE(d.w.Timer1.Enabled());
    EXPECT_TRUE(d.w.isVisible());
  }
  EXPECT_TRUE(d.desktop.operations.empty()) << "CyberLoad is not started";
  EXPECT_EQ(d.Status_Texts(), (std::vector<std::string>{"Checking Mail..", "No Email..", "Checking Mail..",
                                                        "No Email..", "Checking Mail..", "No Email.."}));
  d.socket.Add_Session(Whole_Session(Mails(2)));
  // Two mails give 10 + 2 * 0.5 + 4.5 = 15.5 s before the hand-off, the same as in a first run:
  // the empty runs before it cost nothing extra.
  EXPECT_NEAR(d.Run(), 15.5 + 68.9, 0.001);
  EXPECT_EQ(d.files_at_start.size(), 2u);
  EXPECT_TRUE(d.w.Timer1.Enabled());
}

// The message files of a run that delivers these of Nth_Mail's messages, in this order.
std::map<int, std::string> Files_For(const std::vector<int>& mails) {
  std::map<int, std::string> files;
  for (size_t k = 0; k < mails.size(); ++k) files[static_cast<int>(k + 1)] = Message_File_Of(mails[k], false);
  return files;
}

// One window lives through all these days, so a count, message or file left over from the
// three-message day would show up in a later one. That is why the recorders are cleared between
// the days instead of building a new fixture.
TEST(Delivery, EachRunDeliversOnlyWhatItsOwnSessionRetrieved) {
  Delivery d;
  d.socket.Add_Session(Whole_Session(Mails(3)));
  d.Run();
  EXPECT_EQ(d.files_at_start, Files_For({1, 2, 3})) << "the 3-message day";

  // The next days: an empty mailbox, then a server that is down, then one message.
  d.desktop.operations.clear();
  // Without this the refused connection's box could not be compared as the complete list.
  d.boxes.shown.clear();
  d.files_at_start.clear();
  // The first day has ended with Timer2 off. This arms it again without waiting for the next
  // scheduled minute, as Run needs it enabled.
  ASSERT_TRUE(d.w.Deliver_Now());
  d.socket.Add_Session(Login("bob", "s3cret", 0) + List({}) + Quit());
  EXPECT_NEAR(d.Run(), 15, 0.001) << "the empty day repeats";
  // The count has to fall from 3 to 0 here, or the server-down run that follows could take the old
  // number for its own.
  EXPECT_EQ(d.w.Lbl_Mail_Count.Caption, "0");
  EXPECT_NEAR(d.Run(), 15, 0.001) << "the server-down day repeats";  // no script: the connection is refused
  EXPECT_EQ(d.boxes.shown, (std::vector<RecordingBoxes::Box>{{"Connection refused", "Tolvik", BoxIcon::None}}));
  EXPECT_TRUE(d.desktop.operations.empty()) << "CyberLoad is not started";
  for (int k = 1; k <= 5; ++k) EXPECT_FALSE(std::filesystem::exists(d.Message_File(k))) << "no file " << k;

  d.socket.Add_Session(Whole_Session({Nth_Mail(4)}));
  d.Run();
  EXPECT_EQ(d.files_at_start, Files_For({4})) << "the 1-message day: its own message, composed once";
  // The refused connection counts as well: three mails, empty mailbox, server down, one mail.
  EXPECT_EQ(d.socket.connects, 4);
}

// A session may outlive the run that opened it. Its result then belongs to the next run, which
// must neither connect again nor lose the messages.
TEST(Delivery, ASessionThatCompletesBetweenTwoRunsIsDeliveredByTheNextWithoutANewSession) {
  struct Case {
    const char* name;
    double list_delay;        // seconds into the first run
    double second_run_until;  // the second run's wait for the session before the block
  };
  // With the LIST reply at 12 s the session completes in the first run's pause (10 to 15 s), so
  // the second run finds it done and does not wait: 0 + 5.5 + 68.9 = 74.4 s. With the reply at 20
  // s it completes 5 s into the second run, which still waits its full ten: 84.4 s.
  const Case cases[] = {
      {"after the 10-second wait, inside the 5-second pause", 12, 0},
      {"only after the pause, inside the next run's wait", 20, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Delivery d;
    Script slow = Whole_Session(Mails(2));
    // Only this reply is late. The script's other replies keep their own timing, so the delay
    // counts practically from the start of the run.
    Reply_To(slow, "LIST").delay = c.list_delay;
    d.socket.Add_Session(slow);
    EXPECT_NEAR(d.Run(), 15, 0.001) << "no count yet after ten seconds";
    EXPECT_EQ(d.Status_Texts().back(), "No Email..");
    EXPECT_NEAR(d.Run(), c.second_run_until + 5.5 + 68.9, 0.001);
    EXPECT_EQ(d.socket.connects, 1) << "one retrieval only";
    EXPECT_TRUE(d.socket.Script_Used_Up());
    EXPECT_EQ(d.files_at_start, Files_For({1, 2}));
    EXPECT_TRUE(d.w.Timer1.Enabled());
  }
}

// Retrying a login that can't succeed is pointless, so such a refusal ends the day; a locked
// mailbox or a temporary fault may clear up, so the run repeats. The response code in brackets
// makes the difference, and a plain -ERR without one counts as final.
TEST(Delivery, ARefusedLoginEndsTheDayAndATransientOneIsTriedAgain) {
  struct Case {
    const char* name;
    const char* command;  // the one refused
    const char* reply;
    const char* box;
    bool day_ends;
  };
  const Case cases[] = {
      {"USER, plain", "USER bob", "-ERR\r\n", "Error occured when send user data.", true},
      {"PASS, [AUTH]", "PASS s3cret", "-ERR [AUTH] Authentication failed.\r\n", "Error occured when send list data.",
       true},
      {"PASS, [SYS/PERM]", "PASS s3cret", "-ERR [SYS/PERM] account closed\r\n", "Error occured when send list data.",
       true},
      {"PASS, [IN-USE]", "PASS s3cret", "-ERR [IN-USE] Mailbox is locked\r\n", "Error occured when send list data.",
       false},
      {"USER, [SYS/TEMP]", "USER bob", "-ERR [SYS/TEMP] try later\r\n", "Error occured when send user data.", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Delivery d;
    Script refused = Whole_Session(Mails(1));
    // Looks for the client's line with its CRLF, as the script stores commands in the form in
    // which they go over the wire.
    const auto reply = std::find_if(refused.begin(), refused.end(), [&](const ScriptLine& line) {
      return line.kind == ScriptLine::Client && line.text == std::string(c.command) + "\r\n";
    });
    ASSERT_NE(reply, refused.end());
    // Keeps the command and the line after it, which is its reply. That reply still accepts the
    // command and is replaced next.
    refused.erase(reply + 2, refused.end());  // the server says nothing after the refusal
    Reply_To(refused, c.command) = S(c.reply);
    d.socket.Add_Session(refused);
    // Queued in the cases that end the day too: a wrong retry would then find a working session
    // and show up in the connect count and in the files.
    d.socket.Add_Session(Whole_Session(Mails(1)));

    const double length = d.Run();
    EXPECT_EQ(d.boxes.shown, (std::vector<RecordingBoxes::Box>{{c.box, "Tolvik", BoxIcon::None}}));
    EXPECT_TRUE(d.desktop.operations.empty()) << "CyberLoad is not started";
    if (c.day_ends) {
      // When the day ends, the 5-second pause before a repeat falls away, so only the 10-second
      // wait is left.
      EXPECT_NEAR(length, 10, 0.001);
      EXPECT_TRUE(d.w.Timer1.Enabled()) << "the next day is armed";
      EXPECT_FALSE(d.w.Timer2.Enabled());
      EXPECT_TRUE(d.w.isHidden());
      EXPECT_EQ(d.socket.connects, 1) << "no retry";
    } else {
      EXPECT_NEAR(length, 15, 0.001);
      EXPECT_TRUE(d.w.Timer2.Enabled()) << "the run repeats";
      d.Run();
      EXPECT_EQ(d.socket.connects, 2);
      EXPECT_EQ(d.files_at_start, Files_For({1}));
    }
  }
}

// A server that answers [LOGIN-DELAY] is asked by CAPA how long to wait, and the next login has to
// hold off that long from the refusal. Where CAPA gives no number, fails or loses the connection,
// 60 s apply.
TEST(Delivery, ALoginDelayIsWaitedOutWithoutABox) {
  struct Case {
    const char* name;
    Script after_capa;  // CAPA sent and what follows
    double delay;
  };
  const Case cases[] = {
      {"as CAPA announces", {S("+OK\r\nTOP\r\nLOGIN-DELAY 120\r\nUIDL\r\n.\r\n"), C("QUIT\r\n"), S("+OK\r\n")}, 120},
      {"a short one as announced", {S("+OK\r\nLOGIN-DELAY 30\r\n.\r\n"), C("QUIT\r\n"), S("+OK\r\n")}, 30},
      {"CAPA without a delay", {S("+OK\r\nTOP\r\n.\r\n"), C("QUIT\r\n"), S("+OK\r\n")}, 60},
      {"no CAPA", {S("-ERR unknown command\r\n"), C("QUIT\r\n"), S("+OK\r\n")}, 60},
      {"the server hangs up", {X()}, 60},
  };
  // A session that frames its replies (new mail only) takes the same steps.
  for (const bool new_only : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (new_only ? ", new mail only" : ""));
      UserState state;
      Delivery d(new_only ? Settings{{{"mail", "newonly"}, "1"}} : Settings{});
      // The refusal arrives after the password, and CAPA goes out in the same session. Each case
      // supplies only what follows CAPA.
      const Script too_soon = Script{S(Greeting),
                                     C("USER bob\r\n"),
                                     S("+OK\r\n"),
                                     C("PASS s3cret\r\n"),
                                     S("-ERR [LOGIN-DELAY] minimum time between mail checks violation\r\n"),
                                     C("CAPA\r\n")} +
                              c.after_capa;
      d.socket.Add_Session(too_soon);
      d.socket.Add_Session(new_only ? New_Mail_Session({"uid-1"}, {{1, Nth_Mail(1)}}) : Whole_Session(Mails(1)));
      const double refused_at = d.clock.Now();
      // The first run does not sit out the delay itself: it ends after its usual 15 s, and the
      // rest is waited in the second. With 120 s announced, the second run starts at 15 and logs
      // in at 120.
      EXPECT_NEAR(d.Run(), 15, 0.001);
      EXPECT_TRUE(d.boxes.shown.empty()) << "no box";
      EXPECT_TRUE(d.w.Timer2.Enabled()) << "the run repeats";
      d.Run();
      EXPECT_TRUE(d.socket.Script_Used_Up());
      EXPECT_EQ(d.socket.connects, 2);
      const std::vector<std::string> texts = d.Status_Texts();
      // Exactly two changes to this text mean that waiting for the delay does not announce a check
      // before it happens. The assertion also guarantees that the search below finds an entry to
      // dereference.
      ASSERT_EQ(std::count(texts.begin(), texts.end(), "Checking Mail.."), 2);
      // Searches from the end, so it finds the second run's status, whose time stands for the time
      // of the second login.
      const auto second = std::find_if(d.statuses.rbegin(), d.statuses.rend(),
                                       [](const auto& status) { return status.second == "Checking Mail.."; });
      // Measured from the start of the first run, as the scripted refusal comes without delay. The
      // lower bound of 15 is the length of the first run, before which no second login can come.
      EXPECT_NEAR(second->first - refused_at, std::max(15.0, c.delay), 0.001) << "the second login";
      EXPECT_EQ(d.files_at_start, Files_For({1}));
    }
  }
}

// The capabilities are already known when the login is refused, so the session goes straight to
// QUIT. The 120 s can be told from the 60 s used without an announcement, which proves that the
// earlier answer was kept.
TEST(Delivery, WithPipeliningTheLoginDelayComesFromTheCapabilitiesAskedAfterTheGreeting) {
  Delivery d({{{"mail", "pipelining"}, "1"}});
  const std::string capa = "+OK\r\nPIPELINING\r\nLOGIN-DELAY 120\r\n.\r\n";
  d.socket.Add_Session(With_Capabilities(
      {S(Greeting), C("USER bob\r\n"), S("+OK\r\n"), C("PASS s3cret\r\n"),
       S("-ERR [LOGIN-DELAY] minimum time between mail checks violation\r\n"), C("QUIT\r\n"), S("+OK\r\n")},
      capa));
  // The second session again states its capabilities after the greeting, and its messages are
  // fetched in pipelined form.
  d.socket.Add_Session(With_Capabilities(Login("bob", "s3cret", 1), capa) + List(Mails(1)) +
                       Retrieve_Pipelined(Mails(1)) + Quit());
  const double refused_at = d.clock.Now();
  d.Run();
  EXPECT_TRUE(d.boxes.shown.empty());
  d.Run();
  EXPECT_TRUE(d.socket.Script_Used_Up()) << "no second CAPA after the refusal";
  const auto second = std::find_if(d.statuses.rbegin(), d.statuses.rend(),
                                   [](const auto& status) { return status.second == "Checking Mail.."; });
  EXPECT_NEAR(second->first - refused_at, 120, 0.001) << "the second login as the greeting's CAPA said";
  EXPECT_EQ(d.files_at_start, Files_For({1}));
}

TEST(Delivery, AMessageFileIsNeverComposedFromAComposition) {
  Delivery d;
  d.socket.Add_Session(Whole_Session(Mails(2)));
  // Starts the session by hand ahead of the run. One second is enough to complete it, so the run
  // finds a finished session and a count, which the test then raises.
  d.w.Cmd_Check_Mail_Box_Click();
  d.clock.Advance(1);
  // A caption larger than the mailbox, which no session writes: past the last message the
  // viewer stays put, and Txt_Body holds the composition of the file before.
  d.w.Lbl_Mail_Count.Caption = "3";
  d.Run();
  EXPECT_EQ(d.socket.connects, 1) << "the completed session's count is this run's";
  // The third file repeats mail 2 exactly. Were it composed from what Txt_Body holds by then, it
  // would contain headers and separators a second time.
  EXPECT_EQ(d.files_at_start, Files_For({1, 2, 2}));
}

TEST(Delivery, AMessageWithoutSubjectHasFourCarriageReturnsInARow) {
  Delivery d;
  d.socket.Add_Session(Whole_Session({"From: a@example.org\r\n\r\nhi\r\n"}));
  d.Run();
  // A missing subject still gets its two carriage returns: two after From, nothing for the
  // subject, two more, then the CRLF that opens the body. The fifth carriage return in the literal
  // belongs to that CRLF.
  EXPECT_EQ(d.files_at_start[1], "From: a@example.org\r\r\r\r\r\nhi\r\n\r\n");
}

// With [cl] READABLE = 1 the files hold the messages decoded; with any other value, or none,
// as received.
TEST(Delivery, TheFilesHoldTheDecodedMessagesOnlyWhenReadableIsOne) {
  const std::vector<std::string> mails = {
      "From: =?UTF-8?Q?J=C3=B6rg?= <j@example.org>\r\nSubject: =?ISO-8859-1?Q?Gr=FC=DFe?=\r\n"
      "Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n"
      "Caf=C3=A9\r\n..dot\r\n",
      "From: a@example.org\r\nSubject: files\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n"
      "--b\r\n\r\nSee below.\r\n--b\r\nContent-Type: application/zip; name=a.zip\r\n"
      "Content-Transfer-Encoding: base64\r\n\r\nUEsDBA==\r\n--b--\r\n",
  };
  // Encoded words, quoted-printable text, multipart boundaries and the doubled dot stay as they
  // came. The Content-Type and Content-Transfer-Encoding lines of the message's own header are
  // missing, since only From and Subject are carried over.
  const std::map<int, std::string> as_received = {
      {1,
       "From: =?UTF-8?Q?J=C3=B6rg?= <j@example.org>\r\rSubject: "
       "=?ISO-8859-1?Q?Gr=FC=DFe?=\r\r\r\nCaf=C3=A9\r\n..dot\r\n\r\n"},
      {2,
       "From: a@example.org\r\rSubject: files\r\r\r\n--b\r\n\r\nSee below.\r\n--b\r\nContent-Type: application/zip; "
       "name=a.zip\r\nContent-Transfer-Encoding: base64\r\n\r\nUEsDBA==\r\n--b--\r\n\r\n"}};
  // Decoded text is in a single-byte encoding: \xF6 is one byte, where UTF-8 would need two. The
  // literal is split after \xDF because the following "e" is a hex digit and would be read as part
  // of the escape. The attachment's eight base64 characters with two of padding make the 4 bytes
  // in its line.
  const std::map<int, std::string> decoded = {
      {1,
       "From: J\xF6rg <j@example.org>\r\rSubject: Gr\xFC\xDF"
       "e\r\r\r\nCaf\xE9\r\n.dot\r\n\r\n"},
      {2, "From: a@example.org\r\rSubject: files\r\r\r\nSee below.\r\n\r\n[attachment: a.zip, 4 bytes]\r\n\r\n"}};
  const struct {
    const char* readable;
    const std::map<int, std::string>& files;
  } cases[] = {{nullptr, as_received}, {"0", as_received}, {"yes", as_received}, {"1", decoded}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.readable != nullptr ? c.readable : "no READABLE");
    // A null pointer leaves the setting out altogether, which is a different case from an empty or
    // zero value.
    Delivery d(c.readable != nullptr ? Settings{{{"cl", "readable"}, c.readable}} : Settings{});
    d.socket.Add_Session(Whole_Session(mails));
    d.Run();
    EXPECT_EQ(d.files_at_start, c.files);
    EXPECT_EQ(d.w.Txt_Body.Text.str() + "\r\n", c.files.at(2)) << "the last composed text stays in the body";
  }
}

// A missing separator is added as a backslash, while a slash or backslash already there is kept
// and not doubled.
TEST(Delivery, AFolderWithoutTrailingSeparatorGetsOne) {
  for (const char* separator : {"", "/", "\\"}) {
    SCOPED_TRACE(std::string("folder ending in \"") + separator + "\"");
    Delivery d;
    std::string folder = d.Cyberload_Folder();
    // Takes off the separator the fixture's folder ends in, so that each case can put its own
    // there.
    folder.pop_back();
    d.w.Text4.Text = folder + separator;
    std::string with_one = folder + (*separator ? separator : "\\");
    d.socket.Add_Session(Whole_Session(Mails(1)));
    d.Run();
    EXPECT_EQ(d.desktop.operations.front().argument, with_one + "CyberLoad.exe");
    // Index 14 is the first delete: one start, twelve key strings and one activation come before
    // it.
    EXPECT_EQ(d.desktop.operations[14].argument, with_one + "local_files\\user_files\\email1.txt");
    EXPECT_EQ(d.files_at_start, (std::map<int, std::string>{{1, Message_File_Of(1, false)}})) << "in the folder";
    EXPECT_TRUE(d.boxes.shown.empty());
  }
}

TEST(Delivery, AnUnwritableFolderShowsTheErrorAndTheRunGoesOn) {
  Delivery d;
  // This folder is never created, so opening a file below it fails.
  d.w.Text4.Text = d.folder.file("missing") + "/";
  d.socket.Add_Session(Whole_Session(Mails(2)));
  // The failed writes and their boxes take no time on the fixture's clock: the run is as long as
  // any other with two mails.
  EXPECT_NEAR(d.Run(), 15.5 + 68.9, 0.001);
  ASSERT_EQ(d.boxes.shown.size(), 2u);
  EXPECT_EQ(d.boxes.shown[1], (RecordingBoxes::Box{"There was an error saving the file..", "Error", BoxIcon::None}));
  EXPECT_TRUE(d.w.Timer1.Enabled());
}

TEST(Delivery, ARelativeCyberLoadFolderIsTakenInTheProgramsFolderAndAnEmptyOneStartsNothing) {
  {
    Delivery d;
    // The path is worked out from the program's folder, not from the current directory, because
    // that is the base the window has to use.
    const std::string relative = std::filesystem::relative(d.Cyberload_Folder(), Program_Folder()).string() + "/";
    // relative() returns an empty path when it finds none, and with the slash added that would be
    // "/". The check keeps the test from passing on an absolute path.
    ASSERT_FALSE(relative.starts_with('/'));
    d.w.Text4.Text = relative;
    d.socket.Add_Session(Whole_Session(Mails(2)));
    d.Run();
    ASSERT_FALSE(d.desktop.operations.empty());
    EXPECT_EQ(d.desktop.operations.front().what, "start");
    EXPECT_EQ(d.desktop.operations.front().argument, Program_Folder() + "/" + relative + "CyberLoad.exe");
    EXPECT_EQ(d.files_at_start.size(), 2u) << "the message files went into the same folder";
    EXPECT_TRUE(d.boxes.shown.empty());
  }
  {
    // Started in a folder that has the message folders: nothing is written or deleted there.
    Delivery d;
    const std::filesystem::path started_in = std::filesystem::current_path();
    const std::filesystem::path here = d.folder.path() / "started-here";
    std::filesystem::create_directories(here / "local_files" / "user_files");
    // One mail is delivered, but a run deletes all five names. So email1.txt would reveal a write
    // into the current directory and email2.txt a delete there.
    Write_File((here / "local_files" / "user_files" / "email2.txt").string(), "the user's own\r\n");
    std::filesystem::current_path(here);
    d.w.Text4.Text = "";
    d.socket.Add_Session(Whole_Session(Mails(1)));
    d.Run();
    // The current directory belongs to the whole process. It is put back before the checks, so
    // that later tests don't start in this one's folder.
    std::filesystem::current_path(started_in);
    for (const auto& operation : d.desktop.operations) EXPECT_NE(operation.what, "start");
    EXPECT_FALSE(std::filesystem::exists(here / "local_files" / "user_files" / "email1.txt"));
    EXPECT_EQ(Read_File((here / "local_files" / "user_files" / "email2.txt").string()), "the user's own\r\n");
    EXPECT_EQ(d.boxes.shown,
              (std::vector<RecordingBoxes::Box>{{"CyberLoad could not be started: no CyberLoad folder is set. Please "
                                                 "run Tolvik Setup.",
                                                 "Tolvik", BoxIcon::None}}));
    EXPECT_TRUE(d.w.Timer1.Enabled()) << "the day ends as after a failed start";
  }
}

TEST(Delivery, AMessageFilePlantedAsALinkIsNotFollowedAndTheRunGoesOn) {
  Delivery d;
  const std::string victim = d.folder.file("bashrc");
  Write_File(victim, "alias ls='ls -F'\n");
  // The link takes the name of the first message file. A write that followed it would replace the
  // contents of `victim`.
  std::filesystem::create_symlink(victim, d.Message_File(1));
  d.socket.Add_Session(Whole_Session(Mails(2)));
  d.Run();
  EXPECT_EQ(Read_File(victim), "alias ls='ls -F'\n");
  EXPECT_EQ(d.boxes.shown,
            (std::vector<RecordingBoxes::Box>{{"There was an error saving the file..", "Error", BoxIcon::None}}));
  // Only entry 2 is checked, because exists and Read_File follow links: if the link still stands,
  // entry 1 would hold the victim's text.
  EXPECT_EQ(d.files_at_start.count(2), 1u) << "the second file is written all the same";
  EXPECT_TRUE(d.w.Timer1.Enabled());
}

TEST(Delivery, NoCyberLoadWindowStillArmsTheNextDay) {
  Delivery d;
  // Set for both activations of the hand-off, the one before the key script and the one before
  // Alt+F4.
  d.desktop.activation = Desktop::Activation::No_Window;
  d.socket.Add_Session(Whole_Session(Mails(3)));
  // The end takes 5 s instead of 5.4, as the 0.4 s between activating the window and Alt+F4 is not
  // spent: 16 + 63.5 + 5 = 84.5 s.
  EXPECT_NEAR(d.Run(), 16 + 63.5 + 5, 0.001) << "no window to close: no pause before Alt+F4";
  EXPECT_EQ(d.desktop.operations.back().what, "close");
  for (int k = 1; k <= 3; ++k) EXPECT_FALSE(std::filesystem::exists(d.Message_File(k)));
  EXPECT_TRUE(d.w.Timer1.Enabled());
  EXPECT_FALSE(d.w.Timer2.Enabled());
  EXPECT_TRUE(d.w.isHidden());
}

// The hand-off's operations at their times, CyberLoad's own window activated before the key
// strings at `refocused`, those at `left_out` then left out.
std::vector<Operation> Refocused_At(const std::vector<Operation>& ops, const std::vector<double>& refocused,
                                    const std::vector<double>& left_out) {
  // True for a key string at one of the given times. Other operations never match, even at the
  // same instant, so a delete or an activation can't be taken out by accident.
  const auto at = [](const Operation& op, const std::vector<double>& times) {
    return op.what == "keys" &&
           std::any_of(times.begin(), times.end(), [&](double t) { return std::abs(op.at - t) < 0.001; });
  };
  std::vector<Operation> result;
  for (const Operation& op : ops) {
    // The two lists work independently. A time only in `refocused` gives the activation and then
    // the key, as when the focus came back; a time in both gives the activation alone, as when it
    // did not.
    if (at(op, refocused)) result.push_back({op.at, "activate program", " CyberLoad"});
    if (!at(op, left_out)) result.push_back(op);
  }
  return result;
}

// Each result runs from the match to the end of its line, so anything the log has in front of the
// match is cut off. A last line without CRLF is taken to the end of the text. `starting` must not
// be empty, or the position would never move on.
std::vector<std::string> Log_Lines(const std::string& log, const std::string& starting) {
  std::vector<std::string> lines;
  for (size_t at = 0; (at = log.find(starting, at)) != std::string::npos; at += starting.size())
    lines.push_back(log.substr(at, log.find("\r\n", at) - at));
  return lines;
}

TEST(Delivery, KeysAreTypedOnlyWhileCyberLoadHoldsTheFocusAndThePausesStayAsTheyAre) {
  const std::string not_sent = "keys not sent, the focus is not on CyberLoad: ";
  using Activation = Desktop::Activation;
  struct Case {
    const char* name;
    // Counted from the start of the run like the times below, so each is `h` plus an offset in
    // Hand_Off_Operations.
    double away_from, away_until;   // the focus is elsewhere in this span, from the run's start
    Activation own_window;          // what bringing CyberLoad's own window to the front does
    std::vector<double> refocused;  // times of the key strings before which it is brought back
    std::vector<double> left_out;   // and of those then left out, from the hand-off's start
    std::vector<std::string> logged;
  };
  const double h = 15;  // one message: the hand-off starts 15 s into the run
  // In the arrow cases the focus is away from h + 41 to h + 42.5, which covers the keys at 41.3,
  // 41.8 and 42.3 but not the space at 42.8. If the first attempt brings CyberLoad back, that one
  // activation is enough and nothing is lost; if the desktop refuses, each of the three is tried
  // and left out separately.
  const Case cases[] = {
      {"always on CyberLoad", 0, 0, Activation::Focused, {}, {}, {}},
      {"CyberLoad slow to show its window",
       0,
       h + 25,
       Activation::No_Window,
       {h + 20},
       {h + 20},
       {not_sent + "{enter}"}},
      {"the user clicks into another window during the arrows, CyberLoad comes back",
       h + 41,
       h + 42.5,
       Activation::Focused,
       {h + 41.3},
       {},
       {}},
      {"the user clicks into another window, the desktop keeps the focus there",
       h + 41,
       h + 42.5,
       Activation::Not_Focused,
       {h + 41.3, h + 41.8, h + 42.3},
       {h + 41.3, h + 41.8, h + 42.3},
       {not_sent + "{down}", not_sent + "{right}", not_sent + "{down}"}},
      {"the user works elsewhere at the end",
       h + 68,
       h + 80,
       Activation::Not_Focused,
       {h + 68.9},
       {h + 68.9},
       {not_sent + "{alt}{f4}"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Delivery d;
    const double start = d.clock.Now();
    // Once set it stays set, so a successful activation ends the span early, whatever `away_until`
    // says.
    bool back = false;  // brought back to CyberLoad
    d.desktop.program_focused = [&] {
      const double t = d.clock.Now() - start;
      // The span includes its start but not its end, so the pair 0, 0 means that the focus is
      // never away.
      return back || t < c.away_from || t >= c.away_until;
    };
    d.desktop.program_activation = [&] {
      back = c.own_window == Activation::Focused;
      return c.own_window;
    };
    d.socket.Add_Session(Whole_Session(Mails(1)));
    // The same length in every case: a key string that is left out still takes its pause, so the
    // later keys keep their times.
    EXPECT_NEAR(d.Run(), h + 63.5 + 5.4, 0.001);
    std::vector<double> refocused, left_out;
    // The table counts from the start of the run, while the recorded operations carry the clock's
    // own time.
    for (double t : c.refocused) refocused.push_back(start + t);
    for (double t : c.left_out) left_out.push_back(start + t);
    Expect_Operations(d.desktop.operations,
                      Refocused_At(Hand_Off_Operations(d.w.Text4.Text, start + h), refocused, left_out));
    EXPECT_EQ(Log_Lines(d.w.Tmp_log.Text.str(), "keys not sent"), c.logged);
    EXPECT_EQ(d.Status_Texts().back(), "Deleting Mail Files...");
  }
}

// Differs from the focus cases above in that activating the window fails too. No key may then
// reach whatever window has the focus, and the notice takes the place of "Almost done.." and
// "Done.".
TEST(Delivery, ACyberLoadThatCannotBeBroughtToTheFrontGetsNoKeyAndTheStatusSaysSo) {
  struct Case {
    Desktop::Activation activation;
    const char* why;
  };
  const Case cases[] = {
      {Desktop::Activation::Not_Focused, "CyberLoad not in front: the desktop did not give its window the focus"},
      {Desktop::Activation::No_Window, "CyberLoad not in front: no window \" CyberLoad\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    Delivery d;
    d.desktop.activation = c.activation;
    d.desktop.program_focused = [] { return false; };  // a compositor that focuses it never
    d.socket.Add_Session(Whole_Session(Mails(2)));
    const double start = d.clock.Now();
    EXPECT_NEAR(d.Run(), 15.5 + 63.5 + 5, 0.001) << "no pause before an Alt+F4 that is not sent";
    for (const auto& op : d.desktop.operations) EXPECT_NE(op.what, "keys") << "at " << op.at - start;
    EXPECT_EQ(d.Status_Texts(),
              (std::vector<std::string>{"Checking Mail..", "Getting 2 emails..", "Opening CyberLoad...",
                                        "Waiting for CyberLoad to Finish it's Crud...", "Downloading Email...",
                                        "CyberLoad could not be brought to the front.", "Deleting Mail Files..."}));
    // The reason is logged twice, once for the activation before the key script and once for the
    // one before Alt+F4.
    EXPECT_EQ(Log_Lines(d.w.Tmp_log.Text.str(), "CyberLoad not in front"), (std::vector<std::string>{c.why, c.why}));
    // Twelve strings of the script are logged. Alt+F4 would be the thirteenth, but after the
    // failed activation it isn't tried, so it leaves no line.
    EXPECT_EQ(Log_Lines(d.w.Tmp_log.Text.str(), "keys not sent").size(), 12u) << "each of the script's key strings";
    EXPECT_TRUE(d.w.Timer1.Enabled());
    EXPECT_TRUE(d.w.isHidden());
  }
}

// Still within the run, so that its report has the request.
TEST(Delivery, CyberLoadStillOpenTwoSecondsAfterAltF4IsAskedToCloseItsWindow) {
  for (const bool still_open : {true, false}) {
    SCOPED_TRACE(still_open ? "still open" : "closed on Alt+F4");
    Delivery d;
    // Stands for what the desktop reports once Alt+F4 has been sent: true makes the run wait two
    // seconds longer.
    d.desktop.program_running = still_open;
    d.socket.Add_Session(Whole_Session(Mails(1)));
    const double start = d.clock.Now();
    // 83.9 s for one mail when CyberLoad closes on Alt+F4, and 85.9 s when it stays open.
    EXPECT_NEAR(d.Run(), 15 + 63.5 + 5.4 + (still_open ? 2 : 0), 0.001);
    const Operation asked{d.clock.Now(), "close", " CyberLoad"};
    EXPECT_EQ(d.desktop.operations.back(), asked) << "at " << d.desktop.operations.back().at - start;
    // The "close" operation is recorded in both cases, as the line above expects; only the log
    // tells whether a window was in fact asked.
    EXPECT_EQ(Log_Lines(d.w.Tmp_log.Text.str(), "CyberLoad asked").size(), still_open ? 1u : 0u);
  }
}

TEST(Delivery, CyberLoadThatCannotBeStartedGetsNoKeysAndTheDayEnds) {
  Delivery d;
  d.desktop.program_starts = false;
  d.socket.Add_Session(Whole_Session(Mails(3)));
  // The run ends at the moment the hand-off would begin: 10 + 3 * 0.5 + 4.5 = 16 s.
  EXPECT_NEAR(d.Run(), 16, 0.001) << "no key script, no wait for a window to close";

  const std::string files = d.w.Text4.Text + "local_files\\user_files\\email";
  // The start and the five deletes share one time, the end of the run, since nothing waits between
  // them.
  std::vector<Operation> expected = {{d.clock.Now(), "start", d.w.Text4.Text + "CyberLoad.exe"}};
  for (int k = 1; k <= 5; ++k) expected.push_back({d.clock.Now(), "delete", files + std::to_string(k) + ".txt"});
  Expect_Operations(d.desktop.operations, expected);
  // The files were complete when the start was attempted, so the failure comes after the writing
  // and the deletes have something to remove.
  EXPECT_EQ(d.files_at_start.size(), 3u);
  for (int k = 1; k <= 3; ++k) EXPECT_FALSE(std::filesystem::exists(d.Message_File(k)));
  EXPECT_EQ(
      d.boxes.shown,
      (std::vector<RecordingBoxes::Box>{
          {"CyberLoad could not be started: " + d.Cyberload_Folder() + "CyberLoad.exe", "Tolvik", BoxIcon::None}}));
  EXPECT_EQ(d.Status_Texts().back(), "Deleting Mail Files...");
  EXPECT_TRUE(d.w.Timer1.Enabled());
  EXPECT_FALSE(d.w.Timer2.Enabled());
  EXPECT_TRUE(d.w.isHidden());
}

// The window can be closed at any of the run's waits. Each case picks another one, and in each the
// run has to return promptly, send nothing more to CyberLoad and still remove the message files.
TEST(Delivery, ClosingTheStripEndsTheRunAtOnce) {
  struct Case {
    const char* name;
    double close_at;   // seconds into the run
    bool files_there;  // message files stand when the strip is closed
  };
  // With three mails the files are written from 10 s on, half a second apart, and the hand-off
  // starts at 16 s. So 16 + 41 falls among the key strings, and 16 + 65 lies after the deletes at
  // 63.5 and before the second activation at 68.5.
  const Case cases[] = {
      {"while the session runs", 5, false},
      {"between two messages", 10.2, true},
      {"after the block", 12, true},
      {"while CyberLoad starts up", 20, true},
      {"while the keys are typed", 16 + 41, true},
      {"before CyberLoad is closed", 16 + 65, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Delivery d;
    d.socket.Add_Session(Whole_Session(Mails(3)));
    std::map<int, bool> files_at_close;
    const double closed = d.clock.Now() + c.close_at;
    // Runs from inside Run, when the fixture's clock gets to that point. The state of the files is
    // noted first, because closing may already remove them.
    d.clock.At(c.close_at, [&] {
      for (int k = 1; k <= 3; ++k) files_at_close[k] = std::filesystem::exists(d.Message_File(k));
      d.w.close();
    });
    d.Run();

    EXPECT_TRUE(d.w.Unloaded());
    EXPECT_LT(d.clock.Now() - closed, 1) << "the program ends within a second";
    // Makes sure that the case closes the window at the stage it names; otherwise the check for
    // deleted files could pass with nothing to delete.
    EXPECT_EQ(files_at_close[1], c.files_there);
    for (int k = 1; k <= 5; ++k) EXPECT_FALSE(std::filesystem::exists(d.Message_File(k))) << "file " << k;
    for (const Operation& op : d.desktop.operations) {
      if (op.at >= closed) {
        // Deletes at or after the close are expected, since cleaning up is the one duty left.
        EXPECT_EQ(op.what, "delete") << "no step after the close but the deletes";
      }
    }
    EXPECT_FALSE(d.w.Timer1.Enabled()) << "no next day: the program ends";
  }
}

TEST(Delivery, AFileLeftFromAnEarlierRunIsDeletedToo) {
  Delivery d;
  Write_File(d.Message_File(4), "old");
  d.socket.Add_Session(Whole_Session(Mails(2)));
  d.Run();
  EXPECT_FALSE(std::filesystem::exists(d.Message_File(4)));
  // Files 1, 2 and the old 4: a leftover is not removed before the hand-off, only with the others
  // after it.
  EXPECT_EQ(d.files_at_start.size(), 3u);
}

// Ticks both timers as they would tick, every half second, from the fixture's start to two minutes
// into the next day. Returns how many runs the delivery timer started.
int Runs_Until_The_Next_Day(WindowFixture& f) {
  Frm_POP3_Conn& w = *f.window;
  int runs = 0;
  // Long enough to pass the scheduled minute twice from a start at 7:04:59, so the tests below
  // expect two runs.
  while (f.clock.Now() < 24 * 3600 + 120) {
    // Timer1 comes first, so a run it arms starts in the same pass. A run moves the clock itself,
    // so a pass can take far longer than the half second added at its end.
    if (w.Timer1.Enabled()) w.Timer1_Timer();
    if (w.Timer2.Enabled()) {
      w.Timer2_Timer();
      ++runs;
    }
    f.clock.Advance(0.5);
  }
  return runs;
}

// These days end some 10 to 15 s after 7:05:00, with the clock still in the scheduled minute and
// Timer1 on again. If the minute alone decided, the next tick would start a second run the same
// day.
TEST(Delivery, ARunThatEndsInsideItsMinuteDoesNotStartAgain) {
  struct Case {
    const char* name;
    bool cyberload_starts;
    Script first_day;
  };
  const Script refused = {S(Greeting), C("USER bob\r\n"), S("+OK\r\n"), C("PASS s3cret\r\n"),
                          S("-ERR [AUTH] Authentication failed.\r\n")};
  const Case cases[] = {
      {"CyberLoad cannot be started", false, Whole_Session(Mails(1))},
      {"the login is refused", true, refused},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Uses the plain fixture because Delivery already ticks Timer1 itself, and here the trigger
    // has to come from the loop, one second after the start.
    WindowFixture f({7, 4, 59});
    f.Load();
    f.desktop.program_starts = c.cyberload_starts;  // the day ends some 10 to 15 s after the trigger
    f.socket.Add_Session(c.first_day);
    // Meant for tomorrow. A second run today would use it up and show as a third run and a third
    // connection.
    f.socket.Add_Session(Whole_Session(Mails(1)));
    EXPECT_EQ(Runs_Until_The_Next_Day(f), 2) << "today's and tomorrow's";
    EXPECT_EQ(f.socket.connects, 2);
    EXPECT_TRUE(f.socket.Script_Used_Up());
  }
}

// The usual case beside the one above: two mails take 15.5 + 68.9 = 84.4 s, so the run ends after
// the scheduled minute has passed.
TEST(Delivery, TheWholeDayRunsFromTriggerToTheNextDay) {
  WindowFixture f({7, 4, 59});
  f.Load();
  f.socket.Add_Session(Whole_Session(Mails(2)));
  f.socket.Add_Session(Whole_Session(Mails(2)));
  EXPECT_EQ(Runs_Until_The_Next_Day(f), 2) << "today's and tomorrow's";
  EXPECT_EQ(f.socket.connects, 2);
}

// New mail only, day after day, on the delivered record of this account.
struct NewMailDays : Delivery {
  UserState state;
  NewMailDays() : Delivery({{{"mail", "newonly"}, "1"}}) {}

  // The record is kept per account. Host, port and user have to be those of the fixture's
  // settings, or Record would read a different file.
  static std::string Record_File() { return Delivered_Record_Path("pop.example.org", "110", "bob"); }
  // As a set, so that tests don't depend on the order in which the ids are stored.
  static std::set<std::string> Record() { return As_Set(Read_Delivered_Record(Record_File()).ids); }

  // A run on a server holding `ids` that retrieves the messages numbered `numbers`, each the
  // Nth_Mail of its `mails` entry. The statuses and files are this day's.
  void Day(const std::vector<std::string>& ids, const std::vector<std::pair<size_t, int>>& numbers_and_mails) {
    // On the first day the constructor has already armed Timer2, and after a day that has ended it
    // needs arming again.
    if (!w.Timer2.Enabled()) {
      ASSERT_TRUE(w.Deliver_Now());
    }
    statuses.clear();
    files_at_start.clear();
    std::vector<std::pair<size_t, std::string>> retrieved;
    retrieved.reserve(numbers_and_mails.size());
    // The first number is the message's place in `ids`, the second chooses its text. The two
    // differ once a message has been deleted on the server: {3, 4} is message 3 with the text of
    // mail 4.
    for (const auto& [number, mail] : numbers_and_mails) retrieved.emplace_back(number, Nth_Mail(mail));
    socket.Add_Session(New_Mail_Session(ids, retrieved));
    Run();
    // Shows that the run asked for each message in the script. With an empty list the session ends
    // without any retrieval.
    EXPECT_TRUE(socket.Script_Used_Up());
  }
};

// uid-k stands at message number k, so Uids(9) is the mailbox of Uids(7) with two newer messages
// at its end.
std::vector<std::string> Uids(int count) {
  std::vector<std::string> ids;
  for (int k = 1; k <= count; ++k) ids.push_back("uid-" + std::to_string(k));
  return ids;
}

std::set<std::string> Uid_Set(int count) {
  const std::vector<std::string> ids = Uids(count);
  return {ids.begin(), ids.end()};
}

// The files of messages `first` to `last`, the note on the fifth when more waits.
std::map<int, std::string> Files_Of(int first, int last, bool note) {
  std::map<int, std::string> files;
  // `first` becomes file 1, so Files_Of(6, 9, false) holds mails 6 to 9 as files 1 to 4.
  for (int k = first; k <= last; ++k) files[k - first + 1] = Message_File_Of(k, note && k - first + 1 == 5);
  return files;
}

// Seven mails are spread over two days: five go on day 1, and on day 2 the remaining two go
// together with two newer ones, without a note since nothing is left waiting. Day 3 finds nothing
// new and, unlike an empty mailbox in the other mode, ends the day instead of repeating.
TEST(NewMailDelivery, EachDayDeliversTheNextNewMessagesAndADayWithoutAnyEndsAtOnce) {
  NewMailDays d;
  d.Day(Uids(7), {{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}});
  EXPECT_EQ(d.files_at_start, Files_Of(1, 5, true)) << "five of seven, the note on the fifth";
  EXPECT_EQ(d.Status_Texts()[1], "Getting 5 of 7 emails..");
  EXPECT_EQ(d.Record(), Uid_Set(5));
  struct stat info {};
  // The record names the user's messages, so its file may be read and written by its owner alone.
  ASSERT_EQ(stat(d.Record_File().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  d.Day(Uids(9), {{6, 6}, {7, 7}, {8, 8}, {9, 9}});
  EXPECT_EQ(d.files_at_start, Files_Of(6, 9, false)) << "the two left from day 1 and the two new ones";
  EXPECT_EQ(d.Status_Texts()[1], "Getting 4 emails..");
  EXPECT_EQ(d.Record(), Uid_Set(9));

  // The desktop keeps its operations across the days, so a day without CyberLoad shows as an
  // unchanged count.
  const size_t operations = d.desktop.operations.size();
  const int connects = d.socket.connects;
  d.Day(Uids(9), {});
  EXPECT_EQ(d.Status_Texts(), (std::vector<std::string>{"Checking Mail..", "No new Email.."}));
  EXPECT_EQ(d.desktop.operations.size(), operations) << "no CyberLoad";
  for (int k = 1; k <= 5; ++k) EXPECT_FALSE(std::filesystem::exists(d.Message_File(k)));
  EXPECT_TRUE(d.w.Timer1.Enabled()) << "the day is over";
  EXPECT_FALSE(d.w.Timer2.Enabled());
  EXPECT_TRUE(d.w.isHidden());
  d.clock.Advance(120);
  d.w.Timer1_Timer();
  EXPECT_FALSE(d.w.Timer2.Enabled()) << "no new run the same day";
  EXPECT_EQ(d.socket.connects, connects + 1);
  EXPECT_EQ(d.Record(), Uid_Set(9));
}

// A FIFO in the record's place once hung the whole program in its read: now the run goes on as
// without a record, and the record it writes takes the FIFO's place.
TEST(NewMailDelivery, AFifoInPlaceOfTheRecordIsNotWaitedOn) {
  NewMailDays d;
  std::filesystem::create_directories(std::filesystem::path(d.Record_File()).parent_path());
  // Opening a FIFO for reading normally blocks until something opens it for writing, and nothing
  // here ever does.
  ASSERT_EQ(mkfifo(d.Record_File().c_str(), 0600), 0);
  d.Day(Uids(7), {{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}});
  EXPECT_EQ(d.files_at_start, Files_Of(1, 5, true));
  EXPECT_EQ(d.Record(), Uid_Set(5));
  EXPECT_TRUE(std::filesystem::is_regular_file(d.Record_File()));
}

// An id enters the record only when its message has gone through the whole hand-off. A fault at
// any of three stages, the start, the files or the keys, must leave the record as it was, so that
// the messages come again.
TEST(NewMailDelivery, ARunThatFailsDeliversTheSameMessagesAgainNextTime) {
  struct Case {
    const char* name;
    // `mend_it` undoes `break_it` on the same window, so the third day differs from the second
    // only in the fault.
    std::function<void(NewMailDays&)> break_it, mend_it;
  };
  const Case cases[] = {
      {"CyberLoad missing", [](NewMailDays& d) { d.desktop.program_starts = false; },
       [](NewMailDays& d) { d.desktop.program_starts = true; }},
      {"a message file not written", [](NewMailDays& d) { d.w.Text4.Text = d.folder.file("missing") + "/"; },
       [](NewMailDays& d) { d.w.Text4.Text = d.Cyberload_Folder(); }},
      {"a key string left out, CyberLoad not in front",
       [](NewMailDays& d) {
         // The focus counts as lost whenever the last recorded operation was a {tab}, so the
         // script begins normally and is disturbed partway. back() is valid here because
         // CyberLoad's start is recorded before any key string.
         d.desktop.program_focused = [&d] { return d.desktop.operations.back().argument != "{tab}"; };
       },
       [](NewMailDays& d) { d.desktop.program_focused = [] { return true; }; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NewMailDays d;
    d.Day(Uids(7), {{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}});
    ASSERT_EQ(d.Record(), Uid_Set(5));
    c.break_it(d);
    d.Day(Uids(9), {{6, 6}, {7, 7}, {8, 8}, {9, 9}});
    // Nothing is recorded for the part that worked either: a message file may have been written or
    // some keys sent, yet uid-6 to uid-9 stay new.
    EXPECT_EQ(d.Record(), Uid_Set(5)) << "day 2 delivered nothing";
    c.mend_it(d);
    d.Day(Uids(9), {{6, 6}, {7, 7}, {8, 8}, {9, 9}});
    EXPECT_EQ(d.files_at_start, Files_Of(6, 9, false));
    EXPECT_EQ(d.Record(), Uid_Set(9));
  }
}

// Message numbers are only places in the mailbox and shift when a message goes, so what is new has
// to be decided by id. Going by the number 3 reached on day 1 would skip uid-4, which is now
// message 3.
TEST(NewMailDelivery, AMessageDeletedOnTheServerLeavesTheRecordAndTheNumbersMoveUp) {
  NewMailDays d;
  d.Day(Uids(3), {{1, 1}, {2, 2}, {3, 3}});
  // Another client deleted uid-2; uid-4 and uid-5 came in, now messages 3 and 4.
  d.Day({"uid-1", "uid-3", "uid-4", "uid-5"}, {{3, 4}, {4, 5}});
  EXPECT_EQ(d.files_at_start, Files_Of(4, 5, false));
  // An id no longer on the server is dropped, so the record does not grow without end.
  EXPECT_EQ(d.Record(), (std::set<std::string>{"uid-1", "uid-3", "uid-4", "uid-5"})) << "uid-2 dropped";
}

TEST(NewMailDelivery, IdsOfOddButLegalCharactersAreToldApart) {
  NewMailDays d;
  // POP3 allows ids of 1 to 70 characters from "!" to "~". The list has one of full length, one
  // with the punctuation marks, two that differ only in case, and "..", which would have a meaning
  // of its own as a file name.
  const std::vector<std::string> ids = {"..", "Ab", "aB", "a!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~", std::string(70, 'z')};
  d.Day(ids, {{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}});
  EXPECT_EQ(d.Record(), std::set<std::string>(ids.begin(), ids.end()));
  std::vector<std::string> more = ids;
  more.push_back("AB");
  d.Day(more, {{6, 6}});
  EXPECT_EQ(d.files_at_start, Files_Of(6, 6, false)) << "only the id that differs by case is new";
  // A third day with the same ids finds nothing new, so each of them was read back from the record
  // exactly as the server sent it.
  d.Day(more, {});
  EXPECT_EQ(d.Status_Texts().back(), "No new Email..");
}

}  // namespace
