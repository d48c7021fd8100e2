// The POP3 session: one step per complete server reply, the state kept in cid.
//
//  cid  awaiting                                  on the complete reply
//  0    the greeting (one line)                   send USER, go to 1
//  1    the reply to USER (one line)              "+": send PASS, go to 2; else box, Close
//  2    the reply to PASS (one line)              "+": send STAT, go to 3; else box, Close
//  3    the reply to STAT (one line)              "+": send LIST, go to 4; else box, Close
//  4    mail_index 0: the LIST reply (multi-line) messages: send RETR 1; none: send QUIT, go to 5
//       mail_index n: the reply to RETR n         store it; n < mail_total: send RETR n+1;
//                                                 else publish the count, show message 1,
//                                                 send QUIT, go to 5
//  5    the reply to QUIT                         Close without reading it
//
// The session sends nothing but USER, PASS, STAT, LIST, RETR and QUIT: every message stays
// on the server.
#include <charconv>
#include <optional>

#include "frm_pop3_conn.h"

namespace {

// The port of the settings as a number, when it is a whole number from 1 to 65535.
std::optional<int> Port_Number(const std::string& text) {
  int port = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, port);
  if (text.empty() || error != std::errc() || stop != end || port < 1 || port > 65535) return std::nullopt;
  return port;
}

bool Ends_With(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

void Frm_POP3_Conn::Cmd_Check_Mail_Box_Click() {
  // A live session is left to finish: a new start in its middle would take a RETR reply for a
  // greeting. One that is over or dead (closed by the server, timed out) is closed first.
  const int state = WS_POP3_Conn.State();
  if (state == TcpClient::sckConnecting || state == TcpClient::sckConnected) return;
  const auto port = Port_Number(txt_pop_port.Text);
  if (!port) {
    Show_Box("Invalid port: " + txt_pop_port.Text);
    return;
  }
  if (state != TcpClient::sckClosed) WS_POP3_Conn.Close();

  Tmp_log.Text.clear();
  ibuffer.clear();
  Add_Log_Line("inbuffer cleared");
  cid = 0;
  Add_Log_Line("cid=0");
  last_session_activity_ = clock_.Monotonic_Seconds();
  session_watch_.start();
  WS_POP3_Conn.Connect(txt_pop_server.Text, *port);
  Show_Log_End();
}

void Frm_POP3_Conn::WS_POP3_Conn_Connect() {
  last_session_activity_ = clock_.Monotonic_Seconds();
  Cmd_Check_Mail_Box.Enabled = false;
  Add_Log_Line("connected");
  Show_Log_End();
}

void Frm_POP3_Conn::WS_POP3_Conn_DataArrival(long /*bytes_total*/) {
  if (cid < 0 || cid > 4) {
    Cmd_Check_Mail_Box.Enabled = true;
    WS_POP3_Conn.Close();
    return;
  }
  last_session_activity_ = clock_.Monotonic_Seconds();
  std::string arrival;
  WS_POP3_Conn.GetData(arrival);
  ibuffer += arrival;

  if (cid <= 3) {
    if (!Ends_With(ibuffer, crlf)) return;
    if (cid > 0 && ibuffer[0] != '+') {
      Show_Box(cid == 1 ? "Error occured when send user data." : "Error occured when send list data.");
      WS_POP3_Conn.Close();
      return;
    }
    static const char* const sent_lines[] = {"USER COMMAND SENT", "PASS COMMAND SENT", "STAT COMMAND SENT",
                                             "LIST COMMAND SENT"};
    const int step = cid;
    cid = static_cast<int16_t>(cid + 1);
    Add_Log_Line("cid=" + std::to_string(cid));
    switch (step) {
      case 0: obuffer = "USER " + txt_user.Text + crlf; break;
      case 1: obuffer = "PASS " + txt_pass.Text + crlf; break;
      case 2: obuffer = "STAT" + crlf; break;
      case 3: obuffer = "LIST" + crlf; break;
    }
    Add_Log_Entry("ibuffer=", ibuffer);
    Add_Log_Entry("obuffer=", step == 1 ? "PASS " + crlf : obuffer);  // never the password
    Send_Obuffer();
    if (step == 3) mail_index = 0;
    Add_Log_Line(sent_lines[step]);
    Show_Log_End();
    return;
  }

  if (!Ends_With(ibuffer, dot_line)) return;

  if (mail_index == 0) {
    mail_index = 1;
    Add_Log_Line("Parsing List Response");
    if (Count_Mails(ibuffer, mailbox) == 0) {
      Add_Log_Line("FOUND: " + std::to_string(mailbox.mail_total) + " mail(s)");
      obuffer = "RETR " + std::to_string(mail_index) + crlf;
      Add_Log_Line("RETR " + std::to_string(mail_index) + " COMMAND SENT");
      for (CommandButton* button : {&Cmd_First, &Cmd_Prev, &Cmd_Next, &Cmd_Last, &Cmd_GoTo}) button->Enabled = false;
    } else {
      obuffer = "QUIT" + crlf;
      Add_Log_Line("NO MAILS FOUND");
      Add_Log_Line("QUIT COMMAND SENT");
      cid = 5;
      Add_Log_Line("cid=5");
    }
    Add_Log_Entry("ibuffer=", ibuffer);
    Add_Log_Entry("obuffer=", obuffer);
    Send_Obuffer();
    Show_Log_End();
    return;
  }

  if (mail_index < mailbox.mail_total) {
    // The next RETR goes out before this reply is stored, so the server works while we copy.
    // Nothing arrives before this handler returns, so the order cannot be seen from outside.
    const int16_t stored = mail_index;
    mail_index = static_cast<int16_t>(mail_index + 1);
    obuffer = "RETR " + std::to_string(mail_index) + crlf;
    Add_Log_Line("RETR " + std::to_string(mail_index) + " COMMAND SENT");
    last_session_activity_ = clock_.Monotonic_Seconds();
    WS_POP3_Conn.SendData(obuffer);
    Parse_Mail(ibuffer, stored, mailbox);
    ibuffer.clear();
    Show_Log_End();
    return;
  }

  Parse_Mail(ibuffer, mail_index, mailbox);

  // The last message: the log still shows its RETR as obuffer, and "cid=5" and
  // "QUIT COMMAND SENT" each appear twice.
  Add_Log_Line("cid=5");
  Add_Log_Line("Get Last Mail");
  Add_Log_Entry("ibuffer=", ibuffer);
  Add_Log_Entry("obuffer=", obuffer);
  obuffer = "QUIT" + crlf;
  Add_Log_Line("QUIT COMMAND SENT");
  cid = 5;
  Add_Log_Line("cid=5");
  // Emptied and its memory given back: the largest reply of the session need not stay beside
  // the log, the store and the shown message, which each hold a copy of the last one.
  std::string().swap(ibuffer);
  if (mailbox.mail_total > 1) {
    Cmd_First.Enabled = false;
    Cmd_Prev.Enabled = false;
    Cmd_Next.Enabled = true;
    Cmd_Last.Enabled = true;
    Cmd_GoTo.Enabled = true;
  }
  Lbl_Mail_Count.Caption = std::to_string(mailbox.mail_total);
  Show_Mail(1);
  txt_Position.Text = "1";
  WS_POP3_Conn.SendData(obuffer);
  Add_Log_Line("QUIT COMMAND SENT");
  Show_Log_End();
}

void Frm_POP3_Conn::WS_POP3_Conn_Close() { Cmd_Check_Mail_Box.Enabled = true; }

void Frm_POP3_Conn::WS_POP3_Conn_Error(const std::string& description) {
  if (WS_POP3_Conn.State() != TcpClient::sckClosed) WS_POP3_Conn.Close();
  Show_Box(description);
}

void Frm_POP3_Conn::Session_Watch_Timer() {
  const int state = WS_POP3_Conn.State();
  if (state != TcpClient::sckConnecting && state != TcpClient::sckConnected) {
    session_watch_.stop();
    return;
  }
  if (clock_.Monotonic_Seconds() - last_session_activity_ < Session_Idle_Limit) return;
  session_watch_.stop();
  WS_POP3_Conn.Close();
  Add_Log_Line("timed out");
  Show_Log_End();
}

void Frm_POP3_Conn::Cmd_Close_Click() {
  if (WS_POP3_Conn.State() != TcpClient::sckClosed) WS_POP3_Conn.Close();
  hide();
  close();
}

void Frm_POP3_Conn::Form_Unload() {
  if (WS_POP3_Conn.State() != TcpClient::sckClosed) WS_POP3_Conn.Close();
}

void Frm_POP3_Conn::Add_Log_Line(const std::string& line) { Tmp_log.Text.append(line).append(crlf); }

void Frm_POP3_Conn::Add_Log_Entry(const char* label, const std::string& value) {
  // Room for the few lines that follow an entry too: after a whole message, growing again for
  // them would copy the log once more while the old copy still stands.
  constexpr size_t Room_After_Entry = 4096;
  std::string& log = Tmp_log.Text;
  const size_t needed = log.size() + std::char_traits<char>::length(label) + value.size();
  if (needed > log.capacity()) log.reserve(needed + Room_After_Entry);
  log.append(label).append(value);
}

void Frm_POP3_Conn::Show_Log_End() { Tmp_log.SelStart = Tmp_log.Text.empty() ? 0 : Tmp_log.Text.size() - 1; }

void Frm_POP3_Conn::Send_Obuffer() {
  ibuffer.clear();
  last_session_activity_ = clock_.Monotonic_Seconds();
  WS_POP3_Conn.SendData(obuffer);
}
