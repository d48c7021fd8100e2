/*
 * Runs tolvik-setup in one of three ways: the command line may settle everything and give an exit
 * code, --sign-in does the OAuth 2.0 sign-in without the dialog, and otherwise the dialog opens.
 * The command line is read before any Qt application object exists, so an early exit needs no
 * display.
 */
#include <QApplication>
#include <QDesktopServices>
#include <QGuiApplication>
#include <iostream>
#include <memory>

#include "platform/command_line.h"
#include "setup/form1.h"
#include "setup/sign_in_command.h"
#include "settings/settings_path.h"
#include "platform/message_boxes.h"
#include "dist/tolvik_icon.h"

// tolvik-setup: one dialog; the program ends when it closes, saved or not.
int main(int argc, char** argv) {
  const ProgramDescription program{
      "tolvik-setup",
      "Sets the POP3 account, the daily time and the CyberLoad folder for tolvik in tolvik.ini.",
      {{"--sign-in", "sign in to the mail provider in the browser (OAuth 2.0, the [oauth] section) and store it",
        false}},
      Settings_Path()};
  const StartRequest request =
      Read_Command_Line(program, {argv + 1, argv + argc}, DisplayEnvironment::From_Process(), std::cout, std::cerr);
  if (request.exit_code) return *request.exit_code;

  if (request.Given("--sign-in")) {
    // Without a display the page is only printed, for a browser the user starts.
    const bool desktop = !Graphical_Session_Missing(DisplayEnvironment::From_Process());
    // A QGuiApplication cannot start without a display, while the plain core one still gives the
    // sign-in an event loop.
    std::unique_ptr<QCoreApplication> app =
        desktop ? std::make_unique<QGuiApplication>(argc, argv) : std::make_unique<QCoreApplication>(argc, argv);
    const auto browser = [desktop](const QUrl& page) {
      // Flushed at once, so the address is visible while the program waits for the browser.
      std::cout << "Sign in in your browser at\n  " << page.toString(QUrl::FullyEncoded).toStdString() << "\n"
                << std::flush;
      if (desktop) QDesktopServices::openUrl(page);
    };
    return Run_Sign_In(Settings_Path(), browser, std::cout, std::cerr);
  }

  QApplication app(argc, argv);
  app.setWindowIcon(Tolvik_Icon());
  // Declared before the form, which holds a reference to it, and so destroyed after it.
  QtMessageBoxes boxes;
  Form1 form(boxes, Settings_Path());
  form.exec();
  return 0;
}
