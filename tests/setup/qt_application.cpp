// The Qt application of the dialog tests, made when the tests run (not when they are listed, as
// test discovery runs without a display).
#include <QApplication>
#include <gtest/gtest.h>
#include <memory>

namespace {

class QtApplication : public testing::Environment {
 public:
  void SetUp() override { app_ = std::make_unique<QApplication>(argc_, argv_); }
  void TearDown() override { app_.reset(); }

 private:
  int argc_ = 1;
  char name_[16] = "setup_tests";
  char* argv_[2] = {name_, nullptr};
  std::unique_ptr<QApplication> app_;
};

const testing::Environment* const registered = testing::AddGlobalTestEnvironment(new QtApplication);

}  // namespace
