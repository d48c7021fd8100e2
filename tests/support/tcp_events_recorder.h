#pragma once
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/event_loop.h"
#include "platform/tcp_client.h"

// Writes down every event as a word ("connect", "data", "close", "error", "secured",
// "secure failed"), collects the received bytes, and notes any event raised from inside a call
// the test marked as `in_call`.
class TcpEventsRecorder : public TcpClientEvents {
 public:
  explicit TcpEventsRecorder(TcpClient& client) : client_(client) { client.Set_Events(this); }

  void WS_Connect() override { Note("connect"); }
  void WS_DataArrival(long bytes_total) override {
    Note("data");
    arrival_sizes.push_back(bytes_total);
    if (on_data) {
      on_data();
    } else if (read_on_arrival) {
      Read();
    }
  }
  void WS_Close() override {
    Note("close");
    state_at_close = client_.State();
  }
  void WS_Error(const std::string& description) override {
    Note("error");
    error = description;
  }
  void WS_Secured() override {
    Note("secured");
    if (on_secured) on_secured();
  }
  void WS_Secure_Failed(const std::string& reason) override {
    Note("secure failed");
    error = reason;
  }

  void Read() {
    client_.GetData(chunk_);
    received += chunk_;
  }
  bool Saw(const std::string& event) const { return std::find(events.begin(), events.end(), event) != events.end(); }
  bool Received_Ends_With(const std::string& tail) const {
    return received.size() >= tail.size() && received.compare(received.size() - tail.size(), tail.size(), tail) == 0;
  }

  std::vector<std::string> events;
  std::vector<long> arrival_sizes;
  std::string received;
  std::string error;
  int state_at_close = -1;
  int raised_in_call = 0;
  bool in_call = false;
  bool read_on_arrival = true;
  std::function<void()> on_data;  // replaces the read on arrival when set
  std::function<void()> on_secured;

 private:
  void Note(const char* event) {
    if (in_call) ++raised_in_call;
    events.emplace_back(event);
  }
  TcpClient& client_;
  std::string chunk_;
};
