#include <QLabel>
#include <QLineEdit>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/support/pop3_scripts.h"
#include "settings/protect.h"
#include "fetcher/time_text.h"
#include "tests/support/user_data.h"
#include "tests/support/window_fixture.h"

namespace {

TEST(TimeText, IsTheTwelveHourFormWithSecondsWhateverTheLocale) {
  struct Case {
    TimeOfDay time;
    const char* text;
  };
  // Hours 0 and 12 are both written as 12, and 13 becomes 1. The hour has no leading zero, while
  // minutes and seconds keep two digits.
  const Case cases[] = {
      {{0, 0, 0}, "12:00:00 AM"},    {{0, 59, 59}, "12:59:59 AM"},  {{7, 5, 0}, "7:05:00 AM"},
      {{11, 59, 59}, "11:59:59 AM"}, {{12, 0, 0}, "12:00:00 PM"},   {{13, 1, 2}, "1:01:02 PM"},
      {{22, 30, 15}, "10:30:15 PM"}, {{23, 59, 59}, "11:59:59 PM"},
  };
  for (const Case& c : cases) EXPECT_EQ(Time_Text(c.time), c.text);
}

TEST(CutTimeText, CutsElevenAndTenCharacterTextsOnce) {
  struct Case {
    const char* text;
    const char* cut;
    const char* last_two;
  };
  // "10:30:15 PM" has 11 characters and "7:05:00 AM" has 10; both lose the colon and seconds, and
  // the last two characters go to the second argument. "7:05 AM" has 7, so a text already cut
  // passes through unchanged.
  const Case cases[] = {
      {"10:30:15 PM", "10:30 PM", "PM"},
      {"7:05:00 AM", "7:05 AM", "AM"},
      {"12:00:00 AM", "12:00 AM", "AM"},
      {"7:05 AM", "7:05 AM", "xx"},  // other lengths stay
      {"", "", "xx"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // A starting value that no time ends in shows whether the call wrote to it.
    std::string last_two = "xx";
    EXPECT_EQ(Cut_Time_Text(c.text, last_two), c.cut);
    EXPECT_EQ(last_two, c.last_two);
  }
}

TEST(FormLoad, ReadsTheSettingsAndAnnouncesTheTime) {
  WindowFixture f;
  auto settings = WindowFixture::Default_Settings(f.Cyberload_Folder());
  UserData user;
  // The password is stored in its protected form, so the plain text expected below proves that
  // loading turns it back.
  settings[{"mail", "pass"}] = *Protect_Pass("pa ss");
  Frm_POP3_Conn& w = f.Load(settings);

  EXPECT_EQ(w.txt_pop_server.Text, "pop.example.org");
  EXPECT_EQ(w.txt_pop_port.Text, "110");
  EXPECT_EQ(w.txt_user.Text, "bob");
  EXPECT_EQ(w.txt_pass.Text, "pa ss") << "the protected password is turned back";
  EXPECT_EQ(w.Text4.Text, f.Cyberload_Folder());
  EXPECT_EQ(w.Text3.Text, "7:05 AM");
  EXPECT_EQ(w.crlf, "\r\n");
  EXPECT_EQ(w.dot_line, "\r\n.\r\n");
  ASSERT_EQ(f.boxes.shown.size(), 1u);
  EXPECT_EQ(f.boxes.shown[0], (RecordingBoxes::Box{"Tolvik has loaded, and it set to download content at 7:05 AM",
                                                   "Tolvik Loaded...", BoxIcon::Information}));
  // This is the waiting state: nothing on screen, the daily trigger ticking and no run started.
  EXPECT_TRUE(w.isHidden());
  EXPECT_TRUE(w.Timer1.Enabled());
  EXPECT_FALSE(w.Timer2.Enabled());
}

TEST(FormLoad, TextThreeIsCompleteBeforeTheBoxShows) {
  WindowFixture f;
  std::string seen;
  f.boxes.while_open = [&] { seen = f.window ? f.window->Text3.Text : "window not yet made"; };
  // The box runs inside Form_Load, which Load calls on the finished window.
  f.Load();
  EXPECT_EQ(seen, "7:05 AM");
}

TEST(FormLoad, WithoutAValidTimeSaysSoAndNeverFires) {
  struct Case {
    const char* name;
    const char* hour;  // nullptr: no settings file at all
    const char* min;
    const char* ampm;
  };
  // Each case spoils one part of the time, as one bad part is enough to leave the window without a
  // schedule. "7.5" must not be read as 7.
  const Case cases[] = {
      {"no settings file", nullptr, nullptr, nullptr},
      {"hour 13", "13", "05", "AM"},
      {"letters", "seven", "05", "AM"},
      {"a fraction", "7.5", "05", "AM"},
      {"no half of the day", "7", "05", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starting at midnight lets the loop below go through the day from its first minute.
    WindowFixture f({0, 0, 0});
    Settings settings;
    if (c.hour) {
      settings = WindowFixture::Default_Settings(f.Cyberload_Folder());
      settings[{"time", "hour"}] = c.hour;
      settings[{"time", "min"}] = c.min;
      settings[{"time", "ampm"}] = c.ampm;
    }
    Frm_POP3_Conn& w = f.Load(settings);
    if (!c.hour) {
      EXPECT_EQ(w.txt_pop_port.Text, "") << "the settings value replaces the initial 110";
    }
    EXPECT_EQ(f.boxes.shown, (std::vector<RecordingBoxes::Box>{
                                 {"Tolvik has loaded, but no valid time to download content is set. Please run "
                                  "Tolvik Setup.",
                                  "Tolvik Loaded...", BoxIcon::Information}}));
    // 24 * 60 is 1440 ticks, one in each minute of a whole day, so a time wrongly made from the
    // bad values would be met.
    for (int minute = 0; minute < 24 * 60; ++minute) {
      w.Timer1_Timer();
      f.clock.Advance(60);
    }
    EXPECT_TRUE(w.isHidden()) << "never fires";
    EXPECT_TRUE(w.Timer1.Enabled());
  }
}

// The settings are read before start-up (to offer Tolvik Setup) and again at it: a key folder
// that cannot be made private is told once, not twice.
TEST(FormLoad, AnUnusableKeyFolderIsToldOnce) {
  WindowFixture f;
  UserData user;
  ASSERT_TRUE(Protect_Pass("secret"));
  std::filesystem::remove(Protect_Key_Path());
  ASSERT_EQ(mkfifo(Protect_Key_Path().c_str(), 0600), 0);
  Write_Settings(f.Settings_File(), WindowFixture::Default_Settings(f.Cyberload_Folder()));
  Frm_POP3_Conn w({f.clock, f.boxes, f.socket, f.desktop, f.Settings_File()});
  w.Read_Settings();
  w.Form_Load();
  size_t refusals = 0;
  for (const RecordingBoxes::Box& box : f.boxes.shown)
    refusals += box.text.find(Protect_Key_Path()) != std::string::npos;
  EXPECT_EQ(refusals, 1u);
}

TEST(FormLoad, ASettingsFileThatIsAFifoReadsAsNoSettingsWithoutWaiting) {
  WindowFixture f({0, 0, 0});
  const std::string fifo = f.folder.file("tolvik.ini");
  // A plain open of a fifo for reading blocks until something opens it for writing. Nothing does
  // here, so a loader that simply opened the path would hang the test.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  f.window = std::make_unique<Frm_POP3_Conn>(Frm_POP3_Conn::Services{f.clock, f.boxes, f.socket, f.desktop, fifo});
  f.window->Form_Load();
  EXPECT_EQ(f.window->txt_pop_server.Text, "");
  EXPECT_EQ(f.window->Text3.Text, "");
  ASSERT_EQ(f.boxes.shown.size(), 1u);
  EXPECT_EQ(f.boxes.shown[0].title, "Tolvik Loaded...");
}

TEST(FormLoad, DeliverNowRunsAtOnceWithoutTheAnnouncementThenWaitsForTheTime) {
  WindowFixture f({9, 30, 0});
  f.socket.Add_Session(Whole_Session({Mail("a@example.org", "one", "Body\r\n")}));
  auto settings = WindowFixture::Default_Settings(f.Cyberload_Folder());
  // The settings are written and the window made by hand, because the fixture's Load would run
  // Form_Load in the ordinary way, with the announcement.
  for (const auto& [name, value] : settings) Write_Ini(name.first, name.second, value, f.Settings_File());
  f.window = std::make_unique<Frm_POP3_Conn>(
      Frm_POP3_Conn::Services{f.clock, f.boxes, f.socket, f.desktop, f.Settings_File()});
  Frm_POP3_Conn& w = *f.window;
  w.Form_Load(Frm_POP3_Conn::Start::Deliver_Now);

  EXPECT_TRUE(f.boxes.shown.empty()) << "no announcement";
  EXPECT_EQ(w.Text3.Text, "7:05 AM") << "the settings are read as at every start";
  EXPECT_TRUE(w.isVisible());
  // Timer2 on and Timer1 off marks a run under way. In that state a further Deliver_Now answers
  // false.
  EXPECT_TRUE(w.Timer2.Enabled());
  EXPECT_FALSE(w.Timer1.Enabled());
  EXPECT_FALSE(w.Deliver_Now()) << "refused while the run is under way";

  // Stands for Timer2's tick and carries the scripted session through to the hand-off, after which
  // the two timers have changed places again.
  w.Timer2_Timer();
  EXPECT_EQ(w.Lbl_Mail_Count.Caption, "1");
  ASSERT_FALSE(f.desktop.operations.empty());
  EXPECT_EQ(f.desktop.operations.front().what, "start") << "handed to CyberLoad";
  EXPECT_FALSE(w.Timer2.Enabled());
  EXPECT_TRUE(w.Timer1.Enabled()) << "waits for the daily time";
  EXPECT_TRUE(w.isHidden());
  EXPECT_TRUE(w.Deliver_Now()) << "and may deliver again";
}

TEST(Timer1, FiresOnlyInTheScheduledMinute) {
  struct Case {
    const char* name;
    const char* hour;
    const char* min;
    const char* ampm;
    TimeOfDay now;
    bool fires;
  };
  // The minute has to match as a whole, whatever the second, and so does the half of the day. 12
  // AM is hour 0 and 12 PM is hour 12. Values edited by hand are accepted with a leading zero or
  // without one, in either case and with blanks or tabs around them.
  const Case cases[] = {
      {"7:05 AM at its first second", "7", "05", "AM", {7, 5, 0}, true},
      {"7:05 AM late in the minute", "7", "05", "AM", {7, 5, 59}, true},
      {"7:05 AM a minute early", "7", "05", "AM", {7, 4, 59}, false},
      {"7:05 AM in the evening", "7", "05", "AM", {19, 5, 0}, false},
      {"midnight", "12", "00", "AM", {0, 0, 30}, true},
      {"noon", "12", "00", "PM", {12, 0, 1}, true},
      {"12:00 AM is not noon", "12", "00", "AM", {12, 0, 0}, false},
      {"10:30 PM from an 11-character text", "10", "30", "PM", {22, 30, 15}, true},
      {"hand-edited 07, 5 and am fire at 7:05 AM", "07", "5", "am", {7, 5, 0}, true},
      {"blanks around the values", " 7 ", "\t05", "AM ", {7, 5, 0}, true},
      {"pm in lower case", "7", "05", "pm", {19, 5, 0}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WindowFixture f(c.now);
    auto settings = WindowFixture::Default_Settings(f.Cyberload_Folder());
    settings[{"time", "hour"}] = c.hour;
    settings[{"time", "min"}] = c.min;
    settings[{"time", "ampm"}] = c.ampm;
    Frm_POP3_Conn& w = f.Load(settings);
    w.Timer1_Timer();
    EXPECT_EQ(w.isVisible(), c.fires);
    EXPECT_EQ(w.Timer2.Enabled(), c.fires);
    // Firing switches Timer1 off, which is what keeps the next tick in the same minute from firing
    // again.
    EXPECT_EQ(w.Timer1.Enabled(), !c.fires);
  }
}

TEST(Timer1, FiresOncePerDay) {
  WindowFixture f({7, 4, 0});
  Frm_POP3_Conn& w = f.Load();
  int fired = 0;
  // Two days in half-second ticks, 7:04 to 7:04; the delivery run that follows a firing lasts
  // longer than a minute before it arms the trigger again.
  while (f.clock.Now() < 2 * 24 * 3600) {
    if (w.Timer1.Enabled()) {
      w.Timer1_Timer();
      if (!w.Timer1.Enabled()) {
        ++fired;
        // The trigger fires at 7:05:00, and 80 seconds later it is 7:06:20. Armed again before
        // 7:06, it would fire a second time on the same day.
        f.clock.Advance(80);
        // Timer2 is switched off without its tick being run, so no session has to be scripted; the
        // 80 seconds stand in for the delivery.
        w.Timer2.Set_Enabled(false);
        w.Timer1.Set_Enabled(true);
      }
    }
    f.clock.Advance(0.5);
  }
  EXPECT_EQ(fired, 2);
}

TEST(Window, ShowsOnlyTheStatusLineInsideItsClientArea) {
  WindowFixture f;
  Frm_POP3_Conn& w = f.Load();
  EXPECT_EQ(w.windowTitle(), "Tolvik 1.0 Beta");
  // Sizes are given in twips, 1440 to the inch, and scaled by the screen's resolution. At 96 dots
  // per inch 15 twips make a pixel, so 5340 by 600 becomes 356 by 40.
  const double px = w.logicalDpiX() / 1440.0;
  const auto pixels = [px](double twips) { return static_cast<int>(std::lround(twips * px)); };
  EXPECT_EQ(w.size(), QSize(pixels(5340), pixels(600)));
  EXPECT_EQ(w.minimumSize(), w.maximumSize()) << "fixed size";
  EXPECT_FALSE(w.windowFlags() & Qt::WindowMinimizeButtonHint);
  EXPECT_FALSE(w.windowFlags() & Qt::WindowMaximizeButtonHint);
  EXPECT_TRUE(w.windowFlags() & Qt::WindowCloseButtonHint);

  // findChildren also searches nested children, so a widget added at any depth changes this count.
  // The other fields are plain members and don't appear in it.
  const auto children = w.findChildren<QWidget*>();
  EXPECT_EQ(children.size(), 2) << "only Label8 and status are widgets";
  for (const QWidget* child : children)
    EXPECT_TRUE(w.rect().contains(child->geometry())) << child->metaObject()->className();
  EXPECT_EQ(w.Label8->text(), "Status: ");
  EXPECT_EQ(w.Label8->geometry(), QRect(pixels(120), 0, pixels(1815), pixels(255)));
  EXPECT_EQ(w.status->text(), "");
  // In twips the line ends at 120 + 5175 = 5295 of 5340 across and at 240 + 285 = 525 of 600 down,
  // so it stays inside the window.
  EXPECT_EQ(w.status->geometry(), QRect(pixels(120), pixels(240), pixels(5175), pixels(285)));
}

TEST(Window, HiddenFieldsStartWithTheirInitialValues) {
  WindowFixture f;
  Frm_POP3_Conn w({f.clock, f.boxes, f.socket, f.desktop, f.Settings_File()});
  EXPECT_EQ(w.txt_pop_port.Text, "110");
  EXPECT_EQ(w.Lbl_Mail_Count.Caption, "0");
  EXPECT_EQ(w.Cmd_Check_Mail_Box.Caption, "&Recive");
  EXPECT_EQ(w.Cmd_First.Caption, "|<<  First");
  EXPECT_EQ(w.Cmd_Prev.Caption, "<<  &Prev");
  EXPECT_EQ(w.Cmd_Next.Caption, "&Next  >>");
  EXPECT_EQ(w.Cmd_Last.Caption, "&Last  >>|");
  EXPECT_EQ(w.Cmd_GoTo.Caption, "&GoTo");
  for (const CommandButton* b :
       {&w.Cmd_Check_Mail_Box, &w.Cmd_First, &w.Cmd_Prev, &w.Cmd_Next, &w.Cmd_Last, &w.Cmd_GoTo})
    EXPECT_TRUE(b->Enabled);
  EXPECT_TRUE(w.Timer1.Enabled());
  EXPECT_FALSE(w.Timer2.Enabled());
  EXPECT_EQ(w.Timer2.Interval(), 1);
  EXPECT_LE(w.Timer1.Interval(), 1000) << "a tick within the first second of every minute";
  EXPECT_EQ(w.session.cid, Pop3State::Awaiting_Greeting);
  EXPECT_EQ(w.mailbox.mail_total, 0);
  EXPECT_EQ(w.mailbox.mail_from.Entries(), 0);
}

}  // namespace
