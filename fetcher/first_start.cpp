#include "first_start.h"

#include <QMessageBox>
#include <QProcess>

#include "frm_pop3_conn.h"

void Offer_Setup_Without_Time(Frm_POP3_Conn& window, const std::string& setup_program) {
  window.Read_Settings();
  if (window.Has_Scheduled_Time()) return;
  const auto answer = QMessageBox::question(
      nullptr, Frm_POP3_Conn::Program_Title,
      QStringLiteral("No valid time is set for the daily delivery. Open Tolvik Setup now?"),
      QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes);
  if (answer == QMessageBox::Yes) QProcess::execute(QString::fromStdString(setup_program), {});
}
