// Memory of whole delivery days in one long-running tolvik: the window, the tray and the session
// history as tolvik makes them, the Qt TCP client against servers on loopback, each day one
// delivery run (session, message files, hand-off, the run's report). The pauses take virtual
// time; the session's bytes are real.
//
//   day_bench [--pipelining] HOST USER PASS DAY...      DAY = PORT:COUNT (a server, its message count)
//
// --pipelining sets [mail] PIPELINING=1: the session frames its replies and sends RETRs ahead.
// Prints one line per day: the RSS as it begins, its peak RSS (VmHWM, reset as the day begins)
// and the RSS once it is over. Exit status 0 only when every day delivered
// COUNT messages.
#include <QApplication>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/event_loop.h"
#include "fetcher/frm_pop3_conn.h"
#include "tests/support/loopback_clock.h"
#include "platform/message_boxes.h"
#include "tests/support/no_desktop.h"
#include "bench/proc_status.h"
#include "tray/session_history.h"
#include "platform/tcp_client.h"
#include "tray/tray.h"

namespace {

class SilentBoxes : public MessageBoxes {
 public:
  void Show(const std::string&, const std::string&, BoxIcon) override {}
};

// VmHWM starts again from the RSS of now.
void Reset_Peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

struct Day {
  std::string port;
  long count;
};

}  // namespace

int main(int argc, char** argv) {
  const bool pipelining = argc > 1 && std::string(argv[1]) == "--pipelining";
  char** const args = argv + (pipelining ? 1 : 0);
  if (argc - (pipelining ? 1 : 0) < 5) {
    std::fprintf(stderr, "usage: %s [--pipelining] HOST USER PASS PORT:COUNT...\n", argv[0]);
    return 2;
  }
  std::vector<Day> days;
  for (int i = 4; i < argc - (pipelining ? 1 : 0); ++i) {
    const std::string day = args[i];
    const size_t colon = day.find(':');
    if (colon == std::string::npos) return 2;
    days.push_back({day.substr(0, colon), std::atol(day.c_str() + colon + 1)});
  }
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  app.setQuitOnLastWindowClosed(false);

  char folder_template[] = "/tmp/day-bench-XXXXXX";
  if (!mkdtemp(folder_template)) return 1;
  const std::filesystem::path folder = folder_template;
  const std::filesystem::path cyberload = folder / "cyberload";
  std::filesystem::create_directories(cyberload / "local_files" / "user_files");
  const std::string settings = (folder / "tolvik.ini").string();
  std::ofstream(settings, std::ios::binary)
      << "[mail]\r\nSERVER=" << args[1] << "\r\nPORT=" << days[0].port << "\r\nUSER=" << args[2]
      << "\r\nPASS=" << args[3] << "\r\nPIPELINING=" << (pipelining ? 1 : 0)
      << "\r\n[time]\r\nHOUR=7\r\nMIN=05\r\nAMPM=AM\r\n[cl]\r\nLOC=" << cyberload.string() << "/\r\n";

  LoopbackClock clock;
  SilentBoxes boxes;
  NoDesktop desktop;
  const std::unique_ptr<TcpClient> socket = Make_Qt_Tcp_Client();
  Frm_POP3_Conn window({clock, boxes, *socket, desktop, settings});
  SessionHistory history((folder / "state").string());
  Tray tray(window, "/bin/false", history);
  window.Form_Load();
  window.Timer1.Set_Enabled(false);  // the days are started here

  bool ok = true;
  for (size_t d = 0; d < days.size(); ++d) {
    window.txt_pop_port.Text = days[d].port;
    const long rss_start_kB = Status_kB("VmRSS");
    Reset_Peak();
    const auto t0 = std::chrono::steady_clock::now();
    window.show();  // as the daily trigger leaves it
    // A run that read its count before the session ended is followed by one that delivers it.
    for (int run = 0; run < 20 && !window.Timer1.Enabled(); ++run) {
      window.Timer2_Timer();
      if (window.Timer1.Enabled()) break;
      Run_Until(
          [&] {
            return window.session.cid == Pop3State::Awaiting_Quit_Reply || socket->State() != TcpClient::sckConnected;
          },
          600000);
    }
    const bool delivered = window.Timer1.Enabled() && std::atol(window.Lbl_Mail_Count.Caption.c_str()) == days[d].count;
    window.Timer1.Set_Enabled(false);
    Settle();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::printf(
        "day_bench: day=%zu port=%s messages=%s delivered=%d seconds=%.2f rss_start_kB=%ld peak_rss_kB=%ld "
        "rss_after_kB=%ld\n",
        d + 1, days[d].port.c_str(), window.Lbl_Mail_Count.Caption.c_str(), delivered ? 1 : 0, seconds, rss_start_kB,
        Status_kB("VmHWM"), Status_kB("VmRSS"));
    std::fflush(stdout);
    ok = ok && delivered;
  }
  window.Form_Unload();
  std::filesystem::remove_all(folder);
  return ok ? 0 : 1;
}
