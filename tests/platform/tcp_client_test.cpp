/*
 * Exercises the TCP client over real loopback sockets, with a Qt server or a raw listener at the
 * other end. A test acts on the client through `Call`, waits with `Run_Until` until a condition
 * holds, and then compares two records: the client's events in `events` and the bytes the server
 * gathered in `got`. Where a test claims that nothing more was raised, `Settle` comes before the
 * comparison, so that a late event would still be caught. The cases run from plain transfer
 * through closes by either side to connections that are refused, malformed or left unanswered.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <algorithm>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>

#include "platform/tcp_client.h"
#include "tests/support/tcp_client_fixture.h"

namespace {

using Events = std::vector<std::string>;

// A listener on 127.0.0.1 at a port the system picks; the peer is the accepted connection.
struct LoopbackServer {
  LoopbackServer() {
    EXPECT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    // The handlers capture `this`; the QTcpServer member can be neither copied nor moved, so the
    // struct keeps its address while they are connected.
    QObject::connect(&server, &QTcpServer::newConnection, [this] {
      // One server serves one connection: the handlers read through the member `peer`, which a
      // second connection would replace for both.
      peer = server.nextPendingConnection();
      QObject::connect(peer, &QTcpSocket::readyRead, [this] { got += peer->readAll(); });
      QObject::connect(peer, &QTcpSocket::disconnected, [this] { peer_gone = true; });
    });
  }
  int port() const { return server.serverPort(); }
  // Needs an accepted connection, since `peer` is null until then. The size goes along, so NUL
  // bytes are sent like any other.
  void Send(const std::string& bytes) { peer->write(bytes.data(), qint64(bytes.size())); }

  QTcpServer server;
  // Null until a connection is accepted. Qt makes the socket a child of `server`, which destroys
  // it.
  QTcpSocket* peer = nullptr;
  QByteArray got;
  bool peer_gone = false;
};

// Built from pointer and length, so a NUL byte does not end the string early.
std::string As_String(const QByteArray& bytes) { return {bytes.constData(), size_t(bytes.size())}; }

// Every byte value (CR, LF, NUL and high bytes among them), shifted at each 256 so that a
// dropped or doubled block shows.
std::string Test_Bytes(size_t size) {
  std::string bytes(size, '\0');
  // As 7 is odd, a block of 256 runs through every byte value. Byte 0 is 0, byte 1 is 7, and byte
  // 256 is (1792 + 1) & 0xFF = 1, not 0 again, so two neighbouring blocks differ.
  for (size_t i = 0; i < size; ++i) bytes[i] = char((i * 7 + i / 256) & 0xFF);
  return bytes;
}

class TcpClientTest : public TcpClientFixture {
 protected:
  // The assertions here return from this function only, so a test wraps the call in
  // ASSERT_NO_FATAL_FAILURE to stop as well.
  void Connect_To(LoopbackServer& server) {
    Call([&] { client->Connect("127.0.0.1", server.port()); });
    // Both ends are waited for: the system can complete the connection before the server's event
    // loop has accepted it, and `peer` would then still be null.
    ASSERT_TRUE(Run_Until([&] { return events.Saw("connect") && server.peer; }));
    ASSERT_EQ(client->State(), TcpClient::sckConnected);
  }
};

// --- an open connection -------------------------------------------------------------------------

class TcpClientTransfer : public TcpClientTest, public ::testing::WithParamInterface<size_t> {};

TEST_P(TcpClientTransfer, CarriesBytesUnchangedBothWays) {
  LoopbackServer server;
  ASSERT_NO_FATAL_FAILURE(Connect_To(server));
  EXPECT_EQ(client->State(), TcpClient::sckConnected);
  const std::string up = Test_Bytes(GetParam());
  // The reverse of what went up, so bytes echoed by mistake would not pass for the answer.
  const std::string down = std::string(up.rbegin(), up.rend());

  Call([&] { client->SendData(up); });
  // With >= rather than ==, a surplus byte ends the wait and shows up in the comparison instead of
  // as a timeout.
  ASSERT_TRUE(Run_Until([&] { return size_t(server.got.size()) >= up.size(); }));
  EXPECT_EQ(As_String(server.got), up);

  server.Send(down);
  ASSERT_TRUE(Run_Until([&] { return events.received.size() >= down.size(); }));
  EXPECT_EQ(events.received, down);
  // A large block may come in any number of "data" events, so only the first two events have a
  // fixed value.
  EXPECT_EQ((Events{"connect", "data"}), Events(events.events.begin(), events.events.begin() + 2));
  EXPECT_EQ(client->State(), TcpClient::sckConnected);

  // Dereferencing the results needs a list that is not empty; both sizes are above zero and their
  // bytes have been received by now.
  const auto [smallest, largest] = std::minmax_element(events.arrival_sizes.begin(), events.arrival_sizes.end());
  std::cout << down.size() << " bytes came in " << events.arrival_sizes.size() << " arrivals of " << *smallest << " to "
            << *largest << " bytes\n";
}

// 300 bytes go just past the first block of 256; 8 << 20 is 8,388,608 bytes, enough to need many
// reads and writes.
INSTANTIATE_TEST_SUITE_P(Sizes, TcpClientTransfer, ::testing::Values(size_t(300), size_t(8) << 20));

TEST_F(TcpClientTest, LocalCloseRaisesNoEventAndClosesAtOnce) {
  LoopbackServer server;
  ASSERT_NO_FATAL_FAILURE(Connect_To(server));
  Call([&] { client->Close(); });
  // Checked without a wait: the state changes within Close itself, while the server learns of it
  // later.
  EXPECT_EQ(client->State(), TcpClient::sckClosed);
  ASSERT_TRUE(Run_Until([&] { return server.peer_gone; }));
  Settle();
  EXPECT_EQ(events.events, Events{"connect"});
}

TEST_F(TcpClientTest, CloseInsideDataHandlerStopsAllLaterEvents) {
  LoopbackServer server;
  ASSERT_NO_FATAL_FAILURE(Connect_To(server));
  // The client is closed from inside its own event, while it is still busy raising it.
  events.on_data = [&] { client->Close(); };
  server.Send("+OK bye\r\n");
  // Qt sends what is still queued before it disconnects, so the client has both the data and the
  // peer's close coming. The close must not be raised after the handler has closed the client.
  server.peer->disconnectFromHost();
  ASSERT_TRUE(Run_Until([&] { return events.Saw("data") && server.peer_gone; }));
  Settle();
  EXPECT_EQ(events.events, (Events{"connect", "data"}));
  EXPECT_EQ(client->State(), TcpClient::sckClosed);
}

TEST_F(TcpClientTest, ConnectWhileConnectedDropsTheOldConnectionSilently) {
  LoopbackServer first, second;
  ASSERT_NO_FATAL_FAILURE(Connect_To(first));
  Call([&] { client->Connect("127.0.0.1", second.port()); });
  // No wait in between: Connect has to leave the connected state at once, not when the old socket
  // is gone.
  EXPECT_EQ(client->State(), TcpClient::sckConnecting);
  // The first connection already left a "connect" in the list, so the count of two shows the
  // second one; Saw("connect") would be true from the start.
  ASSERT_TRUE(Run_Until([&] { return first.peer_gone && second.peer && events.events.size() >= 2; }));
  Settle();
  EXPECT_EQ(events.events, (Events{"connect", "connect"}));
  EXPECT_EQ(client->State(), TcpClient::sckConnected);
  second.Send("on the second");
  ASSERT_TRUE(Run_Until([&] { return events.received == "on the second"; }));
}

// --- the peer closes ----------------------------------------------------------------------------

struct RemoteCloseCase {
  const char* name;
  std::string last_words;  // sent just before the close
  // False leaves the bytes in the client until the test calls `events.Read()`.
  bool read_on_arrival;
};

// GoogleTest finds this overload by the argument's type and prints the name; otherwise it would
// print the bytes of the struct.
void PrintTo(const RemoteCloseCase& c, std::ostream* out) { *out << c.name; }

class TcpClientRemoteClose : public TcpClientTest, public ::testing::WithParamInterface<RemoteCloseCase> {};

TEST_P(TcpClientRemoteClose, RaisesOnlyCloseAndStaysOpenUntilClosed) {
  const RemoteCloseCase& c = GetParam();
  events.read_on_arrival = c.read_on_arrival;
  LoopbackServer server;
  ASSERT_NO_FATAL_FAILURE(Connect_To(server));
  // A case without last words must not expect a "data" event, so the list below is built by the
  // same condition.
  if (!c.last_words.empty()) server.Send(c.last_words);
  server.peer->disconnectFromHost();
  ASSERT_TRUE(Run_Until([&] { return events.Saw("close"); }));
  Settle();

  Events expected{"connect"};
  if (!c.last_words.empty()) expected.push_back("data");
  expected.push_back("close");
  EXPECT_EQ(events.events, expected);
  // The state noted for the event and the state after settling must agree: a close by the peer
  // moves the client to closing, and only its own Close takes it further.
  EXPECT_EQ(events.state_at_close, TcpClient::sckClosing);
  EXPECT_EQ(client->State(), TcpClient::sckClosing);

  events.Read();  // whatever was not read on arrival is still there
  EXPECT_EQ(events.received, c.last_words);

  Call([&] { client->Close(); });
  EXPECT_EQ(client->State(), TcpClient::sckClosed);
  Settle();
  EXPECT_EQ(events.events, expected);
}

// The second text is given its length because it holds a NUL: four letters, NUL, CR, LF, 0xFF and
// a dot make 9. Without the length it would end after "tail".
INSTANTIATE_TEST_SUITE_P(Cases, TcpClientRemoteClose,
                         ::testing::Values(RemoteCloseCase{"ReadOnArrival", "+OK Logging out.\r\n", true},
                                           RemoteCloseCase{"ReadAfterClose", std::string("tail\0\r\n\xff.", 9), false},
                                           RemoteCloseCase{"NoData", "", true}),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(TcpClientTest, EventsWaitWhileAHandlerDispatches) {
  LoopbackServer server;
  ASSERT_NO_FATAL_FAILURE(Connect_To(server));
  events.read_on_arrival = false;
  size_t events_in_handler = 0;
  bool nested = false;
  // The "B" raises a second "data" event, which runs this handler again; the flag makes that run
  // return at once instead of sending on a closed connection.
  events.on_data = [&] {
    if (nested) return;
    nested = true;
    // Like a message box inside a handler: the peer sends more and closes meanwhile.
    server.Send("B");
    server.peer->disconnectFromHost();
    const size_t before = events.events.size();
    // The state moves on while the events are held back, so it can tell the test that the peer's
    // close has arrived.
    EXPECT_TRUE(Run_Until([&] { return client->State() == TcpClient::sckClosing; }));
    Settle();
    events_in_handler = events.events.size() - before;
  };
  server.Send("A");
  ASSERT_TRUE(Run_Until([&] { return events.Saw("close"); }));
  EXPECT_EQ(events_in_handler, 0u);
  EXPECT_EQ(events.events, (Events{"connect", "data", "data", "close"}));
  // Nothing is read on arrival, so the sizes add up: 1 for "A", then 2 for "A" and "B" together.
  EXPECT_EQ(events.arrival_sizes, (std::vector<long>{1, 2}));
  events.Read();
  EXPECT_EQ(events.received, "AB");
}

// --- connections that cannot be made -------------------------------------------------------------

int Freed_Port() {
  // Nobody listens on the port once the function returns, so a connect is refused. Another program
  // could take it later, which is why it is asked for right before use.
  QTcpServer server;
  EXPECT_TRUE(server.listen(QHostAddress::LocalHost, 0));
  return server.serverPort();  // closed again when `server` goes
}

// A name lookup must not leave the machine: only when every configured resolver is on loopback.
bool Resolver_Is_Loopback() {
  // If the file cannot be opened, the loop does not run and the result is the same as for a file
  // that names no resolver.
  std::ifstream conf("/etc/resolv.conf");
  std::string line;
  while (std::getline(conf, line)) {
    std::istringstream words(line);
    std::string key, address;
    if (words >> key >> address && key == "nameserver" && address.rfind("127.", 0) != 0 && address != "::1")
      return false;
  }
  return true;  // none configured: the resolver asks 127.0.0.1
}

struct FailedConnectCase {
  const char* name;
  std::string host;  // empty: 127.0.0.1
  int port;          // 0: a port just freed
};

void PrintTo(const FailedConnectCase& c, std::ostream* out) { *out << c.name; }

class TcpClientFailedConnect : public TcpClientTest, public ::testing::WithParamInterface<FailedConnectCase> {};

TEST_P(TcpClientFailedConnect, RaisesErrorAndStaysNonClosedUntilClosed) {
  const FailedConnectCase& c = GetParam();
  // The .invalid domain is reserved and has no hosts, but asking about it could still send a query
  // out.
  if (c.host.ends_with(".invalid") && !Resolver_Is_Loopback())
    GTEST_SKIP() << "the name lookup would go to a resolver off this machine";
  const int port = c.port ? c.port : Freed_Port();
  Call([&] { client->Connect(c.host.empty() ? "127.0.0.1" : c.host, port); });
  // Waits for any event, so a wrong "connect" fails the comparison below instead of using up the
  // time.
  ASSERT_TRUE(Run_Until([&] { return !events.events.empty(); }));
  Settle();
  EXPECT_EQ(events.events, Events{"error"});
  EXPECT_FALSE(events.error.empty());
  std::cout << c.name << ": \"" << events.error << "\"\n";
  EXPECT_EQ(client->State(), TcpClient::sckError);
  Call([&] { client->Close(); });
  EXPECT_EQ(client->State(), TcpClient::sckClosed);
}

// 65536 is one above the largest port; cut to 16 bits it would become 0, so the client has to
// refuse it and still report through the same event.
INSTANTIATE_TEST_SUITE_P(Cases, TcpClientFailedConnect,
                         ::testing::Values(FailedConnectCase{"Refused", "", 0},
                                           // Qt refuses this name itself, before any lookup.
                                           FailedConnectCase{"MalformedHostName", "no such host!", 110},
                                           FailedConnectCase{"UnknownHost", "nonexistent.invalid", 110},
                                           FailedConnectCase{"PortOutOfRange", "", 65536}),
                         [](const auto& test) { return std::string(test.param.name); });

// A listener whose queue of unaccepted connections is full drops new SYNs, so a connect hangs.
class FullBacklogListener {
 public:
  // The port is left at 0 for the system to choose and read back with getsockname. If a step
  // fails, `full_` stays false and the test is skipped.
  FullBacklogListener() {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(listener_, 0) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      return;
    port_ = ntohs(address.sin_port);
    // Fill the queue until a connection attempt goes unanswered.
    for (int i = 0; i < 16 && !full_; ++i) {
      // Non-blocking, since a blocking connect would itself hang on the full queue.
      const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
      fillers_.push_back(fd);
      (void)connect(fd, reinterpret_cast<sockaddr*>(&address), length);  // in progress, or not answered
      pollfd p{fd, POLLOUT, 0};
      // A result of 1 means the attempt was settled, so the queue still had room and the loop goes
      // on; 0 means 500 ms without an answer. A backlog of 0 may still hold a connection or so,
      // hence up to 16 attempts.
      full_ = poll(&p, 1, 500) == 0;
    }
  }
  ~FullBacklogListener() {
    for (int fd : fillers_) close(fd);
    if (listener_ >= 0) close(listener_);
  }
  bool full() const { return full_; }
  int port() const { return port_; }

 private:
  int listener_ = -1;
  int port_ = 0;
  bool full_ = false;
  // Held open until the destructor, so the attempts stay in place while the test connects.
  std::vector<int> fillers_;
};

TEST_F(TcpClientTest, UnansweredConnectEndsInTimeoutError) {
  FullBacklogListener listener;
  if (!listener.full()) GTEST_SKIP() << "could not make a connect that hangs on loopback";
  const auto impatient = Make_Qt_Tcp_Client(200);
  // Declared after the client it refers to, so it is destroyed first.
  TcpEventsRecorder timed{*impatient};
  impatient->Connect("127.0.0.1", listener.port());
  EXPECT_EQ(impatient->State(), TcpClient::sckConnecting);
  ASSERT_TRUE(Run_Until([&] { return !timed.events.empty(); }));
  EXPECT_EQ(timed.events, Events{"error"});
  EXPECT_EQ(timed.error, "Connection timed out");
  EXPECT_EQ(impatient->State(), TcpClient::sckError);
  impatient->Close();
  EXPECT_EQ(impatient->State(), TcpClient::sckClosed);
}

}  // namespace
