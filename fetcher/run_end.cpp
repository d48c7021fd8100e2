// The report of each delivery run, handed to whoever watches the runs (the tray, the history).
#include "fetcher/frm_pop3_conn.h"

void Frm_POP3_Conn::Begin_Run_Report() {
  hand_off_error_.clear();
  files_written_ = 0;
  keys_left_out_ = 0;
  script_keys_in_ = true;
}

void Frm_POP3_Conn::End_Run_Report(bool handed_off) {
  // A run whose window was closed is not reported: tolvik is ending.
  if (!run_observer_ || unloaded_) return;
  RunReport report;
  report.ended = clock_.Time_Of_Day();
  report.server = txt_pop_server.Text;
  report.count = Lbl_Mail_Count.Caption;
  report.files_written = files_written_;
  report.handed_off = handed_off;
  // Told by what the hand-off did, not by the log's lines: the log holds the mail too.
  report.hand_off_error = hand_off_error_;
  if (keys_left_out_ > 0)
    report.hand_off_error = std::string("the keys did not reach CyberLoad: its window did not have the focus") +
                            (new_only && !script_keys_in_ ? "; the messages come again next time" : "");
  const auto failure = outcome_         ? Session_Failure_Of(*outcome_, txt_pop_server.Text, txt_pop_port.Text)
                       : session.Live() ? Unfinished_Session_Failure(session.Connected(), !session.Greeting().empty(),
                                                                     txt_pop_server.Text, txt_pop_port.Text)
                                        : std::nullopt;
  if (failure) {
    report.error = failure->words;
    report.login_refused = failure->login_refused;
  }
  report.session_log = Tmp_log.Text;
  run_observer_(report);
}
