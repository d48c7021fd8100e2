// The real tolvik in a desktop with a tray (Xvfb, openbox and trayer), started without settings
// and steered only through its tray menu: the setup offered at the first start, the icon in the
// tray, Deliver now against a private Dovecot, the session history, Settings changing the daily
// time without a restart, and Quit during a run. The checks share that one run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>

#include "tests/support/private_user.h"
#include "tests/support/temp_folder.h"
#include "tests/support/x_session.h"
#include "tests/support/xdo_input.h"  // last: it brings Xlib's macros

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;

const std::string User = TOLVIK_DOVECOT_USER;
const std::string Password = TOLVIK_DOVECOT_PASSWORD;
const fs::path Dovecot_Dir = TOLVIK_DOVECOT_DIR;
const fs::path Screenshot_Dir = TOLVIK_SCREENSHOT_DIR;

constexpr const char* Box_Title = "Tolvik";
constexpr const char* Setup_Title = "Tolvik Setup";
constexpr const char* Loaded_Title = "Tolvik Loaded...";
constexpr const char* Strip_Title = "Tolvik 1.0 Beta";
constexpr const char* History_Title = "Tolvik Session History";

// tolvik's wall clock: the date and the time it starts at; the monotonic clock stays real.
constexpr const char* Fake_Date = "2024-06-03";
constexpr int Fake_Start_Seconds = 7 * 3600 + 3 * 60 + 40;  // 7:03:40 AM

// The tray's menu items, in their order.
enum class Item { Deliver_Now, Settings, New_Mail_Only, Readable_Messages, SessionHistory, Quit };

// The icon's colours (dist/tolvik.svg): the handheld's blue and the letter's yellow.
struct Rgb {
  int r, g, b;
};
constexpr Rgb Handheld_Blue{0x2f, 0x5d, 0x8a};
constexpr Rgb Letter_Yellow{0xff, 0xd3, 0x5c};

struct Picture {
  int width = 0, height = 0;
  std::string pixels;  // RGB, row by row
  Rgb At(int x, int y) const {
    const size_t at = (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 3;
    return {static_cast<unsigned char>(pixels[at]), static_cast<unsigned char>(pixels[at + 1]),
            static_cast<unsigned char>(pixels[at + 2])};
  }
};

// A binary PPM (P6, maxval 255) as ImageMagick writes it; empty on anything else.
Picture Read_Ppm(const std::string& path) {
  Picture picture;
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return picture;
  int maxval = 0;
  if (std::fscanf(file, "P6 %d %d %d", &picture.width, &picture.height, &maxval) == 3 && maxval == 255 &&
      std::fgetc(file) != EOF) {
    picture.pixels.resize(static_cast<size_t>(picture.width) * static_cast<size_t>(picture.height) * 3);
    if (std::fread(picture.pixels.data(), 1, picture.pixels.size(), file) != picture.pixels.size()) picture = {};
  } else {
    picture = {};
  }
  std::fclose(file);
  return picture;
}

bool Near(Rgb a, Rgb b) { return std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b) <= 24; }

// Where the icon stands: the box of its blue pixels in the band of the tray at the top of the
// screen, with the count of its blue and yellow pixels.
struct IconPlace {
  int blue = 0, yellow = 0;
  int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
  bool Found() const { return blue >= 20 && yellow >= 10; }
  int Center_X() const { return (left + right) / 2; }
  int Center_Y() const { return (top + bottom) / 2; }
};

IconPlace Find_Icon(const Picture& picture, int band_height) {
  IconPlace place;
  for (int y = 0; y < std::min(band_height, picture.height); ++y)
    for (int x = 0; x < picture.width; ++x) {
      const Rgb pixel = picture.At(x, y);
      if (Near(pixel, Letter_Yellow)) ++place.yellow;
      if (!Near(pixel, Handheld_Blue)) continue;
      ++place.blue;
      place.left = std::min(place.left, x);
      place.right = std::max(place.right, x);
      place.top = std::min(place.top, y);
      place.bottom = std::max(place.bottom, y);
    }
  return place;
}

struct TrayRun {
  std::string failure;  // where the run stopped short; empty when it went the whole way
  fs::path folder;
  std::string port;
  bool setup_offered = false;       // the first start without settings offered the setup
  bool went_on_after_save = false;  // and announced the saved time once it was saved
  IconPlace icon;
  bool strip_shown_by_deliver_now = false;
  bool history_window_shown = false;
  std::string history_after_deliver_now;
  int new_minute = -1;       // the minute Settings set, at 7 AM
  long strip_shown_at = -1;  // tolvik's time of day, in seconds, when the trigger fired
  bool quit_ended_tolvik = false;
  double quit_seconds = -1;  // from Quit to the end of the process
};

class DisplayRun {
 public:
  DisplayRun(XSession& x, XdoInput& keys, TrayRun& run) : x_(x), keys_(keys), run_(run) {}

  // Takes a screenshot: a PNG kept in the build folder for a look, and a PPM to read here.
  Picture Screenshot(const std::string& name) {
    fs::create_directories(Screenshot_Dir);
    const fs::path png = Screenshot_Dir / (name + ".png");
    const fs::path ppm = run_.folder / (name + ".ppm");
    const std::string command = "DISPLAY=" + x_.Display_Name() + " import -window root '" + png.string() +
                                "' && convert '" + png.string() + "' '" + ppm.string() + "'";
    if (std::system(command.c_str()) != 0) return {};
    return Read_Ppm(ppm.string());
  }

  // Opens the tray's menu with a right click on the icon and picks `item` with the keys.
  void Choose(Item item) {
    keys_.Click(run_.icon.Center_X(), run_.icon.Center_Y(), 3);
    std::this_thread::sleep_for(700ms);  // the menu pops up and takes the keyboard
    for (int i = 0; i <= static_cast<int>(item); ++i) keys_.Press({"Down"});
    keys_.Press({"Return"});
  }

  // Chooses an item whose window may be asked for again; on a loaded machine the menu can come
  // up after its keys were typed, so a choice that shows nothing is closed and made again.
  bool Choose_Until(Item item, const std::function<bool()>& shown, std::chrono::milliseconds timeout) {
    for (int attempt = 0; attempt < 3; ++attempt) {
      Choose(item);
      if (Wait_Until(shown, timeout)) return true;
      keys_.Press({"Escape"});  // a menu still open
    }
    return false;
  }

  // Rests the pointer on the icon, coming in from outside, and takes a screenshot of its tooltip.
  void Hover_Over_Icon(const std::string& screenshot) {
    keys_.Point_At(0, 400);
    std::this_thread::sleep_for(200ms);
    keys_.Point_At(run_.icon.Center_X() - 2, run_.icon.Center_Y());
    std::this_thread::sleep_for(100ms);
    keys_.Point_At(run_.icon.Center_X(), run_.icon.Center_Y());
    std::this_thread::sleep_for(2s);
    (void)Screenshot(screenshot);
    keys_.Point_At(0, 400);
  }

  bool Focus_On(const char* title, std::chrono::milliseconds timeout = 15s) {
    return Wait_Until([&] { return x_.Focused_Window_Name() == title; }, timeout);
  }

  // tolvik's time of day in seconds: its fake clock started at Fake_Start_Seconds with it.
  long Tolvik_Time() const {
    return Fake_Start_Seconds + std::chrono::duration_cast<std::chrono::seconds>(Steady::now() - started_).count();
  }

  std::string Run() {
    const fs::path& test = run_.folder;
    const pid_t trayer =
        x_.Start_Client({"trayer", "--edge", "top", "--align", "right", "--widthtype", "pixel", "--width", "120",
                         "--height", std::to_string(Tray_Height), "--transparent", "false", "--tint", "0x808080"},
                        (test / "trayer.log").string());
    if (trayer == 0 || !Wait_Until([&] { return x_.Has_Window("panel"); })) return "trayer did not start";
    fs::remove_all(Screenshot_Dir);

    // No tolvik.ini: tolvik offers the setup first.
    started_ = Steady::now();
    const std::string fake_start = std::string(Fake_Date) + " 07:03:40";
    tolvik_ = x_.Start_Client({"faketime", "-m", "--exclude-monotonic", fake_start, "tolvik"},
                              (test / "tolvik.log").string());
    if (tolvik_ == 0) return "tolvik did not start: is faketime installed?";
    run_.setup_offered = Focus_On(Box_Title);
    if (!run_.setup_offered) return "no offer to open Tolvik Setup";
    keys_.Press({"Return"});  // Yes
    if (!Focus_On(Setup_Title)) return "the offer did not open Tolvik Setup";
    const std::string cyberload = (test / "CyberLoad").string() + "/";
    Fill_Setup(keys_, {"127.0.0.1", run_.port, User, Password, "11", "00", cyberload, "None"});
    if (!Wait_Until([&] { return !x_.Has_Window(Setup_Title); }, 10s)) return "the setup did not end on its save";
    run_.went_on_after_save = Focus_On(Loaded_Title);
    if (!run_.went_on_after_save) return "tolvik did not go on after the save";
    keys_.Press({"Return"});

    Wait_Until([&] { return (run_.icon = Find_Icon(Screenshot("tray"), Tray_Height)).Found(); }, 10s);
    if (!run_.icon.Found()) return "the icon is not in the tray (see tray.png)";
    Hover_Over_Icon("tooltip-at-start");

    // Deliver now: one message, no CyberLoad in the folder, so the run ends on its box.
    Choose(Item::Deliver_Now);
    run_.strip_shown_by_deliver_now = Wait_Until([&] { return x_.Has_Window(Strip_Title); }, 5s);
    if (!run_.strip_shown_by_deliver_now) return "Deliver now started no run";
    if (!Focus_On(Box_Title, 40s)) return "no box for the missing CyberLoad";
    keys_.Press({"Return"});
    const fs::path history = test / "state/tolvik/history.log";
    Wait_Until([&] { return Read_File(history.string()).find('\n') != std::string::npos; }, 10s);
    run_.history_after_deliver_now = Read_File(history.string());
    (void)Screenshot("run-ended");  // the tray's message about the run

    run_.history_window_shown = Choose_Until(
        Item::SessionHistory, [&] { return x_.Has_Window(History_Title); }, 5s);
    std::this_thread::sleep_for(500ms);  // drawn
    (void)Screenshot("session-history");
    if (run_.history_window_shown) {
      if (Focus_On(History_Title, 5s)) keys_.Press({"Escape"});
      Wait_Until([&] { return !x_.Has_Window(History_Title); }, 5s);
    }

    // Settings: the next minute that leaves time to fill the dialog becomes the daily time.
    Choose(Item::Settings);
    if (!Focus_On(Setup_Title)) return "Settings did not open Tolvik Setup";
    const long now = Tolvik_Time();
    run_.new_minute = static_cast<int>((now / 60 + (now % 60 <= 40 ? 1 : 2)) % 60);
    if (now / 3600 != 7 || run_.new_minute < 4) return "the fake clock is not where this test expects it";
    char minute[3];
    std::snprintf(minute, sizeof minute, "%02d", run_.new_minute);
    // Only the time changes: the dialog opens with the rest, the stored password kept.
    Fill_Setup(keys_, {"", "", "", "", "7", minute, "", ""});
    if (!Wait_Until([&] { return !x_.Has_Window(Setup_Title); }, 10s)) return "the setup did not end on its save";
    Hover_Over_Icon("tooltip-after-settings");  // the new time, and the last run's result

    if (!Wait_Until([&] { return x_.Has_Window(Strip_Title); }, 150s)) return "the new time never fired";
    run_.strip_shown_at = Tolvik_Time();
    (void)Screenshot("new-time-fired");

    // Deliver now again while that run is under way: refused (the tray says so); then Quit.
    Choose(Item::Deliver_Now);
    std::this_thread::sleep_for(500ms);
    (void)Screenshot("deliver-now-refused");
    const auto quit = Steady::now();
    Choose(Item::Quit);
    run_.quit_ended_tolvik = x_.Wait_Exit(tolvik_, 10s);
    run_.quit_seconds = std::chrono::duration<double>(Steady::now() - quit).count();
    std::cout << "Quit ended tolvik after " << run_.quit_seconds << " s\n";
    return "";
  }

 private:
  static constexpr int Tray_Height = 32;

  XSession& x_;
  XdoInput& keys_;
  TrayRun& run_;
  Steady::time_point started_;
  pid_t tolvik_ = 0;
};

TrayRun Run_Tray() {
  TrayRun run;
  std::string pattern = (fs::temp_directory_path() / "tolvik-tray-XXXXXX").string();
  if (!mkdtemp(pattern.data())) {
    run.failure = "no test folder";
    return run;
  }
  const fs::path test = run.folder = pattern;
  Use_Private_User_Folders(test);
  fs::create_directories(test / "install");
  fs::create_directories(test / "CyberLoad/local_files/user_files");
  unsetenv("QT_QPA_PLATFORM");
  const char* path = std::getenv("PATH");
  setenv("PATH", ((test / "install").string() + ":" + (path ? path : "/usr/bin:/bin")).c_str(), 1);
  fs::copy_file(TOLVIK_PROGRAM, test / "install/tolvik");
  fs::copy_file(TOLVIK_SETUP_PROGRAM, test / "install/tolvik-setup");

  run.port = Read_File((Dovecot_Dir / "port").string());
  while (!run.port.empty() && std::isspace(static_cast<unsigned char>(run.port.back()))) run.port.pop_back();
  if (run.port.empty()) {
    run.failure = "the Dovecot fixture wrote no port";
    return run;
  }
  const fs::path message = Dovecot_Dir / "Maildir/cur/1000000001.tray1:2,";
  Write_File(message.string(), "From: ann@example.org\nSubject: Hello\n\nOne line\n");
  fs::permissions(message,
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);

  XSession x;
  if (!x.Started()) {
    run.failure = "Xvfb with openbox did not start";
    return run;
  }
  XdoInput keys(x.Display_Name());
  if (!keys.Ready()) {
    run.failure = "libxdo could not open the display";
    return run;
  }
  DisplayRun display(x, keys, run);
  run.failure = display.Run();
  return run;
}

class TrayTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    for (const char* tool : {"trayer", "import", "faketime"})
      if (std::system(("command -v " + std::string(tool) + " >/dev/null").c_str()) != 0)
        missing_ += std::string(" ") + tool;
    for (const auto& tool : XSession::Missing_Tools(true)) missing_ += " " + tool;
    if (missing_.empty()) run_ = new TrayRun(Run_Tray());
  }
  static void TearDownTestSuite() {
    if (!run_) return;
    if (testing::UnitTest::GetInstance()->current_test_suite()->Passed()) fs::remove_all(run_->folder);
    else std::cerr << "test folder kept: " << run_->folder << "\n";
    delete run_;
  }
  void SetUp() override {
    if (!missing_.empty()) GTEST_SKIP() << "missing:" << missing_;
    EXPECT_EQ(run_->failure, "");
  }
  static const TrayRun& run() { return *run_; }
  static fs::path test(const std::string& name) { return run_->folder / name; }

 private:
  static inline TrayRun* run_ = nullptr;
  static inline std::string missing_;
};

TEST_F(TrayTest, AFirstStartWithoutSettingsOffersTheSetupAndGoesOnWithWhatItSaved) {
  EXPECT_TRUE(run().setup_offered);
  EXPECT_TRUE(run().went_on_after_save);
}

TEST_F(TrayTest, TheIconStandsInTheTray) {
  EXPECT_TRUE(run().icon.Found()) << "blue " << run().icon.blue << ", yellow " << run().icon.yellow << "; see "
                                  << Screenshot_Dir / "tray.png";
  EXPECT_LE(run().icon.bottom - run().icon.top, 32) << "one icon's size";
  std::cout << "screenshots: " << Screenshot_Dir << "\n";
}

TEST_F(TrayTest, DeliverNowRunsASessionAndTheHistoryHasIt) {
  EXPECT_TRUE(run().strip_shown_by_deliver_now);
  const std::string expected_end = " | 127.0.0.1 | 1 message | 1 file written | CyberLoad could not be started: " +
                                   test("CyberLoad/CyberLoad.exe").string() + "\n";
  EXPECT_TRUE(run().history_after_deliver_now.starts_with(std::string(Fake_Date) + " 7:0"))
      << run().history_after_deliver_now;
  EXPECT_TRUE(run().history_after_deliver_now.ends_with(expected_end)) << run().history_after_deliver_now;
  EXPECT_TRUE(run().history_window_shown);
}

TEST_F(TrayTest, SettingsChangeTheDailyTimeWithoutARestart) {
  ASSERT_GE(run().new_minute, 0);
  const long minute_start = 7 * 3600 + run().new_minute * 60;
  // tolvik's clock, as this test reckons it, may be off by a second or two.
  EXPECT_GE(run().strip_shown_at, minute_start - 2);
  EXPECT_LT(run().strip_shown_at, minute_start + 62) << "fired at its minute";
  // Two logins: Deliver now's, then the new time's.
  const std::string log = Read_File((Dovecot_Dir / "dovecot.log").string());
  size_t logins = 0;
  const std::string login = "Login: user=<" + User + ">";
  for (size_t at = log.find(login); at != std::string::npos; at = log.find(login, at + 1)) ++logins;
  EXPECT_EQ(logins, 2u);
}

TEST_F(TrayTest, QuitEndsTolvikDuringARun) {
  EXPECT_TRUE(run().quit_ended_tolvik);
  EXPECT_TRUE(fs::is_empty(test("CyberLoad/local_files/user_files"))) << "message files left";
  // The run that Quit ended is not recorded as if it had gone through.
  const std::string lines = Read_File(test("state/tolvik/history.log").string());
  EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 1) << lines;
}

TEST_F(TrayTest, TheHistoryIsTheUsersAloneAndHoldsNoPassword) {
  const fs::path state = test("state/tolvik");
  const fs::path day = state / "sessions" / (std::string(Fake_Date) + ".log");
  EXPECT_NE(Read_File(day.string()).find("RETR 1"), std::string::npos);
  for (const fs::path& path : {state / "history.log", day}) {
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0) << path;
    EXPECT_EQ(info.st_mode & 07777, 0600u) << path;
  }
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(run().folder, error); !error && it != fs::end(it);
       it.increment(error))
    if (it->is_regular_file()) {
      EXPECT_EQ(Read_File(it->path().string()).find(Password), std::string::npos) << it->path();
    }
}

}  // namespace
