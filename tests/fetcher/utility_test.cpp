#include <QCoreApplication>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <functional>

#include "tests/support/recording_boxes.h"
#include "tests/support/temp_folder.h"
#include "fetcher/utility.h"
#include "tests/support/virtual_clock.h"

namespace {

// Supplies fixed sizes and keeps the last position it was given. Both coordinates start at -1, so
// a placement function that forgets to set one leaves a value that none of the expectations match.
class FakeForm : public Form {
 public:
  FakeForm(double width, double height, double screen_width, double screen_height)
      : width_(width), height_(height), screen_width_(screen_width), screen_height_(screen_height) {}
  double Width() const override { return width_; }
  double Height() const override { return height_; }
  double Screen_Width() const override { return screen_width_; }
  double Screen_Height() const override { return screen_height_; }
  void Set_Left(float to) override { left = to; }
  void Set_Top(float to) override { top = to; }
  float left = -1, top = -1;

 private:
  double width_, height_, screen_width_, screen_height_;
};

TEST(Placement, CenterAndParkOnAScreenOf15360By11520) {
  FakeForm window(6000, 1000, 15360, 11520);
  Center_Form(window);
  // The expected top is 0.425 of the screen height less half the window height: 4896 - 500 = 4396.
  // Left is plain centring, (15360 - 6000) / 2 = 4680.
  EXPECT_FLOAT_EQ(window.top, 4396);
  EXPECT_FLOAT_EQ(window.left, 4680);
  Park_Form(window);
  // Parking puts the right edge of the window on that of the screen, 15360 - 6000 = 9360. The
  // expected top is the free height divided by 2000: (11520 - 1000) / 2000 = 5.26.
  EXPECT_FLOAT_EQ(window.left, 9360);
  EXPECT_FLOAT_EQ(window.top, 5.26f);

  // A window larger than the screen gets negative coordinates from the same formulas, with no
  // clamping to zero: (15360 - 20000) / 2 = -2320.
  FakeForm too_big(20000, 13000, 15360, 11520);
  Center_Form(too_big);
  EXPECT_FLOAT_EQ(too_big.left, -2320);
  EXPECT_FLOAT_EQ(too_big.top, 4896 - 6500);
  Park_Form(too_big);
  EXPECT_FLOAT_EQ(too_big.left, -4640);
  EXPECT_FLOAT_EQ(too_big.top, -0.74f);
}

TEST(Pause, ZeroOrLessReturnsAtOnceDispatchingNothing) {
  VirtualClock clock;
  bool ran = false;
  // Due at time 0, so a Pause that dispatched even once before checking its length would run it.
  clock.At(0, [&] { ran = true; });
  Pause(0, clock);
  Pause(-3, clock);
  EXPECT_FALSE(ran);
  EXPECT_EQ(clock.Dispatches(), 0);
  EXPECT_EQ(clock.Now(), 0);

  SystemClock system;
  bool posted = false;
  // A zero timer fires on the next pass of the event loop. It must still be waiting after
  // Pause(0), and the processEvents call below proves that it was really pending.
  QTimer::singleShot(0, [&] { posted = true; });
  Pause(0, system);
  EXPECT_FALSE(posted);
  QCoreApplication::processEvents();
  EXPECT_TRUE(posted);
}

TEST(Pause, ReturnsNoEarlierThanAskedAcrossMidnight) {
  // Midnight comes two seconds into the ten-second pause. A wait computed from the time of day
  // would see the clock jump back there, so Pause has to measure by elapsed seconds.
  VirtualClock clock({23, 59, 58});
  std::vector<double> ran_at;
  // The event at 10.5 lies past the end of the pause and must not run. Each callback copies its
  // time because the loop variable is gone when it is called.
  for (double at : {0.5, 3.0, 9.9, 10.5}) clock.At(at, [&, at] { ran_at.push_back(at); });
  Pause(10, clock);
  EXPECT_GE(clock.Now(), 10);
  EXPECT_LT(clock.Now(), 10.001);
  EXPECT_EQ(ran_at, (std::vector<double>{0.5, 3.0, 9.9})) << "events inside the pause ran, in order";
  EXPECT_EQ(clock.Time_Of_Day().hour, 0);
}

TEST(Pause, HandlesLoopbackSocketDataBeforeItReturns) {
  QTcpServer server;
  // Port 0 lets the system pick a free port, which serverPort then gives to the client.
  ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
  QTcpSocket client;
  QByteArray received;
  QObject::connect(&client, &QTcpSocket::readyRead, [&] { received += client.readAll(); });
  client.connectToHost(QHostAddress::LocalHost, server.serverPort());
  ASSERT_TRUE(server.waitForNewConnection(5000));
  QTcpSocket* peer = server.nextPendingConnection();
  SystemClock clock;
  Pause(0.1, clock);  // the client's connection completes in here
  peer->write("+OK hello\r\n");
  // Pushes the bytes to the socket now; the client still sees them only when events are processed,
  // which is what the next Pause has to do.
  peer->flush();
  const double start = clock.Monotonic_Seconds();
  Pause(0.1, clock);
  EXPECT_GE(clock.Monotonic_Seconds() - start, 0.1);
  EXPECT_EQ(received, "+OK hello\r\n");
}

// Adds user and system time of the whole process, so work in other threads counts too. Whole
// seconds and microseconds are summed apart: 1 s and 200000 us of user time plus 300000 us of
// system time give 1.5.
double Cpu_Seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

TEST(Pause, SleepsBetweenEvents) {
  // A busy loop would use the whole second; a sleeping one next to nothing.
  SystemClock clock;
  const double cpu = Cpu_Seconds();
  Pause(1, clock);
  EXPECT_LT(Cpu_Seconds() - cpu, 0.5);
}

TEST(Timers, ATicksHandlerInsidePauseGetsNoTickOfItsOwnButOthersRun) {
  SystemClock clock;
  int own_ticks = 0, other_ticks = 0, nested = 0, depth = 0;
  QTimer own, other;
  own.setInterval(1);
  other.setInterval(1);
  QObject::connect(&other, &QTimer::timeout, [&] { ++other_ticks; });
  QObject::connect(&own, &QTimer::timeout, [&] {
    ++own_ticks;
    // A depth above 1 means the handler was entered while its own earlier call was still inside
    // Pause.
    if (++depth > 1) ++nested;
    // Pausing on the first tick alone keeps the 0.2 s inside the outer 0.5 s and leaves time for a
    // second tick.
    if (own_ticks == 1) Pause(0.2, clock);
    --depth;
    // Stopping at the second tick makes the expected count exactly 2, however fast the machine is.
    if (own_ticks == 2) own.stop();
  });
  own.start();
  other.start();
  Pause(0.5, clock);
  own.stop();
  other.stop();
  EXPECT_EQ(nested, 0) << "the handler was entered again inside its own pause";
  EXPECT_EQ(own_ticks, 2) << "ticks again once its handler has returned";
  EXPECT_GT(other_ticks, 10) << "the other timer kept ticking inside the pause";
}

TEST(SaveText, WritesTheBoxAndCrLfReplacingTheFile) {
  TempFolder folder;
  RecordingBoxes boxes;
  const auto path = folder.file("email1.txt");
  EXPECT_TRUE(Save_Text("", path, boxes));
  EXPECT_EQ(Read_File(path), "\r\n");
  // Longer than the text saved next, so leftover characters would show if the old contents were
  // not cut off.
  Write_File(path, std::string(1000, 'x'));
  // Mixed and lone line ends must come through untouched; Save_Text adds just one CR LF at the
  // end.
  EXPECT_TRUE(Save_Text("From: a\r\rline\r\n\nend", path, boxes));
  EXPECT_EQ(Read_File(path), "From: a\r\rline\r\n\nend\r\n");
  EXPECT_TRUE(boxes.shown.empty());
}

TEST(SaveText, AFailureShowsTheErrorBoxAndTheNextSaveWorks) {
  TempFolder folder;
  RecordingBoxes boxes;
  const auto missing = folder.file("no such folder") + "\\email1.txt";
  EXPECT_FALSE(Save_Text("text", missing, boxes));
  ASSERT_EQ(boxes.shown.size(), 1u);
  EXPECT_EQ(boxes.shown[0], (RecordingBoxes::Box{"There was an error saving the file..", "Error", BoxIcon::None}));
  EXPECT_FALSE(std::filesystem::exists(folder.file("no such folder")));

  EXPECT_TRUE(Save_Text("text", folder.path().string() + "\\email1.txt", boxes));
  EXPECT_EQ(Read_File(folder.file("email1.txt")), "text\r\n") << "backslashes become slashes";
  EXPECT_EQ(boxes.shown.size(), 1u);

  // On Linux a write to this device fails for lack of space. It is also not a regular file, so a
  // failing write on a regular file has its own test below.
  EXPECT_FALSE(Save_Text("text", "/dev/full", boxes));
  EXPECT_EQ(boxes.shown.size(), 2u) << "a write that fails is reported too";
}

TEST(SaveText, OnlyARegularFileIsWrittenAndNothingPlantedIsFollowed) {
  struct Case {
    const char* name;
    // Has to return void, because ASSERT_EQ leaves the function it stands in with a plain return.
    std::function<void(const std::string& path, const std::string& victim)> plant;
  };
  const Case cases[] = {
      {"a link to another file",
       [](const std::string& path, const std::string& victim) { std::filesystem::create_symlink(victim, path); }},
      {"a link to a file not there yet",
       [](const std::string& path, const std::string& victim) {
         // Leaves the link dangling, so an open that follows links and creates files would make
         // the victim appear.
         std::filesystem::remove(victim);
         std::filesystem::create_symlink(victim, path);
       }},
      {"a FIFO", [](const std::string& path, const std::string&) { ASSERT_EQ(mkfifo(path.c_str(), 0666), 0); }},
      {"a folder", [](const std::string& path, const std::string&) { std::filesystem::create_directory(path); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    RecordingBoxes boxes;
    const std::string victim = folder.file("bashrc");
    Write_File(victim, "the user's own file\n");
    const std::string path = folder.file("email1.txt");
    c.plant(path, victim);
    // Taken after planting, since one case removes the victim; the checks below compare with this
    // state.
    const bool victim_there = std::filesystem::exists(victim);

    // A plain open of a FIFO for writing blocks until a reader comes, so a wrong approach there
    // would hang here instead of failing.
    EXPECT_FALSE(Save_Text("mail of someone's choosing", path, boxes));

    EXPECT_EQ(boxes.shown,
              (std::vector<RecordingBoxes::Box>{{"There was an error saving the file..", "Error", BoxIcon::None}}));
    EXPECT_EQ(std::filesystem::exists(victim), victim_there) << "nothing created through a link";
    if (victim_there) {
      EXPECT_EQ(Read_File(victim), "the user's own file\n");
    }
  }
}

TEST(SaveText, TheFileIsTheUsersAloneWhateverTheUmask) {
  TempFolder folder;
  RecordingBoxes boxes;
  // With no umask the permission bits come from Save_Text alone. The mask belongs to the whole
  // process, so the old one is put back after the saves.
  const mode_t old_umask = umask(0);
  const std::string fresh = folder.file("email1.txt");
  EXPECT_TRUE(Save_Text("new", fresh, boxes));
  const std::string left = folder.file("email2.txt");
  Write_File(left, "left from an earlier day");
  // Starts the old file readable by others, which shows that saving over it narrows the mode as
  // well as replacing the text.
  ASSERT_EQ(chmod(left.c_str(), 0644), 0);
  EXPECT_TRUE(Save_Text("again", left, boxes));
  umask(old_umask);

  EXPECT_TRUE(boxes.shown.empty());
  for (const std::string& path : {fresh, left}) {
    SCOPED_TRACE(path);
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    // The mask drops the file type bits and keeps the permission, setuid, setgid and sticky bits.
    EXPECT_EQ(info.st_mode & 07777, 0600u);
  }
  EXPECT_EQ(Read_File(left), "again\r\n");
}

TEST(SaveText, AWriteThatFailsOnARegularFileIsReported) {
  TempFolder folder;
  RecordingBoxes boxes;
  // A file size limit makes the write fail; its signal is ignored so that write returns.
  const auto old_handler = signal(SIGXFSZ, SIG_IGN);
  rlimit old_limit{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  rlimit small = old_limit;
  // Lowers the soft limit alone, so it can be raised again without privileges. The text is 22
  // bytes before its line end, well over 4.
  small.rlim_cur = 4;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const bool saved = Save_Text("longer than four bytes", folder.file("email1.txt"), boxes);
  // The limit holds for the whole process, so it is lifted before the expectations, which may have
  // to write output.
  setrlimit(RLIMIT_FSIZE, &old_limit);
  signal(SIGXFSZ, old_handler);
  EXPECT_FALSE(saved);
  EXPECT_EQ(boxes.shown.size(), 1u);
}

}  // namespace
