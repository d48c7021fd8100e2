#include "platform/message_boxes.h"

#include <QMessageBox>

void QtMessageBoxes::Show(const std::string& text, const std::string& title, BoxIcon icon) {
  const auto qt_icon = icon == BoxIcon::Information ? QMessageBox::Information
                       : icon == BoxIcon::Critical  ? QMessageBox::Critical
                                                    : QMessageBox::NoIcon;
  QMessageBox box(qt_icon, QString::fromLocal8Bit(title), QString::fromLocal8Bit(text), QMessageBox::Ok);
  // The text may come from outside (a server's reply, a settings value): never markup.
  box.setTextFormat(Qt::PlainText);
  box.exec();
}
