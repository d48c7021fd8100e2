#pragma once
#include <QWidget>
#include <functional>
#include <optional>
#include <string>

#include "platform/clock.h"
#include "fetcher/controls.h"
#include "platform/desktop.h"
#include "login/login_secret.h"
#include "pop3/mailbox.h"
#include "pop3/session.h"
#include "platform/message_boxes.h"
#include "fetcher/delivery_window.h"
#include "fetcher/run_report.h"
#include "fetcher/utility.h"

class QLabel;
class QLineEdit;

// The one window of tolvik. To the user a strip with one status line; everything else on it
// is named working storage that the handlers read and write directly. Its member functions
// live in one file per concern: this window (frm_pop3_conn.cpp), start-up and the daily trigger
// (startup.cpp), its side of the POP3 session (mail_check.cpp), the viewer (viewer.cpp), the
// delivery run (delivery.cpp), the hand-off to CyberLoad (handoff.cpp) and the run's report
// (run_end.cpp). The session itself is a Pop3Session.
class Frm_POP3_Conn : public QWidget, public Form, public DeliveryWindow, private Pop3SessionOwner {
 public:
  struct Services {
    Clock& clock;
    MessageBoxes& boxes;
    TcpClient& socket;
    Desktop& desktop;
    std::string settings_file;  // native path of tolvik.ini
  };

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
  MailStore mailbox;  // mail_total and mail_from, mail_to, mail_subject, mail_body
  // The POP3 session, with its cid, ibuffer, obuffer and mail_index.
  Pop3Session session;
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
  // DeliveryWindow.
  void Read_Settings() override;
  bool Read_Security_Settings() override;
  const std::string& Settings_File() const override { return settings_file_; }
  const std::string& Scheduled_Time() const override { return Text3.Text; }
  bool New_Only() const override { return new_only; }
  bool Readable() const override { return readable; }
  bool Deliver_Now() override;
  bool Run_Under_Way() const override { return Timer2.Enabled(); }
  void Set_Run_Observer(std::function<void(const RunReport&)> observer) override {
    run_observer_ = std::move(observer);
  }
  void Quit() override { close(); }
  // The box that says at what time mail will be fetched, or that no valid time is set.
  void Announce_Scheduled_Time();

  // --- The POP3 session.
  void Cmd_Check_Mail_Box_Click();
  void Cmd_Close_Click();
  void Form_Unload();

  // --- The viewer.
  void Show_Mail(int n);
  void Cmd_First_Click();
  void Cmd_Prev_Click();
  void Cmd_Next_Click();
  void Cmd_Last_Click();

  // --- The delivery run and the hand-off.
  void Timer2_Timer();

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
  // Pop3SessionOwner.
  void Session_Connected() override;
  void Retrieval_Started() override;
  void Session_Ended(const SessionOutcome& outcome) override;
  void Session_Closed() override;
  // The settings a session signs in with.
  Pop3Account Account() const;
  // A session with `secret` in place of the password.
  void Start_With(const LoginSecret::Secret& secret);
  // Ends a session that could not start, as its outcome says, `why` in the log.
  void Not_Started(SessionOutcome::Kind kind, const std::string& why);
  // The start of a new session: the count "0", the message fields empty.
  void Forget_Last_Session();
  void Enable_Browsing();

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

  // The delivery run's pause: false, at once, when the window is closed meanwhile.
  bool Pause(double seconds) { return Pause_Unless(seconds, clock_, unloaded_); }
  void Show_Box(const std::string& text) { boxes_.Show(text, Program_Title, BoxIcon::None); }

  static constexpr double Seconds_Per_Minute = 60;

  // What the session left for the run.
  bool count_unread_ = false;  // a completed session's count that no run has read yet
  // A refusal no retry today can mend: the login refused outright, a certificate that failed its
  // check, or a server that cannot make the connection secure.
  bool no_retry_today_ = false;
  std::optional<SessionOutcome> outcome_;        // of the last session, once known
  int shown_message_ = 0;                        // the message in the message fields; 0 for none
  std::optional<double> fired_at_;               // when the trigger last fired, on the monotonic clock
  std::optional<std::string> key_refusal_told_;  // why the key folder could not be made private

  Clock& clock_;
  MessageBoxes& boxes_;
  Desktop& desktop_;
  std::string settings_file_;
  TlsMode tls_mode_ = TlsMode::Off;
  std::string tls_setting_, ca_file_setting_;  // [mail] TLS and CAFILE as Read_Settings read them
  std::string auth_setting_;                   // [mail] AUTH as Read_Settings read it
  LoginSecret login_secret_;
  bool run_complete_ = true;  // every message file of the run was written
  float left_ = 0;
  float top_ = 0;
  bool unloaded_ = false;
  int files_written_ = 0;       // by the run under way
  int keys_left_out_ = 0;       // key strings of the run under way not sent, the focus elsewhere
  std::string hand_off_error_;  // of the run under way: "CyberLoad could not be started: ..."
  bool script_keys_in_ = true;  // every key string of the transfer script reached CyberLoad
  std::function<void(const RunReport&)> run_observer_;
};
