// Sessions that frame their replies: pipelined retrieval and new mail only, on the scripted
// socket.
#include <gtest/gtest.h>

#include "pop3/delivered_record.h"
#include "tests/support/pop3_scripts.h"
#include "tests/support/id_sets.h"
#include "tests/support/user_data.h"
#include "tests/support/window_fixture.h"

namespace {

// The body lines "..stuffed" and ".." are written with their full stops already doubled, the way a
// message travels over POP3. They would show a reader that takes a line starting with a full stop
// for the end mark, or one that strips the doubling.
std::string Numbered_Mail(int k) {
  const std::string n = std::to_string(k);
  return Mail("S" + n + " <s" + n + "@example.org>", "Note " + n, "Body " + n + "\r\n..stuffed\r\n..\r\n");
}

// Both ends are included and element 0 is message `first`, so Mails(1, 3) puts message 2 at index
// 1. A `last` below `first` gives an empty list.
std::vector<std::string> Mails(int first, int last) {
  std::vector<std::string> mails;
  for (int k = first; k <= last; ++k) mails.push_back(Numbered_Mail(k));
  return mails;
}

// A loaded window with extra [mail] settings, its announcement dismissed.
struct Framed : WindowFixture {
  // Members are built in declaration order, so this one exists before Load_With runs in the
  // constructor below. Keep it above `w` to preserve that order.
  UserState state;
  Frm_POP3_Conn& w;
  // Clearing comes after the load, so any box found later belongs to the session; the refused
  // login test relies on this when it expects exactly one.
  explicit Framed(const Settings& mail_settings) : w(Load_With(mail_settings)) { boxes.shown.clear(); }
  // Tests read labels, log and socket state straight after Run, so the whole scripted session has
  // to finish within the click and this one step of the clock.
  void Run() {
    w.Cmd_Check_Mail_Box_Click();
    clock.Advance(1);
  }
  // Joins the stored subjects in store order, each closed by ";", so one comparison catches a
  // missing, extra or misplaced entry. An empty store gives an empty string.
  std::string Stored_Subjects() const {
    std::string subjects;
    for (int k = 1; k <= w.mailbox.mail_total; ++k) subjects += w.mailbox.mail_subject(k).str() + ";";
    return subjects;
  }
};

const Settings Pipelining = {{{"mail", "pipelining"}, "1"}};
const Settings New_Only = {{{"mail", "newonly"}, "1"}};

TEST(PipelinedSession, RetrsGoOutInOneWriteAndEachReplyIsStoredWholeHoweverTheStreamIsCut) {
  const std::vector<std::string> mails = Mails(1, 3);
  // The replies laid end to end, as they arrive when all RETRs were sent ahead. The cut positions
  // below are offsets into this text.
  std::string stream;
  for (const std::string& mail : mails) stream += Retr_Reply(mail);
  // Cuts inside a status line, inside the end mark, between two replies and inside a "..".
  const size_t first_end = Retr_Reply(mails[0]).size();
  // The empty set makes no cut. In the second, first_end - 2 splits the first end mark between its
  // full stop and the last CR LF, and first_end + 1 lets a single byte of reply 2 arrive alone. In
  // the third, the stream is split between two full stops, and its very last LF comes by itself.
  const std::vector<std::vector<size_t>> cut_sets = {
      {}, {3, first_end - 2, first_end, first_end + 1}, {stream.find("..") + 1, stream.size() - 1}};
  for (const auto& cuts : cut_sets) {
    SCOPED_TRACE(cuts.size());
    Framed f(Pipelining);
    f.socket.Add_Session(With_Capabilities(Login("bob", "s3cret", 3), Capa_Pipelining) + List(mails) +
                         Retrieve_Pipelined(mails, cuts) + Quit());
    f.Run();
    EXPECT_TRUE(f.socket.Script_Used_Up());
    EXPECT_EQ(f.w.Lbl_Mail_Count.Caption, "3");
    EXPECT_EQ(f.Stored_Subjects(), "Subject: Note 1;Subject: Note 2;Subject: Note 3;");
    EXPECT_EQ(f.w.mailbox.mail_body(2), "\r\nBody 2\r\n..stuffed\r\n..\r\n") << "stuffed lines as received";
    EXPECT_EQ(f.w.Txt_Subject.Text, "Subject: Note 1") << "message 1 shown";
    EXPECT_EQ(f.socket.State(), TcpClient::sckClosed);
    const std::string& log = f.w.Tmp_log.Text.str();
    EXPECT_NE(log.find("PIPELINING OFFERED\r\n"), std::string::npos);
    // The text must be found in one unbroken piece: all three commands are logged before the first
    // reply, which a client that waits for each reply could not produce.
    EXPECT_NE(log.find("RETR 1 COMMAND SENT\r\nRETR 2 COMMAND SENT\r\nRETR 3 COMMAND SENT\r\n"
                       "RETR 1 REPLY RECEIVED\r\nRETR 2 REPLY RECEIVED\r\nRETR 3 REPLY RECEIVED\r\nGet Last Mail\r\n"),
              std::string::npos)
        << log;
  }
}

TEST(PipelinedSession, ALargeLastMessageIsHeldOnceByTheStoreTheFieldAndTheLog) {
  std::string lines;
  while (lines.size() < 200000) lines += "a line of a large message, some seventy-odd octets long, as mail is\r\n";
  const std::vector<std::string> mails = {Numbered_Mail(1), Mail("Ann <ann@example.org>", "Large", lines)};
  Framed f(Pipelining);
  f.socket.Add_Session(With_Capabilities(Login("bob", "s3cret", 2), Capa_Pipelining) + List(mails) +
                       Retrieve_Pipelined(mails) + Quit());
  f.Run();
  ASSERT_EQ(f.w.Lbl_Mail_Count.Caption, "2");
  const SharedText& body = f.w.mailbox.mail_body(2);
  EXPECT_EQ(body, "\r\n" + lines);
  EXPECT_TRUE(f.w.Tmp_log.Text.ends_with("ibuffer=" + Retr_Reply(mails[1]) + "obuffer=QUIT\r\nQUIT COMMAND SENT\r\n"));
  EXPECT_TRUE(f.w.Tmp_log.Text.Shares_Bytes_With(body));
  f.w.Cmd_Last_Click();
  EXPECT_TRUE(f.w.Txt_Body.Text.Shares_Bytes_With(body)) << "message 2 shown";
}

TEST(PipelinedSession, WithoutPipeliningOfferedOneRetrAtATime) {
  const std::vector<std::string> mails = Mails(1, 2);
  // There are two ways to lack the capability: no list at all, or a list without the word.
  // PIPELINED is a near miss that must not pass for PIPELINING.
  const std::pair<const char*, std::string> replies[] = {
      {"CAPA refused", "-ERR unknown command\r\n"},
      {"no PIPELINING listed", "+OK\r\nTOP\r\nUIDL\r\nPIPELINED\r\n.\r\n"},
  };
  for (const auto& [name, capa] : replies) {
    SCOPED_TRACE(name);
    Framed f(Pipelining);
    // Retrieve scripts each RETR with its reply before the next, in contrast to
    // Retrieve_Pipelined, so a command sent early would depart from the script.
    f.socket.Add_Session(With_Capabilities(Login("bob", "s3cret", 2), capa) + List(mails) + Retrieve(mails) + Quit());
    f.Run();
    EXPECT_TRUE(f.socket.Script_Used_Up());
    EXPECT_EQ(f.w.Lbl_Mail_Count.Caption, "2");
    EXPECT_NE(f.w.Tmp_log.Text.find("NO PIPELINING\r\n"), std::string::npos);
  }
}

TEST(PipelinedSession, TheWindowIsBoundByCommandsAndByTheBytesOutstanding) {
  // 130 small messages: 100 RETRs ahead, then one more as each reply arrives.
  {
    const std::vector<std::string> mails = Mails(1, 130);
    Script script = With_Capabilities(Login("bob", "s3cret", mails.size()), Capa_Pipelining) + List(mails);
    std::string first;
    // Gathered into one string because the first hundred commands are expected as a single write.
    for (int k = 1; k <= 100; ++k) first += "RETR " + std::to_string(k) + "\r\n";
    script.push_back(C(first));
    // Each round delivers the reply that is 100 messages behind the command it releases: with k =
    // 101 the reply is mails[0], message 1, and RETR 101 follows. After k = 130 messages 1 to 30
    // are in and 100 are still outstanding.
    for (int k = 101; k <= 130; ++k) {
      script.push_back(S(Retr_Reply(mails[static_cast<size_t>(k - 101)])));
      script.push_back(C("RETR " + std::to_string(k) + "\r\n"));
    }
    std::string rest;
    // Index 30 is message 31, so this collects the last hundred replies. No command is left to
    // send, and they come in one piece.
    for (size_t k = 30; k < 130; ++k) rest += Retr_Reply(mails[k]);
    script.push_back(S(rest));
    Framed f(Pipelining);
    f.socket.Add_Session(script + Quit());
    f.Run();
    EXPECT_TRUE(f.socket.Script_Used_Up());
    EXPECT_EQ(f.w.Lbl_Mail_Count.Caption, "130");
    EXPECT_EQ(f.w.mailbox.mail_subject(130), "Subject: Note 130");
  }
  // Three messages of the size the listing gives: as many RETRs ahead as their bytes allow.
  const std::vector<std::string> mails = Mails(1, 3);
  const std::string r1 = Retr_Reply(mails[0]), r2 = Retr_Reply(mails[1]), r3 = Retr_Reply(mails[2]);
  // The window goes by the size in the listing; the replies themselves stay small. Two messages of
  // 20,000,000 bytes make 40,000,000 and do not fit, two of 12,000,000 make 24,000,000 and do, but
  // a third would make 36,000,000. The limit these cases accept therefore lies between 24,000,000
  // and 36,000,000 bytes.
  const struct {
    const char* listed_size;
    Script retrieval;
  } cases[] = {
      // Each alone: the second waits for the first reply.
      {"20000000", Retrieve(mails)},
      // Two fit: the third goes out when the first reply is in.
      {"12000000", {C("RETR 1\r\nRETR 2\r\n"), S(r1), C("RETR 3\r\n"), S(r2 + r3)}},
      // A large message, but all three fit.
      {"2000000", {C("RETR 1\r\nRETR 2\r\nRETR 3\r\n"), S(r1 + r2 + r3)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.listed_size);
    std::string list = "+OK 3 messages:\r\n";
    for (int k = 1; k <= 3; ++k) list += std::to_string(k) + " " + c.listed_size + "\r\n";
    Framed f(Pipelining);
    f.socket.Add_Session(With_Capabilities(Login("bob", "s3cret", 3), Capa_Pipelining) + Script{S(list + ".\r\n")} +
                         c.retrieval + Quit());
    f.Run();
    EXPECT_TRUE(f.socket.Script_Used_Up());
    EXPECT_EQ(f.w.Lbl_Mail_Count.Caption, "3");
    EXPECT_EQ(f.Stored_Subjects(), "Subject: Note 1;Subject: Note 2;Subject: Note 3;");
  }
}

TEST(PipelinedSession, ARefusedRetrIsPassedOverAndTheRestStored) {
  const std::vector<std::string> mails = Mails(1, 3);
  Framed f(Pipelining);
  // The refusal is a single line without an end mark. A reader that waited for one would swallow
  // the reply to RETR 3 as well.
  f.socket.Add_Session(With_Capabilities(Login("bob", "s3cret", 3), Capa_Pipelining) + List(mails) +
                       Script{C("RETR 1\r\nRETR 2\r\nRETR 3\r\n"),
                              S(Retr_Reply(mails[0]) + "-ERR no such message\r\n" + Retr_Reply(mails[2]))} +
                       Quit());
  f.Run();
  EXPECT_TRUE(f.socket.Script_Used_Up());
  EXPECT_EQ(f.w.Lbl_Mail_Count.Caption, "2");
  // The store has no gap for the refused message: message 3 lands in entry 2, and the count is 2.
  EXPECT_EQ(f.Stored_Subjects(), "Subject: Note 1;Subject: Note 3;");
  EXPECT_NE(f.w.Tmp_log.Text.find("RETR 2 REFUSED: -ERR no such message\r\n"), std::string::npos);
}

TEST(PipelinedSession, ARefusedLoginClosesAndWhatFollowsItInTheStreamIsNotRead) {
  Framed f(Pipelining);
  f.socket.Add_Session(
      {S(Greeting), C("CAPA\r\n"), S(Capa_Pipelining), C("USER bob\r\n"), S("-ERR no\r\n+OK stray\r\n")});
  f.Run();
  ASSERT_EQ(f.boxes.shown.size(), 1u);
  EXPECT_EQ(f.boxes.shown[0].text, "Error occured when send user data.");
  EXPECT_EQ(f.w.session.ibuffer, "-ERR no\r\n");
  EXPECT_EQ(f.socket.State(), TcpClient::sckClosed);
}

TEST(NewMailSession, OnlyTheUndeliveredAreRetrievedOldestFirstFiveAtMost) {
  Framed f(New_Only);
  const std::string record = Delivered_Record_Path("pop.example.org", "110", "bob");
  ASSERT_TRUE(Write_Delivered_Record(record, Id_Set({"id-2", "id-4", "gone"})));
  const std::vector<std::string> ids = {"id-1", "id-2", "id-3", "id-4", "id-5", "id-6", "id-7", "id-8", "id-9"};
  std::vector<std::pair<size_t, std::string>> retrieved;
  for (int k : {1, 3, 5, 6, 7}) retrieved.emplace_back(k, Numbered_Mail(k));
  f.socket.Add_Session(New_Mail_Session(ids, retrieved));
  f.Run();
  EXPECT_TRUE(f.socket.Script_Used_Up());
  EXPECT_EQ(f.Stored_Subjects(), "Subject: Note 1;Subject: Note 3;Subject: Note 5;Subject: Note 6;Subject: Note 7;");
  EXPECT_EQ(f.w.Lbl_Mail_Count.Caption, "7") << "five now, two more waiting";
  EXPECT_NE(f.w.Tmp_log.Text.find("FOUND: 7 new mail(s) of 9\r\n"), std::string::npos);
  EXPECT_EQ(As_Set(Read_Delivered_Record(record).ids), (std::set<std::string>{"id-2", "id-4", "gone"}))
      << "nothing is recorded before the hand-off";
}

TEST(NewMailSession, ARefusedUidlRetrievesEveryMessageAsWithoutNewMailOnly) {
  Framed f(New_Only);
  const std::vector<std::string> mails = Mails(1, 2);
  // With "UIDL" as its last argument, Login ends on that command, so the refusal comes next and
  // the LIST the client falls back to has to be scripted by hand.
  f.socket.Add_Session(Login("bob", "s3cret", 2, "UIDL") + Script{S("-ERR command not supported\r\n"), C("LIST\r\n")} +
                       List(mails) + Retrieve(mails) + Quit());
  f.Run();
  EXPECT_TRUE(f.socket.Script_Used_Up());
  EXPECT_EQ(f.w.Lbl_Mail_Count.Caption, "2");
  EXPECT_NE(f.w.Tmp_log.Text.find("UIDL REFUSED, EVERY MAIL RETRIEVED: -ERR command not supported\r\n"),
            std::string::npos);
}

TEST(NewMailSession, NothingNewQuitsAtOnceWithTheCountAtZero) {
  Framed f(New_Only);
  ASSERT_TRUE(Write_Delivered_Record(Delivered_Record_Path("pop.example.org", "110", "bob"), Id_Set({"a", "b"})));
  f.socket.Add_Session(New_Mail_Session({"a", "b", "c"}, {{3, Numbered_Mail(3)}}));
  f.Run();
  ASSERT_EQ(f.w.Lbl_Mail_Count.Caption, "1");
  f.socket.Add_Session(New_Mail_Session({"a", "b"}, {}));
  f.Run();
  EXPECT_TRUE(f.socket.Script_Used_Up());
  EXPECT_EQ(f.w.Lbl_Mail_Count.Caption, "0") << "yesterday's count is not today's";
  EXPECT_NE(f.w.Tmp_log.Text.find("NO NEW MAILS FOUND\r\n"), std::string::npos);
}

TEST(NewMailSession, WithPipeliningTheChosenRetrsGoOutTogether) {
  Framed f({{{"mail", "newonly"}, "1"}, {{"mail", "pipelining"}, "1"}});
  // No record is written here, so all four ids are new, and four is within the five allowed per
  // session. The UIDL reply is cut at offset 7 to show that a split listing is put together before
  // any RETR goes out.
  f.socket.Add_Session(With_Capabilities(Login("bob", "s3cret", 4, "UIDL"), Capa_Pipelining) +
                       Script{S(Uidl_Reply({"x", "y", "z", "w"}), {7}), C("RETR 1\r\nRETR 2\r\nRETR 3\r\nRETR 4\r\n"),
                              S(Retr_Reply(Numbered_Mail(1)) + Retr_Reply(Numbered_Mail(2)) +
                                Retr_Reply(Numbered_Mail(3)) + Retr_Reply(Numbered_Mail(4)))} +
                       Quit());
  f.Run();
  EXPECT_TRUE(f.socket.Script_Used_Up());
  EXPECT_EQ(f.w.Lbl_Mail_Count.Caption, "4");
}

}  // namespace
