#include <QApplication>

#include "form1.h"
#include "ini.h"
#include "message_boxes.h"

// tolvik-setup: one dialog; the program ends when it closes, saved or not.
int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QtMessageBoxes boxes;
  Form1 form(boxes, Settings_Path());
  form.exec();
  return 0;
}
