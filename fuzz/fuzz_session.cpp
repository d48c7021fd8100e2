// The POP3 session (Pop3Session, no window) under whatever a server and the socket hand it, for
// every kind of session.
//
// Input: the first byte chooses the kind by its low three bits: 1 PIPELINING=1, 2 NEWONLY=1,
// 4 TLS=starttls over a fake secure layer; 0 is a plain session; and the login by the next
// three: 0 USER/PASS, 1 AUTH=plain, 2 xoauth2, 3 oauthbearer (its token too long for the AUTH
// line), 4 auto with a password, 5 auto with a stored sign-in and that long token, 6 and 7 as 0
// (TOLVIK_FUZZ_KIND=0..63 reads every input as that kind). The rest is the server's bytes,
// with events in between: the byte 0x01 followed by a letter is
//   |  the bytes gathered so far arrive (one DataArrival)   C  the connection is made
//   X  the server closes the connection                     E  the socket reports an error
//   R  Receive again: the delivered record is written, and a session starts unless one is live
//   T  61 s pass: the idle limit    t  1 s passes           H  30 s pass
//   S  the handshake succeeds       s  it fails             Q  the owner closes; the run ends
//   F  the bytes gathered so far arrive 4096 times over, as one arrival (a flood)
// and any other letter cuts like "|". What is left gathered arrives at the end. Data for a
// connection not yet made makes it first, and data during the handshake ends it well first
// (its bytes are the secure layer's, no reply). 0x01 never reaches the session as data, so the
// password, which holds it, cannot have come from the server.
//
// Checked, for every kind: a command goes out only once the reply to the one before is complete
// (one at a time: the arrival ends with CR LF, or CR LF "." CR LF after LIST and RETR; framed:
// the reply's own end), each with CR LF, in the order the session's table allows: CAPA first
// with PIPELINING; STLS only after a CAPA listing STLS and nothing but CAPA and STLS before the
// handshake succeeds; USER, PASS, STAT; with NEWONLY UIDL, then RETRs of the oldest five numbers
// whose ids the delivered record lacks; else LIST and RETR 1, 2, ...; with PIPELINING offered
// the first RETRs go out together, at most 100 outstanding and, beyond the first, replies of
// at most 32 MiB by their listed sizes; a SASL login instead of USER and PASS with the
// mechanism the setting (auto: CAPA's SASL line) calls for, its response on the AUTH line or
// after the server's "+ ", a challenge to it answered and the refusal that follows taken as the
// sign-in refused (a token's) or the login refused; CAPA and QUIT after a login refused with
// [LOGIN-DELAY] (QUIT alone when CAPA was asked already); QUIT last, nothing after it.
// Every session that ends has exactly one outcome, the one its end calls for (Retrieved with its
// count, No_Mail, a refusal's kind, Timed_Out, Reply_Too_Long, ...), handed over before QUIT.
// The password shows nowhere but in the PASS command: not in the log, ibuffer, another command,
// an outcome or the store; nor does the SASL response that carries it, which stays out of the
// log. The bounds: a reply past its limit ends the session; a session stays open after a watch
// tick only while its reply is within its deadline (one-line: Session_Idle_Limit from the
// command; multi-line: from the last Progress_Bytes received), and the watch ends only one that
// is overdue; data after QUIT closes the connection. With NEWONLY the delivered record, once
// written, holds the ids retrieved and those delivered before that the server still lists.
#include <QCoreApplication>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "platform/tcp_client.h"
#include "pop3/capabilities.h"
#include "pop3/delivered_record.h"
#include "pop3/login_refusal.h"
#include "pop3/mailbox.h"
#include "pop3/sasl.h"
#include "pop3/scan_listing.h"
#include "pop3/session.h"
#include "tests/support/id_sets.h"
#include "tests/support/virtual_clock.h"

namespace {

using Kind = SessionOutcome::Kind;

constexpr char Escape = '\x01';
const std::string Server = "pop.fuzz.example";
const std::string Port = "110";
const std::string User = "fuzzer";
const std::string Password = std::string("\x01kV7q-Tolvik-Zx93-pW2m") + Escape + "r8";
const std::string Crlf = "\r\n";
const std::string Dot_Line = "\r\n.\r\n";
constexpr size_t Retrs_Ahead = 100;  // outstanding at most with PIPELINING offered
// And the bytes their listed sizes add up to, beyond the first outstanding (unknown: none).
constexpr uint64_t Window_Bytes = uint64_t{32} << 20;
constexpr size_t New_Mail_Per_Run = 5;   // the handheld's room
constexpr size_t Small_Size_Digits = 4;  // sizes this short never fill the window's bytes
// An access token as long as providers' are: its response goes after "+ ", not on the AUTH line.
const std::string Long_Token = Password + std::string(300, 't');

// TOLVIK_FUZZ_TRACE=1 prints every command, to follow an input by hand.
bool trace = false;
std::optional<uint8_t> forced_kind;
std::string record_path;

Pop3Account Account_Of(uint8_t kind) {
  Pop3Account account{Server, Port, User, Password};
  account.pipelining = (kind & 1) != 0;
  account.new_only = (kind & 2) != 0;
  account.tls = (kind & 4) != 0 ? TlsMode::Starttls : TlsMode::Off;
  switch ((kind >> 3) & 7) {
    case 1: account.auth = AuthMethod::Plain; break;
    case 2: account.auth = AuthMethod::Xoauth2; break;
    case 3:
      account.auth = AuthMethod::Oauthbearer;
      account.pass = Long_Token;
      break;
    case 4: account.auth = AuthMethod::Auto; break;
    case 5:
      account.auth = AuthMethod::Auto;
      account.signed_in = true;
      account.pass = Long_Token;
      break;
    default: break;
  }
  return account;
}

bool Positive(const std::string& reply) { return !reply.empty() && reply[0] == '+'; }

// A SASL server's "+ " (with or without a challenge), as against its "+OK".
bool Continues(const std::string& reply) { return reply.starts_with("+") && !reply.starts_with("+OK"); }

// A command sent whose reply has not come whole. CAPA is asked for three reasons.
enum class Asked {
  Greeting,
  Tls_Capa,
  Stls,
  Capabilities,
  User,
  Pass,
  Auth_Alone,   // AUTH without its response, which waits for the server's "+ "
  Auth,         // the SASL response, on the AUTH line or after it
  Auth_Answer,  // the answer to a challenge where the verdict was due
  Stat,
  Uidl,
  List,
  Retr,
  Delay_Capa,
  Quit
};

struct Awaited {
  Asked asked;
  int number = 0;  // RETR's
};

bool Multi_Line(Asked asked) {
  return asked == Asked::Tls_Capa || asked == Asked::Capabilities || asked == Asked::Delay_Capa ||
         asked == Asked::Uidl || asked == Asked::List || asked == Asked::Retr;
}

// Multi-line replies whose progress keeps their deadline.
bool Counts_Progress(Asked asked) { return asked == Asked::Uidl || asked == Asked::List || asked == Asked::Retr; }

// The session's other side: an in-memory socket, which checks every command against what the
// session's table allows at that moment, and the owner, which checks the outcomes.
class SessionRig : public TcpClient, public Pop3SessionOwner {
 public:
  SessionRig(VirtualClock& clock, const Pop3Account& account) : clock_(clock), account_(account) {}

  void Watch(const Pop3Session* session, const MailStore* store, const LogBox* log) {
    session_ = session;
    store_ = store;
    log_ = log;
  }

  // --- TcpClient.
  void Set_Events(TcpClientEvents* events) override { events_ = events; }
  std::string Set_Security(TlsMode, const std::string&) override {
    Broken("the session leaves the socket's security to its owner", "");
  }

  void Connect(const std::string& host, int port) override {
    FUZZ_REQUIRE(c_.state == sckClosed, "Connect only on a closed socket");
    FUZZ_REQUIRE(host == Server && port == 110, "Connect to the account's server and port");
    c_ = Connection{};
    started_ = true;
    c_.state = sckConnecting;
    c_.awaited.push_back({Asked::Greeting});
    Restart_Deadline();
  }

  void Start_Tls() override {
    FUZZ_REQUIRE(c_.next == Next::Start_Tls, "the handshake begins only on STLS agreed");
    c_.next = Next::Nothing;
    c_.handshaking = true;
    c_.rest.clear();  // what came in the clear behind the agreement is no reply
    c_.pending.clear();
  }

  void SendData(const std::string& data) override {
    if (trace)
      std::fprintf(stderr, "sent \"%s\" after \"%s\"\n", Shown(data).c_str(), Shown(c_.last_reply, 60).c_str());
    FUZZ_REQUIRE(c_.state == sckConnected, "commands go out on a connected socket only");
    FUZZ_REQUIRE(!c_.handshaking, "nothing goes out during the handshake");
    if (c_.quit_sent) Broken("nothing is sent after QUIT", data);
    size_t from = 0;
    size_t retrs = 0;
    while (from < data.size()) {
      const size_t end = data.find(Crlf, from);
      if (end == std::string::npos) Broken("every command ends with CR LF", data);
      const std::string command = data.substr(from, end - from);
      if (command.starts_with("RETR ")) ++retrs;
      else if (from > 0) Broken("only RETRs go out together", data);
      Take_Command(command, data);
      from = end + Crlf.size();
    }
    if (retrs > 0) Check_Retrs_Ahead(retrs, data);
    if (!framed()) c_.rest.clear();  // the next reply is what arrives from now on
    Restart_Deadline();
    Cut();
  }

  void GetData(std::string& data) override {
    data = std::move(c_.pending);
    c_.pending.clear();
    c_.rest += data;
    Cut();
  }

  void Close() override {
    c_.state = sckClosed;
    c_.pending.clear();
    c_.handshaking = false;
  }

  int State() const override { return c_.state; }

  // --- Pop3SessionOwner.
  void Session_Connected() override {}
  void Retrieval_Started() override { c_.retrieval_started = true; }
  void Session_Closed() override {}
  void Session_Ended(const SessionOutcome& outcome) override {
    FUZZ_REQUIRE(!c_.outcome, "a session hands over one outcome");
    FUZZ_REQUIRE(c_.due.has_value(), "an outcome comes where the session's end calls for one");
    if (outcome.kind != *c_.due) {
      std::fprintf(stderr, "\nproperty broken: outcome %d where %d was due\n", static_cast<int>(outcome.kind),
                   static_cast<int>(*c_.due));
      __builtin_trap();
    }
    if (outcome.kind == Kind::Retrieved) {
      // New mail beyond today's five counts too.
      const bool more_may_wait = account_.new_only && c_.count == New_Mail_Per_Run;
      FUZZ_REQUIRE(more_may_wait ? outcome.count >= c_.count : outcome.count == c_.count,
                   "Retrieved counts the messages");
    }
    for (const std::string* text : {&outcome.command, &outcome.server_line, &outcome.detail})
      No_Password(*text, "an outcome");
    c_.outcome = outcome.kind;
  }

  // --- The harness's side.
  void Arrive(const std::string& bytes) {
    if (bytes.empty()) return;
    if (c_.state == sckConnecting) Connected();
    if (c_.handshaking) Secured();
    if (c_.state != sckConnected) return;  // nobody is listening: the bytes are lost
    if (server_bytes_.size() <= Server_Bytes_Kept) server_bytes_ += bytes;
    c_.due.reset();
    c_.pending += bytes;
    const bool after_quit = c_.quit_sent;
    if (events_) events_->WS_DataArrival(static_cast<long>(c_.pending.size()));
    if (after_quit) {
      FUZZ_REQUIRE(c_.state == sckClosed, "data after QUIT closes the connection");
      return;
    }
    if (c_.over_limit) FUZZ_REQUIRE(c_.state == sckClosed, "a reply past its limit ends the session");
    if (c_.state != sckConnected || c_.awaited.empty()) return;
    if (!framed()) {
      FUZZ_REQUIRE(session_->ibuffer.size() <= Limit(c_.awaited.front()),
                   "the session holds no more of a reply than its limit");
    }
    // The start of the awaited reply: Progress_Bytes more of a multi-line one restart its deadline.
    if (Counts_Progress(c_.awaited.front().asked) && c_.rest.size() >= c_.progress_mark + Pop3Session::Progress_Bytes) {
      c_.deadline_from = clock_.Monotonic_Seconds();
      c_.progress_mark = c_.rest.size();
    }
  }

  void Connected() {
    if (c_.state != sckConnecting) return;
    c_.state = sckConnected;
    Restart_Deadline();
    if (events_) events_->WS_Connect();
  }

  void Secured() {
    if (!c_.handshaking || c_.state != sckConnected) return;
    c_.handshaking = false;
    c_.secure = true;
    c_.rest.clear();
    Restart_Deadline();
    Begin_Login();
    c_.due.reset();
    if (events_) events_->WS_Secured();
  }

  void Handshake_Failed() {
    if (!c_.handshaking || c_.state != sckConnected) return;
    c_.handshaking = false;
    c_.state = sckError;
    c_.due = Kind::Certificate_Refused;
    if (events_) events_->WS_Secure_Failed("the certificate has expired");
  }

  // Before a watch tick: whether the session is open, and the outcome its end there calls for.
  bool Before_Tick() {
    c_.due = Kind::Timed_Out;
    return Live();
  }

  // After a watch tick: open only within the deadline, and closed by it only when overdue.
  void Check_Deadline(bool open_before_tick) {
    const bool overdue = clock_.Monotonic_Seconds() - c_.deadline_from >= Pop3Session::Session_Idle_Limit;
    if (Live()) FUZZ_REQUIRE(!overdue, "a session past its reply's deadline is ended at the watch tick");
    else if (open_before_tick) FUZZ_REQUIRE(overdue, "the watch ends only a session past its reply's deadline");
  }

  void Remote_Close() {
    if (c_.state != sckConnected) return;
    c_.state = sckClosing;
    c_.due = Kind::Closed_By_Server;
    if (events_) events_->WS_Close();
  }

  void Error() {
    if (!Live()) return;
    c_.state = sckError;
    c_.due = Kind::Connection_Failed;
    if (events_) events_->WS_Error("Connection reset by peer");
  }

  // A session that is over has its outcome; the password is kept.
  void Check_Session() const {
    if (started_ && !Live()) FUZZ_REQUIRE(c_.outcome.has_value(), "a session that ended has an outcome");
    if (log_->Text.find(Password) != SessionLog::npos) Broken("the password shows in the session log", "");
    // Unless the server sent it itself: the log keeps some of its lines.
    for (const std::string& response : c_.sasl_responses)
      if (log_->Text.find(response) != SessionLog::npos && server_bytes_.size() <= Server_Bytes_Kept &&
          server_bytes_.find(response) == std::string::npos)
        Broken("a SASL response shows in the session log", response);
    No_Password(session_->ibuffer, "ibuffer");
    if (session_->obuffer != "PASS " + account_.pass + Crlf) No_Password(session_->obuffer, "obuffer");
  }

  void Check_Store() const {
    for (int k = 1; k <= store_->mail_total; ++k)
      for (const MailArray* field :
           {&store_->mail_from, &store_->mail_to, &store_->mail_subject, &store_->mail_body, &store_->mail_header})
        No_Password((*field)(k), "the store");
  }

  // After Record_Delivered: a session of new mail that retrieved its messages has them in the
  // record, beside those delivered before that the server still lists; nothing else.
  void Check_Record() const {
    if (!account_.new_only || c_.outcome != Kind::Retrieved || c_.stored_ids.empty()) return;
    std::set<std::string> expected(c_.stored_ids.begin(), c_.stored_ids.end());
    for (const ListingLine& line : c_.unique_ids)
      if (c_.delivered_before.contains(line.word)) expected.insert(line.word);
    FUZZ_REQUIRE(As_Set(Read_Delivered_Record(record_path).ids) == expected, "the record holds what was delivered");
  }

 private:
  // What the session may send next.
  enum class Next { Nothing, Command, Retrs, Start_Tls };

  bool framed() const { return account_.pipelining || account_.new_only; }
  bool Live() const { return c_.state == sckConnecting || c_.state == sckConnected; }

  [[noreturn]] void Broken(const char* what, const std::string& data) const {
    std::fprintf(stderr, "\nproperty broken: %s\n  sent: \"%s\"\n  reply before it: \"%s\"\n", what,
                 Shown(data).c_str(), Shown(c_.last_reply).c_str());
    __builtin_trap();
  }

  static void No_Password(const std::string& text, const char* where) {
    if (text.find(Password) == std::string::npos) return;
    std::fprintf(stderr, "\nproperty broken: the password shows in %s\n", where);
    __builtin_trap();
  }

  void Restart_Deadline() {
    c_.deadline_from = clock_.Monotonic_Seconds();
    c_.progress_mark = 0;
  }

  void Expect(const std::string& command, Asked asked) {
    c_.next = Next::Command;
    c_.next_command = command;
    c_.next_asked = asked;
  }

  void End(Kind kind) {
    c_.next = Next::Nothing;
    c_.due = kind;
  }

  void Begin_Login() {
    // auto chooses by CAPA's SASL line, asked on the connection it logs in on.
    if (account_.pipelining || account_.auth == AuthMethod::Auto) Expect("CAPA", Asked::Capabilities);
    else Begin_Auth("");
  }

  void Begin_Auth(const std::string& capabilities) {
    c_.method = Choose_Auth_Method(account_.auth, capabilities, account_.signed_in);
    const std::string& secret = account_.pass;
    std::string response;
    switch (c_.method) {
      case AuthMethod::User: return Expect("USER " + User, Asked::User);
      case AuthMethod::Plain: response = Plain_Response(User, secret); break;
      case AuthMethod::Xoauth2: response = Xoauth2_Response(User, secret); break;
      default: response = Oauthbearer_Response(User, secret, Server, 110);
    }
    c_.sasl_responses.push_back(response);
    const AuthCommand command = Auth_Command(c_.method, response);
    const std::string line = command.line.substr(0, command.line.size() - Crlf.size());
    if (line.size() + Crlf.size() > 255) Broken("an AUTH line within 255 octets", command.line);
    if (command.continuation.empty()) {
      if (line.find(response) == std::string::npos) Broken("the response on the AUTH line", line);
      return Expect(line, Asked::Auth);
    }
    if (command.continuation != response + Crlf) Broken("the response after the server's \"+ \"", command.line);
    c_.continuation = response;
    Expect(line, Asked::Auth_Alone);
  }

  // A refused SASL login: a token's refusal (no code that says it may pass later) is the sign-in
  // refused; anything else is as a refused USER or PASS.
  void Auth_Refused(const std::string& reply) {
    if (Uses_Access_Token(c_.method) && Classify_Login_Refusal(reply) == LoginRefusal::Refused)
      return End(Kind::Sign_In_Refused);
    Login_Refused(reply);
  }

  void Take_Command(const std::string& command, const std::string& data) {
    if (account_.tls == TlsMode::Starttls && !c_.secure && command != "CAPA" && command != "STLS")
      Broken("nothing but CAPA and STLS goes out before the handshake succeeds", data);
    if (c_.next == Next::Retrs && command.starts_with("RETR ")) return Take_Retr(command, data);
    if (c_.next != Next::Command || command != c_.next_command)
      Broken("the command the session's table calls for", data);
    if (c_.next_asked == Asked::Quit) {
      FUZZ_REQUIRE(c_.outcome.has_value(), "the outcome is handed over before QUIT");
      c_.quit_sent = true;
    }
    if (c_.next_asked == Asked::Capabilities) c_.capabilities_asked = true;
    c_.awaited.push_back({c_.next_asked});
    c_.next = Next::Nothing;
  }

  void Take_Retr(const std::string& command, const std::string& data) {
    FUZZ_REQUIRE(c_.retrieval_started, "the owner hears of the retrieval before the first RETR");
    if (c_.sent == c_.plan.size() || command != "RETR " + std::to_string(c_.plan[c_.sent]))
      Broken("RETRs of the chosen messages only, in order", data);
    c_.awaited.push_back({Asked::Retr, c_.plan[c_.sent]});
    ++c_.sent;
    if (c_.sent - c_.answered > (c_.offered_pipelining ? Retrs_Ahead : 1))
      Broken("at most the window's RETRs outstanding", data);
    uint64_t outstanding = 0;
    for (size_t i = c_.answered; i < c_.sent; ++i) outstanding += std::min(Listed_Size(c_.plan[i]), Window_Bytes);
    if (c_.sent - c_.answered > 1 && outstanding > Window_Bytes)
      Broken("no more bytes of replies outstanding than the window's", data);
  }

  // The size the LIST reply announced for message `k`; none known counts nothing.
  uint64_t Listed_Size(int k) const {
    const auto at = static_cast<size_t>(k);
    if (at < 1 || at > c_.listed.size() || c_.listed[at - 1] == Size_Not_Listed) return 0;
    return c_.listed[at - 1];
  }

  // The first RETRs after the listing go out together when the server offers PIPELINING and
  // the sizes are small.
  void Check_Retrs_Ahead(size_t retrs, const std::string& data) {
    if (!std::exchange(c_.first_retrs, false) || !c_.offered_pipelining || !c_.small_sizes) return;
    if (retrs != std::min(Retrs_Ahead, c_.plan.size())) Broken("RETRs go out ahead with PIPELINING offered", data);
  }

  size_t Limit(const Awaited& awaited) const {
    switch (awaited.asked) {
      case Asked::Uidl:
      case Asked::List: return Pop3Session::List_Reply_Limit;
      case Asked::Retr: {
        const auto k = static_cast<size_t>(awaited.number);
        return Pop3Session::Retr_Reply_Bound(k >= 1 && k <= c_.listed.size() ? c_.listed[k - 1] : Size_Not_Listed);
      }
      default: return Pop3Session::One_Line_Reply_Limit;
    }
  }

  // The length of the awaited reply at the start of c_.rest, once it is whole.
  std::optional<size_t> Whole_Reply(const Awaited& awaited) const {
    std::string_view end = Crlf;
    if (framed()) {
      if (c_.rest.empty()) return std::nullopt;
      if (Multi_Line(awaited.asked) && c_.rest[0] != '-') end = Dot_Line;
      const size_t found = c_.rest.find(end);
      if (found == std::string::npos) return std::nullopt;
      return found + end.size();
    }
    // One reply per arrival: what has come since the command, once an arrival ends it.
    const bool capa =
        awaited.asked == Asked::Tls_Capa || awaited.asked == Asked::Capabilities || awaited.asked == Asked::Delay_Capa;
    if (awaited.asked == Asked::List || awaited.asked == Asked::Retr || (capa && Positive(c_.rest))) end = Dot_Line;
    if (!Ends_With(c_.rest, end)) return std::nullopt;
    return c_.rest.size();
  }

  // Takes the whole replies awaited, in order, and holds what is left to its reply's limit.
  void Cut() {
    while (!c_.awaited.empty() && !c_.over_limit) {
      const Awaited awaited = c_.awaited.front();
      const auto length = Whole_Reply(awaited);
      if (!length) {
        if (c_.rest.size() > Limit(awaited)) Over_Limit();
        return;
      }
      if (*length > Limit(awaited)) return Over_Limit();
      c_.awaited.pop_front();
      const std::string reply = c_.rest.substr(0, *length);
      if (framed()) c_.rest.erase(0, *length);
      Restart_Deadline();
      c_.last_reply = reply;
      Answered(awaited, reply);
      if (!framed()) return;
    }
  }

  void Over_Limit() {
    c_.over_limit = true;
    c_.awaited.clear();
    End(Kind::Reply_Too_Long);
  }

  // The step the session's table takes on `reply`, whole, to `awaited`.
  void Answered(const Awaited& awaited, const std::string& reply) {
    const bool positive = Positive(reply);
    switch (awaited.asked) {
      case Asked::Greeting:
        if (account_.tls == TlsMode::Starttls) return Expect("CAPA", Asked::Tls_Capa);
        return Begin_Login();
      case Asked::Tls_Capa:
        if (Offers_Capability(reply, "STLS")) return Expect("STLS", Asked::Stls);
        return End(Kind::No_Secure_Connection);
      case Asked::Stls:
        if (!positive) return End(Kind::No_Secure_Connection);
        c_.next = Next::Start_Tls;
        return;
      case Asked::Capabilities:
        c_.offered_pipelining = account_.pipelining && Offers_Capability(reply, "PIPELINING");
        return Begin_Auth(reply);
      case Asked::Auth_Alone:
        if (!Continues(reply)) return Auth_Refused(reply);
        return Expect(c_.continuation, Asked::Auth);
      case Asked::Auth:
        if (Continues(reply)) {
          // A challenge where the verdict was due: the token refused, and the exchange ended.
          const std::string answer = Sasl_Error_Answer(c_.method);
          return Expect(answer.substr(0, answer.size() - Crlf.size()), Asked::Auth_Answer);
        }
        if (positive) return Expect("STAT", Asked::Stat);
        return Auth_Refused(reply);
      case Asked::Auth_Answer: return Auth_Refused(reply);
      case Asked::User:
      case Asked::Pass:
        if (positive) {
          if (awaited.asked == Asked::User) return Expect("PASS " + account_.pass, Asked::Pass);
          return Expect("STAT", Asked::Stat);
        }
        return Login_Refused(reply);
      case Asked::Stat:
        if (!positive) return End(Kind::Count_Refused);
        if (account_.new_only) return Expect("UIDL", Asked::Uidl);
        return Expect("LIST", Asked::List);
      case Asked::Uidl:
        if (!positive) return Expect("LIST", Asked::List);
        return Choose_New_Mail(reply);
      case Asked::List: return Listed(reply, positive);
      case Asked::Retr: return Retrieved(positive);
      case Asked::Delay_Capa: return Expect("QUIT", Asked::Quit);
      case Asked::Quit: return;
    }
  }

  void Login_Refused(const std::string& reply) {
    switch (Classify_Login_Refusal(reply)) {
      case LoginRefusal::Too_Soon:
        c_.due = Kind::Login_Too_Soon;
        // The capabilities asked after the greeting are not asked again.
        if (c_.capabilities_asked) return Expect("QUIT", Asked::Quit);
        return Expect("CAPA", Asked::Delay_Capa);
      case LoginRefusal::Transient: return End(Kind::Login_Busy);
      case LoginRefusal::Refused: return End(Kind::Login_Refused);
    }
  }

  // The oldest five messages whose ids the record lacks, each once under its first id.
  void Choose_New_Mail(const std::string& reply) {
    c_.unique_ids = Scan_Listing(reply);
    c_.delivered_before = As_Set(Read_Delivered_Record(record_path).ids);
    std::map<int, std::string> first_ids;
    for (const ListingLine& line : c_.unique_ids) first_ids.emplace(line.number, line.word);
    for (const auto& [number, id] : first_ids) {
      if (c_.plan.size() == New_Mail_Per_Run) break;
      if (c_.delivered_before.contains(id)) continue;
      c_.plan.push_back(number);
      c_.plan_ids.push_back(id);
    }
    c_.small_sizes = true;  // not known: none counts against the window
    if (c_.plan.empty()) {
      c_.due = Kind::No_New_Mail;
      return Expect("QUIT", Asked::Quit);
    }
    Retrieve();
  }

  void Listed(const std::string& reply, bool positive) {
    MailStore counted;
    // One at a time, any listing counts; framed, a refusal lists none.
    const bool found = (positive || !framed()) && Count_Mails(reply, counted) == 0;
    if (!found) {
      c_.due = Kind::No_Mail;
      return Expect("QUIT", Asked::Quit);
    }
    for (int k = 1; k <= counted.mail_total; ++k) c_.plan.push_back(k);
    c_.listed = Listed_Sizes(reply, counted.mail_total);
    c_.small_sizes = true;
    for (const ListingLine& line : Scan_Listing(reply))
      if (line.word.size() > Small_Size_Digits || line.word.find_first_not_of("0123456789") != std::string::npos)
        c_.small_sizes = false;
    Retrieve();
  }

  void Retrieve() {
    c_.next = Next::Retrs;
    c_.first_retrs = true;
  }

  void Retrieved(bool positive) {
    ++c_.answered;
    // One at a time, every reply is stored; framed, a refusal is passed over.
    if (positive || !framed()) {
      ++c_.count;
      const size_t k = c_.answered - 1;
      if (k < c_.plan_ids.size()) c_.stored_ids.push_back(c_.plan_ids[k]);
    }
    if (c_.answered < c_.plan.size()) return;
    c_.due = Kind::Retrieved;
    Expect("QUIT", Asked::Quit);
  }

  VirtualClock& clock_;
  Pop3Account account_;
  TcpClientEvents* events_ = nullptr;
  const Pop3Session* session_ = nullptr;
  const MailStore* store_ = nullptr;
  const LogBox* log_ = nullptr;
  bool started_ = false;  // a session was started: it has an outcome once it is over
  // Every byte the server sent, up to a bound (past it, what came from the server is not known).
  static constexpr size_t Server_Bytes_Kept = 1 << 20;
  std::string server_bytes_;

  // One connection's, made afresh by Connect.
  struct Connection {
    int state = sckClosed;
    bool handshaking = false, secure = false;
    std::string pending;  // arrived and not yet read
    std::string rest;     // read and not part of a whole reply taken; one at a time: since the command
    std::deque<Awaited> awaited;
    std::string last_reply;  // the last whole reply taken
    Next next = Next::Nothing;
    std::string next_command;
    Asked next_asked = Asked::Greeting;
    bool quit_sent = false, over_limit = false;
    bool capabilities_asked = false, offered_pipelining = false;
    AuthMethod method = AuthMethod::User;  // the login's, once chosen
    std::string continuation;              // the SASL response that waits for "+ "
    std::vector<std::string> sasl_responses;
    std::optional<Kind> due;      // the outcome that the session's end at this moment calls for
    std::optional<Kind> outcome;  // the one handed over
    // The retrieval.
    bool retrieval_started = false, first_retrs = false, small_sizes = false;
    std::vector<int> plan;
    std::vector<std::string> plan_ids;
    std::vector<uint64_t> listed;  // what the LIST reply announced
    size_t sent = 0, answered = 0, count = 0;
    std::vector<ListingLine> unique_ids;
    std::set<std::string> delivered_before;
    std::vector<std::string> stored_ids;
    double deadline_from = 0;  // when the awaited reply's deadline began
    size_t progress_mark = 0;  // the size of rest then
  };
  Connection c_;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  static int argc = 1;
  static char name[] = "fuzz_session";
  static char* argv[] = {name, nullptr};
  // The session's watch is a QTimer; no event loop runs, the harness ticks it.
  static QCoreApplication* app = new QCoreApplication(argc, argv);
  (void)app;

  // The delivered record of new mail goes into a folder of the harness's own.
  static std::string folder = "/tmp/tolvik-fuzz-session-XXXXXX";
  FUZZ_REQUIRE(mkdtemp(folder.data()) != nullptr, "the harness can make its folder");
  std::atexit([] { std::filesystem::remove_all(folder); });
  setenv("XDG_STATE_HOME", folder.c_str(), 1);
  record_path = Delivered_Record_Path(Server, Port, User);
  FUZZ_REQUIRE(record_path.starts_with(folder + "/"), "the record lies in the harness's folder");
  trace = std::getenv("TOLVIK_FUZZ_TRACE") != nullptr;
  if (const char* kind = std::getenv("TOLVIK_FUZZ_KIND")) forced_kind = static_cast<uint8_t>(std::atoi(kind) & 63);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::filesystem::remove(record_path);  // every input starts with nothing delivered
  const Pop3Account account = Account_Of(forced_kind.value_or(data[0] & 63));
  VirtualClock clock({7, 0, 0});
  SessionRig rig(clock, account);
  LogBox log;
  MailStore store;
  Pop3Session session({rig, clock, log, store, rig});
  rig.Watch(&session, &store, &log);
  session.Start(account);
  rig.Check_Session();

  const char* const bytes = reinterpret_cast<const char*>(data);
  std::string gathered;
  for (size_t i = 1; i < size; ++i) {
    if (bytes[i] != Escape) {
      gathered += bytes[i];
      continue;
    }
    if (++i == size) break;
    const char event = bytes[i];
    if (event == 'F') {
      std::string flood;
      flood.reserve(gathered.size() * 4096);
      for (int copy = 0; copy < 4096; ++copy) flood += gathered;
      gathered = std::move(flood);
    }
    rig.Arrive(gathered);
    gathered.clear();
    switch (event) {
      case 'C': rig.Connected(); break;
      case 'X': rig.Remote_Close(); break;
      case 'E': rig.Error(); break;
      case 'S': rig.Secured(); break;
      case 's': rig.Handshake_Failed(); break;
      case 'R':
        session.Record_Delivered();
        rig.Check_Record();
        rig.Check_Store();
        session.Start(account);
        break;
      case 'T':
      case 't':
      case 'H': {
        const bool open_before_tick = rig.Before_Tick();
        clock.Advance(event == 'T'   ? Pop3Session::Session_Idle_Limit + 1
                      : event == 't' ? 1
                                     : Pop3Session::Session_Idle_Limit / 2);
        session.Session_Watch_Timer();
        rig.Check_Deadline(open_before_tick);
        break;
      }
      case 'Q': session.Close_Unless_Closed(); return 0;
      default: break;
    }
    rig.Check_Session();
  }
  rig.Arrive(gathered);
  rig.Check_Session();
  rig.Check_Store();
  return 0;
}
