#pragma once
#include <QWidget>
#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "fetcher/controls.h"
#include "platform/desktop.h"
#include "pop3/mailbox.h"
#include "platform/message_boxes.h"
#include "pop3/new_mail.h"
#include "pop3/reply_framer.h"
#include "fetcher/run_report.h"
#include "fetcher/shown_boxes.h"
#include "platform/tcp_client.h"
#include "fetcher/utility.h"

class QLabel;
class QLineEdit;

// The one window of tolvik. To the user a strip with one status line; everything else on it
// is named working storage that the handlers read and write directly. Its member functions
// live in one file per concern: this window (frm_pop3_conn.cpp), start-up and the daily trigger
// (startup.cpp), the POP3 session (pop3_session.cpp), the viewer (viewer.cpp), the delivery
// run (delivery.cpp) and the hand-off to CyberLoad (handoff.cpp).
class Frm_POP3_Conn : public QWidget, public Form, private TcpClientEvents {
 public:
  struct Services {
    Clock& clock;
    MessageBoxes& boxes;
    TcpClient& socket;
    Desktop& desktop;
    std::string settings_file;  // native path of tolvik.ini
  };

  // The title of tolvik's message boxes that have none of their own.
  static constexpr const char* Program_Title = "Tolvik";

  explicit Frm_POP3_Conn(const Services& services);
  ~Frm_POP3_Conn() override;

  // --- The visible controls.
  QLabel* Label8;
  QLineEdit* status;
  std::string Status_Text() const;
  void Set_Status(const std::string& text);

  // --- The hidden controls.
  TextBox txt_pop_server, txt_pop_port{"110"}, txt_user, txt_pass;
  CommandButton Cmd_Check_Mail_Box{"&Recive"}, Cmd_Close{"Close"};
  CommandButton Cmd_First{"|<<  First"}, Cmd_Prev{"<<  &Prev"}, Cmd_Next{"&Next  >>"}, Cmd_Last{"&Last  >>|"};
  CommandButton Cmd_GoTo{"&GoTo"};
  TextBox txt_Position;
  Label Lbl_Mail_Count{"0"};
  MessageTextBox Txt_From, Txt_To, Txt_Subject, Txt_Body;
  LogBox Tmp_log;
  TextBox Text1;         // time of day, cut to the form of Text3, on every trigger tick
  TextBox Text2;         // AM or PM of the time of day, kept between the two steps of the cut
  TextBox Text3;         // the scheduled time, from tolvik.ini ("7:05 AM")
  TextBox Text4;         // CyberLoad folder, from tolvik.ini
  MessageTextBox Text5;  // the composed text of the message file being written
  Label Label1{"POP3 Server"}, Label2{"POP3 Port"}, Label3{"User"}, Label4{"Password"}, Label5{"From"}, Label6{"To"},
      Label7{"Subject"};
  Timer Timer1, Timer2;
  TcpClient& WS_POP3_Conn;

  // --- Fields that are not controls.
  int16_t cid = 0;          // session state, see pop3_session.cpp
  std::string obuffer;      // the command line last built for sending, CR LF included
  std::string ibuffer;      // reply text received since the last command was sent
  int16_t mail_index = 0;   // in state 4: 0 while LIST is awaited, else the message last asked for
  MailStore mailbox;        // mail_total and mail_from, mail_to, mail_subject, mail_body
  bool readable = false;    // [cl] READABLE is "1": message files are composed from the decoded message
  std::string crlf;         // CR LF
  std::string dot_line;     // CR LF "." CR LF, the end of a multi-line reply
  bool new_only = false;    // [mail] NEWONLY=1: only messages not delivered before, five a day
  bool pipelining = false;  // [mail] PIPELINING=1: RETRs sent ahead when the server offers it

  // --- Start-up and the daily trigger.
  enum class Start { Announce, Deliver_Now };
  // Reads the settings; then announces the daily time, or, with Deliver_Now, announces
  // nothing and starts a delivery run at once. Settings it cannot work with unload the window.
  void Form_Load(Start start = Start::Announce);
  void Timer1_Timer();
  // Copies tolvik.ini into the settings fields, as at start-up.
  void Read_Settings();
  // Hands [mail] TLS and CAFILE and the port, as Read_Settings read them, to the socket for the
  // sessions to come. False, after a box, when no session could be what they ask for; the earlier ones
  // then stay.
  bool Read_Security_Settings();
  const std::string& Settings_File() const { return settings_file_; }
  // Starts the delivery run the trigger starts at its minute: shows the window, Timer2 on,
  // Timer1 off. False, and nothing changes, while a run is under way.
  bool Deliver_Now();
  // Whether the settings name a time the trigger can match (Text3 holds it, else is empty).
  bool Has_Scheduled_Time() const { return !Text3.Text.empty(); }
  // The box that says at what time mail will be fetched, or that no valid time is set.
  void Announce_Scheduled_Time();

  // --- The POP3 session.
  void Cmd_Check_Mail_Box_Click();
  void Cmd_Close_Click();
  void Form_Unload();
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

  // --- The viewer.
  void Show_Mail(int n);
  void Cmd_First_Click();
  void Cmd_Prev_Click();
  void Cmd_Next_Click();
  void Cmd_Last_Click();

  // --- The delivery run and the hand-off.
  void Timer2_Timer();
  // Called at the end of every run, a no-mail one too, with what it came to.
  void Set_Run_Observer(std::function<void(const RunReport&)> observer) { run_observer_ = std::move(observer); }

  // --- Form: placement in twips.
  double Width() const override;
  double Height() const override;
  double Screen_Width() const override;
  double Screen_Height() const override;
  void Set_Left(float left) override;
  void Set_Top(float top) override;
  float Left() const { return left_; }
  float Top() const { return top_; }
  bool Unloaded() const { return unloaded_; }

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  // TcpClientEvents: the socket's events.
  void WS_Connect() override { WS_POP3_Conn_Connect(); }
  void WS_DataArrival(long bytes_total) override { WS_POP3_Conn_DataArrival(bytes_total); }
  void WS_Close() override { WS_POP3_Conn_Close(); }
  void WS_Error(const std::string& description) override { WS_POP3_Conn_Error(description); }
  void WS_Secured() override { WS_POP3_Conn_Secured(); }
  void WS_Secure_Failed(const std::string& reason) override { WS_POP3_Conn_Secure_Failed(reason); }

  void WS_POP3_Conn_Connect();
  void WS_POP3_Conn_DataArrival(long bytes_total);
  void WS_POP3_Conn_Close();
  void WS_POP3_Conn_Error(const std::string& description);
  void WS_POP3_Conn_Secured();
  void WS_POP3_Conn_Secure_Failed(const std::string& reason);

  // The session's steps, one per complete reply (the table in pop3_session.cpp).
  void On_Greeting();
  void On_Tls_Capa_Reply();
  void On_Stls_Reply();
  // A server that cannot make the connection secure: the box, then Close; no retry today.
  void No_Secure_Connection();
  void Send_User();
  // USER, or with pipelining on first CAPA, to learn whether the server takes commands ahead.
  void Begin_Login();
  void On_User_Reply();
  void On_Pass_Reply();
  void On_Stat_Reply();
  void On_List_Reply();
  void On_Retr_Reply();
  void On_Last_Retr_Reply();
  void On_Quit_Reply();
  // The retrieved messages for the viewer and the run: the buttons, `count`, message 1 shown.
  void Publish_Mailbox(const std::string& count);
  void On_Capa_Reply();
  // The next login waits the delay `capa_reply` announces, if it announces one.
  void Wait_As_Announced(const std::string& capa_reply);
  // The steps of a session that frames its replies (new mail only, or pipelining).
  void On_Framed_Arrival();
  void On_Capabilities_Reply();
  void On_Unique_Ids_Reply();
  void On_Framed_List_Reply();
  void On_Retrieved_Reply();
  void Start_Retrieval();
  void Send_Retrievals();
  void Finish_Retrieval();
  void Enable_Browsing();
  // The longest reply the awaited one may be, by cid and mail_index.
  size_t Reply_Limit() const;
  // A session given up on its server: closed without a box, `reason` in the log, the delivery
  // run going on as after a session the server closed.
  void Drop_Session(const char* reason);
  // The deadline counts afresh from now, and a multi-line reply's progress from its start.
  void Restart_Deadline();
  // A multi-line reply of which `held` bytes have come: each Progress_Bytes more restart its
  // deadline.
  void Count_Progress(size_t held);
  bool Positive_Reply() const;
  // A negative reply to USER, PASS or STAT: the box, then Close.
  void Refused(const char* box_text);
  // A negative reply to USER or PASS, by what its response code says of a later try.
  void Login_Refused(const char* box_text);
  // The start of a new session: the count "0", the message fields empty.
  void Forget_Last_Session();
  // Goes to `next_cid` and sends `command` (CR LF added), logging both sides of the step.
  void Send_Command(int16_t next_cid, const std::string& command, const char* sent_line);
  void Close_Unless_Closed();

  // Session log and sending.
  void Add_Log_Line(const std::string& line);
  void Add_Log_Entry(const char* label, const std::string& value);
  // The "ibuffer=" entry of a reply; when it is the RETR reply of the message stored last, the log
  // shares the store's body rather than copying it.
  void Add_Log_Reply(const std::string& reply);
  void Show_Log_End();
  void Send_Obuffer();

  void Go_To_Position(long to, bool first_and_prev, bool next_and_last);
  void Clear_Message_Fields();
  // The shown message's body as the store holds it, whatever Txt_Body holds now.
  const std::string& Shown_Body() const;
  // Its header as the store holds it: empty unless the store keeps headers.
  const std::string& Shown_Header() const;
  void Hand_Off_To_CyberLoad();
  // The CyberLoad folder as used: a relative one is taken in the programs' own folder, never in
  // whatever folder tolvik was started from; an empty one stays empty, and nothing is started.
  std::string Cyberload_Folder() const;
  // The final steps of a run: the trigger on, the window hidden, the run's timer off.
  void End_Day();
  // Waits while the server has asked for time between logins. False when the window was closed.
  bool Wait_For_Login_Delay();
  // False when the window was closed while the block was written.
  bool Write_Message_Block(int messages, bool over_five);
  void Delete_Message_Files();
  // The end of a run whose window was closed: no later step, and no message file stays behind.
  void Abandon_Run();
  bool Bring_CyberLoad_To_Front();
  void Send_Keys_To_CyberLoad(const char* key_string);
  void Begin_Run_Report();
  void End_Run_Report(bool handed_off);
  // Records this run's messages as delivered (new mail only).
  void Record_Delivered();

  // The delivery run's pause: false, at once, when the window is closed meanwhile.
  bool Pause(double seconds) { return Pause_Unless(seconds, clock_, unloaded_); }
  void Show_Box(const std::string& text) { boxes_.Show(text, Program_Title, BoxIcon::None); }

  static constexpr double Seconds_Per_Minute = 60;

  // What the session left for the run.
  bool count_unread_ = false;  // a completed session's count that no run has read yet
  // A refusal no retry today can mend: the login refused outright, a certificate that failed its
  // check, or a server that cannot make the connection secure.
  bool no_retry_today_ = false;
  double login_refused_at_ = 0;     // when it asked for time between logins, on the monotonic clock
  double login_not_before_ = 0;     // no new session before this, on the monotonic clock
  int shown_message_ = 0;           // the message in the message fields; 0 for none
  std::optional<double> fired_at_;  // when the trigger last fired, on the monotonic clock

  Clock& clock_;
  ShownBoxes run_boxes_;  // every box goes through it, so a run's report knows what it showed
  MessageBoxes& boxes_;
  Desktop& desktop_;
  std::string settings_file_;
  TlsMode tls_mode_ = TlsMode::Off;
  std::string tls_setting_, ca_file_setting_;  // [mail] TLS and CAFILE as Read_Settings read them
  QTimer session_watch_;
  double deadline_start_ = 0;           // when the awaited reply's Session_Idle_Limit began
  size_t progress_mark_ = 0;            // the bytes of the reply held then
  std::vector<uint64_t> listed_sizes_;  // what the session's LIST reply announced

  // A framed session: replies cut by the framer, RETRs sent ahead while the window allows.
  struct Retrieval {
    int number;      // on the server
    long size;       // from LIST; 0 when not known
    std::string id;  // from UIDL; empty when not asked
  };
  ReplyFramer framer_;
  bool framed_ = false;
  bool send_ahead_ = false;
  std::string capabilities_;  // the reply to the CAPA asked after the greeting
  std::vector<Retrieval> retrievals_;
  size_t sent_retrievals_ = 0, answered_retrievals_ = 0;
  long outstanding_bytes_ = 0;
  std::vector<std::string> stored_ids_;  // of the messages stored, in the store's order
  size_t undelivered_beyond_ = 0;        // new messages left for the following days

  // New mail only: what the session found, and the record to write once the run has delivered.
  enum class Finding { Unknown, No_New_Mail, New_Mail };
  Finding finding_ = Finding::Unknown;
  std::string record_path_;
  std::set<std::string> delivered_before_;
  std::vector<ListingLine> unique_ids_;
  bool run_complete_ = true;  // every message file of the run was written
  float left_ = 0;
  float top_ = 0;
  bool unloaded_ = false;
  int files_written_ = 0;  // by the run under way
  int keys_left_out_ = 0;  // key strings of the run under way not sent, the focus elsewhere
  std::function<void(const RunReport&)> run_observer_;
};
