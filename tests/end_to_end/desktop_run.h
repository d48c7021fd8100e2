#pragma once
// One delivery run on a real desktop started for the test alone: the window on virtual time,
// its desktop the real X11 one, and "the user", who may open a window of their own meanwhile.
#include <QLineEdit>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/event_loop.h"
#include "tests/support/pop3_scripts.h"
#include "tests/support/scoped_env.h"
#include "tests/support/window_fixture.h"
#include "tests/support/x_session.h"

struct DesktopEnvironment {
  const char* name;
  XSession::Compositor compositor;
  bool openbox;
};

class DesktopRun : public testing::Test {
 protected:
  // Starts the desktop; the test is skipped where it is not installed (or KWin cannot run).
  void Start_Desktop(const DesktopEnvironment& environment) {
    using Compositor = XSession::Compositor;
    const auto missing = environment.compositor == Compositor::Off ? XSession::Missing_Tools(environment.openbox)
                                                                   : XSession::Missing_Tools(environment.compositor);
    if (!missing.empty()) GTEST_SKIP() << environment.name << ": " << missing.front() << " is not installed";
    session_.emplace(XSession::Options{.window_manager = environment.openbox, .compositor = environment.compositor});
    // KWin needs more of the machine than the others (a D-Bus session, OpenGL through llvmpipe).
    if (!session_->Started() &&
        (environment.compositor == Compositor::Kwin || environment.compositor == Compositor::KwinX11))
      GTEST_SKIP() << "KWin does not run here: " << session_->Failure();
    ASSERT_TRUE(session_->Started()) << session_->Failure();
    display_.emplace("DISPLAY", session_->Display_Name());
    // As a sway session tells its programs where sway listens.
    sway_socket_.emplace("SWAYSOCK",
                         session_->Sway_Socket().empty() ? std::nullopt : std::optional(session_->Sway_Socket()));
    desktop_ = Make_X11_Desktop();
    run_.desktop.through = desktop_.get();
    // A real program takes a moment over Alt+F4, which virtual time does not give it: as much
    // real time as the run would give it before asking its window to close.
    run_.desktop.on_keys = [this](const std::string& keys) {
      if (keys == "{alt}{f4}")
        Wait_Until([this] { return !session_->Has_Window(" CyberLoad"); }, std::chrono::seconds(2));
    };
  }

  // The window at the scheduled minute, then one whole run with one message.
  void Deliver() {
    Frm_POP3_Conn& w = run_.Load();
    QObject::connect(w.status, &QLineEdit::textChanged,
                     [this](const QString& text) { statuses_.push_back(text.toStdString()); });
    run_.clock.Advance(10);
    w.Timer1_Timer();
    run_.socket.Add_Session(Whole_Session({Mail("ann@example.org", "Note", "Hello\r\n")}));
    w.Timer2_Timer();
  }

  // The user's own window, opened now; where a new window does not take the focus, they
  // click into it. False when it did not get the focus.
  bool Open_Users_Window(const std::string& log) {
    using namespace std::chrono_literals;
    if (session_->Start_Xev("Editor", log) == 0) return false;
    if (Wait_Until([&] { return session_->Focused_Window_Name() == "Editor"; }, 2s)) {
      user_focus_ = "a new window takes the focus";
      return true;
    }
    user_focus_ = "the user clicks into it";
    return session_->Focus_As_User("Editor");
  }

  std::string Log(const std::string& name) const { return run_.folder.file(name + ".log"); }
  std::string SessionLog() { return run_.window->Tmp_log.Text.str(); }
  std::vector<RecordingDesktop::Operation> Keys_Sent() const {
    std::vector<RecordingDesktop::Operation> keys;
    std::copy_if(run_.desktop.operations.begin(), run_.desktop.operations.end(), std::back_inserter(keys),
                 [](const auto& op) { return op.what == "keys"; });
    return keys;
  }

  std::optional<XSession> session_;
  std::optional<ScopedEnv> display_;
  std::optional<ScopedEnv> sway_socket_;
  std::unique_ptr<Desktop> desktop_;
  WindowFixture run_;
  std::vector<std::string> statuses_;
  std::string user_focus_ = "never";
};

inline int Count(const std::string& text, const std::string& part) {
  int count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

// The name of the key a key string types, as xev gives it; Alt+F4 is looked at apart.
inline std::string Keysym(const std::string& key_string) {
  static const std::map<std::string, std::string> names = {{"{enter}", "Return"}, {"{tab}", "Tab"},
                                                           {"{left}", "Left"},    {"{right}", "Right"},
                                                           {"{down}", "Down"},    {" ", "space"}};
  return names.at(key_string);
}

inline int Key_Events(const std::string& xev_log) {
  const auto events = Read_Xev_Log(xev_log);
  return static_cast<int>(std::count_if(
      events.begin(), events.end(), [](const XevEvent& e) { return e.type == "KeyPress" || e.type == "KeyRelease"; }));
}

// The keys of the transfer script's twelve key strings, as CyberLoad gets them.
inline std::vector<std::string> Script_Keys() {
  return {"Return", "Tab", "Tab", "Tab", "Left", "Down", "Right", "Down", "space", "Tab", "Tab", "Return"};
}
