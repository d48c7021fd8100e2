// The POP3 session engine of the fetcher window under whatever a server and the socket hand it.
//
// Input: the server's bytes, with events in between: the byte 0x01 followed by a letter is
//   |  the bytes gathered so far arrive (one DataArrival)   C  the connection is made
//   X  the server closes the connection                     E  the socket reports an error
//   R  the Receive button is pressed again                  T  61 s pass: the idle limit
//   t  1 s passes                  H  30 s pass             Q  the Close button; the run ends
//   F  the bytes gathered so far arrive 4096 times over, as one arrival (a flood)
// and any other letter cuts like "|". What is left gathered arrives at the end. Data for a
// connection not yet made makes it first. 0x01 never reaches the engine as data, so the
// password, which holds it, cannot have come from the server.
//
// Checked: a command goes out only once the reply to the one before is complete (CR LF, or
// CR LF "." CR LF after LIST and RETR) and, after USER, PASS and STAT, positive; the commands are
// USER, PASS, STAT, LIST, RETR 1, 2, ... and QUIT in that order, each with CR LF, but for CAPA and
// then QUIT after a login refused with [LOGIN-DELAY]; and the password shows nowhere but in the
// PASS command and the field that holds it. The bounds: the engine never holds more of a reply than
// the reply's limit, and a reply that goes past it ends the session; a session stays open after a
// watch tick only while its reply is within its deadline (one-line: Session_Idle_Limit from the
// command; multi-line: from the last Progress_Bytes received), and the watch ends only one that is
// overdue; data after QUIT closes the connection.
#include <QApplication>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <tuple>

#include "fetcher/frm_pop3_conn.h"
#include "fuzz/fuzz_check.h"
#include "settings/ini.h"
#include "pop3/login_refusal.h"
#include "settings/protect.h"
#include "tests/support/recording_boxes.h"
#include "tests/support/recording_desktop.h"
#include "pop3/scan_listing.h"
#include "platform/tcp_client.h"
#include "tests/support/virtual_clock.h"

namespace {

constexpr char Escape = '\x01';
const std::string Server = "pop.fuzz.example";
const std::string User = "fuzzer";
const std::string Password = std::string("\x01kV7q-Tolvik-Zx93-pW2m") + Escape + "r8";
const std::string Crlf = "\r\n";
const std::string Dot_Line = "\r\n.\r\n";

std::string settings_file;
// TOLVIK_FUZZ_TRACE=1 prints every command, to follow an input by hand.
bool trace = false;

// An in-memory socket: the harness hands it the server's bytes and events; it checks every
// command the engine sends against what the session may send at that moment.
class FuzzSocket : public TcpClient {
 public:
  enum class Sent { Nothing, User, Pass, Stat, List, Retr, Capa, Quit };

  explicit FuzzSocket(const Clock& clock) : clock_(clock) {}

  void Set_Events(TcpClientEvents* events) override { events_ = events; }

  std::string Set_Security(TlsMode mode, const std::string&) override {
    FUZZ_REQUIRE(mode == TlsMode::Off, "a session on port 110 without a TLS setting is plain");
    return "";
  }

  void Start_Tls() override { Broken("a plain session never starts TLS", ""); }

  void Connect(const std::string& host, int port) override {
    FUZZ_REQUIRE(state_ == sckClosed, "Connect only on a closed socket");
    FUZZ_REQUIRE(host == Server && port == 110, "Connect to the server and port of the settings");
    state_ = sckConnecting;
    pending_.clear();
    reply_.clear();
    sent_ = Sent::Nothing;
    last_retr_ = 0;
    listed_.clear();
    Restart_Deadline();
  }

  void SendData(const std::string& data) override {
    if (trace) std::fprintf(stderr, "sent \"%s\" after \"%s\"\n", Shown(data).c_str(), Shown(reply_, 60).c_str());
    FUZZ_REQUIRE(state_ == sckConnected, "commands go out on a connected socket only");
    if (sent_ == Sent::Quit) Broken("nothing is sent after QUIT", data);
    const bool multi_line = sent_ == Sent::List || sent_ == Sent::Retr || (sent_ == Sent::Capa && reply_[0] == '+');
    if (!Ends_With(reply_, multi_line ? Dot_Line : Crlf)) Broken("a command goes out only on a complete reply", data);
    if ((sent_ == Sent::User || sent_ == Sent::Pass || sent_ == Sent::Stat) && reply_[0] != '+') {
      const bool too_soon = sent_ != Sent::Stat && Classify_Login_Refusal(reply_) == LoginRefusal::Too_Soon;
      if (!too_soon) Broken("after USER, PASS and STAT only a positive reply leads on", data);
      Expect(data, "CAPA" + Crlf, Sent::Capa);
      reply_.clear();
      return;
    }

    const int total = window_->mailbox.mail_total;
    switch (sent_) {
      case Sent::Nothing: Expect(data, "USER " + User + Crlf, Sent::User); break;
      case Sent::User: Expect(data, "PASS " + Password + Crlf, Sent::Pass); break;
      case Sent::Pass: Expect(data, "STAT" + Crlf, Sent::Stat); break;
      case Sent::Stat: Expect(data, "LIST" + Crlf, Sent::List); break;
      case Sent::List:
      case Sent::Retr:
        if (data == "QUIT" + Crlf) {
          if (last_retr_ != total) Broken("QUIT once every listed message is retrieved, or none is listed", data);
          if (total > 0)
            FUZZ_REQUIRE(window_->Lbl_Mail_Count.Caption == std::to_string(total) && window_->txt_Position.Text == "1",
                         "the count and position are published before QUIT");
          sent_ = Sent::Quit;
        } else {
          if (last_retr_ + 1 > total) Broken("RETR only for listed messages", data);
          if (sent_ == Sent::List) listed_ = Listed_Sizes(reply_, total);
          Expect(data, "RETR " + std::to_string(last_retr_ + 1) + Crlf, Sent::Retr);
          ++last_retr_;
        }
        break;
      case Sent::Capa: Expect(data, "QUIT" + Crlf, Sent::Quit); break;
      case Sent::Quit: break;
    }
    reply_.clear();
    Restart_Deadline();
  }

  void GetData(std::string& data) override {
    data = std::move(pending_);
    pending_.clear();
    reply_ += data;
    const bool multi_line = sent_ == Sent::List || sent_ == Sent::Retr;
    if (multi_line && reply_.size() - progress_mark_ >= Pop3Session::Progress_Bytes) {
      deadline_from_ = clock_.Monotonic_Seconds();
      progress_mark_ = reply_.size();
    }
  }

  void Close() override {
    state_ = sckClosed;
    pending_.clear();
  }

  int State() const override { return state_; }

  // --- The harness's side.
  void Watch(const Frm_POP3_Conn* window) { window_ = window; }

  void Arrive(const std::string& bytes) {
    if (bytes.empty()) return;
    if (state_ == sckConnecting) Connected();
    if (state_ != sckConnected) return;  // nobody is listening: the bytes are lost
    pending_ += bytes;
    const Sent before = sent_;
    if (events_) events_->WS_DataArrival(static_cast<long>(pending_.size()));
    if (before == Sent::Quit) {
      FUZZ_REQUIRE(state_ == sckClosed, "data after QUIT closes the connection");
      return;
    }
    const size_t limit = Reply_Limit();
    FUZZ_REQUIRE(window_->session.ibuffer.size() <= limit, "the engine holds no more of a reply than its limit");
    if (reply_.size() > limit) FUZZ_REQUIRE(state_ == sckClosed, "a reply past its limit ends the session");
  }

  void Connected() {
    if (state_ != sckConnecting) return;
    state_ = sckConnected;
    Restart_Deadline();
    if (events_) events_->WS_Connect();
  }

  // After a watch tick: open only within the deadline, and closed by it only when overdue.
  void Check_Deadline(bool open_before_tick) {
    const bool overdue = clock_.Monotonic_Seconds() - deadline_from_ >= Pop3Session::Session_Idle_Limit;
    if (state_ == sckConnecting || state_ == sckConnected)
      FUZZ_REQUIRE(!overdue, "a session past its reply's deadline is ended at the watch tick");
    else if (open_before_tick) FUZZ_REQUIRE(overdue, "the watch ends only a session past its reply's deadline");
  }

  void Remote_Close() {
    if (state_ != sckConnected) return;
    state_ = sckClosing;
    if (events_) events_->WS_Close();
  }

  void Error() {
    if (state_ != sckConnecting && state_ != sckConnected) return;
    state_ = sckError;
    if (events_) events_->WS_Error("Connection reset by peer");
  }

 private:
  [[noreturn]] void Broken(const char* what, const std::string& data) {
    std::fprintf(stderr, "\nproperty broken: %s\n  sent: \"%s\"\n  reply before it: \"%s\"\n", what,
                 Shown(data).c_str(), Shown(reply_).c_str());
    __builtin_trap();
  }

  void Expect(const std::string& data, const std::string& command, Sent next) {
    if (data != command)
      Broken("the session sends USER, PASS, STAT, LIST, RETR 1, 2, ... and QUIT, in order, or CAPA and QUIT", data);
    sent_ = next;
  }

  void Restart_Deadline() {
    deadline_from_ = clock_.Monotonic_Seconds();
    progress_mark_ = 0;
  }

  size_t Reply_Limit() const {
    if (sent_ == Sent::List) return Pop3Session::List_Reply_Limit;
    if (sent_ != Sent::Retr) return Pop3Session::One_Line_Reply_Limit;
    const auto k = static_cast<size_t>(last_retr_);
    return Pop3Session::Retr_Reply_Bound(k >= 1 && k <= listed_.size() ? listed_[k - 1] : Size_Not_Listed);
  }

  const Clock& clock_;
  TcpClientEvents* events_ = nullptr;
  const Frm_POP3_Conn* window_ = nullptr;
  int state_ = sckClosed;
  std::string pending_;  // arrived and not yet read
  std::string reply_;    // read since the last command went out, or since connecting
  Sent sent_ = Sent::Nothing;
  int last_retr_ = 0;
  std::vector<uint64_t> listed_;  // what the LIST reply announced
  double deadline_from_ = 0;      // when the awaited reply's deadline began
  size_t progress_mark_ = 0;      // the size of reply_ then
};

void No_Password(const std::string& text, const char* where) {
  if (text.find(Password) == std::string::npos) return;
  std::fprintf(stderr, "\nproperty broken: the password shows in %s\n", where);
  __builtin_trap();
}

// Everywhere but txt_pass, which holds it, and obuffer, which holds the PASS command once built.
void Check_Password_Kept(const Frm_POP3_Conn& window, const RecordingBoxes& boxes) {
  No_Password(window.Tmp_log.Text.str(), "the session log");
  No_Password(window.session.ibuffer, "ibuffer");
  for (const TextBox* box : {&window.txt_Position, &window.txt_pop_server, &window.txt_pop_port, &window.txt_user,
                             &window.Text1, &window.Text2, &window.Text3, &window.Text4})
    No_Password(box->Text, "a text field");
  for (const MessageTextBox* box :
       {&window.Txt_From, &window.Txt_To, &window.Txt_Subject, &window.Txt_Body, &window.Text5})
    No_Password(box->Text, "a message field");
  No_Password(window.Lbl_Mail_Count.Caption, "the mail count");
  No_Password(window.Status_Text(), "the status line");
  for (const auto& box : boxes.shown) {
    No_Password(box.text, "a message box");
    No_Password(box.title, "a message box title");
  }
}

}  // namespace

// fontconfig keeps a block from its start-up that it never frees; not code under test.
// NOLINTNEXTLINE(bugprone-reserved-identifier): the sanitizer's hook has this name.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static int argc = 1;
  static char name[] = "fuzz_session";
  static char* argv[] = {name, nullptr};
  // Never destroyed: Qt's font caches would outlive it and read as leaks at exit.
  static QApplication* app = new QApplication(argc, argv);
  app->setQuitOnLastWindowClosed(false);

  // Settings as tolvik-setup writes them, the password protected under a key of the harness.
  static std::string folder = "/tmp/tolvik-fuzz-session-XXXXXX";
  FUZZ_REQUIRE(mkdtemp(folder.data()) != nullptr, "the harness can make its folder");
  std::atexit([] { std::filesystem::remove_all(folder); });
  setenv("XDG_DATA_HOME", folder.c_str(), 1);
  settings_file = folder + "/tolvik.ini";
  trace = std::getenv("TOLVIK_FUZZ_TRACE") != nullptr;
  const auto sealed = Protect_Pass(Password);
  FUZZ_REQUIRE(sealed.has_value(), "the harness can protect the password");
  for (const auto& [section, key, value] :
       {std::tuple<std::string, std::string, std::string>{"cl", "loc", folder + "/"},
        {"time", "hour", "7"},
        {"time", "min", "05"},
        {"time", "ampm", "AM"},
        {"mail", "server", Server},
        {"mail", "port", "110"},
        {"mail", "user", User},
        {"mail", "pass", *sealed}})
    FUZZ_REQUIRE(Try_Write_Ini(section, key, value, settings_file), "the harness can write its settings");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  VirtualClock clock({7, 0, 0});
  RecordingBoxes boxes;
  RecordingDesktop desktop(clock);
  FuzzSocket socket(clock);
  auto window = std::make_unique<Frm_POP3_Conn>(Frm_POP3_Conn::Services{clock, boxes, socket, desktop, settings_file});
  socket.Watch(window.get());
  window->Form_Load();
  FUZZ_REQUIRE(window->txt_pass.Text == Password && window->txt_user.Text == User, "the harness's settings load");
  window->Cmd_Check_Mail_Box_Click();
  Check_Password_Kept(*window, boxes);

  const char* const bytes = reinterpret_cast<const char*>(data);
  std::string gathered;
  for (size_t i = 0; i < size; ++i) {
    if (bytes[i] != Escape) {
      gathered += bytes[i];
      continue;
    }
    if (++i == size) break;
    const char event = bytes[i];
    if (event == 'F') {
      std::string flood;
      flood.reserve(gathered.size() * 4096);
      for (int copy = 0; copy < 4096; ++copy) flood += gathered;
      gathered = std::move(flood);
    }
    socket.Arrive(gathered);
    gathered.clear();
    const bool open_before_tick =
        socket.State() == TcpClient::sckConnecting || socket.State() == TcpClient::sckConnected;
    switch (event) {
      case 'C': socket.Connected(); break;
      case 'X': socket.Remote_Close(); break;
      case 'E': socket.Error(); break;
      case 'R': window->Cmd_Check_Mail_Box_Click(); break;
      case 'T':
        clock.Advance(Pop3Session::Session_Idle_Limit + 1);
        window->session.Session_Watch_Timer();
        socket.Check_Deadline(open_before_tick);
        break;
      case 't':
      case 'H':
        clock.Advance(event == 't' ? 1 : Pop3Session::Session_Idle_Limit / 2);
        window->session.Session_Watch_Timer();
        socket.Check_Deadline(open_before_tick);
        break;
      case 'Q': window->Cmd_Close_Click(); break;
      default: break;
    }
    Check_Password_Kept(*window, boxes);
    if (event == 'Q') return 0;
  }
  socket.Arrive(gathered);
  Check_Password_Kept(*window, boxes);
  return 0;
}
