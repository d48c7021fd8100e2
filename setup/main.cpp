#include <QApplication>
#include <iostream>

#include "platform/command_line.h"
#include "setup/form1.h"
#include "settings/settings_path.h"
#include "platform/message_boxes.h"
#include "dist/tolvik_icon.h"

// tolvik-setup: one dialog; the program ends when it closes, saved or not.
int main(int argc, char** argv) {
  const ProgramDescription program{
      "tolvik-setup",
      "Sets the POP3 account, the daily time and the CyberLoad folder for tolvik in tolvik.ini.",
      {},
      Settings_Path()};
  const StartRequest request =
      Read_Command_Line(program, {argv + 1, argv + argc}, DisplayEnvironment::From_Process(), std::cout, std::cerr);
  if (request.exit_code) return *request.exit_code;

  QApplication app(argc, argv);
  app.setWindowIcon(Tolvik_Icon());
  QtMessageBoxes boxes;
  Form1 form(boxes, Settings_Path());
  form.exec();
  return 0;
}
