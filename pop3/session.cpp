// The POP3 session: one step per complete server reply, the state kept in cid.
//
//  cid                     awaiting                         on the complete reply
//  0 Awaiting_Greeting     the greeting (one line)          send USER, go to 1 (pipelining on: CAPA, go to 9)
//                                                           (TLS=starttls: send CAPA, go to 7)
//  7 Awaiting_Tls_Capa_    the reply to CAPA (multi-line,   STLS listed: send STLS, go to 8;
//    Reply                 or one negative line)            else refused, Close, no retry today
//  8 Awaiting_Stls_Reply   the reply to STLS (one line)     "+": the handshake, and once it is
//                                                           secure send USER (or CAPA), go to 1 (9)
//  9 Awaiting_Capabilities the reply to CAPA (asked when   note whether PIPELINING is offered; log in: send
//                          pipelining or AUTH=auto)         USER, go to 1, or AUTH (below)
//    (AUTH other than user) a SASL login, the mechanism     send AUTH with its response, go to 13, or AUTH
//                          `auto` chose by CAPA's SASL      alone when the line would pass 255 octets, go to 12
// 12 Awaiting_Auth_Continue the "+ " to AUTH alone          send the response, go to 13; "-": see below
// 13 Awaiting_Auth_Reply   the reply to the response        "+OK": send STAT, go to 3; "+ " (a challenge: the
//                                                           token refused): send the mechanism's answer, go
//                                                           to 14; "-": see below
// 14 Awaiting_Auth_Refusal the "-ERR" after that answer     the sign-in is refused, Close
//  1 Awaiting_User_Reply   the reply to USER (one line)     "+": send PASS, go to 2; else see below
//  2 Awaiting_Pass_Reply   the reply to PASS (one line)     "+": send STAT, go to 3; else see below
//  3 Awaiting_Stat_Reply   the reply to STAT (one line)     "+": send LIST, go to 4 (new mail only: UIDL,
//                                                           go to 10); else refused, Close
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
// A login refused at USER, PASS or AUTH: with [LOGIN-DELAY] send CAPA and go to 6, the next session
// waiting out the delay; with [IN-USE] or [SYS/TEMP] the outcome and Close, for a later session
// to try again; otherwise the outcome and Close, and the login counts as refused for the day
// (a refused access token is a refused sign-in: the user signs in again).
// Every refusal's outcome reaches the owner before the connection is closed, so its box shows
// with the connection still open.
//
// A reply longer than its limit (Reply_Limit) ends the session at once, "reply too long"; one
// that is overdue ends it at the next watch tick, "timed out" (Session_Watch_Timer).
//
// One dispatcher serves both kinds of session; a ReplyCutter is what tells them apart: by
// default replies are taken as the arrivals end and RETRs go one at a time (OneReplyPerArrival);
// with new mail only or pipelining on the replies are framed (FramedReplies).
//
// The session sends nothing but CAPA, USER, PASS, AUTH, STAT, UIDL, LIST, RETR and QUIT (and
// STLS to make the connection secure): every message stays on the server. With TLS on, the socket makes
// the connection secure before its Connect event; with starttls, before USER (or the CAPA of
// pipelining, asked again on the secure connection). A secure connection that fails its check
// ends the session before anything else is sent, and is not retried today.
#include "pop3/session.h"

#include <algorithm>
#include <charconv>
#include <utility>

#include "platform/tcp_client.h"
#include "pop3/capabilities.h"
#include "pop3/delivered_record.h"
#include "pop3/login_refusal.h"
#include "pop3/new_mail.h"
#include "pop3/tls_setting.h"

using enum Pop3State;
using Kind = SessionOutcome::Kind;

namespace {

// The wait before the next login when the server asks for one and does not say how long.
constexpr double Default_Login_Delay = 60;

// RETRs sent ahead of their replies when the server offers pipelining: enough to keep a link
// of 40 ms busy with small messages, and no more bytes of replies outstanding than the bound
// (a message larger than it still goes out alone). The session takes in some 250 MB/s, so at
// 40 ms 8 MB left large messages waiting for their RETR; 32 MB does not.
constexpr size_t Window_Commands = 100;
constexpr long Window_Bytes = 32L << 20;

// What a message counts against Window_Bytes: one of unknown size nothing, one larger than the
// window the whole window, so that no sum of sizes can overflow.
long Window_Cost(uint64_t size) {
  if (size == Size_Not_Listed) return 0;
  return static_cast<long>(std::min(size, static_cast<uint64_t>(Window_Bytes)));
}

constexpr size_t New_Mail_Per_Run = 5;  // the handheld's room

const std::string Crlf = "\r\n";
const std::string Dot_Line = "\r\n.\r\n";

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

// The number of messages a positive STAT reply gives ("+OK 3 1400"); 0 when it gives none.
size_t Stat_Count(const std::string& reply) {
  size_t count = 0;
  const size_t digits = reply.find_first_not_of(' ', 3);
  if (digits != std::string::npos) std::from_chars(reply.data() + digits, reply.data() + reply.size(), count);
  return count;
}

// A SASL continuation ("+ " and base64, or a bare "+"), not a positive reply ("+OK").
bool Continuation(const std::string& reply) { return reply.starts_with("+") && !reply.starts_with("+OK"); }

std::string Cid_Line(Pop3State state) { return "cid=" + std::to_string(static_cast<int>(state)); }

}  // namespace

// How a session cuts the stream into replies, and what it does with the mailbox's listing.
class Pop3Session::ReplyCutter {
 public:
  virtual ~ReplyCutter() = default;
  // Takes an arrival; false when the reply it belongs to has outgrown its limit.
  virtual bool Take(const std::string& arrival) = 0;
  // The next whole reply, into ibuffer.
  virtual bool Next_Reply() = 0;
  // After the whole replies: false when what is held of the awaited one is over its limit.
  virtual bool Rest_Within_Limit() = 0;
  // `command` has been sent.
  virtual void Sent(const std::string& command) = 0;
  // What the server sent before the connection was made secure is no reply of the secure session.
  virtual void Forget_Held() = 0;
  // The reply to LIST, and in a session of one RETR at a time the RETR replies too (state 4).
  virtual void On_Mail_Reply() = 0;
};

// A reply ends where an arrival ends with CR LF, or CR LF "." CR LF for a multi-line one; the
// messages are retrieved one RETR at a time, each in state 4.
class Pop3Session::OneReplyPerArrival : public ReplyCutter {
 public:
  explicit OneReplyPerArrival(Pop3Session& session) : s_(session) {}

  bool Take(const std::string& arrival) override {
    if (arrival.size() > s_.Reply_Limit() - s_.ibuffer.size()) return false;
    s_.ibuffer += arrival;
    fresh_ = true;
    if (s_.cid == Awaiting_Mail) s_.Count_Progress(s_.ibuffer.size());
    return true;
  }

  bool Next_Reply() override {
    if (!std::exchange(fresh_, false)) return false;
    switch (s_.cid) {
      case Awaiting_Capa_Reply:
      case Awaiting_Tls_Capa_Reply:
      case Awaiting_Capabilities: return Ends_With(s_.ibuffer, s_.Positive_Reply() ? Dot_Line : Crlf);
      case Awaiting_Mail: return Ends_With(s_.ibuffer, Dot_Line);
      default: return Ends_With(s_.ibuffer, Crlf);
    }
  }

  bool Rest_Within_Limit() override { return true; }  // held to it as it arrives
  void Sent(const std::string& /*command*/) override {}
  void Forget_Held() override {}

  void On_Mail_Reply() override {
    if (s_.mail_index == 0) return s_.On_List_Reply();
    if (s_.mail_index < s_.mailbox_.mail_total) return s_.On_Retr_Reply();
    s_.On_Last_Retr_Reply();
  }

 private:
  Pop3Session& s_;
  bool fresh_ = false;  // an arrival not looked at yet
};

// The reply framer cuts the stream into whole replies, so RETRs can be sent ahead of their
// replies (state 11) and a refusal to a multi-line command ends at its line.
class Pop3Session::FramedReplies : public ReplyCutter {
 public:
  explicit FramedReplies(Pop3Session& session) : s_(session) { framer_.Expect(ReplyFramer::Kind::One_Line); }

  bool Take(const std::string& arrival) override {
    framer_.Add(arrival);
    return true;
  }

  bool Next_Reply() override { return framer_.Next(s_.ibuffer); }

  bool Rest_Within_Limit() override {
    if (framer_.Pending() > s_.Reply_Limit()) return false;
    const bool multi_line = s_.cid == Awaiting_Mail || s_.cid == Awaiting_Unique_Ids || s_.cid == Awaiting_Retrieved;
    if (multi_line) s_.Count_Progress(framer_.Pending());
    return true;
  }

  void Sent(const std::string& command) override { framer_.Expect(Reply_Kind(command)); }
  void Forget_Held() override { framer_.Clear(); }
  void On_Mail_Reply() override { s_.On_Framed_List_Reply(); }

 private:
  Pop3Session& s_;
  ReplyFramer framer_;
};

Pop3Session::Pop3Session(const Services& services)
    : socket_(services.socket),
      clock_(services.clock),
      log_(services.log),
      mailbox_(services.mailbox),
      owner_(services.owner) {
  socket_.Set_Events(this);
  session_watch_.setInterval(1000);
  QObject::connect(&session_watch_, &QTimer::timeout, [this] { Session_Watch_Timer(); });
}

Pop3Session::~Pop3Session() { socket_.Set_Events(nullptr); }

bool Pop3Session::Live() const {
  const int state = socket_.State();
  return state == TcpClient::sckConnecting || state == TcpClient::sckConnected;
}

void Pop3Session::Start(const Pop3Account& account) {
  if (Live()) return;
  now_ = UnderWay{};
  now_.account = account;
  const auto port = Port_Number(account.port);
  if (!port) return End({Kind::Invalid_Port, "", "", account.port});
  Close_Unless_Closed();

  // Emptied with their memory given back: a large day's buffers do not stay for the small ones.
  log_.Text.clear();
  std::string().swap(ibuffer);
  if (account.new_only || account.pipelining) now_.cutter = std::make_unique<FramedReplies>(*this);
  else now_.cutter = std::make_unique<OneReplyPerArrival>(*this);
  log_.Add_Line("inbuffer cleared");
  cid = Awaiting_Greeting;
  log_.Add_Line("cid=0");
  Restart_Deadline();
  session_watch_.start();
  socket_.Connect(account.server, *port);
  log_.Show_End();
}

void Pop3Session::WS_Connect() {
  Restart_Deadline();  // the greeting's time counts from the connection
  now_.connected = true;
  owner_.Session_Connected();
  log_.Add_Line("connected");
  log_.Show_End();
}

void Pop3Session::WS_DataArrival(long /*bytes_total*/) {
  if (now_.refused) return;
  if (cid == Awaiting_Quit_Reply) return On_Quit_Reply();
  std::string arrival;
  socket_.GetData(arrival);
  if (!now_.cutter->Take(arrival)) return Drop_Session(Kind::Reply_Too_Long, "reply too long");
  while (now_.cutter->Next_Reply()) {
    // Framed, a reply may come whole in one arrival beyond what was held to the limit.
    if (ibuffer.size() > Reply_Limit()) return Drop_Session(Kind::Reply_Too_Long, "reply too long");
    Restart_Deadline();  // a whole reply: the next one's time begins
    On_Reply();
    // A refusal closed the connection: what else arrived belongs to no command.
    if (socket_.State() != TcpClient::sckConnected) return;
  }
  // What is left is the start of the reply now awaited, held to that reply's bounds.
  if (!now_.cutter->Rest_Within_Limit()) return Drop_Session(Kind::Reply_Too_Long, "reply too long");
}

void Pop3Session::On_Reply() {
  switch (cid) {
    case Awaiting_Greeting: return On_Greeting();
    case Awaiting_Tls_Capa_Reply: return On_Tls_Capa_Reply();
    case Awaiting_Stls_Reply: return On_Stls_Reply();
    case Awaiting_Capabilities: return On_Capabilities_Reply();
    case Awaiting_Capa_Reply: return On_Capa_Reply();
    case Awaiting_Auth_Continue: return On_Auth_Continue();
    case Awaiting_Auth_Reply: return On_Auth_Reply();
    case Awaiting_Auth_Refusal: return On_Auth_Refusal();
    case Awaiting_User_Reply: return On_User_Reply();
    case Awaiting_Pass_Reply: return On_Pass_Reply();
    case Awaiting_Stat_Reply: return On_Stat_Reply();
    case Awaiting_Unique_Ids: return On_Unique_Ids_Reply();
    case Awaiting_Mail: return now_.cutter->On_Mail_Reply();
    case Awaiting_Retrieved: return On_Retrieved_Reply();
    case Awaiting_Quit_Reply: return On_Quit_Reply();
  }
}

void Pop3Session::On_Greeting() {
  now_.greeting = First_Line(ibuffer);
  // Any complete greeting leads on, positive or not.
  if (now_.account.tls == TlsMode::Starttls) return Send_Command(Awaiting_Tls_Capa_Reply, "CAPA", "CAPA COMMAND SENT");
  Begin_Login();
}

void Pop3Session::Begin_Login() {
  // `auto` chooses by the mechanisms the server lists, on the connection it logs in on.
  if (now_.account.pipelining || now_.account.auth == AuthMethod::Auto)
    return Send_Command(Awaiting_Capabilities, "CAPA", "CAPA COMMAND SENT");
  Begin_Auth();
}

void Pop3Session::On_Capabilities_Reply() {
  now_.capabilities = ibuffer;
  if (now_.account.pipelining) {
    // A refusal or a list without PIPELINING: one command at a time.
    now_.send_ahead = Offers_Capability(ibuffer, "PIPELINING");
    log_.Add_Line(now_.send_ahead ? "PIPELINING OFFERED" : "NO PIPELINING");
  }
  Begin_Auth();
}

void Pop3Session::Begin_Auth() {
  now_.method = Choose_Auth_Method(now_.account.auth, now_.capabilities, now_.account.signed_in);
  if (now_.method == AuthMethod::User) return Send_User();
  const Pop3Account& account = now_.account;
  std::string response;
  switch (now_.method) {
    case AuthMethod::Plain: response = Plain_Response(account.user, account.pass); break;
    case AuthMethod::Xoauth2: response = Xoauth2_Response(account.user, account.pass); break;
    default:
      response =
          Oauthbearer_Response(account.user, account.pass, account.server, Port_Number(account.port).value_or(0));
  }
  AuthCommand command = Auth_Command(now_.method, response);
  now_.auth_continuation = std::move(command.continuation);
  command.line.resize(command.line.size() - Crlf.size());
  std::string shown = Auth_Command_For_Log(now_.method);
  shown.resize(shown.size() - Crlf.size());
  if (now_.auth_continuation.empty())
    return Send_Command(Awaiting_Auth_Reply, command.line, "AUTH COMMAND SENT", &shown);
  Send_Command(Awaiting_Auth_Continue, command.line, "AUTH COMMAND SENT");
}

void Pop3Session::On_Auth_Continue() {
  if (!Continuation(ibuffer)) return Auth_Refused();
  std::string response = std::exchange(now_.auth_continuation, "");
  response.resize(response.size() - Crlf.size());
  const std::string shown;
  Send_Command(Awaiting_Auth_Reply, response, "AUTH RESPONSE SENT", &shown);
}

void Pop3Session::On_Auth_Reply() {
  if (!Continuation(ibuffer)) {
    if (!Positive_Reply()) return Auth_Refused();
    return Send_Command(Awaiting_Stat_Reply, "STAT", "STAT COMMAND SENT");
  }
  // A challenge where the server's verdict was due: it refuses the token and says why.
  log_.Add_Line("SIGN-IN CHALLENGED: " + Sasl_Challenge_Text(ibuffer).value_or(First_Line(ibuffer)));
  std::string answer = Sasl_Error_Answer(now_.method);
  answer.resize(answer.size() - Crlf.size());
  Send_Command(Awaiting_Auth_Refusal, answer, "AUTH ANSWERED");
}

void Pop3Session::On_Auth_Refusal() { Auth_Refused(); }

void Pop3Session::Auth_Refused() {
  // A refused token is not a wrong password: the user signs in again.
  if (Uses_Access_Token(now_.method) && Classify_Login_Refusal(ibuffer) == LoginRefusal::Refused)
    return Refused(Kind::Sign_In_Refused, "AUTH");
  Login_Refused("AUTH");
}

void Pop3Session::On_Tls_Capa_Reply() {
  // Never a fall-back to a plain session: the password would cross in the clear.
  if (!Offers_Capability(ibuffer, "STLS")) return Refused(Kind::No_Secure_Connection, "CAPA");
  Send_Command(Awaiting_Stls_Reply, "STLS", "STLS COMMAND SENT");
}

void Pop3Session::On_Stls_Reply() {
  if (!Positive_Reply()) return Refused(Kind::No_Secure_Connection, "STLS");
  // Whatever came behind the agreement came in the clear: no reply of the secure session.
  now_.cutter->Forget_Held();
  // cid stays until the socket reports the handshake's outcome.
  socket_.Start_Tls();
}

void Pop3Session::WS_Secured() {
  Restart_Deadline();
  log_.Add_Line("secured");
  Begin_Login();
}

void Pop3Session::WS_Secure_Failed(const std::string& reason) {
  Close_Unless_Closed();
  End({Kind::Certificate_Refused, "", "", reason, now_.connected});
}

void Pop3Session::Send_User() { Send_Command(Awaiting_User_Reply, "USER " + now_.account.user, "USER COMMAND SENT"); }

void Pop3Session::On_User_Reply() {
  if (!Positive_Reply()) return Login_Refused("USER");
  const std::string shown = "PASS ";
  Send_Command(Awaiting_Pass_Reply, "PASS " + now_.account.pass, "PASS COMMAND SENT", &shown);
}

void Pop3Session::On_Pass_Reply() {
  if (!Positive_Reply()) return Login_Refused("PASS");
  Send_Command(Awaiting_Stat_Reply, "STAT", "STAT COMMAND SENT");
}

void Pop3Session::On_Stat_Reply() {
  if (!Positive_Reply()) return Refused(Kind::Count_Refused, "STAT");
  if (now_.account.probe) {
    End({Kind::Signed_In, "STAT", First_Line(ibuffer), "", true, Stat_Count(ibuffer)});
    return Send_Command(Awaiting_Quit_Reply, "QUIT", "QUIT COMMAND SENT");
  }
  if (now_.account.new_only) return Send_Command(Awaiting_Unique_Ids, "UIDL", "UIDL COMMAND SENT");
  mail_index = 0;  // the LIST reply comes first
  Send_Command(Awaiting_Mail, "LIST", "LIST COMMAND SENT");
}

void Pop3Session::On_List_Reply() {
  mail_index = 1;
  log_.Add_Line("Parsing List Response");
  const bool found = Count_Mails(ibuffer, mailbox_) == 0;
  if (found) {
    now_.listed_sizes = Listed_Sizes(ibuffer, mailbox_.mail_total);
    log_.Add_Line("FOUND: " + std::to_string(mailbox_.mail_total) + " mail(s)");
    obuffer = "RETR " + std::to_string(mail_index) + Crlf;
    log_.Add_Line("RETR " + std::to_string(mail_index) + " COMMAND SENT");
    owner_.Retrieval_Started();
  } else {
    obuffer = "QUIT" + Crlf;
    log_.Add_Line("NO MAILS FOUND");
    log_.Add_Line("QUIT COMMAND SENT");
    cid = Awaiting_Quit_Reply;
    log_.Add_Line("cid=5");
  }
  Add_Log_Entry("ibuffer=", ibuffer);
  Add_Log_Entry("obuffer=", obuffer);
  if (!found) End({Kind::No_Mail, "", First_Line(ibuffer), "", true});
  Send_Obuffer();
  log_.Show_End();
}

void Pop3Session::On_Retr_Reply() {
  // The next RETR goes out before this reply is stored, so the server works while we copy.
  // Nothing arrives before this handler returns, so the order cannot be seen from outside.
  const int16_t stored = mail_index;
  mail_index = static_cast<int16_t>(mail_index + 1);
  obuffer = "RETR " + std::to_string(mail_index) + Crlf;
  log_.Add_Line("RETR " + std::to_string(mail_index) + " COMMAND SENT");
  Restart_Deadline();
  socket_.SendData(obuffer);
  Parse_Mail(ibuffer, stored, mailbox_);
  ibuffer.clear();
  log_.Show_End();
}

void Pop3Session::On_Last_Retr_Reply() {
  Parse_Mail(ibuffer, mail_index, mailbox_);

  // The log still shows the last RETR as obuffer, and "cid=5" and "QUIT COMMAND SENT" each
  // appear twice.
  log_.Add_Line("cid=5");
  log_.Add_Line("Get Last Mail");
  Add_Log_Reply(ibuffer);
  Add_Log_Entry("obuffer=", obuffer);
  obuffer = "QUIT" + Crlf;
  log_.Add_Line("QUIT COMMAND SENT");
  cid = Awaiting_Quit_Reply;
  log_.Add_Line("cid=5");
  // Emptied and its memory given back: the largest reply of the session need not stay beside
  // the store, whose body of the last message the log and the shown message share.
  std::string().swap(ibuffer);
  End({Kind::Retrieved, "", "", "", true, static_cast<size_t>(mailbox_.mail_total)});
  Restart_Deadline();
  socket_.SendData(obuffer);
  log_.Add_Line("QUIT COMMAND SENT");
  log_.Show_End();
}

void Pop3Session::On_Unique_Ids_Reply() {
  if (!Positive_Reply()) {
    // Without unique ids there is no telling new mail: the session goes on for every message.
    log_.Add_Line("UIDL REFUSED, EVERY MAIL RETRIEVED: " + First_Line(ibuffer));
    mail_index = 0;
    return Send_Command(Awaiting_Mail, "LIST", "LIST COMMAND SENT");
  }
  log_.Add_Line("Parsing Unique Id Response");
  now_.unique_ids = Scan_Unique_Ids(ibuffer);
  // The log keeps the status line and the number of ids, not a listing of a whole mailbox every day.
  std::string(First_Line(ibuffer) + Crlf + "(" + std::to_string(now_.unique_ids.size()) + " unique ids)" + Crlf)
      .swap(ibuffer);
  now_.record_path = Delivered_Record_Path(now_.account.server, now_.account.port, now_.account.user);
  DeliveredRecord record = Read_Delivered_Record(now_.record_path);
  if (!record.unusable.empty()) log_.Add_Line("THE DELIVERED RECORD IS NOT USED: " + record.unusable);
  now_.delivered_before = std::move(record.ids);
  const NewMail chosen = Select_New_Mail(now_.unique_ids, now_.delivered_before, New_Mail_Per_Run);
  if (chosen.overlong_ids > 0)
    log_.Add_Line(std::to_string(chosen.overlong_ids) + " UNIQUE ID(S) OVER 70 BYTES, RECORDED AS THEY ARE");
  log_.Add_Line("FOUND: " + std::to_string(chosen.undelivered) + " new mail(s) of " +
                std::to_string(now_.unique_ids.size()));
  if (chosen.numbers.empty()) {
    Release_Listing();
    End({Kind::No_New_Mail, "", "", "", true});
    log_.Add_Line("NO NEW MAILS FOUND");
    return Send_Command(Awaiting_Quit_Reply, "QUIT", "QUIT COMMAND SENT");
  }
  now_.undelivered_beyond = chosen.undelivered - chosen.numbers.size();
  for (size_t k = 0; k < chosen.numbers.size(); ++k)
    now_.retrievals.push_back({chosen.numbers[k], Size_Not_Listed, chosen.ids[k]});
  Size_Store(mailbox_, static_cast<int16_t>(now_.retrievals.size()));
  Start_Retrieval();
}

void Pop3Session::On_Framed_List_Reply() {
  log_.Add_Line("Parsing List Response");
  if (!Positive_Reply() || Count_Mails(ibuffer, mailbox_) != 0) {
    log_.Add_Line("NO MAILS FOUND");
    End({Kind::No_Mail, "", First_Line(ibuffer), "", true});
    return Send_Command(Awaiting_Quit_Reply, "QUIT", "QUIT COMMAND SENT");
  }
  log_.Add_Line("FOUND: " + std::to_string(mailbox_.mail_total) + " mail(s)");
  // Read as the session of one RETR at a time reads them, so both bound a reply alike.
  const std::vector<uint64_t> sizes = Listed_Sizes(ibuffer, mailbox_.mail_total);
  now_.undelivered_beyond = 0;
  for (int k = 1; k <= mailbox_.mail_total; ++k) now_.retrievals.push_back({k, sizes[static_cast<size_t>(k - 1)], ""});
  Start_Retrieval();
}

void Pop3Session::Start_Retrieval() {
  Add_Log_Entry("ibuffer=", ibuffer);
  cid = Awaiting_Retrieved;
  log_.Add_Line(Cid_Line(cid));
  mail_index = 0;  // messages stored
  now_.sent_retrievals = now_.answered_retrievals = 0;
  now_.outstanding_bytes = 0;
  owner_.Retrieval_Started();
  Send_Retrievals();
  log_.Show_End();
}

void Pop3Session::Send_Retrievals() {
  const size_t window = now_.send_ahead ? Window_Commands : 1;
  std::string commands;
  while (now_.sent_retrievals < now_.retrievals.size() && now_.sent_retrievals - now_.answered_retrievals < window) {
    const Retrieval& next = now_.retrievals[now_.sent_retrievals];
    const long cost = Window_Cost(next.size);
    if (now_.sent_retrievals > now_.answered_retrievals && now_.outstanding_bytes + cost > Window_Bytes) break;
    ++now_.sent_retrievals;
    now_.outstanding_bytes += cost;
    obuffer = "RETR " + std::to_string(next.number) + Crlf;
    commands += obuffer;
    now_.cutter->Sent(obuffer);
    log_.Add_Line("RETR " + std::to_string(next.number) + " COMMAND SENT");
  }
  if (commands.empty()) return;
  Restart_Deadline();
  socket_.SendData(commands);
}

void Pop3Session::On_Retrieved_Reply() {
  const Retrieval& answered = now_.retrievals[now_.answered_retrievals++];
  now_.outstanding_bytes -= Window_Cost(answered.size);
  // The next RETRs go out before this reply is stored, so the server works while we copy.
  Send_Retrievals();
  if (Positive_Reply()) {
    mail_index = static_cast<int16_t>(mail_index + 1);
    Parse_Mail(ibuffer, mail_index, mailbox_);
    if (!answered.id.empty()) now_.stored_ids.push_back(answered.id);
    log_.Add_Line("RETR " + std::to_string(answered.number) + " REPLY RECEIVED");
  } else {
    // Gone since the listing: passed over, and not recorded as delivered.
    log_.Add_Line("RETR " + std::to_string(answered.number) + " REFUSED: " + First_Line(ibuffer));
  }
  if (now_.answered_retrievals == now_.retrievals.size()) return Finish_Retrieval();
  log_.Show_End();
}

void Pop3Session::Finish_Retrieval() {
  mailbox_.mail_total = mail_index;
  log_.Add_Line("Get Last Mail");
  // New mail beyond today's five counts too, so the run writes the note that more is waiting.
  const size_t count = static_cast<size_t>(mailbox_.mail_total) == New_Mail_Per_Run
                           ? New_Mail_Per_Run + now_.undelivered_beyond
                           : static_cast<size_t>(mailbox_.mail_total);
  now_.to_record = !now_.stored_ids.empty();
  End({Kind::Retrieved, "", "", "", true, count});
  Send_Command(Awaiting_Quit_Reply, "QUIT", "QUIT COMMAND SENT");
  // The largest reply of the session need not stay beside the store and the shown message.
  std::string().swap(ibuffer);
}

void Pop3Session::On_Quit_Reply() {
  // The reply is not read: the session is over.
  owner_.Session_Closed();
  socket_.Close();
}

void Pop3Session::On_Capa_Reply() {
  Wait_As_Announced(ibuffer);
  Send_Command(Awaiting_Quit_Reply, "QUIT", "QUIT COMMAND SENT");
}

void Pop3Session::Record_Delivered() {
  if (!std::exchange(now_.to_record, false)) return;
  const auto record = Record_After_Delivery(now_.delivered_before, now_.unique_ids, now_.stored_ids);
  if (!Write_Delivered_Record(now_.record_path, record))
    log_.Add_Line("The delivered record could not be written: " + now_.record_path);
  Release_Listing();
}

void Pop3Session::Release_Listing() {
  // A mailbox of 100,000 messages lists that many ids: not kept all day for nothing.
  // The old values are moved out, buffers and all, and destroyed.
  (void)std::exchange(now_.unique_ids, {});
  (void)std::exchange(now_.delivered_before, {});
}

size_t Pop3Session::Reply_Limit() const {
  switch (cid) {
    case Awaiting_Mail: {
      if (mail_index == 0) return List_Reply_Limit;  // the LIST reply
      const auto listed = static_cast<size_t>(mail_index - 1);
      return Retr_Reply_Bound(listed < now_.listed_sizes.size() ? now_.listed_sizes[listed] : Size_Not_Listed);
    }
    case Awaiting_Unique_Ids: return List_Reply_Limit;
    case Awaiting_Retrieved:
      return Retr_Reply_Bound(now_.answered_retrievals < now_.retrievals.size()
                                  ? now_.retrievals[now_.answered_retrievals].size
                                  : Size_Not_Listed);
    default: return One_Line_Reply_Limit;
  }
}

void Pop3Session::Drop_Session(Kind kind, const char* reason) {
  session_watch_.stop();
  socket_.Close();
  owner_.Session_Closed();
  log_.Add_Line(reason);
  log_.Show_End();
  End({kind, "", "", "", now_.connected});
}

void Pop3Session::End(SessionOutcome outcome) {
  if (std::exchange(now_.ended, true)) return;
  outcome.greeting = now_.greeting;
  owner_.Session_Ended(outcome);
}

void Pop3Session::Restart_Deadline() {
  now_.deadline_start = clock_.Monotonic_Seconds();
  now_.progress_mark = 0;
}

void Pop3Session::Count_Progress(size_t held) {
  if (held < now_.progress_mark + Progress_Bytes) return;
  now_.deadline_start = clock_.Monotonic_Seconds();
  now_.progress_mark = held;
}

void Pop3Session::Wait_As_Announced(const std::string& capa_reply) {
  if (const auto seconds = Announced_Login_Delay(capa_reply)) login_not_before_ = login_refused_at_ + *seconds;
}

bool Pop3Session::Positive_Reply() const { return !ibuffer.empty() && ibuffer[0] == '+'; }

void Pop3Session::Refused(Kind kind, const char* command) {
  // cid, ibuffer and the log stay as the refusal left them. The owner's box may stay open for
  // long, its event loop running: the session is over, and neither its deadlines nor what the
  // server still sends change anything meanwhile.
  now_.refused = true;
  session_watch_.stop();
  End({kind, command, First_Line(ibuffer), "", true});
  socket_.Close();
}

void Pop3Session::Login_Refused(const char* command) {
  switch (Classify_Login_Refusal(ibuffer)) {
    case LoginRefusal::Too_Soon:
      // Waiting is all it takes. CAPA may say how long.
      login_refused_at_ = clock_.Monotonic_Seconds();
      login_not_before_ = login_refused_at_ + Default_Login_Delay;
      End({Kind::Login_Too_Soon, command, First_Line(ibuffer), "", true});
      // The capabilities asked after the greeting are not asked again.
      if (!now_.capabilities.empty()) {
        Wait_As_Announced(now_.capabilities);
        return Send_Command(Awaiting_Quit_Reply, "QUIT", "QUIT COMMAND SENT");
      }
      return Send_Command(Awaiting_Capa_Reply, "CAPA", "CAPA COMMAND SENT");
    case LoginRefusal::Transient: return Refused(Kind::Login_Busy, command);
    case LoginRefusal::Refused: return Refused(Kind::Login_Refused, command);
  }
}

void Pop3Session::Send_Command(Pop3State next_cid, const std::string& command, const char* sent_line,
                               const std::string* shown) {
  cid = next_cid;
  log_.Add_Line(Cid_Line(cid));
  obuffer = command + Crlf;
  Add_Log_Reply(ibuffer);
  // The password and the SASL responses never reach the log.
  Add_Log_Entry("obuffer=", shown ? *shown + Crlf : obuffer);
  Send_Obuffer();
  log_.Add_Line(sent_line);
  log_.Show_End();
}

void Pop3Session::WS_Close() {
  owner_.Session_Closed();
  End({Kind::Closed_By_Server, "", "", "", now_.connected});
}

void Pop3Session::WS_Error(const std::string& description) {
  Close_Unless_Closed();
  End({Kind::Connection_Failed, "", "", description, now_.connected});
}

void Pop3Session::Session_Watch_Timer() {
  if (!Live() || now_.refused) {
    session_watch_.stop();
    return;
  }
  if (clock_.Monotonic_Seconds() - now_.deadline_start < Session_Idle_Limit) return;
  Drop_Session(Kind::Timed_Out, "timed out");
}

void Pop3Session::Close_Unless_Closed() {
  if (socket_.State() != TcpClient::sckClosed) socket_.Close();
}

void Pop3Session::Add_Log_Entry(const char* label, const std::string& value) { log_.Text.append(label).append(value); }

void Pop3Session::Add_Log_Reply(const std::string& reply) {
  // The body of the message stored last is the stretch of its reply before the end marker,
  // unless the reply held more than one message; any other reply is copied as it is.
  constexpr std::string_view End_Marker = ".\r\n";
  const SharedText& body = std::as_const(mailbox_).mail_body(mail_index);  // makes no entry
  log_.Text.append("ibuffer=");
  const bool shared = !body.empty() && reply.size() >= body.size() + End_Marker.size() && reply.ends_with(End_Marker);
  const size_t head = shared ? reply.size() - body.size() - End_Marker.size() : 0;
  if (!shared || reply.compare(head, body.size(), body.str()) != 0) {
    log_.Text.append(reply);
    return;
  }
  log_.Text.append(std::string_view(reply).substr(0, head)).append_shared(body).append(End_Marker);
}

void Pop3Session::Send_Obuffer() {
  ibuffer.clear();
  now_.cutter->Sent(obuffer);
  Restart_Deadline();
  socket_.SendData(obuffer);
}
