// Start-up and the daily trigger.
#include "fetcher/frm_pop3_conn.h"
#include "settings/ini.h"
#include "platform/native_path.h"
#include "settings/protect.h"
#include "settings/scheduled_time.h"
#include "fetcher/time_text.h"
#include "pop3/sasl.h"
#include "pop3/tls_setting.h"

void Frm_POP3_Conn::Form_Load(Start start) {
  Center_Form(*this);
  hide();
  crlf = "\r\n";
  dot_line = crlf + "." + crlf;
  Read_Settings();
  if (!Read_Security_Settings()) {
    Cmd_Close_Click();  // no session could be what the settings ask for
    return;
  }
  if (start == Start::Deliver_Now) {
    Deliver_Now();
    return;
  }

  Announce_Scheduled_Time();
}

void Frm_POP3_Conn::Announce_Scheduled_Time() {
  const std::string text = Has_Scheduled_Time()
                               ? "Tolvik has loaded, and it set to download content at " + Text3.Text
                               : "Tolvik has loaded, but no valid time to download content is set. Please run "
                                 "Tolvik Setup.";
  boxes_.Show(text, "Tolvik Loaded...", BoxIcon::Information);
}

void Frm_POP3_Conn::Read_Settings() {
  const IniSnapshot file(settings_file_);  // read once, however large it is
  txt_pop_server.Text = file.Read("mail", "server");
  txt_pop_port.Text = file.Read("mail", "port");
  txt_user.Text = file.Read("mail", "user");
  // The settings are read again at start-up and after Settings…: the same refusal is told once.
  const auto refusal = Make_Key_Private();
  if (refusal && refusal != key_refusal_told_) Show_Box(*refusal);
  key_refusal_told_ = refusal;
  txt_pass.Text = Unprotect_Pass(file.Read("mail", "pass"));
  Text4.Text = file.Read("cl", "loc");
  readable = file.Read("cl", "readable") == "1";
  mailbox.keep_headers = readable;
  tls_setting_ = file.Read("mail", "tls");
  ca_file_setting_ = file.Read("mail", "cafile");
  auth_setting_ = file.Read("mail", "auth");
  login_secret_.Set(txt_pass.Text, file.Read("mail", "passcmd"), Read_OAuth_Settings(file), settings_file_);
  new_only = file.Read("mail", "newonly") == "1";
  pipelining = file.Read("mail", "pipelining") == "1";
  const auto time = Read_Scheduled_Time(file.Read("time", "hour"), file.Read("time", "min"), file.Read("time", "ampm"));
  // Without a time Text3 stays empty, which no time text of the clock ever is: no firing.
  Text3.Text = time ? time->Text() : "";
}

bool Frm_POP3_Conn::Deliver_Now() {
  if (Timer2.Enabled()) return false;
  show();
  Timer2.Set_Enabled(true);
  Timer1.Set_Enabled(false);
  return true;
}

bool Frm_POP3_Conn::Read_Security_Settings() {
  const std::string& tls = tls_setting_;
  const std::string& ca_file = ca_file_setting_;
  const std::optional<AuthMethod> auth = Auth_Setting(auth_setting_);
  if (!auth) {
    Show_Box(Unknown_Auth_Setting_Text(auth_setting_));
    return false;
  }
  const std::optional<TlsMode> mode = Tls_Setting(tls, txt_pop_port.Text);
  if (!mode) {
    Show_Box(Unknown_Tls_Setting_Text(tls));
    return false;
  }
  const std::string problem = WS_POP3_Conn.Set_Security(*mode, ca_file.empty() ? "" : Native_Path(ca_file));
  if (!problem.empty()) {
    Show_Box("Tolvik cannot make a secure connection: " + problem + ".");
    return false;
  }
  tls_mode_ = *mode;
  login_secret_.Set_Method(*auth);
  return true;
}

void Frm_POP3_Conn::Timer1_Timer() {
  Text1.Text = Cut_Time_Text(Time_Text(clock_.Time_Of_Day()), Text2.Text);
  if (Text1.Text != Text3.Text) return;
  // A run that ended inside the minute it started in must not start again: that minute comes
  // back only a day later.
  const double now = clock_.Monotonic_Seconds();
  if (fired_at_ && now - *fired_at_ < Seconds_Per_Minute) return;
  if (Deliver_Now()) fired_at_ = now;
}
