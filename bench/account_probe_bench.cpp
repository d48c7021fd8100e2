// The setup's Test, timed: ROUNDS Tests of one account, each from its start to its box's text,
// printed one line each ("seconds<TAB>text") after one warm-up.
//   account_probe_bench SERVER PORT USER PASSWORD SECURITY CAFILE ROUNDS [LIMIT_SECONDS]
// SECURITY is tls, starttls or none; CAFILE may be "" (the system's authorities only).
#include <QApplication>
#include <QElapsedTimer>
#include <cstdio>
#include <optional>
#include <string>

#include "setup/account_probe.h"
#include "setup/form1.h"
#include "tests/support/event_loop.h"

namespace {

std::optional<Security> Security_Named(const std::string& name) {
  if (name == "tls") return Security::Tls;
  if (name == "starttls") return Security::Starttls;
  if (name == "none") return Security::None;
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 8 && argc != 9) {
    std::fprintf(stderr, "usage: %s SERVER PORT USER PASSWORD SECURITY CAFILE ROUNDS [LIMIT_SECONDS]\n", argv[0]);
    return 2;
  }
  const auto security = Security_Named(argv[5]);
  if (!security) {
    std::fprintf(stderr, "account_probe_bench: SECURITY is tls, starttls or none\n");
    return 2;
  }
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const int rounds = std::stoi(argv[7]);
  const int limit = argc == 9 ? std::stoi(argv[8]) : Form1::Test_Limit_Seconds;
  std::optional<TestReport> report;
  AccountProbe probe([&report](const TestReport& r) { report = r; }, limit);
  const Pop3Account account{argv[1], argv[2], argv[3], argv[4], Tls_Mode(*security)};
  for (int round = 0; round <= rounds; ++round) {
    report.reset();
    QElapsedTimer took;
    took.start();
    probe.Start(account, *security, argv[6]);
    if (!Run_Until([&report] { return report.has_value(); }, (limit + 15) * 1000)) {
      std::fprintf(stderr, "account_probe_bench: no report\n");
      return 1;
    }
    const double seconds = double(took.nsecsElapsed()) / 1e9;
    if (round > 0) std::printf("%.4f\t%s\n", seconds, report->text.c_str());
  }
  return 0;
}
