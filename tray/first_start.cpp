/*
 * Runs the setup program before start-up when the settings give no scheduled time and the user
 * agrees; the first function holds that order of steps, and the second supplies the question box
 * and the process.
 */
#include "tray/first_start.h"

#include <QMessageBox>
#include <QProcess>

#include "fetcher/delivery_window.h"

void Offer_Setup_Without_Time(DeliveryWindow& window, const std::function<bool()>& user_agrees,
                              const std::function<void()>& run_setup) {
  window.Read_Settings();
  // A time already set ends it here, without the question being asked.
  if (window.Has_Scheduled_Time() || !user_agrees()) return;
  run_setup();
  window.Read_Settings();
}

void Offer_Setup_Without_Time(DeliveryWindow& window, const std::string& setup_program) {
  Offer_Setup_Without_Time(
      window,
      [] {
        return QMessageBox::question(
                   nullptr, DeliveryWindow::Program_Title,
                   QStringLiteral("No valid time is set for the daily delivery. Open Tolvik Setup now?"),
                   QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes) == QMessageBox::Yes;
      },
      [&setup_program] { QProcess::execute(QString::fromStdString(setup_program), {}); });
}
