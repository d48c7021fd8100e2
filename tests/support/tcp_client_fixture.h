#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <utility>

#include "platform/tcp_client.h"
#include "tests/support/tcp_events_recorder.h"

// A real TCP client with its events recorded; no event may come from inside a call into it.
class TcpClientFixture : public ::testing::Test {
 protected:
  void TearDown() override { EXPECT_EQ(events.raised_in_call, 0) << "an event came from inside a call"; }

  // Calls into the client with the recorder watching for events raised during the call.
  template <typename F>
  void Call(F&& f) {
    events.in_call = true;
    std::forward<F>(f)();
    events.in_call = false;
  }

  std::unique_ptr<TcpClient> client = Make_Qt_Tcp_Client();
  TcpEventsRecorder events{*client};
};
