/*
 * Ties the delivery window to a tray icon and its menu. The end of a run arrives through the
 * observer in run_ended, which records it, refreshes the tooltip and tells the user, unless it
 * repeats the last one. Changes of settings, from the setup program or a check item, meet in
 * read_settings_after_the_run; during a run it sets settings_pending_, and run_ended does the
 * reading.
 */
#include "tray/tray.h"

#include <QAction>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QMenu>
#include <QProcess>
#include <QSystemTrayIcon>
#include <QTextDocument>

#include "fetcher/delivery_window.h"
#include "settings/ini.h"
#include "tray/session_history_view.h"
#include "dist/tolvik_icon.h"

bool Tray_Messages_Read_As_Markup(const QDBusConnection& bus) {
  constexpr int Answer_Within_ms = 2000;
  if (!bus.isConnected() || !bus.interface() ||
      !bus.interface()->isServiceRegistered(QStringLiteral("org.kde.StatusNotifierWatcher")))
    return false;
  const QDBusMessage question = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
      QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("GetCapabilities"));
  // Holds the caller up for at most 2 seconds; an error or no answer in that time counts as no
  // markup.
  const QDBusMessage answer = bus.call(question, QDBus::Block, Answer_Within_ms);
  return answer.type() == QDBusMessage::ReplyMessage && !answer.arguments().isEmpty() &&
         answer.arguments().constFirst().toStringList().contains(QStringLiteral("body-markup"));
}

QString Tray_Message_Text(const std::string& message, bool markup) {
  const QString text = QString::fromStdString(message);
  return markup ? text.toHtmlEscaped() : text;
}

QString Tray_Tooltip_Text(const std::string& text) {
  const QString plain = QString::fromStdString(text);
  return Qt::mightBeRichText(plain) ? Qt::convertFromPlainText(plain, Qt::WhiteSpaceNoWrap) : plain;
}

Tray::Tray(DeliveryWindow& window, std::string setup_program, SessionHistory& history)
    : window_(window), setup_program_(std::move(setup_program)), history_(history), menu_(std::make_unique<QMenu>()) {
  Deliver_Now_Item = menu_->addAction(QStringLiteral("Deliver now"), this, &Tray::deliver_now);
  Settings_Item = menu_->addAction(QStringLiteral("Settings\u2026"), this, &Tray::open_settings);
  menu_->addSeparator();
  New_Only_Item = add_setting_item("Deliver only new mail", "mail", "newonly", &DeliveryWindow::New_Only);
  Readable_Item = add_setting_item("Readable messages", "cl", "readable", &DeliveryWindow::Readable);
  menu_->addSeparator();
  History_Item = menu_->addAction(QStringLiteral("Session history\u2026"), this, &Tray::show_history);
  menu_->addSeparator();
  Quit_Item = menu_->addAction(QStringLiteral("Quit"), this, &Tray::quit);

  icon_ = std::make_unique<QSystemTrayIcon>(Tolvik_Icon());
  // The icon does not take ownership of the menu; menu_ is declared before icon_, so the icon is
  // destroyed first.
  icon_->setContextMenu(menu_.get());
  refresh_tooltip();
  // Qt docks the icon when a tray host is there, and again whenever one appears later.
  icon_->show();
  // Set last, as run_ended uses the icon and the check items made above.
  window_.Set_Run_Observer([this](const RunReport& report) { run_ended(report); });
}

Tray::~Tray() {
  // The observer holds `this`, so it must be gone before the members are.
  window_.Set_Run_Observer(nullptr);
  // The process is a child of this object and is destroyed after Tray's own members; its signals
  // must not reach them by then.
  if (setup_) setup_->disconnect(this);
  // The view has no parent to delete it. Once closed, the QPointer is null and the delete does
  // nothing.
  delete history_view_;
}

std::string Tray::Tooltip() const { return icon_->toolTip().toStdString(); }

// isVisible alone is true after show() even where there is no tray host.
bool Tray::Icon_Shown() const { return QSystemTrayIcon::isSystemTrayAvailable() && icon_->isVisible(); }

void Tray::run_ended(const RunReport& report) {
  const LocalDate today = Today();
  // The no-mail repeat every 15 s is neither recorded nor told again.
  const bool repeat = history_.Repeats_Last(today, report);
  if (!repeat) (void)history_.Record(today, report);
  last_run_ = report;
  // Read before the tooltip is refreshed, so that it shows the new time.
  if (settings_pending_) read_settings();
  refresh_tooltip();
  if (repeat) return;
  const std::string unfit = history_.Unfit_Folder_Once();
  tell(Notification_Text(report) + (unfit.empty() ? "" : "\nThe session history is not kept: " + unfit));
}

void Tray::deliver_now() {
  if (!window_.Deliver_Now()) tell("A delivery is already under way.");
}

void Tray::open_settings() {
  // One setup at a time: settings_closed clears the pointer and enables the item again.
  if (setup_) return;
  setup_ = new QProcess(this);
  Settings_Item->setEnabled(false);
  connect(setup_, &QProcess::finished, this, &Tray::settings_closed);
  connect(setup_, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
    // A process that fails to start emits no finished signal, so this branch must close up itself;
    // after a crash finished still comes.
    if (error != QProcess::FailedToStart) return;
    tell("Tolvik Setup could not be started: " + setup_program_);
    settings_closed();
  });
  setup_->start(QString::fromStdString(setup_program_), {});
}

void Tray::settings_closed() {
  if (!setup_) return;
  // Called from the process's own signals, so the object may go only once control is back in the
  // event loop.
  setup_->deleteLater();
  setup_ = nullptr;
  Settings_Item->setEnabled(true);
  read_settings_after_the_run();
}

void Tray::read_settings_after_the_run() {
  // A run under way keeps the settings it started with.
  if (window_.Run_Under_Way()) settings_pending_ = true;
  else read_settings();
  refresh_tooltip();
}

void Tray::read_settings() {
  settings_pending_ = false;
  window_.Read_Settings();
  (void)window_.Read_Security_Settings();  // on a value it cannot use, its box; the old one stays
  // The marks follow what the window now holds. setChecked does not emit triggered, so nothing is
  // written back to the file.
  for (const SettingItem& item : setting_items_) item.action->setChecked((window_.*item.setting)());
}

QAction* Tray::add_setting_item(const char* text, const char* section, const char* key,
                                bool (DeliveryWindow::*setting)() const) {
  QAction* action = menu_->addAction(QString::fromUtf8(text));
  action->setCheckable(true);
  action->setChecked((window_.*setting)());
  setting_items_.push_back({action, setting});
  // Qt has already flipped the mark when triggered arrives, so `on` is the new state, and a failed
  // write has to turn it back. The lambda keeps the section and key pointers, which must outlive
  // the action, as string literals do.
  connect(action, &QAction::triggered, this, [this, action, section, key](bool on) {
    if (!Try_Write_Ini(section, key, on ? "1" : "0", window_.Settings_File())) {
      action->setChecked(!on);
      tell("The setting could not be written to " + window_.Settings_File());
      return;
    }
    read_settings_after_the_run();
  });
  return action;
}

void Tray::show_history() {
  if (!history_view_) {
    history_view_ = new SessionHistoryView(history_);
    // Closing deletes the view and clears the QPointer, so the next choice builds a new one with a
    // fresh list of days; one still open is just brought to the front.
    history_view_->setAttribute(Qt::WA_DeleteOnClose);
  }
  history_view_->show();
  history_view_->raise();
  history_view_->activateWindow();
}

// As the closing of the strip: a run under way ends, and so does tolvik.
void Tray::quit() { window_.Quit(); }

void Tray::refresh_tooltip() {
  icon_->setToolTip(Tray_Tooltip_Text(Tooltip_Text(window_.Scheduled_Time(), last_run_)));
}

void Tray::tell(const std::string& message) {
  // Kept before the test for an icon, so that Last_Message holds it without a tray host too.
  last_message_ = message;
  if (!Icon_Shown()) return;
  // Asked anew for each message, as the watcher or the notification server can change while tolvik
  // runs.
  const bool markup = Tray_Messages_Read_As_Markup(QDBusConnection::sessionBus());
  icon_->showMessage(QStringLiteral("Tolvik"), Tray_Message_Text(message, markup), icon_->icon());
}
