// The window's side of the POP3 session: the Receive button starts one, and what the session
// tells comes back here as the controls, the boxes and what the delivery run reads.
#include "fetcher/frm_pop3_conn.h"
#include "fetcher/session_boxes.h"

void Frm_POP3_Conn::Cmd_Check_Mail_Box_Click() {
  // A live session is left to finish: a new start in its middle would take a RETR reply for a
  // greeting. So is a refresh of the access token, whose session follows it.
  if (session.Live() || login_secret_.Busy()) return;
  Forget_Last_Session();
  login_secret_.Get([this](const LoginSecret::Secret& secret) { Start_With(secret); },
                    [this](const LoginSecret::Failure& failure) { Not_Started(failure.kind, failure.why); });
}

void Frm_POP3_Conn::Start_With(const LoginSecret::Secret& secret) {
  Pop3Account account = Account();
  account.pass = secret.text;
  account.signed_in = secret.signed_in;
  session.Start(account);
  if (!secret.note.empty()) Tmp_log.Add_Line(secret.note);  // after the start, which empties the log
}

void Frm_POP3_Conn::Not_Started(SessionOutcome::Kind kind, const std::string& why) {
  Tmp_log.Text.clear();
  Tmp_log.Add_Line(why);
  Session_Ended({kind, "", "", why});
}

Pop3Account Frm_POP3_Conn::Account() const {
  return {txt_pop_server.Text,
          txt_pop_port.Text,
          txt_user.Text,
          txt_pass.Text,
          tls_mode_,
          new_only,
          pipelining,
          false,
          login_secret_.Method(),
          false};
}

void Frm_POP3_Conn::Forget_Last_Session() {
  // What an earlier session retrieved is never delivered as this one's.
  Lbl_Mail_Count.Caption = "0";
  Clear_Message_Fields();
  count_unread_ = false;
  no_retry_today_ = false;
  outcome_.reset();
}

void Frm_POP3_Conn::Session_Connected() { Cmd_Check_Mail_Box.Enabled = false; }

void Frm_POP3_Conn::Retrieval_Started() {
  for (CommandButton* button : {&Cmd_First, &Cmd_Prev, &Cmd_Next, &Cmd_Last, &Cmd_GoTo}) button->Enabled = false;
}

void Frm_POP3_Conn::Session_Ended(const SessionOutcome& outcome) {
  outcome_ = outcome;
  if (outcome.kind == SessionOutcome::Kind::Sign_In_Refused && login_secret_.Drop_Kept_Token()) {
    // Only a refusal of a token refreshed for its session is final.
    Tmp_log.Add_Line("the access token is refreshed for the next session");
    return;
  }
  switch (outcome.kind) {
    case SessionOutcome::Kind::Retrieved:
      // The retrieved messages for the viewer and the run: the buttons, the count, message 1 shown.
      Enable_Browsing();
      Lbl_Mail_Count.Caption = std::to_string(outcome.count);
      count_unread_ = true;
      Show_Mail(1);
      txt_Position.Text = "1";
      break;
    case SessionOutcome::Kind::No_New_Mail: count_unread_ = true; break;
    // The settings are read only at start-up, so every retry today would be refused too; the
    // same server gives the same certificate, still no secure connection and the same oversized
    // reply until the next start, and an invalid port stays invalid.
    case SessionOutcome::Kind::Login_Refused:
    case SessionOutcome::Kind::Sign_In_Refused:
    case SessionOutcome::Kind::Password_Command_Failed:
    case SessionOutcome::Kind::Certificate_Refused:
    case SessionOutcome::Kind::No_Secure_Connection:
    case SessionOutcome::Kind::Reply_Too_Long:
    case SessionOutcome::Kind::Invalid_Port: no_retry_today_ = true; break;
    default: break;
  }
  if (const auto box = Session_Box_Text(outcome, txt_pop_server.Text)) Show_Box(*box);
}

void Frm_POP3_Conn::Session_Closed() { Cmd_Check_Mail_Box.Enabled = true; }

// With more than one message the viewer can move on from the first one shown.
void Frm_POP3_Conn::Enable_Browsing() {
  if (mailbox.mail_total <= 1) return;
  Cmd_First.Enabled = false;
  Cmd_Prev.Enabled = false;
  Cmd_Next.Enabled = true;
  Cmd_Last.Enabled = true;
  Cmd_GoTo.Enabled = true;
}

void Frm_POP3_Conn::Cmd_Close_Click() {
  session.Close_Unless_Closed();
  hide();
  close();
}

void Frm_POP3_Conn::Form_Unload() { session.Close_Unless_Closed(); }
