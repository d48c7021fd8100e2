// The tray's menu, tooltip and messages on the window's runs, on virtual time. The test
// platform has no tray host: the icon is not shown, and everything else works the same.
#include <QAction>
#include <QComboBox>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTextDocument>
#include <QThread>
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <sys/stat.h>

#include "tests/support/event_loop.h"
#include "tray/first_start.h"
#include "tests/support/pop3_scripts.h"
#include "tray/tray.h"
#include "tests/support/window_fixture.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> Mails(int count) {
  std::vector<std::string> mails;
  for (int k = 1; k <= count; ++k) mails.push_back(Mail("s" + std::to_string(k) + "@example.org", "Note", "Body\r\n"));
  return mails;
}

// A loaded window with a tray, a history and a setup program of its own. The order of the members
// matters: the tray takes the three before it, and as destruction runs in reverse, it goes before
// the history it works on. Tests drive it through the tray's items or by calling Timer2_Timer, and
// read back the tooltip, Last_Message and the history's files.
struct TrayFixture : WindowFixture {
  Frm_POP3_Conn& w = Load();
  SessionHistory history{folder.file("state")};
  // tolvik-setup's stand-in: replaces tolvik.ini with new.ini, as a save would.
  std::string setup_program = folder.file("tolvik-setup");
  std::unique_ptr<Tray> tray = std::make_unique<Tray>(w, setup_program, history);

  // The script's paths stand in single quotes for the shell. Without Prepare_Save there is no
  // new.ini, so cp fails and tolvik.ini stays as it was.
  TrayFixture() {
    Write_File(setup_program, "#!/bin/sh\ncp '" + folder.file("new.ini") + "' '" + Settings_File() + "'\n");
    fs::permissions(setup_program, fs::perms::owner_all);
  }

  // Settings that the stand-in saves: the default ones at 9:30 PM.
  void Prepare_Save() {
    Settings settings = Default_Settings(Cyberload_Folder());
    settings[{"time", "hour"}] = "9";
    settings[{"time", "min"}] = "30";
    settings[{"time", "ampm"}] = "PM";
    Write_Settings(folder.file("new.ini"), settings);
  }

  // Runs Qt's events until the run started now has ended (on virtual time it takes no real time).
  void Deliver_Now() {
    // An enabled Timer2 stands for a run under way: the item must enable it, and the wait ends
    // when the run disables it. A failed ASSERT leaves only this function, and the calling test
    // goes on.
    tray->Deliver_Now_Item->trigger();
    ASSERT_TRUE(w.Timer2.Enabled());
    ASSERT_TRUE(Run_Until([&] { return !w.Timer2.Enabled(); }));
  }
};

TEST(Tray, OffersTheFourItemsAndTellsTheNextTimeBeforeAnyRun) {
  TrayFixture f;
  std::vector<std::string> items;
  for (QAction* item : {f.tray->Deliver_Now_Item, f.tray->Settings_Item, f.tray->New_Only_Item, f.tray->Readable_Item,
                        f.tray->History_Item, f.tray->Quit_Item})
    items.push_back(item->text().toStdString());
  EXPECT_EQ(items, (std::vector<std::string>{"Deliver now", "Settings\u2026", "Deliver only new mail",
                                             "Readable messages", "Session history\u2026", "Quit"}));
  for (QAction* item : {f.tray->New_Only_Item, f.tray->Readable_Item}) {
    EXPECT_TRUE(item->isCheckable());
    EXPECT_FALSE(item->isChecked()) << "not set";
  }
  EXPECT_EQ(f.tray->Tooltip(), "Next: 7:05 AM \u00b7 Last: none yet");
  EXPECT_FALSE(f.tray->Icon_Shown()) << "no tray host here";
}

TEST(Tray, DeliverNowRunsTheDeliveryAndTellsAndRecordsIt) {
  TrayFixture f;
  f.socket.Add_Session(Whole_Session(Mails(3)));
  // Asked again while the run hands off to CyberLoad: refused, the run goes on.
  bool asked_again = false;
  // on_start is called inside the run that Deliver_Now below waits for, so both ways of asking,
  // the window's method and the menu item, meet a run under way.
  f.desktop.on_start = [&] {
    asked_again = !f.w.Deliver_Now();
    f.tray->Deliver_Now_Item->trigger();
  };
  f.Deliver_Now();
  EXPECT_TRUE(asked_again);
  EXPECT_EQ(f.socket.connects, 1);
  EXPECT_EQ(f.tray->Tooltip(), "Next: 7:05 AM \u00b7 Last: 3 messages sent, 7:06 AM");
  EXPECT_EQ(f.tray->Last_Message(), "3 messages sent to the handheld");

  const std::string line = Read_File(f.history.History_File());
  EXPECT_TRUE(line.ends_with(" AM | pop.example.org | 3 messages | 3 files written | handed to CyberLoad\n")) << line;
  struct stat info {};
  ASSERT_EQ(stat(f.history.History_File().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  ASSERT_EQ(f.history.Days().size(), 1u);
  const std::string day_log = Read_File(f.history.Day_File(f.history.Days()[0]));
  // RETR 3 shows that the log reaches the third message. The login before it was sent with s3cret,
  // which must not be in the file.
  EXPECT_NE(day_log.find("RETR 3"), std::string::npos);
  EXPECT_EQ(day_log.find("s3cret"), std::string::npos) << "never the password";
}

TEST(Tray, TheNoMailRepeatIsRecordedAndToldOnce) {
  TrayFixture f;
  f.socket.Add_Session(Login("bob", "s3cret", 0) + List({}) + Quit());
  f.socket.Add_Session(Login("bob", "s3cret", 0) + List({}) + Quit());
  f.w.Timer2_Timer();
  f.w.Timer2_Timer();
  // Two connections but one line: the second run does go to the server, and only its record is
  // left out.
  EXPECT_EQ(f.socket.connects, 2);
  EXPECT_EQ(f.tray->Last_Message(), "No new mail");
  const std::string lines = Read_File(f.history.History_File());
  EXPECT_TRUE(lines.ends_with(" | pop.example.org | no new mail\n")) << lines;
  EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 1) << lines;
}

TEST(Tray, ASavedSetupIsReadAgainAndTheTooltipShowsTheNewTime) {
  TrayFixture f;
  f.Prepare_Save();
  // The item starts the script and returns. The script's end is noticed in the event loop, so the
  // item stays disabled until Run_Until has let the events through.
  f.tray->Settings_Item->trigger();
  EXPECT_TRUE(f.tray->Settings_Open());
  EXPECT_FALSE(f.tray->Settings_Item->isEnabled()) << "one setup at a time";
  ASSERT_TRUE(Run_Until([&] { return !f.tray->Settings_Open(); }));
  EXPECT_TRUE(f.tray->Settings_Item->isEnabled());
  EXPECT_EQ(f.w.Text3.Text, "9:30 PM");
  EXPECT_EQ(f.tray->Tooltip(), "Next: 9:30 PM \u00b7 Last: none yet");
}

TEST(Tray, ASavedSetupChangesHowTheNextSessionIsSecured) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> mail;  // saved besides the default settings
    TlsMode mode;
    std::vector<RecordingBoxes::Box> boxes;
  };
  // Port 995 turns TLS on without a tls entry. The last case has that port too, yet the mode stays
  // Off: an unknown value keeps the way that was in force before the save, and the port does not
  // decide in its place.
  const Case cases[] = {
      {"port 995", {{"port", "995"}}, TlsMode::On, {}},
      {"starttls", {{"tls", "starttls"}}, TlsMode::Starttls, {}},
      {"an unknown value keeps the earlier way",
       {{"tls", "maybe"}, {"port", "995"}},
       TlsMode::Off,
       {{"Unknown value \"maybe\" of TLS in the [mail] section of tolvik.ini: TLS takes on, off or starttls.", "Tolvik",
         BoxIcon::None}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TrayFixture f;
    f.boxes.shown.clear();
    Settings settings = WindowFixture::Default_Settings(f.Cyberload_Folder());
    for (const auto& [key, value] : c.mail) settings[{"mail", key}] = value;
    Write_Settings(f.folder.file("new.ini"), settings);
    f.tray->Settings_Item->trigger();
    ASSERT_TRUE(Run_Until([&] { return !f.tray->Settings_Open(); }));
    // The mode is checked without a run, since reading the saved settings already hands it to the
    // socket.
    EXPECT_EQ(f.socket.tls_mode, c.mode);
    EXPECT_EQ(f.boxes.shown, c.boxes);
    EXPECT_FALSE(f.w.Unloaded()) << "tolvik runs on";
  }
}

TEST(Tray, ARunUnderWayKeepsItsSettingsUntilItEnds) {
  TrayFixture f;
  f.Prepare_Save();
  f.socket.Add_Session(Whole_Session(Mails(1)));
  std::string time_in_the_run;
  // The nested Run_Until lets the setup save and exit while the run is still in its hand-off, so
  // the new settings are in tolvik.ini before the run ends. Text3 must show the old time in here
  // and the new one once Deliver_Now has returned.
  f.desktop.on_start = [&] {
    f.tray->Settings_Item->trigger();
    EXPECT_TRUE(Run_Until([&] { return !f.tray->Settings_Open(); }));
    time_in_the_run = f.w.Text3.Text;
  };
  f.Deliver_Now();
  EXPECT_EQ(time_in_the_run, "7:05 AM");
  EXPECT_EQ(f.w.Text3.Text, "9:30 PM");
  EXPECT_EQ(f.tray->Tooltip(), "Next: 9:30 PM \u00b7 Last: 1 message sent, 7:06 AM");
}

TEST(Tray, ASettingItemIsWrittenAndUsedFromTheNextRun) {
  struct Case {
    // Pointers to members let one body serve both items: the action to trigger and the window's
    // field that it sets, with the entry of tolvik.ini between them.
    QAction* Tray::*item;
    const char* section;
    const char* key;
    bool Frm_POP3_Conn::*field;
  };
  const Case cases[] = {
      {&Tray::New_Only_Item, "mail", "newonly", &Frm_POP3_Conn::new_only},
      {&Tray::Readable_Item, "cl", "readable", &Frm_POP3_Conn::readable},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    TrayFixture f;
    // unique_ptr has no ->* operator, so the tray is dereferenced first.
    QAction* item = (*f.tray).*c.item;
    item->trigger();
    EXPECT_EQ(Read_Ini(c.section, c.key, f.Settings_File()), "1");
    EXPECT_TRUE(f.w.*c.field);
    EXPECT_TRUE(item->isChecked());
    EXPECT_EQ(Read_Ini("mail", "server", f.Settings_File()), "pop.example.org") << "the rest stays";
    item->trigger();
    EXPECT_EQ(Read_Ini(c.section, c.key, f.Settings_File()), "0");
    EXPECT_FALSE(f.w.*c.field);

    // On during a run: that run goes on as it started.
    f.socket.Add_Session(Whole_Session(Mails(1)));
    // Starts as true, so that the check below fails if on_start is never called.
    bool on_in_the_run = true;
    f.desktop.on_start = [&] {
      item->trigger();
      on_in_the_run = f.w.*c.field;
    };
    f.Deliver_Now();
    EXPECT_FALSE(on_in_the_run);
    EXPECT_EQ(Read_Ini(c.section, c.key, f.Settings_File()), "1");
    EXPECT_TRUE(f.w.*c.field);
    EXPECT_TRUE(item->isChecked());
  }
}

TEST(Tray, ASettingThatCannotBeWrittenIsTold) {
  TrayFixture f;
  // A folder where tolvik.ini stood: no file can replace it.
  fs::remove(f.Settings_File());
  // The folder is not empty, so a file cannot be renamed over it, and it cannot be removed as an
  // empty one either.
  fs::create_directories(f.Settings_File() + "/taken");
  f.tray->Readable_Item->trigger();
  // trigger toggles a checkable action before the tray hears of it, so after the failed write the
  // tray has to set the mark back.
  EXPECT_FALSE(f.tray->Readable_Item->isChecked());
  EXPECT_EQ(f.tray->Last_Message(), "The setting could not be written to " + f.Settings_File());
}

TEST(Tray, ASetupThatCannotStartIsTold) {
  TrayFixture f;
  // With the program gone, the process fails to start. Settings_Open must still turn false, or the
  // item would stay disabled.
  fs::remove(f.setup_program);
  f.tray->Settings_Item->trigger();
  ASSERT_TRUE(Run_Until([&] { return !f.tray->Settings_Open(); }));
  EXPECT_EQ(f.tray->Last_Message(), "Tolvik Setup could not be started: " + f.setup_program);
  EXPECT_TRUE(f.tray->Settings_Item->isEnabled());
  EXPECT_EQ(f.w.Text3.Text, "7:05 AM");
}

TEST(Tray, SessionHistoryShowsTheRunsReadOnly) {
  TrayFixture f;
  // S is what the server sends and C what the client must send, in turn; the script ends at the
  // refusal.
  f.socket.Add_Session({S(Greeting), C("USER bob\r\n"), S("+OK\r\n"), C("PASS s3cret\r\n"),
                        S("-ERR [AUTH] Authentication failed.\r\n")});
  f.w.Timer2_Timer();
  EXPECT_EQ(f.tray->Last_Message(), "Login refused \u2014 open Settings");

  f.tray->History_Item->trigger();
  QWidget* view = f.tray->History_View();
  ASSERT_NE(view, nullptr);
  EXPECT_TRUE(view->isVisible());
  auto* log = view->findChild<QPlainTextEdit*>();
  auto* source = view->findChild<QComboBox*>();
  ASSERT_TRUE(log && source);
  EXPECT_TRUE(log->isReadOnly());
  const std::string shown = log->toPlainText().toStdString();
  EXPECT_EQ(shown, Read_File(f.history.History_File()));
  EXPECT_NE(shown.find("the server refused the login: -ERR [AUTH] Authentication failed."), std::string::npos);

  ASSERT_EQ(source->count(), 2) << "all runs, then today";
  // Entry 0 is the history of the runs and entry 1 the one day recorded. Choosing it loads that
  // day's log into the same text box.
  source->setCurrentIndex(1);
  const std::string day = log->toPlainText().toStdString();
  EXPECT_NE(day.find("PASS COMMAND SENT"), std::string::npos) << day;
  EXPECT_EQ(day.find("s3cret"), std::string::npos);

  f.tray->History_Item->trigger();
  EXPECT_EQ(f.tray->History_View(), view) << "one window, brought up again";
}

// A history folder planted as a link is not written into, and the tray says so.
TEST(Tray, AHistoryFolderThatIsALinkIsNotUsedAndTheTraySaysSo) {
  TrayFixture f;
  TempFolder documents;
  // The link has to be made before the first run, while nothing stands at the folder's path yet.
  fs::create_directory_symlink(documents.path(), f.history.Folder());
  f.socket.Add_Session({S(Greeting), C("USER bob\r\n"), S("+OK\r\n"), C("PASS s3cret\r\n"),
                        S("-ERR [AUTH] Authentication failed.\r\n")});
  f.w.Timer2_Timer();
  EXPECT_EQ(f.tray->Last_Message(), "Login refused \u2014 open Settings\nThe session history is not kept: " +
                                        f.history.Folder() + " is a link, not a folder");
  // The tray has already asked for the reason to build its message, so nothing is left to tell.
  EXPECT_EQ(f.history.Unfit_Folder_Once(), "") << "told";
  EXPECT_TRUE(fs::is_empty(documents.path()));
}

// Years of runs would take gigabytes to show: only the last 1 MB of them, from a line's start,
// and where the older ones are.
TEST(Tray, SessionHistoryShowsOnlyTheLastRunsOfALongHistory) {
  TrayFixture f;
  std::filesystem::create_directories(f.history.Folder());
  std::string runs;
  // The runs are numbered so that no two lines are equal, and a tail cut at a wrong place cannot
  // match by chance. The file grows to at least 3 MB, three times what is shown.
  for (int run = 0; runs.size() < (3u << 20); ++run)
    runs += "2026-12-22 7:06:31 AM | pop.example.org | run " + std::to_string(run) + " | no new mail\n";
  Write_File(f.history.History_File(), runs);
  f.tray->History_Item->trigger();
  ASSERT_NE(f.tray->History_View(), nullptr);
  auto* log = f.tray->History_View()->findChild<QPlainTextEdit*>();
  ASSERT_NE(log, nullptr);
  const std::string shown = log->toPlainText().toStdString();
  const std::string note =
      "Only the last 1 MB is shown here; the older runs are in " + f.history.History_File() + "\n\n";
  ASSERT_TRUE(shown.starts_with(note)) << shown.substr(0, 200);
  const std::string tail = shown.substr(note.size());
  EXPECT_TRUE(runs.ends_with(tail)) << "the newest runs, as they are";
  EXPECT_TRUE(tail.starts_with("2026-12-22 ")) << "from a line's start";
  // A line here is under 70 octets, so moving on to the next line's start costs less than the 200
  // allowed below 1 MB (1,048,576 octets).
  EXPECT_GT(tail.size(), (1u << 20) - 200);
  EXPECT_LE(tail.size(), 1u << 20);
}

TEST(FirstStart, WithoutATimeTheSetupIsOfferedAndWhatItSavesIsUsed) {
  struct Case {
    const char* name;
    bool time_set;
    bool agrees;
    bool setup_runs;
    const char* time_after;
  };
  // agrees is the answer to the question, and it counts only if the question is put: in the last
  // case it is true, and still the setup does not run.
  const Case cases[] = {
      {"no time, setup wanted", false, true, true, "9:30 PM"},
      {"no time, setup declined", false, false, false, ""},
      {"a time set", true, true, false, "7:05 AM"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WindowFixture f;
    Settings settings = WindowFixture::Default_Settings(f.Cyberload_Folder());
    // Leaving out the hour alone is enough for the time to count as not set.
    if (!c.time_set) settings.erase({"time", "hour"});
    Write_Settings(f.Settings_File(), settings);
    Frm_POP3_Conn w({f.clock, f.boxes, f.socket, f.desktop, f.Settings_File()});
    bool asked = false, ran = false;
    // The two callbacks take the place of the question and of the setup program. The second one
    // saves a time, which the window must have read again when this call returns, since Text3 is
    // checked right after it without running any events.
    Offer_Setup_Without_Time(
        w,
        [&] {
          asked = true;
          return c.agrees;
        },
        [&] {
          ran = true;
          Write_Settings(f.Settings_File(),
                         {{{"time", "hour"}, "9"}, {{"time", "min"}, "30"}, {{"time", "ampm"}, "PM"}});
        });
    EXPECT_EQ(asked, !c.time_set);
    EXPECT_EQ(ran, c.setup_runs);
    EXPECT_EQ(w.Text3.Text, c.time_after);
  }
}

TEST(Tray, QuitEndsTolvikAsClosingTheStripDoes) {
  TrayFixture f;
  f.tray->Quit_Item->trigger();
  EXPECT_TRUE(f.w.Unloaded());
}

// The desktop's notification server: answers GetCapabilities with its capabilities.
class NotificationServer : public QDBusVirtualObject {
 public:
  explicit NotificationServer(QStringList capabilities) : capabilities_(std::move(capabilities)) {}
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    // false leaves the message unhandled, and Qt then answers the caller with an error.
    if (message.member() != QStringLiteral("GetCapabilities")) return false;
    return connection.send(message.createReply(QVariant(capabilities_)));
  }
  QString introspect(const QString&) const override { return {}; }

 private:
  QStringList capabilities_;
};

// A session bus of the test's own, which starts no service of the machine's, with the desktop's
// side on a connection of its own: the name of a StatusNotifier watcher, and a notification
// server answering in a thread of its own while tolvik waits for it.
struct PrivateBus {
  TempFolder folder;
  QProcess daemon;
  QString address;
  QThread server_thread;
  // Lives in server_thread, so that thread has to end before this is destroyed; the destructor
  // waits for it. Null when the bus has no notification server.
  std::unique_ptr<NotificationServer> server;

  PrivateBus(bool watcher, const std::optional<QStringList>& capabilities) {
    const std::string config = folder.file("bus.conf");
    // The policy lets a client own any name, which registering the two services below needs.
    Write_File(
        config,
        "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
        " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
        "<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen><auth>EXTERNAL</auth>\n"
        "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
        "<allow own=\"*\"/></policy>"
        "</busconfig>\n");
    // --nofork keeps the daemon as the process that QProcess holds, so that kill ends it.
    // --print-address writes the address, which is chosen at the start, to the output read below.
    daemon.start(QStringLiteral("dbus-daemon"),
                 {"--config-file=" + QString::fromStdString(config), "--nofork", "--print-address"});
    // On a timeout the address stays empty, which the test checks before it uses the bus.
    if (!daemon.waitForReadyRead(5000)) return;
    address = QString::fromUtf8(daemon.readLine()).trimmed();
    QDBusConnection desktop = QDBusConnection::connectToBus(address, QStringLiteral("tolvik-test-desktop"));
    if (watcher) desktop.registerService(QStringLiteral("org.kde.StatusNotifierWatcher"));
    if (capabilities) {
      server = std::make_unique<NotificationServer>(*capabilities);
      // The move comes before the object is registered. The test's thread is blocked while it
      // waits for the reply, so a server living there could not answer.
      server->moveToThread(&server_thread);
      server_thread.start();
      desktop.registerVirtualObject(QStringLiteral("/org/freedesktop/Notifications"), server.get());
      desktop.registerService(QStringLiteral("org.freedesktop.Notifications"));
    }
  }
  ~PrivateBus() {
    // connectToBus returns the existing connection for a name already in use, so without these two
    // calls the next case would get the old bus instead of its own.
    QDBusConnection::disconnectFromBus(QStringLiteral("tolvik-test-desktop"));
    QDBusConnection::disconnectFromBus(QStringLiteral("tolvik-test"));
    server_thread.quit();
    server_thread.wait();
    daemon.kill();
    daemon.waitForFinished();
  }
  QDBusConnection Tolviks_Connection() const {
    return QDBusConnection::connectToBus(address, QStringLiteral("tolvik-test"));
  }
};

// The tooltip as a tray shows it: Qt's own tooltip, and hosts reading it as Qt does, take text
// that looks like markup as rich text.
std::string Shown_Tooltip(const QString& tooltip) {
  QTextDocument shown;
  if (Qt::mightBeRichText(tooltip)) shown.setHtml(tooltip);
  else shown.setPlainText(tooltip);
  return shown.toPlainText().toStdString();
}

// What counts is the text after a tray has read it: whichever form Tray_Tooltip_Text gives, the
// result must be the input again. The entities in the third text have to come out as the
// characters typed there, not decoded into a tag.
TEST(TrayTooltip, ShowsTheServersTextAsPlainText) {
  const char* const texts[] = {
      "Next: 7:05 AM \u00b7 Last: 3 messages sent, 7:06 AM",
      "Next: 7:05 AM \u00b7 Last: the server refused the login: -ERR <img src=x> <b>Locked</b>",
      "Next: 7:05 AM \u00b7 Last: -ERR &lt;b&gt; & \"gone\"",
      "<!DOCTYPE html><p>-ERR</p>",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    EXPECT_EQ(Shown_Tooltip(Tray_Tooltip_Text(text)), text);
  }
  EXPECT_EQ(Tray_Tooltip_Text(texts[0]).toStdString(), texts[0]) << "plain text goes as it is";
}

TEST(TrayMessage, IsEscapedOnlyWhereTheDesktopReadsMarkup) {
  struct Case {
    const char* name;
    bool watcher;
    std::optional<QStringList> capabilities;
    bool markup;
  };
  // Escaping needs both a watcher and a server that lists body-markup. The first case has such a
  // server but no watcher, so the answer is false; nullopt in the last one means that no server is
  // registered at all.
  const Case cases[] = {
      {"no StatusNotifier watcher: Qt shows the message itself", false, QStringList{"body", "body-markup"}, false},
      {"a watcher and a server that reads markup", true, QStringList{"actions", "body", "body-markup"}, true},
      {"a watcher and a server of plain bodies", true, QStringList{"body"}, false},
      {"a watcher and no notification server", true, std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PrivateBus bus(c.watcher, c.capabilities);
    ASSERT_FALSE(bus.address.isEmpty()) << "dbus-daemon did not start";
    const QDBusConnection connection = bus.Tolviks_Connection();
    ASSERT_TRUE(connection.isConnected());
    EXPECT_EQ(Tray_Messages_Read_As_Markup(connection), c.markup);
  }
  // Nothing listens at this address, so the connection is never made, and the answer has to be
  // false.
  EXPECT_FALSE(Tray_Messages_Read_As_Markup(
      QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent"), QStringLiteral("tolvik-test-none"))))
      << "no session bus";

  const std::string refusal = "the server refused the login: -ERR <b>Locked</b> & \"gone\" <img src=x>";
  EXPECT_EQ(Tray_Message_Text(refusal, false).toStdString(), refusal);
  // The angle brackets, the ampersand and the double quotes become entities, while the text around
  // them stays. With false, the same text passed through unchanged.
  EXPECT_EQ(Tray_Message_Text(refusal, true).toStdString(),
            "the server refused the login: -ERR &lt;b&gt;Locked&lt;/b&gt; &amp; &quot;gone&quot; &lt;img src=x&gt;");
  EXPECT_EQ(Tray_Message_Text("3 messages sent to the handheld", true).toStdString(),
            "3 messages sent to the handheld");
  EXPECT_EQ(Tray_Message_Text("Login refused \u2014 open Settings", true).toStdString(),
            "Login refused \u2014 open Settings");
}

}  // namespace
