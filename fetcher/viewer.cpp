// The viewer: one stored message in the message fields, and the four navigation handlers.
// The position lives only in txt_Position; the handlers never look at their buttons' state.
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <optional>

#include "fetcher/frm_pop3_conn.h"

namespace {

// The position box as a whole number, when it holds a number at all ("2", " 3 ", "2.6").
std::optional<long> Position_Number(const std::string& text) {
  if (text.empty()) return std::nullopt;
  errno = 0;
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  while (*end == ' ') ++end;
  if (end == text.c_str() || *end != '\0' || errno == ERANGE || !std::isfinite(value) || std::fabs(value) > 1e9)
    return std::nullopt;
  return std::lround(std::nearbyint(value));
}

}  // namespace

void Frm_POP3_Conn::Show_Mail(int n) {
  if (n < 1 || n > mailbox.mail_from.Entries()) return;  // nothing stored under that number
  Txt_From.Text = mailbox.mail_from(n);
  Txt_To.Text = mailbox.mail_to(n);
  Txt_Subject.Text = mailbox.mail_subject(n);
  Txt_Body.Text = mailbox.mail_body(n);
  shown_message_ = n;
}

const std::string& Frm_POP3_Conn::Shown_Body() const {
  static const std::string none;
  return shown_message_ > 0 ? mailbox.mail_body(shown_message_).str() : none;
}

const std::string& Frm_POP3_Conn::Shown_Header() const {
  static const std::string none;
  return shown_message_ > 0 ? mailbox.mail_header(shown_message_).str() : none;
}

void Frm_POP3_Conn::Clear_Message_Fields() {
  for (MessageTextBox* field : {&Txt_From, &Txt_To, &Txt_Subject, &Txt_Body}) field->Text = SharedText();
  shown_message_ = 0;
}

// Writes the new position, shows that message and sets the buttons, First and Prev alike,
// Next and Last alike. A position outside the store (typed in, or left from an earlier
// mailbox) changes nothing.
void Frm_POP3_Conn::Go_To_Position(long to, bool first_and_prev, bool next_and_last) {
  if (to < 1 || to > mailbox.mail_from.Entries()) return;
  txt_Position.Text = std::to_string(to);
  Show_Mail(static_cast<int>(to));
  Cmd_First.Enabled = first_and_prev;
  Cmd_Prev.Enabled = first_and_prev;
  Cmd_Next.Enabled = next_and_last;
  Cmd_Last.Enabled = next_and_last;
}

void Frm_POP3_Conn::Cmd_First_Click() {
  const auto p = Position_Number(txt_Position.Text);
  if (!p || *p <= 1) return;
  Go_To_Position(1, false, true);
}

void Frm_POP3_Conn::Cmd_Prev_Click() {
  const auto p = Position_Number(txt_Position.Text);
  if (!p || *p <= 1) return;
  Go_To_Position(*p - 1, *p - 1 != 1, true);
}

void Frm_POP3_Conn::Cmd_Next_Click() {
  const auto p = Position_Number(txt_Position.Text);
  if (!p || *p >= mailbox.mail_total) return;
  Go_To_Position(*p + 1, true, *p + 1 != mailbox.mail_total);
}

void Frm_POP3_Conn::Cmd_Last_Click() {
  const auto p = Position_Number(txt_Position.Text);
  if (!p || *p >= mailbox.mail_total) return;
  Go_To_Position(mailbox.mail_total, true, false);
}
