#include <QApplication>
#include <cstdlib>
#include <iostream>

#include "platform/command_line.h"
#include "tray/first_start.h"
#include "fetcher/frm_pop3_conn.h"
#include "settings/settings_path.h"
#include "platform/instance_lock.h"
#include "platform/native_path.h"
#include "platform/termination_signals.h"
#include "tray/session_history.h"
#include "dist/tolvik_icon.h"
#include "tray/tray.h"

int main(int argc, char* argv[]) {
  const ProgramDescription program{
      "tolvik",
      "Carries the day's e-mail to the Cybiko handheld at the time set in tolvik.ini, and waits for it.",
      {{"--deliver-now", "deliver once right after start-up, then wait for the daily time"}},
      Settings_Path()};
  const StartRequest request =
      Read_Command_Line(program, {argv + 1, argv + argc}, DisplayEnvironment::From_Process(), std::cout, std::cerr);
  if (request.exit_code) return *request.exit_code;

  // An X11 client even in a Wayland session (through XWayland): only there can the window be
  // placed, and CyberLoad, a Wine program, lives there too. The user's own choice stands.
  if (const char* display = std::getenv("DISPLAY"); display && *display) setenv("QT_QPA_PLATFORM", "xcb", 0);
  QApplication app(argc, argv);
  // The window is hidden most of the day; closing a message box must not end the program.
  // It ends when the window unloads.
  app.setQuitOnLastWindowClosed(false);
  app.setWindowIcon(Tolvik_Icon());

  QtMessageBoxes boxes;
  const std::string settings_file = Settings_Path();
  const InstanceLock lock(settings_file);
  if (lock.Taken_By_Another()) {
    boxes.Show("Tolvik is already running.", Frm_POP3_Conn::Program_Title, BoxIcon::None);
    return 0;
  }

  SystemClock clock;
  const auto socket = Make_Qt_Tcp_Client();
  const auto desktop = Make_X11_Desktop();
  Frm_POP3_Conn window({clock, boxes, *socket, *desktop, settings_file});
  // Logout and shutdown end tolvik as Quit does: a run under way deletes its message files.
  On_Termination_Signals(&window, [&window] { window.close(); });

  const std::string setup_program = Program_Folder() + "/tolvik-setup";
  Offer_Setup_Without_Time(window, setup_program);
  // After the settings are read: the tray shows what they hold from the start.
  SessionHistory history(State_Folder());
  Tray tray(window, setup_program, history);
  window.Form_Load(request.Given("--deliver-now") ? Frm_POP3_Conn::Start::Deliver_Now : Frm_POP3_Conn::Start::Announce);
  if (window.Unloaded()) return 1;  // refused its settings
  return app.exec();
}
