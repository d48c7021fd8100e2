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
  // Start_Tls has made the connection secure; what is sent and received from here on is.
  virtual void WS_Secured() = 0;
  // The connection could not be made secure: the server's certificate failed the check, or the
  // handshake failed. `reason` says why in plain words ("the certificate has expired"). Nothing
  // was sent over the connection since the attempt began; the client is in sckError until Close.
  virtual void WS_Secure_Failed(const std::string& reason) = 0;
};

// How Connect makes its connections.
enum class TlsMode {
  Off,       // plain TCP
  On,        // TLS from the first byte; the Connect event comes once the connection is secure
  Starttls,  // plain TCP at first, made secure by Start_Tls when the server has agreed to it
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
  // For the connections that Connect makes from now on. A secure connection accepts only a
  // certificate for the host that Connect was given, in date, from an authority the system
  // trusts or, when `ca_file` is not empty, one in that PEM file. Returns what stands in the
  // way, in plain words (the mode then stays as it was), or the empty string when nothing does.
  virtual std::string Set_Security(TlsMode mode, const std::string& ca_file) = 0;
  virtual void Connect(const std::string& host, int port) = 0;
  // On a connection made in TlsMode::Starttls: the handshake, then the Secured event or the
  // Secure_Failed one. Bytes received and not yet read are dropped: the server sent them in the
  // clear, before it knew of the handshake.
  virtual void Start_Tls() = 0;
  virtual void SendData(const std::string& data) = 0;
  // Replaces `data` with every byte received and not yet read.
  virtual void GetData(std::string& data) = 0;
  virtual void Close() = 0;
  virtual int State() const = 0;
};

// The real client on QTcpSocket, and QSslSocket for secure connections. A connection attempt
// that gets no answer (or no handshake, in TlsMode::On) fails with an Error event after
// `connect_timeout_ms`.
std::unique_ptr<TcpClient> Make_Qt_Tcp_Client(int connect_timeout_ms = 30000);
