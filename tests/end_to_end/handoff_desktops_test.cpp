// The hand-off on the desktops people run, each started for the test alone: Xvfb with openbox,
// with KWin and with no window manager, and the Wayland compositors mutter, sway, weston and
// KWin with XWayland. The real desktop starts a stand-in CyberLoad (an xev window) and types the
// key script on virtual time; "the user" opens a window of their own meanwhile, which must never
// get a key, while CyberLoad is brought back for the rest of the script (but on weston). Each
// run prints what the environment did, for the record.
#include <filesystem>
#include <iostream>

#include "tests/end_to_end/desktop_run.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Compositor = XSession::Compositor;

using Environment = DesktopEnvironment;

const Environment Environments[] = {
    {"XvfbWithOpenbox", Compositor::Off, true}, {"XvfbAlone", Compositor::Off, false},
    {"Mutter", Compositor::Mutter, false},      {"Sway", Compositor::Sway, false},
    {"Weston", Compositor::Weston, false},      {"Kwin", Compositor::Kwin, false},
    {"KwinX11", Compositor::KwinX11, false},
};

class HandOff : public DesktopRun, public testing::WithParamInterface<Environment> {
 protected:
  void SetUp() override { Start_Desktop(GetParam()); }

  void Put_Stand_In(const std::string& script) {
    const fs::path program = fs::path(run_.Cyberload_Folder()) / "CyberLoad.exe";
    Write_File(program.string(), "#!/bin/sh\n" + script + "\n");
    fs::permissions(program, fs::perms::owner_all);
  }
};

TEST_P(HandOff, KeysGoOnlyIntoCyberLoadAndItIsClosedAtTheEnd) {
  const std::string cyberload = Log("cyberload"), editor = Log("editor");
  Put_Stand_In("exec " + Xev_Command(" CyberLoad", cyberload));
  // Virtual seconds from CyberLoad's start: the first Return comes at 20, the tabs from 40.2,
  // the last Return at 43.5, Alt+F4 at 68.9. The user opens their window between the tabs'
  // Left (40.8) and Down (41.3).
  bool shown = false, focused_itself = false, user_focused = false;
  run_.desktop.on_start = [&] {
    run_.clock.At(1, [&] {
      shown = Wait_Until([&] { return session_->Has_Window(" CyberLoad"); }, 10s);
      focused_itself = shown && Wait_Until([&] { return session_->Focused_Window_Name() == " CyberLoad"; }, 2s);
    });
    run_.clock.At(41, [&] { user_focused = Open_Users_Window(editor); });
  };
  Deliver();
  ASSERT_TRUE(shown) << "the stand-in's window never showed; the log: " << SessionLog();
  ASSERT_TRUE(user_focused) << "the user's window did not get the focus";
  const bool closed = Run_Until([&] { return !session_->Has_Window(" CyberLoad"); }, 6000);

  EXPECT_EQ(Key_Events(editor), 0) << "a key reached the user's window";
  std::vector<std::string> sent, received;
  bool alt_f4_sent = false;
  for (const auto& op : Keys_Sent()) {
    if (op.argument == "{alt}{f4}") alt_f4_sent = true;
    else sent.push_back(Keysym(op.argument));
  }
  for (const auto& key : Pressed_Keys(Read_Xev_Log(cyberload)))
    if (key != "F4") received.push_back(key);
  EXPECT_EQ(received, sent) << "each key string typed must reach CyberLoad, in order";
  EXPECT_EQ(Has_Xev_Event(cyberload, "KeyPress", "Alt_L"), alt_f4_sent);
  if (GetParam().compositor != Compositor::Weston) {
    EXPECT_EQ(sent, Script_Keys()) << "CyberLoad brought back after the user's click gets every key string";
  } else {
    std::vector<std::string> script_start{"Tab", "Tab", "Tab", "Left"};
    if (focused_itself) script_start.insert(script_start.begin(), "Return");
    EXPECT_EQ(sent, script_start) << "weston activates nothing: the keys up to the user's click, and none after it";
  }
  const int alt_f4_left_out = Count(SessionLog(), "keys not sent, the focus is not on CyberLoad: {alt}{f4}");
  EXPECT_EQ(Count(SessionLog(), "keys not sent") - alt_f4_left_out, 12 - static_cast<int>(sent.size()))
      << "each of the script's twelve key strings is either typed or logged";

  EXPECT_TRUE(closed) << "CyberLoad still open 6 s after the run";
  EXPECT_TRUE(Has_Xev_Event(cyberload, "ClientMessage", "WM_DELETE_WINDOW"));
  const bool asked = Count(SessionLog(), "CyberLoad asked to close its window") == 1;
  const bool refused = Count(SessionLog(), "did not give its window the focus") == 1;
  EXPECT_NE(alt_f4_sent, refused) << "Alt+F4 is typed exactly when CyberLoad is in front again";
  std::cout << "| " << GetParam().name << " | new CyberLoad window focused: " << (focused_itself ? "yes" : "no")
            << " | user's window: " << user_focus_ << " | activation afterwards: " << (refused ? "refused" : "focused")
            << " | keys into CyberLoad: " << sent.size() << (alt_f4_sent ? " + Alt+F4" : "")
            << " | F4 seen by CyberLoad: " << (Has_Xev_Event(cyberload, "KeyPress", "F4") ? "yes" : "no")
            << " | keys into the user's window: " << Key_Events(editor) << " | closed by: "
            << (!closed ? "nothing"
                : asked ? "WM_DELETE_WINDOW from tolvik"
                        : "Alt+F4")
            << " |\n";
}

TEST_P(HandOff, AWithdrawnCyberLoadWindowIsNotActivatedAndTheUsersWindowGetsNoKey) {
  const std::string other = Log("other"), editor = Log("editor");
  ASSERT_GT(session_->Start_Xev(" CyberLoad", other), 0);
  ASSERT_TRUE(session_->Withdraw_Window(" CyberLoad"));
  ASSERT_TRUE(Wait_Until([&] { return !session_->Has_Window(" CyberLoad"); }));
  ASSERT_TRUE(Open_Users_Window(editor));
  Put_Stand_In("exit 0");  // a CyberLoad that starts and never shows a window

  Deliver();
  Run_Until([] { return false; }, 2500);  // past the request to close

  EXPECT_EQ(Key_Events(editor), 0);
  EXPECT_EQ(Key_Events(other), 0);
  EXPECT_TRUE(session_->Has_Window("Editor"));
  EXPECT_FALSE(session_->Has_Window(" CyberLoad")) << "the withdrawn window was shown";
  EXPECT_FALSE(Has_Xev_Event(other, "ClientMessage", "WM_DELETE_WINDOW"));
  EXPECT_EQ(session_->Focused_Window_Name(), "Editor");
  EXPECT_EQ(Count(SessionLog(), "CyberLoad not in front: no window \" CyberLoad\""), 2);
  EXPECT_EQ(Count(SessionLog(), "keys not sent"), 12);
  EXPECT_EQ(Count(SessionLog(), "CyberLoad asked to close"), 0);
  EXPECT_TRUE(std::find(statuses_.begin(), statuses_.end(), "CyberLoad could not be brought to the front.") !=
              statuses_.end());
  std::cout << "| " << GetParam().name
            << " | activations that found no window: " << Count(SessionLog(), "CyberLoad not in front: no window")
            << " | withdrawn \" CyberLoad\" shown: " << (session_->Has_Window(" CyberLoad") ? "yes" : "no")
            << " | keys into the user's window: " << Key_Events(editor)
            << " | into the withdrawn window: " << Key_Events(other)
            << " | focus afterwards: " << session_->Focused_Window_Name() << " |\n";
}

INSTANTIATE_TEST_SUITE_P(Desktops, HandOff, testing::ValuesIn(Environments),
                         [](const testing::TestParamInfo<Environment>& test) { return test.param.name; });

}  // namespace
