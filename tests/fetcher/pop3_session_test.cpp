#include <gtest/gtest.h>

#include "tests/support/pop3_scripts.h"
#include "pop3/scan_listing.h"
#include "tests/support/window_fixture.h"

namespace {

const std::string Mail1 = Mail("Ann <ann@example.org>", "Hello", "Line A\r\nLine B\r\n");
const std::string Mail2 = Mail("Cid <cid@example.org>", "Again", "..dotted\r\n");

// A loaded window whose announcement box has been dismissed.
struct Session : WindowFixture {
  // Loaded by a member initialiser, so after the WindowFixture base is built and before the
  // constructor's body runs. The clear there therefore drops the boxes of loading, and the counts
  // of boxes.shown below hold only what the session showed.
  Frm_POP3_Conn& w = Load();
  Session() { boxes.shown.clear(); }
  // One second is enough for a script without delays to run to its end. Tests whose replies come
  // later move the clock further themselves.
  void Run() {
    w.Cmd_Check_Mail_Box_Click();
    clock.Advance(1);
  }
};

TEST(Pop3Session, TwoMessagesLeaveTheWholeLogByteForByte) {
  Session s;
  s.socket.Add_Session(Whole_Session({Mail1, Mail2}));
  s.Run();

  const std::string log =
      "inbuffer cleared\r\n"
      "cid=0\r\n"
      "connected\r\n"
      "cid=1\r\n" +
      ("ibuffer=" + Greeting) +
      "obuffer=USER bob\r\n"
      "USER COMMAND SENT\r\n"
      "cid=2\r\n"
      "ibuffer=+OK\r\n"
      "obuffer=PASS \r\n"
      "PASS COMMAND SENT\r\n"
      "cid=3\r\n"
      "ibuffer=+OK Logged in.\r\n"
      "obuffer=STAT\r\n"
      "STAT COMMAND SENT\r\n"
      "cid=4\r\n" +
      ("ibuffer=" + Status_Reply(2)) +
      "obuffer=LIST\r\n"
      "LIST COMMAND SENT\r\n"
      "Parsing List Response\r\n"
      "FOUND: 2 mail(s)\r\n"
      "RETR 1 COMMAND SENT\r\n" +
      ("ibuffer=" + List_Reply({Mail1, Mail2})) +
      "obuffer=RETR 1\r\n"
      "RETR 2 COMMAND SENT\r\n"
      "cid=5\r\n"
      "Get Last Mail\r\n" +
      ("ibuffer=" + Retr_Reply(Mail2)) +
      "obuffer=RETR 2\r\n"
      "QUIT COMMAND SENT\r\n"
      "cid=5\r\n"
      "QUIT COMMAND SENT\r\n";
  EXPECT_EQ(s.w.Tmp_log.Text, log);
  EXPECT_EQ(s.w.Tmp_log.SelStart, log.size() - 1);
  EXPECT_TRUE(s.socket.Script_Used_Up());
  EXPECT_EQ(s.socket.host, "pop.example.org");
  EXPECT_EQ(s.socket.port, 110);

  EXPECT_EQ(s.w.Lbl_Mail_Count.Caption, "2");
  EXPECT_EQ(s.w.txt_Position.Text, "1");
  EXPECT_EQ(s.w.Txt_From.Text, "From: Ann <ann@example.org>");
  EXPECT_EQ(s.w.Txt_Subject.Text, "Subject: Hello");
  EXPECT_EQ(s.w.Txt_Body.Text, "\r\nLine A\r\nLine B\r\n");
  EXPECT_EQ(s.w.mailbox.mail_body(2), "\r\n..dotted\r\n");
  EXPECT_EQ(s.w.session.cid, Pop3State::Awaiting_Quit_Reply);
  EXPECT_TRUE(s.w.session.ibuffer.empty());
  EXPECT_EQ(s.socket.State(), TcpClient::sckClosed) << "closed on the reply to QUIT";
  EXPECT_TRUE(s.w.Cmd_Check_Mail_Box.Enabled);
  EXPECT_TRUE(s.boxes.shown.empty());
}

// A large message is held once: the store's body, the field that shows it and the log's entry of
// its reply share one buffer, and the log still reads byte for byte as the reply came.
TEST(Pop3Session, ALargeLastMessageIsHeldOnceByTheStoreTheFieldAndTheLog) {
  std::string lines;
  while (lines.size() < 200000) lines += "a line of a large message, some seventy-odd octets long, as mail is\r\n";
  const std::string large = Mail("Ann <ann@example.org>", "Large", lines);
  struct Case {
    const char* name;
    std::string reply;  // to RETR 1
    bool shared;
  };
  const Case cases[] = {
      {"the reply as LIST announced it", Retr_Reply(large), true},
      {"another message behind the end marker: the reply is logged whole", Retr_Reply(large) + "+OK\r\nmore\r\n.\r\n",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Session s;
    s.socket.Add_Session(Login("bob", "s3cret", 1) + List({large}) + Script{C("RETR 1\r\n"), S(c.reply)} + Quit());
    s.Run();
    ASSERT_EQ(s.w.Lbl_Mail_Count.Caption, "1");
    const SharedText& body = s.w.mailbox.mail_body(1);
    EXPECT_EQ(body, "\r\n" + lines);
    EXPECT_TRUE(s.w.Txt_Body.Text.Shares_Bytes_With(body));
    EXPECT_TRUE(s.w.Tmp_log.Text.ends_with("Get Last Mail\r\nibuffer=" + c.reply +
                                           "obuffer=RETR 1\r\nQUIT COMMAND SENT\r\ncid=5\r\nQUIT COMMAND SENT\r\n"));
    EXPECT_EQ(s.w.Tmp_log.Text.Shares_Bytes_With(body), c.shared);
  }
}

TEST(Pop3Session, ThePasswordGoesOnlyToTheSocket) {
  Session s;
  s.socket.Add_Session(Whole_Session({Mail1}));
  s.Run();
  EXPECT_EQ(s.w.Tmp_log.Text.find("s3cret"), std::string::npos);
  // Stops the test before sent[1] is read if fewer than two commands went out; sent[0] is the USER
  // command.
  ASSERT_GE(s.socket.sent.size(), 2u);
  EXPECT_EQ(s.socket.sent[1], "PASS s3cret\r\n");
}

TEST(Pop3Session, RepliesCutIntoArrivalsCompleteOnlyWhenWhole) {
  const std::string list = List_Reply({Mail1});
  const std::string retr = Retr_Reply(Mail1);
  Session s;
  // The cuts fall inside line ends. "+OK\r\n" cut at 4 leaves the LF for the next arrival, and cut
  // at 1 only the "+" comes first. The list cut 3 from its end lacks just ".\r\n". The message is
  // cut so that its first arrival ends in CR, followed by LF and the dot, then CR, then LF. Acting
  // on any earlier piece would send the next command too soon.
  s.socket.Add_Session({S(Greeting, {5, 10}), C("USER bob\r\n"), S("+OK\r\n", {4}), C("PASS s3cret\r\n"),
                        S("+OK\r\n", {1}), C("STAT\r\n"), S(Status_Reply(1)), C("LIST\r\n"),
                        // the closing CR LF "." CR LF split over two arrivals, then one byte at a time
                        S(list, {list.size() - 3}), C("RETR 1\r\n"),
                        S(retr, {retr.size() - 4, retr.size() - 2, retr.size() - 1}), C("QUIT\r\n"), S("+OK\r\n")});
  s.Run();
  EXPECT_TRUE(s.socket.Script_Used_Up());
  EXPECT_NE(s.w.Tmp_log.Text.find("ibuffer=" + Greeting), std::string::npos) << "the whole greeting in one entry";
  EXPECT_EQ(s.w.Lbl_Mail_Count.Caption, "1");
}

TEST(Pop3Session, AGreetingBeginningWithMinusLeadsOnAllTheSame) {
  Session s;
  s.socket.Add_Session({S("-ERR busy but talking\r\n"), C("USER bob\r\n")});
  s.Run();
  EXPECT_EQ(s.w.session.cid, Pop3State::Awaiting_User_Reply);
  EXPECT_TRUE(s.socket.Script_Used_Up());
}

TEST(Pop3Session, NegativeRepliesShowTheirBoxAndCloseWithNothingElseChanged) {
  struct Case {
    const char* name;
    Script script;
    int16_t cid;
    const char* box;
  };
  const Script greeting = {S(Greeting), C("USER bob\r\n")};
  const Case cases[] = {
      {"USER", greeting + Script{S("-ERR no\r\n")}, 1, "Error occured when send user data."},
      {"PASS", greeting + Script{S("+OK\r\n"), C("PASS s3cret\r\n"), S("-ERR [AUTH] failed\r\n")}, 2,
       "Error occured when send list data."},
      {"STAT", greeting + Script{S("+OK\r\n"), C("PASS s3cret\r\n"), S("+OK\r\n"), C("STAT\r\n"), S("-ERR\r\n")}, 3,
       "Error occured when send list data."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Session s;
    s.socket.Add_Session(c.script);
    s.Run();
    const std::string log_before_reply = s.w.Tmp_log.Text.str();
    EXPECT_EQ(static_cast<int16_t>(s.w.session.cid), c.cid);
    ASSERT_EQ(s.boxes.shown.size(), 1u);
    EXPECT_EQ(s.boxes.shown[0], (RecordingBoxes::Box{c.box, "Tolvik", BoxIcon::None}));
    EXPECT_EQ(s.w.session.ibuffer.front(), '-') << "the reply stays in ibuffer";
    EXPECT_EQ(s.socket.State(), TcpClient::sckClosed);
    EXPECT_FALSE(s.w.Cmd_Check_Mail_Box.Enabled);
    EXPECT_TRUE(s.w.Tmp_log.Text.ends_with(" COMMAND SENT\r\n")) << "no log line for the refusal";
  }
}

TEST(Pop3Session, AnEmptyMailboxQuitsAndLeavesNothingOfAnEarlierSession) {
  Session s;
  s.socket.Add_Session(Whole_Session({Mail1, Mail2}));
  s.Run();
  // Moves off the first message, so the second session starts from a window that shows message 2
  // and has to clear that too.
  s.w.Cmd_Next_Click();
  s.socket.Add_Session(Login("bob", "s3cret", 0) + List({}) + Quit());
  s.Run();

  EXPECT_TRUE(s.socket.Script_Used_Up());
  // With nothing to fetch, QUIT follows LIST directly and cid goes from 4 to 5. The reply to LIST
  // is logged after the step lines, as in a session with mail.
  EXPECT_TRUE(
      s.w.Tmp_log.Text.ends_with("LIST COMMAND SENT\r\nParsing List Response\r\nNO MAILS FOUND\r\n"
                                 "QUIT COMMAND SENT\r\ncid=5\r\nibuffer=+OK 0 messages:\r\n.\r\n"
                                 "obuffer=QUIT\r\n"));
  EXPECT_EQ(s.w.mailbox.mail_total, 0);
  EXPECT_EQ(s.w.Lbl_Mail_Count.Caption, "0");
  for (const MessageTextBox* field : {&s.w.Txt_From, &s.w.Txt_To, &s.w.Txt_Subject, &s.w.Txt_Body})
    EXPECT_EQ(field->Text, "");
}

TEST(Pop3Session, ButtonsAndCommandOrderFollowTheMailboxSize) {
  struct Case {
    const char* name;
    std::vector<std::string> mails;
    // A finished session shows message 1, so there is never an earlier one to go to here. The
    // other three buttons need at least a second message.
    bool first_prev, next_last_goto;
  };
  const Case cases[] = {
      {"one message", {Mail1}, false, false},
      {"three messages", {Mail1, Mail2, Mail1}, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Session s;
    s.socket.Add_Session(Whole_Session(c.mails));
    s.Run();
    std::vector<std::string> expected = {"USER bob\r\n", "PASS s3cret\r\n", "STAT\r\n", "LIST\r\n"};
    // Messages are fetched one at a time in rising order from 1, and QUIT follows the last.
    for (size_t k = 1; k <= c.mails.size(); ++k) expected.push_back("RETR " + std::to_string(k) + "\r\n");
    expected.push_back("QUIT\r\n");
    EXPECT_EQ(s.socket.sent, expected);
    EXPECT_EQ(s.w.Cmd_First.Enabled, c.first_prev);
    EXPECT_EQ(s.w.Cmd_Prev.Enabled, c.first_prev);
    EXPECT_EQ(s.w.Cmd_Next.Enabled, c.next_last_goto);
    EXPECT_EQ(s.w.Cmd_Last.Enabled, c.next_last_goto);
    EXPECT_EQ(s.w.Cmd_GoTo.Enabled, c.next_last_goto);
    EXPECT_EQ(s.w.Lbl_Mail_Count.Caption, std::to_string(c.mails.size()));
    EXPECT_EQ(s.w.txt_Position.Text, "1");
  }
}

TEST(Pop3Session, AOneLineNegativeReplyToRetrKeepsWaiting) {
  Session s;
  s.socket.Add_Session(Login("bob", "s3cret", 2) + List({Mail1, Mail2}) +
                       Script{C("RETR 1\r\n"), S("-ERR no such message\r\n")});
  s.Run();
  EXPECT_EQ(s.w.session.cid, Pop3State::Awaiting_Mail);
  EXPECT_EQ(s.w.session.mail_index, 1);
  EXPECT_EQ(s.socket.State(), TcpClient::sckConnected);
  EXPECT_EQ(s.w.Lbl_Mail_Count.Caption, "0");
}

TEST(Pop3Session, AWaitWithNoAnswerEndsAfterTheIdleLimit) {
  Session s;
  s.socket.Add_Session(Login("bob", "s3cret", 1) + List({Mail1}) + Script{C("RETR 1\r\n")});
  s.Run();
  s.clock.Advance(Pop3Session::Session_Idle_Limit - 2);
  s.w.session.Session_Watch_Timer();
  EXPECT_EQ(s.socket.State(), TcpClient::sckConnected) << "not yet";
  s.clock.Advance(2);
  s.w.session.Session_Watch_Timer();
  EXPECT_EQ(s.socket.State(), TcpClient::sckClosed);
  EXPECT_TRUE(s.w.Tmp_log.Text.ends_with("timed out\r\n"));
  EXPECT_TRUE(s.boxes.shown.empty());

  s.socket.Add_Session(Whole_Session({Mail1}));
  s.Run();
  EXPECT_EQ(s.w.Lbl_Mail_Count.Caption, "1") << "the next start begins a fresh session";
}

TEST(Pop3Session, DataInStateFiveIsNotReadAndTheSocketCloses) {
  Session s;
  // With no mail the session reaches state 5 straight after LIST. The reply to QUIT then only
  // triggers the close, so its text must not turn up in the log.
  s.socket.Add_Session(Login("bob", "s3cret", 0) + List({}) + Script{C("QUIT\r\n"), S("+OK Bye\r\n")});
  s.Run();
  EXPECT_EQ(s.socket.State(), TcpClient::sckClosed);
  EXPECT_TRUE(s.w.Cmd_Check_Mail_Box.Enabled);
  EXPECT_EQ(s.w.Tmp_log.Text.find("Bye"), std::string::npos);
}

TEST(Pop3Session, ASocketErrorIsShownAndClosesOnlyAnOpenSocket) {
  Session s;
  s.Run();  // no session scripted: the connection is refused
  ASSERT_EQ(s.boxes.shown.size(), 1u);
  EXPECT_EQ(s.boxes.shown[0], (RecordingBoxes::Box{"Connection refused", "Tolvik", BoxIcon::None}));
  EXPECT_EQ(s.socket.closes, 1) << "a socket in its error state is closed";
  EXPECT_EQ(s.w.session.cid, Pop3State::Awaiting_Greeting);
  EXPECT_TRUE(s.w.Cmd_Check_Mail_Box.Enabled);

  Session t;
  t.socket.Add_Session({E("Host not found", TcpClient::sckClosed)});
  t.Run();
  EXPECT_EQ(t.boxes.shown.size(), 1u);
  EXPECT_EQ(t.socket.closes, 0) << "a socket in state 0 is not closed";
}

TEST(Pop3Session, AStartDuringALiveSessionChangesNothing) {
  Session s;
  Script slow = Whole_Session({Mail1, Mail2});
  Reply_To(slow, "LIST").delay = 12;  // after the delivery run's 10-second wait
  s.socket.Add_Session(slow);
  s.w.Cmd_Check_Mail_Box_Click();
  s.clock.Advance(10);
  const std::string log = s.w.Tmp_log.Text.str();
  s.w.Cmd_Check_Mail_Box_Click();
  EXPECT_EQ(s.w.Tmp_log.Text, log);
  EXPECT_EQ(s.w.session.cid, Pop3State::Awaiting_Mail);
  EXPECT_EQ(s.socket.connects, 1);
  s.clock.Advance(5);
  EXPECT_TRUE(s.socket.Script_Used_Up());
  EXPECT_EQ(s.w.Lbl_Mail_Count.Caption, "2") << "the session completed";
}

TEST(Pop3Session, AStartAfterTheServerClosedBeginsAFreshSession) {
  Session s;
  s.socket.Add_Session({S(Greeting), C("USER bob\r\n"), X()});
  s.Run();
  EXPECT_TRUE(s.w.Cmd_Check_Mail_Box.Enabled);
  EXPECT_EQ(s.socket.State(), TcpClient::sckClosing) << "the engine does not close on a remote close";
  EXPECT_EQ(s.w.session.cid, Pop3State::Awaiting_User_Reply);

  s.socket.Add_Session(Whole_Session({Mail1}));
  s.Run();
  EXPECT_TRUE(s.socket.Script_Used_Up());
  EXPECT_EQ(s.w.Lbl_Mail_Count.Caption, "1");
}

TEST(Pop3Session, ASecondSessionStartsWithAnEmptyLogNoCountAndEmptyFieldsUntilItsLastMessage) {
  Session s;
  s.socket.Add_Session(Whole_Session({Mail1, Mail2}));
  s.Run();
  Script slow = Whole_Session({Mail2, Mail1, Mail1});
  Reply_To(slow, "LIST").delay = 3;
  s.socket.Add_Session(slow);
  s.w.Cmd_Check_Mail_Box_Click();
  EXPECT_EQ(s.w.Tmp_log.Text, "inbuffer cleared\r\ncid=0\r\n");
  EXPECT_EQ(s.w.session.cid, Pop3State::Awaiting_Greeting);
  EXPECT_TRUE(s.w.session.ibuffer.empty());
  EXPECT_EQ(s.w.Lbl_Mail_Count.Caption, "0");
  for (const MessageTextBox* field : {&s.w.Txt_From, &s.w.Txt_To, &s.w.Txt_Subject, &s.w.Txt_Body})
    EXPECT_EQ(field->Text, "");
  s.clock.Advance(1);
  EXPECT_EQ(s.w.Lbl_Mail_Count.Caption, "0");
  EXPECT_EQ(s.w.Txt_Subject.Text, "");
  s.clock.Advance(5);
  EXPECT_EQ(s.w.Lbl_Mail_Count.Caption, "3");
  EXPECT_EQ(s.w.Txt_Subject.Text, "Subject: Again");
}

TEST(Pop3Session, AnInvalidPortStartsNoSession) {
  // A port is a whole number from 1 to 65535 and nothing else: digits followed by a letter, a
  // sign, or a blank in the middle are refused, as is an empty field.
  for (const char* port : {"", "abc", "0", "65536", "110x", "-1", "1 10"}) {
    SCOPED_TRACE(port);
    // Each port needs a fixture of its own, because the settings go in when the window is loaded.
    WindowFixture f;
    auto settings = WindowFixture::Default_Settings(f.Cyberload_Folder());
    settings[{"mail", "port"}] = port;
    Frm_POP3_Conn& w = f.Load(settings);
    f.boxes.shown.clear();
    w.Cmd_Check_Mail_Box_Click();
    // Gives a session that did start the time to connect; without it the count of 0 would prove
    // little.
    f.clock.Advance(1);
    EXPECT_EQ(f.socket.connects, 0);
    ASSERT_EQ(f.boxes.shown.size(), 1u);
    EXPECT_EQ(f.boxes.shown[0], (RecordingBoxes::Box{"Invalid port: " + w.txt_pop_port.Text, "Tolvik", BoxIcon::None}));
  }
}

TEST(Pop3Session, CloseAndUnloadCloseOnlyAnOpenSocket) {
  // Nothing was ever connected, so neither unloading nor closing may call close on the socket.
  Session s;
  s.w.Form_Unload();
  s.w.Cmd_Close_Click();
  EXPECT_EQ(s.socket.closes, 0);
  EXPECT_TRUE(s.w.Unloaded());

  Session t;
  // The reply to LIST lacks its closing dot line, so the session still waits with an open socket
  // when the window is closed.
  t.socket.Add_Session(Login("bob", "s3cret", 1) + Script{S("+OK 1 messages:\r\n")});
  t.Run();
  t.w.Cmd_Close_Click();
  EXPECT_EQ(t.socket.closes, 1);
  EXPECT_EQ(t.socket.State(), TcpClient::sckClosed);
  EXPECT_TRUE(t.w.isHidden());
  EXPECT_TRUE(t.w.Unloaded());
}

// A whole one-message session whose greeting is `greeting`.
Script Session_After(const Script& greeting) {
  Script rest = Whole_Session({Mail1});
  // The first entry of a whole session is its greeting. `greeting` may be several entries, which
  // is how a greeting that comes in pieces is played.
  rest.erase(rest.begin());
  return greeting + rest;
}

// A mail whose RETR reply ("+OK\r\n", the mail, ".\r\n") is exactly `reply_size` long.
std::string Mail_Of_Reply_Size(size_t reply_size) {
  const std::string head = Mail("Ann <ann@example.org>", "Big", "");
  // The fixed part is 8 bytes for "+OK\r\n" and ".\r\n", the header, and 2 for the line end after
  // the filling. With a header of h bytes, a reply of h + 110 gets 100 letters. `reply_size` must
  // not be below the fixed part, or the subtraction below wraps round.
  const size_t framing = std::string("+OK\r\n.\r\n").size() + head.size() + 2;
  return head + std::string(reply_size - framing, 'b') + "\r\n";
}

TEST(Pop3Session, RepliesUpToTheirLimitAreTakenAndOneByteMoreEndsTheSession) {
  struct Case {
    const char* name;
    std::string list;   // the LIST reply, announcing message 1
    size_t reply_size;  // of the greeting when `list` is empty, else of the RETR 1 reply
    bool taken;
  };
  const size_t one_line = Pop3Session::One_Line_Reply_Limit;
  const size_t retr_bound = Pop3Session::Retr_Reply_Bound(100);
  const Case cases[] = {
      {"a greeting at the limit", "", one_line, true},
      {"a greeting one byte over", "", one_line + 1, false},
      {"a RETR reply at its bound", "+OK\r\n1 100\r\n.\r\n", retr_bound, true},
      {"a RETR reply one byte over", "+OK\r\n1 100\r\n.\r\n", retr_bound + 1, false},
      {"a RETR reply whose size LIST did not give", "+OK\r\n1 lots\r\n.\r\n", retr_bound + 1, true},
      {"a RETR reply listed twice, the first size counts", "+OK\r\n1 100\r\n1 900000\r\n.\r\n", retr_bound + 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Session s;
    Script script;
    if (c.list.empty()) {
      const std::string greeting = "+OK " + std::string(c.reply_size - 6, 'g') + "\r\n";
      script = Session_After({S(greeting, {greeting.size() / 2})});
    } else {
      const std::string mail = Mail_Of_Reply_Size(c.reply_size);
      const std::string reply = "+OK\r\n" + mail + ".\r\n";
      script = Login("bob", "s3cret", 1) + Script{S(c.list), C("RETR 1\r\n"), S(reply, {reply.size() / 2})} + Quit();
    }
    s.socket.Add_Session(script);
    s.Run();
    EXPECT_EQ(s.socket.Script_Used_Up(), c.taken);
    EXPECT_EQ(s.socket.State(), TcpClient::sckClosed);
    EXPECT_EQ(s.w.Tmp_log.Text.ends_with("reply too long\r\n"), !c.taken);
    EXPECT_LE(s.w.session.ibuffer.size(), c.list.empty() ? one_line : Pop3Session::Retr_Reply_Limit);
    EXPECT_EQ(s.w.Lbl_Mail_Count.Caption, c.taken ? "1" : "0");
    EXPECT_TRUE(s.boxes.shown.empty());
    EXPECT_TRUE(s.w.Cmd_Check_Mail_Box.Enabled);
  }
}

TEST(Pop3Session, ARetrReplyBoundCoversDoubledTextAndNeverPassesTheLimit) {
  const size_t limit = Pop3Session::Retr_Reply_Limit;
  EXPECT_EQ(Pop3Session::Retr_Reply_Bound(0), Pop3Session::One_Line_Reply_Limit + 5);
  EXPECT_EQ(Pop3Session::Retr_Reply_Bound(1000), 2000 + Pop3Session::One_Line_Reply_Limit + 5);
  for (uint64_t listed : {uint64_t(limit / 2 - 1), uint64_t(limit), Size_Not_Listed, uint64_t(1) << 63}) {
    SCOPED_TRACE(listed);
    EXPECT_LE(Pop3Session::Retr_Reply_Bound(listed), limit);
    EXPECT_GE(Pop3Session::Retr_Reply_Bound(listed), std::min<uint64_t>(limit, 2 * std::min<uint64_t>(listed, limit)));
  }
}

// The second after the session's start at which the watch timed it out, or 0 when it ended
// otherwise or still runs after `seconds`.
int Second_Timed_Out(Session& s, int seconds) {
  for (int second = 2; second <= seconds && s.socket.State() == TcpClient::sckConnected; ++second) {
    s.clock.Advance(1);
    s.w.session.Session_Watch_Timer();
    if (s.w.Tmp_log.Text.ends_with("timed out\r\n")) return second;
  }
  return 0;
}

TEST(Pop3Session, AReplyMustCompleteOrKeepComingWithinTheDeadline) {
  struct Case {
    const char* name;
    bool multi_line;  // a RETR reply, else the greeting
    size_t piece;     // bytes per arrival
    double every;     // seconds between arrivals
    int pieces;
    int timed_out;  // the second after the start; 0: the session completes
  };
  const Case cases[] = {
      {"a greeting dripping a byte every 10 s", false, 1, 10, 20, 60},
      {"a greeting complete in 59 s", false, 10, 29, 2, 0},
      {"a RETR reply bringing the progress bytes every 59 s", true, Pop3Session::Progress_Bytes, 59, 5, 0},
      {"a RETR reply a byte short of them", true, Pop3Session::Progress_Bytes - 1, 59, 5, 60},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Session s;
    const std::string greeting = "+OK " + std::string(c.piece * size_t(c.pieces) - 6, 'g') + "\r\n";
    const std::string mail =
        Mail("Ann <ann@example.org>", "Slow", std::string(c.piece * size_t(c.pieces), 's') + "\r\n");
    const std::string reply = c.multi_line ? Retr_Reply(mail) : greeting;
    Script pieces;
    for (size_t at = 0; at < reply.size(); at += c.piece)
      pieces.push_back(S(reply.substr(at, c.piece), {}, at == 0 && !c.multi_line ? 1 : c.every));
    const Script script = c.multi_line
                              ? Login("bob", "s3cret", 1) + List({mail}) + Script{C("RETR 1\r\n")} + pieces + Quit()
                              : Session_After(pieces);
    s.socket.Add_Session(script);
    s.Run();
    EXPECT_EQ(Second_Timed_Out(s, 400), c.timed_out);
    EXPECT_EQ(s.socket.State(), TcpClient::sckClosed);
    EXPECT_EQ(s.w.Lbl_Mail_Count.Caption, c.timed_out ? "0" : "1");
    EXPECT_EQ(s.socket.Script_Used_Up(), c.timed_out == 0);
    EXPECT_TRUE(s.boxes.shown.empty());
  }
}

}  // namespace
