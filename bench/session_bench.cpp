// One whole POP3 session against a server on loopback: the session, the Qt TCP client and the
// system clock's event pump, driven as the delivery run drives it (the start, then the pause
// routine dispatching events).
//
//   session_bench HOST PORT USER PASS EXPECTED_COUNT [--exec] [--pipelining] [--new-only]
//                 [--tls=on|starttls] [--cafile=FILE]
//
// --exec runs the session under QCoreApplication::exec() instead of the pause routine;
// --pipelining and --new-only are [mail] PIPELINING=1 and NEWONLY=1 (the delivered record is
// then the one under XDG_STATE_HOME); --tls and --cafile are [mail] TLS and CAFILE.
// "secured_seconds" is when the connection was ready for USER (connected, and with TLS the
// handshake done), from the start.
// Prints one line of key=value figures; exit status 0 only when the session retrieved
// EXPECTED_COUNT messages and ended in no failure.
#include <sys/resource.h>

#include <QCoreApplication>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "bench/proc_status.h"
#include "platform/clock.h"
#include "platform/native_path.h"
#include "platform/tcp_client.h"
#include "pop3/session.h"
#include "pop3/tls_setting.h"

namespace {

constexpr double Session_Limit_Seconds = 600;  // every run ends by itself

// Keeps the session's outcome.
class Outcome : public Pop3SessionOwner {
 public:
  void Session_Connected() override {}
  void Retrieval_Started() override {}
  void Session_Ended(const SessionOutcome& outcome) override { ended = outcome; }
  void Session_Closed() override {}
  // Ended in a failure: anything but retrieved mail or none.
  bool Failed() const {
    return ended && ended->kind != SessionOutcome::Kind::Retrieved && ended->kind != SessionOutcome::Kind::No_Mail &&
           ended->kind != SessionOutcome::Kind::No_New_Mail;
  }
  std::optional<SessionOutcome> ended;
};

// Passes everything through to the real client, counting arrivals and their bytes.
class CountingClient : public TcpClient, private TcpClientEvents {
 public:
  explicit CountingClient(TcpClient& inner) : inner_(inner) {}
  void Set_Events(TcpClientEvents* events) override {
    owner_ = events;
    inner_.Set_Events(events ? this : nullptr);
  }
  std::string Set_Security(TlsMode mode, const std::string& ca_file) override {
    return inner_.Set_Security(mode, ca_file);
  }
  void Connect(const std::string& host, int port) override { inner_.Connect(host, port); }
  void Start_Tls() override { inner_.Start_Tls(); }
  void SendData(const std::string& data) override {
    ++commands;
    inner_.SendData(data);
  }
  void GetData(std::string& data) override {
    inner_.GetData(data);
    ++reads;
    bytes += static_cast<long long>(data.size());
  }
  void Close() override {
    inner_.Close();
    if (on_close) on_close();
  }
  int State() const override { return inner_.State(); }

  long long reads = 0, bytes = 0, commands = 0;
  std::function<void()> on_close;
  std::chrono::steady_clock::time_point ready_for_user;

 private:
  void WS_Connect() override {
    ready_for_user = std::chrono::steady_clock::now();
    owner_->WS_Connect();
  }
  void WS_DataArrival(long n) override { owner_->WS_DataArrival(n); }
  void WS_Close() override { owner_->WS_Close(); }
  void WS_Error(const std::string& d) override { owner_->WS_Error(d); }
  void WS_Secured() override {
    ready_for_user = std::chrono::steady_clock::now();  // after STLS, the connect came first
    owner_->WS_Secured();
  }
  void WS_Secure_Failed(const std::string& reason) override { owner_->WS_Secure_Failed(reason); }

  TcpClient& inner_;
  TcpClientEvents* owner_ = nullptr;
};

double Cpu_Seconds(const rusage& u, bool system) {
  const timeval& t = system ? u.ru_stime : u.ru_utime;
  return double(t.tv_sec) + double(t.tv_usec) / 1e6;
}

long long Array_Bytes(const MailArray& array, bool capacity) {
  long long total = 0;
  for (int k = 1; k <= array.Entries(); ++k)
    total += static_cast<long long>(capacity ? array(k).capacity() : array(k).size());
  return total;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 6) {
    std::fprintf(stderr,
                 "usage: %s HOST PORT USER PASS EXPECTED_COUNT [--exec] [--pipelining] [--new-only] [--tls=MODE] "
                 "[--cafile=FILE]\n",
                 argv[0]);
    return 2;
  }
  bool use_exec = false, pipelining = false, new_only = false;
  std::string tls, ca_file;
  for (int i = 6; i < argc; ++i) {
    const std::string option = argv[i];
    if (option == "--exec") use_exec = true;
    else if (option == "--pipelining") pipelining = true;
    else if (option == "--new-only") new_only = true;
    else if (option.starts_with("--tls=")) tls = option.substr(6);
    else if (option.starts_with("--cafile=")) ca_file = option.substr(9);
    else {
      std::fprintf(stderr, "session_bench: unknown option %s\n", argv[i]);
      return 2;
    }
  }
  const long expected = std::atol(argv[5]);
  QCoreApplication app(argc, argv);

  const Pop3Account account{argv[1],  argv[2],   argv[3], argv[4], Tls_Setting(tls, argv[2]).value_or(TlsMode::Off),
                            new_only, pipelining};
  SystemClock clock;
  const std::unique_ptr<TcpClient> real_socket = Make_Qt_Tcp_Client();
  CountingClient socket(*real_socket);
  if (const std::string problem = socket.Set_Security(account.tls, ca_file.empty() ? "" : Native_Path(ca_file));
      !problem.empty()) {
    std::fprintf(stderr, "session_bench: %s\n", problem.c_str());
    return 2;
  }
  LogBox log;
  MailStore mailbox;
  Outcome outcome;
  Pop3Session session({socket, clock, log, mailbox, outcome});

  const auto over = [&] {
    return (session.cid == Pop3State::Awaiting_Quit_Reply && socket.State() == TcpClient::sckClosed) ||
           outcome.Failed() || socket.State() == TcpClient::sckClosing || socket.State() == TcpClient::sckError;
  };
  if (use_exec)
    socket.on_close = [&] {
      if (session.cid == Pop3State::Awaiting_Quit_Reply) QCoreApplication::quit();
    };

  const long rss_before_kB = Status_kB("VmRSS");
  rusage cpu0{}, cpu1{};
  getrusage(RUSAGE_SELF, &cpu0);
  const auto t0 = std::chrono::steady_clock::now();
  session.Start(account);
  if (use_exec) {
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, [] { QCoreApplication::quit(); });
    limit.start(int(Session_Limit_Seconds * 1000));
    QTimer::singleShot(0, [&] {
      if (over()) QCoreApplication::quit();
    });
    QCoreApplication::exec();
  } else {
    const double start = clock.Monotonic_Seconds();
    while (!over()) {
      const double left = Session_Limit_Seconds - (clock.Monotonic_Seconds() - start);
      if (left <= 0) break;
      clock.Dispatch_Events(left);
    }
  }
  const auto t1 = std::chrono::steady_clock::now();
  getrusage(RUSAGE_SELF, &cpu1);

  const double seconds = std::chrono::duration<double>(t1 - t0).count();
  const double secured_seconds = std::chrono::duration<double>(socket.ready_for_user - t0).count();
  const double user = Cpu_Seconds(cpu1, false) - Cpu_Seconds(cpu0, false);
  const double sys = Cpu_Seconds(cpu1, true) - Cpu_Seconds(cpu0, true);
  const long count =
      outcome.ended && outcome.ended->kind == SessionOutcome::Kind::Retrieved ? long(outcome.ended->count) : 0;
  const MailStore& store = mailbox;
  const long long store_bytes = Array_Bytes(store.mail_from, false) + Array_Bytes(store.mail_to, false) +
                                Array_Bytes(store.mail_subject, false) + Array_Bytes(store.mail_body, false);
  const long long store_capacity = Array_Bytes(store.mail_from, true) + Array_Bytes(store.mail_to, true) +
                                   Array_Bytes(store.mail_subject, true) + Array_Bytes(store.mail_body, true);

  std::printf(
      "session_bench: messages=%ld seconds=%.4f msg_per_s=%.1f MB_per_s=%.2f bytes_received=%lld reads=%lld "
      "commands=%lld cpu_user=%.4f cpu_sys=%.4f cpu_ratio=%.4f peak_rss_kB=%ld rss_before_kB=%ld "
      "log_bytes=%zu log_capacity=%zu store_bytes=%lld store_capacity=%lld shown_body_bytes=%zu "
      "ibuffer_capacity=%zu loop=%s pipelining=%d new_only=%d secured_seconds=%.4f tls=%s\n",
      count, seconds, static_cast<double>(count) / seconds, static_cast<double>(socket.bytes) / seconds / 1e6,
      socket.bytes, socket.reads, socket.commands, user, sys, (user + sys) / seconds, Status_kB("VmHWM"), rss_before_kB,
      log.Text.size(), log.Text.capacity(), store_bytes, store_capacity, mailbox.mail_body(1).size(),
      session.ibuffer.capacity(), use_exec ? "exec" : "pause", pipelining ? 1 : 0, new_only ? 1 : 0, secured_seconds,
      tls.empty() ? "off" : tls.c_str());

  bool ok = true;
  if (outcome.Failed()) {
    std::fprintf(stderr, "session_bench: the session failed (outcome %d): %s%s\n",
                 static_cast<int>(outcome.ended->kind), outcome.ended->server_line.c_str(),
                 outcome.ended->detail.c_str());
    ok = false;
  }
  if (count != expected || session.cid != Pop3State::Awaiting_Quit_Reply) {
    std::fprintf(stderr, "session_bench: %ld messages (cid %d), expected %ld\n", count, static_cast<int>(session.cid),
                 expected);
    ok = false;
  }
  session.Close_Unless_Closed();
  return ok ? 0 : 1;
}
