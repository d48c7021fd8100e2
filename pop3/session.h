#pragma once
#include <QTimer>
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/tcp_client.h"
#include "pop3/id_list.h"
#include "pop3/mailbox.h"
#include "pop3/reply_framer.h"
#include "pop3/sasl.h"
#include "pop3/scan_listing.h"
#include "pop3/session_log.h"
#include "pop3/session_outcome.h"

// The account a session signs in to, and how, as tolvik.ini gives it.
struct Pop3Account {
  std::string server;
  std::string port;  // as the settings hold it; a session starts only on a whole number 1 to 65535
  std::string user;
  std::string pass;  // the password, or the access token of XOAUTH2 and OAUTHBEARER
  TlsMode tls = TlsMode::Off;
  bool new_only = false;               // [mail] NEWONLY=1: only messages not delivered before, five a day
  bool pipelining = false;             // [mail] PIPELINING=1: RETRs sent ahead when the server offers it
  bool probe = false;                  // signs in, counts the mail and logs out: retrieves nothing (Signed_In)
  AuthMethod auth = AuthMethod::User;  // [mail] AUTH
  bool signed_in = false;              // pass is the access token of a stored OAuth 2.0 sign-in
};

// What a session tells the one who started it, on the socket's events.
class Pop3SessionOwner {
 public:
  virtual ~Pop3SessionOwner() = default;
  // The connection is made.
  virtual void Session_Connected() = 0;
  // The messages are about to be retrieved into the store: what it held is going.
  virtual void Retrieval_Started() = 0;
  // What the session came to, once per session, as soon as it is known (SessionOutcome).
  virtual void Session_Ended(const SessionOutcome& outcome) = 0;
  // The connection is over after QUIT, a drop or the server's close. A refusal or a socket error
  // closes it without this.
  virtual void Session_Closed() = 0;
};

// The session's steps, as cid holds them (the table in session.cpp).
enum class Pop3State : int16_t {
  Awaiting_Greeting = 0,
  Awaiting_User_Reply = 1,
  Awaiting_Pass_Reply = 2,
  Awaiting_Stat_Reply = 3,
  Awaiting_Mail = 4,
  Awaiting_Quit_Reply = 5,
  Awaiting_Capa_Reply = 6,
  Awaiting_Tls_Capa_Reply = 7,
  Awaiting_Stls_Reply = 8,
  Awaiting_Capabilities = 9,
  Awaiting_Unique_Ids = 10,
  Awaiting_Retrieved = 11,
  Awaiting_Auth_Continue = 12,
  Awaiting_Auth_Reply = 13,
  Awaiting_Auth_Refusal = 14,
};

// One POP3 session at a time on `socket`: it signs in, lists and retrieves the mailbox into the
// store and logs out, deleting nothing, and writes every step into the session log.
class Pop3Session : private TcpClientEvents {
 public:
  struct Services {
    TcpClient& socket;
    Clock& clock;
    LogBox& log;
    MailStore& mailbox;
    Pop3SessionOwner& owner;
  };

  explicit Pop3Session(const Services& services);
  ~Pop3Session() override;
  Pop3Session(const Pop3Session&) = delete;
  Pop3Session& operator=(const Pop3Session&) = delete;

  Pop3State cid = Pop3State::Awaiting_Greeting;
  std::string obuffer;     // the command line last built for sending, CR LF included
  std::string ibuffer;     // reply text received since the last command was sent
  int16_t mail_index = 0;  // in state 4: 0 while LIST is awaited, else the message last asked for

  // Connecting or connected: a new start would take a reply of this one for a greeting.
  bool Live() const;
  // The session under way (or the last one): whether its connection was made, and the first
  // line of its greeting ("" until a complete one came).
  bool Connected() const { return now_.connected; }
  const std::string& Greeting() const { return now_.greeting; }
  // Starts a session with `account`, unless one is live. One that is over or dead (closed by
  // the server, timed out) is closed first.
  void Start(const Pop3Account& account);
  void Close_Unless_Closed();
  // No new session before this, on the monotonic clock: the server asked for time between logins.
  double Login_Not_Before() const { return login_not_before_; }
  // Records the messages the last session stored as delivered (new mail only), once per session;
  // a failure is logged.
  void Record_Delivered();

  // Ends a session whose reply is overdue: a one-line reply not complete Session_Idle_Limit
  // seconds after its command (the greeting: after the start), a multi-line one that brought
  // less than Progress_Bytes in the last Session_Idle_Limit seconds.
  void Session_Watch_Timer();
  static constexpr double Session_Idle_Limit = 60;
  static constexpr size_t Progress_Bytes = 4096;

  // The longest replies taken; a longer one ends the session. A one-line reply may have 512
  // octets: the limit leaves room for any server that is merely verbose. It bounds the short
  // CAPA reply too, whose deadline is that of a one-line reply.
  static constexpr size_t One_Line_Reply_Limit = size_t{64} * 1024;
  // A million listing lines of 64 octets.
  static constexpr size_t List_Reply_Limit = size_t{64} * 1024 * 1024;
  // Any RETR reply, whatever LIST announced.
  static constexpr size_t Retr_Reply_Limit = size_t{512} * 1024 * 1024;
  // The longest RETR reply for a message LIST announced as `listed` octets: dot-stuffing and
  // line ends the server counted as LF at most double the text (".\n" comes as "..\r\n"); the
  // status line and the end marker come on top.
  static constexpr size_t Retr_Reply_Bound(uint64_t listed) {
    if (listed >= Retr_Reply_Limit / 2) return Retr_Reply_Limit;
    return std::min(Retr_Reply_Limit, static_cast<size_t>(2 * listed) + One_Line_Reply_Limit + 5);
  }

 private:
  class ReplyCutter;
  class OneReplyPerArrival;
  class FramedReplies;

  // TcpClientEvents.
  void WS_Connect() override;
  void WS_DataArrival(long bytes_total) override;
  void WS_Close() override;
  void WS_Error(const std::string& description) override;
  void WS_Secured() override;
  void WS_Secure_Failed(const std::string& reason) override;

  // The session's steps, one per complete reply.
  void On_Reply();
  void On_Greeting();
  void On_Tls_Capa_Reply();
  void On_Stls_Reply();
  void Begin_Login();
  void On_Capabilities_Reply();
  void Send_User();
  // SASL: the AUTH command, its response after "+ " when it did not fit on the line, the end of
  // the exchange after a refused token's challenge.
  void Begin_Auth();
  void On_Auth_Continue();
  void On_Auth_Reply();
  void On_Auth_Refusal();
  void Auth_Refused();
  void On_User_Reply();
  void On_Pass_Reply();
  void On_Stat_Reply();
  void On_Unique_Ids_Reply();
  // One RETR at a time: the LIST reply, then each RETR reply in state 4.
  void On_List_Reply();
  void On_Retr_Reply();
  void On_Last_Retr_Reply();
  // A framed session: the LIST reply, then the RETR replies in state 11.
  void On_Framed_List_Reply();
  void Start_Retrieval();
  void Send_Retrievals();
  void On_Retrieved_Reply();
  void Finish_Retrieval();
  void On_Capa_Reply();
  void On_Quit_Reply();
  // Gives back what the UIDL listing and the record took, once they are no longer needed.
  void Release_Listing();

  // The next login waits the delay `capa_reply` announces, if it announces one.
  void Wait_As_Announced(const std::string& capa_reply);
  bool Positive_Reply() const;
  // A negative reply: the outcome (whose box its owner shows), then Close.
  void Refused(SessionOutcome::Kind kind, const char* command);
  // A negative reply to USER or PASS, by what its response code says of a later try.
  void Login_Refused(const char* command);
  // A session given up on its server: closed, `reason` in the log.
  void Drop_Session(SessionOutcome::Kind kind, const char* reason);
  // Hands the outcome over unless one was.
  void End(SessionOutcome outcome);
  // The deadline counts afresh from now, and a multi-line reply's progress from its start.
  void Restart_Deadline();
  // A multi-line reply of which `held` bytes have come: each Progress_Bytes more restart its
  // deadline.
  void Count_Progress(size_t held);
  // The longest reply the awaited one may be, by cid and mail_index.
  size_t Reply_Limit() const;
  // Goes to `next_cid` and sends `command` (CR LF added), logging both sides of the step; a
  // command that carries a secret is logged as `shown` (CR LF added).
  void Send_Command(Pop3State next_cid, const std::string& command, const char* sent_line,
                    const std::string* shown = nullptr);
  void Send_Obuffer();

  // Session log.
  void Add_Log_Entry(const char* label, const std::string& value);
  // The "ibuffer=" entry of a reply; when it is the RETR reply of the message stored last, the log
  // shares the store's body rather than copying it.
  void Add_Log_Reply(const std::string& reply);

  TcpClient& socket_;
  Clock& clock_;
  LogBox& log_;
  MailStore& mailbox_;
  Pop3SessionOwner& owner_;
  QTimer session_watch_;
  double login_refused_at_ = 0;  // when it asked for time between logins, on the monotonic clock
  double login_not_before_ = 0;

  // A message to retrieve.
  struct Retrieval {
    int number;      // on the server
    uint64_t size;   // from LIST; Size_Not_Listed when not known
    std::string id;  // from UIDL; empty when not asked
  };

  // Everything one session sets up, made afresh when the next one starts.
  struct UnderWay {
    Pop3Account account;
    std::unique_ptr<ReplyCutter> cutter;
    bool connected = false;
    bool ended = false;                    // its outcome handed over
    bool refused = false;                  // over at a refusal, whose box its owner may still show
    double deadline_start = 0;             // when the awaited reply's Session_Idle_Limit began
    size_t progress_mark = 0;              // the bytes of the reply held then
    std::vector<uint64_t> listed_sizes;    // what the LIST reply announced
    bool send_ahead = false;               // the server offers PIPELINING
    std::string capabilities;              // the reply to the CAPA asked after the greeting
    std::string greeting;                  // its first line; empty until a complete one came
    AuthMethod method = AuthMethod::User;  // how it logs in, `auto` decided
    std::string auth_continuation;         // the SASL response still to send after "+ "
    std::vector<Retrieval> retrievals;
    size_t sent_retrievals = 0, answered_retrievals = 0;
    long outstanding_bytes = 0;
    std::vector<std::string> stored_ids;  // of the messages stored, in the store's order
    size_t undelivered_beyond = 0;        // new messages left for the following days
    // New mail only: the listing of ids and the record, written once the run has delivered.
    UniqueIds unique_ids;
    std::string record_path;
    IdSet delivered_before;
    bool to_record = false;  // stored ids wait to be recorded as delivered
  };
  UnderWay now_;
};
