// The POP3 session: one step per complete server reply, the state kept in cid.
//
//  cid                     awaiting                         on the complete reply
//  0 Awaiting_Greeting     the greeting (one line)          send USER, go to 1 (pipelining on: CAPA, go to 9)
//                                                           (TLS=starttls: send CAPA, go to 7)
//  7 Awaiting_Tls_Capa_    the reply to CAPA (multi-line,   STLS listed: send STLS, go to 8;
//    Reply                 or one negative line)            else box, Close, no retry today
//  8 Awaiting_Stls_Reply   the reply to STLS (one line)     "+": the handshake, and once it is
//                                                           secure send USER (or CAPA), go to 1 (9)
//  9 Awaiting_Capabilities the reply to CAPA                note whether PIPELINING is offered; send USER, go to 1
//  1 Awaiting_User_Reply   the reply to USER (one line)     "+": send PASS, go to 2; else see below
//  2 Awaiting_Pass_Reply   the reply to PASS (one line)     "+": send STAT, go to 3; else see below
//  3 Awaiting_Stat_Reply   the reply to STAT (one line)     "+": send LIST, go to 4 (new mail only: UIDL,
//                                                           go to 10); else box, Close
// 10 Awaiting_Unique_Ids   the reply to UIDL                "+": choose the new mail; none: send QUIT, go to 5;
//                                                           else RETR them, go to 11. "-": send LIST, go to 4
//  4 Awaiting_Mail         mail_index 0: the LIST reply     messages: send RETR 1 (framed: RETRs, go to 11);
//                                                           none: send QUIT, go to 5
//                          mail_index n: the reply to       store it; n < mail_total: send RETR n+1;
//                          RETR n (multi-line)              else publish the count, show message 1,
//                                                           send QUIT, go to 5
// 11 Awaiting_Retrieved    the next reply to a RETR sent    store it and send more RETRs while the window
//                          (framed sessions)                allows; after the last: publish the count,
//                                                           show message 1, send QUIT, go to 5
//  5 Awaiting_Quit_Reply   the reply to QUIT                Close without reading it
//  6 Awaiting_Capa_Reply   the reply to CAPA (multi-line,   note the login delay it announces,
//                          or one negative line)            send QUIT, go to 5
//
// A login refused at USER or PASS: with [LOGIN-DELAY] no box, send CAPA and go to 6, the next
// session waiting out the delay; with [IN-USE] or [SYS/TEMP] the box and Close, for a later
// session to try again; otherwise the box and Close, and the login counts as refused for the day.
//
// A reply longer than its limit (Reply_Limit) ends the session at once, "reply too long"; one
// that is overdue ends it at the next watch tick, "timed out" (Session_Watch_Timer).
//
// By default replies are taken as the arrivals end (a reply ends where an arrival ends with
// CR LF, or CR LF "." CR LF in state 4). With new mail only or pipelining on the session is
// framed: the reply framer cuts the stream into whole replies, so RETRs can be sent ahead of
// their replies and a refusal to a multi-line command ends at its line.
//
// The session sends nothing but CAPA, USER, PASS, STAT, UIDL, LIST, RETR and QUIT (and STLS to
// make the connection secure): every message stays on the server. With TLS on, the socket makes
// the connection secure before its Connect event; with starttls, before USER (or the CAPA of
// pipelining, asked again on the secure connection). A secure connection that fails its check
// ends the session before anything else is sent, and is not retried today.
#include <cstdlib>
#include <utility>

#include "pop3/capabilities.h"
#include "pop3/delivered_record.h"
#include "fetcher/frm_pop3_conn.h"
#include "pop3/login_refusal.h"
#include "pop3/scan_listing.h"
#include "pop3/tls_setting.h"

namespace {

constexpr int16_t Awaiting_Greeting = 0;
constexpr int16_t Awaiting_User_Reply = 1;
constexpr int16_t Awaiting_Pass_Reply = 2;
constexpr int16_t Awaiting_Stat_Reply = 3;
constexpr int16_t Awaiting_Mail = 4;
constexpr int16_t Awaiting_Quit_Reply = 5;
constexpr int16_t Awaiting_Capa_Reply = 6;
constexpr int16_t Awaiting_Tls_Capa_Reply = 7;
constexpr int16_t Awaiting_Stls_Reply = 8;
constexpr int16_t Awaiting_Capabilities = 9;
constexpr int16_t Awaiting_Unique_Ids = 10;
constexpr int16_t Awaiting_Retrieved = 11;

// The wait before the next login when the server asks for one and does not say how long.
constexpr double Default_Login_Delay = 60;

// RETRs sent ahead of their replies when the server offers pipelining: enough to keep a link
// of 40 ms busy with small messages, and no more bytes of replies outstanding than the bound
// (a message larger than it still goes out alone). The session takes in some 250 MB/s, so at
// 40 ms 8 MB left large messages waiting for their RETR; 32 MB does not.
constexpr size_t Window_Commands = 100;
constexpr long Window_Bytes = 32L << 20;

constexpr size_t New_Mail_Per_Run = 5;  // the handheld's room

// The kind of reply the command line `command` (CR LF included) gets.
ReplyFramer::Kind Reply_Kind(const std::string& command) {
  const bool multi_line =
      command.starts_with("RETR ") || command == "LIST\r\n" || command == "UIDL\r\n" || command == "CAPA\r\n";
  return multi_line ? ReplyFramer::Kind::Multi_Line : ReplyFramer::Kind::One_Line;
}

std::string First_Line(const std::string& reply) { return reply.substr(0, reply.find("\r\n")); }

bool Ends_With(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

void Frm_POP3_Conn::Cmd_Check_Mail_Box_Click() {
  // A live session is left to finish: a new start in its middle would take a RETR reply for a
  // greeting. One that is over or dead (closed by the server, timed out) is closed first.
  const int state = WS_POP3_Conn.State();
  if (state == TcpClient::sckConnecting || state == TcpClient::sckConnected) return;
  Forget_Last_Session();
  const auto port = Port_Number(txt_pop_port.Text);
  if (!port) {
    Show_Box("Invalid port: " + txt_pop_port.Text);
    return;
  }
  Close_Unless_Closed();

  // Emptied with their memory given back: a large day's buffers do not stay for the small ones.
  Tmp_log.Text.clear();
  std::string().swap(ibuffer);
  framed_ = new_only || pipelining;
  send_ahead_ = false;
  capabilities_.clear();
  framer_.Clear();
  framer_.Expect(ReplyFramer::Kind::One_Line);  // the greeting
  retrievals_.clear();
  stored_ids_.clear();
  unique_ids_.clear();
  std::vector<uint64_t>().swap(listed_sizes_);
  Add_Log_Line("inbuffer cleared");
  cid = Awaiting_Greeting;
  Add_Log_Line("cid=0");
  Restart_Deadline();
  session_watch_.start();
  WS_POP3_Conn.Connect(txt_pop_server.Text, *port);
  Show_Log_End();
}

void Frm_POP3_Conn::Forget_Last_Session() {
  // What an earlier session retrieved is never delivered as this one's.
  Lbl_Mail_Count.Caption = "0";
  Clear_Message_Fields();
  count_unread_ = false;
  no_retry_today_ = false;
  finding_ = Finding::Unknown;
}

void Frm_POP3_Conn::WS_POP3_Conn_Connect() {
  Restart_Deadline();  // the greeting's time counts from the connection
  Cmd_Check_Mail_Box.Enabled = false;
  Add_Log_Line("connected");
  Show_Log_End();
}

void Frm_POP3_Conn::WS_POP3_Conn_DataArrival(long /*bytes_total*/) {
  if (framed_) return On_Framed_Arrival();
  if (cid < Awaiting_Greeting || cid == Awaiting_Quit_Reply || cid > Awaiting_Stls_Reply) return On_Quit_Reply();
  std::string arrival;
  WS_POP3_Conn.GetData(arrival);
  if (arrival.size() > Reply_Limit() - ibuffer.size()) return Drop_Session("reply too long");
  ibuffer += arrival;

  if (cid == Awaiting_Capa_Reply || cid == Awaiting_Tls_Capa_Reply) {
    if (!Ends_With(ibuffer, Positive_Reply() ? dot_line : crlf)) return;
    return cid == Awaiting_Capa_Reply ? On_Capa_Reply() : On_Tls_Capa_Reply();
  }

  if (cid != Awaiting_Mail) {
    if (!Ends_With(ibuffer, crlf)) return;
    switch (cid) {
      case Awaiting_Greeting: return On_Greeting();
      case Awaiting_User_Reply: return On_User_Reply();
      case Awaiting_Pass_Reply: return On_Pass_Reply();
      case Awaiting_Stat_Reply: return On_Stat_Reply();
      case Awaiting_Stls_Reply: return On_Stls_Reply();
    }
    return;
  }
  Count_Progress(ibuffer.size());
  if (!Ends_With(ibuffer, dot_line)) return;
  if (mail_index == 0) return On_List_Reply();
  if (mail_index < mailbox.mail_total) return On_Retr_Reply();
  On_Last_Retr_Reply();
}

void Frm_POP3_Conn::On_Framed_Arrival() {
  if (cid == Awaiting_Quit_Reply) return On_Quit_Reply();
  std::string arrival;
  WS_POP3_Conn.GetData(arrival);
  framer_.Add(arrival);
  // ibuffer holds the reply at hand, as in a session of one reply at a time.
  while (framer_.Next(ibuffer)) {
    Restart_Deadline();  // a whole reply: the next one's time begins
    switch (cid) {
      case Awaiting_Greeting: On_Greeting(); break;
      case Awaiting_Tls_Capa_Reply: On_Tls_Capa_Reply(); break;
      case Awaiting_Stls_Reply: On_Stls_Reply(); break;
      case Awaiting_Capabilities: On_Capabilities_Reply(); break;
      case Awaiting_Capa_Reply: On_Capa_Reply(); break;
      case Awaiting_User_Reply: On_User_Reply(); break;
      case Awaiting_Pass_Reply: On_Pass_Reply(); break;
      case Awaiting_Stat_Reply: On_Stat_Reply(); break;
      case Awaiting_Unique_Ids: On_Unique_Ids_Reply(); break;
      case Awaiting_Mail: On_Framed_List_Reply(); break;
      case Awaiting_Retrieved: On_Retrieved_Reply(); break;
      default: return On_Quit_Reply();
    }
    // A refusal closed the connection: what else arrived belongs to no command.
    if (WS_POP3_Conn.State() != TcpClient::sckConnected) return;
  }
  // What is left is the start of the reply now awaited, held to that reply's bounds.
  if (framer_.Pending() > Reply_Limit()) return Drop_Session("reply too long");
  const bool multi_line = cid == Awaiting_Mail || cid == Awaiting_Unique_Ids || cid == Awaiting_Retrieved;
  if (multi_line) Count_Progress(framer_.Pending());
}

void Frm_POP3_Conn::On_Greeting() {
  // Any complete greeting leads on, positive or not.
  if (tls_mode_ == TlsMode::Starttls) return Send_Command(Awaiting_Tls_Capa_Reply, "CAPA", "CAPA COMMAND SENT");
  Begin_Login();
}

void Frm_POP3_Conn::Begin_Login() {
  if (framed_ && pipelining) return Send_Command(Awaiting_Capabilities, "CAPA", "CAPA COMMAND SENT");
  Send_User();
}

void Frm_POP3_Conn::On_Capabilities_Reply() {
  // A refusal or a list without PIPELINING: one command at a time.
  capabilities_ = ibuffer;
  send_ahead_ = Offers_Capability(ibuffer, "PIPELINING");
  Add_Log_Line(send_ahead_ ? "PIPELINING OFFERED" : "NO PIPELINING");
  Send_User();
}

void Frm_POP3_Conn::On_Tls_Capa_Reply() {
  // Never a fall-back to a plain session: the password would cross in the clear.
  if (!Offers_Capability(ibuffer, "STLS")) return No_Secure_Connection();
  Send_Command(Awaiting_Stls_Reply, "STLS", "STLS COMMAND SENT");
}

void Frm_POP3_Conn::On_Stls_Reply() {
  if (!Positive_Reply()) return No_Secure_Connection();
  // Whatever came behind the agreement came in the clear: no reply of the secure session.
  framer_.Clear();
  // cid stays until the socket reports the handshake's outcome.
  WS_POP3_Conn.Start_Tls();
}

void Frm_POP3_Conn::WS_POP3_Conn_Secured() {
  Restart_Deadline();
  Add_Log_Line("secured");
  Begin_Login();
}

void Frm_POP3_Conn::WS_POP3_Conn_Secure_Failed(const std::string& reason) {
  Close_Unless_Closed();
  no_retry_today_ = true;  // the same server gives the same certificate until the next start
  Show_Box("Secure connection to " + txt_pop_server.Text + " failed: " + reason);
}

void Frm_POP3_Conn::No_Secure_Connection() {
  no_retry_today_ = true;
  Refused("The server does not offer a secure connection.");
}

void Frm_POP3_Conn::Send_User() { Send_Command(Awaiting_User_Reply, "USER " + txt_user.Text, "USER COMMAND SENT"); }

void Frm_POP3_Conn::On_User_Reply() {
  if (!Positive_Reply()) return Login_Refused("Error occured when send user data.");
  Send_Command(Awaiting_Pass_Reply, "PASS " + txt_pass.Text, "PASS COMMAND SENT");
}

void Frm_POP3_Conn::On_Pass_Reply() {
  if (!Positive_Reply()) return Login_Refused("Error occured when send list data.");
  Send_Command(Awaiting_Stat_Reply, "STAT", "STAT COMMAND SENT");
}

void Frm_POP3_Conn::On_Stat_Reply() {
  if (!Positive_Reply()) return Refused("Error occured when send list data.");
  if (framed_ && new_only) return Send_Command(Awaiting_Unique_Ids, "UIDL", "UIDL COMMAND SENT");
  mail_index = 0;  // the LIST reply comes first
  Send_Command(Awaiting_Mail, "LIST", "LIST COMMAND SENT");
}

void Frm_POP3_Conn::On_List_Reply() {
  mail_index = 1;
  Add_Log_Line("Parsing List Response");
  if (Count_Mails(ibuffer, mailbox) == 0) {
    listed_sizes_ = Listed_Sizes(ibuffer, mailbox.mail_total);
    Add_Log_Line("FOUND: " + std::to_string(mailbox.mail_total) + " mail(s)");
    obuffer = "RETR " + std::to_string(mail_index) + crlf;
    Add_Log_Line("RETR " + std::to_string(mail_index) + " COMMAND SENT");
    for (CommandButton* button : {&Cmd_First, &Cmd_Prev, &Cmd_Next, &Cmd_Last, &Cmd_GoTo}) button->Enabled = false;
  } else {
    obuffer = "QUIT" + crlf;
    Add_Log_Line("NO MAILS FOUND");
    Add_Log_Line("QUIT COMMAND SENT");
    cid = Awaiting_Quit_Reply;
    Add_Log_Line("cid=5");
  }
  Add_Log_Entry("ibuffer=", ibuffer);
  Add_Log_Entry("obuffer=", obuffer);
  Send_Obuffer();
  Show_Log_End();
}

void Frm_POP3_Conn::On_Retr_Reply() {
  // The next RETR goes out before this reply is stored, so the server works while we copy.
  // Nothing arrives before this handler returns, so the order cannot be seen from outside.
  const int16_t stored = mail_index;
  mail_index = static_cast<int16_t>(mail_index + 1);
  obuffer = "RETR " + std::to_string(mail_index) + crlf;
  Add_Log_Line("RETR " + std::to_string(mail_index) + " COMMAND SENT");
  Restart_Deadline();
  WS_POP3_Conn.SendData(obuffer);
  Parse_Mail(ibuffer, stored, mailbox);
  ibuffer.clear();
  Show_Log_End();
}

void Frm_POP3_Conn::On_Last_Retr_Reply() {
  Parse_Mail(ibuffer, mail_index, mailbox);

  // The log still shows the last RETR as obuffer, and "cid=5" and "QUIT COMMAND SENT" each
  // appear twice.
  Add_Log_Line("cid=5");
  Add_Log_Line("Get Last Mail");
  Add_Log_Reply(ibuffer);
  Add_Log_Entry("obuffer=", obuffer);
  obuffer = "QUIT" + crlf;
  Add_Log_Line("QUIT COMMAND SENT");
  cid = Awaiting_Quit_Reply;
  Add_Log_Line("cid=5");
  // Emptied and its memory given back: the largest reply of the session need not stay beside
  // the store, whose body of the last message the log and the shown message share.
  std::string().swap(ibuffer);
  Publish_Mailbox(std::to_string(mailbox.mail_total));
  Restart_Deadline();
  WS_POP3_Conn.SendData(obuffer);
  Add_Log_Line("QUIT COMMAND SENT");
  Show_Log_End();
}

void Frm_POP3_Conn::On_Unique_Ids_Reply() {
  if (!Positive_Reply()) {
    // Without unique ids there is no telling new mail: the session goes on for every message.
    Add_Log_Line("UIDL REFUSED, EVERY MAIL RETRIEVED: " + First_Line(ibuffer));
    mail_index = 0;
    return Send_Command(Awaiting_Mail, "LIST", "LIST COMMAND SENT");
  }
  Add_Log_Line("Parsing Unique Id Response");
  unique_ids_ = Scan_Listing(ibuffer);
  record_path_ = Delivered_Record_Path(txt_pop_server.Text, txt_pop_port.Text, txt_user.Text);
  delivered_before_ = Read_Delivered_Record(record_path_);
  const NewMail chosen = Select_New_Mail(unique_ids_, delivered_before_, New_Mail_Per_Run);
  Add_Log_Line("FOUND: " + std::to_string(chosen.undelivered) + " new mail(s) of " +
               std::to_string(unique_ids_.size()));
  if (chosen.numbers.empty()) {
    finding_ = Finding::No_New_Mail;
    count_unread_ = true;
    Add_Log_Line("NO NEW MAILS FOUND");
    return Send_Command(Awaiting_Quit_Reply, "QUIT", "QUIT COMMAND SENT");
  }
  undelivered_beyond_ = chosen.undelivered - chosen.numbers.size();
  for (size_t k = 0; k < chosen.numbers.size(); ++k) retrievals_.push_back({chosen.numbers[k], 0, chosen.ids[k]});
  Size_Store(mailbox, static_cast<int16_t>(retrievals_.size()));
  Start_Retrieval();
}

void Frm_POP3_Conn::On_Framed_List_Reply() {
  Add_Log_Line("Parsing List Response");
  if (!Positive_Reply() || Count_Mails(ibuffer, mailbox) != 0) {
    Add_Log_Line("NO MAILS FOUND");
    return Send_Command(Awaiting_Quit_Reply, "QUIT", "QUIT COMMAND SENT");
  }
  Add_Log_Line("FOUND: " + std::to_string(mailbox.mail_total) + " mail(s)");
  std::vector<long> sizes(static_cast<size_t>(mailbox.mail_total) + 1, 0);
  for (const ListingLine& line : Scan_Listing(ibuffer))
    if (line.number <= mailbox.mail_total) sizes[static_cast<size_t>(line.number)] = std::atol(line.word.c_str());
  undelivered_beyond_ = 0;
  for (int k = 1; k <= mailbox.mail_total; ++k) retrievals_.push_back({k, sizes[static_cast<size_t>(k)], ""});
  Start_Retrieval();
}

void Frm_POP3_Conn::Start_Retrieval() {
  Add_Log_Entry("ibuffer=", ibuffer);
  cid = Awaiting_Retrieved;
  Add_Log_Line("cid=" + std::to_string(cid));
  mail_index = 0;  // messages stored
  sent_retrievals_ = answered_retrievals_ = 0;
  outstanding_bytes_ = 0;
  for (CommandButton* button : {&Cmd_First, &Cmd_Prev, &Cmd_Next, &Cmd_Last, &Cmd_GoTo}) button->Enabled = false;
  Send_Retrievals();
  Show_Log_End();
}

void Frm_POP3_Conn::Send_Retrievals() {
  const size_t window = send_ahead_ ? Window_Commands : 1;
  std::string commands;
  while (sent_retrievals_ < retrievals_.size() && sent_retrievals_ - answered_retrievals_ < window) {
    const Retrieval& next = retrievals_[sent_retrievals_];
    if (sent_retrievals_ > answered_retrievals_ && outstanding_bytes_ + next.size > Window_Bytes) break;
    ++sent_retrievals_;
    outstanding_bytes_ += next.size;
    obuffer = "RETR " + std::to_string(next.number) + crlf;
    commands += obuffer;
    framer_.Expect(ReplyFramer::Kind::Multi_Line);
    Add_Log_Line("RETR " + std::to_string(next.number) + " COMMAND SENT");
  }
  if (commands.empty()) return;
  Restart_Deadline();
  WS_POP3_Conn.SendData(commands);
}

void Frm_POP3_Conn::On_Retrieved_Reply() {
  const Retrieval& answered = retrievals_[answered_retrievals_++];
  outstanding_bytes_ -= answered.size;
  // The next RETRs go out before this reply is stored, so the server works while we copy.
  Send_Retrievals();
  if (Positive_Reply()) {
    mail_index = static_cast<int16_t>(mail_index + 1);
    Parse_Mail(ibuffer, mail_index, mailbox);
    if (!answered.id.empty()) stored_ids_.push_back(answered.id);
    Add_Log_Line("RETR " + std::to_string(answered.number) + " REPLY RECEIVED");
  } else {
    // Gone since the listing: passed over, and not recorded as delivered.
    Add_Log_Line("RETR " + std::to_string(answered.number) + " REFUSED: " + First_Line(ibuffer));
  }
  if (answered_retrievals_ == retrievals_.size()) return Finish_Retrieval();
  Show_Log_End();
}

void Frm_POP3_Conn::Finish_Retrieval() {
  mailbox.mail_total = mail_index;
  Add_Log_Line("Get Last Mail");
  // New mail beyond today's five counts too, so the run writes the note that more is waiting.
  const size_t count = static_cast<size_t>(mailbox.mail_total) == New_Mail_Per_Run
                           ? New_Mail_Per_Run + undelivered_beyond_
                           : static_cast<size_t>(mailbox.mail_total);
  if (!stored_ids_.empty()) finding_ = Finding::New_Mail;
  Publish_Mailbox(std::to_string(count));
  Send_Command(Awaiting_Quit_Reply, "QUIT", "QUIT COMMAND SENT");
  // The largest reply of the session need not stay beside the store and the shown message.
  std::string().swap(ibuffer);
}

void Frm_POP3_Conn::Publish_Mailbox(const std::string& count) {
  Enable_Browsing();
  Lbl_Mail_Count.Caption = count;
  count_unread_ = true;
  Show_Mail(1);
  txt_Position.Text = "1";
}

void Frm_POP3_Conn::On_Quit_Reply() {
  // The reply is not read: the session is over.
  Cmd_Check_Mail_Box.Enabled = true;
  WS_POP3_Conn.Close();
}

void Frm_POP3_Conn::On_Capa_Reply() {
  Wait_As_Announced(ibuffer);
  Send_Command(Awaiting_Quit_Reply, "QUIT", "QUIT COMMAND SENT");
}

size_t Frm_POP3_Conn::Reply_Limit() const {
  switch (cid) {
    case Awaiting_Mail: {
      if (framed_ || mail_index == 0) return List_Reply_Limit;  // the LIST reply
      const auto listed = static_cast<size_t>(mail_index - 1);
      return Retr_Reply_Bound(listed < listed_sizes_.size() ? listed_sizes_[listed] : Size_Not_Listed);
    }
    case Awaiting_Unique_Ids: return List_Reply_Limit;
    case Awaiting_Retrieved: {
      const long size = answered_retrievals_ < retrievals_.size() ? retrievals_[answered_retrievals_].size : 0;
      return Retr_Reply_Bound(size > 0 ? static_cast<uint64_t>(size) : Size_Not_Listed);
    }
    default: return One_Line_Reply_Limit;
  }
}

void Frm_POP3_Conn::Drop_Session(const char* reason) {
  session_watch_.stop();
  WS_POP3_Conn.Close();
  Cmd_Check_Mail_Box.Enabled = true;
  Add_Log_Line(reason);
  Show_Log_End();
}

void Frm_POP3_Conn::Restart_Deadline() {
  deadline_start_ = clock_.Monotonic_Seconds();
  progress_mark_ = 0;
}

void Frm_POP3_Conn::Count_Progress(size_t held) {
  if (held < progress_mark_ + Progress_Bytes) return;
  deadline_start_ = clock_.Monotonic_Seconds();
  progress_mark_ = held;
}

// With more than one message the viewer can move on from the first one shown.
void Frm_POP3_Conn::Enable_Browsing() {
  if (mailbox.mail_total <= 1) return;
  Cmd_First.Enabled = false;
  Cmd_Prev.Enabled = false;
  Cmd_Next.Enabled = true;
  Cmd_Last.Enabled = true;
  Cmd_GoTo.Enabled = true;
}

void Frm_POP3_Conn::Wait_As_Announced(const std::string& capa_reply) {
  if (const auto seconds = Announced_Login_Delay(capa_reply)) login_not_before_ = login_refused_at_ + *seconds;
}

bool Frm_POP3_Conn::Positive_Reply() const { return !ibuffer.empty() && ibuffer[0] == '+'; }

void Frm_POP3_Conn::Refused(const char* box_text) {
  // cid, ibuffer and the log stay as the refusal left them.
  Show_Box(box_text);
  WS_POP3_Conn.Close();
}

void Frm_POP3_Conn::Login_Refused(const char* box_text) {
  switch (Classify_Login_Refusal(ibuffer)) {
    case LoginRefusal::Too_Soon:
      // No box: waiting is all it takes. CAPA may say how long.
      login_refused_at_ = clock_.Monotonic_Seconds();
      login_not_before_ = login_refused_at_ + Default_Login_Delay;
      // The capabilities asked after the greeting are not asked again.
      if (!capabilities_.empty()) {
        Wait_As_Announced(capabilities_);
        return Send_Command(Awaiting_Quit_Reply, "QUIT", "QUIT COMMAND SENT");
      }
      return Send_Command(Awaiting_Capa_Reply, "CAPA", "CAPA COMMAND SENT");
    case LoginRefusal::Transient: return Refused(box_text);
    case LoginRefusal::Refused:
      // The settings are read only at start-up, so every retry today would be refused too.
      no_retry_today_ = true;
      return Refused(box_text);
  }
}

void Frm_POP3_Conn::Send_Command(int16_t next_cid, const std::string& command, const char* sent_line) {
  cid = next_cid;
  Add_Log_Line("cid=" + std::to_string(cid));
  obuffer = command + crlf;
  Add_Log_Reply(ibuffer);
  // The password never reaches the log.
  Add_Log_Entry("obuffer=", next_cid == Awaiting_Pass_Reply ? "PASS " + crlf : obuffer);
  Send_Obuffer();
  Add_Log_Line(sent_line);
  Show_Log_End();
}

void Frm_POP3_Conn::WS_POP3_Conn_Close() { Cmd_Check_Mail_Box.Enabled = true; }

void Frm_POP3_Conn::WS_POP3_Conn_Error(const std::string& description) {
  Close_Unless_Closed();
  Show_Box(description);
}

void Frm_POP3_Conn::Session_Watch_Timer() {
  const int state = WS_POP3_Conn.State();
  if (state != TcpClient::sckConnecting && state != TcpClient::sckConnected) {
    session_watch_.stop();
    return;
  }
  if (clock_.Monotonic_Seconds() - deadline_start_ < Session_Idle_Limit) return;
  Drop_Session("timed out");
}

void Frm_POP3_Conn::Cmd_Close_Click() {
  Close_Unless_Closed();
  hide();
  close();
}

void Frm_POP3_Conn::Form_Unload() { Close_Unless_Closed(); }

void Frm_POP3_Conn::Close_Unless_Closed() {
  if (WS_POP3_Conn.State() != TcpClient::sckClosed) WS_POP3_Conn.Close();
}

void Frm_POP3_Conn::Add_Log_Line(const std::string& line) { Tmp_log.Text.append(line).append(crlf); }

void Frm_POP3_Conn::Add_Log_Entry(const char* label, const std::string& value) {
  Tmp_log.Text.append(label).append(value);
}

void Frm_POP3_Conn::Add_Log_Reply(const std::string& reply) {
  // The body of the message stored last is the stretch of its reply before the end marker,
  // unless the reply held more than one message; any other reply is copied as it is.
  constexpr std::string_view End_Marker = ".\r\n";
  const SharedText& body = std::as_const(mailbox).mail_body(mail_index);  // makes no entry
  Tmp_log.Text.append("ibuffer=");
  const bool shared = !body.empty() && reply.size() >= body.size() + End_Marker.size() && reply.ends_with(End_Marker);
  const size_t head = shared ? reply.size() - body.size() - End_Marker.size() : 0;
  if (!shared || reply.compare(head, body.size(), body.str()) != 0) {
    Tmp_log.Text.append(reply);
    return;
  }
  Tmp_log.Text.append(std::string_view(reply).substr(0, head)).append_shared(body).append(End_Marker);
}

void Frm_POP3_Conn::Show_Log_End() { Tmp_log.SelStart = Tmp_log.Text.empty() ? 0 : Tmp_log.Text.size() - 1; }

void Frm_POP3_Conn::Send_Obuffer() {
  ibuffer.clear();
  if (framed_) framer_.Expect(Reply_Kind(obuffer));
  Restart_Deadline();
  WS_POP3_Conn.SendData(obuffer);
}
