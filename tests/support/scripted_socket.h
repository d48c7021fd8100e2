#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <iterator>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/tcp_client.h"
#include "tests/support/virtual_clock.h"

// One line of a scripted POP3 exchange: what the client must send (C), what the server answers
// (S, optionally cut into arrivals at the given offsets and sent after a delay), the server
// closing the connection (X), a socket error (E), or the TLS handshake (T), which succeeds or
// fails for the reason given. T comes first in a session on TlsMode::On, and where the client
// must call Start_Tls on TlsMode::Starttls.
struct ScriptLine {
  enum Kind { Client, Server, RemoteClose, Error, Handshake } kind;
  std::string text;
  std::vector<size_t> cuts = {};
  double delay = 0;
  int error_state = TcpClient::sckError;  // E: the state the socket reports with the error
};

inline ScriptLine C(std::string line) { return {ScriptLine::Client, std::move(line)}; }
inline ScriptLine S(std::string reply, std::vector<size_t> cuts = {}, double delay = 0) {
  return {ScriptLine::Server, std::move(reply), std::move(cuts), delay};
}
inline ScriptLine X() { return {ScriptLine::RemoteClose, {}}; }
inline ScriptLine E(std::string description, int state = TcpClient::sckError) {
  return {ScriptLine::Error, std::move(description), {}, 0, state};
}
inline ScriptLine T(std::string failure = "") { return {ScriptLine::Handshake, std::move(failure)}; }

using Script = std::vector<ScriptLine>;
inline Script operator+(Script a, const Script& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The server's line that answers the client's first `command` (sent as `command` CR LF), for a
// test to change; throws, failing the test, when the script has no such reply.
inline ScriptLine& Reply_To(Script& script, const std::string& command) {
  const auto sent = std::find_if(script.begin(), script.end(), [&](const ScriptLine& line) {
    return line.kind == ScriptLine::Client && line.text == command + "\r\n";
  });
  if (sent == script.end() || std::next(sent) == script.end() || std::next(sent)->kind != ScriptLine::Server)
    throw std::invalid_argument("the script has no reply to " + command);
  return *std::next(sent);
}

// An in-memory socket that plays one script per connection. Its events run on the virtual
// clock, never from inside Connect or SendData, as the real socket's do.
class ScriptedSocket : public TcpClient {
 public:
  explicit ScriptedSocket(VirtualClock& clock) : clock_(clock) {}
  void Add_Session(Script script) { sessions_.push_back(std::move(script)); }

  void Set_Events(TcpClientEvents* events) override { events_ = events; }

  std::string Set_Security(TlsMode mode, const std::string& ca) override {
    tls_mode = mode;
    ca_file = ca;
    return security_problem;
  }

  void Connect(const std::string& to_host, int to_port) override {
    ++connects;
    host = to_host;
    port = to_port;
    const int connection = ++connection_;
    state_ = sckConnecting;
    pending_.clear();
    if (sessions_.empty()) {
      Later(connection, 0, [this] { Fail("Connection refused"); });
      return;
    }
    script_ = std::move(sessions_.front());
    sessions_.pop_front();
    if (!script_.empty() && script_.front().kind == ScriptLine::Error) {
      const ScriptLine error = script_.front();
      Later(connection, 0, [this, error] { Fail(error.text, error.error_state); });
      return;
    }
    if (tls_mode == TlsMode::On) {
      if (script_.empty() || script_.front().kind != ScriptLine::Handshake) {
        ADD_FAILURE() << "a session on TLS begins with its handshake (T)";
        return;
      }
      const std::string failure = script_.front().text;
      script_.erase(script_.begin());
      if (!failure.empty()) {
        Later(connection, 0, [this, failure] { Fail_Secure(failure); });
        return;
      }
    }
    Later(connection, 0, [this] {
      state_ = sckConnected;
      if (events_) events_->WS_Connect();
    });
    Play_Server_Lines();
  }

  void SendData(const std::string& data) override {
    sent.push_back(data);
    if (state_ != sckConnected) {
      ADD_FAILURE() << "sent on a socket that is not connected: " << data;
      return;
    }
    if (script_.empty() || script_.front().kind != ScriptLine::Client) {
      ADD_FAILURE() << "the client sent what the script did not expect: " << data;
      return;
    }
    EXPECT_EQ(data, script_.front().text) << "the client sent the wrong command";
    script_.erase(script_.begin());
    Play_Server_Lines();
  }

  void Start_Tls() override {
    ++start_tls_calls;
    if (tls_mode != TlsMode::Starttls || state_ != sckConnected) {
      ADD_FAILURE() << "Start_Tls on a connection that cannot be made secure";
      return;
    }
    if (script_.empty() || script_.front().kind != ScriptLine::Handshake) {
      ADD_FAILURE() << "Start_Tls where the script has no handshake";
      return;
    }
    const std::string failure = script_.front().text;
    script_.erase(script_.begin());
    pending_.clear();  // what came in the clear is dropped
    const int connection = connection_;
    if (!failure.empty()) {
      Later(connection, 0, [this, failure] { Fail_Secure(failure); });
      return;
    }
    Later(connection, 0, [this] {
      if (events_) events_->WS_Secured();
    });
    Play_Server_Lines();
  }

  void GetData(std::string& data) override {
    data = std::move(pending_);
    pending_.clear();
  }

  void Close() override {
    ++closes;
    state_ = sckClosed;
    ++connection_;  // whatever the old connection still had in flight is dropped
    pending_.clear();
  }

  int State() const override { return state_; }

  bool Script_Used_Up() const { return script_.empty() && sessions_.empty(); }

  std::vector<std::string> sent;
  std::string host;
  int port = 0;
  int connects = 0;
  int closes = 0;
  TlsMode tls_mode = TlsMode::Off;
  std::string ca_file;
  std::string security_problem;  // what Set_Security answers
  int start_tls_calls = 0;

 private:
  void Later(int connection, double delay, std::function<void()> event) {
    clock_.At(delay, [this, connection, event = std::move(event)] {
      if (connection == connection_) event();
    });
  }

  void Fail(const std::string& description, int state = sckError) {
    state_ = state;
    if (events_) events_->WS_Error(description);
  }

  void Fail_Secure(const std::string& reason) {
    state_ = sckError;
    if (events_) events_->WS_Secure_Failed(reason);
  }

  // Schedules the server's lines up to the next line the client must send.
  void Play_Server_Lines() {
    const int connection = connection_;
    double at = 0;
    while (!script_.empty() && script_.front().kind != ScriptLine::Client &&
           script_.front().kind != ScriptLine::Handshake) {
      ScriptLine line = std::move(script_.front());
      script_.erase(script_.begin());
      at += line.delay;
      if (line.kind == ScriptLine::RemoteClose) {
        Later(connection, at, [this] {
          state_ = sckClosing;
          if (events_) events_->WS_Close();
        });
      } else if (line.kind == ScriptLine::Error) {
        Later(connection, at, [this, line] { Fail(line.text, line.error_state); });
      } else {
        size_t from = 0;
        line.cuts.push_back(line.text.size());
        for (size_t cut : line.cuts) {
          std::string piece = line.text.substr(from, cut - from);
          from = cut;
          Later(connection, at, [this, piece = std::move(piece)] {
            pending_ += piece;
            if (events_) events_->WS_DataArrival(static_cast<long>(pending_.size()));
          });
        }
      }
    }
  }

  VirtualClock& clock_;
  TcpClientEvents* events_ = nullptr;
  std::deque<Script> sessions_;
  Script script_;
  std::string pending_;
  int state_ = sckClosed;
  int connection_ = 0;
};
