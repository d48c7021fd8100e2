#pragma once
// tolvik in the desktop's tray: an icon with the next time and the last result in its tooltip,
// a menu to deliver now, change the settings, read the session history and quit, and a message
// at the end of each run. Every run goes to the session history, tray or not. Without a tray
// (or StatusNotifier) host no icon shows, and tolvik behaves as it always did.
#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fetcher/run_report.h"
#include "tray/session_history.h"

class DeliveryWindow;
class QAction;
class QDBusConnection;
class QMenu;
class QProcess;
class QSystemTrayIcon;
class QWidget;

// Whether the desktop reads the tray's messages as markup. Qt shows a message itself, as plain
// text, unless a StatusNotifier watcher runs on the session `bus`; then it hands the message to the
// desktop's notification server as a notification's body, which a server with the "body-markup"
// capability reads as markup.
bool Tray_Messages_Read_As_Markup(const QDBusConnection& bus);

// A message of the tray as plain text: with `markup`, escaped so that a server reply or a
// setting in it shows as it is.
QString Tray_Message_Text(const std::string& message, bool markup);

// The tooltip's text, shown as plain text: Qt shows text that looks like markup (a refusal
// "-ERR <img ...>") as rich text, so such text goes as markup that shows it exactly.
QString Tray_Tooltip_Text(const std::string& text);

class Tray : public QObject {
 public:
  // `setup_program`: tolvik-setup, beside tolvik. Watches every run of `window` from now on.
  Tray(DeliveryWindow& window, std::string setup_program, SessionHistory& history);
  ~Tray() override;

  // The menu's items, in their order.
  QAction* Deliver_Now_Item;
  QAction* Settings_Item;
  QAction* New_Only_Item;  // checked while [mail] NEWONLY is 1
  QAction* Readable_Item;  // checked while [cl] READABLE is 1
  QAction* History_Item;
  QAction* Quit_Item;

  bool Settings_Open() const { return setup_ != nullptr; }
  std::string Tooltip() const;
  // The last message the tray showed, or would have shown had there been a tray host.
  const std::string& Last_Message() const { return last_message_; }
  // True when the desktop has a tray host and the icon stands in it.
  bool Icon_Shown() const;
  // The history's window while it is open.
  QWidget* History_View() const { return history_view_; }

 private:
  void run_ended(const RunReport& report);
  void deliver_now();
  // Starts tolvik-setup; once it has ended, tolvik.ini is read again (after the run under way,
  // if one is) and the tooltip shows the new time.
  void open_settings();
  void settings_closed();
  void read_settings_after_the_run();
  void read_settings();
  // A check item showing the setting `setting` gives; choosing it writes [section] key = 1 or 0
  // and reads the settings again (after the run under way, if one is).
  QAction* add_setting_item(const char* text, const char* section, const char* key,
                            bool (DeliveryWindow::*setting)() const);
  void show_history();
  void quit();
  void refresh_tooltip();
  void tell(const std::string& message);

  DeliveryWindow& window_;
  const std::string setup_program_;
  SessionHistory& history_;
  std::unique_ptr<QMenu> menu_;
  std::unique_ptr<QSystemTrayIcon> icon_;
  QProcess* setup_ = nullptr;
  bool settings_pending_ = false;  // read again once the run under way has ended
  std::optional<RunReport> last_run_;
  std::string last_message_;
  QPointer<QWidget> history_view_;
  struct SettingItem {
    QAction* action;
    bool (DeliveryWindow::*setting)() const;
  };
  std::vector<SettingItem> setting_items_;
};
