#include "platform/message_boxes.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

TEST(QtMessageBoxes, ShowOutsideTextAsPlainText) {
  const std::string text = "<b>-ERR</b> <a href=\"http://example.org/\">click</a> &amp; <img src=x>";
  QString shown;
  Qt::TextFormat format = Qt::AutoText;
  bool seen = false;
  QTimer::singleShot(0, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    // A failed ASSERT leaves just this lambda; seen then stays false and stops the test below.
    ASSERT_NE(box, nullptr);
    seen = true;
    shown = box->text();
    format = box->textFormat();
    box->accept();
  });
  QtMessageBoxes boxes;
  boxes.Show(text, "Tolvik", BoxIcon::None);
  ASSERT_TRUE(seen);
  EXPECT_EQ(format, Qt::PlainText);
  EXPECT_EQ(shown.toStdString(), text);
}

}  // namespace
