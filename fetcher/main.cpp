#include <QApplication>

#include "frm_pop3_conn.h"
#include "ini.h"

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  // The window is hidden most of the day; closing a message box must not end the program.
  // It ends when the window unloads.
  app.setQuitOnLastWindowClosed(false);

  SystemClock clock;
  QtMessageBoxes boxes;
  const auto socket = Make_Qt_Tcp_Client();
  const auto desktop = Make_X11_Desktop();
  Frm_POP3_Conn window({clock, boxes, *socket, *desktop, Settings_Path()});
  window.Form_Load();
  return app.exec();
}
