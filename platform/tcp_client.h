#pragma once
#include <memory>
#include <string>

// What the TCP client tells its owner, one event at a time on the owner's thread.
class TcpClientEvents {
 public:
  virtual ~TcpClientEvents() = default;
  virtual void WS_Connect() = 0;
  virtual void WS_DataArrival(long bytes_total) = 0;
  // The peer closed the connection. The client stays non-closed until Close is called.
  virtual void WS_Close() = 0;
  virtual void WS_Error(const std::string& description) = 0;
};

// A TCP client with the face of the Winsock control: Connect returns at once and success
// comes as the Connect event, failure as the Error event; a remote close raises only the
// Close event; a local Close raises nothing.
class TcpClient {
 public:
  // The values State reports, as the Winsock control numbers them.
  enum : int { sckClosed = 0, sckConnecting = 6, sckConnected = 7, sckClosing = 8, sckError = 9 };

  virtual ~TcpClient() = default;
  virtual void Set_Events(TcpClientEvents* events) = 0;
  virtual void Connect(const std::string& host, int port) = 0;
  virtual void SendData(const std::string& data) = 0;
  // Replaces `data` with every byte received and not yet read.
  virtual void GetData(std::string& data) = 0;
  virtual void Close() = 0;
  virtual int State() const = 0;
};

// The real client on QTcpSocket. A connection attempt that gets no answer fails with an Error
// event after `connect_timeout_ms`.
std::unique_ptr<TcpClient> Make_Qt_Tcp_Client(int connect_timeout_ms = 30000);
