// Start-up of the window on a given tolvik.ini: Form_Load as tolvik runs it (the settings read,
// the announcement shown to a box that only counts), timed, with the peak RSS it reached.
//
//   startup_bench SETTINGS_FILE
//
// Prints one line of key=value figures.
#include <QApplication>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "platform/clock.h"
#include "fetcher/frm_pop3_conn.h"
#include "platform/message_boxes.h"
#include "tests/support/no_desktop.h"
#include "bench/proc_status.h"
#include "platform/tcp_client.h"

namespace {

class CountingBoxes : public MessageBoxes {
 public:
  void Show(const std::string&, const std::string&, BoxIcon) override { ++shown; }
  int shown = 0;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s SETTINGS_FILE\n", argv[0]);
    return 2;
  }
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  SystemClock clock;
  CountingBoxes boxes;
  NoDesktop desktop;
  const std::unique_ptr<TcpClient> socket = Make_Qt_Tcp_Client();
  const long rss_before_kB = Status_kB("VmRSS");
  const auto t0 = std::chrono::steady_clock::now();
  Frm_POP3_Conn window({clock, boxes, *socket, desktop, argv[1]});
  window.Form_Load();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  std::printf("startup_bench: seconds=%.3f peak_rss_kB=%ld rss_before_kB=%ld boxes=%d server=%s\n", seconds,
              Status_kB("VmHWM"), rss_before_kB, boxes.shown, window.txt_pop_server.Text.c_str());
  window.Form_Unload();
  return 0;
}
