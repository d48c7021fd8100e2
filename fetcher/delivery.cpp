// The daily delivery run: fetch the mailbox, write up to five message files for the handheld,
// then hand over to CyberLoad. One tick of Timer2 is one whole run; the POP3 session advances
// inside its pauses.
#include <cstdlib>

#include "fetcher/frm_pop3_conn.h"
#include "message/message_file.h"
#include "message/readable_message.h"

namespace {

constexpr double Session_Wait = 10;  // for the session before the count is read
constexpr double No_Mail_Wait = 5;   // then the next tick starts a new run
constexpr double Between_Messages = 0.5;
constexpr double After_Block = 5;
constexpr double After_Over_Five_Block = 0.5;
constexpr int Files_At_Most = 5;  // the handheld's room

struct Block {
  const char* caption;
  const char* status;
  int messages;
};

constexpr Block Blocks[] = {
    {"1", "Getting 1 email..", 1},  {"2", "Getting 2 emails..", 2}, {"3", "Getting 3 emails..", 3},
    {"4", "Getting 4 emails..", 4}, {"5", "Getting 5 emails..", 5},
};

// The caption's numeric value: its leading decimal digits, 0 when there are none.
long Caption_Value(const std::string& caption) { return std::strtol(caption.c_str(), nullptr, 10); }

}  // namespace

void Frm_POP3_Conn::Timer2_Timer() {
  Begin_Run_Report();
  if (!Wait_For_Login_Delay()) return;
  Set_Status("Checking Mail..");
  // A session that completed after the last run read "0" (inside its last pause) is this run's:
  // a new one would throw its count away and retrieve the whole mailbox again.
  if (!count_unread_ && !no_retry_today_) {
    Cmd_Check_Mail_Box_Click();
    if (!Pause(Session_Wait)) return;
  }
  if (no_retry_today_) {
    // Not retried before the next day: providers lock accounts that retry a refused login, and
    // a certificate or a server without STLS stays as it is until the next start.
    no_retry_today_ = false;
    End_Run_Report(false);
    return End_Day();
  }
  count_unread_ = false;
  if (outcome_ && outcome_->kind == SessionOutcome::Kind::No_New_Mail) {
    // Nothing new today: no file, no CyberLoad, and no new session until tomorrow.
    Set_Status("No new Email..");
    End_Run_Report(false);
    return End_Day();
  }
  if (Lbl_Mail_Count.Caption == "0") {
    Set_Status("No Email..");
    Pause(No_Mail_Wait);
    End_Run_Report(false);
    return;
  }

  run_complete_ = true;
  // Separate tests, each reading the caption afresh: a session that completes during a block
  // changes what the later tests see.
  for (const Block& block : Blocks) {
    if (Lbl_Mail_Count.Caption != block.caption) continue;
    Set_Status(block.status);
    if (!Write_Message_Block(block.messages, false) || !Pause(After_Block)) return Abandon_Run();
  }
  if (Caption_Value(Lbl_Mail_Count.Caption) > Files_At_Most) {
    Set_Status("Getting 5 of " + Lbl_Mail_Count.Caption + " emails..");
    if (!Write_Message_Block(Files_At_Most, true) || !Pause(After_Over_Five_Block)) return Abandon_Run();
  }
  Hand_Off_To_CyberLoad();
  End_Run_Report(true);
}

bool Frm_POP3_Conn::Wait_For_Login_Delay() {
  // A loop: a CAPA reply that comes in meanwhile may make the wait longer.
  for (double left; (left = session.Login_Not_Before() - clock_.Monotonic_Seconds()) > 0;)
    if (!Pause(left)) return false;
  return true;
}

bool Frm_POP3_Conn::Write_Message_Block(int messages, bool over_five) {
  for (int k = 1; k <= messages; ++k) {
    const bool note = over_five && k == Files_At_Most;
    // The message as the store holds it: Txt_Body holds the last composition once a file is
    // written, and a message file is composed from its own message only.
    Text5.Text = readable ? Compose_Readable_Message(Shown_Header(), Shown_Body(), note)
                          : Compose_Message(Txt_From.Text, Txt_Subject.Text, Shown_Body(), note);
    Txt_Body.Text = Text5.Text;
    // Without a CyberLoad folder no file is written: never into whatever folder tolvik runs in.
    const std::string folder = Cyberload_Folder();
    if (!folder.empty() && Save_Text(Txt_Body.Text, Message_File_Path(folder, k), boxes_)) ++files_written_;
    else run_complete_ = false;
    if (k < messages) {
      Cmd_Next_Click();
      if (!Pause(Between_Messages)) return false;
    }
  }
  return !unloaded_;
}

void Frm_POP3_Conn::Delete_Message_Files() {
  const std::string folder = Cyberload_Folder();
  if (folder.empty()) return;
  for (int k = 1; k <= Files_At_Most; ++k) (void)desktop_.Delete_File(Message_File_Path(folder, k));
}

void Frm_POP3_Conn::Abandon_Run() { Delete_Message_Files(); }
